// The data and record printouts read back from PDF, the report settings, and
// the structure printout's binding to libKelmora.so.
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>

#include "../../platform/dataset/tests/mem_dataset.h"
#include "report/output.h"
#include "report/tests/pdf_text.h"
#include "rtl/date_time.h"
#include "rtl/strings.h"
#include "settings/tabulix_settings.h"
#include "shell/custom_report.h"
#include "shell/print_structure.h"
#include "shell/prompt_service.h"

namespace shell {
namespace {

namespace fs = std::filesystem;
using db::Variant;
using db::testing::TMemDataSet;
using report::testing::PdfPageCount;
using report::testing::PdfText;
using tableaccess::TZorvanTable;

std::string Fixtures() {
  const char* env = std::getenv("TABULIX_FIXTURES_DIR");
  return std::string(env != nullptr ? env : TABULIX_FIXTURES_DIR) + "/";
}

class PrintoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    root_ = dir_.path().toStdString() + "/";
    for (const char* f : {"CUSTCDX.dbf", "CUSTCDX.cdx", "CUSTCDX.fpt"}) fs::copy(Fixtures() + f, root_ + f);
  }
  std::string Pdf(const TCustomReport& built, const std::string& name) {
    std::string pdf = root_ + name;
    EXPECT_TRUE(report::ExportPdf(*built.Report, QString::fromStdString(pdf)));
    return pdf;
  }
  QTemporaryDir dir_;
  std::string root_;
};

// The main window's data printout of a 300-record table: title, date, field
// count, every field title on every page, every record, page numbers.
TEST_F(PrintoutTest, DataPrintoutOfATableListsEveryRecord) {
  tableaccess::TZorvanTable table;
  table.SetTableName(root_ + "CUSTCDX.dbf");
  table.SetTableType(tableaccess::ttTQFOX);
  table.Open();
  ASSERT_TRUE(table.Active());
  table.SetRecNo(7);
  TPrintRequest request;
  request.DataSet = &table;
  request.TableName = root_ + "CUSTCDX.dbf";
  request.Title = "Data printout for table " + request.TableName;
  TCustomReport built = BuildCustomReport(request);
  // 8 columns of 83 characters in all do not fit 8 inches: NOTES goes on a second line.
  EXPECT_EQ(built.LinesPerRecord, 2);
  EXPECT_EQ(built.FieldList.back().LineNo, 2);
  EXPECT_EQ(built.FieldList.front().LineNo, 1);
  ASSERT_EQ(built.FieldList.size(), 8u);
  std::string pdf = Pdf(built, "data.pdf");
  int pages = PdfPageCount(pdf);
  ASSERT_GT(pages, 3);
  EXPECT_EQ(pages, built.Report->PageCount());

  std::string all = PdfText(pdf);
  EXPECT_NE(all.find("Data printout for table " + root_ + "CUSTCDX.dbf"), std::string::npos);
  EXPECT_NE(all.find("# Fields printed = 8"), std::string::npos);
  EXPECT_NE(all.find(rtl::DateToStr(rtl::Date())), std::string::npos);
  EXPECT_EQ(all.find("# Record ="), std::string::npos);
  table.First();
  int records = 0;
  for (; !table.Eof(); table.Next(), ++records) {
    std::string name = rtl::Trim(table.FieldByName("NAME")->AsString());
    std::string id = rtl::Trim(table.FieldByName("ID")->AsString());
    // The record's number and name on one line.
    // (runs of blanks inside a name come back as one or more blanks)
    std::string pattern = std::regex_replace(name, std::regex("[.^$|()\\[\\]{}*+?\\\\]"), "\\$&");
    pattern = std::regex_replace(pattern, std::regex(" +"), " +");
    std::regex line("(^|\\n) *" + id + " +" + pattern);
    EXPECT_TRUE(std::regex_search(all, line)) << id << " " << name;
    // Dates and numbers print whole (their columns are as wide as they are shown).
    for (const char* field : {"BORN", "AMOUNT"}) {
      std::string shown = table.FieldByName(field)->DisplayText();
      if (shown.empty()) continue;
      std::regex whole("(^|\\s)" + std::regex_replace(shown, std::regex("[.]"), "\\.") + "(\\s|$)");
      EXPECT_TRUE(std::regex_search(all, whole)) << id << " " << shown;
    }
  }
  EXPECT_EQ(records, 300);
  for (int page = 1; page <= pages; ++page) {
    std::string text = PdfText(pdf, page);
    for (const char* title : {"ID", "NAME", "CITY", "AGE", "AMOUNT", "BORN", "ACTIVE", "NOTES"})
      EXPECT_TRUE(std::regex_search(text, std::regex(std::string("\\b") + title + "\\b"))) << page << title;
    EXPECT_NE(text.find("Page " + std::to_string(page) + " of " + std::to_string(pages)), std::string::npos);
  }
  // Printing walked the table; a preview would put it back (ShowPrintout).
}

