/*
 * Places plain Western texts as glyphs without shaping each text. TGlyphFont learns each letter's
 * glyph and each letter pair's advance in 64ths by shaping them alone through QTextLayout, and
 * caches them in tables indexed by LetterIndex. Place then lays out a text's glyphs from the
 * origin's x plus the summed advances. TGlyphBatch gathers placed texts into one run per font, and
 * Flush paints each run either through the PDF writer's glyph call or as a QGlyphRun. GlyphFontOf
 * keeps at most 32 fonts per thread, so the learnt tables are reused from text to text.
 */
#include "report/glyphs.h"

#include <QGlyphRun>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QTextLayout>
#include <QTextLine>
#include <algorithm>
#include <cmath>

#include "report/pdf_writer.h"

namespace report {

namespace {

// The letters above Latin-1 that Windows-1252 holds, in order.
constexpr std::array<char16_t, 27> kWindowsLetters = {
    0x0152, 0x0153, 0x0160, 0x0161, 0x0178, 0x017D, 0x017E, 0x0192, 0x02C6, 0x02DC, 0x2013, 0x2014, 0x2018, 0x2019,
    0x201A, 0x201C, 0x201D, 0x201E, 0x2020, 0x2021, 0x2022, 0x2026, 0x2030, 0x2039, 0x203A, 0x20AC, 0x2122};

// `text` shaped on one line as drawText shapes it: its glyph runs, and the
// x of the caret after the first letter.
struct TShaped {
  QList<QGlyphRun> runs;
  double caret_after_first = 0;
};

// The line is given no width. If no valid line is made, the runs are empty and the caret is 0, and
// every caller treats that as not placed.
TShaped Shape(const QString& text, const QFont& font) {
  QTextLayout layout(text, font);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  layout.endLayout();
  TShaped shaped;
  if (!line.isValid()) return shaped;
  shaped.runs = layout.glyphRuns();
  // The caret position after the first UTF-16 code unit; Advance requires it to equal the second
  // glyph's offset.
  shaped.caret_after_first = line.cursorToX(1);
  return shaped;
}

}  // namespace

TGlyphFont::TGlyphFont(const QFont& font, int dpi)
    : font_(font),
      dpi_(dpi),
      raw_(QRawFont::fromFont(font)),
      decorated_(font.underline() || font.overline() || font.strikeOut()),
      advance_(kLetters) {
  // The advance_ rows stay null until some pair starting with that letter is asked for.
  glyph_.fill(kUnknown);
}

int TGlyphFont::LetterIndex(char16_t c) {
  // For example, 'A' (0x41) gives 33, 0xE9 gives 95 + 0x49 = 168, and 0x2122, the table's last
  // entry, gives 95 + 96 + 26 = 217, which is kLetters - 1.
  if (c >= 0x20 && c <= 0x7E) return c - 0x20;
  // The soft hyphen is shaped as nothing or as a hyphen depending on where
  // it falls: left to drawText.
  if (c >= 0xA0 && c <= 0xFF) return c == 0xAD ? -1 : 95 + (c - 0xA0);
  // lower_bound needs kWindowsLetters in ascending order, which it is.
  auto it = std::lower_bound(kWindowsLetters.begin(), kWindowsLetters.end(), c);
  if (it == kWindowsLetters.end() || *it != c) return -1;
  return 95 + 96 + int(it - kWindowsLetters.begin());
}

bool TGlyphFont::Glyph(int index, char16_t c, quint32& glyph) {
  int64_t& known = glyph_[size_t(index)];
  if (known == kUnknown) {
    // The entry is marked not placed before shaping, so a failed check is remembered too and a
    // letter is shaped at most once.
    known = kNotPlaced;
    const TShaped shaped = Shape(QString(QChar(c)), font_);
    // Comparing the raw font rejects letters the shaper takes from a fallback font.
    if (shaped.runs.size() == 1 && shaped.runs.front().rawFont() == raw_ &&
        shaped.runs.front().glyphIndexes().size() == 1)
      known = shaped.runs.front().glyphIndexes().front();
  }
  if (known == kNotPlaced) return false;
  glyph = quint32(known);
  return true;
}

int32_t TGlyphFont::Advance(int a, char16_t ca, int b, char16_t cb) {
  std::unique_ptr<int32_t[]>& row = advance_[size_t(a)];
  if (!row) {
    row = std::make_unique<int32_t[]>(kLetters);
    std::fill_n(row.get(), kLetters, kUnknown);
  }
  int32_t& known = row[size_t(b)];
  if (known != kUnknown) return known;
  // As with glyphs, a pair that fails any check below stays kNotPlaced and is never shaped again.
  known = kNotPlaced;
  quint32 ga = 0, gb = 0;
  if (!Glyph(a, ca, ga) || !Glyph(b, cb, gb)) return known;
  const QChar pair[2] = {QChar(ca), QChar(cb)};
  const TShaped shaped = Shape(QString(pair, 2), font_);
  if (shaped.runs.size() != 1) return known;
  const QGlyphRun& run = shaped.runs.front();
  const QList<quint32> glyphs = run.glyphIndexes();
  const QList<QPointF> positions = run.positions();
  if (!(run.rawFont() == raw_) || glyphs.size() != 2 || positions.size() != 2 || glyphs[0] != ga || glyphs[1] != gb)
    return known;
  // The second letter sits where the caret after the first is (no offset
  // of its own), on the first one's baseline; the advance is in whole 64ths.
  const double advance = positions[1].x() - positions[0].x();
  const double in64ths = advance * 64;
  // For example, an advance of 7.5 points is 480 64ths and is kept, while 7.51 gives 480.64 and is
  // rejected.
  if (positions[0].x() != 0 || positions[1].y() != positions[0].y() || advance != shaped.caret_after_first ||
      in64ths != std::round(in64ths))
    return known;
  known = int32_t(in64ths);
  return known;
}

bool TGlyphFont::Place(const QString& text, QPointF origin, QList<quint32>& glyphs, QList<QPointF>& positions) {
  if (!valid()) return false;
  const qsizetype n = text.size();
  if (n == 0) return true;
  // Letter indexes, glyphs and advances first: a text that cannot be placed
  // leaves the runs as they were.
  std::vector<int>& index = index_;
  std::vector<quint32>& glyph = glyph_of_;
  std::vector<int32_t>& advance = advance_of_;
  index.resize(size_t(n));
  glyph.resize(size_t(n));
  advance.resize(size_t(n));
  const char16_t* chars = reinterpret_cast<const char16_t*>(text.utf16());
  for (qsizetype i = 0; i < n; ++i) {
    index[size_t(i)] = LetterIndex(chars[i]);
    if (index[size_t(i)] < 0 || !Glyph(index[size_t(i)], chars[i], glyph[size_t(i)])) return false;
  }
  for (qsizetype i = 0; i + 1 < n; ++i) {
    advance[size_t(i)] = Advance(index[size_t(i)], chars[i], index[size_t(i + 1)], chars[i + 1]);
    if (advance[size_t(i)] == kNotPlaced) return false;
  }
  // drawText starts at the origin's x in 64ths, cut towards zero, and adds
  // whole advances: the same sums here are exact in a double.
  int64_t x = int64_t(origin.x() * 64);
  const double y = origin.y();
  // New glyphs go after those the run already holds from earlier texts.
  const qsizetype at = glyphs.size();
  glyphs.resize(at + n);
  positions.resize(at + n);
  quint32* g = glyphs.data() + at;
  QPointF* p = positions.data() + at;
  for (qsizetype i = 0; i < n; ++i) {
    g[i] = glyph[size_t(i)];
    p[i] = QPointF(double(x) / 64, y);
    if (i + 1 < n) x += advance[size_t(i)];
  }
  return true;
}

bool TGlyphBatch::Add(const std::shared_ptr<TGlyphFont>& font, QPointF origin, const QString& text) {
  TRun* run = nullptr;
  for (TRun& r : runs_) {
    if (r.font == font) {
      run = &r;
      break;
    }
  }
  if (!run) {
    runs_.push_back({font, {}, {}, {}});
    run = &runs_.back();
  }
  const bool placed = font->Place(text, origin, run->glyphs, run->positions);
  // Letters are appended only on success, so they stay one per glyph.
  if (placed) run->letters.append(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size()));
  // Only a run made for this failed text is empty and last; it is dropped so that runs_ holds no
  // empty run.
  if (run->glyphs.isEmpty() && &runs_.back() == run) runs_.pop_back();
  return placed;
}

