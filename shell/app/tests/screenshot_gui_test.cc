// Pictures of the main window's pages and dialogs on the demo table, written
// as PNG files into the folder named by TABULIX_SCREENSHOT_DIR (skipped when
// it is not set).
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>

#include "app_fixture.h"
#include "shell/app/copy_dialogs.h"
#include "shell/app/env_settings_dialog.h"
#include "shell/app/field_view_dialogs.h"
#include "widgets/db_grid.h"
#include "widgets/record_view.h"

namespace app::testing {
namespace {

// Fixture that skips unless TABULIX_SCREENSHOT_DIR is set, then builds CUSTOMER.DBF in dir_ with
// the tabulix-demo program; a nonzero exit fails the setup.
class Screenshots : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    const char* dir = std::getenv("TABULIX_SCREENSHOT_DIR");
    // GTEST_SKIP in SetUp skips the test body as well.
    if (dir == nullptr) GTEST_SKIP() << "TABULIX_SCREENSHOT_DIR not set";
    out_ = dir;
    fs::create_directories(out_);
    const std::string demo = std::string(TABULIX_PROGRAM_DIR) + "/tabulix-demo";
    // The table path is single-quoted, so blanks in dir_ survive the shell; the program's output
    // is discarded.
    ASSERT_EQ(std::system((demo + " '" + dir_ + "CUSTOMER.DBF' >/dev/null").c_str()), 0);
  }
  // Shows the widget if it is hidden, then waits for exposure, 50 ms and the pending events before
  // grabbing, so the picture is fully painted; it writes out_/name.png.
  void Save(QWidget* widget, const std::string& name) {
    if (!widget->isVisible()) widget->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(widget));
    QTest::qWait(50);
    QApplication::processEvents();
    ASSERT_TRUE(widget->grab().save(QString::fromStdString(out_ + "/" + name + ".png")));
  }
  std::string out_;
};

TEST_F(Screenshots, MainWindowPages) {
  TFrmMain& w = Start({dir_ + "CUSTOMER.DBF"});
  ASSERT_TRUE(Core().TableOpen());
  w.resize(1040, 620);
  Table().MoveBy(7);
  Core().Orders().SelectIndexLine(1);
  Table().MoveBy(3);
  Save(&w, "main-data");
  w.SetActivePage(kPageFormulas);
  Core().FormulasPage().SetFormula(0, "UPPER(NAME)");
  Core().FormulasPage().SetFormula(1, "AMOUNT * 1.19");
  Core().FormulasPage().SetFormula(2, "BORN");
  Core().FormulasPage().SetFormula(3, "AGE > 40 .AND. ACTIVE");
  Core().FormulasPage().SetFormula(4, "LEN(TRIM(NOTES))");
  Core().FormulasPage().Recalculate();
  Save(&w, "main-formulas");
  w.SetActivePage(kPageFields);
  Save(&w, "main-fields");
  w.SetActivePage(kPageIndexes);
  Save(&w, "main-indexes");
  w.SetActivePage(kPageHex);
  Save(&w, "main-hex");
  w.SetActivePage(kPageMemos);
  Save(&w, "main-memos");
}

// Each dialog lives in its own block, so it is destroyed before the next one is built.
TEST_F(Screenshots, Dialogs) {
  TFrmMain& w = Start({dir_ + "CUSTOMER.DBF"});
  ASSERT_TRUE(Core().TableOpen());
  {
    TFrmEnvironmentSettings form(w);
    form.findChild<QTabWidget*>("PageControl1")->setCurrentIndex(2);
    Save(&form, "dialog-environment-options");
    form.findChild<QTabWidget*>("PageControl1")->setCurrentIndex(5);
    Save(&form, "dialog-environment-options-other");
  }
  {
    Core().DataPage().CaptureColumnLayout();
    TFrmFieldsEditor form(w, shell::ViewArrays().ColumnInfoList);
    Save(&form, "dialog-fields-editor");
  }
  {
    TFrmViewFields form(Table(), &w);
    form.DstList()->item(2)->setSelected(true);
    form.Exclude();
    Save(&form, "dialog-select-fields");
  }
  {
    TFormCopyFile form(w, "TEXT");
    Save(&form, "dialog-copy-file-text");
  }
  {
    widgets::TwwRecordViewDialog* view = w.DataPageWidget().RecordViewDialog();
    // Registered before ShowRecordView, which runs the modal dialog and returns only after the
    // handler has saved and rejected it.
    OnNextModal([this](QWidget* modal) {
      Save(modal, "dialog-record-view");
      static_cast<QDialog*>(modal)->reject();
    });
    w.DataPageWidget().ShowRecordView();
    (void)view;
  }
}

}  // namespace
}  // namespace app::testing