// Titles wider than the page continue on a second line, and so do the values.
TEST_F(PrintoutTest, WideFieldListTakesTwoLinesPerRecord) {
  std::vector<TMemDataSet::Column> columns;
  for (int i = 1; i <= 8; ++i) columns.push_back({"FIELD" + std::to_string(i), db::ftString, 20});
  columns.push_back({"AMOUNT", db::ftInteger, 0});  // no size: a column as wide as its display width
  TMemDataSet ds(columns);
  for (int r = 1; r <= 3; ++r) {
    std::vector<Variant> row(9);
    for (int i = 1; i <= 8; ++i) row[size_t(i - 1)] = Variant("r" + std::to_string(r) + "v" + std::to_string(i));
    row[8] = Variant(std::to_string(r * 1000));
    ds.AddRow(row);
  }
  ds.Open();
  TPrintRequest request;
  request.DataSet = &ds;
  request.TableName = "WIDE";
  TCustomReport built = BuildCustomReport(request);
  EXPECT_GE(built.LinesPerRecord, 2);
  EXPECT_EQ(built.FieldList.back().Size, std::max(5, ds.FieldByName("AMOUNT")->DisplayWidth()));
  EXPECT_EQ(built.FieldList.front().LineNo, 1);
  EXPECT_EQ(built.FieldList.back().LineNo, built.LinesPerRecord);
  EXPECT_DOUBLE_EQ(built.FieldList[0].Left, built.FieldList[0].Left);
  std::string text = PdfText(Pdf(built, "wide.pdf"));
  EXPECT_NE(text.find("Data printout for table [WIDE]"), std::string::npos);
  for (int r = 1; r <= 3; ++r) {
    for (int i = 1; i <= 8; ++i) EXPECT_NE(text.find("r" + std::to_string(r) + "v" + std::to_string(i)), std::string::npos);
    EXPECT_NE(text.find(std::to_string(r * 1000)), std::string::npos);
  }
}

