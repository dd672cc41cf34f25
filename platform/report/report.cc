#include "report/report.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <QLocale>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "report/glyphs.h"
#include "rtl/codepage.h"

namespace report {

namespace {

// Fonts are measured on a 72-dpi image, where a pixel is a point, so every
// measure is in the report's own unit.
const QPaintDevice& Reference() {
  static QImage image = [] {
    QImage i(1, 1, QImage::Format_ARGB32);
    i.setDotsPerMeterX(qRound(72 / 0.0254));
    i.setDotsPerMeterY(qRound(72 / 0.0254));
    return i;
  }();
  return image;
}

// Fonts as the report sets them: no hinting, so that measures scale with the
// device; a hair of letter spacing, which turns ligatures off ("fi" stays two
// letters, as a reader of the PDF's text expects).
QFont Unhinted(QFont font) {
  font.setHintingPreference(QFont::PreferNoHinting);
  font.setLetterSpacing(QFont::AbsoluteSpacing, 1.0 / 64);
  return font;
}

// The metrics of the few fonts a report uses, made once each, with the line
// spacing and ascent every text asks for (each a look-up of the font's
// engine when asked of the metrics): a long report measures every value of
// every record.
struct TMeasures {
  QFontMetricsF metrics;
  double line_spacing;
  double ascent;
};

TMeasures Measures(const QFont& font) {
  thread_local std::vector<std::pair<QFont, TMeasures>> made;
  for (const auto& [known, measures] : made) {
    if (known == font) return measures;
  }
  if (made.size() >= 32) made.clear();
  QFontMetricsF metrics(Unhinted(font), const_cast<QPaintDevice*>(&Reference()));
  made.emplace_back(font, TMeasures{metrics, metrics.lineSpacing(), metrics.ascent()});
  return made.back().second;
}

QFontMetricsF Metrics(const QFont& font) { return Measures(font).metrics; }

// True when a plain ASCII `text` fits `width` by a clear margin, judged from
// its letters' advances (each measured once per font) without shaping the
// text; false when it does not or cannot be told that way (then the text is
// measured whole).  The margin covers kerning and rounding, so a text near
// the limit is always measured.
bool SurelyFits(const QString& text, const QFont& font, double width) {
  if (text.size() > 256) return false;
  struct Advances {
    QFont font;
    std::array<double, 128> advance;
  };
  thread_local std::vector<Advances> made;
  const Advances* known = nullptr;
  for (const Advances& a : made) {
    if (a.font == font) {
      known = &a;
      break;
    }
  }
  if (!known) {
    if (made.size() >= 32) made.clear();
    Advances a{font, {}};
    const QFontMetricsF metrics = Metrics(font);
    for (int c = 0; c < 128; ++c) a.advance[size_t(c)] = c < 32 ? -1 : metrics.horizontalAdvance(QString(QChar(c)));
    made.push_back(std::move(a));
    known = &made.back();
  }
  double sum = 0;
  for (QChar ch : text) {
    const char16_t c = ch.unicode();
    if (c >= 128 || known->advance[c] < 0) return false;
    sum += known->advance[c];
  }
  return sum * 1.1 + 1.0 <= width;
}

// The longest beginning of `text` that fits `width`.
QString CutToWidth(const QString& text, const QFont& font, const QFontMetricsF& metrics, double width) {
  if (SurelyFits(text, font, width) || metrics.horizontalAdvance(text) <= width + 0.01) return text;
  int lo = 0, hi = text.size();
  while (lo < hi) {
    int mid = (lo + hi + 1) / 2;
    if (metrics.horizontalAdvance(text.left(mid)) <= width + 0.01) lo = mid;
    else hi = mid - 1;
  }
  return text.left(lo);
}

QStringList LayOutLines(const QString& text, const QFont& font, double width, bool* shaped);

// Word-wrapped lines of `text` within `width` (a word longer than the width
// is broken inside).  Many values come again (names, cities), and labels
// and calculated texts are measured and painted on every page: the lines
// of the texts seen last are kept.
QStringList WrapLines(const QString& text, const QFont& font, double width) {
  struct Wrapped {
    QFont font;
    double width;
    QStringList lines;
  };
  thread_local QHash<QString, std::vector<Wrapped>> kept;
  auto found = kept.find(text);
  if (found != kept.end()) {
    for (const Wrapped& w : *found) {
      if (w.width == width && w.font == font) return w.lines;
    }
  }
  bool shaped = false;
  QStringList lines = LayOutLines(text, font, width, &shaped);
  // Lines found from the letters' advances alone cost less to find again
  // than to keep: a long printout's memos, each of them different, would
  // only fill the table and empty it again.
  if (!shaped) return lines;
  if (kept.size() >= 4096) kept.clear();
  kept[text].push_back({font, width, lines});
  return lines;
}

QStringList LayOutLines(const QString& text, const QFont& font, double width, bool* shaped) {
  QStringList out;
  QFontMetricsF metrics = Metrics(font);
  for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
    // Most values fit their width: one line, without laying the text out.
    int end = paragraph.size();
    while (end > 0 && paragraph.at(end - 1).isSpace()) --end;
    if (SurelyFits(paragraph.left(end), font, std::max(1.0, width))) {
      out << paragraph.trimmed();
      continue;
    }
    *shaped = true;
    if (metrics.horizontalAdvance(paragraph.left(end)) <= std::max(1.0, width)) {
      out << paragraph.trimmed();
      continue;
    }
    QTextLayout layout(paragraph, Unhinted(font), const_cast<QPaintDevice*>(&Reference()));
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    bool any = false;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(std::max(1.0, width));
      out << paragraph.mid(line.textStart(), line.textLength()).trimmed();
      any = true;
    }
    layout.endLayout();
    if (!any) out << QString();
  }
  return out;
}

}  // namespace

