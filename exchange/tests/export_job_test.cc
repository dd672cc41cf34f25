// The export writers and EXPORT ... WITH ... FOR jobs on a table of awkward
// values, read back by independent readers: python's csv module, python's
// html.parser, python3-dbf, and a SYLK grammar check of ours.
#include <gtest/gtest.h>

#include <map>
#include <fstream>
#include <sys/resource.h>

#include "exchange/export_job.h"
#include "exchange/export_writers.h"
#include "exchange/grid_export.h"
#include "exchange/import_export.h"
#include "exchange_fixture.h"
#include "rtl/codepage.h"
#include "rtl/format_settings.h"
#include "shell/engine_errors.h"
#include "shell/prompt_service.h"
#include "tableaccess/zorvan_env.h"

namespace exchange::testing {
namespace {

// ---- SYLK grammar -----------------------------------------------------------------

// Splits a record into fields at single ';' (";;" is a ';' of the text).
std::vector<std::string> SylkFields(const std::string& line) {
  // The vector starts with one empty field, so the record type always lands in fields[0] and a
  // line without any ';' still yields one field. For example, C;Y1;X2;K"a;;b" splits into C, Y1,
  // X2 and K"a;b".
  std::vector<std::string> fields(1);
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == ';') {
      // A doubled ';' adds a single ';' to the current field and skips its second half, so "a;;b"
      // stays one field "a;b" while "a;b" gives two. A trailing single ';' opens an empty last
      // field, which ParseSylk rejects in C records.
      if (i + 1 < line.size() && line[i + 1] == ';') {
        fields.back() += ';';
        ++i;
      } else {
        fields.emplace_back();
      }
    } else {
      fields.back() += line[i];
    }
  }
  return fields;
}

// Checks a SYLK file against the format's grammar and returns its cells
// (row, column) -> value; `error` names the first fault.
std::map<std::pair<int, int>, std::string> ParseSylk(const std::string& text, std::string& error) {
  // Keys are 1-based (row, column) pairs; a later C record for the same cell replaces the earlier
  // value.
  std::map<std::pair<int, int>, std::string> cells;
  std::vector<std::string> lines;
  size_t from = 0;
  // Every record, the last one included, must end in CR LF, or the whole text is refused. Empty
  // text yields no records and then fails the ID check below.
  while (from < text.size()) {
    size_t end = text.find("\r\n", from);
    if (end == std::string::npos) {
      error = "a record without CR LF";
      return cells;
    }
    lines.push_back(text.substr(from, end - from));
    from = end + 2;
  }
  // rfind with position 0 is a prefix test: the first record must start with "ID;".
  if (lines.empty() || lines.front().rfind("ID;", 0) != 0) {
    error = "the first record is not ID";
    return cells;
  }
  // The last record must be exactly "E", with no fields after it.
  if (lines.back() != "E") {
    error = "the last record is not E";
    return cells;
  }
  // row lives outside the record loop, so a C record without a Y field keeps the row of the
  // previous C record. col starts again at 0 for each record, so every C record must name its own
  // X.
  int row = 0;
  for (size_t n = 0; n < lines.size(); ++n) {
    const std::string& line = lines[n];
    for (unsigned char c : line) {
      // Any byte below 0x20 in any record is a fault, so tabs and stray CR or LF inside a value
      // fail the file. Bytes from 0x80 up pass.
      if (c < 0x20) {
        error = "a control character in record " + std::to_string(n + 1);
        return cells;
      }
    }
    std::vector<std::string> f = SylkFields(line);
    const std::string& type = f[0];
    // Only the first field, after splitting, decides the record type, and only these seven types
    // are accepted.
    if (type != "ID" && type != "P" && type != "F" && type != "B" && type != "O" && type != "C" && type != "E") {
      error = "unknown record type '" + type + "' in record " + std::to_string(n + 1);
      return cells;
    }
    // An E anywhere but the last record is refused; with the check above, a valid file has exactly
    // one E, at its end.
    if (type == "E" && n + 1 != lines.size()) {
      error = "E before the end";
      return cells;
    }
    // Only C records carry cells. The other accepted types are checked only for their type and for
    // control characters.
    if (type != "C") continue;
    int col = 0;
    bool has_value = false;
    std::string value;
    for (size_t k = 1; k < f.size(); ++k) {
      const std::string& field = f[k];
      // An empty field can only come from a single ';' at the end or between two others, because
      // ";;" is folded into the text.
      if (field.empty()) {
        error = "an empty field in record " + std::to_string(n + 1);
        return cells;
      }
      if (field[0] == 'X' || field[0] == 'Y') {
        const std::string digits = field.substr(1);
        // A coordinate must be digits only and at least 1: "X", "X0" and "X-1" all fail.
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos || std::stoi(digits) < 1) {
          error = "a bad coordinate in record " + std::to_string(n + 1);
          return cells;
        }
        (field[0] == 'X' ? col : row) = std::stoi(digits);
      } else if (field[0] == 'K') {
        // The text after K is the cell's value; a second K in the same record replaces the first.
        value = field.substr(1);
        // A quoted value must be at least two characters and end in a quote. The quotes are then
        // stripped and the inner text kept as it is, so K"a;;b" gives the cell a;b.
        if (!value.empty() && value[0] == '"') {
          if (value.size() < 2 || value.back() != '"') {
            error = "an unterminated string in record " + std::to_string(n + 1);
            return cells;
          }
          value = value.substr(1, value.size() - 2);
        } else {
          // An unquoted value must parse wholly as a strtod number: "12.5" passes, "12x" or "TRUE"
          // fails. strtod on "" leaves end at the terminator, so the explicit empty check is what
          // refuses a bare K.
          char* end = nullptr;
          std::strtod(value.c_str(), &end);
          if (value.empty() || *end != '\0') {
            error = "a bare value that is not a number in record " + std::to_string(n + 1) + ": " + value;
            return cells;
          }
        }
        has_value = true;
      }
    }
    // This is checked after all fields are read, so the order of Y, X and K within a record does
    // not matter.
    if (row < 1 || col < 1 || !has_value) {
      error = "a cell without row, column or value in record " + std::to_string(n + 1);
      return cells;
    }
    // Numbers are stored as their text, unchanged, so the tests can compare them with the source
    // values' text.
    cells[{row, col}] = value;
  }
  return cells;
}

// Gives the text a SYLK cell is expected to hold for a source value. Blanks and tabs are trimmed
// at both ends, each CR LF pair counts as one character, and every other byte below 0x20 becomes a
// blank. For example, "  a\r\nb\tc " gives "a b c".
std::string SylkExpected(std::string v) {
  size_t b = v.find_first_not_of(" \t");
  // When the value is all blanks or tabs, find_first_not_of returns npos and the result is the
  // empty string.
  v = b == std::string::npos ? std::string() : v.substr(b, v.find_last_not_of(" \t") - b + 1);
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    // At a CR followed by LF, i skips to the LF, which the next line turns into a single blank.
    if (v[i] == '\r' && i + 1 < v.size() && v[i + 1] == '\n') ++i;
    out += static_cast<unsigned char>(v[i]) < 0x20 ? ' ' : v[i];
  }
  return out;
}

