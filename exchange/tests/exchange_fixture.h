// Tables with awkward values for the exchange tests, and the independent
// readers the exports are checked with.
#ifndef TABULIX_EXCHANGE_TESTS_EXCHANGE_FIXTURE_H_
#define TABULIX_EXCHANGE_TESTS_EXCHANGE_FIXTURE_H_

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "shell/table_ops.h"
#include "shell/tests/shell_fixture.h"
#include "tableaccess/table_info.h"

namespace exchange::testing {

using shell::testing::Hex;
using shell::testing::ReadBytes;
using shell::testing::RunCommand;
using tableaccess::TZorvanTable;
namespace fs = std::filesystem;

// One record of the awkward table.
struct Awkward {
  std::string name;   // C 20
  std::string city;   // C 15
  std::string amt;    // N 10.2 ("" blank)
  std::string qty;    // N 5 ("" blank)
  std::string born;   // D as YYYYMMDD ("" blank)
  std::string ok;     // L "T" / "F"
  std::string notes;  // M
};

// Built once on first call and returned by reference. The six rows mix commas, quotes, semicolons,
// pipes, tabs, CR LF and bare LF, markup characters, bytes above 0x7F, empty text, blank numbers
// and dates, and negative values, so every export format has to escape or encode something.
inline const std::vector<Awkward>& AwkwardRows() {
  static const std::vector<Awkward> rows = {
      {"Smith, John", "Oslo", "1234.50", "3", "19650412", "T", "first line\r\nsecond \"quoted\" line"},
      {"O'Neil \"Bud\"", "Z\xfcrich", "-17.25", "-4", "", "F", ""},
      {"semi;colon|bar~tilde", "K\x84ln \x94l", "", "", "20001231", "T", "tab\there; and\nLF only"},
      {"<b>&amp; tags</b>", "caf\xe9 \x80", "0.00", "0", "19991231", "F", "a > b & c < d"},
      {"", "", "-0.50", "99999", "19000101", "T", "\xe4\xf6\xfc \x84\x94\x9f"},
      {"tab\there", "line\r\nbreak", "99999.99", "12", "20240229", "F", "x"},
  };
  return rows;
}

// Builds on the shell engine fixture and uses its temporary folder dir_ and its Table() factory.
class ExchangeTest : public shell::testing::ShellEngineTest {
 protected:
  // A FoxPro table NAME C20, CITY C15, AMT N10.2, QTY N5, BORN D, OK L, NOTES M
  // holding `rows`.
  std::string MakeAwkwardTable(const std::string& file, const std::vector<Awkward>& rows,
                               tableaccess::TZorvanTableType type = tableaccess::ttTQFOX) {
    tableaccess::TTableInfo info;
    info.TableFileName = dir_ + file;
    // A Quenta table with DBT memos takes the dedicated driver code; every other type is mapped
    // through TableTypeCode.
    info.TableType =
        type == tableaccess::ttTQQTX_DBT ? tableaccess::kDriverQuentaDbt : tableaccess::TableTypeCode(type);
    tableaccess::AddFieldDef(info, "NAME", 'C', 'T', 0, 20);
    tableaccess::AddFieldDef(info, "CITY", 'C', 'T', 0, 15);
    tableaccess::AddFieldDef(info, "AMT", 'N', 'T', 2, 10);
    tableaccess::AddFieldDef(info, "QTY", 'N', 'T', 0, 5);
    tableaccess::AddFieldDef(info, "BORN", 'D', 'T', 0, 8);
    tableaccess::AddFieldDef(info, "OK", 'L', 'T', 0, 1);
    tableaccess::AddFieldDef(info, "NOTES", 'M', 'T', 0, 10);
    // A failed creation is recorded as a test failure, but the steps below still run.
    EXPECT_TRUE(shell::CreateTableFromInfo(info, info.TableFileName));
    auto t = Table(file, type);
    t->Open();
    // Rows are appended and posted in vector order, so record numbers follow the row order.
    for (const Awkward& r : rows) {
      t->Append();
      t->FieldByName("NAME")->SetAsString(r.name);
      t->FieldByName("CITY")->SetAsString(r.city);
      // An empty AMT, QTY or BORN skips its setter, so that field stays blank on the new record.
      // NAME, CITY and NOTES are set even when their text is empty.
      if (!r.amt.empty()) t->FieldByName("AMT")->SetAsString(r.amt);
      if (!r.qty.empty()) t->FieldByName("QTY")->SetAsString(r.qty);
      if (!r.born.empty()) t->FieldByName("BORN")->SetAsDateTime(rtl::DTOSToDate(r.born));
      // Only the exact text "T" gives true; any other value posts false.
      t->FieldByName("OK")->SetAsBoolean(r.ok == "T");
      t->FieldByName("NOTES")->SetAsString(r.notes);
      t->Post();
    }
    t->Close();
    // The table is closed before returning, and the caller gets the full path.
    return dir_ + file;
  }

  std::unique_ptr<TZorvanTable> OpenTable(const std::string& file,
                                          tableaccess::TZorvanTableType type = tableaccess::ttTQFOX) {
    auto t = Table(file, type);
    t->Open();
    return t;
  }

  // What the independent reader makes of an export (one line per row).
  static std::vector<std::string> PeerRows(const std::string& kind, const std::string& path) {
    // Runs the Python peer reader through the shell, passing the format kind and the quoted path,
    // and captures its standard output.
    std::string out = RunCommand("/usr/bin/python3 " + std::string(TABULIX_SOURCE_DIR) +
                                 "/exchange/tests/peers/read_export.py " + kind + " '" + path + "'");
    std::vector<std::string> rows;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) rows.push_back(line);
    return rows;
  }

  // Each value is hex-encoded and the results are joined with "|". This keeps a value containing
  // "|" or a line break from merging with its neighbours when rows are compared.
  static std::string Row(const std::vector<std::string>& values) {
    std::string line;
    for (size_t i = 0; i < values.size(); ++i) line += (i ? "|" : "") + Hex(values[i]);
    return line;
  }
};

}  // namespace exchange::testing

#endif  // TABULIX_EXCHANGE_TESTS_EXCHANGE_FIXTURE_H_
