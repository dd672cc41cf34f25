// Result sets: the typed columns (TzvField, TzvFields) and the rows of one
// SELECT, subquery or crosstab.  TMemResultSet keeps the rows in memory;
// TFileResultSet keeps them in a memory-mapped temporary file that grows as
// rows are added, with every read checked against the mapping.
//
// Row layout (both stores): a 4-byte source record number (little-endian
// int32), then one slot per field in field order.  A slot is a 2-byte flag
// (0 null, 65535 present) followed by the value: text w + (w & 1) bytes for a
// data width w, real 8, integer 4, logical 2.
//
//   TMemResultSet rs;
//   TzvField* name = rs.AddField("NAME", "\f\"T.NAME\"", false, 1, 0, false, nullptr, 20, kRfText);
//   rs.AppendRow(); rs.SetSourceRecNo(7); name->SetAsString("Smith");
//   rs.SetRecNo(1); name->AsString();
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "mem_map_file.h"
#include "rtl/thread_team.h"
#include "sort_list.h"

namespace db {
class TField;
class TDataSet;
}  // namespace db

namespace sqlengine {

class TResultSet;
class TzvFields;

// Result field types (the type byte of a result field).
enum TResultFieldType : uint8_t { kRfText = 0, kRfReal = 1, kRfInteger = 2, kRfLogical = 3 };

// CAST target tokens as the statement model stores them.
enum TCastType : int16_t {
  kCastNone = 0,
  kCastChar = 343,
  kCastInteger = 344,
  kCastBoolean = 345,
  kCastDate = 346,
  kCastTime = 347,
  kCastDateTime = 348,
  kCastFloat = 349,
  kCastMoney = 355,
};

// One result column.  Values are read and written in the result set's
// current row; reads without a current row give null / empty values.
class TzvField {
 public:
  TzvField(TzvFields* owner, int32_t field_no);
  TzvField(const TzvField&) = delete;
  TzvField& operator=(const TzvField&) = delete;
  virtual ~TzvField();

  // Value access; a type the class does not support raises ENimbraError
  // "Cannot read field as ..." / "Cannot assign field as ...".
  virtual std::string AsString() const;
  virtual void SetAsString(std::string_view value);
  virtual double AsFloat() const;
  virtual void SetAsFloat(double value);
  virtual int32_t AsInteger() const;
  virtual void SetAsInteger(int32_t value);
  virtual bool AsBoolean() const;
  virtual void SetAsBoolean(bool value);
  // Stores the type's empty value (a present value, not null).
  virtual void Clear() = 0;
  // A text of a text field without copying; valid until the row changes.
  virtual std::string_view StringView() const;

  // True when the current row has no value for the field (or no current row).
  bool IsNull() const;
  // Makes the value of the current row null again.
  void SetNull();

