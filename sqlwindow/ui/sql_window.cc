/*
 * Builds the SQL query window: a server choice, Connect button and progress bar above one tab per
 * session, each tab a TSQLSessionPage that draws one TSQLSession of the workspace. A page keeps
 * only its widgets, a data source over the session's query and a text codec; user input is written
 * into the session and passed to the workspace. The workspace reports changes through OnChanged,
 * which leads to RefreshSession and the pages' Refresh, guarded so that redrawing does not echo
 * back as input. Start runs once from a timer after construction and opens the password vault, the
 * server list and the TSQLConnectCore; until then connect_ and list_ are null and the handlers
 * that need them return early. Printing and export go through the optional services in the
 * options, and their buttons stay disabled when a service is missing or there are no result rows.
 */
#include "sqlwindow/ui/sql_window.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "rtl/exceptions.h"
#include "rtl/strings.h"
#include "settings/program_folder.h"
#include "settings/reg_ini_file.h"
#include "shell/prompt_service.h"
#include "sqlwindow/ui/server_list_form.h"
#include "sqlwindow/ui/sql_image_resource.h"
#include "widgets/db_grid.h"
#include "widgets/db_navigator.h"
#include "widgets/prompts.h"
#include "widgets/record_view.h"
#include "widgets/resources.h"