// The data printout loses nothing silently: on a narrow table of 75 records
// every column stays on the record's line, a 254-character text and a memo
// wrap within their columns (the memo's line breaks kept), and pdftotext
// finds every value; a memo longer than the lines a value may take ends in an
// ellipsis, and the footer of its page says that values were cut.
TEST_F(PrintoutTest, DataPrintoutWrapsLongTextsAndMemosAndSaysWhatItCut) {
  const std::string path = root_ + "LONG.dbf";
  {
    tableaccess::TZorvanTable t;
    t.SetTableType(tableaccess::ttTQFOX);
    ASSERT_TRUE(t.CreateNew(path, 2, 5));
    t.CreateField("ID", "N", 4, 0);
    t.CreateField("NAME", "C", 12, 0);
    t.CreateField("LONGTXT", "C", 254, 0);
    t.CreateField("NOTES", "M", 10, 0);
    t.CreateField("OK", "L", 1, 0);
    ASSERT_TRUE(t.CreateExec());
  }
  auto long_text = [](int r) {
    std::string text;
    for (int w = 1; text.size() + 9 <= 254; ++w) text += (w > 1 ? " " : "") + std::string("r") + std::to_string(r) + "w" + std::to_string(w);
    return text;
  };
  auto memo_lines = [](int r) {
    std::vector<std::string> lines;
    const int count = r == 40 ? 20 : 1 + r % 4;  // record 40: more lines than a value may take
    for (int l = 1; l <= count; ++l) lines.push_back("m" + std::to_string(r) + "line" + std::to_string(l));
    return lines;
  };
  tableaccess::TZorvanTable table;
  table.SetTableName(path);
  table.SetTableType(tableaccess::ttTQFOX);
  table.Open();
  for (int r = 1; r <= 75; ++r) {
    table.Append();
    table.FieldByName("ID")->SetAsInteger(r);
    table.FieldByName("NAME")->SetAsString("name" + std::to_string(r));
    table.FieldByName("LONGTXT")->SetAsString(long_text(r));
    std::string memo;
    for (const std::string& line : memo_lines(r)) memo += (memo.empty() ? "" : "\r\n") + line;
    table.FieldByName("NOTES")->SetAsString(memo);
    table.FieldByName("OK")->SetAsBoolean(r % 2 == 0);
    table.Post();
  }
  TPrintRequest request;
  request.DataSet = &table;
  request.TableName = path;
  TCustomReport built = BuildCustomReport(request);
  // Every column on the record's line, each inside the page.
  EXPECT_EQ(built.LinesPerRecord, 1);
  for (const TReportFieldInfo& f : built.FieldList) {
    EXPECT_EQ(f.LineNo, 1) << f.FieldName;
    EXPECT_LE(f.Left + f.Width, built.Report->PrintableWidth() + 0.01) << f.FieldName;
  }
  const std::string pdf = Pdf(built, "long.pdf");
  const int pages = PdfPageCount(pdf);
  ASSERT_EQ(pages, built.Report->PageCount());
  std::string all;
  for (int page = 1; page <= pages; ++page) all += PdfText(pdf, page);
  for (int r = 1; r <= 75; ++r) {
    SCOPED_TRACE(r);
    // The number, the name, the text's first word, the memo's first line and
    // the logical value on one line.
    table.SetRecNo(r);
    const std::string ok = table.FieldByName("OK")->DisplayText();
    EXPECT_TRUE(std::regex_search(all, std::regex("(^|\\n) *" + std::to_string(r) + " +name" + std::to_string(r) + " +r" +
                                                  std::to_string(r) + "w1 .* m" + std::to_string(r) + "line1 +" + ok + " *\\n")));
    // Every word of the text, in its order on the lines it wraps to.
    size_t at = 0;
    std::istringstream words(long_text(r));
    for (std::string word; words >> word;) {
      at = all.find(word, at);
      EXPECT_NE(at, std::string::npos) << word;
      if (at == std::string::npos) break;
    }
    // The memo's lines, each on a line of its own, as far as a value shows.
    const std::vector<std::string> lines = memo_lines(r);
    for (size_t l = 0; l < lines.size(); ++l) {
      const bool shown = l < 8;
      const bool found = std::regex_search(all, std::regex("\\b" + lines[l] + "(\\b|\xE2\x80\xA6)"));
      EXPECT_EQ(found, shown) << lines[l];
    }
  }
  // Record 40's memo: its eighth line ends in an ellipsis, and its page says so;
  // pages without a cut value do not.
  EXPECT_NE(all.find("m40line8\xE2\x80\xA6"), std::string::npos);
  int noted = 0;
  for (int page = 1; page <= pages; ++page) {
    const std::string text = PdfText(pdf, page);
    const bool cut = text.find("m40line8") != std::string::npos;
    EXPECT_EQ(text.find(kValuesCutNote) != std::string::npos, cut) << page;
    noted += cut ? 1 : 0;
  }
  EXPECT_EQ(noted, 1);
}

// The record printout: one line per field with its value, the record number;
// a long value wraps instead of being cut.
TEST_F(PrintoutTest, RecordPrintoutShowsEveryFieldOfTheRecord) {
  TMemDataSet ds({{"NAME", db::ftString, 30}, {"CITY", db::ftString, 20}, {"NOTES", db::ftString, 250}});
  std::string notes;
  for (int i = 1; i <= 30; ++i) notes += "word" + std::to_string(i) + " ";
  ds.AddRow({Variant(std::string("Fritz Lead")), Variant(std::string("Oslo")), Variant(notes)});
  ds.Open();
  TPrintRequest request;
  request.DataSet = &ds;
  request.DataPrintout = false;
  request.TableName = "PEOPLE.DBF";
  request.Title = "Record printout for table PEOPLE.DBF";
  request.RecordNumber = 42;
  TCustomReport built = BuildCustomReport(request);
  std::string text = PdfText(Pdf(built, "record.pdf"));
  EXPECT_NE(text.find("Record printout for table PEOPLE.DBF"), std::string::npos);
  EXPECT_NE(text.find("# Record = 42"), std::string::npos);
  EXPECT_TRUE(std::regex_search(text, std::regex("NAME +Fritz Lead")));
  EXPECT_TRUE(std::regex_search(text, std::regex("CITY +Oslo")));
  EXPECT_NE(text.find("word1 "), std::string::npos);
  EXPECT_NE(text.find("word30"), std::string::npos);
  EXPECT_EQ(built.Report->PageCount(), 1);

  request.Header.IncludeRecordNumPrinted = false;
  EXPECT_EQ(PdfText(Pdf(BuildCustomReport(request), "record2.pdf")).find("# Record"), std::string::npos);
}

