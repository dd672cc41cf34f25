/*
 * Runs SQL text through a connection, either a server or the local SQL engine library, and
 * presents the result as a dataset whose rows are fetched in batches as the cursor reaches them.
 * Opening goes InternalOpen, InternalInitFieldDefs, OpenStatement, PrepareStatement: prepare,
 * open, parse the column layout into columns_, then make one empty slot per result row in rows_
 * for FetchRows to fill. Each record buffer holds the row bytes with their null bitmap, then a
 * RowInfo (row number, bookmark, flag), then the calculated fields. Rows can be posted, inserted
 * and deleted in memory only, and bookmarks are row numbers. ExecSQL runs statements without a
 * result, reusing a statement PrepareForExec left prepared.
 */
#include "tableaccess/zorvan_query.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <new>

#include "dataset/field.h"
#include "rtl/date_time.h"
#include "rtl/strings.h"
#include "tableaccess/sql_engine_binding.h"
#include "tableaccess/sql_param_stream.h"
#include "tableaccess/zorvan_connection.h"
#include "tableaccess/trv60_binding.h"
#include "tableaccess/zorvan_env.h"

namespace tableaccess {
namespace {

// The connection a query makes for itself in local access: it reaches the
// SQL engine library only and serves no tables.
class TLocalSqlConnection final : public TZorvanConnection {
 public:
  explicit TLocalSqlConnection(db::TComponent* owner) : TZorvanConnection(owner) {}
  // Never reports connected; this connection is only made for local access, where PrepareStatement
  // checks Connected only for amServer.
  bool Connected() const override { return false; }
  std::string UserName() const override { return {}; }
  std::string Password() const override { return {}; }
  void SetDatabaseName(const std::string& name) override { database_name_ = name; }
  std::string ServerVersion() override { return {}; }
  // Any table-level use throws "Not connected"; queries reach the SQL library only through the
  // sql_ calls.
  TEngineBackend& Engine() override { throw EZorvanError("Not connected"); }  // NOLINT
  TServerUseReply Use(const TServerUseRequest&) override { throw EZorvanError("Not connected"); }
  void SetLockTimeOut(int32_t) override {}
  void SetMemoBlockSize(uint16_t) override {}
  void SetSoftSeek(bool) override {}
  void SetExact(bool) override {}
  void SetDeleted(bool) override {}
  void SetEpoch(int32_t) override {}
  void SetCentury(bool) override {}
  void SetDateFormat(int16_t) override {}

