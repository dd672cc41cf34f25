// Exports of the rows a data grid shows, over any dataset: HTML, delimited
// text (CSV, tabbed), column text and SYLK, with the grid exporter's options.
// The main window's grid export form and quick exports use it, and so does
// the SQL window for its result (ExportDataSetQuick).
#ifndef TABULIX_EXCHANGE_GRID_EXPORT_H_
#define TABULIX_EXCHANGE_GRID_EXPORT_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dataset/dataset.h"
#include "rtl/codepage.h"
#include "shell/progress.h"
#include "shell/quick_export_kind.h"

namespace exchange {

enum TGridExportType { wwgetTxt, wwgetHTML, wwgetSYLK };

// The exporter's options, bit by bit.
enum TExportOption : unsigned {
  esoShowHeader = 0x1,
  esoShowFooter = 0x2,
  esoDynamicColors = 0x4,
  esoShowTitle = 0x8,
  esoDblQuoteFields = 0x10,
  esoSaveSelectedOnly = 0x20,
  esoAddControls = 0x40,
  esoBestColFit = 0x80,
  esoShowRecordNo = 0x100,
  esoEmbedURL = 0x200,
  esoShowAlternating = 0x400,
  esoTransparentGrid = 0x800,
  esoClipboard = 0x1000,
};

// A column as the grid shows it.
struct TGridExportColumn {
  std::string FieldName;
  std::string Title;  // empty: the field's display label
  int WidthChars = 0; // 0: the field's display width
};

struct TGridExportSpec {
  TGridExportType Type = wwgetTxt;
  std::string FileName;
  std::string Delimiter = ",";  // text: "," CSV, tab, empty column text
  unsigned Options = esoShowFooter | esoDblQuoteFields | esoShowHeader;
  int WidthTwips = 11520;       // HTML table width (1440 per inch)
  std::string Title;            // the title line (the table's name)
  std::vector<db::TBookmark> Selected;  // rows for esoSaveSelectedOnly
  // The code page of the text the dataset hands out (DataSetPage).  HTML and
  // CSV (text with the delimiter ",") are written in UTF-8 converted from it;
  // the other text kinds and SYLK keep the dataset's bytes.
  int Page = 1252;
  // False writes a CSV in the dataset's bytes as well.
  bool CsvUtf8 = true;
  // Asked before an existing file is replaced; empty: a confirmation box.
  std::function<bool(const std::string&)> ConfirmOverwrite;
};

struct TGridExportResult {
  bool Ok = false;
  bool Cancelled = false;
  int64_t Rows = 0;
  std::string Error;
  std::string ClipboardText;  // with esoClipboard: what goes to the clipboard
};

// Writes the dataset's rows (every row in the dataset's order, or the
// selected ones) through a temporary file renamed over `spec.FileName`, or
// into ClipboardText with esoClipboard.  The dataset's controls are disabled
// meanwhile and its record is put back.  Never throws.
TGridExportResult ExportDataSet(db::TDataSet& dataset, const std::vector<TGridExportColumn>& columns,
                                const TGridExportSpec& spec, shell::Progress& progress);

using shell::TQuickExportKind;

// The spec of a quick export of `kind`; the file is `base_name` with the
// kind's extension (".html", ".slk", else ".txt").
TGridExportSpec QuickExportSpec(TQuickExportKind kind, const std::string& base_name, bool selected_only);
std::string QuickExportExtension(TQuickExportKind kind);

// Whether the main window's quick export to SYLK of a table of
// `record_count` records goes ahead: never for an empty table; with more
// than 200 records only when the user answers Yes to "Your about to export n
// records which could take awhile" / "Are you sure you want to continue?".
bool ConfirmQuickSylkExport(int64_t record_count);

// The code page of the text a dataset hands out: an open table's
// TZorvanTable::TextCodePage (the page its header names, else Windows-1252);
// 1252 for any other dataset.
int DataSetPage(db::TDataSet& dataset);

// Bytes of a code page as UTF-8.
std::string PageTextToUtf8(std::string_view bytes, int page);
// True when the export `spec` describes writes a CSV in UTF-8.
bool CsvInUtf8(const TGridExportSpec& spec);

// HTML text with &, <, >, " and ' as character references.
std::string HtmlEscape(const std::string& text);

}  // namespace exchange

#endif  // TABULIX_EXCHANGE_GRID_EXPORT_H_