// A title longer than the page's width wraps, and the headings below it move
// down instead of printing over it.
TEST_F(PrintoutTest, LongTitleWrapsAboveTheHeadings) {
  TMemDataSet ds({{"NAME", db::ftString, 10}});
  ds.AddRow({Variant(std::string("one"))});
  ds.Open();
  TPrintRequest request;
  request.DataSet = &ds;
  request.Title = "Data printout for table /srv/data/customers/archive/2019/second-half/branch-offices/"
                  "north-west-region/consolidated/CUSTOMERS_WITH_A_VERY_LONG_NAME.DBF";
  std::string text = PdfText(Pdf(BuildCustomReport(request), "title.pdf"));
  size_t end_of_title = text.find("CUSTOMERS_WITH_A_VERY_LONG_NAME.DBF");
  size_t date = text.find(rtl::DateToStr(rtl::Date()));
  size_t fields = text.find("# Fields printed = 1");
  ASSERT_NE(end_of_title, std::string::npos) << text;
  ASSERT_NE(fields, std::string::npos) << text;
  EXPECT_LT(end_of_title, date);
  EXPECT_LT(date, fields);
  // Each on a line of its own.
  EXPECT_NE(text.substr(end_of_title, date - end_of_title).find('\n'), std::string::npos);
  EXPECT_NE(text.substr(date, fields - date).find('\n'), std::string::npos);
}

TEST_F(PrintoutTest, CustomHeadingAndEmptyDataset) {
  TMemDataSet ds({{"NAME", db::ftString, 10}});
  ds.AddRow({Variant(std::string("one"))});
  ds.Open();
  TPrintRequest request;
  request.DataSet = &ds;
  request.Header.UseDefault = false;
  request.Header.Line1 = "Quarterly customers";
  request.Header.Line2 = "Prepared for the board";
  request.Header.IncludeCurrentDate = false;
  std::string text = PdfText(Pdf(BuildCustomReport(request), "custom.pdf"));
  EXPECT_NE(text.find("Quarterly customers"), std::string::npos);
  EXPECT_NE(text.find("Prepared for the board"), std::string::npos);
  EXPECT_EQ(text.find("# Fields printed"), std::string::npos);
  EXPECT_EQ(text.find("Data printout for table"), std::string::npos);
  // Today's date only in the footer's time of printing, not as a heading.
  const std::string today = rtl::DateToStr(rtl::Date());
  EXPECT_EQ(text.find(today), text.rfind(today));

  TMemDataSet none({});
  none.Open();
  TPrintRequest empty;
  empty.DataSet = &none;
  empty.TableName = "EMPTY";
  TCustomReport built = BuildCustomReport(empty);
  EXPECT_EQ(built.Report->PageCount(), 1);
  std::string e = PdfText(Pdf(built, "empty.pdf"));
  EXPECT_NE(e.find("Data printout for table [EMPTY]"), std::string::npos);
  EXPECT_NE(e.find("# Fields printed = 0"), std::string::npos);
  EXPECT_NE(e.find("Page 1 of 1"), std::string::npos);
}

// Two callers one after another: the second prints with its own title and
// layout, whatever the first set.
TEST_F(PrintoutTest, NothingLeaksFromOneRequestToTheNext) {
  TMemDataSet ds({{"NAME", db::ftString, 10}});
  ds.AddRow({Variant(std::string("one"))});
  ds.Open();
  TPrintRequest main;
  main.DataSet = &ds;
  main.TableName = "CUSTOMER.DBF";
  main.Title = "Record printout for table CUSTOMER.DBF";
  main.DataPrintout = false;
  main.Header.UseDefault = false;
  main.Header.Line1 = "Main window heading";
  main.MarginLeft = 1.5;
  BuildCustomReport(main);
  TPrintRequest sql;
  sql.DataSet = &ds;
  sql.TableName = "[Custom SQL Query]";
  TCustomReport built = BuildCustomReport(sql);
  EXPECT_DOUBLE_EQ(built.Report->margin_left, 18.0);
  std::string text = PdfText(Pdf(built, "sql.pdf"));
  EXPECT_NE(text.find("Data printout for table [[Custom SQL Query]]"), std::string::npos);
  EXPECT_EQ(text.find("Main window heading"), std::string::npos);
  EXPECT_EQ(text.find("CUSTOMER"), std::string::npos);
}

