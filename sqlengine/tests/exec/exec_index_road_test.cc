// Statements the executor answers from an index instead of reading and
// sorting or hashing every record: COUNT(DISTINCT field) from the different
// keys of a plain index on the field, ORDER BY field in the index's order,
// a set operation's SELECT of the bare field from those different keys.
// Each must give exactly what the road without the index gives: the same
// statement over a copy of the table without indexes is the reference, with
// duplicates, blanks, case, bytes below the blank and zero bytes in the
// values, deleted records under SET DELETED ON and OFF, and an engine query
// the caller set; an index with a FOR condition, a UNIQUE or a DESCENDING one
// must leave the statement to that road.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>

#include "exec_fixture.h"

namespace sqlengine::testing {
namespace {

class IndexRoadTest : public ExecTest {
 protected:
  // ID, NAME (C 8) and AMT: names repeat, differ only in case or trailing
  // blanks, hold a byte below the blank or a zero byte (the scan reads a
  // text up to its first zero byte), and "zz" only in deleted records.
  std::vector<std::vector<std::string>> Rows_() const {
    const std::string names[] = {"bob",  "ann", "Bob", "ann ", "",    std::string("ab\0x", 4), "ab",
                                 "ab\x01", "zz", "bob", "",    "carl", std::string("ab\0y", 4), "zz", "ann",
                                 "Ann",  "b",   "carl", "ab ", "a"};
    std::vector<std::vector<std::string>> rows;
    for (size_t i = 0; i < std::size(names); ++i) {
      rows.push_back({std::to_string(i + 1), names[i], std::to_string(static_cast<int>((i * 7) % 10))});
    }
    return rows;
  }
  // Records whose NAME is "zz", and record 2 (the first "ann"), are deleted.
  static bool DeletedRow(int id) { return id == 9 || id == 14 || id == 2; }

  // T (indexed as `index` asks) and PLAIN (no index) with the same records,
  // the same ones deleted.
  tableaccess::TZorvanTable* Tables(const std::function<void(tableaccess::TZorvanTable*)>& index) {
    return Tables(index, Rows_());
  }
  tableaccess::TZorvanTable* Tables(const std::function<void(tableaccess::TZorvanTable*)>& index,
                                    const std::vector<std::vector<std::string>>& rows) {
    const std::vector<Col> cols = {{"ID", 'N', 3}, {"NAME", 'C', 8}, {"AMT", 'N', 3}};
    tableaccess::TZorvanTable* t = Table("T", cols, rows);
    plain_ = Table("PLAIN", cols, rows);
    t->SetExclusive(true);
    t->Open();
    index(t);
    t->SetIndexName("");
    t->Close();
    t->SetExclusive(false);
    EXPECT_EQ(Exec("DELETE FROM T WHERE ID IN (2, 9, 14)"), 3);
    EXPECT_EQ(Exec("DELETE FROM PLAIN WHERE ID IN (2, 9, 14)"), 3);
    return t;
  }

  tableaccess::TZorvanTable* plain_ = nullptr;

