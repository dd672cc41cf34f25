// TFrmMain: the main menu, the toolbar and the table-path panel's popup
// (the one popup the window owns itself; the pages build their own).
#include "shell/app/main_window.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStyle>
#include <QToolBar>

#include "shell/app/data_page_widget.h"
#include "shell/app/main_window_parts.h"

namespace app {

using namespace main_window_parts;

// ---------------------------------------------------------------- menus

void TFrmMain::BuildMenus() {
  // Stores an availability test under a command's name in piece_of_; a later call with the same
  // name replaces the earlier test.
  auto piece = [this](const std::string& name, std::function<bool()> available) { piece_of_[name] = std::move(available); };
  // Reads the table path each time it is called, so a command run later gets the table open at
  // that moment, not the one open while the menus were built.
  auto table_path = [this] { return core_->TablePath(); };

  // Commands that open a piece: enabled once its entry routine is set.
  struct PieceCommand {
    // Object name of the action, and the key its test is stored under in piece_of_.
    const char* name;
    const char* caption;
    // True once the routine the command calls is set; each test converts the matching
    // std::function in entries_ to bool.
    std::function<bool()> available;
    // Calls that routine; it is only meaningful while available returns true, since calling an
    // empty std::function throws std::bad_function_call.
    std::function<void()> run;
  };
  // Most entries test and call the same routine in entries_. Modify Structure is the exception: it
  // tests ModifyTableStructure but runs the toolbar button. New Table calls ModifyTableStructure
  // with an empty path and true, while the toolbar's Modify Structure passes the open table's path
  // and false.
  const std::vector<PieceCommand> pieces = {
      {"NewTable1", "&New Table", [this] { return bool(entries_.ModifyTableStructure); },
       [this] { entries_.ModifyTableStructure("", true); }},
      {"PrintSetup1", "P&rint Setup...", [this] { return bool(entries_.PrintSetup); }, [this] { entries_.PrintSetup(); }},
      {"MenuItemPrintStructure", "&Print Structure...", [this] { return bool(entries_.PrintTableStructure); },
       [this, table_path] { entries_.PrintTableStructure(table_path()); }},
      {"MenuItemModifyStructure", "&Modify Structure", [this] { return bool(entries_.ModifyTableStructure); },
       [this] {
         // The toolbar button's command, only while the button is enabled
         // (not on a table opened read-only).
         if (QAction* a = Action("ToolButtonModifyStructure"); a != nullptr && a->isEnabled()) a->trigger();
       }},
      {"MenuItemImportData", "&Import Data...", [this] { return bool(entries_.ShowImportDialog); }, [this] { entries_.ShowImportDialog(); }},
      {"St1", "Simple...", [this] { return bool(entries_.ShowExportDialog); }, [this] { entries_.ShowExportDialog(); }},
      {"GridExport", "Grid...", [this] { return bool(entries_.ShowGridExportForm); }, [this] { entries_.ShowGridExportForm(); }},
      {"AdvancedExport", "Multiple Records...", [this] { return bool(entries_.ShowExportWithForForm); },
       [this] { entries_.ShowExportWithForForm(); }},
      {"MenuItemUPDATEmultiplerecords", "&UPDATE multiple records...", [this] { return bool(entries_.ShowUpdateWithForDialog); },
       [this] { entries_.ShowUpdateWithForDialog(); }},
      {"MenuItemDELETEmultiplerecords", "DELETE multiple records...", [this] { return bool(entries_.ShowDeleteWithForDialog); },
       [this] { entries_.ShowDeleteWithForDialog(""); }},
      {"MenuItemCalculate", "&CALCULATE (sum,min,max,avg,etc.)...", [this] { return bool(entries_.ShowCalculateDialog); },
       [this] { entries_.ShowCalculateDialog(); }},
      {"MenuItemFastIndex", "&High Speed TEXT SEARCH...", [this] { return bool(entries_.ShowHighSpeedSearch); },
       [this] { entries_.ShowHighSpeedSearch(); }},
      {"WelcometoTabulixPRO1", "Welcome to Tabulix PRO", [this] { return bool(entries_.ShowHelpTopic); },
       [this] { entries_.ShowHelpTopic("Welcome_to_Tabulix_PRO"); }},
      {"Contents1", "&Contents", [this] { return bool(entries_.ShowHelpTopic); }, [this] { entries_.ShowHelpTopic("Contents"); }},
      {"About1", "&About", [this] { return bool(entries_.ShowAboutBox); }, [this] { entries_.ShowAboutBox(); }},
  };
  // Makes one action per command, passing true as MakeAction's fourth argument, and stores its
  // test, so all fifteen exist before the menus below fetch them by name with Action().
  for (const PieceCommand& c : pieces) {
    MakeAction(c.name, c.caption, c.run, true);
    piece(c.name, c.available);
  }

  // Only the File menu is kept in a member; the other menus are held in locals for the rest of
  // this method.
  file_menu_ = menuBar()->addMenu("&File");
  file_menu_->setObjectName("File1");
  // Relies on the loop above having already made NewTable1.
  file_menu_->addAction(Action("NewTable1"));
  // Window commands that have no availability test are made in place with MakeAction's
  // three-argument form.
  file_menu_->addAction(MakeAction("MenuItemOpenTable", "&Open Table", [this] { OpenTableCommand(); }));
  file_menu_->addAction(MakeAction("MenuItemOpenTableInAnotherWindow", "Open Table (new window)",
                                   [this] { OpenTableInAnotherWindow(); }));
  file_menu_->addAction(MakeAction("MenuItemOpenTableClone", "Open Clone", [this] { OpenTableClone(); }));
  file_menu_->addAction(MakeAction("MenuItemCloseTable", "&Close Table", [this] { CloseTableCommand(); }));
  file_menu_->addSeparator();
  file_menu_->addAction(Action("PrintSetup1"));
  file_menu_->addSeparator();
  // close() takes the window's normal close path, the same one the toolbar's last button uses.
  file_menu_->addAction(MakeAction("Exit1", "E&xit", [this] { close(); }));

  QMenu* table = menuBar()->addMenu("&Table");
  table->setObjectName("Table1");
  // data_page_ is dereferenced only when the item is chosen, so BuildPages must have run by the
  // time a user can pick it.
  table->addAction(MakeAction("MenuItemRecordView", "&Record View...", [this] { data_page_->ShowRecordView(); }));
  // SetActivePage takes a page constant: kPageData here, kPageFields in the next item.
  table->addAction(MakeAction("MenuItemViewData", "View &Data", [this] { SetActivePage(kPageData); }));
  table->addAction(MakeAction("MenuItemViewStructure", "&View Structure", [this] { SetActivePage(kPageFields); }));
  table->addSeparator();
  table->addAction(Action("MenuItemPrintStructure"));
  table->addAction(Action("MenuItemModifyStructure"));
  table->addAction(MakeAction("MenuItemCopyStructure", "Copy Structure...", [this] { CopyStructure(); }));
  // CopyFile takes a mode string: "NORMAL" here and "TEXT" for Copy File Text.
  table->addAction(MakeAction("MenuItemCopyFile", "Copy File...", [this] { CopyFile("NORMAL"); }));
  table->addAction(MakeAction("MenuItemCopyFileText", "Copy File Text...", [this] { CopyFile("TEXT"); }));
  table->addSeparator();
  table->addAction(Action("MenuItemImportData"));
  // A submenu rather than an action; its three entries are the piece commands St1, GridExport and
  // AdvancedExport made above.
  QMenu* export_menu = table->addMenu("&Export Data...");
  export_menu->setObjectName("MenuItemExportData");
  // Stores the submenu's own action in actions_ under this name and gives it the same object name,
  // so it can be reached by name like the actions MakeAction makes.
  actions_["MenuItemExportData"] = export_menu->menuAction();
  export_menu->menuAction()->setObjectName("MenuItemExportData");
  export_menu->addAction(Action("St1"));
  export_menu->addAction(Action("GridExport"));
  export_menu->addAction(Action("AdvancedExport"));
  table->addSeparator();
  table->addAction(Action("MenuItemUPDATEmultiplerecords"));
  table->addAction(Action("MenuItemDELETEmultiplerecords"));
  table->addAction(Action("MenuItemCalculate"));
  table->addAction(Action("MenuItemFastIndex"));

  // Tools holds only the window's own commands; none of them has an availability test.
  QMenu* tools = menuBar()->addMenu("T&ools");
  tools->setObjectName("Tools1");
  tools->addAction(MakeAction("MenuItemEnvironmentOptions", "Environment &Options...", [this] { EnvironmentOptions(); }));
  tools->addAction(MakeAction("MenuItemFieldsEditor", "&Fields Editor", [this] { FieldsEditor(); }));
  tools->addAction(MakeAction("MenuItemDefineVisibleFields", "Select &Visible Fields...", [this] { DefineVisibleFields(); }));

  // Every Help entry is a piece command; both help items use ShowHelpTopic and differ only in the
  // topic string they pass.
  QMenu* help = menuBar()->addMenu("&Help");
  help->setObjectName("Help1");
  help->addAction(Action("WelcometoTabulixPRO1"));
  help->addAction(Action("Contents1"));
  help->addSeparator();
  help->addAction(Action("About1"));
}

// Builds the toolbar from a table of buttons. Several menu and popup items reach these buttons'
// actions by name, so their commands run through the button's action.
void TFrmMain::BuildToolBar() {
  QToolBar* bar = addToolBar("Tools");
  bar->setObjectName("ToolBar1");
  // Fixed 22-pixel icons on a bar that cannot be dragged elsewhere.
  bar->setIconSize(QSize(22, 22));
  bar->setMovable(false);
  // The style's standard icons serve as fallbacks when a resource bitmap is missing.
  QStyle* st = style();
  struct Button {
    const char* name;
    const char* hint;
    QIcon icon;
    std::function<void()> run;
    std::function<bool()> piece;  // empty: the window's own command
    // For toggles, each run lambda reads isChecked(), which Qt has already flipped by the time
    // triggered fires.
    bool checkable;
  };
  // Returns a command that looks up the named action only when it runs and triggers it, doing
  // nothing if none is found; name must outlive the command, as the string literals used here do.
  auto click = [this](const char* name) { return [this, name] { if (QAction* a = Action(name)) a->trigger(); }; };
  // Fill colours for LetterIcon, used to group related buttons by colour.
  const QColor blue(40, 90, 170), green(40, 130, 60), red(170, 50, 40), grey(100, 100, 110), purple(110, 60, 150);
  // ResourceIcon falls back to a standard style icon or a LetterIcon when the bitmap is absent. An
  // empty piece test marks the window's own commands.
  const std::vector<Button> buttons = {
      {"ToolButtonNewTable", "CREATE a new DBF Table", ResourceIcon("BITMAP_FILE_NEW", st->standardIcon(QStyle::SP_FileIcon)), click("NewTable1"),
       [this] { return bool(entries_.ModifyTableStructure); }, false},
      {"ToolButtonOpenTable", "OPEN an existing DBF table...", ResourceIcon("BITMAP_FILE_OPEN", st->standardIcon(QStyle::SP_DialogOpenButton)),
       click("MenuItemOpenTable"), {}, false},
      {"ToolButtonOpenTableInAnotherWindow", "OPEN DBF table in another viewer",
       st->standardIcon(QStyle::SP_TitleBarNormalButton), click("MenuItemOpenTableInAnotherWindow"), {}, false},
      {"ToolButtonCloseTable", "CLOSE the current DBF table", ResourceIcon("BITMAP_FILE_CLOSE", st->standardIcon(QStyle::SP_DialogCloseButton)),
       click("MenuItemCloseTable"), {}, false},
      {"ToolButtonOEMTranslate", "Toggle translation of OEM characters to Windows ANSI", LetterIcon("OEM", grey),
       [this] { core_->SetOemTranslation(Action("ToolButtonOEMTranslate")->isChecked()); }, {}, true},
      {"ToolButtonExclusive", "Set Exclusive", LetterIcon("X", grey),
       [this] { core_->SetExclusive(Action("ToolButtonExclusive")->isChecked()); }, {}, true},
      {"ToolButtonViewDeleted", "Toggle Viewing of deleted records", LetterIcon("Del", purple),
       [this] { core_->SetViewDeleted(Action("ToolButtonViewDeleted")->isChecked()); }, {}, true},
      {"ToolButtonAppend", "Append a new record", LetterIcon("+", green), [this] { data_page_->AppendRecord(); }, {},
       false},
      {"ToolButtonEdit", "Toggle Edit Mode", LetterIcon("Ed", green),
       [this] { core_->SetEditMode(Action("ToolButtonEdit")->isChecked()); }, {}, true},
      {"ToolButtonDelete", "Delete Record", LetterIcon("-", red), [this] { data_page_->FlipDeletedFlags(false); }, {}, false},
      {"ToolButtonDBFExpressionEvaluate", "Expression Evaluator", LetterIcon("f(x)", blue),
       [this] { entries_.ShowExpressionEvaluator(); }, [this] { return bool(entries_.ShowExpressionEvaluator); }, false},
      {"ToolButtonQuery", "Execute a Query Filter...", LetterIcon("Q", blue), [this] { entries_.ShowQueryFilterDialog(); },
       [this] { return bool(entries_.ShowQueryFilterDialog); }, false},
      {"ToolButtonSQLConnect", "SQL Query Analyzer...", LetterIcon("SQL", blue), [this] { entries_.ShowSQLQueryAnalyzer(); },
       [this] { return bool(entries_.ShowSQLQueryAnalyzer); }, false},
      {"ToolButtonUpdate", "Update Multiple records...", LetterIcon("Up", blue), [this] { entries_.ShowUpdateWithForDialog(); },
       [this] { return bool(entries_.ShowUpdateWithForDialog); }, false},
      {"ToolButtonExportMultipleRecords", "Export Multiple Records...", LetterIcon("Ex", blue),
       [this] { entries_.ShowExportWithForForm(); }, [this] { return bool(entries_.ShowExportWithForForm); }, false},
      {"ToolButtonQuickExportExcel", "Quick Export to Excel (SYLK)...", ResourceIcon("BITMAP_EXPORT_EXCEL", LetterIcon("XL", green)),
       [this] { entries_.QuickExportGrid(shell::TQuickExportKind::Sylk); }, [this] { return bool(entries_.QuickExportGrid); }, false},
      {"ToolButtonPrintData", "Print Data...", ResourceIcon("BITMAP_PRINT", LetterIcon("Pr", grey)), [this] { entries_.PrintData(); },
       [this] { return bool(entries_.PrintData); }, false},
      {"ToolButtonReindex", "REINDEX Table", LetterIcon("RI", purple), [this] { core_->ReindexTable(); }, {}, false},
      {"ToolButtonAddIndex", "CREATE a new INDEX", LetterIcon("I+", purple), [this] { entries_.ShowCreateIndexDialog("ADD", ""); },
       [this] { return bool(entries_.ShowCreateIndexDialog); }, false},
      {"ToolButtonModifyStructure", "MODIFY Table Structure...", LetterIcon("MS", purple),
       [this] { entries_.ModifyTableStructure(core_->TablePath(), false); },
       [this] { return bool(entries_.ModifyTableStructure); }, false},
      {"ToolButtonFieldsEditor", "Fields Display Editor...", LetterIcon("FE", purple), [this] { FieldsEditor(); }, {},
       false},
      {"ToolButtonCrypt", "Encrypt/Decrypt table...", LetterIcon("Cr", red), [this] { core_->EncryptDecryptTable(); },
       {}, true},
      {"ToolButtonGenSource", "Generate Source code for this table...", LetterIcon("{}", grey),
       [this] { entries_.ShowSourceCodeGenerator(); }, [this] { return bool(entries_.ShowSourceCodeGenerator); }, false},
      {"ToolButtonPack", "Pack Table", LetterIcon("Pk", red), [this] { core_->PackTable(); }, {}, false},
      {"ToolButtonZAP", "ZAP Table", LetterIcon("Z", red), [this] { core_->ZapTable(); }, {}, false},
      {"ToolButtonClose", "Close Tabulix PRO", st->standardIcon(QStyle::SP_DialogCancelButton), [this] { close(); },
       {}, false},
  };
  for (const Button& b : buttons) {
    // The fourth argument is true only for buttons that have a test, and only those tests are
    // stored in piece_of_ under the button's name.
    QAction* a = MakeAction(b.name, b.hint, b.run, bool(b.piece));
    if (b.piece) piece_of_[b.name] = b.piece;
    // The hint serves as the text passed to MakeAction and also as the tooltip.
    a->setToolTip(b.hint);
    a->setIcon(b.icon);
    a->setCheckable(b.checkable);
    bar->addAction(a);
    // Separators follow these four buttons, closing the groups: for example, ToolButtonCloseTable
    // ends the four file buttons. b.name is a const char*, so it is wrapped in std::string; == on
    // two pointers would compare addresses.
    if (std::string(b.name) == "ToolButtonDelete" || std::string(b.name) == "ToolButtonPrintData" ||
        std::string(b.name) == "ToolButtonCloseTable" || std::string(b.name) == "ToolButtonGenSource") {
      bar->addSeparator();
    }
  }
  // The Exclusive toggle is reached through the Set menus; the button
  // itself is hidden.
  Action("ToolButtonExclusive")->setVisible(false);
  // setChecked emits toggled, not triggered, so the button starts checked without calling
  // core_->SetViewDeleted.
  Action("ToolButtonViewDeleted")->setChecked(true);
  // The encryption button shows the table's state; clicking it asks first.
  Action("ToolButtonCrypt")->setCheckable(false);
}

// Makes the path panel's popup with its single name-format item, which is opened from the panel's
// context-menu request.
void TFrmMain::BuildPathPopup() {
  popup_path_ = new QMenu(this);
  popup_path_->setObjectName("PopupMenuDisplayTableName");
  // The caption given here is replaced each time the popup opens.
  popup_path_->addAction(MakeAction("PopupMenuItemConvertNameFormat", "&Convert to SHORT name format.", [this] {
    // Linux names have no short form: the table is opened again by its name.
    core_->ReopenTable();
  }));
  // Before each showing, the caption follows the panel's text: with a '~' in it, as in
  // "REPORT~1.DBF", the item offers the LONG format; otherwise it offers SHORT. The item is
  // disabled while no table is open.
  connect(popup_path_, &QMenu::aboutToShow, this, [this] {
    Action("PopupMenuItemConvertNameFormat")
        ->setText(path_panel_->text().contains('~') ? "&Convert to LONG name format." : "&Convert to SHORT name format.");
    Action("PopupMenuItemConvertNameFormat")->setEnabled(core_->TableOpen());
  });
}

}  // namespace app
