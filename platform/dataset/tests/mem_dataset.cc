/*
 * Keeps table rows in memory as fixed-layout byte strings and hands them to the TDataSet record
 * machinery. Each row holds, for each column in order, a one-byte null flag followed by that
 * column's fixed-width native value. Values of types without a fixed width go to blobs_, keyed by
 * (row, field number). A record buffer holds a copied row, then the calculated fields, then a
 * RecInfo with the row index and bookmark flag; fetching, bookmarks, posting and GetRecNo all read
 * that RecInfo back. Blob edits wait in pending_blobs_ until InternalPost files them under the
 * posted row, and inserts and deletes renumber blob keys so they stay with their rows.
 */
#include "mem_dataset.h"

#include <cmath>

namespace db::testing {

// Width of a column's value in a row, not counting the null flag. A string column takes one byte
// more than its size, and any type not listed takes no room because its values are stored in
// blobs_.
int TMemDataSet::DataSize(const Column& c) const {
  switch (c.type) {
    case ftString: return c.size + 1;
    case ftSmallint:
    case ftBoolean: return 2;
    case ftInteger:
    case ftDate: return 4;
    case ftFloat: return 8;
    default: return 0;
  }
}

// Sums one flag byte plus the value width for each column: a string(10) column and an integer
// column give (1 + 11) + (1 + 4) = 17 bytes.
int TMemDataSet::RowSize() const {
  int n = 0;
  for (const Column& c : columns_) n += 1 + DataSize(c);
  return n;
}

// Field numbers start at 1, so field 1 sits at offset 0. With the columns above, field 2 starts at
// 12, after field 1's flag and eleven value bytes.
int TMemDataSet::OffsetOf(int field_no) const {
  int n = 0;
  for (int i = 0; i < field_no - 1; ++i) n += 1 + DataSize(columns_[static_cast<size_t>(i)]);
  return n;
}

void TMemDataSet::AddRow(const std::vector<Variant>& values) {
  // The zero fill leaves every flag at 0 (null) and pads short strings with zero bytes.
  std::string row(static_cast<size_t>(RowSize()), '\0');
  // Values beyond the last column are ignored, and columns without a value stay null.
  for (size_t i = 0; i < columns_.size() && i < values.size(); ++i) {
    const Variant& v = values[i];
    if (v.IsNull()) continue;
    char* p = row.data() + OffsetOf(static_cast<int>(i) + 1);
    *p = 1;
    switch (columns_[i].type) {
      case ftString: {
        // Text longer than the column's size is cut to that size.
        std::string s = v.AsString().substr(0, static_cast<size_t>(columns_[i].size));
        std::memcpy(p + 1, s.data(), s.size());
        break;
      }
      case ftSmallint:
      case ftBoolean: {
        // Booleans are stored as the 16-bit values -1 (true) and 0 (false).
        int16_t n = columns_[i].type == ftBoolean ? (v.AsBoolean() ? -1 : 0) : static_cast<int16_t>(v.AsInteger());
        std::memcpy(p + 1, &n, 2);
        break;
      }
      case ftInteger:
      case ftDate: {
        // Only the day part of a date is stored, and it is floored: 45000.75 becomes 45000, and
        // -0.5 becomes -1.
        int32_t n = columns_[i].type == ftDate ? static_cast<int32_t>(std::floor(v.AsDateTime()))
                                               : static_cast<int32_t>(v.AsInteger());
        std::memcpy(p + 1, &n, 4);
        break;
      }
      case ftFloat: {
        double d = v.AsFloat();
        std::memcpy(p + 1, &d, 8);
        break;
      }
      default:
        // RowCount() is still the index this row will get, because the push_back comes after the
        // loop. The flag byte is still set to 1, since the value width here is 0.
        blobs_[{RowCount(), static_cast<int>(i) + 1}] = v.AsString();
        break;
    }
  }
  rows_.push_back(row);
}

std::string TMemDataSet::BlobOf(int row, int field_no) const {
  auto it = blobs_.find({row, field_no});
  return it == blobs_.end() ? std::string() : it->second;
}

void TMemDataSet::InternalInitFieldDefs() {
  FieldDefs().Clear();
  for (const Column& c : columns_) FieldDefs().Add(c.name, c.type, c.type == ftString ? c.size : 0);
}

void TMemDataSet::InternalOpen() {
  UpdateFieldDefs();
  if (DefaultFields()) CreateFields();
  BindFields(true);
  SetBookmarkSize(4);
  // Opening places the cursor before the first row, so the first gmNext fetch returns row 0.
  cursor_ = -1;
  open_ = true;
}

void TMemDataSet::InternalClose() {
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  open_ = false;
  // Closing throws away any blob edits that were never posted.
  pending_blobs_.clear();
}

TGetResult TMemDataSet::GetRecord(TRecordBuffer buffer, TGetMode mode, bool) {
  // The counter goes up on every call, including calls that return BOF, EOF or an error.
  ++fetches;
  switch (mode) {
    case gmNext:
      // Moving past either end parks the cursor just outside the rows. With 3 rows and the cursor
      // at 2, gmNext sets the cursor to 3 and returns grEOF; gmPrior from row 0 sets it to -1 and
      // returns grBOF.
      if (cursor_ >= RowCount() - 1) {
        cursor_ = RowCount();
        return grEOF;
      }
      ++cursor_;
      break;
    case gmPrior:
      if (cursor_ <= 0) {
        cursor_ = -1;
        return grBOF;
      }
      --cursor_;
      break;
    case gmCurrent:
      if (cursor_ < 0 || cursor_ >= RowCount()) return grError;
      break;
  }
  std::memcpy(buffer, rows_[static_cast<size_t>(cursor_)].data(), static_cast<size_t>(RowSize()));
  // Stamps the buffer with the row it shows, which bookmarks, InternalPost, InternalDelete and
  // GetRecNo read back later.
  Info(buffer) = {cursor_, bfCurrent};
  GetCalcFields(buffer);
  return grOK;
}

void TMemDataSet::InternalInitRecord(TRecordBuffer buffer) {
  // Zeroes the row and calc-field bytes but leaves RecInfo alone. Pending blobs are dropped
  // because a new record is starting.
  std::memset(buffer, 0, static_cast<size_t>(RowSize() + CalcFieldsSize()));
  pending_blobs_.clear();
}

void TMemDataSet::ClearCalcFields(TRecordBuffer buffer) {
  std::memset(buffer + RowSize(), 0, static_cast<size_t>(CalcFieldsSize()));
}

void TMemDataSet::InternalPost() {
  TDataSet::InternalPost();
  std::string row(ActiveBuffer(), static_cast<size_t>(RowSize()));
  int target;
  if (State() == dsInsert) {
    // A buffer flagged bfEOF is appended at the end. Any other insert goes before the cursor row,
    // or at 0 when the cursor is -1. Blob keys at or after the target then move up one: inserting
    // at 1 moves key (1,3) to (2,3).
    target = Info(ActiveBuffer()).flag == bfEOF ? RowCount() : std::max(0, cursor_);
    rows_.insert(rows_.begin() + target, row);
    std::map<std::pair<int, int>, std::string> moved;
    for (auto& [key, value] : blobs_) moved[{key.first >= target ? key.first + 1 : key.first, key.second}] = value;
    blobs_ = std::move(moved);
  } else {
    // An edit overwrites the row this buffer was fetched from.
    target = Info(ActiveBuffer()).row;
    rows_[static_cast<size_t>(target)] = row;
  }
  // Pending blobs are filed after the renumbering, so they land on the new row and are not shifted
  // themselves.
  for (auto& [field_no, value] : pending_blobs_) blobs_[{target, field_no}] = value;
  pending_blobs_.clear();
  cursor_ = target;
}

void TMemDataSet::InternalDelete() {
  int row = Info(ActiveBuffer()).row;
  rows_.erase(rows_.begin() + row);
  std::map<std::pair<int, int>, std::string> moved;
  for (auto& [key, value] : blobs_) {
    // Blobs of the deleted row are dropped and later rows' keys move down one. The cursor is then
    // clamped to the last row, which gives -1 when the table becomes empty.
    if (key.first != row) moved[{key.first > row ? key.first - 1 : key.first, key.second}] = value;
  }
  blobs_ = std::move(moved);
  if (cursor_ >= RowCount()) cursor_ = RowCount() - 1;
}

void TMemDataSet::InternalGotoBookmark(const TBookmark& bookmark) {
  int32_t row = 0;
  // The bookmark holds the 4-byte row index written by GetBookmarkData.
  std::memcpy(&row, bookmark.data(), 4);
  cursor_ = row;
}

int TMemDataSet::GetRecNo() {
  if (IsEmpty()) return 0;
  // Record numbers start at 1, while stored row indexes start at 0.
  return Info(ActiveBuffer()).row + 1;
}

TRecordBuffer TMemDataSet::CurrentBuffer() const {
  // While calculated fields are being evaluated, field reads and writes go to the calc buffer.
  if (State() == dsCalcFields) return CalcBuffer();
  return ActiveBuffer();
}

bool TMemDataSet::GetFieldData(TField* field, void* buffer) {
  TRecordBuffer rec = CurrentBuffer();
  if (rec == nullptr) return false;
  // Data fields sit at their row offset, and calculated fields sit after the row bytes at the
  // field's Offset(). Both kinds start with a null flag byte.
  char* p = field->FieldKind() == fkData ? rec + OffsetOf(field->FieldNo()) : rec + RowSize() + field->Offset();
  // For a blob field this only reports whether a stored value exists for the buffer's row. The
  // content itself is read through CreateBlobStream.
  if (field->IsBlob()) return blobs_.count({Info(rec).row, field->FieldNo()}) > 0;
  if (*p == 0) return false;
  // A null buffer lets callers test for null without copying the value.
  if (buffer != nullptr) std::memcpy(buffer, p + 1, static_cast<size_t>(field->DataSize()));
  return true;
}

void TMemDataSet::SetFieldData(TField* field, const void* buffer) {
  CheckFieldWritable(field);
  field->Validate(buffer);
  TRecordBuffer rec = CurrentBuffer();
  char* p = field->FieldKind() == fkData ? rec + OffsetOf(field->FieldNo()) : rec + RowSize() + field->Offset();
  // Writing null clears both the flag byte and the value bytes.
  if (buffer == nullptr) {
    std::memset(p, 0, static_cast<size_t>(field->DataSize()) + 1);
  } else {
    *p = 1;
    std::memcpy(p + 1, buffer, static_cast<size_t>(field->DataSize()));
  }
  // No field-change event is raised during calc-field evaluation.
  if (State() != dsCalcFields) DataEvent(deFieldChange, reinterpret_cast<intptr_t>(field));
}

class MemBlobStream : public TBlobStream {
 public:
  MemBlobStream(TMemDataSet* owner, TField* field, TBlobStreamMode mode)
      : owner_(owner), field_(field), mode_(mode) {
    // Read and modify streams start from the pending value if there is one, so a second edit
    // before posting sees the first. A write stream starts empty.
    if (mode != bmWrite) {
      auto pending = owner->pending_blobs_.find(field->FieldNo());
      if (pending != owner->pending_blobs_.end()) SetData(pending->second);
      else SetData(owner->BlobOf(owner->Info(owner->ActiveBuffer()).row, field->FieldNo()));
    }
  }
  ~MemBlobStream() override {
    try {
      Commit();
    } catch (...) {
      // A destructor cannot report; tests that need the commit's result call Commit themselves.
    }
  }
  void Commit() override {
    // Stores the value once, and later calls do nothing. A read-only stream never stores anything.
    if (mode_ == bmRead || committed_) return;
    committed_ = true;
    // The value becomes pending only; it reaches blobs_ when InternalPost runs.
    owner_->pending_blobs_[field_->FieldNo()] = Data();
    owner_->DataEvent(deFieldChange, reinterpret_cast<intptr_t>(field_));
  }

 private:
  TMemDataSet* owner_;
  TField* field_;
  TBlobStreamMode mode_;
  bool committed_ = false;
};

std::unique_ptr<TBlobStream> TMemDataSet::CreateBlobStream(TField* field, TBlobStreamMode mode) {
  // Writability is checked when the stream is created, not when it commits.
  if (mode != bmRead) CheckFieldWritable(field);
  return std::make_unique<MemBlobStream>(this, field, mode);
}

}  // namespace db::testing
