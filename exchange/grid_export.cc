/*
 * Exports the rows of a dataset, as a data grid's columns show them, to HTML, delimited text,
 * column text or SYLK. ExportDataSet first checks that the export may start, then turns the grid
 * columns into Column entries and writes a head, one row per record and a foot. Text and HTML go
 * through a Sink, which writes to a TOutputFile or collects the text for the clipboard. SYLK goes
 * through the SYLK writer, whose page of TConvFieldInfo entries is refilled for each row. Failures
 * end up in the result, and the dataset's record is put back afterwards.
 */
#include "exchange/grid_export.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
#include <system_error>

#include "dataset/field.h"
#include "exchange/export_writers.h"
#include "exchange/output_file.h"
#include "rtl/strings.h"
#include "shell/progress.h"
#include "shell/prompt_service.h"
#include "tableaccess/zorvan_table.h"

namespace exchange {

namespace fs = std::filesystem;

// Only these five characters are replaced; for example "a<b" becomes "a&lt;b" and all other bytes,
// including non-ASCII ones, pass through unchanged.
std::string HtmlEscape(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c; break;
    }
  }
  return out;
}

// Only an active TZorvanTable reports its own page; a closed table and every other kind of dataset
// give 1252.
int DataSetPage(db::TDataSet& dataset) {
  auto* table = dynamic_cast<tableaccess::TZorvanTable*>(&dataset);
  if (table == nullptr || !table->Active()) return 1252;
  return table->TextCodePage();
}

namespace {
// Derives each sequence's length from its lead byte: 0xxxxxxx gives 1, 110xxxxx gives 2, 1110xxxx
// gives 3 and 11110xxx gives 4, while any other lead byte fails. For "\xC3\xA9", 0xC3>>5 is 6, so
// n is 2, and 0xA9&0xC0 is 0x80, which is a valid continuation byte. A sequence cut off by the end
// of the string also fails.
bool IsUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += n;
  }
  return true;
}

// The page's title is the file's name: UTF-8 as the file system gives it,
// else taken as Windows-1252.
std::string TitleUtf8(const std::string& title) { return IsUtf8(title) ? title : rtl::AnsiToUtf8(title); }
}  // namespace

std::string PageTextToUtf8(std::string_view bytes, int page) { return rtl::PageToUtf8(page, bytes); }

// Only text with exactly "," as the delimiter counts, so tabbed text and column text keep the
// dataset's bytes even when CsvUtf8 is set.
bool CsvInUtf8(const TGridExportSpec& spec) { return spec.Type == wwgetTxt && spec.Delimiter == "," && spec.CsvUtf8; }

// Zero or negative counts refuse without asking, counts from 1 to 200 go ahead silently, and only
// larger counts show the Yes/No question.
bool ConfirmQuickSylkExport(int64_t record_count) {
  if (record_count <= 0) return false;
  if (record_count <= 200) return true;
  const std::string question = "Your about to export " + std::to_string(record_count) +
                               " records which could take awhile\r\nAre you sure you want to continue? ";
  return shell::MessageDlg(question, shell::mtInformation, shell::mbYesNo) == shell::mrYes;
}

std::string QuickExportExtension(TQuickExportKind kind) {
  switch (kind) {
    case TQuickExportKind::Html: return ".html";
    case TQuickExportKind::Sylk: return ".slk";
    default: return ".txt";
  }
}

// ColumnText's empty delimiter is what makes TextHead and TextRow pad cells into columns. The
// options are one fixed set, and 11520 twips is 8 inches at 1440 per inch.
TGridExportSpec QuickExportSpec(TQuickExportKind kind, const std::string& base_name, bool selected_only) {
  TGridExportSpec spec;
  spec.FileName = base_name + QuickExportExtension(kind);
  spec.Title = base_name;
  switch (kind) {
    case TQuickExportKind::Html: spec.Type = wwgetHTML; break;
    case TQuickExportKind::Csv: spec.Type = wwgetTxt; spec.Delimiter = ","; break;
    case TQuickExportKind::ColumnText: spec.Type = wwgetTxt; spec.Delimiter = ""; break;
    case TQuickExportKind::Sylk: spec.Type = wwgetSYLK; break;
    case TQuickExportKind::TabbedText: spec.Type = wwgetTxt; spec.Delimiter = "\t"; break;
  }
  spec.Options = esoShowFooter | esoDblQuoteFields | esoShowTitle | esoShowHeader | esoShowRecordNo | esoBestColFit |
                 esoAddControls | esoEmbedURL | esoDynamicColors | esoShowAlternating;
  if (selected_only) spec.Options |= esoSaveSelectedOnly;
  spec.WidthTwips = 11520;
  return spec;
}

