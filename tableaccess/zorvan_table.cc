// TZorvanTable: construction, properties, opening and closing, and the
// misuse checks shared by all its operations.
#include "tableaccess/zorvan_table.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>

#include "rtl/codepage.h"
#include "rtl/date_time.h"
#include "rtl/format_settings.h"
#include "rtl/strings.h"
#include "tableaccess/engine_session.h"
#include "tableaccess/table_files.h"
#include "tableaccess/zorvan_connection.h"
#include "tableaccess/zorvan_env.h"
#include "trv_field_types.h"

namespace tableaccess {

namespace fs = std::filesystem;

// The master link's change and disable events are routed to MasterChanged and MasterDisabled, so a
// master dataset's movement reaches this table through these two handlers.
TZorvanTable::TZorvanTable(db::TComponent* owner) : TEngineTable(owner) {
  master_link_.OnMasterChange = [this] { MasterChanged(); };
  master_link_.OnMasterDisable = [this] { MasterDisabled(); };
}

// Destroy runs first; the engine is then told to close the work area under the number work_area_
// holds after that.
TZorvanTable::~TZorvanTable() {
  Destroy();
  engine_.CloseOnDestroy(work_area_);
}

// ---------------------------------------------------------------- errors

void TZorvanTable::SoftCheck(bool failed, const std::string& message) {
  // A failure raises only when no callback is installed. With a callback the check returns and the
  // caller carries on past the failed condition, so code after a SoftCheck must cope with the
  // condition it tested, such as an empty TableName.
  if (failed && !CallbackInstalled()) RaiseError(message);
}

void TZorvanTable::UseLocalEngine() {
  // The backend is the session's engine, or none when no session is set; server access replaces it
  // with the connection's engine in OpenServer.
  engine_.SetBackend(engine_session_ != nullptr ? &engine_session_->Engine() : nullptr);
}

void TZorvanTable::SetEngineSession(TEngineSession* session) {
  if (session == engine_session_) return;
  // Both a held work area and an active dataset block the change, because the backend of an open
  // work area must stay the same.
  if (work_area_ > 0 || Active()) RaiseError("Cannot perform this operation on an open table");
  engine_session_ = session;
  // Under server access the backend is left alone; it still points at the connection's engine.
  if (access_method_ == amLocal) UseLocalEngine();
}

// ---------------------------------------------------------------- properties

void TZorvanTable::SetZorvanConnection(TZorvanConnection* connection) {
  if (connection == connection_) return;
  // The old connection stops notifying this table and the new one starts, so Notification hears
  // when the current connection is removed.
  if (connection_ != nullptr) RemoveFreeNotification(connection_);
  connection_ = connection;
  if (connection_ != nullptr) FreeNotification(connection_);
}

void TZorvanTable::Notification(db::TComponent* component, db::TOperation operation) {
  // Losing the connection closes the table first, then drops the pointer and returns the backend
  // to the local engine so engine_ no longer refers to the removed connection's engine.
  if (operation == db::opRemove && component == connection_) {
    Close();
    connection_ = nullptr;
    UseLocalEngine();
  }
}

void TZorvanTable::Loaded() {
  if (access_method_ == amLocal) EnsureEngineLoaded();
  // The connection receives the table's database name here, as SetDatabaseName also does, so it
  // holds the name even when the connection was assigned after DatabaseName.
  if (connection_ != nullptr) connection_->SetDatabaseName(database_name_);
}

void TZorvanTable::SetAccessMethod(TAccessMethod value) {
  if (value == access_method_) return;
  // Switching between local and server access is refused on an active table; reassigning the
  // current method passes through the early return.
  if (Active()) RaiseError("Cannot change data access method while active");
  access_method_ = value;
  if (value == amLocal) EnsureEngineLoaded();
}

void TZorvanTable::SetTableType(TZorvanTableType value) {
  if (value == table_type_) return;
  table_type_ = value;
  // Field defs are cleared because the table type changes how fields are read; on an active table
  // they and the index defs are rebuilt at once.
  FieldDefs().Clear();
  if (Active()) {
    InternalInitFieldDefs();
    RereadIndexDefs();
  }
}

void TZorvanTable::SetCommitLevel(TZorvanCommitLevel value) {
  // The check applies only to a different value, so assigning the current level to an open table
  // is allowed.
  if (value != commit_level_ && Active()) RaiseError("Cannot change the commit level while the Table is opened");
  commit_level_ = value;
}

void TZorvanTable::SetExclusive(bool value) {
  if (value == exclusive_) return;
  // This tests work_area_, not Active, so a work area held while the dataset is inactive also
  // blocks the change.
  if (work_area_ > 0) RaiseError("Cannot perform this operation on an open table");
  exclusive_ = value;
}

namespace {

// The type, width and decimals of field `position` (from 1) from the
// table's own header (the 32-byte descriptors of dBase III and later but
// dBase 7); false when they cannot be read.
bool ReadFieldDescriptor(const std::string& path, int position, char* type, int32_t* width, int32_t* decimals) {
  // The header is read directly from the file, apart from the engine.
  std::ifstream in(path, std::ios::binary);
  char signature = 0;
  // An unreadable file and three particular first-byte values all give false.
  if (!in.get(signature) || signature == 0x02 || signature == 0x04 || signature == static_cast<char>(0x8C)) return false;
  char d[32];
  // Descriptor n starts at byte 32 + 32 × (n − 1), so field 3 is read from byte 96; a descriptor
  // whose first byte is 0x0D is taken as past the last field.
  if (!in.seekg(32 + 32 * static_cast<std::streamoff>(position - 1)) || !in.read(d, sizeof d) || d[0] == 0x0D) return false;
  *type = static_cast<char>(std::toupper(static_cast<unsigned char>(d[11])));
  *width = static_cast<uint8_t>(d[16]);
  *decimals = static_cast<uint8_t>(d[17]);
  // Example: width byte 16 and decimals byte 1 give a width of 16 | (1 << 8) = 272 and decimals 0.
  if (*type == 'C' && *decimals != 0) {  // wide character fields keep the high byte in "decimals"
    *width |= *decimals << 8;
    *decimals = 0;
  }
  // A zero width counts as unreadable, so the caller falls back to the engine's description.
  return *width > 0;
}

}  // namespace

void TZorvanTable::SetOpenWithoutMemo(bool value) {
  if (value == open_without_memo_) return;
  // Like Exclusive and ReadOnly, this takes effect only at the next open, so it is refused while a
  // work area is held.
  if (work_area_ > 0) RaiseError("Cannot perform this operation on an open table");
  open_without_memo_ = value;
}

void TZorvanTable::SetReadOnly(bool value) {
  if (value == read_only_) return;
  if (work_area_ > 0) RaiseError("Cannot perform this operation on an open table");
  read_only_ = value;
}

void TZorvanTable::SetTableName(const std::string& value) {
  if (value == table_name_) return;
  if (work_area_ > 0 || Active()) RaiseError("Cannot perform this operation on an open table");
  table_name_ = value;
  // Clearing the field defs makes the next open read the new table's structure.
  FieldDefs().Clear();
}

void TZorvanTable::SetDatabaseName(const std::string& value) {
  if (value != database_name_) {
    // The cached database is dropped so FindDatabase searches again for the new name.
    database_ = nullptr;
    database_name_ = value;
    // A name with ':' or '/' is taken as a path and switches the table to local access.
    if (value.find(':') != std::string::npos || value.find('/') != std::string::npos) access_method_ = amLocal;
    if (connection_ != nullptr) connection_->SetDatabaseName(value);
    if (Active() && !table_name_.empty()) {
      // An active table re-resolves its data path and closes when the table file is not found at
      // the new place.
      data_path_ = ResolveDataPath();
      if (!TableFileExists()) Close();
    }
    FieldDefs().Clear();
  }
  // This runs on every call, also when the name is unchanged: the master source is disabled and
  // re-enabled.
  if (MasterSource() != nullptr && MasterSource()->Enabled()) {
    MasterSource()->SetEnabled(false);
    MasterSource()->SetEnabled(true);
  }
}

void TZorvanTable::SetFetchCount(int32_t value) {
  if (work_area_ > 0) RaiseError("Cannot perform this operation on an open table");
  // Example: 0 or −5 become 1, and 250 stays 250.
  fetch_count_ = value < 1 ? 1 : value;
}

void TZorvanTable::SetPassword(const std::string& value) {
  password_ = value;
  if (work_area_ > 0) {
    // Select makes this table's work area the engine's current one before the engine call, as
    // every engine call on an open table here does.
    Select();
    engine_->SetPassword(value.c_str());
    // A password the engine refused is not kept: it would go to the engine
    // again at the next open and pass for the key of this one (Unlocked).
    if (!value.empty() && !engine_->LastCallError().empty()) password_.clear();
    // An active table rereads its buffers so they show values read with the new key.
    if (Active()) Resync(0);
  }
}

void TZorvanTable::SetOEMTranslate(bool value) {
  if (value == oem_translate_) return;
  oem_translate_ = value;
  if (work_area_ > 0) {
    Select();
    // The engine takes its switches as −1 for on and 0 for off, here and in the setters below.
    engine_->SetTranslate(OEMTranslate() ? -1 : 0);
    if (Active()) Resync(0);
  }
}

void TZorvanTable::SetTurboRead(bool value) {
  turbo_read_ = value;
  if (work_area_ > 0) {
    Select();
    // Unlike OEMTranslate and Password, this change does not resync the dataset's buffers.
    engine_->SetTurboRead(value ? -1 : 0);
  }
}

void TZorvanTable::SetSpeedMode(bool value) {
  speed_mode_ = value;
  if (!Active()) return;
  if (value) {
    if (!IsEmpty()) {
      Select();
      // Turning speed mode on moves the engine to the record of the active buffer; an empty table
      // has no such record, so nothing moves.
      engine_.Go(Info(ActiveBuffer()).recno);
    }
  } else {
    // The dataset takes the engine's record, also the position past the end.
    Select();
    // The active buffer takes the engine's record number and is marked current, then Resync
    // rebuilds the buffers around it.
    Info(ActiveBuffer()).recno = engine_.RecNo();
    Info(ActiveBuffer()).flag = db::bfCurrent;
    Resync(0);
  }
}

void TZorvanTable::SetExtraIndexes(const std::vector<std::string>& files) {
  if (files == extra_indexes_) return;
  // Any change of the list clears the current index name.
  index_name_.clear();
  extra_indexes_ = files;
  // Files left out of the list close, also the last one.
  if (work_area_ > 0) ReopenIndexFiles();
  // Index defs are reread also without a work area, so they follow the list while the table is
  // closed.
  RereadIndexDefs();
}

std::string TZorvanTable::Version() {
  std::string version;
  if (access_method_ == amLocal) {
    version = engine_->Version();
  } else {
    // Without a live server connection the server part is a fixed text.
    version = connection_ != nullptr && connection_->Connected() ? connection_->ServerVersion() : "TRV ?.??.?? 32-bit";
  }
  // The suffix is the same for both access methods; the date is formatted by DateToStr in the
  // short date format.
  return version + ", Zorvan VCL 6.0.0.10, " + rtl::DateToStr(rtl::EncodeDate(2001, 12, 15));
}

// ---------------------------------------------------------------- files

std::string TZorvanTable::ResolveDataPath() {
  // The path is chosen in this order: the directory part of TableName; a DatabaseName containing
  // '/', ':' or '.', used as it is; the data path of a matching TZorvanDatabase or the name
  // itself; the current directory when that is still empty.
  std::string path;
  fs::path table(table_name_);
  if (table.has_parent_path()) {
    path = table.parent_path().string();
  } else if (!database_name_.empty() && (database_name_.find('/') != std::string::npos ||
                                         database_name_.find(':') != std::string::npos ||
                                         database_name_.find('.') != std::string::npos)) {
    path = database_name_;
  } else {
    TZorvanDatabase* database = FindDatabase();
    path = database != nullptr ? database->DataPath() : database_name_;
    if (path.empty()) path = fs::current_path().string();
  }
  // No branch leaves the path empty, so back() always has a character. Example: TableName
  // "data/orders" gives "data/"; TableName "orders" with DatabaseName "C:/x" gives "C:/x/".
  if (path.back() != '/') path += '/';
  return path;
}

TZorvanDatabase* TZorvanTable::FindDatabase() {
  // The database found earlier is reused until SetDatabaseName clears it.
  if (database_ != nullptr) return database_;
  // Server access never looks for a local database component.
  if (access_method_ == amServer) return nullptr;
  TZorvanSearchObject search;
  for (TZorvanDatabase* d = search.FindFirst<TZorvanDatabase>(); d != nullptr; d = search.FindNext<TZorvanDatabase>()) {
    // The first database whose alias matches the name, ignoring case, is cached and returned.
    if (rtl::SameText(d->DataPathAlias(), database_name_)) {
      database_ = d;
      return d;
    }
  }
  if (!database_name_.empty()) {
    std::string folder = database_name_;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    std::error_code ec;
    // A name that matches no alias must be an existing directory; an empty name passes and returns
    // nullptr.
    if (!fs::is_directory(folder, ec)) RaiseError("Invalid DatabaseName value : " + database_name_);
  }
  return nullptr;
}

std::string TZorvanTable::GetFullFileName() {
  // Under local access the data path is resolved on every call; server access uses data_path_ as
  // last stored.
  if (access_method_ == amLocal) data_path_ = ResolveDataPath();
  std::string name = fs::path(table_name_).filename().string();
  // Only the file name part of TableName is used, and ".DBF" is added when it has no extension:
  // "orders" becomes "orders.DBF" and "orders.dat" stays as it is.
  if (fs::path(name).extension().empty()) name += ".DBF";
  if (access_method_ == amLocal) return FindFileNoCase(data_path_, name);
  return data_path_ + name;
}

bool TZorvanTable::ReadsRaw() {
  // The raw records are the engine's as they are; a dataset that filters,
  // follows a master or masks encrypted values is read through its buffers.
  return Active() && !Filtered() && !OnFilterRecord && MasterSource() == nullptr && Unlocked() &&
         access_method_ == amLocal;
}

std::unique_ptr<db::TDataSet> TZorvanTable::NewReadingCursor() {
  // The clone opens the same table for reading on its own.
  auto clone = std::make_unique<TZorvanTable>();
  // Access method, session and connection come before DatabaseName and TableName; the clone is
  // inactive and holds no work area, so none of these setters raises.
  clone->SetAccessMethod(access_method_);
  clone->SetEngineSession(engine_session_);
  clone->SetZorvanConnection(connection_);
  clone->SetDatabaseName(database_name_);
  clone->SetTableName(table_name_);
  CopyReadingSettings(*clone);
  // The clone is always shared, so it can open next to this table even when this one is exclusive.
  // It is returned unopened.
  clone->SetExclusive(false);
  clone->SetExtraIndexes(extra_indexes_);
  return clone;
}

// The engine does the check with the database name and full file name, so it goes through
// whichever backend is set.
bool TZorvanTable::TableFileExists() { return engine_.FileExists(database_name_, GetFullFileName()); }

std::string TZorvanTable::MakeAlias(const std::string& file_name) {
  if (file_name.empty()) return {};
  // The alias is the upper-cased file name before its first '.', at most 8 characters, with every
  // character outside A–Z, digits included, replaced by '_': "my-file.dbf" gives "MY_FILE".
  std::string alias = rtl::UpperCase(fs::path(file_name).filename().string());
  alias = alias.substr(0, alias.find('.'));
  if (alias.size() > 8) alias.resize(8);
  for (char& c : alias) {
    if (c < 'A' || c > 'Z') c = '_';
  }
  if (access_method_ == amLocal) EnsureEngineLoaded();
  for (int n = 1;; ++n) {
    // An alias the engine already uses gets a counter in its last places: "ORDERS" becomes
    // "ORDERS1", and "CUSTOMER" becomes "CUSTOME1".
    if (engine_->WorkArea(alias.c_str()) == 0) return alias;
    std::string digits = std::to_string(n);
    alias = alias.substr(0, 8 - digits.size()) + digits;
  }
}

int16_t TZorvanTable::DriverCode(TZorvanTableType type) {
  // ttTQNONE goes to the engine as 2; every other type goes as its own enum value.
  return type == ttTQNONE ? 2 : static_cast<int16_t>(type);
}

// ---------------------------------------------------------------- opening

void TZorvanTable::ApplyEnvironment() {
  // Both marks are reset first, so without a covering TZorvanEnv environment_applied_ stays false
  // and OpenLocal sends none of the environment settings.
  environment_applied_ = false;
  error_callback_mark_ = -1;
  TZorvanSearchObject search;
  TZorvanEnv* env = search.FindFirst<TZorvanEnv>();
  if (env == nullptr) return;
  // Only the first TZorvanEnv found is used, and only when its ApplyTo bits include this table's
  // access method.
  bool covers = ((env->ApplyTo() & atServer) && access_method_ == amServer) ||
                ((env->ApplyTo() & atLocal) && access_method_ == amLocal);
  if (!covers) return;
  epoch_ = env->Epoch();
  error_level_ = env->ErrorLevel();
  // The environment can switch count refreshing on but never off.
  count_refresh_ = env->CountNeedsRefresh() || count_refresh_;
  error_callback_mark_ = env->ErrorFunc();
  century_ = env->Century();
  exact_ = env->Exact();
  soft_seek_ = env->SoftSeek();
  date_format_ = env->DateFormat();
  memo_block_size_ = env->MemoBlockSize();
  deleted_ = env->Deleted();
  environment_applied_ = true;
}

void TZorvanTable::EngineOpen() {
  // The work area starts at 0, so a failed open leaves none held.
  work_area_ = 0;
  SoftCheck(table_name_.empty(), Name() + " : Missing TableName property");
  if (access_method_ == amLocal) {
    EnsureEngineLoaded();
    UseLocalEngine();
    // Under local access the alias is made before the environment is applied and reused by
    // OpenLocal.
    alias_ = MakeAlias(table_name_);
  }
  ApplyEnvironment();
  if (access_method_ == amLocal) {
    std::string full = GetFullFileName();
    // The file check runs only under local access; server access leaves it to the server's reply.
    SoftCheck(!TableFileExists(), "Table does not exist.\rFile or directory does not exist.\rFile: " + full);
  }
  std::time_t now = std::time(nullptr);
  std::tm parts{};
  localtime_r(&now, &parts);
  // The two-digit-year window is the distance from this year to the epoch, modulo 100: this year
  // 2024 with epoch 1950 gives 74.
  rtl::FormatSettings().TwoDigitYearCenturyWindow = std::abs(parts.tm_year + 1900 - epoch_) % 100;
  if (access_method_ == amServer) OpenServer();
  else OpenLocal();
  // The raw count starts as the visible count the open left in state_.
  raw_count_ = state_.visible_count;
  text_page_ = 0;
  if (work_area_ != 0) {
    // A table marked with its code page is read in that page: the engine's
    // CP437 translation is for unmarked tables only.
    const int32_t mark = CodePage();
    // A negative mark is read as 0.
    text_page_ = rtl::CodePageOfMark(mark < 0 ? 0 : mark);
    if (text_page_ != 0 && oem_translate_) {
      Select();
      engine_->SetTranslate(0);
    }
    // Counts and the lock list are marked stale so they are computed again for the new work area.
    MarkCountsStale();
    state_.lock_list_stale = true;
  } else if (access_method_ == amServer && connection_ != nullptr &&
             (connection_->UserName().empty() || connection_->Password().empty())) {
    // With no work area under server access, a connection missing user name or password gets its
    // own message.
    SoftCheck(true, "Must include User Name and Password to open table through the Zorvan Database Server");
  } else {
    SoftCheck(true, "Unable to open table.\rFile: " + GetFullFileName());
  }
}

void TZorvanTable::OpenLocal() {
  UseLocalEngine();
  // Exclusive takes precedence over read-only when the open mode is chosen; the without-memo flag
  // is then ORed in.
  int16_t mode = exclusive_ ? 2 : read_only_ ? 1 : 0;
  if (open_without_memo_) mode = static_cast<int16_t>(mode | TQ_OPEN_WITHOUT_MEMO);
  memo_missing_ = false;
  // The environment's settings go to the engine only when a covering TZorvanEnv was found.
  if (environment_applied_) {
    engine_->SetEpoch(static_cast<int16_t>(epoch_));
    engine_->SetDeleted(deleted_ ? -1 : 0);
    engine_->SetCentury(century_ ? -1 : 0);
    engine_->SetMemoBlockSize(static_cast<int16_t>(memo_block_size_));
    engine_->SetDateFormat(date_format_ == dfWinDefault ? 99 : static_cast<int16_t>(date_format_));
    engine_->SetSoftSeek(soft_seek_ ? -1 : 0);
    engine_->SetExact(exact_ ? -1 : 0);
  }
  // The engine stays silent during the open unless the application wants
  // its reports; the level is restored whatever happens.
  if (!CallbackInstalled()) engine_->ErrorLevel(0);
  std::string full = GetFullFileName();
  // The work area is opened under the alias MakeAlias gave, with the driver code of the table type
  // and the commit level.
  work_area_ = engine_->UseEx(full.c_str(), alias_.c_str(), mode, DriverCode(table_type_),
                              static_cast<int16_t>(commit_level_));
  // The environment's error level replaces the silent level as soon as UseEx returns.
  engine_->ErrorLevel(static_cast<int16_t>(error_level_));
  if (work_area_ < 1) {
    // A failed open resets the work area to 0 before raising.
    work_area_ = 0;
    RaiseOpenError(full, engine_->LastCallError());
  }
  // The new work area is the current one of the engine's session.
  if (open_without_memo_) memo_missing_ = Bound(TRV().tq_MemoMissing, "tq_MemoMissing")() != 0;
  engine_->SetTurboRead(turbo_read_ ? -1 : 0);
  engine_->SetTranslate(oem_translate_ ? -1 : 0);
  field_count_ = engine_->FieldCount();
  record_size_ = engine_->RecSize();
  // Field count, record size and encryption are read before ApplyPassword runs.
  encrypted_ = engine_.IsEncrypted(0) != 0;
  ApplyPassword();
  engine_->SetTurboRead(turbo_read_ ? -1 : 0);
  // A stored index name is set again on the new work area.
  if (!index_name_.empty()) ReopenIndexName();
  OpenExtraIndexes();
  RereadIndexDefs();
  Select();
  // The record count is read after Select, from this table's work area.
  state_.visible_count = engine_->RecCount();
  state_.last_index_condition.clear();
  // The index condition is read only when the table has at least one order.
  if (engine_.SysProp(kSysPropOrderCount, 0) > 0) engine_.IndexCondition();
}

void TZorvanTable::ReopenIndexName() {
  std::string kept = index_name_;
  index_name_.clear();
  SetIndexName(kept);
}

void TZorvanTable::OpenServer() {
  // Server access requires a connection and a database name; the backend switches to the
  // connection's engine between the two checks.
  if (connection_ == nullptr) RaiseError("No ZorvanConnection specified");
  engine_.SetBackend(&connection_->Engine());
  if (database_name_.empty()) RaiseError("Missing DatabaseName property");
  TServerUseRequest request;
  request.database_name = database_name_;
  // Only the file name part of TableName is sent, never a local path, together with the open
  // settings and the environment values.
  request.file_name = fs::path(table_name_).filename().string();
  request.open_mode = exclusive_ ? 2 : read_only_ ? 1 : 0;
  request.driver = DriverCode(table_type_);
  request.index_name = index_name_;
  request.turbo_read = turbo_read_;
  request.password = password_;
  request.oem_translate = oem_translate_;
  request.commit_level = static_cast<int16_t>(commit_level_);
  request.environment_applied = environment_applied_;
  request.epoch = epoch_;
  request.date_format = static_cast<int16_t>(date_format_);
  request.memo_block_size = static_cast<int16_t>(memo_block_size_);
  request.deleted = deleted_;
  request.century = century_;
  request.soft_seek = soft_seek_;
  request.exact = exact_;
  request.last_index_condition = state_.last_index_condition;
  TServerUseReply reply = connection_->Use(request);
  // A positive error code raises the server's text with no work area held.
  if (reply.error_code > 0) {
    work_area_ = 0;
    RaiseError(reply.error_text);
  }
  work_area_ = reply.work_area;
  state_.visible_count = reply.record_count;
  field_count_ = reply.field_count;
  record_size_ = reply.record_size;
  encrypted_ = reply.encrypted;
  state_.current_order = reply.current_order;
  if (work_area_ > 0) {
    // The index name is set again after the server open only for NTX tables.
    if (!index_name_.empty() && table_type_ == ttTQNTX) ReopenIndexName();
    // Index defs come from the reply when it has them; otherwise they are reread after the extra
    // indexes open.
    if (reply.has_indexes) TakeServerIndexDefs(reply.indexes);
    OpenExtraIndexes();
    if (!reply.has_indexes) RereadIndexDefs();
  }
}

void TZorvanTable::InternalOpen() {
  EmptyCache();
  last_get_mode_ = -1;
  // Without a work area the counters start from 0.
  if (work_area_ < 1) {
    raw_count_ = 0;
    state_.visible_count = 0;
    field_count_ = 0;
  }
  if (access_method_ == amServer) {
    if (connection_ == nullptr) RaiseError("No ZorvanConnection specified");
    // A disconnected server connection raises before any open is tried.
    if (!connection_->Connected()) {
      work_area_ = 0;
      RaiseError("Not connected");
    }
  }
  // opening_ keeps InternalInitFieldDefs from closing the work area it opens; it is reset also
  // when that call throws.
  opening_ = true;
  try {
    InternalInitFieldDefs();
  } catch (...) {
    opening_ = false;
    throw;
  }
  opening_ = false;
  FieldDefs().SetUpdated(true);
  // Without a work area, which a SoftCheck under an installed callback can leave, opening ends
  // after the field defs.
  if (work_area_ == 0) return;
  if (DefaultFields()) CreateDefaultFields();
  BindFields(true);
  // Each field renamed for a repeated name shows the table's own name as its label.
  for (const auto& [dataset_name, table_name] : repeated_names_)
    if (db::TField* field = FindField(dataset_name)) field->SetDisplayLabel(table_name);
  if (memo_missing_) {
    // A memo the table holds is shown as missing, not as one to open.
    for (int i = 0; i < Fields().Count(); ++i)
      if (db::TField* field = Fields()[i]; field->IsBlob())
        field->OnGetText = [](db::TField& f, std::string& text, bool) {
          // A memo with a value shows the missing-memo text; a null memo keeps its own text.
          if (!f.IsNull()) text = kMissingMemoText;
        };
  }
  OpenCursor();
  if (Filtered()) ApplyFilter(Filter());
  // With a master, master fields and an index, the engine is scoped to the master key as both
  // bounds, and key and index are kept for later comparison.
  if (MasterSource() != nullptr && !master_fields_.empty() && !index_name_.empty()) {
    Select();
    std::string key = MasterKey();
    engine_.SetScope(key.c_str(), key.c_str());
    last_master_key_ = key;
    last_master_index_ = index_name_;
  }
  StandAtTop();
}

void TZorvanTable::InternalClose() {
  EmptyCache();
  cache_.clear();
  last_get_mode_ = -1;
  // Closed counts are −1, where an open without a work area sets 0.
  raw_count_ = -1;
  state_.visible_count = -1;
  MarkCountsStale();
  data_path_.clear();
  CloseCursor();
  int16_t area = work_area_;
  work_area_ = 0;  // closed even when the engine reports an error while closing
  encrypted_ = false;
  text_page_ = 0;
  if (area > 0) {
    // Under local access the engine closes only an area it still knows an alias for; under server
    // access the area is always closed.
    std::string alias = access_method_ == amLocal ? engine_->Alias(area) : std::string("server");
    if (!alias.empty()) {
      // The area number saved before work_area_ was reset is selected, then closed.
      engine_->Select(area);
      engine_.Close();
    }
  }
}

void TZorvanTable::InternalInitFieldDefs() {
  // Field defs can be requested while the table is closed: the work area is opened here and closed
  // again at the end.
  if (work_area_ == 0) EngineOpen();
  // With no work area, field defs stay as they were.
  if (work_area_ == 0) return;
  Select();
  field_infos_.clear();
  FieldDefs().Clear();
  if (access_method_ == amServer) {
    ReadServerStructure();
  } else {
    int16_t count = engine_->FieldCount();
    field_count_ = count;
    null_flags_offset_ = -1;
    repeated_names_.clear();
    std::map<std::string, int> seen;
    for (int16_t n = 1; n <= count; ++n) {
      TFieldInfo info;
      info.Name = rtl::UpperCase(engine_->FieldName(n));
      // A second field of a name the table already has: the engine's lookups
      // by name give the first, so this one's type and size come from its own
      // descriptor, its place right after the field before it, and the
      // dataset knows it by a name of its own (shown under the table's).
      if (const int repeat = ++seen[info.Name]; repeat > 1 && !field_infos_.empty()) {
        const TFieldInfo& before = field_infos_.back();
        // When the descriptor cannot be read, the repeated field is described by the engine like
        // any other.
        if (ReadFieldDescriptor(GetFullFileName(), n, &info.Type, &info.Width, &info.Decimals)) {
          info.RawOffset = before.RawOffset + before.Width;
          repeated_names_.emplace_back(info.Name + "_" + std::to_string(repeat), info.Name);
          info.Name = repeated_names_.back().first;
          field_infos_.push_back(info);
          continue;
        }
      }
      ReadEngineField(info);
      field_infos_.push_back(info);
    }
  }
  AddFieldDefs();
  // The temporary work area closes unless a cursor is open or InternalOpen is running.
  if (!cursor_open_ && !opening_) {
    Select();
    work_area_ = 0;
    engine_.Close();
  }
}

}  // namespace tableaccess
