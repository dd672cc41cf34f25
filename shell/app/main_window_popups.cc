// TFrmMain: the popup menus of the grid, its titles and the table-path
// panel, and what each shows when it opens (the Fields and Indexes pages
// build their own).
#include "shell/app/main_window.h"

#include <QAction>
#include <QLabel>
#include <QTableWidget>

#include "shell/app/main_window_parts.h"
#include "shell/prompt_service.h"
#include "shell/small_routines.h"
#include "widgets/db_navigator.h"
#include "widgets/prompts.h"

namespace app {

using namespace main_window_parts;

// Builds the grid popup and the title popup and hands them to the grid; it also builds the path
// panel's popup. Every item is made through MakeAction, so it is named like the menu and toolbar
// actions.
void TFrmMain::BuildPopups() {
  // The same deferred lookup by name as in BuildToolBar, so the target button only has to exist
  // when the item is chosen.
  auto click = [this](const char* name) { return [this, name] { if (QAction* a = Action(name)) a->trigger(); }; };
  // Makes a gated item: the action is made with true as the fourth argument, and its test is
  // stored in piece_of_ under the item's name.
  auto piece_action = [&](const char* name, const QString& caption, std::function<void()> run,
                          std::function<bool()> available) {
    QAction* a = MakeAction(name, caption, std::move(run), true);
    piece_of_[name] = std::move(available);
    return a;
  };

  // The grid's popup.
  popup_grid_ = new QMenu(this);
  popup_grid_->setObjectName("PopupMenuGrid");
  QMenu* record = popup_grid_->addMenu("&Record");
  // Edit / View calls ShowRecordView directly, while Append and Delete forward to ToolButtonAppend
  // and ToolButtonDelete, so the grid and the toolbar share one command.
  QAction* edit = MakeAction("Edit1", "&Edit / View", [this] { ShowRecordView(); });
  edit->setShortcut(QKeySequence("Ctrl+E"));
  record->addAction(edit);
  QAction* append = MakeAction("Append1", "&Append", click("ToolButtonAppend"));
  append->setShortcut(QKeySequence("Ctrl+A"));
  record->addAction(append);
  QAction* del = MakeAction("Delete1", "&Delete", click("ToolButtonDelete"));
  del->setShortcut(QKeySequence("Ctrl+Del"));
  record->addAction(del);
  record->addSeparator();
  QAction* go = MakeAction("GoTo1", "&GoTo", [this] { GoToRecordCommand(); });
  go->setShortcut(QKeySequence("Ctrl+G"));
  record->addAction(go);
  QAction* find = MakeAction("Find1", "&Find", [this] { FocusSearchEdit(); });
  find->setShortcut(QKeySequence("Ctrl+F"));
  record->addAction(find);
  // Locate and Filter press the navigator's own dialog buttons.
  QAction* locate = MakeAction("Locate1", "&Locate...", [this] { navigator_->BtnClick(widgets::nbsLocateDialog); });
  locate->setShortcut(QKeySequence("Ctrl+L"));
  record->addAction(locate);
  QAction* filter = MakeAction("Filter1", "F&ilter", [this] { navigator_->BtnClick(widgets::nbsFilterDialog); });
  filter->setShortcut(QKeySequence("Ctrl+I"));
  record->addAction(filter);
  record->addAction(MakeAction("ViewasHex1", "View as &Hex", [this] { SetActivePage(kPageHex); }));
  record->addSeparator();
  // Lock has no run callback; its triggered(bool) connection passes the new checked state to
  // LockRecord inside Guarded.
  QAction* lock = MakeAction("Lock1", "&Lock", nullptr);
  lock->setCheckable(true);
  connect(lock, &QAction::triggered, this, [this](bool checked) { widgets::Guarded(this, [&] { core_->Records().LockRecord(checked); }); });
  record->addAction(lock);
  record->addAction(MakeAction("ClearAllLocks1", "Clear All Record Locks", [this] { core_->Records().ClearAllLocks(); }));
  // These seven actions are also added to the grid with WidgetWithChildrenShortcut, so Ctrl+E,
  // Ctrl+G and the others fire while focus is in the grid or its children, without opening the
  // popup.
  for (QAction* a : {edit, append, del, go, find, locate, filter}) {
    a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    grid_->addAction(a);
  }

  // Index Order gets no entries here; GridPopupShown checks its entries by position.
  index_order_menu_ = popup_grid_->addMenu("&Index Order");
  index_order_menu_->setObjectName("IndexOrder1");

  QMenu* table = popup_grid_->addMenu("&Table");
  QMenu* search = table->addMenu("&Search");
  search->addAction(piece_action("DefineQuery1", "De&fine a QUERY...", [this] { entries_.ShowQueryFilterDialog(); },
                                 [this] { return bool(entries_.ShowQueryFilterDialog); }));
  search->addAction(piece_action("HighSpeedTEXTSEARCH1", "&High Speed TEXT SEARCH...", [this] { entries_.ShowHighSpeedSearch(); },
                                 [this] { return bool(entries_.ShowHighSpeedSearch); }));
  QMenu* task = table->addMenu("&Perform Task");
  task->addAction(piece_action("G1", "&GENERATE source code...", [this] { entries_.ShowSourceCodeGenerator(); },
                               [this] { return bool(entries_.ShowSourceCodeGenerator); }));
  task->addAction(piece_action("Updatemultiplevalues1", "&UPDATE multiple records...",
                               [this] { entries_.ShowUpdateWithForDialog(); }, [this] { return bool(entries_.ShowUpdateWithForDialog); }));
  task->addAction(piece_action("DELETEmultiplerecords1", "&DELETE multiple records...",
                               [this] { entries_.ShowDeleteWithForDialog(""); }, [this] { return bool(entries_.ShowDeleteWithForDialog); }));
  task->addAction(piece_action("CALCULATEfunctions1", "C&ALCULATE functions...", [this] { entries_.ShowCalculateDialog(); },
                               [this] { return bool(entries_.ShowCalculateDialog); }));
  // The OEM-to-ANSI conversion has no test and calls the core directly.
  task->addAction(MakeAction("MenuItemCONVERTTablefromOEMtoANSI", "CONVERT Table from OEM to ANSI...",
                             [this] { core_->ConvertTableOemToAnsi(); }));
  QMenu* utilities = table->addMenu("&Utilities");
  // REINDEX, PACK, ZAP and CRYPT forward to the toolbar buttons of the same commands.
  utilities->addAction(MakeAction("Reindex1", "&REINDEX", click("ToolButtonReindex")));
  utilities->addAction(piece_action("Addanewindex1", "&CREATE a new index...",
                                    [this] { entries_.ShowCreateIndexDialog("ADD", ""); },
                                    [this] { return bool(entries_.ShowCreateIndexDialog); }));
  utilities->addAction(MakeAction("Pack1", "&PACK", click("ToolButtonPack")));
  utilities->addAction(MakeAction("Zap1", "&ZAP", click("ToolButtonZAP")));
  QMenu* data = table->addMenu("&Data");
  data->addAction(piece_action("Import1", "&IMPORT Data...", [this] { entries_.ShowImportDialog(); },
                               [this] { return bool(entries_.ShowImportDialog); }));
  data->addAction(piece_action("Export1", "&EXPORT Data", [this] { entries_.ShowExportDialog(); },
                               [this] { return bool(entries_.ShowExportDialog); }));
  data->addAction(piece_action("GridExport2", "&Grid", [this] { entries_.ShowGridExportForm(); },
                               [this] { return bool(entries_.ShowGridExportForm); }));
  data->addAction(piece_action("PopupMenuExportMultipleRecords", "&Multiple Records",
                               [this] { entries_.ShowExportWithForForm(); }, [this] { return bool(entries_.ShowExportWithForForm); }));
  data->addAction(MakeAction("MenuItemEncrypt", "C&RYPT...", click("ToolButtonCrypt")));
  QMenu* structure = table->addMenu("Stru&cture");
  structure->addAction(piece_action("ModifyStructure1", "&MODIFY Table Structure...",
                                    [this] { entries_.ModifyTableStructure(core_->TablePath(), false); },
                                    [this] { return bool(entries_.ModifyTableStructure); }));
  structure->addAction(piece_action("PopupMenuItemPrintSTRUCTURE", "PRI&NT Table Structure...",
                                    [this] { entries_.PrintTableStructure(core_->TablePath()); },
                                    [this] { return bool(entries_.PrintTableStructure); }));
  QMenu* view = table->addMenu("&View");
  view->addAction(MakeAction("FieldsEditor1", "&FIELDS Editor...", [this] { FieldsEditor(); }));
  QMenu* set = popup_grid_->addMenu("&Set");
  // The three Set toggles mirror the toolbar's Exclusive, View Deleted and OEM toggles.
  QAction* exclusive = MakeAction("Exclusive1", "E&xclusive", nullptr);
  exclusive->setCheckable(true);
  // Updates the toolbar button first so that both agree. setChecked does not emit triggered, so
  // the button's own lambda does not run and the core is set only once, inside Guarded.
  connect(exclusive, &QAction::triggered, this, [this](bool checked) {
    Action("ToolButtonExclusive")->setChecked(checked);
    widgets::Guarded(this, [&] { core_->SetExclusive(checked); });
  });
  set->addAction(exclusive);
  QAction* deleted = MakeAction("ViewDeletedRecords1", "&View Deleted Records", nullptr);
  deleted->setCheckable(true);
  connect(deleted, &QAction::triggered, this, [this](bool checked) {
    Action("ToolButtonViewDeleted")->setChecked(checked);
    widgets::Guarded(this, [&] { core_->SetViewDeleted(checked); });
  });
  set->addAction(deleted);
  QAction* oem = MakeAction("TranslateOEMtoANSIchar1", "&Translate OEM to ANSI char", nullptr);
  oem->setCheckable(true);
  connect(oem, &QAction::triggered, this, [this](bool checked) {
    Action("ToolButtonOEMTranslate")->setChecked(checked);
    widgets::Guarded(this, [&] { core_->SetOemTranslation(checked); });
  });
  set->addAction(oem);
  popup_grid_->addAction(MakeAction("PopupMenuEnvironmentOptions", "&Environment Options...",
                                    [this] { EnvironmentOptions(); }));
  popup_grid_->addAction(MakeAction("FieldsEditor2", "&Fields Editor...", [this] { FieldsEditor(); }));
  // The Quick submenu's action is stored in actions_ under PopupMenuQuickExport, the object name
  // given to it above.
  QMenu* quick = popup_grid_->addMenu("&Quick");
  quick->menuAction()->setObjectName("PopupMenuQuickExport");
  actions_["PopupMenuQuickExport"] = quick->menuAction();
  QMenu* quick_export = quick->addMenu("&Export");
  using shell::TQuickExportKind;
  const struct {
    const char* name;
    const char* caption;
    TQuickExportKind kind;
  } kQuick[] = {{"HTML1", "&HTML", TQuickExportKind::Html},
                {"CSVCommaDelimited1", "&CSV ( Comma Delimited )", TQuickExportKind::Csv},
                {"ColumnFormattedText1", "C&olumn Formatted Text", TQuickExportKind::ColumnText},
                {"ExcelSYLK1", "&Excel SYLK", TQuickExportKind::Sylk},
                {"abbedText1", "&Tabbed Text", TQuickExportKind::TabbedText}};
  // Each item copies its kind into the lambda; capturing item by reference would point into the
  // local kQuick array after this method returns.
  for (const auto& item : kQuick) {
    const TQuickExportKind kind = item.kind;
    quick_export->addAction(piece_action(item.name, item.caption, [this, kind] { entries_.QuickExportGrid(kind); },
                                         [this] { return bool(entries_.QuickExportGrid); }));
  }
  // Each time the popup opens, GridPopupShown refreshes the check marks and the Delete caption.
  connect(popup_grid_, &QMenu::aboutToShow, this, [this] { GridPopupShown(); });
  grid_->SetPopupMenu(popup_grid_);

  // The titles' popup.
  popup_title_ = new QMenu(this);
  popup_title_->setObjectName("PopupMenuTitle");
  QMenu* title_view = popup_title_->addMenu("&View");
  // Neither title item has a callback or connection in this method.
  QAction* caption = MakeAction("EditTitleCaption1", "&Edit Title caption...", nullptr);
  QAction* hide = MakeAction("HideThisField1", "&Hide this field", nullptr);
  title_view->addAction(caption);
  title_view->addAction(hide);
  QMenu* title_index = popup_title_->addMenu("Index");
  // TitleFieldName is read at click time, so the new index is made on the field whose title was
  // clicked, with mode "NEW".
  title_index->addAction(piece_action("PopupMenuCreateANewIndexTagOnThisField", "&Create a new index tag on this field",
                                      [this] { entries_.ShowCreateIndexDialog("NEW", grid_->TitleFieldName()); },
                                      [this] { return bool(entries_.ShowCreateIndexDialog); }));
  grid_->SetTitlePopupMenu(popup_title_);

  // The table-path panel's popup.
  popup_path_ = new QMenu(this);
  popup_path_->setObjectName("PopupMenuDisplayTableName");
  popup_path_->addAction(MakeAction("PopupMenuItemConvertNameFormat", "&Convert to SHORT name format.", [this] {
    // Linux names have no short form: the table is opened again by its name.
    core_->ReopenTable();
  }));
  // Caption and enabled state are set before each showing, as in BuildPathPopup.
  connect(popup_path_, &QMenu::aboutToShow, this, [this] {
    Action("PopupMenuItemConvertNameFormat")
        ->setText(path_panel_->text().contains('~') ? "&Convert to LONG name format." : "&Convert to SHORT name format.");
    Action("PopupMenuItemConvertNameFormat")->setEnabled(core_->TableOpen());
  });
}

// ---------------------------------------------------------------- popups

void TFrmMain::GridPopupShown() {
  // With no table open, the items keep the states they were last given.
  if (!core_->TableOpen()) return;
  TZorvanTable& t = core_->DBFTable();
  // The Delete caption is updated only when at most one row is selected and the table has records;
  // with three rows selected it keeps whatever caption it had before.
  if (grid_->SelectedCount() <= 1 && !t.IsEmpty()) {
    Action("Delete1")->setText(t.Deleted() ? "&UnDelete" : "&Delete");
  }
  // The Set toggles take their states from the core's ViewDeletedDown, ExclusiveDown and OemDown.
  Action("ViewDeletedRecords1")->setChecked(core_->ViewDeletedDown());
  Action("Exclusive1")->setChecked(core_->ExclusiveDown());
  Action("TranslateOEMtoANSIchar1")->setChecked(core_->OemDown());
  const QList<QAction*> orders = index_order_menu_->actions();
  // Checks only the entry whose position equals SelectedIndexLine: a value of 2 checks the third
  // entry, and any value outside 0 to size-1 leaves every entry unchecked.
  for (int i = 0; i < orders.size(); ++i) orders[i]->setChecked(i == core_->Orders().SelectedIndexLine());
  // Lock shows whether the current record is locked.
  Action("Lock1")->setChecked(core_->Records().CurrentRecordLocked());
}

}  // namespace app
