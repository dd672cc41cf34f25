// TZorvanTable: the engine's table operations offered to the tools, each a
// guarded wrapper that selects the work area, calls the engine and brings the
// dataset back in step.
#include <cstring>
#include <filesystem>

#include "protocol/server_wire.h"
#include "rtl/codepage.h"
#include "rtl/date_time.h"
#include "rtl/strings.h"
#include "tableaccess/zorvan_env.h"
#include "tableaccess/zorvan_table.h"

namespace tableaccess {

namespace fs = std::filesystem;

namespace {
// Limits of the engine's definition buffers.
constexpr size_t kMaxPath = 127;
// CreateField rejects names longer than this.
constexpr size_t kMaxFieldName = 63;
// Index and IndexOpen reject file names longer than this.
constexpr size_t kMaxIndexFile = 255;
}  // namespace

// ---------------------------------------------------------------- definition

bool TZorvanTable::CreateNew(const std::string& file_name, int16_t driver, int16_t field_count) {
  // Builds the full path and starts a table definition. A folder in file_name wins. Otherwise the
  // folder comes from the database's data path (this table's database, or one found by name for
  // local tables whose name has no '/'), then database_name_, then the current directory. E.g.
  // "orders.dbf" with none gives the current directory plus "/orders.dbf".
  std::string alias = access_method_ == amLocal ? MakeAlias(file_name) : std::string();
  std::string folder;
  fs::path file(file_name);
  if (file.has_parent_path()) {
    folder = file.parent_path().string();
  } else {
    TZorvanDatabase* database = database_ != nullptr ? database_ : nullptr;
    if (database == nullptr && !database_name_.empty() && access_method_ == amLocal &&
        database_name_.find('/') == std::string::npos) {
      database = FindDatabase();
    }
    folder = database != nullptr ? database->DataPath() : database_name_;
    if (folder.empty()) folder = fs::current_path().string();
  }
  if (folder.back() != '/') folder += '/';
  std::string path = folder + file.filename().string();
  // The whole path must fit the engine's 127-character limit.
  if (path.size() > kMaxPath) RaiseError("File name too long: " + path);
  int16_t w = engine_.CreateNew(path, alias, driver, field_count, database_name_);
  // The new work area is stored negated to mark a table under definition: CreateField and
  // CreateExec select -work_area_ and reject work_area_ >= 0. E.g. area 3 is kept as -3, while a
  // failed create leaves 0 or more.
  work_area_ = static_cast<int16_t>(-w);
  return w > 0;
}

void TZorvanTable::CreateField(const std::string& name, const std::string& type, int16_t width, int16_t decimals) {
  // flags -1 selects the engine call without flags.
  CreateField(name, type, width, decimals, -1);
}

void TZorvanTable::CreateField(const std::string& name, const std::string& type, int16_t width, int16_t decimals,
                               int16_t flags) {
  // The SoftCheck condition names the failing case: here, no definition in progress.
  SoftCheck(work_area_ >= 0, "Must call CreateNew before CreateField");
  if (name.empty()) RaiseError("Invalid field name. Field names must begin with a letter");
  if (type.empty()) RaiseError("Invalid field type");
  if (width <= 0) RaiseError("Invalid field length.");
  if (name.size() > kMaxFieldName) RaiseError("Invalid field name. Field names must begin with a letter");
  char first = name[0];
  // The first character must be an ASCII letter; the empty check above makes sure name[0] exists.
  if (!((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z'))) {
    RaiseError("Invalid field name. Field names must begin with a letter");
  }
  engine_->Select(static_cast<int16_t>(-work_area_));
  if (flags < 0) {
    // Only the first character of type reaches the engine, so "Character" and "C" mean the same.
    engine_.CreateField(name.c_str(), type.substr(0, 1).c_str(), width, decimals);
  } else {
    engine_.CreateFieldFlags(name.c_str(), type.substr(0, 1).c_str(), width, decimals, flags);
  }
}

bool TZorvanTable::CreateExec() {
  SoftCheck(work_area_ >= 0, "Must call CreateNew before CreateExec");
  // work_area_ becomes 0 before executing, so the dataset does not count as open; the engine table
  // is closed whatever CreateExec returned.
  if (work_area_ < 0) engine_->Select(static_cast<int16_t>(-work_area_));
  work_area_ = 0;
  int16_t result = engine_.CreateExec();
  engine_.Close();
  EmptyCache();
  return result != 0;
}

// ---------------------------------------------------------------- copies and bulk changes

bool TZorvanTable::CopyStructure(const std::string& file_name) {
  // A closed table is opened for the copy and closed again afterwards.
  bool opened_here = !Active();
  if (opened_here) Open();
  bool result = false;
  if (work_area_ > 0) {
    Select();
    std::string alias = MakeAlias(file_name);
    // Select is repeated after MakeAlias so that the source area is current for the copy.
    Select();
    result = engine_.CopyStructure(file_name.c_str(), alias.c_str()) != 0;
  }
  if (opened_here) Close();
  return result;
}

// Writes one row per source field into a new four-field table: name, type letter, width and
// decimals. Reading and writing alternate between the source area and the new one, d, and each
// step selects its area first.
bool TZorvanTable::CopyStructureExtended(const std::string& file_name) {
  bool opened_here = !Active();
  if (opened_here) Open();
  bool result = false;
  if (work_area_ > 0) {
    Select();
    int16_t n = engine_->FieldCount();
    int16_t source = work_area_;
    std::string alias = MakeAlias(file_name);
    // d is the new work area, positive on success; 4 is the number of fields defined next.
    int16_t d = engine_.CreateNew(file_name, alias, DriverCode(table_type_), 4, database_name_);
    if (d > 0) {
      engine_.CreateField("FIELD_NAME", "C", 10, 0);
      engine_.CreateField("FIELD_TYPE", "C", 1, 0);
      engine_.CreateField("FIELD_LEN", "N", 5, 0);
      engine_.CreateField("FIELD_DEC", "N", 3, 0);
    }
    if (d > 0 && engine_.CreateExec() != 0) {
      try {
        for (int16_t i = 1; i <= n; ++i) {
          engine_->Select(source);
          std::string name = engine_->FieldName(i);
          std::string type = engine_->FieldType(name.c_str());
          int32_t width = engine_->FieldWidth(name.c_str());
          int32_t decimals = engine_->FieldDecimals(name.c_str());
          engine_->Select(d);
          engine_.AppendBlank();
          // The codes match Replace below: 1024 for text, 1 for a 4-byte integer.
          engine_.Replace("FIELD_NAME", 1024, name.c_str());
          engine_.Replace("FIELD_TYPE", 1024, type.c_str());
          engine_.Replace("FIELD_LEN", 1, &width);
          engine_.Replace("FIELD_DEC", 1, &decimals);
          // Each row is committed before the next source field is read.
          engine_.Commit();
        }
        engine_->Select(d);
        engine_.Close();
      } catch (...) {
        // The structure table is incomplete: close it and leave the source as it was.
        engine_->Select(d);
        engine_->Close();
        engine_->Select(source);
        if (opened_here) Close();
        throw;
      }
      // Leaves the source work area selected.
      engine_->Select(source);
      result = true;
    }
  }
  if (opened_here) Close();
  return result;
}

bool TZorvanTable::CopyFile(const std::string& file_name) {
  return Selected<bool>(false, [&] { return engine_.CopyFile(file_name.c_str()) != 0; });
}

bool TZorvanTable::CopyFileText(const std::string& file_name, int16_t format) {
  return Selected<bool>(false, [&] { return engine_.CopyFileText(file_name.c_str(), format) != 0; });
}

bool TZorvanTable::AppendFrom(const std::string& file_name, int16_t source_type, const std::string& condition) {
  CheckCanChange();
  if (work_area_ <= 0) return false;
  Select();
  DoBeforeMove();
  // An empty condition is passed as nullptr, not as empty text.
  bool result = engine_.AppendFrom(file_name.c_str(), source_type, condition.empty() ? nullptr : condition.c_str()) != 0;
  engine_.Commit();
  // Records were added, so counts go stale and the dataset restarts at the first record.
  MarkCountsStale();
  if (Active()) First();
  DoAfterMove();
  return result;
}

void TZorvanTable::Pack() {
  CheckCanChange();
  // SoftCheck fails when the table is not open exclusively.
  SoftCheck(!exclusive_, "Table must be opened in Exclusive mode to perform this operation");
  CheckOpen();
  Select();
  engine_.Pack();
  MarkCountsStale();
  // Removed records invalidate counts and positions, so the dataset restarts at the first record.
  if (Active()) First();
}

void TZorvanTable::Zap() {
  CheckCanChange();
  SoftCheck(!exclusive_, "Table must be opened in Exclusive mode to perform this operation");
  // Unlike Pack, a closed table returns quietly.
  if (work_area_ <= 0) return;
  Select();
  engine_.Zap();
  MarkCountsStale();
  if (Active()) First();
}

void TZorvanTable::Reindex() {
  CheckOpen();
  Select();
  engine_.Reindex();
  Resync(0);
}

// ---------------------------------------------------------------- indexes

int16_t TZorvanTable::Index(const std::string& file_name, const std::string& key, int16_t option, bool descending,
                            const std::string& condition) {
  CheckOpen();
  Select();
  if (file_name.empty()) RaiseError("Missing Parameter to Index Method: Index File Name");
  if (key.empty()) RaiseError("Missing Parameter to Index or IndexTag Method: Index Expression");
  if (engine_->EvalTest(key.c_str()) == 0) RaiseError("Invalid index expression [" + key + "]");
  if (file_name.size() > kMaxIndexFile) RaiseError("File name too long: " + file_name);
  // descending goes to the engine as -1 and an empty condition as nullptr.
  int16_t order = engine_.Index(file_name.c_str(), key.c_str(), option, descending ? -1 : 0,
                                condition.empty() ? nullptr : condition.c_str());
  // index_name_ takes the file name, and the new order becomes active.
  index_name_ = file_name;
  UseNewOrder(order, !condition.empty());
  return order;
}

int16_t TZorvanTable::IndexTag(const std::string& file_name, const std::string& tag, const std::string& key,
                               int16_t option, bool descending, const std::string& condition) {
  CheckOpen();
  Select();
  SoftCheck(tag.empty(), "Missing Parameter to IndexTag Method: Index Tag Name");
  SoftCheck(key.empty(), "Missing Parameter to Index or IndexTag Method: Index Expression");
  if (engine_->EvalTest(key.c_str()) == 0) RaiseError("Invalid index expression [" + key + "]");
  // The engine gets the trimmed tag, while index_name_ keeps the tag as given.
  std::string trimmed = rtl::Trim(tag);
  int16_t order = engine_.IndexTag(file_name.empty() ? nullptr : file_name.c_str(), trimmed.c_str(), key.c_str(),
                                   option, descending ? -1 : 0, condition.empty() ? nullptr : condition.c_str());
  index_name_ = tag;
  UseNewOrder(order, !condition.empty());
  return order;
}

// Makes a newly built order active after rereading the index definitions. An order built with a
// condition restarts the dataset at the first record; otherwise the dataset resyncs on its current
// record.
void TZorvanTable::UseNewOrder(int16_t order, bool conditional) {
  RereadIndexDefs();
  Select();
  engine_.SetOrder(order);
  MarkCountsStale();
  if (Active()) {
    if (conditional) First();
    else Resync(0);
  }
}

int16_t TZorvanTable::IndexOpen(const std::string& file_name) {
  if (access_method_ == amLocal) {
    // Local tables check that the file exists before opening it.
    SoftCheck(!engine_.FileExists(database_name_, file_name), "Index file does not exist.\rFile: " + file_name);
  }
  CheckOpen();
  if (file_name.size() > kMaxIndexFile) RaiseError("File name too long: " + file_name);
  Select();
  int16_t order = engine_.IndexOpen(file_name.c_str());
  MarkCountsStale();
  RereadIndexDefs();
  // Only local NTX tables and .IDX files make the opened order active here and reapply the master
  // link.
  if (access_method_ == amLocal &&
      (table_type_ == ttTQNTX || rtl::UpperCase(file_name).find(".IDX") != std::string::npos)) {
    Select();
    engine_.SetOrder(order);
    index_name_ = file_name;
    ReapplyMasterLink();
    if (Active()) Resync(0);
  }
  return order;
}

void TZorvanTable::IndexClose() {
  if (work_area_ <= 0) return;
  Select();
  engine_.IndexClose();
  // Natural order afterwards, so index_name_ is cleared.
  index_name_.clear();
  RereadIndexDefs();
  MarkCountsStale();
  if (Active()) Resync(0);
}

void TZorvanTable::CloseIndexes() {
  if (work_area_ <= 0) return;
  Select();
  engine_.CloseIndexes();
  // current_order is reset before SetIndexName(""), which sets order 0 and syncs.
  state_.current_order = 0;
  SetIndexName("");
  RereadIndexDefs();
  MarkCountsStale();
  if (Active()) Resync(0);
}

// ---------------------------------------------------------------- encryption and locks

bool TZorvanTable::DbfEncrypt() { return ChangeEncryption(true); }

bool TZorvanTable::DbfDecrypt() { return ChangeEncryption(false); }

bool TZorvanTable::ChangeEncryption(bool encrypt) {
  SoftCheck(read_only_, "Cannot modify a read-only data set");
  if (work_area_ <= 0) return false;
  Select();
  bool result = (encrypt ? engine_.DbfEncrypt() : engine_.DbfDecrypt()) != 0;
  // encrypted_ is read back from the engine rather than taken from the call's result.
  encrypted_ = engine_.IsEncrypted(0) != 0;
  Resync(0);
  return result;
}

bool TZorvanTable::IsEncrypted(int16_t area) {
  CheckOpen();
  Select();
  return engine_.IsEncrypted(area) != 0;
}

bool TZorvanTable::Rlock(int32_t recno) {
  CheckOpen();
  Select();
  return engine_.Rlock(recno) != 0;
}

bool TZorvanTable::Flock() {
  return Selected<bool>(false, [&] { return engine_.Flock() != 0; });
}

void TZorvanTable::Unlock(int32_t recno) {
  if (work_area_ <= 0) return;
  Select();
  engine_.Unlock(recno);
}

bool TZorvanTable::Locked(int32_t recno) {
  return Synced<bool>(false, [&] { return engine_.Locked(recno) != 0; });
}

int32_t TZorvanTable::LockCount() {
  return Synced<int32_t>(0, [&] { return engine_->LockCount(); });
}

// Returns the index-th locked record number from a cached list, or 0 when index is out of range.
// The list is rebuilt only while lock_list_stale is set. With no locks the flag stays set, so the
// next call asks the engine again. E.g. three locks fill entries 0..2, and index 3 returns 0.
int32_t TZorvanTable::DBRlockList(int32_t index) {
  if (work_area_ <= 0) return 0;
  Select();
  if (state_.lock_list_stale) {
    int32_t count = engine_->LockCount();
    lock_list_.assign(static_cast<size_t>(std::max(count, 0)), 0);
    if (count >= 1) {
      engine_->DBRlockList(lock_list_.data());
      state_.lock_list_stale = false;
    }
  }
  return index >= 0 && index < static_cast<int32_t>(lock_list_.size()) ? lock_list_[static_cast<size_t>(index)] : 0;
}

// ---------------------------------------------------------------- records

void TZorvanTable::Append() {
  // SpeedMode appends a blank record straight to the engine and records this in blank_appended_
  // until Commit; otherwise the dataset's Append starts an insert.
  if (speed_mode_) {
    CheckCanChange();
    if (work_area_ > 0) {
      Select();
      engine_.AppendBlank();
      blank_appended_ = true;
    }
  } else {
    db::TDataSet::Append();
  }
  MarkCountsStale();
}

void TZorvanTable::AppendBlank() { Append(); }

void TZorvanTable::Commit() {
  // SpeedMode commits the engine record; dataset mode posts only an edit or insert in progress.
  if (speed_mode_) {
    SoftCheck(read_only_, "Cannot modify a read-only data set");
    if (work_area_ > 0) {
      Select();
      engine_.Commit();
      blank_appended_ = false;
    }
  } else if (State() == db::dsEdit || State() == db::dsInsert) {
    Post();
  }
}

// Deletes through the engine and commits at once, without the dataset's delete events that
// DeleteRecord fires.
void TZorvanTable::DeleteCurrent() {
  if (work_area_ <= 0) return;
  CheckCanChange();
  Select();
  engine_.Delete();
  engine_.Commit();
  MarkCountsStale();
  Resync(0);
}

// Any pending edit ends first. Events then run in this order: BeforeDelete, before-scroll, the
// delete, resync, AfterDelete, after-scroll.
void TZorvanTable::DeleteRecord() {
  CheckActive();
  EndPendingEdit();
  if (BeforeDelete) BeforeDelete(*this);
  db::TDataSet::DoBeforeScroll();
  InternalDelete();
  Resync(0);
  if (AfterDelete) AfterDelete(*this);
  db::TDataSet::DoAfterScroll();
}

void TZorvanTable::Recall() {
  CheckCanChange();
  // Fails only for an empty table outside SpeedMode.
  SoftCheck(work_area_ > 0 && !speed_mode_ && IsEmpty(), "Cannot perform this operation on an empty table");
  CheckOpen();
  Sync();
  engine_.Recall();
  engine_.Commit();
  MarkCountsStale();
  Resync(0);
}

bool TZorvanTable::Deleted() {
  return Synced<bool>(false, [&] { return engine_.Deleted() != 0; });
}

void TZorvanTable::PutRecord(const std::string& raw) {
  CheckCanChange();
  if (!speed_mode_ && State() != db::dsEdit && State() != db::dsInsert) {
    RaiseError("Data set must be in Edit or Insert mode to update");
  }
  CheckOpen();
  Select();
  // The raw record must be exactly the engine's record size.
  if (static_cast<int32_t>(raw.size()) != engine_->RecSize()) RaiseError("Record size mismatch");
  engine_.PutRecord(raw.data());
  if (!speed_mode_) Resync(0);
}

// In SpeedMode the code and data go to the engine unchanged. Otherwise the code says how to read
// data and which field setter to use.
void TZorvanTable::Replace(const std::string& field, int16_t code, const void* data) {
  CheckCanChange();
  if (speed_mode_) {
    CheckOpen();
    Select();
    engine_.Replace(field.c_str(), code, data);
    return;
  }
  db::TField* f = FieldByName(field);
  switch (code) {
    // Codes 1 and 2: a 4-byte integer.
    case 1:
    case 2: {
      int32_t v = 0;
      std::memcpy(&v, data, 4);
      f->SetAsInteger(v);
      break;
    }
    // Code 8: a double.
    case 8: {
      double v = 0;
      std::memcpy(&v, data, 8);
      f->SetAsFloat(v);
      break;
    }
    // Code 32: a Julian day number in 4 bytes. 0 clears the date, and a number JulianToDate
    // rejects raises "Invalid Date value".
    case 32: {
      int32_t v = 0;
      std::memcpy(&v, data, 4);
      if (v == 0) {
        f->SetAsDateTime(0);
      } else {
        double date = 0;
        try {
          date = rtl::JulianToDate(v);
        } catch (const rtl::Exception&) {
          RaiseError("Invalid Date value");
        }
        f->SetAsDateTime(date);
      }
      break;
    }
    // Code 128: one byte, where nonzero means true.
    case 128: f->SetAsBoolean(*static_cast<const unsigned char*>(data) != 0); break;
    case 1024:
    case 1025:
    // Codes 1024, 1025 and 3072: a zero-terminated string.
    case 3072: f->SetAsString(static_cast<const char*>(data)); break;
    case 1056: {
      // Code 1056: date text of at most 11 characters, and strnlen stops reading there. The first
      // 8 are tried as DTOS digits such as "19991231"; otherwise the trimmed text goes through
      // StrToDate.
      std::string text(static_cast<const char*>(data), strnlen(static_cast<const char*>(data), 11));
      double date = 0;
      if (rtl::TryDTOSToDate(text.substr(0, 8), date)) f->SetAsDateTime(date);
      else f->SetAsDateTime(rtl::StrToDate(rtl::Trim(text)));
      break;
    }
    // Code 8192: data is a file name whose contents load into the blob field.
    case 8192: static_cast<db::TBlobField*>(f)->LoadFromFile(static_cast<const char*>(data)); break;
    // Other codes hand the bytes to the field as they are.
    default: f->SetData(data); break;
  }
}

// ---------------------------------------------------------------- blobs and fields

int32_t TZorvanTable::GetBlob(const std::string& field, void* buffer) {
  return Synced<int32_t>(0, [&] { return engine_->GetBlob(field.c_str(), buffer); });
}

int32_t TZorvanTable::GetBlobLength(const std::string& field) {
  return Synced<int32_t>(0, [&] { return engine_->GetBlobLength(field.c_str()); });
}

int32_t TZorvanTable::PutBlob(const std::string& field, const void* data, int32_t length) {
  CheckCanChange();
  // In SpeedMode an edit or insert in progress is posted, the blob is written through the engine
  // and committed, and edit mode is entered again. The return is the engine's count.
  if (speed_mode_) {
    if (work_area_ <= 0) return 0;
    bool editing = State() == db::dsEdit || State() == db::dsInsert;
    if (editing) Post();
    Select();
    int32_t written = engine_.PutBlob(field.c_str(), data, length);
    engine_.Commit();
    if (editing) Edit();
    return written;
  }
  if (State() != db::dsEdit && State() != db::dsInsert) RaiseError("Data set must be in Edit or Insert mode to update");
  // The field is found by its engine number; a missing or non-blob field raises. The return is the
  // requested length.
  db::TField* f = Fields().FieldByNumber(FieldNum(field));
  if (f == nullptr || !f->IsBlob()) RaiseError("Field '" + field + "' not found");
  std::unique_ptr<db::TBlobStream> stream = CreateBlobStream(f, db::bmWrite);
  stream->WriteBuffer(data, length);
  stream->Commit();
  return length;
}

bool TZorvanTable::BlobToFile(const std::string& field, const std::string& file_name) {
  return Selected<bool>(false, [&] { return engine_.BlobToFile(field.c_str(), file_name.c_str()) != 0; });
}

int16_t TZorvanTable::FieldCountEngine() {
  return Selected<int16_t>(0, [&] { return engine_->FieldCount(); });
}

std::string TZorvanTable::FieldName(int16_t position) {
  return Selected<std::string>({}, [&] { return engine_->FieldName(position); });
}

int16_t TZorvanTable::FieldDecimals(const std::string& name) {
  return Selected<int16_t>(0, [&] { return engine_->FieldDecimals(name.c_str()); });
}

int16_t TZorvanTable::FieldOffset(const std::string& name) {
  return Selected<int16_t>(0, [&] { return engine_->FieldOffset(name.c_str()); });
}

int32_t TZorvanTable::GetInteger(const std::string& name) {
  if (work_area_ <= 0) return 0;
  // SpeedMode reads the engine record; dataset mode reads the field's value.
  if (speed_mode_) {
    Select();
    return engine_->GetInteger(name.c_str());
  }
  return FieldByName(name)->AsInteger();
}

std::string TZorvanTable::GetTrimString(const std::string& name) {
  return Synced<std::string>({}, [&] { return engine_->GetTrimString(name.c_str()); });
}

std::string TZorvanTable::BaseName() {
  return Selected<std::string>({}, [&] { return engine_->BaseName(); });
}

int32_t TZorvanTable::Count() {
  return Selected<int32_t>(0, [&] { return engine_->Count(); });
}

// ---------------------------------------------------------------- expressions and services

bool TZorvanTable::EvalLogical(const std::string& expression) {
  return Synced<bool>(false, [&] { return engine_.EvalLogical(expression.c_str()) != 0; });
}

double TZorvanTable::EvalNumeric(const std::string& expression) {
  return Synced<double>(0, [&] { return engine_->EvalNumeric(expression.c_str()); });
}

std::string TZorvanTable::EvalString(const std::string& expression) {
  return Synced<std::string>({}, [&] { return engine_->EvalString(expression.c_str()); });
}

int32_t TZorvanTable::SysProp(int16_t property, int32_t value) { return engine_.SysProp(property, value); }

int32_t TZorvanTable::CodePage() {
  if (access_method_ == amLocal) return Selected<int32_t>(-1, [&] { return engine_.SysProp(kSysPropCodePageRead, 0); });
  // The server tells the mark through a property of its own, flagged as
  // known; a server that does not know the property leaves the mark unknown.
  const int32_t answer = Selected<int32_t>(0, [&] { return engine_.SysProp(wire::kSysPropTableCodePage, 0); });
  // An answer carrying the known flag gives its low byte as the mark; without the flag the result
  // is -1.
  return (answer & wire::kCodePageKnown) != 0 ? (answer & 0xFF) : -1;
}

void TZorvanTable::SetCodePage(int32_t code_page) {
  if (access_method_ != amLocal) return;
  CheckOpen();
  CheckCanChange();
  Select();
  engine_.SysProp(kSysPropCodePageSet, code_page);
  // text_page_ follows the new mark, and the engine's translation is set again from OEMTranslate.
  text_page_ = rtl::CodePageOfMark(code_page);
  engine_->SetTranslate(OEMTranslate() ? -1 : 0);
}

int TZorvanTable::ReplaceEval(const std::string& field, const std::string& expression) {
  CheckCanChange();
  // Dataset mode returns -2 without touching the engine.
  if (!speed_mode_) return -2;
  CheckOpen();
  Select();
  return engine_.ReplaceEval(field.c_str(), expression.c_str());
}

bool TZorvanTable::Calculate(const std::string& expression, int16_t scope, int32_t scope_value,
                             const std::string& for_condition, const std::string& while_condition,
                             TQ_GAUGE_FUNC gauge, void* user_data, TQ_CALC_RESULT& result,
                             std::string& error) {
  // result is cleared first, so it holds no old values when the engine call does not run.
  result = TQ_CALC_RESULT{};
  return Synced<bool>(false, [&] {
    // Empty texts reach the engine as nullptr.
    auto text = [](const std::string& t) { return t.empty() ? nullptr : t.c_str(); };
    return engine_.Calculate(text(expression), scope, scope_value, text(for_condition), text(while_condition), gauge,
                             user_data, result, error);
  });
}

void TZorvanTable::SetGaugeHook(TQ_GAUGE_FUNC callback, void* user_data) {
  CheckOpen();
  Select();
  engine_->SetGaugeHook(callback, user_data);
}

}  // namespace tableaccess
