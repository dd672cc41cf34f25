// TFrmMain: construction, the actions by name, start-up and closing.  The
// menus, the pages, the view and the commands have files of their own
// (main_window_*.cc); the Data page's grid, popups and keys are
// TDataPageWidget's (data_page_widget.h).
#include "shell/app/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <algorithm>
#include <array>
#include <filesystem>

#include "settings/tabulix_settings.h"
#include "shell/app/data_page_widget.h"
#include "shell/app/formulas_page_widget.h"
#include "shell/app/print_commands.h"
#include "shell/file_history.h"
#include "widgets/about_box.h"
#include "widgets/prompts.h"
#include "widgets/screen_fit.h"

namespace app {

namespace fs = std::filesystem;
using settings::ReadSetting;

TFrmMain::TFrmMain(std::vector<std::string> arguments, QWidget* parent)
    : QMainWindow(parent), arguments_(std::move(arguments)) {
  setObjectName("FrmMain");
  setWindowTitle("Tabulix PRO");
  resize(1060, 680);
  // A window narrower than 450 pixels cannot be made by resizing.
  setMinimumWidth(450);
  core_ = std::make_unique<TMainCore>(*this);
  BuildPages();
  BuildBottomPanel();
  BuildMenus();
  BuildToolBar();
  BuildPathPopup();
  statusBar()->setObjectName("StatusBar1");
  for (int i = 0; i < 3; ++i) {
    status_[i] = new QLabel(this);
    status_[i]->setObjectName(QString("StatusBar1Panel%1").arg(i));
    status_[i]->setFrameShape(QFrame::StyledPanel);
    status_[i]->setFrameShadow(QFrame::Sunken);
  }
  status_[0]->setMinimumWidth(125);
  status_[2]->setMinimumWidth(100);
  statusBar()->addWidget(status_[0]);
  statusBar()->addWidget(status_[1], 1);
  statusBar()->addWidget(status_[2]);
  entries_.ShowAboutBox = [this] { widgets::ShowAboutBox(this); };
  InstallPrintCommands(*this);
  // The features are installed by the program's start-up (pieces.h).
  EntriesChanged();
  Refresh(kPartAll);
}

TFrmMain::~TFrmMain() {
  // The grid and the dialogs let go of the data source before the core goes.
  if (data_page_ != nullptr) data_page_->ReleaseDataSource();
}

QAction* TFrmMain::Action(const std::string& name) const {
  auto it = actions_.find(name);
  return it == actions_.end() ? nullptr : it->second;
}

QWidget* TFrmMain::Page(int page) const {
  return findChild<QWidget*>(QString::fromLatin1(
      std::array<const char*, 6>{"TabSheetData", "TabSheetExpressions", "TabSheetFields", "TabSheetIndexInfo",
                                 "TabSheetHexView", "TabSheetBlobMgr"}[static_cast<std::size_t>(std::clamp(page, 0, 5))]));
}

QAction* TFrmMain::MakeAction(const std::string& name, const QString& caption, std::function<void()> handler,
                              bool piece) {
  auto* action = new QAction(caption, this);
  action->setObjectName(QString::fromStdString(name));
  if (handler) {
    connect(action, &QAction::triggered, this, [this, handler] {
      widgets::Guarded(this, handler);
    });
  }
  if (piece || !handler) action->setEnabled(false);
  actions_[name] = action;
  return action;
}

void TFrmMain::Bind(const std::string& name, std::function<void()> handler) {
  QAction* action = Action(name);
  if (action == nullptr) return;
  connect(action, &QAction::triggered, this, [this, handler] { widgets::Guarded(this, handler); });
}

QAction* TFrmMain::MakePageAction(const std::string& name, const QString& caption, std::function<void()> run,
                                  std::function<bool()> piece) {
  QAction* action = MakeAction(name, caption, std::move(run), bool(piece));
  if (piece) piece_of_[name] = std::move(piece);
  return action;
}

void TFrmMain::NamePageAction(const std::string& name, QAction* action) { actions_[name] = action; }

bool TFrmMain::PieceAvailable(const std::string& name) const {
  auto it = piece_of_.find(name);
  return it == piece_of_.end() || it->second();
}

// ---------------------------------------------------------------- start-up and closing

void TFrmMain::Start() {
  QTimer::singleShot(0, this, [this] { StartupTimerTimer(); });
}

void TFrmMain::StartupTimerTimer() {
  pages_->hide();
  pages_->setCurrentIndex(kPageData);
  ShowMemosTab(false);
  command_line_ = ParseCommandLine(arguments_);
  startup_table_ = core_->StartupPrepare(command_line_.TablePath);
  PlaceWindow();
  data_page_->ApplyLook(ReadGridLook(core_->RegIni()));
  pages_->show();
  Refresh(kPartAll);
  if (!startup_table_.empty() && fs::is_regular_file(startup_table_)) {
    QTimer::singleShot(0, this, [this] { TimerOpenTableTimer(); });
  } else {
    TimerOpenTableTimer();
  }
}

void TFrmMain::TimerOpenTableTimer() {
  data_page_->FocusSearchEdit();
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  widgets::Guarded(this, [&] { core_->StartupOpen(startup_table_); });
  SetActivePage(core_->TableOpen() ? ActivePage() : kPageData);
  BuildHistoryMenu();
  // Widths saved by an older run may be below the columns' minimums.
  const int formula = std::max(kFormulaColumnMinimum, ReadSetting(core_->RegIni(), settings::kExpressionPanelFormulaWidth));
  const int result = std::max(kResultColumnMinimum, ReadSetting(core_->RegIni(), settings::kExpressionPanelResultWidth));
  formulas_page_->SetColumnWidths(formula, result);
  pages_->show();
  Refresh(kPartAll);
  startup_finished_ = true;
  emit startupFinished();
}

void TFrmMain::PlaceWindow() {
  QScreen* screen = this->screen() != nullptr ? this->screen() : QApplication::primaryScreen();
  const QRect area = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1280, 1024);
  if (command_line_.ScreenForm) {
    // A second instance sits a little below and right of the one that
    // started it; a position that did not convert leaves it where it is.
    // The numbers are the other window's frame: this window's frame goes
    // there (not its own area, which would put its title bar over the
    // other's), inside the screen.
    if (command_line_.PositionValid) widgets::PlaceFrame(*this, QPoint(command_line_.Left + 30, command_line_.Top + 30));
    return;
  }
  // The bounds are those of the window's own area (without the frame the
  // window manager adds), saved and restored alike, so the window comes back
  // where it was whatever the frame and whenever the manager adds it.
  const QRect inner = geometry();
  const shell::TWindowBounds current{inner.x(), inner.y(), inner.width(), inner.height()};
  const shell::TWindowBounds placed =
      shell::PlaceWindow(shell::ReadWindowBounds(core_->RegIni(), current), current, area.width(), area.height());
  if (placed.Left != inner.x() || placed.Top != inner.y() || placed.Width != inner.width() ||
      placed.Height != inner.height()) {
    setGeometry(placed.Left, placed.Top, placed.Width, placed.Height);
  }
}

void TFrmMain::closeEvent(QCloseEvent* event) {
  widgets::Guarded(this, [&] {
    // Only a page that was laid out has widths worth keeping.
    const QList<int> sizes = formulas_page_->ColumnWidths();
    core_->CloseTableOnExit(sizes.value(0), sizes.value(1));
    const QRect inner = geometry();
    shell::SaveWindowBounds(core_->RegIni(), {inner.x(), inner.y(), inner.width(), inner.height()});
  });
  event->accept();
}

void TFrmMain::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  if (core_ && core_->TableOpen()) core_->ShowTablePath();
}

void TFrmMain::EntriesChanged() {
  RefreshControls();
  formulas_page_->Refresh();
}

widgets::TwwDBGrid* TFrmMain::DataGrid() const { return data_page_->Grid(); }
const TGridLook& TFrmMain::GridLook() const { return data_page_->Look(); }
void TFrmMain::ApplyGridLook(const TGridLook& look) { data_page_->ApplyLook(look); }

}  // namespace app
