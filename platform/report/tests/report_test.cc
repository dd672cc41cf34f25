// The report kit: layouts rendered to PDF and read back with pdftotext, page
// breaks, the lazy page count over a large dataset, wrapped and cut texts,
// groups, and the preview.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "../../dataset/tests/mem_dataset.h"
#include "report/output.h"
#include "report/preview.h"
#include "report/report.h"
#include "report/tests/pdf_text.h"

namespace report {
namespace {

using db::Variant;
using db::testing::TMemDataSet;
using report::testing::PdfPageCount;
using report::testing::PdfText;

std::unique_ptr<TMemDataSet> Customers(int count) {
  auto ds = std::make_unique<TMemDataSet>(std::vector<TMemDataSet::Column>{
      {"NAME", db::ftString, 20}, {"CITY", db::ftString, 30}, {"GROUPNO", db::ftInteger, 0}});
  for (int i = 1; i <= count; ++i)
    ds->AddRow({Variant("Customer" + std::to_string(i)), Variant("City of record " + std::to_string(i)),
                Variant(int32_t((i - 1) / 10 + 1))});
  ds->Open();
  return ds;
}

QFont Font(double points, bool bold = false) {
  QFont f(QStringLiteral("DejaVu Sans"));
  f.setPointSizeF(points);
  f.setBold(bold);
  return f;
}

TElement Label(const QString& text, QRectF rect, QFont font = Font(10)) {
  TElement e;
  e.kind = TElementKind::Label;
  e.text = text;
  e.rect = rect;
  e.font = font;
  return e;
}

TElement Data(db::TDataSet* ds, const std::string& field, QRectF rect) {
  TElement e;
  e.kind = TElementKind::DataText;
  e.dataset = ds;
  e.field = field;
  e.rect = rect;
  e.font = Font(10);
  return e;
}

// A list of customers: title, page header, column titles, one line per record,
// a summary and "Page n of m" in the footer.  Detail lines are 20 points high.
void ListLayout(TReport& r, db::TDataSet* ds) {
  r.title_text = QStringLiteral("Customer list");
  r.margin_left = r.margin_right = r.margin_top = r.margin_bottom = 36;
  r.title.height = 30;
  r.title.Add(Label(QStringLiteral("Customer list"), QRectF(0, 0, 400, 24), Font(16, true)));
  r.page_header.height = 16;
  r.page_header.Add(Label(QStringLiteral("ACME Inc."), QRectF(0, 0, 200, 14)));
  r.column_header.height = 20;
  r.column_header.Add(Label(QStringLiteral("Name"), QRectF(0, 0, 150, 14), Font(10, true)));
  r.column_header.Add(Label(QStringLiteral("City"), QRectF(160, 0, 200, 14), Font(10, true)));
  TSection& s = r.AddSection(ds);
  s.detail.height = 20;
  s.detail.Add(Data(ds, "NAME", QRectF(0, 2, 150, 14)));
  s.detail.Add(Data(ds, "CITY", QRectF(160, 2, 250, 14)));
  r.summary.height = 20;
  r.summary.Add(Label(QStringLiteral("End of list"), QRectF(0, 2, 200, 14)));
  r.page_footer.height = 20;
  TElement pages;
  pages.kind = TElementKind::SystemVar;
  pages.system_var = TSystemVar::PageOfPages;
  pages.rect = QRectF(300, 4, 200, 14);
  pages.font = Font(9);
  pages.alignment = Qt::AlignRight;
  r.page_footer.Add(pages);
}

class ReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    ASSERT_EQ(std::system("command -v pdftotext >/dev/null"), 0) << "pdftotext (poppler-utils) is needed";
  }
  std::string Pdf(const char* name) { return dir_.filePath(QString::fromLatin1(name)).toStdString(); }
  QTemporaryDir dir_;
};

