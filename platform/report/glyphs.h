// Glyph runs of plain texts, built without shaping each text.
//
// A PDF page painted text by text spends most of its time outside the
// report: every QPainter::drawText shapes its text again, and the PDF engine
// opens a text object (state, matrix, colour, font) for each one.  A report
// draws hundreds of short texts a page in a handful of fonts, so the texts of
// a page are placed here as glyphs and handed to the painter as one glyph run
// per font (TGlyphBatch).
//
// The placement is the shaper's own: a letter's glyph and its advance before
// the next letter (letter spacing and kerning included) are learnt from the
// shaper, once per letter and once per pair of letters in the font, and a
// text's glyphs are laid one after another with those advances.  That holds
// for the letters of Western texts in one font (one glyph a letter, no
// ligatures: the report's fonts turn them off), which are the only ones
// placed here; any other text, or one that needs a fallback font, is left to
// drawText.
#ifndef TABULIX_REPORT_GLYPHS_H_
#define TABULIX_REPORT_GLYPHS_H_

#include <QFont>
#include <QList>
#include <QPointF>
#include <QRawFont>
#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QPainter;

namespace report {

class TGlyphFont {
 public:
  // `font` as a painter holds it (QPainter::font(): resolved for its
  // device, whose resolution it carries); `dpi`, the device's.
  TGlyphFont(const QFont& font, int dpi);
  TGlyphFont(const TGlyphFont&) = delete;
  TGlyphFont& operator=(const TGlyphFont&) = delete;

  const QFont& font() const { return font_; }
  int dpi() const { return dpi_; }
  const QRawFont& raw() const { return raw_; }
  // False for a font whose texts are not placed here: one the raw font
  // cannot show, or an underlined, overlined or struck-out one (its lines
  // belong to each text, not to a run of many).
  bool valid() const { return raw_.isValid() && !decorated_; }

  // Appends the glyphs of `text` drawn with its baseline starting at
  // `origin` (as QPainter::drawText(origin, text) places them) to `glyphs`
  // and `positions`.  False, with nothing appended, when the text cannot be
  // placed this way (then it is drawn with drawText).
  bool Place(const QString& text, QPointF origin, QList<quint32>& glyphs, QList<QPointF>& positions);

 private:
  // Letters placed here: printable ASCII, Latin-1 and the Windows-1252
  // punctuation and letters above it (an index into the tables), -1 others.
  static int LetterIndex(char16_t c);
  static constexpr int kLetters = 95 + 96 + 27;
  static constexpr int32_t kUnknown = INT32_MIN;
  static constexpr int32_t kNotPlaced = INT32_MIN + 1;
  // The glyph of letter `index` (learnt on first use); false when the
  // letter is not drawn from this font as one glyph.
  bool Glyph(int index, char16_t c, quint32& glyph);
  // The advance in 1/64 points from letter `a` to the letter `b` after it.
  int32_t Advance(int a, char16_t ca, int b, char16_t cb);

  QFont font_;
  int dpi_;
  QRawFont raw_;
  bool decorated_;
  std::array<int64_t, kLetters> glyph_;  // glyph, kUnknown or kNotPlaced
  std::vector<std::unique_ptr<int32_t[]>> advance_;  // [a][b], rows made on first use
  // Place's working space: the letters of the text being placed.
  std::vector<int> index_;
  std::vector<quint32> glyph_of_;
  std::vector<int32_t> advance_of_;
};

// The glyphs of the texts drawn since the last Flush, one run per font, then
// painted in black with one drawGlyphRun per font.
class TGlyphBatch {
 public:
  // Adds `text` with its baseline starting at `origin`; false when it must
  // be drawn with drawText instead.
  bool Add(const std::shared_ptr<TGlyphFont>& font, QPointF origin, const QString& text);
  // Paints what was added (in the order of the fonts' first use) and forgets it.
  void Flush(QPainter& painter);
  bool Empty() const { return runs_.empty(); }

 private:
  struct TRun {
    std::shared_ptr<TGlyphFont> font;
    QList<quint32> glyphs;
    QList<QPointF> positions;
    std::u16string letters;  // the letter of each glyph
  };
  std::vector<TRun> runs_;
};

// True when texts drawn by `painter` are better gathered into glyph runs: a
// PDF engine's (Qt's, or TPdfWriter's, which takes the runs directly).
bool WantsGlyphRuns(const QPainter& painter);

// The glyph tables of the font `painter` holds, kept for the fonts used last.
std::shared_ptr<TGlyphFont> GlyphFontOf(const QPainter& painter);

}  // namespace report

#endif  // TABULIX_REPORT_GLYPHS_H_
