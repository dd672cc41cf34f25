// TFrmMain: the main window of the program.  A thin shell over TMainCore:
// it builds the menus, the toolbar, the table-path panel with its popup, the
// gauge and the status bar (every widget named by its component name), and
// assembles the six pages, each a widget of its own over its page model that
// sees the window only as a TPageFrame: the Data page (data_page_widget.h:
// the grid, its popups, the record view and the bar under the pages with the
// search edit, the index list and the navigator), then Formulas .. Memos
// (formulas_page_widget.h .. memos_page_widget.h).  It passes the user's
// actions to the core and shows what the core holds.
//
// Commands that open a piece of the program (tools, exports, printouts, the
// SQL window, the expression builder, help) call an entry routine of
// TEntryRoutines; while a routine is empty its menu items and buttons stay
// disabled, with their names.  The window sets the printouts' routines
// itself; the features set theirs through shell::TMainHost, which the window
// implements, when the program's start-up installs them (pieces.h).  Its own
// dialogs and printouts see it as a TDialogFrame (dialog_frame.h).
//
// The definitions live in one file per concern: main_window.cc
// (construction, start-up and closing), main_window_menus.cc (the menus, the
// toolbar and the path panel's popup), main_window_pages.cc (the page control
// and the panels under it), main_window_view.cc (the TMainView side),
// main_window_commands.cc and main_window_host.cc (the TMainHost side).
#ifndef TABULIX_SHELL_APP_MAIN_WINDOW_H_
#define TABULIX_SHELL_APP_MAIN_WINDOW_H_

#include <QMainWindow>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "shell/app/dialog_frame.h"
#include "shell/app/env_settings.h"
#include "shell/app/main_core.h"
#include "shell/app/page_frame.h"
#include "shell/app/startup.h"
#include "shell/expression_runner.h"
#include "shell/main_host.h"

class QAction;
class QLabel;
class QMenu;
class QProgressBar;
class QTabWidget;

namespace widgets {
class TwwDBGrid;
}  // namespace widgets