double TextWidth(const QString& text, const QFont& font) { return Metrics(font).horizontalAdvance(text); }
double LineHeight(const QFont& font) { return Measures(font).line_spacing; }
double WrappedHeight(const QString& text, const QFont& font, double width) {
  return WrapLines(text, font, width).size() * Measures(font).line_spacing;
}

QString AnsiText(const std::string& bytes) {
  // Every Windows-1252 character is one UTF-16 unit: straight into the text.
  QString text(qsizetype(bytes.size()), Qt::Uninitialized);
  QChar* out = text.data();
  for (char c : bytes) *out++ = QChar(char16_t(rtl::Cp1252ToUnicode(static_cast<uint8_t>(c))));
  return text;
}

// Where the layout of a page begins.
struct TReport::TCursor {
  enum Phase { Title, SectionHeader, Records, SectionFooter, Summary, Done };
  Phase phase = Title;
  int section = 0;
  int64_t record = 0;     // index of the next record of the section
  db::TBookmark bookmark; // that record's bookmark, when known
  double band_offset = 0; // how much of the next band an earlier page printed
  // Inside a group change: 1 the footer of the closing group is still due,
  // 2 the header of the new group.
  int group_break = 0;
  std::string group_key;
};

TReport::TReport() = default;
TReport::~TReport() = default;

void TReport::SetPrintTime(const QDateTime& when) { print_time_ = when; }
QDateTime TReport::PrintTime() const {
  if (print_time_) return *print_time_;
  return job_time_ ? *job_time_ : QDateTime::currentDateTime();
}

void TReport::Invalidate() {
  ++generation_;
  text_cache_.clear();
  page_starts_.clear();
  finished_ = false;
  page_count_ = 0;
}

bool TReport::Uniform(const TSection& section) const {
  return section.dataset && section.group_field.empty() && !section.detail.stretch &&
         section.detail.height > 0 && SectionCount(section) >= 0;
}

int64_t TReport::SectionCount(const TSection& section) const {
  if (!section.dataset || !section.dataset->Active()) return 0;
  return section.dataset->RecordCount();
}

