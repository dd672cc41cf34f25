// Pictures of the widgets as a user sees them, written as PNG files into the
// folder named by TABULIX_SCREENSHOT_DIR (skipped when it is not set).
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include "dataset/data_source.h"
#include "widget_fixture.h"
#include "widgets/about_box.h"
#include "widgets/db_grid.h"
#include "widgets/widget_factory.h"
#include "widgets/db_navigator.h"
#include "widgets/record_view.h"
#include "widgets/filter_dialog.h"
#include "widgets/locate_dialog.h"
#include "widgets/search_dialog.h"

namespace widgets::testing {
namespace {

// Fixture for the picture tests. SetUp skips the test when the environment variable is absent, so
// out_ is set only in tests whose bodies actually run.
class Screenshots : public WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    const char* dir = std::getenv("TABULIX_SCREENSHOT_DIR");
    // GTEST_SKIP inside SetUp returns from SetUp and marks the test skipped, so the body never
    // runs with an empty out_.
    if (dir == nullptr) GTEST_SKIP() << "TABULIX_SCREENSHOT_DIR not set";
    out_ = dir;
    // create_directories makes every missing level of the path and does nothing when the folder
    // already exists, so repeated runs write into the same folder.
    fs::create_directories(out_);
  }
  // The widget is shown, exposure is awaited and pending events are processed before grab(), so
  // the picture holds painted content. An ASSERT failure here returns only from Save, not from the
  // calling test.
  void Save(QWidget* widget, const std::string& name) {
    widget->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(widget));
    QApplication::processEvents();
    // The file becomes out_ + "/" + name + ".png", so Save(&grid, "grid") writes "<dir>/grid.png".
    ASSERT_TRUE(widget->grab().save(QString::fromStdString(out_ + "/" + name + ".png")));
  }
  std::string out_;
};

// One picture of the grid with a fixed first column, deleted rows coloured, ACTIVE shown as check
// boxes and multi-select switched on.
TEST_F(Screenshots, Grid) {
  dir_.CopyFixture("CUSTCDX");
  auto t = Open("CUSTCDX", tableaccess::ttTQFOX, "NAME");
  db::TDataSource source;
  source.SetDataSet(t.get());
  TwwDBGrid grid;
  grid.resize(820, 360);
  grid.SetDataSource(&source);
  grid.SetFixedCols(1);
  grid.SetColorDeletedRecords(true);
  grid.SetControlType("ACTIVE", TColumnControl::CheckBox);
  grid.SetOptions(grid.Options() | dgMultiSelect);
  // Odd rows get a light cyan background unless the cell is highlighted or deleted, so the picture
  // shows alternating bands.
  grid.OnCalcCellColors = [](db::TField*, const TCellState& state, QColor& background, QColor&, QFont&) {
    if (!state.Highlight && !state.Deleted && state.Row % 2 == 1) background = QColor(194, 235, 235);
  };
  // One record is marked with SelectRecord, then the cursor moves two records on, so the selected
  // row and the current row appear as different rows.
  t->MoveBy(3);
  grid.SelectRecord();
  t->MoveBy(2);
  grid.setFocus();
  Save(&grid, "grid");
}

// A navigator above a grid in one vertical layout, both fed by the same data source, so they show
// the same record.
TEST_F(Screenshots, GridWithNavigator) {
  dir_.CopyFixture("CUSTCDX");
  auto t = Open("CUSTCDX", tableaccess::ttTQFOX);
  db::TDataSource source;
  source.SetDataSet(t.get());
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* nav = new TwwDBNavigator(&window);
  nav->SetDataSource(&source);
  auto* grid = new TwwDBGrid(&window);
  grid->SetDataSource(&source);
  layout->addWidget(nav);
  layout->addWidget(grid);
  window.resize(820, 380);
  t->MoveBy(12);
  // Edit puts the dataset into edit state before the picture is taken. Cancel afterwards drops the
  // edit, so the fixture table is left unchanged.
  t->Edit();
  Save(&window, "navigator");
  t->Cancel();
}