namespace app {

class TDataPageWidget;
class TFieldsPageWidget;
class TFormulasPageWidget;
class THexPageWidget;
class TIndexesPageWidget;
class TMemosPageWidget;

// The entry routines of the pieces the main window opens (shell/main_host.h).
using TEntryRoutines = shell::TEntryRoutines;

class TFrmMain : public QMainWindow,
                 public TMainView,
                 public shell::TMainHost,
                 public TPageFrame,
                 public TDialogFrame {
  Q_OBJECT

 public:
  // `arguments`: the command line without the program's name.
  explicit TFrmMain(std::vector<std::string> arguments = {}, QWidget* parent = nullptr);
  ~TFrmMain() override;

  TMainCore& Core() override { return *core_; }
  TEntryRoutines& Entries() override { return entries_; }
  // Enables the commands of the entry routines set since construction.
  void EntriesChanged() override;
  void ShowDataPage() override;

  // Runs the deferred start-up (from the message loop).
  void Start();
  bool StartupFinished() const { return startup_finished_; }

  // ---- TMainView ----
  void Refresh(unsigned parts) override;
  int ActivePage() override;
  void SetActivePage(int page) override;
  std::string SearchText() override;
  void SetSearchText(const std::string& text) override;
  bool Caps() override;
  void SetCaps(bool value) override;
  int FixedCols() override;
  void SetFixedCols(int count) override;
  shell::TGridColumns* GridColumns() override;
  std::vector<db::TBookmark> SelectedRows() override;  // and shell::TMainHost's
  void ClearSelection() override;
  bool PathFits(const std::string& text) override;
  void ProcessEvents() override;

  // ---- shell::TMainHost: the window as the features see it (main_window_host.cc) ----
  QWidget* Window() override { return this; }
  void RefreshAll() override;
  tableaccess::TZorvanTable& Table() override;
  db::TDataSource& DataSource() override;
  tableaccess::TZorvanEnv& Env() override;
  settings::TRegIniFile& RegIni() override;
  bool TableOpen() override;
  std::string TablePath() override;
  bool OpenTable(const std::string& path) override;
  void CloseTable() override;
  bool Exclusive() const override;
  void SetExclusive(bool exclusive) override;
  void OpenSingleIndexes(const std::vector<std::string>& files) override;
  void SelectIndexLine(int line) override;
  void BuildIndexList() override;
  void ApplyColumnLayout() override;
  void SaveSession(const std::string& path) override;
  void RememberTableType(const std::string& path, int32_t table_type) override;
  char FieldTypeLetter(const std::string& field_name) override;

  // ---- widgets (tests find them by name too) ----
  widgets::TwwDBGrid* DataGrid() const override;
  QTabWidget* PageControl() const { return pages_; }
  TDataPageWidget& DataPageWidget() const { return *data_page_; }
  QAction* Action(const std::string& name) const override;
  QWidget* Page(int page) const;

  // ---- TPageFrame: the window as its pages see it ----
  QAction* MakePageAction(const std::string& name, const QString& caption, std::function<void()> run,
                          std::function<bool()> piece) override;
  void NamePageAction(const std::string& name, QAction* action) override;
  bool PieceAvailable(const std::string& name) const override;
  bool Refreshing() const override { return refreshing_; }

  // ---- TDialogFrame: the window as its dialogs and printouts see it ----
  const TGridLook& GridLook() const override;
  void ApplyGridLook(const TGridLook& look) override;

  // ---- commands (the handlers of menus, buttons and keys) ----
  void OpenTableCommand();
  void OpenTableInAnotherWindow();
  void OpenTableClone();
  void CloseTableCommand();
  void HistoryMenuClick(const QString& caption);
  void BuildHistoryMenu();
  void EnvironmentOptions();
  void FieldsEditor();
  void DefineVisibleFields();
  void CopyStructure();
  void CopyFile(const std::string& mode);
  // Shows `field`'s blob as a picture (kind 0) or as rich text (1).
  void ViewBlob(int kind, const std::string& field);

 signals:
  void startupFinished();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void BuildMenus();
  void BuildToolBar();
  void BuildPages();
  void BuildBottomPanel();
  void BuildPathPopup();
  QAction* MakeAction(const std::string& name, const QString& caption, std::function<void()> handler,
                      bool piece = false);
  void Bind(const std::string& name, std::function<void()> handler);
  void StartupTimerTimer();
  void TimerOpenTableTimer();
  void PlaceWindow();
  void RefreshControls();
  // The Memos tab, added as the last tab or removed (not merely hidden).
  bool MemosTabShown() const;
  void ShowMemosTab(bool shown);
  void RefreshStatus();
  void UpdateRecordStatusWidth();

  std::vector<std::string> arguments_;
  TCommandLine command_line_;
  std::unique_ptr<TMainCore> core_;
  TEntryRoutines entries_;
  std::map<std::string, QAction*> actions_;
  std::map<std::string, std::function<bool()>> piece_of_;  // commands that need a piece: is it there?
  std::string startup_table_;
  bool startup_finished_ = false;
  bool refreshing_ = false;

  QTabWidget* pages_ = nullptr;
  TDataPageWidget* data_page_ = nullptr;
  TFormulasPageWidget* formulas_page_ = nullptr;
  TFieldsPageWidget* fields_page_ = nullptr;
  TIndexesPageWidget* indexes_page_ = nullptr;
  THexPageWidget* hex_page_ = nullptr;
  TMemosPageWidget* memos_page_ = nullptr;
  QLabel* path_panel_ = nullptr;
  QProgressBar* gauge_ = nullptr;
  QLabel* status_[3] = {nullptr, nullptr, nullptr};
  QMenu* file_menu_ = nullptr;
  std::vector<QAction*> history_actions_;
  QMenu* popup_path_ = nullptr;
};

}  // namespace app

#endif  // TABULIX_SHELL_APP_MAIN_WINDOW_H_