QString TReport::ElementText(const TElement& e, const TCalcContext& context) const {
  switch (e.kind) {
    case TElementKind::Label:
      return e.text;
    case TElementKind::DataText: {
      // A record's value is read once while the report stays on the record
      // (its band is measured, then painted).
      TKeptText& kept = text_cache_[&e];
      if (kept.generation == generation_) return kept.text;
      QString text;
      if (e.dataset && e.dataset->Active() && !e.dataset->IsEmpty()) {
        if (db::TField* field = e.dataset->FindField(e.field)) {
          text = field->DataType() == db::ftMemo ? codec(field->AsString()) : codec(field->DisplayText());
        }
      }
      kept.generation = generation_;
      kept.text = text;
      kept.lines_kept = false;
      return text;
    }
    case TElementKind::CalcText:
      return e.calc ? e.calc(context) : QString();
    case TElementKind::SystemVar: {
      QDateTime when = PrintTime();
      switch (e.system_var) {
        case TSystemVar::PrintDateTime:
          return e.text + QLocale::c().toString(when, QStringLiteral("MM/dd/yyyy hh:mm:ss"));
        case TSystemVar::PrintDate:
          return e.text + QLocale::c().toString(when.date(), QStringLiteral("MM/dd/yyyy"));
        case TSystemVar::PageNumber:
          return e.text + QString::number(context.page_number);
        case TSystemVar::PageOfPages:
          if (context.page_count <= 0) return e.text + QStringLiteral("Page %1").arg(context.page_number);
          return e.text + QStringLiteral("Page %1 of %2").arg(context.page_number).arg(context.page_count);
      }
      return QString();
    }
    default:
      return QString();
  }
}

namespace {
bool Wraps(const TElement& e) {
  return e.visible && e.word_wrap &&
         (e.kind == TElementKind::Label || e.kind == TElementKind::DataText || e.kind == TElementKind::CalcText);
}
}  // namespace

QStringList TReport::LinesOf(const TElement& e, const TCalcContext& context) {
  const QString text = ElementText(e, context);
  if (e.kind != TElementKind::DataText) return WrapLines(text, e.font, e.rect.width());
  // A record's wrapped value is asked for by the band's height, its rows'
  // shifts and its painting: wrapped once while the report stays on it.
  TKeptText& kept = text_cache_[&e];
  if (!kept.lines_kept) {
    kept.lines = WrapLines(text, e.font, e.rect.width());
    kept.lines_kept = true;
  }
  return kept.lines;
}

int TReport::ShownLines(const TElement& e, const TCalcContext& context) {
  int lines = int(LinesOf(e, context).size());
  return e.max_lines > 0 ? std::min(lines, e.max_lines) : lines;
}

std::vector<double> TReport::RowShifts(const TBand& band, const TCalcContext& context) {
  int rows = 0;
  for (const TElement& e : band.elements) rows = std::max(rows, e.row);
  std::vector<double> shift(size_t(rows) + 1, 0.0);
  if (rows == 0 || !band.stretch) return shift;
  std::vector<double> growth(size_t(rows) + 1, 0.0);
  for (const TElement& e : band.elements) {
    if (!Wraps(e) || e.row >= rows) continue;
    double needed = ShownLines(e, context) * Measures(e.font).line_spacing;
    growth[size_t(e.row)] = std::max(growth[size_t(e.row)], needed - e.rect.height());
  }
  for (size_t r = 1; r < shift.size(); ++r) shift[r] = shift[r - 1] + growth[r - 1];
  return shift;
}

double TReport::BandHeight(const TBand& band, const TCalcContext& context) {
  if (band.Empty()) return 0;
  double height = band.height;
  if (!band.stretch) return height;
  const std::vector<double> shift = RowShifts(band, context);
  height += shift.back();
  for (const TElement& e : band.elements) {
    if (!Wraps(e)) continue;
    double needed = ShownLines(e, context) * Measures(e.font).line_spacing;
    double bottom = e.rect.top() + shift[size_t(std::max(0, e.row))] + std::max(e.rect.height(), needed);
    height = std::max(height, bottom);
  }
  return height;
}

