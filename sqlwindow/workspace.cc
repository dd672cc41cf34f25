/*
 * Keeps the state behind the SQL window's session tabs and acts on it. Each session holds choice
 * lists for databases, tables and local folders, plus its statement text, status line and query.
 * The workspace owns the sessions, the active index and the connection holder, and reports each
 * change through OnChanged so the window can redraw that tab. ExecuteQuery runs the active
 * session's statement either on the server connection or against a folder of DBF files. Script
 * loading and saving, local mode and the folder choice all work on the active session only, and do
 * nothing while there is none.
 */
#include "sqlwindow/workspace.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "rtl/codepage.h"
#include "rtl/strings.h"
#include "shell/prompt_service.h"

namespace sqlwindow {
namespace {

namespace fs = std::filesystem;

std::string Trim(const std::string& text) { return rtl::Trim(text, " \t\r\n"); }

// Used wherever names are compared without regard to case: choice selection, the ".DBF" suffix and
// the sort order of table names.
std::string Upper(const std::string& text) { return rtl::UpperCase(text); }

constexpr char kRunOk[] = "SQL script executed successfully.";
constexpr char kRunFailed[] = "SQL script failed to executed, please check syntax and try again.";

}  // namespace

// ---- TSessionStatus, TChoiceList ---------------------------------------------

std::string TSessionStatus::ExecTime() const { return exec_ms_ < 0 ? "Exec time: 0:00:00" : ExecTimeText(exec_ms_); }

// Yields "" for no selection (-1) or a stale index, and callers such as LocalFolder and
// DatabaseChanged read "" as "none chosen".
std::string TChoiceList::Text() const {
  return index >= 0 && index < static_cast<int>(items.size()) ? items[static_cast<size_t>(index)] : std::string();
}

// The first match wins. On a miss the index is left as it was and false is returned, so callers
// can append the item or fall back to index 0.
bool TChoiceList::Select(const std::string& text, bool nocase) {
  for (size_t i = 0; i < items.size(); ++i) {
    if (nocase ? Upper(items[i]) == Upper(text) : items[i] == text) {
      index = static_cast<int>(i);
      return true;
    }
  }
  return false;
}

// ---- TSQLSession -------------------------------------------------------------

TSQLSession::TSQLSession(TSQLWorkspace& workspace)
    : workspace_(workspace), query_(std::make_unique<tableaccess::TZorvanQuery>()) {}

TSQLSession::~TSQLSession() {
  try {
    if (query_->Active()) query_->Close();
  } catch (...) {
    // A destructor cannot report; the session's result is gone with it.
  }
}

bool TSQLSession::DrawDefaultSQL() { return DefaultStatementFor(tables.Text(), sql); }

// Any exception from the query reads as "no rows" rather than reaching the caller.
bool TSQLSession::HasResultRows() {
  try {
    return query_->Active() && query_->RecordCount() > 0;
  } catch (const std::exception&) {
    return false;
  }
}

// An empty folder choice falls back to the workspace's local folder.
std::string TSQLSession::LocalFolder() const {
  std::string folder = folders.Text();
  return folder.empty() ? workspace_.local_folder : folder;
}

// Server mode always uses the fixed page. A local-mode session uses its own chosen folder, and any
// other session uses the workspace folder.
int TSQLSession::TextCodePage() const {
  if (workspace_.ServerMode(*this)) return 1252;
  return FolderCodePage(local_mode ? LocalFolder() : workspace_.local_folder);
}

// Votes over the DBF files in the folder, using header byte 29 (the DBF language-driver mark)
// mapped through rtl::CodePageOfMark. Unmarked files do not vote. If every marked file agrees,
// that page wins; if two files disagree, the fallback 1252 is returned. An empty or unreadable
// folder, or one with no marked files, also gives the fallback.
int FolderCodePage(const std::string& folder) {
  int page = 0;
  std::error_code ec;
  if (folder.empty()) return 1252;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    // Entries whose type cannot be read are skipped rather than ending the scan.
    if (!it->is_regular_file(type_ec)) continue;
    const std::string name = it->path().filename().string();
    // The name must be longer than four characters, so a bare ".dbf" is not counted; the suffix
    // test ignores case.
    if (name.size() <= 4 || Upper(name.substr(name.size() - 4)) != ".DBF") continue;
    std::ifstream in(it->path(), std::ios::binary);
    char head[32] = {};
    // Files shorter than the 32-byte header are skipped.
    if (!in.read(head, sizeof head)) continue;
    const int named = rtl::CodePageOfMark(static_cast<unsigned char>(head[29]));
    if (named == 0) continue;
    if (page != 0 && named != page) return 1252;
    page = named;
  }
  return page != 0 ? page : 1252;
}

