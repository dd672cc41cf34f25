/*
 * Builds and runs exports of an open table to text, CSV, SYLK or DBF files. A job's rows start
 * from BuildFieldRows, are restored from and saved to a shared field-expression list, and are
 * checked by ValidateExport against what each expression evaluates to. RunExportJob first asks
 * RefusalOf whether the job may start. It then builds one column per checked row, picks a writer
 * by format and walks the records once, testing the FOR condition on each, filling the columns
 * through a value reader and handing them to the writer. TablePlace puts the table's record and
 * read modes back however the run ends.
 */
#include "exchange/export_job.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <system_error>

#include "exchange/export_writers.h"
#include "exchange/output_file.h"
#include "exchange/value_source.h"
#include "shell/progress.h"
#include "shell/prompt_service.h"
#include "shell/table_files.h"
#include "shell/table_ops.h"
#include "tableaccess/table_info.h"
#include "tableaccess/zorvan_table.h"
#include "rtl/codepage.h"
#include "rtl/float_text.h"
#include "rtl/strings.h"
#include "trv_record.h"

namespace exchange {

namespace fs = std::filesystem;
using tableaccess::TZorvanTable;

// Indexed by a job's Format in CommandText, so the order must follow the format numbers; a Format
// outside 0..4 falls back to entry 0.
const char* const kFormatTypeTexts[5] = {"Text", "CSV", "Tabbed Text", "Sylk (Excel)", "DBF"};

namespace {
std::string Trim(const std::string& s) { return rtl::Trim(s, " \t\r\n"); }
// A string of only spaces, tabs and line ends counts as blank, so a blank expression falls back to
// the field name wherever this is used.
bool IsBlank(const std::string& s) { return Trim(s).empty(); }

// Whether the file is a FoxPro table of the later kind (its signature).
bool IsLaterFoxTable(const std::string& path) {
  // Only the first byte is read; a missing or empty file makes get fail, and the answer is false.
  std::ifstream in(path, std::ios::binary);
  char signature = 0;
  return in.get(signature) && trv::fields::IsLaterFoxSignature(static_cast<uint8_t>(signature));
}
}  // namespace

std::string FormatName(int format) {
  switch (format) {
    case efText: return "TEXT";
    case efCSV: return "CSV ( Comma Delimited)";
    case efTabbedText: return "Tabbed TEXT";
    case efSylk: return "SYLK";
    case efDbf: return "DBF";
    default: return "UNKNOWN";
  }
}

std::string FormatExtension(int format) {
  switch (format) {
    case efCSV: return ".CSV";
    case efSylk: return ".SLK";
    case efDbf: return ".DBF";
    default: return ".TXT";
  }
}

// Replaces any existing extension, e.g. "people.dbf" with efCSV gives "people.CSV"; an empty path
// stays empty so no bare extension is produced.
std::string WithFormatExtension(const std::string& path, int format) {
  if (path.empty()) return path;
  fs::path p(path);
  p.replace_extension(FormatExtension(format));
  return p.string();
}

// e.g. "people.dbf" becomes "people.TXT"; an empty path gives an empty name.
std::string DefaultOutputName(const std::string& table_path) {
  if (table_path.empty()) return "";
  fs::path p(table_path);
  p.replace_extension(".TXT");
  return p.string();
}

// Every field starts checked with its own name as its expression, so a fresh job exports the
// table's fields unchanged.
std::vector<TExportRow> BuildFieldRows(TZorvanTable& table) {
  std::vector<TExportRow> rows;
  for (const tableaccess::TFieldInfo& info : table.FieldInfos()) {
    TExportRow row;
    row.FieldName = info.Name;
    row.TypeLetter = info.Type;
    row.Width = info.Width;
    row.Decimals = info.Decimals;
    row.Checked = true;
    row.Expression = info.Name;
    rows.push_back(row);
  }
  return rows;
}

// Only entries of the export kind are used, matched to rows by field name, and a saved blank
// expression becomes the field name; when no entry matches any row, each row's blank expression is
// filled with its name instead.
void RestoreFieldRows(std::vector<TExportRow>& rows, const shell::TFieldExprList& list) {
  bool any = false;
  for (const shell::ADBFieldExprList& entry : list) {
    if (entry.Kind != kExportFieldKind) continue;
    for (TExportRow& row : rows) {
      if (row.FieldName != entry.FieldName) continue;
      any = true;
      row.Checked = entry.Checked != 0;
      row.Expression = IsBlank(entry.Expression) ? row.FieldName : entry.Expression;
    }
  }
  if (!any) {
    for (TExportRow& row : rows) {
      if (IsBlank(row.Expression)) row.Expression = row.FieldName;
    }
  }
}

void SaveFieldRows(const std::vector<TExportRow>& rows, shell::TFieldExprList& list) {
  // Earlier export entries are removed first, so saving twice does not duplicate them; entries of
  // other kinds stay.
  list.erase(std::remove_if(list.begin(), list.end(),
                            [](const shell::ADBFieldExprList& e) { return e.Kind == kExportFieldKind; }),
             list.end());
  for (const TExportRow& row : rows) {
    shell::ADBFieldExprList entry;
    entry.Kind = kExportFieldKind;
    entry.Checked = row.Checked ? 1 : 0;
    // Names are cut to 10 characters and expressions to 254, e.g. a 300-character expression is
    // saved as its first 254.
    entry.FieldName = row.FieldName.substr(0, 10);
    entry.Expression = row.Expression.substr(0, 254);
    list.push_back(entry);
  }
}

int SelectedCount(const TExportJob& job) {
  return static_cast<int>(std::count_if(job.Rows.begin(), job.Rows.end(), [](const TExportRow& r) { return r.Checked; }));
}

// Lines are joined with CRLF; e.g. NAME and AGE checked with their own names give "  'NAME' WITH
// NAME,\r\n  'AGE' WITH AGE" before the clauses below.
std::string CommandText(const TExportJob& job) {
  std::string text = "EXPORT \r\n";
  bool first = true;
  for (const TExportRow& row : job.Rows) {
    if (!row.Checked) continue;
    if (!first) text += ",\r\n";
    first = false;
    text += "  '" + row.FieldName + "' WITH " + row.Expression;
  }
  // Delimiter and separator lines appear only for formats numbered at or below efTabbedText; a
  // keyword that maps to an empty string shows as NOT DELIMITED or NOT SEPARATED.
  if (job.Format <= efTabbedText) {
    const std::string delimiter = DelimiterFromKeyword(job.Delimiter);
    const std::string separator = SeparatorFromKeyword(job.Separator);
    text += delimiter.empty() ? "\r\nNOT DELIMITED" : "\r\nDELIMITED WITH " + job.Delimiter;
    text += separator.empty() ? "\r\nNOT SEPARATED" : "\r\nSEPARATED WITH " + job.Separator;
  }
  text += IsBlank(job.ForExpression) ? "\r\nFOR all records." : "\r\nFOR " + job.ForExpression;
  std::vector<std::string> words;
  if (job.IncludeFieldNames) words.push_back("IncludeFieldNames");
  if (job.IncludeRowNumbers) words.push_back("IncludeRowNumbers");
  // One of the two file words is always added, so the brackets are never empty; e.g. field names
  // plus overwrite give "[IncludeFieldNames,OverWriteFile]".
  words.push_back(job.Overwrite ? "OverWriteFile" : "AppendToFile");
  if (job.OpenWhenCompleted) words.push_back("OpenUponCompletion");
  text += "\r\nOPTIONS [";
  for (size_t i = 0; i < words.size(); ++i) text += (i ? "," : "") + words[i];
  text += "]";
  text += "\r\nOUTPUT TO FILE " + (job.OutputFile.empty() ? std::string("?") : job.OutputFile);
  const int format = job.Format >= 0 && job.Format < 5 ? job.Format : 0;
  text += "\r\nTYPE " + rtl::UpperCase(kFormatTypeTexts[format]);
  return text;
}

// A memo's line breaks are replaced by the character a delimiter keyword names.
std::string LineBreakReplacementFromKeyword(const std::string& keyword) { return DelimiterFromKeyword(keyword); }

// valid is set only once the expression evaluates to a known kind; an empty expression or a closed
// table gives an empty string and invalid.
std::string EvaluateForDisplay(TZorvanTable& table, const std::string& expression, int decimals, bool& valid) {
  valid = false;
  const std::string e = Trim(expression);
  if (e.empty() || !table.Active()) return "";
  const int kind = table.EvalTest(e);
  if (kind <= 0) return "";
  valid = true;
  switch (kind) {
    case 2: {
      char buf[64];
      // Decimals are clamped to 0..15, so -1 prints 3.7 as "4" and 20 prints it with 15 places.
      std::snprintf(buf, sizeof buf, "%.*f", decimals < 0 ? 0 : decimals > 15 ? 15 : decimals, table.EvalNumeric(e));
      return buf;
    }
    case 3:
      return table.EvalLogical(e) ? "T" : "F";
    case 4: {
      // A date is turned into its digit string by wrapping the expression in DTOS(...), then
      // formatted in the current date style.
      std::string call = "DTOS(";
      call += e;
      call += ')';
      return FormatDateDigits(table.EvalString(call), TDateStyle::CurrentSetting);
    }
    default: {
      // Text and any other kind are returned with trailing spaces removed.
      std::string text = table.EvalString(e);
      while (!text.empty() && text.back() == ' ') text.pop_back();
      return text;
    }
  }
}

// Checks stop at the first failure: nothing selected, then each checked row's expression in order,
// then the FOR condition; FailedRow holds the row index and ForFailed marks the condition.
TValidation ValidateExport(TZorvanTable& table, const TExportJob& job) {
  TValidation v;
  if (SelectedCount(job) == 0) {
    v.Verdict = "FAILED: NO Fields have been selected...";
    return v;
  }
  for (size_t i = 0; i < job.Rows.size(); ++i) {
    const TExportRow& row = job.Rows[i];
    if (!row.Checked) continue;
    // A blank expression is checked as the bare field name, as the run will export it.
    const std::string expression = IsBlank(row.Expression) ? row.FieldName : row.Expression;
    const int kind = table.EvalTest(expression);
    if (kind <= 0) {
      v.Verdict = "FAILED: Invalid Expression for FIELD " + row.FieldName + "...";
      v.FailedRow = static_cast<int>(i);
      return v;
    }
    // The expression's kind (1 text, 2 number, 3 logical, 4 date) against
    // what the field holds; a date also takes a text that reads as one.
    const trv::fields::FieldType* type = trv::fields::FieldTypeOf(row.TypeLetter, row.Width);
    bool fits = false;
    switch (type != nullptr ? type->value : trv::fields::ValueKind::kNone) {
      case trv::fields::ValueKind::kCharacter: case trv::fields::ValueKind::kMemo: fits = kind == 1; break;
      case trv::fields::ValueKind::kDate: fits = kind == 1 || kind == 4; break;
      case trv::fields::ValueKind::kNumeric: fits = kind == 2; break;
      case trv::fields::ValueKind::kLogical: fits = kind == 3; break;
      default: fits = true; break;  // a letter of no known type passes as text
    }
    // A memo named by itself reads as text whatever the engine says of it.
    if (!fits && rtl::UpperCase(Trim(expression)) == row.FieldName) fits = true;
    if (!fits) {
      v.Verdict = "FAILED: MisMatch type of WITH Expression for FIELD " + row.FieldName + "...";
      v.FailedRow = static_cast<int>(i);
      return v;
    }
  }
  const std::string condition = Trim(job.ForExpression);
  // The FOR condition must evaluate to a logical (kind 3); an empty one means all records and is
  // not checked.
  if (!condition.empty() && table.EvalTest(condition) != 3) {
    v.Verdict = "FAILED: Invalid FOR Expression.";
    v.ForFailed = true;
    return v;
  }
  v.Passed = true;
  v.Verdict = "PASSED: Proceed to Begin UPDATE...";
  return v;
}

namespace {

// Puts the table's record and speed mode back when the run ends.
class TablePlace {
 public:
  // Record number, speed mode and read-ahead are captured at construction, before the run changes
  // them.
  explicit TablePlace(TZorvanTable& table)
      : table_(table), recno_(table.RecNo()), speed_(table.SpeedMode()), turbo_(table.TurboRead()) {}
  // Read-ahead is restored first; the record is then set under speed mode and, if speed mode was
  // off, checked again once it is off and re-set if it moved. A table closed during the run is
  // left alone.
  ~TablePlace() {
    try {
      if (!table_.Active()) return;
      if (table_.TurboRead() != turbo_) table_.SetTurboRead(turbo_);
      table_.SetSpeedMode(true);
      if (recno_ > 0) table_.SetRecNo(recno_);
      table_.SetSpeedMode(speed_);
      if (!speed_ && recno_ > 0 && table_.RecNo() != recno_) table_.SetRecNo(recno_);
    } catch (...) {
      // A destructor cannot report; the export's own result says whether it succeeded.
    }
  }