namespace {

// A line element: across its rectangle, or down it when it is taller than wide.
void PaintLine(QPainter* painter, const TElement& e, const QRectF& r) {
  painter->setPen(e.pen);
  if (r.height() <= r.width()) painter->drawLine(QPointF(r.left(), r.top()), QPointF(r.right(), r.top()));
  else painter->drawLine(QPointF(r.left(), r.top()), QPointF(r.left(), r.bottom()));
}

// A rectangle or rounded rectangle element.
void PaintShape(QPainter* painter, const TElement& e, const QRectF& r) {
  painter->setPen(e.pen);
  painter->setBrush(e.brush);
  if (e.shape == TShapeKind::RoundRect) painter->drawRoundedRect(r, e.radius, e.radius);
  else painter->drawRect(r);
  painter->setBrush(Qt::NoBrush);
}

// A check box element, ticked when its field holds a true value.
void PaintCheckBox(QPainter* painter, const TElement& e, const QRectF& r) {
  bool checked = false;
  if (e.dataset && e.dataset->Active() && !e.dataset->IsEmpty()) {
    if (db::TField* f = e.dataset->FindField(e.field)) {
      std::string v = f->AsString();
      checked = !v.empty() && (v[0] == 'T' || v[0] == 't' || v[0] == 'Y' || v[0] == 'y' || v == "True");
    }
  }
  double side = std::min({r.width(), r.height(), 9.0});
  QRectF box(r.left() + (r.width() - side) / 2, r.top() + (r.height() - side) / 2, side, side);
  painter->setPen(e.pen);
  painter->drawRect(box);
  if (checked) {
    QPen tick(Qt::black, 1.2);
    painter->setPen(tick);
    painter->drawLine(QPointF(box.left() + side * 0.2, box.top() + side * 0.55),
                      QPointF(box.left() + side * 0.42, box.bottom() - side * 0.2));
    painter->drawLine(QPointF(box.left() + side * 0.42, box.bottom() - side * 0.2),
                      QPointF(box.right() - side * 0.15, box.top() + side * 0.2));
  }
}

}  // namespace

