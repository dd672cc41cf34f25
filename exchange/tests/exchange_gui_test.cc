// The data exchange dialogs, off-screen: the main window's entries, an export
// run from the EXPORT with FOR dialog, the grid export form, the import form
// and the source-code generator's colours.  With TABULIX_SCREENSHOT_DIR set,
// each dialog is drawn into a PNG there.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <algorithm>

#include "exchange/ui/export_with_for_dialog.h"
#include "exchange/ui/grid_export_dialog.h"
#include "exchange/ui/import_export_dialogs.h"
#include "exchange/ui/source_gen_dialog.h"
#include "exchange_fixture.h"
#include "shell/tests/accessible_shows.h"
#include "widgets/db_grid.h"

namespace exchange::testing {
namespace {

void Shot(QWidget& w, const char* name) {
  w.show();
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  const QByteArray dir = qgetenv("TABULIX_SCREENSHOT_DIR");
  if (!dir.isEmpty()) w.grab().save(QString::fromLocal8Bit(dir) + "/" + name);
}

class ExchangeGuiTest : public ExchangeTest {
 protected:
  void SetUp() override {
    ExchangeTest::SetUp();
    ui::DocumentLauncher() = [this](const std::string& file, const std::string&) { opened_.push_back(file); };
    ui::DocumentOpenerCheck() = [this](const std::string&) { return opener_; };
  }
  std::vector<std::string> opened_;
  bool opener_ = true;
};

TEST_F(ExchangeGuiTest, ExportOptionsStayOnTheScreenBesideTheirDialog) {
  // Beside the dialog where there is room, else moved inside the screen:
  // Export and Close are never past an edge.
  MakeAwkwardTable("awk.dbf", AwkwardRows());
  auto t = OpenTable("awk.dbf");
  QScreen* screen = QApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  const QRect area = screen->availableGeometry();
  for (const int left : {area.left(), area.left() + area.width() / 3, area.right() - 200}) {
    SCOPED_TRACE(left);
    ui::TFrmEXPORTWithFor dialog(*t, {}, nullptr);
    dialog.resize(std::min(600, area.width() / 2), std::min(500, area.height() - 40));
    dialog.move(left, area.top());
    dialog.show();
    QApplication::processEvents();
    dialog.ShowOptionsBeside();
    QApplication::processEvents();
    EXPECT_TRUE(area.contains(dialog.Options()->frameGeometry()))
        << dialog.Options()->frameGeometry().x() << "+" << dialog.Options()->frameGeometry().width();
    for (QPushButton* button : {dialog.Options()->BtnExport, dialog.Options()->BtnClose}) {
      const QRect on_screen(button->mapToGlobal(QPoint(0, 0)), button->size());
      EXPECT_TRUE(area.contains(on_screen)) << button->objectName().toStdString();
    }
    dialog.Options()->hide();
  }
}

TEST_F(ExchangeGuiTest, ExportWithForWritesTheJobTheControlsDescribe) {
  MakeAwkwardTable("awk.dbf", AwkwardRows());
  auto t = OpenTable("awk.dbf");
  ui::TFrmEXPORTWithFor dialog(*t, {}, nullptr);
  dialog.resize(900, 640);
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
  // Without a builder its buttons are hidden.
  EXPECT_FALSE(dialog.SpeedButton1->isVisibleTo(&dialog));
  dialog.Options()->CbxFormatType->setCurrentIndex(efCSV);
  EXPECT_EQ(dialog.Options()->CbxSeparator->currentText(), "Comma");
  EXPECT_TRUE(dialog.Options()->EdtOutPutFileName->text().endsWith(".CSV"));
  dialog.Options()->EdtOutPutFileName->setText(QString::fromStdString(dir_ + "gui.csv"));
  dialog.Options()->CbOpenWhenDone->setChecked(false);
  dialog.MemoFORExpr->setPlainText("OK");
  EXPECT_TRUE(dialog.MemoCommand->toPlainText().contains("FOR OK"));
  EXPECT_TRUE(dialog.ValidateExport());
  EXPECT_EQ(dialog.LblTestResult->text(), "PASSED: Proceed to Begin UPDATE...");
  Shot(*dialog.Options(), "dialog-export-options.png");
  {
    // With the builder: its buttons beside the FOR box and each row.
    shell::TExpressionBuilderRunner runner = [](const std::string&, const std::string& start, shell::TReturnFieldType,
                                                bool) { return start + " .AND. .T."; };
    ui::TFrmEXPORTWithFor with_builder(*t, runner, nullptr);
    with_builder.resize(900, 640);
    EXPECT_TRUE(with_builder.SpeedButton1->isVisibleTo(&with_builder));
    with_builder.MemoFORExpr->setPlainText("OK");
    with_builder.SpeedButton1->click();
    EXPECT_EQ(with_builder.MemoFORExpr->toPlainText(), "OK .AND. .T.");
    Shot(with_builder, "dialog-export-with-for.png");
    with_builder.close();
  }
  dialog.show();
  QApplication::processEvents();
  {
    shell::testing::TAccessibleShows shows;
    dialog.RunExport();
    // Both Cancel buttons appear for the run where they are drawn, not at 0x0.
    const std::vector<QRect> cancel = shows.RectsOf("BtnCancel");
    ASSERT_FALSE(cancel.empty());
    for (const QRect& r : cancel) EXPECT_FALSE(r.isEmpty()) << r.width() << "x" << r.height();
  }
  EXPECT_EQ(PeerRows("csv", dir_ + "gui.csv").size(), 4u);  // header and three records
  ASSERT_FALSE(prompts_.Texts().empty());
  EXPECT_EQ(prompts_.Texts().back(), "SUCCESS: 3 records have been exported.");
  EXPECT_EQ(dialog.StatusBar1->currentMessage(), "Successfully Completed Export of 6 records with 7 fields each. Text in UTF-8.");
  // "Open file when completed..." with no program for the file: the user is told.
  dialog.Options()->CbOpenWhenDone->setChecked(true);
  opener_ = false;
  prompts_.Answer(shell::mrYes);  // replace gui.csv
  dialog.RunExport();
  EXPECT_EQ(prompts_.Texts().back(), NoOpenerText(dir_ + "gui.csv"));
  EXPECT_TRUE(opened_.empty());
  opener_ = true;
  prompts_.Answer(shell::mrYes);
  dialog.RunExport();
  EXPECT_EQ(opened_, (std::vector<std::string>{dir_ + "gui.csv"}));
  opened_.clear();
  dialog.Options()->CbOpenWhenDone->setChecked(false);
  dialog.close();
  // Closing keeps the job's rows and FOR for the next opening of the table.
  EXPECT_EQ(shell::GetNamedExpression(shell::ViewArrays().NamedExpressionList, kExportForName, kExportForGroup), "OK");
  ui::TFrmEXPORTWithFor again(*t, {}, nullptr);
  EXPECT_EQ(again.MemoFORExpr->toPlainText(), "OK");
  again.close();
}

TEST_F(ExchangeGuiTest, GridExportFormAndQuickExportOfAnyDataSet) {
  MakeAwkwardTable("awk.dbf", AwkwardRows());
  auto t = OpenTable("awk.dbf");
  db::TDataSource source;
  source.SetDataSet(t.get());
  widgets::TwwDBGrid grid;
  grid.SetDataSource(&source);
  grid.resize(600, 300);
  // "Enable MultiSelection" opens unticked even over a multi-selecting grid,
  // and switches the grid's option both ways.
  grid.SetOptions(grid.Options() | widgets::dgMultiSelect);
  ui::TGridExportForm form(grid, dir_ + "grid");
  EXPECT_FALSE(form.MultiselectCB->isChecked());
  EXPECT_NE(grid.Options() & widgets::dgMultiSelect, 0u);
  form.MultiselectCB->setChecked(true);
  form.MultiselectCB->setChecked(false);
  EXPECT_EQ(grid.Options() & widgets::dgMultiSelect, 0u);
  form.MultiselectCB->setChecked(true);
  EXPECT_NE(grid.Options() & widgets::dgMultiSelect, 0u);
  Shot(form, "dialog-grid-export.png");
  EXPECT_TRUE(form.ExportButton(TQuickExportKind::Csv));
  auto rows = PeerRows("csv", dir_ + "grid.csv");
  ASSERT_EQ(rows.size(), 7u);
  // The quick export of a dataset (as the SQL window uses it) and its file.
  EXPECT_TRUE(ui::QuickExportDataSet(*t, &grid, TQuickExportKind::Sylk, dir_ + "quick"));
  const std::string slk = ReadBytes(dir_ + "quick.slk");
  EXPECT_EQ(slk.rfind("ID;", 0), 0u);
  EXPECT_TRUE(ui::QuickExportDataSet(*t, nullptr, TQuickExportKind::Html, dir_ + "quick"));
  EXPECT_EQ(opened_, (std::vector<std::string>{dir_ + "grid.csv", dir_ + "quick.slk", dir_ + "quick.html"}));
  EXPECT_EQ(PeerRows("html", dir_ + "quick.html").size(), 7u);
  grid.SetDataSource(nullptr);
}

TEST_F(ExchangeGuiTest, EachGridExportButtonWritesItsFormat) {
  MakeAwkwardTable("awk.dbf", AwkwardRows());
  auto t = OpenTable("awk.dbf");
  db::TDataSource source;
  source.SetDataSet(t.get());
  widgets::TwwDBGrid grid;
  grid.SetDataSource(&source);
  ui::TGridExportForm form(grid, dir_ + "grid");
  const struct {
    const char* button;
    const char* file;
    const char* peer;  // the independent reader of the format, or nullptr
    size_t peer_rows;
  } kCases[] = {
      {"BtnExportToHTML", "grid.html", "html", 7},
      {"BtnExportToCSV", "grid.csv", "csv", 7},
      {"BtnExportToColFormatted", "grid.txt", nullptr, 0},
      {"BtnExportToSYLK", "grid.slk", nullptr, 0},
      {"BtnExportToTabbedText", "grid.txt", "csv-tab", 7},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.button);
    std::error_code ignored;
    fs::remove(dir_ + c.file, ignored);
    opened_.clear();
    auto* button = form.findChild<QPushButton*>(c.button);
    ASSERT_NE(button, nullptr);
    button->click();
    EXPECT_EQ(opened_, (std::vector<std::string>{dir_ + c.file}));
    const std::string text = ReadBytes(dir_ + c.file);
    if (c.peer != nullptr) {
      EXPECT_EQ(PeerRows(c.peer, dir_ + c.file).size(), c.peer_rows) << text.substr(0, 200);
    }
    if (std::string(c.button) == "BtnExportToSYLK") {
      EXPECT_EQ(text.rfind("ID;", 0), 0u) << text.substr(0, 200);
    }
    if (std::string(c.button) == "BtnExportToColFormatted") {
      EXPECT_EQ(text.find('\t'), std::string::npos);
      EXPECT_EQ(text.find("\",\""), std::string::npos);
    }
  }
  grid.SetDataSource(nullptr);
}

// The quick export to SYLK asks before a long export (more than
// 200 records) and writes nothing when the answer is No; an empty table
// exports nothing.
TEST_F(ExchangeGuiTest, QuickSylkExportAsksBeforeALargeExportAndNoWritesNothing) {
  struct Case {
    int64_t records;
    shell::TModalResult answer;  // mrNone: no question expected
    bool go;
  };
  const Case cases[] = {
      {0, shell::mrNone, false}, {1, shell::mrNone, true}, {200, shell::mrNone, true},
      {201, shell::mrNo, false}, {201, shell::mrYes, true}, {1000000, shell::mrNo, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.records);
    prompts_.Clear();
    if (c.answer != shell::mrNone) prompts_.Answer(c.answer);
    EXPECT_EQ(ConfirmQuickSylkExport(c.records), c.go);
    ASSERT_EQ(prompts_.Asked().size(), c.answer != shell::mrNone ? 1u : 0u);
    if (c.answer != shell::mrNone) {
      EXPECT_EQ(prompts_.Asked().front().text, "Your about to export " + std::to_string(c.records) +
                                                   " records which could take awhile\nAre you sure you want to continue? ");
    }
  }
}

TEST_F(ExchangeGuiTest, ImportExportAndGeneratorDialogs) {
  MakeAwkwardTable("main.dbf", {AwkwardRows()[0]});
  MakeAwkwardTable("other.dbf", AwkwardRows());
  auto t = OpenTable("main.dbf");
  ui::TFrmImport import(*t);
  Shot(import, "dialog-import.png");
  import.EdtSourceFile->setText(QString::fromStdString(dir_ + "other.dbf"));
  import.CbxSourceType->setCurrentIndex(1);  // text: refused by the file's content
  EXPECT_FALSE(import.ImportClick());
  EXPECT_EQ(prompts_.Texts().back(), "The source type must match the source file you've selected");
  import.CbxSourceType->setCurrentIndex(0);
  const int import_height = import.height();
  EXPECT_TRUE(import.ImportClick());
  EXPECT_EQ(t->RecCount(), 7);
  // The gauge is gone after the run, and so is its band.
  QApplication::processEvents();
  EXPECT_FALSE(import.Gauge1->isVisible());
  EXPECT_EQ(import.height(), import_height);

  ui::TFrmExport exporter(*t);
  Shot(exporter, "dialog-simple-export.png");
  exporter.CbxTargetType->setCurrentIndex(0);
  EXPECT_TRUE(exporter.EdtTargetFile->text().endsWith(".DBF"));
  exporter.EdtTargetFile->setText(QString::fromStdString(dir_ + "copied.dbf"));
  const int export_height = exporter.height();
  EXPECT_TRUE(exporter.ExportClick()) << prompts_.Texts().back();
  QApplication::processEvents();
  EXPECT_FALSE(exporter.Gauge1->isVisible());
  EXPECT_EQ(exporter.height(), export_height);

  ui::TFrmGenSource gen(*t, nullptr);
  gen.Generate();
  EXPECT_TRUE(gen.LblLines->text().endsWith(" lines of code were generated."));
  EXPECT_TRUE(gen.RichEdit1->toPlainText().startsWith("// ====="));
  // "unit" is navy and bold.
  const QString text = gen.RichEdit1->toPlainText();
  QTextCursor cursor(gen.RichEdit1->document());
  cursor.setPosition(text.indexOf("unit uTBX_MAIN") + 1);
  EXPECT_EQ(cursor.charFormat().foreground().color(), QColor(0, 0, 0x80));
  EXPECT_EQ(cursor.charFormat().fontWeight(), QFont::Bold);
  Shot(gen, "dialog-source-generator.png");
}

}  // namespace
}  // namespace exchange::testing
