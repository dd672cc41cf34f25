// TFrmMain: construction, the actions by name, start-up and closing, the
// grid's look, and the keys.  The menus, the popups, the pages, the view
// and the commands have files of their own (main_window_*.cc).
#include "shell/app/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <algorithm>
#include <filesystem>

#include "settings/tabulix_settings.h"
#include "shell/app/formulas_page_widget.h"
#include "shell/app/main_window_parts.h"
#include "shell/app/print_commands.h"
#include "shell/file_history.h"
#include "shell/small_routines.h"
#include "widgets/about_box.h"
#include "widgets/db_navigator.h"
#include "widgets/prompts.h"
#include "widgets/record_view.h"
#include "widgets/resources.h"
#include "widgets/screen_fit.h"

namespace app {

namespace fs = std::filesystem;
using settings::ReadSetting;
using namespace main_window_parts;

TFrmMain::TFrmMain(std::vector<std::string> arguments, QWidget* parent)
    : QMainWindow(parent), arguments_(std::move(arguments)) {
  setObjectName("FrmMain");
  setWindowTitle("Tabulix PRO");
  resize(1060, 680);
  // A window narrower than 450 pixels cannot be made by resizing.
  setMinimumWidth(450);
  core_ = std::make_unique<TMainCore>(*this);
  BuildPages();
  grid_columns_ = std::make_unique<TMainGridColumns>(*grid_, core_->DBFDataSource());
  BuildBottomPanel();
  BuildMenus();
  BuildToolBar();
  BuildPopups();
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
  if (grid_ != nullptr) grid_->SetDataSource(nullptr);
  if (navigator_ != nullptr) navigator_->SetDataSource(nullptr);
  if (record_view_ != nullptr) record_view_->SetDataSource(nullptr);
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
  pages_->setTabVisible(kPageMemos, false);
  command_line_ = ParseCommandLine(arguments_);
  startup_table_ = core_->StartupPrepare(command_line_.TablePath);
  PlaceWindow();
  ApplyGridSettings();
  pages_->show();
  Refresh(kPartAll);
  if (!startup_table_.empty() && fs::is_regular_file(startup_table_)) {
    QTimer::singleShot(0, this, [this] { TimerOpenTableTimer(); });
  } else {
    TimerOpenTableTimer();
  }
}

void TFrmMain::TimerOpenTableTimer() {
  FocusSearchEdit();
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

void TFrmMain::ApplyGridSettings() { ApplyGridLook(ReadGridLook(core_->RegIni())); }

void TFrmMain::ApplyGridLook(const TGridLook& look) {
  look_ = look;
  QFont font(P(look.FontName), look.FontSize > 0 ? look.FontSize : 8);
  if (grid_->font() != font) grid_->setFont(font);
  QFont title = font;
  title.setBold(look.TitleFontBold);
  grid_->SetTitleFont(title);
  widgets::TwwGridOptions options = grid_->Options();
  auto set = [&options](widgets::TwwGridOptions bit, bool on) { options = on ? options | bit : options & ~bit; };
  set(widgets::dgEditing, look.AllowEditing);
  set(widgets::dgMultiSelect, look.AllowMultipleRowSelection);
  set(widgets::dgRowLines, look.ShowRowLines);
  set(widgets::dgColLines, look.ShowColLines);
  set(widgets::dgTrailingEllipsis, look.ShowTrailingEllipsis);
  if (options != grid_->Options()) grid_->SetOptions(options);
  grid_->SetEnterToTab(look.ConvertEnterToTab);
  grid_->SetTitleAlignment(look.TitleAlignment == 1   ? Qt::AlignRight
                           : look.TitleAlignment == 2 ? Qt::AlignHCenter
                                                      : Qt::AlignLeft);
  if (grid_->ShowMemoInGrid() != look.ShowMemoInGrid) grid_->SetShowMemoInGrid(look.ShowMemoInGrid);
  grid_->SetDisableMemoDialog(look.DisableMemoDialog);
  record_view_->SetStyle(look.RecordViewStyle == 0 ? widgets::TRecordViewStyle::Vertical
                                                   : widgets::TRecordViewStyle::Horizontal);
  QFont label = font;
  label.setBold(look.RecordViewLabelFontBold);
  record_view_->SetLabelFont(label);
  record_view_->SetMemoLines(look.RecordViewLinesPerMemo);
  QList<QIcon> images;
  const QColor colors[] = {QColor(40, 90, 170), QColor(40, 130, 60), QColor(170, 50, 40), QColor(110, 60, 150),
                           QColor(100, 100, 110)};
  const char* const letters[] = {"C", "L", "N", "D", "M"};
  if (look.ShowTitleImages) {
    for (int i = 0; i < 5; ++i) images.push_back(LetterIcon(letters[i], colors[i]));
  }
  grid_->SetTitleImages(images);
  RefreshSearchColor();
  grid_->viewport()->update();
}

// ---------------------------------------------------------------- keys

void TFrmMain::keyPressEvent(QKeyEvent* event) { QMainWindow::keyPressEvent(event); }

void TFrmMain::GridKeyDown(QKeyEvent* event, bool& handled) {
  const Qt::KeyboardModifiers mods = event->modifiers();
  auto click = [this](const char* name) {
    if (QAction* a = Action(name); a != nullptr && a->isEnabled()) a->trigger();
  };
  switch (event->key()) {
    case Qt::Key_Delete:
      if (mods & (Qt::ControlModifier | Qt::ShiftModifier)) {
        FlipDeletedFlags((mods & Qt::ShiftModifier) != 0);
        handled = true;
      }
      break;
    case Qt::Key_F2: navigator_->BtnClick(widgets::nbsFilterDialog); handled = true; break;
    case Qt::Key_F3: ShowRecordView(); handled = true; break;
    case Qt::Key_F4: navigator_->BtnClick(widgets::nbsLocateDialog); handled = true; break;
    case Qt::Key_F5: navigator_->BtnClick(widgets::nbsSearchDialog); handled = true; break;
    case Qt::Key_S:
      if (mods & Qt::ControlModifier) {
        navigator_->BtnClick(widgets::nbsSearchDialog);
        handled = true;
      }
      break;
    case Qt::Key_F6: click("BtnFASTIndex"); handled = true; break;
    case Qt::Key_F7: click("BtnCalculateFunctions"); handled = true; break;
    case Qt::Key_F8: click("BtnUpdateMultipleRecords"); handled = true; break;
    case Qt::Key_Space:
      if (!ReadSetting(core_->RegIni(), settings::kGridAllowEditing) && !grid_->EditorMode()) {
        grid_->ToggleSelectRecord();
        handled = true;
      }
      break;
    default: break;
  }
}

bool TFrmMain::eventFilter(QObject* watched, QEvent* event) {
  if (watched == search_edit_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    bool handled = false;
    SearchKeyDown(key, handled);
    if (handled) return true;
  }
  return QMainWindow::eventFilter(watched, event);
}

void TFrmMain::SearchKeyDown(QKeyEvent* event, bool& handled) {
  db::TDataSet* ds = core_->TableOpen() ? &core_->DBFTable() : nullptr;
  const Qt::KeyboardModifiers mods = event->modifiers();
  widgets::Guarded(this, [&] {
    switch (event->key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter:
        handled = true;
        if (ds != nullptr) ShowRecordView();
        break;
      case Qt::Key_PageUp:
        if (ds != nullptr) ds->MoveBy(-10);
        handled = true;
        break;
      case Qt::Key_PageDown:
        if (ds != nullptr) ds->MoveBy(10);
        handled = true;
        break;
      case Qt::Key_Up:
        if (ds != nullptr && !ds->Bof()) ds->Prior();
        handled = true;
        break;
      case Qt::Key_Down:
        if (ds != nullptr && !ds->Eof()) ds->Next();
        handled = true;
        break;
      case Qt::Key_F:
        if (mods & Qt::ControlModifier) {
          grid_->setFocus();
          handled = true;
        }
        break;
      case Qt::Key_M:
        if ((mods & Qt::AltModifier) && ds != nullptr) {
          grid_->ToggleSelectRecord();
          handled = true;
        }
        break;
      case Qt::Key_End:
        if ((mods & Qt::ControlModifier) && ds != nullptr) {
          grid_->ToggleSelectRecord();
          handled = true;
        }
        break;
      default: break;
    }
  });
  if (handled && event->key() == Qt::Key_Up) {
    search_edit_->setCursorPosition(static_cast<int>(shell::AllTrimSpaces(B(search_edit_->text())).size()));
  }
}

void TFrmMain::FocusSearchEdit() {
  search_edit_->setFocus();
  search_edit_->setCursorPosition(static_cast<int>(T(shell::AllTrimSpaces(B(search_edit_->text()))).size()));
}

}  // namespace app