double TReport::PaintText(QPainter* painter, const TBand& band, const TElement& original, const TElement& e,
                          const QRectF& r, double y, double height, const TCalcContext& context, double from,
                          double to) {
  double next = std::numeric_limits<double>::infinity();
  const double dpi = painter ? painter->device()->logicalDpiY() : 72.0;
  const double eps = 0.01;
  if (!painter && !e.word_wrap) return next;
  QString value = ElementText(original, context);
  if (value.isEmpty()) return next;
  const TMeasures measures = Measures(e.font);
  const QFontMetricsF& metrics = measures.metrics;
  QStringList lines;
  bool cut = false;
  // A wrapped text in a band that stretches may use the band's height.
  double limit = e.rect.bottom();
  if (e.word_wrap) {
    lines = LinesOf(original, context);
    if (band.stretch) limit = std::max(limit, height);
    if (e.max_lines > 0 && lines.size() > e.max_lines) {
      lines = lines.mid(0, e.max_lines);
      cut = true;
    }
  } else {
    lines << CutToWidth(value, e.font, metrics, e.rect.width());
    cut = lines.front().size() < value.size();
  }
  const double line_height = measures.line_spacing;
  double ly = e.rect.top();  // band coordinates
  if (!e.word_wrap && (e.alignment & Qt::AlignVCenter)) ly = e.rect.top() + (e.rect.height() - line_height) / 2;
  // The lines below what the element may use are cut.
  int fit = 0;
  for (double t = ly; fit < lines.size(); ++fit, t += line_height)
    if (t + line_height > std::max(limit, e.rect.top() + line_height) + 0.5) break;
  if (fit < lines.size()) {
    lines = lines.mid(0, fit);
    cut = true;
  }
  const bool ellipsis = cut && e.mark_cut && !lines.isEmpty();
  if (ellipsis) {
    const QString mark(QChar(0x2026));
    lines.last() = CutToWidth(lines.last(), e.font, metrics, e.rect.width() - metrics.horizontalAdvance(mark)) + mark;
  }
  int index = 0;
  if (painter) {
    // The painter's unit is a point; the device turns a font's points
    // into its own pixels, which the unit scale would count twice.
    if (!painter_font_ || !(*painter_font_ == e.font)) {
      QFont device_font = Unhinted(e.font);
      device_font.setPointSizeF(e.font.pointSizeF() * 72.0 / dpi);
      painter->setFont(device_font);
      painter_font_ = e.font;
      if (glyph_batch_) glyph_font_ = GlyphFontOf(*painter);
    }
    painter->setPen(Qt::black);
  }
  for (const QString& line : lines) {
    if (ly + line_height > std::max(limit, e.rect.top() + line_height) + 0.5) break;  // cut below
    if (ly >= from - eps) {
      if (ly + line_height > to + eps) {
        next = std::min(next, ly);
        break;
      }
      if (painter) {
        // A line is measured (shaped once more) only to align it.
        double lx = r.left();
        if (e.alignment & Qt::AlignRight) lx = r.right() - metrics.horizontalAdvance(line);
        else if (e.alignment & Qt::AlignHCenter) lx = r.left() + (r.width() - metrics.horizontalAdvance(line)) / 2;
        const QPointF origin(lx, y + ly + measures.ascent);
        if (!glyph_batch_ || !glyph_font_ || !glyph_batch_->Add(glyph_font_, origin, line)) {
          if (glyph_batch_) glyph_batch_->Flush(*painter);
          painter->setPen(Qt::black);
          painter->drawText(origin, line);
        }
        if (ellipsis && index == lines.size() - 1) cut_on_page_ = true;
      }
    }
    ly += line_height;
    ++index;
  }
  return next;
}

double TReport::PaintBand(QPainter* painter, const TBand& band, double y, double height,
                          const TCalcContext& context, double from, double to) {
  double next = std::numeric_limits<double>::infinity();
  if (band.Empty()) return next;
  const double x0 = margin_left;
  const double eps = 0.01;
  // An element that is not a wrapped text: painted when it lies whole in the
  // part; one that begins in the part and runs past its end goes on.
  auto whole = [&](const QRectF& rect) {
    if (rect.top() < from - eps) return false;  // printed with an earlier part
    if (rect.bottom() > to + eps) {
      next = std::min(next, rect.top());
      return false;
    }
    return true;
  };
  const std::vector<double> shifts = RowShifts(band, context);
  for (const TElement& original : band.elements) {
    if (!original.visible) continue;
    // An element of a lower row moves down by what the rows above it grew.
    TElement moved;
    const double shift = shifts[size_t(std::max(0, original.row))];
    if (shift != 0) {
      moved = original;
      moved.rect.translate(0, shift);
    }
    const TElement& e = shift != 0 ? moved : original;
    const bool text = e.kind == TElementKind::Label || e.kind == TElementKind::DataText ||
                      e.kind == TElementKind::CalcText || e.kind == TElementKind::SystemVar;
    if (!(text && e.word_wrap) && !whole(e.rect)) continue;
    QRectF r = e.rect.translated(x0, y);
    // Texts waiting as glyphs go first, so that what is drawn later stays on top.
    if (!text && painter && glyph_batch_) glyph_batch_->Flush(*painter);
    switch (e.kind) {
      case TElementKind::Line:
        if (painter) PaintLine(painter, e, r);
        break;
      case TElementKind::Shape:
        if (painter) PaintShape(painter, e, r);
        break;
      case TElementKind::CheckBox:
        if (painter) PaintCheckBox(painter, e, r);
        break;
      default:
        next = std::min(next, PaintText(painter, band, original, e, r, y, height, context, from, to));
        break;
    }
  }
  return next;
}

