// TZorvanTable: record buffers, the conversion between the engine's raw
// records and typed field values, editing, posting, deleting and blobs.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "dataset/text_convert.h"
#include "rtl/date_time.h"
#include "rtl/strings.h"
#include "tableaccess/field_codec.h"
#include "tableaccess/zorvan_table.h"
#include "trv_field_types.h"
#include "trv_record.h"

namespace tableaccess {

namespace {

int Align(int n) { return (n + 7) / 8 * 8; }

namespace fields = trv::fields;

}  // namespace

// ---------------------------------------------------------------- layout

void TZorvanTable::ComputeLayout() {
  for (TFieldInfo& info : field_infos_) info.BufferOffset = -1;
  blob_fields_.clear();
  int offset = 0;
  for (int i = 0; i < FieldCount(); ++i) {
    db::TField* f = Fields()[i];
    if (f->FieldKind() != db::fkData || f->FieldNo() < 1 || f->FieldNo() > static_cast<int>(field_infos_.size())) {
      continue;
    }
    field_infos_[static_cast<size_t>(f->FieldNo() - 1)].BufferOffset = offset;
    offset += 1 + f->DataSize();
    if (f->IsBlob()) blob_fields_.push_back(f);
  }
  data_size_ = offset;
  calc_offset_ = offset;
  blob_offset_ = Align(calc_offset_ + CalcFieldsSize());
  info_offset_ = Align(blob_offset_ + static_cast<int>(blob_fields_.size() * sizeof(BlobSlot)));
  buffer_size_ = info_offset_ + static_cast<int>(sizeof(RecInfo));
}

int TZorvanTable::GetRecordSize() { return blob_offset_ + static_cast<int>(blob_fields_.size() * sizeof(BlobSlot)); }

TZorvanTable::RecInfo& TZorvanTable::Info(db::TRecordBuffer buffer) const {
  return *reinterpret_cast<RecInfo*>(buffer + info_offset_);
}

TZorvanTable::BlobSlot& TZorvanTable::Slot(db::TRecordBuffer buffer, int blob_index) const {
  return reinterpret_cast<BlobSlot*>(buffer + blob_offset_)[blob_index];
}

int TZorvanTable::BlobIndex(const db::TField* field) const {
  for (size_t i = 0; i < blob_fields_.size(); ++i) {
    if (blob_fields_[i] == field) return static_cast<int>(i);
  }
  return -1;
}

db::TRecordBuffer TZorvanTable::AllocRecordBuffer() {
  db::TRecordBuffer buffer = new char[static_cast<size_t>(buffer_size_)]();
  for (size_t i = 0; i < blob_fields_.size(); ++i) {
    BlobSlot& s = Slot(buffer, static_cast<int>(i));
    s = BlobSlot{0, nullptr, {}, 0, 0};
    std::memset(s.ref, ' ', sizeof s.ref);
  }
  return buffer;
}

void TZorvanTable::FreeRecordBuffer(db::TRecordBuffer& buffer) {
  if (buffer == nullptr) return;
  for (size_t i = 0; i < blob_fields_.size(); ++i) delete[] Slot(buffer, static_cast<int>(i)).value;
  delete[] buffer;
  buffer = nullptr;
}

void TZorvanTable::ResetBlobSlots(db::TRecordBuffer buffer) {
  for (size_t i = 0; i < blob_fields_.size(); ++i) {
    BlobSlot& s = Slot(buffer, static_cast<int>(i));
    delete[] s.value;
    s = BlobSlot{0, nullptr, {}, 0, 0};
    std::memset(s.ref, ' ', sizeof s.ref);
  }
}

void TZorvanTable::InternalInitRecord(db::TRecordBuffer buffer) {
  std::memset(buffer, 0, static_cast<size_t>(calc_offset_ + CalcFieldsSize()));
  Info(buffer).recno = 0;
  ResetBlobSlots(buffer);
}

void TZorvanTable::ClearBuffers() {
  db::TDataSet::ClearBuffers();
  if (cursor_open_ && ActiveBuffer() != nullptr) InternalInitRecord(ActiveBuffer());
}

void TZorvanTable::ClearCalcFields(db::TRecordBuffer buffer) {
  std::memset(buffer + calc_offset_, 0, static_cast<size_t>(CalcFieldsSize()));
}

// ---------------------------------------------------------------- conversion

void TZorvanTable::PutRawFlag(int bit, bool on) {
  if (bit < 0 || null_flags_offset_ < 0 || static_cast<size_t>(null_flags_offset_) >= raw_record_.size()) return;
  fields::PutFlagBit(raw_record_.data() + null_flags_offset_, static_cast<int>(raw_record_.size()) - null_flags_offset_,
                     bit, on);
}

bool TZorvanTable::RawFlagBit(std::string_view raw, int bit) const {
  if (bit < 0 || null_flags_offset_ < 0 || static_cast<size_t>(null_flags_offset_) >= raw.size()) return false;
  return fields::FlagBit(raw.data() + null_flags_offset_, static_cast<int>(raw.size()) - null_flags_offset_, bit);
}

void TZorvanTable::RecordToBuffer(db::TRecordBuffer buffer) {
  bool masked = encrypted_ && password_.empty();
  bool appending = State() == db::dsInsert;
  for (int i = 0; i < FieldCount(); ++i) {
    db::TField* f = Fields()[i];
    if (f->FieldKind() != db::fkData || f->FieldNo() < 1) continue;
    const TFieldInfo& info = field_infos_[static_cast<size_t>(f->FieldNo() - 1)];
    if (info.BufferOffset < 0 || info.RawOffset < 0 || info.RawOffset + info.Width > static_cast<int>(raw_record_.size())) {
      continue;
    }
    const char* src = raw_record_.data() + info.RawOffset;
    char* flag = buffer + info.BufferOffset;
    if (f->IsBlob()) {
      int bi = BlobIndex(f);
      BlobSlot& s = Slot(buffer, bi);
      delete[] s.value;
      s = BlobSlot{0, nullptr, {}, 0, 0};
      std::memset(s.ref, ' ', sizeof s.ref);
      *flag = 0;
      if (!appending) {
        int n = std::min<int>(info.Width, sizeof s.ref);
        std::memcpy(s.ref, src, static_cast<size_t>(n));
        *flag = fields::MemoRefIsBlank(src, n) || RawFlagBit(raw_record_, info.NullBit) ? 0 : 1;
      }
      continue;
    }
    DecodeFieldValue(f, info, raw_record_, RawFlagBit(raw_record_, info.NullBit),
                     RawFlagBit(raw_record_, info.LengthBit), masked, flag);
  }
}

void TZorvanTable::WriteFieldText(const db::TField* f, const TFieldInfo& info, db::TRecordBuffer buffer) {
  bool short_value = false;
  if (!EncodeFieldValue(f, info, buffer + info.BufferOffset, epoch_, raw_record_.data() + info.RawOffset,
                        &short_value)) {
    RaiseError("Translate error. Value out of bounds");
  }
  if (info.LengthBit >= 0 && f->DataType() == db::ftString) PutRawFlag(info.LengthBit, short_value);
}

void TZorvanTable::BufferToRecord(db::TRecordBuffer buffer, bool only_changed) {
  if (work_area_ <= 0) return;
  Select();
  // Start from the record as stored, so that fields this edit did not touch
  // keep every byte (unreadable dates and numbers included).
  engine_->GetRecord(raw_record_.data());
  for (int i = 0; i < FieldCount(); ++i) {
    db::TField* f = Fields()[i];
    if (f->FieldKind() != db::fkData || f->FieldNo() < 1 || f->IsBlob()) continue;
    if (only_changed && changed_fields_.count(f->FieldNo()) == 0) continue;
    const TFieldInfo& info = field_infos_[static_cast<size_t>(f->FieldNo() - 1)];
    if (info.BufferOffset < 0 || info.RawOffset < 1 ||
        info.RawOffset + info.Width > static_cast<int>(raw_record_.size())) {
      continue;
    }
    const char* flag = buffer + info.BufferOffset;
    WriteFieldText(f, info, buffer);
    // A nullable field of a later FoxPro table: no value sets its bit, a value clears it.
    PutRawFlag(info.NullBit, *flag == 0);
  }
  if (State() == db::dsInsert) raw_record_[0] = ' ';
  engine_.PutRecord(raw_record_.data());
}

void TZorvanTable::WriteBlobs(db::TRecordBuffer buffer) {
  for (size_t i = 0; i < blob_fields_.size(); ++i) {
    BlobSlot& s = Slot(buffer, static_cast<int>(i));
    if (s.modified == 0) continue;
    // Memos go with their length too, so that zero bytes in them survive.
    const std::string& name = field_infos_[static_cast<size_t>(blob_fields_[i]->FieldNo() - 1)].Name;
    int32_t written = engine_.PutBlob(name.c_str(), s.value != nullptr ? s.value : "", s.length);
    if (written != s.length) RaiseError("Blob Write Error");
    s.modified = 0;
  }
}

// ---------------------------------------------------------------- field data

db::TRecordBuffer TZorvanTable::CurrentBuffer() const {
  switch (State()) {
    case db::dsCalcFields: return CalcBuffer();
    case db::dsFilter: return filter_buffer_;
    default: return ActiveBuffer();
  }
}

bool TZorvanTable::GetFieldData(db::TField* field, void* buffer) {
  if (!cursor_open_) return false;
  db::TRecordBuffer rec = CurrentBuffer();
  if (rec == nullptr) return false;
  const char* flag;
  if (field->FieldKind() == db::fkData) {
    if (field->FieldNo() < 1 || field->FieldNo() > static_cast<int>(field_infos_.size())) return false;
    int offset = field_infos_[static_cast<size_t>(field->FieldNo() - 1)].BufferOffset;
    if (offset < 0) return false;
    flag = rec + offset;
  } else {
    flag = rec + calc_offset_ + field->Offset();
  }
  if (*flag == 0) return false;
  if (buffer != nullptr && field->DataSize() > 0) std::memcpy(buffer, flag + 1, static_cast<size_t>(field->DataSize()));
  return true;
}

void TZorvanTable::SetFieldData(db::TField* field, const void* buffer) {
  if (State() == db::dsInactive) return;
  bool data_field = field->FieldKind() == db::fkData;
  if (data_field && State() != db::dsEdit && State() != db::dsInsert && State() != db::dsSetKey) {
    RaiseError("Data set must be in Edit or Insert mode to update");
  }
  field->Validate(buffer);
  db::TRecordBuffer rec = State() == db::dsCalcFields ? CalcBuffer() : ActiveBuffer();
  char* flag;
  if (data_field) {
    int offset = field->FieldNo() >= 1 && field->FieldNo() <= static_cast<int>(field_infos_.size())
                     ? field_infos_[static_cast<size_t>(field->FieldNo() - 1)].BufferOffset
                     : -1;
    if (offset < 0) return;
    flag = rec + offset;
    changed_fields_.insert(field->FieldNo());
  } else {
    flag = rec + calc_offset_ + field->Offset();
  }
  if (buffer == nullptr) {
    *flag = 0;
    std::memset(flag + 1, 0, static_cast<size_t>(field->DataSize()));
  } else {
    *flag = 1;
    std::memcpy(flag + 1, buffer, static_cast<size_t>(field->DataSize()));
  }
  if (State() != db::dsCalcFields && State() != db::dsFilter && State() != db::dsNewValue) {
    DataEvent(db::deFieldChange, reinterpret_cast<intptr_t>(field));
  }
}

// ---------------------------------------------------------------- bookmarks

void TZorvanTable::GetBookmarkData(db::TRecordBuffer buffer, void* data) { std::memcpy(data, &Info(buffer).recno, 4); }

void TZorvanTable::SetBookmarkData(db::TRecordBuffer buffer, const void* data) {
  if (data != nullptr) std::memcpy(&Info(buffer).recno, data, 4);
}

db::TBookmarkFlag TZorvanTable::GetBookmarkFlag(db::TRecordBuffer buffer) {
  return static_cast<db::TBookmarkFlag>(Info(buffer).flag);
}

void TZorvanTable::SetBookmarkFlag(db::TRecordBuffer buffer, db::TBookmarkFlag flag) {
  Info(buffer).flag = static_cast<uint8_t>(flag);
}

void TZorvanTable::InternalGotoBookmark(const db::TBookmark& bookmark) {
  int32_t recno = 0;
  if (bookmark.size() == 4) std::memcpy(&recno, bookmark.data(), 4);
  try {
    SetRecNo(recno);
  } catch (const rtl::Exception&) {
    RaiseError("Invalid bookmark");
  }
}

void TZorvanTable::InternalSetToRecord(db::TRecordBuffer buffer) {
  Select();
  engine_.Go(Info(buffer).recno);
}

// ---------------------------------------------------------------- editing

void TZorvanTable::DoBeforeEdit() {
  db::TDataSet::DoBeforeEdit();
  if (work_area_ <= 0) return;
  Select();
  CheckCanChange();
  int32_t recno = speed_mode_ ? engine_.RecNo() : Info(ActiveBuffer()).recno;
  edit_lock_recno_ = 0;
  if (engine_.Locked(recno) == 0) {
    if (engine_.Rlock(recno) == 0) {
      // The edit cannot go on without its lock; with an engine callback the
      // engine has already told the user.
      if (!CallbackInstalled()) RaiseError("Record Lock Failure. May be locked by another user or task.");
      db::Abort();
    }
    edit_lock_recno_ = recno;
  }
  changed_fields_.clear();
  if (access_method_ == amLocal && engine_->Alias(work_area_).empty()) return;
  if (recno != -1) {
    engine_.Go(recno);
    CursorPosChanged();
    engine_->GetRecord(raw_record_.data());
    RecordToBuffer(ActiveBuffer());
  }
}

void TZorvanTable::ReleaseEditLock() {
  if (edit_lock_recno_ > 0 && work_area_ > 0) {
    Select();
    engine_.Unlock(edit_lock_recno_);
  }
  edit_lock_recno_ = 0;
}

void TZorvanTable::DoBeforeInsert() {
  db::TDataSet::DoBeforeInsert();
  changed_fields_.clear();
  if (work_area_ > 0 && ActiveBuffer() != nullptr) {
    Select();
    CheckCanChange();
    remembered_recno_ = IsEmpty() ? 0 : Info(ActiveBuffer()).recno;
  }
}

void TZorvanTable::DoAfterInsert() {
  if (State() == db::dsInsert) {
    Select();
    Info(ActiveBuffer()).recno = -1;
    Info(ActiveBuffer()).flag = db::bfEOF;
  }
  db::TDataSet::DoAfterInsert();
}

void TZorvanTable::DoAfterCancel() {
  Select();
  if (remembered_recno_ > 0) {
    Info(ActiveBuffer()).recno = remembered_recno_;
    Info(ActiveBuffer()).flag = db::bfCurrent;
    remembered_recno_ = 0;
    Resync(0);
  }
  db::TDataSet::DoAfterCancel();
}

void TZorvanTable::Cancel() {
  bool editing = State() == db::dsEdit || State() == db::dsInsert;
  db::TDataSet::Cancel();
  if (editing) {
    ReleaseEditLock();
    changed_fields_.clear();
    blank_appended_ = false;
  }
}

void TZorvanTable::InternalPost() {
  db::TDataSet::InternalPost();
  if (work_area_ <= 0) return;
  Select();
  CheckCanChange();
  db::TRecordBuffer active = ActiveBuffer();
  if (State() == db::dsInsert) {
    if (!blank_appended_) {
      // Convert the new values before a record is appended, so that a value
      // the record cannot hold fails the post without leaving a blank record.
      std::string kept = raw_record_;
      try {
        for (int i = 0; i < FieldCount(); ++i) {
          db::TField* f = Fields()[i];
          if (f->FieldKind() != db::fkData || f->FieldNo() < 1 || f->IsBlob()) continue;
          if (changed_fields_.count(f->FieldNo()) == 0) continue;
          const TFieldInfo& info = field_infos_[static_cast<size_t>(f->FieldNo() - 1)];
          if (info.BufferOffset < 0 || info.RawOffset < 1 ||
              info.RawOffset + info.Width > static_cast<int>(raw_record_.size())) {
            continue;
          }
          WriteFieldText(f, info, active);
        }
      } catch (...) {
        raw_record_ = kept;
        throw;
      }
      raw_record_ = kept;
      MarkCountsStale();
      engine_.AppendBlank();
    }
  } else {
    engine_.Go(speed_mode_ ? engine_.RecNo() : Info(active).recno);
  }
  bool inserting = State() == db::dsInsert;
  BufferToRecord(active, true);
  WriteBlobs(active);
  engine_.Commit();
  if (inserting) {
    // An appended record may carry the engine's lock; it was this edit's.
    int32_t recno = engine_.RecNo();
    if (engine_.Locked(recno) != 0) engine_.Unlock(recno);
  }
  ReleaseEditLock();
  if (!speed_mode_) {
    Info(active).flag = engine_.Eof() != 0 ? db::bfEOF : db::bfCurrent;
    Info(active).recno = engine_.RecNo();
  }
  remembered_recno_ = 0;
  blank_appended_ = false;
  changed_fields_.clear();
}

void TZorvanTable::InternalAddRecord(db::TRecordBuffer buffer, bool) {
  CheckCanChange();
  if (work_area_ <= 0) return;
  Select();
  engine_.AppendBlank();
  db::TDataSetState saved = State();
  SetState(db::dsInsert);
  BufferToRecord(buffer, false);
  SetState(saved);
  engine_.Commit();
  // A shared append leaves the new record locked; this call was its only edit.
  const int32_t recno = engine_.RecNo();
  if (engine_.Locked(recno) != 0) engine_.Unlock(recno);
  Info(ActiveBuffer()).flag = engine_.Eof() != 0 ? db::bfEOF : db::bfCurrent;
  Info(ActiveBuffer()).recno = engine_.RecNo();
}

void TZorvanTable::InternalDelete() {
  CheckCanChange();
  SoftCheck(IsEmpty(), "Cannot perform this operation on an empty table");
  if (work_area_ <= 0) return;
  Select();
  if (!speed_mode_) engine_.Go(Info(ActiveBuffer()).recno);
  std::string condition = state_.current_order != 0 ? rtl::UpperCase(engine_.IndexCondition()) : std::string();
  if (condition.find("DELETED()") != std::string::npos || engine_.SysProp(kSysPropDeletedHidden, 0) != 0) {
    // The record leaves the visible set: stand on its visible neighbour.
    int32_t r = engine_.RecNo();
    engine_->Skip(1);
    int32_t next = engine_.Eof() != 0 ? -1 : engine_.RecNo();
    engine_.Go(r);
    engine_.Delete();
    engine_.Commit();
    if (next == -1) engine_->GoBottom();
    else engine_.Go(next);
  } else {
    engine_.Delete();
    engine_.Commit();
  }
  if (!speed_mode_) {
    Info(ActiveBuffer()).flag = engine_.Eof() != 0 ? db::bfEOF : db::bfCurrent;
    Info(ActiveBuffer()).recno = engine_.RecNo();
  }
  MarkCountsStale();
}

void TZorvanTable::DoOnNewRecord() {
  if (master_link_.Active() && !master_fields_.empty()) {
    std::vector<std::string> detail = db::SplitFieldNames(IndexKeyFields(IndexKey()));
    const std::vector<db::TField*>& master = master_link_.Fields();
    for (size_t i = 0; i < detail.size() && i < master.size(); ++i) {
      db::TField* f = FindField(detail[i]);
      if (f != nullptr) f->SetValue(master[i]->Value());
    }
  }
  db::TDataSet::DoOnNewRecord();
}

// ---------------------------------------------------------------- blob streams

class TZrBlobStream : public db::TBlobStream {
 public:
  TZrBlobStream(TZorvanTable* table, db::TField* field, db::TBlobStreamMode mode)
      : table_(table), field_(field), mode_(mode) {
    db::TRecordBuffer buffer = table->State() == db::dsFilter ? table->filter_buffer_ : table->ActiveBuffer();
    index_ = table->BlobIndex(field);
    if (buffer == nullptr || index_ < 0) return;
    buffer_ = buffer;
    TZorvanTable::BlobSlot& slot = table->Slot(buffer, index_);
    if (mode != db::bmWrite) {
      bool editing = table->State() == db::dsEdit || table->State() == db::dsInsert;
      if (table->ReadingOldValues() || !editing || slot.loaded == 0 || table->speed_mode_) Load(slot);
      SetData(slot.value != nullptr ? std::string(slot.value, static_cast<size_t>(slot.length)) : std::string());
    }
  }

