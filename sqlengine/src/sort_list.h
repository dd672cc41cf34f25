// Sort lists: fixed-size records of typed keys that the executor fills row by
// row and sorts for ORDER BY, GROUP BY and DISTINCT.
//
// Record layout: a 32-bit source number (the row the record was made from),
// then the sort fields in the order they were added.  Fields are added before
// the first Insert.  Two stores: TMemSortList keeps the records in memory,
// TFileSortList in a mapped temporary file (only their positions in memory).
//
//   TMemSortList list;
//   TSrtField* name = list.AddField(ttString, 30, false);
//   TSrtField* qty = list.AddField(ttInteger, 0, true);
//   for each row: list.Insert(); list.SetSourceRecNo(row); name->SetAsString(..); qty->SetAsInteger(..);
//   list.Sort();
//   for n in 1..list.Count(): list.GoTo(n); list.GetSourceRecNo() ...
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "expr_types.h"
#include "mem_map_file.h"

namespace sqlengine {

class TzvSortList;

// One key of a sort record.  Reads from a list without a current record give
// empty text, 0 or false; writes without one do nothing.
class TSrtField {
 public:
  TSrtField(TzvSortList* owner, TExprType data_type, uint32_t data_size, bool desc, uint32_t offset);
  TSrtField(const TSrtField&) = delete;
  TSrtField& operator=(const TSrtField&) = delete;
  virtual ~TSrtField();

  // The text pair of every type, and the pair of the field's own type; reading
  // or writing another type raises ENimbraError "Cannot read field as ..." /
  // "Cannot assign field as ...".
  virtual std::string GetAsString() const = 0;
  virtual void SetAsString(std::string_view value) = 0;
  virtual double GetAsFloat() const;
  virtual void SetAsFloat(double value);
  virtual int32_t GetAsInteger() const;
  virtual void SetAsInteger(int32_t value);
  virtual bool GetAsBoolean() const;
  virtual void SetAsBoolean(bool value);

  TExprType DataType() const { return data_type_; }
  // Bytes in the record: text length + 1, 8 float, 4 integer, 2 boolean.
  uint32_t DataSize() const { return data_size_; }
  bool Desc() const { return desc_; }
  uint32_t BufferOffset() const { return offset_; }

  // Three-way comparison of the values of this field in two records, in the
  // field's direction.
  int Compare(const char* record_a, const char* record_b) const;

 protected:
  // Copies the field's bytes of the current record; false without one.
  bool Get(void* buffer) const;
  void Set(const void* buffer);

 private:
  TzvSortList* owner_;
  TExprType data_type_;
  uint32_t data_size_;
  bool desc_;
  uint32_t offset_;
};

class TSrtStringField final : public TSrtField {
 public:
  using TSrtField::TSrtField;
  // The bytes up to the first zero; at most DataSize() - 1 characters.
  std::string GetAsString() const override;
  // Stores the text zero-filled, cut to DataSize() - 1 characters.
  void SetAsString(std::string_view value) override;
};

class TSrtFloatField final : public TSrtField {
 public:
  using TSrtField::TSrtField;
  std::string GetAsString() const override;
  // Raises "Invalid floating point value %s" for a text that is no number.
  void SetAsString(std::string_view value) override;
  double GetAsFloat() const override;
  void SetAsFloat(double value) override;
};

class TSrtIntegerField final : public TSrtField {
 public:
  using TSrtField::TSrtField;
  std::string GetAsString() const override;
  // Raises "Invalid integer value %s".
  void SetAsString(std::string_view value) override;
  int32_t GetAsInteger() const override;
  void SetAsInteger(int32_t value) override;
};

class TSrtBooleanField final : public TSrtField {
 public:
  using TSrtField::TSrtField;
  // "T" or "F".
  std::string GetAsString() const override;
  // Empty is false; otherwise a beginning of "FALSE" or "TRUE" (any case);
  // anything else raises "Invalid boolean value %s".
  void SetAsString(std::string_view value) override;
  bool GetAsBoolean() const override;
  void SetAsBoolean(bool value) override;
};

// The sort list: fields, records, the current record.
class TzvSortList {
 public:
  TzvSortList();
  TzvSortList(const TzvSortList&) = delete;
  TzvSortList& operator=(const TzvSortList&) = delete;
  virtual ~TzvSortList();

