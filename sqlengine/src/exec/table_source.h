// TTableSource: how the executor reads one table of a statement.  It walks a
// dataset in the dataset's own order and offers its fields to expressions
// (TExprField).  Any dataset works through the framework (First, Next,
// bookmarks, TField values).  A table component of the table access layer is
// read straight from the engine instead: the scan runs with the table in its
// speed mode, records are fetched raw in batches (many per engine call) and a
// field is decoded from the raw record when it is read, once per record, the
// way the table decodes it into its record buffers, so that a value reads the
// same on both roads.  The rows of a query dataset the executor made itself
// (a derived table's, TCustomNimbra::ReadRowsInPlace) are read in place the
// same way: a row of its result set is the raw record, a field is read from
// its slot there as the dataset's field reads it, and the dataset's own
// cursor is not moved.
//
//   TTableSource source(dataset);
//   source.BeginScan();
//   for (source.First(); !source.Eof(); source.Next()) { ... source.Field(i)->AsFloat() ... }
//   source.EndScan();  // the dataset is back at the record the scan stopped on
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dataset/dataset.h"
#include "expr_fields.h"
#include "tableaccess/zr_common.h"

namespace tableaccess {
class TStatementTable;
struct TFieldInfo;
}

namespace sqlengine {

class TResultSet;
class TTableSource;

// A place in a table the scan can come back to: the record number of an
// engine table, a bookmark of any other dataset.
struct TSourcePosition {
  int32_t recno = 0;
  db::TBookmark bookmark;
};

// One field of a table as expressions read it.
class TSourceField final : public TExprField {
 public:
  TSourceField(TTableSource* source, db::TField* field, int raw_index);
  TExprType ExprType() const override { return type_; }
  bool IsNull() const override;
  std::string_view ReadString(std::string& scratch) const override;
  double AsFloat() const override;
  int32_t AsInteger() const override;
  bool AsBoolean() const override;
  bool IsBinary() const override { return binary_; }
  int DataSize() const override;
  bool IsDate() const override {
    return field_->DataType() == db::ftDate || field_->DataType() == db::ftDateTime;
  }
  db::TField* Field() const { return field_; }

  // Reads of the field straight from a raw record of its table, leaving the
  // value kept for the current record alone: for the threads of a scan that
  // read one field of many records (group keys, aggregate arguments).  Only
  // where StraightReads() allows: the raw road, a text or number field
  // without flag bits (null or length).  StraightText gives what ReadString
  // gives; StraightNumber what AsFloat gives, false for null.
  bool StraightReads() const;
  std::string_view StraightText(std::string_view record) const;
  // The bytes StraightText reads its text from, undecoded: records with the
  // same bytes there have the same text.
  std::string_view StraightBytes(std::string_view record) const {
    if (static_cast<size_t>(raw_offset_) + text_width_ > record.size()) return {};
    return std::string_view(record.data() + raw_offset_, text_width_);
  }
  bool StraightNumber(std::string_view record, double& value) const;

