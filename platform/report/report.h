// TReport: a banded report over datasets, laid out in points (1/72 inch) and
// painted with QPainter, so that the preview, the printer and a PDF file all
// come from the same code.
//
// A report has a title band (first page), a page header, a column header
// (every page, below the page header), one or more sections, a summary band
// (after the last section) and a page footer (bottom of every page).  A
// section walks one dataset from its first record: its header band, then
// per record its detail band, with an optional group (a field whose value
// change closes the group with its footer and opens the next with its
// header), then its footer band.  Bands hold elements: labels, data texts,
// calculated texts, system variables (date, page numbers), lines, shapes and
// check boxes.
//
// Pages are laid out on demand: the engine keeps where each page it has seen
// starts (section, record index, bookmark) and lays out page N from the
// nearest page it knows.  A section whose detail band has a fixed height and
// no group is skipped over by counting (the dataset's RecordCount) without
// reading its records, so the page count of a table of any size is known at
// once and a page deep inside it is reached by one MoveBy.
#ifndef TABULIX_REPORT_REPORT_H_
#define TABULIX_REPORT_REPORT_H_

#include <QFont>
#include <QPen>
#include <QBrush>
#include <QDateTime>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dataset/dataset.h"

class QPainter;

namespace report {

// Points per inch, and the screen pixels (96 per inch) the layouts of forms
// are often given in.
inline constexpr double kPointsPerInch = 72.0;
inline constexpr double PixelsToPoints(double pixels) { return pixels * 72.0 / 96.0; }
inline constexpr double InchesToPoints(double inches) { return inches * 72.0; }

enum class TElementKind { Label, DataText, CalcText, SystemVar, Line, Shape, CheckBox };
enum class TSystemVar { PrintDateTime, PrintDate, PageNumber, PageOfPages };
enum class TShapeKind { Rectangle, RoundRect };

class TReport;
class TGlyphBatch;
class TGlyphFont;

// What a calculated text sees while it is evaluated.
struct TCalcContext {
  const TReport* report = nullptr;
  int page_number = 0;  // 1-based
  int page_count = 0;
  // Page footer only: a text marked `mark_cut` was cut on this page.
  bool values_cut = false;
};

struct TElement {
  TElementKind kind = TElementKind::Label;
  std::string name;      // to find it again (tests, callers)
  QRectF rect;           // position and size within the band, in points
  QFont font;            // point size
  Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignTop;
  // Texts: word-wrapped within the width (the element grows downwards and its
  // band with it when the band stretches), else cut at the element's edges.
  bool word_wrap = false;
  // Wrapped texts: at most this many lines (0: as many as the text needs).
  int max_lines = 0;
  // A text that does not show whole (more lines than `max_lines` or than the
  // element holds, or wider than an element that does not wrap) ends in an
  // ellipsis, and its page's footer is told (TCalcContext::values_cut).
  bool mark_cut = false;
  // Bands that stretch: the elements of row n + 1 move down by as much as
  // the wrapped texts of rows 0..n grew beyond their elements' heights, so a
  // record laid out on several lines keeps its lines apart.
  int row = 0;
  bool visible = true;
  QString text;                            // Label; prefix of a SystemVar
  db::TDataSet* dataset = nullptr;         // DataText, CheckBox
  std::string field;                       // DataText, CheckBox
  std::function<QString(const TCalcContext&)> calc;  // CalcText
  TSystemVar system_var = TSystemVar::PageNumber;
  QPen pen = QPen(Qt::black, 0.5);         // Line, Shape, CheckBox frame
  QBrush brush = Qt::NoBrush;              // Shape fill
  TShapeKind shape = TShapeKind::Rectangle;
  double radius = 6;                       // RoundRect corner radius (points)
};

enum class TBandKind { Title, PageHeader, ColumnHeader, GroupHeader, Detail, GroupFooter, Summary, PageFooter };

struct TBand {
  TBand() = default;
  explicit TBand(TBandKind k) : kind(k) {}
  TBandKind kind = TBandKind::Detail;
  double height = 0;     // points
  // Grows to its tallest word-wrapped element (a band that does not stretch
  // has a fixed height and cuts what does not fit).
  bool stretch = false;
  bool visible = true;
  std::vector<TElement> elements;