  // The statement over T and over PLAIN give the same rows.
  void ExpectSameAsPlain(const std::string& select_from, const std::string& rest = "") {
    std::vector<std::string> indexed = Rows(select_from + " T" + rest);
    std::vector<std::string> plain = Rows(select_from + " PLAIN" + rest);
    EXPECT_EQ(Joined(indexed), Joined(plain)) << select_from << " ... " << rest;
  }
};

TEST_F(IndexRoadTest, CountDistinctFromAPlainIndexIsTheScansCount) {
  tableaccess::TZorvanTable* t =
      Tables([](tableaccess::TZorvanTable* t) { ASSERT_GT(t->IndexTag("", "NAME", "NAME", 0, false, ""), 0); });
  for (int hidden : {0, 1}) {
    SCOPED_TRACE(hidden ? "SET DELETED ON" : "SET DELETED OFF");
    tableaccess::LocalEngine().SetDeleted(static_cast<int16_t>(hidden));
    // The values the scan reads: trailing blanks and what follows a zero
    // byte do not count.
    std::set<std::string> values;
    for (const auto& row : Rows_()) {
      if (hidden && DeletedRow(std::stoi(row[0]))) continue;
      std::string v = row[1].substr(0, row[1].find('\0'));
      while (!v.empty() && v.back() == ' ') v.pop_back();
      values.insert(v);
    }
    EXPECT_EQ(Rows("SELECT COUNT(DISTINCT NAME) FROM T"), std::vector<std::string>{std::to_string(values.size())});
    ExpectSameAsPlain("SELECT COUNT(DISTINCT NAME) FROM");
    ExpectSameAsPlain("SELECT COUNT(DISTINCT NAME) AS N, COUNT(DISTINCT NAME) + 1 FROM");
    // Forms the index does not answer go the scan's way with the same result.
    ExpectSameAsPlain("SELECT COUNT(DISTINCT NAME), COUNT(*) FROM");
    ExpectSameAsPlain("SELECT COUNT(DISTINCT NAME) FROM", " WHERE AMT > 3");
    ExpectSameAsPlain("SELECT AMT, COUNT(DISTINCT NAME) FROM", " GROUP BY AMT");
    // An engine query the caller set on the table leaves its records out.
    t->Open();
    t->Query("AMT > 4");
    plain_->Open();
    plain_->Query("AMT > 4");
    const std::vector<std::string> queried = Rows("SELECT COUNT(DISTINCT NAME) FROM T");
    EXPECT_LT(std::stoul(queried.at(0)), values.size());
    ExpectSameAsPlain("SELECT COUNT(DISTINCT NAME) FROM");
    ExpectSameAsPlain("SELECT ID, NAME FROM", " ORDER BY NAME");
    t->Query("");
    plain_->Query("");
    EXPECT_EQ(t->IndexName(), "");
  }
}

TEST_F(IndexRoadTest, IndexesWithAConditionUniqueOrDescendingLeaveTheStatementToTheScan) {
  struct Case {
    const char* label;
    int16_t option;
    bool descending;
    const char* condition;
  };
  const Case cases[] = {{"FOR", 0, false, "AMT > 4"}, {"UNIQUE", 1, false, ""}, {"DESCENDING", 0, true, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TearDown();
    SetUp();
    Tables([&](tableaccess::TZorvanTable* t) {
      ASSERT_GT(t->IndexTag("", "NAME", "NAME", c.option, c.descending, c.condition), 0);
    });
    for (int hidden : {0, 1}) {
      tableaccess::LocalEngine().SetDeleted(static_cast<int16_t>(hidden));
      ExpectSameAsPlain("SELECT COUNT(DISTINCT NAME) FROM");
      ExpectSameAsPlain("SELECT ID, NAME FROM", " ORDER BY NAME");
    }
  }
}

TEST_F(IndexRoadTest, OrderByAnIndexedFieldGivesTheSortedRows) {
  tableaccess::TZorvanTable* t =
      Tables([](tableaccess::TZorvanTable* t) { ASSERT_GT(t->IndexTag("", "NAME", "NAME", 0, false, ""), 0); });
  for (int hidden : {0, 1}) {
    SCOPED_TRACE(hidden ? "SET DELETED ON" : "SET DELETED OFF");
    tableaccess::LocalEngine().SetDeleted(static_cast<int16_t>(hidden));
    // With a byte below the blank the index's order is not the sorted one:
    // the rows are sorted after all.
    ExpectSameAsPlain("SELECT ID, NAME, AMT FROM", " ORDER BY NAME");
    ExpectSameAsPlain("SELECT ID FROM", " ORDER BY NAME");
    ExpectSameAsPlain("SELECT ID, NAME FROM", " ORDER BY NAME DESC");
    ExpectSameAsPlain("SELECT DISTINCT NAME FROM", " ORDER BY NAME");
    ExpectSameAsPlain("SELECT ID, NAME FROM", " WHERE AMT > 2 ORDER BY NAME");
    EXPECT_EQ(t->IndexName(), "");
  }
  // Without such values (and zero bytes, whose keys come before the blank's)
  // the index's order is the sorted one, ties in record order.
  EXPECT_EQ(Exec("DELETE FROM T WHERE ID IN (6, 8, 13)"), 3);
  EXPECT_EQ(Exec("DELETE FROM PLAIN WHERE ID IN (6, 8, 13)"), 3);
  tableaccess::LocalEngine().SetDeleted(1);
  std::vector<std::string> rows = Rows("SELECT ID, NAME FROM T ORDER BY NAME");
  EXPECT_EQ(Joined(rows), Joined(Rows("SELECT ID, NAME FROM PLAIN ORDER BY NAME")));
  EXPECT_EQ(Joined(rows), Joined({"5|", "11|", "16|Ann", "3|Bob", "20|a", "7|ab", "19|ab", "4|ann", "15|ann", "17|b",
                                  "1|bob", "10|bob", "12|carl", "18|carl"}));
}

// A SELECT of a set operation (UNION, INTERSECT, EXCEPT, not UNION ALL) that
// is one bare indexed character field of one table gives the different
// values of the index's keys: the same values the scan gives, the rows in
// another order (no ORDER BY decides it, so the rows are compared sorted).
TEST_F(IndexRoadTest, SetOperationOperandsFromAPlainIndexGiveTheScansValues) {
  tableaccess::TZorvanTable* t =
      Tables([](tableaccess::TZorvanTable* t) { ASSERT_GT(t->IndexTag("", "NAME", "NAME", 0, false, ""), 0); });
  // `%s` stands for the table: T (indexed) or PLAIN.
  const char* statements[] = {
      "SELECT NAME FROM %s UNION SELECT 'q'",
      "SELECT 'ann' UNION SELECT NAME FROM %s",
      "SELECT NAME FROM %s EXCEPT SELECT NAME FROM %s WHERE AMT > 4",
      "SELECT NAME FROM %s WHERE AMT > 4 EXCEPT SELECT NAME FROM %s",
      "SELECT NAME FROM %s INTERSECT SELECT NAME FROM %s",
      "SELECT NAME FROM %s INTERSECT SELECT 'Bob' UNION SELECT 'ab'",
      "SELECT NAME AS N FROM %s UNION SELECT 'zz' ORDER BY 1 DESC",
      "SELECT DISTINCT NAME FROM %s EXCEPT SELECT 'ann'",
      // Forms the index does not answer: the scan's way, the same rows.
      "SELECT NAME FROM %s UNION ALL SELECT NAME FROM %s",
      "SELECT NAME, AMT FROM %s UNION SELECT 'q', 1",
      "SELECT UPPER(NAME) FROM %s UNION SELECT 'q'",
      "SELECT NAME || '' FROM %s EXCEPT SELECT 'ann'",
      "SELECT CAST(NAME AS CHAR(3)) FROM %s UNION SELECT 'q'",
      "SELECT NAME FROM %s GROUP BY NAME UNION SELECT 'q'",
      "SELECT NAME FROM %s WHERE NAME > 'a' UNION SELECT 'q'",
  };
  auto sorted_rows = [this](const std::string& pattern, const std::string& table) {
    std::string sql;
    for (size_t at = 0; at < pattern.size(); ++at) {
      if (pattern.compare(at, 2, "%s") == 0) {
        sql += table;
        ++at;
      } else {
        sql += pattern[at];
      }
    }
    std::vector<std::string> rows = Rows(sql);
    std::sort(rows.begin(), rows.end());
    return rows;
  };
  auto expect_all_same = [&](const char* label) {
    for (const char* s : statements) {
      EXPECT_EQ(Joined(sorted_rows(s, "T")), Joined(sorted_rows(s, "PLAIN"))) << label << ": " << s;
    }
  };
  for (int hidden : {0, 1}) {
    SCOPED_TRACE(hidden ? "SET DELETED ON" : "SET DELETED OFF");
    tableaccess::LocalEngine().SetDeleted(static_cast<int16_t>(hidden));
    // The values as the scan reads them: trailing blanks and what follows a
    // zero byte do not count; case does.
    std::set<std::string> values = {"q"};
    for (const auto& row : Rows_()) {
      if (hidden && DeletedRow(std::stoi(row[0]))) continue;
      std::string v = row[1].substr(0, row[1].find('\0'));
      while (!v.empty() && v.back() == ' ') v.pop_back();
      values.insert(v);
    }
    EXPECT_EQ(Joined(sorted_rows("SELECT NAME FROM %s UNION SELECT 'q'", "T")),
              Joined(std::vector<std::string>(values.begin(), values.end())));
    expect_all_same("whole table");
    // An engine query the caller set on the table leaves its records out.
    t->Open();
    t->Query("AMT > 4");
    plain_->Open();
    plain_->Query("AMT > 4");
    EXPECT_LT(sorted_rows("SELECT NAME FROM %s UNION SELECT 'q'", "T").size(), values.size());
    expect_all_same("engine query AMT > 4");
    t->Query("");
    plain_->Query("");
    EXPECT_EQ(t->IndexName(), "");
  }
  // Every SELECT read from the mapped file's result as well.
  Query().Close();
  Query().SetInMemResultSet(false);
  expect_all_same("mapped file");
}

TEST_F(IndexRoadTest, SetOperationsOverIndexesWithAConditionUniqueOrDescendingGoTheScansWay) {
  struct Case {
    const char* label;
    int16_t option;
    bool descending;
    const char* condition;
  };
  const Case cases[] = {{"FOR", 0, false, "AMT > 4"}, {"UNIQUE", 1, false, ""}, {"DESCENDING", 0, true, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TearDown();
    SetUp();
    Tables([&](tableaccess::TZorvanTable* t) {
      ASSERT_GT(t->IndexTag("", "NAME", "NAME", c.option, c.descending, c.condition), 0);
    });
    for (int hidden : {0, 1}) {
      tableaccess::LocalEngine().SetDeleted(static_cast<int16_t>(hidden));
      for (const char* rest : {" UNION SELECT 'q'", " EXCEPT SELECT 'ann'", " INTERSECT SELECT 'carl'"}) {
        std::vector<std::string> indexed = Rows(std::string("SELECT NAME FROM T") + rest);
        std::vector<std::string> plain = Rows(std::string("SELECT NAME FROM PLAIN") + rest);
        std::sort(indexed.begin(), indexed.end());
        std::sort(plain.begin(), plain.end());
        EXPECT_EQ(Joined(indexed), Joined(plain)) << rest;
      }
    }
  }
}

// A record changed behind the index's back (the file written directly): the
// count comes from the index's keys, the order is checked and the rows
// sorted when the index's order is not theirs.
TEST_F(IndexRoadTest, TheCountComesFromTheKeysAndAStaleOrderIsSorted) {
  tableaccess::TZorvanTable* t =
      Tables([](tableaccess::TZorvanTable* t) { ASSERT_GT(t->IndexTag("", "NAME", "NAME", 0, false, ""), 0); });
  tableaccess::LocalEngine().SetDeleted(1);
  const std::string before = Rows("SELECT COUNT(DISTINCT NAME) FROM T").at(0);
  t->Close();
  // Record 12 ("carl") becomes "aaa" in the file only: the index still has
  // "carl" for it.
  {
    std::fstream f(Dir() + "T.dbf", std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(f.good());
    char head[12];
    f.read(head, sizeof head);
    uint16_t header_size, record_size;
    std::memcpy(&header_size, head + 8, 2);
    std::memcpy(&record_size, head + 10, 2);
    f.seekp(header_size + 11 * record_size + 1 + 3);
    f.write("aaa     ", 8);
  }
  EXPECT_EQ(Rows("SELECT COUNT(DISTINCT NAME) FROM T").at(0), before);
  EXPECT_EQ(Rows("SELECT COUNT(DISTINCT NAME || '') FROM T").at(0), std::to_string(std::stoi(before) + 1));
  std::vector<std::string> names = Rows("SELECT NAME FROM T ORDER BY NAME");
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end())) << Joined(names);
  EXPECT_EQ(names.at(5), "aaa");
  // A set operation's SELECT of the bare field reads the index's keys too:
  // "aaa" is in no key.
  std::vector<std::string> set = Rows("SELECT NAME FROM T UNION SELECT 'q'");
  EXPECT_EQ(std::find(set.begin(), set.end(), "aaa"), set.end()) << Joined(set);
}

// ORDER BY under LIMIT, equalities and ranges on the indexed field, with
// deleted records under SET DELETED ON and OFF: the rows of the statement
// without the index, and under LIMIT the first rows of the whole sort.
TEST_F(IndexRoadTest, LimitedOrdersAndIndexedReadsKeepTheRowsOfTheScan) {
  Tables([](tableaccess::TZorvanTable* t) { ASSERT_GT(t->IndexTag("", "NAME", "NAME", 0, false, ""), 0); });
  for (int hidden : {0, 1}) {
    SCOPED_TRACE(hidden ? "SET DELETED ON" : "SET DELETED OFF");
    tableaccess::LocalEngine().SetDeleted(static_cast<int16_t>(hidden));
    for (const char* table : {"T", "PLAIN"}) {
      for (const char* order : {"NAME", "NAME DESC", "AMT DESC", "AMT, NAME DESC"}) {
        const std::string whole = std::string("SELECT ID, NAME, AMT FROM ") + table + " ORDER BY " + order;
        const std::vector<std::string> all = Rows(whole);
        for (int limit : {1, 3, 8}) {
          for (int offset : {0, 2}) {
            const std::string limited =
                whole + " LIMIT " + std::to_string(limit) + " OFFSET " + std::to_string(offset);
            const size_t from = std::min<size_t>(static_cast<size_t>(offset), all.size());
            const size_t to = std::min<size_t>(from + static_cast<size_t>(limit), all.size());
            EXPECT_EQ(Joined(Rows(limited)),
                      Joined(std::vector<std::string>(all.begin() + static_cast<long>(from),
                                                      all.begin() + static_cast<long>(to))))
                << limited;
          }
        }
      }
    }
    ExpectSameAsPlain("SELECT ID, NAME FROM", " ORDER BY NAME");
    ExpectSameAsPlain("SELECT ID, AMT FROM", " WHERE NAME = 'bob'");
    ExpectSameAsPlain("SELECT ID, AMT FROM", " WHERE NAME = 'zz'");
    ExpectSameAsPlain("SELECT ID, NAME FROM", " WHERE NAME = 'ann' AND AMT > 2");
    ExpectSameAsPlain("SELECT ID, NAME FROM", " WHERE NAME >= 'ab' AND NAME < 'bob'");
    ExpectSameAsPlain("SELECT ID, NAME FROM", " WHERE NAME BETWEEN 'a' AND 'b' AND AMT <> 4");
    ExpectSameAsPlain("SELECT COUNT(*), SUM(AMT) FROM", " WHERE NAME > 'b'");
  }
}

// ORDER BY under LIMIT or TOP whose first key a plain index holds reads the
// records of the index's first keys only: the rows are those the whole sort
// puts first, ties at the cut in record order, with OFFSET, TOP, further
// keys, blank values and deleted records under SET DELETED ON and OFF.  A
// descending ORDER BY, an index with a FOR condition, a UNIQUE or a
// DESCENDING one, and an index that misses records added behind its back
// leave the statement to the scan, with the same rows.
TEST_F(IndexRoadTest, TheFirstRowsOfAnIndexedOrderComeFromTheIndexsFirstKeys) {
  // 40 records, each name four times (blank ones, trailing blanks, case),
  // AMT repeating in another rhythm; no byte below the blank.
  const std::string names[] = {"", "ann", "ann ", "bob", "a", "ab", "carl", "Bob", "b", "zz"};
  std::vector<std::vector<std::string>> rows;
  for (int i = 1; i <= 40; ++i) {
    rows.push_back({std::to_string(i), names[(i * 7) % 10], std::to_string((i * 3) % 5)});
  }
  struct Kind {
    const char* label;
    int16_t option;
    bool descending;
    const char* condition;
    bool road;
  };
  const Kind kinds[] = {{"plain", 0, false, "", true},
                        {"FOR", 0, false, "AMT > 1", false},
                        {"UNIQUE", 1, false, "", false},
                        {"DESCENDING", 0, true, "", false}};
  struct Order {
    const char* order;
    bool road;  // with a plain index
  };
  const Order orders[] = {{"NAME", true}, {"NAME, AMT DESC", true}, {"NAME, ID DESC", true}, {"NAME DESC", false},
                          {"AMT, NAME", false}};
  const auto first_in_order = [this] { return Query().PlanText().find("the first in the order") != std::string::npos; };
  const auto expect_first_rows = [&](const std::string& whole, const std::string& limited, size_t from, size_t count,
                                     bool road) {
    const std::vector<std::string> all = Rows(whole);
    const std::vector<std::string> got = Rows(limited);
    EXPECT_EQ(first_in_order(), road) << limited;
    from = std::min(from, all.size());
    const size_t to = std::min(from + count, all.size());
    EXPECT_EQ(Joined(got), Joined(std::vector<std::string>(all.begin() + static_cast<long>(from),
                                                           all.begin() + static_cast<long>(to))))
        << limited;
  };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.label);
    TearDown();
    SetUp();
    tableaccess::TZorvanTable* indexed = Tables(
        [&](tableaccess::TZorvanTable* t) {
          ASSERT_GT(t->IndexTag("", "NAME", "NAME", kind.option, kind.descending, kind.condition), 0);
        },
        rows);
    for (int hidden : {0, 1}) {
      SCOPED_TRACE(hidden ? "SET DELETED ON" : "SET DELETED OFF");
      tableaccess::LocalEngine().SetDeleted(static_cast<int16_t>(hidden));
      for (const Order& o : orders) {
        const std::string whole = std::string("SELECT ID, NAME, AMT FROM T ORDER BY ") + o.order;
        for (int limit : {1, 3, 4, 5, 9, 13, 60}) {
          for (int offset : {0, 3}) {
            expect_first_rows(whole, whole + " LIMIT " + std::to_string(limit) + " OFFSET " + std::to_string(offset),
                              static_cast<size_t>(offset), static_cast<size_t>(limit), kind.road && o.road);
          }
        }
      }
      expect_first_rows("SELECT ID, NAME FROM T ORDER BY NAME", "SELECT TOP 6 ID, NAME FROM T ORDER BY NAME", 0, 6,
                        kind.road);
      // The key need not be among the columns.
      expect_first_rows("SELECT ID, AMT FROM T ORDER BY NAME", "SELECT ID, AMT FROM T ORDER BY NAME LIMIT 7", 0, 7,
                        kind.road);
      // The whole sort of the table without the index: the same rows.
      EXPECT_EQ(Joined(Rows("SELECT ID, NAME, AMT FROM T ORDER BY NAME LIMIT 9")),
                Joined(Rows("SELECT ID, NAME, AMT FROM PLAIN ORDER BY NAME LIMIT 9")));
      ExpectSameAsPlain("SELECT ID, NAME FROM", " WHERE AMT > 2 ORDER BY NAME LIMIT 5");
      // An engine query the caller set on the table leaves its records out.
      for (tableaccess::TZorvanTable* table : {indexed, plain_}) {
        table->Open();
        table->Query("AMT > 2");
      }
      for (int limit : {2, 5}) {
        ExpectSameAsPlain("SELECT ID, NAME FROM", " ORDER BY NAME LIMIT " + std::to_string(limit));
      }
      for (tableaccess::TZorvanTable* table : {indexed, plain_}) table->Query("");
    }
  }
  // A record appended to the file behind the index's back, with a blank
  // name that sorts among the first: the index does not hold the table's
  // last record, so the scan reads every record.
  tableaccess::LocalEngine().SetDeleted(0);
  const std::string whole = "SELECT ID, NAME FROM T ORDER BY NAME";
  TearDown();
  SetUp();
  tableaccess::TZorvanTable* t =
      Tables([](tableaccess::TZorvanTable* t) { ASSERT_GT(t->IndexTag("", "NAME", "NAME", 0, false, ""), 0); }, rows);
  expect_first_rows(whole, whole + " LIMIT 2", 0, 2, true);
  t->Close();
  {
    std::fstream f(Dir() + "T.dbf", std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(f.good());
    char head[12];
    f.read(head, sizeof head);
    uint32_t count;
    uint16_t header_size, record_size;
    std::memcpy(&count, head + 4, 4);
    std::memcpy(&header_size, head + 8, 2);
    std::memcpy(&record_size, head + 10, 2);
    ASSERT_EQ(record_size, 1 + 3 + 8 + 3);
    f.seekp(header_size + static_cast<std::streamoff>(count) * record_size);
    const std::string record = std::string(" ") + " 41" + std::string(8, ' ') + "  7" + "\x1a";
    f.write(record.data(), static_cast<std::streamsize>(record.size()));
    ++count;
    f.seekp(4);
    f.write(reinterpret_cast<const char*>(&count), 4);
  }
  expect_first_rows(whole, whole + " LIMIT 2", 0, 2, false);
  EXPECT_EQ(Joined(Rows(whole + " LIMIT 5")), Joined({"10|", "20|", "30|", "40|", "41|"}));
}

}  // namespace
}  // namespace sqlengine::testing