bool TReport::PositionDataset(const TSection& section, const TCursor& cursor) {
  ++generation_;
  db::TDataSet* ds = section.dataset;
  if (!ds || !ds->Active()) return false;
  if (!cursor.bookmark.empty() && ds->BookmarkValid(cursor.bookmark)) {
    ds->GotoBookmark(cursor.bookmark);
    return true;
  }
  // From the nearest earlier page start of the section whose record is known,
  // else from the first record.
  int64_t from = 0;
  const TCursor* known = nullptr;
  for (const auto& start : page_starts_) {
    if (start->phase == TCursor::Records && start->section == cursor.section && start->record <= cursor.record &&
        !start->bookmark.empty() && (!known || start->record > known->record))
      known = start.get();
  }
  if (known && ds->BookmarkValid(known->bookmark)) {
    ds->GotoBookmark(known->bookmark);
    from = known->record;
  } else {
    ds->First();
  }
  if (cursor.record > from) {
    int64_t moved = 0;
    int64_t remaining = cursor.record - from;
    while (remaining > 0) {
      int step = int(std::min<int64_t>(remaining, 1 << 30));
      int got = ds->MoveBy(step);
      moved += got;
      remaining -= step;
      if (got < step) break;
    }
    records_read_ += moved;
  }
  return true;
}

// Places a band (or the rest of one that began on an earlier page) below
// what the page holds; a band taller than a whole page is split between
// text lines.  False when the page is full (the band, or its rest, comes
// first on the next page).
bool TReport::PlaceBand(const TBand& band, TCursor& c, QPainter* painter, const TCalcContext& context, double& y,
                        double bottom) {
  double h = BandHeight(band, context);
  double from = c.band_offset;
  if (h - from <= 0) {
    c.band_offset = 0;
    return true;
  }
  if (y + (h - from) <= bottom + 0.01) {
    PaintBand(painter, band, y - from, h, context, from);
    y += h - from;
    c.band_offset = 0;
    return true;
  }
  // Whole on the next page when it fits there.
  if (y > content_top_ + 0.01 && h - from <= bottom - content_top_ + 0.01) return false;
  double to = from + (bottom - y);
  double next = PaintBand(painter, band, y - from, h, context, from, to);
  if (!(next < h)) next = to;           // nothing left below: the rest is empty space
  if (next <= from + 0.01) next = to;   // not one line fits a page: cut it there
  c.band_offset = next;
  y = bottom;
  return false;
}

// Page header, title (first page), column header; where the content begins.
double TReport::PaintPageHead(TCursor& c, QPainter* painter, const TCalcContext& context, double y) {
  {
    double h = BandHeight(page_header, context);
    PaintBand(painter, page_header, y, h, context);
    y += h;
  }
  if (c.phase == TCursor::Title) {
    double h = BandHeight(title, context);
    PaintBand(painter, title, y, h, context);
    y += h;
    c.phase = TCursor::SectionHeader;
    c.section = 0;
  }
  {
    double h = BandHeight(column_header, context);
    PaintBand(painter, column_header, y, h, context);
    y += h;
  }
  return y;
}