 private:
  TZorvanTable& table_;
  int32_t recno_;
  bool speed_;
  bool turbo_;
};

bool DefaultConfirmOverwrite(const std::string& path) {
  return shell::MessageDlg("The output file " + path + " already exists.\n\nDo you want to replace it?",
                           shell::mtConfirmation, shell::mbYesNo) == shell::mrYes;
}

bool DefaultConfirmCancel() {
  return shell::MessageDlg("Are you sure you want to Cancel?", shell::mtConfirmation, shell::mbYesNo) == shell::mrYes;
}

}  // namespace

// A cancelled run reports the records actually written; a finished one reports Total, the table's
// record count. The encoding sentence is added only when known.
std::string CompletionText(const TExportResult& result, int fields) {
  const std::string encoding = result.Encoding.empty() ? std::string() : " Text in " + result.Encoding + ".";
  if (result.Cancelled)
    return "Export cancelled: " + std::to_string(result.Exported) + " records with " + std::to_string(fields) +
           " fields each were written." + encoding;
  return "Successfully Completed Export of " + std::to_string(result.Total) + " records with " +
         std::to_string(fields) + " fields each." + encoding;
}

// CSV always reports UTF-8; a DBF adds its code-page mark, e.g. mark 3 gives " (code-page mark
// 0x03)", while a mark of zero or less replaces the name; other text formats name the table's text
// code page.
std::string ExportEncoding(TZorvanTable& table, int format) {
  if (format == efCSV) return "UTF-8";
  const int page = table.TextCodePage();
  std::string name = rtl::CodePageName(page);
  if (format == efDbf) {
    const int32_t mark = table.CodePage();
    if (mark > 0) name += rtl::Format(" (code-page mark 0x%.2x)", static_cast<int>(mark));
    else name = "the source's bytes (no code-page mark)";
  }
  return name;
}

std::string NoOpenerText(const std::string& output) {
  return "The export is complete, but no program is set up to open " + output + ".";
}

// Why the job cannot run (a closed table, a failed validation, no output
// name, the table's own file, an existing output the user keeps); empty
// when it can.  `output` gets the output's name (a DBF's with its extension)
// once there is one.
std::string RefusalOf(TZorvanTable& table, const TExportJob& job, const TExportCallbacks& callbacks,
                      std::string& output) {
  if (!table.Active()) return "Cannot perform this operation on a closed table";
  const TValidation validation = ValidateExport(table, job);
  if (!validation.Passed) return validation.Verdict;
  if (Trim(job.OutputFile).empty()) return "Text File Name is missing";
  output = job.OutputFile;
  // Only a DBF output gets an extension added, and only when it has none: "out" becomes "out.DBF",
  // "out.dbf" stays.
  if (job.Format == efDbf && fs::path(output).extension().empty()) output += ".DBF";
  // The output must not be the table (or one of its files), whatever the format.
  const std::string source = table.GetFullFileName();
  bool is_source = false;
  for (const std::string& file : shell::ExistingTableFiles(source)) is_source = is_source || SameFile(output, file);
  if (is_source) return "Target DBF name must be different than the Source DBF name";
  std::error_code ec;
  // The user is asked only when Overwrite is set and the file exists; an existing file with
  // Overwrite off is not questioned here.
  if (job.Overwrite && fs::exists(output, ec)) {
    // A supplied callback replaces the dialog, so a caller with no user can answer.
    const bool go = callbacks.ConfirmOverwrite ? callbacks.ConfirmOverwrite(output) : DefaultConfirmOverwrite(output);
    if (!go) return "The export was not started: " + output + " was kept.";
  }
  return std::string();
}

// The DBF writer: the table type asked for (the source's memo flavour kept),
// the source's code page, the columns; a later FoxPro source keeps each
// column's null flag and autoincrement.
std::unique_ptr<TDBFAbstractPersistenceMechanism> MakeDbfWriter(TZorvanTable& table, const TExportJob& job,
                                                                const std::string& output,
                                                                const std::vector<TConvFieldInfo>& page) {
  auto w = std::make_unique<TDBFAbstractPersistenceMechanism>();
  fs::path p(output);
  w->SetFolder(p.has_parent_path() ? p.parent_path().string() : std::string("."));
  w->SetTableName(p.filename().string());
  // TableType 1..3 is used as given; any other value becomes 2.
  int16_t type = static_cast<int16_t>(job.TableType >= 1 && job.TableType <= 3 ? job.TableType : 2);
  // A target of the source's own type keeps its memo flavour (a Quenta table
  // may keep DBT memos) and, whatever its type, the source's code page.
  if (type == tableaccess::kTypeQuenta && table.TableType() == tableaccess::ttTQQTX_DBT)
    type = tableaccess::kDriverQuentaDbt;
  w->SetTableType(type);
  w->SetCodePage(table.CodePage());
  // Columns are copied in page order, so a checked row's index among checked rows is its column
  // here.
  for (const TConvFieldInfo& f : page) w->Fields().push_back({f.FieldName, f.Position, f.Decimals, f.Width, f.TypeLetter});
  // A later FoxPro table exported as FoxPro stays one: a column that is a
  // field of the table as it stands keeps whether it may hold no value and
  // its autoincrement.
  const std::string source_path = tableaccess::TableFullFileName(table);
  if (type == tableaccess::kTypeFoxPro && IsLaterFoxTable(source_path)) {
    w->SetLaterFoxSource(source_path);
    const std::map<std::string, shell::TFieldFlags> flags = shell::ReadFieldFlags(source_path);
    // column advances for every checked row before the match test, keeping it aligned with page
    // even when the expression is not a bare field.
    size_t column = 0;
    for (const TExportRow& row : job.Rows) {
      if (!row.Checked) continue;
      TDbfFieldInfo& target = w->Fields()[column];
      const std::string expression = IsBlank(row.Expression) ? row.FieldName : Trim(row.Expression);
      ++column;
      // Only a column whose expression is exactly a field name, compared without case, carries
      // flags; a computed column keeps the defaults.
      if (rtl::UpperCase(expression) != rtl::UpperCase(row.FieldName)) continue;
      for (const tableaccess::TFieldInfo& f : table.FieldInfos()) {
        // The table field must match by upper-case name and type letter; a negative NullBit means
        // the field has no null flag.
        if (f.Name != rtl::UpperCase(row.FieldName) || f.Type != row.TypeLetter) continue;
        target.Nullable = f.NullBit >= 0;
        const auto it = flags.find(f.Name);
        if (it != flags.end() && trv::fields::IsAutoIncrement(f.Type, it->second.Flags)) {
          target.AutoIncrement = true;
          target.NextValue = it->second.NextValue;
          target.Step = it->second.Step;
        }
      }
    }
  }
  return w;
}

// The text writer (SDF, delimited, CSV) with the job's separators and dates.
std::unique_ptr<TASCIIAbstractPersistenceMechanism> MakeTextWriter(TZorvanTable& table, const TExportJob& job,
                                                                   const std::string& output) {
  auto w = std::make_unique<TASCIIAbstractPersistenceMechanism>();
  w->OutputFileName = output;
  w->IncludeFieldNames = job.IncludeFieldNames;
  w->SetDelimiter(DelimiterFromKeyword(job.Delimiter));
  w->SetSeparator(SeparatorFromKeyword(job.Separator));
  w->SetIncludeRowNumbers(job.IncludeRowNumbers);
  // DateFormat 1 selects style 1, any other value style 0.
  w->SetDateStyle(job.DateFormat == 1 ? 1 : 0);
  // CSV is written in UTF-8; the other text kinds keep the table's bytes.
  if (job.Format == efCSV) w->SetUtf8From(table.TextCodePage());
  return w;
}

// The memo columns' line breaks as `replacement`.
void ReplaceLineBreaks(std::vector<TConvFieldInfo>& page, const std::vector<int>& memo_columns,
                       const std::string& replacement) {
  // Each CR and each LF is replaced on its own, so "a\r\nb" with "," becomes "a,,b"; every index
  // must be a valid position in page.
  for (int column : memo_columns) {
    std::string& v = page[static_cast<size_t>(column)].Value;
    std::string out;
    out.reserve(v.size());
    for (char c : v) {
      if (c == '\n' || c == '\r') out += replacement;
      else out += c;
    }
    v.swap(out);
  }
}

TExportResult RunExportJob(TZorvanTable& table, const TExportJob& job, shell::Progress& progress,
                           const TExportCallbacks& callbacks) {
  TExportResult result;
  std::string output;
  // Refusal comes before anything is opened or changed; output is returned even when refused so
  // the caller can name the file.
  result.Error = RefusalOf(table, job, callbacks, output);
  result.Output = output;
  if (!result.Error.empty()) {
    result.Refused = true;
    return result;
  }

  // The writer and its field list.
  std::vector<TConvFieldInfo> page;
  std::vector<std::string> expressions;
  std::vector<int> memo_columns;
  // Columns follow the checked rows in order; Position is the column's index, and memo columns are
  // remembered by index for line-break replacement.
  for (const TExportRow& row : job.Rows) {
    if (!row.Checked) continue;
    TConvFieldInfo f;
    f.FieldName = row.FieldName;
    f.Position = static_cast<int32_t>(page.size());
    f.TypeLetter = row.TypeLetter;
    f.Width = row.Width;
    f.Decimals = row.Decimals;
    if (row.TypeLetter == 'M') memo_columns.push_back(static_cast<int>(page.size()));
    page.push_back(f);
    // Column i's expression is the trimmed expression, or the field name when blank.
    expressions.push_back(IsBlank(row.Expression) ? row.FieldName : Trim(row.Expression));
  }
  std::unique_ptr<TAbstractPersistenceMechanism> writer;
  TSYLKAbstractPersistenceMechanism* sylk = nullptr;
  // Dates use YYYYMMDD only when DateFormat is 1, else the current setting; a DBF overrides this
  // below.
  TDateStyle dates = job.DateFormat == 1 ? TDateStyle::YYYYMMDD : TDateStyle::CurrentSetting;
  if (job.Format == efSylk) {
    auto w = std::make_unique<TSYLKAbstractPersistenceMechanism>();
    w->OutputFileName = output;
    w->SetIncludeRowNumbers(job.IncludeRowNumbers);
    w->SetIncludeFieldNames(job.IncludeFieldNames);
    // The raw pointer keeps the SYLK footer call reachable after ownership moves into writer.
    sylk = w.get();
    writer = std::move(w);
  } else if (job.Format == efDbf) {
    writer = MakeDbfWriter(table, job, output, page);
    dates = TDateStyle::YYYYMMDD;  // a DBF takes a date's digits
  } else {
    writer = MakeTextWriter(table, job, output);
  }
  result.Encoding = ExportEncoding(table, job.Format);
  writer->SetOverwrite(job.Overwrite);
  // An empty replacement leaves line breaks as they are, since the loop then skips the
  // replacement.
  const std::string replacement =
      job.ReplaceMemoLineBreaks ? LineBreakReplacementFromKeyword(job.MemoLineBreakReplacement) : std::string();

  // Constructed before Connect, so the table's place is restored on every return path below.
  TablePlace place(table);
  try {
    writer->Connect();
  } catch (const std::exception& e) {
    // A failed Connect ends the run with the writer's message before progress starts.
    result.Error = e.what();
    return result;
  }
  TTableValueReader reader(table, dates);
  int32_t current_recno = 0;
  try {
    // Speed mode and read-ahead are switched on for the walk; TablePlace restores both afterwards.
    table.SetSpeedMode(true);
    // One pass forward: records read ahead need no re-reading while the run lasts.
    table.SetTurboRead(true);
    reader.Prepare(page, expressions);
    const std::string condition = Trim(job.ForExpression);
    // Total is every record in the table, and progress steps once per visited record whether or
    // not the FOR condition passes.
    result.Total = table.RecCount();
    progress.Start(0, result.Total, "One moment while exporting records...");
    TRecordWalker walker(table);
    walker.First();
    while (!walker.Eof()) {
      // The condition is evaluated on the walker's current record before it is read, so only
      // matching records are converted and written.
      if (condition.empty() || table.EvalLogical(condition)) {
        const std::string& raw = walker.Read();
        reader.Read(page, raw);
        if (!replacement.empty()) ReplaceLineBreaks(page, memo_columns, replacement);
        writer->WriteRecord(page);
        ++result.Exported;
      }
      walker.Next();
      ++result.Visited;
      progress.Step(1);
      if (callbacks.OnProgress) callbacks.OnProgress(result.Visited);
      // Cancellation is checked after each record; declining the confirmation continues the walk.
      if (progress.Cancelled()) {
        const bool stop = callbacks.ConfirmCancel ? callbacks.ConfirmCancel() : DefaultConfirmCancel();
        if (stop) {
          result.Cancelled = true;
          break;
        }
      }
    }
    // A cancelled run ends the walk and disconnects the writer the same way a finished one does.
    walker.End();
    // The SYLK footer is written after the last record and before the writer disconnects.
    if (sylk != nullptr) sylk->WriteSylkFooter(page);
    writer->Disconnect();
    result.Completed = !result.Cancelled;
  } catch (const std::exception& e) {
    try {
      // The record number is read only for the message; if reading it throws too, the message
      // names record 0.
      current_recno = table.RecNo();
    } catch (...) {
      // The record number only adds to the message of the failure being reported.
    }
    // On failure the writer is abandoned instead of disconnected, and Completed is false.
    writer->Abandon();
    result.Completed = false;
    result.Error = "Error while updating record # " + std::to_string(current_recno) + ": " + e.what();
  }
  progress.Finish();
  return result;
}

}  // namespace exchange