 private:
  // Tests a WHERE's comparisons on the field's bytes as Decode reads them.
  friend class TRecordFilter;
  // Raw road: decodes the current record's bytes once per record.
  void Decode() const;
  // An N or F field's value read from the current record's bytes by
  // someone else (none: null), kept as Decode would keep it.
  void KeepNumber(bool null, double number) const;
  // How the raw road reads the field's bytes, decided once for the field.
  enum class TRawKind : uint8_t {
    kBlob, kBinaryNumber, kText, kWhole, kSmallWhole, kFloat, kLogical, kDate, kOther,
    // The slots of a result row (result_set.h): text, real, integer, logical.
    kSlotText, kSlotReal, kSlotWhole, kSlotLogical
  };
  bool InSlot() const { return raw_kind_ >= TRawKind::kSlotText; }
  // Decodes the current row's slot (the rows of a query dataset).
  void DecodeSlot(std::string_view row) const;
  // The dataset's own field, read with the dataset on the current row.
  db::TField* SyncedField() const;
  TRawKind RawKindOf() const;
  TTableSource* source_;
  db::TField* field_;
  int raw_index_;  // index in the table's field infos; -1 on the framework road
  TExprType type_;
  bool binary_;
  bool binary_number_ = false;  // an I, B or O field read as a number
  bool int32_storage_ = false;
  TRawKind raw_kind_ = TRawKind::kOther;
  char raw_type_ = 'C';        // the engine's type letter
  int32_t raw_offset_ = -1;    // where the field's bytes lie in the record
  int32_t raw_width_ = 0;
  int16_t null_bit_ = -1;      // later FoxPro tables: the bits of the hidden null flags
  int16_t length_bit_ = -1;
  size_t text_width_ = 0;      // a text's bytes the field shows
  mutable uint64_t decoded_generation_ = 0;
  mutable bool null_ = true;
  mutable std::string_view text_;
  mutable double number_ = 0;
  mutable int32_t integer_ = 0;
  mutable bool logical_ = false;
};

class TTableSource {
 public:
  // `dataset` must be open and outlive the source.
  explicit TTableSource(db::TDataSet* dataset);
  TTableSource(const TTableSource&) = delete;
  TTableSource& operator=(const TTableSource&) = delete;
  ~TTableSource();

  db::TDataSet* DataSet() const { return dataset_; }
  // The engine table behind the dataset when the raw road is taken.
  tableaccess::TStatementTable* EngineTable() const { return fast_ ? table_ : nullptr; }
  bool Fast() const { return fast_; }
  // The rows of a query dataset read in place (see the file comment): Raw()
  // is the current row, Position() its row number, and UseRaw takes a row.
  bool ResultRows() const { return rows_ != nullptr; }

  // The data fields, in the dataset's order.
  int FieldCount() const { return static_cast<int>(fields_.size()); }
  TSourceField* Field(int index) const { return fields_[static_cast<size_t>(index)].get(); }
  // The field of that name (case-insensitive); nullptr when none.
  TSourceField* FindField(std::string_view name) const;
  TSourceField* FieldFor(const db::TField* field) const;

  // While set, every field reads as null (the missing side of an outer join).
  const bool* RowMissingFlag() const { return &row_missing_; }
  void SetRowMissing(bool value) { row_missing_ = value; }

  // ---- scanning, in the dataset's order ----
  // Puts an engine table into its speed mode for the scan.
  void BeginScan();
  void First();
  void Next();
  bool Eof() const { return eof_; }
  // The current record's physical number (0 when the dataset has none).
  int32_t RecNo() const;
  TSourcePosition Position() const;
  // Makes the position current again and reads its record.
  void GoTo(const TSourcePosition& position);
  // Engine tables: makes record `recno` current and reads it.
  void GoToRecNo(int32_t recno);
  // Engine tables: walks the records numbered `recnos` (which must outlive
  // the walk) in that sequence, whatever their visibility: the first one is
  // current, Next() goes on through the list, Eof() after its end.
  void FirstIn(const std::vector<int32_t>& recnos);
  // Engine tables: the raw records numbered `recnos`, RecSize bytes each one
  // after another, without changing the current record.
  std::string ReadRecords(const std::vector<int32_t>& recnos);
  // Engine tables in a scan: up to `capacity` raw records onward in the
  // table's order (from its first record when `first`, else after record
  // `after`) into `records`, RecSize bytes each, and their numbers into
  // `recnos`, without making any current; how many, 0 at the end.
  int32_t ReadBatch(bool first, int32_t after, int32_t capacity, char* records, int32_t* recnos);
  // Engine tables in a scan: where the records lie, for reading them in
  // natural order on several threads (ReadSnapshot), the record count a scan
  // from the top sees taken now; false when the engine cannot hand them
  // over so (an order, a query or a filter on the table, server access, a
  // record size that is not the source's): read with ReadBatch then.
  bool TakeSnapshot(tableaccess::TScanSnapshot& snapshot);
  // Records [first, first + count) of a snapshot into `records`, RecSize
  // bytes each, as stored (the deletion flag left to the caller); any number
  // of threads may read at once.  False when the read failed.
  bool ReadSnapshot(const tableaccess::TScanSnapshot& snapshot, int32_t first, int32_t count, char* records) const;
  // Bytes of a raw record (0 off the raw road).
  int32_t RecSize();
  // Ends a walk that is not the dataset's own: Eof() from here.
  void UseEnd() {
    eof_ = true;
    raw_ = {};
    recno_ = 0;
    ++generation_;
    walk_ = kWalkSingle;
  }
  // Leaves the speed mode; the dataset stands on the record the scan stood on
  // (or at its end).
  void EndScan();
  // Ends a scan that the same plan begins again soon (the next run of a
  // correlated subquery): the table stays in its speed mode, and BeginScan
  // finds it there; EndScan (or the source's end) ends it.
  void PauseScan();
  // Records of the table as the dataset counts them, looked at once until
  // the scan ends: the count serves the statement's decisions (its plan,
  // the parallel shape, room for rows, progress); the scan reads to the end
  // whatever it says.
  int32_t RecordCount() const;