  // Adds a key; `size` counts for strings only (the data size is size + 1).
  // REQUIRES: no record inserted yet (else raises std::logic_error).
  TSrtField* AddField(TExprType type, uint32_t size, bool desc);
  int FieldCount() const { return static_cast<int>(fields_.size()); }
  TSrtField* Field(int i) const { return fields_[i].get(); }

  // Appends a zero-filled record and makes it current.
  virtual void Insert() = 0;
  // Makes record n (1-based) current; outside 1..Count() raises ENimbraError
  // "Recno out of range".
  void GoTo(int64_t n);
  int64_t RecNo() const { return rec_no_; }
  int64_t Count() const { return GetRecordCount(); }

  // The current record's bytes (RecordSize() of them); none without one.
  virtual char* ActiveBuffer() = 0;
  // Copies the field's bytes of the current record; false without one.
  virtual bool GetFieldData(const TSrtField* field, void* buffer);
  // Copies into the current record (and stores it).
  virtual void SetFieldData(const TSrtField* field, const void* buffer);
  virtual void SetSourceRecNo(int32_t value);
  // The current record's source number; 0 (memory) or -1 (file) without one.
  virtual int32_t GetSourceRecNo() = 0;
  virtual int64_t GetRecordCount() const = 0;
  // Swaps records i and j (1-based).
  virtual void Exchange(int64_t i, int64_t j) = 0;
  // Removes all records and fields; RecordSize() is 4 again.
  virtual void Clear();

  // Sorts the records by all fields in order, each ascending or descending;
  // records equal in every field keep their order.  Ties of an earlier key are
  // ordered by the later keys compared by value, key by key.
  void Sort();

  uint32_t RecordSize() const { return record_size_; }
  bool UsingBookmark() const { return using_bookmark_; }
  void SetUsingBookmark(bool value) { using_bookmark_ = value; }

 protected:
  // Record n (1-based) for comparing; valid while no record is written.
  virtual const char* RecordForCompare(int64_t n) = 0;
  // Puts the records in the order of `order` (a permutation of 0-based indexes).
  virtual void Reorder(const std::vector<int64_t>& order) = 0;
  // After writing into ActiveBuffer(): stores the record (the file variant).
  virtual void StoreActive() {}

  int64_t rec_no_ = -1;
  uint32_t record_size_ = 4;

 private:
  std::vector<std::unique_ptr<TSrtField>> fields_;
  bool using_bookmark_ = false;
};

// Records in memory, allocated in blocks.
class TMemSortList final : public TzvSortList {
 public:
  TMemSortList();
  ~TMemSortList() override;
  void Insert() override;
  char* ActiveBuffer() override;
  int32_t GetSourceRecNo() override;
  int64_t GetRecordCount() const override { return static_cast<int64_t>(records_.size()); }
  void Exchange(int64_t i, int64_t j) override;
  void Clear() override;

 protected:
  const char* RecordForCompare(int64_t n) override { return records_[n - 1]; }
  void Reorder(const std::vector<int64_t>& order) override;

 private:
  std::vector<char*> records_;
  std::vector<std::unique_ptr<char[]>> blocks_;
  size_t block_used_ = 0;
  size_t block_size_ = 0;
};

// Records in a mapped temporary file ("~zv..." in the temporary folder),
// deleted when the list is destroyed.  Only the record positions are kept in
// memory; the file grows when the records outgrow the first mapping.
class TFileSortList final : public TzvSortList {
 public:
  // `map_size`: bytes mapped at first (the query's MapFileSize).
  explicit TFileSortList(uint64_t map_size = 2000000);
  ~TFileSortList() override;
  void Insert() override;
  // Reads the current record into the list's buffer and returns it.
  char* ActiveBuffer() override;
  int32_t GetSourceRecNo() override;
  int64_t GetRecordCount() const override { return static_cast<int64_t>(positions_.size()); }
  void Exchange(int64_t i, int64_t j) override;
  void Clear() override;
  const std::string& FileName() const { return file_name_; }

 protected:
  const char* RecordForCompare(int64_t n) override;
  void Reorder(const std::vector<int64_t>& order) override;
  void StoreActive() override;

 private:
  std::string file_name_;
  std::unique_ptr<TMemMapFile> file_;
  std::vector<uint64_t> positions_;
  std::vector<char> buffer_;
};

}  // namespace sqlengine
