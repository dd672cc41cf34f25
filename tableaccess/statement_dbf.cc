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

TStatementDbf::TStatementDbf() : TEngineTable(nullptr) {}

TStatementDbf::~TStatementDbf() {
  Destroy();
  engine_.CloseOnDestroy(work_area_);
}

// ---------------------------------------------------------------- errors and checks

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

void TStatementDbf::SetKeepsFields(bool value) {
  keeps_fields_ = value;
  if (value) return;
  kept_fields_.clear();
  kept_fields_layout_.reset();
}

bool TStatementDbf::Reusable() const {
  if (Active() || State() != db::dsInactive || work_area_ > 0 || cursor_open_) return false;
  if (speed_mode_ || !index_name_.empty() || !last_error_.empty() || edit_lock_recno_ != 0) return false;
  if (Filtered() || !Filter().empty()) return false;
  for (const TDataSetNotifyEvent* event :
       {&BeforeOpen, &AfterOpen, &BeforeClose, &AfterClose, &BeforeInsert, &AfterInsert, &BeforeEdit, &AfterEdit,
        &BeforePost, &AfterPost, &BeforeCancel, &AfterCancel, &BeforeDelete, &AfterDelete, &BeforeRefresh,
        &AfterRefresh, &BeforeScroll, &AfterScroll, &OnNewRecord, &OnCalcFields}) {
    if (*event) return false;
  }
  return !OnFilterRecord && !OnPostError && !OnEditError && !OnDeleteError;
}

bool TStatementDbf::ReadsRaw() { return Active() && Unlocked(); }

std::unique_ptr<db::TDataSet> TStatementDbf::NewReadingCursor() {
  auto clone = std::make_unique<TStatementDbf>();
  clone->SetEngineSession(engine_session_);
  clone->SetFileName(file_name_);
  CopyReadingSettings(*clone);
  clone->SetCommitLevel(commit_level_);
  clone->SetExtraIndexes(extra_indexes_);
  clone->SetAreaKeeper(keeper_);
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
  // A kept area is taken only when its files are still the ones it was kept
  // with: the table file exists, and the look for it is that one.
  layout_.reset();
  // The key is made once per open: the settings it is made of are fixed while open.
  keeper_key_ = keeper_ != nullptr && !read_only_ ? KeeperKey() : std::string();
  int16_t area = keeper_ != nullptr && !read_only_ ? keeper_->TakeArea(keeper_key_, file_name_, layout_) : 0;
  const bool taken = area > 0;
  if (!taken && !engine_.FileExists(std::string(), file_name_)) {
    RaiseError("Table does not exist.\rFile or directory does not exist.\rFile: " + file_name_);
  }
  // Two-digit years read in the library fall in the hundred years from the epoch.
  std::time_t now = std::time(nullptr);
  std::tm parts{};
  localtime_r(&now, &parts);
  rtl::FormatSettings().TwoDigitYearCenturyWindow = std::abs(parts.tm_year + 1900 - epoch_) % 100;

  if (!taken) {
    const std::string alias = MakeAlias();
    // The engine stays silent during the open (its reason comes with the
    // message below); the session's level is put back whatever happens.
    const int16_t level = engine_->ErrorLevel(0);
    const int16_t mode = read_only_ ? 1 : 0;
    const int16_t driver = table_type_ == ttTQNONE ? 2 : static_cast<int16_t>(table_type_);
    area = engine_->UseEx(file_name_.c_str(), alias.c_str(), mode, driver, static_cast<int16_t>(commit_level_));
    const std::string error = area < 1 ? engine_->LastCallError() : std::string();
    engine_->ErrorLevel(level);
    if (area < 1) RaiseOpenError(file_name_, error);
  }
  work_area_ = area;
  const size_t password_size = password_.size();
  try {
    SetUpOpenArea(taken);
  } catch (...) {
    CloseFailedOpen();
    throw;
  }
  // A password the engine refused is dropped: the area is kept under the
  // settings it is open with.
  if (password_.size() != password_size) keeper_key_.clear();
}

