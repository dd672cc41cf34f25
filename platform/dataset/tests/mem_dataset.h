// A small in-memory dataset for the framework's tests: records are kept as
// native field values; blobs live beside them.  It implements the record
// fetch protocol the way a real dataset class does.
#ifndef TABULIX_DATASET_TESTS_MEM_DATASET_H_
#define TABULIX_DATASET_TESTS_MEM_DATASET_H_

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "dataset/dataset.h"

namespace db::testing {

class TMemDataSet : public TDataSet {
 public:
  struct Column {
    std::string name;
    TFieldType type;
    int size;
  };

  explicit TMemDataSet(std::vector<Column> columns) : columns_(std::move(columns)) {}
  ~TMemDataSet() override { Destroy(); }

  // Appends a record directly (before opening or between operations).
  void AddRow(const std::vector<Variant>& values);
  int RowCount() const { return static_cast<int>(rows_.size()); }
  // Cursor position in rows_ (-1 before the first, RowCount() after the last).
  int Cursor() const { return cursor_; }
  std::string BlobOf(int row, int field_no) const;
  int fetches = 0;

 protected:
  TRecordBuffer AllocRecordBuffer() override { return new char[static_cast<size_t>(BufferSize())](); }
  void FreeRecordBuffer(TRecordBuffer& buffer) override {
    delete[] buffer;
    buffer = nullptr;
  }
  TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool do_check) override;
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() const override { return open_; }
  void InternalInitFieldDefs() override;
  void InternalFirst() override { cursor_ = -1; }
  void InternalLast() override { cursor_ = RowCount(); }
  void InternalInitRecord(TRecordBuffer buffer) override;
  void InternalPost() override;
  void InternalDelete() override;
  void InternalGotoBookmark(const TBookmark& bookmark) override;
  void InternalSetToRecord(TRecordBuffer buffer) override { cursor_ = Info(buffer).row; }
  void GetBookmarkData(TRecordBuffer buffer, void* data) override { std::memcpy(data, &Info(buffer).row, 4); }
  void SetBookmarkData(TRecordBuffer buffer, const void* data) override { std::memcpy(&Info(buffer).row, data, 4); }
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) override { return Info(buffer).flag; }
  void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) override { Info(buffer).flag = flag; }
  void ClearCalcFields(TRecordBuffer buffer) override;
  int GetRecordCount() override { return RowCount(); }
  int GetRecNo() override;
  bool BookmarkValid(const TBookmark& bookmark) override { return bookmark.size() == 4; }

 public:
  bool GetFieldData(TField* field, void* buffer) override;
  void SetFieldData(TField* field, const void* buffer) override;
  std::unique_ptr<TBlobStream> CreateBlobStream(TField* field, TBlobStreamMode mode) override;

 private:
  struct RecInfo {
    int32_t row;
    TBookmarkFlag flag;
  };
  friend class MemBlobStream;
  int DataSize(const Column& c) const;
  int RowSize() const;
  int BufferSize() const { return RowSize() + CalcFieldsSize() + static_cast<int>(sizeof(RecInfo)); }
  RecInfo& Info(TRecordBuffer buffer) const {
    return *reinterpret_cast<RecInfo*>(buffer + RowSize() + CalcFieldsSize());
  }
  int OffsetOf(int field_no) const;
  TRecordBuffer CurrentBuffer() const;

  std::vector<Column> columns_;
  std::vector<std::string> rows_;
  // Blob values by (row, field number); pending values of the edited record
  // by field number.
  std::map<std::pair<int, int>, std::string> blobs_;
  std::map<int, std::string> pending_blobs_;
  int cursor_ = -1;
  bool open_ = false;
};

}  // namespace db::testing

#endif  // TABULIX_DATASET_TESTS_MEM_DATASET_H_
