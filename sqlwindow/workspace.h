// The SQL workspace without widgets: the sessions of the SQL window (one tab
// each), each with its statement text, its lists, its "Local Mode Only"
// switch, its own status and its own TZorvanQuery; the connection holder
// with the server connection, the server type and the local folder.  Statements
// run locally on the DBF files of a folder through the SQL engine library, or
// on the database server; both through TZorvanQuery.
//
// The window (sqlwindow/ui) is a thin shell: it shows what a session holds
// and calls the commands here.  Messages to the user go through the prompt
// service.
#ifndef TABULIX_SQLWINDOW_WORKSPACE_H_
#define TABULIX_SQLWINDOW_WORKSPACE_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sqlwindow/statement_kind.h"
#include "tableaccess/zorvan_connection.h"
#include "tableaccess/zorvan_query.h"

namespace sqlwindow {

class TSQLWorkspace;

// The four status panels of a session.
class TSessionStatus {
 public:
  const std::string& Message() const { return message_; }
  void SetMessage(const std::string& text) { message_ = text; }
  // "Exec time: 0:00:00" until the first run, then ExecTimeText.
  std::string ExecTime() const;
  void SetExecMilliseconds(int64_t ms) { exec_ms_ = ms; }
  int64_t ExecMilliseconds() const { return exec_ms_; }
  std::string Rows() const { return std::to_string(rows_) + " rows"; }
  void SetRows(int rows) { rows_ = rows; }
  std::string RowCol() const { return "Row " + std::to_string(row_) + ", Col " + std::to_string(col_); }
  void SetRow(int row) { row_ = row; }
  void SetCol(int col) { col_ = col; }
  int Row() const { return row_; }
  int Col() const { return col_; }

 private:
  std::string message_ = "Ready.";
  int64_t exec_ms_ = -1;
  int rows_ = 0, row_ = 0, col_ = 0;
};

// A drop-down list: entries and the selected position (-1 none).
struct TChoiceList {
  std::vector<std::string> items;
  int index = -1;
  bool enabled = true;
  std::string Text() const;
  void Clear() {
    items.clear();
    index = -1;
  }
  // Selects the entry equal to `text` (case-insensitive when `nocase`); false when absent.
  bool Select(const std::string& text, bool nocase = false);
};

// The code page the header marks (byte 29) of the "*.dbf" tables of `folder`
// name (rtl::CodePageOfMark) when every marked table names the same one;
// 1252 when none is marked, when they differ, and for a missing folder.
int FolderCodePage(const std::string& folder);

// One session (a tab of the window).
class TSQLSession {
 public:
  explicit TSQLSession(TSQLWorkspace& workspace);
  ~TSQLSession();

  tableaccess::TZorvanQuery& Query() { return *query_; }
  // The statement text (bytes as the memo shows them, lines joined by LF).
  std::string sql;
  TChoiceList databases;  // "DB:"
  TChoiceList tables;     // "Table:"
  TChoiceList folders;    // the "Path:" list of "Local Mode Only"
  bool local_mode = false;
  std::string script_file_name;
  TSessionStatus status;
  // The engine's message of the last failed run ("" after a success).
  std::string last_error;

  // The last value given to EnableWidgets.
  bool Enabled() const { return enabled_; }
  // "SELECT * FROM <table>" for the chosen table; false (text unchanged)
  // when no table is chosen.
  bool DrawDefaultSQL();
  // True when the session's query is open and holds records (printing and
  // quick export are possible).
  bool HasResultRows();
  // The folder a "Local Mode Only" session lists and runs on.
  std::string LocalFolder() const;
  // The code page of the statement's text and of the result's texts: the
  // page that the header marks of the DBF tables of the folder the session
  // runs on name, when they agree (FolderCodePage); Windows-1252 on a server.
  int TextCodePage() const;

 private:
  friend class TSQLWorkspace;
  TSQLWorkspace& workspace_;
  std::unique_ptr<tableaccess::TZorvanQuery> query_;
  bool enabled_ = true;
};

// The connection holder: the server connection, the server type, the local
// folder, the local connected flag and the last statement kind.
class TZVRServerConnectionMgr {
 public:
  TZVRServerConnectionMgr();
  ~TZVRServerConnectionMgr();

