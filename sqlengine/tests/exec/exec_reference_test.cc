// Statements over the reference tables (written by an independent xBase
// implementation): results checked against the reference CSV, and the roads
// the executor takes to read faster (index joins, hash joins, WHERE narrowing
// through the engine) checked against the plain scan.
#include <fstream>
#include <map>
#include <sstream>

#include "exec_fixture.h"

namespace sqlengine::testing {
namespace {

using CsvRow = std::map<std::string, std::string>;

std::vector<CsvRow> ReadCsv(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::vector<std::string> header;
  std::vector<CsvRow> rows;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> cells;
    std::string cell;
    bool quoted = false;
    for (char c : line) {
      if (c == '"') {
        quoted = !quoted;
      } else if (c == ',' && !quoted) {
        cells.push_back(cell);
        cell.clear();
      } else {
        cell += c;
      }
    }
    cells.push_back(cell);
    if (header.empty()) {
      header = cells;
      continue;
    }
    CsvRow row;
    for (size_t i = 0; i < header.size() && i < cells.size(); ++i) row[header[i]] = cells[i];
    rows.push_back(row);
  }
  return rows;
}

std::string TrimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

class ReferenceTest : public ExecTest {
 protected:
  void SetUp() override {
    ExecTest::SetUp();
    cdx_ = Reference("CUSTCDX", tableaccess::ttTQFOX);
    ntx_ = Reference("CUSTNTX", tableaccess::ttTQNTX);
    ntx_->SetExtraIndexes({"CNAGE.ntx", "CNNAME.ntx"});
    csv_ = ReadCsv(FixtureDir() + "/CUSTCDX.csv");
  }
  tableaccess::TZorvanTable* cdx_ = nullptr;
  tableaccess::TZorvanTable* ntx_ = nullptr;
  std::vector<CsvRow> csv_;
};

TEST_F(ReferenceTest, CountsAndGroupsMatchTheReferenceRows) {
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM CUSTCDX"), (std::vector<std::string>{std::to_string(csv_.size())}));
  std::map<std::string, int> by_city;
  std::map<std::string, double> amount_by_active;
  for (const CsvRow& r : csv_) {
    ++by_city[TrimRight(r.at("CITY"))];
    amount_by_active[r.at("ACTIVE")] += std::stod(r.at("AMOUNT"));
  }
  std::vector<std::string> expected;
  for (const auto& [city, n] : by_city) expected.push_back(city + "|" + std::to_string(n));
  EXPECT_EQ(Joined(Rows("SELECT CITY, COUNT(*) FROM CUSTCDX GROUP BY CITY")), Joined(expected));
  std::vector<std::string> sums = Rows("SELECT ACTIVE, SUM(AMOUNT) FROM CUSTCDX GROUP BY ACTIVE");
  ASSERT_EQ(sums.size(), 2u);
  EXPECT_NEAR(std::stod(sums[0].substr(2)), amount_by_active["F"], 1e-6);
  EXPECT_NEAR(std::stod(sums[1].substr(2)), amount_by_active["T"], 1e-6);
}

TEST_F(ReferenceTest, IndexAndHashJoinsGiveTheNestedLoopsRows) {
  // AGE has a plain tag in the compound index and an NTX file; the same join
  // written with two comparisons has no equality key and runs as the nested
  // loop: same rows, same order.
  for (const char* table : {"CUSTCDX", "CUSTNTX"}) {
    std::string inner(table);
    std::string keyed = "SELECT O.ID, I.ID FROM CUSTNTX O JOIN " + inner + " I ON O.AGE = I.AGE WHERE O.ID < 40";
    std::string looped = "SELECT O.ID, I.ID FROM CUSTNTX O JOIN " + inner +
                         " I ON O.AGE >= I.AGE AND O.AGE <= I.AGE WHERE O.ID < 40";
    std::vector<std::string> a = Rows(keyed);
    EXPECT_GT(a.size(), 39u) << table;
    EXPECT_EQ(a, Rows(looped)) << table;
  }
  // NAME's only plain index has a condition (active records): it must not
  // narrow the join.
  std::vector<std::string> by_name = Rows("SELECT O.ID, I.ID FROM CUSTNTX O JOIN CUSTCDX I ON O.NAME = I.NAME");
  EXPECT_EQ(by_name, Rows("SELECT O.ID, I.ID FROM CUSTNTX O JOIN CUSTCDX I ON O.NAME >= I.NAME AND "
                          "O.NAME <= I.NAME"));
  // LEFT JOIN through a key keeps the unmatched rows.
  std::vector<std::string> left =
      Rows("SELECT O.ID, I.ID FROM CUSTNTX O LEFT JOIN CUSTCDX I ON O.AGE = I.AGE AND O.ID < I.ID");
  EXPECT_EQ(left, Rows("SELECT O.ID, I.ID FROM CUSTNTX O LEFT JOIN CUSTCDX I ON O.AGE >= I.AGE AND "
                       "O.AGE <= I.AGE AND O.ID < I.ID"));
  EXPECT_NE(Joined(left).find("|NULL\n"), std::string::npos);
  // RIGHT JOIN is the LEFT JOIN read from the other side, through the same index.
  EXPECT_EQ(Rows("SELECT O.ID, I.ID FROM CUSTCDX I RIGHT JOIN CUSTNTX O ON I.AGE = O.AGE AND I.ID > O.ID"),
            Rows("SELECT O.ID, I.ID FROM CUSTNTX O LEFT JOIN CUSTCDX I ON O.AGE = I.AGE AND O.ID < I.ID"));
}

TEST_F(ReferenceTest, EqualityThroughAPlainIndexGivesTheScansRowsInRecordOrder) {
  // AGE = constant reads the key's records off the AGE index (a tag of the
  // compound index, an NTX file); AGE + 0 = constant cannot use it and scans.
  for (const char* table : {"CUSTCDX", "CUSTNTX"}) {
    size_t found = 0;
    for (const char* age : {"47", "15", "33", "0", "999"}) {
      const std::string from = std::string(" FROM ") + table + " WHERE AGE";
      std::vector<std::string> indexed = Rows("SELECT ID, NAME, AMOUNT" + from + " = " + age);
      EXPECT_EQ(indexed, Rows("SELECT ID, NAME, AMOUNT" + from + " + 0 = " + age)) << table << " " << age;
      found += indexed.size();
    }
    EXPECT_GT(found, 1u) << table;
  }
}

TEST_F(ReferenceTest, WhereNarrowedThroughTheEngineKeepsEveryRow) {
  const char* statements[] = {
      "SELECT ID FROM CUSTCDX WHERE AGE = 47",
      "SELECT ID FROM CUSTCDX WHERE AGE >= 20 AND AGE < 30 AND CITY <> 'Oslo'",
      "SELECT ID FROM CUSTCDX WHERE NAME > 'hugo' AND NAME <= 'hugo O'",
      "SELECT ID FROM CUSTCDX WHERE CITY = 'Oslo' AND AMOUNT > 0",
      "SELECT ID FROM CUSTCDX WHERE BORN BETWEEN #1/1/1970# AND #12/31/1979#",
      "SELECT ID FROM CUSTNTX WHERE AGE BETWEEN 10 AND 12 OR ID = 7",
  };
  for (const char* sql : statements) {
    Query().SetWhereOptimizeMethod(omSetFilter);
    std::vector<std::string> narrowed = Rows(sql);
    Query().SetWhereOptimizeMethod(omNone);
    EXPECT_EQ(narrowed, Rows(sql)) << sql;
    EXPECT_FALSE(narrowed.empty()) << sql;
  }
}

TEST_F(ReferenceTest, ChangesThroughAnIndexedWhereCountTheirRecords) {
  int aged = 0, kept = 0;
  for (const CsvRow& r : csv_) {
    aged += r.at("AGE") == "47" ? 1 : 0;
    kept += r.at("AGE") != "47" && r.at("DELETED") == "F" ? 1 : 0;
  }
  ASSERT_GT(aged, 0);
  EXPECT_EQ(Exec("UPDATE CUSTCDX SET CITY = 'Moved' WHERE AGE = 47"), aged);
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM CUSTCDX WHERE CITY = 'Moved'"),
            (std::vector<std::string>{std::to_string(aged)}));
  EXPECT_EQ(Exec("DELETE FROM CUSTCDX WHERE AGE = 47"), aged);
  tableaccess::LocalEngine().SetDeleted(1);
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM CUSTCDX WHERE AGE = 47"), (std::vector<std::string>{"0"}));
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM CUSTCDX"), (std::vector<std::string>{std::to_string(kept)}));
  tableaccess::LocalEngine().SetDeleted(0);
}

TEST_F(ReferenceTest, MemoColumnsKeepTheirRecordAndReadTheirText) {
  TNimbra& q = Query();
  q.SetSQLText("SELECT ID, NOTES FROM CUSTCDX WHERE ID <= 3 ORDER BY ID DESC");
  q.Open();
  std::vector<std::string> lengths;
  for (q.First(); !q.Eof(); q.Next()) {
    std::unique_ptr<db::TBlobStream> blob = q.CreateBlobStream(q.FieldByName("NOTES"), db::bmRead);
    lengths.push_back(std::to_string(blob->Size()));
  }
  q.Close();
  std::vector<std::string> expected;
  for (int id = 3; id >= 1; --id) {
    const std::string& notes = csv_[static_cast<size_t>(id - 1)].at("NOTES");
    expected.push_back(notes.substr(0, notes.find(':')));
  }
  EXPECT_EQ(lengths, expected);
}

}  // namespace
}  // namespace sqlengine::testing