  TzvFields* Owner() const { return owner_; }
  TResultSet* ResultSet() const;
  const std::string& FieldName() const { return name_; }
  void SetFieldName(std::string value) { name_ = std::move(value); }
  const std::string& ColumnName() const { return column_name_; }
  void SetColumnName(std::string value) { column_name_ = std::move(value); }
  TResultFieldType DataType() const { return data_type_; }
  // Bytes of the value: text its width, real 8, integer 4, logical 2.
  int32_t DataWidth() const { return data_width_; }
  // Where the field's slot starts in a row.
  int32_t RowPosition() const { return row_position_; }
  // Where the field's data starts in the query dataset's record buffer.
  int32_t BufferOffset() const { return buffer_offset_; }
  void SetBufferOffset(int32_t value) { buffer_offset_ = value; }
  // Width of the field's data in the query dataset's record buffer.
  int32_t BufferWidth() const { return buffer_width_; }
  void SetBufferWidth(int32_t value) { buffer_width_ = value; }
  // The column does not come from the main table of the statement.
  bool OutsideMainTable() const { return outside_main_table_; }
  void SetOutsideMainTable(bool value) { outside_main_table_ = value; }
  // The table field a plain column shows; nullptr for computed columns.
  db::TField* SourceField() const { return source_field_; }
  void SetSourceField(db::TField* field) { source_field_ = field; }
  int16_t CastType() const { return cast_type_; }
  int16_t CastLen() const { return cast_len_; }
  bool UseDisplayLabel() const { return use_display_label_; }
  // Position in the list + 1.
  int32_t FieldNo() const { return field_no_; }
  // Text fields: a value longer than the slot widens the field (every row is
  // laid out again) instead of being cut.  Set for computed text columns.
  bool AutoWiden() const { return auto_widen_; }
  void SetAutoWiden(bool value) {
    auto_widen_ = value;
    declared_chars_ = data_width_ > 0 ? data_width_ - 1 : 0;
  }
  // Characters of the longest text written so far.
  int32_t Longest() const { return longest_; }
  // Texts of `chars` characters were written into rows without the field
  // (rows made elsewhere and taken over whole).
  void NoteLongest(int32_t chars) { longest_ = std::max(longest_, chars); }
  // Characters the column shows: a text source field's size (its data size
  // for other source fields); otherwise the slot's characters, or for a
  // widening column the declared width or the longest value met, whichever
  // is larger.
  int32_t DisplayWidth() const;

 protected:
  friend class TResultSet;
  friend class TzvFields;
  // The value bytes of the current row's slot; nullptr without a row.
  const char* ReadSlot() const;
  // The value bytes to write (flag set to present); nullptr without a row.
  char* WriteSlot();

  TzvFields* owner_;
  std::string name_;
  std::string column_name_;
  TResultFieldType data_type_ = kRfText;
  int32_t data_width_ = 0;
  int32_t row_position_ = 0;
  int32_t buffer_offset_ = 0;
  int32_t buffer_width_ = 0;
  bool outside_main_table_ = false;
  db::TField* source_field_ = nullptr;
  int16_t cast_type_ = 0;
  int16_t cast_len_ = 1;
  bool use_display_label_ = false;
  bool auto_widen_ = false;
  int32_t declared_chars_ = 0;
  int32_t longest_ = 0;
  int32_t field_no_;
};

class TzvStringField final : public TzvField {
 public:
  using TzvField::TzvField;
  std::string AsString() const override;
  std::string_view StringView() const override;
  void SetAsString(std::string_view value) override;
  double AsFloat() const override;
  void SetAsFloat(double value) override;
  int32_t AsInteger() const override;
  void SetAsInteger(int32_t value) override;
  bool AsBoolean() const override;
  void SetAsBoolean(bool value) override;
  void Clear() override;
};

class TzvFloatField final : public TzvField {
 public:
  using TzvField::TzvField;
  std::string AsString() const override;
  void SetAsString(std::string_view value) override;
  double AsFloat() const override;
  void SetAsFloat(double value) override;
  int32_t AsInteger() const override;
  void SetAsInteger(int32_t value) override;
  void Clear() override;
};

class TzvIntegerField final : public TzvField {
 public:
  using TzvField::TzvField;
  std::string AsString() const override;
  void SetAsString(std::string_view value) override;
  double AsFloat() const override;
  void SetAsFloat(double value) override;
  int32_t AsInteger() const override;
  void SetAsInteger(int32_t value) override;
  void Clear() override;
};

class TzvBooleanField final : public TzvField {
 public:
  using TzvField::TzvField;
  std::string AsString() const override;
  void SetAsString(std::string_view value) override;
  bool AsBoolean() const override;
  void SetAsBoolean(bool value) override;
  void Clear() override;
};

class TzvFields {
 public:
  explicit TzvFields(TResultSet* result_set) : result_set_(result_set) {}
  TzvFields(const TzvFields&) = delete;
  TzvFields& operator=(const TzvFields&) = delete;