// Letter page, 36-point margins: 720 points for bands.  Page 1: header 16,
// title 30, column titles 20, footer 20 leave 634 points: 31 records.  Later
// pages: 664 points: 33 records.
TEST_F(ReportTest, PdfHoldsTitlesHeadersEveryRecordAndPageNumbers) {
  auto ds = Customers(100);
  TReport r;
  ListLayout(r, ds.get());
  ASSERT_EQ(r.PageCount(), 4);  // 31 + 33 + 33 + 3 and the summary
  std::string pdf = Pdf("list.pdf");
  QString error;
  ASSERT_TRUE(ExportPdf(r, QString::fromStdString(pdf), &error)) << error.toStdString();
  EXPECT_EQ(PdfPageCount(pdf), 4);

  std::string all = PdfText(pdf);
  for (int i = 1; i <= 100; ++i) {
    std::regex line("Customer" + std::to_string(i) + " +City of record " + std::to_string(i) + "\\b");
    EXPECT_TRUE(std::regex_search(all, line)) << "record " << i;
  }
  for (int page = 1; page <= 4; ++page) {
    std::string text = PdfText(pdf, page);
    EXPECT_NE(text.find("ACME Inc."), std::string::npos) << page;
    EXPECT_NE(text.find("Name"), std::string::npos) << page;
    EXPECT_NE(text.find("Page " + std::to_string(page) + " of 4"), std::string::npos) << page;
    EXPECT_EQ(text.find("Customer list") != std::string::npos, page == 1) << page;
  }
  EXPECT_NE(PdfText(pdf, 4).find("End of list"), std::string::npos);
}

// A document takes a while to write: every page of it prints the one moment
// it was begun, not the moment each page was painted.
TEST_F(ReportTest, EveryPageOfADocumentPrintsTheSameTime) {
  auto ds = Customers(100);
  TReport r;
  ListLayout(r, ds.get());
  TElement slow;
  slow.kind = TElementKind::CalcText;
  slow.rect = QRectF(0, 4, 10, 14);
  slow.font = Font(9);
  // Page 1's footer takes over a second after its time, so page 2 is painted
  // in a later second.
  slow.calc = [](const TCalcContext& context) {
    if (context.page_number == 1) QTest::qSleep(1100);
    return QString();
  };
  TElement when;
  when.kind = TElementKind::SystemVar;
  when.system_var = TSystemVar::PrintDateTime;
  when.text = QStringLiteral("Printed ");
  when.rect = QRectF(20, 4, 200, 14);
  when.font = Font(9);
  r.page_footer.Add(when);
  r.page_footer.Add(slow);
  std::string pdf = Pdf("times.pdf");
  QString error;
  ASSERT_TRUE(ExportPdf(r, QString::fromStdString(pdf), &error)) << error.toStdString();
  std::smatch first, second;
  const std::string page1 = PdfText(pdf, 1), page2 = PdfText(pdf, 2);
  const std::regex printed("Printed (\\S+ \\S+)");
  ASSERT_TRUE(std::regex_search(page1, first, printed));
  ASSERT_TRUE(std::regex_search(page2, second, printed));
  EXPECT_EQ(first[1].str(), second[1].str());
}

TEST_F(ReportTest, PagesBreakAtTheRecordsThatFit) {
  auto ds = Customers(100);
  TReport r;
  ListLayout(r, ds.get());
  struct Case {
    int page;
    int64_t first, last;
  } cases[] = {{1, 0, 30}, {2, 31, 63}, {3, 64, 96}, {4, 97, 99}};
  for (const Case& c : cases) {
    auto records = r.RecordsOnPage(c.page);
    ASSERT_FALSE(records.empty()) << c.page;
    EXPECT_EQ(records.front().second, c.first) << c.page;
    EXPECT_EQ(records.back().second, c.last) << c.page;
    EXPECT_EQ(int64_t(records.size()), c.last - c.first + 1) << c.page;
  }
  std::string pdf = Pdf("breaks.pdf");
  ASSERT_TRUE(ExportPdf(r, QString::fromStdString(pdf)));
  std::string page2 = PdfText(pdf, 2);
  EXPECT_EQ(page2.find("Customer31 "), std::string::npos);
  EXPECT_NE(page2.find("Customer32 "), std::string::npos);
  EXPECT_NE(page2.find("Customer64 "), std::string::npos);
  EXPECT_EQ(page2.find("Customer65 "), std::string::npos);
}

