// EXPORT ... WITH ... FOR: an export job (the fields with their WITH
// expressions, the FOR condition, the output and its options) and its run over
// a table.  The dialog edits a job; the job runs headless, so the same job run
// twice writes the same file.
#ifndef TABULIX_EXCHANGE_EXPORT_JOB_H_
#define TABULIX_EXCHANGE_EXPORT_JOB_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "shell/progress.h"
#include "shell/view_arrays.h"

namespace tableaccess {
class TZorvanTable;
}

namespace exchange {

// Format Type of the options form.
enum TExportFormat { efText = 0, efCSV = 1, efTabbedText = 2, efSylk = 3, efDbf = 4 };
// "TEXT", "CSV ( Comma Delimited)", "Tabbed TEXT", "SYLK", "DBF", else "UNKNOWN".
std::string FormatName(int format);
// The texts of the Format Type list.
extern const char* const kFormatTypeTexts[5];
// The extension an output of the format takes (".TXT", ".CSV", ".SLK", ".DBF").
std::string FormatExtension(int format);
// `path` with its extension replaced by the format's.
std::string WithFormatExtension(const std::string& path, int format);

// The kind tag of this dialog's entries in the field-expression list.
inline constexpr const char* kExportFieldKind = "EWF";
// Where the FOR text is kept among the table's named expressions.
inline constexpr const char* kExportForName = "EXPORT MULTIPLE RECORDS";
inline constexpr const char* kExportForGroup = "FOR";

// One field row of the dialog.
struct TExportRow {
  std::string FieldName;
  char TypeLetter = 'C';
  int32_t Width = 0;
  int32_t Decimals = 0;
  bool Checked = true;
  std::string Expression;  // the WITH expression; empty means the field itself
};

struct TExportJob {
  std::vector<TExportRow> Rows;
  std::string ForExpression;
  int Format = efText;
  std::string OutputFile;
  std::string Delimiter = "Double Quote";  // keyword or text
  std::string Separator = "Comma";
  int TableType = 2;                       // of a DBF output: 1 Clipper, 2 FoxPro, 3 Quenta
  int DateFormat = 0;                      // 0 current setting, 1 YYYYMMDD
  bool IncludeFieldNames = true;
  bool IncludeRowNumbers = false;
  bool Overwrite = true;
  bool OpenWhenCompleted = true;
  bool ReplaceMemoLineBreaks = false;
  std::string MemoLineBreakReplacement = "None";
};

// One row per field of the open table, in field order, every row ticked, the
// expression the field's name.
std::vector<TExportRow> BuildFieldRows(tableaccess::TZorvanTable& table);
// Puts the rows stored by this dialog (kind "EWF", matched by exact field
// name) back; rows of other forms' entries are left alone.  With no entry of
// this dialog, blank expressions become the field names.
void RestoreFieldRows(std::vector<TExportRow>& rows, const shell::TFieldExprList& list);
// Stores the rows as this dialog's entries (field names cut to 10, expressions
// to 254 characters), replacing its earlier entries and keeping other forms'.
void SaveFieldRows(const std::vector<TExportRow>& rows, shell::TFieldExprList& list);

// The command preview ("EXPORT \r\n  'NAME' WITH NAME ...").
std::string CommandText(const TExportJob& job);
int SelectedCount(const TExportJob& job);
// The memo line-break keywords (NONE, COMMA, SINGLE QUOTE, DOUBLE QUOTE, TAB,
// SPACE, BAR, DASH, TILDE); anything else itself upper-cased.
std::string LineBreakReplacementFromKeyword(const std::string& keyword);
// The default output: the table's folder and name with ".TXT".
std::string DefaultOutputName(const std::string& table_path);

// The text of an expression on the table's current record, as an export
// writes it (numbers with `decimals`); `valid` is false, and the text empty,
// for an expression the engine does not accept.
std::string EvaluateForDisplay(tableaccess::TZorvanTable& table, const std::string& expression, int decimals,
                               bool& valid);

// The quick test.  `failed_row` is the index of the row that failed (-1 none);
// `for_failed` tells a failed FOR condition.
struct TValidation {
  bool Passed = false;
  std::string Verdict;
  int FailedRow = -1;
  bool ForFailed = false;
};
TValidation ValidateExport(tableaccess::TZorvanTable& table, const TExportJob& job);

struct TExportResult {
  bool Completed = false;   // the output is in place and whole
  bool Cancelled = false;   // the user stopped it; what was written is kept
  bool Refused = false;     // stopped before anything was written (test, target, no overwrite)
  int64_t Exported = 0;
  int64_t Visited = 0;
  int32_t Total = 0;        // the table's record count
  std::string Error;        // the message shown for a failure or refusal
  std::string Output;       // the file (or table) written
  // The code page the output's text is in (ExportEncoding); empty before a run.
  std::string Encoding;
};

struct TExportCallbacks {
  // Asked before an existing output is replaced; true goes ahead.  Empty: a
  // confirmation through the prompt service.
  std::function<bool(const std::string& path)> ConfirmOverwrite;
  // Asked when the progress reports a cancel; true stops.  Empty: "Are you
  // sure you want to Cancel?" through the prompt service.
  std::function<bool()> ConfirmCancel;
  // Called after every record with the visited count (the dialog's labels).
  std::function<void(int64_t visited)> OnProgress;
};

// The status line after a run that wrote its output: "Successfully
// Completed Export of <table's record count> records with <n> fields each.",
// or, for a cancelled run, that it was cancelled and how many records it
// wrote; then " Text in <Encoding>." when the result names its code page.
std::string CompletionText(const TExportResult& result, int fields);
// The code page an export of `table` in `format` writes its text in: UTF-8
// for CSV; the table's own page (TZorvanTable::TextCodePage) for the other
// text kinds and SYLK; for a DBF the source's page and header mark, which the
// new table keeps.
std::string ExportEncoding(tableaccess::TZorvanTable& table, int format);
// What the user is told when no program opens the finished output.
std::string NoOpenerText(const std::string& output);

// Runs the job over the table: the records of the current order that satisfy
// the FOR condition, each selected field's WITH expression as its value.  The
// table's record and speed mode are put back afterwards.  Never throws: a
// failure ends the run with Error set and leaves the target as it was.
TExportResult RunExportJob(tableaccess::TZorvanTable& table, const TExportJob& job, shell::Progress& progress,
                           const TExportCallbacks& callbacks = {});

}  // namespace exchange

#endif  // TABULIX_EXCHANGE_EXPORT_JOB_H_
