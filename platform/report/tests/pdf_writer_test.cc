// The report's own PDF writer against Qt's: the same page painted through
// both renders alike (pdftoppm, pixel by pixel) and reads back the same
// (pdftotext); its fonts are embedded subsets with a Unicode map (pdffonts);
// texts of other scripts, pages, title and a failed write.
#include <QBuffer>
#include <QFile>
#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QRawFont>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "report/glyphs.h"
#include "report/pdf_writer.h"
#include "report/tests/pdf_text.h"

namespace report {
namespace {

using report::testing::PdfPageCount;
using report::testing::PdfText;

constexpr QSizeF kPage(595, 842);

std::string Output(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    pclose(p);
  }
  return out;
}

QFont ReportFont(double points, bool bold, bool italic = false) {
  QFont f(QStringLiteral("DejaVu Sans"));
  f.setPointSizeF(points * 72.0 / 1200);
  f.setBold(bold);
  f.setItalic(italic);
  f.setHintingPreference(QFont::PreferNoHinting);
  f.setLetterSpacing(QFont::AbsoluteSpacing, 1.0 / 64);
  return f;
}

// A page as a report paints one (one unit a point): texts gathered into glyph
// runs, texts of other scripts drawn with drawText, lines of several pens,
// frames, fills, a rounded box, a polygon and an image.
void PaintPage(QPainter& painter, int page) {
  painter.save();
  painter.scale(1200 / 72.0, 1200 / 72.0);
  painter.setRenderHint(QPainter::Antialiasing, true);
  TGlyphBatch batch;
  const QStringList texts = {QStringLiteral("Order 18 shipped by road"),
                             QStringLiteral("Called back on a Tuesday about the invoice and its date"),
                             QStringLiteral("AVATAR To Yvonne, Wolf & LTA -44954.29 12/3/1957"),
                             QStringLiteral("\u00c4rger \u00d6l \u00dcbel Stra\u00dfe \u00e9t\u00e9 \u00e7a \u20ac 12 \u2013 \u201cquote\u201d"),
                             QStringLiteral("Page %1 of 3").arg(page)};
  for (int i = 0; i < 40; ++i) {
    painter.setFont(ReportFont(i % 4 == 0 ? 12 : 9, i % 4 == 0, i % 9 == 4));
    // (Baselines off the 150-dpi pixel grid: one exactly on it may round
    // either way in a reader.)
    const QPointF origin(30.25 + (i % 3) * 7.3, 40.3 + i * 14.2);
    if (i == 20) {
      batch.Flush(painter);
      painter.setPen(QPen(Qt::black, 0.5));
      painter.drawLine(QPointF(30, origin.y() - 8), QPointF(560, origin.y() - 8));
    }
    painter.setPen(Qt::black);
    const QString text = texts[i % texts.size()] + QStringLiteral(" #%1").arg(i);
    if (!batch.Add(GlyphFontOf(painter), origin, text)) painter.drawText(origin, text);
  }
  batch.Flush(painter);
  painter.setFont(ReportFont(10, false));
  painter.setPen(Qt::black);
  painter.drawText(QPointF(30, 640), QStringLiteral("Greek \u03b1\u03b2\u03b3 Cyrillic \u0436\u0443\u043a"));
  painter.drawText(QPointF(30, 625), QStringLiteral("Hebrew \u05e9\u05dc\u05d5\u05dd"));
  QFont underlined = ReportFont(10, false);
  underlined.setUnderline(true);
  painter.setFont(underlined);
  painter.drawText(QPointF(300, 640), QStringLiteral("Underlined text"));

  painter.setPen(QPen(Qt::black, 2));
  painter.drawLine(QPointF(30, 660), QPointF(300, 660));
  painter.setPen(QPen(Qt::blue, 1, Qt::DashLine));
  painter.drawLine(QPointF(30, 670), QPointF(300, 670));
  painter.setPen(QPen(Qt::black, 0));
  painter.drawLine(QPointF(30, 680), QPointF(300, 680));
  painter.setPen(QPen(Qt::darkGreen, 1));
  painter.setBrush(QColor(230, 230, 250));
  painter.drawRect(QRectF(320, 655, 100, 40));
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(Qt::red, 1.5));
  painter.drawRoundedRect(QRectF(440, 655, 100, 40), 6, 6);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::black);
  painter.drawRect(QRectF(30.3, 700.3, 50, 20));
  const QPointF triangle[3] = {QPointF(100, 720), QPointF(140, 700), QPointF(180, 720)};
  painter.setBrush(QColor(255, 200, 0));
  painter.drawPolygon(triangle, 3);
  painter.setBrush(Qt::NoBrush);
  QImage image(40, 20, QImage::Format_RGB32);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 40; ++x) image.setPixel(x, y, qRgb(x * 6, y * 12, 128));
  painter.drawImage(QRectF(200, 700, 80, 40), image);
  painter.restore();
}

