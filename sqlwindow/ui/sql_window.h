// "SQL Query Analyzer": the SQL window.  A thin Qt shell over the workspace
// and connect cores (sqlwindow/workspace.h, sqlwindow/connect_core.h): the
// server choice with "Connect", the session tabs (lists, tool bar, statement
// memo, result grid, status bar, navigator), the File menu; and the
// "SQL Connection Manager" it opens (server_list_form.h).
#ifndef TABULIX_SQLWINDOW_UI_SQL_WINDOW_H_
#define TABULIX_SQLWINDOW_UI_SQL_WINDOW_H_

#include <QDialog>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dataset/data_source.h"
#include "sqlwindow/connect_core.h"
#include "sqlwindow/password_vault.h"
#include "sqlwindow/server_list.h"
#include "shell/quick_export_kind.h"
#include "sqlwindow/workspace.h"
#include "widgets/text_codec.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QSplitter;
class QTabWidget;
class QToolBar;
class QToolButton;

namespace settings {
class TRegIniFile;
}

namespace widgets {
class TwwDBGrid;
class TwwDBNavigator;
class TwwRecordViewDialog;
}  // namespace widgets

namespace sqlwindow {

class TFrmSQLConnectServerMgr;

// What the SQL window borrows from other parts of the program: printing a
// result (with its table name "[Custom SQL Query]") and the quick exports of
// a grid.  An empty one leaves its commands disabled.
struct TSQLWindowServices {
  std::function<void(db::TDataSet& dataset, const std::string& table_name, QWidget* parent)> PrintResults;
  std::function<void(widgets::TwwDBGrid& grid, shell::TQuickExportKind kind, QWidget* parent)> QuickExport;
};

struct TSQLWindowOptions {
  // The main window's open table ("" none): its folder is where local
  // statements run at first.
  std::string table_path;
  // Where SQLConnMgr.DBF lives ("": the program's data folder plus "data/")
  // and where the password file store keeps its files ("": the config
  // folder plus "Tabulix/").
  std::string list_folder;
  std::string vault_folder;
  TSQLWindowServices services;
};

// One session tab.
class TSQLSessionPage : public QWidget {
  Q_OBJECT

 public:
  TSQLSessionPage(class TFrmSQLConnect& window, int index, QWidget* parent);
  ~TSQLSessionPage() override;

  // Shows what the core's session holds.
  void Refresh();
  widgets::TwwDBGrid* Grid() const { return grid_; }
  QPlainTextEdit* Memo() const { return memo_; }
  QToolButton* ToolButton(const QString& name) const;
  // The codec of the session's statement and result texts (the code page of
  // its folder's tables, TSQLSession::TextCodePage).
  const widgets::TTableTextCodec& TextCodec() const { return text_codec_; }
  // True when every character of the statement can be written in the
  // session's code page; else says which one cannot and returns false.
  bool CheckStatementText();

 private:
  friend class TFrmSQLConnect;
  TSQLSession& Core();
  // The constructor's parts, in the order they are made.
  void BuildTopPanel();
  void BuildToolBar();
  void BuildSplitter();
  QStatusBar* BuildStatusBar();
  void BuildBottomPanel();
  void ConnectControls();
  void LayoutPathPanel();
  void ShowStatus();

  TFrmSQLConnect& window_;
  int index_;
  db::TDataSource source_;
  QComboBox* databases_ = nullptr;
  QComboBox* tables_ = nullptr;
  QCheckBox* local_mode_ = nullptr;
  QToolBar* tool_bar_ = nullptr;
  QWidget* path_panel_ = nullptr;
  QComboBox* folders_ = nullptr;
  QToolButton* browse_ = nullptr;
  QPlainTextEdit* memo_ = nullptr;
  QSplitter* splitter_ = nullptr;
  widgets::TwwDBGrid* grid_ = nullptr;
  widgets::TwwDBNavigator* navigator_ = nullptr;
  std::unique_ptr<widgets::TwwRecordViewDialog> record_view_;
  QLabel* status_[4] = {};
  QWidget* top_panel_ = nullptr;
  QWidget* bottom_panel_ = nullptr;
  bool refreshing_ = false;
  widgets::TTableTextCodec text_codec_;
};

class TFrmSQLConnect : public QDialog {
  Q_OBJECT

 public:
  explicit TFrmSQLConnect(TSQLWindowOptions options, QWidget* parent = nullptr);
  ~TFrmSQLConnect() override;

  // The start-up of the first timer tick: opens the server list and chooses
  // its first definition (tests call it instead of waiting).
  void Start();

  TSQLWorkspace& Workspace() { return workspace_; }
  TSQLConnectCore* ConnectCore() { return connect_.get(); }
  TServerList* List() { return list_.get(); }
  TSQLSessionPage* Page(int index) const;
  QTabWidget* PageControl() const { return pages_; }
  QComboBox* ServerSelection() const { return server_selection_; }
  QPushButton* ConnectButton() const { return connect_button_; }
  const TSQLWindowServices& Services() const { return options_.services; }
  const widgets::TTableTextCodec& Codec() const { return codec_; }

  // ---- commands ----
  void ConnectClick();
  void ServerOptionsClick();
  void ServerSelectionChange(int index);
  void ExecuteQuery();
  void NewQuery();
  void SaveQuery();
  void LoadQuery();
  void PrintResults();
  void QuickExport(shell::TQuickExportKind kind);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  friend class TSQLSessionPage;
  void AddPage(int index);
  void RefreshSession(int session);
  void RefreshMenu();
  void BuildPopupMenu();

  TSQLWindowOptions options_;
  widgets::TTableTextCodec codec_;
  TSQLWorkspace workspace_;
  std::unique_ptr<TPasswordVault> vault_;
  std::unique_ptr<TServerList> list_;
  std::unique_ptr<TSQLConnectCore> connect_;
  std::unique_ptr<settings::TRegIniFile> reg_;
  std::vector<TSQLSessionPage*> pages_list_;
  QTabWidget* pages_ = nullptr;
  QComboBox* server_selection_ = nullptr;
  QToolButton* server_options_ = nullptr;
  QPushButton* connect_button_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QMenu* results_menu_ = nullptr;
  QAction* new_query_ = nullptr;
  QAction* save_query_ = nullptr;
  QAction* execute_query_ = nullptr;
  bool started_ = false;
};

// Creates the SQL window, shows it modally and frees it.
void ShowSQLQueryAnalyzer(QWidget* parent, TSQLWindowOptions options);

}  // namespace sqlwindow

#endif  // TABULIX_SQLWINDOW_UI_SQL_WINDOW_H_