  // Creates a field of `type` with field number Count() + 1.
  TzvField* Add(TResultFieldType type);
  // The first field whose name or column name is `name` (case-insensitive).
  TzvField* FindField(std::string_view name) const;
  int Count() const { return static_cast<int>(items_.size()); }
  // REQUIRES 0 <= index < Count(), else EListError.
  TzvField* Items(int index) const;
  void Delete(int index);
  void Clear() { items_.clear(); }
  TResultSet* ResultSet() const { return result_set_; }

 private:
  TResultSet* result_set_;
  std::vector<std::unique_ptr<TzvField>> items_;
};

// The rows of a result.  RecNo is the current row, 1-based; values are read
// and written through the fields.
class TResultSet {
 public:
  TResultSet();
  TResultSet(const TResultSet&) = delete;
  TResultSet& operator=(const TResultSet&) = delete;
  virtual ~TResultSet();

  TzvFields& Fields() { return fields_; }
  const TzvFields& Fields() const { return fields_; }
  // Adds a field before the first row.  A CAST target decides the type
  // (CHAR text of width `cast_len`; INTEGER integer; BOOLEAN logical; DATE,
  // TIME, DATETIME, FLOAT, MONEY real); `width` counts for text only.
  TzvField* AddField(const std::string& name, const std::string& column_name, bool use_display_label,
                     int16_t cast_len, int16_t cast_type, bool outside_main_table, db::TField* source_field,
                     int32_t width, TResultFieldType type);
  // Removes a field and its slot from every row.
  void RemoveField(TzvField* field);
  // "Field %s was not found" when no field has the name.
  TzvField* FieldByName(std::string_view name) const;
  // Record-buffer widths and offsets of the query dataset (consecutive from 0).
  void ComputeFieldOffsets();

  int32_t RecNo() const { return rec_no_; }
  // No check: a row outside 1..RecordCount() leaves no current row.
  void SetRecNo(int32_t value);
  int32_t RowSize() const { return row_size_; }

  virtual int32_t RecordCount() const = 0;
  // The current row's source record number; 0 without a current row.
  int32_t GetSourceRecNo() const;
  void SetSourceRecNo(int32_t value);
  // Appends a zero-filled row (every value null) and makes it current.
  virtual void AppendRow() = 0;
  // A hint: about `count` more rows are coming.
  virtual void ReserveRows(int32_t count) {}
  // Removes the current row; RecNo stays, or becomes the new count when it
  // was the last row.
  virtual void DeleteRow() = 0;
  // Removes every row whose flag in `remove` (indexed by row - 1) is set, in
  // one pass.  No current row afterwards.
  virtual void DeleteRows(const std::vector<bool>& remove) = 0;
  // New row order: row i becomes the row that sort record i came from.
  void SortBy(TzvSortList& sort_list);
  // New row order: row i (from 1) becomes old row order[i - 1].
  virtual void Reorder(const std::vector<int32_t>& order) = 0;
  // As Reorder; with a team of two threads or more, rows kept in memory are
  // moved, on the team's threads, into one stretch in their new order, so
  // that reading them in order reads memory in order (a sort of many rows
  // leaves them scattered).
  virtual void ReorderCompact(const std::vector<int32_t>& order, rtl::ThreadTeam* team) {
    (void)team;
    Reorder(order);
  }
  // Removes every row (fields stay).
  virtual void ClearRows() = 0;
  // Removes fields and rows.
  virtual void Clear();

  // The bytes of row n (1-based), RowSize() of them.  REQUIRES a valid row.
  virtual const char* RowData(int32_t row) const = 0;
  virtual char* MutableRowData(int32_t row) = 0;
  // Appends a copy of `row` (RowSize() bytes) and makes it current.
  void AppendRowCopy(const char* row);
  // Appends the `count` rows that lie one after another in `block`
  // (RowSize() bytes each, taken from std::malloc), taking the block over;
  // the last of them is current.  Rows kept in memory stay where they are.
  virtual void AdoptRows(char* block, int32_t count);
  // Appends the rows of `from` (a result of this layout), taking them over
  // where both keep their rows in memory, copying them otherwise; `from`
  // is left without rows.  The last row is current.
  virtual void TakeRows(TResultSet& from);