namespace sqlwindow {
namespace {

QIcon Picture(const char* name) { return ToolPicture(name); }

using shell::TQuickExportKind;

// command is a plain function pointer, which the capture-free lambdas in kToolButtons convert to;
// it is called with the owning window.
struct ToolButtonDef {
  const char* name;
  const char* hint;
  const char* picture;
  void (*command)(TFrmSQLConnect& window);
};

// The tool bar of a session; nullptr entries are separators.
const ToolButtonDef kToolButtons[] = {
    {"FMTRun", "Execute Query (F5)", "BITMAP_PLAY_BUTTON", [](TFrmSQLConnect& w) { w.ExecuteQuery(); }},
    {nullptr, nullptr, nullptr, nullptr},
    {"FMTPrintResults", "Print Results", "BITMAP_PRINT", [](TFrmSQLConnect& w) { w.PrintResults(); }},
    {"FMTQuickExportCSV", "Quick Export to CSV", "BITMAP_EXPORT_TEXT",
     [](TFrmSQLConnect& w) { w.QuickExport(TQuickExportKind::Csv); }},
    {"FMTQuickExportHTML", "Quick Export to HTML", "BITMAP_EXPORT_HTML",
     [](TFrmSQLConnect& w) { w.QuickExport(TQuickExportKind::Html); }},
    {"FMTQuickExportExcel", "Quick Export to Excel", "BITMAP_EXPORT_EXCEL",
     [](TFrmSQLConnect& w) { w.QuickExport(TQuickExportKind::Sylk); }},
    {nullptr, nullptr, nullptr, nullptr},
    {"FMTSave", "Save Query (Ctrl+S)", "BITMAP_FILE_SAVE", [](TFrmSQLConnect& w) { w.SaveQuery(); }},
    {"FMTLoad", "Load SQL Script", "BITMAP_FILE_OPEN", [](TFrmSQLConnect& w) { w.LoadQuery(); }},
    {"FMTNew", "New Query (Ctrl+N)", "BITMAP_FILE_NEW", [](TFrmSQLConnect& w) { w.NewQuery(); }},
    {nullptr, nullptr, nullptr, nullptr},
};

struct ExportItem {
  const char* name;
  const char* caption;
  TQuickExportKind kind;
};
const ExportItem kExportItems[] = {
    {"FDBPMQuickExportHTML", "HTML", TQuickExportKind::Html},
    {"FDBPMQuickExportCSV", "CSV ( Comma Delimited )", TQuickExportKind::Csv},
    {"FDBPMQuickExportCFT", "Column Formatted Text", TQuickExportKind::ColumnText},
    {"FDBPMQuickExportSYLK", "Excel SYLK", TQuickExportKind::Sylk},
    {"FDBPMQuickExportTText", "Tabbed Text", TQuickExportKind::TabbedText},
};

// Turns the workspace's byte strings into display text through the given codec, keeping their
// order.
QStringList ToTexts(const widgets::TTableTextCodec& codec, const std::vector<std::string>& items) {
  QStringList texts;
  for (const std::string& item : items) texts << codec.ToText(item);
  return texts;
}

// Fills a combo box without firing its change signals.
void FillCombo(QComboBox* box, const QStringList& items, int index, bool enabled) {
  // The items are only replaced when they differ from what the box already shows, so an unchanged
  // list keeps its state; an index of -1 leaves nothing selected.
  QSignalBlocker block(box);
  QStringList current;
  for (int i = 0; i < box->count(); ++i) current << box->itemText(i);
  if (current != items) {
    box->clear();
    box->addItems(items);
  }
  box->setCurrentIndex(index);
  box->setEnabled(enabled);
}

}  // namespace

// ---- TSQLSessionPage ---------------------------------------------------------

TSQLSessionPage::TSQLSessionPage(TFrmSQLConnect& window, int index, QWidget* parent)
    : QWidget(parent), window_(window), index_(index) {
  // Pages are named from 1, like the session captions on their tabs.
  setObjectName(QString("SessionPage%1").arg(index + 1));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  BuildTopPanel();
  layout->addWidget(top_panel_);
  BuildToolBar();
  layout->addWidget(tool_bar_);
  BuildSplitter();
  layout->addWidget(splitter_, 1);
  layout->addWidget(BuildStatusBar());
  BuildBottomPanel();
  layout->addWidget(bottom_panel_);

  // The grid, navigator and record view all read the session's query through source_; the
  // destructor detaches them before source_ lets go of the query.
  source_.SetDataSet(&Core().Query());
  grid_->SetDataSource(&source_);
  navigator_->SetDataSource(&source_);
  record_view_ = std::make_unique<widgets::TwwRecordViewDialog>();
  record_view_->SetDataSource(&source_);
  record_view_->SetStyle(widgets::TRecordViewStyle::Horizontal);
  // Whenever the open dataset moves, its record number goes to the session's status and the status
  // bar is redrawn.
  source_.OnDataChange = [this](db::TDataSource&, db::TField*) {
    db::TDataSet* data = source_.DataSet();
    if (data != nullptr && data->Active()) {
      Core().status.SetRow(data->RecNo());
      ShowStatus();
    }
  };
  ConnectControls();
}

// The top panel: "DB:", "Table:", "Local Mode Only".
void TSQLSessionPage::BuildTopPanel() {
  top_panel_ = new QWidget(this);
  top_panel_->setObjectName("TopPanel");
  top_panel_->setFixedHeight(28);
  auto* top = new QHBoxLayout(top_panel_);
  top->setContentsMargins(20, 2, 4, 2);
  top->setSpacing(4);
  top->addWidget(new QLabel("DB:", top_panel_));
  databases_ = new QComboBox(top_panel_);
  databases_->setObjectName("CbxDatabase");
  databases_->setFixedWidth(200);
  top->addWidget(databases_);
  top->addSpacing(10);
  top->addWidget(new QLabel("Table:", top_panel_));
  tables_ = new QComboBox(top_panel_);
  tables_->setObjectName("CbxTable");
  tables_->setFixedWidth(150);
  top->addWidget(tables_);
  top->addSpacing(18);
  local_mode_ = new QCheckBox("Local Mode Only", top_panel_);
  local_mode_->setObjectName("CbxLocalMode");
  top->addWidget(local_mode_);
  top->addStretch(1);
}

// The tool bar with the "Path:" panel (shown in local mode).
void TSQLSessionPage::BuildToolBar() {
  tool_bar_ = new QToolBar(this);
  tool_bar_->setObjectName("ToolBar");
  tool_bar_->setIconSize(QSize(20, 20));
  tool_bar_->setFixedHeight(31);
  for (const ToolButtonDef& def : kToolButtons) {
    if (def.name == nullptr) {
      tool_bar_->addSeparator();
      continue;
    }
    auto* button = new QToolButton(tool_bar_);
    button->setObjectName(def.name);
    button->setToolTip(def.hint);
    button->setIcon(Picture(def.picture));
    button->setAutoRaise(true);
    button->setFixedSize(31, 29);
    // The function pointer is copied into the lambda, so each button calls its own table entry's
    // command on the window.
    auto* command = def.command;
    connect(button, &QToolButton::clicked, this, [this, command] { command(window_); });
    tool_bar_->addWidget(button);
  }
  path_panel_ = new QWidget(tool_bar_);
  path_panel_->setObjectName("PathPanel");
  auto* path = new QHBoxLayout(path_panel_);
  path->setContentsMargins(15, 0, 0, 0);
  path->setSpacing(15);
  path->addWidget(new QLabel("Path:", path_panel_));
  folders_ = new QComboBox(path_panel_);
  folders_->setObjectName("CbxPath");
  folders_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  path->addWidget(folders_, 1);
  browse_ = new QToolButton(path_panel_);
  browse_->setObjectName("SBtnBrowse");
  browse_->setIcon(Picture("BITMAP_FILE_OPEN"));
  browse_->setToolTip("Select a local folder containing your DBF files.");
  path->addWidget(browse_);
  // The path panel sits on the tool bar through an action that starts hidden; the action is stored
  // as a property so LayoutPathPanel can find it and show it only in local mode.
  QAction* path_action = tool_bar_->addWidget(path_panel_);
  path_panel_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  path_action->setVisible(false);
  path_panel_->setProperty("action", QVariant::fromValue(static_cast<QObject*>(path_action)));
}

// The statement's memo over the result grid.
void TSQLSessionPage::BuildSplitter() {
  splitter_ = new QSplitter(Qt::Vertical, this);
  splitter_->setObjectName("Splitter");
  splitter_->setHandleWidth(8);
  splitter_->setChildrenCollapsible(false);
  memo_ = new QPlainTextEdit(splitter_);
  memo_->setObjectName("SQLMemo");
  memo_->setMinimumHeight(31);  // the memo is never dragged to 30 pixels or less
  QFont mono("DejaVu Sans Mono");
  mono.setStyleHint(QFont::Monospace);
  memo_->setFont(mono);
  grid_ = new widgets::TwwDBGrid(splitter_);
  grid_->setObjectName("ResultGrid");
  grid_->SetReadOnly(true);
  grid_->SetTitleColor(QApplication::palette().color(QPalette::Button));
  grid_->SetTitleTextColor(QColor(0x00, 0x80, 0x00));
  QFont title_font = grid_->font();
  title_font.setBold(true);
  grid_->SetTitleFont(title_font);
  grid_->SetPopupMenu(window_.results_menu_);
  // Cells that are not highlighted get alternating backgrounds: odd rows a light green, even rows
  // white.
  grid_->OnCalcCellColors = [](db::TField*, const widgets::TCellState& state, QColor& background, QColor&, QFont&) {
    if (!state.Highlight) background = state.Row % 2 == 1 ? QColor(0xC0, 0xDC, 0xC0) : QColor(Qt::white);
  };
  // Entering a column stores its number in the session's status and redraws the status bar.
  grid_->OnColEnter = [this](int column) {
    Core().status.SetCol(column);
    ShowStatus();
  };
  // A double click opens the record view only while the dataset is open.
  grid_->OnDblClick = [this] {
    if (source_.DataSet() != nullptr && source_.DataSet()->Active()) record_view_->Execute();
  };
  splitter_->addWidget(memo_);
  splitter_->addWidget(grid_);
  // With these stretch factors a resize gives all extra height to the grid; 90 and 400 are only
  // the starting split.
  splitter_->setStretchFactor(0, 0);
  splitter_->setStretchFactor(1, 1);
  splitter_->setSizes({90, 400});
}

// The status bar's four panels.
QStatusBar* TSQLSessionPage::BuildStatusBar() {
  auto* status = new QStatusBar(this);
  status->setObjectName("StatusBar");
  status->setSizeGripEnabled(false);
  // Panel 0 takes the spare width; the panels show, in order, the message, exec time, rows and
  // row/column texts that ShowStatus sets.
  const int widths[] = {375, 125, 85, 50};
  for (int i = 0; i < 4; ++i) {
    status_[i] = new QLabel(status);
    status_[i]->setObjectName(QString("StatusPanel%1").arg(i));
    status_[i]->setMinimumWidth(widths[i]);
    status_[i]->setFrameShape(QFrame::StyledPanel);
    status_[i]->setFrameShadow(QFrame::Sunken);
    status->addWidget(status_[i], i == 0 ? 1 : 0);
  }
  return status;
}

// The bottom panel with the navigator.
void TSQLSessionPage::BuildBottomPanel() {
  bottom_panel_ = new QWidget(this);
  bottom_panel_->setObjectName("BottomPanel");
  auto* bottom = new QHBoxLayout(bottom_panel_);
  bottom->setContentsMargins(44, 4, 44, 4);
  navigator_ = new widgets::TwwDBNavigator(bottom_panel_);
  navigator_->setObjectName("Navigator");
  navigator_->SetVisibleButtons(widgets::kMoveButtons | widgets::NavButton(widgets::nbsPriorPage) |
                                widgets::NavButton(widgets::nbsNextPage));
  navigator_->SetFlat(false);
  navigator_->SetShowHint(true);
  bottom->addWidget(navigator_, 1);
}

// What the page's controls do.
void TSQLSessionPage::ConnectControls() {
  // While Refresh fills the combo the change is ignored; otherwise the chosen index is stored in
  // the session before the workspace reacts to it.
  connect(databases_, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int i) {
    if (refreshing_) return;
    Core().databases.index = i;
    window_.Workspace().DatabaseChanged(index_);
  });
  connect(tables_, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int i) {
    if (refreshing_) return;
    Core().tables.index = i;
    window_.Workspace().TableChanged(index_);
  });
  // clicked fires only on a user click, never on Refresh's setChecked; the workspace's local-mode
  // calls take no session index, so this page is made active first.
  connect(local_mode_, &QCheckBox::clicked, this, [this](bool checked) {
    window_.Workspace().SetActiveIndex(index_);
    window_.Workspace().LocalModeClick(checked);
    LayoutPathPanel();
  });
  connect(folders_, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int i) {
    // An index below 0 comes from an emptied combo and is ignored, as are changes made during
    // Refresh.
    if (refreshing_ || i < 0) return;
    window_.Workspace().SetActiveIndex(index_);
    window_.Workspace().LocalFolderChosen(window_.Codec().ToBytes(folders_->itemText(i)));
  });
  connect(browse_, &QToolButton::clicked, this, [this] {
    window_.Workspace().SetActiveIndex(index_);
    window_.Workspace().BrowseLocalFolder();
  });
  connect(memo_, &QPlainTextEdit::textChanged, this, [this] {
    // Each edit stores the memo's text in the session as bytes in this page's codec; Refresh's own
    // setPlainText is skipped by the guard.
    if (!refreshing_) Core().sql = text_codec_.ToBytes(memo_->toPlainText());
  });
}

