// The report's own PDF file: a paint device whose engine writes PDF 1.4.
//
// A report page is a few hundred short texts, some lines and rectangles.  The
// texts come as glyph runs (TGlyphBatch) and are written as they are: one text
// object per run of a font, a text matrix per line of text and the glyphs of a
// line as one string, nudged where a glyph's advance differs from the font's.
// Fonts are embedded as CID fonts (Identity-H, the glyph numbers as
// character codes) holding only the outlines of the glyphs used, with a
// ToUnicode map so that a reader finds and copies the text: a TrueType font
// as TrueType (FontFile2), an OpenType font with PostScript outlines as its
// CFF table (FontFile3, CIDFontType0C), and a font whose outlines are in no
// table that can be copied (a Type 1 font) as a CFF font program made from
// the outlines the font engine gives.  Content streams are compressed at a
// fast level.
//
// Lines, rectangles, paths and polygons are written with their pen (width,
// colour, dashes, caps and joins) and a solid brush; images as RGB image
// objects; a text drawn with drawText is shaped again and written as glyphs.
// Not kept: clipping, gradients and patterns (drawn in the brush's colour),
// and partial transparency (a colour is painted opaque, a fully transparent
// one not at all).
#ifndef TABULIX_REPORT_PDF_WRITER_H_
#define TABULIX_REPORT_PDF_WRITER_H_

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <memory>

class QIODevice;
class QPainter;
class QRawFont;
class QTransform;
class QColor;

namespace report {

class TPdfEngine;

class TPdfWriter : public QPaintDevice {
 public:
  // Pages of `page_points` (in points); the painter's unit is a pixel of
  // `dpi`.  The file goes to `out`, which must be open for writing.
  TPdfWriter(QIODevice* out, QSizeF page_points, int dpi);
  ~TPdfWriter() override;
  TPdfWriter(const TPdfWriter&) = delete;
  TPdfWriter& operator=(const TPdfWriter&) = delete;

  void SetTitle(const QString& title);
  void SetCreator(const QString& creator);
  // Ends the page being painted and begins the next one.
  void NewPage();
  // False when writing to `out` failed.
  bool Ok() const;

  QPaintEngine* paintEngine() const override;

 protected:
  int metric(PaintDeviceMetric metric) const override;

 private:
  std::unique_ptr<TPdfEngine> engine_;
  QSizeF page_;
  int dpi_;
};

// The engine type of TPdfWriter's engine.
constexpr int kPdfWriterEngineType = QPaintEngine::User + 17;

// True when `painter` paints on a TPdfWriter.
bool PaintsOnPdfWriter(const QPainter& painter);

// Writes glyphs of `font` at `positions` (painter coordinates of their
// baselines) in `color`, through `painter`'s current transform, on the
// TPdfWriter it paints on; `letters[i]` is the letter of glyph i (for the
// ToUnicode map).
void DrawPdfGlyphs(QPainter& painter, const QRawFont& font, const quint32* glyphs, const QPointF* positions,
                   const char16_t* letters, qsizetype count, const QColor& color);

}  // namespace report

#endif  // TABULIX_REPORT_PDF_WRITER_H_