// A summary that no longer fits goes to a page of its own; an empty dataset
// prints its headings, the summary and the footer on one page.
TEST_F(ReportTest, SummaryMovesToTheNextPageAndEmptyDataPrintsOnePage) {
  auto full = Customers(31);  // fills page 1 exactly
  TReport r;
  ListLayout(r, full.get());
  EXPECT_EQ(r.PageCount(), 2);
  auto empty = Customers(0);
  TReport e;
  ListLayout(e, empty.get());
  EXPECT_EQ(e.PageCount(), 1);
  std::string pdf = Pdf("empty.pdf");
  ASSERT_TRUE(ExportPdf(e, QString::fromStdString(pdf)));
  std::string text = PdfText(pdf);
  EXPECT_NE(text.find("Customer list"), std::string::npos);
  EXPECT_NE(text.find("End of list"), std::string::npos);
  EXPECT_NE(text.find("Page 1 of 1"), std::string::npos);
}

TEST_F(ReportTest, LargeDatasetCountsPagesWithoutReadingAndShowsPagesOneByOne) {
  auto ds = Customers(100000);
  ds->fetches = 0;
  TReport r;
  ListLayout(r, ds.get());
  // 31 on page 1, 33 on each later page: 1 + ceil(99969 / 33) = 3031 pages.
  EXPECT_EQ(r.PageCount(), 3031);
  EXPECT_EQ(r.RecordsRead(), 0);
  EXPECT_LT(ds->fetches, 200);

  QImage image(612, 792, QImage::Format_ARGB32);
  image.setDotsPerMeterX(qRound(72 / 0.0254));
  image.setDotsPerMeterY(qRound(72 / 0.0254));
  QPainter painter(&image);
  ASSERT_TRUE(r.PaintPage(painter, 1));
  EXPECT_LE(r.RecordsRead(), 40);
  ASSERT_TRUE(r.PaintPage(painter, 2));
  EXPECT_LE(r.RecordsRead(), 80);  // page 2 starts where page 1 ended
  // The last page: the records on it are the last ones.
  auto last = r.RecordsOnPage(3031);
  ASSERT_FALSE(last.empty());
  EXPECT_EQ(last.back().second, 99999);
  EXPECT_EQ(last.front().second, 31 + 33 * 3029);
}

TEST_F(ReportTest, LongTextsWrapWhereAskedAndAreCutElsewhere) {
  auto ds = std::make_unique<TMemDataSet>(std::vector<TMemDataSet::Column>{{"NOTE", db::ftString, 200}});
  ds->AddRow({Variant(std::string("alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi omicron"))});
  ds->Open();
  TReport r;
  TSection& s = r.AddSection(ds.get());
  s.detail.height = 16;
  s.detail.stretch = true;
  TElement wrapped = Data(ds.get(), "NOTE", QRectF(0, 0, 120, 14));
  wrapped.word_wrap = true;
  s.detail.Add(wrapped);
  TElement cut = Data(ds.get(), "NOTE", QRectF(300, 0, 60, 14));
  s.detail.Add(cut);
  std::string pdf = Pdf("wrap.pdf");
  ASSERT_TRUE(ExportPdf(r, QString::fromStdString(pdf)));
  std::string text = PdfText(pdf);
  EXPECT_NE(text.find("omicron"), std::string::npos);  // the wrapped copy ends on a later line
  // The cut copy keeps its first word only once; the wrapped one has every word.
  size_t alpha = 0, count = 0;
  while ((alpha = text.find("alpha", alpha)) != std::string::npos) ++count, ++alpha;
  EXPECT_EQ(count, 2u);
  size_t omicron = 0;
  count = 0;
  while ((omicron = text.find("omicron", omicron)) != std::string::npos) ++count, ++omicron;
  EXPECT_EQ(count, 1u);
  // The wrapped text made the band taller than one line.
  auto records = r.RecordsOnPage(1);
  EXPECT_EQ(records.size(), 1u);
}