// Every data-aware widget lets go of source_ before source_ lets go of the session's query, which
// the workspace owns.
TSQLSessionPage::~TSQLSessionPage() {
  grid_->SetDataSource(nullptr);
  navigator_->SetDataSource(nullptr);
  record_view_->SetDataSource(nullptr);
  source_.SetDataSet(nullptr);
}

// The page's index is the session's index in the workspace, and the session is looked up on every
// call instead of being held.
TSQLSession& TSQLSessionPage::Core() { return window_.Workspace().Session(index_); }

QToolButton* TSQLSessionPage::ToolButton(const QString& name) const { return tool_bar_->findChild<QToolButton*>(name); }

// The memo's text is converted to table bytes only as a trial; if that throws, the error is shown
// and the caller does not run the query.
bool TSQLSessionPage::CheckStatementText() {
  try {
    text_codec_.ToTableBytes(memo_->toPlainText());
    return true;
  } catch (const rtl::Exception& e) {
    widgets::ShowError(this, widgets::TTableTextCodec().ToText(e.Message()));
    return false;
  }
}

void TSQLSessionPage::LayoutPathPanel() {
  auto* action = qobject_cast<QAction*>(path_panel_->property("action").value<QObject*>());
  // The path panel is visible exactly when the session is in local mode.
  if (action != nullptr) action->setVisible(Core().local_mode);
}

