// Texts placed as glyphs: the same glyphs at the same places as the shaper
// gives them (kerned pairs, Latin-1 and Windows-1252 letters, several fonts
// and resolutions), texts that must be shaped left alone, and a PDF page
// drawn from glyph runs that renders exactly as one drawn text by text.
#include <QFile>
#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QTextLayout>
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

#include "report/glyphs.h"

namespace report {
namespace {

// A font as the report gives it to a painter on a device of `dpi`: its
// points scaled so that one unit of the painter is a point, no hinting, a
// hair of letter spacing.
QFont ReportFont(double points, bool bold, int dpi) {
  QFont f(QStringLiteral("DejaVu Sans"));
  f.setPointSizeF(points * 72.0 / dpi);
  f.setBold(bold);
  f.setHintingPreference(QFont::PreferNoHinting);
  f.setLetterSpacing(QFont::AbsoluteSpacing, 1.0 / 64);
  return f;
}

// A painter on an image of `dpi`, one unit a point.
struct TCanvas {
  explicit TCanvas(int dpi) : image(64, 64, QImage::Format_ARGB32_Premultiplied) {
    image.setDotsPerMeterX(qRound(dpi / 0.0254));
    image.setDotsPerMeterY(qRound(dpi / 0.0254));
    painter.begin(&image);
    painter.scale(dpi / 72.0, dpi / 72.0);
  }
  QImage image;
  QPainter painter;
};

// Where drawText puts the glyphs of `text` at `origin`: the shaper's run,
// moved to the origin's x in 64ths (cut towards zero, as drawText does).
void Shaped(const QString& text, const QFont& font, QPointF origin, QList<quint32>& glyphs,
            QList<QPointF>& positions) {
  QTextLayout layout(text, font);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  layout.endLayout();
  ASSERT_TRUE(line.isValid());
  const double x0 = double(int64_t(origin.x() * 64)) / 64;
  for (const QGlyphRun& run : layout.glyphRuns()) {
    glyphs += run.glyphIndexes();
    for (const QPointF& p : run.positions()) positions.append(QPointF(x0 + p.x(), origin.y()));
  }
}

std::vector<QString> Samples() {
  std::vector<QString> texts = {
      QStringLiteral("AVATAR"), QStringLiteral("To Yvonne, Wolf & LTA"), QStringLiteral("P. F, y. r. Vo Ty Yo"),
      QStringLiteral("\"Quoted\" 'single' (paren) [bracket] {brace}"), QStringLiteral("-44954.29"),
      QStringLiteral("12/3/1957"), QStringLiteral("Order 18 shipped by road"),
      QStringLiteral("Called back on a Tuesday about the invoice and its date"),
      QStringLiteral("\u00c4rger \u00d6l \u00dcbel Stra\u00dfe \u00e9t\u00e9 \u00e7a \u00f1o\u00f1o \u00bd \u00b0C \u00a7 \u00a9"),
      QStringLiteral("\u20ac 12 \u2013 \u201cquote\u201d \u2018x\u2019 \u2026 \u2030 \u0152uvre \u0160 \u017d \u2122 \u2022"),
      QStringLiteral("Page 12 of 13507"), QStringLiteral("01/02/2026 03:04:05"), QStringLiteral("W"),
      QStringLiteral("ff fi fl ffi"), QStringLiteral("  two  spaces  ")};
  // And letters of the whole placed range at random.
  std::mt19937 random(42);
  QString alphabet;
  for (char16_t c = 0x20; c <= 0x7E; ++c) alphabet += QChar(c);
  for (char16_t c = 0xA0; c <= 0xFF; ++c)
    if (c != 0xAD) alphabet += QChar(c);
  for (int i = 0; i < 300; ++i) {
    QString t;
    const int length = 1 + int(random() % 40);
    for (int k = 0; k < length; ++k) t += alphabet[int(random() % alphabet.size())];
    texts.push_back(t);
  }
  return texts;
}

TEST(GlyphsTest, TextsArePlacedAsTheShaperPlacesThem) {
  const std::vector<QString> texts = Samples();
  struct Case {
    double points;
    bool bold;
    int dpi;
  };
  for (const Case& c : {Case{10, false, 1200}, Case{12, true, 1200}, Case{8, false, 1200}, Case{10, true, 600},
                        Case{9, false, 96}}) {
    TCanvas canvas(c.dpi);
    canvas.painter.setFont(ReportFont(c.points, c.bold, c.dpi));
    std::shared_ptr<TGlyphFont> font = GlyphFontOf(canvas.painter);
    ASSERT_TRUE(font->valid());
    int placed = 0;
    for (size_t i = 0; i < texts.size(); ++i) {
      const QString& text = texts[i];
      const QPointF origin(13.37 + double(i % 7) * 11.1, 20.5 + double(i % 5) * 3.3);
      QList<quint32> glyphs, want_glyphs;
      QList<QPointF> positions, want_positions;
      Shaped(text, canvas.painter.font(), origin, want_glyphs, want_positions);
      if (!font->Place(text, origin, glyphs, positions)) {
        EXPECT_TRUE(glyphs.isEmpty() && positions.isEmpty()) << text.toStdString();
        continue;
      }
      ++placed;
      ASSERT_EQ(glyphs, want_glyphs) << c.points << "pt at " << c.dpi << " dpi: " << text.toStdString();
      ASSERT_EQ(positions, want_positions) << c.points << "pt at " << c.dpi << " dpi: " << text.toStdString();
    }
    // Every sample is made of letters placed here ("ff fi" included: the
    // report's letter spacing keeps them apart).
    EXPECT_EQ(placed, int(texts.size())) << c.points << "pt at " << c.dpi << " dpi";
  }
}

TEST(GlyphsTest, TextsThatMustBeShapedAreLeftToDrawText) {
  TCanvas canvas(1200);
  canvas.painter.setFont(ReportFont(10, false, 1200));
  std::shared_ptr<TGlyphFont> font = GlyphFontOf(canvas.painter);
  for (const QString& text : {QStringLiteral("Hebrew \u05e9\u05dc\u05d5\u05dd"), QStringLiteral("Arabic \u0633\u0644\u0627\u0645"),
                              QStringLiteral("e\u0301 combining"), QStringLiteral("soft\u00adhyphen"),
                              QStringLiteral("tab\there"), QStringLiteral("CJK \u4e2d\u6587"),
                              QStringLiteral("Greek \u03b1\u03b2"), QStringLiteral("emoji \U0001F600")}) {
    QList<quint32> glyphs{7};
    QList<QPointF> positions{QPointF(1, 2)};
    EXPECT_FALSE(font->Place(text, QPointF(10, 10), glyphs, positions)) << text.toStdString();
    EXPECT_EQ(glyphs.size(), 1) << text.toStdString();
    EXPECT_EQ(positions.size(), 1) << text.toStdString();
  }
  // A font with lines of its own (underline, overline, strike-out) draws each
  // text with its own lines.
  for (int decoration = 0; decoration < 3; ++decoration) {
    QFont decorated = ReportFont(10, false, 1200);
    decorated.setUnderline(decoration == 0);
    decorated.setOverline(decoration == 1);
    decorated.setStrikeOut(decoration == 2);
    canvas.painter.setFont(decorated);
    QList<quint32> glyphs;
    QList<QPointF> positions;
    EXPECT_FALSE(GlyphFontOf(canvas.painter)->Place(QStringLiteral("plain"), QPointF(10, 10), glyphs, positions))
        << decoration;
    EXPECT_TRUE(glyphs.isEmpty()) << decoration;
  }
}

// The pixels of page 1 of `pdf` at 150 dpi (pdftoppm, poppler-utils).
QByteArray Rendered(const QString& pdf) {
  const QString out = pdf + QStringLiteral(".pgm");
  const std::string command = "pdftoppm -r 150 -gray -singlefile '" + pdf.toStdString() + "' '" +
                              pdf.toStdString() + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) return {};
  QFile f(out);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

// One page of texts in two fonts and a line, written to `pdf` by drawText or
// through a glyph batch.
void WritePage(const QString& pdf, bool batched) {
  QPdfWriter writer(pdf);
  writer.setResolution(1200);
  QPainter painter(&writer);
  painter.scale(1200 / 72.0, 1200 / 72.0);
  const std::vector<QString> texts = Samples();
  TGlyphBatch batch;
  for (size_t i = 0; i < 60 && i < texts.size(); ++i) {
    QFont font = ReportFont(i % 3 == 0 ? 12 : 9, i % 3 == 0, 1200);
    font.setUnderline(i % 7 == 5);  // drawn text by text in both
    painter.setFont(font);
    const QPointF origin(20.25 + double(i % 2) * 7.3, 30 + double(i) * 12.6);
    if (i == 30) {
      // Something not a text in between: what was drawn before it goes first.
      if (batched) batch.Flush(painter);
      painter.setPen(QPen(Qt::black, 0.5));
      painter.drawLine(QPointF(20, origin.y() - 6), QPointF(500, origin.y() - 6));
    }
    painter.setPen(Qt::black);
    if (!batched || !batch.Add(GlyphFontOf(painter), origin, texts[i])) painter.drawText(origin, texts[i]);
  }
  batch.Flush(painter);
}

TEST(GlyphsTest, APdfPageOfGlyphRunsRendersAsOneDrawnTextByText) {
  ASSERT_EQ(std::system("command -v pdftoppm >/dev/null"), 0) << "pdftoppm (poppler-utils) is needed";
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString by_text = dir.filePath(QStringLiteral("text.pdf"));
  const QString by_glyphs = dir.filePath(QStringLiteral("glyphs.pdf"));
  WritePage(by_text, false);
  WritePage(by_glyphs, true);
  const QByteArray want = Rendered(by_text);
  const QByteArray got = Rendered(by_glyphs);
  ASSERT_FALSE(want.isEmpty());
  EXPECT_TRUE(got == want) << "the page drawn from glyph runs renders differently";
  // And the runs are one text object per font, not one per text.
  QFile a(by_text), b(by_glyphs);
  ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
  EXPECT_LT(b.size(), a.size());
}

}  // namespace
}  // namespace report