  // The main table of the statement (for blob values of its records).
  db::TDataSet* SourceDataSet() const { return source_dataset_; }
  void SetSourceDataSet(db::TDataSet* dataset) { source_dataset_ = dataset; }
  // True while rows keep the record numbers of their source table.
  bool KeepsRecordNumbers() const { return keeps_record_numbers_; }
  void SetKeepsRecordNumbers(bool value) { keeps_record_numbers_ = value; }

  // The current row, or nullptr.  Valid until rows are added or removed.
  const char* CurrentRow() const { return current_; }
  char* MutableCurrentRow();

  // Makes text field `field` at least `width` bytes wide (terminator
  // included); every row is laid out again.
  void WidenField(TzvField* field, int32_t width);

 protected:
  // Rebuilds every row with `new_size` bytes through `copy`.
  virtual void RelayoutRows(int32_t new_size,
                            const std::function<void(const char* old_row, char* new_row)>& copy) = 0;
  // After a change of the current row number or of the row store.
  void Locate();
  TzvFields fields_;
  int32_t rec_no_ = -1;
  int32_t row_size_ = 4;
  char* current_ = nullptr;
  db::TDataSet* source_dataset_ = nullptr;
  bool keeps_record_numbers_ = true;
};

// Rows in memory, in blocks; a row is addressed through a list of pointers.
class TMemResultSet final : public TResultSet {
 public:
  TMemResultSet();
  ~TMemResultSet() override;
  int32_t RecordCount() const override { return static_cast<int32_t>(rows_.size()); }
  void AppendRow() override;
  void ReserveRows(int32_t count) override;
  void DeleteRow() override;
  void DeleteRows(const std::vector<bool>& remove) override;
  void Reorder(const std::vector<int32_t>& order) override;
  void ReorderCompact(const std::vector<int32_t>& order, rtl::ThreadTeam* team) override;
  void AdoptRows(char* block, int32_t count) override;
  void TakeRows(TResultSet& from) override;
  void ClearRows() override;
  const char* RowData(int32_t row) const override { return rows_[static_cast<size_t>(row - 1)]; }
  char* MutableRowData(int32_t row) override { return rows_[static_cast<size_t>(row - 1)]; }

 protected:
  void RelayoutRows(int32_t new_size,
                    const std::function<void(const char* old_row, char* new_row)>& copy) override;

 private:
  char* NewRow(int32_t size);
  std::vector<char*> rows_;
  struct TFreeBlock {
    void operator()(char* block) const;
  };
  std::vector<std::unique_ptr<char, TFreeBlock>> blocks_;
  // Blocks of rows taken over whole (AdoptRows): never handed out from.
  std::vector<std::unique_ptr<char, TFreeBlock>> adopted_;
  size_t block_used_ = 0;
  size_t block_size_ = 0;
};

// Rows in a mapped temporary file ("~zv..." in the temporary folder), removed
// when the result set goes.  The file grows as rows are added.
class TFileResultSet final : public TResultSet {
 public:
  // `map_size`: bytes mapped at first.
  explicit TFileResultSet(uint64_t map_size = 2000000);
  ~TFileResultSet() override;
  int32_t RecordCount() const override { return static_cast<int32_t>(positions_.size()); }
  void AppendRow() override;
  void DeleteRow() override;
  void DeleteRows(const std::vector<bool>& remove) override;
  void Reorder(const std::vector<int32_t>& order) override;
  void ClearRows() override;
  void Clear() override;
  const char* RowData(int32_t row) const override;
  char* MutableRowData(int32_t row) override;
  const std::string& FileName() const { return file_name_; }

 protected:
  void RelayoutRows(int32_t new_size,
                    const std::function<void(const char* old_row, char* new_row)>& copy) override;

 private:
  void EnsureFile();
  uint64_t map_size_;
  std::string file_name_;
  std::unique_ptr<TMemMapFile> file_;
  std::vector<uint64_t> positions_;
};

}  // namespace sqlengine