void TSQLSessionPage::ShowStatus() {
  TSQLSession& s = Core();
  const QString texts[] = {QString::fromStdString(s.status.Message()), QString::fromStdString(s.status.ExecTime()),
                           QString::fromStdString(s.status.Rows()), QString::fromStdString(s.status.RowCol())};
  for (int i = 0; i < 4; ++i) {
    if (status_[i]->text() != texts[i]) status_[i]->setText(texts[i]);
  }
  // The message panel's tooltip carries the session's last error text.
  status_[0]->setToolTip(QString::fromStdString(s.last_error));
}

void TSQLSessionPage::Refresh() {
  // refreshing_ stays set until the end, so the memo's textChanged and the combo handlers ignore
  // every write made here.
  refreshing_ = true;
  TSQLSession& s = Core();
  const auto& codec = window_.Codec();
  const bool enabled = s.Enabled();
  FillCombo(databases_, ToTexts(codec, s.databases.items), s.databases.index, s.databases.enabled);
  // The table list stays usable in local mode even while the session is otherwise disabled.
  FillCombo(tables_, ToTexts(codec, s.tables.items), s.tables.index, enabled || s.local_mode);
  FillCombo(folders_, ToTexts(codec, s.folders.items), s.folders.index, true);
  {
    QSignalBlocker block(local_mode_);
    local_mode_->setChecked(s.local_mode);
  }
  const widgets::TTableTextCodec text_codec = widgets::TTableTextCodec::ForPage(s.TextCodePage());
  // For example, when the folder's tables move from page 1252 to 1251, the text on screen is
  // re-encoded into s.sql with the new codec before the memo is redrawn, so what the user sees
  // stays the same.
  if (!(text_codec == text_codec_)) {
    // The statement shown stays as it is, now held in the folder's page.
    if (!memo_->toPlainText().isEmpty()) s.sql = text_codec.ToBytes(memo_->toPlainText());
    text_codec_ = text_codec;
    grid_->SetCodec(text_codec);
    record_view_->SetCodec(text_codec);
  }
  QString sql = text_codec_.ToText(s.sql);
  if (memo_->toPlainText() != sql) memo_->setPlainText(sql);
  memo_->setEnabled(enabled);
  grid_->setEnabled(enabled);
  bottom_panel_->setEnabled(enabled);
  // Print and export need an enabled session with result rows and, in addition, their service.
  bool rows = enabled && s.HasResultRows();
  for (QToolButton* button : tool_bar_->findChildren<QToolButton*>()) {
    // findChildren also finds the path panel's browse button, which stays usable whatever the
    // session's state.
    if (button == browse_) continue;
    QString name = button->objectName();
    bool on = enabled;
    if (name.startsWith("FMTQuickExport")) on = rows && bool(window_.Services().QuickExport);
    if (name == "FMTPrintResults") on = rows && bool(window_.Services().PrintResults);
    button->setEnabled(on);
  }
  LayoutPathPanel();
  ShowStatus();
  refreshing_ = false;
}