bool TReport::RunPage(TCursor& c, QPainter* painter, int page, std::vector<std::pair<int, int64_t>>* records) {
  const int count = !painter ? 0 : finished_ ? page_count_ : paint_before_count ? 0 : PageCount();
  TCalcContext context{this, page, count};
  ++generation_;  // the dataset may have moved since the last page
  cut_on_page_ = false;
  const double top = margin_top;
  const double footer_height = BandHeight(page_footer, context);
  const double bottom = page_size.height() - margin_bottom - footer_height;
  double y = top;

  auto place = [&](const TBand& band) { return PlaceBand(band, c, painter, context, y, bottom); };

  y = PaintPageHead(c, painter, context, y);
  content_top_ = y;

  bool positioned = false;
  // The page begins inside a section's records (not inside a split band).
  bool continues_records = c.phase == TCursor::Records && c.band_offset <= 0 && c.group_break == 0;
  while (c.phase != TCursor::Done) {
    if (c.phase == TCursor::Summary) {
      if (!place(summary)) break;
      c.phase = TCursor::Done;
      break;
    }
    if (c.section >= int(sections.size())) {
      c.phase = TCursor::Summary;
      continue;
    }
    TSection& s = sections[c.section];
    db::TDataSet* ds = s.dataset && s.dataset->Active() ? s.dataset : nullptr;
    if (c.phase == TCursor::SectionHeader) {
      if (ds) {
        ds->First();
        ++generation_;
        positioned = true;
        c.record = 0;
        c.bookmark.clear();
        if (!s.group_field.empty() && !ds->IsEmpty()) {
          if (db::TField* f = ds->FindField(s.group_field)) c.group_key = f->AsString();
        }
      }
      if (!place(s.header)) break;
      c.phase = TCursor::Records;
      c.group_break = 0;
      continue;
    }
    if (c.phase == TCursor::Records) {
      if (!ds) {
        c.phase = TCursor::SectionFooter;
        continue;
      }
      if (continues_records && s.repeat_header && c.record > 0) {
        continues_records = false;
        if (!place(s.header)) break;
      }
      continues_records = false;
      if (!painter && !records && Uniform(s)) {
        // Counted, not read: every record takes the same height.
        int64_t remaining = SectionCount(s) - c.record;
        double h = s.detail.height;
        int64_t fit = int64_t(std::floor((bottom - y + 0.01) / h));
        if (fit < 1 && y <= content_top_) fit = 1;
        if (remaining <= fit) {
          y += remaining * h;
          c.record += remaining;
          c.phase = TCursor::SectionFooter;
          positioned = false;
          continue;
        }
        y += fit * h;
        c.record += fit;
        c.bookmark.clear();
        positioned = false;
        break;
      }
      if (!positioned) {
        PositionDataset(s, c);
        positioned = true;
      }
      bool page_full = false;
      while (!ds->Eof() && !ds->IsEmpty()) {
        if (!s.group_field.empty() && c.group_break == 0) {
          if (db::TField* f = ds->FindField(s.group_field)) {
            std::string key = f->AsString();
            if (key != c.group_key) {
              c.group_break = 1;
              c.group_key = key;
            }
          }
        }
        if (c.group_break == 1) {
          if (!place(s.footer)) { page_full = true; break; }
          c.group_break = 2;
        }
        if (c.group_break == 2) {
          if (!place(s.header)) { page_full = true; break; }
          c.group_break = 0;
        }
        const bool continued = c.band_offset > 0;
        if (!place(s.detail)) {
          if (c.band_offset > 0 && records && !continued) records->emplace_back(c.section, c.record);
          page_full = true;
          break;
        }
        if (records && !continued) records->emplace_back(c.section, c.record);
        ++records_read_;
        ++c.record;
        ds->Next();
        ++generation_;
      }
      if (page_full) {
        c.bookmark = ds->Eof() ? db::TBookmark() : ds->Bookmark();
        break;
      }
      c.phase = TCursor::SectionFooter;
      continue;
    }
    if (c.phase == TCursor::SectionFooter) {
      if (!place(s.footer)) break;
      c.phase = TCursor::SectionHeader;
      ++c.section;
      if (c.section >= int(sections.size())) c.phase = TCursor::Summary;
      continue;
    }
  }

  // Page footer at the bottom of the page.
  if (footer_height > 0) {
    TCalcContext footer_context = context;
    footer_context.values_cut = cut_on_page_;
    PaintBand(painter, page_footer, bottom, footer_height, footer_context);
  }
  return c.phase != TCursor::Done;
}