  ~TZrBlobStream() override {
    try {
      Commit();
    } catch (...) {
      // Commit() reports errors to callers that call it themselves.
    }
  }

  void Commit() override {
    if (mode_ == db::bmRead || committed_ || buffer_ == nullptr) return;
    committed_ = true;
    TZorvanTable::BlobSlot& slot = table_->Slot(buffer_, index_);
    delete[] slot.value;
    slot.length = static_cast<int32_t>(Size());
    slot.value = new char[static_cast<size_t>(slot.length) + 1];
    std::memcpy(slot.value, Memory(), static_cast<size_t>(slot.length));
    slot.value[slot.length] = '\0';
    slot.modified = 255;
    slot.loaded = 255;
    int offset = table_->field_infos_[static_cast<size_t>(field_->FieldNo() - 1)].BufferOffset;
    if (offset >= 0) buffer_[offset] = slot.length > 0 ? 1 : 0;
    table_->DataEvent(db::deFieldChange, reinterpret_cast<intptr_t>(field_));
  }

 private:
  void Load(TZorvanTable::BlobSlot& slot) {
    TZorvanTable& t = *table_;
    int32_t recno = t.Info(buffer_).recno;
    delete[] slot.value;
    slot.value = nullptr;
    slot.length = 0;
    if (recno > 0 && t.work_area_ > 0) {
      t.Select();
      int32_t kept = t.engine_.RecNo();
      t.engine_.Go(recno);
      const std::string& name = t.field_infos_[static_cast<size_t>(field_->FieldNo() - 1)].Name;
      std::string value = field_->DataType() == db::ftMemo ? t.engine_.GetMemo(name.c_str()) : BlobOf(name);
      slot.length = static_cast<int32_t>(value.size());
      slot.value = new char[value.size() + 1];
      std::memcpy(slot.value, value.data(), value.size());
      slot.value[value.size()] = '\0';
      if (kept > 0) t.engine_.Go(kept);
    }
    slot.loaded = 255;
  }

  std::string BlobOf(const std::string& name) {
    int32_t length = table_->engine_->GetBlobLength(name.c_str());
    if (length <= 0) return {};
    std::string value(static_cast<size_t>(length), '\0');
    table_->engine_->GetBlob(name.c_str(), value.data());
    return value;
  }

  TZorvanTable* table_;
  db::TField* field_;
  db::TBlobStreamMode mode_;
  db::TRecordBuffer buffer_ = nullptr;
  int index_ = -1;
  bool committed_ = false;
};

std::unique_ptr<db::TBlobStream> TZorvanTable::CreateBlobStream(db::TField* field, db::TBlobStreamMode mode) {
  if (mode != db::bmRead && State() != db::dsEdit && State() != db::dsInsert) {
    RaiseError("Data set must be in Edit or Insert mode to update");
  }
  return std::make_unique<TZrBlobStream>(this, field, mode);
}

}  // namespace tableaccess
