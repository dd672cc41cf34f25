// TFrmMain as the core's TMainView: what the window tells the core, and
// how it shows what the core holds.
#include "shell/app/main_window.h"

#include <QAccessible>
#include <QTabBar>

#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QProgressBar>
#include <QTabWidget>
#include <algorithm>

#include "shell/app/data_page_widget.h"
#include "shell/app/fields_page_widget.h"
#include "shell/app/formulas_page_widget.h"
#include "shell/app/hex_page_widget.h"
#include "shell/app/indexes_page_widget.h"
#include "shell/app/main_window_parts.h"
#include "shell/app/memos_page_widget.h"

namespace app {

using namespace main_window_parts;

// ---------------------------------------------------------------- the view

int TFrmMain::ActivePage() { return pages_->currentIndex(); }

// Holds only while the Memos page keeps the last index: the tab widget then has more tabs than
// that index only when the Memos tab is present.
bool TFrmMain::MemosTabShown() const { return pages_->count() > kPageMemos; }

void TFrmMain::ShowMemosTab(bool shown) {
  // The last tab: adding or removing it moves no other page's index.  A
  // removed page is kept (hidden) for the next table with memos.
  if (shown == MemosTabShown()) return;
  if (shown) {
    // addTab appends, so the page lands at index kPageMemos only because every other page is
    // already in place before it.
    pages_->addTab(memos_page_, "Memos");
  } else {
    // Qt's removeTab does not delete the page widget, so memos_page_ stays valid for a later
    // addTab.
    pages_->removeTab(kPageMemos);
  }
  // The tab bar's accessible object keeps the tabs it described (a removed
  // tab would still be announced, nameless): a fresh one describes the tabs
  // as they are now.
  {
    // Deleting the cached interface makes the next query build a new one from the tab bar as it
    // now is.
    if (QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(pages_->tabBar())) {
      QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(bar));
    }
    // ObjectReorder tells assistive tools that the tab bar's children changed, so they read the
    // tabs again.
    QAccessibleEvent changed(pages_->tabBar(), QAccessible::ObjectReorder);
    QAccessible::updateAccessibility(&changed);
  }
}

// Indexes outside the page range are ignored. Asking for the Memos page while its tab is hidden
// opens the data page instead. The index is set only when it differs from the current one.
void TFrmMain::SetActivePage(int page) {
  if (page < 0 || page >= kPageCount) return;
  if (page == kPageMemos && !MemosTabShown()) page = kPageData;
  if (pages_->currentIndex() != page) pages_->setCurrentIndex(page);
}

// The search text, caps toggle, fixed columns, grid columns and row selection are all held by the
// data page; these members pass calls straight to it.
std::string TFrmMain::SearchText() { return data_page_->SearchText(); }
void TFrmMain::SetSearchText(const std::string& text) { data_page_->SetSearchText(text); }
bool TFrmMain::Caps() { return data_page_->Caps(); }
void TFrmMain::SetCaps(bool value) { data_page_->SetCaps(value); }
int TFrmMain::FixedCols() { return data_page_->FixedCols(); }
void TFrmMain::SetFixedCols(int count) { data_page_->SetFixedCols(count); }
shell::TGridColumns* TFrmMain::GridColumns() { return data_page_->Columns(); }
std::vector<db::TBookmark> TFrmMain::SelectedRows() { return data_page_->SelectedRows(); }
void TFrmMain::ClearSelection() { data_page_->ClearSelection(); }

// The text fits when its pixel width is at most the window width less 20, less the gauge width
// while the gauge shows (the bool multiplies as 0 or 1). With an 800-pixel window and a 150-pixel
// gauge the limit is 630 when the gauge is visible and 780 when it is hidden.
bool TFrmMain::PathFits(const std::string& text) {
  return QFontMetrics(path_panel_->font()).horizontalAdvance(P(text)) <= width() - 20 - gauge_->width() * gauge_->isVisible();
}

// Lets paints and timers run during a long job while clicks and keys wait, so the user cannot
// start another command in the middle.
void TFrmMain::ProcessEvents() { QApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }

void TFrmMain::Refresh(unsigned parts) {
  // A Refresh reached while one is running (for example through ProcessEvents) is dropped, not
  // queued, so the parts it asked for wait for the next call.
  if (refreshing_) return;
  refreshing_ = true;
  if (parts & kPartPathPanel) path_panel_->setText(P(core_->PathPanelText()));
  if (parts & kPartStatus) RefreshStatus();
  if (parts & kPartFields) fields_page_->Refresh();
  if (parts & kPartIndexes) {
    indexes_page_->Refresh();
    // Index changes show on the Indexes page and also in the data page's index choice, so both are
    // redrawn.
    data_page_->RefreshIndexes();
  }
  if (parts & kPartHex) hex_page_->Refresh();
  // `&` binds before `&&`, so the memo widget is refreshed only when its bit is set. The tab is
  // shown or hidden only when that refresh rebuilt the tabs.
  if (parts & kPartMemos && memos_page_->Refresh()) ShowMemosTab(memos_page_->HasTabs());
  if (parts & kPartFormulas) formulas_page_->Refresh();
  if (parts & kPartControls) RefreshControls();
  if (parts & kPartGrid) data_page_->RefreshGrid();
  if (parts & kPartSearch) data_page_->RefreshSearchColor();
  if (parts & kPartGauge) {
    gauge_->setVisible(core_->GaugeVisible());
    gauge_->setMaximum(core_->GaugeMax());
    // The position is clamped to the maximum because QProgressBar ignores values outside its
    // range, which would leave the bar stuck short of full.
    gauge_->setValue(std::min(core_->GaugePosition(), core_->GaugeMax()));
  }
  refreshing_ = false;
}

void TFrmMain::RefreshStatus() {
  // Each of the three status panels takes its text from the core by position.
  for (int i = 0; i < 3; ++i) status_[i]->setText(P(core_->StatusText(i)));
  UpdateRecordStatusWidth();
}

void TFrmMain::UpdateRecordStatusWidth() {
  // The panel is sized only while a table is open, from the largest record count it can show.
  if (!core_->TableOpen()) return;
  TZorvanTable& t = core_->DBFTable();
  const QString widest = QString("Rec #: %1 / %1").arg(t.RecCount());
  int w = QFontMetrics(status_[0]->font()).horizontalAdvance(widest) + 4 * 2;
  // Eight pixels of margin are added, then four more when the result is above 120, else 125 is
  // used. A 100-pixel text gives 125; a 130-pixel text gives 138 and then 142.
  w = w > 120 ? w + 4 : 125;
  // The minimum width only ever grows, so the panel does not jump as the record number changes.
  if (w > status_[0]->minimumWidth()) status_[0]->setMinimumWidth(w);
}

void TFrmMain::RefreshControls() {
  for (const std::string& name : ControlledNames()) {
    QAction* a = Action(name);
    // A controlled action is enabled only when the core allows it and its piece of the program is
    // present. setEnabled is called only on a change.
    const bool value = core_->Enabled(name) && PieceAvailable(name);
    if (a != nullptr) {
      if (a->isEnabled() != value) a->setEnabled(value);
    }
  }
  // Commands that open a piece of the program that is not there stay off.
  const std::vector<std::string>& controlled = ControlledNames();
  // piece_of_ maps an action name to a check that its piece is present. A missing piece always
  // disables the action. A present piece enables only actions the first loop does not control, so
  // the core's choice for controlled ones stands.
  for (const auto& [name, available] : piece_of_) {
    QAction* a = Action(name);
    if (a == nullptr) continue;
    if (!available()) a->setEnabled(false);
    else if (std::find(controlled.begin(), controlled.end(), name) == controlled.end()) a->setEnabled(true);
  }
  const bool open = core_->TableOpen();
  data_page_->RefreshControls();
  // The path panel appears only once the core has started.
  path_panel_->setVisible(core_->Started());
  // These commands stay enabled whatever the core reports. This runs after the loops above, so it
  // overrides them.
  for (const char* name : {"MenuItemOpenTable", "MenuItemEnvironmentOptions", "Exit1", "ToolButtonOpenTable",
                           "ToolButtonClose", "DeletethisIndextag1", "MenuItemCloseThisIndex"}) {
    if (QAction* a = Action(name)) a->setEnabled(true);
  }
  // These two stay disabled in every state.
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
  // The encryption state is shown by the button's icon colour, not by a checked state.
  Action("ToolButtonCrypt")->setIcon(LetterIcon("Cr", core_->EncryptedDown() ? QColor(200, 150, 0) : QColor(170, 50, 40)));
  // The blob buttons need a memo tab.
  const bool memo = open && memos_page_->HasTabs();
  for (const char* name : {"BtnAddToBlob", "BtnClear"}) Action(name)->setEnabled(memo && core_->Enabled(name));
  for (const char* name : {"BtnSaveToFile", "BtnViewAsBitmap", "BtnViewAsRichEdit"}) {
    Action(name)->setEnabled(memo && core_->Enabled(name));
  }
}

}  // namespace app