// ---- TZVRServerConnectionMgr -------------------------------------------------

TZVRServerConnectionMgr::TZVRServerConnectionMgr()
    : connection_(std::make_unique<tableaccess::TZorvanConnection>()) {
  // Keeps the connection's last error message so ExecuteQuery can fetch it through TakeError when
  // an exception carries no text.
  connection_->OnError = [this](tableaccess::TZorvanConnection&, const std::string&, const std::string& message) {
    last_error_ = message;
  };
}

TZVRServerConnectionMgr::~TZVRServerConnectionMgr() {
  try {
    if (connection_->Active()) connection_->SetActive(false);
  } catch (...) {
    // A destructor cannot report; the server drops a connection that goes away.
  }
}

// The stored folder keeps one trailing separator stripped, except on a one-character path, so "/"
// stays as it is. For example, " /data/ " becomes "/data".
void TZVRServerConnectionMgr::SetLocalFolder(const std::string& folder) {
  std::string trimmed = Trim(folder);
  if (trimmed == local_folder_) return;
  if (trimmed.size() > 1 && (trimmed.back() == '/' || trimmed.back() == '\\')) trimmed.pop_back();
  local_folder_ = trimmed;
}

// An empty argument means the manager's own folder, and when both are empty the result is empty. A
// directory error ends the scan quietly, leaving the names found so far. The names are sorted
// without regard to case.
std::vector<std::string> TZVRServerConnectionMgr::ListTables(const std::string& folder) const {
  std::vector<std::string> names;
  std::string where = folder.empty() ? local_folder_ : folder;
  if (where.empty()) return names;
  std::error_code ec;
  for (fs::directory_iterator it(where, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    if (!it->is_regular_file(type_ec)) continue;
    std::string name = it->path().filename().string();
    if (name.size() > 4 && Upper(name.substr(name.size() - 4)) == ".DBF") names.push_back(name);
  }
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return Upper(a) < Upper(b); });
  return names;
}

// Hands the error over and clears it, so an old message cannot be blamed on a later statement.
std::string TZVRServerConnectionMgr::TakeError() {
  std::string error;
  error.swap(last_error_);
  return error;
}

// ---- TSQLWorkspace -----------------------------------------------------------

TSQLWorkspace::TSQLWorkspace() = default;

// Sessions go first, so each query closes while the connection it may have been attached to is
// still active.
TSQLWorkspace::~TSQLWorkspace() {
  ClearSessions();
  try {
    if (holder_.IsConnected()) holder_.Connection().SetActive(false);
  } catch (...) {
    // A destructor cannot report; the server drops a connection that goes away.
  }
}

void TSQLWorkspace::Changed(int session) {
  if (OnChanged) OnChanged(session);
}

// Out-of-range indexes are ignored and leave the active session unchanged.
void TSQLWorkspace::SetActiveIndex(int index) {
  if (index >= 0 && index < SessionCount()) active_ = index;
}

// Only the first session becomes active here; NewSession activates the ones after it.
int TSQLWorkspace::AddSession() {
  sessions_.push_back(std::make_unique<TSQLSession>(*this));
  if (active_ < 0) active_ = 0;
  return SessionCount() - 1;
}

void TSQLWorkspace::ClearSessions() {
  while (!sessions_.empty()) sessions_.pop_back();
  active_ = -1;
}

// Server mode needs the holder's server type to be 1 and the session not ticked for local mode.
bool TSQLWorkspace::ServerMode(const TSQLSession& session) const {
  return holder_.ServerType() == 1 && !session.local_mode;
}

// An empty database choice falls back to the connection's current database.
std::string TSQLWorkspace::SessionDatabase(TSQLSession& session) {
  std::string database = session.databases.Text();
  return database.empty() ? holder_.Connection().DatabaseName() : database;
}

// -1 refreshes every session. Any other value refreshes only the active session, whatever number
// is passed.
void TSQLWorkspace::RefreshDatabaseLists(int session) {
  for (int i = 0; i < SessionCount(); ++i) {
    if (session != -1 && i != active_) continue;
    TSQLSession& s = Session(i);
    if (holder_.ServerType() == 1) {
      s.databases.enabled = true;
      s.databases.Clear();
      if (holder_.IsConnected()) {
        rtl::TStringList names = holder_.Connection().GetDatabaseNamesList();
        for (int n = 0; n < names.Count(); ++n) s.databases.items.push_back(names[n]);
      }
      // The connection's current database is preferred, matched without regard to case; otherwise
      // the first entry is chosen. With no items, the index stays as Clear left it.
      if (!s.databases.Select(holder_.Connection().DatabaseName(), true) && !s.databases.items.empty()) {
        s.databases.index = 0;
      }
    } else {
      s.databases.Clear();
      s.databases.enabled = false;
    }
    Changed(i);
  }
}