// Texts measured right at their width: a hair wider than the text keeps it
// whole on one line, a hair narrower cuts it or wraps its last word, whatever
// its letters (kerned pairs, digits, spaces).
TEST_F(ReportTest, TextsAtTheEdgeOfTheirWidthAreMeasuredExactly) {
  const std::vector<std::string> texts = {"AVAVAV WAWA", "To Ty Yo LT", "1234567 890", "Tabulix fill", "illicit fill"};
  const QFont font = Font(10);
  for (const std::string& t : texts) {
    const QString text = QString::fromStdString(t);
    const double width = TextWidth(text, font);
    EXPECT_DOUBLE_EQ(WrappedHeight(text, font, width + 0.05), LineHeight(font)) << t;
    EXPECT_DOUBLE_EQ(WrappedHeight(text, font, width - 0.05), 2 * LineHeight(font)) << t;
  }
  // Printed in a column that wide: whole, or cut (its beginning kept).
  for (double delta : {0.05, -0.05}) {
    for (const std::string& t : texts) {
      auto ds = std::make_unique<TMemDataSet>(std::vector<TMemDataSet::Column>{{"TEXT", db::ftString, 40}});
      ds->AddRow({Variant(t)});
      ds->Open();
      TReport r;
      TSection& s = r.AddSection(ds.get());
      s.detail.height = 16;
      s.detail.Add(Data(ds.get(), "TEXT", QRectF(0, 0, TextWidth(QString::fromStdString(t), font) + delta, 14)));
      const std::string pdf = Pdf("edge.pdf");
      ASSERT_TRUE(ExportPdf(r, QString::fromStdString(pdf)));
      const std::string got = PdfText(pdf);
      EXPECT_EQ(got.find(t) != std::string::npos, delta > 0) << t << " " << delta << ": " << got;
      EXPECT_NE(got.find(t.substr(0, 4)), std::string::npos) << t << " " << delta;
    }
  }
}

// A text longer than a page continues on the next pages between its lines:
// every line printed once, none cut, the footer on every page.
TEST_F(ReportTest, TextLongerThanAPageContinuesOnTheNextPages) {
  auto ds = std::make_unique<TMemDataSet>(std::vector<TMemDataSet::Column>{{"NAME", db::ftString, 10}, {"NOTE", db::ftMemo, 0}});
  std::string note;
  for (int i = 1; i <= 150; ++i) note += "Memo line " + std::to_string(i) + "\n";
  ds->AddRow({Variant(std::string("first")), Variant(note)});
  ds->AddRow({Variant(std::string("second")), Variant(std::string("short"))});
  ds->Open();
  TReport r;
  r.margin_left = r.margin_right = r.margin_top = r.margin_bottom = 36;
  r.page_footer.height = 20;
  TElement pages;
  pages.kind = TElementKind::SystemVar;
  pages.system_var = TSystemVar::PageOfPages;
  pages.rect = QRectF(0, 4, 200, 14);
  pages.font = Font(9);
  r.page_footer.Add(pages);
  TSection& s = r.AddSection(ds.get());
  s.detail.height = 16;
  s.detail.stretch = true;
  s.detail.Add(Data(ds.get(), "NAME", QRectF(0, 0, 80, 14)));
  TElement memo = Data(ds.get(), "NOTE", QRectF(100, 0, 300, 14));
  memo.word_wrap = true;
  s.detail.Add(memo);
  ASSERT_EQ(r.PageCount(), 3);  // 150 lines of about 11.6 points: 1,740 points
  std::string pdf = Pdf("long.pdf");
  ASSERT_TRUE(ExportPdf(r, QString::fromStdString(pdf)));
  std::string text = PdfText(pdf);
  for (int i = 1; i <= 150; ++i) {
    std::string line = "Memo line " + std::to_string(i) + "\n";
    size_t at = text.find(line);
    ASSERT_NE(at, std::string::npos) << i;
    EXPECT_EQ(text.find(line, at + 1), std::string::npos) << i;
  }
  EXPECT_NE(PdfText(pdf, 3).find("second"), std::string::npos);
  for (int page = 1; page <= 3; ++page)
    EXPECT_NE(PdfText(pdf, page).find("Page " + std::to_string(page) + " of 3"), std::string::npos);
  EXPECT_EQ(r.RecordsOnPage(1).size(), 1u);
  EXPECT_EQ(r.RecordsOnPage(3).back().second, 1);
}