void WriteWithQt(const QString& path, int pages) {
  QPdfWriter writer(path);
  writer.setResolution(1200);
  writer.setPageLayout(QPageLayout(QPageSize(kPage, QPageSize::Point), QPageLayout::Portrait, QMarginsF()));
  QPainter painter(&writer);
  for (int page = 1; page <= pages; ++page) {
    if (page > 1) writer.newPage();
    PaintPage(painter, page);
  }
}

bool WriteOwn(const QString& path, int pages, const QString& title = {}) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  TPdfWriter writer(&file, kPage, 1200);
  writer.SetTitle(title);
  QPainter painter(&writer);
  for (int page = 1; page <= pages; ++page) {
    if (page > 1) writer.NewPage();
    PaintPage(painter, page);
  }
  painter.end();
  return writer.Ok();
}

// Page `page` of `pdf` rendered by pdftoppm at `dpi` in grey.
QImage Rendered(const QString& pdf, int page, int dpi) {
  const std::string base = pdf.toStdString() + "-" + std::to_string(page);
  const std::string command = "pdftoppm -r " + std::to_string(dpi) + " -gray -singlefile -f " + std::to_string(page) +
                              " -l " + std::to_string(page) + " '" + pdf.toStdString() + "' '" + base + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) return {};
  return QImage(QString::fromStdString(base + ".pgm"));
}

TEST(PdfWriterTest, APageRendersAndReadsAsQtsPdfWriterWritesIt) {
  ASSERT_EQ(std::system("command -v pdftoppm >/dev/null && command -v pdftotext >/dev/null"), 0)
      << "poppler-utils is needed";
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString qt = dir.filePath(QStringLiteral("qt.pdf")), own = dir.filePath(QStringLiteral("own.pdf"));
  WriteWithQt(qt, 3);
  ASSERT_TRUE(WriteOwn(own, 3));
  ASSERT_EQ(PdfPageCount(own.toStdString()), 3);
  for (int page = 1; page <= 3; ++page) {
    EXPECT_EQ(PdfText(own.toStdString(), page), PdfText(qt.toStdString(), page)) << "page " << page;
    const QImage want = Rendered(qt, page, 150), got = Rendered(own, page, 150);
    ASSERT_FALSE(want.isNull());
    ASSERT_EQ(got.size(), want.size()) << "page " << page;
    // Glyphs land within a hair of where Qt puts them, so edges may differ by
    // a shade, and a line's edge may round to the next row of pixels (the
    // underline, drawn by Qt's text decoration): hardly any pixel differs.
    int64_t differing = 0, far = 0;
    for (int y = 0; y < want.height(); ++y) {
      const uchar* a = want.constScanLine(y);
      const uchar* b = got.constScanLine(y);
      for (int x = 0; x < want.width(); ++x) {
        const int d = std::abs(int(a[x]) - int(b[x]));
        if (d > 8) ++differing;
        if (d > 96) ++far;
      }
    }
    const int64_t pixels = int64_t(want.width()) * want.height();
    EXPECT_LT(differing, pixels / 1000) << "page " << page;
    EXPECT_LT(far, pixels / 10000) << "page " << page;
    std::printf("page %d: %lld of %lld pixels differ by more than 8 shades, %lld by more than 96\n", page,
                static_cast<long long>(differing), static_cast<long long>(pixels), static_cast<long long>(far));
  }
}