void TSQLWorkspace::RefreshTableLists(int session) {
  // The indexes are captured before any list is cleared, because the loop below reads the previous
  // tab's choice.
  std::vector<int> remembered;
  for (int i = 0; i < SessionCount(); ++i) remembered.push_back(Session(i).tables.index);
  for (int i = 0; i < SessionCount(); ++i) {
    if (session != -1 && i != active_) continue;
    TSQLSession& s = Session(i);
    // Local-mode sessions keep the table list of their own folder.
    if (s.local_mode) continue;
    s.tables.Clear();
    if (holder_.ServerType() == 1) {
      if (holder_.IsConnected()) {
        rtl::TStringList names = holder_.Connection().GetTableNamesList(SessionDatabase(s));
        for (int n = 0; n < names.Count(); ++n) s.tables.items.push_back(names[n]);
      }
    } else {
      s.tables.items = holder_.ListTables(local_folder);
    }
    int position = 0;
    // Only a refresh for tab 1 or later, with that tab active, copies the previous tab's table
    // position. For example, if NewSession makes tab 2 while tab 1 had index 5, and there are 3
    // tables, the clamp below gives min(5, 2) = 2. A refresh with -1 or 0 starts at the first
    // table.
    if (session >= 1 && active_ >= 1) position = remembered[static_cast<size_t>(active_ - 1)];
    if (position < 0) position = 0;
    s.tables.index = s.tables.items.empty() ? -1 : std::min<int>(position, static_cast<int>(s.tables.items.size()) - 1);
    s.DrawDefaultSQL();
    Changed(i);
  }
}

// An empty database choice clears the tables and notifies. Otherwise only a connected, non-local
// server session reloads its tables; every other case returns without notifying.
void TSQLWorkspace::DatabaseChanged(int session) {
  TSQLSession& s = Session(session);
  if (s.databases.Text().empty()) {
    s.tables.Clear();
    Changed(session);
    return;
  }
  if (s.local_mode || holder_.ServerType() != 1 || !holder_.IsConnected()) return;
  s.tables.Clear();
  rtl::TStringList names = holder_.Connection().GetTableNamesList(s.databases.Text());
  for (int n = 0; n < names.Count(); ++n) s.tables.items.push_back(names[n]);
  s.tables.index = s.tables.items.empty() ? -1 : 0;
  s.DrawDefaultSQL();
  Changed(session);
}

void TSQLWorkspace::TableChanged(int session) {
  Session(session).DrawDefaultSQL();
  Changed(session);
}

// The database list is enabled only in server mode. OnProcessEvents lets the UI show the new state
// before the caller goes on, for example before ExecuteQuery's long statement.
void TSQLWorkspace::EnableWidgets(int session, bool flag) {
  TSQLSession& s = Session(session);
  s.enabled_ = flag;
  s.databases.enabled = flag && holder_.ServerType() == 1 && !s.local_mode;
  Changed(session);
  if (OnProcessEvents) OnProcessEvents();
}

void TSQLWorkspace::SetConnected(bool value) {
  connected_ = value;
  // Local-mode sessions stay enabled while disconnected. The connection is shut only after the
  // widgets are updated.
  for (int i = 0; i < SessionCount(); ++i) EnableWidgets(i, value || Session(i).local_mode);
  if (!value && holder_.IsConnected()) holder_.Connection().SetActive(false);
}

// Keeps the sessions but closes their results and empties their lists and statements, from last to
// first.
void TSQLWorkspace::CloseSessionData() {
  for (int i = SessionCount() - 1; i >= 0; --i) {
    TSQLSession& s = Session(i);
    try {
      if (s.Query().Active()) s.Query().Close();
    } catch (const std::exception&) {
      // The window is closing and the result is discarded; nothing is left to show the failure in.
    }
    s.databases.Clear();
    s.tables.Clear();
    s.sql.clear();
    Changed(i);
  }
}

// No Changed notification is sent here.
void TSQLWorkspace::SetCurrentCell(int session, int row, int col) {
  TSQLSession& s = Session(session);
  s.status.SetRow(row);
  s.status.SetCol(col);
}

