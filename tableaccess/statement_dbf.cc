#include "tableaccess/statement_dbf.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "rtl/codepage.h"
#include "rtl/format_settings.h"
#include "rtl/strings.h"
#include "tableaccess/engine_session.h"
#include "tableaccess/field_codec.h"
#include "tableaccess/table_files.h"
#include "tableaccess/trv60_binding.h"
#include "trv_field_types.h"
#include "trv_record.h"

namespace tableaccess {

namespace fs = std::filesystem;
namespace fields = trv::fields;

namespace {

// The engine's epoch of the statements' sessions: two-digit years written to
// a date field land in the hundred years from it.
constexpr int32_t kEpoch = 1980;

}  // namespace

TStatementDbf::TStatementDbf() : db::TDataSet(nullptr) {
  engine_.SetIndexActive([this] { return !index_name_.empty(); });
}

TStatementDbf::~TStatementDbf() {
  Destroy();
  engine_.CloseOnDestroy(work_area_);
}

// ---------------------------------------------------------------- errors and checks

void TStatementDbf::RaiseError(const std::string& message) {
  last_error_ = message;
  throw EZorvanError(message);
}

void TStatementDbf::CheckOpen() {
  if (work_area_ <= 0) RaiseError("Cannot perform this operation on a closed table");
}

void TStatementDbf::CheckCanChange() {
  if (read_only_) RaiseError("Cannot modify a read-only data set");
  // An encrypted table opened without its password shows masked values;
  // writing them back would destroy the data.
  if (encrypted_ && password_.empty()) RaiseError("Cannot modify an encrypted table without its password");
}

bool TStatementDbf::GetCanModify() { return !read_only_ && Unlocked(); }

void TStatementDbf::Select() {
  if (work_area_ > 0) engine_->Select(work_area_);
}

void TStatementDbf::Sync() {
  Select();
  if (!speed_mode_ && State() != db::dsCalcFields && cursor_open_ && !IsEmpty()) {
    int32_t recno = Info(ActiveBuffer()).recno;
    if (recno > 0) {
      engine_.Go(recno);
      CursorPosChanged();
    }
  }
}

// ---------------------------------------------------------------- settings

namespace {

void RefuseWhileOpen(int16_t work_area, bool active) {
  if (work_area > 0 || active) throw EZorvanError("Cannot perform this operation on an open table");
}

}  // namespace

void TStatementDbf::SetEngineSession(TEngineSession* session) {
  RefuseWhileOpen(work_area_, Active());
  engine_session_ = session;
  engine_.SetBackend(&LocalEngineOf(session));
}

void TStatementDbf::SetFileName(const std::string& path) {
  RefuseWhileOpen(work_area_, Active());
  file_name_ = path;
  FieldDefs().Clear();
}

void TStatementDbf::SetTableType(TZorvanTableType value) {
  RefuseWhileOpen(work_area_, Active());
  table_type_ = value;
}

void TStatementDbf::SetPassword(const std::string& value) {
  RefuseWhileOpen(work_area_, Active());
  password_ = value;
}

void TStatementDbf::SetOEMTranslate(bool value) {
  RefuseWhileOpen(work_area_, Active());
  oem_translate_ = value;
}

void TStatementDbf::SetReadOnly(bool value) {
  RefuseWhileOpen(work_area_, Active());
  read_only_ = value;
}

void TStatementDbf::SetCommitLevel(TZorvanCommitLevel value) {
  RefuseWhileOpen(work_area_, Active());
  commit_level_ = value;
}

void TStatementDbf::SetExtraIndexes(const std::vector<std::string>& files) {
  RefuseWhileOpen(work_area_, Active());
  extra_indexes_ = files;
}

bool TStatementDbf::ReadsRaw() { return Active() && Unlocked(); }

std::unique_ptr<db::TDataSet> TStatementDbf::NewReadingCursor() {
  auto clone = std::make_unique<TStatementDbf>();
  clone->SetEngineSession(engine_session_);
  clone->SetFileName(file_name_);
  clone->SetTableType(table_type_);
  clone->SetPassword(password_);
  clone->SetOEMTranslate(oem_translate_);
  clone->SetReadOnly(true);
  clone->SetCommitLevel(commit_level_);
  clone->SetExtraIndexes(extra_indexes_);
  return clone;
}

// ---------------------------------------------------------------- opening

std::string TStatementDbf::MakeAlias() {
  std::string alias = rtl::UpperCase(fs::path(file_name_).filename().string());
  alias = alias.substr(0, alias.find('.'));
  if (alias.size() > 8) alias.resize(8);
  for (char& c : alias) {
    if (c < 'A' || c > 'Z') c = '_';
  }
  for (int n = 1;; ++n) {
    if (engine_->WorkArea(alias.c_str()) == 0) return alias;
    std::string digits = std::to_string(n);
    alias = alias.substr(0, 8 - digits.size()) + digits;
  }
}

void TStatementDbf::OpenEngine() {
  work_area_ = 0;
  if (file_name_.empty()) RaiseError(Name() + " : Missing TableName property");
  EnsureEngineLoaded();
  engine_.SetBackend(&LocalEngineOf(engine_session_));
  if (!engine_.FileExists(std::string(), file_name_)) {
    RaiseError("Table does not exist.\rFile or directory does not exist.\rFile: " + file_name_);
  }
  // Two-digit years read in the library fall in the hundred years from the epoch.
  std::time_t now = std::time(nullptr);
  std::tm parts{};
  localtime_r(&now, &parts);
  rtl::FormatSettings().TwoDigitYearCenturyWindow = std::abs(parts.tm_year + 1900 - kEpoch) % 100;

  const std::string alias = MakeAlias();
  // The engine stays silent during the open (its reason comes with the
  // message below); the session's level is put back whatever happens.
  const int16_t level = engine_->ErrorLevel(0);
  const int16_t mode = read_only_ ? 1 : 0;
  const int16_t driver = table_type_ == ttTQNONE ? 2 : static_cast<int16_t>(table_type_);
  int16_t area = engine_->UseEx(file_name_.c_str(), alias.c_str(), mode, driver, static_cast<int16_t>(commit_level_));
  const std::string error = area < 1 ? engine_->LastCallError() : std::string();
  engine_->ErrorLevel(level);
  if (area < 1) {
    // The engine's reason goes with the message (a bad header, a missing
    // memo file and its name).
    std::string reason;
    for (char c : rtl::Trim(error)) {
      if (c == '\r' || c == '\n') reason += ": ";
      else reason += c;
    }
    RaiseError("Unable to open table: " + file_name_ + (reason.empty() ? std::string() : ": " + reason));
  }
  work_area_ = area;
  try {
    SetUpOpenArea();
  } catch (...) {
    // The failure that counts is the first one: the close reports nothing.
    Select();
    work_area_ = 0;
    engine_->Close();
    throw;
  }
}

void TStatementDbf::SetUpOpenArea() {
  engine_->SetTurboRead(-1);
  // A table marked with its code page keeps its page's bytes: the CP437
  // translation is for unmarked tables only.
  marked_ = rtl::CodePageOfMark(engine_.SysProp(kSysPropCodePageRead, 0)) != 0;
  engine_->SetTranslate(OEMTranslate() ? -1 : 0);
  record_size_ = engine_->RecSize();
  encrypted_ = engine_.IsEncrypted(0) != 0;
  if (!password_.empty()) {
    engine_->SetPassword(password_.c_str());
    // A password the engine refused is not kept: the table then reads as
    // one without its password (masked, unchangeable).
    if (!engine_->LastCallError().empty()) password_.clear();
  }
  if (!extra_indexes_.empty()) ReopenIndexFiles();
  index_defs_.SetUpdated(false);
}

void TStatementDbf::ReopenIndexFiles() {
  Select();
  int16_t kept = engine_.IndexOrd();
  engine_.CloseIndexes();
  const std::string folder = fs::path(file_name_).parent_path().string() + "/";
  if (table_type_ != ttTQNTX) {
    const std::string ext = table_type_ == ttTQQTX || table_type_ == ttTQQTX_DBT ? ".QTX" : ".CDX";
    std::string file = FindFileNoCase(folder, fs::path(file_name_).stem().string() + ext);
    if (engine_.FileExists(std::string(), file)) engine_.IndexOpen(file.c_str());
  }
  engine_.SetOrder(0);
  for (const std::string& entry : extra_indexes_) {
    if (rtl::Trim(entry).empty()) continue;
    std::string file = entry;
    if (!fs::path(file).has_parent_path()) file = folder + file;
    if (fs::path(file).extension().empty()) {
      file += table_type_ == ttTQNTX ? ".NTX" : table_type_ == ttTQFOX || table_type_ == ttTQNONE ? ".IDX" : ".QTX";
    }
    file = FindFileNoCase(fs::path(file).parent_path().string() + "/", fs::path(file).filename().string());
    if (!engine_.FileExists(std::string(), file)) RaiseError("Invalid IndexName value : " + entry);
    const int16_t order = engine_.IndexOpen(file.c_str());
    // As USE ... INDEX: the first index file named controls the order.
    if (kept == 0) {
      kept = order;
      index_name_ = file;
    }
  }
  if (kept > engine_.SysProp(kSysPropOrderCount, 0)) kept = 0;
  engine_.SetOrder(kept);
  index_defs_.SetUpdated(false);
}

void TStatementDbf::ReadFieldInfos() {
  Select();
  field_infos_.clear();
  FieldDefs().Clear();
  const int16_t count = engine_->FieldCount();
  null_flags_offset_ = -1;
  for (int16_t n = 1; n <= count; ++n) {
    TFieldInfo info;
    info.Name = rtl::UpperCase(engine_->FieldName(n));
    std::string letter = engine_->FieldType(info.Name.c_str());
    info.Type = letter.empty() ? ' ' : letter[0];
    info.RawOffset = engine_->FieldOffset(info.Name.c_str()) - 1;
    info.Width = engine_->FieldWidth(info.Name.c_str());
    info.Decimals = engine_->FieldDecimals(info.Name.c_str());
    const int16_t flags_at = engine_->FieldNullBits(info.Name.c_str(), &info.NullBit, &info.LengthBit);
    if (flags_at > 0) null_flags_offset_ = flags_at - 1;
    field_infos_.push_back(info);
  }
  for (const TFieldInfo& info : field_infos_) {
    db::TFieldType type = db::ftUnknown;
    int size = 0;
    const fields::FieldType* kind = fields::FieldTypeOf(info.Type, info.Width);
    switch (kind != nullptr ? kind->dataset : fields::DatasetKind::kNone) {
      case fields::DatasetKind::kString: type = db::ftString; size = info.Width; break;
      case fields::DatasetKind::kNumber:  // a small integer up to 4 digits without decimals
        type = info.Decimals > 0 || info.Width > 4 ? db::ftFloat : db::ftSmallint;
        break;
      case fields::DatasetKind::kInteger: type = db::ftInteger; break;
      case fields::DatasetKind::kAutoInc: type = db::ftAutoInc; break;
      case fields::DatasetKind::kCurrency: type = db::ftCurrency; break;
      case fields::DatasetKind::kFloat: type = db::ftFloat; break;
      case fields::DatasetKind::kDateTime: type = db::ftDateTime; break;
      case fields::DatasetKind::kDate: type = db::ftDate; break;
      case fields::DatasetKind::kBoolean: type = db::ftBoolean; break;
      case fields::DatasetKind::kMemo: type = db::ftMemo; break;
      case fields::DatasetKind::kBlob: type = db::ftBlob; break;
      default: break;
    }
    // Fields of other types keep their place in the field numbering (an
    // unknown definition) but get no field object.
    FieldDefs().Add(info.Name, type, size, false).SetPrecision(info.Width);
  }
}

void TStatementDbf::InternalInitFieldDefs() {
  const bool was_open = work_area_ > 0;
  if (!was_open) OpenEngine();
  ReadFieldInfos();
  if (!was_open && !cursor_open_) {
    // Only the definitions were asked for: the table closes again.
    Select();
    work_area_ = 0;
    engine_.Close();
  }
}

void TStatementDbf::InternalOpen() {
  if (work_area_ < 1) OpenEngine();
  try {
    ReadFieldInfos();
  } catch (...) {
    // The failure that counts is the first one: the close reports nothing.
    Select();
    work_area_ = 0;
    engine_->Close();
    throw;
  }
  FieldDefs().SetUpdated(true);
  if (DefaultFields()) {
    CreateFields();
    for (int i = 0; i < FieldCount(); ++i) {
      auto* f = dynamic_cast<db::TFloatField*>(Fields()[i]);
      if (f == nullptr || f->FieldNo() < 1) continue;
      const TFieldInfo& info = field_infos_[static_cast<size_t>(f->FieldNo() - 1)];
      std::string decimals(static_cast<size_t>(info.Decimals), '0');
      const fields::FieldType* kind = fields::FieldTypeOf(info.Type, info.Width);
      const fields::Storage storage = kind != nullptr ? kind->storage : fields::Storage::kDouble;
      if (storage == fields::Storage::kCurrency) {
        f->SetDisplayFormat("0.0000");  // the four decimals a currency field holds
      } else if (storage != fields::Storage::kNumberText) {
        if (info.Decimals > 0) f->SetDisplayFormat("0." + decimals);
      } else {
        f->SetDisplayFormat(info.Decimals == 0 ? "0" : "0." + decimals);
        f->SetPrecision(info.Width + 1);
      }
    }
  }
  BindFields(true);
  layout_.Compute(*this, field_infos_);
  raw_.assign(static_cast<size_t>(std::max(record_size_, 1)), ' ');
  cursor_open_ = true;
  SetBookmarkSize(4);
  Select();
  engine_.GoTop();
  at_beginning_ = true;
  at_end_ = false;
}

void TStatementDbf::InternalClose() {
  cursor_open_ = false;
  BindFields(false);
  raw_.clear();
  if (DefaultFields()) DestroyFields();
  field_infos_.clear();
  layout_.Clear();
  changed_fields_.clear();
  edit_lock_recno_ = 0;
  index_name_.clear();
  index_defs_.Clear();
  index_defs_.SetUpdated(false);
  const int16_t area = work_area_;
  work_area_ = 0;  // closed even when the engine reports an error while closing
  marked_ = false;
  encrypted_ = false;
  if (area > 0 && !engine_->Alias(area).empty()) {
    engine_->Select(area);
    engine_.Close();
  }
}

// ---------------------------------------------------------------- layout and buffers

int TStatementDbf::GetRecordSize() { return layout_.RecordSize(); }

db::TRecordBuffer TStatementDbf::AllocRecordBuffer() { return layout_.Alloc(); }

void TStatementDbf::FreeRecordBuffer(db::TRecordBuffer& buffer) { layout_.Free(buffer); }

void TStatementDbf::InternalInitRecord(db::TRecordBuffer buffer) { layout_.InitRecord(buffer, CalcFieldsSize()); }

void TStatementDbf::ClearBuffers() {
  db::TDataSet::ClearBuffers();
  if (cursor_open_ && ActiveBuffer() != nullptr) InternalInitRecord(ActiveBuffer());
}

void TStatementDbf::ClearCalcFields(db::TRecordBuffer buffer) { layout_.ClearCalcFields(buffer, CalcFieldsSize()); }

// ---------------------------------------------------------------- conversion

bool TStatementDbf::RawFlagBit(std::string_view raw, int bit) const {
  if (bit < 0 || null_flags_offset_ < 0 || static_cast<size_t>(null_flags_offset_) >= raw.size()) return false;
  return fields::FlagBit(raw.data() + null_flags_offset_, static_cast<int>(raw.size()) - null_flags_offset_, bit);
}

void TStatementDbf::PutRawFlag(int bit, bool on) {
  if (bit < 0 || null_flags_offset_ < 0 || static_cast<size_t>(null_flags_offset_) >= raw_.size()) return;
  fields::PutFlagBit(raw_.data() + null_flags_offset_, static_cast<int>(raw_.size()) - null_flags_offset_, bit, on);
}

void TStatementDbf::RecordToBuffer(db::TRecordBuffer buffer) {
  const bool masked = !Unlocked();
  const bool appending = State() == db::dsInsert;
  for (int i = 0; i < FieldCount(); ++i) {
    db::TField* f = Fields()[i];
    if (f->FieldKind() != db::fkData || f->FieldNo() < 1) continue;
    const TFieldInfo& info = field_infos_[static_cast<size_t>(f->FieldNo() - 1)];
    if (info.BufferOffset < 0 || info.RawOffset < 0 || info.RawOffset + info.Width > static_cast<int>(raw_.size())) {
      continue;
    }
    char* flag = buffer + info.BufferOffset;
    if (f->IsBlob()) {
      ClearBlobSlot(layout_.Slot(buffer, layout_.BlobIndex(f)));
      const char* src = raw_.data() + info.RawOffset;
      *flag = !appending && !fields::MemoRefIsBlank(src, std::min<int>(info.Width, 10)) &&
                      !RawFlagBit(raw_, info.NullBit)
                  ? 1
                  : 0;
      continue;
    }
    DecodeFieldValue(f, info, raw_, RawFlagBit(raw_, info.NullBit), RawFlagBit(raw_, info.LengthBit), masked, flag);
  }
}

void TStatementDbf::WriteField(const db::TField* f, const TFieldInfo& info, db::TRecordBuffer buffer) {
  bool short_value = false;
  if (!EncodeFieldValue(f, info, buffer + info.BufferOffset, kEpoch, raw_.data() + info.RawOffset, &short_value)) {
    RaiseError("Translate error. Value out of bounds");
  }
  if (info.LengthBit >= 0 && f->DataType() == db::ftString) PutRawFlag(info.LengthBit, short_value);
}

void TStatementDbf::BufferToRecord(db::TRecordBuffer buffer) {
  // Start from the record as stored, so that fields this edit did not touch
  // keep every byte (unreadable dates and numbers included).
  engine_->GetRecord(raw_.data());
  for (int i = 0; i < FieldCount(); ++i) {
    db::TField* f = Fields()[i];
    if (f->FieldKind() != db::fkData || f->FieldNo() < 1 || f->IsBlob()) continue;
    if (changed_fields_.count(f->FieldNo()) == 0) continue;
    const TFieldInfo& info = field_infos_[static_cast<size_t>(f->FieldNo() - 1)];
    if (info.BufferOffset < 0 || info.RawOffset < 1 || info.RawOffset + info.Width > static_cast<int>(raw_.size())) {
      continue;
    }
    WriteField(f, info, buffer);
    // A nullable field of a later FoxPro table: no value sets its bit, a value clears it.
    PutRawFlag(info.NullBit, buffer[info.BufferOffset] == 0);
  }
  if (State() == db::dsInsert) raw_[0] = fields::kLiveMark;
}

void TStatementDbf::WriteBlobs(db::TRecordBuffer buffer) {
  if (!WriteModifiedBlobs(layout_, buffer, field_infos_, engine_)) RaiseError("Blob Write Error");
}

// ---------------------------------------------------------------- field data

bool TStatementDbf::GetFieldData(db::TField* field, void* buffer) {
  if (!cursor_open_) return false;
  db::TRecordBuffer rec = State() == db::dsCalcFields ? CalcBuffer() : ActiveBuffer();
  if (rec == nullptr) return false;
  const char* flag = layout_.ValueAt(rec, field, field_infos_);
  return flag != nullptr && ReadFieldValue(flag, field, buffer);
}

void TStatementDbf::SetFieldData(db::TField* field, const void* buffer) {
  if (State() == db::dsInactive) return;
  const bool data_field = field->FieldKind() == db::fkData;
  if (data_field && State() != db::dsEdit && State() != db::dsInsert && State() != db::dsSetKey) {
    RaiseError("Data set must be in Edit or Insert mode to update");
  }
  field->Validate(buffer);
  db::TRecordBuffer rec = State() == db::dsCalcFields ? CalcBuffer() : ActiveBuffer();
  char* flag = layout_.ValueAt(rec, field, field_infos_);
  if (flag == nullptr) return;
  if (data_field) changed_fields_.insert(field->FieldNo());
  WriteFieldValue(flag, field, buffer);
  if (State() != db::dsCalcFields && State() != db::dsNewValue) {
    DataEvent(db::deFieldChange, reinterpret_cast<intptr_t>(field));
  }
}

// ---------------------------------------------------------------- bookmarks

void TStatementDbf::GetBookmarkData(db::TRecordBuffer buffer, void* data) { layout_.GetBookmark(buffer, data); }

void TStatementDbf::SetBookmarkData(db::TRecordBuffer buffer, const void* data) { layout_.SetBookmark(buffer, data); }

db::TBookmarkFlag TStatementDbf::GetBookmarkFlag(db::TRecordBuffer buffer) { return layout_.BookmarkFlag(buffer); }

void TStatementDbf::SetBookmarkFlag(db::TRecordBuffer buffer, db::TBookmarkFlag flag) {
  layout_.SetBookmarkFlag(buffer, flag);
}

void TStatementDbf::InternalGotoBookmark(const db::TBookmark& bookmark) {
  int32_t recno = 0;
  if (bookmark.size() == 4) std::memcpy(&recno, bookmark.data(), 4);
  SetRecNo(recno);
}

void TStatementDbf::InternalSetToRecord(db::TRecordBuffer buffer) {
  Select();
  engine_.Go(Info(buffer).recno);
}

// ---------------------------------------------------------------- moving

void TStatementDbf::EndPendingEdit() {
  if (State() == db::dsEdit || State() == db::dsInsert) {
    UpdateRecord();
    if (Modified()) Post();
    else Cancel();
  }
}

void TStatementDbf::DoBeforeMove() {
  if (speed_mode_) return;
  EndPendingEdit();
  if (!ControlsDisabled()) db::TDataSet::DoBeforeScroll();
}

void TStatementDbf::DoAfterMove() {
  if (!speed_mode_) db::TDataSet::DoAfterScroll();
}

void TStatementDbf::DoAfterScroll() {
  if (cursor_open_ && !IsEmpty()) {
    Select();
    engine_.Go(Info(ActiveBuffer()).recno);
    // The engine no longer stands on the last record fetched.
    CursorPosChanged();
  }
  db::TDataSet::DoAfterScroll();
}

void TStatementDbf::SetSpeedMode(bool value) {
  speed_mode_ = value;
  if (!Active()) return;
  Select();
  if (value) {
    if (!IsEmpty()) engine_.Go(Info(ActiveBuffer()).recno);
  } else {
    // The dataset takes the engine's record, also the position past the end.
    Info(ActiveBuffer()).recno = engine_.RecNo();
    Info(ActiveBuffer()).flag = db::bfCurrent;
    Resync(0);
  }
}

void TStatementDbf::GoTop() {
  if (work_area_ <= 0) return;
  if (speed_mode_) {
    Select();
    engine_.GoTop();
  } else {
    First();
  }
}

void TStatementDbf::Skip(int32_t count) {
  if (work_area_ <= 0) return;
  if (count > 0) at_beginning_ = false;
  if (count < 0) at_end_ = false;
  if (speed_mode_) {
    Select();
    engine_->Skip(count);
  } else {
    MoveBy(count);
  }
}

int TStatementDbf::MoveBy(int distance) {
  if (work_area_ <= 0) return 0;
  if (speed_mode_) {
    Select();
    engine_->Skip(distance);
    return distance;
  }
  return db::TDataSet::MoveBy(distance);
}

void TStatementDbf::Next() {
  if (speed_mode_) Skip(1);
  else db::TDataSet::Next();
}

void TStatementDbf::Prior() {
  if (speed_mode_) Skip(-1);
  else db::TDataSet::Prior();
}

int16_t TStatementDbf::Eof() {
  if (work_area_ <= 0) return 0;
  if (speed_mode_) {
    Select();
    return engine_.Eof();
  }
  return GetEof() ? -1 : 0;
}

bool TStatementDbf::GetBof() {
  if (speed_mode_ && work_area_ > 0) {
    Select();
    if (engine_.Bof() != 0) return true;
  }
  return BofFlag();
}

bool TStatementDbf::GetEof() {
  if (speed_mode_ && work_area_ > 0) {
    Select();
    if (engine_.Eof() != 0) return true;
  }
  return EofFlag();
}

void TStatementDbf::InternalFirst() {
  if (work_area_ > 0) {
    Select();
    engine_.GoTop();
  }
  at_beginning_ = true;
  at_end_ = false;
}

void TStatementDbf::InternalLast() {
  if (work_area_ > 0) {
    Select();
    engine_->GoBottom();
  }
  at_end_ = true;
  at_beginning_ = false;
}

db::TGetResult TStatementDbf::ReadRow(db::TGetMode mode, int32_t& recno) {
  const int32_t previous = at_beginning_ || at_end_ ? 0 : engine_.RecNo();
  db::TGetResult result = db::grOK;
  switch (mode) {
    case db::gmCurrent:
      // At the end (also an empty set, where the engine reports BOF too): the
      // last record, when there is one.
      if (engine_.Eof() != 0) {
        engine_->GoBottom();
        if (engine_.Eof() != 0) result = db::grEOF;
      }
      break;
    case db::gmNext:
      if (at_beginning_) engine_.GoTop();
      else engine_->Skip(1);
      if (engine_.Eof() != 0 || engine_.RecNo() == previous) {
        engine_->GoBottom();
        result = db::grEOF;
      }
      break;
    case db::gmPrior:
      if (at_end_) engine_->GoBottom();
      else engine_->Skip(-1);
      if (engine_.Bof() != 0 || engine_.RecNo() == previous) {
        engine_.GoTop();
        result = db::grBOF;
      }
      break;
  }
  recno = engine_.RecNo();
  return result;
}

db::TGetResult TStatementDbf::GetRecord(db::TRecordBuffer buffer, db::TGetMode mode, bool do_check) {
  Select();
  int32_t recno = 0;
  const db::TGetResult result = ReadRow(mode, recno);
  InternalInitRecord(buffer);
  if (result == db::grOK) {
    engine_->GetRecord(raw_.data());
    RecordToBuffer(buffer);
    Info(buffer).recno = recno;
    Info(buffer).flag = db::bfCurrent;
    GetCalcFields(buffer);
  } else if (result == db::grError && do_check) {
    RaiseError("Cannot perform this operation on an empty table");
  }
  at_beginning_ = at_end_ = false;
  return result;
}

void TStatementDbf::Resync(db::TResyncMode mode) {
  if (work_area_ > 0 && !speed_mode_ && State() != db::dsInactive && cursor_open_) {
    Select();
    if (!IsEmpty() && Info(ActiveBuffer()).recno > 0) engine_.Go(Info(ActiveBuffer()).recno);
    db::TDataSet::Resync(mode);
  }
}

// ---------------------------------------------------------------- record numbers and counts

int32_t TStatementDbf::RecNo() {
  if (work_area_ <= 0) return 0;
  if (speed_mode_) {
    Select();
    return engine_.RecNo();
  }
  db::TRecordBuffer buffer = State() == db::dsCalcFields ? CalcBuffer() : ActiveBuffer();
  if (buffer == nullptr || (IsEmpty() && State() != db::dsCalcFields)) return 0;
  return Info(buffer).recno;
}

void TStatementDbf::SetRecNo(int32_t recno) {
  if (work_area_ <= 0) return;
  if (speed_mode_) {
    Select();
    engine_.Go(recno);
    return;
  }
  DoBeforeMove();
  Info(ActiveBuffer()).recno = recno;
  Info(ActiveBuffer()).flag = db::bfCurrent;
  Select();
  engine_.Go(recno);
  db::TDataSet::Resync(0);
  DoAfterMove();
}

int TStatementDbf::GetRecNo() { return RecNo(); }

int TStatementDbf::GetRecordCount() { return RecCount(); }

int32_t TStatementDbf::RecCount() {
  if (work_area_ <= 0) return 0;
  Select();
  return engine_->RecCount();
}

int32_t TStatementDbf::RecSize() {
  CheckOpen();
  Select();
  return engine_->RecSize();
}

std::string TStatementDbf::GetRecordBuffer() {
  if (work_area_ <= 0) return {};
  Sync();
  return engine_.Record();
}

void TStatementDbf::GetRecordInto(char* raw) {
  CheckOpen();
  Sync();
  engine_->GetRecord(raw);
}

int32_t TStatementDbf::ReadOnward(int32_t count, char* records, int32_t* recnos) {
  if (!speed_mode_) return -1;
  CheckOpen();
  Select();
  return engine_->ReadOnward(count, records, recnos);
}

bool TStatementDbf::ReadRecNos(const int32_t* recnos, int32_t count, char* records) {
  CheckOpen();
  Select();
  return engine_->ReadRecNos(recnos, count, records);
}

// ---------------------------------------------------------------- orders, seeks, queries

db::TIndexDefs& TStatementDbf::IndexDefs() {
  if (work_area_ > 0 && !index_defs_.Updated()) ReadIndexDefs();
  return index_defs_;
}

void TStatementDbf::ReadIndexDefs() {
  Select();
  engine_->SetStringType(1);
  const int32_t n = engine_.SysProp(kSysPropOrderCount, 0);
  index_defs_.Clear();
  if (n > 0) {
    const int16_t kept = engine_.IndexOrd();
    for (int16_t e = 1; e <= n; ++e) {
      if (table_type_ == ttTQNTX && engine_->IndexName(e).empty()) continue;
      engine_.SetOrder(e);
      std::string key = rtl::UpperCase(engine_->IndexKey());
      std::string file = engine_->IndexName(e);
      std::string name = table_type_ == ttTQNTX ? file : engine_->TagName(e);
      db::TIndexOptions options = 0;
      if (table_type_ == ttTQNTX) options |= db::ixNonMaintained;
      int16_t type = engine_->IndexType();
      if (type == 2 || type == 4) options |= db::ixUnique;
      if (key.find("UPPER(") != std::string::npos) options |= db::ixCaseInsensitive;
      if (engine_.SysProp(kSysPropOrderDescending, 0) != 0) options |= db::ixDescending;
      bool expression = key.find_first_of("+(-") != std::string::npos;
      if (expression) options |= db::ixExpression;
      if (name.empty() || key.empty()) {
        engine_.SetOrder(kept);
        RaiseError("Invalid Index File or Tag");
      }
      db::TIndexDef& def = index_defs_.Add(name, expression ? "" : engine_->IndexKeyField(), options);
      if (expression) def.SetExpression(key);
      def.SetSource(fs::path(file).filename().string());
    }
    engine_.SetOrder(kept);
  }
  index_defs_.SetUpdated(true);
}

void TStatementDbf::SetIndexName(const std::string& value) {
  const bool ntx = table_type_ == ttTQNTX;
  auto base = [](const std::string& name) { return rtl::UpperCase(fs::path(name).stem().string()); };
  if (ntx && !value.empty() && !index_name_.empty() && base(value) == base(index_name_)) return;
  if (value == index_name_) return;
  index_name_ = value;
  if (work_area_ <= 0) return;
  Select();
  if (Active()) EndPendingEdit();
  int16_t order = 0;
  if (!value.empty()) {
    const std::string ext = rtl::UpperCase(fs::path(value).extension().string());
    if (ntx || ext == ".IDX") {
      for (size_t i = 0; i < extra_indexes_.size(); ++i) {
        if (rtl::SameText(extra_indexes_[i], value)) order = static_cast<int16_t>(i + 1);
      }
      if (order == 0) {
        std::string file = value;
        if (!fs::path(file).has_parent_path()) file = fs::path(file_name_).parent_path().string() + "/" + file;
        if (fs::path(file).extension().empty()) file += ntx ? ".NTX" : ".IDX";
        file = FindFileNoCase(fs::path(file).parent_path().string() + "/", fs::path(file).filename().string());
        if (engine_.FileExists(std::string(), file)) {
          order = engine_.IndexOpen(file.c_str());
          index_defs_.SetUpdated(false);
          Select();
        }
      }
    } else {
      order = engine_->TagArea(value.c_str());
    }
    if (order == 0 && Active()) RaiseError("Invalid IndexName value : " + value);
  }
  engine_.SetOrder(order);
  Sync();
  if (Active()) Resync(0);
}

int16_t TStatementDbf::SetOrder(int32_t order) {
  CheckOpen();
  EndPendingEdit();
  Select();
  const int16_t result = engine_.SetOrder(static_cast<int16_t>(order));
  index_name_ = table_type_ == ttTQNTX ? engine_->IndexName(static_cast<int16_t>(order))
                                       : engine_->TagName(static_cast<int16_t>(order));
  if (Active()) SetRecNo(RecNo());
  return result;
}

int16_t TStatementDbf::IndexOrd() {
  CheckOpen();
  Select();
  return engine_.IndexOrd();
}

std::string TStatementDbf::IndexKey() {
  if (work_area_ <= 0) return {};
  if (index_name_.empty()) RaiseError("This operation requires an active index order");
  Select();
  return engine_->IndexKey();
}

std::string TStatementDbf::IndexCondition() {
  CheckOpen();
  if (index_name_.empty()) RaiseError("This operation requires an active index order");
  Select();
  return engine_.IndexCondition();
}

int16_t TStatementDbf::IndexType() {
  CheckOpen();
  if (index_name_.empty()) RaiseError("This operation requires an active index order");
  Select();
  return engine_->IndexType();
}

bool TStatementDbf::OrderRangeRecNos(const std::string& low, const std::string& high, std::vector<int32_t>& out) {
  out.clear();
  CheckOpen();
  if (index_name_.empty()) return false;
  Select();
  return engine_->OrderRangeRecNos(low.c_str(), high.c_str(), out);
}

bool TStatementDbf::OrderDistinctKeys(const std::string& low, const std::string& high, std::string& keys,
                                      int32_t& width) {
  keys.clear();
  width = 0;
  CheckOpen();
  if (index_name_.empty()) return false;
  Select();
  return engine_->OrderDistinctKeys(low.c_str(), high.c_str(), keys, width);
}

int16_t TStatementDbf::Seek(const std::string& key) {
  CheckOpen();
  if (index_name_.empty()) RaiseError("This operation requires an active index order");
  DoBeforeMove();
  Select();
  const int16_t found = engine_.Seek(key.c_str());
  int32_t recno = engine_.RecNo();
  if (!speed_mode_ && ActiveBuffer() != nullptr) {
    if (found != 0) {
      Info(ActiveBuffer()).flag = db::bfCurrent;
    } else {
      engine_->GoBottom();
      at_end_ = true;
      Info(ActiveBuffer()).flag = db::bfEOF;
      recno = engine_.RecNo();
    }
    Info(ActiveBuffer()).recno = recno;
    db::TDataSet::Resync(0);
  }
  DoAfterMove();
  return found;
}

int16_t TStatementDbf::SetScope(const std::string& low, const std::string& high) {
  CheckOpen();
  EndPendingEdit();
  Select();
  const int32_t r = RecNo();
  const int16_t result = engine_.SetScope(low.empty() ? nullptr : low.c_str(), high.empty() ? nullptr : high.c_str());
  if (engine_.Eof() == 0) {
    engine_.Go(r);
    engine_->Skip(1);
    if (engine_.Eof() != 0) engine_->GoBottom();
    else engine_->Skip(-1);
  }
  if (!speed_mode_ && ActiveBuffer() != nullptr) {
    Info(ActiveBuffer()).recno = engine_.RecNo();
    Info(ActiveBuffer()).flag = engine_.Eof() != 0 ? db::bfEOF : db::bfCurrent;
  }
  if (Active() && !speed_mode_) {
    if (engine_.Eof() != 0 && engine_.Bof() != 0) First();
    else Resync(0);
  }
  return result;
}

std::string TStatementDbf::DBFilter() {
  if (work_area_ <= 0) return {};
  Select();
  return engine_->DBFilter();
}

int32_t TStatementDbf::Query(const std::string& expression) {
  if (work_area_ <= 0) return 0;
  Select();
  if (speed_mode_) return engine_.Query(expression);
  if (!expression.empty() && engine_->EvalTest(expression.c_str()) != 3) RaiseError("Invalid Query Expression");
  DoBeforeMove();
  const int32_t result = engine_.Query(expression);
  if (Active()) {
    // The current record may have left the visible set: start from the top.
    Select();
    First();
  }
  DoAfterMove();
  return result;
}

int32_t TStatementDbf::SysProp(int16_t property, int32_t value) {
  Select();
  return engine_.SysProp(property, value);
}

int16_t TStatementDbf::FieldNum(const std::string& name) {
  if (work_area_ <= 0) return 0;
  Select();
  return engine_->FieldNum(name.c_str());
}

std::string TStatementDbf::FieldType(const std::string& name) {
  if (work_area_ <= 0) return {};
  Select();
  return engine_->FieldType(name.c_str());
}

int16_t TStatementDbf::FieldWidth(const std::string& name) {
  if (work_area_ <= 0) return 0;
  Select();
  return engine_->FieldWidth(name.c_str());
}

int16_t TStatementDbf::EvalTest(const std::string& expression) {
  if (work_area_ <= 0) return 0;
  Select();
  return engine_->EvalTest(expression.c_str());
}

// ---------------------------------------------------------------- editing

void TStatementDbf::DoBeforeEdit() {
  db::TDataSet::DoBeforeEdit();
  if (work_area_ <= 0) return;
  Select();
  CheckCanChange();
  const int32_t recno = speed_mode_ ? engine_.RecNo() : Info(ActiveBuffer()).recno;
  edit_lock_recno_ = 0;
  if (engine_.Locked(recno) == 0) {
    // The edit cannot go on without its lock.
    if (engine_.Rlock(recno) == 0) RaiseError("Record Lock Failure. May be locked by another user or task.");
    edit_lock_recno_ = recno;
  }
  changed_fields_.clear();
  if (recno != -1) {
    engine_.Go(recno);
    CursorPosChanged();
    engine_->GetRecord(raw_.data());
    RecordToBuffer(ActiveBuffer());
  }
}

void TStatementDbf::ReleaseEditLock() {
  if (edit_lock_recno_ > 0 && work_area_ > 0) {
    Select();
    engine_.Unlock(edit_lock_recno_);
  }
  edit_lock_recno_ = 0;
}

void TStatementDbf::DoBeforeInsert() {
  db::TDataSet::DoBeforeInsert();
  changed_fields_.clear();
  if (work_area_ > 0 && ActiveBuffer() != nullptr) {
    Select();
    CheckCanChange();
    remembered_recno_ = IsEmpty() ? 0 : Info(ActiveBuffer()).recno;
  }
}

void TStatementDbf::DoAfterInsert() {
  if (State() == db::dsInsert) {
    Info(ActiveBuffer()).recno = -1;
    Info(ActiveBuffer()).flag = db::bfEOF;
  }
  db::TDataSet::DoAfterInsert();
}

void TStatementDbf::DoAfterCancel() {
  Select();
  if (remembered_recno_ > 0) {
    Info(ActiveBuffer()).recno = remembered_recno_;
    Info(ActiveBuffer()).flag = db::bfCurrent;
    remembered_recno_ = 0;
    Resync(0);
  }
  db::TDataSet::DoAfterCancel();
}

void TStatementDbf::Cancel() {
  const bool editing = State() == db::dsEdit || State() == db::dsInsert;
  db::TDataSet::Cancel();
  if (editing) {
    ReleaseEditLock();
    changed_fields_.clear();
  }
}

void TStatementDbf::InternalPost() {
  db::TDataSet::InternalPost();
  if (work_area_ <= 0) return;
  Select();
  CheckCanChange();
  db::TRecordBuffer active = ActiveBuffer();
  const bool inserting = State() == db::dsInsert;
  if (inserting) {
    // Convert the new values before a record is appended, so that a value
    // the record cannot hold fails the post without leaving a blank record.
    const std::string kept = raw_;
    try {
      for (int i = 0; i < FieldCount(); ++i) {
        db::TField* f = Fields()[i];
        if (f->FieldKind() != db::fkData || f->FieldNo() < 1 || f->IsBlob()) continue;
        if (changed_fields_.count(f->FieldNo()) == 0) continue;
        const TFieldInfo& info = field_infos_[static_cast<size_t>(f->FieldNo() - 1)];
        if (info.BufferOffset < 0 || info.RawOffset < 1 ||
            info.RawOffset + info.Width > static_cast<int>(raw_.size())) {
          continue;
        }
        WriteField(f, info, active);
      }
    } catch (...) {
      raw_ = kept;
      throw;
    }
    raw_ = kept;
    engine_.AppendBlank();
  } else {
    engine_.Go(speed_mode_ ? engine_.RecNo() : Info(active).recno);
  }
  BufferToRecord(active);
  engine_.PutRecord(raw_.data());
  WriteBlobs(active);
  engine_.Commit();
  if (inserting) {
    // An appended record may carry the engine's lock; it was this edit's.
    const int32_t recno = engine_.RecNo();
    if (engine_.Locked(recno) != 0) engine_.Unlock(recno);
  }
  ReleaseEditLock();
  if (!speed_mode_) {
    Info(active).flag = engine_.Eof() != 0 ? db::bfEOF : db::bfCurrent;
    Info(active).recno = engine_.RecNo();
  }
  remembered_recno_ = 0;
  changed_fields_.clear();
}

void TStatementDbf::InternalDelete() {
  CheckCanChange();
  if (IsEmpty()) RaiseError("Cannot perform this operation on an empty table");
  if (work_area_ <= 0) return;
  Select();
  if (!speed_mode_) engine_.Go(Info(ActiveBuffer()).recno);
  const std::string condition = state_.current_order != 0 ? rtl::UpperCase(engine_.IndexCondition()) : std::string();
  if (condition.find("DELETED()") != std::string::npos || engine_.SysProp(kSysPropDeletedHidden, 0) != 0) {
    // The record leaves the visible set: stand on its visible neighbour.
    const int32_t r = engine_.RecNo();
    engine_->Skip(1);
    const int32_t next = engine_.Eof() != 0 ? -1 : engine_.RecNo();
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
}

// ---------------------------------------------------------------- blob streams

class TStatementBlobStream : public db::TBlobStream {
 public:
  TStatementBlobStream(TStatementDbf* table, db::TField* field, db::TBlobStreamMode mode)
      : table_(table), field_(field), mode_(mode) {
    db::TRecordBuffer buffer = table->ActiveBuffer();
    index_ = table->layout_.BlobIndex(field);
    if (buffer == nullptr || index_ < 0) return;
    buffer_ = buffer;
    TBlobSlot& slot = table->layout_.Slot(buffer, index_);
    if (mode != db::bmWrite) {
      const bool editing = table->State() == db::dsEdit || table->State() == db::dsInsert;
      if (table->ReadingOldValues() || !editing || slot.loaded == 0 || table->speed_mode_) Load(slot);
      SetData(slot.value != nullptr ? std::string(slot.value, static_cast<size_t>(slot.length)) : std::string());
    }
  }

  ~TStatementBlobStream() override {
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
    const int offset = table_->field_infos_[static_cast<size_t>(field_->FieldNo() - 1)].BufferOffset;
    if (offset >= 0) buffer_[offset] = slot.length > 0 ? 1 : 0;
    table_->DataEvent(db::deFieldChange, reinterpret_cast<intptr_t>(field_));
  }

 private:
  void Load(TBlobSlot& slot) {
    TStatementDbf& t = *table_;
    const int32_t recno = t.Info(buffer_).recno;
    delete[] slot.value;
    slot.value = nullptr;
    slot.length = 0;
    if (recno > 0 && t.work_area_ > 0) {
      t.Select();
      const int32_t kept = t.engine_.RecNo();
      t.engine_.Go(recno);
      const std::string& name = t.field_infos_[static_cast<size_t>(field_->FieldNo() - 1)].Name;
      StoreBlobValue(slot, ReadBlobValue(t.engine_, field_, name));
      if (kept > 0) t.engine_.Go(kept);
    }
    slot.loaded = 255;
  }

  TStatementDbf* table_;
  db::TField* field_;
  db::TBlobStreamMode mode_;
  db::TRecordBuffer buffer_ = nullptr;
  int index_ = -1;
  bool committed_ = false;
};

std::unique_ptr<db::TBlobStream> TStatementDbf::CreateBlobStream(db::TField* field, db::TBlobStreamMode mode) {
  if (mode != db::bmRead && State() != db::dsEdit && State() != db::dsInsert) {
    RaiseError("Data set must be in Edit or Insert mode to update");
  }
  return std::make_unique<TStatementBlobStream>(this, field, mode);
}

}  // namespace tableaccess