// ---- The tests ----------------------------------------------------------------------

class ExportJobTest : public ExchangeTest {
 protected:
  // Builds a job from the table's BuildFieldRows rows, writing into the fixture's folder and never
  // opening the result. Tabbed text gets no delimiter and a tab separator, which JobFor sets here,
  // not the format.
  TExportJob JobFor(TZorvanTable& t, int format, const std::string& output) {
    TExportJob job;
    job.Rows = BuildFieldRows(t);
    job.Format = format;
    job.OutputFile = dir_ + output;
    job.OpenWhenCompleted = false;
    if (format == efTabbedText) {
      job.Delimiter = "None";
      job.Separator = "Tab";
    }
    return job;
  }
  // Runs a job without progress reporting. Overwrite prompts are answered with overwrite_answer_;
  // the lambda captures this, so a change between runs takes effect.
  TExportResult Run(TZorvanTable& t, const TExportJob& job) {
    shell::TNoProgress progress;
    TExportCallbacks callbacks;
    callbacks.ConfirmOverwrite = [this](const std::string&) { return overwrite_answer_; };
    return RunExportJob(t, job, progress, callbacks);
  }
  // This is true by default, so repeated runs to the same file replace it; the consent test sets
  // it to false for one run.
  bool overwrite_answer_ = true;
};

TEST_F(ExportJobTest, CsvAndTabbedTextReadBackByPythonCsv) {
  MakeAwkwardTable("awk.dbf", AwkwardRows());
  auto t = OpenTable("awk.dbf");
  const std::vector<std::string> header = {"NAME", "CITY", "AMT", "QTY", "BORN", "OK", "NOTES"};

  // CSV: delimiters doubled inside values, line breaks kept inside quotes, dates
  // as digits; the text in UTF-8 (the table's page is Windows-1252).
  TExportJob csv = JobFor(*t, efCSV, "out.csv");
  // DateFormat 1 writes dates as their digits, so the expected value is a.born exactly as stored,
  // in yyyymmdd form.
  csv.DateFormat = 1;
  TExportResult r = Run(*t, csv);
  ASSERT_TRUE(r.Completed) << r.Error;
  // Six records are exported; with the header line, the reader returns seven rows.
  EXPECT_EQ(r.Exported, 6);
  EXPECT_EQ(r.Encoding, "UTF-8");
  std::vector<std::string> rows = PeerRows("csv", dir_ + "out.csv");
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(rows[0], Row(header));
  // The CSV text is UTF-8 while the table's text is in its own page, so the three text columns
  // pass through AnsiToUtf8 before comparison; the other columns are compared as stored.
  auto utf8 = [](const std::string& v) { return rtl::AnsiToUtf8(v); };
  for (size_t i = 0; i < AwkwardRows().size(); ++i) {
    const Awkward& a = AwkwardRows()[i];
    EXPECT_EQ(rows[i + 1], Row({utf8(a.name), utf8(a.city), a.amt, a.qty, a.born, a.ok, utf8(a.notes)})) << "record " << i + 1;
  }

  // Tabbed text: no quotes, so tabs and line breaks inside values become blanks;
  // the header is separated by the chosen separator; dates in the current format.
  rtl::FormatSettings().ShortDateFormat = "dd.mm.yyyy";
  TExportJob tab = JobFor(*t, efTabbedText, "out.txt");
  r = Run(*t, tab);
  ASSERT_TRUE(r.Completed) << r.Error;
  rows = PeerRows("tab", dir_ + "out.txt");
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(rows[0], Row(header));
  // Tab, CR and LF each become one blank, so a CR LF inside a value becomes two blanks.
  auto flat = [](std::string v) {
    for (char& c : v) {
      if (c == '\t' || c == '\r' || c == '\n') c = ' ';
    }
    return v;
  };
  for (size_t i = 0; i < AwkwardRows().size(); ++i) {
    const Awkward& a = AwkwardRows()[i];
    // The yyyymmdd text is rearranged into dd.mm.yyyy; an empty date stays empty.
    const std::string date = a.born.empty() ? "" : a.born.substr(6, 2) + "." + a.born.substr(4, 2) + "." + a.born.substr(0, 4);
    EXPECT_EQ(rows[i + 1], Row({flat(a.name), flat(a.city), a.amt, a.qty, date, a.ok, flat(a.notes)})) << "record " << i + 1;
  }
}

TEST_F(ExportJobTest, RowNumbersAndSeparatorsInTheHeaderAndLines) {
  MakeAwkwardTable("awk.dbf", {AwkwardRows()[0], AwkwardRows()[3]});
  auto t = OpenTable("awk.dbf");
  TExportJob job = JobFor(*t, efText, "bar.txt");
  // Only CITY and QTY are written. The expected output has CITY before QTY, in the table's field
  // order rather than the order of these checks.
  for (TExportRow& row : job.Rows) row.Checked = row.FieldName == "QTY" || row.FieldName == "CITY";
  // The lowercase keyword "none" is accepted, and the separator " bar " is written as '|', as the
  // expected bytes show.
  job.Delimiter = "none";
  job.Separator = " bar ";
  job.IncludeRowNumbers = true;
  ASSERT_TRUE(Run(*t, job).Completed);
  // The row-number column "#" comes first, lines end in CR LF, and the second city is written as
  // its stored bytes, unquoted and unconverted.
  EXPECT_EQ(ReadBytes(dir_ + "bar.txt"), "#|CITY|QTY\r\n1|Oslo|3\r\n2|caf\xe9 \x80|0\r\n");
}