TEST_F(ReportTest, GroupsPrintTheirHeaderAndFooterAtEachChange) {
  auto ds = Customers(25);  // groups 1, 2, 3 of 10, 10, 5 records
  TReport r;
  TSection& s = r.AddSection(ds.get());
  s.group_field = "GROUPNO";
  s.header.height = 18;
  TElement head = Data(ds.get(), "GROUPNO", QRectF(60, 0, 60, 14));
  s.header.Add(Label(QStringLiteral("Group"), QRectF(0, 0, 50, 14)));
  s.header.Add(head);
  s.detail.height = 14;
  s.detail.Add(Data(ds.get(), "NAME", QRectF(20, 0, 150, 14)));
  s.footer.height = 18;
  s.footer.Add(Label(QStringLiteral("End of group"), QRectF(0, 0, 150, 14)));
  std::string pdf = Pdf("groups.pdf");
  ASSERT_TRUE(ExportPdf(r, QString::fromStdString(pdf)));
  std::string text = PdfText(pdf);
  std::regex groups("Group +1[\\s\\S]*Customer10\\b[\\s\\S]*End of group[\\s\\S]*Group +2[\\s\\S]*Customer11\\b"
                    "[\\s\\S]*Group +3[\\s\\S]*Customer25[\\s\\S]*End of group");
  EXPECT_TRUE(std::regex_search(text, groups)) << text;
  size_t at = 0, ends = 0;
  while ((at = text.find("End of group", at)) != std::string::npos) ++ends, ++at;
  EXPECT_EQ(ends, 3u);
}

// A list whose detail band stretches to its wrapped text must be read to be
// counted: the preview shows its first page at once and counts the rest a
// slice at a time, the count growing; a PDF counts first, and its Cancel
// leaves no file.
void StretchingLayout(TReport& r, db::TDataSet* ds) {
  ListLayout(r, ds);
  TSection& s = r.sections.front();
  s.detail.stretch = true;
  s.detail.elements[1].word_wrap = true;
  s.detail.elements[1].rect.setWidth(60);  // "City of record n" wraps
}

TEST_F(ReportTest, PagesThatMustBeReadAreCountedASliceAtATime) {
  auto ds = Customers(30000);
  TReport r;
  StretchingLayout(r, ds.get());
  r.paint_before_count = true;
  QImage image(612, 792, QImage::Format_ARGB32);
  image.setDotsPerMeterX(qRound(72 / 0.0254));
  image.setDotsPerMeterY(qRound(72 / 0.0254));
  {
    QPainter painter(&image);
    ASSERT_TRUE(r.PaintPage(painter, 1));
  }
  // Page 1 read only its own records.
  EXPECT_FALSE(r.PageCountKnown());
  EXPECT_LE(r.RecordsRead(), 40);
  int slices = 0;
  int known = r.PagesLaidOut();
  while (!r.LayOutMore(5)) {
    ++slices;
    EXPECT_GE(r.PagesLaidOut(), known);  // the count grows
    known = r.PagesLaidOut();
  }
  EXPECT_GT(slices, 1);
  TReport whole;
  StretchingLayout(whole, ds.get());
  EXPECT_EQ(r.PageCount(), whole.PageCount());
  EXPECT_EQ(r.PagesLaidOut(), r.PageCount());

  // A PDF whose progress says stop: nothing written; the progress heard
  // the count growing, then the pages.
  TReport fresh;
  StretchingLayout(fresh, ds.get());
  const std::string pdf = Pdf("cancelled.pdf");
  int counting_calls = 0, page_calls = 0;
  QString error = QStringLiteral("untouched");
  const bool written = ExportPdf(fresh, QString::fromStdString(pdf), &error, [&](int done, int total) {
    if (total == 0) ++counting_calls;
    else ++page_calls;
    return done < 3 || total == 0;  // cancel on the fourth page
  });
  EXPECT_FALSE(written);
  EXPECT_TRUE(error.isEmpty());
  EXPECT_FALSE(QFile::exists(QString::fromStdString(pdf)));
  EXPECT_GT(counting_calls, 0);
  EXPECT_EQ(page_calls, 4);
}