std::string TStatementDbf::KeeperKey() const {
  // NUL separates the parts: no file name or password holds one.
  std::string key = file_name_;
  key += '\0' + std::to_string(static_cast<int>(table_type_)) + '\0' + std::to_string(static_cast<int>(commit_level_)) +
         '\0' + (oem_translate_ ? "1" : "0") + '\0' + password_;
  for (const std::string& index : extra_indexes_) key += '\0' + index;
  return key;
}

void TStatementDbf::CloseArea(int16_t area) {
  if (keeper_ != nullptr && !read_only_) {
    // A kept area stands at no order: the next table starts in natural order
    // as a fresh open does (its engine state knows no order yet).
    engine_->Select(area);
    engine_->SetOrder(0);
    if (keeper_key_.empty()) keeper_key_ = KeeperKey();
    if (keeper_->KeepArea(keeper_key_, file_name_, area, std::move(layout_))) return;
  }
  layout_.reset();
  engine_->Select(area);
  engine_.Close();
}

void TStatementDbf::CloseFailedOpen() {
  // The failure that counts is the first one: the close reports nothing.
  Select();
  work_area_ = 0;
  layout_.reset();
  engine_->Close();
}

void TStatementDbf::SetUpOpenArea(bool taken) {
  engine_->SetTurboRead(-1);
  // A table marked with its code page keeps its page's bytes: the CP437
  // translation is for unmarked tables only.
  marked_ = rtl::CodePageOfMark(engine_.SysProp(kSysPropCodePageRead, 0)) != 0;
  engine_->SetTranslate(OEMTranslate() ? -1 : 0);
  record_size_ = engine_->RecSize();
  encrypted_ = engine_.IsEncrypted(0) != 0;
  if (taken) {
    index_defs_.SetUpdated(false);
    return;
  }
  ApplyPassword();
  if (!extra_indexes_.empty()) ReopenIndexFiles();
  index_defs_.SetUpdated(false);
}

void TStatementDbf::ReopenIndexFiles() {
  const std::string ext = table_type_ == ttTQQTX || table_type_ == ttTQQTX_DBT ? ".QTX" : ".CDX";
  OpenIndexFiles(DataFolder(), fs::path(file_name_).stem().string() + ext, std::string());
  index_defs_.SetUpdated(false);
}

void TStatementDbf::ReadFieldInfos() {
  Select();
  field_infos_.clear();
  FieldDefs().Clear();
  if (layout_ != nullptr) {
    field_infos_ = layout_->field_infos;
    null_flags_offset_ = layout_->null_flags_offset;
    AddFieldDefs();
    return;
  }
  const int16_t count = engine_->FieldCount();
  null_flags_offset_ = -1;
  for (int16_t n = 1; n <= count; ++n) {
    TFieldInfo info;
    info.Name = rtl::UpperCase(engine_->FieldName(n));
    ReadEngineField(info);
    field_infos_.push_back(info);
  }
  layout_ = std::make_shared<TAreaLayout>();
  layout_->field_infos = field_infos_;
  layout_->null_flags_offset = null_flags_offset_;
  AddFieldDefs();
}

void TStatementDbf::InternalInitFieldDefs() {
  const bool was_open = work_area_ > 0;
  if (!was_open) OpenEngine();
  ReadFieldInfos();
  if (!was_open && !cursor_open_) {
    // Only the definitions were asked for: the table closes again.
    const int16_t area = work_area_;
    work_area_ = 0;
    CloseArea(area);
  }
}

void TStatementDbf::InternalOpen() {
  if (work_area_ < 1) OpenEngine();
  try {
    ReadFieldInfos();
  } catch (...) {
    CloseFailedOpen();
    throw;
  }
  FieldDefs().SetUpdated(true);
  if (DefaultFields() && !TakeKeptFields()) CreateDefaultFields();
  BindFields(true);
  OpenCursor();
  // The dataset before its first record.  The engine is not moved: the
  // dataset's first fetch follows at once (TDataSet::OpenCursor) and goes to
  // the top itself, with the engine's look at the record count.
  at_beginning_ = true;
  at_end_ = false;
}