// Returns false at once with no active session. Otherwise it marks the session as working and
// disables it, closes any old result, and points the query at the server database, the session's
// folder or the workspace folder. Result-set statements are opened and the others executed.
// Afterwards it records the time, rows and message, re-enables the session and shows a dialog on
// failure.
bool TSQLWorkspace::ExecuteQuery() {
  if (active_ < 0) return false;
  const int index = active_;
  TSQLSession& s = Session(index);
  auto start = std::chrono::steady_clock::now();
  shell::THourglass hourglass;
  s.status.SetMessage("Working...");
  s.last_error.clear();
  EnableWidgets(index, false);
  bool ok = false;
  tableaccess::TZorvanQuery& q = s.Query();
  try {
    if (q.Active()) q.Close();
    bool server = ServerMode(s);
    // The query is attached to the shared connection only when it is not attached already.
    if (server && q.ZorvanConnection() != &holder_.Connection()) q.SetZorvanConnection(&holder_.Connection());
    q.SetAccessMethod(server ? tableaccess::amServer : tableaccess::amLocal);
    q.SetDatabaseName(server ? SessionDatabase(s) : (s.local_mode ? s.LocalFolder() : local_folder));
    q.SetSQLText(s.sql);
    holder_.statement_kind = ClassifyStatement(s.sql);
    // A stale connection error is cleared first, so the message taken on failure belongs to this
    // statement.
    holder_.TakeError();
    if (holder_.statement_kind == TStatementKind::skResultSet) {
      q.Open();
    } else {
      q.ExecSQL();
    }
    // The time is counted from before the old result was closed, so setup time is included.
    int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    s.status.SetExecMilliseconds(ms);
    // Statements run by ExecSQL leave the query inactive, so 0 rows are shown.
    s.status.SetRows(q.Active() ? q.RecordCount() : 0);
    s.status.SetRow(q.Active() ? q.RecNo() : 0);
    s.status.SetMessage(kRunOk);
    ok = true;
  } catch (const std::exception& e) {
    s.last_error = e.what();
    std::string connection_error = holder_.TakeError();
    // The exception's text is preferred; the connection's OnError message is used only when the
    // exception had none.
    if (s.last_error.empty()) s.last_error = connection_error;
    try {
      if (q.Active()) q.Close();
    } catch (const std::exception&) {
      // Only closing after the failure `last_error` already reports.
    }
    s.status.SetRows(0);
    s.status.SetRow(0);
    s.status.SetMessage(kRunFailed);
  }
  // In server mode the session comes back enabled only if the connection survived; local runs
  // always re-enable.
  EnableWidgets(index, ServerMode(s) ? holder_.IsConnected() : true);
  if (!ok) shell::MessageDlg(s.last_error.empty() ? std::string(kRunFailed) : s.last_error, shell::mtError, shell::mbOK);
  return ok;
}

// Tab 0 is already active from AddSession. The refreshes below, given a real index, touch only the
// active session, and a later tab starts at the previous tab's table.
int TSQLWorkspace::NewSession() {
  int index = AddSession();
  if (index > 0) SetActiveIndex(index);
  EnableWidgets(index, connected_);
  RefreshDatabaseLists(index);
  RefreshTableLists(index);
  Session(index).status.SetMessage("New query session created.");
  Changed(index);
  return index;
}

// Reads the file whole and turns CR LF and lone CR into LF, so "a\r\nb\rc" becomes "a\nb\nc". An
// empty file loads as an empty statement. LoadScript makes sure a session is active before calling
// this.
bool TSQLWorkspace::LoadScriptFile(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "Cannot open " + path;
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  if (in.bad()) {
    error = "Cannot read " + path;
    return false;
  }
  std::string content = text.str();
  std::string lines;
  lines.reserve(content.size());
  for (size_t i = 0; i < content.size(); ++i) {
    if (content[i] == '\r') {
      lines += '\n';
      if (i + 1 < content.size() && content[i + 1] == '\n') ++i;
    } else {
      lines += content[i];
    }
  }
  TSQLSession& s = ActivePage();
  s.sql = lines;
  s.script_file_name = path;
  s.status.SetMessage("SQL script loaded successfully.");
  Changed(active_);
  return true;
}

