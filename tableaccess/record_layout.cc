/*
 * Computes one byte layout for a dataset's record buffers and serves each region of it: field
 * values, calculated fields, blob slots and the info block. Compute must run before Alloc, Slot,
 * Info or ValueAt, because until then every offset is 0. Alloc, Free, ResetBlobSlots and
 * ClearBlobSlot own the heap copies that blob slots point to, so buffers must not be zeroed or
 * freed by other means. The free functions move values between slots, field objects and the
 * engine.
 */
#include "tableaccess/record_layout.h"

#include <cstring>

#include "tableaccess/engine_calls.h"

namespace tableaccess {

namespace {

int Align(int n) { return (n + 7) / 8 * 8; }

}  // namespace

void TRecordLayout::Compute(const db::TDataSet& dataset, std::vector<TFieldInfo>& infos) {
  // Field information without a data field object keeps -1, and ValueAt then returns nullptr.
  for (TFieldInfo& info : infos) info.BufferOffset = -1;
  blob_fields_.clear();
  int offset = 0;
  for (int i = 0; i < dataset.FieldCount(); ++i) {
    db::TField* f = dataset.Fields()[i];
    if (f->FieldKind() != db::fkData || f->FieldNo() < 1 || f->FieldNo() > static_cast<int>(infos.size())) continue;
    infos[static_cast<size_t>(f->FieldNo() - 1)].BufferOffset = offset;
    // Each data field takes a flag byte plus DataSize() bytes, blob fields included. For example,
    // fields with DataSize 4 and 10 land at offsets 0 and 5, giving a calc offset of 16.
    offset += 1 + f->DataSize();
    if (f->IsBlob()) blob_fields_.push_back(f);
  }
  calc_offset_ = offset;
  // Continuing the example, calculated fields of size 3 end at 19, so the blob slots start at
  // Align(19) = 24.
  blob_offset_ = Align(calc_offset_ + dataset.CalcFieldsSize());
  info_offset_ = Align(blob_offset_ + static_cast<int>(blob_fields_.size() * sizeof(TBlobSlot)));
  buffer_size_ = info_offset_ + static_cast<int>(sizeof(TRecInfo));
}

// This excludes the padding before the info block and the TRecInfo itself.
int TRecordLayout::RecordSize() const {
  return blob_offset_ + static_cast<int>(blob_fields_.size() * sizeof(TBlobSlot));
}

int TRecordLayout::BlobIndex(const db::TField* field) const {
  for (size_t i = 0; i < blob_fields_.size(); ++i) {
    if (blob_fields_[i] == field) return static_cast<int>(i);
  }
  return -1;
}

db::TRecordBuffer TRecordLayout::Alloc() const {
  // The trailing () zero-fills every byte, so every field flag starts at 0 (no value).
  db::TRecordBuffer buffer = new char[static_cast<size_t>(buffer_size_)]();
  for (size_t i = 0; i < blob_fields_.size(); ++i) {
    TBlobSlot& s = Slot(buffer, static_cast<int>(i));
    // ClearBlobSlot deletes `value`, so it must be nullptr before the first clear.
    s.value = nullptr;
    ClearBlobSlot(s);
  }
  return buffer;
}

void TRecordLayout::Free(db::TRecordBuffer& buffer) const {
  if (buffer == nullptr) return;
  // The slot values are freed before the buffer because the slots live inside it.
  for (size_t i = 0; i < blob_fields_.size(); ++i) delete[] Slot(buffer, static_cast<int>(i)).value;
  delete[] buffer;
  buffer = nullptr;
}

void TRecordLayout::ResetBlobSlots(db::TRecordBuffer buffer) const {
  for (size_t i = 0; i < blob_fields_.size(); ++i) ClearBlobSlot(Slot(buffer, static_cast<int>(i)));
}

void TRecordLayout::InitRecord(db::TRecordBuffer buffer, int calc_fields_size) const {
  // Only the data and calculated areas are zeroed. The blob slots are emptied through
  // ResetBlobSlots, so their values are released and not leaked.
  std::memset(buffer, 0, static_cast<size_t>(calc_offset_ + calc_fields_size));
  Info(buffer).recno = 0;
  ResetBlobSlots(buffer);
}

void TRecordLayout::ClearCalcFields(db::TRecordBuffer buffer, int calc_fields_size) const {
  std::memset(buffer + calc_offset_, 0, static_cast<size_t>(calc_fields_size));
}

char* TRecordLayout::ValueAt(db::TRecordBuffer buffer, const db::TField* field,
                             const std::vector<TFieldInfo>& infos) const {
  // Calculated and other non-data fields are placed at their own Offset() past the calc offset.
  if (field->FieldKind() != db::fkData) return buffer + calc_offset_ + field->Offset();
  if (field->FieldNo() < 1 || field->FieldNo() > static_cast<int>(infos.size())) return nullptr;
  const int offset = infos[static_cast<size_t>(field->FieldNo() - 1)].BufferOffset;
  return offset < 0 ? nullptr : buffer + offset;
}

void TRecordLayout::GetBookmark(db::TRecordBuffer buffer, void* data) const {
  // The bookmark is the 4 bytes of the record number; `data` must have room for 4 bytes.
  std::memcpy(data, &Info(buffer).recno, 4);
}

void TRecordLayout::SetBookmark(db::TRecordBuffer buffer, const void* data) const {
  // A null `data` leaves the record number as it was.
  if (data != nullptr) std::memcpy(&Info(buffer).recno, data, 4);
}

db::TBookmarkFlag TRecordLayout::BookmarkFlag(db::TRecordBuffer buffer) const {
  return static_cast<db::TBookmarkFlag>(Info(buffer).flag);
}

void TRecordLayout::SetBookmarkFlag(db::TRecordBuffer buffer, db::TBookmarkFlag flag) const {
  Info(buffer).flag = static_cast<uint8_t>(flag);
}

void ClearBlobSlot(TBlobSlot& slot) {
  delete[] slot.value;
  // The brace reset zero-fills `ref`, so it is then set to blanks, which means no reference is
  // kept.
  slot = TBlobSlot{0, nullptr, {}, 0, 0};
  std::memset(slot.ref, ' ', sizeof slot.ref);
}

void StoreBlobValue(TBlobSlot& slot, std::string_view value) {
  // The old value is released first. `length` counts the bytes without the added terminator.
  delete[] slot.value;
  slot.length = static_cast<int32_t>(value.size());
  slot.value = new char[value.size() + 1];
  std::memcpy(slot.value, value.data(), value.size());
  slot.value[value.size()] = '\0';
}

bool ReadFieldValue(const char* flag, const db::TField* field, void* out) {
  // Flag 0 means no value, and `out` is left untouched.
  if (*flag == 0) return false;
  // A null `out` only tests whether a value is present.
  if (out != nullptr && field->DataSize() > 0) std::memcpy(out, flag + 1, static_cast<size_t>(field->DataSize()));
  return true;
}

void WriteFieldValue(char* flag, const db::TField* field, const void* value) {
  // For no value, the value bytes are zeroed too, so the stale value is cleared.
  if (value == nullptr) {
    *flag = 0;
    std::memset(flag + 1, 0, static_cast<size_t>(field->DataSize()));
  } else {
    *flag = 1;
    std::memcpy(flag + 1, value, static_cast<size_t>(field->DataSize()));
  }
}

std::string ReadBlobValue(TEngineCalls& engine, const db::TField* field, const std::string& name) {
  if (field->DataType() == db::ftMemo) return engine.GetMemo(name.c_str());
  const int32_t length = engine->GetBlobLength(name.c_str());
  // A length of zero or less yields an empty value, and no GetBlob call is made.
  if (length <= 0) return {};
  std::string value(static_cast<size_t>(length), '\0');
  engine->GetBlob(name.c_str(), value.data());
  return value;
}

bool WriteModifiedBlobs(const TRecordLayout& layout, db::TRecordBuffer buffer, const std::vector<TFieldInfo>& infos,
                        TEngineCalls& engine) {
  const std::vector<db::TField*>& blobs = layout.BlobFields();
  for (size_t i = 0; i < blobs.size(); ++i) {
    TBlobSlot& s = layout.Slot(buffer, static_cast<int>(i));
    if (s.modified == 0) continue;
    // Memos go with their length too, so that zero bytes in them survive.
    const std::string& name = infos[static_cast<size_t>(blobs[i]->FieldNo() - 1)].Name;
    const int32_t written = engine.PutBlob(name.c_str(), s.value != nullptr ? s.value : "", s.length);
    // Stops at the first short write. Slots written before it are already marked stored, while
    // this slot and the ones after it stay modified.
    if (written != s.length) return false;
    s.modified = 0;
  }
  return true;
}

}  // namespace tableaccess