  // ---- records kept in memory (raw road only) ----
  // The current raw record (RecSize bytes).
  std::string_view Raw() const { return raw_; }
  // Makes a kept raw record current without asking the engine.
  void UseRaw(std::string_view raw, int32_t recno);

  // Makes the dataset itself stand on the current record (for editing,
  // deleting and blob access).
  void SyncDataset();
  // Re-reads the current record (after the dataset moved or changed it).
  void Reload();

  uint64_t Generation() const { return generation_; }

 private:
  friend class TSourceField;
  void ReadRecord();
  void CheckEof();
  // Batches of raw records (engine tables in the speed mode): the engine
  // hands over many records per call instead of one call per record.
  bool FillOnward();
  bool FillFromList();
  void NextInList();
  void UseBatchEntry();
  int32_t BatchCapacity();
  // The fewest records a batch has room for.
  static constexpr int32_t kSmallestBatch = 16;
  // Room for `records` raw records and their numbers in the batch, left
  // unfilled (the engine writes what it hands over; a scan of a small table
  // pays nothing for the room it does not use).
  void ReserveBatch(size_t records);

  // How Next() finds the next record: one engine move per record; the
  // current batch of records onward in the table's order (the engine stands
  // after the batch); the current batch of the record list of FirstIn.
  enum TWalk { kWalkSingle, kWalkOnward, kWalkList };

  // Reads the current row of a query dataset's rows (eof past the last).
  void UseRow();

  db::TDataSet* dataset_;
  tableaccess::TStatementTable* table_ = nullptr;
  // The result set of a query dataset read in place, and the row in use.
  TResultSet* rows_ = nullptr;
  int32_t row_ = 0;
  // The table's field infos (raw road): they stay put while the table is open.
  const std::vector<tableaccess::TFieldInfo>* infos_ = nullptr;
  bool fast_ = false;
  bool scanning_ = false;
  bool kept_speed_mode_ = false;
  mutable int32_t record_count_ = -1;  // RecordCount's look; -1 before it
  bool eof_ = true;
  bool row_missing_ = false;
  int32_t recno_ = 0;
  std::string raw_buffer_;
  TWalk walk_ = kWalkSingle;
  int32_t rec_size_ = 0;
  std::unique_ptr<char[]> batch_;
  std::unique_ptr<int32_t[]> batch_recnos_;
  size_t batch_bytes_ = 0;  // the room of batch_
  size_t batch_room_ = 0;   // the room of batch_recnos_
  size_t batch_at_ = 0;
  size_t batch_count_ = 0;
  const std::vector<int32_t>* list_ = nullptr;
  size_t list_next_ = 0;  // the list's first record not yet in a batch
  std::string_view raw_;
  uint64_t generation_ = 1;
  std::vector<std::unique_ptr<TSourceField>> fields_;
};

// Inline: a WHERE's test on a number field keeps its number once a record.
inline void TSourceField::KeepNumber(bool null, double number) const {
  decoded_generation_ = source_->generation_;
  null_ = null;
  text_ = {};
  number_ = null ? 0 : number;
  integer_ = 0;
  logical_ = false;
}

}  // namespace sqlengine