TEST(PdfWriterTest, FontsAreEmbeddedSubsetsWithAUnicodeMap) {
  ASSERT_EQ(std::system("command -v pdffonts >/dev/null"), 0) << "pdffonts (poppler-utils) is needed";
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString own = dir.filePath(QStringLiteral("own.pdf"));
  ASSERT_TRUE(WriteOwn(own, 1));
  const std::string fonts = Output("pdffonts '" + own.toStdString() + "' 2>&1");
  // name, type, encoding, emb sub uni: every font line says "CID TrueType
  // Identity-H yes yes yes".
  int lines = 0;
  size_t at = 0;
  while ((at = fonts.find('\n', at)) != std::string::npos) {
    const size_t next = fonts.find('\n', at + 1);
    const std::string line = fonts.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
    at = next;
    if (line.find('+') == std::string::npos) continue;
    ++lines;
    EXPECT_NE(line.find("CID TrueType"), std::string::npos) << line;
    EXPECT_NE(line.find("Identity-H"), std::string::npos) << line;
    EXPECT_NE(line.find("yes yes yes"), std::string::npos) << line;
    if (next == std::string::npos) break;
  }
  EXPECT_GE(lines, 3) << fonts;  // plain, bold, oblique (and the fallbacks)
  // Subsets: the whole DejaVu Sans alone is larger than the file.
  EXPECT_LT(QFile(own).size(), 300 * 1024);
  const std::string text = PdfText(own.toStdString());
  for (const char* want : {"Greek \u03b1\u03b2\u03b3 Cyrillic \u0436\u0443\u043a", "Stra\u00dfe \u00e9t\u00e9 \u00e7a \u20ac 12",
                           "Called back on a Tuesday about the invoice and its date #1", "Underlined text",
                           "\u05e9\u05dc\u05d5\u05dd"})  // (pdftotext marks the right-to-left run)
    EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
}

// Pixels of two renderings of a page that differ by more than 8 and more
// than 96 shades of grey.
std::pair<int64_t, int64_t> Differing(const QImage& want, const QImage& got) {
  int64_t differing = 0, far = 0;
  for (int y = 0; y < want.height(); ++y) {
    const uchar* a = want.constScanLine(y);
    const uchar* b = got.constScanLine(y);
    for (int x = 0; x < want.width(); ++x) {
      const int d = std::abs(int(a[x]) - int(b[x]));
      if (d > 8) ++differing;
      if (d > 96) ++far;
    }
  }
  return {differing, far};
}

// Lines of text in `font` (a face read from its file) at 1200 dpi, placed by
// the font's own advances: through DrawPdfGlyphs on the writer's page, as a
// QGlyphRun on any other.
const QStringList kFontLines = {QStringLiteral("Pack my box with five dozen liquor jugs 0123456789"),
                                QStringLiteral("AVATAR To Yvonne, Wolf & LTA -44954.29 12/3/1957"),
                                QStringLiteral("\u00c4rger \u00d6l \u00dcbel Stra\u00dfe \u00e9t\u00e9 \u00e7a \u20ac 12 (x) [y] {z}")};
void PaintFontLines(QPainter& painter, const QRawFont& font) {
  for (qsizetype line = 0; line < kFontLines.size(); ++line) {
    const QString& text = kFontLines[line];
    QList<quint32> glyphs = font.glyphIndexesForString(text);
    QList<QPointF> advances = font.advancesForGlyphIndexes(glyphs, QRawFont::UseDesignMetrics);
    QList<QPointF> positions;
    QPointF pen(500.3, 1000.3 + line * 400);
    for (const QPointF& advance : advances) {
      positions.append(pen);
      pen += advance;
    }
    if (PaintsOnPdfWriter(painter)) {
      DrawPdfGlyphs(painter, font, glyphs.constData(), positions.constData(),
                    reinterpret_cast<const char16_t*>(text.utf16()), glyphs.size(), Qt::black);
    } else {
      QGlyphRun run;
      run.setRawFont(font);
      run.setGlyphIndexes(glyphs);
      run.setPositions(positions);
      painter.setPen(Qt::black);
      painter.drawGlyphRun(QPointF(0, 0), run);
    }
  }
}