namespace {

// Where the export text goes: a file (through a temporary file) or memory.
class Sink {
 public:
  // In memory mode Open and Commit do nothing and Write appends to text_; otherwise every write
  // goes to the TOutputFile, which Commit finishes.
  explicit Sink(bool memory) : memory_(memory) {}
  void Open(const std::string& path) {
    if (!memory_) file_.Open(path, false);
  }
  void Write(std::string_view s) {
    if (memory_) text_.append(s);
    else file_.Write(s);
  }
  void Commit() {
    if (!memory_) file_.Commit();
  }
  std::string& Text() { return text_; }

 private:
  bool memory_;
  TOutputFile file_;
  std::string text_;
};

struct Column {
  db::TField* field;
  std::string title;
  int width;
  char kind;  // 'N' number, 'L' logical, 'M' memo, 'C' other
};

// A null field gives an empty string, so null and empty values look the same in every format.
std::string ValueOf(const Column& c) {
  if (c.field->IsNull()) return "";
  return c.field->AsString();
}

bool LooksLikeUrl(const std::string& v) {
  return v.rfind("http://", 0) == 0 || v.rfind("https://", 0) == 0 || v.rfind("www.", 0) == 0 ||
         v.rfind("mailto:", 0) == 0;
}

// One value of a delimited line: quoted (quotes doubled) when asked or when
// it holds the delimiter, a quote or a line break; else bare.
std::string DelimitedValue(const std::string& v, const std::string& delimiter, bool quote_all) {
  // Quoting doubles the quotes: a"b becomes "a""b". With an empty delimiter, only quotes and line
  // breaks force quoting.
  const bool needs = v.find_first_of("\"\r\n") != std::string::npos ||
                     (!delimiter.empty() && v.find(delimiter) != std::string::npos);
  if (quote_all || needs) return rtl::AnsiQuotedStr(v, '"');
  return v;
}

// A column text cell: one line, cut or filled to `width`.
std::string ColumnCell(std::string v, int width, bool right) {
  // Line breaks and tabs become blanks so that a cell never breaks the row. A longer value is cut
  // and a shorter one is padded: "42" at width 5, right-aligned, gives "   42".
  for (char& c : v) {
    if (c == '\r' || c == '\n' || c == '\t') c = ' ';
  }
  if (static_cast<int>(v.size()) > width) v.resize(static_cast<size_t>(width));
  std::string pad(static_cast<size_t>(width) - v.size(), ' ');
  return right ? pad + v : v + pad;
}

// Why the export cannot start (a closed dataset, no file name, an existing
// file the user keeps); empty when it can.
std::string RefusalToStart(db::TDataSet& dataset, const TGridExportSpec& spec, bool to_clipboard) {
  // The checks run in order. A closed dataset fails even for the clipboard, and the clipboard
  // skips the file-name and overwrite checks. ConfirmOverwrite replaces the message box when it is
  // set.
  if (!dataset.Active()) return "Cannot perform this operation on a closed dataset";
  if (to_clipboard) return std::string();
  if (spec.FileName.empty()) return "No file name was given for the export";
  std::error_code ec;
  if (fs::exists(spec.FileName, ec)) {
    auto confirm = spec.ConfirmOverwrite;
    const bool go = confirm ? confirm(spec.FileName)
                            : shell::MessageDlg("The file " + spec.FileName +
                                                    " already exists.\n\nDo you want to replace it?",
                                                shell::mtConfirmation, shell::mbYesNo) == shell::mrYes;
    if (!go) return "The export was not started: " + spec.FileName + " was kept.";
  }
  return std::string();
}

// The dataset's fields of the grid's columns, with their titles, widths and kinds.
std::vector<Column> ExportColumns(db::TDataSet& dataset, const std::vector<TGridExportColumn>& columns) {
  // Grid columns whose field the dataset lacks are silently left out. The width is clamped to at
  // least 1 so that ColumnCell never gets a zero or negative width.
  std::vector<Column> cols;
  for (const TGridExportColumn& gc : columns) {
    db::TField* f = dataset.FindField(gc.FieldName);
    if (f == nullptr) continue;
    Column c{f, gc.Title.empty() ? f->DisplayLabel() : gc.Title, gc.WidthChars > 0 ? gc.WidthChars : f->DisplayWidth(),
             'C'};
    switch (f->DataType()) {
      case db::ftSmallint: case db::ftInteger: case db::ftWord: case db::ftFloat: case db::ftCurrency:
      case db::ftAutoInc: case db::ftLargeint:
        c.kind = 'N';
        break;
      case db::ftBoolean: c.kind = 'L'; break;
      default: c.kind = f->IsBlob() ? 'M' : 'C'; break;
    }
    if (c.width < 1) c.width = 1;
    cols.push_back(c);
  }
  return cols;
}

// What the options ask of every writer.
struct Layout {
  bool header = false;  // a line of column titles
  bool recno = false;   // a column of row numbers
  bool title = false;   // the export's title above the rows
};

// The HTML page's head, up to the table's title row.
std::string HtmlHead(const TGridExportSpec& spec, const std::vector<Column>& cols, const Layout& layout) {
  // The width in inches comes from the twips; 11520/1440 gives "8.00in", and a non-positive width
  // falls back to 8. With esoBestColFit no width is set.
  const double inches = spec.WidthTwips / 1440.0;
  std::string line = "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>" + HtmlEscape(TitleUtf8(spec.Title)) +
         "</title>\n<style>\ntable { border-collapse: collapse; }\ntd, th { border: 1px solid #808080; padding: 2px 4px; }\n"
         // Runs of blanks and tabs inside a value show as they are stored.
         "td { white-space: pre-wrap; }\n"
         "th { background: #C0C0C0; }\ntr.alt { background: #E8F0FF; }\ntd.num { text-align: right; }\n"
         "td.neg { color: #C00000; text-align: right; }\n</style>\n</head>\n<body>\n";
  if (layout.title) line += "<h2>" + HtmlEscape(TitleUtf8(spec.Title)) + "</h2>\n";
  char width[64];
  std::snprintf(width, sizeof width, "%.2fin", inches > 0 ? inches : 8.0);
  line += (spec.Options & esoBestColFit) ? std::string("<table>\n")
                                         : "<table style=\"width:" + std::string(width) + "\">\n";
  if (layout.header) {
    line += "<tr>";
    if (layout.recno) line += "<th>#</th>";
    // Column titles are always converted from Windows-1252, whatever spec.Page says; the values
    // use spec.Page.
    for (const Column& c : cols) line += "<th>" + HtmlEscape(PageTextToUtf8(c.title, 1252)) + "</th>";
    line += "</tr>\n";
  }
  return line;
}

// The text file's head: the title and the column titles (in columns or delimited).
std::string TextHead(const TGridExportSpec& spec, const std::vector<Column>& cols, const Layout& layout) {
  std::string line;
  // The title line appears only in column text, never in delimited text.
  if (layout.title && spec.Delimiter.empty()) line += spec.Title + "\r\n";
  if (!layout.header) return line;
  if (spec.Delimiter.empty()) {
    if (layout.recno) line += ColumnCell("#", 8, true) + " ";
    for (size_t i = 0; i < cols.size(); ++i) {
      if (i) line += ' ';
      // Each column is as wide as the larger of its field width and its title length; TextRow uses
      // the same rule, so the values line up under the titles.
      line += ColumnCell(cols[i].title, std::max<int>(cols[i].width, static_cast<int>(cols[i].title.size())), false);
    }
  } else {
    const bool quote = (spec.Options & esoDblQuoteFields) != 0;
    if (layout.recno) line += DelimitedValue("#", spec.Delimiter, quote) + spec.Delimiter;
    for (size_t i = 0; i < cols.size(); ++i) {
      if (i) line += spec.Delimiter;
      // Titles are converted to UTF-8 only for a UTF-8 CSV; every other text kind writes them as
      // stored.
      line += DelimitedValue(CsvInUtf8(spec) ? PageTextToUtf8(cols[i].title, 1252) : cols[i].title, spec.Delimiter, quote);
    }
  }
  return line + "\r\n";
}

// One HTML table cell of the current record.
std::string HtmlCell(const TGridExportSpec& spec, const Column& c) {
  std::string line;
  // HTML values are always converted from spec.Page, since the page declares utf-8.
  const std::string v = PageTextToUtf8(ValueOf(c), spec.Page);
  if (c.kind == 'N') {
    // Negativity is judged by a leading '-' in the displayed text only.
    const bool negative = (spec.Options & esoDynamicColors) && !v.empty() && v[0] == '-';
    line += negative ? "<td class=\"neg\">" : "<td class=\"num\">";
    line += HtmlEscape(v);
  } else if (c.kind == 'L' && (spec.Options & esoAddControls)) {
    line += "<td><input type=\"checkbox\" disabled";
    // The checkbox reflects AsBoolean, not the text value.
    line += c.field->AsBoolean() ? " checked>" : ">";
  } else if ((spec.Options & esoEmbedURL) && LooksLikeUrl(v)) {
    std::string href = v.rfind("www.", 0) == 0 ? "http://" + v : v;
    line += "<td><a href=\"" + HtmlEscape(href) + "\">" + HtmlEscape(v) + "</a>";
  } else {
    line += "<td>";
    std::string escaped = HtmlEscape(v);
    // Line breaks of a memo show as line breaks.
    std::string shown;
    for (size_t k = 0; k < escaped.size(); ++k) {
      // A CR directly followed by LF is skipped, so CRLF yields one <br>, and a lone CR or LF also
      // yields one.
      if (escaped[k] == '\r' && k + 1 < escaped.size() && escaped[k + 1] == '\n') continue;
      if (escaped[k] == '\n' || escaped[k] == '\r') shown += "<br>";
      else shown += escaped[k];
    }
    line += shown;
  }
  return line + "</td>";
}

// The current record as an HTML table row (`row` counts from 1).
std::string HtmlRow(const TGridExportSpec& spec, const std::vector<Column>& cols, const Layout& layout, int64_t row) {
  // Rows count from 1, so the 2nd, 4th and other even rows get the alternate class.
  const bool alt = (spec.Options & esoShowAlternating) && (row % 2 == 0);
  std::string line = alt ? "<tr class=\"alt\">" : "<tr>";
  if (layout.recno) line += "<td class=\"num\">" + std::to_string(row) + "</td>";
  for (const Column& c : cols) line += HtmlCell(spec, c);
  return line + "</tr>\n";
}

// The current record as a text line: in columns, or delimited.
std::string TextRow(const TGridExportSpec& spec, const std::vector<Column>& cols, const Layout& layout, int64_t row) {
  std::string line;
  if (spec.Delimiter.empty()) {
    // Row numbers are right-aligned in 8 characters, matching the "#" heading in TextHead.
    if (layout.recno) line += ColumnCell(std::to_string(row), 8, true) + " ";
    for (size_t i = 0; i < cols.size(); ++i) {
      if (i) line += ' ';
      const int w = std::max<int>(cols[i].width, static_cast<int>(cols[i].title.size()));
      line += ColumnCell(ValueOf(cols[i]), w, cols[i].kind == 'N');
    }
  } else {
    const bool quote = (spec.Options & esoDblQuoteFields) != 0;
    if (layout.recno) line += std::to_string(row) + spec.Delimiter;
    for (size_t i = 0; i < cols.size(); ++i) {
      if (i) line += spec.Delimiter;
      std::string v = ValueOf(cols[i]);
      if (CsvInUtf8(spec)) v = PageTextToUtf8(v, spec.Page);
      // Without esoDblQuoteFields a number is written bare, even if it contains the delimiter.
      // With it, text is always quoted while numbers are quoted only when DelimitedValue finds a
      // need; for example, text x becomes "x" and 3.5 stays 3.5.
      line += cols[i].kind == 'N' && !quote ? v : DelimitedValue(v, spec.Delimiter, quote && cols[i].kind != 'N');
    }
  }
  return line + "\r\n";
}

// The SYLK writer's page: one entry a column.
std::vector<TConvFieldInfo> SylkPage(const std::vector<Column>& cols) {
  // Position is the entry's index; emit fills each Value before every WriteRecord.
  std::vector<TConvFieldInfo> page;
  for (const Column& c : cols) {
    TConvFieldInfo f;
    f.FieldName = c.title;
    f.Width = c.width;
    f.TypeLetter = c.kind;
    f.Position = static_cast<int32_t>(page.size());
    page.push_back(f);
  }
  return page;
}

}  // namespace