// ---- TFrmSQLConnect ----------------------------------------------------------

TFrmSQLConnect::TFrmSQLConnect(TSQLWindowOptions options, QWidget* parent)
    : QDialog(parent), options_(std::move(options)) {
  setObjectName("FrmSQLConnect");
  setWindowTitle("SQL Query Analyzer");
  resize(900, 640);
  // The settings file is made here for the server list form that ServerOptionsClick opens.
  reg_ = std::make_unique<settings::TRegIniFile>();

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 0, 4, 4);

  // Main menu.
  auto* menu_bar = new QMenuBar(this);
  menu_bar->setObjectName("MainMenu1");
  QMenu* file = menu_bar->addMenu("&File");
  new_query_ = file->addAction("&New Query", this, [this] { NewQuery(); });
  new_query_->setObjectName("MenuItemNewQuery");
  new_query_->setShortcut(QKeySequence("Ctrl+N"));
  save_query_ = file->addAction("&Save Query", this, [this] { SaveQuery(); });
  save_query_->setObjectName("MenuItemSaveQuery");
  save_query_->setShortcut(QKeySequence("Ctrl+S"));
  execute_query_ = file->addAction("&Execute Query", this, [this] { ExecuteQuery(); });
  execute_query_->setObjectName("MenuItemExecuteQuery");
  execute_query_->setShortcut(QKeySequence("F5"));
  file->addSeparator();
  QAction* exit = file->addAction("E&xit", this, [this] { close(); });
  exit->setObjectName("MenuItemExit");
  menu_bar->addMenu("Help");
  layout->setMenuBar(menu_bar);

  // Panel1: the server choice.
  auto* panel = new QWidget(this);
  panel->setObjectName("Panel1");
  panel->setFixedHeight(80);
  auto* panel_layout = new QHBoxLayout(panel);
  auto* group = new QGroupBox("Please select a SQL Server name: ", panel);
  group->setObjectName("GroupBox1");
  auto* group_layout = new QHBoxLayout(group);
  server_selection_ = new QComboBox(group);
  server_selection_->setObjectName("CbxServerSelection");
  server_selection_->setFixedWidth(300);
  group_layout->addWidget(server_selection_);
  server_options_ = new QToolButton(group);
  server_options_->setObjectName("SBtnServerOptions");
  server_options_->setToolTip("Server Options");
  server_options_->setIcon(Picture("BITMAP_SETTINGS"));
  group_layout->addWidget(server_options_);
  connect_button_ = new QPushButton("Connect", group);
  connect_button_->setObjectName("BtnConnect");
  connect_button_->setToolTip("Connect to selected Zorvan SQL Server...");
  connect_button_->setIcon(Picture("BITMAP_PLAY_BUTTON"));
  group_layout->addWidget(connect_button_);
  group_layout->addSpacing(12);
  // Labelled and showing its percentage, so that it never reads as an empty text box.
  auto* progress_label = new QLabel("Progress:", group);
  progress_label->setObjectName("LblProgress");
  group_layout->addWidget(progress_label);
  progress_ = new QProgressBar(group);
  progress_->setObjectName("ProgressBar1");
  progress_->setRange(0, 100);
  progress_->setValue(0);
  progress_->setTextVisible(true);
  progress_->setFormat("%p%");
  progress_label->setBuddy(progress_);
  group_layout->addWidget(progress_, 1);
  panel_layout->addWidget(group);
  layout->addWidget(panel);

  pages_ = new QTabWidget(this);
  pages_->setObjectName("MainPageControl");
  layout->addWidget(pages_, 1);

  BuildPopupMenu();

  connect(server_selection_, qOverload<int>(&QComboBox::activated), this, [this](int i) { ServerSelectionChange(i); });
  connect(server_options_, &QToolButton::clicked, this, [this] { ServerOptionsClick(); });
  connect(connect_button_, &QPushButton::clicked, this, [this] { ConnectClick(); });
  connect(pages_, &QTabWidget::currentChanged, this, [this](int i) {
    workspace_.SetActiveIndex(i);
    RefreshMenu();
  });

  // The connection's progress drives the bar.
  tableaccess::TZorvanConnection& connection = workspace_.Holder().Connection();
  // The minimum and maximum are changed only by positive values, and the position wraps at the
  // maximum: with a maximum of 100, a position of 250 shows 50.
  auto progress = [this](int32_t min, int32_t max, int32_t position) {
    if (min > 0) progress_->setMinimum(min);
    if (max > 0) progress_->setMaximum(max);
    progress_->setValue(progress_->maximum() > 0 ? position % progress_->maximum() : position);
  };
  // Reading progress and server progress both drive the same bar.
  connection.OnReadProgress = [progress](tableaccess::TZrTRVSocket&, int32_t min, int32_t max, int32_t position) {
    progress(min, max, position);
  };
  connection.OnServerProgress = [progress](tableaccess::TZrTRVSocket&, tableaccess::TxProgressStatus, int32_t min,
                                           int32_t max, int32_t position) { progress(min, max, position); };

  // The connection's idle poll (server messages, a server shutting down)
  // runs from the event loop while the connection asks for it.
  auto* poll = new QTimer(this);
  poll->setObjectName("PollTimer");
  poll->setInterval(tableaccess::TZorvanConnection::PollInterval());
  connect(poll, &QTimer::timeout, this, [this] { workspace_.Holder().Connection().PollTimer(); });
  // The connection switches the poll timer on and off; the destructor clears this callback first
  // because it holds poll, which is deleted with the window.
  connection.OnPollTimerChange = [poll](bool enabled) {
    if (enabled) poll->start();
    else poll->stop();
  };

  workspace_.OnChanged = [this](int session) { RefreshSession(session); };
  // Pending events other than user input are processed, so the window keeps drawing during long
  // work without taking clicks or keys.
  workspace_.OnProcessEvents = [] { QApplication::processEvents(QEventLoop::ExcludeUserInputEvents); };

  // The folder and file name of the main window's table.
  if (!options_.table_path.empty()) {
    // For example "/data/orders.dbf" gives the folder "/data/", trimmed to "/data", and the name
    // "orders.dbf"; the size check keeps a root "/" whole.
    workspace_.local_folder = rtl::ExtractFilePath(options_.table_path);
    if (workspace_.local_folder.size() > 1) workspace_.local_folder.pop_back();
    workspace_.current_table_name = rtl::ExtractFileName(options_.table_path);
  }
  workspace_.Holder().SetLocalFolder(workspace_.local_folder);
  // The first session and its page exist from the start; the menu stays disabled until Start and
  // RefreshMenu decide.
  AddPage(workspace_.AddSession());
  for (QAction* action : {new_query_, save_query_, execute_query_}) action->setEnabled(false);
  // Start runs from the event loop after the constructor returns, and started_ makes sure it runs
  // only once.
  QTimer::singleShot(10, this, [this] { Start(); });
}

