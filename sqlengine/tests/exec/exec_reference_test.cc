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


// Memo fields in expressions are no text: a comparison, LIKE or a text
// function of a memo reads an empty text, IS NULL tells a memo without
// content.  The raw road over the engine's records (local tables, and the
// server, which runs statements over its local tables) and the framework's
// road (a filtered table) give the same rows for every statement.
TEST_F(ReferenceTest, MemoFieldsReadTheSameInExpressionsOnEitherRoad) {
  for (tableaccess::TZorvanTable* table : {cdx_, ntx_}) {
    const std::string name = table == cdx_ ? "CUSTCDX" : "CUSTNTX";
    // A memo's own text, as the result column reads it.
    std::vector<std::string> first = Rows("SELECT NOTES FROM " + name + " WHERE ID = 1");
    ASSERT_EQ(first.size(), 1u) << name;
    ASSERT_FALSE(first[0].empty()) << name;
    const std::string text = first[0].substr(0, 20);
    const std::vector<std::string> statements = {
        "SELECT COUNT(*) FROM " + name + " WHERE NOTES = '" + text + "'",
        "SELECT COUNT(*) FROM " + name + " WHERE NOTES LIKE '%" + text.substr(0, 5) + "%'",
        "SELECT COUNT(*) FROM " + name + " WHERE NOTES = ''",
        "SELECT COUNT(*) FROM " + name + " WHERE NOTES IS NULL",
        "SELECT COUNT(*) FROM " + name + " WHERE NOTES IS NOT NULL",
        "SELECT ID, UPPER(NOTES), LENGTH(NOTES), SUBSTRING(NOTES FROM 1 FOR 3) FROM " + name +
            " WHERE ID <= 6 ORDER BY ID",
        "SELECT ID, NOTES FROM " + name + " WHERE ID <= 6 AND NOTES IS NOT NULL ORDER BY ID",
        "SELECT ID FROM " + name + " WHERE ID <= 6 ORDER BY NOTES, ID",
    };
    std::vector<std::vector<std::string>> raw;
    for (const std::string& sql : statements) raw.push_back(Rows(sql));
    table->OnFilterRecord = [](db::TDataSet&, bool& accept) { accept = true; };
    for (size_t i = 0; i < statements.size(); ++i) {
      EXPECT_EQ(Joined(Rows(statements[i])), Joined(raw[i])) << statements[i];
    }
    table->OnFilterRecord = nullptr;
    // What the dialect gives: no memo equals or is like a text, and an empty
    // memo reads as null.
    size_t empty = 0;
    for (const CsvRow& row : csv_) empty += row.at("NOTES").rfind("0:", 0) == 0 ? 1 : 0;
    ASSERT_GT(empty, 0u);
    EXPECT_EQ(raw[0], (std::vector<std::string>{"0"})) << name;
    EXPECT_EQ(raw[1], (std::vector<std::string>{"0"})) << name;
    EXPECT_EQ(raw[3], (std::vector<std::string>{std::to_string(empty)})) << name;
    EXPECT_EQ(raw[4], (std::vector<std::string>{std::to_string(csv_.size() - empty)})) << name;
  }
}