bool TStatementDbf::TakeKeptFields() {
  // The same layout object: the area was kept with its files unchanged, so
  // the fields made from it are the ones CreateDefaultFields would make.
  const bool same = !kept_fields_.empty() && kept_fields_layout_ != nullptr && kept_fields_layout_ == layout_;
  kept_fields_layout_.reset();
  if (!same) {
    kept_fields_.clear();
    return false;
  }
  Fields().Reattach(kept_fields_);
  return true;
}

void TStatementDbf::InternalClose() {
  kept_fields_.clear();
  kept_fields_layout_.reset();
  if (keeps_fields_ && DefaultFields() && FieldCount() > 0 && layout_ != nullptr) {
    BindFields(false);
    Fields().Detach(kept_fields_);
    kept_fields_layout_ = layout_;
  }
  CloseCursor();
  index_name_.clear();
  index_defs_.Clear();
  index_defs_.SetUpdated(false);
  const int16_t area = work_area_;
  work_area_ = 0;  // closed even when the engine reports an error while closing
  marked_ = false;
  encrypted_ = false;
  if (area > 0 && !engine_->Alias(area).empty()) CloseArea(area);
}

// ---------------------------------------------------------------- layout and buffers

// ---------------------------------------------------------------- conversion

// ---------------------------------------------------------------- field data

// ---------------------------------------------------------------- bookmarks

void TStatementDbf::InternalGotoBookmark(const db::TBookmark& bookmark) {
  int32_t recno = 0;
  if (bookmark.size() == 4) std::memcpy(&recno, bookmark.data(), 4);
  SetRecNo(recno);
}

// ---------------------------------------------------------------- moving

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

void TStatementDbf::InternalFirst() {
  if (work_area_ > 0) {
    Select();
    engine_.GoTop();
  }
  at_beginning_ = true;
  at_end_ = false;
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

// ---------------------------------------------------------------- record numbers and counts

int TStatementDbf::GetRecNo() { return RecNo(); }

int TStatementDbf::GetRecordCount() { return RecCount(); }

int32_t TStatementDbf::RecCount() {
  if (work_area_ <= 0) return 0;
  Select();
  return engine_->RecCount();
}

// ---------------------------------------------------------------- orders, seeks, queries

void TStatementDbf::IndexFilesChanged() {
  TEngineTable::IndexFilesChanged();
  if (layout_ == nullptr) return;
  layout_->has_index_defs = false;
  layout_->index_defs.clear();
}

db::TIndexDefs& TStatementDbf::IndexDefs() {
  if (work_area_ < 1 || index_defs_.Updated()) return index_defs_;
  if (layout_ != nullptr && layout_->has_index_defs) {
    index_defs_.Clear();
    for (const db::TIndexDef& def : layout_->index_defs) {
      db::TIndexDef& copy = index_defs_.Add(def.Name(), def.Fields(), def.Options());
      copy.SetExpression(def.Expression());
      copy.SetSource(def.Source());
    }
    index_defs_.SetUpdated(true);
    return index_defs_;
  }
  ReadIndexDefs();
  if (layout_ != nullptr) {
    layout_->index_defs.clear();
    for (int i = 0; i < index_defs_.Count(); ++i) layout_->index_defs.push_back(index_defs_[i]);
    layout_->has_index_defs = true;
  }
  return index_defs_;
}

std::string TStatementDbf::DataFolder() { return fs::path(file_name_).parent_path().string() + "/"; }

void TStatementDbf::SetIndexName(const std::string& value) {
  if (!TakeIndexName(value)) return;
  int16_t order = 0;
  if (!value.empty()) {
    const std::string ext = rtl::UpperCase(fs::path(value).extension().string());
    order = OrderOfName(value, table_type_ == ttTQNTX || ext == ".IDX");
    if (order == 0 && Active()) RaiseError("Invalid IndexName value : " + value);
  }
  engine_.SetOrder(order);
  Sync();
  // In the speed mode the dataset follows the engine when the mode ends.
  if (Active() && !speed_mode_) Resync(0);
}

int32_t TStatementDbf::SysProp(int16_t property, int32_t value) {
  Select();
  return engine_.SysProp(property, value);
}

// ---------------------------------------------------------------- editing

}  // namespace tableaccess