  TElement& Add(TElement element) {
    elements.push_back(std::move(element));
    return elements.back();
  }
  bool Empty() const { return !visible || (elements.empty() && height <= 0); }
};

struct TSection {
  db::TDataSet* dataset = nullptr;  // null: the section prints its header and footer once
  TBand header{TBandKind::GroupHeader};  // before the first record (and before each group)
  TBand detail{TBandKind::Detail};
  TBand footer{TBandKind::GroupFooter};  // after the last record (and after each group)
  // Grouping: the field whose change starts a new group; empty: one group.
  std::string group_field;
  // The header band again at the top of every further page the section's
  // records continue on (their heading and column titles).
  bool repeat_header = false;
};

// Measures in points of a text in a font (as the report lays it out).
double TextWidth(const QString& text, const QFont& font);
double LineHeight(const QFont& font);
// The height of the text word-wrapped within `width`.
double WrappedHeight(const QString& text, const QFont& font, double width);

// Text of table bytes: Windows-1252 unless the caller converts otherwise.
using TTextCodec = std::function<QString(const std::string& bytes)>;
QString AnsiText(const std::string& bytes);

class TReport {
 public:
  TReport();
  ~TReport();
  TReport(const TReport&) = delete;
  TReport& operator=(const TReport&) = delete;

  // ---- definition ----
  QString title_text;           // the preview's caption and the PDF's title
  QSizeF page_size{612, 792};   // points; Letter portrait
  double margin_left = 18, margin_right = 18, margin_top = 18, margin_bottom = 18;  // points
  TBand title{TBandKind::Title};
  TBand page_header{TBandKind::PageHeader};
  TBand column_header{TBandKind::ColumnHeader};
  TBand summary{TBandKind::Summary};
  TBand page_footer{TBandKind::PageFooter};
  std::vector<TSection> sections;
  TTextCodec codec = AnsiText;
  // The date and time the system variables print (taken when set; the
  // current time when never set).
  void SetPrintTime(const QDateTime& when);
  QDateTime PrintTime() const;
  // While a document is written (a PDF, a printout): the moment its pages
  // print as their time when SetPrintTime gave none, so that every page of
  // one document says the same; empty, each painted page asks the clock.
  void SetJobTime(std::optional<QDateTime> when) { job_time_ = std::move(when); }

  TSection& AddSection(db::TDataSet* dataset) {
    sections.emplace_back();
    sections.back().dataset = dataset;
    return sections.back();
  }
  double PrintableWidth() const { return page_size.width() - margin_left - margin_right; }
  double PrintableHeight() const { return page_size.height() - margin_top - margin_bottom; }

  // ---- pages ----
  // Forgets every page laid out so far (after a change of the definition or
  // of the data).
  void Invalidate();
  // The number of pages (laid out as far as needed to know it; sections that
  // can be counted are counted, not read).
  int PageCount();
  // Laying out ahead, a slice at a time, so that a window stays responsive
  // while a long report is counted: the pages laid out so far (all of them
  // once the count is known), whether the count is known, and a slice of
  // further layout of about `budget_ms` milliseconds (true once the count is
  // known).
  int PagesLaidOut() const { return finished_ ? page_count_ : int(page_starts_.size()); }
  bool PageCountKnown() const { return finished_; }
  bool LayOutMore(int budget_ms);
  // Painting a page before the count is known (the preview): the pages up to
  // it are laid out, not all of them, and "Page n of m" then says "Page n"
  // until the count is known.  Off: a page is painted with its count.
  bool paint_before_count = false;
  // Paints page `page` (1-based) with the painter's origin at the paper's
  // top-left corner and 1 unit = 1 point.  False when there is no such page.
  bool PaintPage(QPainter& painter, int page);
  // Where the record at the top of a page is: the section and the 0-based
  // record index within it (-1 when the page begins with no record).
  struct TPageStart {
    int section = 0;
    int64_t record = 0;
    int phase = 0;
  };
  std::optional<TPageStart> PageStartOf(int page);
  // The records (section, index) printed on `page`, laid out but not painted.
  std::vector<std::pair<int, int64_t>> RecordsOnPage(int page);
  // How many records the engine has read so far (tests check that showing
  // one page does not read every record).
  int64_t RecordsRead() const { return records_read_; }