bool TReport::EnsurePage(int page) {
  if (page < 1) return false;
  if (page_starts_.empty()) page_starts_.push_back(std::make_shared<TCursor>());
  while (int(page_starts_.size()) < page) {
    if (finished_) return false;
    TCursor next = *page_starts_.back();
    int number = int(page_starts_.size());
    bool more = RunPage(next, nullptr, number, nullptr);
    if (!more) {
      finished_ = true;
      page_count_ = number;
      return false;
    }
    page_starts_.push_back(std::make_shared<TCursor>(next));
  }
  return true;
}

bool TReport::LayOutMore(int budget_ms) {
  if (finished_) return true;
  QElapsedTimer clock;
  clock.start();
  if (page_starts_.empty()) page_starts_.push_back(std::make_shared<TCursor>());
  do {
    TCursor next = *page_starts_.back();
    const int number = int(page_starts_.size());
    if (!RunPage(next, nullptr, number, nullptr)) {
      finished_ = true;
      page_count_ = number;
      return true;
    }
    page_starts_.push_back(std::make_shared<TCursor>(next));
  } while (clock.elapsed() < budget_ms);
  return false;
}

int TReport::PageCount() {
  if (finished_) return page_count_;
  if (page_starts_.empty()) page_starts_.push_back(std::make_shared<TCursor>());
  while (!finished_) {
    TCursor next = *page_starts_.back();
    int number = int(page_starts_.size());
    bool more = RunPage(next, nullptr, number, nullptr);
    if (!more) {
      finished_ = true;
      page_count_ = number;
      break;
    }
    page_starts_.push_back(std::make_shared<TCursor>(next));
  }
  return page_count_;
}

bool TReport::PaintPage(QPainter& painter, int page) {
  if (page < 1) return false;
  if (paint_before_count && !finished_) {
    if (!EnsurePage(page)) return false;
  } else if (page > PageCount()) {
    return false;
  }
  TCursor cursor = *page_starts_[page - 1];
  painter.save();
  const double k = painter.device()->logicalDpiX() / 72.0;
  painter.scale(k, k);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter_font_.reset();
  // A PDF (a file or a printer's) gets the page's texts as one glyph run
  // per font: its engine spends far more on a text object than on a glyph.
  // Screens keep drawText.
  std::optional<TGlyphBatch> batch;
  if (WantsGlyphRuns(painter)) batch.emplace();
  glyph_batch_ = batch ? &*batch : nullptr;
  glyph_font_.reset();
  try {
    RunPage(cursor, &painter, page, nullptr);
    if (batch) batch->Flush(painter);
  } catch (...) {
    glyph_batch_ = nullptr;
    glyph_font_.reset();
    painter_font_.reset();
    painter.restore();
    throw;
  }
  glyph_batch_ = nullptr;
  glyph_font_.reset();
  painter_font_.reset();
  painter.restore();
  RememberNextStart(page, cursor);
  return true;
}

// A page that was painted knows the bookmark of the record the next page
// begins with; keeping it lets the next page start there without moving.
void TReport::RememberNextStart(int page, const TCursor& after) {
  if (page >= int(page_starts_.size())) return;
  TCursor& next = *page_starts_[page];
  if (next.phase == after.phase && next.section == after.section && next.record == after.record &&
      next.bookmark.empty())
    next.bookmark = after.bookmark;
}

std::optional<TReport::TPageStart> TReport::PageStartOf(int page) {
  if (page < 1 || page > PageCount()) return std::nullopt;
  const TCursor& c = *page_starts_[page - 1];
  return TPageStart{c.section, c.phase == TCursor::Records ? c.record : -1, int(c.phase)};
}

std::vector<std::pair<int, int64_t>> TReport::RecordsOnPage(int page) {
  std::vector<std::pair<int, int64_t>> out;
  if (page < 1 || page > PageCount()) return out;
  TCursor cursor = *page_starts_[page - 1];
  RunPage(cursor, nullptr, page, &out);
  return out;
}

}  // namespace report
