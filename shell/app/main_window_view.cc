// TFrmMain as the core's TMainView: what the window tells the core, and
// how it shows what the core holds.
#include "shell/app/main_window.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QTableWidget>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "shell/app/fields_page_widget.h"
#include "shell/app/formulas_page_widget.h"
#include "shell/app/hex_page_widget.h"
#include "shell/app/indexes_page_widget.h"
#include "shell/app/main_window_parts.h"
#include "shell/app/memos_page_widget.h"
#include "widgets/db_navigator.h"
#include "widgets/prompts.h"

namespace app {

using namespace main_window_parts;

// ---------------------------------------------------------------- the view

int TFrmMain::ActivePage() { return pages_->currentIndex(); }

void TFrmMain::SetActivePage(int page) {
  if (page < 0 || page >= kPageCount) return;
  if (page == kPageMemos && !pages_->isTabVisible(kPageMemos)) page = kPageData;
  if (pages_->currentIndex() != page) pages_->setCurrentIndex(page);
}

std::string TFrmMain::SearchText() { return B(search_edit_->text()); }

void TFrmMain::SetSearchText(const std::string& text) {
  if (B(search_edit_->text()) != text) search_edit_->setText(T(text));
}

bool TFrmMain::Caps() { return caps_->isChecked(); }
void TFrmMain::SetCaps(bool value) { caps_->setChecked(value); }
int TFrmMain::FixedCols() { return grid_->FixedCols(); }
void TFrmMain::SetFixedCols(int count) { grid_->SetFixedCols(std::clamp(count, 0, 9)); }
shell::TGridColumns* TFrmMain::GridColumns() { return grid_columns_.get(); }

std::vector<db::TBookmark> TFrmMain::SelectedRows() { return grid_->SelectedList(); }
void TFrmMain::ClearSelection() { grid_->UnselectAll(); }

bool TFrmMain::PathFits(const std::string& text) {
  return QFontMetrics(path_panel_->font()).horizontalAdvance(P(text)) <= width() - 20 - gauge_->width() * gauge_->isVisible();
}

void TFrmMain::ProcessEvents() { QApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }

void TFrmMain::Refresh(unsigned parts) {
  if (refreshing_) return;
  refreshing_ = true;
  if (parts & kPartPathPanel) path_panel_->setText(P(core_->PathPanelText()));
  if (parts & kPartStatus) RefreshStatus();
  if (parts & kPartFields) fields_page_->Refresh();
  if (parts & kPartIndexes) RefreshIndexes();
  if (parts & kPartHex) hex_page_->Refresh();
  if (parts & kPartMemos && memos_page_->Refresh()) pages_->setTabVisible(kPageMemos, memos_page_->HasTabs());
  if (parts & kPartFormulas) formulas_page_->Refresh();
  if (parts & kPartControls) RefreshControls();
  if (parts & kPartGrid) RefreshGridLook();
  if (parts & kPartSearch) RefreshSearchColor();
  if (parts & kPartGauge) {
    gauge_->setVisible(core_->GaugeVisible());
    gauge_->setMaximum(core_->GaugeMax());
    gauge_->setValue(std::min(core_->GaugePosition(), core_->GaugeMax()));
  }
  refreshing_ = false;
}

void TFrmMain::RefreshStatus() {
  for (int i = 0; i < 3; ++i) status_[i]->setText(P(core_->StatusText(i)));
  UpdateRecordStatusWidth();
}

void TFrmMain::UpdateRecordStatusWidth() {
  if (!core_->TableOpen()) return;
  TZorvanTable& t = core_->DBFTable();
  const QString widest = QString("Rec #: %1 / %1").arg(t.RecCount());
  int w = QFontMetrics(status_[0]->font()).horizontalAdvance(widest) + 4 * 2;
  w = w > 120 ? w + 4 : 125;
  if (w > status_[0]->minimumWidth()) status_[0]->setMinimumWidth(w);
}

void TFrmMain::RefreshIndexes() {
  indexes_page_->Refresh();
  const TMainOrders& orders = core_->Orders();
  const std::vector<std::string>& lines = orders.IndexLines();
  index_combo_->clear();
  index_order_menu_->clear();
  int widest = 0;
  for (int n = 0; n < static_cast<int>(lines.size()); ++n) {
    index_combo_->addItem(T(lines[static_cast<std::size_t>(n)]));
    widest = std::max(widest, index_combo_->fontMetrics().horizontalAdvance(T(lines[static_cast<std::size_t>(n)])));
    QAction* item = index_order_menu_->addAction(QString("%1 - %2").arg(n).arg(T(lines[static_cast<std::size_t>(n)])));
    item->setCheckable(true);
    item->setChecked(n == orders.SelectedIndexLine());
    connect(item, &QAction::triggered, this, [this, n] { widgets::Guarded(this, [&] { core_->Orders().SelectIndexLine(n); }); });
  }
  // The box may be narrower than a line; its list is as wide as the longest.
  const int frame = 2 * index_combo_->view()->frameWidth() + index_combo_->view()->verticalScrollBar()->sizeHint().width();
  index_combo_->view()->setMinimumWidth(widest + frame + 16);
  index_combo_->setCurrentIndex(lines.empty() ? -1 : orders.SelectedIndexLine());
  switch (orders.IndexDirection()) {
    case TIndexDirection::Hidden: index_flip_->hide(); break;
    case TIndexDirection::Ascending:
      index_flip_->setIcon(style()->standardIcon(QStyle::SP_ArrowUp));
      index_flip_->show();
      break;
    case TIndexDirection::Descending:
      index_flip_->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
      index_flip_->show();
      break;
  }
  RefreshSearchColor();
}

void TFrmMain::RefreshSearchColor() {
  const bool ordered = core_->TableOpen() && core_->Orders().SelectedIndexLine() > 0;
  search_edit_->setStyleSheet(ordered ? "QLineEdit { background: #00FFFF; }" : "QLineEdit { background: white; }");
}

void TFrmMain::RefreshControls() {
  for (const std::string& name : ControlledNames()) {
    QAction* a = Action(name);
    const bool value = core_->Enabled(name) && PieceAvailable(name);
    if (a != nullptr) {
      if (a->isEnabled() != value) a->setEnabled(value);
    }
  }
  // Commands that open a piece of the program that is not there stay off.
  const std::vector<std::string>& controlled = ControlledNames();
  for (const auto& [name, available] : piece_of_) {
    QAction* a = Action(name);
    if (a == nullptr) continue;
    if (!available()) a->setEnabled(false);
    else if (std::find(controlled.begin(), controlled.end(), name) == controlled.end()) a->setEnabled(true);
  }
  const bool open = core_->TableOpen();
  navigator_->setVisible(core_->Enabled("DBFNavigator"));
  path_panel_->setVisible(core_->Started());
  for (const char* name : {"MenuItemOpenTable", "MenuItemEnvironmentOptions", "Exit1", "ToolButtonOpenTable",
                           "ToolButtonClose", "DeletethisIndextag1", "MenuItemCloseThisIndex"}) {
    if (QAction* a = Action(name)) a->setEnabled(true);
  }
  for (const char* name : {"EditTitleCaption1", "HideThisField1"}) {
    if (QAction* a = Action(name)) a->setEnabled(false);
  }
  // Toggles show the core's state.
  Action("ToolButtonExclusive")->setChecked(core_->ExclusiveDown());
  Action("Exclusive1")->setChecked(core_->ExclusiveDown());
  Action("ToolButtonViewDeleted")->setChecked(core_->ViewDeletedDown());
  Action("ViewDeletedRecords1")->setChecked(core_->ViewDeletedDown());
  Action("ToolButtonEdit")->setChecked(core_->EditDown());
  Action("ToolButtonOEMTranslate")->setChecked(core_->OemDown());
  Action("TranslateOEMtoANSIchar1")->setChecked(core_->OemDown());
  Action("ToolButtonCrypt")->setIcon(LetterIcon("Cr", core_->EncryptedDown() ? QColor(200, 150, 0) : QColor(170, 50, 40)));
  // The blob buttons need a memo tab.
  const bool memo = open && memos_page_->HasTabs();
  for (const char* name : {"BtnAddToBlob", "BtnClear"}) Action(name)->setEnabled(memo && core_->Enabled(name));
  for (const char* name : {"BtnSaveToFile", "BtnViewAsBitmap", "BtnViewAsRichEdit"}) {
    Action(name)->setEnabled(memo && core_->Enabled(name));
  }
  if (!open) {
    index_flip_->hide();
  }
}

void TFrmMain::RefreshGridLook() {
  grid_->SetReadOnly(!core_->EditDown() || core_->ReadOnlyMode());
  if (core_->ViewDeletedDown()) {
    grid_->SetTitleColor(palette().color(QPalette::Button));
    grid_->SetTitleTextColor(QColor(0, 0, 128));
  } else {
    grid_->SetTitleColor(Qt::yellow);
    grid_->SetTitleTextColor(palette().color(QPalette::ButtonText));
  }
  grid_->viewport()->update();
}

}  // namespace app