TEST_F(ExportJobTest, SylkFollowsItsGrammarWithAwkwardValuesAndWithoutRecords) {
  MakeAwkwardTable("awk.dbf", AwkwardRows());
  auto t = OpenTable("awk.dbf");
  // The same checks run with and without the row-number column.
  for (bool row_numbers : {false, true}) {
    SCOPED_TRACE(row_numbers ? "with row numbers" : "without row numbers");
    TExportJob job = JobFor(*t, efSylk, "out.slk");
    job.IncludeRowNumbers = row_numbers;
    job.DateFormat = 1;
    TExportResult r = Run(*t, job);
    ASSERT_TRUE(r.Completed) << r.Error;
    std::string error;
    auto cells = ParseSylk(ReadBytes(dir_ + "out.slk"), error);
    ASSERT_EQ(error, "");
    // With row numbers, column 1 holds the record number, so every data column shifts right by
    // one.
    const int c0 = row_numbers ? 1 : 0;
    const std::vector<std::string> names = {"NAME", "CITY", "AMT", "QTY", "BORN", "OK", "NOTES"};
    // Field names fill row 1; record i is expected in row i + 2.
    for (size_t k = 0; k < names.size(); ++k) EXPECT_EQ((cells[{1, int(k) + 1 + c0}]), names[k]);
    if (row_numbers) {
      EXPECT_EQ((cells[{1, 1}]), "#");
      // The row-number column has "#" in its header cell and numbers the first record 1.
      EXPECT_EQ((cells[{2, 1}]), "1");
    }
    for (size_t i = 0; i < AwkwardRows().size(); ++i) {
      const Awkward& a = AwkwardRows()[i];
      const std::vector<std::string> values = {a.name, a.city, a.amt, a.qty, a.born, a.ok, a.notes};
      for (size_t k = 0; k < values.size(); ++k) {
        // Every value, numbers included, is compared as text through SylkExpected. The writer must
        // therefore trim values, fold line breaks and blank out control characters.
        EXPECT_EQ((cells[{int(i) + 2, int(k) + 1 + c0}]), SylkExpected(values[k])) << "record " << i + 1 << " column " << k;
      }
    }
  }
  // No record: still a valid file that starts with its ID record.
  TExportJob none = JobFor(*t, efSylk, "none.slk");
  // ".F." never holds, so no record is written; the file must still parse, holding only its header
  // row.
  none.ForExpression = ".F.";
  TExportResult r = Run(*t, none);
  ASSERT_TRUE(r.Completed) << r.Error;
  EXPECT_EQ(r.Exported, 0);
  std::string error;
  auto cells = ParseSylk(ReadBytes(dir_ + "none.slk"), error);
  EXPECT_EQ(error, "");
  EXPECT_EQ((cells[{1, 1}]), "NAME");
}

TEST_F(ExportJobTest, DbfExportReadsTheSameThroughPythonDbf) {
  const std::string source = MakeAwkwardTable("awk.dbf", AwkwardRows());
  auto t = OpenTable("awk.dbf");
  TExportJob job = JobFor(*t, efDbf, "copy.dbf");
  job.TableType = 2;
  TExportResult r = Run(*t, job);
  ASSERT_TRUE(r.Completed) << r.Error;
  const std::string fields = "name city amt qty born ok notes";
  // PeerRead reads a table through python3-dbf; the copy must read exactly as the source does.
  const std::string want = shell::testing::PeerRead(source, fields);
  EXPECT_EQ(shell::testing::PeerRead(dir_ + "copy.dbf", fields), want);
  // This guards against an empty read of both files passing the comparison above.
  EXPECT_NE(want.find("Smith"), std::string::npos);

  // Appending (Overwrite off) adds the records to the existing table.
  job.Overwrite = false;
  r = Run(*t, job);
  ASSERT_TRUE(r.Completed) << r.Error;
  EXPECT_EQ(shell::testing::PeerRead(dir_ + "copy.dbf", fields), want + want);
}