bool TSQLWorkspace::SaveScriptFile(const std::string& path, std::string& error) {
  TSQLSession& s = ActivePage();
  // The memo's lines, each ended by CR LF.
  std::string content;
  // One final LF is dropped before splitting, so "a\nb\n" and "a\nb" both save as "a\r\nb\r\n".
  std::string text = s.sql;
  if (!text.empty() && text.back() == '\n') text.pop_back();
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) content += line + "\r\n";
  // Writing to a side file and then renaming means a failed write leaves the existing file
  // untouched; the side file is removed on either failure.
  std::string temp = path + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << content;
    // Flushing before the check catches write errors still held in the buffer.
    out.flush();
    if (!out) {
      std::error_code ec;
      fs::remove(temp, ec);
      error = "Cannot write " + path;
      return false;
    }
  }
  std::error_code ec;
  fs::rename(temp, path, ec);
  if (ec) {
    fs::remove(temp, ec);
    error = "Cannot write " + path;
    return false;
  }
  s.script_file_name = path;
  s.status.SetMessage("SQL script saved successfully.");
  Changed(active_);
  return true;
}

bool TSQLWorkspace::LoadScript() {
  if (active_ < 0) return false;
  shell::TFileDialogOptions options;
  options.title = "Open Query file";
  options.filter = "Query Files (*.sql)|*.sql|All Files (*.*)|*.*";
  options.default_ext = "sql";
  options.file_name = ActivePage().script_file_name;
  // Only the first chosen file is loaded. A cancelled dialog returns false without a message.
  std::vector<std::string> files = shell::Prompts().OpenFileNames(options);
  if (files.empty()) return false;
  std::string error;
  if (!LoadScriptFile(files.front(), error)) {
    shell::MessageDlg(error, shell::mtError, shell::mbOK);
    return false;
  }
  return true;
}

bool TSQLWorkspace::SaveScript() {
  if (active_ < 0) return false;
  shell::TFileDialogOptions options;
  options.title = "Save Query";
  options.filter = "Query Files (*.sql)|*.sql";
  options.default_ext = "sql";
  options.file_name = ActivePage().script_file_name;
  std::string file = shell::Prompts().SaveFileName(options);
  if (file.empty()) return false;
  std::string error;
  if (!SaveScriptFile(file, error)) {
    shell::MessageDlg(error, shell::mtError, shell::mbOK);
    return false;
  }
  return true;
}

// Ticking selects the workspace folder in the session's folder list, adding it if missing, and
// lists that folder's tables, preferring the current table name. Unticking refreshes the lists of
// every session (-1), which resets each tab to its first table.
void TSQLWorkspace::LocalModeClick(bool ticked) {
  if (active_ < 0) return;
  TSQLSession& s = ActivePage();
  s.local_mode = ticked;
  if (ticked) {
    if (!local_folder.empty()) {
      std::string folder = local_folder;
      if (!s.folders.Select(folder)) {
        s.folders.items.push_back(folder);
        s.folders.index = static_cast<int>(s.folders.items.size()) - 1;
      }
    }
    s.databases.enabled = false;
    s.tables.items = holder_.ListTables(s.LocalFolder());
    if (!s.tables.Select(current_table_name, true)) s.tables.index = s.tables.items.empty() ? -1 : 0;
    s.DrawDefaultSQL();
    s.status.SetMessage("Entered Local Mode...Ready to go.");
  } else {
    RefreshDatabaseLists(-1);
    RefreshTableLists(-1);
    s.tables.index = s.tables.items.empty() ? -1 : 0;
    s.DrawDefaultSQL();
    s.status.SetMessage("Exited Local Mode...Ready to go.");
  }
  // Local mode is always enabled. Otherwise a server type of 0 follows the holder's
  // local_connected flag, and any other type follows the live connection.
  bool enable = ticked ? true : (holder_.ServerType() == 0 ? holder_.local_connected : holder_.IsConnected());
  EnableWidgets(active_, enable);
}

// An empty folder is ignored. A new folder is appended to the session's folder history and
// selected, and its tables are listed starting at the first.
void TSQLWorkspace::LocalFolderChosen(const std::string& folder) {
  if (active_ < 0 || folder.empty()) return;
  TSQLSession& s = ActivePage();
  if (!s.folders.Select(folder)) {
    s.folders.items.push_back(folder);
    s.folders.index = static_cast<int>(s.folders.items.size()) - 1;
  }
  s.tables.items = holder_.ListTables(folder);
  s.tables.index = s.tables.items.empty() ? -1 : 0;
  s.DrawDefaultSQL();
  Changed(active_);
}

void TSQLWorkspace::BrowseLocalFolder() {
  if (active_ < 0) return;
  std::string start = ActivePage().LocalFolder();
  std::string folder = shell::Prompts().BrowseFolder("Select a local folder containing your DBF files.", start);
  if (!folder.empty()) {
    // One trailing separator is stripped, except from a one-character path.
    if (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
    LocalFolderChosen(folder);
  }
}

}  // namespace sqlwindow