// The same over tables of the test's own: a Clipper table (DBT) and a FoxPro
// table (FPT) with an empty memo, a memo with trailing blanks, a memo over
// several blocks and, in the FoxPro table, a binary memo.
TEST_F(ReferenceTest, OwnMemosReadTheSameInExpressionsOnEitherRoad) {
  const std::string long_memo(3000, 'q');
  const std::string binary("\x01\x00\xff" "bin", 6);
  for (const int16_t driver : {1, 2}) {
    const std::string name = driver == 1 ? "MEMODBT" : "MEMOFPT";
    auto& engine = tableaccess::LocalEngine();
    const int16_t area = engine.CreateNew((Dir() + name + ".dbf").c_str(), name.c_str(), driver, driver == 2 ? 3 : 2);
    ASSERT_GT(area, 0) << name;
    engine.Select(area);
    engine.CreateField("ID", "N", 4, 0);
    engine.CreateField("NOTE", "M", 10, 0);
    if (driver == 2) engine.CreateField("BIN", "G", 10, 0);
    ASSERT_TRUE(engine.CreateExec()) << name;
    const std::vector<std::string> notes = {"note 5", "", "trail   ", long_memo};
    for (size_t i = 0; i < notes.size(); ++i) {
      engine.AppendBlank();
      const std::string id = std::to_string(i + 1);
      engine.Replace("ID", 1024, id.c_str());
      if (!notes[i].empty()) engine.Replace("NOTE", 3072, notes[i].c_str());
      if (driver == 2 && i == 0) engine.PutBlob("BIN", binary.data(), static_cast<int32_t>(binary.size()));
      engine.Commit();
    }
    engine.Close();
    tableaccess::TZorvanTable* table = Register(name, driver == 1 ? tableaccess::ttTQNTX : tableaccess::ttTQFOX);
    std::vector<std::string> statements = {
        "SELECT ID FROM " + name + " WHERE NOTE = 'note 5'",
        "SELECT ID FROM " + name + " WHERE NOTE LIKE 'note%' OR NOTE LIKE '%q%'",
        "SELECT ID FROM " + name + " WHERE NOTE = '' ORDER BY ID",
        "SELECT ID FROM " + name + " WHERE NOTE IS NULL",
        "SELECT ID, UPPER(NOTE), LENGTH(NOTE), SUBSTRING(NOTE FROM 2 FOR 3) FROM " + name + " ORDER BY ID",
        "SELECT ID, NOTE FROM " + name + " ORDER BY ID",
        "SELECT ID, NOTE FROM " + name + " ORDER BY NOTE DESC, ID",
    };
    if (driver == 2) {
      statements.push_back("SELECT ID FROM " + name + " WHERE BIN IS NULL ORDER BY ID");
      statements.push_back("SELECT ID, LENGTH(BIN) FROM " + name + " WHERE BIN = '' ORDER BY ID");
    }
    std::vector<std::vector<std::string>> raw;
    for (const std::string& sql : statements) raw.push_back(Rows(sql));
    table->OnFilterRecord = [](db::TDataSet&, bool& accept) { accept = true; };
    for (size_t i = 0; i < statements.size(); ++i) {
      EXPECT_EQ(Joined(Rows(statements[i])), Joined(raw[i])) << statements[i];
    }
    table->OnFilterRecord = nullptr;
    EXPECT_EQ(Joined(raw[0]), "") << name;
    EXPECT_EQ(Joined(raw[1]), "") << name;
    EXPECT_EQ(Joined(raw[2]), Joined({"1", "3", "4"})) << name;
    EXPECT_EQ(Joined(raw[3]), Joined({"2"})) << name;
    // A text function of a memo with content reads an empty text; of a memo
    // without, null.
    EXPECT_EQ(Joined(raw[4]), Joined({"1||0|", "2|NULL|NULL|NULL", "3||0|", "4||0|"})) << name;
    // The result column reads each memo's whole text, trailing blanks kept.
    EXPECT_EQ(Joined(raw[5]), Joined({"1|note 5", "2|NULL", "3|trail   ", "4|" + long_memo})) << name;
    if (driver == 2) {
      EXPECT_EQ(Joined(raw[7]), Joined({"2", "3", "4"}));
      EXPECT_EQ(Joined(raw[8]), Joined({"1|0"}));
    }
  }
}

// The other tools' orders on NAME are an expression (UPPER) and a tag with a
// FOR condition (ACTNAME): neither gives the first rows by NAME under
// LIMIT, which are the whole sort's first, under SET DELETED OFF and ON.
TEST_F(ReferenceTest, OrdersOnAnExpressionOrWithAConditionGiveNoFirstRows) {
  for (int hidden : {0, 1}) {
    tableaccess::LocalEngine().SetDeleted(static_cast<int16_t>(hidden));
    for (const std::string name : {"CUSTCDX", "CUSTNTX"}) {
      const std::string whole = "SELECT ID, NAME, CITY FROM " + name + " ORDER BY NAME";
      const std::vector<std::string> all = Rows(whole);
      for (size_t limit : {1, 10, 37}) {
        SCOPED_TRACE(name + " LIMIT " + std::to_string(limit) + (hidden ? ", SET DELETED ON" : ""));
        const std::vector<std::string> first = Rows(whole + " LIMIT " + std::to_string(limit));
        EXPECT_EQ(Query().PlanText().find("the first in the order"), std::string::npos) << Query().PlanText();
        ASSERT_GE(all.size(), limit);
        EXPECT_EQ(Joined(first), Joined(std::vector<std::string>(all.begin(), all.begin() + static_cast<long>(limit))));
      }
    }
  }
  tableaccess::LocalEngine().SetDeleted(0);
}

}  // namespace
}  // namespace sqlengine::testing