void TGlyphBatch::Flush(QPainter& painter) {
  if (runs_.empty()) return;
  painter.setPen(Qt::black);
  // The PDF writer also gets each glyph's letter.
  if (PaintsOnPdfWriter(painter)) {
    for (TRun& r : runs_)
      DrawPdfGlyphs(painter, r.font->raw(), r.glyphs.constData(), r.positions.constData(), r.letters.data(),
                    r.glyphs.size(), Qt::black);
    runs_.clear();
    return;
  }
  for (TRun& r : runs_) {
    QGlyphRun run;
    run.setRawFont(r.font->raw());
    run.setGlyphIndexes(r.glyphs);
    run.setPositions(r.positions);
    // The positions are absolute, so each run is drawn at the origin.
    painter.drawGlyphRun(QPointF(0, 0), run);
  }
  runs_.clear();
}

bool WantsGlyphRuns(const QPainter& painter) {
  return painter.paintEngine() &&
         (painter.paintEngine()->type() == QPaintEngine::Pdf || PaintsOnPdfWriter(painter));
}

std::shared_ptr<TGlyphFont> GlyphFontOf(const QPainter& painter) {
  const QFont font = painter.font();
  // A painter with no device is taken as 72 dpi.
  const int dpi = painter.device() ? painter.device()->logicalDpiY() : 72;
  thread_local std::vector<std::shared_ptr<TGlyphFont>> made;
  for (const auto& known : made) {
    if (known->dpi() == dpi && known->font() == font) return known;
  }
  // When 32 fonts are held, all of them are dropped; batches that still hold a shared_ptr keep
  // their own font alive.
  if (made.size() >= 32) made.clear();
  made.push_back(std::make_shared<TGlyphFont>(font, dpi));
  return made.back();
}

}  // namespace report