// Every DBF written from a table carries the table's code-page mark (header
// byte 29) and memo kind, so that another reader decodes its accented text as
// it decodes the source's: EXPORT ... TYPE DBF, the simple export, the copy of
// the table and of its structure, a restructure.  A new table is marked with
// the code page the settings write (Windows CP1252 without OEM translation).
TEST_F(ExportJobTest, DbfOutputsKeepTheSourceCodePageAndMemoKind) {
  // Byte 29 of the DBF header holds the code-page mark; at() throws if the file is shorter than 30
  // bytes.
  auto byte29 = [](const std::string& path) { return static_cast<unsigned char>(ReadBytes(path).at(29)); };
  const std::string fields = "name city notes";
  // Runs a python reader over the file and the named fields, with stderr merged, so a failure's
  // text reaches the assertion. Its output starts with the code page it decoded with and holds the
  // values in hex.
  auto peer = [&](const std::string& path) {
    return RunCommand("/usr/bin/python3 " + std::string(TABULIX_SOURCE_DIR) +
                      "/exchange/tests/peers/read_dbf_codepage.py '" + path + "' " + fields + " 2>&1");
  };
  struct Case {
    tableaccess::TZorvanTableType type;
    int mark;           // set on the source; -1: as created
    unsigned char want; // the source's byte 29
    const char* codepage;
    const char* memo;   // the memo file's extension
  };
  // The first case checks what a freshly created TQFOX source carries; the others set the mark
  // themselves. Each case pairs a mark with the page the reader is expected to name.
  const Case cases[] = {
      {tableaccess::ttTQFOX, -1, 0x03, "cp1252", ".fpt"},
      {tableaccess::ttTQFOX, 0x03, 0x03, "cp1252", ".fpt"},
      {tableaccess::ttTQFOX, 0x01, 0x01, "cp437", ".fpt"},
      {tableaccess::ttTQNTX, 0x03, 0x03, "cp1252", ".dbt"},
      {tableaccess::ttTQQTX_DBT, 0x03, 0x03, "cp1252", ".dbt"},
      {tableaccess::ttTQQTX, 0x01, 0x01, "cp437", ".qmo"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string tag = std::to_string(++n);
    SCOPED_TRACE(tag);
    const std::string source = MakeAwkwardTable("src" + tag + ".dbf", AwkwardRows(), c.type);
    auto t = OpenTable("src" + tag + ".dbf", c.type);
    // A mark of -1 leaves the table as created.
    if (c.mark >= 0) t->SetCodePage(c.mark);
    EXPECT_EQ(t->CodePage(), c.want);
    // The mark must already be on disk in the source, so the equality checks below measure what
    // each output copies.
    ASSERT_EQ(byte29(source), c.want);
    // python3-dbf reads the Clipper and FoxPro flavours (not Quenta's signature).
    const bool readable = c.type == tableaccess::ttTQFOX || c.type == tableaccess::ttTQNTX;
    // For types the reader cannot open, want is just the page name, so the prefix check passes and
    // all peer comparisons are skipped.
    const std::string want = readable ? peer(source) : std::string(c.codepage);
    ASSERT_EQ(want.rfind(c.codepage, 0), 0u) << want;
    if (readable && c.want == 0x03) {
      // The accented records decode as the table's CP1252 text.
      EXPECT_NE(want.find(shell::testing::Hex("Z\xc3\xbcrich")), std::string::npos) << want;
      EXPECT_NE(want.find(shell::testing::Hex("caf\xc3\xa9 \xe2\x82\xac")), std::string::npos) << want;
    }

    // EXPORT ... TYPE DBF, every field.
    TExportJob job = JobFor(*t, efDbf, "exp" + tag + ".dbf");
    // TableTypeCode converts the engine's type to the code the job and the simple export take.
    job.TableType = tableaccess::TableTypeCode(c.type);
    TExportResult r = Run(*t, job);
    ASSERT_TRUE(r.Completed) << r.Error;
    // The simple export to a table, the copy of the table and of its structure.
    shell::TNoProgress progress;
    TExchangeOutcome o =
        RunExport(*t, dir_ + "simple" + tag + ".dbf", tableaccess::TableTypeCode(c.type), false, progress);
    ASSERT_TRUE(o.Ok) << o.Message;
    ASSERT_TRUE(t->CopyFile(dir_ + "copy" + tag + ".dbf"));
    ASSERT_TRUE(t->CopyStructure(dir_ + "empty" + tag + ".dbf"));
    // All four outputs must carry the source's byte 29 and a memo file with the extension this
    // type uses. The structure copy has no records, so it is not compared by the reader.
    for (const char* name : {"exp", "simple", "copy", "empty"}) {
      SCOPED_TRACE(name);
      const std::string path = dir_ + name + tag + ".dbf";
      EXPECT_EQ(byte29(path), c.want);
      EXPECT_TRUE(fs::exists(dir_ + name + tag + c.memo));
      if (readable && std::string(name) != "empty") {
        EXPECT_EQ(peer(path), want);
      }
    }
    // A restructure (one more field) keeps the mark too.
    tableaccess::TTableInfo info;
    info.TableType = tableaccess::TableTypeCode(c.type);
    for (const tableaccess::TFieldInfo& f : t->FieldInfos())
      tableaccess::AddFieldDef(info, f.Name, f.Type, 'T', f.Decimals, f.Width);
    tableaccess::AddFieldDef(info, "EXTRA", 'C', 'T', 0, 5);
    // The table is closed first because the restructure opens the same source file exclusively.
    t->Close();
    TZorvanTable restructured;
    restructured.SetTableName(source);
    restructured.SetTableType(c.type);
    restructured.SetExclusive(true);
    std::string error;
    ASSERT_TRUE(shell::RestructureTable(restructured, info, progress, &error)) << error;
    restructured.Close();
    // The source itself, now rewritten with the extra field, must still carry the mark and read as
    // before.
    EXPECT_EQ(byte29(source), c.want);
    if (readable) EXPECT_EQ(peer(source), want);
  }
  // A new table with no source takes the settings' code page.
  tableaccess::TTableInfo info;
  info.TableFileName = dir_ + "fresh.dbf";
  tableaccess::AddFieldDef(info, "NAME", 'C', 'T', 0, 10);
  ASSERT_TRUE(shell::CreateTableFromInfo(info, info.TableFileName));
  EXPECT_EQ(byte29(info.TableFileName), 0x03);
}

TEST_F(ExportJobTest, HtmlOfTheGridReadBackByHtmlParser) {
  MakeAwkwardTable("awk.dbf", AwkwardRows());
  auto t = OpenTable("awk.dbf");
  std::vector<TGridExportColumn> columns;
  // QTY and BORN are left out, so each HTML row holds five cells.
  for (const char* name : {"NAME", "CITY", "AMT", "OK", "NOTES"}) columns.push_back({name, "", 0});
  TGridExportSpec spec = QuickExportSpec(TQuickExportKind::Html, dir_ + "awk", false);
  // Controls, URL embedding and the record-number column are cleared, so the page's table holds
  // only the five chosen columns.
  spec.Options &= ~(esoAddControls | esoEmbedURL | esoShowRecordNo);
  shell::TNoProgress progress;
  TGridExportResult r = ExportDataSet(*t, columns, spec, progress);
  ASSERT_TRUE(r.Ok) << r.Error;
  EXPECT_EQ(r.Rows, 6);
  std::vector<std::string> rows = PeerRows("html", dir_ + "awk.html");
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(rows[0], Row({"NAME", "CITY", "AMT", "OK", "NOTES"}));
  int i = 0;
  // Expectations come from the table's own AsString values rather than the Awkward rows, so the
  // padding of fixed-width fields is part of each expected cell.
  for (t->First(); !t->Eof(); t->Next(), ++i) {
    // A CR that starts a CR LF pair is dropped and a lone CR becomes LF, so "a\r\nb\rc" is
    // expected back as "a\nb\nc".
    auto shown = [&](const char* field) {
      std::string v = t->FieldByName(field)->AsString(), out;
      for (size_t k = 0; k < v.size(); ++k) {
        if (v[k] == '\r' && k + 1 < v.size() && v[k + 1] == '\n') continue;
        out += v[k] == '\r' ? '\n' : v[k];
      }
      return out;
    };
    EXPECT_EQ(rows[i + 1], Row({shown("NAME"), shown("CITY"), shown("AMT"), shown("OK"), shown("NOTES")}))
        << "record " << i + 1;
  }
  const std::string html = ReadBytes(dir_ + "awk.html");
  // '<', '>' and '&' in a value are escaped, so an "&amp;" already in the stored text appears as
  // "&amp;amp;".
  EXPECT_NE(html.find("&lt;b&gt;&amp;amp; tags&lt;/b&gt;"), std::string::npos);
  // Apostrophes are written as &#39; and double quotes as &quot;.
  EXPECT_NE(html.find("O&#39;Neil &quot;Bud&quot;"), std::string::npos);
  // A browser shows the runs of blanks and the tabs of a value as stored
  // (the values above came back with them from the file).
  EXPECT_NE(html.find("td { white-space: pre-wrap; }"), std::string::npos);
}

TEST_F(ExportJobTest, HtmlIsUtf8ConvertedFromTheTablesCodePage) {
  struct Case {
    int mark;          // the table's code-page mark
    bool translate;    // the engine hands out ANSI
    std::string city;  // the bytes stored
    std::string want;  // UTF-8 in the page
  };
  // Each case gives a mark, whether the engine translates, the bytes stored in CITY and NOTES, and
  // the UTF-8 text the page must show for them.
  const Case cases[] = {
      {0x01, false, "Z\x81rich \x82t\x82 \xc4\xe1", "Z\u00fcrich \u00e9t\u00e9 \u2500\u00df"},
      {0x02, false, "Z\x81rich \x82t\x82 \xd5\x9d", "Z\u00fcrich \u00e9t\u00e9 \u0131\u00d8"},
      {0x03, false, "Z\xfcrich \xe9t\xe9 \x80", "Z\u00fcrich \u00e9t\u00e9 \u20ac"},
      {0x01, true, "Z\x81rich \x82t\x82", "Z\u00fcrich \u00e9t\u00e9"},
      // The pages of the national tables: Windows-1251, Mazovia, DOS 852, DOS 866.
      {0xC9, false, "\xE0\xEC\xE1 \xCD\xC8\xC8", "\u0430\u043c\u0431 \u041d\u0418\u0418"},
      {0xC9, true, "\xE0\xEC\xE1", "\u0430\u043c\u0431"},
      {0x69, false, "\x98\x86\x92\xA7", "\u015a\u0105\u0142\u017c"},
      {0x64, false, "\xA5\x88\xBE", "\u0105\u0142\u017c"},
      {0x65, false, "\xAC\xAE\xE1", "\u043c\u043e\u0441"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string tag = "oem" + std::to_string(++n);
    SCOPED_TRACE(tag);
    // The stored bytes go into both CITY and NOTES, so both the character field and the memo field
    // are converted.
    MakeAwkwardTable(tag + ".dbf", {{"x", c.city, "", "", "", "T", c.city}});
    auto t = OpenTable(tag + ".dbf");
    // The mark is set after the table is created and before any value is read or exported.
    t->SetCodePage(c.mark);
    ASSERT_EQ(t->CodePage(), c.mark);
    t->SetOEMTranslate(c.translate);
    t->First();
    // The stored value's padding comes back with it.
    const std::string padding(t->FieldByName("CITY")->AsString().size() -
                                  (c.translate ? rtl::OemToAnsi(c.city) : c.city).size(),
                              ' ');
    TGridExportSpec spec = QuickExportSpec(TQuickExportKind::Html, dir_ + tag, false);
    spec.Options &= ~esoShowRecordNo;
    // DataSetPage supplies the page the exporter converts from; without it, the page's text would
    // not follow the table's mark.
    spec.Page = DataSetPage(*t);
    shell::TNoProgress progress;
    TGridExportResult r = ExportDataSet(*t, {{"CITY", "", 0}, {"NOTES", "", 0}}, spec, progress);
    ASSERT_TRUE(r.Ok) << r.Error;
    // The page must declare UTF-8 so a browser decodes the converted text.
    EXPECT_NE(ReadBytes(dir_ + tag + ".html").find("<meta charset=\"utf-8\">"), std::string::npos);
    const std::vector<std::string> rows = PeerRows("html-utf8", dir_ + tag + ".html");
    // The reader returns the header row and the single record.
    ASSERT_EQ(rows.size(), 2u);
    // (Under translation the engine hands out the memo untranslated: only
    // the character field is checked then.)
    if (c.translate) EXPECT_EQ(rows[1].substr(0, rows[1].find('|')), Row({c.want + padding})) << rows[1];
    else EXPECT_EQ(rows[1], Row({c.want + padding, c.want})) << rows[1];
  }
}

// A table of 300 records to filter.
std::vector<Awkward> ManyRows() {
  std::vector<Awkward> rows;
  for (int i = 1; i <= 300; ++i) {
    Awkward a;
    a.name = "n" + std::to_string(i);
    // Every fourth record is in Oslo and the rest in Rome.
    a.city = i % 4 == 0 ? "Oslo" : "Rome";
    a.amt = std::to_string(i * 3 - 400) + ".25";
    // QTY ranges from -50 to 149, so no value exceeds 1000.
    a.qty = std::to_string((i * 37) % 200 - 50);
    a.born = std::to_string(1950 + i % 50) + "0" + std::to_string(1 + i % 9) + "15";
    a.ok = i % 3 == 0 ? "T" : "F";
    rows.push_back(a);
  }
  return rows;
}

TEST_F(ExportJobTest, ForConditionsAndWithExpressionsAgainstABruteForceFilter) {
  MakeAwkwardTable("many.dbf", ManyRows());
  auto t = OpenTable("many.dbf");
  struct Case {
    const char* condition;
    std::function<bool(const Awkward&)> keep;
  };
  const std::vector<Case> cases = {
      {"", [](const Awkward&) { return true; }},
      {"QTY > 20 .AND. OK", [](const Awkward& a) { return std::stoi(a.qty) > 20 && a.ok == "T"; }},
      {"CITY = 'Oslo' .OR. AMT < -300", [](const Awkward& a) { return a.city == "Oslo" || std::stod(a.amt) < -300; }},
      {"DTOS(BORN) >= '1990'", [](const Awkward& a) { return a.born >= "1990"; }},
      {"QTY > 1000", [](const Awkward&) { return false; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.condition);
    TExportJob job = JobFor(*t, efCSV, "for.csv");
    job.ForExpression = c.condition;
    // Without the header, the reader's rows are only the data, compared directly with want.
    job.IncludeFieldNames = false;
    for (TExportRow& row : job.Rows) {
      // Only three fields are written. The expected order NAME, CITY, QTY follows the table's
      // field order.
      row.Checked = row.FieldName == "NAME" || row.FieldName == "QTY" || row.FieldName == "CITY";
      // The WITH expressions replace the stored values: name "n4" becomes "N4!" and qty 98 becomes
      // 196.
      if (row.FieldName == "NAME") row.Expression = "TRIM(UPPER(NAME))+'!'";
      if (row.FieldName == "QTY") row.Expression = "QTY*2";
    }
    TExportResult r = Run(*t, job);
    ASSERT_TRUE(r.Completed) << r.Error;
    std::vector<std::string> want;
    for (const Awkward& a : ManyRows()) {
      if (!c.keep(a)) continue;
      std::string upper = a.name;
      // toupper is given an unsigned char, as it requires; the names are plain ASCII.
      for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      want.push_back(Row({upper + "!", a.city, std::to_string(std::stoi(a.qty) * 2)}));
    }
    EXPECT_EQ(r.Exported, static_cast<int64_t>(want.size()));
    // Visited counts every record tested against the condition, so it is 300 whatever the filter
    // keeps.
    EXPECT_EQ(r.Visited, 300);
    EXPECT_EQ(PeerRows("csv", dir_ + "for.csv"), want);
  }
}

TEST_F(ExportJobTest, TheSameJobRunTwiceWritesTheSameFile) {
  MakeAwkwardTable("many.dbf", ManyRows());
  auto t = OpenTable("many.dbf");
  // Each format writes to its own file, named with the format's number and extension.
  for (int format : {efText, efCSV, efTabbedText, efSylk, efDbf}) {
    SCOPED_TRACE(FormatName(format));
    TExportJob job = JobFor(*t, format, "job" + std::to_string(format) + FormatExtension(format));
    // The filter and row numbers are on, so the compared bytes include numbering of the filtered
    // records.
    job.ForExpression = "OK";
    job.IncludeRowNumbers = true;
    ASSERT_TRUE(Run(*t, job).Completed);
    const std::string first = ReadBytes(job.OutputFile);
    // A non-empty first file keeps the comparison from passing trivially.
    ASSERT_FALSE(first.empty());
    ASSERT_TRUE(Run(*t, job).Completed);
    // The second run replaces the file because overwrite_answer_ is true, and it must write the
    // same bytes; any content that varies between runs would fail this.
    EXPECT_EQ(ReadBytes(job.OutputFile), first);
  }
}

TEST_F(ExportJobTest, TheSourceTableIsNeverTheTargetWhateverTheSpelling) {
  const std::string source = MakeAwkwardTable("awk.dbf", AwkwardRows());
  fs::create_directories(dir_ + "sub");
  // The link points at the source table, so link.dbf is another name for it.
  fs::create_symlink(source, dir_ + "link.dbf");
  // Taken before the runs, so any file a refused run creates or changes shows up in the comparison
  // at the end.
  auto before = shell::testing::Snapshot(dir_);
  auto t = OpenTable("awk.dbf");
  for (int format : {efText, efCSV, efTabbedText, efSylk, efDbf}) {
    // Three spellings of the source: a detour through sub/.., a symbolic link, and the memo file's
    // name in another letter case.
    for (const std::string& name : {std::string("sub/../awk.dbf"), std::string("link.dbf"), std::string("./AWK.fpt")}) {
      // The memo spelling is tried only where AWK.fpt exists, that is, where the file system
      // matches it to the source's memo file.
      if (name == "./AWK.fpt" && !fs::exists(dir_ + "AWK.fpt")) continue;
      SCOPED_TRACE(FormatName(format) + " " + name);
      TExportJob job = JobFor(*t, format, name);
      TExportResult r = Run(*t, job);
      EXPECT_FALSE(r.Completed);
      EXPECT_TRUE(r.Refused);
      // Every format, text ones included, refuses with the same message.
      EXPECT_EQ(r.Error, "Target DBF name must be different than the Source DBF name");
    }
  }
  t->Close();
  // The snapshot is taken after closing, and the folder must hold exactly what it held before: no
  // output and no temporary files.
  EXPECT_EQ(shell::testing::Snapshot(dir_), before);
}

TEST_F(ExportJobTest, NoFileIsOverwrittenWithoutConsentAndErrorsAreNotSuccess) {
  MakeAwkwardTable("awk.dbf", AwkwardRows());
  auto t = OpenTable("awk.dbf");
  {
    // The stream is closed at the end of the block, so the file exists with its content before the
    // run.
    std::ofstream(dir_ + "keep.csv") << "precious";
  }
  TExportJob job = JobFor(*t, efCSV, "keep.csv");
  // Declining the overwrite prompt must refuse the run and leave the file as it was.
  overwrite_answer_ = false;
  TExportResult r = Run(*t, job);
  EXPECT_FALSE(r.Completed);
  EXPECT_TRUE(r.Refused);
  EXPECT_EQ(ReadBytes(dir_ + "keep.csv"), "precious");
  overwrite_answer_ = true;

  // A folder that does not exist: the writer's error, not success.
  job.OutputFile = dir_ + "missing/out.csv";
  r = Run(*t, job);
  EXPECT_FALSE(r.Completed);
  // The message names the full target path followed by the system's reason.
  EXPECT_EQ(r.Error, "Error connecting to ASCII file " + job.OutputFile + ": No such file or directory");

  // A value that does not fit the DBF target ends the run with the error;
  // a replaced target stays as it was.
  tableaccess::TTableInfo narrow;
  narrow.TableFileName = dir_ + "narrow.dbf";
  narrow.TableType = 2;
  tableaccess::AddFieldDef(narrow, "QTY", 'N', 'T', 0, 2);
  ASSERT_TRUE(shell::CreateTableFromInfo(narrow, narrow.TableFileName));
  TExportJob append = JobFor(*t, efDbf, "narrow.dbf");
  // Only QTY is written, and it is appended to the existing narrow table.
  for (TExportRow& row : append.Rows) row.Checked = row.FieldName == "QTY";
  append.Overwrite = false;
  r = Run(*t, append);
  EXPECT_FALSE(r.Completed);
  // The error names record 5 of the awkward table as the record that failed.
  EXPECT_NE(r.Error.find("Error while updating record # 5"), std::string::npos) << r.Error;
  EXPECT_NE(r.Error.find("does not fit"), std::string::npos) << r.Error;

  // Quick-test failures stop the run before anything is written.
  TExportJob bad = JobFor(*t, efCSV, "bad.csv");
  // An incomplete expression fails the quick test before anything is written.
  bad.Rows[0].Expression = "NAME +";
  r = Run(*t, bad);
  EXPECT_EQ(r.Error, "FAILED: Invalid Expression for FIELD NAME...");
  // A numeric expression in the character field NAME is refused as a type mismatch.
  bad.Rows[0].Expression = "QTY";
  r = Run(*t, bad);
  EXPECT_EQ(r.Error, "FAILED: MisMatch type of WITH Expression for FIELD NAME...");
  bad = JobFor(*t, efCSV, "bad.csv");
  // The FOR expression must be logical; NAME is a character field, so it is refused.
  bad.ForExpression = "NAME";
  EXPECT_EQ(Run(*t, bad).Error, "FAILED: Invalid FOR Expression.");
  // With no field checked, the run is refused before the file is opened.
  for (TExportRow& row : bad.Rows) row.Checked = false;
  EXPECT_EQ(Run(*t, bad).Error, "FAILED: NO Fields have been selected...");
  // None of the four refused runs created the target file.
  EXPECT_FALSE(fs::exists(dir_ + "bad.csv"));
}

// One message per failure, with its reason: an EXPORT to DBF that meets a
// full disk (a file-size limit in a child process, with the program's engine
// handler installed) shows no engine box before the export's own message, and
// that message names the engine's reason once; a target folder that takes no
// file says why.
TEST_F(ExportJobTest, FailuresAreToldOnceWithTheirReason) {
  // A 3000-record FoxPro table, large enough for its copy to pass the size limit below.
  MakeSampleTable("BIG.DBF", tableaccess::ttTQFOX, 3000, false);
  // The lambda runs in a child process and its return value comes back as code. 0 means pass; 2
  // means the run completed, 10 + n means n prompts were shown, 3 means the engine's reason is
  // missing from the message, 5 that it appears twice, and 6 that the message holds a CR.
  const int code = shell::testing::RunWithFileSizeLimit(RLIM_INFINITY, [&] {
    // The module, environment and handler are built inside the child, so the handler that reports
    // engine errors is the one installed for this run.
    db::TDataModule module;
    auto* env = new tableaccess::TZorvanEnv(&module);
    shell::InstallEngineErrorHandler(*env);
    shell::TScriptedPromptService prompts;
    // While the scope lives, prompts go to the scripted service, which records their texts so they
    // can be counted instead of shown.
    shell::TPromptServiceScope scope(prompts);
    auto t = OpenTable("BIG.DBF");
    TExportJob job = JobFor(*t, efDbf, "out.dbf");
    // The limit of 65536 bytes is set after the table is opened and just before the run, so only
    // the export's writes meet it.
    rlimit limit{64 * 1024, 64 * 1024};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const TExportResult r = Run(*t, job);
    // The child's memory is not visible to the parent, so the message is passed through a file and
    // printed when the code is not 0.
    std::ofstream(dir_ + "failure.txt") << r.Error;
    if (r.Completed) return 2;
    if (!prompts.Texts().empty()) return 10 + static_cast<int>(prompts.Texts().size());
    const std::string reason = shell::LastEngineError().message;
    if (reason.empty() || r.Error.find(reason) == std::string::npos) return 3;
    // A second search starting one past the first match finds any repeat of the reason.
    if (r.Error.find(reason, r.Error.find(reason) + 1) != std::string::npos) return 5;
    if (r.Error.find('\r') != std::string::npos) return 6;
    return 0;
  });
  std::ifstream in(dir_ + "failure.txt");
  const std::string failure((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(code, 0) << failure;
  EXPECT_NE(failure.find("Error while Writing Record: "), std::string::npos) << failure;

  // A folder nobody may write into (a child without the rights a root test
  // run has is not needed: the folder is a file's name).
  std::ofstream(dir_ + "plainfile") << "x";
  auto t = OpenTable("BIG.DBF");
  TExportJob csv = JobFor(*t, efCSV, "plainfile/out.csv");
  const TExportResult r = Run(*t, csv);
  EXPECT_FALSE(r.Completed);
  EXPECT_EQ(r.Error, "Error connecting to ASCII file " + csv.OutputFile + ": Not a directory");
}

TEST_F(ExportJobTest, CancelKeepsWhatWasWrittenAndPutsTheRecordBack) {
  MakeAwkwardTable("many.dbf", ManyRows());
  auto t = OpenTable("many.dbf");
  // Record 17 is current before the run and must be current again afterwards.
  t->SetRecNo(17);
  // The progress stub adds up the steps and reports a cancel exactly when the total is 50; the
  // test expects one step per exported record.
  struct CancelAt : shell::Progress {
    int64_t steps = 0;
    void Step(int64_t d) override { steps += d; }
    bool Cancelled() override { return steps == 50; }
  } progress;
  TExportJob job = JobFor(*t, efCSV, "part.csv");
  job.IncludeFieldNames = false;
  TExportCallbacks callbacks;
  // The confirmation accepts the cancel, so the run stops rather than continuing.
  callbacks.ConfirmCancel = [] { return true; };
  TExportResult r = RunExportJob(*t, job, progress, callbacks);
  EXPECT_TRUE(r.Cancelled);
  EXPECT_FALSE(r.Completed);
  // The 50 records written before the cancel stay in the file.
  EXPECT_EQ(r.Exported, 50);
  EXPECT_EQ(PeerRows("csv", dir_ + "part.csv").size(), 50u);
  EXPECT_EQ(t->RecNo(), 17);
  // The status line says that the run was cancelled and what it wrote; a
  // whole run names the table's record count; both name the code page.
  EXPECT_EQ(CompletionText(r, 7), "Export cancelled: 50 records with 7 fields each were written. Text in UTF-8.");
  job.OutputFile = dir_ + "whole.csv";
  shell::TNoProgress whole;
  // The same job, now to another file and with a progress that never cancels, writes all 300
  // records.
  r = RunExportJob(*t, job, whole, callbacks);
  ASSERT_TRUE(r.Completed);
  EXPECT_EQ(CompletionText(r, 7), "Successfully Completed Export of 300 records with 7 fields each. Text in UTF-8.");
}

TEST(TextWriter, DelimitersAndSeparatorsAsTheFormatNeeds) {
  // The folder name carries the process id, so parallel test runs do not share it.
  const std::string dir = (fs::temp_directory_path() / ("tabulix-writer-" + std::to_string(::getpid()))).string() + "/";
  fs::create_directories(dir);
  struct Case {
    const char* delimiter;
    const char* separator;
    bool row_numbers;
    int date_style;
    const char* want;
  };
  // Quotes inside a quoted value are doubled. Row numbers are quoted like text, while date style 1
  // writes dates as bare digits. Separator None joins the values directly but puts a blank between
  // the header names. A tab inside a value becomes a blank.
  const Case cases[] = {
      {"Double Quote", "Comma", false, 0, "\"A\",\"D\"\r\n\"x\"\"y, z\",\"1/2/2000\"\r\n"},
      {"Single Quote", "Bar", true, 1, "'#'|'A'|'D'\r\n'1'|'it''s|x'|20000102\r\n"},
      {"None", "None", false, 0, "A D\r\nab1/2/2000\r\n"},
      {"None", "Tab", false, 1, "A\tD\r\nline one\t20000102\r\n"},
  };
  const std::vector<std::string> values[] = {{"x\"y, z", "1/2/2000"}, {"it's|x", "20000102"}, {"ab", "1/2/2000"},
                                             {"line\tone", "20000102"}};
  for (size_t k = 0; k < std::size(cases); ++k) {
    SCOPED_TRACE(k);
    // A new writer per case replaces the same file each time.
    TASCIIAbstractPersistenceMechanism w;
    w.OutputFileName = dir + "w.txt";
    w.SetDelimiter(DelimiterFromKeyword(cases[k].delimiter));
    w.SetSeparator(SeparatorFromKeyword(cases[k].separator));
    w.SetIncludeRowNumbers(cases[k].row_numbers);
    w.SetDateStyle(cases[k].date_style);
    // Connect, WriteRecord and Disconnect are called in this order; the header line is written
    // together with the first record.
    w.Connect();
    std::vector<TConvFieldInfo> page(2);
    page[0].FieldName = "A";
    page[1].FieldName = "D";
    // TypeLetter 'D' marks the column as a date, which the date style applies to; column A keeps
    // the default type.
    page[1].TypeLetter = 'D';
    page[0].Value = values[k][0];
    page[1].Value = values[k][1];
    w.WriteRecord(page);
    w.Disconnect();
    EXPECT_EQ(ReadBytes(dir + "w.txt"), cases[k].want);
  }
  // A writer dropped before Disconnect leaves the file it would replace alone.
  {
    TASCIIAbstractPersistenceMechanism w;
    w.OutputFileName = dir + "w.txt";
    w.Connect();
    std::vector<TConvFieldInfo> page(1);
    page[0].FieldName = "A";
    w.WriteRecord(page);
  }
  EXPECT_EQ(ReadBytes(dir + "w.txt"), cases[3].want);
  EXPECT_EQ(shell::testing::FileNames(dir).size(), 1u);
  fs::remove_all(dir);
}

TEST(ExportJobRows, ASavedJobRestoresOnlyItsOwnRows) {
  // The last two members of each row are its Checked flag and its Expression, as the assertions
  // below read them.
  std::vector<TExportRow> rows = {{"NAME", 'C', 20, 0, true, "NAME"}, {"QTY", 'N', 5, 0, true, "QTY"}};
  shell::TFieldExprList list = {{"UMR", 1, "NAME", "UPPER(NAME)"}, {"UMR", 0, "QTY", "QTY+1"}};
  // Another form's entries change nothing.
  RestoreFieldRows(rows, list);
  EXPECT_TRUE(rows[0].Checked);
  EXPECT_EQ(rows[0].Expression, "NAME");
  EXPECT_TRUE(rows[1].Checked);
  EXPECT_EQ(rows[1].Expression, "QTY");
  // Its own entries come back; the other form's stay in the list.
  rows[1].Checked = false;
  rows[0].Expression = "TRIM(NAME)";
  // Saving keeps the two "UMR" entries at the front of the list and appends one entry per row,
  // four in all.
  SaveFieldRows(rows, list);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].Kind, "UMR");
  // The new rows start with empty expressions, so what the restore brings back comes only from the
  // saved entries: QTY unchecked, but its expression still "QTY".
  std::vector<TExportRow> again = {{"NAME", 'C', 20, 0, true, ""}, {"QTY", 'N', 5, 0, true, ""}};
  RestoreFieldRows(again, list);
  EXPECT_EQ(again[0].Expression, "TRIM(NAME)");
  EXPECT_FALSE(again[1].Checked);
  EXPECT_EQ(again[1].Expression, "QTY");
}

TEST(ExportJobText, CommandPreviewAndKeywords) {
  TExportJob job;
  job.Rows = {{"NAME", 'C', 20, 0, true, "NAME"}, {"CITY", 'C', 20, 0, true, "CITY"}, {"X", 'N', 2, 0, false, "X"}};
  job.OutputFile = "/data/CUST.TXT";
  // The default job names a Double Quote delimiter, a Comma separator and TYPE TEXT. The unchecked
  // X is left out, the last WITH line has no comma, and lines are joined with CR LF.
  EXPECT_EQ(CommandText(job),
            "EXPORT \r\n  'NAME' WITH NAME,\r\n  'CITY' WITH CITY\r\nDELIMITED WITH Double Quote\r\nSEPARATED WITH Comma"
            "\r\nFOR all records.\r\nOPTIONS [IncludeFieldNames,OverWriteFile,OpenUponCompletion]"
            "\r\nOUTPUT TO FILE /data/CUST.TXT\r\nTYPE TEXT");
  // For SYLK, the DELIMITED and SEPARATED lines are left out, the FOR line shows the expression,
  // and an empty output file is shown as "?".
  job.Format = efSylk;
  job.IncludeRowNumbers = true;
  job.ForExpression = "OK";
  job.OutputFile.clear();
  EXPECT_EQ(CommandText(job),
            "EXPORT \r\n  'NAME' WITH NAME,\r\n  'CITY' WITH CITY\r\nFOR OK"
            "\r\nOPTIONS [IncludeFieldNames,IncludeRowNumbers,OverWriteFile,OpenUponCompletion]"
            "\r\nOUTPUT TO FILE ?\r\nTYPE SYLK (EXCEL)");
  // Keywords are trimmed and matched without regard to case, so " tab " becomes a tab character.
  // An unknown keyword comes back in upper case, as "x" gives "X".
  EXPECT_EQ(DelimiterFromKeyword(" tab "), "\t");
  EXPECT_EQ(DelimiterFromKeyword("x"), "X");
  // SeparatorFromKeyword does not map "Single Quote" to a character; it returns the keyword in
  // upper case.
  EXPECT_EQ(SeparatorFromKeyword("Single Quote"), "SINGLE QUOTE");
  EXPECT_EQ(LineBreakReplacementFromKeyword("bar"), "|");
  // Format 1 is CSV; a number outside the known formats gives "UNKNOWN".
  EXPECT_EQ(FormatName(1), "CSV ( Comma Delimited)");
  EXPECT_EQ(FormatName(9), "UNKNOWN");
  // The extension is replaced with the format's own, in upper case.
  EXPECT_EQ(WithFormatExtension("/d/a.TXT", efSylk), "/d/a.SLK");
  // Asking for instance 7 throws EExportError.
  EXPECT_THROW(TConvDataPage::AccessInstance(7), EExportError);
}

// EXPORT ... WITH of a Windows-1251 table: CSV in UTF-8, the other text kinds
// in the table's page, a DBF with the source's page and mark (python3-dbf
// reads it in cp1251); the status line names what was written.
TEST_F(ExportJobTest, ATablesCodePageInEveryKindOfExport) {
  const std::string name = "\xE0\xEC\xE1\xF3\xEB\xE0\xF2\xEE\xF0\xED\xEE";  // амбулаторно
  MakeAwkwardTable("ru.dbf", {{name, "\xCD\xC8\xC8", "1.00", "1", "20240101", "T", "x"}});
  auto t = OpenTable("ru.dbf");
  // Mark 0xC9 makes the table's text page 1251, which the assertion checks before any export.
  t->SetCodePage(0xC9);
  ASSERT_EQ(t->TextCodePage(), 1251);
  t->First();
  struct Case {
    int format;
    const char* file;
    const char* encoding;
  };
  const Case cases[] = {
      {efCSV, "ru.csv", "UTF-8"},
      {efTabbedText, "ru.txt", "Windows-1251"},
      {efDbf, "ru_copy.dbf", "Windows-1251 (code-page mark 0xC9)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TExportJob job = JobFor(*t, c.format, c.file);
    // Dates are written as digits in every case, keeping the text kinds comparable.
    job.DateFormat = 1;
    TExportResult r = Run(*t, job);
    ASSERT_TRUE(r.Completed) << r.Error;
    EXPECT_EQ(r.Encoding, c.encoding);
    // The status line must name the same encoding the result reports.
    EXPECT_NE(CompletionText(r, 7).find(std::string(" Text in ") + c.encoding + "."), std::string::npos);
    const std::string bytes = ReadBytes(dir_ + c.file);
    if (c.format == efCSV) {
      // The CSV holds the name quoted and converted to UTF-8.
      EXPECT_NE(bytes.find("\"\u0430\u043c\u0431\u0443\u043b\u0430\u0442\u043e\u0440\u043d\u043e"), std::string::npos) << bytes;
    } else if (c.format == efTabbedText) {
      // The tabbed text keeps the name's stored bytes unconverted.
      EXPECT_NE(bytes.find(name), std::string::npos);
    } else {
      // The DBF keeps the source's mark 0xC9 in byte 29.
      EXPECT_EQ(static_cast<unsigned char>(bytes.at(29)), 0xC9);
      const std::string peer =
          RunCommand("/usr/bin/python3 " + std::string(TABULIX_SOURCE_DIR) + "/tableaccess/tests/dbf_values.py " + dir_ + c.file);
      EXPECT_EQ(peer.rfind("\u0430\u043c\u0431\u0443\u043b\u0430\u0442\u043e\u0440\u043d\u043e|\u041d\u0418\u0418|", 0), 0u)
          << peer;
    }
  }
}

}  // namespace
}  // namespace exchange::testing