// Fonts with PostScript outlines (an OpenType font with a CFF table, and the
// same face as a Type 1 font) are embedded as CFF font programs holding the
// glyphs used: the text is found (pdftotext), the fonts are listed as
// embedded subsets with a Unicode map (pdffonts), and the page renders as
// Qt draws the same glyphs (as outlines).
TEST(PdfWriterTest, PostScriptOutlineFontsAreEmbeddedAndTheirTextIsFound) {
  ASSERT_EQ(std::system("command -v pdffonts >/dev/null && command -v pdftoppm >/dev/null"), 0)
      << "poppler-utils is needed";
  struct TCase {
    const char* file;
    const char* type;  // as pdffonts says
  };
  for (const TCase& c : {TCase{"NimbusSans-Regular.otf", "CID Type 0C"}, TCase{"NimbusSans-Regular.t1", "CID Type 0C"}}) {
    SCOPED_TRACE(c.file);
    const QRawFont font(QStringLiteral(TABULIX_TESTDATA_DIR "/fonts/") + QString::fromLatin1(c.file), 200,
                        QFont::PreferNoHinting);
    ASSERT_TRUE(font.isValid());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString own = dir.filePath(QStringLiteral("own.pdf")), qt = dir.filePath(QStringLiteral("qt.pdf"));
    {
      QFile file(own);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      TPdfWriter writer(&file, kPage, 1200);
      QPainter painter(&writer);
      PaintFontLines(painter, font);
      painter.end();
      ASSERT_TRUE(writer.Ok());
    }
    {
      QPdfWriter writer(qt);
      writer.setResolution(1200);
      writer.setPageLayout(QPageLayout(QPageSize(kPage, QPageSize::Point), QPageLayout::Portrait, QMarginsF()));
      QPainter painter(&writer);
      painter.setRenderHint(QPainter::Antialiasing, true);
      PaintFontLines(painter, font);
    }
    const std::string text = PdfText(own.toStdString());
    for (const QString& line : kFontLines) EXPECT_NE(text.find(line.toStdString()), std::string::npos) << text;
    const std::string fonts = Output("pdffonts '" + own.toStdString() + "' 2>&1");
    const size_t at = fonts.find("+NimbusSans");
    ASSERT_NE(at, std::string::npos) << fonts;
    const std::string line = fonts.substr(at, fonts.find('\n', at) - at);
    EXPECT_NE(line.find(c.type), std::string::npos) << line;
    EXPECT_NE(line.find("Identity-H"), std::string::npos) << line;
    EXPECT_NE(line.find("yes yes yes"), std::string::npos) << line;
    EXPECT_EQ(fonts.find("Error"), std::string::npos) << fonts;
    // A subset: far smaller than the font file.
    EXPECT_LT(QFile(own).size(), 30 * 1024);
    if (std::system("command -v qpdf >/dev/null") == 0) {
      EXPECT_EQ(std::system(("qpdf --check '" + own.toStdString() + "' >/dev/null 2>&1").c_str()), 0);
    }
    const QImage want = Rendered(qt, 1, 150), got = Rendered(own, 1, 150);
    ASSERT_FALSE(want.isNull());
    ASSERT_EQ(got.size(), want.size());
    // The reader smooths a font's glyphs a shade otherwise than filled
    // outlines, along every edge; a glyph missing or wrong differs by far
    // more than that.
    const auto [differing, far] = Differing(want, got);
    const int64_t pixels = int64_t(want.width()) * want.height();
    EXPECT_LT(differing, pixels / 200);
    EXPECT_LT(far, pixels / 10000);
    std::printf("%s: %lld of %lld pixels differ by more than 8 shades, %lld by more than 96\n", c.file,
                static_cast<long long>(differing), static_cast<long long>(pixels), static_cast<long long>(far));
  }
}

TEST(PdfWriterTest, TitlePagesAndPageSize) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString own = dir.filePath(QStringLiteral("own.pdf"));
  ASSERT_TRUE(WriteOwn(own, 2, QStringLiteral("Orders \u00e9t\u00e9 (2)")));
  const std::string info = Output("pdfinfo '" + own.toStdString() + "' 2>&1");
  EXPECT_NE(info.find("Title:           Orders \u00e9t\u00e9 (2)"), std::string::npos) << info;
  EXPECT_NE(info.find("Pages:           2"), std::string::npos) << info;
  EXPECT_NE(info.find("595 x 842 pts"), std::string::npos) << info;
  EXPECT_EQ(info.find("Error"), std::string::npos) << info;
  if (std::system("command -v qpdf >/dev/null") == 0) {
    EXPECT_EQ(std::system(("qpdf --check '" + own.toStdString() + "' >/dev/null 2>&1").c_str()), 0);
  }
}

TEST(PdfWriterTest, AFailedWriteIsReported) {
  QBuffer buffer;
  ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
  TPdfWriter writer(&buffer, kPage, 1200);
  QPainter painter(&writer);
  PaintPage(painter, 1);
  painter.end();
  EXPECT_FALSE(writer.Ok());
}

}  // namespace
}  // namespace report