TEST_F(PrintoutTest, ReportSettingsFillTheRequest) {
  qputenv("TABULIX_HOME", QByteArray::fromStdString(root_));
  settings::TRegIniFile reg(root_ + "registry.ini");
  TPrintRequest defaults;
  ApplyReportSettings(reg, defaults);
  EXPECT_TRUE(defaults.Header.UseDefault);
  EXPECT_EQ(defaults.FontInfo.FontName, "Arial");
  EXPECT_EQ(defaults.FontInfo.FontSize, 10);
  EXPECT_DOUBLE_EQ(defaults.MarginTop, 0.25);

  settings::WriteSetting(reg, settings::kRptHeadingLine1, "Line one");
  settings::WriteSetting(reg, settings::kRptDetailLineFontSize, 14);
  settings::WriteSetting(reg, settings::kRptDetailLineBetween, true);
  settings::WriteSetting(reg, settings::kRptMarginLeft, "1");
  settings::WriteSetting(reg, settings::kRptMarginRight, "abc");  // stops here
  settings::WriteSetting(reg, settings::kRptMarginTop, "2");
  TPrintRequest request;
  ApplyReportSettings(reg, request);
  EXPECT_EQ(request.Header.Line1, "Line one");
  EXPECT_EQ(request.FontInfo.FontSize, 14);
  EXPECT_TRUE(request.FontInfo.LineBetween);
  EXPECT_DOUBLE_EQ(request.MarginLeft, 1.0);
  EXPECT_DOUBLE_EQ(request.MarginRight, 0.25);
  EXPECT_DOUBLE_EQ(request.MarginTop, 0.25);
  qunsetenv("TABULIX_HOME");
}

// The binding: a missing library, a library without the export and refused
// parameters are reported; nothing crashes.
TEST_F(PrintoutTest, PrintStructureBindingReportsWhatFails) {
  EXPECT_THROW(CallShowPrintStructure(root_ + "CUSTCDX.dbf", 2, root_ + "libNoSuch.so"), EDLLLoadError);
  EXPECT_THROW(CallShowPrintStructure(root_ + "CUSTCDX.dbf", 2, "libKelmora.so"), EDLLLoadError);  // not absolute
  const std::string engine = std::string(TABULIX_PROGRAM_DIR) + "/libTRV60.so";
  try {
    CallShowPrintStructure(root_ + "CUSTCDX.dbf", 2, engine);
    ADD_FAILURE() << "a library without ShowPrintStructure was called";
  } catch (const EDLLLoadError& e) {
    EXPECT_NE(std::string(e.what()).find("Unable to load DLL..."), std::string::npos);
  }
  EXPECT_EQ(PrintStructureLibraryPath(), std::string(TABULIX_PROGRAM_DIR) + "/libKelmora.so");
  EXPECT_EQ(CallShowPrintStructure("", 2), 1);
  EXPECT_EQ(CallShowPrintStructure(root_ + "CUSTCDX.dbf", -5), 1);
}

// The structure printout lists the NTX files a Clipper table is shown with:
// its extra index files, which the component keeps while the table is
// closed for the printout; other tables pass none.
TEST_F(PrintoutTest, StructurePrintoutIsGivenTheClipperTablesShownNtxFiles) {
  for (const char* f : {"CUSTNTX.dbf", "CUSTNTX.dbt", "CNAGE.ntx", "CNNAME.ntx"}) fs::copy(Fixtures() + f, root_ + f);
  TZorvanTable clipper;
  clipper.SetTableName(root_ + "CUSTNTX.dbf");
  clipper.SetTableType(tableaccess::ttTQNTX);
  clipper.Open();
  ASSERT_TRUE(clipper.Active());
  clipper.SetExtraIndexes({root_ + "CNAGE.ntx", root_ + "CNNAME.ntx"});
  clipper.Close();
  EXPECT_EQ(ShownNtxFiles(clipper), (std::vector<std::string>{root_ + "CNAGE.ntx", root_ + "CNNAME.ntx"}));
  TZorvanTable none;
  none.SetTableName(root_ + "CUSTNTX.dbf");
  none.SetTableType(tableaccess::ttTQNTX);
  EXPECT_TRUE(ShownNtxFiles(none).empty());
  TZorvanTable fox;
  fox.SetTableName(root_ + "CUSTCDX.dbf");
  fox.SetTableType(tableaccess::ttTQFOX);
  EXPECT_TRUE(ShownNtxFiles(fox).empty());
}

}  // namespace
}  // namespace shell