TGridExportResult ExportDataSet(db::TDataSet& dataset, const std::vector<TGridExportColumn>& columns,
                                const TGridExportSpec& spec, shell::Progress& progress) {
  TGridExportResult result;
  const bool to_clipboard = (spec.Options & esoClipboard) != 0;
  result.Error = RefusalToStart(dataset, spec, to_clipboard);
  if (!result.Error.empty()) return result;
  const std::vector<Column> cols = ExportColumns(dataset, columns);
  if (cols.empty()) {
    result.Error = "There are no columns to export";
    return result;
  }
  // Selected-only needs both the option and a non-empty selection; otherwise every row in the
  // dataset's order is exported.
  const bool selected_only = (spec.Options & esoSaveSelectedOnly) != 0 && !spec.Selected.empty();
  Layout layout;
  layout.header = (spec.Options & esoShowHeader) != 0;
  layout.recno = (spec.Options & esoShowRecordNo) != 0;
  layout.title = (spec.Options & esoShowTitle) != 0;

  db::TBookmark place;
  try {
    // The current record is saved so that it can be restored after the loop moves the cursor.
    place = dataset.Bookmark();
  } catch (...) {
    // A dataset without a bookmark here is not put back afterwards; the export itself is unaffected.
  }
  db::TControlsDisabled still(dataset);
  Sink sink(to_clipboard);
  std::unique_ptr<TSYLKAbstractPersistenceMechanism> sylk;
  std::vector<TConvFieldInfo> page;
  try {
    if (spec.Type == wwgetSYLK) {
      // Thrown here so that the catch below reports it as the result's error.
      if (to_clipboard) throw EExportError("SYLK is written to a file only");
      sylk = std::make_unique<TSYLKAbstractPersistenceMechanism>();
      sylk->OutputFileName = spec.FileName;
      sylk->SetIncludeFieldNames(layout.header);
      sylk->SetIncludeRowNumbers(layout.recno);
      sylk->Connect();
      page = SylkPage(cols);
    } else {
      sink.Open(spec.FileName);
    }

    int64_t count = dataset.RecordCount();
    if (selected_only) count = static_cast<int64_t>(spec.Selected.size());
    // RecordCount may be zero or negative, and then the progress range is clamped to 0.
    progress.Start(0, count > 0 ? count : 0, "One moment while exporting records...");

    // Head.
    if (spec.Type == wwgetHTML) sink.Write(HtmlHead(spec, cols, layout));
    else if (spec.Type == wwgetTxt) sink.Write(TextHead(spec, cols, layout));

    // Rows.
    int64_t row = 0;
    // row is incremented before the row is written, so numbering starts at 1. SYLK reuses one
    // page, overwriting each Value for every record.
    auto emit = [&]() {
      ++row;
      if (spec.Type == wwgetSYLK) {
        for (size_t i = 0; i < cols.size(); ++i) page[i].Value = ValueOf(cols[i]);
        sylk->WriteRecord(page);
      } else if (spec.Type == wwgetHTML) {
        sink.Write(HtmlRow(spec, cols, layout, row));
      } else {
        sink.Write(TextRow(spec, cols, layout, row));
      }
    };
    if (selected_only) {
      for (const db::TBookmark& b : spec.Selected) {
        dataset.GotoBookmark(b);
        emit();
        progress.Step(1);
        // Cancellation is checked after the row is written, so the cancelled row is still in the
        // output and counted in Rows.
        if (progress.Cancelled()) {
          result.Cancelled = true;
          break;
        }
      }
    } else {
      for (dataset.First(); !dataset.Eof(); dataset.Next()) {
        emit();
        progress.Step(1);
        if (progress.Cancelled()) {
          result.Cancelled = true;
          break;
        }
      }
    }
    result.Rows = row;

    // Foot.
    if (spec.Type == wwgetSYLK) {
      sylk->WriteSylkFooter(page);
      sylk->Disconnect();
    } else {
      if (spec.Type == wwgetHTML) sink.Write("</table>\n</body>\n</html>\n");
      // The clipboard text is moved out of the sink instead of being written to a file.
      if (to_clipboard) result.ClipboardText = std::move(sink.Text());
      else sink.Commit();
    }
    result.Ok = true;
  } catch (const std::exception& e) {
    // On failure the SYLK writer is abandoned, so its target stays as it was.
    if (sylk) sylk->Abandon();
    result.Ok = false;
    result.Error = e.what();
  }
  // Progress is finished and the record restored on success and failure alike.
  progress.Finish();
  try {
    // An empty bookmark, because none was available above, leaves the cursor where the export left
    // it.
    if (!place.empty()) dataset.GotoBookmark(place);
  } catch (...) {
    // Putting the record back is best effort; the result reports the export itself.
  }
  return result;
}

}  // namespace exchange