 private:
  std::string database_name_;
};

// Every type not listed, memo and blob types among them, is classed as 'M'.
char TypeLetter(db::TFieldType type) {
  switch (type) {
    case db::ftString: return 'C';
    case db::ftSmallint:
    case db::ftInteger:
    case db::ftWord:
    case db::ftFloat:
    case db::ftCurrency:
    case db::ftAutoInc:
    case db::ftLargeint: return 'N';
    case db::ftBoolean: return 'L';
    case db::ftDate:
    case db::ftTime:
    case db::ftDateTime: return 'D';
    default: return 'M';
  }
}

// Accepts 1 to 8 hex digits in either case after trimming: "  1F " gives 31 with ok true, while
// "", "123456789" and "1G" give ok false, the last returning 0 as soon as the bad digit is seen.
int32_t HexValue(const std::string& text, bool& ok) {
  std::string t = rtl::Trim(text);
  ok = !t.empty() && t.size() <= 8;
  uint32_t value = 0;
  for (char c : t) {
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (d < 0) {
      ok = false;
      return 0;
    }
    value = value * 16 + static_cast<uint32_t>(d);
  }
  return static_cast<int32_t>(value);
}

}  // namespace

// ---- table items ----

void TZorvanTableItem::SetTableName(const std::string& value) {
  if (value == table_name_) return;
  table_name_ = value;
  // Only an empty alias is derived from the name: "SALES.ORDERS" gives "SALES", and a name without
  // a dot leaves the alias empty; an alias already set is kept.
  if (alias_.empty() && !value.empty()) {
    size_t dot = value.find('.');
    alias_ = dot == std::string::npos ? std::string() : value.substr(0, dot);
  }
}

std::string TZorvanTableItem::GetDisplayName() const {
  if (table_name_.empty()) return "Undefined";
  return table_name_ + " (" + alias_ + ")";
}

void TZorvanTableItem::Assign(const TZorvanTableItem& other) {
  // The alias is copied before the name so that the source's alias wins over one derived from the
  // name; the commit level is not copied here.
  alias_ = other.alias_;
  SetTableName(other.table_name_);
  table_type_ = other.table_type_;
  password_ = other.password_;
  oem_translate_ = other.oem_translate_;
  extra_indexes_ = other.extra_indexes_;
}

TSqlTableDescriptor TZorvanTableItem::Descriptor() const {
  TSqlTableDescriptor d;
  d.TableName = table_name_;
  d.Alias = alias_;
  d.TableType = table_type_;
  d.Password = password_;
  d.OEMTranslate = oem_translate_;
  d.ExtraIndexes = extra_indexes_;
  d.CommitLevel = commit_level_;
  return d;
}

TZorvanTableItem& TZorvanTables::Add() {
  items_.push_back(std::make_unique<TZorvanTableItem>());
  return *items_.back();
}

void TZorvanTables::Assign(const TZorvanTables& other) {
  // Guards self-assignment, because clearing items_ would destroy the source's items before they
  // are copied.
  if (&other == this) return;
  items_.clear();
  for (const auto& item : other.items_) {
    TZorvanTableItem& copy = Add();
    copy.Assign(*item);
    // Item Assign leaves the commit level out, so it is copied here.
    copy.SetCommitLevel(item->CommitLevel());
  }
}

std::vector<TSqlTableDescriptor> TZorvanTables::Descriptors() const {
  std::vector<TSqlTableDescriptor> out;
  for (const auto& item : items_) out.push_back(item->Descriptor());
  return out;
}

// ---- the query ----

TZorvanQuery::TZorvanQuery(db::TComponent* owner) : db::TDataSet(owner) {}

TZorvanQuery::~TZorvanQuery() {
  Destroy();
  internal_connection_.reset();
}

void TZorvanQuery::SetAccessMethod(TAccessMethod value) {
  if (value == access_method_) return;
  // Changing the access method on an open query raises.
  if (Active()) RaiseError("Cannot change data access method while active");
  access_method_ = value;
}

void TZorvanQuery::SetDatabaseName(const std::string& value) {
  if (value == database_name_) return;
  database_name_ = value;
  if (connection_ != nullptr) connection_->SetDatabaseName(value);
  // In local access the name also selects the data folder, which is resolved again and passed to
  // the connection.
  if (access_method_ == amLocal) {
    data_path_ = ResolveDataPath();
    if (connection_ != nullptr) connection_->SetLocalFolder(data_path_);
  }
}

void TZorvanQuery::SetZorvanConnection(TZorvanConnection* connection) {
  if (connection_ == connection) return;
  if (connection_ != nullptr) connection_->RemoveFreeNotification(this);
  connection_ = connection;
  if (connection_ != nullptr) connection_->FreeNotification(this);
}

void TZorvanQuery::SetSQL(const rtl::TStringList& lines) {
  if (Active()) Close();
  sql_.Assign(lines);
}

void TZorvanQuery::SetSQLText(const std::string& text) {
  if (Active()) Close();
  sql_.SetText(text);
}

// Joins the lines with CRLF and no trailing break, so the text sent to the library matches what
// error messages show.
std::string TZorvanQuery::SQLText() const {
  std::string text;
  for (int i = 0; i < sql_.Count(); ++i) {
    if (i > 0) text += "\r\n";
    text += sql_[i];
  }
  return text;
}

std::string TZorvanQuery::Version() const {
  return "ZorvanQuery 6.0.0.10, " + rtl::DateToStr(rtl::EncodeDate(2001, 12, 15));
}

void TZorvanQuery::Loaded() {
  if (connection_ != nullptr) connection_->SetDatabaseName(database_name_);
}

void TZorvanQuery::Notification(db::TComponent* component, db::TOperation operation) {
  if (operation == db::opRemove && component == connection_) connection_ = nullptr;
}

void TZorvanQuery::RaiseError(const std::string& message) {
  // Restores the cursor first, so a wait cursor set before a failing library call is not left
  // showing.
  RestoreCursor();
  last_error_ = message;
  throw EZorvanQueryError(message);
}

std::string TZorvanQuery::ResolveDataPath() const {
  std::string path;
  // A name holding '/', '\\', ':' or '.' is taken as a folder itself; any other name is looked up
  // as a database alias, ignoring case.
  if (!database_name_.empty() && database_name_.find_first_of("/\\:.") != std::string::npos) {
    path = database_name_;
  } else {
    TZorvanSearchObject search;
    for (TZorvanDatabase* db = search.FindFirst<TZorvanDatabase>(); db != nullptr; db = search.FindNext<TZorvanDatabase>()) {
      if (!database_name_.empty() && rtl::SameText(db->DataPathAlias(), database_name_)) {
        path = db->DataPath();
        break;
      }
    }
    // With no matching alias (or an empty name) the current directory is used; a failure there is
    // ignored, so the path stays empty before the delimiter is added.
    if (path.empty()) {
      std::error_code ec;
      path = std::filesystem::current_path(ec).string();
    }
  }
  return rtl::IncludeTrailingPathDelimiter(path);
}

void TZorvanQuery::ApplyEnvironment() {
  TZorvanSearchObject search;
  // Only the first environment found is used; with none, the query keeps its own century, deleted
  // and memo block settings.
  TZorvanEnv* env = search.FindFirst<TZorvanEnv>();
  if (env == nullptr) return;
  century_ = env->Century();
  set_deleted_ = env->Deleted();
  memo_block_size_ = env->MemoBlockSize();
}

TZorvanConnection& TZorvanQuery::Connection() {
  if (connection_ != nullptr) return *connection_;
  // Server access needs an explicit connection; local access makes a private one that the query
  // owns and frees in its destructor.
  if (access_method_ == amServer) RaiseError("No ZorvanConnection specified");
  if (!internal_connection_) {
    internal_connection_ = std::make_unique<TLocalSqlConnection>(nullptr);
    internal_connection_->SetName("InternalConnection");
  }
  // The database name is sent again on every call, so a name changed after the private connection
  // was made still reaches it.
  internal_connection_->SetDatabaseName(database_name_);
  return *internal_connection_;
}

void TZorvanQuery::CheckServerDatabase() {
  if (access_method_ == amServer && database_name_.empty()) RaiseError("Missing DatabaseName property");
}

void TZorvanQuery::OpenStatement() {
  sql_id_ = PrepareStatement();
  TZorvanConnection& connection = Connection();
  SetWaitCursor();
  std::string error_text;
  int32_t error_code = 0;
  int32_t record_size = 0, field_count = 0, record_count = 0;
  connection.sql_OpenSQL(access_method_, sql_id_, error_text, error_code, record_size, field_count, record_count,
                         SQLText());
  RestoreCursor();
  last_error_ = error_text;
  // The statement is released before raising so a failed open does not leave its SQL id prepared.
  if (error_code > 0) {
    ReleaseStatement();
    RaiseError(error_text.empty() ? "Unable to execute SQL statement:\r\r" + SQLText() : error_text);
  }
  record_size_ = record_size;
  field_count_ = field_count;
  // Each kept row is the row buffer followed by the row's null bitmap.
  null_offset_ = record_size_ < 0 ? 0 : record_size_;
  // For example, a record size of 100 with 10 fields puts the null bitmap at offset 100, with (10
  // + 7) / 8 = 2 bytes, for a row size of 102.
  row_size_ = null_offset_ + (field_count_ > 0 ? (field_count_ + 7) / 8 : 0);
  record_count_ = record_count;
  try {
    // One zero-filled record number per result row; FetchRows fills them and inserted rows get -1.
    result_recnos_.assign(static_cast<size_t>(record_count_ < 0 ? 0 : record_count_), 0);
  } catch (const std::bad_alloc&) {
    ReleaseStatement();
    RaiseError("Out of memory while expanding dynamic array");
  }
}

void TZorvanQuery::ReleaseStatement() {
  // Closes the result before unpreparing; an id of 0 or below means nothing is open.
  if (sql_id_ <= 0) return;
  TZorvanConnection& connection = Connection();
  connection.sql_CloseSQL(access_method_, sql_id_);
  connection.sql_UnPrepare(access_method_, sql_id_);
  sql_id_ = 0;
}

void TZorvanQuery::InternalOpen() {
  // All layout state is cleared first so a failed open leaves no values from the previous result.
  record_count_ = field_count_ = record_size_ = row_size_ = null_offset_ = 0;
  sql_id_ = 0;
  result_recnos_.clear();
  rows_.clear();
  CheckServerDatabase();
  if (rtl::Trim(SQLText()).empty()) RaiseError("No SQL statement available");
  TZorvanConnection& connection = Connection();
  if (access_method_ == amServer && !connection.Connected()) RaiseError("Not connected");
  // opening_ keeps InternalInitFieldDefs from releasing the statement it opens here; it is cleared
  // on failure too, before the statement is released.
  opening_ = true;
  try {
    InternalInitFieldDefs();
  } catch (...) {
    opening_ = false;
    ReleaseStatement();
    throw;
  }
  opening_ = false;
  // An sql id of 0 means the statement was never opened, so no fields or rows are set up.
  if (sql_id_ == 0) return;
  if (DefaultFields()) CreateFields();
  BindFields(true);
  cursor_open_ = true;
  current_row_ = -1;
  // Bookmarks are the four-byte row number.
  SetBookmarkSize(4);
  if (record_count_ <= 0) return;
  AllocateRows();
}

void TZorvanQuery::InternalInitFieldDefs() {
  // Called outside an open, this opens a statement just to read the layout and releases it again
  // at the end.
  if (sql_id_ == 0) OpenStatement();
  if (sql_id_ == 0) return;
  FieldDefs().Clear();
  columns_.clear();
  if (field_count_ <= 0) RaiseError("FFieldCount < 1");
  db::TMemoryStream* stream = Connection().sql_GetStructure(access_method_, sql_id_);
  std::string text = stream != nullptr ? stream->Data() : std::string();
  std::vector<std::string> lines;
  size_t start = 0;
  // Splits the structure stream on CRLF; a last line without one runs to the end of the text.
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  // Each field takes five lines: name, type ordinal, size and offset in hex, and a fifth line this
  // code does not read.
  if (lines.size() < static_cast<size_t>(field_count_) * 5) RaiseError("Error while reading stream");
  for (int32_t i = 0; i < field_count_; ++i) {
    const std::string* line = &lines[static_cast<size_t>(i) * 5];
    bool ok1 = false, ok2 = false, ok3 = false;
    int32_t ordinal = HexValue(line[1], ok1);
    int32_t size = HexValue(line[2], ok2);
    int32_t offset = HexValue(line[3], ok3);
    // Each column must lie within the record: offset 90 with size 20 in a 100-byte record is
    // refused.
    if (!ok1 || !ok2 || !ok3 || size < 0 || offset < 0 || offset + size > record_size_) {
      RaiseError("Error while reading stream");
    }
    db::TFieldType type = FieldTypeOfSqlStreamType(ordinal);
    std::string name = rtl::Trim(line[0]);
    // String fields get one byte less than the column, so a column of size 11 becomes a
    // 10-character field with room for the terminator.
    int def_size = type == db::ftString ? (size > 0 ? size - 1 : 0) : 0;
    FieldDefs().Add(name, type, def_size, false);
    columns_.push_back({rtl::UpperCase(name), TypeLetter(type), size, offset});
  }
  FieldDefs().SetUpdated(true);
  // The statement stays prepared while the cursor is open or an open is under way.
  if (!cursor_open_ && !opening_) ReleaseStatement();
}

void TZorvanQuery::InternalClose() {
  ReleaseStatement();
  rows_.clear();
  result_recnos_.clear();
  cursor_open_ = false;
  BindFields(false);
  if (DefaultFields()) DestroyFields();
}

void TZorvanQuery::AllocateRows() {
  // Creates record_count_ empty slots, filled only when FetchRows reaches each row; nothing is
  // created unless building_rows_ is set.
  if (!building_rows_) return;
  try {
    rows_.clear();
    rows_.resize(static_cast<size_t>(record_count_));
  } catch (const std::bad_alloc&) {
    RaiseError("Out of memory while expanding dynamic array");
  }
}

// Counts the slots already holding row data, fetched or posted.
int32_t TZorvanQuery::FetchedRows() const {
  int32_t n = 0;
  for (const auto& row : rows_) n += row != nullptr;
  return n;
}

void TZorvanQuery::FetchRows(int32_t a) {
  // Positions are one-based; a position out of range or already holding a row needs no fetch.
  if (a < 1 || a > RowCount() || rows_[static_cast<size_t>(a - 1)] != nullptr) return;
  db::TMemoryStream* stream = Connection().sql_GetRecord(access_method_, sql_id_, record_count_, fetch_count_, a);
  if (stream == nullptr || stream->Size() == 0) RaiseError("NIL stream");
  stream->SetPosition(0);
  // The batch starts with its row count as eight hex characters; each row then gives its record
  // number as eight hex characters followed by record_size_ bytes.
  char count_text[9] = {};
  if (stream->Read(count_text, 8) != 8) RaiseError("Error while reading stream");
  bool ok = false;
  int32_t n = HexValue(count_text, ok);
  if (!ok || n < 0) RaiseError("Error while reading stream");
  std::vector<char> data(static_cast<size_t>(record_size_));
  std::vector<int32_t> kept;  // the rows of this batch taken into rows_
  int32_t first = a;
  for (int32_t k = 0; k < n; ++k, ++a) {
    char recno_text[9] = {};
    if (stream->Read(recno_text, 8) != 8) RaiseError("Error while reading stream");
    if (record_size_ > 0 && stream->Read(data.data(), record_size_) != record_size_) {
      RaiseError("Error while reading stream");
    }
    // Rows past the end or already present are still read, so the stream stays aligned for the
    // rows behind them.
    if (a > RowCount()) continue;
    auto& row = rows_[static_cast<size_t>(a - 1)];
    // A row edited in memory keeps its edit.
    if (row != nullptr) continue;
    row = std::make_unique<char[]>(static_cast<size_t>(row_size_ > 0 ? row_size_ : 1));
    std::memset(row.get(), 0, static_cast<size_t>(row_size_ > 0 ? row_size_ : 1));
    if (record_size_ > 0) std::memcpy(row.get(), data.data(), static_cast<size_t>(record_size_));
    kept.push_back(a);
    if (static_cast<size_t>(a - 1) < result_recnos_.size()) result_recnos_[static_cast<size_t>(a - 1)] = HexValue(recno_text, ok);
  }
  // The null bitmaps of the batch follow its rows when the library or the
  // server sends them; without them every value counts as present.
  int64_t bitmap_size = row_size_ - null_offset_;
  // The bitmaps are taken only when the bytes left are exactly one bitmap per batch row.
  if (bitmap_size > 0 && stream->Size() - stream->Position() == bitmap_size * n) {
    std::vector<char> bitmap(static_cast<size_t>(bitmap_size));
    size_t next = 0;
    for (int32_t k = 0; k < n; ++k) {
      if (stream->Read(bitmap.data(), bitmap_size) != bitmap_size) RaiseError("Error while reading stream");
      // kept maps batch positions to stored rows: for a batch of 3 starting at row 5 with row 6
      // already present, kept is {5, 7}, so bitmaps 0 and 2 are copied and bitmap 1 is skipped.
      if (next < kept.size() && kept[next] == first + k) {
        std::memcpy(rows_[static_cast<size_t>(kept[next] - 1)].get() + null_offset_, bitmap.data(),
                    static_cast<size_t>(bitmap_size));
        ++next;
      }
    }
  }
}

bool TZorvanQuery::NextRow() {
  // A current row of -1 (before the first) is read as 0, so the first call moves to row 1.
  int32_t row = current_row_ < 0 ? 0 : current_row_;
  if (row >= RowCount()) return false;
  current_row_ = row + 1;
  FetchRows(current_row_);
  return true;
}

bool TZorvanQuery::PriorRow() {
  // Rows 0 and 1 have no prior row; a position past the end, as set by a backward FindRecord
  // restart, steps onto the last row.
  if (current_row_ < 2) return false;
  current_row_ = current_row_ > RowCount() ? RowCount() : current_row_ - 1;
  FetchRows(current_row_);
  return true;
}

// RowInfo lies right after the row bytes and bitmap in each record buffer; the calculated fields
// follow it.
TZorvanQuery::RowInfo& TZorvanQuery::Info(db::TRecordBuffer buffer) const {
  return *reinterpret_cast<RowInfo*>(buffer + row_size_);
}

db::TRecordBuffer TZorvanQuery::AllocRecordBuffer() {
  size_t size = static_cast<size_t>(row_size_) + sizeof(RowInfo) + static_cast<size_t>(CalcFieldsSize());
  char* buffer = new char[size];
  std::memset(buffer, 0, size);
  return buffer;
}

void TZorvanQuery::FreeRecordBuffer(db::TRecordBuffer& buffer) {
  delete[] buffer;
  buffer = nullptr;
}

void TZorvanQuery::FillBuffer(db::TRecordBuffer buffer) {
  const auto& row = rows_[static_cast<size_t>(current_row_ - 1)];
  // A row not fetched yet gives a zeroed buffer.
  if (row != nullptr) std::memcpy(buffer, row.get(), static_cast<size_t>(row_size_));
  else std::memset(buffer, 0, static_cast<size_t>(row_size_));
  RowInfo& info = Info(buffer);
  info.bookmark = current_row_;
  info.row = current_row_;
  info.flag = db::bfCurrent;
}

bool TZorvanQuery::Accepts(db::TRecordBuffer buffer) {
  if (!Filtered() || !OnFilterRecord) return true;
  bool accept = true;
  // During the filter callback, field reads come from this candidate buffer (CurrentBuffer in
  // dsFilter state), and the state is restored even when the callback throws.
  filter_buffer_ = buffer;
  db::TDataSetState saved = SetTempState(db::dsFilter);
  try {
    OnFilterRecord(*this, accept);
  } catch (...) {
    RestoreState(saved);
    throw;
  }
  RestoreState(saved);
  return accept;
}

db::TGetResult TZorvanQuery::GetRecord(db::TRecordBuffer buffer, db::TGetMode mode, bool do_check) {
  // Next and prior keep stepping past rows the filter rejects; a rejected current row gives
  // grError instead.
  for (;;) {
    db::TGetResult result;
    switch (mode) {
      case db::gmCurrent:
        result = current_row_ > RowCount() ? db::grEOF : current_row_ < 1 ? db::grBOF : db::grOK;
        break;
      case db::gmNext: result = NextRow() ? db::grOK : db::grEOF; break;
      default: result = PriorRow() ? db::grOK : db::grBOF; break;
    }
    if (result != db::grOK || current_row_ < 0) return result;
    FillBuffer(buffer);
    ClearCalcFields(buffer);
    GetCalcFields(buffer);
    if (Accepts(buffer)) return db::grOK;
    if (mode == db::gmCurrent) return db::grError;
  }
}

db::TRecordBuffer TZorvanQuery::CurrentBuffer() const {
  switch (State()) {
    case db::dsCalcFields: return CalcBuffer();
    case db::dsFilter: return filter_buffer_;
    default: return ActiveBuffer();
  }
}

bool TZorvanQuery::GetFieldData(db::TField* field, void* buffer) {
  db::TRecordBuffer record = CurrentBuffer();
  if (record == nullptr) return false;
  if (field->FieldKind() != db::fkData) {
    // Calculated and lookup fields are stored in the calc area as a flag byte followed by the
    // value; a zero flag means null.
    const char* flag = record + row_size_ + sizeof(RowInfo) + field->Offset();
    if (*flag == 0) return false;
    if (buffer != nullptr && field->DataSize() > 0) std::memcpy(buffer, flag + 1, static_cast<size_t>(field->DataSize()));
    return true;
  }
  if (!cursor_open_) RaiseError("Cannot perform this operation on a closed table");
  int index = field->FieldNo() - 1;
  if (index < 0 || index >= static_cast<int>(columns_.size())) return false;
  const Column& column = columns_[static_cast<size_t>(index)];
  // A set bit means null: field 10 has index 9, so bit 1 of the second bitmap byte is tested.
  if (row_size_ > null_offset_ && (record[null_offset_ + index / 8] & (1 << (index % 8))) != 0) return false;
  const char* value = record + column.offset;
  if (field->DataType() == db::ftDate || field->DataType() == db::ftDateTime || field->DataType() == db::ftTime) {
    int32_t first = 0;
    // Date and time values whose first four bytes are zero count as null.
    std::memcpy(&first, value, std::min<size_t>(4, static_cast<size_t>(column.size)));
    if (first == 0) return false;
  }
  if (buffer == nullptr) return true;
  size_t size = static_cast<size_t>(std::max(0, std::min(field->DataSize(), column.size)));
  std::memcpy(buffer, value, size);
  if (field->DataType() == db::ftString && field->DataSize() > 0) {
    // A copied string is always terminated within the field size, even if the column filled it
    // completely.
    static_cast<char*>(buffer)[std::min(size, static_cast<size_t>(field->DataSize() - 1))] = '\0';
  }
  return true;
}

void TZorvanQuery::SetFieldData(db::TField* field, const void* buffer) {
  // Result values cannot be changed; calculated fields take their values.
  if (field->FieldKind() == db::fkData || State() != db::dsCalcFields) return;
  char* flag = CalcBuffer() + row_size_ + sizeof(RowInfo) + field->Offset();
  *flag = buffer != nullptr ? 1 : 0;
  if (buffer != nullptr && field->DataSize() > 0) std::memcpy(flag + 1, buffer, static_cast<size_t>(field->DataSize()));
}

std::unique_ptr<db::TBlobStream> TZorvanQuery::CreateBlobStream(db::TField* field, db::TBlobStreamMode) {
  // Syncs the cursor first so current_row_ names the row whose blob is read; the field index is
  // zero-based.
  UpdateCursorPos();
  return std::make_unique<TZorvanQueryBlobStream>(access_method_, field->FieldNo() - 1, sql_id_, current_row_,
                                                  &Connection());
}

TZorvanQueryBlobStream::TZorvanQueryBlobStream(TAccessMethod access, int32_t field_index, int32_t sql_id,
                                               int32_t row, TZorvanConnection* connection) {
  if (connection == nullptr) return;
  // The whole value is read into memory when the stream is made, and the position is put back to
  // the start.
  db::TMemoryStream* value = connection->sql_ReadBlobData(access, sql_id, field_index, row);
  if (value != nullptr && value->Size() > 0) WriteBuffer(value->Memory(), value->Size());
  SetPosition(0);
}

void TZorvanQuery::InternalInitRecord(db::TRecordBuffer buffer) {
  std::memset(buffer, 0, static_cast<size_t>(row_size_));
  Info(buffer).row = current_row_;
  Info(buffer).bookmark = current_row_;
}

void TZorvanQuery::InsertRow(db::TRecordBuffer buffer, int32_t after) {
  // A new row after row `after` (0: at the front); the rows behind it move one on.
  if (after < 0) after = 0;
  // The position is clamped, so an insert after row 3 of 3 appends; after row 1 the new row
  // becomes row 2 and the old rows 2 and 3 become 3 and 4.
  if (after > RowCount()) after = RowCount();
  auto copy = std::make_unique<char[]>(static_cast<size_t>(row_size_ > 0 ? row_size_ : 1));
  if (row_size_ > 0) std::memcpy(copy.get(), buffer, static_cast<size_t>(row_size_));
  rows_.insert(rows_.begin() + after, std::move(copy));
  // -1 marks a row that has no record in the result.
  result_recnos_.insert(result_recnos_.begin() + after, -1);
  current_row_ = after + 1;
}

void TZorvanQuery::InternalAddRecord(db::TRecordBuffer buffer, bool append) {
  InsertRow(buffer, append ? RowCount() : (current_row_ < 1 ? 0 : current_row_));
}

void TZorvanQuery::InternalPost() {
  db::TRecordBuffer buffer = ActiveBuffer();
  // An edited row is copied back to its slot, which is created first if the row was never fetched.
  if (State() == db::dsEdit) {
    int32_t row = Info(buffer).row;
    if (row >= 1 && row <= RowCount()) {
      auto& target = rows_[static_cast<size_t>(row - 1)];
      if (target == nullptr) target = std::make_unique<char[]>(static_cast<size_t>(row_size_ > 0 ? row_size_ : 1));
      if (row_size_ > 0) std::memcpy(target.get(), buffer, static_cast<size_t>(row_size_));
    }
    return;
  }
  // An appended record (EOF flag) goes to the end; an inserted one goes after the row its buffer
  // came from.
  if (Info(buffer).flag == db::bfEOF) InsertRow(buffer, RowCount());
  else InsertRow(buffer, Info(buffer).row < 1 ? 0 : Info(buffer).row);
}

void TZorvanQuery::InternalDelete() {
  if (current_row_ < 1 || current_row_ > RowCount()) return;
  rows_.erase(rows_.begin() + (current_row_ - 1));
  result_recnos_.erase(result_recnos_.begin() + (current_row_ - 1));
  // After deleting the last row the cursor moves to the new last row.
  if (current_row_ > RowCount()) current_row_ = RowCount();
}

void TZorvanQuery::InternalGotoBookmark(const db::TBookmark& bookmark) {
  if (bookmark.size() != 4) return;
  int32_t row = 0;
  std::memcpy(&row, bookmark.data(), 4);
  // Row 0 is accepted as before-first; FetchRows then has nothing to fetch.
  if (row < 0 || row > RowCount()) return;
  current_row_ = row;
  FetchRows(row);
}

void TZorvanQuery::InternalSetToRecord(db::TRecordBuffer buffer) { current_row_ = Info(buffer).row; }

void TZorvanQuery::GetBookmarkData(db::TRecordBuffer buffer, void* data) {
  std::memcpy(data, &Info(buffer).bookmark, 4);
}

void TZorvanQuery::SetBookmarkData(db::TRecordBuffer buffer, const void* data) {
  std::memcpy(&Info(buffer).bookmark, data, 4);
}

db::TBookmarkFlag TZorvanQuery::GetBookmarkFlag(db::TRecordBuffer buffer) {
  return static_cast<db::TBookmarkFlag>(Info(buffer).flag);
}

void TZorvanQuery::SetBookmarkFlag(db::TRecordBuffer buffer, db::TBookmarkFlag flag) {
  Info(buffer).flag = static_cast<uint8_t>(flag);
}

void TZorvanQuery::ClearCalcFields(db::TRecordBuffer buffer) {
  std::memset(buffer + row_size_ + sizeof(RowInfo), 0, static_cast<size_t>(CalcFieldsSize()));
}

int TZorvanQuery::CompareBookmarks(const db::TBookmark& a, const db::TBookmark& b) {
  // Returns 2 when either bookmark is not four bytes.
  if (a.size() != 4 || b.size() != 4) return 2;
  int32_t x = 0, y = 0;
  std::memcpy(&x, a.data(), 4);
  std::memcpy(&y, b.data(), 4);
  return x < y ? -1 : x > y ? 1 : 0;
}

int TZorvanQuery::GetRecordCount() {
  // Without a filter every row counts; with one, the rows are walked from the start and each
  // accepted row is counted, which fetches all of them.
  if (!Filtered() || !OnFilterRecord || !cursor_open_) return RowCount();
  int32_t saved = current_row_;
  std::vector<char> scratch(static_cast<size_t>(row_size_) + sizeof(RowInfo) + static_cast<size_t>(CalcFieldsSize()));
  int count = 0;
  current_row_ = -1;
  try {
    while (GetRecord(scratch.data(), db::gmNext, false) == db::grOK) ++count;
  } catch (...) {
    // The position is restored before rethrowing, so a failing filter callback leaves the cursor
    // where it was.
    current_row_ = saved;
    throw;
  }
  current_row_ = saved;
  return count;
}

int TZorvanQuery::GetRecNo() {
  if (!Active()) return 0;
  UpdateCursorPos();
  if (!Filtered() || !OnFilterRecord) return current_row_;
  // Counts accepted rows up to and including the current row: with rows 1 to 5 and only rows 2 and
  // 4 accepted, row 4 gives 2.
  int32_t target = current_row_;
  std::vector<char> scratch(static_cast<size_t>(row_size_) + sizeof(RowInfo) + static_cast<size_t>(CalcFieldsSize()));
  int count = 0;
  current_row_ = -1;
  while (GetRecord(scratch.data(), db::gmNext, false) == db::grOK) {
    ++count;
    if (current_row_ >= target) break;
  }
  current_row_ = target;
  return count;
}

void TZorvanQuery::SetRecNoSlot(int value) {
  if (!Active()) return;
  CheckBrowseMode();
  if (Filtered() && OnFilterRecord) {
    int32_t saved = current_row_;
    std::vector<char> scratch(static_cast<size_t>(row_size_) + sizeof(RowInfo) + static_cast<size_t>(CalcFieldsSize()));
    current_row_ = -1;
    int count = 0;
    while (count < value && GetRecord(scratch.data(), db::gmNext, false) == db::grOK) ++count;
    if (count < value) {
      current_row_ = saved;
      return;
    }
  } else {
    if (value < 1 || value > RowCount()) return;
    current_row_ = value;
  }
  FetchRows(current_row_);
  // The active buffer is stamped with the new row before Resync so the dataset rebuilds its
  // buffers around it.
  Info(ActiveBuffer()).row = current_row_;
  Info(ActiveBuffer()).bookmark = current_row_;
  Info(ActiveBuffer()).flag = db::bfCurrent;
  Resync(0);
}

bool TZorvanQuery::FindRecord(bool restart, bool go_forward) {
  CheckBrowseMode();
  if (!ControlsDisabled()) DoBeforeScroll();
  bool found = false;
  if (go_forward) {
    // A restart puts the cursor before the first row (or, going back, after the last), so the next
    // step lands on the first or last accepted row.
    if (restart) current_row_ = -1;
    else UpdateCursorPos();
    found = GetRecord(TempBuffer(), db::gmNext, false) == db::grOK;
  } else {
    if (restart) current_row_ = RowCount() + 1;
    else UpdateCursorPos();
    found = GetRecord(TempBuffer(), db::gmPrior, false) == db::grOK;
  }
  if (found) {
    Resync(db::rmExact | db::rmCenter);
    if (!ControlsDisabled()) DoAfterScroll();
  }
  return found;
}

bool TZorvanQuery::Locate(const std::string& key_fields, const db::Variant& key_values, db::TLocateOptions options) {
  CheckBrowseMode();
  // The record number is saved so a failed search can go back to it; the disabled controls stop
  // the scan from showing each row.
  int saved = RecNo();
  db::TControlsDisabled quiet(*this);
  std::vector<db::TField*> fields;
  size_t start = 0;
  // Key fields are separated by ';' and trimmed; blank names are skipped.
  while (start <= key_fields.size()) {
    size_t end = key_fields.find(';', start);
    std::string name = rtl::Trim(key_fields.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (!name.empty()) fields.push_back(FieldByName(name));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  bool found = false;
  for (First(); !Eof() && !found; Next()) {
    bool match = true;
    for (size_t i = 0; i < fields.size() && match; ++i) {
      // A single field with a non-array value compares against that value; otherwise field i takes
      // item i of the array.
      const db::Variant& key = fields.size() == 1 && !key_values.IsArray() ? key_values : key_values.Item(i);
      db::TField* f = fields[i];
      if (f->DataType() == db::ftString || f->DataType() == db::ftMemo) {
        std::string text = f->AsString(), wanted = key.AsString();
        if (!(options & db::loPartialKey) && text.size() != wanted.size()) match = false;
        if (options & db::loCaseInsensitive) {
          text = rtl::AnsiUpperCase(text);
          wanted = rtl::AnsiUpperCase(wanted);
        }
        // Strings match by prefix: with loPartialKey "Smi" finds "Smith"; without it the lengths
        // must also be equal, so only "Smi" matches.
        if (match && text.compare(0, wanted.size(), wanted) != 0) match = false;
      } else if (!(f->AsVariant() == key)) {
        // When the variants differ, two nulls match, a null and a value do not, and other values
        // match if they are equal as floats.
        match = f->IsNull() || key.IsNull() ? f->IsNull() && key.IsNull() : f->AsFloat() == key.AsFloat();
      }
    }
    if (match) {
      found = true;
      break;
    }
  }
  if (!found && RowCount() > 0) SetRecNo(saved);
  return found;
}

void TZorvanQuery::ExecSQL() {
  CheckServerDatabase();
  if (access_method_ == amLocal) {
    try {
      LoadSQLEngine();
    } catch (const EZorvanError& e) {
      RaiseError(e.Message());
    }
  }
  bool prepared_here = false;
  // A statement prepared beforehand through PrepareForExec is reused and stays prepared; one
  // prepared here is unprepared after the run.
  if (exec_sql_id_ <= 0) {
    PrepareForExec();
    prepared_here = true;
  }
  if (exec_sql_id_ <= 0) return;
  SetWaitCursor();
  std::string error_text;
  int32_t error_code = 0;
  TZorvanConnection& connection = Connection();
  connection.sql_ExecSQL(access_method_, exec_sql_id_, error_text, error_code, &params_, SQLText());
  RestoreCursor();
  last_error_ = error_text;
  if (prepared_here) {
    connection.sql_UnPrepare(access_method_, exec_sql_id_);
    exec_sql_id_ = 0;
  }
  if (error_code > 0) RaiseError(error_text.empty() ? "Unable to execute SQL statement:\r\r" + SQLText() : error_text);
}

int32_t TZorvanQuery::PrepareForExec() {
  // The id is cleared before preparing, so a preparation that raises leaves no stale id behind.
  exec_sql_id_ = 0;
  exec_sql_id_ = PrepareStatement();
  return exec_sql_id_;
}

// Prepares the statement text for this query's database, both for a result
// (OpenStatement) and for ExecSQL; returns its SQL id or raises the
// library's text.
int32_t TZorvanQuery::PrepareStatement() {
  CheckServerDatabase();
  TZorvanConnection& connection = Connection();
  if (access_method_ == amServer && !connection.Connected()) RaiseError("Not connected");
  if (access_method_ == amLocal) {
    try {
      LoadSQLEngine();
    } catch (const EZorvanError& e) {
      RaiseError(e.Message());
    }
    // Local access resolves the data folder on every preparation and hands it to the connection
    // before the library is called.
    data_path_ = ResolveDataPath();
    connection.SetLocalFolder(data_path_);
  }
  // The environment is read just before preparing, so its century, deleted and memo block settings
  // go into this call.
  ApplyEnvironment();
  SetWaitCursor();
  std::string error_text;
  int32_t error_code = 0;
  // Local access names the data folder as the database; server access sends the database name.
  int32_t id = connection.sql_Prepare(access_method_, access_method_ == amLocal ? data_path_ : database_name_,
                                      error_text, error_code, commit_level_, oem_translate_, password_, table_type_,
                                      read_only_, &params_, memo_block_size_, set_deleted_, date_format_, century_,
                                      table_names_.Descriptors());
  RestoreCursor();
  last_error_ = error_text;
  if (id <= 0) RaiseError(error_text.empty() ? "Unable to prepare SQL statement" : error_text);
  return id;
}

}  // namespace tableaccess
