#include "report/pdf_writer.h"

#include "report/cff.h"

#include <zlib.h>

#include <QBuffer>
#include <QColor>
#include <QDateTime>
#include <QFont>
#include <QGlyphRun>
#include <QImage>
#include <QIODevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QRawFont>
#include <QTextLayout>
#include <QTextLine>
#include <QTransform>
#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <string>
#include <vector>

namespace report {

namespace {

uint16_t Be16(const QByteArray& a, qsizetype at) {
  if (at < 0 || at + 2 > a.size()) return 0;
  return uint16_t((uint8_t(a[at]) << 8) | uint8_t(a[at + 1]));
}
int16_t BeS16(const QByteArray& a, qsizetype at) { return int16_t(Be16(a, at)); }
uint32_t Be32(const QByteArray& a, qsizetype at) {
  if (at < 0 || at + 4 > a.size()) return 0;
  return (uint32_t(uint8_t(a[at])) << 24) | (uint32_t(uint8_t(a[at + 1])) << 16) | (uint32_t(uint8_t(a[at + 2])) << 8) |
         uint32_t(uint8_t(a[at + 3]));
}
void PutBe16(std::string& s, uint32_t v) {
  s += char((v >> 8) & 0xFF);
  s += char(v & 0xFF);
}
void PutBe32(std::string& s, uint32_t v) {
  PutBe16(s, v >> 16);
  PutBe16(s, v & 0xFFFF);
}
void SetBe16(QByteArray& a, qsizetype at, uint16_t v) {
  if (at + 2 > a.size()) return;
  a[at] = char(v >> 8);
  a[at + 1] = char(v & 0xFF);
}
void SetBe32(QByteArray& a, qsizetype at, uint32_t v) {
  if (at + 4 > a.size()) return;
  SetBe16(a, at, uint16_t(v >> 16));
  SetBe16(a, at + 2, uint16_t(v & 0xFFFF));
}

// `v` rounded to the nearest whole number, halves away from zero (as
// llround, without its call: a page rounds thousands of numbers).
inline int64_t Round(double v) { return int64_t(v < 0 ? v - 0.5 : v + 0.5); }

// Appends `v` with at most three decimals (PDF numbers have no exponent).
void Num(std::string& s, double v) {
  if (!std::isfinite(v) || std::abs(v) > 1e12) v = 0;
  int64_t m = Round(v * 1000);
  if (m < 0) {
    s += '-';
    m = -m;
  }
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, m / 1000);
  s.append(buf, r.ptr);
  int frac = int(m % 1000);
  if (frac) {
    char f[4] = {char('0' + frac / 100), char('0' + frac / 10 % 10), char('0' + frac % 10), 0};
    int len = 3;
    while (f[len - 1] == '0') --len;
    s += '.';
    s.append(f, size_t(len));
  }
}
void Int(std::string& s, int64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  s.append(buf, r.ptr);
}
void Hex4(std::string& s, uint32_t v) {
  static const char kHex[] = "0123456789ABCDEF";
  char b[4] = {kHex[(v >> 12) & 15], kHex[(v >> 8) & 15], kHex[(v >> 4) & 15], kHex[v & 15]};
  s.append(b, 4);
}

// A text string of the PDF (UTF-16BE with its byte order mark, in hex).
std::string TextString(const QString& text) {
  std::string s = "<FEFF";
  for (QChar c : text) Hex4(s, c.unicode());
  s += '>';
  return s;
}

// A name of the PDF made of the letters and digits of `text`.
std::string NameOf(const QString& text) {
  std::string s;
  for (QChar c : text) {
    const char16_t u = c.unicode();
    if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-') s += char(u);
  }
  return s.empty() ? std::string("Font") : s;
}

std::string Deflate(const char* data, size_t size, int level) {
  uLongf bound = compressBound(uLong(size));
  std::string out(bound, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &bound, reinterpret_cast<const Bytef*>(data), uLong(size),
                level) != Z_OK)
    return {};
  out.resize(bound);
  return out;
}

// Content streams are compressed at a fast level: the text of a report
// compresses nearly as well, at a fraction of the time.
constexpr int kContentLevel = 1;

struct TRgb {
  int r = -1, g = -1, b = -1;
  bool operator==(const TRgb&) const = default;
};
TRgb RgbOf(const QColor& c) {
  const QColor rgb = c.toRgb();
  return {rgb.red(), rgb.green(), rgb.blue()};
}
void Color(std::string& s, TRgb c) {
  if (c.r == c.g && c.g == c.b) {
    Num(s, c.r / 255.0);
    return;
  }
  Num(s, c.r / 255.0);
  s += ' ';
  Num(s, c.g / 255.0);
  s += ' ';
  Num(s, c.b / 255.0);
}

}  // namespace

// How a font's glyphs are embedded: its TrueType outlines, its CFF table
// (an OpenType font with PostScript outlines), or a CFF font program made
// from the outlines the font engine gives (a Type 1 font, or any other
// whose tables cannot be copied).
enum class TFontKind { kTrueType, kCff, kMade };

// One font face of the document: what it is, the glyphs used, and its
// tables for the embedded subset.
struct TPdfFont {
  QString family, style;
  QByteArray head;  // tells faces of one family and style apart
  QRawFont raw;
  QRawFont design;  // kMade: the font at 1000 pixels, one pixel a unit of the em
  int number = 0;     // /F<number>
  int object = 0;     // the Type 0 font's object
  TFontKind kind = TFontKind::kMade;
  int upem = 1000;
  QByteArray hmtx;
  int hmetrics = 0;
  int glyph_count = 0;
  std::vector<int32_t> width;         // per glyph, 1/1000 em
  std::vector<std::u16string> text;   // per glyph: its letters, empty when not used
  std::vector<uint8_t> used;

  int32_t Width(quint32 g) const { return g < uint32_t(glyph_count) ? width[g] : 0; }
};

// Glyphs of one font in painter coordinates, to be written as text.
struct TGlyphRun {
  const TPdfFont* font = nullptr;
  double size = 0;
  QTransform to_pdf;
  std::vector<quint32> glyphs;
  std::vector<QPointF> positions;
};

// A page's content, written out, and compressed.
struct TPacked {
  std::string text, packed;
};

