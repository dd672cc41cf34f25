// The data and record printouts of any dataset: a report laid out in code
// over the dataset's fields, previewed, and printed or saved as PDF from the
// preview.
//
// Every printout is described in full by its TPrintRequest (title, table
// name, dataset, mode, heading, font, margins), and every build makes a new
// report: nothing one caller set (a title, a layout, a margin) reaches the
// next caller's printout.
//
// Data printout: one column per field with the field names as titles in the
// page header, the columns laid out to fit the page's width: numbers, dates
// and logicals as wide as their values, text as wide as its field while the
// line has room, else narrower (down to 12 characters; memos are laid out for
// 40); columns that do not fit one title line continue on a further one, and
// the record's values take as many lines.  A text narrower than its field,
// and a memo, wraps within its column with its line breaks kept, up to 8
// lines; a value cut there ends in an ellipsis and the page's footer says
// that values were cut (kValuesCutNote).  Record printout: one
// line per field of the dataset's current record, the field name and its
// value; long values (memos) wrap and the page breaks between fields.
#ifndef TABULIX_SHELL_CUSTOM_REPORT_H_
#define TABULIX_SHELL_CUSTOM_REPORT_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dataset/dataset.h"
#include "report/report.h"
#include "settings/reg_ini_file.h"

class QWidget;

namespace shell {

// The data printout's footer on a page where a value was cut.
inline constexpr char kValuesCutNote[] = "Values ending in \xE2\x80\xA6 were cut to fit their column.";

struct TReportHeader {
  std::string Line1;
  std::string Line2;
  bool UseDefault = true;
  bool IncludeNumFieldsPrinted = true;
  bool IncludeRecordNumPrinted = true;
  bool IncludeCurrentDate = true;
};

struct TReportFontInfo {
  std::string FontName = "Arial";
  int FontSize = 10;
  bool Bold = false;
  bool Underline = false;
  bool LineBetween = false;
};

// One field of a printout; positions in points, filled by a data-printout build.
struct TReportFieldInfo {
  std::string FieldName;
  int FieldNo = 0;
  int Size = 0;  // the field's size; without one (numbers, dates) its display width, at least 5
  std::string Title;
  int LineNo = 0;
  double Left = 0, Top = 0, Width = 0;
};

struct TPrintRequest {
  db::TDataSet* DataSet = nullptr;  // not owned; open
  std::string TableName;            // shown in the default title
  bool DataPrintout = true;         // false: record printout
  std::string Title;                // empty: "Data printout for table [<TableName>]"
  TReportHeader Header;
  TReportFontInfo FontInfo;
  // Margins in inches.
  double MarginLeft = 0.25, MarginRight = 0.25, MarginTop = 0.25, MarginBottom = 0.25;
  // The number "# Record = n" shows; 0: the dataset's RecNo().
  int32_t RecordNumber = 0;
  // How the dataset's text bytes become text (Windows-1252 by default).
  report::TTextCodec Codec = report::AnsiText;
};

// The report of one request, and what its build worked out.
struct TCustomReport {
  std::unique_ptr<report::TReport> Report;
  std::vector<TReportFieldInfo> FieldList;
  int LinesPerRecord = 0;
};

// Lays out the report of `request` (the paper size of `page_size`, in
// points; Letter when empty).
TCustomReport BuildCustomReport(const TPrintRequest& request, QSizeF page_size = QSizeF());

// The heading, font and margins of the main window's printouts, from the
// report settings of the registry (values beginning "Rpt").  A margin that is
// not a number leaves it and the margins after it (left, right, top, bottom)
// at their defaults.
void ApplyReportSettings(const settings::TRegIniFile& registry, TPrintRequest& request);

// Builds the request's report and shows its preview ("<title> - Print
// Preview"), from which the user prints or saves a PDF.  The page size is
// the printer setup's.
void ShowPrintout(const TPrintRequest& request, QWidget* parent);

// The data printout of any dataset with a title, for windows that print a
// result (the SQL window, the search window): default heading and font.
void PrintDataSet(db::TDataSet& dataset, const std::string& title, QWidget* parent,
                  const std::string& table_name = "[Custom SQL Query]");

}  // namespace shell

#endif  // TABULIX_SHELL_CUSTOM_REPORT_H_