 private:
  struct TCursor;
  struct TRun;
  bool RunPage(TCursor& cursor, QPainter* painter, int page, std::vector<std::pair<int, int64_t>>* records);
  // RunPage's steps: a band placed below what the page holds (false when
  // the page is full); the page's head bands, answering where the content begins.
  bool PlaceBand(const TBand& band, TCursor& cursor, QPainter* painter, const TCalcContext& context, double& y,
                 double bottom);
  double PaintPageHead(TCursor& cursor, QPainter* painter, const TCalcContext& context, double y);
  bool EnsurePage(int page);
  double BandHeight(const TBand& band, const TCalcContext& context);
  // How far each row of a stretching band moves down (index: the row).
  std::vector<double> RowShifts(const TBand& band, const TCalcContext& context);
  // The lines a wrapped text shows (at most its max_lines).
  int ShownLines(const TElement& element, const TCalcContext& context);
  // The lines of a wrapped text (before max_lines cuts them).
  QStringList LinesOf(const TElement& element, const TCalcContext& context);
  // Paints the part [from, to) of the band (band coordinates) with the band's
  // top at `y`; an element or text line that does not lie whole inside the
  // part is left out.  Returns where the first element or line left out
  // below `to` begins (infinity when nothing was): there the band continues
  // on the next page.  A null painter only measures.
  // PaintBand's text elements (labels, data, calculated and system texts):
  // the lines that fit the part from `from` to `to`; where the next part
  // begins (infinity when the element ends in this part).
  double PaintText(QPainter* painter, const TBand& band, const TElement& original, const TElement& e,
                   const QRectF& r, double y, double height, const TCalcContext& context, double from, double to);
  double PaintBand(QPainter* painter, const TBand& band, double y, double height, const TCalcContext& context,
                   double from = 0, double to = 1e300);
  QString ElementText(const TElement& element, const TCalcContext& context) const;
  bool Uniform(const TSection& section) const;
  int64_t SectionCount(const TSection& section) const;
  bool PositionDataset(const TSection& section, const TCursor& cursor);
  void RememberNextStart(int page, const TCursor& after);

  std::vector<std::shared_ptr<TCursor>> page_starts_;  // page_starts_[i]: where page i+1 starts
  bool finished_ = false;                               // the last page is known
  int page_count_ = 0;
  int64_t records_read_ = 0;
  double content_top_ = 0;  // where the bands below the headers begin on the page being laid out
  bool cut_on_page_ = false;  // a text marked mark_cut was cut on the page being painted
  // The report font last given to the painter of the page being painted (as
  // its device font): a painter makes a new font each time it is given one,
  // so it is given one only when the font changes.
  std::optional<QFont> painter_font_;
  // While a PDF page is painted: its texts as glyph runs, and the glyph
  // tables of the painter's font.
  TGlyphBatch* glyph_batch_ = nullptr;
  std::shared_ptr<TGlyphFont> glyph_font_;
  std::optional<QDateTime> print_time_;
  std::optional<QDateTime> job_time_;
  // Moves of the datasets (a value read at one generation is the record's
  // value until the next), and the data texts read at the present one.
  uint64_t generation_ = 1;
  struct TKeptText {
    uint64_t generation = 0;
    QString text;
    bool lines_kept = false;  // `lines`: the text wrapped within its element
    QStringList lines;
  };
  mutable std::unordered_map<const TElement*, TKeptText> text_cache_;
};

}  // namespace report

#endif  // TABULIX_REPORT_REPORT_H_