TFrmSQLConnect::~TFrmSQLConnect() {
  // Cleared first, so the connection cannot start or stop the poll timer while the window is torn
  // down.
  workspace_.Holder().Connection().OnPollTimerChange = nullptr;
  // The pages let go of the queries before the workspace frees them.
  for (TSQLSessionPage* page : pages_list_) delete page;
  // The workspace callbacks are cleared next, since they capture this window.
  pages_list_.clear();
  workspace_.OnChanged = nullptr;
  workspace_.OnProcessEvents = nullptr;
}

void TFrmSQLConnect::BuildPopupMenu() {
  results_menu_ = new QMenu(this);
  results_menu_->setObjectName("ResultsPopupMenu");
  QMenu* grid = results_menu_->addMenu("Export Grid");
  grid->setObjectName("FDBPMExportGrid");
  for (const ExportItem& item : kExportItems) {
    QAction* action = grid->addAction(item.caption);
    action->setObjectName(item.name);
    const TQuickExportKind kind = item.kind;
    connect(action, &QAction::triggered, this, [this, kind] { QuickExport(kind); });
  }
  // Whether the Export Grid submenu is usable is worked out each time the menu opens, from the
  // active session's rows and the export service.
  connect(results_menu_, &QMenu::aboutToShow, this, [this, grid] {
    bool rows = workspace_.SessionCount() > 0 && workspace_.ActivePage().Enabled() &&
                workspace_.ActivePage().HasResultRows();
    grid->setEnabled(rows && bool(options_.services.QuickExport));
  });
}