TEST_F(ReportTest, PreviewOfALongReportOpensBeforeItsCountAndCountsOn) {
  auto ds = Customers(60000);
  TReport r;
  StretchingLayout(r, ds.get());
  TReportPreview preview(r);
  preview.resize(900, 1000);
  preview.show();
  auto* label = preview.findChild<QLabel*>(QStringLiteral("lblPages"));
  ASSERT_TRUE(label);
  if (preview.Counted()) GTEST_SKIP() << "counted within the first slice on this machine";
  EXPECT_TRUE(label->text().endsWith(QStringLiteral("(counting...)"))) << label->text().toStdString();
  EXPECT_EQ(preview.Page(), 1);
  // Next works while counting; Last goes to the real last page once known.
  preview.findChild<QToolButton*>(QStringLiteral("BtnNextPage"))->click();
  EXPECT_EQ(preview.Page(), 2);
  preview.findChild<QToolButton*>(QStringLiteral("BtnLastPage"))->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return preview.Counted(); }, 60000));
  QApplication::processEvents();
  EXPECT_EQ(preview.Page(), r.PageCount());
  EXPECT_EQ(label->text(), QStringLiteral("Page %1 of %1").arg(r.PageCount()));
}

TEST_F(ReportTest, PreviewPaintsOnePageAndNavigates) {
  auto ds = Customers(100000);
  TReport r;
  ListLayout(r, ds.get());
  TReportPreview preview(r);
  preview.resize(900, 1000);
  preview.show();
  QTest::qWait(10);
  EXPECT_EQ(preview.Page(), 1);
  auto* label = preview.findChild<QLabel*>(QStringLiteral("lblPages"));
  ASSERT_TRUE(label);
  EXPECT_EQ(label->text(), QStringLiteral("Page 1 of 3031"));
  preview.findChild<QToolButton*>(QStringLiteral("BtnNextPage"))->click();
  EXPECT_EQ(preview.Page(), 2);
  preview.findChild<QToolButton*>(QStringLiteral("BtnLastPage"))->click();
  EXPECT_EQ(preview.Page(), 3031);
  EXPECT_FALSE(preview.findChild<QToolButton*>(QStringLiteral("BtnNextPage"))->isEnabled());
  preview.findChild<QToolButton*>(QStringLiteral("BtnFirstPage"))->click();
  EXPECT_EQ(preview.Page(), 1);
  preview.SetZoom(50);
  EXPECT_NEAR(preview.PageView()->width(), 612 * 96 / 72 / 2, 2);

  // "Save as PDF..." writes every page.
  std::string pdf = Pdf("preview.pdf");
  auto small = Customers(40);
  TReport r2;
  ListLayout(r2, small.get());
  TReportPreview preview2(r2);
  preview2.AskPdfFileName = [&] { return QString::fromStdString(pdf); };
  preview2.findChild<QPushButton*>(QStringLiteral("BtnSavePdf"))->click();
  EXPECT_EQ(PdfPageCount(pdf), 2);

  if (const char* shots = std::getenv("TABULIX_SCREENSHOT_DIR")) {
    auto few = Customers(60);
    TReport r3;
    ListLayout(r3, few.get());
    TReportPreview shot(r3);
    shot.resize(820, 620);
    shot.show();
    shot.SetZoomMode(100);
    QTest::qWait(10);
    shot.grab().save(QDir(QString::fromLocal8Bit(shots)).filePath(QStringLiteral("report-preview.png")));
  }
}

}  // namespace
}  // namespace report
