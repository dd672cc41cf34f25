/*
 * Implements the typed sort keys and the two record stores. Each field knows its offset and size
 * in a record and reads or writes only through its owner's current record, so a value can be
 * reached only after Insert or GoTo selects one. Sort orders a permutation of record indexes with
 * a stable key-by-key comparison, then lets the store rearrange its record pointers or file
 * positions while the record bytes stay where they are. The memory store carves records out of
 * large blocks; the file store keeps records in a mapped temporary file and works on a copy of the
 * current record that StoreActive writes back.
 */
#include "sort_list.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <stdexcept>

#include "expr_convert.h"
#include "messages.h"
#include "rtl/strings.h"

namespace sqlengine {

namespace {

// Field offsets follow one another with no padding, so a value may sit at any address. Reading
// through memcpy avoids an unaligned access: after the 4-byte source number and a 30-character
// string (31 bytes), the next field starts at offset 35.
template <typename T>
T Load(const char* p) {
  T value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

// Floats order numerically; NaN, which has no order, goes first.
int CompareFloat(double a, double b) {
  bool na = std::isnan(a), nb = std::isnan(b);
  // Two NaNs compare equal, and a NaN sorts before every number.
  if (na || nb) return na == nb ? 0 : (na ? -1 : 1);
  return a < b ? -1 : (a > b ? 1 : 0);
}

}  // namespace

// ---------------------------------------------------------------------------
// Fields

TSrtField::TSrtField(TzvSortList* owner, TExprType data_type, uint32_t data_size, bool desc, uint32_t offset)
    : owner_(owner), data_type_(data_type), data_size_(data_size), desc_(desc), offset_(offset) {}

TSrtField::~TSrtField() = default;

bool TSrtField::Get(void* buffer) const { return owner_->GetFieldData(this, buffer); }
void TSrtField::Set(const void* buffer) { owner_->SetFieldData(this, buffer); }

// The base accessors all throw; each subclass overrides only the pair for its own type.
double TSrtField::GetAsFloat() const { throw ENimbraError(kMsgReadAsFloat, {}); }
void TSrtField::SetAsFloat(double) { throw ENimbraError(kMsgAssignAsFloat, {}); }
int32_t TSrtField::GetAsInteger() const { throw ENimbraError(kMsgReadAsInteger, {}); }
void TSrtField::SetAsInteger(int32_t) { throw ENimbraError(kMsgAssignAsInteger, {}); }
bool TSrtField::GetAsBoolean() const { throw ENimbraError(kMsgReadAsBoolean, {}); }
void TSrtField::SetAsBoolean(bool) { throw ENimbraError(kMsgAssignAsBoolean, {}); }

int TSrtField::Compare(const char* record_a, const char* record_b) const {
  const char* a = record_a + offset_;
  const char* b = record_b + offset_;
  int c = 0;
  switch (data_type_) {
    case ttString: {
      // Both lengths are bounded by the field size. memcmp covers only the common prefix, and a
      // tie there is settled by length, so "AB" sorts before "ABC".
      size_t la = strnlen(a, data_size_), lb = strnlen(b, data_size_);
      c = std::memcmp(a, b, std::min(la, lb));
      c = c != 0 ? (c < 0 ? -1 : 1) : (la < lb ? -1 : (la > lb ? 1 : 0));
      break;
    }
    case ttFloat: c = CompareFloat(Load<double>(a), Load<double>(b)); break;
    case ttInteger: {
      int32_t x = Load<int32_t>(a), y = Load<int32_t>(b);
      c = x < y ? -1 : (x > y ? 1 : 0);
      break;
    }
    case ttBoolean: {
      // Any non-zero 16-bit value counts as true, so false sorts before true.
      int x = Load<int16_t>(a) != 0, y = Load<int16_t>(b) != 0;
      c = x - y;
      break;
    }
  }
  // A descending field negates the result, which reverses only this key.
  return desc_ ? -c : c;
}

std::string TSrtStringField::GetAsString() const {
  std::string bytes(DataSize(), '\0');
  // Without a current record this returns empty text rather than stale zeros.
  if (!Get(bytes.data())) return std::string();
  bytes.resize(strnlen(bytes.data(), DataSize() > 0 ? DataSize() - 1 : 0));
  return bytes;
}

void TSrtStringField::SetAsString(std::string_view value) {
  std::string bytes(DataSize(), '\0');
  // At most DataSize() - 1 bytes are copied, so the last byte stays a zero terminator. A size-30
  // field has 31 bytes and keeps at most 30 characters; longer text is cut.
  std::memcpy(bytes.data(), value.data(), std::min<size_t>(value.size(), DataSize() > 0 ? DataSize() - 1 : 0));
  Set(bytes.data());
}

std::string TSrtFloatField::GetAsString() const { return FloatToText(GetAsFloat()); }

void TSrtFloatField::SetAsString(std::string_view value) {
  double v = 0;
  // A text that does not parse raises an error and leaves the stored value unchanged.
  if (!TryTextToFloat(value, v)) throw ENimbraError(kMsgInvalidFloat, {value});
  SetAsFloat(v);
}

double TSrtFloatField::GetAsFloat() const {
  double v = 0;
  return Get(&v) ? v : 0.0;
}

void TSrtFloatField::SetAsFloat(double value) { Set(&value); }

std::string TSrtIntegerField::GetAsString() const {
  std::string out;
  AppendIntegerText(out, GetAsInteger());
  return out;
}

void TSrtIntegerField::SetAsString(std::string_view value) {
  int32_t v = 0;
  if (!TryTextToInteger(value, v)) throw ENimbraError(kMsgInvalidInteger, {value});
  SetAsInteger(v);
}

int32_t TSrtIntegerField::GetAsInteger() const {
  int32_t v = 0;
  return Get(&v) ? v : 0;
}

void TSrtIntegerField::SetAsInteger(int32_t value) { Set(&value); }

std::string TSrtBooleanField::GetAsString() const { return GetAsBoolean() ? "T" : "F"; }

void TSrtBooleanField::SetAsString(std::string_view value) {
  if (value.empty()) {
    SetAsBoolean(false);
    return;
  }
  // Any prefix of the word matches, in any case: "f", "Fal" and "FALSE" give false, "t" and "tRu"
  // give true, and "yes" raises.
  if (value.size() <= 5 && rtl::SameText(value, std::string_view("FALSE").substr(0, value.size()))) {
    SetAsBoolean(false);
  } else if (value.size() <= 4 && rtl::SameText(value, std::string_view("TRUE").substr(0, value.size()))) {
    SetAsBoolean(true);
  } else {
    throw ENimbraError(kMsgInvalidBoolean, {value});
  }
}

bool TSrtBooleanField::GetAsBoolean() const {
  int16_t v = 0;
  return Get(&v) && v != 0;
}

void TSrtBooleanField::SetAsBoolean(bool value) {
  int16_t v = value ? 1 : 0;
  Set(&v);
}

// ---------------------------------------------------------------------------
// TzvSortList

TzvSortList::TzvSortList() = default;
TzvSortList::~TzvSortList() = default;

// Each new field starts at the current record size, so fields follow the 4-byte source number in
// the order they are added. A 30-character string gets offset 4 and size 31, an integer after it
// gets offset 35, and the record then spans 39 bytes.
TSrtField* TzvSortList::AddField(TExprType type, uint32_t size, bool desc) {
  // Records already stored have the old size; a wider layout would read past them.
  if (GetRecordCount() > 0) throw std::logic_error("sort fields must be added before the first record");
  uint32_t data_size = 0;
  std::unique_ptr<TSrtField> field;
  switch (type) {
    case ttString:
      data_size = size + 1;
      field = std::make_unique<TSrtStringField>(this, type, data_size, desc, record_size_);
      break;
    case ttFloat:
      data_size = 8;
      field = std::make_unique<TSrtFloatField>(this, type, data_size, desc, record_size_);
      break;
    case ttInteger:
      data_size = 4;
      field = std::make_unique<TSrtIntegerField>(this, type, data_size, desc, record_size_);
      break;
    case ttBoolean:
      data_size = 2;
      field = std::make_unique<TSrtBooleanField>(this, type, data_size, desc, record_size_);
      break;
  }
  record_size_ += data_size;
  fields_.push_back(std::move(field));
  return fields_.back().get();
}

void TzvSortList::GoTo(int64_t n) {
  if (n < 1 || n > GetRecordCount()) throw ENimbraError(kMsgRecnoOutOfRange, {});
  rec_no_ = n;
}

bool TzvSortList::GetFieldData(const TSrtField* field, void* buffer) {
  char* record = ActiveBuffer();
  if (!record) return false;
  // Copies exactly DataSize() bytes from the field's offset in the current record.
  std::memcpy(buffer, record + field->BufferOffset(), field->DataSize());
  return true;
}

void TzvSortList::SetFieldData(const TSrtField* field, const void* buffer) {
  char* record = ActiveBuffer();
  if (!record) return;
  std::memcpy(record + field->BufferOffset(), buffer, field->DataSize());
  // The file store's ActiveBuffer is a copy of the record; without this call the write would be
  // lost.
  StoreActive();
}

void TzvSortList::SetSourceRecNo(int32_t value) {
  char* record = ActiveBuffer();
  if (!record) return;
  // The source number occupies the first 4 bytes of every record.
  std::memcpy(record, &value, 4);
  StoreActive();
}

// Resets the layout to the bare source number. The stores clear their records first and then call
// this.
void TzvSortList::Clear() {
  fields_.clear();
  record_size_ = 4;
  rec_no_ = -1;
}

void TzvSortList::Sort() {
  const int64_t count = GetRecordCount();
  if (fields_.empty() || count < 2) return;
  // Only indexes are sorted, so the records stay in place and the pointers from RecordForCompare
  // remain valid during the sort.
  std::vector<int64_t> order(static_cast<size_t>(count));
  std::iota(order.begin(), order.end(), 0);
  // Every key is compared by value, in its own type and direction; a later
  // key decides only between records equal in all earlier keys.
  std::stable_sort(order.begin(), order.end(), [this](int64_t x, int64_t y) {
    // The indexes are 0-based, while RecordForCompare takes 1-based record numbers.
    const char* a = RecordForCompare(x + 1);
    const char* b = RecordForCompare(y + 1);
    for (const auto& field : fields_) {
      int c = field->Compare(a, b);
      if (c != 0) return c < 0;
    }
    return false;
  });
  // rec_no_ is left as it was, so the current record number now names whichever record moved into
  // that place.
  Reorder(order);
}

// ---------------------------------------------------------------------------
// TMemSortList

TMemSortList::TMemSortList() = default;
TMemSortList::~TMemSortList() = default;

void TMemSortList::Insert() {
  // The record is placed in the current block when it still fits; otherwise a new block is
  // started.
  if (!blocks_.empty() && block_used_ + record_size_ <= block_size_) {
    records_.push_back(blocks_.back().get() + block_used_);
  } else {
    // A block holds at least 256 records and at least 64 KiB. With 39-byte records that is 65536
    // bytes, or 1680 records. Blocks never move, so earlier record pointers stay valid.
    block_size_ = std::max<size_t>(record_size_ * 256, 64 * 1024);
    blocks_.push_back(std::make_unique<char[]>(block_size_));
    block_used_ = 0;
    records_.push_back(blocks_.back().get());
  }
  std::memset(records_.back(), 0, record_size_);
  block_used_ += record_size_;
  rec_no_ = static_cast<int64_t>(records_.size());
}

char* TMemSortList::ActiveBuffer() {
  if (rec_no_ < 1 || rec_no_ > static_cast<int64_t>(records_.size())) return nullptr;
  return records_[rec_no_ - 1];
}

int32_t TMemSortList::GetSourceRecNo() {
  char* record = ActiveBuffer();
  // Returns 0 when there is no current record.
  return record ? Load<int32_t>(record) : 0;
}

void TMemSortList::Exchange(int64_t i, int64_t j) {
  if (i < 1 || j < 1 || i > GetRecordCount() || j > GetRecordCount()) {
    throw ENimbraError(kMsgRecnoOutOfRange, {});
  }
  // Only the pointers are swapped; the record bytes stay in their blocks.
  std::swap(records_[i - 1], records_[j - 1]);
}

void TMemSortList::Reorder(const std::vector<int64_t>& order) {
  std::vector<char*> sorted;
  sorted.reserve(order.size());
  // order[k] is the old 0-based index of the record that becomes number k + 1.
  for (int64_t k : order) sorted.push_back(records_[k]);
  records_.swap(sorted);
}

void TMemSortList::Clear() {
  records_.clear();
  blocks_.clear();
  block_used_ = block_size_ = 0;
  TzvSortList::Clear();
}

// ---------------------------------------------------------------------------
// TFileSortList

TFileSortList::TFileSortList(uint64_t map_size) : file_name_(GetTemporaryFileName("~zv")) {
  // If the mapping cannot be created, the temporary file is removed before the exception
  // continues.
  try {
    file_ = std::make_unique<TMemMapFile>(file_name_, true, map_size, TMemMapFile::kCreate);
  } catch (...) {
    std::remove(file_name_.c_str());
    throw;
  }
}

TFileSortList::~TFileSortList() {
  positions_.clear();
  // The mapping is released before the file is deleted.
  file_.reset();
  std::remove(file_name_.c_str());
}

void TFileSortList::Insert() {
  // New records go after everything ever written, also after a Clear.
  const uint64_t position = file_->HighWater();
  // The new record's bytes are zeroed in the file.
  std::memset(file_->MutableData(position, record_size_), 0, record_size_);
  positions_.push_back(position);
  rec_no_ = static_cast<int64_t>(positions_.size());
}

char* TFileSortList::ActiveBuffer() {
  if (rec_no_ < 1 || rec_no_ > static_cast<int64_t>(positions_.size())) return nullptr;
  // The record is copied into buffer_. Writes reach the file only through StoreActive, and the
  // next call to this method overwrites the copy.
  buffer_.resize(record_size_);
  std::memcpy(buffer_.data(), file_->Data(positions_[rec_no_ - 1], record_size_), record_size_);
  return buffer_.data();
}

void TFileSortList::StoreActive() {
  if (rec_no_ < 1 || rec_no_ > static_cast<int64_t>(positions_.size())) return;
  std::memcpy(file_->MutableData(positions_[rec_no_ - 1], record_size_), buffer_.data(), record_size_);
}

int32_t TFileSortList::GetSourceRecNo() {
  char* record = ActiveBuffer();
  // Returns -1 when there is no current record, unlike the memory store.
  return record ? Load<int32_t>(record) : -1;
}

void TFileSortList::Exchange(int64_t i, int64_t j) {
  if (i < 1 || j < 1 || i > GetRecordCount() || j > GetRecordCount()) {
    throw ENimbraError(kMsgRecnoOutOfRange, {});
  }
  std::swap(positions_[i - 1], positions_[j - 1]);
}

// Returns a pointer straight into the mapping, with no copy into buffer_.
const char* TFileSortList::RecordForCompare(int64_t n) { return file_->Data(positions_[n - 1], record_size_); }

// Only the file positions are permuted; the records stay where they are in the file.
void TFileSortList::Reorder(const std::vector<int64_t>& order) {
  std::vector<uint64_t> sorted;
  sorted.reserve(order.size());
  for (int64_t k : order) sorted.push_back(positions_[k]);
  positions_.swap(sorted);
}

void TFileSortList::Clear() {
  positions_.clear();
  file_->Seek(0);
  TzvSortList::Clear();
}

}  // namespace sqlengine