void TFrmSQLConnect::Start() {
  if (started_) return;
  started_ = true;
  // Any open connection is closed before the server list is loaded.
  if (workspace_.Holder().IsConnected()) workspace_.Holder().Connection().SetActive(false);
  // Empty folders in the options fall back to the program's data folder and to the configuration
  // folder.
  std::string folder = options_.list_folder.empty() ? settings::ProgramDataFolder() + "data/" : options_.list_folder;
  std::string vault = options_.vault_folder.empty() ? settings::ConfigFolder() + "Tabulix/" : options_.vault_folder;
  vault_ = TPasswordVault::Open(vault);
  list_ = std::make_unique<TServerList>(folder, *vault_);
  std::string error;
  // A failure to open the list is shown, and the window carries on with the list as it is.
  if (!list_->Open(error)) shell::MessageDlg(error, shell::mtError, shell::mbOK);
  connect_ = std::make_unique<TSQLConnectCore>(workspace_, *list_);
  // The active session's widgets stay disabled until a server is connected.
  workspace_.EnableWidgets(workspace_.ActiveIndex(), false);
  connect_->ReloadNames();
  {
    QSignalBlocker block(server_selection_);
    server_selection_->clear();
    server_selection_->addItems(ToTexts(codec_, connect_->Names()));
    server_selection_->setCurrentIndex(connect_->Selection());
  }
  // Only a real selection is applied; -1 leaves the definition unchosen.
  if (connect_->Selection() >= 0) ServerSelectionChange(connect_->Selection());
  RefreshMenu();
}

TSQLSessionPage* TFrmSQLConnect::Page(int index) const {
  // Returns nullptr outside the range of pages.
  return index >= 0 && index < static_cast<int>(pages_list_.size()) ? pages_list_[static_cast<size_t>(index)] : nullptr;
}

void TFrmSQLConnect::AddPage(int index) {
  // can_print and can_export follow whether the services are set, and are updated before each page
  // is built.
  workspace_.can_print = bool(options_.services.PrintResults);
  workspace_.can_export = bool(options_.services.QuickExport);
  auto* page = new TSQLSessionPage(*this, index, pages_);
  pages_list_.push_back(page);
  int tab = pages_->addTab(page, QString::fromStdString(TSQLWorkspace::SessionCaption(index)));
  // The second, fourth ... session tabs are drawn highlighted.
  if (tab % 2 == 1) pages_->tabBar()->setTabTextColor(tab, QColor(0x00, 0x00, 0x80));
  page->Refresh();
}

void TFrmSQLConnect::RefreshSession(int session) {
  // A negative session number redraws every page.
  if (session < 0) {
    for (TSQLSessionPage* page : pages_list_) page->Refresh();
  } else if (TSQLSessionPage* page = Page(session)) {
    page->Refresh();
  }
  RefreshMenu();
}

void TFrmSQLConnect::RefreshMenu() {
  bool connected = workspace_.Connected();
  // New Query needs a connection; Save and Execute also work when the active session is in local
  // mode.
  bool local = workspace_.SessionCount() > 0 && workspace_.ActivePage().local_mode;
  new_query_->setEnabled(connected);
  save_query_->setEnabled(connected || local);
  execute_query_->setEnabled(connected || local);
  // Before Start runs connect_ is null and the Connect caption is left unchanged.
  if (connect_) connect_button_->setText(QString::fromStdString(connect_->ConnectCaption()));
}