// Shows a dialog component's form and saves its picture.
template <class Dialog, class Form>
void ShotOf(Dialog& dialog, const std::string& file, std::function<void(Form&)> prepare = {}) {
  // OnNextModal registers a handler for the next modal window, and dialog.Execute() below blocks
  // until that window closes. The handler runs inside it, grabs the form and rejects it. file is
  // captured by value.
  OnNextModal([&, file](QWidget* modal) {
    auto* form = qobject_cast<Form*>(modal);
    ASSERT_NE(form, nullptr);
    if (prepare) prepare(*form);
    QApplication::processEvents();
    EXPECT_TRUE(form->grab().save(QString::fromStdString(file)));
    // Rejecting closes the form, which lets dialog.Execute() return. Without this call the test
    // would hang.
    form->reject();
  });
  dialog.Execute();
}

// Pictures of four dialogs over one source, taken with the cursor four records on.
TEST_F(Screenshots, Dialogs) {
  dir_.CopyFixture("CUSTCDX");
  auto t = Open("CUSTCDX", tableaccess::ttTQFOX);
  db::TDataSource source;
  source.SetDataSet(t.get());
  t->MoveBy(4);
  TwwRecordViewDialog record_view;
  record_view.SetDataSource(&source);
  record_view.SetCaption(QStringLiteral("Record View of CUSTCDX"));
  record_view.ControlType() << QStringLiteral("ACTIVE;CheckBox;True;False");
  ShotOf<TwwRecordViewDialog, TwwRecordViewForm>(record_view, out_ + "/record_view.png");
  record_view.SetStyle(TRecordViewStyle::Vertical);
  // The same record view dialog is shot a second time after its style is switched to vertical.
  ShotOf<TwwRecordViewDialog, TwwRecordViewForm>(record_view, out_ + "/record_view_vertical.png");
  TwwLocateDialog locate;
  locate.SetDataSource(&source);
  ShotOf<TwwLocateDialog, TwwLocateForm>(locate, out_ + "/locate.png");
  TwwFilterDialog filter;
  filter.SetDataSource(&source);
  // The filter form gets a value for CITY and a range for AGE. It then ends on NAME, so the
  // picture is taken after both conditions have been entered.
  ShotOf<TwwFilterDialog, TwwFilterForm>(filter, out_ + "/filter.png", [](TwwFilterForm& form) {
    form.SelectField("CITY");
    form.ValueEdit()->setText(QStringLiteral("Rome"));
    form.SelectField("AGE");
    form.ByRange()->setChecked(true);
    form.FromEdit()->setText(QStringLiteral("20"));
    form.ToEdit()->setText(QStringLiteral("40"));
    form.SelectField("NAME");
  });
  TwwSearchDialog search;
  search.SetDataSource(&source);
  ShotOf<TwwSearchDialog, TwwSearchForm>(search, out_ + "/search.png", [](TwwSearchForm& form) {
    // findText with MatchStartsWith picks the first entry that begins with "NAME". If no entry
    // matches it returns -1, and that index clears the selection.
    form.SearchBy()->setCurrentIndex(form.SearchBy()->findText(QStringLiteral("NAME"), Qt::MatchStartsWith));
    form.SearchEdit()->setText(QStringLiteral("eve"));
  });
}

// AccessInstance(1) returns the shared factory, creating it when none exists.
TEST_F(Screenshots, AboutBoxAndStyledLabel) {
  TAboutBox box;
  Save(&box, "about_box");
  QWidget panel;
  panel.resize(320, 70);
  TWidgetfcLabel* label = TWidgetFactory::AccessInstance(1)->CreatefcLabel(&panel, nullptr);
  label->setText(QStringLiteral("Tabulix PRO"));
  label->setGeometry(0, 0, 320, 70);
  Save(&panel, "styled_label");
}

}  // namespace
}  // namespace widgets::testing