// A page's content: text, then (optionally) a run of glyphs.
struct TPiece {
  std::string text;
  std::optional<TGlyphRun> glyphs;
};

class TPdfEngine : public QPaintEngine {
 public:
  TPdfEngine(QIODevice* out, QSizeF page, int dpi) : QPaintEngine(AllFeatures), out_(out), page_(page), dpi_(dpi) {}
  ~TPdfEngine() override { StopWriter(); }

  // QPaintEngine
  bool begin(QPaintDevice*) override {
    if (finished_) return false;
    if (!started_) StartDocument();
    if (!in_page_) StartPage();
    return true;
  }
  bool end() override {
    if (finished_) return true;
    if (in_page_) EndPage();
    EndDocument();
    finished_ = true;
    return ok_;
  }
  Type type() const override { return Type(kPdfWriterEngineType); }
  void updateState(const QPaintEngineState& state) override {
    const DirtyFlags flags = state.state();
    if (flags & DirtyPen) pen_ = state.pen();
    if (flags & DirtyBrush) brush_ = state.brush();
    if (flags & DirtyTransform) SetTransform(state.transform());
    if (flags & DirtyFont) font_ = state.font();
  }
  void drawLines(const QLineF* lines, int count) override {
    if (!HasPen()) return;
    for (int i = 0; i < count; ++i) {
      Point(lines[i].p1());
      path_ += "m ";
      Point(lines[i].p2());
      path_ += "l\n";
    }
    Paint(false, true, false);
  }
  void drawRects(const QRectF* rects, int count) override {
    for (int i = 0; i < count; ++i) {
      const QRectF& r = rects[i];
      if (to_pdf_.m12() == 0 && to_pdf_.m21() == 0) {
        // Upright: a rectangle operator, which readers fit to their pixels.
        const QRectF m = to_pdf_.mapRect(r);
        Num(path_, m.x());
        path_ += ' ';
        Num(path_, m.y());
        path_ += ' ';
        Num(path_, m.width());
        path_ += ' ';
        Num(path_, m.height());
        path_ += " re\n";
      } else {
        const QPointF corners[4] = {r.topLeft(), r.topRight(), r.bottomRight(), r.bottomLeft()};
        Polygon(corners, 4, true);
      }
      Paint(HasBrush(), HasPen(), false);
    }
  }
  void drawPath(const QPainterPath& path) override {
    for (int i = 0; i < path.elementCount(); ++i) {
      const QPainterPath::Element& e = path.elementAt(i);
      if (e.isMoveTo()) {
        Point(e);
        path_ += "m\n";
      } else if (e.isLineTo()) {
        Point(e);
        path_ += "l\n";
      } else if (e.isCurveTo() && i + 2 < path.elementCount()) {
        Point(e);
        Point(path.elementAt(i + 1));
        Point(path.elementAt(i + 2));
        path_ += "c\n";
        i += 2;
      }
    }
    Paint(HasBrush(), HasPen(), path.fillRule() == Qt::OddEvenFill);
  }
  void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) override {
    if (count < 2) return;
    const bool fill = mode != PolylineMode && HasBrush();
    Polygon(points, count, mode != PolylineMode);
    Paint(fill, HasPen(), mode == OddEvenMode);
  }
  void drawPixmap(const QRectF& r, const QPixmap& pm, const QRectF& sr) override {
    drawImage(r, pm.toImage(), sr, Qt::AutoColor);
  }
  void drawImage(const QRectF& r, const QImage& image, const QRectF& sr, Qt::ImageConversionFlags) override {
    const QRect source = sr.toAlignedRect().intersected(image.rect());
    if (source.isEmpty() || r.isEmpty()) return;
    const int number = WriteImage(image.copy(source));
    if (number < 0) return;
    const QPointF origin = to_pdf_.map(r.bottomLeft());
    page_text_ += "q ";
    Num(page_text_, r.width() * to_pdf_.m11());
    page_text_ += ' ';
    Num(page_text_, r.width() * to_pdf_.m12());
    page_text_ += ' ';
    Num(page_text_, -r.height() * to_pdf_.m21());
    page_text_ += ' ';
    Num(page_text_, -r.height() * to_pdf_.m22());
    page_text_ += ' ';
    Num(page_text_, origin.x());
    page_text_ += ' ';
    Num(page_text_, origin.y());
    page_text_ += " cm /Im";
    Int(page_text_, number);
    page_text_ += " Do Q\n";
  }
  void drawTextItem(const QPointF& p, const QTextItem& item) override {
    // A text drawn with drawText: shaped again here (with the fallback fonts
    // its letters need) and written as glyphs.
    const QString text = item.text();
    if (text.isEmpty()) return;
    QTextLayout layout(text, item.font());
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    if (!line.isValid()) return;
    const QPointF origin(p.x(), p.y() - line.ascent());
    for (const QGlyphRun& run : layout.glyphRuns()) {
      const QList<quint32> glyphs = run.glyphIndexes();
      QList<QPointF> positions = run.positions();
      for (QPointF& pos : positions) pos += origin;
      // The letters of a run of one glyph per letter go to their glyphs; a
      // run shaped otherwise (ligatures, marks) gives its first glyph the
      // whole text.
      std::u16string letters(size_t(glyphs.size()), u'\0');
      const std::u16string whole(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size()));
      if (glyphs.size() == text.size()) letters = whole;
      DrawGlyphs(run.rawFont(), glyphs.constData(), positions.constData(), letters.data(), glyphs.size(),
                 pen_.color(), glyphs.size() == text.size() ? nullptr : &whole);
    }
  }

  // The glyphs of one font in painter coordinates.
  void DrawGlyphs(const QRawFont& raw, const quint32* glyphs, const QPointF* positions, const char16_t* letters,
                  qsizetype count, const QColor& color, const std::u16string* whole = nullptr) {
    if (count <= 0 || !raw.isValid() || color.alpha() == 0) return;
    TPdfFont& font = FontOf(raw);
    const double size = raw.pixelSize();
    if (size <= 0) return;
    for (qsizetype i = 0; i < count; ++i) {
      const quint32 g = glyphs[i];
      if (g >= uint32_t(font.glyph_count) || font.used[g]) continue;
      font.used[g] = 1;
      // A made font learns a glyph's advance when the glyph is first used
      // (before any page holding it is written out).
      if (font.kind == TFontKind::kMade) font.width[g] = DesignAdvance(font.design, g);
      if (whole && i == 0) font.text[g] = *whole;
      else if (letters && letters[i]) font.text[g] = std::u16string(1, letters[i]);
    }
    FillColor(RgbOf(color));
    // The glyphs are written out on another thread, with the page.
    TGlyphRun run;
    run.font = &font;
    run.size = size;
    run.to_pdf = to_pdf_;
    run.glyphs.assign(glyphs, glyphs + count);
    run.positions.assign(positions, positions + count);
    page_pieces_.push_back({std::move(page_text_), std::move(run)});
    page_text_ = std::string();
  }

  void NewPage() {
    if (!started_ || finished_) return;
    if (in_page_) EndPage();
    StartPage();
  }
  void SetTitle(const QString& t) { title_ = t; }
  void SetCreator(const QString& c) { creator_ = c; }
  bool Ok() const { return ok_; }
  void SetTransform(const QTransform& t) {
    const double k = 72.0 / dpi_;
    to_pdf_ = t * QTransform(k, 0, 0, -k, 0, page_.height());
  }

 private:
  // --- the file -----------------------------------------------------------
  void Write(const std::string& s) { Write(s.data(), s.size()); }
  void Write(const char* data, size_t size) {
    buffer_.append(data, size);
    offset_ += int64_t(size);
    if (buffer_.size() >= (1u << 20)) FlushBuffer();
  }
  void FlushBuffer() {
    if (buffer_.empty()) return;
    if (ok_ && out_->write(buffer_.data(), qint64(buffer_.size())) != qint64(buffer_.size())) ok_ = false;
    buffer_.clear();
  }
  // Object numbers are handed out by the painting thread; the writing thread
  // alone keeps where each object begins.
  int Reserve() { return ++objects_; }
  void BeginObject(int number) {
    if (offsets_.size() < size_t(number)) offsets_.resize(size_t(number), 0);
    offsets_[size_t(number - 1)] = offset_;
    std::string s;
    Int(s, number);
    s += " 0 obj\n";
    Write(s);
  }
  void EndObject() { Write("endobj\n", 7); }
  void WriteObject(int number, const std::string& body) {
    BeginObject(number);
    Write(body);
    Write("\n", 1);
    EndObject();
  }
  void WriteStream(int number, const std::string& dict, const std::string& data) {
    BeginObject(number);
    std::string head = "<< " + dict + " /Length ";
    Int(head, int64_t(data.size()));
    head += " >>\nstream\n";
    Write(head);
    Write(data);
    Write("\nendstream\n", 11);
    EndObject();
  }
  void WriteFlate(int number, std::string dict, const std::string& data, int level) {
    WritePacked(number, std::move(dict), data, Deflate(data.data(), data.size(), level));
  }
  void WritePacked(int number, std::string dict, const std::string& data, const std::string& packed) {
    if (packed.empty() && !data.empty()) {
      WriteStream(number, dict, data);
      return;
    }
    WriteStream(number, dict + " /Filter /FlateDecode", packed);
  }

  // Writes a run of glyphs as a text object (on a packing thread: it reads
  // the font's widths, which stay as they are); `char_spacing` is the page's
  // character spacing.
  static void WriteGlyphs(const TGlyphRun& run, std::string& s, double& char_spacing) {
    const TPdfFont& font = *run.font;
    const double size = run.size;
    const quint32* glyphs = run.glyphs.data();
    const QPointF* positions = run.positions.data();
    const qsizetype count = qsizetype(run.glyphs.size());
    const QTransform& to_pdf_ = run.to_pdf;
    auto glyph = [&](qsizetype j) { return glyphs[j] < uint32_t(font.glyph_count) ? glyphs[j] : 0; };
    // What every glyph adds to its advance (the report's fonts add a hair of
    // letter spacing) goes to the character spacing: the middle of what the
    // first pairs show.
    std::array<double, 31> extra;
    size_t samples = 0;
    for (qsizetype j = 1; j < count && samples < extra.size(); ++j) {
      if (positions[j].y() != positions[j - 1].y() || positions[j].x() < positions[j - 1].x()) continue;
      extra[samples++] = positions[j].x() - positions[j - 1].x() - font.Width(glyph(j - 1)) * size / 1000;
    }
    double spacing = 0;
    if (samples > 0) {
      std::nth_element(extra.begin(), extra.begin() + samples / 2, extra.begin() + samples);
      spacing = std::round(extra[samples / 2] * 1000) / 1000;
      if (std::abs(spacing) > size / 10) spacing = 0;
    }
    s += "BT /F";
    Int(s, font.number);
    s += ' ';
    Num(s, size);
    s += " Tf\n";
    if (spacing != char_spacing) {
      char_spacing = spacing;
      Num(s, spacing);
      s += " Tc\n";
    }
    const double a = to_pdf_.m11(), b = to_pdf_.m12(), c = -to_pdf_.m21(), d = -to_pdf_.m22();
    qsizetype i = 0;
    while (i < count) {
      // A line of text: glyphs on one baseline, each after the one before.
      qsizetype end = i + 1;
      while (end < count && positions[end].y() == positions[i].y() && positions[end].x() >= positions[end - 1].x() &&
             positions[end].x() - positions[end - 1].x() < size * 4)
        ++end;
      const QPointF start = to_pdf_.map(positions[i]);
      Num(s, a);
      s += ' ';
      Num(s, b);
      s += ' ';
      Num(s, c);
      s += ' ';
      Num(s, d);
      s += ' ';
      Num(s, start.x());
      s += ' ';
      Num(s, start.y());
      s += " Tm [<";
      double pen = positions[i].x();
      for (qsizetype j = i; j < end; ++j) {
        const quint32 g = glyph(j);
        if (j > i) {
          // Where the font's advance would put this glyph, and the nudge
          // (in 1/1000 em, to the left) to where the layout put it.
          const double natural = pen + font.Width(glyph(j - 1)) * size / 1000 + spacing;
          const double wanted = (natural - positions[j].x()) * 1000 / size;
          const int64_t nudge = std::abs(wanted) < 1e9 ? Round(wanted) : 0;
          if (nudge != 0) {
            s += "> ";
            Int(s, nudge);
            s += " <";
          }
          pen = natural - double(nudge) * size / 1000;
        }
        Hex4(s, g);
      }
      s += ">] TJ\n";
      i = end;
    }
    s += "ET\n";
  }

  // --- the writing thread -------------------------------------------------
  // Finished pages are compressed and written by a second thread while the
  // next one is painted; everything the file gets while pages are painted
  // goes through it, in order.  A few pages may wait: the painter waits for
  // the writer beyond that.
  void Post(std::function<void()> job) {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] { return jobs_.size() < 8; });
    jobs_.push_back(std::move(job));
    work_.notify_one();
  }
  void WriterLoop() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mutex_);
        work_.wait(lock, [&] { return !jobs_.empty() || stop_; });
        if (jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      room_.notify_one();
      job();
    }
  }
  // Waits until everything posted is written, and ends the writing and
  // packing threads.
  void StopWriter() {
    if (writer_.joinable()) {
      {
        std::lock_guard lock(mutex_);
        stop_ = true;
      }
      work_.notify_one();
      writer_.join();
    }
    {
      std::lock_guard lock(mutex_);
      stop_packers_ = true;
    }
    pack_work_.notify_all();
    for (std::thread& t : packers_) t.join();
    packers_.clear();
  }
  // Compresses a page's content with a deflate stream kept by the packing
  // thread (made once, reset for every page).
  static std::string PackContent(const std::string& data) {
    struct TStream {
      z_stream z;
      bool ready = false;
      TStream() {
        std::memset(&z, 0, sizeof z);
        ready = deflateInit(&z, kContentLevel) == Z_OK;
      }
      ~TStream() {
        if (ready) deflateEnd(&z);
      }
    };
    thread_local TStream stream;
    z_stream& z = stream.z;
    if (!stream.ready || deflateReset(&z) != Z_OK) return {};
    std::string out(deflateBound(&z, uLong(data.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) return {};
    out.resize(out.size() - z.avail_out);
    return out;
  }
  // Pages are packed (their glyphs written out and compressed) by a few
  // threads at once; the writing thread takes them in order.
  void Pack(std::packaged_task<TPacked()> task) {
    {
      std::lock_guard lock(mutex_);
      if (packers_.empty()) {
        const int n = std::clamp(int(std::thread::hardware_concurrency()) - 1, 1, 3);
        for (int i = 0; i < n; ++i) packers_.emplace_back([this] { PackerLoop(); });
      }
      packing_.push_back(std::move(task));
    }
    pack_work_.notify_one();
  }
  void PackerLoop() {
    for (;;) {
      std::packaged_task<TPacked()> task;
      {
        std::unique_lock lock(mutex_);
        pack_work_.wait(lock, [&] { return !packing_.empty() || stop_packers_; });
        if (packing_.empty()) return;
        task = std::move(packing_.front());
        packing_.pop_front();
      }
      task();
    }
  }


  void StartDocument() {
    started_ = true;
    Write(std::string("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n"));
    catalog_ = Reserve();
    pages_ = Reserve();
    resources_ = Reserve();
    writer_ = std::thread([this] { WriterLoop(); });
  }
  void StartPage() {
    in_page_ = true;
    page_text_.clear();
    stroke_ = fill_ = TRgb{};
    line_width_ = -1;
    dash_.clear();
    cap_ = join_ = -1;
  }
  void EndPage() {
    in_page_ = false;
    const int content = Reserve();
    const int page = Reserve();
    std::string s = "<< /Type /Page /Parent ";
    Int(s, pages_);
    s += " 0 R /MediaBox [0 0 ";
    Num(s, page_.width());
    s += ' ';
    Num(s, page_.height());
    s += "] /Resources ";
    Int(s, resources_);
    s += " 0 R /Contents ";
    Int(s, content);
    s += " 0 R >>";
    page_pieces_.push_back({std::move(page_text_), std::nullopt});
    auto pieces = std::make_shared<std::vector<TPiece>>(std::move(page_pieces_));
    std::packaged_task<TPacked()> pack([pieces] {
      TPacked packed;
      double char_spacing = 0;
      for (const TPiece& piece : *pieces) {
        packed.text += piece.text;
        if (piece.glyphs) WriteGlyphs(*piece.glyphs, packed.text, char_spacing);
      }
      packed.packed = PackContent(packed.text);
      return packed;
    });
    std::shared_future<TPacked> packed = pack.get_future().share();
    Pack(std::move(pack));
    Post([this, content, page, packed, dict = std::move(s)] {
      const TPacked& p = packed.get();
      WritePacked(content, "", p.text, p.packed);
      WriteObject(page, dict);
    });
    page_objects_.push_back(page);
    page_pieces_ = {};
    page_text_ = std::string();
  }
  void EndDocument() {
    StopWriter();
    std::string s = "<< /Type /Catalog /Pages ";
    Int(s, pages_);
    s += " 0 R >>";
    WriteObject(catalog_, s);
    s = "<< /Type /Pages /Count ";
    Int(s, int64_t(page_objects_.size()));
    s += " /Kids [";
    for (size_t i = 0; i < page_objects_.size(); ++i) {
      if (i) s += (i % 10 == 0) ? '\n' : ' ';
      Int(s, page_objects_[i]);
      s += " 0 R";
    }
    s += "] >>";
    WriteObject(pages_, s);
    s = "<< /ProcSet [/PDF /Text /ImageB /ImageC] /Font <<";
    for (const auto& font : fonts_) {
      s += " /F";
      Int(s, font->number);
      s += ' ';
      Int(s, font->object);
      s += " 0 R";
    }
    s += " >> /XObject <<";
    for (const auto& [name, object] : images_) {
      s += " /Im";
      Int(s, name);
      s += ' ';
      Int(s, object);
      s += " 0 R";
    }
    s += " >> >>";
    WriteObject(resources_, s);
    for (const auto& font : fonts_) WriteFont(*font);
    const int info = Reserve();
    s = "<< /Producer " + TextString(QStringLiteral("Tabulix"));
    if (!title_.isEmpty()) s += " /Title " + TextString(title_);
    if (!creator_.isEmpty()) s += " /Creator " + TextString(creator_);
    s += " /CreationDate (D:" + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss")).toStdString() +
         ") >>";
    WriteObject(info, s);
    offsets_.resize(size_t(objects_), 0);
    const int64_t xref = offset_;
    s = "xref\n0 ";
    Int(s, int64_t(offsets_.size()) + 1);
    s += "\n0000000000 65535 f \n";
    char entry[32];
    for (int64_t at : offsets_) {
      std::snprintf(entry, sizeof entry, "%010lld 00000 n \n", static_cast<long long>(at));
      s += entry;
    }
    s += "trailer\n<< /Size ";
    Int(s, int64_t(offsets_.size()) + 1);
    s += " /Root ";
    Int(s, catalog_);
    s += " 0 R /Info ";
    Int(s, info);
    s += " 0 R >>\nstartxref\n";
    Int(s, xref);
    s += "\n%%EOF\n";
    Write(s);
    FlushBuffer();
  }

  // --- drawing ------------------------------------------------------------
  void Point(const QPointF& p) {
    const QPointF q = to_pdf_.map(p);
    Num(path_, q.x());
    path_ += ' ';
    Num(path_, q.y());
    path_ += ' ';
  }
  void Point(const QPainterPath::Element& e) { Point(QPointF(e.x, e.y)); }
  void Polygon(const QPointF* points, int count, bool close) {
    Point(points[0]);
    path_ += "m ";
    for (int i = 1; i < count; ++i) {
      Point(points[i]);
      path_ += "l ";
    }
    if (close) path_ += 'h';
    path_ += '\n';
  }
  bool HasPen() const { return pen_.style() != Qt::NoPen && pen_.color().alpha() > 0; }
  bool HasBrush() const { return brush_.style() != Qt::NoBrush && brush_.color().alpha() > 0; }
  void FillColor(TRgb c) {
    if (c == fill_) return;
    fill_ = c;
    Color(page_text_, c);
    page_text_ += c.r == c.g && c.g == c.b ? " g\n" : " rg\n";
  }
  void StrokeState() {
    const TRgb c = RgbOf(pen_.color());
    std::string& s = page_text_;
    if (!(c == stroke_)) {
      stroke_ = c;
      Color(s, c);
      s += c.r == c.g && c.g == c.b ? " G\n" : " RG\n";
    }
    // A cosmetic pen is as wide as it says in device pixels; any other is in
    // painter units.
    double width;
    if (pen_.isCosmetic()) width = pen_.widthF() * 72.0 / dpi_;  // 0: the thinnest line the device draws
    else width = pen_.widthF() * std::sqrt(std::abs(to_pdf_.determinant()));
    if (width != line_width_) {
      line_width_ = width;
      Num(s, width);
      s += " w\n";
    }
    const int cap = pen_.capStyle() == Qt::FlatCap ? 0 : pen_.capStyle() == Qt::RoundCap ? 1 : 2;
    if (cap != cap_) {
      cap_ = cap;
      Int(s, cap);
      s += " J\n";
    }
    const int join = pen_.joinStyle() == Qt::RoundJoin ? 1 : pen_.joinStyle() == Qt::BevelJoin ? 2 : 0;
    if (join != join_) {
      join_ = join;
      Int(s, join);
      s += " j\n";
    }
    std::string dash = "[";
    if (pen_.style() != Qt::SolidLine) {
      const double unit = width > 0 ? width : 72.0 / dpi_;
      const QList<qreal> pattern = pen_.dashPattern();
      for (qsizetype i = 0; i < pattern.size(); ++i) {
        if (i) dash += ' ';
        Num(dash, pattern[i] * unit);
      }
      dash += "] ";
      Num(dash, pen_.dashOffset() * unit);
    } else {
      dash += "] 0";
    }
    if (dash != dash_) {
      dash_ = dash;
      s += dash;
      s += " d\n";
    }
  }
  // Fills and/or strokes the path made in path_ (or drops it): the colours
  // and the line's state first, as no such operator may stand in a path.
  void Paint(bool fill, bool stroke, bool even_odd) {
    if (fill) FillColor(RgbOf(brush_.color()));
    if (stroke) StrokeState();
    page_text_ += path_;
    path_.clear();
    if (fill && stroke) page_text_ += even_odd ? "B*\n" : "B\n";
    else if (fill) page_text_ += even_odd ? "f*\n" : "f\n";
    else if (stroke) page_text_ += "S\n";
    else page_text_ += "n\n";
  }
  // --- images -------------------------------------------------------------
  int WriteImage(const QImage& source) {
    QImage image = source.convertToFormat(source.hasAlphaChannel() ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    if (image.isNull()) return -1;
    const int w = image.width(), h = image.height();
    std::string rgb, alpha;
    rgb.reserve(size_t(w) * size_t(h) * 3);
    const bool has_alpha = source.hasAlphaChannel();
    for (int y = 0; y < h; ++y) {
      const uchar* line = image.constScanLine(y);
      if (!has_alpha) {
        rgb.append(reinterpret_cast<const char*>(line), size_t(w) * 3);
        continue;
      }
      for (int x = 0; x < w; ++x) {
        rgb.append(reinterpret_cast<const char*>(line + x * 4), 3);
        alpha += char(line[x * 4 + 3]);
      }
    }
    std::string dict = "/Type /XObject /Subtype /Image /Width ";
    Int(dict, w);
    dict += " /Height ";
    Int(dict, h);
    dict += " /BitsPerComponent 8";
    int mask = 0;
    if (has_alpha) {
      mask = Reserve();
      std::string mask_dict = dict + " /ColorSpace /DeviceGray";
      std::string packed = Deflate(alpha.data(), alpha.size(), 6);
      Post([this, mask, mask_dict, alpha = std::move(alpha), packed = std::move(packed)] {
        WritePacked(mask, mask_dict, alpha, packed);
      });
    }
    dict += " /ColorSpace /DeviceRGB";
    if (mask) {
      dict += " /SMask ";
      Int(dict, mask);
      dict += " 0 R";
    }
    const int object = Reserve();
    std::string packed = Deflate(rgb.data(), rgb.size(), 6);
    Post([this, object, dict, rgb = std::move(rgb), packed = std::move(packed)] {
      WritePacked(object, dict, rgb, packed);
    });
    const int name = int(images_.size()) + 1;
    images_.emplace_back(name, object);
    return name;
  }

  // --- fonts --------------------------------------------------------------
  TPdfFont& FontOf(const QRawFont& raw) {
    for (const auto& [known, index] : font_cache_)
      if (known == raw) return *fonts_[size_t(index)];
    const QString family = raw.familyName(), style = raw.styleName();
    const QByteArray head = raw.fontTable("head");
    int index = -1;
    for (size_t i = 0; i < fonts_.size(); ++i) {
      if (fonts_[i]->family == family && fonts_[i]->style == style && fonts_[i]->head == head) index = int(i);
    }
    if (index < 0) {
      auto font = std::make_unique<TPdfFont>();
      font->family = family;
      font->style = style;
      font->head = head;
      font->raw = raw;
      font->number = int(fonts_.size()) + 1;
      font->object = Reserve();
      const QByteArray hhea = raw.fontTable("hhea");
      const QByteArray maxp = raw.fontTable("maxp");
      font->hmtx = raw.fontTable("hmtx");
      font->upem = Be16(head, 18);
      font->hmetrics = Be16(hhea, 34);
      font->glyph_count = Be16(maxp, 4);
      const bool metrics = head.size() >= 54 && font->upem > 0 && font->hmetrics > 0 && font->glyph_count > 0 &&
                           font->hmtx.size() >= qsizetype(font->hmetrics) * 4;
      int cff_glyphs = 0;
      if (metrics && !raw.fontTable("glyf").isEmpty() && !raw.fontTable("loca").isEmpty()) {
        font->kind = TFontKind::kTrueType;
      } else if (metrics && CffReadable(raw.fontTable("CFF "), cff_glyphs) && cff_glyphs == font->glyph_count) {
        font->kind = TFontKind::kCff;
      } else {
        font->kind = TFontKind::kMade;
      }
      if (font->kind != TFontKind::kMade) {
        font->width.resize(size_t(font->glyph_count));
        for (int g = 0; g < font->glyph_count; ++g) {
          const uint16_t advance = Be16(font->hmtx, qsizetype(std::min(g, font->hmetrics - 1)) * 4);
          font->width[size_t(g)] = int32_t(std::lround(advance * 1000.0 / font->upem));
        }
      } else {
        // Neither the number of glyphs nor their advances can be read from
        // tables: room for every glyph number, advances learnt as glyphs
        // are used.
        font->upem = 1000;
        font->glyph_count = 65536;
        font->design = raw;
        font->design.setPixelSize(1000);
        font->width.assign(size_t(font->glyph_count), 0);
        font->width[0] = DesignAdvance(font->design, 0);
      }
      font->text.assign(size_t(font->glyph_count), {});
      font->used.assign(size_t(font->glyph_count), 0);
      font->used[0] = 1;
      index = int(fonts_.size());
      fonts_.push_back(std::move(font));
    }
    if (font_cache_.size() >= 64) font_cache_.clear();
    font_cache_.emplace_back(raw, index);
    return *fonts_[size_t(index)];
  }

  // The font file: the TrueType tables a PDF reader draws from, the glyph
  // table holding only the outlines of the glyphs used (and the glyphs they
  // are made of); glyph numbers stay as they are.
  std::string FontFile(const TPdfFont& font, std::vector<uint8_t> keep) {
    const QRawFont& raw = font.raw;
    QByteArray head = raw.fontTable("head");
    const QByteArray loca = raw.fontTable("loca");
    const QByteArray glyf = raw.fontTable("glyf");
    const bool long_loca = BeS16(head, 50) == 1;
    const int n = font.glyph_count;
    auto span = [&](int g, uint32_t& from, uint32_t& to) {
      if (long_loca) {
        from = Be32(loca, qsizetype(g) * 4);
        to = Be32(loca, qsizetype(g + 1) * 4);
      } else {
        from = uint32_t(Be16(loca, qsizetype(g) * 2)) * 2;
        to = uint32_t(Be16(loca, qsizetype(g + 1) * 2)) * 2;
      }
      const qsizetype needed = long_loca ? qsizetype(g + 2) * 4 : qsizetype(g + 2) * 2;
      if (needed > loca.size() || from > to || to > uint32_t(glyf.size())) from = to = 0;
    };
    // The glyphs a composite glyph is made of.
    std::vector<int> pending;
    for (int g = 0; g < n; ++g)
      if (keep[size_t(g)]) pending.push_back(g);
    while (!pending.empty()) {
      const int g = pending.back();
      pending.pop_back();
      uint32_t from, to;
      span(g, from, to);
      if (to - from < 10 || BeS16(glyf, from) >= 0) continue;
      qsizetype at = qsizetype(from) + 10;
      for (;;) {
        if (at + 4 > qsizetype(to)) break;
        const uint16_t flags = Be16(glyf, at);
        const uint16_t part = Be16(glyf, at + 2);
        if (part < n && !keep[part]) {
          keep[part] = 1;
          pending.push_back(part);
        }
        at += 4 + ((flags & 0x0001) ? 4 : 2);
        if (flags & 0x0008) at += 2;
        else if (flags & 0x0040) at += 4;
        else if (flags & 0x0080) at += 8;
        if (!(flags & 0x0020)) break;
      }
    }
    QByteArray new_glyf, new_loca;
    new_loca.reserve(qsizetype(n + 1) * 4);
    std::string loca_bytes;
    for (int g = 0; g < n; ++g) {
      PutBe32(loca_bytes, uint32_t(new_glyf.size()));
      if (!keep[size_t(g)]) continue;
      uint32_t from, to;
      span(g, from, to);
      new_glyf.append(glyf.constData() + from, qsizetype(to - from));
      while (new_glyf.size() % 4) new_glyf.append('\0');
    }
    PutBe32(loca_bytes, uint32_t(new_glyf.size()));
    new_loca = QByteArray(loca_bytes.data(), qsizetype(loca_bytes.size()));
    SetBe16(head, 50, 1);  // long offsets
    SetBe32(head, 8, 0);   // checksum adjustment, set below

    std::map<std::string, QByteArray> tables;
    tables["head"] = head;
    tables["loca"] = new_loca;
    tables["glyf"] = new_glyf;
    for (const char* tag : {"hhea", "hmtx", "maxp", "cvt ", "fpgm", "prep"}) {
      QByteArray t = raw.fontTable(tag);
      if (!t.isEmpty()) tables[tag] = t;
    }
    auto checksum = [](const char* data, size_t size) {
      uint32_t sum = 0;
      for (size_t i = 0; i < size; i += 4) {
        uint32_t v = 0;
        for (size_t k = 0; k < 4; ++k) v = (v << 8) | (i + k < size ? uint8_t(data[i + k]) : 0);
        sum += v;
      }
      return sum;
    };
    const uint16_t count = uint16_t(tables.size());
    uint16_t power = 1, log2 = 0;
    while (power * 2 <= count) {
      power *= 2;
      ++log2;
    }
    std::string file;
    PutBe32(file, 0x00010000);
    PutBe16(file, count);
    PutBe16(file, power * 16);
    PutBe16(file, log2);
    PutBe16(file, count * 16 - power * 16);
    uint32_t offset = 12 + 16u * count;
    size_t head_at = 0;
    for (const auto& [tag, data] : tables) {
      file.append(tag.data(), 4);
      PutBe32(file, checksum(data.constData(), size_t(data.size())));
      PutBe32(file, offset);
      PutBe32(file, uint32_t(data.size()));
      if (tag == "head") head_at = offset;
      offset += (uint32_t(data.size()) + 3) & ~3u;
    }
    for (const auto& [tag, data] : tables) {
      file.append(data.constData(), size_t(data.size()));
      while (file.size() % 4) file += '\0';
    }
    const uint32_t adjustment = 0xB1B0AFBAu - checksum(file.data(), file.size());
    for (int k = 0; k < 4; ++k) file[head_at + 8 + size_t(k)] = char((adjustment >> (24 - 8 * k)) & 0xFF);
    return file;
  }

  // A glyph's advance in units of a 1000-unit em, from the font at 1000 pixels.
  static int32_t DesignAdvance(const QRawFont& design, quint32 glyph) {
    QPointF advance;
    if (!design.advancesForGlyphIndexes(&glyph, &advance, 1, QRawFont::UseDesignMetrics)) return 0;
    return int32_t(std::lround(advance.x()));
  }

  // The CFF font program of a made font: the outlines of the glyphs used
  // (y upwards, in units of a 1000-unit em) up to the last of them; `box`
  // gets what they cover.
  static std::string MadeFontFile(const TPdfFont& font, const std::string& name, QRectF& box) {
    int last = 0;
    for (int g = 0; g < font.glyph_count; ++g)
      if (font.used[size_t(g)]) last = g;
    std::vector<QPainterPath> outlines(size_t(last) + 1);
    std::vector<int32_t> widths(font.width.begin(), font.width.begin() + last + 1);
    const QTransform flip(1, 0, 0, -1, 0, 0);
    for (int g = 0; g <= last; ++g) {
      if (!font.used[size_t(g)]) continue;
      outlines[size_t(g)] = flip.map(font.design.pathForGlyph(quint32(g)));
      box = box.united(outlines[size_t(g)].boundingRect());
    }
    return CffFromOutlines(name, outlines, widths);
  }

  void WriteFont(TPdfFont& font) {
    // A subset's name begins with six capital letters of its own.
    std::string tag;
    uint32_t h = uint32_t(font.number) * 2654435761u;
    for (int i = 0; i < 6; ++i, h /= 26) tag += char('A' + h % 26);
    const std::string name = tag + "+" + NameOf(font.family) + (font.style.isEmpty() ? "" : "-" + NameOf(font.style));
    const double scale = 1000.0 / font.upem;
    const QByteArray& head = font.head;
    const QByteArray hhea = font.raw.fontTable("hhea");

    // The font program: TrueType (FontFile2) or CFF (FontFile3).
    const int file_object = Reserve();
    std::string file;
    QRectF made_box;
    bool truetype = font.kind == TFontKind::kTrueType;
    if (truetype) file = FontFile(font, font.used);
    else if (font.kind == TFontKind::kCff) file = CffSubset(font.raw.fontTable("CFF "), font.used);
    if (file.empty() && !truetype) {
      TPdfFont made;
      const TPdfFont* from = &font;
      if (font.kind != TFontKind::kMade) {
        // (A CFF table read when the font was first used and not now:
        // its outlines as the engine gives them.)
        made.design = font.raw;
        made.design.setPixelSize(1000);
        made.glyph_count = font.glyph_count;
        made.used = font.used;
        made.width.assign(size_t(font.glyph_count), 0);
        for (int g = 0; g < font.glyph_count; ++g)
          if (font.used[size_t(g)]) made.width[size_t(g)] = DesignAdvance(made.design, quint32(g));
        from = &made;
      }
      file = MadeFontFile(*from, name, made_box);
    }
    std::string dict = truetype ? "/Length1 " : "/Subtype /CIDFontType0C";
    if (truetype) Int(dict, int64_t(file.size()));
    WriteFlate(file_object, dict, file, 6);
    // The font's box, height and depth: from its tables, or for a made font
    // from its outlines and the engine's metrics.
    std::array<int64_t, 4> bbox;
    int64_t ascent, descent;
    if (font.kind != TFontKind::kMade) {
      for (int k = 0; k < 4; ++k) bbox[size_t(k)] = std::lround(BeS16(head, 36 + 2 * k) * scale);
      ascent = std::lround(BeS16(hhea, 4) * scale);
      descent = std::lround(BeS16(hhea, 6) * scale);
    } else {
      bbox = {int64_t(std::floor(made_box.left())), int64_t(std::floor(made_box.top())),
              int64_t(std::ceil(made_box.right())), int64_t(std::ceil(made_box.bottom()))};
      ascent = std::lround(font.design.ascent());
      descent = -std::lround(font.design.descent());
    }

    const int descriptor = Reserve();
    std::string s = "<< /Type /FontDescriptor /FontName /" + name + " /Flags ";
    const bool italic = font.raw.style() != QFont::StyleNormal;
    Int(s, italic ? 4 + 64 : 4);
    s += " /FontBBox [";
    for (int k = 0; k < 4; ++k) {
      if (k) s += ' ';
      Int(s, bbox[size_t(k)]);
    }
    s += "] /ItalicAngle ";
    Int(s, italic ? -12 : 0);
    s += " /Ascent ";
    Int(s, ascent);
    s += " /Descent ";
    Int(s, descent);
    s += " /CapHeight ";
    Int(s, ascent);
    s += truetype ? " /StemV 80 /FontFile2 " : " /StemV 80 /FontFile3 ";
    Int(s, file_object);
    s += " 0 R >>";
    WriteObject(descriptor, s);

    // The glyph numbers are the character codes (CIDs): a TrueType font
    // maps them to its glyphs with an identity map, a CFF font program has
    // its glyphs in that order.
    const int cid = Reserve();
    s = std::string("<< /Type /Font /Subtype ") + (truetype ? "/CIDFontType2" : "/CIDFontType0") + " /BaseFont /" +
        name + " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor ";
    Int(s, descriptor);
    s += truetype ? " 0 R /CIDToGIDMap /Identity /DW " : " 0 R /DW ";
    Int(s, font.Width(0));
    s += " /W [";
    int written = 0;
    for (int g = 0; g < font.glyph_count;) {
      if (!font.used[size_t(g)]) {
        ++g;
        continue;
      }
      s += (written++ % 8 == 0) ? "\n" : " ";
      Int(s, g);
      s += " [";
      int k = g;
      for (; k < font.glyph_count && font.used[size_t(k)]; ++k) {
        if (k > g) s += ' ';
        Int(s, font.Width(quint32(k)));
      }
      s += ']';
      g = k;
    }
    s += "] >>";
    WriteObject(cid, s);

    const int to_unicode = Reserve();
    std::string cmap =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
        "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    std::vector<int> mapped;
    for (int g = 0; g < font.glyph_count; ++g)
      if (font.used[size_t(g)] && !font.text[size_t(g)].empty()) mapped.push_back(g);
    for (size_t at = 0; at < mapped.size(); at += 100) {
      const size_t n = std::min<size_t>(100, mapped.size() - at);
      Int(cmap, int64_t(n));
      cmap += " beginbfchar\n";
      for (size_t k = at; k < at + n; ++k) {
        cmap += '<';
        Hex4(cmap, uint32_t(mapped[k]));
        cmap += "> <";
        for (char16_t u : font.text[size_t(mapped[k])]) Hex4(cmap, u);
        cmap += ">\n";
      }
      cmap += "endbfchar\n";
    }
    cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    WriteFlate(to_unicode, "", cmap, 6);

    s = "<< /Type /Font /Subtype /Type0 /BaseFont /" + name + " /Encoding /Identity-H /DescendantFonts [";
    Int(s, cid);
    s += " 0 R] /ToUnicode ";
    Int(s, to_unicode);
    s += " 0 R >>";
    WriteObject(font.object, s);
  }

  QIODevice* out_;
  QSizeF page_;
  int dpi_;
  bool ok_ = true;
  bool started_ = false, in_page_ = false, finished_ = false;
  QString title_, creator_;
  std::string buffer_;
  int64_t offset_ = 0;
  int objects_ = 0;                // object numbers handed out
  std::vector<int64_t> offsets_;  // of object n at n - 1
  std::thread writer_;
  std::mutex mutex_;
  std::condition_variable work_, room_;
  std::deque<std::function<void()>> jobs_;
  bool stop_ = false;
  std::vector<std::thread> packers_;
  std::condition_variable pack_work_;
  std::deque<std::packaged_task<TPacked()>> packing_;
  bool stop_packers_ = false;
  int catalog_ = 0, pages_ = 0, resources_ = 0;
  std::vector<int> page_objects_;
  std::vector<std::unique_ptr<TPdfFont>> fonts_;
  std::vector<std::pair<QRawFont, int>> font_cache_;
  std::vector<std::pair<int, int>> images_;  // name, object

  // The page being painted and the graphics state its content has set; the
  // path being made.
  std::string page_text_;
  std::string path_;
  TRgb stroke_, fill_;
  double line_width_ = -1;
  std::string dash_;
  // The page so far: its content, cut where glyph runs go in.
  std::vector<TPiece> page_pieces_;
  int cap_ = -1, join_ = -1;
  QPen pen_;
  QBrush brush_;
  QFont font_;
  QTransform to_pdf_;
};

TPdfWriter::TPdfWriter(QIODevice* out, QSizeF page_points, int dpi)
    : engine_(std::make_unique<TPdfEngine>(out, page_points, dpi)), page_(page_points), dpi_(dpi) {}

TPdfWriter::~TPdfWriter() = default;

void TPdfWriter::SetTitle(const QString& title) { engine_->SetTitle(title); }
void TPdfWriter::SetCreator(const QString& creator) { engine_->SetCreator(creator); }
void TPdfWriter::NewPage() { engine_->NewPage(); }
bool TPdfWriter::Ok() const { return engine_->Ok(); }
QPaintEngine* TPdfWriter::paintEngine() const { return engine_.get(); }

int TPdfWriter::metric(PaintDeviceMetric metric) const {
  switch (metric) {
    case PdmWidth: return qRound(page_.width() * dpi_ / 72.0);
    case PdmHeight: return qRound(page_.height() * dpi_ / 72.0);
    case PdmWidthMM: return qRound(page_.width() * 25.4 / 72.0);
    case PdmHeightMM: return qRound(page_.height() * 25.4 / 72.0);
    case PdmNumColors: return INT_MAX;
    case PdmDepth: return 32;
    case PdmDpiX:
    case PdmDpiY:
    case PdmPhysicalDpiX:
    case PdmPhysicalDpiY: return dpi_;
    case PdmDevicePixelRatio: return 1;
    case PdmDevicePixelRatioScaled: return int(QPaintDevice::devicePixelRatioFScale());
    default: return 0;
  }
}

bool PaintsOnPdfWriter(const QPainter& painter) {
  return painter.paintEngine() && int(painter.paintEngine()->type()) == kPdfWriterEngineType;
}

void DrawPdfGlyphs(QPainter& painter, const QRawFont& font, const quint32* glyphs, const QPointF* positions,
                   const char16_t* letters, qsizetype count, const QColor& color) {
  if (!PaintsOnPdfWriter(painter)) return;
  auto* engine = static_cast<TPdfEngine*>(painter.paintEngine());
  // The painter tells its engine a new transform only when it next draws
  // through it; glyphs handed over directly take the painter's own.
  engine->SetTransform(painter.combinedTransform());
  engine->DrawGlyphs(font, glyphs, positions, letters, count, color);
}

}  // namespace report