  int ServerType() const { return server_type_; }
  void SetServerType(int type) { server_type_ = type == 0 ? 0 : 1; }
  tableaccess::TZorvanConnection& Connection() { return *connection_; }
  bool IsConnected() const { return connection_->Active(); }
  bool local_connected = false;
  TStatementKind statement_kind = TStatementKind::skResultSet;
  const std::string& LocalFolder() const { return local_folder_; }
  // Trims the folder; when it differs from the stored one, drops one
  // trailing path delimiter and stores it.
  void SetLocalFolder(const std::string& folder);
  // The "*.dbf" files (any case) of `folder` (empty: the local folder),
  // file names only, sorted; empty when the folder is missing.
  std::vector<std::string> ListTables(const std::string& folder = "") const;
  // The connection's last error report ("" none); cleared by TakeError.
  std::string TakeError();

 private:
  int server_type_ = 0;
  std::unique_ptr<tableaccess::TZorvanConnection> connection_;
  std::string local_folder_;
  std::string last_error_;
};

// The workspace (one per SQL window).
class TSQLWorkspace {
 public:
  TSQLWorkspace();
  ~TSQLWorkspace();

  TZVRServerConnectionMgr& Holder() { return holder_; }
  // The folder local statements run on (the window sets it to the folder of
  // the main window's table).
  std::string local_folder;
  // The main window's table's file name (no folder).
  std::string current_table_name;

  // ---- sessions ----
  int SessionCount() const { return static_cast<int>(sessions_.size()); }
  TSQLSession& Session(int index) { return *sessions_.at(static_cast<size_t>(index)); }
  int ActiveIndex() const { return active_; }
  void SetActiveIndex(int index);
  TSQLSession& ActivePage() { return Session(active_); }
  // Adds a session; its index.  "Session %d" is its caption.
  int AddSession();
  static std::string SessionCaption(int index) { return "Session " + std::to_string(index + 1); }
  // Frees every session, last first.
  void ClearSessions();

  // ---- lists ----
  // Database lists of every session (-1) or the active one: the server's
  // databases with server type 1; empty and disabled with server type 0.
  void RefreshDatabaseLists(int session);
  // Table lists of every session (-1) or the active one (sessions in "Local
  // Mode Only" keep theirs).
  void RefreshTableLists(int session);
  // Another database chosen in a session's "DB:" list: its tables.
  void DatabaseChanged(int session);
  // Another table chosen: the default statement.
  void TableChanged(int session);

  // ---- commands ----
  // Runs the active session's statement.  True when it ran.
  bool ExecuteQuery();
  // Adds a session, makes it active and fills its lists.
  int NewSession();
  // Scripts of the active session through the file dialogs; true when the
  // user chose a file (and it was read / written).
  bool LoadScript();
  bool SaveScript();
  // The same without a dialog; false with `error` when the file fails.
  bool LoadScriptFile(const std::string& path, std::string& error);
  bool SaveScriptFile(const std::string& path, std::string& error);
  // "Local Mode Only" of the active session ticked or cleared.
  void LocalModeClick(bool ticked);
  // A folder chosen in the active session's "Path:" list / by its browser.
  void LocalFolderChosen(const std::string& folder);
  void BrowseLocalFolder();

  // ---- state ----
  bool Connected() const { return connected_; }
  // Stores the state, enables or disables every session; false closes the
  // server connection.
  void SetConnected(bool value);
  // Closes every session's query and empties its lists and statement.
  void CloseSessionData();
  void EnableWidgets(int session, bool flag);
  // The grid's current row and column of a session.
  void SetCurrentCell(int session, int row, int col);

  // Printing and quick export are offered when these are set.
  bool can_print = false;
  bool can_export = false;

  // The window is told what changed: a session (-1 all); and asked to let
  // pending events run while a statement runs.
  std::function<void(int session)> OnChanged;
  std::function<void()> OnProcessEvents;

 private:
  friend class TSQLSession;
  void Changed(int session);
  bool ServerMode(const TSQLSession& session) const;
  std::string SessionDatabase(TSQLSession& session);

  TZVRServerConnectionMgr holder_;
  std::vector<std::unique_ptr<TSQLSession>> sessions_;
  int active_ = -1;
  bool connected_ = false;
};

}  // namespace sqlwindow

#endif  // TABULIX_SQLWINDOW_WORKSPACE_H_
