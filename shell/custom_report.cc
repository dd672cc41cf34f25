#include "shell/custom_report.h"

#include <QLocale>
#include <QPrinter>
#include <QWidget>
#include <algorithm>
#include <charconv>

#include "report/output.h"
#include "report/preview.h"
#include "rtl/date_time.h"
#include "rtl/strings.h"
#include "tableaccess/zorvan_table.h"
#include "settings/tabulix_settings.h"

namespace shell {

namespace {

using report::PixelsToPoints;
using report::TElement;
using report::TElementKind;

QString Text(const std::string& s) { return QString::fromStdString(s); }

// Data printout: the lines a wrapped value takes at most, the characters a
// memo column is laid out for, the fewest a text column shrinks to.
constexpr int kValueLines = 8;
constexpr int kMemoColumnCharacters = 40;
constexpr int kLeastTextCharacters = 12;

QFont BaseFont() {
  QFont f(QStringLiteral("Arial"));
  f.setPointSize(10);
  return f;
}

QFont DetailFont(const TReportFontInfo& info) {
  QFont f(Text(info.FontName.empty() ? std::string("Arial") : info.FontName));
  f.setPointSize(info.FontSize > 0 ? info.FontSize : 10);
  f.setBold(info.Bold);
  f.setUnderline(info.Underline);
  return f;
}

TElement Label(const QString& text, double left, double top, double width, const QFont& font) {
  TElement e;
  e.kind = TElementKind::Label;
  e.text = text;
  e.font = font;
  e.rect = QRectF(left, top, width, report::LineHeight(font));
  return e;
}

TElement Line(double left, double top, double width, double weight = 0.75) {
  TElement e;
  e.kind = TElementKind::Line;
  e.rect = QRectF(left, top, width, 0);
  e.pen = QPen(Qt::black, weight);
  return e;
}

// "AaAa..." of n characters: the width a column of n characters needs.
QString Sample(int n) {
  QString s;
  for (int i = 0; i < n; ++i) s += (i % 2 == 0) ? QLatin1Char('A') : QLatin1Char('a');
  return s;
}

// The characters a field without a size (numbers, dates, logicals) takes
// when shown: a table field's stored width, except for dates, whose shown
// form is longer than the stored one; else the field's display width.
int ShownWidth(db::TDataSet& ds, const db::TField& f) {
  int width = f.DisplayWidth();
  const bool date = f.DataType() == db::ftDate || f.DataType() == db::ftDateTime;
  if (auto* table = dynamic_cast<tableaccess::TZorvanTable*>(&ds); table != nullptr && !date) {
    for (const tableaccess::TFieldInfo& info : table->FieldInfos())
      if (rtl::SameText(info.Name, f.FieldName())) width = info.Width;
  }
  return std::max(5, width);
}

// The field list: every field in field order, visible or not.
std::vector<TReportFieldInfo> FieldListOf(db::TDataSet& ds) {
  std::vector<TReportFieldInfo> list;
  for (int i = 0; i < ds.FieldCount(); ++i) {
    db::TField* f = ds.Fields()[i];
    TReportFieldInfo info;
    info.FieldName = info.Title = f->FieldName();
    info.FieldNo = f->FieldNo();
    // A field without a size (numbers, dates) gets the width it is shown in,
    // so that no value of it is printed cut.
    info.Size = f->Size() == 0 ? ShownWidth(ds, *f) : f->Size();
    list.push_back(info);
  }
  return list;
}

// Where a data-printout column goes: its title line (from 1), its left edge
// within the line and its width; whether its values wrap.
struct TColumnPlan {
  int Line = 1;
  double Left = 0;
  double Width = 0;
  bool Wraps = false;
};

// Lays the columns out to fit lines `room` wide.  A column that is not text
// (numbers, dates, logicals) is as wide as its widest value and never
// shrinks; a text column, as wide as its field (a memo as 40 characters), may
// shrink to 12 characters and then wraps.  As many columns as fit at their
// smallest widths share a title line; a line's spare width goes to its
// shrunk text columns in proportion to what they lack, and what is left of
// it to its memos.  So narrow columns stay on the line and only text wraps.
std::vector<TColumnPlan> PlanColumns(db::TDataSet& ds, const std::vector<TReportFieldInfo>& fields, double room,
                                     double gap, const QFont& title_font, const QFont& detail) {
  auto sample = [&](int n) {
    QString s = Sample(n);
    return std::max(report::TextWidth(s, title_font), report::TextWidth(s, detail)) + 6;
  };
  struct Want {
    double natural = 0, least = 0;
    bool text = false, memo = false;
  };
  std::vector<Want> wants;
  for (const TReportFieldInfo& f : fields) {
    db::TField* field = ds.FindField(f.FieldName);
    const db::TFieldType type = field ? field->DataType() : db::ftString;
    Want w;
    w.memo = type == db::ftMemo;
    w.text = w.memo || type == db::ftString;
    const double title = report::TextWidth(Text(f.Title), title_font) + 6;
    w.natural = std::max(title, sample(w.memo ? kMemoColumnCharacters : f.Size + 1));
    w.least = w.text ? std::max(title, sample(std::min(w.memo ? kMemoColumnCharacters : f.Size + 1, kLeastTextCharacters)))
                     : w.natural;
    w.natural = std::min(w.natural, room);
    w.least = std::min(w.least, w.natural);
    wants.push_back(w);
  }
  std::vector<TColumnPlan> plan(fields.size());
  size_t first = 0;
  int line = 1;
  while (first < fields.size()) {
    // The columns of this line at their smallest widths.
    size_t last = first;
    double used = wants[first].least;
    while (last + 1 < fields.size() && used + gap + wants[last + 1].least <= room + 0.01) {
      ++last;
      used += gap + wants[last].least;
    }
    double spare = room - used, lacking = 0;
    for (size_t i = first; i <= last; ++i) lacking += wants[i].natural - wants[i].least;
    int memos = 0;
    for (size_t i = first; i <= last; ++i) memos += wants[i].memo ? 1 : 0;
    const double share = lacking > 0 ? std::min(1.0, spare / lacking) : 0;
    const double beyond = std::max(0.0, spare - lacking);
    double x = 0;
    for (size_t i = first; i <= last; ++i) {
      const Want& w = wants[i];
      TColumnPlan& p = plan[i];
      p.Line = line;
      p.Left = x;
      p.Width = w.least + (w.natural - w.least) * share + (w.memo && memos > 0 ? beyond / memos : 0);
      // Text narrower than its field, and memos, wrap; a column as wide as
      // its field shows every value on its line.
      p.Wraps = w.memo || (w.text && p.Width + 0.01 < w.natural);
      x += p.Width + gap;
    }
    first = last + 1;
    ++line;
  }
  return plan;
}

bool ParseInches(const std::string& text, double& value) {
  std::string t = text;
  t.erase(0, t.find_first_not_of(' '));
  t.erase(t.find_last_not_of(' ') + 1);
  if (t.empty()) return false;
  const char* end = t.data() + t.size();
  auto [p, ec] = std::from_chars(t.data(), end, value);
  return ec == std::errc() && p == end && value >= 0 && value < 10;
}

// The value of `field` of the dataset's current record.
TElement DataValue(db::TDataSet* ds, const std::string& field, const QFont& font) {
  TElement value;
  value.kind = TElementKind::DataText;
  value.dataset = ds;
  value.field = field;
  value.font = font;
  return value;
}

// The page header's headings: the title (wrapped when long), the date, the
// second line; where the lines below them begin.
double AddHeadings(report::TReport& r, const TPrintRequest& request, db::TDataSet* ds, double page_width) {
  const QFont base = BaseFont();
  QFont bold12 = base;
  bold12.setPointSize(12);
  bold12.setBold(true);
  const TReportHeader& h = request.Header;
  // Headings.
  report::TBand& header = r.page_header;
  header.stretch = true;
  QString title;
  if (!h.UseDefault) title = Text(h.Line1);
  else if (!request.Title.empty()) title = Text(request.Title);
  else title = QStringLiteral("Data printout for table [%1]").arg(Text(request.TableName));
  r.title_text = title;
  TElement title_label = Label(title, PixelsToPoints(2), PixelsToPoints(2), page_width - PixelsToPoints(4), bold12);
  title_label.word_wrap = true;
  if (!h.UseDefault) title_label.alignment = Qt::AlignHCenter | Qt::AlignTop;
  header.Add(title_label);
  // A long title (a table's path) wraps; the headings below it move down.
  double title_bottom = PixelsToPoints(2) + report::WrappedHeight(title, bold12, title_label.rect.width());
  header.elements.back().rect.setHeight(title_bottom - PixelsToPoints(2));
  double y = std::max(PixelsToPoints(20), title_bottom);
  if (h.IncludeCurrentDate) {
    TElement date = Label(Text(rtl::DateToStr(rtl::Date())), PixelsToPoints(2), y, page_width - PixelsToPoints(4), bold12);
    date.alignment = Qt::AlignHCenter | Qt::AlignTop;
    header.Add(date);
    y += std::max(PixelsToPoints(18), report::LineHeight(bold12));
  }
  QString second;
  if (!h.UseDefault) second = Text(h.Line2);
  else if (h.IncludeNumFieldsPrinted) second = QStringLiteral("# Fields printed = %1").arg(ds ? ds->FieldCount() : 0);
  header.Add(Label(second, PixelsToPoints(2), y, page_width - PixelsToPoints(4), base));
  y += std::max(PixelsToPoints(18), report::LineHeight(base));
  return y;
}

// A data printout: the column titles in the page header (a title line of
// columns side by side, the next below it) and one record a detail band.
void AddDataPrintout(TCustomReport& out, report::TSection& section, const TPrintRequest& request, db::TDataSet* ds,
                     double y, double page_width) {
  report::TReport& r = *out.Report;
  report::TBand& header = r.page_header;
  QFont bold = BaseFont();
  bold.setBold(true);
  const QFont detail = DetailFont(request.FontInfo);
  y += PixelsToPoints(10);
  const double gap = PixelsToPoints(10);
  const double left0 = PixelsToPoints(2);
  const double room = page_width - left0;  // what a title line holds
  const double title_height = report::LineHeight(bold);
  std::vector<TColumnPlan> plan = PlanColumns(*ds, out.FieldList, room, gap, bold, detail);
  // Column titles: the columns of a title line side by side, the next line
  // below it.
  bool wraps = false;
  for (size_t i = 0; i < out.FieldList.size(); ++i) {
    TReportFieldInfo& f = out.FieldList[i];
    f.LineNo = plan[i].Line;
    f.Left = left0 + plan[i].Left;
    f.Top = y + (f.LineNo - 1) * (title_height + PixelsToPoints(2));
    f.Width = plan[i].Width;
    wraps = wraps || plan[i].Wraps;
    out.LinesPerRecord = std::max(out.LinesPerRecord, f.LineNo);
    header.Add(Label(Text(f.Title), f.Left, f.Top, f.Width, bold));
  }
  if (!out.FieldList.empty()) y += (out.LinesPerRecord - 1) * (title_height + PixelsToPoints(2));
  y += title_height + PixelsToPoints(4);
  header.Add(Line(0, y, page_width));
  header.height = y + 1;

  // One record: its values at their columns.  A text that may be longer
  // than its column wraps within it (line breaks kept) up to kValueLines
  // lines and the record grows with it; whatever is cut ends in an
  // ellipsis, and the page's footer says so.
  const double row = report::LineHeight(detail) + PixelsToPoints(5);
  section.detail.stretch = wraps;
  for (size_t i = 0; i < out.FieldList.size(); ++i) {
    const TReportFieldInfo& f = out.FieldList[i];
    TElement value = DataValue(ds, f.FieldName, detail);
    value.mark_cut = true;
    value.word_wrap = plan[i].Wraps;
    value.max_lines = plan[i].Wraps ? kValueLines : 0;
    value.row = f.LineNo - 1;
    value.rect = QRectF(f.Left, (f.LineNo - 1) * row + PixelsToPoints(2), f.Width, row - PixelsToPoints(2));
    section.detail.Add(value);
  }
  section.detail.height = std::max(1, out.LinesPerRecord) * row + (request.FontInfo.LineBetween ? PixelsToPoints(10) : 0);
  if (out.FieldList.empty()) section.detail.height = 0;
  if (request.FontInfo.LineBetween && !out.FieldList.empty()) {
    // Below the record however tall it grows: in a row of its own.
    TElement between = Line(0, section.detail.height - PixelsToPoints(5), page_width, 0.3);
    between.row = out.LinesPerRecord;
    section.detail.Add(between);
  }
}

// A record printout: the record number in the page header, then one band
// (a section of its own) per field, its title beside its value.
void AddRecordPrintout(TCustomReport& out, const TPrintRequest& request, db::TDataSet* ds, double y,
                       double page_width) {
  report::TReport& r = *out.Report;
  report::TBand& header = r.page_header;
  const QFont base = BaseFont();
  const QFont detail = DetailFont(request.FontInfo);
  QFont detail_bold = detail;
  detail_bold.setBold(true);
  const TReportHeader& h = request.Header;
  // Record printout: the record number, then one band per field.
  if (h.IncludeRecordNumPrinted) {
    int32_t number = request.RecordNumber > 0 ? request.RecordNumber : (ds ? ds->RecNo() : 0);
    header.Add(Label(QStringLiteral("# Record = %1").arg(number), PixelsToPoints(2), y, page_width / 2, base));
    y += std::max(PixelsToPoints(18), report::LineHeight(base));
  }
  header.height = y + report::InchesToPoints(0.5) / 2;
  // The title column: as wide as the widest name and 6 pixels a character
  // of the widest field, but never more than 40 % of the page, so that a
  // long field leaves room for its value.
  double label_width = 0;
  for (const TReportFieldInfo& f : out.FieldList)
    label_width = std::max({label_width, report::TextWidth(Text(f.Title), detail_bold) + 6,
                            PixelsToPoints(6.0 * std::min(f.Size, 12))});
  label_width = std::min(label_width, page_width * 0.4);
  r.sections.clear();
  for (const TReportFieldInfo& f : out.FieldList) {
    report::TSection& s = r.AddSection(nullptr);
    report::TBand& band = s.header;
    band.stretch = true;
    TElement name = Label(Text(f.Title), PixelsToPoints(2), 0, label_width, detail_bold);
    band.Add(name);
    TElement value = DataValue(ds, f.FieldName, detail);
    value.word_wrap = true;
    double left = label_width + PixelsToPoints(10);
    value.rect = QRectF(left, 0, std::max(20.0, page_width - left - PixelsToPoints(10)), name.rect.height());
    band.Add(value);
    band.height = name.rect.height() + PixelsToPoints(5);
    if (request.FontInfo.LineBetween) {
      band.height += PixelsToPoints(6);
      band.Add(Line(PixelsToPoints(2), name.rect.height() + PixelsToPoints(4), page_width - PixelsToPoints(2), 0.3));
    }
  }
}

// The page footer: when printed, the page with the page count and, for a
// data printout, the note that values were cut.
void AddFooter(report::TReport& r, const TPrintRequest& request, double page_width) {
  const QFont base = BaseFont();
  // Footer: when printed, and the page with the page count.
  report::TBand& footer = r.page_footer;
  QFont small = base;
  small.setPointSize(8);
  footer.height = report::LineHeight(small) + PixelsToPoints(6);
  TElement when;
  when.kind = TElementKind::SystemVar;
  when.system_var = report::TSystemVar::PrintDateTime;
  when.font = small;
  when.rect = QRectF(PixelsToPoints(2), PixelsToPoints(2), page_width / 2, report::LineHeight(small));
  footer.Add(when);
  TElement pages = when;
  pages.system_var = report::TSystemVar::PageOfPages;
  pages.alignment = Qt::AlignRight | Qt::AlignTop;
  pages.rect = QRectF(page_width / 2, PixelsToPoints(2), page_width / 2 - PixelsToPoints(2), report::LineHeight(small));
  footer.Add(pages);
  if (request.DataPrintout) {
    TElement note = when;
    note.kind = TElementKind::CalcText;
    note.alignment = Qt::AlignHCenter | Qt::AlignTop;
    note.rect = QRectF(page_width / 4, PixelsToPoints(2), page_width / 2, report::LineHeight(small));
    note.calc = [](const report::TCalcContext& context) {
      return context.values_cut ? QString::fromStdString(kValuesCutNote) : QString();
    };
    footer.Add(note);
  }
}

}  // namespace

TCustomReport BuildCustomReport(const TPrintRequest& request, QSizeF page_size) {
  TCustomReport out;
  out.Report = std::make_unique<report::TReport>();
  report::TReport& r = *out.Report;
  if (page_size.isValid() && !page_size.isEmpty()) r.page_size = page_size;
  r.margin_left = report::InchesToPoints(request.MarginLeft);
  r.margin_right = report::InchesToPoints(request.MarginRight);
  r.margin_top = report::InchesToPoints(request.MarginTop);
  r.margin_bottom = report::InchesToPoints(request.MarginBottom);
  r.codec = request.Codec ? request.Codec : report::TTextCodec(report::AnsiText);
  db::TDataSet* ds = request.DataSet && request.DataSet->Active() ? request.DataSet : nullptr;
  if (ds) out.FieldList = FieldListOf(*ds);

  const double page_width = r.PrintableWidth();
  const double y = AddHeadings(r, request, ds, page_width);
  report::TSection& section = r.AddSection(request.DataPrintout ? ds : nullptr);
  if (request.DataPrintout) AddDataPrintout(out, section, request, ds, y, page_width);
  else AddRecordPrintout(out, request, ds, y, page_width);
  AddFooter(r, request, page_width);
  return out;
}

void ApplyReportSettings(const settings::TRegIniFile& reg, TPrintRequest& request) {
  using namespace settings;
  request.Header.UseDefault = ReadSetting(reg, kRptHeadingUseDefault);
  request.Header.Line1 = ReadSetting(reg, kRptHeadingLine1);
  request.Header.Line2 = ReadSetting(reg, kRptHeadingLine2);
  request.Header.IncludeNumFieldsPrinted = ReadSetting(reg, kRptHeadingIncludeNumFieldsPrinted);
  request.Header.IncludeRecordNumPrinted = ReadSetting(reg, kRptHeadingIncludeRecordNumPrinted);
  request.Header.IncludeCurrentDate = ReadSetting(reg, kRptHeadingIncludeCurrentDate);
  request.FontInfo.FontName = ReadSetting(reg, kRptDetailLineFontName);
  request.FontInfo.FontSize = ReadSetting(reg, kRptDetailLineFontSize);
  request.FontInfo.Bold = ReadSetting(reg, kRptDetailLineFontBold);
  request.FontInfo.Underline = ReadSetting(reg, kRptDetailLineFontUnderLine);
  request.FontInfo.LineBetween = ReadSetting(reg, kRptDetailLineBetween);
  double* margins[] = {&request.MarginLeft, &request.MarginRight, &request.MarginTop, &request.MarginBottom};
  const TTextSetting* names[] = {&kRptMarginLeft, &kRptMarginRight, &kRptMarginTop, &kRptMarginBottom};
  for (int i = 0; i < 4; ++i) {
    double value = 0;
    if (!ParseInches(ReadSetting(reg, *names[i]), value)) break;
    *margins[i] = value;
  }
}

void ShowPrintout(const TPrintRequest& request, QWidget* parent) {
  QPrinter& printer = report::SharedPrinter();
  report::TReport probe;
  report::ApplyPrinterPage(probe, printer);
  TCustomReport built = BuildCustomReport(request, probe.page_size);
  QWidget* window = parent ? parent->window() : nullptr;
  QString application = window && !window->windowTitle().isEmpty() ? window->windowTitle() : QStringLiteral("Tabulix");
  // The printout walks the caller's dataset: its controls stay still, and it
  // is back on its record afterwards.
  db::TDataSet* ds = request.DataSet && request.DataSet->Active() ? request.DataSet : nullptr;
  db::TBookmark at;
  if (ds) {
    at = ds->Bookmark();
    ds->DisableControls();
  }
  try {
    report::ShowPreview(*built.Report, parent, QStringLiteral("%1 - Print Preview").arg(application), true, 100);
  } catch (...) {
    if (ds) {
      if (!at.empty() && ds->BookmarkValid(at)) ds->GotoBookmark(at);
      ds->EnableControls();
    }
    throw;
  }
  if (ds) {
    if (!at.empty() && ds->BookmarkValid(at)) ds->GotoBookmark(at);
    ds->EnableControls();
  }
}

void PrintDataSet(db::TDataSet& dataset, const std::string& title, QWidget* parent, const std::string& table_name) {
  TPrintRequest request;
  request.DataSet = &dataset;
  request.TableName = table_name;
  request.Title = title;
  request.DataPrintout = true;
  ShowPrintout(request, parent);
}

}  // namespace shell