void TFrmSQLConnect::ServerSelectionChange(int index) {
  if (!connect_) return;
  connect_->ChooseDefinition(index);
  connect_button_->setText(QString::fromStdString(connect_->ConnectCaption()));
  RefreshSession(-1);
}

void TFrmSQLConnect::ServerOptionsClick() {
  if (!list_) return;
  std::string shown;
  {
    // The form lives in its own scope, so it is destroyed before the list is reloaded from disk.
    TFrmSQLConnectServerMgr form(*list_, *reg_, this);
    form.SelectDefinition(connect_->Selection());
    form.exec();
    // The name of the definition shown last, or empty when none was selected.
    shown = form.Manager().Selected() >= 0 ? form.Manager().buffer.name : std::string();
  }
  std::string error;
  list_->Reload(error);
  connect_->ReloadNames();
  // The definition the manager showed last becomes the choice.
  int index = list_->IndexOf(shown);
  // If that name is no longer in the list, for example after a delete, the previous selection is
  // kept.
  if (index < 0) index = connect_->Selection();
  {
    QSignalBlocker block(server_selection_);
    server_selection_->clear();
    server_selection_->addItems(ToTexts(codec_, connect_->Names()));
    server_selection_->setCurrentIndex(index);
  }
  if (index >= 0) ServerSelectionChange(index);
}

void TFrmSQLConnect::ConnectClick() {
  if (!connect_) return;
  // The core is handed a way to open the server options dialog for the cases in which it needs
  // one.
  connect_->ConnectClick([this] { ServerOptionsClick(); });
  connect_button_->setText(QString::fromStdString(connect_->ConnectCaption()));
  RefreshSession(-1);
}

void TFrmSQLConnect::ExecuteQuery() {
  if (workspace_.SessionCount() == 0 || !workspace_.ActivePage().Enabled()) return;
  // The memo's text must convert to table bytes before the workspace is asked to run it.
  if (TSQLSessionPage* page = Page(workspace_.ActiveIndex()); page != nullptr && !page->CheckStatementText()) return;
  workspace_.ExecuteQuery();
  RefreshSession(workspace_.ActiveIndex());
}

void TFrmSQLConnect::NewQuery() {
  int index = workspace_.AddSession();
  AddPage(index);
  // As the workspace's NewSession does, with the page in place first.
  workspace_.SetActiveIndex(index);
  // The tab is switched after the session is made active, so that currentChanged sets the same
  // index.
  pages_->setCurrentIndex(index);
  workspace_.EnableWidgets(index, workspace_.Connected());
  workspace_.RefreshDatabaseLists(index);
  workspace_.RefreshTableLists(index);
  workspace_.Session(index).status.SetMessage("New query session created.");
  RefreshSession(index);
}

void TFrmSQLConnect::SaveQuery() { workspace_.SaveScript(); }
void TFrmSQLConnect::LoadQuery() { workspace_.LoadScript(); }

void TFrmSQLConnect::PrintResults() {
  if (!options_.services.PrintResults || workspace_.SessionCount() == 0) return;
  TSQLSession& s = workspace_.ActivePage();
  if (!s.HasResultRows()) return;
  // The dataset is printed under the table name "[Custom SQL Query]".
  options_.services.PrintResults(s.Query(), "[Custom SQL Query]", this);
}

void TFrmSQLConnect::QuickExport(TQuickExportKind kind) {
  if (!options_.services.QuickExport || workspace_.SessionCount() == 0) return;
  if (!workspace_.ActivePage().HasResultRows()) return;
  // The active session has result rows by this point, so the active page and its grid are expected
  // to exist.
  options_.services.QuickExport(*Page(workspace_.ActiveIndex())->Grid(), kind, this);
}

void TFrmSQLConnect::closeEvent(QCloseEvent* event) {
  // The session data is closed before the connection is dropped.
  workspace_.CloseSessionData();
  if (workspace_.Holder().IsConnected()) workspace_.Holder().Connection().SetActive(false);
  QDialog::closeEvent(event);
}

void ShowSQLQueryAnalyzer(QWidget* parent, TSQLWindowOptions options) {
  // The window lives on the stack and exec blocks until it closes, so the options are moved into
  // it and freed with it.
  TFrmSQLConnect window(std::move(options), parent);
  window.exec();
}

}  // namespace sqlwindow
