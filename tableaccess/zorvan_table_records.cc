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

namespace fields = trv::fields;

}  // namespace

// ---------------------------------------------------------------- layout

int TZorvanTable::GetRecordSize() { return layout_.RecordSize(); }

db::TRecordBuffer TZorvanTable::AllocRecordBuffer() { return layout_.Alloc(); }

void TZorvanTable::FreeRecordBuffer(db::TRecordBuffer& buffer) { layout_.Free(buffer); }

void TZorvanTable::InternalInitRecord(db::TRecordBuffer buffer) { layout_.InitRecord(buffer, CalcFieldsSize()); }

void TZorvanTable::ClearBuffers() {
  db::TDataSet::ClearBuffers();
  if (cursor_open_ && ActiveBuffer() != nullptr) InternalInitRecord(ActiveBuffer());
}

void TZorvanTable::ClearCalcFields(db::TRecordBuffer buffer) { layout_.ClearCalcFields(buffer, CalcFieldsSize()); }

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
      TBlobSlot& s = layout_.Slot(buffer, layout_.BlobIndex(f));
      ClearBlobSlot(s);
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
  if (!WriteModifiedBlobs(layout_, buffer, field_infos_, engine_)) RaiseError("Blob Write Error");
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
  const char* flag = layout_.ValueAt(rec, field, field_infos_);
  return flag != nullptr && ReadFieldValue(flag, field, buffer);
}

void TZorvanTable::SetFieldData(db::TField* field, const void* buffer) {
  if (State() == db::dsInactive) return;
  bool data_field = field->FieldKind() == db::fkData;
  if (data_field && State() != db::dsEdit && State() != db::dsInsert && State() != db::dsSetKey) {
    RaiseError("Data set must be in Edit or Insert mode to update");
  }
  field->Validate(buffer);
  db::TRecordBuffer rec = State() == db::dsCalcFields ? CalcBuffer() : ActiveBuffer();
  char* flag = layout_.ValueAt(rec, field, field_infos_);
  if (flag == nullptr) return;
  if (data_field) changed_fields_.insert(field->FieldNo());
  WriteFieldValue(flag, field, buffer);
  if (State() != db::dsCalcFields && State() != db::dsFilter && State() != db::dsNewValue) {
    DataEvent(db::deFieldChange, reinterpret_cast<intptr_t>(field));
  }
}

// ---------------------------------------------------------------- bookmarks

void TZorvanTable::GetBookmarkData(db::TRecordBuffer buffer, void* data) { layout_.GetBookmark(buffer, data); }

void TZorvanTable::SetBookmarkData(db::TRecordBuffer buffer, const void* data) { layout_.SetBookmark(buffer, data); }

db::TBookmarkFlag TZorvanTable::GetBookmarkFlag(db::TRecordBuffer buffer) { return layout_.BookmarkFlag(buffer); }

void TZorvanTable::SetBookmarkFlag(db::TRecordBuffer buffer, db::TBookmarkFlag flag) {
  layout_.SetBookmarkFlag(buffer, flag);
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
    index_ = table->layout_.BlobIndex(field);
    if (buffer == nullptr || index_ < 0) return;
    buffer_ = buffer;
    TBlobSlot& slot = table->layout_.Slot(buffer, index_);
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
    TBlobSlot& slot = table_->layout_.Slot(buffer_, index_);
    StoreBlobValue(slot, std::string_view(Memory(), static_cast<size_t>(Size())));
    slot.modified = 255;
    slot.loaded = 255;
    int offset = table_->field_infos_[static_cast<size_t>(field_->FieldNo() - 1)].BufferOffset;
    if (offset >= 0) buffer_[offset] = slot.length > 0 ? 1 : 0;
    table_->DataEvent(db::deFieldChange, reinterpret_cast<intptr_t>(field_));
  }

 private:
  void Load(TBlobSlot& slot) {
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
      // Without its memo file a table's memos are missing, and say so.
      const int offset = t.field_infos_[static_cast<size_t>(field_->FieldNo() - 1)].BufferOffset;
      if (!t.memo_missing_) StoreBlobValue(slot, ReadBlobValue(t.engine_, field_, name));
      else if (offset >= 0 && buffer_[offset] != 0) StoreBlobValue(slot, std::string(TZorvanTable::kMissingMemoText));
      if (kept > 0) t.engine_.Go(kept);
    }
    slot.loaded = 255;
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
