// The Data page as a widget of its own in the main window: the keyboard
// order through each page and the bar under the pages, the grid's popups as
// views of the window's commands (names, keys, enabling), what the popup
// shows when it opens, and the window's commands the popup reaches.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QTabWidget>
#include <algorithm>
#include <functional>

#include "app_fixture.h"
#include "shell/app/env_settings_dialog.h"
#include "shell/app/field_view_dialogs.h"
#include "widgets/db_grid.h"
#include "widgets/record_view.h"

namespace app::testing {
namespace {

class DataPageTest : public AppTest {
 protected:
  // The object names of the widgets the Tab key visits, in its order, from
  // the window on.
  std::vector<std::string> TabOrder() {
    std::vector<std::string> names;
    QWidget* w = &Window();
    int guard = 0;
    for (QWidget* x = w->nextInFocusChain(); x != w && ++guard < 5000; x = x->nextInFocusChain()) {
      if ((x->focusPolicy() & Qt::TabFocus) && x->isVisibleTo(w) && x->isEnabled()) {
        names.push_back(x->objectName().toStdString());
      }
    }
    return names;
  }
  // True when `action` stands in `menu` or one of its submenus.
  static bool InMenu(QMenu* menu, QAction* action) {
    for (QAction* a : menu->actions()) {
      if (a == action) return true;
      if (a->menu() != nullptr && InMenu(a->menu(), action)) return true;
    }
    return false;
  }
};

TEST_F(DataPageTest, TabGoesThroughTheGridThenTheSearchBar) {
  const std::string table = CopyFixture("CUSTCDX");
  TFrmMain& w = Start({table});
  ASSERT_TRUE(Core().TableOpen());
  // On the Data page: the page control, the grid, then the bar's search
  // edit, CAPS box and index list.
  EXPECT_EQ(TabOrder(), (std::vector<std::string>{"MainPageControl", "qt_tabwidget_tabbar", "DBFDataGrid",
                                                  "EdtIncSearchKey", "CbxCAPS", "CbxIndexList"}));
  // On every page the bar's three stand together in that order.
  for (int page : {kPageFormulas, kPageFields, kPageIndexes, kPageHex}) {
    w.SetActivePage(page);
    QApplication::processEvents();
    const std::vector<std::string> order = TabOrder();
    ASSERT_FALSE(order.empty()) << page;
    EXPECT_EQ(order.front(), "MainPageControl") << page;
    const auto search = std::find(order.begin(), order.end(), "EdtIncSearchKey");
    ASSERT_LE(search + 3, order.end()) << page;
    EXPECT_EQ(std::vector<std::string>(search, search + 3),
              (std::vector<std::string>{"EdtIncSearchKey", "CbxCAPS", "CbxIndexList"}))
        << page;
  }
}

TEST_F(DataPageTest, GridPopupsAreTheWindowsCommandsWithTheirKeys) {
  const std::string table = CopyFixture("CUSTCDX");
  TFrmMain& w = Start({table});
  widgets::TwwDBGrid* grid = w.DataGrid();
  QMenu* popup = Find<QMenu>("PopupMenuGrid");
  QMenu* titles = Find<QMenu>("PopupMenuTitle");
  ASSERT_NE(popup, nullptr);
  ASSERT_NE(titles, nullptr);
  EXPECT_EQ(grid->PopupMenu(), popup);
  // The record commands answer their keys wherever the grid has the focus.
  const struct {
    const char* name;
    const char* keys;
  } kKeys[] = {{"Edit1", "Ctrl+E"},   {"Append1", "Ctrl+A"}, {"Delete1", "Ctrl+Del"}, {"GoTo1", "Ctrl+G"},
               {"Find1", "Ctrl+F"},   {"Locate1", "Ctrl+L"}, {"Filter1", "Ctrl+I"}};
  for (const auto& k : kKeys) {
    QAction* a = w.Action(k.name);
    ASSERT_NE(a, nullptr) << k.name;
    EXPECT_EQ(a->shortcut(), QKeySequence(k.keys)) << k.name;
    EXPECT_EQ(a->shortcutContext(), Qt::WidgetWithChildrenShortcut) << k.name;
    EXPECT_TRUE(grid->actions().contains(a)) << k.name;
    EXPECT_TRUE(InMenu(popup, a)) << k.name;
  }
  for (const char* name :
       {"ViewasHex1", "Lock1", "ClearAllLocks1", "DefineQuery1", "HighSpeedTEXTSEARCH1", "G1", "Updatemultiplevalues1",
        "DELETEmultiplerecords1", "CALCULATEfunctions1", "MenuItemCONVERTTablefromOEMtoANSI", "Reindex1", "Addanewindex1",
        "Pack1", "Zap1", "Import1", "Export1", "GridExport2", "PopupMenuExportMultipleRecords", "MenuItemEncrypt",
        "ModifyStructure1", "PopupMenuItemPrintSTRUCTURE", "FieldsEditor1", "Exclusive1", "ViewDeletedRecords1",
        "TranslateOEMtoANSIchar1", "PopupMenuEnvironmentOptions", "FieldsEditor2", "PopupMenuQuickExport", "HTML1",
        "CSVCommaDelimited1", "ColumnFormattedText1", "ExcelSYLK1", "abbedText1"}) {
    ASSERT_NE(w.Action(name), nullptr) << name;
    EXPECT_TRUE(InMenu(popup, w.Action(name))) << name;
  }
  for (const char* name : {"EditTitleCaption1", "HideThisField1", "PopupMenuCreateANewIndexTagOnThisField"}) {
    ASSERT_NE(w.Action(name), nullptr) << name;
    EXPECT_TRUE(InMenu(titles, w.Action(name))) << name;
  }
  // The Quick submenu is enabled by the window with the other commands: on
  // with a table, off without one.
  QAction* quick = w.Action("PopupMenuQuickExport");
  ASSERT_NE(quick->menu(), nullptr);
  EXPECT_TRUE(quick->isEnabled());
  Click("MenuItemCloseTable");
  EXPECT_FALSE(quick->isEnabled());
  EXPECT_FALSE(w.Action("Edit1")->isEnabled());
}

TEST_F(DataPageTest, GridPopupShowsTheRecordAndTheOrdersWhenItOpens) {
  const std::string table = CopyFixture("CUSTCDX");
  TFrmMain& w = Start({table});
  QMenu* popup = Find<QMenu>("PopupMenuGrid");
  QMenu* orders = Find<QMenu>("IndexOrder1");
  ASSERT_NE(orders, nullptr);
  Core().Orders().SelectIndexLine(2);
  QApplication::processEvents();
  emit popup->aboutToShow();
  const std::vector<std::string>& lines = Core().Orders().IndexLines();
  ASSERT_GT(lines.size(), 2u);
  ASSERT_EQ(orders->actions().size(), static_cast<qsizetype>(lines.size()));
  for (int i = 0; i < orders->actions().size(); ++i) {
    EXPECT_EQ(orders->actions()[i]->isChecked(), i == 2) << i;
    EXPECT_TRUE(orders->actions()[i]->text().startsWith(QString("%1 - ").arg(i))) << i;
  }
  EXPECT_EQ(w.Action("Delete1")->text(), "&Delete");
  EXPECT_EQ(w.Action("ViewDeletedRecords1")->isChecked(), Core().ViewDeletedDown());
  // A deleted record offers "UnDelete".
  prompts_.Answer(shell::mrYes);
  w.DataPageWidget().FlipDeletedFlags(false);
  ASSERT_TRUE(Table().Deleted());
  emit popup->aboutToShow();
  EXPECT_EQ(w.Action("Delete1")->text(), "&UnDelete");
  // An order chosen in the popup is the table's order.
  orders->actions()[1]->trigger();
  QApplication::processEvents();
  EXPECT_EQ(Core().Orders().SelectedIndexLine(), 1);
  EXPECT_EQ(Find<QComboBox>("CbxIndexList")->currentIndex(), 1);
}

TEST_F(DataPageTest, PopupReachesTheWindowsPagesAndDialogs) {
  const std::string table = CopyFixture("CUSTCDX");
  TFrmMain& w = Start({table});
  Click("ViewasHex1");
  EXPECT_EQ(w.ActivePage(), kPageHex);
  w.SetActivePage(kPageData);
  Click("Find1");
  EXPECT_EQ(w.focusWidget(), Find<QLineEdit>("EdtIncSearchKey"));
  // The window's dialogs stand over the window.
  OnNextModal([&w](QWidget* modal) {
    EXPECT_NE(dynamic_cast<TFrmEnvironmentSettings*>(modal), nullptr);
    EXPECT_EQ(modal->parentWidget(), &w);
    static_cast<QDialog*>(modal)->reject();
  });
  Click("PopupMenuEnvironmentOptions");
  OnNextModal([&w](QWidget* modal) {
    EXPECT_NE(dynamic_cast<TFrmFieldsEditor*>(modal), nullptr);
    EXPECT_EQ(modal->parentWidget(), &w);
    static_cast<QDialog*>(modal)->reject();
  });
  Click("FieldsEditor2");
  OnNextModal([&w](QWidget* modal) {
    EXPECT_NE(dynamic_cast<widgets::TwwRecordViewForm*>(modal), nullptr);
    EXPECT_EQ(modal->parentWidget(), &w);
    static_cast<QDialog*>(modal)->reject();
  });
  Click("Edit1");
  EXPECT_TRUE(prompts_.Texts().empty());
}

}  // namespace
}  // namespace app::testing
