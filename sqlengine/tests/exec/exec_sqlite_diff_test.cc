// The same statements on the same data through the dialect and through
// SQLite: selection, projection, joins, grouping, ordering, DISTINCT,
// subqueries and aggregates with nulls must give the same rows.  Numbers
// compare to nine significant digits; statements without a complete ORDER BY
// compare as sets of rows.
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>

#include "exec_fixture.h"

namespace sqlengine::testing {
namespace {

struct DiffCase {
  const char* sql;
  bool ordered;                // the ORDER BY decides the order of every row
  const char* sqlite = nullptr;  // SQLite's spelling where it differs
};

// A cell as both sides write it: NULL, a number to nine significant digits,
// or the text.
std::string Canonical(const std::string& text) {
  if (text == "NULL" || text.empty()) return text;
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  if (end != nullptr && *end == '\0' && text.find_first_not_of("0123456789.-+eE") == std::string::npos) {
    if (v == 0) v = 0;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.9g", v);
    return buffer;
  }
  return text;
}

std::string CanonicalRow(const std::string& row) {
  std::string out, cell;
  bool first = true;
  for (size_t i = 0; i <= row.size(); ++i) {
    if (i < row.size() && row[i] != '|') {
      cell += row[i];
      continue;
    }
    out += (first ? "" : "|") + Canonical(cell);
    first = false;
    cell.clear();
  }
  return out;
}

class SqliteDiffTest : public ExecTest {
 protected:
  void SetUp() override {
    ExecTest::SetUp();
    ASSERT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
    // T: values with nulls; U: groups, one without T rows and one text
    // value with a quote.
    std::vector<std::vector<std::string>> t_rows;
    for (int i = 1; i <= 40; ++i) {
      static const char* kGroups[] = {"AAA", "BBB", "CCC", "DDD"};
      std::string val = i % 7 == 0 ? "" : std::to_string((i * 37) % 50) + "." + std::to_string(i % 10);
      std::string name = i == 13 ? "O'Brien" : std::string(1, static_cast<char>('a' + i % 26)) + std::to_string(i % 9);
      t_rows.push_back({std::to_string(i), kGroups[(i * 3) % 4], val, name});
    }
    Table("T", {{"ID", 'N', 4}, {"GRP", 'C', 3}, {"VAL", 'N', 6, 1}, {"NAME", 'C', 8}}, t_rows);
    std::vector<std::vector<std::string>> u_rows = {
        {"AAA", "first", "3"}, {"BBB", "second", ""}, {"EEE", "none", "5"}, {"AAA", "again", "1"}};
    Table("U", {{"GRP", 'C', 3}, {"LABEL", 'C', 10}, {"W", 'N', 4}}, u_rows);
    Exec("CREATE TABLE T (ID INTEGER, GRP TEXT, VAL REAL, NAME TEXT)");
    for (const auto& r : t_rows) {
      Exec("INSERT INTO T VALUES (" + r[0] + ", '" + r[1] + "', " + (r[2].empty() ? "NULL" : r[2]) + ", '" +
           Quoted(r[3]) + "')");
    }
    // V: dates, one null; their m/d/yyyy texts order otherwise than the days.
    std::vector<std::vector<std::string>> v_rows = {{"1", "20191231", "end"},  {"2", "20200101", "start"},
                                                    {"3", "20201015", "mid"},  {"4", "", ""},
                                                    {"5", "20210305", "late"}, {"6", "20200229", "leap"},
                                                    {"7", "20191001", "early"}};
    Table("V", {{"ID", 'N', 4}, {"ODATE", 'D', 8}, {"NOTE", 'C', 10}}, v_rows);
    Exec("CREATE TABLE V (ID INTEGER, ODATE TEXT, NOTE TEXT)");
    for (const auto& r : v_rows) {
      std::string date = r[1].empty() ? "NULL" : "'" + r[1].substr(0, 4) + "-" + r[1].substr(4, 2) + "-" + r[1].substr(6) + "'";
      Exec("INSERT INTO V VALUES (" + r[0] + ", " + date + ", " + (r[2].empty() ? "NULL" : "'" + r[2] + "'") + ")");
    }
    Exec("CREATE TABLE U (GRP TEXT, LABEL TEXT, W INTEGER)");
    for (const auto& r : u_rows) {
      Exec("INSERT INTO U VALUES ('" + r[0] + "', '" + r[1] + "', " + (r[2].empty() ? "NULL" : r[2]) + ")");
    }
    // The reference table, as its CSV has it (texts without trailing blanks).
    Reference("CUSTCDX", tableaccess::ttTQFOX);
    Exec("CREATE TABLE CUSTCDX (ID INTEGER, NAME TEXT, CITY TEXT, AGE INTEGER, AMOUNT REAL)");
    std::ifstream in(FixtureDir() + "/CUSTCDX.csv");
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
      std::vector<std::string> cells;
      std::string cell;
      bool quoted = false;
      for (char c : line) {
        if (c == '"') {
          quoted = !quoted;
        } else if (c == ',' && !quoted) {
          cells.push_back(cell);
          cell.clear();
        } else if (c != '\r') {
          cell += c;
        }
      }
      cells.push_back(cell);
      auto trim = [](std::string s) {
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
      };
      Exec("INSERT INTO CUSTCDX VALUES (" + cells[2] + ", '" + Quoted(trim(cells[3])) + "', '" +
           Quoted(trim(cells[4])) + "', " + cells[5] + ", " + cells[6] + ")");
    }
  }
  void TearDown() override {
    sqlite3_close(db_);
    ExecTest::TearDown();
  }
  static std::string Quoted(const std::string& s) {
    std::string out;
    for (char c : s) {
      out += c;
      if (c == '\'') out += '\'';
    }
    return out;
  }
  void Exec(const std::string& sql) {
    char* error = nullptr;
    ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << sql << ": " << error;
  }
  // A shop on both sides: customers (one with a blank city, one without
  // orders), orders (one without a customer, one without an amount, equal
  // sums for RANK's ties) and their items (one without an order, one of an
  // order that is not there, one without a quantity, one with a blank SKU).
  // A blank text field reads as an empty text, not as null.
  void ShopTables() {
    const std::vector<std::vector<std::string>> cus = {{"1", "Ann", "Rome"}, {"2", "Bob", "Oslo"},
                                                       {"3", "Cid", "Rome"}, {"4", "Dee", ""},
                                                       {"5", "Eve", "Oslo"}, {"6", "Fay", "Rome"}};
    const std::vector<std::vector<std::string>> ords = {{"10", "1", "50.00"}, {"11", "1", "20.00"}, {"12", "2", "75.50"},
                                                        {"13", "3", ""},      {"14", "", "30.00"},  {"15", "2", "20.00"},
                                                        {"16", "4", "70.00"}, {"17", "3", "75.50"}, {"18", "6", "95.50"}};
    const std::vector<std::vector<std::string>> items = {
        {"10", "6", "A"}, {"10", "2", "B"}, {"11", "7", "A"}, {"12", "1", "C"}, {"13", "9", "B"},  {"14", "8", "A"},
        {"", "10", "D"},  {"15", "", "A"},  {"17", "6", "C"}, {"99", "7", "B"}, {"18", "3", ""}};
    Table("CUS", {{"ID", 'N', 4}, {"NAME", 'C', 8}, {"CITY", 'C', 6}}, cus);
    Table("ORDS", {{"ID", 'N', 4}, {"CUST", 'N', 4}, {"AMT", 'N', 7, 2}}, ords);
    Table("ITEMS", {{"ORDNO", 'N', 4}, {"QTY", 'N', 4}, {"SKU", 'C', 4}}, items);
    auto value = [](const std::string& v, bool text) {
      return text ? "'" + v + "'" : v.empty() ? std::string("NULL") : v;
    };
    Exec("CREATE TABLE CUS (ID INTEGER, NAME TEXT, CITY TEXT)");
    for (const auto& r : cus) Exec("INSERT INTO CUS VALUES (" + r[0] + ", '" + r[1] + "', " + value(r[2], true) + ")");
    Exec("CREATE TABLE ORDS (ID INTEGER, CUST INTEGER, AMT REAL)");
    for (const auto& r : ords) {
      Exec("INSERT INTO ORDS VALUES (" + r[0] + ", " + value(r[1], false) + ", " + value(r[2], false) + ")");
    }
    Exec("CREATE TABLE ITEMS (ORDNO INTEGER, QTY INTEGER, SKU TEXT)");
    for (const auto& r : items) {
      Exec("INSERT INTO ITEMS VALUES (" + value(r[0], false) + ", " + value(r[1], false) + ", " + value(r[2], true) + ")");
    }
  }
  std::vector<std::string> SqliteRows(const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    std::vector<std::string> rows;
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sql << sqlite3_errmsg(db_);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        if (i > 0) row += "|";
        switch (sqlite3_column_type(stmt, i)) {
          case SQLITE_NULL: row += "NULL"; break;
          case SQLITE_INTEGER: row += std::to_string(sqlite3_column_int64(stmt, i)); break;
          case SQLITE_FLOAT: {
            char buffer[64];
            std::snprintf(buffer, sizeof buffer, "%.15g", sqlite3_column_double(stmt, i));
            row += buffer;
            break;
          }
          default: row += reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)); break;
        }
      }
      rows.push_back(row);
    }
    sqlite3_finalize(stmt);
    return rows;
  }
  // Every case gives SQLite's rows (as sets where no ORDER BY decides).
  void ExpectSameRows(const std::vector<DiffCase>& cases) {
    for (const DiffCase& c : cases) {
      std::vector<std::string> ours, theirs;
      try {
        for (const std::string& r : Rows(c.sql)) ours.push_back(CanonicalRow(r));
      } catch (const std::exception& e) {
        ADD_FAILURE() << c.sql << ": " << e.what();
        continue;
      }
      for (const std::string& r : SqliteRows(c.sqlite ? c.sqlite : c.sql)) theirs.push_back(CanonicalRow(r));
      if (!c.ordered) {
        std::sort(ours.begin(), ours.end());
        std::sort(theirs.begin(), theirs.end());
      }
      EXPECT_EQ(Joined(ours), Joined(theirs)) << c.sql;
    }
  }
  // ORD: orders of customers, with repeated (CUST, ODATE) pairs, null
  // customers, dates and amounts, and a customer with a single order.
  void Orders() {
    std::vector<std::vector<std::string>> rows;
    for (int i = 1; i <= 48; ++i) {
      std::string cust = i % 11 == 0 ? "" : std::to_string(i == 47 ? 9 : (i * 7) % 4 + 1);
      char day[3];
      std::snprintf(day, sizeof day, "%02d", 1 + (i * 13) % 17);
      std::string date = i % 13 == 0 ? "" : std::string("202001") + day;
      std::string amt = i % 9 == 0 ? "" : std::to_string((i * 29) % 23) + (i % 2 == 0 ? ".5" : ".0");
      rows.push_back({std::to_string(i), cust, date, amt, "n" + std::to_string(i % 6)});
    }
    Table("ORD", {{"ID", 'N', 4}, {"CUST", 'N', 4}, {"ODATE", 'D', 8}, {"AMT", 'N', 8, 1}, {"NOTE", 'C', 6}}, rows);
    Exec("CREATE TABLE ORD (ID INTEGER, CUST INTEGER, ODATE TEXT, AMT REAL, NOTE TEXT)");
    for (const auto& r : rows) {
      std::string date = r[2].empty() ? "NULL" : "'" + r[2].substr(0, 4) + "-" + r[2].substr(4, 2) + "-" + r[2].substr(6) + "'";
      Exec("INSERT INTO ORD VALUES (" + r[0] + ", " + (r[1].empty() ? "NULL" : r[1]) + ", " + date + ", " +
           (r[3].empty() ? "NULL" : r[3]) + ", '" + r[4] + "')");
    }
  }
  sqlite3* db_ = nullptr;
};

// DIV of numeric fields (held as reals) is the integer quotient truncated
// toward zero, as SQLite's `/` of two integers; null when an operand is.
TEST_F(SqliteDiffTest, DivOfNumericFieldsGivesTheIntegerQuotient) {
  ExpectSameRows({
      {"SELECT ID, ID DIV 7, -ID DIV 3, (ID * 3) DIV -4, 100 DIV ID FROM T", false,
       "SELECT ID, ID / 7, -ID / 3, (ID * 3) / -4, 100 / ID FROM T"},
      {"SELECT ID, VAL DIV 2, VAL DIV -3.0 FROM T", false,
       "SELECT ID, CAST(VAL / 2 AS INTEGER), CAST(VAL / -3.0 AS INTEGER) FROM T"},
      {"SELECT GRP, W DIV 2, 7 DIV W FROM U", false, "SELECT GRP, W / 2, 7 / W FROM U"},
      {"SELECT DISTINCT ID DIV 10 FROM T ORDER BY 1", true, "SELECT DISTINCT ID / 10 FROM T ORDER BY 1"},
      {"SELECT ID FROM T WHERE ID DIV 9 = 2", false, "SELECT ID FROM T WHERE ID / 9 = 2"},
      {"SELECT SUM(ID DIV 4), MAX(-ID DIV 6) FROM T", false, "SELECT SUM(ID / 4), MAX(-ID / 6) FROM T"},
  });
}

// Set operations, WITH, SELECT without FROM, GROUP BY and ORDER BY
// expressions, POSITION: with nulls, empty inputs and mixed column types.
TEST_F(SqliteDiffTest, SetOperationsWithAndExpressionsGiveTheSameRows) {
  ExpectSameRows({
      // UNION, UNION ALL, INTERSECT, EXCEPT: whole rows, nulls equal to nulls.
      {"SELECT GRP FROM T UNION SELECT GRP FROM U ORDER BY 1", true},
      {"SELECT GRP FROM T WHERE ID < 6 UNION ALL SELECT GRP FROM U ORDER BY GRP", true},
      {"SELECT ID FROM T INTERSECT SELECT W FROM U", false},
      {"SELECT VAL FROM T WHERE ID < 15 INTERSECT SELECT VAL FROM T WHERE ID > 6", false},
      {"SELECT VAL FROM T WHERE ID < 15 EXCEPT SELECT VAL FROM T WHERE VAL > 20", false},
      {"SELECT GRP, NAME FROM T WHERE ID < 10 EXCEPT SELECT GRP, NAME FROM T WHERE ID > 4", false},
      {"SELECT U.GRP, T.VAL FROM U LEFT JOIN T ON U.GRP = T.GRP WHERE T.ID IS NULL OR T.ID < 8 UNION "
       "SELECT GRP, VAL FROM T WHERE ID IN (7, 14, 3)",
       false},
      // Empty inputs on either side.
      {"SELECT ID FROM T WHERE ID < 0 UNION SELECT W FROM U", false},
      {"SELECT W FROM U UNION ALL SELECT ID FROM T WHERE ID < 0", false},
      {"SELECT ID FROM T INTERSECT SELECT W FROM U WHERE W > 100", false},
      {"SELECT GRP FROM U EXCEPT SELECT GRP FROM T WHERE ID < 0 ORDER BY 1 DESC", true},
      {"SELECT GRP FROM U WHERE W > 100 EXCEPT SELECT GRP FROM T", false},
      // A window column has its values only after the scan: a set operation
      // compares the rows with them.
      {"SELECT GRP, ROW_NUMBER() OVER (ORDER BY ID) FROM T UNION SELECT GRP, 0 FROM U", false},
      {"SELECT GRP, RANK() OVER (PARTITION BY GRP ORDER BY ID) FROM T EXCEPT SELECT GRP, 1 FROM U", false},
      {"SELECT GRP, ID * 0 + COUNT(*) OVER (PARTITION BY GRP) FROM T INTERSECT SELECT GRP, 10 FROM T", false},
      // Types unified by position: integers with reals, short texts with long.
      {"SELECT ID FROM T WHERE ID < 8 UNION SELECT VAL FROM T WHERE ID < 8 ORDER BY 1", true},
      {"SELECT GRP FROM T UNION SELECT LABEL FROM U ORDER BY 1", true},
      {"SELECT LABEL, W FROM U UNION ALL SELECT GRP, VAL FROM T WHERE ID < 5 ORDER BY 1, 2", true},
      {"SELECT ODATE FROM V WHERE ID < 4 UNION SELECT ODATE FROM V WHERE ID > 2 ORDER BY 1", true},
      // Left to right, with ORDER BY and LIMIT over the whole result.
      {"SELECT GRP FROM T UNION ALL SELECT GRP FROM U EXCEPT SELECT GRP FROM U WHERE W > 2 ORDER BY 1", true},
      {"SELECT ID AS K, NAME FROM T WHERE ID < 6 UNION SELECT W, LABEL FROM U ORDER BY K DESC LIMIT 4", true},
      {"SELECT ID, NAME FROM T WHERE ID < 6 UNION SELECT W, LABEL FROM U ORDER BY NAME LIMIT 3 OFFSET 2", true},
      {"SELECT GRP, COUNT(*) FROM T GROUP BY GRP UNION SELECT GRP, W FROM U ORDER BY 2 DESC, 1", true},
      {"SELECT DISTINCT GRP FROM T UNION ALL SELECT GRP FROM U ORDER BY 1", true},
      {"SELECT CITY FROM CUSTCDX WHERE AGE < 30 INTERSECT SELECT CITY FROM CUSTCDX WHERE AGE > 60 ORDER BY CITY",
       true},
      {"SELECT NAME, CITY FROM CUSTCDX WHERE AGE < 25 EXCEPT SELECT NAME, CITY FROM CUSTCDX WHERE AMOUNT > 500", false},
      // WITH: named SELECTs, used twice, chained, empty, in a compound SELECT
      // and in a subquery.
      {"WITH G AS (SELECT GRP, COUNT(*) AS N FROM T GROUP BY GRP) SELECT GRP, N FROM G WHERE N > 9 ORDER BY GRP", true},
      {"WITH G AS (SELECT GRP, SUM(VAL) AS S FROM T GROUP BY GRP) SELECT A.GRP, B.GRP FROM G A JOIN G B ON A.S < B.S "
       "ORDER BY 1, 2",
       true},
      {"WITH X AS (SELECT ID, VAL FROM T WHERE ID < 10) SELECT ID FROM X WHERE VAL IS NULL UNION SELECT ID FROM X "
       "WHERE ID < 3 ORDER BY 1",
       true},
      {"WITH C(K, L) AS (SELECT GRP, LABEL FROM U) SELECT L FROM C WHERE K = 'AAA' ORDER BY L", true},
      {"WITH A AS (SELECT ID, VAL FROM T WHERE VAL > 20), B AS (SELECT ID FROM A WHERE ID > 20) SELECT COUNT(*), "
       "MIN(ID) FROM B",
       false},
      {"WITH E AS (SELECT ID FROM T WHERE ID < 0) SELECT COUNT(*), MAX(ID) FROM E", false},
      {"WITH BIG AS (SELECT GRP FROM U WHERE W > 2) SELECT ID FROM T WHERE GRP IN (SELECT GRP FROM BIG) ORDER BY ID",
       true},
      {"WITH G AS (SELECT GRP, MAX(ID) AS M FROM T GROUP BY GRP) SELECT U.LABEL, G.M FROM U LEFT JOIN G ON U.GRP = "
       "G.GRP",
       false},
      {"WITH S AS (SELECT GRP FROM T UNION SELECT GRP FROM U) SELECT COUNT(*) FROM S", false},
      // SELECT without FROM, alone and in a compound SELECT.
      {"SELECT 1 + 1, 'a' || 'b', 7 % 3, 2 * 3.5", false},
      {"SELECT 1 + 1 UNION SELECT ID FROM T WHERE ID < 4 ORDER BY 1", true},
      {"SELECT COUNT(*) FROM T UNION ALL SELECT 40", false},
      {"SELECT 'x' WHERE 1 = 0", false},
      // GROUP BY and ORDER BY an expression.
      {"SELECT ID % 3, COUNT(*), SUM(VAL) FROM T GROUP BY ID % 3 ORDER BY ID % 3", true},
      {"SELECT ID % 4, COUNT(*) FROM T WHERE ID < 23 GROUP BY ID % 4 ORDER BY COUNT(*) DESC, ID % 4", true},
      {"SELECT COUNT(*), SUM(VAL) FROM T GROUP BY ID % 3", false},
      {"SELECT ID, VAL FROM T WHERE VAL IS NOT NULL ORDER BY VAL * ID DESC LIMIT 5", true},
      {"SELECT ID FROM T ORDER BY VAL - ID, ID", true},
      {"SELECT DISTINCT ID % 5 FROM T ORDER BY ID % 5 DESC", true},
      {"SELECT UPPER(GRP) AS G, COUNT(*) FROM T GROUP BY UPPER(GRP) HAVING COUNT(*) > 9 ORDER BY G", true},
      {"SELECT YEAR(ODATE), COUNT(*) FROM V GROUP BY YEAR(ODATE) ORDER BY 1", true,
       "SELECT CAST(strftime('%Y', ODATE) AS INTEGER), COUNT(*) FROM V GROUP BY 1 ORDER BY 1"},
      {"SELECT GRP, MAX(ID) FROM T WHERE ID < 0 GROUP BY ID % 2", false},
      {"SELECT CITY, SUM(AMOUNT) FROM CUSTCDX GROUP BY CITY ORDER BY SUM(AMOUNT) DESC LIMIT 3", true},
      // POSITION(x IN y): from 1, 0 where it is not found, an empty text at 1.
      {"SELECT ID, POSITION('1' IN NAME), POSITION('' IN NAME), POSITION(GRP IN 'xBBBx') FROM T WHERE ID < 12 "
       "ORDER BY ID",
       true,
       "SELECT ID, instr(NAME, '1'), instr(NAME, ''), instr('xBBBx', GRP) FROM T WHERE ID < 12 ORDER BY ID"},
      {"SELECT ID FROM T WHERE POSITION('a' IN NAME) = 1 ORDER BY ID", true,
       "SELECT ID FROM T WHERE instr(NAME, 'a') = 1 ORDER BY ID"},
      {"SELECT U.LABEL, POSITION('e' IN T.NAME) FROM U LEFT JOIN T ON U.GRP = T.GRP WHERE U.GRP = 'EEE'", false,
       "SELECT U.LABEL, instr(T.NAME, 'e') FROM U LEFT JOIN T ON U.GRP = T.GRP WHERE U.GRP = 'EEE'"},
  });
}

// Derived tables anywhere in FROM (alone, in a list, on either side of any
// JOIN; aggregates, joins and set operations as their SELECT; column names
// given after the alias), WITH names joined with tables and with each other,
// and set operations inside subqueries: with nulls, empty inputs and
// repeated rows.
// Set operations over 2,000 rows with few different values: the rows read
// as a set are looked up many at a time and the repeated ones leave the
// result between the others, in memory and in a mapped file alike.
TEST_F(SqliteDiffTest, SetOperationsOverManyRepeatedRowsGiveTheSameRows) {
  std::vector<std::vector<std::string>> r_rows;
  Exec("CREATE TABLE R (ID INTEGER, K TEXT, N INTEGER)");
  Exec("BEGIN");
  for (int i = 1; i <= 2000; ++i) {
    const std::string k = "k" + std::to_string((i * 7919) % 37);
    const std::string n = i % 11 == 0 ? "" : std::to_string(i % 13);
    r_rows.push_back({std::to_string(i), k, n});
    Exec("INSERT INTO R VALUES (" + std::to_string(i) + ", '" + k + "', " + (n.empty() ? "NULL" : n) + ")");
  }
  Exec("COMMIT");
  Table("R", {{"ID", 'N', 4}, {"K", 'C', 6}, {"N", 'N', 4}}, r_rows);
  const std::vector<DiffCase> cases = {
      // Both sides from one table; nulls equal to nulls.
      {"SELECT K, N FROM R EXCEPT SELECT K, N FROM R WHERE ID % 7 = 0", false},
      {"SELECT N, K FROM R INTERSECT SELECT N, K FROM R WHERE ID > 1000", false},
      {"SELECT N FROM R UNION SELECT N FROM R WHERE ID < 10", false},
      // The other side larger than the first.
      {"SELECT K FROM R WHERE ID < 40 EXCEPT SELECT K FROM R", false},
      {"SELECT K FROM R WHERE ID < 40 INTERSECT SELECT K FROM R", false},
      {"SELECT K, N FROM R WHERE ID < 60 EXCEPT SELECT K, N FROM R WHERE ID > 30", false},
      // Chains, computed columns, other tables and types met by position.
      {"SELECT K, N FROM R UNION SELECT K, N FROM R EXCEPT SELECT K, N FROM R WHERE N > 6", false},
      {"SELECT K || 'x', N * 2 FROM R EXCEPT SELECT K || 'x', N * 2 FROM R WHERE ID > 1500", false},
      {"SELECT K FROM R EXCEPT SELECT GRP FROM T", false},
      {"SELECT GRP FROM T UNION SELECT K FROM R WHERE ID < 500 INTERSECT SELECT K FROM R WHERE ID > 1900", false},
      {"SELECT ID % 50, N FROM R INTERSECT SELECT N, ID % 50 FROM R", false},
      {"SELECT K, N FROM R WHERE N IS NULL UNION ALL SELECT K, N FROM R WHERE ID < 30", false},
      {"SELECT COUNT(*) FROM (SELECT K, N FROM R UNION SELECT K, N FROM R WHERE ID < 3) X", false},
  };
  ExpectSameRows(cases);
  Query().Close();
  Query().SetInMemResultSet(false);
  ExpectSameRows(cases);
}

// Set operations whose SELECT is one indexed character field (its rows the
// different keys of the index): names that repeat, differ in case only, are
// blank, or are met only in the other SELECT; empty other sides.
TEST_F(SqliteDiffTest, SetOperationsOverAnIndexedFieldGiveTheSameRows) {
  std::vector<std::vector<std::string>> p_rows;
  Exec("CREATE TABLE P (ID INTEGER, NAME TEXT, N INTEGER)");
  Exec("BEGIN");
  for (int i = 1; i <= 1500; ++i) {
    const int k = (i * 7919) % 41;
    std::string name = k == 0 ? "" : std::string(1, static_cast<char>((k % 3 == 0 ? 'A' : 'a') + k % 26)) +
                                         std::to_string(k % 9);
    p_rows.push_back({std::to_string(i), name, std::to_string(i % 13)});
    Exec("INSERT INTO P VALUES (" + std::to_string(i) + ", '" + name + "', " + std::to_string(i % 13) + ")");
  }
  Exec("COMMIT");
  tableaccess::TZorvanTable* p = Table("P", {{"ID", 'N', 4}, {"NAME", 'C', 8}, {"N", 'N', 4}}, p_rows);
  p->SetExclusive(true);
  p->Open();
  ASSERT_GT(p->IndexTag("", "NAME", "NAME", 0, false, ""), 0);
  p->SetIndexName("");
  p->Close();
  p->SetExclusive(false);
  const std::vector<DiffCase> cases = {
      {"SELECT NAME FROM P EXCEPT SELECT NAME FROM T", false},
      {"SELECT NAME FROM P UNION SELECT NAME FROM T", false},
      {"SELECT NAME FROM P INTERSECT SELECT NAME FROM T", false},
      {"SELECT NAME FROM T EXCEPT SELECT NAME FROM P", false},
      {"SELECT NAME FROM T INTERSECT SELECT NAME FROM P ORDER BY 1", true},
      {"SELECT NAME FROM P EXCEPT SELECT NAME FROM P WHERE N > 3", false},
      {"SELECT NAME FROM P WHERE N > 3 EXCEPT SELECT NAME FROM P", false},
      {"SELECT NAME FROM P EXCEPT SELECT NAME FROM T WHERE ID < 0", false},
      {"SELECT NAME FROM P INTERSECT SELECT NAME FROM T WHERE ID < 0", false},
      {"SELECT NAME FROM P UNION SELECT GRP FROM U UNION SELECT NAME FROM P ORDER BY 1 DESC", true},
      {"SELECT NAME FROM P UNION ALL SELECT NAME FROM T EXCEPT SELECT NAME FROM P WHERE N = 1", false},
      {"SELECT NAME FROM P UNION SELECT ID FROM T WHERE ID < 5", false},
      {"SELECT COUNT(*) FROM (SELECT NAME FROM P UNION SELECT NAME FROM T) X", false},
      {"SELECT NAME FROM T WHERE NAME IN (SELECT NAME FROM P EXCEPT SELECT 'a1')", false},
  };
  ExpectSameRows(cases);
  Query().Close();
  Query().SetInMemResultSet(false);
  ExpectSameRows(cases);
}

TEST_F(SqliteDiffTest, DerivedTablesAndSetOperationsInSubqueriesGiveTheSameRows) {
  ExpectSameRows({
      // A derived table in a JOIN, on either side, with an aggregate.
      {"SELECT T.ID, G.N FROM T JOIN (SELECT GRP, COUNT(*) AS N FROM U GROUP BY GRP) G ON T.GRP = G.GRP "
       "WHERE T.ID < 12",
       false},
      {"SELECT G.GRP, G.S, T.ID FROM (SELECT GRP, SUM(VAL) AS S FROM T WHERE ID > 30 GROUP BY GRP) G JOIN T "
       "ON G.GRP = T.GRP WHERE T.ID < 9",
       false},
      // In a list of FROM, joined through WHERE (repeated GRP values of U
      // give repeated rows).
      {"SELECT X.ID, U.LABEL FROM (SELECT ID, GRP FROM T WHERE VAL IS NULL) X, U WHERE X.GRP = U.GRP", false},
      {"SELECT T.ID, D.GRP FROM T, (SELECT GRP FROM U) D WHERE T.GRP = D.GRP AND T.ID < 10", false},
      {"SELECT A.K, B.K FROM (SELECT ID AS K FROM T WHERE ID < 4) A, (SELECT W AS K FROM U) B WHERE A.K < B.K", false},
      // LEFT, RIGHT and FULL JOIN with a derived table on either side; nulls
      // in the derived table's rows and keys that meet nothing.
      {"SELECT U.LABEL, D.S, D.N FROM U LEFT JOIN (SELECT GRP, SUM(VAL) AS S, COUNT(VAL) AS N FROM T WHERE ID > 30 "
       "GROUP BY GRP) D ON U.GRP = D.GRP",
       false},
      {"SELECT D.GRP, T.ID FROM (SELECT GRP FROM U WHERE W IS NULL OR W > 2) D LEFT JOIN T ON D.GRP = T.GRP "
       "WHERE T.ID < 10 OR T.ID IS NULL",
       false},
      {"SELECT T.ID, D.LABEL FROM T RIGHT JOIN (SELECT GRP, LABEL FROM U WHERE W > 2) D ON T.GRP = D.GRP "
       "WHERE T.ID < 6 OR T.ID IS NULL",
       false},
      {"SELECT D.ID, U.LABEL FROM (SELECT ID, GRP FROM T WHERE ID < 5) D RIGHT JOIN U ON D.GRP = U.GRP", false},
      {"SELECT A.GRP, A.N, B.GRP, B.M FROM (SELECT GRP, COUNT(*) AS N FROM T WHERE ID < 10 GROUP BY GRP) A "
       "FULL JOIN (SELECT GRP, MAX(W) AS M FROM U GROUP BY GRP) B ON A.GRP = B.GRP",
       false},
      {"SELECT T.ID, D.V FROM T FULL JOIN (SELECT VAL AS V FROM T WHERE ID > 33) D ON T.VAL = D.V WHERE T.ID > 30 "
       "OR T.ID IS NULL",
       false},
      // Empty derived tables.
      {"SELECT T.ID FROM T JOIN (SELECT GRP FROM U WHERE W > 100) D ON T.GRP = D.GRP", false},
      {"SELECT U.LABEL, D.N FROM U LEFT JOIN (SELECT GRP, COUNT(*) AS N FROM T WHERE ID < 0 GROUP BY GRP) D "
       "ON U.GRP = D.GRP",
       false},
      {"SELECT COUNT(*), MAX(D.ID) FROM (SELECT ID FROM T WHERE ID < 0) D", false},
      // Three tables, the derived one between two others.
      {"SELECT T.ID, D.N, V.ODATE FROM T JOIN (SELECT GRP, COUNT(*) AS N FROM U GROUP BY GRP) D ON T.GRP = D.GRP "
       "LEFT JOIN V ON V.ID = T.ID WHERE T.ID < 9",
       false},
      // A derived table that is a join, one that is a set operation, one
      // over another derived table.
      {"SELECT D.ID, D.LABEL, V.ODATE FROM (SELECT T.ID, U.LABEL FROM T JOIN U ON T.GRP = U.GRP) D LEFT JOIN V "
       "ON V.ID = D.ID",
       false},
      {"SELECT X.G, COUNT(*) FROM (SELECT GRP AS G FROM T UNION ALL SELECT GRP FROM U) X GROUP BY X.G ORDER BY 1",
       true},
      {"SELECT X.G, U.LABEL FROM (SELECT GRP AS G FROM U EXCEPT SELECT GRP FROM T) X JOIN U ON X.G = U.GRP", false},
      {"SELECT X.V FROM (SELECT VAL AS V FROM T WHERE ID < 15 INTERSECT SELECT VAL FROM T WHERE ID > 6) X "
       "ORDER BY 1",
       true},
      {"SELECT Y.G, Y.N FROM (SELECT X.G, COUNT(*) AS N FROM (SELECT GRP AS G FROM U) X GROUP BY X.G) Y "
       "WHERE Y.N > 1",
       false},
      {"SELECT D.GRP, D.AVGAMT FROM (SELECT CITY AS GRP, AVG(AMOUNT) AS AVGAMT FROM CUSTCDX GROUP BY CITY) D "
       "JOIN (SELECT CITY, MAX(AGE) AS M FROM CUSTCDX GROUP BY CITY) E ON D.GRP = E.CITY WHERE E.M > 60 "
       "ORDER BY D.GRP",
       true},
      {"SELECT C.ID, C.NAME, G.N FROM CUSTCDX C JOIN (SELECT AGE, COUNT(*) AS N FROM CUSTCDX GROUP BY AGE) G "
       "ON C.AGE = G.AGE WHERE C.ID < 30 ORDER BY C.ID",
       true},
      // Window functions and DISTINCT inside a derived table, filtered outside.
      {"SELECT X.ID, X.RN FROM (SELECT ID, ROW_NUMBER() OVER (PARTITION BY GRP ORDER BY VAL DESC, ID) AS RN FROM T) X "
       "WHERE X.RN <= 2 ORDER BY X.ID",
       true},
      {"SELECT D.GRP, U.LABEL FROM (SELECT DISTINCT GRP FROM T WHERE VAL IS NULL) D LEFT JOIN U ON U.GRP = D.GRP",
       false},
      // Names for the derived table's columns.
      {"SELECT D.K, D.C FROM (SELECT GRP, COUNT(*) FROM T GROUP BY GRP) AS D(K, C) ORDER BY D.K", true,
       "SELECT D.K, D.C FROM (SELECT GRP AS K, COUNT(*) AS C FROM T GROUP BY GRP) AS D ORDER BY D.K"},
      {"SELECT T.ID, D.L FROM T JOIN (SELECT GRP, LABEL FROM U) D(G, L) ON T.GRP = D.G WHERE T.ID < 8", false,
       "SELECT T.ID, D.L FROM T JOIN (SELECT GRP AS G, LABEL AS L FROM U) D ON T.GRP = D.G WHERE T.ID < 8"},
      // WITH names joined with a table and with each other.
      {"WITH A AS (SELECT GRP, COUNT(*) AS N FROM T GROUP BY GRP), B AS (SELECT GRP, W FROM U) SELECT A.GRP, A.N, "
       "B.W FROM A JOIN B ON A.GRP = B.GRP",
       false},
      {"WITH A AS (SELECT GRP, COUNT(*) AS N FROM T WHERE ID < 8 GROUP BY GRP) SELECT U.LABEL, A.N, D.M FROM U "
       "FULL JOIN A ON U.GRP = A.GRP LEFT JOIN (SELECT GRP, MAX(ID) AS M FROM T GROUP BY GRP) D ON D.GRP = A.GRP",
       false},
      {"WITH S AS (SELECT GRP FROM U EXCEPT SELECT GRP FROM T) SELECT S.GRP, U.LABEL FROM S JOIN U ON S.GRP = U.GRP",
       false},
      {"WITH E AS (SELECT GRP FROM U WHERE W > 100) SELECT T.ID, E.GRP FROM T LEFT JOIN E ON T.GRP = E.GRP "
       "WHERE T.ID < 4",
       false},
      // Set operations inside subqueries: IN, NOT IN with a null row,
      // EXISTS, NOT EXISTS, a scalar value, ORDER BY of the whole.
      {"SELECT ID FROM T WHERE GRP IN (SELECT GRP FROM U WHERE W > 2 UNION SELECT 'CCC') ORDER BY ID", true},
      {"SELECT ID FROM T WHERE VAL IN (SELECT VAL FROM T WHERE ID < 9 EXCEPT SELECT VAL FROM T WHERE ID = 3) "
       "ORDER BY ID",
       true},
      {"SELECT ID FROM T WHERE ID NOT IN (SELECT W FROM U WHERE W IS NOT NULL UNION SELECT VAL FROM T WHERE ID = 7)",
       false},
      {"SELECT ID FROM T WHERE ID < 9 AND ID NOT IN (SELECT W FROM U WHERE W IS NOT NULL UNION ALL SELECT ID FROM T "
       "WHERE ID > 6) ORDER BY ID",
       true},
      {"SELECT LABEL FROM U WHERE GRP IN (SELECT GRP FROM T WHERE ID < 5 INTERSECT SELECT GRP FROM T WHERE ID > 35)",
       false},
      {"SELECT ID FROM T WHERE ID < 4 AND EXISTS (SELECT GRP FROM U EXCEPT SELECT GRP FROM T) ORDER BY ID", true},
      {"SELECT ID FROM T WHERE ID < 4 AND NOT EXISTS (SELECT GRP FROM U WHERE W < 4 EXCEPT SELECT GRP FROM T) "
       "ORDER BY ID",
       true},
      {"SELECT COUNT(*) FROM T WHERE EXISTS (SELECT GRP FROM U WHERE W > 100 UNION SELECT GRP FROM T WHERE ID < 0)",
       false},
      {"SELECT ID FROM T WHERE VAL > (SELECT MAX(VAL) FROM T WHERE ID < 10 UNION SELECT MAX(VAL) FROM T WHERE ID < 10) "
       "ORDER BY ID",
       true},
      {"SELECT ID, (SELECT W FROM U WHERE W = 5 UNION SELECT W FROM U WHERE W = 5) FROM T WHERE ID < 4 ORDER BY ID",
       true},
      {"SELECT ID FROM T WHERE ID IN (SELECT ID FROM T WHERE ID < 3 UNION SELECT W FROM U ORDER BY 1) ORDER BY ID",
       true},
      {"SELECT ID FROM T WHERE GRP IN (SELECT D.G FROM (SELECT GRP AS G FROM U UNION SELECT 'DDD') D) ORDER BY ID",
       true},
      {"SELECT ID, (SELECT COUNT(*) FROM (SELECT GRP FROM T UNION SELECT GRP FROM U) X) FROM T WHERE ID < 3 "
       "ORDER BY ID",
       true},
      // Subqueries and derived tables without FROM, alone and in a set operation.
      {"SELECT ID FROM T WHERE ID IN (SELECT 3 UNION SELECT 5 UNION SELECT W FROM U) ORDER BY ID", true},
      {"SELECT ID, (SELECT 1 + 1), (SELECT 'x' WHERE 1 = 0) FROM T WHERE ID < 3 ORDER BY ID", true},
      {"SELECT COUNT(*) FROM T WHERE EXISTS (SELECT 1 WHERE 1 = 0) OR ID > 38", false},
      {"SELECT D.A, COUNT(T.ID) FROM (SELECT 1 AS A UNION ALL SELECT 2 UNION ALL SELECT 2) D LEFT JOIN T ON T.ID = "
       "D.A GROUP BY D.A ORDER BY 1",
       true},
  });
}

// Tables listed in FROM and joined through WHERE may be joined in another
// order than written, with each condition checked as soon as the tables it
// reads have their rows: the rows are the same in any written order, with
// OR and IN conditions, keys that are null, several equalities between the
// same tables, and LEFT JOIN beside inner joins (whose order stays).
TEST_F(SqliteDiffTest, JoinsInAnyWrittenOrderGiveTheSameRows) {
  ShopTables();
  ExpectSameRows({
      // Three tables in every written order, equalities as join keys, OR
      // and IN lists on single tables, a condition over two tables.
      {"SELECT C.NAME, O.ID, I.SKU FROM CUS C, ORDS O, ITEMS I WHERE O.CUST = C.ID AND I.ORDNO = O.ID "
       "AND (C.CITY = 'Rome' OR C.CITY = 'Oslo') AND I.QTY IN (6, 7, 9, 3)", false},
      {"SELECT C.NAME, O.ID, I.SKU FROM ITEMS I, CUS C, ORDS O WHERE I.ORDNO = O.ID AND O.CUST = C.ID "
       "AND I.QTY IN (6, 7, 9, 3) AND (C.CITY = 'Rome' OR C.CITY = 'Oslo')", false},
      {"SELECT C.NAME, O.ID, I.SKU FROM ITEMS I, ORDS O, CUS C WHERE C.ID = O.CUST AND O.ID = I.ORDNO "
       "AND O.AMT > I.QTY * 5", false},
      {"SELECT C.NAME, O.ID, I.SKU FROM ORDS O, ITEMS I, CUS C WHERE C.ID = O.CUST AND O.ID = I.ORDNO "
       "AND (I.SKU = 'A' OR O.AMT IN (20, 75.5)) AND C.ID NOT IN (2, 5)", false},
      // Tables tied only through WHERE conditions that are no equalities,
      // and a table tied to none (a cross product).
      {"SELECT C.ID, O.ID, U.LABEL FROM CUS C, ORDS O, U WHERE O.CUST < C.ID AND C.ID IN (1, 3) "
       "AND (U.W = 3 OR U.W IS NULL) AND O.AMT BETWEEN 20 AND 70", false},
      {"SELECT U.LABEL, C.ID, O.ID FROM U, ORDS O, CUS C WHERE (U.W = 3 OR U.W IS NULL) AND C.ID IN (1, 3) "
       "AND O.CUST < C.ID AND O.AMT BETWEEN 20 AND 70", false},
      // Null keys meet nothing; two equalities between the same tables; a
      // condition of constants; a key compared with a constant.
      {"SELECT O.ID, I.QTY FROM ITEMS I, ORDS O WHERE I.ORDNO = O.ID AND O.CUST IS NULL", false},
      {"SELECT O.ID, I.QTY FROM ORDS O, ITEMS I WHERE O.ID = I.ORDNO AND O.CUST = I.QTY - 5", false},
      {"SELECT A.ID, B.ID FROM ORDS A, ORDS B WHERE A.CUST = B.CUST AND A.AMT = B.AMT AND A.ID < B.ID", false},
      {"SELECT C.NAME, O.ID FROM CUS C, ORDS O WHERE 1 = 1 AND O.CUST = C.ID AND C.ID = 3", false},
      {"SELECT C.NAME, O.ID FROM CUS C, ORDS O WHERE 1 = 0 AND O.CUST = C.ID", false},
      // Four tables with a long IN list and OR-ed equalities, written in two orders.
      {"SELECT C.NAME, O.ID, I.SKU, U.LABEL FROM U, ITEMS I, CUS C, ORDS O WHERE O.CUST = C.ID AND I.ORDNO = O.ID "
       "AND (U.W = 1 OR 5 = U.W OR U.W = 3) AND I.QTY IN (1, 2, 3, 6, 7, 8, 9, 10) AND C.CITY <> ''", false},
      {"SELECT C.NAME, O.ID, I.SKU, U.LABEL FROM ORDS O, CUS C, ITEMS I, U WHERE I.QTY IN (1, 2, 3, 6, 7, 8, 9, 10) "
       "AND C.CITY <> '' AND (U.W = 1 OR 5 = U.W OR U.W = 3) AND I.ORDNO = O.ID AND O.CUST = C.ID", false},
      // With grouping and ORDER BY on top.
      {"SELECT C.CITY, COUNT(*), SUM(I.QTY) FROM ITEMS I, ORDS O, CUS C WHERE I.ORDNO = O.ID AND O.CUST = C.ID "
       "GROUP BY C.CITY ORDER BY C.CITY", true},
      // LEFT JOIN beside inner joins: the outer join keeps its place, a
      // WHERE condition on its nullable side is checked after it.
      {"SELECT C.NAME, O.ID, I.SKU FROM CUS C JOIN ORDS O ON O.CUST = C.ID LEFT JOIN ITEMS I ON I.ORDNO = O.ID "
       "WHERE C.CITY IN ('Rome', 'Oslo') AND (I.SKU IS NULL OR I.QTY > 5)", false},
      {"SELECT C.NAME, O.ID, I.SKU FROM ITEMS I JOIN ORDS O ON I.ORDNO = O.ID LEFT JOIN CUS C ON C.ID = O.CUST "
       "WHERE C.ID IS NULL OR C.CITY = 'Rome'", false},
      {"SELECT C.NAME, O.ID FROM CUS C LEFT JOIN ORDS O ON O.CUST = C.ID WHERE O.ID IS NULL", false},
      {"SELECT C.NAME, O.ID, U.LABEL FROM CUS C LEFT JOIN ORDS O ON O.CUST = C.ID AND O.AMT > 25 JOIN U ON "
       "U.W > 2 WHERE C.ID IN (1, 2, 4, 6) AND (O.AMT IS NULL OR O.AMT < 80)", false},
      {"SELECT C.NAME, O.ID, I.QTY FROM CUS C LEFT JOIN ORDS O ON O.CUST = C.ID LEFT JOIN ITEMS I ON I.ORDNO = O.ID "
       "WHERE I.QTY IS NULL OR I.QTY > 6", false},
  });
}

TEST_F(SqliteDiffTest, BothEnginesGiveTheSameRows) {
  const DiffCase cases[] = {
      // Selection and projection.
      {"SELECT ID, NAME FROM T WHERE VAL > 20 ORDER BY ID", true},
      {"SELECT ID, VAL FROM T WHERE VAL IS NULL ORDER BY ID", true},
      {"SELECT ID, VAL-1 FROM T WHERE VAL IS NULL ORDER BY ID", true},
      {"SELECT ID FROM T WHERE (GRP = 'AAA' OR GRP = 'CCC') AND NOT (ID > 30) ORDER BY ID", true},
      {"SELECT ID, VAL FROM T WHERE VAL BETWEEN 10 AND 20 ORDER BY VAL DESC, ID", true},
      {"SELECT ID FROM T WHERE NAME = 'O''Brien'", false},
      {"SELECT ID, VAL-1, VAL*2 FROM T WHERE VAL IS NOT NULL AND ID-1 < 5 ORDER BY ID", true},
      {"SELECT ID, UPPER(NAME) || '-' || GRP FROM T WHERE ID IN (3, 13, 23) ORDER BY ID", true},
      {"SELECT ID, NAME FROM CUSTCDX WHERE AGE > 60 AND CITY = 'Oslo' ORDER BY ID", true},
      // Equality on AGE, which has a plain tag: the records come off the index.
      {"SELECT ID, NAME, AMOUNT FROM CUSTCDX WHERE AGE = 47 ORDER BY ID", true},
      {"SELECT ID, CITY FROM CUSTCDX WHERE AGE = 15 AND AMOUNT > 1000", false},
      {"SELECT COUNT(*), SUM(AMOUNT), MIN(NAME) FROM CUSTCDX WHERE AGE = 33", false},
      {"SELECT ID FROM CUSTCDX WHERE AGE = 999", false},
      {"SELECT ID FROM CUSTCDX WHERE AGE = 47.5", false},
      // Grouping and aggregates, nulls included.
      {"SELECT GRP, COUNT(*), COUNT(VAL), SUM(VAL), AVG(VAL), MIN(VAL), MAX(VAL) FROM T GROUP BY GRP ORDER BY GRP",
       true},
      {"SELECT COUNT(*), COUNT(VAL), SUM(VAL), AVG(VAL), MIN(NAME), MAX(NAME) FROM T WHERE ID < 0", false},
      {"SELECT COUNT(*), SUM(W), MIN(W) FROM U WHERE W IS NULL", false},
      {"SELECT GRP, COUNT(DISTINCT VAL) FROM T GROUP BY GRP ORDER BY GRP", true},
      {"SELECT GRP, SUM(VAL) FROM T GROUP BY GRP HAVING COUNT(*) > 9 ORDER BY GRP", true},
      {"SELECT CITY, COUNT(*), SUM(AMOUNT), MIN(AGE), MAX(AGE) FROM CUSTCDX GROUP BY CITY ORDER BY CITY", true},
      {"SELECT MIN(NAME), MAX(NAME), MIN(CITY) FROM CUSTCDX", false},
      // DISTINCT and ordering.
      {"SELECT DISTINCT GRP FROM T ORDER BY GRP DESC", true},
      {"SELECT DISTINCT CITY, AGE FROM CUSTCDX WHERE AGE < 20", false},
      {"SELECT NAME, ID FROM CUSTCDX WHERE ID < 60 ORDER BY NAME, ID", true},
      // Joins.
      {"SELECT T.ID, U.LABEL FROM T JOIN U ON T.GRP = U.GRP WHERE T.ID < 12", false},
      {"SELECT U.LABEL, T.ID FROM U LEFT JOIN T ON U.GRP = T.GRP WHERE U.W IS NOT NULL OR T.ID < 5", false},
      {"SELECT U.LABEL, T.ID FROM U LEFT JOIN T ON U.GRP = T.GRP WHERE T.ID IS NULL", false},
      {"SELECT T.ID, U.W FROM T, U WHERE T.GRP = U.GRP AND U.W > 2", false},
      {"SELECT U.GRP, COUNT(T.ID), SUM(T.VAL) FROM U LEFT JOIN T ON U.GRP = T.GRP GROUP BY U.GRP ORDER BY U.GRP",
       true},
      {"SELECT A.ID, B.ID FROM CUSTCDX A JOIN CUSTCDX B ON A.AGE = B.AGE WHERE A.ID < 20 AND B.ID < 40", false},
      // Subqueries: IN, NOT IN with nulls, ALL and ANY over rows and over none.
      {"SELECT ID FROM T WHERE GRP IN (SELECT GRP FROM U WHERE W > 2) ORDER BY ID", true},
      {"SELECT ID FROM T WHERE GRP NOT IN (SELECT GRP FROM U) ORDER BY ID", true},
      {"SELECT ID FROM T WHERE VAL NOT IN (SELECT W FROM U)", false},
      {"SELECT ID FROM T WHERE ID NOT IN (SELECT W FROM U WHERE W IS NOT NULL) AND ID < 8 ORDER BY ID", true},
      {"SELECT ID FROM T WHERE VAL > (SELECT AVG(VAL) FROM T) ORDER BY ID", true},
      {"SELECT ID FROM T WHERE ID > ALL (SELECT W FROM U WHERE W IS NOT NULL) AND ID < 9 ORDER BY ID", true,
       "SELECT ID FROM T WHERE ID > (SELECT MAX(W) FROM U WHERE W IS NOT NULL) AND ID < 9 ORDER BY ID"},
      {"SELECT ID FROM T WHERE ID < 4 AND ID > ALL (SELECT W FROM U WHERE W > 100) ORDER BY ID", true,
       "SELECT ID FROM T WHERE ID < 4 AND NOT EXISTS (SELECT 1 FROM U WHERE W > 100 AND NOT (T.ID > W)) ORDER BY ID"},
      {"SELECT ID FROM T WHERE ID < 4 OR ID = ANY (SELECT W FROM U WHERE W > 100) ORDER BY ID", true,
       "SELECT ID FROM T WHERE ID < 4 OR ID IN (SELECT W FROM U WHERE W > 100) ORDER BY ID"},
      {"SELECT ID, NAME FROM CUSTCDX WHERE AGE = (SELECT MAX(AGE) FROM CUSTCDX) ORDER BY ID", true},
      // A sign after an operand is the minus operator; where an operand is
      // expected it belongs to the number.
      {"SELECT ID, ID-1, ID-1*2, 2-ID, (ID)-1, ID - -1, -ID, ID*-2 FROM T WHERE ID-3 < 2 ORDER BY ID", true},
      {"SELECT ID FROM T WHERE ID-1=4 OR ID+-1=9", false},
      {"SELECT GRP, SUM(VAL)-1, COUNT(*)-1 FROM T GROUP BY GRP ORDER BY GRP", true},
      // A doubled quote is one quote of the value.
      {"SELECT 'it''s ' || NAME FROM T WHERE ID = 13", false},
      {"SELECT ID FROM T WHERE NAME LIKE '%''%'", false},
      {"SELECT ID FROM T WHERE NAME <> 'O''Brien' AND ID BETWEEN 12 AND 14 ORDER BY ID", true},
      // Computed texts keep every character of their widest value, whatever
      // the first row or blank fields give.
      {"SELECT ID, CASE WHEN ID < 3 THEN '' WHEN ID < 30 THEN 'short' ELSE 'a much longer text' END FROM T ORDER BY ID",
       true},
      {"SELECT ID, CASE WHEN ID > 35 THEN 'no value at all here' ELSE '' END FROM T ORDER BY ID", true},
      {"SELECT ID, LTRIM('   ' || NAME) || GRP || NAME FROM T ORDER BY ID", true},
      {"SELECT DISTINCT CASE WHEN VAL > 40 THEN 'large' WHEN VAL > 1 THEN 'some value or other' ELSE '-' END FROM T", false},
      {"SELECT GRP, MAX(NAME || '-' || GRP || '-' || NAME), MIN(LOWER(GRP) || NAME) FROM T GROUP BY GRP ORDER BY GRP",
       true},
      {"SELECT T.ID, UPPER(T.NAME) || ' in ' || U.LABEL FROM T JOIN U ON T.GRP = U.GRP WHERE T.ID < 10", false},
      {"SELECT U.LABEL || '+' || T.NAME FROM U LEFT JOIN T ON U.GRP = T.GRP WHERE T.ID < 6 OR T.ID IS NULL", false},
      {"SELECT NAME || GRP || NAME AS K, COUNT(*) FROM T GROUP BY 1 ORDER BY 1", true},
      // ALL and ANY over a subquery without rows decide their comparison only.
      {"SELECT ID FROM T WHERE NOT (ID > ALL (SELECT W FROM U WHERE W > 100)) ORDER BY ID", true,
       "SELECT ID FROM T WHERE 0 ORDER BY ID"},
      {"SELECT ID FROM T WHERE ID <> ALL (SELECT W FROM U WHERE W > 100) AND ID > 37 ORDER BY ID", true,
       "SELECT ID FROM T WHERE ID > 37 ORDER BY ID"},
      {"SELECT ID FROM T WHERE ID > ANY (SELECT W FROM U WHERE W > 100) OR ID > 37 ORDER BY ID", true,
       "SELECT ID FROM T WHERE ID > 37 ORDER BY ID"},
      {"SELECT ID FROM T WHERE NOT (ID = ANY (SELECT W FROM U WHERE W > 100)) AND ID < 3 ORDER BY ID", true,
       "SELECT ID FROM T WHERE ID < 3 ORDER BY ID"},
      {"SELECT ID FROM T WHERE ID < ANY (SELECT W FROM U) AND ID > 1 ORDER BY ID", true,
       "SELECT ID FROM T WHERE ID < (SELECT MAX(W) FROM U) AND ID > 1 ORDER BY ID"},
      {"SELECT T.ID, U.LABEL FROM T JOIN U ON T.GRP = U.GRP WHERE T.ID < 9 AND T.ID >= ALL (SELECT W FROM U WHERE W > "
       "100)",
       false, "SELECT T.ID, U.LABEL FROM T JOIN U ON T.GRP = U.GRP WHERE T.ID < 9"},
      {"SELECT ID FROM T WHERE ID IN (SELECT W FROM U WHERE W > 100) OR ID > 38 ORDER BY ID", true},
      {"SELECT ID FROM T WHERE ID NOT IN (SELECT W FROM U WHERE W > 100) AND ID > 38 ORDER BY ID", true},
      // More of the SQL meaning of nulls, DISTINCT aggregates and joins.
      {"SELECT GRP, SUM(DISTINCT VAL), AVG(DISTINCT VAL), COUNT(DISTINCT NAME) FROM T GROUP BY GRP ORDER BY GRP", true},
      {"SELECT MAX(ID), MIN(VAL), AVG(VAL) FROM T WHERE VAL IS NULL", false},
      {"SELECT ID FROM T WHERE ID NOT IN (3, 5, 7) AND ID < 9 ORDER BY ID", true},
      {"SELECT ID FROM T WHERE VAL NOT IN (SELECT VAL FROM T WHERE ID > 35) AND ID < 6 ORDER BY ID", true},
      {"SELECT T.ID, U.LABEL FROM T LEFT JOIN U ON T.GRP = U.GRP WHERE T.ID < 8", false},
      {"SELECT A.ID, B.LABEL, C.LABEL FROM T A JOIN U B ON A.GRP = B.GRP JOIN U C ON B.GRP = C.GRP WHERE A.ID < 6",
       false},
      // RIGHT and FULL OUTER JOIN between two tables.
      {"SELECT T.ID, U.LABEL FROM T RIGHT JOIN U ON T.GRP = U.GRP WHERE U.W IS NOT NULL OR T.ID < 5", false},
      {"SELECT U.LABEL, T.ID FROM T RIGHT OUTER JOIN U ON T.GRP = U.GRP AND T.ID > U.W WHERE T.ID IS NULL OR T.ID < 9",
       false},
      {"SELECT * FROM U RIGHT JOIN T ON U.GRP = T.GRP WHERE T.ID < 12", false},
      {"SELECT T.ID, U.LABEL, U.W FROM T FULL OUTER JOIN U ON T.GRP = U.GRP WHERE T.ID IS NULL OR T.ID < 7", false},
      {"SELECT U.GRP, T.GRP, COUNT(*) FROM U FULL OUTER JOIN T ON U.GRP = T.GRP GROUP BY U.GRP, T.GRP", false},
      {"SELECT T.ID, U.LABEL FROM T FULL OUTER JOIN U ON T.GRP = U.GRP AND T.ID < U.W", false},
      {"SELECT T.ID, U.LABEL FROM T FULL OUTER JOIN U ON T.GRP = U.GRP WHERE T.ID IS NULL", false},
      {"SELECT T.ID, U.LABEL FROM T FULL OUTER JOIN U ON T.GRP = U.GRP WHERE T.ID = 5 OR T.ID IS NULL", false},
      {"SELECT T.ID, U.LABEL FROM T FULL OUTER JOIN U ON T.GRP = U.GRP WHERE T.ID > 35", false},
      {"SELECT GRP, COUNT(*) FROM T WHERE ID IN (SELECT ID FROM T WHERE VAL > 20) GROUP BY GRP ORDER BY GRP", true},
      // Three-valued logic: a comparison with a null is unknown, and so is NOT
      // of it; WHERE and HAVING keep only true.
      {"SELECT ID FROM T WHERE NOT (VAL > 20) ORDER BY ID", true},
      {"SELECT ID FROM T WHERE NOT (VAL > 20 AND ID > 10) ORDER BY ID", true},
      {"SELECT ID FROM T WHERE NOT (VAL > 20 OR ID > 30) ORDER BY ID", true},
      {"SELECT ID FROM T WHERE VAL > 40 OR ID > 34 ORDER BY ID", true},
      {"SELECT ID FROM T WHERE NOT (VAL BETWEEN 10 AND 30) ORDER BY ID", true},
      {"SELECT ID FROM T WHERE NOT (VAL IN (24.4, 11.1, 35.5)) AND ID < 16 ORDER BY ID", true},
      {"SELECT U.LABEL, T.ID FROM U LEFT JOIN T ON U.GRP = T.GRP WHERE NOT (T.NAME LIKE 'b%')", false},
      {"SELECT U.LABEL, T.ID FROM U LEFT JOIN T ON U.GRP = T.GRP WHERE NOT (T.ID > 20)", false},
      {"SELECT U.GRP, COUNT(*) FROM U LEFT JOIN T ON U.GRP = T.GRP GROUP BY U.GRP HAVING MAX(T.ID) < 30 OR "
       "COUNT(*) > 20",
       false},
      // Scalar functions of a null are null; CASE without ELSE is null.
      {"SELECT ID, ABS(VAL), UPPER(NAME) FROM T WHERE ID < 16 ORDER BY ID", true},
      {"SELECT U.LABEL, LENGTH(T.NAME), UPPER(T.NAME), LOWER(T.NAME), LTRIM(T.NAME) FROM U LEFT JOIN T ON U.GRP = "
       "T.GRP WHERE U.GRP = 'EEE'",
       false},
      {"SELECT ID, CASE WHEN ID < 3 THEN 'low' END FROM T WHERE ID < 6 ORDER BY ID", true},
      {"SELECT ID, CASE WHEN VAL > 30 THEN 1 END FROM T WHERE ID < 16 ORDER BY ID", true},
      // An implicit join leaves the rest of the WHERE as written: the same
      // comparison at the start of a longer one, or inside string literals,
      // is no join condition.
      {"SELECT A.ID, B.ID FROM T A, T B WHERE A.ID = B.ID AND (A.VAL > 40 OR A.ID = B.ID * 2) ORDER BY 1", true},
      {"SELECT T.ID, U.W FROM T, U WHERE T.ID = U.W AND (T.VAL > 20 OR T.ID = U.W * 2)", false},
      {"SELECT ID FROM T WHERE 'DummyBoolean(True)' = 'True'", false},
      {"SELECT ID FROM T WHERE NAME <> 'DummyDate(1)' AND 'DummyBoolean(False)' <> 'False' AND ID < 4", false},
      // SUBSTRING counts positions before the first against the length.
      {"SELECT ID, SUBSTRING(NAME FROM 0 FOR 2), SUBSTRING(NAME FROM 1 FOR 2) FROM T WHERE ID < 6 ORDER BY ID", true,
       "SELECT ID, SUBSTR(NAME, 0, 2), SUBSTR(NAME, 1, 2) FROM T WHERE ID < 6 ORDER BY ID"},
      // A date compared with an ISO date text compares as dates, on either
      // side, in BETWEEN and IN; a null date is unknown.
      {"SELECT ID, ODATE FROM V WHERE ODATE >= '2020-01-01' ORDER BY ID", true},
      {"SELECT ID FROM V WHERE ODATE < '2020-10-15' ORDER BY ID", true},
      {"SELECT ID FROM V WHERE ODATE = '2020-02-29' OR ODATE <> '2019-10-01' AND ID > 4 ORDER BY ID", true},
      {"SELECT ID FROM V WHERE '2020-06-01' > ODATE ORDER BY ID", true},
      {"SELECT ID FROM V WHERE ODATE BETWEEN '2020-01-01' AND '2020-12-31' ORDER BY ID", true},
      {"SELECT ID FROM V WHERE ODATE IN ('2019-12-31', '2021-03-05') ORDER BY ID", true},
      {"SELECT ID FROM V WHERE NOT (ODATE > '2020-01-01') ORDER BY ID", true},
      {"SELECT COUNT(*), MIN(ODATE) FROM V WHERE ODATE > '2030-01-01'", false},
      // COALESCE and NULLIF; the simple CASE; CASE with column results; CAST
      // inside expressions and in WHERE (to INTEGER it rounds).
      {"SELECT ID, COALESCE(VAL, -1), COALESCE(VAL, ID), NULLIF(GRP, 'AAA'), NULLIF(VAL, 24.4) FROM T WHERE ID < 16 "
       "ORDER BY ID",
       true},
      {"SELECT ID FROM T WHERE COALESCE(VAL, 0) < 5 ORDER BY ID", true},
      {"SELECT COALESCE(MAX(VAL), 0), COALESCE(MIN(NAME), 'none') FROM T WHERE ID < 0", false},
      {"SELECT U.LABEL, COALESCE(T.NAME, U.LABEL) FROM U LEFT JOIN T ON U.GRP = T.GRP WHERE T.ID < 6 OR T.ID IS NULL",
       false},
      {"SELECT ID, CASE GRP WHEN 'AAA' THEN 1 WHEN 'BBB' THEN 2 ELSE 0 END FROM T WHERE ID < 10 ORDER BY ID", true},
      {"SELECT ID, CASE VAL WHEN 24.4 THEN 'x' END FROM T WHERE ID < 16 ORDER BY ID", true},
      {"SELECT ID, CASE WHEN VAL > 20 THEN VAL ELSE ID END, CASE WHEN ID < 5 THEN NAME ELSE GRP END FROM T ORDER BY ID",
       true},
      {"SELECT ID FROM T WHERE CASE GRP WHEN 'AAA' THEN ID ELSE 0 END > 20 ORDER BY ID", true},
      {"SELECT ID, CAST(VAL AS INTEGER) + 1 FROM T WHERE ID < 12 ORDER BY ID", true,
       "SELECT ID, CAST(ROUND(VAL) AS INTEGER) + 1 FROM T WHERE ID < 12 ORDER BY ID"},
      {"SELECT ID FROM T WHERE CAST(VAL AS INTEGER) > 40 ORDER BY ID", true,
       "SELECT ID FROM T WHERE ROUND(VAL) > 40 ORDER BY ID"},
      {"SELECT ID FROM T WHERE CAST(ID AS CHAR(1)) = '1' ORDER BY ID", true,
       "SELECT ID FROM T WHERE SUBSTR(CAST(ID AS TEXT), 1, 1) = '1' ORDER BY ID"},
      // LIMIT n [OFFSET m] and TOP n, after ORDER BY, grouping and DISTINCT.
      {"SELECT ID, NAME FROM T ORDER BY ID LIMIT 5", true},
      {"SELECT ID, VAL FROM T WHERE VAL IS NOT NULL ORDER BY VAL DESC, ID LIMIT 3 OFFSET 2", true},
      {"SELECT ID FROM T ORDER BY ID LIMIT 0", true},
      {"SELECT ID FROM T ORDER BY ID LIMIT 5 OFFSET 38", true},
      {"SELECT ID FROM T ORDER BY ID LIMIT 5 OFFSET 100", true},
      {"SELECT ID FROM T WHERE ID < 0 ORDER BY ID LIMIT 5", true},
      {"SELECT TOP 3 ID, NAME FROM T ORDER BY NAME, ID", true, "SELECT ID, NAME FROM T ORDER BY NAME, ID LIMIT 3"},
      {"SELECT GRP, COUNT(*), SUM(VAL) FROM T GROUP BY GRP ORDER BY GRP LIMIT 2 OFFSET 1", true},
      {"SELECT DISTINCT top 2 GRP FROM T ORDER BY GRP DESC", true, "SELECT DISTINCT GRP FROM T ORDER BY GRP DESC LIMIT 2"},
      // Functions and operators SQL users expect.
      {"SELECT ID, SUBSTR(NAME, 2), SUBSTR(NAME, 1, 1), REPLACE(NAME, '1', 'one'), REPLACE(GRP, 'A', '') FROM T "
       "WHERE ID < 15 ORDER BY ID",
       true},
      {"SELECT ID, ROUND(VAL, 0), ROUND(VAL / 3, 2), ROUND(-VAL, 1) FROM T WHERE ID < 16 ORDER BY ID", true},
      {"SELECT ID, ID % 7, TRIM('  ' || NAME || '  '), RTRIM(NAME || '  ') || '.' FROM T WHERE ID % 5 = 0 ORDER BY ID",
       true},
      {"SELECT ID FROM T WHERE VAL NOT BETWEEN 10 AND 30 ORDER BY ID", true},
      {"SELECT ID FROM T WHERE ID NOT BETWEEN 3 AND 38 ORDER BY ID", true},
      {"SELECT ID FROM V WHERE ODATE >= DATE '2020-01-01' AND ODATE <> DATE '2021-03-05' ORDER BY ID", true,
       "SELECT ID FROM V WHERE ODATE >= '2020-01-01' AND ODATE <> '2021-03-05' ORDER BY ID"},
      {"SELECT COUNT(*) FROM V WHERE ODATE < CURRENT_DATE AND ODATE < CURRENT_TIMESTAMP", false},
      // Window functions: ranking with ties and nulls, running aggregates
      // (peers share the frame's end), whole partitions without ORDER BY.
      {"SELECT ID, GRP, ROW_NUMBER() OVER (PARTITION BY GRP ORDER BY ID), ROW_NUMBER() OVER (ORDER BY ID DESC) FROM T "
       "ORDER BY ID",
       true},
      {"SELECT ID, RANK() OVER (ORDER BY GRP), DENSE_RANK() OVER (ORDER BY GRP DESC), RANK() OVER (ORDER BY VAL) FROM T "
       "ORDER BY ID",
       true},
      {"SELECT ID, SUM(VAL) OVER (PARTITION BY GRP ORDER BY ID), COUNT(VAL) OVER (PARTITION BY GRP), "
       "AVG(VAL) OVER (PARTITION BY GRP ORDER BY VAL), COUNT(*) OVER (ORDER BY GRP) FROM T ORDER BY ID",
       true},
      {"SELECT ID, MIN(NAME) OVER (PARTITION BY GRP ORDER BY ID DESC), MAX(VAL) OVER (), MIN(VAL) OVER (PARTITION BY "
       "ID % 3 ORDER BY NAME, ID) FROM T ORDER BY ID",
       true},
      {"SELECT ID, SUM(VAL) OVER (), COUNT(VAL) OVER (ORDER BY ID), MAX(VAL) OVER (PARTITION BY GRP) FROM T "
       "WHERE VAL IS NULL ORDER BY ID",
       true},
      {"SELECT ID, ROW_NUMBER() OVER (ORDER BY ID), SUM(VAL) OVER () FROM T WHERE ID < 0", true},
      {"SELECT ID, ROW_NUMBER() OVER (ORDER BY VAL DESC, ID) AS RN FROM T WHERE VAL IS NOT NULL ORDER BY RN LIMIT 5",
       true},
      {"SELECT T.ID, U.LABEL, SUM(U.W) OVER (PARTITION BY T.GRP ORDER BY T.ID), COUNT(*) OVER (PARTITION BY U.LABEL) "
       "FROM T JOIN U ON T.GRP = U.GRP WHERE T.ID < 12 ORDER BY T.ID, U.LABEL",
       true},
      {"SELECT DISTINCT GRP, COUNT(*) OVER (PARTITION BY GRP) FROM T ORDER BY GRP", true},
      {"SELECT ID, ODATE, ROW_NUMBER() OVER (ORDER BY ODATE), MAX(ODATE) OVER (ORDER BY ID) FROM V ORDER BY ID", true},
      // EXISTS and NOT EXISTS (a row of any columns, or none); expressions,
      // fields and nulls in an IN list; FULL JOIN without OUTER.
      {"SELECT ID FROM T WHERE EXISTS (SELECT * FROM U WHERE W > 4) AND ID < 4 ORDER BY ID", true},
      {"SELECT ID FROM T WHERE NOT EXISTS (SELECT GRP, LABEL FROM U WHERE W > 100) AND ID < 3 ORDER BY ID", true},
      {"SELECT COUNT(*) FROM T WHERE EXISTS (SELECT 1 FROM U WHERE GRP = 'ZZZ')", false},
      {"SELECT ID FROM T WHERE ID > 36 OR NOT EXISTS (SELECT 1 FROM U WHERE W IS NULL) ORDER BY ID", true},
      {"SELECT ID FROM T WHERE ID IN (3, 1 + 1, ID * 0 + 40, VAL) ORDER BY ID", true},
      {"SELECT ID FROM T WHERE GRP NOT IN ('AAA', UPPER('bbb')) AND ID < 10 ORDER BY ID", true},
      {"SELECT ID FROM T WHERE VAL IN (ID + 0.5, 24.4, VAL * 2) ORDER BY ID", true},
      {"SELECT ID FROM T WHERE ID NOT IN (1, VAL - VAL + 2) ORDER BY ID", true},
      {"SELECT T.ID, U.LABEL, U.W FROM T FULL JOIN U ON T.GRP = U.GRP WHERE T.ID IS NULL OR T.ID < 7", false},
      // RIGHT and FULL OUTER JOIN over more than two tables, at any level,
      // with the joins after them.
      {"SELECT A.ID, B.LABEL, C.LABEL FROM T A JOIN U B ON A.GRP = B.GRP RIGHT JOIN U C ON B.LABEL = C.LABEL "
       "WHERE A.ID < 10 OR A.ID IS NULL",
       false},
      {"SELECT A.ID, B.LABEL, C.ODATE FROM T A FULL JOIN U B ON A.GRP = B.GRP FULL OUTER JOIN V C ON C.ID = A.ID "
       "WHERE A.ID IS NULL OR A.ID < 6 OR A.ID > 38",
       false},
      {"SELECT U.LABEL, T.ID, V.ODATE FROM U RIGHT JOIN T ON U.GRP = T.GRP LEFT JOIN V ON V.ID = T.ID WHERE T.ID < 8",
       false},
      {"SELECT A.ID, B.NOTE, C.W FROM T A LEFT JOIN V B ON B.ID = A.ID RIGHT JOIN U C ON C.W = B.ID", false},
      {"SELECT A.ID, B.LABEL, C.ID FROM T A JOIN U B ON A.GRP = B.GRP FULL JOIN V C ON C.NOTE = B.LABEL", false},
      {"SELECT A.GRP, COUNT(*), COUNT(C.ID) FROM T A JOIN U B ON A.GRP = B.GRP FULL JOIN V C ON C.ID = A.ID "
       "GROUP BY A.GRP",
       false},
      // Correlated subqueries: a scalar aggregate, EXISTS, NOT EXISTS, IN and
      // NOT IN (with nulls and keys without rows), in WHERE and in the select
      // list, by a qualified or an unqualified outer field, on several keys.
      {"SELECT ID, VAL FROM T O WHERE VAL > (SELECT AVG(VAL) FROM T O2 WHERE O2.GRP = O.GRP) ORDER BY ID", true},
      {"SELECT GRP, LABEL FROM U WHERE EXISTS (SELECT 1 FROM T WHERE T.GRP = U.GRP AND T.VAL > 30)", false},
      {"SELECT GRP, LABEL FROM U WHERE NOT EXISTS (SELECT * FROM T WHERE T.GRP = U.GRP)", false},
      {"SELECT LABEL FROM U WHERE W NOT IN (SELECT ID FROM T WHERE T.GRP = U.GRP)", false},
      {"SELECT LABEL FROM U WHERE W IN (SELECT ID FROM T WHERE T.GRP = U.GRP) OR W IS NULL", false},
      {"SELECT ID FROM T WHERE ID - 20 IN (SELECT ID FROM T T2 WHERE T2.GRP = T.GRP) ORDER BY ID", true},
      {"SELECT ID FROM T WHERE VAL NOT IN (SELECT VAL FROM T T2 WHERE T2.GRP = T.GRP AND T2.ID > 30) ORDER BY ID",
       true},
      {"SELECT U.LABEL, (SELECT COUNT(*) FROM T WHERE T.GRP = U.GRP), (SELECT MAX(VAL) FROM T WHERE T.GRP = U.GRP) "
       "FROM U",
       false},
      {"SELECT ID FROM T WHERE 0 = (SELECT COUNT(*) FROM U WHERE U.GRP = T.GRP) ORDER BY ID", true},
      {"SELECT ID FROM T WHERE EXISTS (SELECT 1 FROM U WHERE LABEL = 'first' AND W = ID) ORDER BY ID", true},
      {"SELECT ID FROM T WHERE EXISTS (SELECT 1 FROM T T2 WHERE T2.GRP = T.GRP AND T2.ID = T.ID + 4 AND T2.VAL IS NOT "
       "NULL) ORDER BY ID",
       true},
      {"SELECT ID FROM T WHERE ID < 4 AND NOT EXISTS (SELECT 1 FROM U WHERE U.GRP = T.GRP AND U.W > 100) ORDER BY ID",
       true},
      {"SELECT ID, (SELECT MIN(LABEL) FROM U WHERE U.GRP = T.GRP) FROM T WHERE ID < 9 ORDER BY ID", true},
      {"SELECT GRP, COUNT(*), (SELECT MAX(W) FROM U WHERE U.GRP = T.GRP) FROM T GROUP BY GRP ORDER BY GRP", true},
  };
  ExpectSameRows(std::vector<DiffCase>(std::begin(cases), std::end(cases)));
}

// Correlated subqueries that compare otherwise than by equalities of outer
// fields, read the outer row among their columns, stand in HAVING or beside
// aggregates (correlated to a GROUP BY column), or compare by ALL: with nulls,
// keys without rows and empty inputs.
TEST_F(SqliteDiffTest, CorrelatedSubqueriesOfEveryFormGiveTheSameRows) {
  ExpectSameRows({
      // Other comparisons than = with the outer row: <, <>, ranges.
      {"SELECT ID, VAL FROM T O WHERE VAL > (SELECT AVG(VAL) FROM T O2 WHERE O2.ID < O.ID) ORDER BY ID", true},
      {"SELECT ID FROM T O WHERE EXISTS (SELECT 1 FROM T O2 WHERE O2.GRP = O.GRP AND O2.ID < O.ID AND O2.VAL > O.VAL) "
       "ORDER BY ID",
       true},
      {"SELECT ID, (SELECT COUNT(*) FROM T O2 WHERE O2.GRP <> O.GRP AND O2.VAL IS NOT NULL) FROM T O ORDER BY ID", true},
      {"SELECT ID, (SELECT MAX(ID) FROM T O2 WHERE O2.ID >= O.ID - 3 AND O2.ID < O.ID) FROM T O ORDER BY ID", true},
      {"SELECT ID, (SELECT MIN(VAL) FROM T O2 WHERE O2.ID BETWEEN 5 AND 12 AND O2.GRP > O.GRP) FROM T O ORDER BY ID",
       true},
      {"SELECT ID FROM T O WHERE NOT EXISTS (SELECT 1 FROM V WHERE V.ID > O.ID) ORDER BY ID", true},
      {"SELECT V.ID, (SELECT COUNT(*) FROM V V2 WHERE V2.ODATE < V.ODATE) FROM V ORDER BY V.ID", true},
      // Correlated to an outer expression, and the outer row among the columns.
      {"SELECT ID FROM T WHERE EXISTS (SELECT 1 FROM U WHERE U.W = T.ID % 6) ORDER BY ID", true},
      {"SELECT ID, (SELECT MAX(W) + T.ID FROM U WHERE U.GRP = T.GRP) FROM T WHERE ID < 12 ORDER BY ID", true},
      {"SELECT LABEL, (SELECT COUNT(*) FROM T WHERE T.VAL > U.W * 10) FROM U ORDER BY LABEL", true},
      // ALL and ANY (SQLite has neither: the same through NOT EXISTS and EXISTS).
      {"SELECT ID FROM T WHERE VAL < ALL (SELECT VAL FROM T T2 WHERE T2.GRP = T.GRP AND T2.ID <> T.ID) ORDER BY ID",
       true,
       "SELECT ID FROM T WHERE NOT EXISTS (SELECT 1 FROM T T2 WHERE T2.GRP = T.GRP AND T2.ID <> T.ID AND (T2.VAL IS "
       "NULL OR T.VAL IS NULL OR NOT (T.VAL < T2.VAL))) ORDER BY ID"},
      {"SELECT ID FROM T WHERE VAL >= ALL (SELECT VAL FROM T T2 WHERE T2.GRP = T.GRP AND T2.VAL IS NOT NULL) "
       "ORDER BY ID",
       true,
       "SELECT ID FROM T WHERE NOT EXISTS (SELECT 1 FROM T T2 WHERE T2.GRP = T.GRP AND T2.VAL IS NOT NULL AND "
       "(T.VAL IS NULL OR NOT (T.VAL >= T2.VAL))) ORDER BY ID"},
      {"SELECT ID FROM T WHERE ID IN (SELECT W FROM U WHERE U.W < T.ID + 2) ORDER BY ID", true},
      {"SELECT ID FROM T WHERE ID < 10 AND VAL > ANY (SELECT W * 5 FROM U WHERE U.GRP <> T.GRP) ORDER BY ID", true,
       "SELECT ID FROM T WHERE ID < 10 AND EXISTS (SELECT 1 FROM U WHERE U.GRP <> T.GRP AND T.VAL > U.W * 5) ORDER "
       "BY ID"},
      // HAVING and aggregate columns, correlated to a GROUP BY column.
      {"SELECT GRP, SUM(VAL) FROM T GROUP BY GRP HAVING SUM(VAL) > (SELECT AVG(VAL) * 5 FROM T T2 WHERE T2.GRP = "
       "T.GRP) ORDER BY GRP",
       true},
      {"SELECT GRP, COUNT(*) FROM T GROUP BY GRP HAVING COUNT(*) > (SELECT COUNT(*) FROM U WHERE U.GRP = T.GRP) "
       "ORDER BY GRP",
       true},
      {"SELECT GRP, COUNT(*) FROM T GROUP BY GRP HAVING EXISTS (SELECT 1 FROM U WHERE U.GRP = T.GRP AND U.W > 2) "
       "ORDER BY GRP",
       true},
      {"SELECT GRP, COUNT(*) - (SELECT COUNT(*) FROM U WHERE U.GRP = T.GRP), MAX(ID) FROM T GROUP BY GRP ORDER BY GRP",
       true},
      {"SELECT GRP, SUM(VAL) / (SELECT SUM(W) FROM U WHERE U.GRP = T.GRP) FROM T GROUP BY GRP ORDER BY GRP", true},
      {"SELECT GRP, COUNT(*) FROM T WHERE ID < 0 GROUP BY GRP HAVING COUNT(*) > (SELECT COUNT(*) FROM U WHERE U.GRP = "
       "T.GRP)",
       false},
      {"SELECT CITY, SUM(AMOUNT) FROM CUSTCDX C GROUP BY CITY HAVING SUM(AMOUNT) > (SELECT AVG(AMOUNT) * 20 FROM "
       "CUSTCDX C2 WHERE C2.CITY = C.CITY AND C2.AGE > 30) ORDER BY CITY",
       true},
      {"SELECT GRP, COUNT(*) FROM T GROUP BY GRP HAVING COUNT(*) > (SELECT COUNT(*) * 2 FROM U) ORDER BY GRP", true},
      {"SELECT GRP, COUNT(*) FROM T GROUP BY GRP HAVING NOT EXISTS (SELECT 1 FROM U WHERE U.GRP = T.GRP) ORDER BY GRP",
       true},
      // In ORDER BY, in CASE, in a SELECT of a set operation.
      {"SELECT ID FROM T WHERE ID < 12 ORDER BY (SELECT COUNT(*) FROM T T2 WHERE T2.VAL < T.VAL), ID", true},
      {"SELECT ID, CASE WHEN EXISTS (SELECT 1 FROM U WHERE U.W > T.ID) THEN 'low' ELSE 'high' END FROM T ORDER BY ID",
       true},
      {"SELECT ID FROM T WHERE ID > (SELECT MAX(W) FROM U WHERE U.GRP = T.GRP) UNION SELECT W FROM U WHERE W < "
       "(SELECT COUNT(*) FROM T WHERE T.GRP <> U.GRP) ORDER BY 1",
       true},
      // A set operation inside a correlated subquery, the outer row read in any of its SELECTs.
      {"SELECT ID FROM T WHERE EXISTS (SELECT 1 FROM U WHERE U.GRP = T.GRP UNION SELECT 1 FROM U WHERE W > 100) "
       "ORDER BY ID",
       true},
      {"SELECT ID FROM T WHERE ID < 20 AND EXISTS (SELECT 1 FROM U EXCEPT SELECT 1 FROM U WHERE U.GRP = T.GRP) ORDER "
       "BY ID",
       true},
      {"SELECT ID FROM T WHERE GRP IN (SELECT GRP FROM U WHERE W > 4 UNION SELECT GRP FROM U WHERE W = VAL / 10) "
       "ORDER BY ID",
       true},
      {"SELECT ID, (SELECT COUNT(*) FROM U WHERE U.W < T.ID INTERSECT SELECT 1 FROM U) FROM T WHERE ID < 6 ORDER BY "
       "ID",
       true},
      {"SELECT ID FROM T WHERE EXISTS (SELECT 1 FROM U WHERE U.GRP = T.GRP UNION SELECT 1 FROM U)", false},
      {"SELECT ID FROM T WHERE EXISTS (SELECT 1 FROM U EXCEPT SELECT 1 FROM U WHERE U.GRP = T.GRP)", false},
      {"SELECT ID FROM T WHERE GRP IN (SELECT GRP FROM U UNION SELECT GRP FROM U WHERE W = VAL)", false},
      // Two levels down, and over an empty outer table.
      {"SELECT ID FROM T WHERE ID IN (SELECT W FROM U WHERE W IN (SELECT ID FROM T T2 WHERE T2.NAME = T.NAME)) "
       "ORDER BY ID",
       true},
      {"SELECT ID FROM T WHERE ID < 0 AND EXISTS (SELECT 1 FROM U WHERE U.W > T.ID)", false},
  });
}

// A subquery run per outer values keeps its bound statement and reads its
// rows again for the next values: every run starts without the last one's
// rows, groups, aggregates and DISTINCT values, with the new outer values
// (texts of another width too), also where a run has no rows between runs
// that have, and inside another such run.
TEST_F(SqliteDiffTest, CorrelatedRunsReadAgainForEachOuterValue) {
  ExpectSameRows({
      {"SELECT ID, (SELECT SUM(VAL) FROM T T2 WHERE T2.ID < T.ID), (SELECT COUNT(DISTINCT GRP) FROM T T2 WHERE T2.ID "
       "> T.ID + 30) FROM T ORDER BY ID",
       true},
      {"SELECT ID, (SELECT ID FROM T T2 WHERE T2.VAL < T.VAL ORDER BY T2.VAL DESC, T2.ID) FROM T ORDER BY ID", true},
      {"SELECT ID, (SELECT MAX(NAME) FROM T T2 WHERE T2.NAME < T.NAME AND T2.ID <> T.ID) FROM T ORDER BY ID", true},
      {"SELECT ID FROM T WHERE VAL IN (SELECT DISTINCT VAL FROM T T2 WHERE T2.ID > T.ID AND T2.GRP <> T.GRP) ORDER BY "
       "ID",
       true},
      {"SELECT ID, (SELECT COUNT(*) FROM T T2 WHERE T2.ID < T.ID GROUP BY T2.GRP ORDER BY COUNT(*) DESC, T2.GRP) FROM "
       "T ORDER BY ID",
       true},
      {"SELECT ID, CASE WHEN ID % 3 = 0 THEN (SELECT MIN(W) FROM U WHERE U.W > T.ID - 3) WHEN EXISTS (SELECT 1 FROM U "
       "WHERE U.W < T.ID - 2) THEN 1 ELSE 0 END FROM T ORDER BY ID",
       true},
      {"SELECT ID, (SELECT COUNT(*) FROM T T2 WHERE T2.ID < T.ID AND EXISTS (SELECT 1 FROM U WHERE U.W < T2.ID AND "
       "U.W > T.ID - 6)) FROM T ORDER BY ID",
       true},
  });
}

// Correlated subqueries tied to the outer row by = and by other conditions
// too: the key's rows tested per outer row (<, <=, >, >= on the sorted road,
// <>, BETWEEN, OR and several conditions one row at a time), with null keys,
// null compared values, keys without rows, repeated outer values, EXISTS and
// NOT EXISTS, scalar aggregates (over no rows too), IN, NOT IN and ANY.
TEST_F(SqliteDiffTest, CorrelatedSubqueriesWithKeyAndOtherConditionsGiveTheSameRows) {
  Orders();
  const std::vector<DiffCase> cases = {
      {"SELECT ID, AMT FROM ORD O WHERE AMT > (SELECT AVG(O2.AMT) FROM ORD O2 WHERE O2.CUST = O.CUST AND O2.ODATE < "
       "O.ODATE) ORDER BY ID",
       true},
      {"SELECT ID FROM ORD O WHERE EXISTS (SELECT 1 FROM ORD O2 WHERE O2.CUST = O.CUST AND O2.ODATE > O.ODATE) ORDER BY "
       "ID",
       true},
      {"SELECT ID FROM ORD O WHERE NOT EXISTS (SELECT * FROM ORD O2 WHERE O2.CUST = O.CUST AND O.ODATE <= O2.ODATE AND "
       "O2.ID <> O.ID) ORDER BY ID",
       true},
      {"SELECT ID, (SELECT COUNT(*) FROM ORD O2 WHERE O2.CUST = O.CUST AND O2.ID <> O.ID), (SELECT COUNT(O2.AMT) FROM "
       "ORD O2 WHERE O2.CUST = O.CUST AND O2.ODATE >= O.ODATE) FROM ORD O ORDER BY ID",
       true},
      {"SELECT ID, (SELECT SUM(O2.AMT) FROM ORD O2 WHERE O2.CUST = O.CUST AND O2.ODATE <= O.ODATE), (SELECT MIN(O2.AMT) "
       "FROM ORD O2 WHERE O2.CUST = O.CUST AND O2.ODATE < O.ODATE), (SELECT MAX(O2.AMT) FROM ORD O2 WHERE O2.CUST = "
       "O.CUST AND O2.ODATE > O.ODATE), (SELECT AVG(O2.AMT) FROM ORD O2 WHERE O2.CUST = O.CUST AND O2.ODATE >= "
       "O.ODATE) FROM ORD O ORDER BY ID",
       true},
      {"SELECT ID, (SELECT COUNT(*) * 10 + COUNT(O2.AMT) FROM ORD O2 WHERE O.AMT > O2.AMT AND O2.CUST = O.CUST) FROM "
       "ORD O ORDER BY ID",
       true},
      {"SELECT ID, (SELECT MAX(O2.NOTE) FROM ORD O2 WHERE O2.CUST = O.CUST AND O2.ID < O.ID), (SELECT COUNT(DISTINCT "
       "O2.AMT) FROM ORD O2 WHERE O2.CUST = O.CUST AND O2.ID > O.ID) FROM ORD O ORDER BY ID",
       true},
      {"SELECT ID FROM ORD O WHERE EXISTS (SELECT 1 FROM ORD O2 WHERE O2.CUST = O.CUST AND O2.AMT BETWEEN O.AMT AND "
       "O.ID AND O2.ID <> O.ID) ORDER BY ID",
       true},
      {"SELECT ID, (SELECT COUNT(*) FROM ORD O2 WHERE O2.CUST = O.CUST AND O2.AMT < O.AMT * 0.5) FROM ORD O ORDER BY ID",
       true},
      {"SELECT ID, (SELECT COUNT(*) FROM ORD O2 WHERE O2.CUST = O.CUST AND (O2.ODATE < O.ODATE OR O2.AMT > O.AMT)) "
       "FROM ORD O ORDER BY ID",
       true},
      {"SELECT ID, (SELECT AVG(O2.AMT) FROM ORD O2 WHERE O2.CUST = O.CUST AND O2.AMT > 10 AND O2.ODATE < O.ODATE) FROM "
       "ORD O ORDER BY ID",
       true},
      {"SELECT ID, (SELECT COUNT(*) FROM ORD O2 WHERE O2.CUST = O.CUST AND O2.NOTE = O.NOTE AND O2.ID < O.ID) FROM ORD "
       "O ORDER BY ID",
       true},
      // IN, NOT IN (nulls on either side) and ANY over the rows that pass.
      {"SELECT ID FROM ORD O WHERE AMT IN (SELECT O2.AMT FROM ORD O2 WHERE O2.CUST = O.CUST AND O2.ID < O.ID) ORDER BY "
       "ID",
       true},
      {"SELECT ID FROM ORD O WHERE AMT NOT IN (SELECT O2.AMT FROM ORD O2 WHERE O2.CUST = O.CUST AND O2.ODATE > "
       "O.ODATE) ORDER BY ID",
       true},
      {"SELECT ID FROM ORD O WHERE AMT > ANY (SELECT O2.AMT * 2 FROM ORD O2 WHERE O2.CUST = O.CUST AND O2.ID < O.ID) "
       "ORDER BY ID",
       true,
       "SELECT ID FROM ORD O WHERE EXISTS (SELECT 1 FROM ORD O2 WHERE O2.CUST = O.CUST AND O2.ID < O.ID AND O.AMT > "
       "O2.AMT * 2) ORDER BY ID"},
      {"SELECT ID FROM ORD O WHERE AMT >= ALL (SELECT O2.AMT FROM ORD O2 WHERE O2.CUST = O.CUST AND O2.ID < O.ID AND "
       "O2.AMT IS NOT NULL) ORDER BY ID",
       true,
       "SELECT ID FROM ORD O WHERE NOT EXISTS (SELECT 1 FROM ORD O2 WHERE O2.CUST = O.CUST AND O2.ID < O.ID AND O2.AMT "
       "IS NOT NULL AND (O.AMT IS NULL OR NOT (O.AMT >= O2.AMT))) ORDER BY ID"},
      // A plain value: the first row that passes.
      {"SELECT ID, (SELECT O2.NOTE FROM ORD O2 WHERE O2.CUST = O.CUST AND O2.ID > O.ID AND O2.AMT > O.AMT) FROM ORD O "
       "ORDER BY ID",
       true,
       "SELECT ID, (SELECT O2.NOTE FROM ORD O2 WHERE O2.CUST = O.CUST AND O2.ID > O.ID AND O2.AMT > O.AMT ORDER BY "
       "O2.ID) FROM ORD O ORDER BY ID"},
      {"SELECT ID, (SELECT O2.ID FROM ORD O2 WHERE O2.CUST = O.CUST AND O2.ODATE > O.ODATE ORDER BY O2.AMT DESC, "
       "O2.ID) FROM ORD O ORDER BY ID",
       true,
       "SELECT ID, (SELECT O2.ID FROM ORD O2 WHERE O2.CUST = O.CUST AND O2.ODATE > O.ODATE ORDER BY O2.AMT IS NULL, "
       "O2.AMT DESC, O2.ID) FROM ORD O ORDER BY ID"},
      // A condition the key's rows cannot be tested by alone (an inner field
      // in arithmetic with an outer one) still gives the same rows.
      {"SELECT ID FROM ORD O WHERE EXISTS (SELECT 1 FROM ORD O2 WHERE O2.CUST = O.CUST AND O2.AMT - O.AMT > 5) ORDER "
       "BY ID",
       true},
      // An outer name without qualifier; a text key.
      {"SELECT LABEL, (SELECT COUNT(*) FROM T WHERE T.GRP = U.GRP AND T.ID > W), (SELECT SUM(VAL) FROM T WHERE T.GRP "
       "= U.GRP AND T.VAL < W * 10) FROM U ORDER BY LABEL",
       true},
      {"SELECT ID FROM T O WHERE VAL > (SELECT AVG(VAL) FROM T O2 WHERE O2.GRP = O.GRP AND O2.ID < O.ID) ORDER BY ID",
       true},
      // No inner row at all, and no outer row.
      {"SELECT ID, (SELECT COUNT(*) FROM ORD O2 WHERE O2.CUST = O.CUST AND O2.AMT > 1000 AND O2.ODATE < O.ODATE), "
       "(SELECT AVG(O2.AMT) FROM ORD O2 WHERE O2.AMT > 1000 AND O2.CUST = O.CUST AND O2.ID <> O.ID) FROM ORD O WHERE "
       "NOT EXISTS (SELECT 1 FROM ORD O2 WHERE O2.CUST = O.CUST AND O2.ID > 1000 AND O2.ID < O.ID) ORDER BY ID",
       true},
      {"SELECT COUNT(*) FROM ORD O WHERE ID < 0 AND EXISTS (SELECT 1 FROM ORD O2 WHERE O2.CUST = O.CUST AND O2.ID < "
       "O.ID)",
       false},
  };
  ExpectSameRows(cases);
  // Deleted records are not among the inner rows either (SET DELETED).
  ExecTest::Exec("DELETE FROM ORD WHERE ID % 5 = 0");
  Exec("DELETE FROM ORD WHERE ID % 5 = 0");
  tableaccess::LocalEngine().SetDeleted(1);
  struct TShowDeletedAgain {
    ~TShowDeletedAgain() { tableaccess::LocalEngine().SetDeleted(0); }
  } show_deleted_again;
  ExpectSameRows(std::vector<DiffCase>(cases.begin(), cases.begin() + 5));
}

// More outer rows than the answers kept by outer values are tried on: outer
// rows that rarely repeat their values (answers no longer kept) and rows
// that repeat them all the time (kept), on the sorted road and one row at a
// time, give SQLite's rows.
TEST_F(SqliteDiffTest, CorrelatedSubqueriesWithKeyAndOtherConditionsOverManyOuterRows) {
  std::vector<std::vector<std::string>> rows;
  for (int i = 1; i <= 6000; ++i) {
    rows.push_back({std::to_string(i), i % 97 == 0 ? "" : std::to_string(i % 300), std::to_string((i * 7919) % 5000),
                    i % 89 == 0 ? "" : std::to_string((i * 31) % 1000), std::to_string(i % 7),
                    std::to_string(i % 10)});
  }
  Table("BIG", {{"ID", 'N', 5}, {"CUST", 'N', 4}, {"D", 'N', 5}, {"AMT", 'N', 5}, {"G", 'N', 2}, {"H", 'N', 2}}, rows);
  Exec("CREATE TABLE BIG (ID INTEGER, CUST INTEGER, D INTEGER, AMT INTEGER, G INTEGER, H INTEGER)");
  Exec("BEGIN");
  for (const auto& r : rows) {
    Exec("INSERT INTO BIG VALUES (" + r[0] + ", " + (r[1].empty() ? "NULL" : r[1]) + ", " + r[2] + ", " +
         (r[3].empty() ? "NULL" : r[3]) + ", " + r[4] + ", " + r[5] + ")");
  }
  Exec("COMMIT");
  Exec("CREATE INDEX BIG_CUST ON BIG (CUST, D)");
  ExpectSameRows({
      {"SELECT ID, AMT FROM BIG B WHERE AMT > (SELECT AVG(B2.AMT) FROM BIG B2 WHERE B2.CUST = B.CUST AND B2.D < B.D) "
       "ORDER BY ID",
       true},
      {"SELECT ID FROM BIG B WHERE NOT EXISTS (SELECT 1 FROM BIG B2 WHERE B2.CUST = B.CUST AND B2.D > B.D) ORDER BY ID",
       true},
      {"SELECT ID, (SELECT COUNT(*) FROM BIG B2 WHERE B2.CUST = B.CUST AND B2.D <> B.D AND B2.AMT <= B.AMT) FROM BIG B "
       "ORDER BY ID",
       true},
      // Few different outer values: G (7 values) and H (10).
      {"SELECT ID, (SELECT COUNT(*) FROM BIG B2 WHERE B2.CUST = B.G AND B2.D < B.H * 500), (SELECT MAX(B2.AMT) FROM "
       "BIG B2 WHERE B2.CUST = B.G + 1 AND B2.ID <> B.H) FROM BIG B ORDER BY ID",
       true},
      {"SELECT ID FROM BIG B WHERE H * 100 IN (SELECT B2.AMT FROM BIG B2 WHERE B2.CUST = B.G AND B2.D > B.H * 480) "
       "ORDER BY ID",
       true},
      // Run per outer values, each run's bounds taken from its outer values.
      {"SELECT ID, (SELECT COUNT(*) FROM BIG B2 WHERE B2.CUST BETWEEN B.G AND B.H + 2 AND B2.D > B.G * 700) FROM BIG "
       "B WHERE ID < 300 ORDER BY ID",
       true},
  });
}

// Where the dialect's rules are not SQLite's (a text compared with a number,
// trailing blanks), the key's rows tested per outer row give the rows of the
// run per outer values; the second statement of each pair runs per outer
// values because a field of the subquery stands in a concatenation with an
// outer one (a condition true wherever the key matches).
TEST_F(SqliteDiffTest, CorrelatedSubqueriesWithKeyAndOtherConditionsMatchTheRunPerOuterValues) {
  const struct {
    const char* mixed;
    const char* run;
  } pairs[] = {
      {"SELECT ID, (SELECT COUNT(*) FROM U WHERE U.GRP = T.GRP AND U.LABEL < T.ID) FROM T ORDER BY ID",
       "SELECT ID, (SELECT COUNT(*) FROM U WHERE U.GRP = T.GRP AND U.LABEL < T.ID AND U.GRP || T.GRP = U.GRP || T.GRP) "
       "FROM T ORDER BY ID"},
      {"SELECT ID, (SELECT MAX(U.LABEL) FROM U WHERE U.GRP = T.GRP AND U.W <> T.VAL) FROM T ORDER BY ID",
       "SELECT ID, (SELECT MAX(U.LABEL) FROM U WHERE U.GRP = T.GRP AND U.W <> T.VAL AND U.GRP || T.GRP = U.GRP || "
       "T.GRP) FROM T ORDER BY ID"},
      {"SELECT ID FROM T WHERE NAME IN (SELECT T2.NAME FROM T T2 WHERE T2.GRP = T.GRP AND T2.ID > T.ID) ORDER BY ID",
       "SELECT ID FROM T WHERE NAME IN (SELECT T2.NAME FROM T T2 WHERE T2.GRP = T.GRP AND T2.ID > T.ID AND T2.GRP || "
       "T.GRP = T2.GRP || T.GRP) ORDER BY ID"},
      {"SELECT ID, (SELECT T2.NAME FROM T T2 WHERE T2.GRP = T.GRP AND T2.NAME > T.NAME) FROM T ORDER BY ID",
       "SELECT ID, (SELECT T2.NAME FROM T T2 WHERE T2.GRP = T.GRP AND T2.NAME > T.NAME AND T2.GRP || T.GRP = T2.GRP "
       "|| T.GRP) FROM T ORDER BY ID"},
      {"SELECT ID FROM T WHERE EXISTS (SELECT 1 FROM V WHERE V.ID = T.ID AND V.ODATE < T.VAL + 43800) ORDER BY ID",
       "SELECT ID FROM T WHERE EXISTS (SELECT 1 FROM V WHERE V.ID = T.ID AND V.ODATE < T.VAL + 43800 AND V.NOTE || "
       "T.GRP = V.NOTE || T.GRP) ORDER BY ID"},
  };
  for (const auto& p : pairs) {
    try {
      EXPECT_EQ(Joined(Rows(p.mixed)), Joined(Rows(p.run))) << p.mixed;
    } catch (const std::exception& e) {
      ADD_FAILURE() << p.mixed << ": " << e.what();
    }
  }
}

// Window functions inside expressions of the select list (arithmetic, CASE,
// beside fields, several in one column) and in ORDER BY: with nulls and over
// no rows.
TEST_F(SqliteDiffTest, WindowFunctionsInsideExpressionsGiveTheSameRows) {
  ExpectSameRows({
      {"SELECT ID, ROW_NUMBER() OVER (ORDER BY ID) * 10 FROM T WHERE ID < 8 ORDER BY ID", true},
      {"SELECT ID, VAL, SUM(VAL) OVER (PARTITION BY GRP) - VAL FROM T ORDER BY ID", true},
      {"SELECT ID, VAL * 100.0 / SUM(VAL) OVER () FROM T ORDER BY ID", true},
      {"SELECT ID, CASE WHEN RANK() OVER (PARTITION BY GRP ORDER BY VAL DESC) = 1 THEN 'top' ELSE NAME END FROM T "
       "ORDER BY ID",
       true},
      {"SELECT GRP, ID, COUNT(*) OVER (PARTITION BY GRP) - ROW_NUMBER() OVER (PARTITION BY GRP ORDER BY ID) FROM T "
       "ORDER BY GRP, ID",
       true},
      {"SELECT ID, VAL - AVG(VAL) OVER (PARTITION BY GRP ORDER BY ID) FROM T WHERE ID > 20 ORDER BY ID", true},
      {"SELECT LABEL, W, MAX(W) OVER () - W, UPPER(LABEL) || '-' || DENSE_RANK() OVER (ORDER BY W) FROM U ORDER BY LABEL",
       true},
      {"SELECT ID, ROW_NUMBER() OVER (ORDER BY ID) + 1 FROM T WHERE ID < 0", false},
      {"SELECT ID, YEAR(ODATE) * 100 + ROW_NUMBER() OVER (ORDER BY ODATE, ID), NOTE || '#' || COUNT(*) OVER () FROM V "
       "WHERE ID <> 4 ORDER BY ID",
       true,
       "SELECT ID, CAST(strftime('%Y', ODATE) AS INTEGER) * 100 + ROW_NUMBER() OVER (ORDER BY ODATE, ID), NOTE || '#' "
       "|| COUNT(*) OVER () FROM V WHERE ID <> 4 ORDER BY ID"},
      {"SELECT DISTINCT GRP, MAX(VAL) OVER (PARTITION BY GRP) - MIN(VAL) OVER (PARTITION BY GRP) FROM T ORDER BY GRP",
       true},
      {"SELECT ID, SUM(ID) OVER (ORDER BY ID) - (SELECT COUNT(*) FROM U WHERE U.W > 3) FROM T WHERE ID < 9 ORDER BY ID",
       true},
      {"SELECT ID, SUM(ID) OVER (ORDER BY ID), (SELECT COUNT(*) FROM U WHERE U.W < T.ID) FROM T WHERE ID < 9 ORDER BY ID",
       true},
      // ORDER BY a window function.
      {"SELECT ID, VAL FROM T WHERE ID < 12 ORDER BY ROW_NUMBER() OVER (ORDER BY VAL DESC, ID)", true},
      {"SELECT ID, GRP FROM T WHERE ID < 15 ORDER BY RANK() OVER (PARTITION BY GRP ORDER BY ID DESC), ID", true},
  });
}

// UPDATE, DELETE and INSERT ... SELECT with correlated subqueries (the key
// lookup and the run per outer values, on another table and on the changed
// table itself): the tables' contents afterwards are SQLite's.
TEST_F(SqliteDiffTest, CorrelatedSubqueriesInChangesLeaveTheSameTables) {
  Orders();
  const struct {
    const char* sql;
    const char* check;             // the table afterwards
    const char* sqlite = nullptr;  // SQLite's spelling where it differs
  } cases[] = {
      {"UPDATE T SET VAL = (SELECT MAX(W) FROM U WHERE U.GRP = T.GRP) WHERE ID < 10",
       "SELECT ID, GRP, VAL FROM T ORDER BY ID"},
      {"UPDATE T SET VAL = (SELECT COUNT(*) FROM T T2 WHERE T2.ID < T.ID AND T2.GRP = T.GRP) WHERE ID > 30",
       "SELECT ID, GRP, VAL FROM T ORDER BY ID"},
      {"UPDATE U SET W = (SELECT COUNT(*) FROM T WHERE T.GRP = U.GRP AND T.VAL > U.W)", "SELECT * FROM U ORDER BY LABEL"},
      {"UPDATE T SET NAME = 'big' WHERE VAL >= ALL (SELECT VAL FROM T T2 WHERE T2.GRP = T.GRP AND T2.VAL IS NOT NULL)",
       "SELECT ID, NAME FROM T ORDER BY ID",
       "UPDATE T SET NAME = 'big' WHERE NOT EXISTS (SELECT 1 FROM T T2 WHERE T2.GRP = T.GRP AND T2.VAL IS NOT NULL AND "
       "(T.VAL IS NULL OR NOT (T.VAL >= T2.VAL)))"},
      // The dialect's INSERT ... SELECT matches the columns by name.
      {"INSERT INTO U (GRP, LABEL, W) (SELECT GRP, NAME AS LABEL, (SELECT COUNT(*) FROM T T2 WHERE T2.GRP = T.GRP "
       "AND T2.ID < T.ID) AS W FROM T WHERE ID < 6)",
       "SELECT * FROM U ORDER BY LABEL, W",
       "INSERT INTO U (GRP, LABEL, W) SELECT GRP, NAME, (SELECT COUNT(*) FROM T T2 WHERE T2.GRP = T.GRP AND T2.ID < "
       "T.ID) FROM T WHERE ID < 6"},
      {"INSERT INTO U (GRP, LABEL, W) (SELECT GRP, 'x' AS LABEL, ID AS W FROM T WHERE EXISTS (SELECT 1 FROM V WHERE "
       "V.ID = T.ID + 1 AND V.NOTE > 'k'))",
       "SELECT * FROM U ORDER BY LABEL, W",
       "INSERT INTO U (GRP, LABEL, W) SELECT GRP, 'x', ID FROM T WHERE EXISTS (SELECT 1 FROM V WHERE V.ID = T.ID + 1 "
       "AND V.NOTE > 'k')"},
      {"DELETE FROM T WHERE VAL > (SELECT AVG(VAL) FROM T T2 WHERE T2.GRP = T.GRP AND T2.ID < T.ID)",
       "SELECT ID, VAL FROM T ORDER BY ID"},
      {"DELETE FROM T WHERE NOT EXISTS (SELECT 1 FROM U WHERE U.GRP = T.GRP)", "SELECT ID, GRP FROM T ORDER BY ID"},
      {"DELETE FROM U WHERE W < (SELECT COUNT(*) FROM T WHERE T.GRP = U.GRP AND T.ID > U.W)",
       "SELECT * FROM U ORDER BY LABEL, W"},
      {"DELETE FROM T WHERE EXISTS (SELECT 1 FROM U WHERE U.W > 1000 AND U.GRP = T.GRP)", "SELECT ID FROM T ORDER BY ID"},
      // Tied by = and by another condition: the key's rows tested per record.
      {"UPDATE ORD SET AMT = (SELECT COUNT(*) FROM ORD O2 WHERE O2.CUST = ORD.CUST AND O2.ODATE < ORD.ODATE) WHERE ID "
       "> 20",
       "SELECT ID, AMT FROM ORD ORDER BY ID"},
      {"UPDATE ORD SET NOTE = 'last' WHERE NOT EXISTS (SELECT 1 FROM ORD O2 WHERE O2.CUST = ORD.CUST AND O2.ODATE > "
       "ORD.ODATE)",
       "SELECT ID, NOTE FROM ORD ORDER BY ID"},
      {"DELETE FROM ORD WHERE AMT < (SELECT AVG(O2.AMT) FROM ORD O2 WHERE O2.CUST = ORD.CUST AND O2.ID <> ORD.ID)",
       "SELECT ID, AMT FROM ORD ORDER BY ID"},
      {"DELETE FROM ORD WHERE ID IN (SELECT O2.ID + 1 FROM ORD O2 WHERE O2.CUST = ORD.CUST AND O2.ODATE >= ORD.ODATE)",
       "SELECT ID, CUST FROM ORD ORDER BY ID"},
      // Run per outer values over the changed table itself.
      {"UPDATE T SET VAL = (SELECT COUNT(*) FROM T T2 WHERE T2.NAME < T.NAME) WHERE ID > 25",
       "SELECT ID, VAL FROM T ORDER BY ID"},
      {"DELETE FROM T WHERE VAL > (SELECT AVG(VAL) + 5 FROM T T2 WHERE T2.ID < T.ID)", "SELECT ID, VAL FROM T ORDER BY ID"},
  };
  // Deleted records leave later statements, as in SQLite.
  tableaccess::LocalEngine().SetDeleted(1);
  struct TShowDeletedAgain {
    ~TShowDeletedAgain() { tableaccess::LocalEngine().SetDeleted(0); }
  } show_deleted_again;
  for (const auto& c : cases) {
    try {
      ExecTest::Exec(c.sql);  // ours
    } catch (const std::exception& e) {
      ADD_FAILURE() << c.sql << ": " << e.what();
      continue;
    }
    char* error = nullptr;
    ASSERT_EQ(sqlite3_exec(db_, c.sqlite ? c.sqlite : c.sql, nullptr, nullptr, &error), SQLITE_OK) << c.sql << ": "
                                                                                                  << error;
    std::vector<std::string> ours, theirs;
    for (const std::string& r : Rows(c.check)) ours.push_back(CanonicalRow(r));
    for (const std::string& r : SqliteRows(c.check)) theirs.push_back(CanonicalRow(r));
    EXPECT_EQ(Joined(ours), Joined(theirs)) << c.sql;
  }
}

// ON conditions beside the join keys (constants, functions, BETWEEN, IS
// NULL, OR): for an inner join they select as WHERE would; for LEFT, RIGHT
// and FULL joins a condition on the nullable side filters that side before
// the join and one on the preserved side only decides whether rows match
// (the preserved row still shows, with nulls).  Nulls on either side, no
// matching rows, three tables, WHERE beside.
TEST_F(SqliteDiffTest, OnConditionsBesideTheJoinKeysGiveTheSameRows) {
  ShopTables();
  ExpectSameRows({
      // Inner join: a condition on either side, several, with WHERE beside.
      {"SELECT T.ID, U.LABEL FROM T JOIN U ON U.GRP = T.GRP AND U.LABEL = 'first'", false},
      {"SELECT T.ID, U.LABEL FROM T JOIN U ON U.GRP = T.GRP AND T.ID < 10", false},
      {"SELECT T.ID, U.LABEL FROM T JOIN U ON T.GRP = U.GRP AND T.VAL > 20 AND U.W >= 1 WHERE T.ID > 5", false},
      {"SELECT T.ID, U.LABEL FROM T INNER JOIN U ON 'again' = U.LABEL AND U.GRP = T.GRP", false},
      {"SELECT T.ID, U.LABEL FROM T JOIN U ON T.GRP = U.GRP AND U.W > 100", false},
      {"SELECT T.ID, U.W FROM T JOIN U ON T.GRP = U.GRP AND U.W IS NULL WHERE T.ID < 20", false},
      // No field = field at all: a function on either side, constants only.
      {"SELECT T.ID, U.LABEL FROM T JOIN U ON UPPER(U.LABEL) = 'AGAIN' AND U.GRP = T.GRP", false},
      {"SELECT T.ID, U.LABEL FROM T JOIN U ON LOWER(U.GRP) = LOWER(T.GRP) WHERE T.ID < 8", false},
      {"SELECT T.ID, U.LABEL FROM T JOIN U ON U.W = 5 WHERE T.ID < 3", false},
      {"SELECT T.ID, U.LABEL FROM T JOIN U ON 1 = 1 WHERE T.ID < 3", false},
      // LEFT JOIN: on the nullable side (a null W, no partner at all), on
      // the preserved side (a null VAL), both, BETWEEN, OR around the key.
      {"SELECT T.ID, U.LABEL FROM T LEFT JOIN U ON U.GRP = T.GRP AND U.W > 2", false},
      {"SELECT T.ID, U.LABEL FROM T LEFT JOIN U ON U.GRP = T.GRP AND U.W IS NULL", false},
      {"SELECT T.ID, U.LABEL FROM T LEFT JOIN U ON U.GRP = T.GRP AND U.W > 100", false},
      {"SELECT T.ID, U.LABEL FROM T LEFT JOIN U ON U.GRP = T.GRP AND T.ID < 8", false},
      {"SELECT T.ID, T.VAL, U.LABEL FROM T LEFT JOIN U ON U.GRP = T.GRP AND T.VAL > 30 WHERE T.ID < 20", false},
      {"SELECT U.LABEL, T.ID FROM U LEFT JOIN T ON T.GRP = U.GRP AND T.ID BETWEEN 5 AND 12 AND U.W < 4", false},
      {"SELECT U.LABEL, T.ID FROM U LEFT JOIN T ON T.GRP = U.GRP AND T.ID BETWEEN 5 AND 12 WHERE T.ID IS NULL",
       false},
      {"SELECT T.ID, U.LABEL FROM T LEFT JOIN U ON (U.GRP = T.GRP OR U.W = 5) AND T.ID < 4 WHERE T.ID < 7", false},
      {"SELECT T.ID, U.LABEL FROM T LEFT JOIN U ON T.ID = 2 WHERE T.ID < 4", false},
      {"SELECT T.ID, V.NOTE FROM T LEFT JOIN V ON V.ID = T.ID AND V.ODATE BETWEEN '2020-01-01' AND '2020-12-31' "
       "WHERE T.ID < 9",
       false},
      {"SELECT C.NAME, COUNT(O.ID) FROM CUS C LEFT JOIN ORDS O ON O.CUST = C.ID AND O.AMT > 25 GROUP BY C.NAME "
       "ORDER BY C.NAME",
       true},
      // RIGHT JOIN: a condition on the nullable side, on the preserved side.
      {"SELECT T.ID, U.LABEL FROM T RIGHT JOIN U ON T.GRP = U.GRP AND T.ID < 6", false},
      {"SELECT T.ID, U.LABEL FROM T RIGHT JOIN U ON T.GRP = U.GRP AND U.W > 2", false},
      {"SELECT T.ID, U.LABEL FROM T RIGHT JOIN U ON T.GRP = U.GRP AND U.W IS NOT NULL AND T.VAL < 30 "
       "WHERE U.GRP <> 'BBB'",
       false},
      // FULL JOIN: either side, a condition that never holds.
      {"SELECT T.ID, U.LABEL FROM T FULL JOIN U ON T.GRP = U.GRP AND T.ID < 6", false},
      {"SELECT T.ID, U.LABEL FROM T FULL JOIN U ON T.GRP = U.GRP AND U.W > 2 WHERE T.ID IS NULL OR T.ID < 10",
       false},
      {"SELECT T.ID, U.LABEL FROM T FULL OUTER JOIN U ON T.GRP = U.GRP AND 1 = 0 WHERE T.ID IS NULL OR T.ID < 4",
       false},
      // Three tables: conditions at every level, a condition on the first
      // table in the third table's ON, a RIGHT and a FULL JOIN after a join.
      {"SELECT C.NAME, O.ID, I.SKU FROM CUS C JOIN ORDS O ON O.CUST = C.ID AND C.CITY = 'Rome' "
       "LEFT JOIN ITEMS I ON I.ORDNO = O.ID AND I.QTY > 5",
       false},
      {"SELECT C.NAME, O.ID, I.SKU FROM CUS C LEFT JOIN ORDS O ON O.CUST = C.ID AND O.AMT > 40 "
       "LEFT JOIN ITEMS I ON I.ORDNO = O.ID AND I.SKU = 'A'",
       false},
      {"SELECT C.NAME, O.ID, I.QTY FROM CUS C JOIN ORDS O ON O.CUST = C.ID JOIN ITEMS I ON I.ORDNO = O.ID "
       "AND I.QTY > C.ID",
       false},
      {"SELECT C.NAME, O.ID, I.QTY FROM CUS C JOIN ORDS O ON O.CUST = C.ID "
       "RIGHT JOIN ITEMS I ON I.ORDNO = O.ID AND C.CITY = 'Rome'",
       false},
      {"SELECT C.NAME, O.ID, I.QTY FROM CUS C FULL JOIN ORDS O ON O.CUST = C.ID AND O.AMT < 60 "
       "FULL JOIN ITEMS I ON I.ORDNO = O.ID AND I.QTY > 5",
       false},
      {"SELECT C.NAME, O.ID, I.QTY FROM CUS C LEFT JOIN ORDS O ON O.CUST = C.ID AND C.CITY <> 'Oslo' "
       "JOIN ITEMS I ON I.ORDNO = O.ID AND I.QTY < 9 WHERE C.ID < 5",
       false},
  });
}

// Subqueries of WHERE, of the select list and of HAVING that join tables
// (JOIN ... ON, LEFT and RIGHT JOIN, a list joined through WHERE, three
// tables), run once or correlated (tied by equalities, by other comparisons,
// by an unqualified outer name): with null keys on either side, keys without
// rows and empty inputs.
TEST_F(SqliteDiffTest, SubqueriesThatJoinTablesGiveTheSameRows) {
  ShopTables();
  ExpectSameRows({
      // Not correlated: IN, NOT IN (a null CUST among the values), EXISTS,
      // a value, ALL.
      {"SELECT ID, NAME FROM CUS C WHERE C.ID IN (SELECT O.CUST FROM ORDS O JOIN ITEMS I ON I.ORDNO = O.ID "
       "WHERE I.QTY > 5) ORDER BY ID",
       true},
      {"SELECT ID FROM CUS C WHERE C.ID NOT IN (SELECT O.CUST FROM ORDS O JOIN ITEMS I ON I.ORDNO = O.ID "
       "WHERE I.QTY > 5)",
       false},
      {"SELECT ID FROM CUS C WHERE C.ID NOT IN (SELECT O.CUST FROM ORDS O JOIN ITEMS I ON I.ORDNO = O.ID "
       "WHERE I.QTY > 5 AND O.CUST IS NOT NULL) ORDER BY ID",
       true},
      {"SELECT ID FROM CUS WHERE ID IN (SELECT O.CUST FROM ORDS O LEFT JOIN ITEMS I ON I.ORDNO = O.ID "
       "WHERE I.ORDNO IS NULL)",
       false},
      {"SELECT ID FROM CUS WHERE ID IN (SELECT O.CUST FROM ORDS O, ITEMS I WHERE I.ORDNO = O.ID AND I.SKU = 'A') "
       "ORDER BY ID",
       true},
      {"SELECT NAME FROM CUS WHERE CITY IN (SELECT C2.CITY FROM CUS C2 JOIN ORDS O ON O.CUST = C2.ID JOIN ITEMS I "
       "ON I.ORDNO = O.ID WHERE I.QTY >= 7) ORDER BY NAME",
       true},
      {"SELECT ORDNO, QTY FROM ITEMS WHERE ORDNO IN (SELECT O.ID FROM CUS C RIGHT JOIN ORDS O ON O.CUST = C.ID "
       "WHERE C.ID IS NULL)",
       false},
      {"SELECT COUNT(*) FROM CUS WHERE EXISTS (SELECT 1 FROM ORDS O JOIN ITEMS I ON I.ORDNO = O.ID WHERE I.QTY > 100)",
       false},
      {"SELECT COUNT(*) FROM CUS WHERE NOT EXISTS (SELECT 1 FROM ORDS O JOIN ITEMS I ON I.ORDNO = O.ID "
       "WHERE I.QTY > 100)",
       false},
      {"SELECT ID FROM ORDS WHERE AMT > (SELECT AVG(O.AMT) FROM ORDS O JOIN ITEMS I ON I.ORDNO = O.ID "
       "WHERE I.SKU = 'A') ORDER BY ID",
       true},
      {"SELECT ID, (SELECT SUM(I.QTY) FROM ORDS O JOIN ITEMS I ON I.ORDNO = O.ID WHERE O.AMT > 60), "
       "(SELECT MAX(I.SKU) FROM ORDS O JOIN ITEMS I ON I.ORDNO = O.ID WHERE O.AMT > 1000) FROM CUS ORDER BY ID",
       true},
      {"SELECT ID FROM ORDS WHERE AMT >= ALL (SELECT O.AMT FROM ORDS O JOIN ITEMS I ON I.ORDNO = O.ID "
       "WHERE I.SKU = 'C') ORDER BY ID",
       true,
       "SELECT ID FROM ORDS WHERE NOT EXISTS (SELECT 1 FROM ORDS O JOIN ITEMS I ON I.ORDNO = O.ID WHERE I.SKU = 'C' "
       "AND (O.AMT IS NULL OR ORDS.AMT IS NULL OR NOT (ORDS.AMT >= O.AMT))) ORDER BY ID"},
      // Correlated by equalities: EXISTS, NOT EXISTS, IN, NOT IN (a null
      // SKU among a key's values), a value of an aggregate, LEFT JOIN.
      {"SELECT ID FROM CUS C WHERE EXISTS (SELECT 1 FROM ORDS O, ITEMS I WHERE I.ORDNO = O.ID AND O.CUST = C.ID) "
       "ORDER BY ID",
       true},
      {"SELECT ID FROM CUS C WHERE NOT EXISTS (SELECT 1 FROM ORDS O JOIN ITEMS I ON I.ORDNO = O.ID "
       "WHERE O.CUST = C.ID AND I.QTY > 5) ORDER BY ID",
       true},
      {"SELECT ID FROM CUS C WHERE 'A' IN (SELECT I.SKU FROM ORDS O JOIN ITEMS I ON I.ORDNO = O.ID "
       "WHERE O.CUST = C.ID) ORDER BY ID",
       true},
      {"SELECT ID FROM CUS C WHERE 'C' NOT IN (SELECT I.SKU FROM ORDS O JOIN ITEMS I ON I.ORDNO = O.ID "
       "WHERE O.CUST = C.ID) ORDER BY ID",
       true},
      {"SELECT C.ID, (SELECT SUM(I.QTY) FROM ORDS O JOIN ITEMS I ON I.ORDNO = O.ID WHERE O.CUST = C.ID), "
       "(SELECT COUNT(*) FROM ORDS O JOIN ITEMS I ON I.ORDNO = O.ID WHERE O.CUST = C.ID) FROM CUS C ORDER BY C.ID",
       true},
      {"SELECT C.ID, (SELECT COUNT(I.QTY) FROM ORDS O LEFT JOIN ITEMS I ON I.ORDNO = O.ID WHERE O.CUST = C.ID) "
       "FROM CUS C ORDER BY C.ID",
       true},
      {"SELECT O.ID FROM ORDS O WHERE O.AMT >= (SELECT MAX(O2.AMT) FROM ORDS O2 JOIN ITEMS I ON I.ORDNO = O2.ID "
       "WHERE O2.CUST = O.CUST) ORDER BY O.ID",
       true},
      {"SELECT ID FROM CUS C WHERE ID > 100 AND EXISTS (SELECT 1 FROM ORDS O JOIN ITEMS I ON I.ORDNO = O.ID "
       "WHERE O.CUST = C.ID)",
       false},
      {"SELECT C.ID, (SELECT COUNT(*) FROM ITEMS I RIGHT JOIN ORDS O ON I.ORDNO = O.ID WHERE O.CUST = C.ID AND "
       "I.ORDNO IS NULL) FROM CUS C ORDER BY C.ID",
       true},
      {"SELECT C.ID, (SELECT COUNT(*) FROM ITEMS I RIGHT JOIN ORDS O ON I.ORDNO = O.ID WHERE O.CUST <= C.ID AND "
       "I.ORDNO IS NULL) FROM CUS C ORDER BY C.ID",
       true},
      {"SELECT C.ID FROM CUS C WHERE EXISTS (SELECT 1 FROM ORDS O FULL JOIN ITEMS I ON I.ORDNO = O.ID WHERE "
       "O.CUST = C.ID AND I.QTY IS NULL) ORDER BY C.ID",
       true},
      {"WITH X AS (SELECT ORDNO, QTY FROM ITEMS WHERE QTY > 5) SELECT ID FROM CUS C WHERE EXISTS (SELECT 1 FROM "
       "ORDS O JOIN X ON X.ORDNO = O.ID WHERE O.CUST = C.ID) ORDER BY ID",
       true},
      {"SELECT ID FROM CUS C WHERE EXISTS (SELECT 1 FROM (SELECT ID, CUST FROM ORDS WHERE AMT > 40) D JOIN ITEMS I "
       "ON I.ORDNO = D.ID WHERE D.CUST = C.ID) ORDER BY ID",
       true},
      {"SELECT C.ID, (SELECT SUM(D.Q) FROM ORDS O JOIN (SELECT ORDNO, SUM(QTY) AS Q FROM ITEMS GROUP BY ORDNO) D "
       "ON D.ORDNO = O.ID WHERE O.CUST = C.ID) FROM CUS C ORDER BY C.ID",
       true},
      {"SELECT C.ID, (SELECT MAX(I.QTY) FROM ORDS O JOIN ITEMS I ON I.ORDNO = O.ID JOIN CUS C2 ON C2.ID = O.CUST "
       "WHERE C2.CITY = C.CITY) FROM CUS C ORDER BY C.ID",
       true},
      // Correlated otherwise: other comparisons, an unqualified outer name,
      // the outer table joined again inside, in HAVING.
      {"SELECT ID FROM CUS C WHERE EXISTS (SELECT 1 FROM ORDS O JOIN ITEMS I ON I.ORDNO = O.ID WHERE O.CUST = C.ID "
       "AND I.QTY > C.ID * 2) ORDER BY ID",
       true},
      {"SELECT C.ID, (SELECT COUNT(*) FROM ORDS O JOIN ITEMS I ON I.ORDNO = O.ID WHERE O.CUST < C.ID) FROM CUS C "
       "ORDER BY C.ID",
       true},
      {"SELECT ID FROM CUS WHERE EXISTS (SELECT 1 FROM ORDS O JOIN ITEMS I ON I.ORDNO = O.ID WHERE O.CUST = CUS.ID "
       "AND I.SKU < NAME) ORDER BY ID",
       true},
      {"SELECT C.ID FROM CUS C WHERE EXISTS (SELECT 1 FROM CUS C2 JOIN ORDS O ON O.CUST = C2.ID WHERE "
       "C2.CITY = C.CITY AND C2.ID <> C.ID AND O.AMT > 60) ORDER BY C.ID",
       true},
      {"SELECT ID FROM CUS C WHERE EXISTS (SELECT 1 FROM ORDS O JOIN ITEMS I ON I.ORDNO = O.ID AND O.CUST = C.ID) "
       "ORDER BY ID",
       true},
      {"SELECT C.ID, (SELECT COUNT(I.QTY) FROM ORDS O LEFT JOIN ITEMS I ON I.ORDNO = O.ID AND I.QTY > C.ID "
       "WHERE O.CUST = C.ID) FROM CUS C ORDER BY C.ID",
       true},
      {"SELECT ID FROM CUS WHERE EXISTS (SELECT 1 FROM ORDS O JOIN ITEMS I ON ORDNO = O.ID AND CUST = CUS.ID AND "
       "SKU < NAME) ORDER BY ID",
       true},
      {"SELECT CUST, COUNT(*) FROM ORDS O GROUP BY CUST HAVING COUNT(*) > (SELECT COUNT(*) FROM ORDS O2 JOIN ITEMS I "
       "ON I.ORDNO = O2.ID WHERE O2.CUST = O.CUST AND I.QTY > 6) ORDER BY CUST",
       true},
      {"SELECT CUST, SUM(AMT), (SELECT SUM(I.QTY) FROM ORDS O2 JOIN ITEMS I ON I.ORDNO = O2.ID WHERE "
       "O2.CUST = O.CUST) FROM ORDS O GROUP BY CUST ORDER BY CUST",
       true},
  });
}

// Window functions over grouped rows (with GROUP BY, or aggregates alone):
// ranking by an aggregate with ties, aggregates of aggregates, partitions by
// a GROUP BY column, after HAVING and before ORDER BY and LIMIT, inside
// expressions and in ORDER BY: with null group keys, null values and empty
// inputs.
TEST_F(SqliteDiffTest, WindowFunctionsOverGroupedRowsGiveTheSameRows) {
  ShopTables();
  ExpectSameRows({
      {"SELECT CUST, SUM(AMT), RANK() OVER (ORDER BY SUM(AMT) DESC) FROM ORDS GROUP BY CUST", false},
      {"SELECT CUST, SUM(AMT), DENSE_RANK() OVER (ORDER BY SUM(AMT)), SUM(SUM(AMT)) OVER (), COUNT(*) OVER () "
       "FROM ORDS GROUP BY CUST",
       false},
      {"SELECT CUST, SUM(AMT) * 100.0 / SUM(SUM(AMT)) OVER () FROM ORDS GROUP BY CUST ORDER BY CUST", true},
      {"SELECT C.CITY, C.NAME, COUNT(*), ROW_NUMBER() OVER (PARTITION BY C.CITY ORDER BY COUNT(*) DESC, C.NAME) "
       "FROM CUS C JOIN ORDS O ON O.CUST = C.ID GROUP BY C.CITY, C.NAME ORDER BY 1, 4",
       true},
      {"SELECT CUST, COUNT(*), RANK() OVER (ORDER BY COUNT(*) DESC, CUST) FROM ORDS GROUP BY CUST "
       "HAVING SUM(AMT) > 50 ORDER BY 3",
       true},
      {"SELECT CUST, SUM(AMT), RANK() OVER (ORDER BY SUM(AMT) DESC) AS R FROM ORDS WHERE CUST IS NOT NULL "
       "GROUP BY CUST ORDER BY R, CUST LIMIT 3",
       true},
      {"SELECT CUST, SUM(AMT) FROM ORDS GROUP BY CUST ORDER BY RANK() OVER (ORDER BY SUM(AMT)), CUST", true},
      {"SELECT GRP, ID % 3, COUNT(*), SUM(COUNT(*)) OVER (PARTITION BY GRP ORDER BY ID % 3), MAX(SUM(VAL)) OVER "
       "(PARTITION BY GRP) FROM T GROUP BY GRP, ID % 3 ORDER BY 1, 2",
       true},
      {"SELECT GRP, AVG(VAL), MIN(AVG(VAL)) OVER (ORDER BY GRP), AVG(COUNT(VAL)) OVER (), COUNT(MAX(VAL)) OVER () "
       "FROM T WHERE VAL IS NULL OR GRP <> 'AAA' GROUP BY GRP ORDER BY GRP",
       true},
      {"SELECT CUST, SUM(AMT), RANK() OVER (ORDER BY SUM(AMT)) FROM ORDS WHERE AMT > 1000 GROUP BY CUST", false},
      {"SELECT COUNT(*), RANK() OVER (ORDER BY COUNT(*)), SUM(COUNT(*)) OVER () FROM ORDS WHERE AMT > 1000", false},
      {"SELECT SUM(AMT), SUM(SUM(AMT)) OVER (), ROW_NUMBER() OVER () FROM ORDS", false},
      {"SELECT CITY, MIN(NAME), MAX(MIN(NAME)) OVER (), MIN(MAX(NAME)) OVER (ORDER BY CITY DESC) FROM CUS "
       "GROUP BY CITY ORDER BY CITY",
       true},
      {"SELECT CUST, CUST * 10 + RANK() OVER (ORDER BY COUNT(*), CUST), MAX(AMT) - AVG(MAX(AMT)) OVER () FROM ORDS "
       "WHERE CUST IS NOT NULL GROUP BY CUST ORDER BY 1",
       true},
      {"SELECT DISTINCT COUNT(*), RANK() OVER (ORDER BY COUNT(*)) FROM ORDS GROUP BY CUST % 2 ORDER BY 1", true},
      {"SELECT C.CITY, O.CUST, SUM(O.AMT), RANK() OVER (PARTITION BY C.CITY ORDER BY SUM(O.AMT) DESC) FROM ORDS O "
       "LEFT JOIN CUS C ON C.ID = O.CUST GROUP BY C.CITY, O.CUST",
       false},
      {"SELECT X.CUST, X.R FROM (SELECT CUST, RANK() OVER (ORDER BY SUM(AMT) DESC) AS R FROM ORDS GROUP BY CUST) X "
       "WHERE X.R <= 2",
       false},
      {"SELECT CUST, COUNT(*), RANK() OVER (ORDER BY COUNT(*) DESC) FROM ORDS GROUP BY CUST HAVING COUNT(*) > 5", false},
      {"SELECT CUST, SUM(SUM(AMT)) OVER (ORDER BY MAX(AMT), CUST), MAX(AMT) FROM ORDS GROUP BY CUST", false},
            {"SELECT C.ID FROM CUS C WHERE 1 = (SELECT RANK() OVER (ORDER BY SUM(AMT)) FROM ORDS O WHERE O.CUST = C.ID GROUP BY CUST + 0) ORDER BY 1", true},
      {"SELECT C.ID, (SELECT SUM(COUNT(*)) OVER () FROM ORDS O WHERE O.CUST <= C.ID GROUP BY CUST + 0) FROM CUS C ORDER BY 1", true},
      {"SELECT CUST, CAST(RANK() OVER (ORDER BY COUNT(*), CUST) AS CHAR(3)) FROM ORDS GROUP BY CUST ORDER BY 1", true},
      {"SELECT CUST, COUNT(*) FROM ORDS GROUP BY CUST ORDER BY ROW_NUMBER() OVER (ORDER BY MIN(AMT) DESC, CUST) LIMIT 4", true},
  });
}

// A field beside aggregates in one expression (a column, HAVING, ORDER BY)
// is the value of its group: once read as null, as no row stood when the
// aggregates were final.
TEST_F(SqliteDiffTest, FieldsBesideAggregatesReadTheirGroupsValue) {
  ShopTables();
  ExpectSameRows({
      {"SELECT GRP, GRP || '-' || COUNT(*), COUNT(*) * 100 + LENGTH(GRP) FROM T GROUP BY GRP ORDER BY GRP", true},
      {"SELECT GRP, COUNT(*) FROM T GROUP BY GRP HAVING GRP <> 'BBB' AND COUNT(*) > 9 ORDER BY GRP", true},
      {"SELECT GRP FROM T GROUP BY GRP ORDER BY CASE WHEN GRP = 'CCC' THEN 0 ELSE COUNT(*) END, GRP", true},
      {"SELECT CUST, CUST * 1000 + SUM(AMT), COALESCE(CUST, 0) + COUNT(*) FROM ORDS GROUP BY CUST ORDER BY CUST", true},
      {"SELECT C.CITY, C.CITY || ':' || COUNT(O.ID) FROM CUS C LEFT JOIN ORDS O ON O.CUST = C.ID GROUP BY C.CITY", false},
      {"SELECT CUST, SUM(AMT) FROM ORDS WHERE AMT > 1000 GROUP BY CUST HAVING CUST > 0 OR COUNT(*) > 0", false},
  });
}

// UPDATE and DELETE whose subquery joins tables: the tables afterwards are SQLite's.
TEST_F(SqliteDiffTest, ChangesThroughSubqueriesThatJoinTablesLeaveTheSameTables) {
  ShopTables();
  const char* const cases[] = {
      "UPDATE CUS SET CITY = 'Big' WHERE ID IN (SELECT O.CUST FROM ORDS O JOIN ITEMS I ON I.ORDNO = O.ID "
      "WHERE I.QTY >= 7)",
      "UPDATE ORDS SET AMT = (SELECT SUM(I.QTY) FROM ITEMS I JOIN ORDS O2 ON O2.ID = I.ORDNO WHERE "
      "O2.CUST = ORDS.CUST) WHERE ID > 14",
      "DELETE FROM CUS WHERE NOT EXISTS (SELECT 1 FROM ORDS O JOIN ITEMS I ON I.ORDNO = O.ID WHERE O.CUST = CUS.ID)",
  };
  tableaccess::LocalEngine().SetDeleted(1);
  struct TShowDeletedAgain {
    ~TShowDeletedAgain() { tableaccess::LocalEngine().SetDeleted(0); }
  } show_deleted_again;
  for (const char* sql : cases) {
    try {
      ExecTest::Exec(sql);
    } catch (const std::exception& e) {
      ADD_FAILURE() << sql << ": " << e.what();
      continue;
    }
    Exec(sql);
    for (const char* check : {"SELECT * FROM CUS ORDER BY ID", "SELECT * FROM ORDS ORDER BY ID"}) {
      std::vector<std::string> ours, theirs;
      for (const std::string& r : Rows(check)) ours.push_back(CanonicalRow(r));
      for (const std::string& r : SqliteRows(check)) theirs.push_back(CanonicalRow(r));
      EXPECT_EQ(Joined(ours), Joined(theirs)) << sql;
    }
  }
}

// BETWEEN with bounds of any expression (fields, arithmetic, subqueries,
// nulls), in WHERE, columns, CASE, HAVING and ON; every predicate of WHERE in
// columns, CASE and HAVING (IN lists and subqueries, LIKE, IS [NOT] NULL,
// NOT); IS [NOT] DISTINCT FROM; HAVING without GROUP BY.  A truth value shows
// as T or F in our result: SQLite's side spells it with CASE.
TEST_F(SqliteDiffTest, PredicatesOfEveryPlaceGiveTheSameRows) {
  ExpectSameRows({
      // BETWEEN: the bound binds tighter than AND; nulls make it unknown.
      {"SELECT ID FROM T WHERE VAL BETWEEN ID AND ID * 2", false},
      {"SELECT ID FROM T WHERE VAL BETWEEN ID + 1 AND ID * 3 AND GRP = 'AAA'", false},
      {"SELECT ID FROM T WHERE VAL NOT BETWEEN ID AND 30", false},
      {"SELECT ID FROM T WHERE NOT VAL BETWEEN ID AND 30 OR ID BETWEEN 38 AND 40", false},
      {"SELECT ID FROM T WHERE ID BETWEEN 5 AND 3", false},
      {"SELECT ID FROM T WHERE VAL BETWEEN -5 AND +40 - ID", false},
      {"SELECT ID FROM T WHERE ID BETWEEN (SELECT MIN(W) FROM U) AND (SELECT MAX(W) FROM U)", false},
      {"SELECT ID FROM T WHERE ID BETWEEN (SELECT MIN(W) FROM U WHERE W > 100) AND 9", false},
      {"SELECT ID FROM T WHERE ID BETWEEN 1 AND 3 OR ID BETWEEN (SELECT MAX(W) FROM U) AND 6", false},
      {"SELECT ID FROM T WHERE ID BETWEEN 1 AND 20 AND VAL BETWEEN 10 AND 20 ORDER BY ID", true},
      {"SELECT ID FROM T WHERE ID < 0 AND VAL BETWEEN ID AND 9", false},
      {"SELECT ID, LENGTH(NAME) FROM T WHERE LENGTH(NAME) BETWEEN 2 AND LENGTH(GRP) - 1", false},
      {"SELECT ID FROM T WHERE POSITION('a' IN NAME) BETWEEN 1 AND 2", false,
       "SELECT ID FROM T WHERE instr(NAME, 'a') BETWEEN 1 AND 2"},
      {"SELECT ID, VAL BETWEEN 10 AND ID FROM T WHERE ID < 16", false,
       "SELECT ID, CASE WHEN VAL BETWEEN 10 AND ID THEN 'T' WHEN NOT VAL BETWEEN 10 AND ID THEN 'F' END FROM T "
       "WHERE ID < 16"},
      {"SELECT ID, CASE WHEN ID BETWEEN 1 AND 3 AND VAL > 5 THEN 'a' WHEN ID BETWEEN CASE WHEN VAL > 20 THEN 4 "
       "ELSE 5 END AND 9 THEN 'b' END FROM T WHERE ID < 12",
       false},
      {"SELECT GRP, COUNT(*) FROM T GROUP BY GRP HAVING COUNT(*) BETWEEN 9 AND 10", false},
      {"SELECT GRP, COUNT(*) FROM T GROUP BY GRP HAVING MIN(VAL) BETWEEN 0 AND COUNT(*)", false},
      {"SELECT GRP, COUNT(*) FROM T GROUP BY GRP HAVING MAX(VAL) NOT BETWEEN 45 AND 50", false},
      {"SELECT T.ID, U.W FROM T JOIN U ON T.ID BETWEEN U.W AND U.W", false},
      {"SELECT T.ID, U.LABEL FROM T LEFT JOIN U ON T.ID BETWEEN U.W AND U.W WHERE T.ID < 7", false},
      {"SELECT T.ID, U.LABEL FROM T JOIN U ON T.ID NOT BETWEEN U.W AND U.W WHERE T.ID < 3", false},
      {"SELECT A.ID, B.ID FROM T A JOIN T B ON A.ID BETWEEN B.VAL AND B.ID WHERE A.ID < 12", false},
      {"SELECT U.LABEL, T.ID FROM U RIGHT JOIN T ON T.ID BETWEEN U.W AND U.W WHERE T.ID < 7", false},
      // HAVING: IN lists and subqueries, LIKE, IS NULL, NOT, CASE, EXISTS.
      {"SELECT GRP, COUNT(*) FROM T GROUP BY GRP HAVING GRP IN ('AAA', 'CCC')", false},
      {"SELECT GRP, COUNT(*) FROM T GROUP BY GRP HAVING COUNT(*) NOT IN (10, 11)", false},
      {"SELECT GRP, COUNT(*) FROM T GROUP BY GRP HAVING GRP LIKE 'A%' OR MAX(NAME) LIKE '%8'", false},
      {"SELECT GRP, COUNT(*) FROM T GROUP BY GRP HAVING GRP NOT LIKE 'A!%%' ESCAPE '!'", false},
      {"SELECT GRP, SUM(VAL) FROM T GROUP BY GRP HAVING SUM(VAL) IS NOT NULL", false},
      {"SELECT GRP, SUM(VAL) FROM T WHERE VAL IS NULL GROUP BY GRP HAVING SUM(VAL) IS NULL", false},
      {"SELECT GRP, COUNT(*) FROM T GROUP BY GRP HAVING NOT COUNT(*) > 10", false},
      {"SELECT GRP, COUNT(*) FROM T GROUP BY GRP HAVING NOT (GRP LIKE 'A%' OR GRP LIKE 'C%')", false},
      {"SELECT GRP, COUNT(*) FROM T GROUP BY GRP HAVING GRP IN (SELECT GRP FROM U)", false},
      {"SELECT GRP, COUNT(*) FROM T GROUP BY GRP HAVING GRP NOT IN (SELECT GRP FROM U WHERE W IS NOT NULL)", false},
      {"SELECT GRP, COUNT(*) FROM T GROUP BY GRP HAVING GRP NOT IN (SELECT GRP FROM U WHERE W IS NULL)", false},
      {"SELECT GRP, COUNT(*) FROM T GROUP BY GRP HAVING GRP IN (SELECT GRP FROM U WHERE W > 100)", false},
      {"SELECT GRP, COUNT(*) FROM T GROUP BY GRP HAVING COUNT(*) IN (SELECT W * 5 FROM U)", false},
      {"SELECT GRP, COUNT(*) FROM T GROUP BY GRP HAVING GRP IN (SELECT U.GRP FROM U WHERE U.GRP = T.GRP AND U.W > 2)",
       false},
      {"SELECT GRP, COUNT(*) FROM T WHERE ID < 0 GROUP BY GRP HAVING GRP IN ('AAA')", false},
      // A GROUP BY field beside an aggregate in one expression reads the
      // group's value.
      {"SELECT GRP, MAX(NAME) FROM T GROUP BY GRP HAVING GRP = 'AAA' OR MAX(NAME) = 'zz'", false},
      {"SELECT GRP, COUNT(*) FROM T GROUP BY GRP HAVING GRP LIKE 'A%' OR MAX(NAME) LIKE '%8'", false},
      {"SELECT GRP, GRP || MAX(NAME), CASE WHEN GRP = 'AAA' THEN COUNT(*) END FROM T GROUP BY GRP", false},
      {"SELECT T.GRP, COUNT(*) FROM T JOIN U ON T.GRP = U.GRP GROUP BY T.GRP HAVING T.GRP IN ('BBB') OR "
       "MIN(U.W) > 2",
       false},
      {"SELECT GRP, COUNT(*) FROM T GROUP BY GRP ORDER BY CASE WHEN GRP = 'CCC' THEN 0 ELSE COUNT(*) END, GRP", true},
      // HAVING without GROUP BY: the one group of the whole table.
      {"SELECT COUNT(*) FROM T HAVING COUNT(*) BETWEEN 1 AND 100", false},
      {"SELECT COUNT(*), SUM(VAL) FROM T HAVING COUNT(*) > 100", false},
      {"SELECT COUNT(*) FROM T WHERE ID < 0 HAVING COUNT(*) = 0", false},
      {"SELECT MAX(ID) FROM T HAVING MAX(ID) IN (SELECT 40)", false},
      // Predicates in columns and CASE (and CASE with subqueries in WHERE).
      {"SELECT ID, CASE WHEN VAL IS NULL THEN 'none' WHEN GRP IN ('AAA', 'BBB') THEN 'ab' WHEN NAME LIKE 'a%' "
       "THEN 'a' ELSE 'other' END FROM T",
       false},
      {"SELECT ID, CASE WHEN NOT (VAL > 10) THEN 'low' END FROM T WHERE ID < 8", false},
      {"SELECT GRP, SUM(CASE WHEN VAL IS NULL THEN 1 ELSE 0 END), SUM(CASE WHEN NAME LIKE '%1' THEN 1 ELSE 0 END) "
       "FROM T GROUP BY GRP",
       false},
      {"SELECT ID, GRP IN ('AAA', 'DDD'), VAL IS NULL, NOT ID > 3 FROM T WHERE ID < 9", false,
       "SELECT ID, CASE WHEN GRP IN ('AAA', 'DDD') THEN 'T' ELSE 'F' END, CASE WHEN VAL IS NULL THEN 'T' ELSE 'F' "
       "END, CASE WHEN NOT ID > 3 THEN 'T' ELSE 'F' END FROM T WHERE ID < 9"},
      {"SELECT ID, CASE WHEN GRP NOT IN (SELECT GRP FROM U WHERE W > 2) THEN 'y' ELSE 'n' END FROM T WHERE ID < 9",
       false},
      {"SELECT ID, GRP IN (SELECT GRP FROM U WHERE U.W > T.ID / 10) FROM T WHERE ID < 9", false,
       "SELECT ID, CASE WHEN GRP IN (SELECT GRP FROM U WHERE U.W > T.ID / 10.0) THEN 'T' ELSE 'F' END FROM T "
       "WHERE ID < 9"},
      {"SELECT ID FROM T WHERE CASE WHEN GRP IN (SELECT GRP FROM U) THEN 1 ELSE 0 END = 1", false},
      {"SELECT ID FROM T WHERE CASE WHEN EXISTS (SELECT 1 FROM U WHERE U.GRP = T.GRP) THEN 'y' ELSE 'n' END = 'y' "
       "AND ID < 20",
       false},
      {"SELECT ID FROM T WHERE ID < CASE WHEN (SELECT MAX(W) FROM U) > 4 THEN 6 ELSE 2 END", false},
      {"SELECT ID FROM T WHERE ID IN (1, CASE WHEN GRP IN ('AAA') THEN ID END, 7)", false},
      {"SELECT ID FROM T ORDER BY CASE WHEN VAL IS NULL THEN 0 ELSE 1 END, ID", true},
      {"SELECT ID, LEFT(NAME, 1) || RIGHT(GRP, 1) FROM T WHERE ID < 4", false,
       "SELECT ID, substr(NAME, 1, 1) || substr(GRP, -1) FROM T WHERE ID < 4"},
      // IS [NOT] NULL of any expression, IS [NOT] DISTINCT FROM, !=.
      {"SELECT ID FROM T WHERE VAL + 1 IS NULL OR COALESCE(VAL, 0) IS NULL", false},
      {"SELECT ID FROM T WHERE (VAL * 2) IS NOT NULL AND ID < 9", false},
      {"SELECT ID FROM T WHERE VAL IS DISTINCT FROM 12.3 AND ID < 12", false},
      {"SELECT ID FROM T WHERE VAL IS NOT DISTINCT FROM 12.3", false},
      {"SELECT A.ID, B.ID FROM T A JOIN T B ON A.ID = B.ID WHERE A.VAL IS NOT DISTINCT FROM B.VAL AND A.ID < 10",
       false},
      {"SELECT A.ID, B.ID FROM T A JOIN T B ON A.ID < B.ID WHERE A.VAL IS DISTINCT FROM B.VAL AND B.ID < 9", false},
      {"SELECT ID, VAL IS DISTINCT FROM 12.3 FROM T WHERE ID < 9", false,
       "SELECT ID, CASE WHEN VAL IS DISTINCT FROM 12.3 THEN 'T' ELSE 'F' END FROM T WHERE ID < 9"},
      {"SELECT ID FROM T WHERE ID != 5 AND ID < 7", false},
      {"SELECT X.ID FROM T AS X JOIN U AS Y ON X.GRP = Y.GRP WHERE X.ID < 5", false},
  });
}

// CAST to the type names of SQL that are the dialect's types (INT rounds, as
// the dialect's INTEGER does; VARCHAR(n) keeps n characters, where SQLite
// ignores the length); LIKE with a pattern of any expression, read for each
// row, as case-sensitive as SQL's (SQLite's side is told to be).
TEST_F(SqliteDiffTest, TypeNamesAndPatternsOfAnyExpressionGiveTheSameRows) {
  Exec("PRAGMA case_sensitive_like = ON");
  ExpectSameRows({
      {"SELECT ID, CAST(ID AS VARCHAR(3)) || 'x', CAST(NAME AS VARCHAR(1)) FROM T WHERE ID < 4", false,
       "SELECT ID, CAST(ID AS TEXT) || 'x', substr(NAME, 1, 1) FROM T WHERE ID < 4"},
      {"SELECT ID, CAST(VAL AS INT) FROM T WHERE ID < 9", false,
       "SELECT ID, CAST(round(VAL) AS INT) FROM T WHERE ID < 9"},
      {"SELECT ID, CAST(ID AS REAL) / 4, CAST(ID AS DOUBLE PRECISION) / 8 FROM T WHERE ID < 4", false,
       "SELECT ID, CAST(ID AS REAL) / 4, CAST(ID AS REAL) / 8 FROM T WHERE ID < 4"},
      {"SELECT ID FROM T WHERE CAST(ID AS DOUBLE) / 4 > 9", false, "SELECT ID FROM T WHERE CAST(ID AS REAL) / 4 > 9"},
      // TEXT and VARCHAR: the whole text; a column as wide as its values.
      {"SELECT ID, CAST(ID AS TEXT), CAST(NAME AS VARCHAR), CAST(VAL AS TEXT) || '!' FROM T WHERE ID < 9", false},
      {"SELECT ID FROM T WHERE CAST(ID AS TEXT) LIKE '1%'", false},
      {"SELECT GRP, CAST(COUNT(*) AS TEXT) FROM T GROUP BY GRP", false},
      {"SELECT CAST(ID AS TEXT) FROM T WHERE ID < 20 ORDER BY 1", true},
      {"SELECT ID FROM T WHERE NAME LIKE GRP", false},
      {"SELECT ID FROM T WHERE NAME LIKE LOWER(SUBSTR(GRP, 1, 1)) || '%'", false},
      {"SELECT ID FROM T WHERE NAME NOT LIKE '%' || SUBSTR(GRP, 1, 1) || '%' AND ID < 12", false},
      {"SELECT ID FROM T WHERE NAME NOT LIKE '%' || LOWER(SUBSTR(GRP, 1, 1)) || '%' AND ID < 12", false},
      {"SELECT T.ID, U.LABEL FROM T, U WHERE U.LABEL LIKE '%' || SUBSTR(T.NAME, 1, 1) || '%' AND T.ID < 9", false},
      {"SELECT ID FROM T WHERE NAME LIKE CASE WHEN ID > 20 THEN 'a%' END", false},
      {"SELECT ID FROM T WHERE NAME LIKE 'a!%' ESCAPE '!' OR NAME LIKE 'b%' OR NAME LIKE NAME", false},
      {"SELECT ID, NAME LIKE CASE WHEN ID > 5 THEN '%1' END FROM T WHERE ID < 9", false,
       "SELECT ID, CASE WHEN NAME LIKE CASE WHEN ID > 5 THEN '%1' END THEN 'T' WHEN NOT NAME LIKE CASE WHEN ID > 5 "
       "THEN '%1' END THEN 'F' END FROM T WHERE ID < 9"},
      {"SELECT GRP, COUNT(*) FROM T GROUP BY GRP HAVING MAX(NAME) LIKE LOWER(SUBSTR(GRP, 1, 1)) || '%'", false},
  });
}

// The predicates of WHERE in UPDATE and DELETE, and in CASE of SET values
// (their subqueries are the statement's): the tables afterwards are SQLite's.
TEST_F(SqliteDiffTest, PredicatesInChangesLeaveTheSameTables) {
  const struct {
    const char* sql;
    const char* check;
  } cases[] = {
      {"UPDATE T SET VAL = CASE WHEN GRP IN (SELECT GRP FROM U) THEN 1 ELSE 2 END WHERE ID < 5",
       "SELECT ID, VAL FROM T ORDER BY ID"},
      {"UPDATE T SET VAL = CASE WHEN EXISTS (SELECT 1 FROM U WHERE U.GRP = T.GRP) THEN 7 ELSE 8 END WHERE ID "
       "BETWEEN 5 AND ID + 0 AND ID < 10",
       "SELECT ID, VAL FROM T ORDER BY ID"},
      {"UPDATE T SET NAME = 'm' WHERE VAL BETWEEN ID AND ID * 2 OR NAME LIKE GRP OR VAL IS NOT DISTINCT FROM 48.4",
       "SELECT ID, NAME FROM T ORDER BY ID"},
      {"DELETE FROM T WHERE VAL NOT BETWEEN (SELECT MIN(W) FROM U) AND 30 OR VAL + 1 IS NULL",
       "SELECT ID FROM T ORDER BY ID"},
  };
  // Deleted records leave later statements, as in SQLite.
  tableaccess::LocalEngine().SetDeleted(1);
  struct TShowDeletedAgain {
    ~TShowDeletedAgain() { tableaccess::LocalEngine().SetDeleted(0); }
  } show_deleted_again;
  for (const auto& c : cases) {
    try {
      ExecTest::Exec(c.sql);  // ours
    } catch (const std::exception& e) {
      ADD_FAILURE() << c.sql << ": " << e.what();
      continue;
    }
    char* error = nullptr;
    ASSERT_EQ(sqlite3_exec(db_, c.sql, nullptr, nullptr, &error), SQLITE_OK) << c.sql << ": " << error;
    std::vector<std::string> ours, theirs;
    for (const std::string& r : Rows(c.check)) ours.push_back(CanonicalRow(r));
    for (const std::string& r : SqliteRows(c.check)) theirs.push_back(CanonicalRow(r));
    EXPECT_EQ(Joined(ours), Joined(theirs)) << c.sql;
  }
}

// NULL written as a value: alone in a column, in arithmetic, CASE, COALESCE,
// NULLIF, comparisons (unknown: nothing selected), IN, BETWEEN, aggregates
// and set operations.
TEST_F(SqliteDiffTest, NullWrittenAsAValueGivesTheSameRows) {
  ExpectSameRows({
      {"SELECT NULL", true},
      {"SELECT ID, NULL FROM T WHERE ID < 4 ORDER BY ID", true},
      {"SELECT ID, NULL AS N, NAME FROM T WHERE ID < 3 ORDER BY ID", true},
      {"SELECT ID, VAL + NULL, NULL * 2, -NULL, NULL + NULL, ID - (NULL) FROM T WHERE ID < 4 ORDER BY ID", true},
      {"SELECT ID, NAME + NULL, NULL + NAME FROM T WHERE ID < 4 ORDER BY ID", true,
       "SELECT ID, NAME || NULL, NULL || NAME FROM T WHERE ID < 4 ORDER BY ID"},
      {"SELECT ID, CASE WHEN VAL > 20 THEN NULL ELSE VAL END FROM T ORDER BY ID", true},
      {"SELECT ID, CASE WHEN VAL > 20 THEN NAME ELSE NULL END, CASE WHEN ID < 5 THEN NULL END FROM T ORDER BY ID",
       true},
      {"SELECT ID, CASE GRP WHEN 'AAA' THEN NULL WHEN 'BBB' THEN ID END FROM T ORDER BY ID", true},
      {"SELECT ID, CASE WHEN NULL THEN 1 ELSE 2 END, CASE NULL WHEN 1 THEN 'a' ELSE 'b' END FROM T WHERE ID < 3 "
       "ORDER BY ID",
       true},
      {"SELECT ID, COALESCE(VAL, NULL), COALESCE(NULL, VAL, ID), COALESCE(NULL, NAME), COALESCE(NULL, NULL) FROM T "
       "ORDER BY ID",
       true},
      {"SELECT ID, NULLIF(VAL, NULL), NULLIF(NULL, ID) FROM T WHERE ID < 9 ORDER BY ID", true},
      {"SELECT ID, VAL = NULL, NULL <> ID, CASE WHEN NULL IS NULL THEN 1 END, CASE WHEN VAL + NULL IS NOT NULL "
       "THEN 1 ELSE 0 END FROM T WHERE ID < 9 ORDER BY ID",
       true},
      // Comparisons with NULL are unknown: nothing is selected, with or
      // without a narrowing condition beside them.
      {"SELECT ID FROM T WHERE VAL = NULL", false},
      {"SELECT ID FROM T WHERE VAL <> NULL", false},
      {"SELECT ID FROM T WHERE NULL = NAME OR NULL <> GRP", false},
      {"SELECT ID FROM T WHERE ID = NULL AND ID < 5", false},
      {"SELECT ID FROM T WHERE ID > NULL OR ID < 3", false},
      {"SELECT ID FROM T WHERE NOT (VAL = NULL)", false},
      {"SELECT ID FROM T WHERE VAL IS NULL ORDER BY ID", true},
      {"SELECT ID FROM T WHERE ID IN (1, 2, NULL) ORDER BY ID", true},
      {"SELECT ID FROM T WHERE ID NOT IN (1, NULL)", false},
      {"SELECT ID FROM T WHERE NULL IN (1, 2) OR NULL NOT IN ('a')", false},
      {"SELECT ID FROM T WHERE ID BETWEEN NULL AND 5 OR NULL BETWEEN 1 AND ID", false},
      {"SELECT ID FROM T WHERE COALESCE(VAL, NULL, 0) > 40 ORDER BY ID", true},
      {"SELECT ID FROM T WHERE NULL IS NULL AND ID < 4 ORDER BY ID", true},
      {"SELECT ID FROM T WHERE (VAL > 10 AND NULL) IS NULL ORDER BY ID", true},
      {"SELECT ID FROM T WHERE VAL > 10 OR NULL ORDER BY ID", true},
      // Aggregates skip the nulls CASE gives; set operations unify the types.
      {"SELECT GRP, SUM(CASE WHEN VAL > 20 THEN VAL ELSE NULL END), COUNT(CASE WHEN ID > 30 THEN 1 END), "
       "COUNT(NULL), MAX(NULL) FROM T GROUP BY GRP ORDER BY GRP",
       true},
      {"SELECT ID, NULL FROM T WHERE ID < 3 UNION ALL SELECT ID, NAME FROM T WHERE ID > 38 ORDER BY 1", true},
      {"SELECT GRP, NULL FROM T UNION SELECT GRP, LABEL FROM U ORDER BY 1, 2", true},
      // Functions (a NULL argument where a number is taken too), aggregates
      // of NULL, ORDER BY and GROUP BY a NULL column, subqueries, CAST and
      // a window partitioned by NULL.
      {"SELECT SUM(NULL), AVG(NULL), MIN(NULL) FROM T", true},
      {"SELECT ID, UPPER(NULL), ABS(NULL), ROUND(NULL, 1) FROM T WHERE ID < 3 ORDER BY ID", true},
      {"SELECT ID, NULL FROM T WHERE ID < 5 ORDER BY 2, 1", true},
      {"SELECT NULL, COUNT(*) FROM T GROUP BY 1", true},
      {"SELECT ID FROM T WHERE ID = (SELECT NULL)", false},
      {"SELECT ID FROM T WHERE NULL IN (SELECT ID FROM T)", false},
      {"SELECT ID FROM T WHERE ID IN (SELECT NULL) OR ID IN (SELECT W FROM U)", false},
      {"SELECT ID, CAST(NULL AS INTEGER), CAST(NULL AS CHAR(3)) FROM T WHERE ID < 3 ORDER BY ID", true},
      {"SELECT NULL UNION SELECT 1 ORDER BY 1", true},
      {"SELECT ID, SUM(VAL) OVER (PARTITION BY NULL) FROM T WHERE ID < 3 ORDER BY ID", true},
      // NULL inside correlated subqueries, on both of their roads.
      {"SELECT ID FROM T WHERE EXISTS (SELECT 1 FROM U WHERE U.GRP = T.GRP AND U.W <> NULL)", false},
      {"SELECT ID FROM T WHERE NOT EXISTS (SELECT 1 FROM U WHERE U.GRP = T.GRP AND COALESCE(U.W, NULL) > 2) "
       "ORDER BY ID",
       true},
      {"SELECT ID, (SELECT MAX(CASE WHEN U.W > 2 THEN NULL ELSE U.W END) FROM U WHERE U.GRP = T.GRP) FROM T "
       "ORDER BY ID",
       true},
      {"SELECT ID FROM T WHERE EXISTS (SELECT 1 FROM U WHERE U.GRP = T.GRP AND U.W < T.ID + NULL)", false},
  });
}

// SET x = NULL and VALUES (NULL) empty the field; the tables afterwards are
// SQLite's.  A blank text field reads as an empty text here, so texts are
// compared through COALESCE.
TEST_F(SqliteDiffTest, NullWrittenAsAValueInChangesLeavesTheSameTables) {
  const struct {
    const char* sql;
    const char* check;
  } cases[] = {
      {"UPDATE T SET VAL = NULL WHERE ID < 5", "SELECT ID, VAL FROM T ORDER BY ID"},
      {"UPDATE T SET VAL = CASE WHEN VAL > 20 THEN NULL ELSE VAL + 1 END WHERE ID > 30",
       "SELECT ID, VAL FROM T ORDER BY ID"},
      {"UPDATE T SET NAME = NULL, VAL = COALESCE(NULL, VAL, ID) WHERE ID BETWEEN 10 AND 14",
       "SELECT ID, COALESCE(NAME, ''), VAL FROM T ORDER BY ID"},
      {"UPDATE T SET VAL = 1 WHERE VAL = NULL OR NAME <> NULL", "SELECT ID, VAL FROM T ORDER BY ID"},
      {"UPDATE U SET W = NULL WHERE GRP = 'AAA'", "SELECT GRP, LABEL, W FROM U ORDER BY GRP, LABEL"},
      {"INSERT INTO T (ID, GRP, VAL, NAME) VALUES (41, 'AAA', NULL, 'z1')",
       "SELECT ID, GRP, VAL, COALESCE(NAME, '') FROM T ORDER BY ID"},
      {"INSERT INTO T (ID, VAL, GRP) VALUES (42, NULL, NULL)",
       "SELECT ID, COALESCE(GRP, ''), VAL, COALESCE(NAME, '') FROM T ORDER BY ID"},
      {"INSERT INTO U (GRP, LABEL, W) VALUES ('FFF', NULL, NULL + 1)",
       "SELECT GRP, COALESCE(LABEL, ''), W FROM U ORDER BY GRP, W"},
      {"DELETE FROM T WHERE ID = NULL OR NULL", "SELECT COUNT(*) FROM T"},
  };
  for (const auto& c : cases) {
    try {
      ExecTest::Exec(c.sql);  // ours
    } catch (const std::exception& e) {
      ADD_FAILURE() << c.sql << ": " << e.what();
      continue;
    }
    char* error = nullptr;
    ASSERT_EQ(sqlite3_exec(db_, c.sql, nullptr, nullptr, &error), SQLITE_OK) << c.sql << ": " << error;
    std::vector<std::string> ours, theirs;
    for (const std::string& r : Rows(c.check)) ours.push_back(CanonicalRow(r));
    for (const std::string& r : SqliteRows(c.check)) theirs.push_back(CanonicalRow(r));
    EXPECT_EQ(Joined(ours), Joined(theirs)) << c.sql;
  }
}
}  // namespace
}  // namespace sqlengine::testing

namespace sqlengine::testing {
namespace {

// IN lists of any length: nulls among the values, values of other types and
// expressions, NOT IN; the same rows as SQLite.
TEST_F(SqliteDiffTest, InListsOfEveryKindGiveTheSameRows) {
  ExpectSameRows({
      {"SELECT ID FROM T WHERE ID IN (3, 5, 7, 100)", false},
      {"SELECT ID FROM T WHERE ID NOT IN (3, 5, 7, 100) AND ID < 12", false},
      {"SELECT ID FROM T WHERE VAL IN (12.3, 40.5, NULL)", false},
      {"SELECT ID FROM T WHERE VAL NOT IN (12.3, 40.5, NULL)", false},
      {"SELECT ID FROM T WHERE NOT (VAL IN (12.3, 40.5, NULL))", false},
      {"SELECT ID FROM T WHERE NAME IN ('b1', 'c2', GRP, 'O''Brien')", false},
      {"SELECT ID FROM T WHERE GRP IN ('AAA', NAME) AND ID IN (ID, 2, 4)", false},
      {"SELECT ID FROM T WHERE ID IN (1 + 1, 2 * 3, ID % 5 + 30)", false},
      {"SELECT ID, CASE WHEN VAL IN (12.3, 40.5) THEN 1 WHEN VAL NOT IN (12.3, 40.5) THEN 0 END FROM T", false},
      {"SELECT ID FROM T WHERE (VAL IN (1, NULL)) IS NULL AND ID < 10", false},
  });
}

// Statements of any size give rows or a refusal with a message, never a
// crash: long chains of OR and AND, long IN lists, deep arithmetic and
// brackets.
TEST_F(SqliteDiffTest, StatementsOfAnySizeGiveRowsOrARefusal) {
  auto chain = [](const std::string& first, const std::string& joiner, int count,
                  const std::function<std::string(int)>& term) {
    std::string out = first;
    for (int i = 0; i < count; ++i) out += (i == 0 ? "" : joiner) + term(i);
    return out;
  };
  std::vector<std::string> ids_3_to_9 = {"3", "4", "5", "6", "7", "8", "9"};
  for (int count : {15000, 100000}) {
    // ID = 3 OR ... OR ID = 9 among `count` equalities.
    std::string sql = chain("SELECT ID FROM T WHERE ", " OR ", count,
                            [](int i) { return "ID = " + std::to_string(i % 7 == 0 ? i / 7 % 7 + 3 : 1000 + i); });
    std::vector<std::string> rows = Rows(sql + " ORDER BY ID");
    EXPECT_EQ(Joined(rows), Joined(ids_3_to_9)) << count;
    // NOT of the same: every other row.
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM T WHERE NOT (" + sql.substr(sql.find("WHERE ") + 6) + ")"),
              std::vector<std::string>{"33"});
    // AND-ed conditions.
    std::string all = chain("SELECT COUNT(*) FROM T WHERE ", " AND ", count,
                            [](int i) { return "ID <> " + std::to_string(1000 + i); });
    EXPECT_EQ(Rows(all), std::vector<std::string>{"40"}) << count;
    // IN and NOT IN lists of that length.
    std::string list = chain("", ", ", count, [](int i) { return std::to_string(i % 7 == 0 ? i / 7 % 7 + 3 : 1000 + i); });
    EXPECT_EQ(Joined(Rows("SELECT ID FROM T WHERE ID IN (" + list + ") ORDER BY ID")), Joined(ids_3_to_9));
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM T WHERE ID NOT IN (" + list + ")"), std::vector<std::string>{"33"});
    // The chain in a column and in a CASE.
    std::string column = chain("SELECT COUNT(*) FROM T WHERE CASE WHEN ", " OR ", count,
                               [](int i) { return "ID = " + std::to_string(i % 7 == 0 ? i / 7 % 7 + 3 : 1000 + i); });
    EXPECT_EQ(Rows(column + " THEN TRUE ELSE FALSE END"), std::vector<std::string>{"7"});
  }
  // Too deep to evaluate: refused with a message.
  const std::string deep_sum = chain("SELECT ID FROM T WHERE ID = ", " + ", 20000, [](int) { return "1"; });
  std::string deep_brackets = "SELECT ID FROM T WHERE ID = " + std::string(20000, '(') + "1" + std::string(20000, ')');
  std::string deep_not = "SELECT ID FROM T WHERE ";
  for (int i = 0; i < 20000; ++i) deep_not += "NOT ";
  deep_not += "ID = 1";
  std::string deep_case = "SELECT ID FROM T WHERE ID = ";
  for (int i = 0; i < 20000; ++i) deep_case += "CASE WHEN ID > 0 THEN ";
  deep_case += "1";
  for (int i = 0; i < 20000; ++i) deep_case += " END";
  for (const std::string& sql : {deep_sum, deep_brackets, deep_not, deep_case}) {
    try {
      Rows(sql);
      ADD_FAILURE() << sql.substr(0, 60) << ": no refusal";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find("stack overflow"), std::string::npos) << sql.substr(0, 60) << ": " << e.what();
    }
  }
  // Deep, but within the limit: rows.
  const std::string sum = chain("SELECT ID FROM T WHERE ID = ", " + ", 900, [](int) { return "1"; });
  EXPECT_EQ(Rows(sum + " - 890"), std::vector<std::string>{"10"});
}

// A change on both sides, then the same check on both: the tables afterwards
// are SQLite's.
struct ChangeCase {
  const char* sql;
  const char* check;
  const char* sqlite = nullptr;  // SQLite's spelling where it differs
};

class SqliteChangeTest : public SqliteDiffTest {
 protected:
  void ExpectSameChanges(const std::vector<ChangeCase>& cases) {
    for (const ChangeCase& c : cases) {
      try {
        ExecTest::Exec(c.sql);
      } catch (const std::exception& e) {
        ADD_FAILURE() << c.sql << ": " << e.what();
        continue;
      }
      const char* theirs_sql = c.sqlite ? c.sqlite : c.sql;
      char* error = nullptr;
      ASSERT_EQ(sqlite3_exec(db_, theirs_sql, nullptr, nullptr, &error), SQLITE_OK) << theirs_sql << ": " << error;
      std::vector<std::string> ours, theirs;
      for (const std::string& r : Rows(c.check)) ours.push_back(CanonicalRow(r));
      for (const std::string& r : SqliteRows(c.check)) theirs.push_back(CanonicalRow(r));
      EXPECT_EQ(Joined(ours), Joined(theirs)) << c.sql;
    }
  }
  // The statement is refused with a message that holds `part`, and the
  // check reads the same before and after.
  void ExpectRefused(const std::string& sql, const std::string& part, const std::string& check) {
    std::vector<std::string> before = Rows(check);
    try {
      ExecTest::Exec(sql);
      ADD_FAILURE() << sql << ": no refusal";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << sql << ": " << e.what();
    }
    EXPECT_EQ(Joined(Rows(check)), Joined(before)) << sql;
  }
};

// A column alias never changes what a field name means in its own SELECT:
// the expressions, WHERE, GROUP BY and joins read the field; ORDER BY may
// name the alias; WHERE, GROUP BY and HAVING read an alias only where no
// field has the name.
TEST_F(SqliteDiffTest, AnAliasNamedLikeAFieldLeavesTheFieldAsItIs) {
  ShopTables();
  ExpectSameRows({
      {"SELECT ID, VAL * 2 AS VAL FROM T WHERE ID = 3", false},
      {"SELECT ID + 1 AS ID FROM T WHERE ID < 3", false},
      {"SELECT NAME || '!' AS NAME FROM T WHERE ID < 4", false},
      {"SELECT ID + 1000 AS ID FROM T WHERE ID < 3", false},
      {"SELECT VAL * 2 AS VAL, VAL AS V2 FROM T WHERE ID < 9", false},
      {"SELECT VAL * 2 AS VAL FROM T WHERE VAL > 20", false},
      {"SELECT GRP || 'x' AS GRP, COUNT(*) FROM T GROUP BY GRP", false},
      {"SELECT ID % 3 AS ID, COUNT(*) FROM T GROUP BY ID ORDER BY 1, 2", true},
      {"SELECT AMT * 2 AS AMT, CUS.NAME FROM ORDS JOIN CUS ON CUS.ID = ORDS.CUST WHERE AMT > 50", false},
      {"SELECT CUS.ID + 100 AS ID, ORDS.ID FROM CUS JOIN ORDS ON CUS.ID = ORDS.CUST", false},
      {"SELECT ID, 100 - ID AS VAL FROM T ORDER BY VAL LIMIT 5", true},
      {"SELECT ID * 2 AS DBL FROM T WHERE DBL > 70", false},
      {"SELECT ID % 3 AS M, COUNT(*) FROM T GROUP BY M ORDER BY M", true},
      {"SELECT GRP, COUNT(*) AS N FROM T GROUP BY GRP HAVING N > 9 ORDER BY GRP", true},
      {"SELECT GRP, SUM(VAL) AS S FROM T GROUP BY GRP HAVING S > 250 AND COUNT(*) > 1 ORDER BY GRP", true},
  });
}

// Two comparisons of one field with other conditions between them both hold.
TEST_F(SqliteDiffTest, ARangeSplitByAnotherConditionKeepsBothBounds) {
  ExpectSameRows({
      {"SELECT ID FROM T WHERE ID < 10 AND VAL < 30 AND ID >= 3", false},
      {"SELECT ID FROM T WHERE ID < 10 AND ID < 9 AND ID >= 3", false},
      {"SELECT ID FROM T WHERE ID > 3 AND GRP = 'AAA' AND ID <= 20", false},
      {"SELECT ID FROM T WHERE ID >= 5 AND ID > 2 AND ID < 12 AND NAME <> 'zz'", false},
      {"SELECT ID FROM T WHERE ID < 10 AND ID >= 3", false},
      {"SELECT ID FROM CUSTCDX WHERE AGE < 40 AND CITY <> 'x' AND AGE >= 30", false},
      {"SELECT ID FROM CUSTCDX WHERE AGE < 40 AND AGE < 35 AND AGE >= 30", false},
  });
}

// REPLACE tells upper from lower case, in a column and in GROUP BY.
TEST_F(SqliteDiffTest, ReplaceTellsCaseApart) {
  ExpectSameRows({
      {"SELECT REPLACE('Chicago', 'a', 'A'), REPLACE('aXa', 'X', 'x'), REPLACE('abc', 'b', 'b')", false},
      {"SELECT REPLACE(GRP, 'A', 'a'), COUNT(*) FROM T GROUP BY REPLACE(GRP, 'A', 'a')", false},
      {"SELECT ID FROM T WHERE REPLACE(NAME, 'b', 'B') <> NAME", false},
  });
}

// x IN (subquery) over a NULL row is unknown unless x is found; NOT IN
// likewise; NOT of unknown keeps the row out.  U.W holds 3, NULL, 5 and 1.
TEST_F(SqliteDiffTest, NullRowsOfAnInSubqueryMakeTheAnswerUnknown) {
  ExpectSameRows({
      {"SELECT ID FROM T WHERE NOT (ID IN (SELECT W FROM U))", false},
      {"SELECT ID FROM T WHERE ID NOT IN (SELECT W FROM U)", false},
      {"SELECT ID FROM T WHERE NOT (ID NOT IN (SELECT W FROM U))", false},
      {"SELECT ID FROM T WHERE ID IN (SELECT W FROM U)", false},
      {"SELECT ID FROM T WHERE NOT (ID IN (SELECT W FROM U WHERE W IS NOT NULL)) AND ID < 8", false},
      {"SELECT ID, CASE WHEN ID IN (SELECT W FROM U) THEN 1 WHEN NOT (ID IN (SELECT W FROM U)) THEN 0 END FROM T "
       "WHERE ID < 8",
       false},
      {"SELECT ID FROM T WHERE (ID IN (SELECT W FROM U)) IS NULL AND ID < 8", false},
      {"SELECT ID FROM T WHERE NOT (VAL IN (SELECT W FROM U WHERE W > 2))", false},
      {"SELECT ID FROM T WHERE NOT (ID IN (SELECT W FROM U WHERE U.GRP = T.GRP))", false},
      {"SELECT ID FROM T WHERE ID NOT IN (SELECT W FROM U WHERE U.GRP = T.GRP)", false},
  });
}

// Over no rows the aggregates answer one row; a constant beside them keeps
// its value, a field beside them is NULL.
TEST_F(SqliteDiffTest, AConstantBesideAggregatesOverNoRowsKeepsItsValue) {
  ExpectSameRows({
      {"SELECT COUNT(*), 6 FROM T WHERE ID > 100", false},
      {"SELECT 6, MAX(ID) FROM T WHERE ID > 100", false},
      {"SELECT 'a' || 'b', COUNT(*), 2 * 3, SUM(VAL) FROM T WHERE ID > 100", false},
      {"SELECT COUNT(*), ID FROM T WHERE ID > 100", false},
      {"SELECT COUNT(*), 6 FROM T WHERE ID > 30", false},
      {"SELECT COUNT(*), (SELECT MAX(W) FROM U) FROM T WHERE ID > 100", false},
      {"SELECT COUNT(*), (SELECT MAX(W) FROM U WHERE U.GRP = T.GRP) FROM T WHERE ID > 100", false},
      {"SELECT COUNT(*), COALESCE(MAX(ID), 0) + 1, UPPER('x') FROM T WHERE ID > 100", false},
  });
}

// Forms SQL users write: SELECT ALL, GROUP BY a field the columns do not
// show, a comma join without WHERE (every pair), unary plus on text, CROSS
// JOIN, JOIN ... USING, NATURAL JOIN, % on fields with decimals.
TEST_F(SqliteDiffTest, EverydayFormsGiveTheSameRows) {
  ShopTables();
  ExpectSameRows({
      {"SELECT ALL GRP FROM T WHERE ID < 6", false},
      {"SELECT COUNT(ALL VAL), COUNT(VAL) FROM T", false},
      {"SELECT ALL GRP FROM U UNION ALL SELECT ALL LABEL FROM U", false},
      {"SELECT ID FROM T WHERE ID IN (SELECT ALL W FROM U)", false},
      {"SELECT COUNT(*) FROM T GROUP BY GRP", false},
      {"SELECT MAX(ID), MIN(VAL) FROM T GROUP BY GRP, ID % 2", false},
      {"SELECT GRP, COUNT(*) FROM T GROUP BY GRP, NAME HAVING COUNT(*) > 1", false},
      {"SELECT DISTINCT COUNT(*) FROM T GROUP BY GRP", false},
      {"SELECT U.LABEL, V.ID FROM U, V", false},
      {"SELECT COUNT(*) FROM T, U", false},
      {"SELECT +NAME, +ID, -ID FROM T WHERE ID < 4", false},
      {"SELECT T.ID, U.LABEL FROM T CROSS JOIN U WHERE T.ID < 3", false},
      {"SELECT T.ID, U.LABEL FROM T JOIN U USING (GRP)", false},
      {"SELECT T.ID, U.LABEL FROM T LEFT JOIN U USING (GRP) WHERE T.ID < 12", false},
      {"SELECT T.ID, U.LABEL FROM T NATURAL JOIN U", false},
      {"SELECT T.ID, U.LABEL FROM T NATURAL LEFT JOIN U WHERE T.ID < 12", false},
      {"SELECT CUS.NAME, ORDS.AMT FROM CUS JOIN ORDS ON CUS.ID = ORDS.CUST JOIN ITEMS ON ITEMS.ORDNO = ORDS.ID "
       "CROSS JOIN U WHERE U.W = 1",
       false},
      {"SELECT T.ID, VAL % 3, AMOUNT % 7 FROM T, CUSTCDX WHERE T.ID = CUSTCDX.ID AND VAL IS NOT NULL", false,
       "SELECT T.ID, CAST(VAL AS INTEGER) % 3, CAST(AMOUNT AS INTEGER) % 7 FROM T, CUSTCDX WHERE T.ID = CUSTCDX.ID "
       "AND VAL IS NOT NULL"},
  });
}

// SELECT * shows a field joined by USING or NATURAL JOIN once, where the
// first table that has it stands (after RIGHT and FULL JOIN, the value of the
// side that has a row); t.* still shows all of t's fields.
TEST_F(SqliteDiffTest, SelectStarShowsAFieldJoinedByUsingOnce) {
  ShopTables();
  ExpectSameRows({
      {"SELECT * FROM T JOIN U USING (GRP)", false},
      {"SELECT * FROM T LEFT JOIN U USING (GRP) WHERE T.ID < 12", false},
      {"SELECT * FROM U RIGHT JOIN T USING (GRP) WHERE T.ID < 12", false},
      {"SELECT * FROM T FULL JOIN U USING (GRP) WHERE T.ID IS NULL OR T.ID < 6", false},
      {"SELECT * FROM T NATURAL JOIN U", false},
      {"SELECT * FROM T NATURAL LEFT JOIN U WHERE T.ID < 12", false},
      {"SELECT * FROM CUS NATURAL JOIN ORDS", false},
      {"SELECT * FROM CUS JOIN ORDS USING (ID) JOIN ITEMS ON ITEMS.ORDNO = ORDS.ID", false},
      {"SELECT T.*, U.* FROM T JOIN U USING (GRP) WHERE T.ID < 5", false},
      {"SELECT * FROM U AS A JOIN U AS B USING (GRP, W)", false},
      {"SELECT * FROM T JOIN U USING (GRP) JOIN U AS U2 USING (GRP)", false},
  });
}

// FROM lists tables by commas where any of them may carry joins, or stand
// with its joins in brackets.
TEST_F(SqliteDiffTest, CommasAndJoinsMixInOneFromList) {
  ShopTables();
  ExpectSameRows({
      {"SELECT T.ID, U.LABEL, V.ODATE FROM T CROSS JOIN U, V WHERE T.ID < 3", false},
      {"SELECT T.ID, U.LABEL, V.ODATE FROM T, U CROSS JOIN V WHERE T.ID < 3", false},
      {"SELECT COUNT(*) FROM U AS A CROSS JOIN U, U AS B, V AS C", false},
      {"SELECT A.ID, B.GRP FROM (T AS A CROSS JOIN U AS B) WHERE A.ID < 4", false},
      {"SELECT COUNT(*), 7 FROM (U AS A CROSS JOIN V AS B)", false},
      {"SELECT T.ID, V.ODATE FROM T, U JOIN V ON V.ID = U.W WHERE T.ID < 3", false},
      {"SELECT CUS.NAME, ORDS.ID, ITEMS.QTY FROM U, ORDS LEFT JOIN ITEMS ON ITEMS.ORDNO = ORDS.ID "
       "JOIN CUS ON CUS.ID = ORDS.CUST WHERE U.W = 1",
       false},
      {"SELECT U.LABEL, CUS.NAME, ORDS.ID FROM U, CUS LEFT JOIN ORDS ON ORDS.CUST = CUS.ID WHERE U.W > 3", false},
      {"SELECT CUS.NAME, ORDS.ID, U.LABEL FROM (CUS JOIN ORDS ON ORDS.CUST = CUS.ID), U WHERE U.W = 3", false},
      {"SELECT U.GRP, U.W, V.ID, B.LABEL FROM U, V CROSS JOIN U AS B WHERE V.ID = 2 AND B.W = 5", false},
      {"SELECT U.LABEL, CUS.NAME, ORDS.ID FROM U, CUS RIGHT JOIN ORDS ON ORDS.CUST = CUS.ID WHERE U.W > 3", false},
      {"SELECT U.LABEL, CUS.NAME, ORDS.ID FROM U, CUS FULL JOIN ORDS ON ORDS.CUST = CUS.ID WHERE U.W > 3", false},
      {"SELECT U.LABEL, CUS.NAME, ORDS.ID FROM (CUS RIGHT JOIN ORDS ON ORDS.CUST = CUS.ID), U WHERE U.W > 3", false},
      {"SELECT U.LABEL, CUS.NAME, ORDS.ID FROM CUS LEFT JOIN ORDS ON ORDS.CUST = CUS.ID, U WHERE U.W > 3", false},
      {"SELECT A.LABEL, B.LABEL, CUS.NAME FROM U AS A, U AS B LEFT JOIN CUS ON CUS.ID = B.W WHERE A.W = 3", false},
      {"SELECT A.LABEL, B.LABEL, CUS.NAME FROM U AS A, U AS B LEFT JOIN CUS ON CUS.ID = A.W", false},
  });
}

// INSERT ... SELECT fills the fields by position, with or without brackets
// and a field list; INSERT without a field list; NULL written stays the
// table's empty value.
TEST_F(SqliteChangeTest, InsertSelectFillsTheFieldsByPosition) {
  const char* kCheck = "SELECT GRP, COALESCE(LABEL, ''), W FROM U ORDER BY 1, 2, 3";
  ExpectSameChanges({
      {"INSERT INTO U (GRP, W, LABEL) SELECT GRP, ID, NAME FROM T WHERE ID < 4",
       kCheck},
      {"INSERT INTO U (GRP, W, LABEL) (SELECT GRP, ID + 100 AS GRP, NAME FROM T WHERE ID BETWEEN 5 AND 6)",
       kCheck,
       "INSERT INTO U (GRP, W, LABEL) SELECT GRP, ID + 100 AS GRP, NAME FROM T WHERE ID BETWEEN 5 AND 6"},
      {"INSERT INTO U (W, GRP) SELECT ID * 10, 'ZZZ' FROM T WHERE ID < 3",
       kCheck},
      {"INSERT INTO U SELECT GRP, NAME, ID FROM T WHERE ID > 38", kCheck},
      {"INSERT INTO U SELECT * FROM U WHERE W > 2", kCheck},
      {"INSERT INTO U VALUES ('GGG', 'values', 7)", kCheck},
      {"INSERT INTO U (LABEL, GRP) SELECT NAME, GRP FROM T WHERE ID = 7 ORDER BY 1",
       kCheck},
  });
  ExpectRefused("INSERT INTO U (GRP, W) SELECT GRP FROM T", "names 2 fields but gives 1 values",
                "SELECT COUNT(*) FROM U");
  ExpectRefused("INSERT INTO U (GRP) SELECT GRP, ID FROM T", "names 1 fields but gives 2 values",
                "SELECT COUNT(*) FROM U");
  ExpectRefused("INSERT INTO U SELECT GRP, NAME, ID, VAL FROM T", "names 3 fields but gives 4 values",
                "SELECT COUNT(*) FROM U");
  ExpectRefused("INSERT INTO U (GRP, W) VALUES ('a', 1, 2)", "names 2 fields but gives 3 values",
                "SELECT COUNT(*) FROM U");
}

// ORDER BY with LIMIT, OFFSET or TOP keeps only the rows before the limit's
// end: the rows, and the order of rows with equal keys, are those of the
// whole sort cut afterwards.  Complete orders compare with SQLite; orders
// with ties compare with the same statement without its limit.
TEST_F(SqliteDiffTest, OrderByWithLimitKeepsTheRowsOfTheWholeSort) {
  static const char* kOrders[] = {"VAL DESC, ID",       "VAL, ID",           "GRP, VAL DESC, ID",
                                  "GRP DESC, NAME, ID", "NAME DESC, ID DESC", "ID DESC"};
  static const char* kLimits[] = {"LIMIT 0",           "LIMIT 1",           "LIMIT 5",           "LIMIT 7 OFFSET 3",
                                  "LIMIT 40",          "LIMIT 100",         "LIMIT 10 OFFSET 36", "LIMIT 5 OFFSET 50",
                                  "LIMIT 3 OFFSET 0"};
  std::vector<DiffCase> cases;
  std::vector<std::string> texts;
  for (const char* order : kOrders) {
    for (const char* limit : kLimits) {
      texts.push_back(std::string("SELECT ID, GRP, VAL, NAME FROM T ORDER BY ") + order + " " + limit);
    }
  }
  texts.push_back("SELECT ID, VAL FROM T WHERE ID > 10 ORDER BY VAL DESC, ID LIMIT 6");
  texts.push_back("SELECT ID, VAL * 2 AS D FROM T ORDER BY D, ID DESC LIMIT 9 OFFSET 4");
  // After grouping, on the groups; with DISTINCT, on the different rows.
  texts.push_back("SELECT GRP, COUNT(*), SUM(VAL) FROM T GROUP BY GRP ORDER BY SUM(VAL) DESC LIMIT 2");
  texts.push_back("SELECT GRP, COUNT(*) FROM T GROUP BY GRP ORDER BY 2, 1 LIMIT 3 OFFSET 1");
  texts.push_back("SELECT DISTINCT GRP FROM T ORDER BY GRP DESC LIMIT 2");
  texts.push_back("SELECT DISTINCT GRP, ID % 2 FROM T ORDER BY 1, 2 LIMIT 5 OFFSET 1");
  // A window over every row before the limit.
  texts.push_back("SELECT ID, ROW_NUMBER() OVER (ORDER BY VAL DESC, ID) FROM T ORDER BY ID DESC LIMIT 4 OFFSET 2");
  texts.push_back("SELECT ID, SUM(VAL) OVER () FROM T ORDER BY VAL, ID LIMIT 3");
  // A join and a set operation under ORDER BY and LIMIT.
  texts.push_back("SELECT T.ID, U.LABEL FROM T JOIN U ON T.GRP = U.GRP ORDER BY U.LABEL DESC, T.ID LIMIT 6");
  texts.push_back("SELECT ID, NAME FROM T UNION SELECT W, LABEL FROM U ORDER BY 2 DESC, 1 LIMIT 4 OFFSET 3");
  for (const std::string& text : texts) cases.push_back({text.c_str(), true});
  ExpectSameRows(cases);
  ExpectSameRows({{"SELECT TOP 4 ID, VAL FROM T ORDER BY VAL DESC, ID", true,
                   "SELECT ID, VAL FROM T ORDER BY VAL DESC, ID LIMIT 4"},
                  {"SELECT TOP 0 ID FROM T ORDER BY ID", true, "SELECT ID FROM T ORDER BY ID LIMIT 0"}});

  // Keys with ties (and nulls): the limited rows are the whole sort's, cut.
  static const char* kTied[] = {"GRP",       "GRP DESC",      "VAL",       "VAL DESC",        "NAME, GRP DESC",
                                "GRP, VAL",  "VAL DESC, GRP", "ID % 3",    "GRP DESC, ID % 2"};
  struct TCut {
    int limit;
    int offset;
  };
  static const TCut kCuts[] = {{0, 0}, {1, 0}, {3, 0}, {6, 2}, {13, 9}, {39, 0}, {40, 0}, {80, 0}, {4, 37}, {2, 45}};
  for (const char* order : kTied) {
    const std::string whole = std::string("SELECT ID, GRP, VAL, NAME FROM T ORDER BY ") + order;
    const std::vector<std::string> all = Rows(whole);
    ASSERT_EQ(all.size(), 40u) << whole;
    for (const TCut& cut : kCuts) {
      const std::string limited =
          whole + " LIMIT " + std::to_string(cut.limit) + (cut.offset > 0 ? " OFFSET " + std::to_string(cut.offset) : "");
      const size_t from = std::min<size_t>(static_cast<size_t>(cut.offset), all.size());
      const size_t to = std::min<size_t>(from + static_cast<size_t>(cut.limit), all.size());
      const std::vector<std::string> expected(all.begin() + static_cast<long>(from), all.begin() + static_cast<long>(to));
      EXPECT_EQ(Joined(Rows(limited)), Joined(expected)) << limited;
    }
    if (std::string(order).find('%') == std::string::npos) {
      const std::string top = std::string("SELECT TOP 5 ID, GRP, VAL, NAME FROM T ORDER BY ") + order;
      EXPECT_EQ(Joined(Rows(top)), Joined(std::vector<std::string>(all.begin(), all.begin() + 5))) << top;
    }
  }
}

// Top N over more rows than it keeps: most rows are dropped during the scan
// once their keys show they come after the rows kept, the others take the
// place of the last kept row.  Amounts and groups repeat (ties), some
// amounts and names are missing, amounts are negative too; the order by a
// column the result does not show, by an expression, under a WHERE and
// through a join must give the rows of the whole sort cut afterwards.
TEST_F(SqliteDiffTest, TopRowsChosenDuringTheScanAreThoseOfTheWholeSort) {
  std::vector<std::vector<std::string>> rows;
  for (int i = 1; i <= 700; ++i) {
    const int a = (i * 7919) % 211;
    std::string amt = i % 17 == 0 ? "" : std::to_string(a - 60) + "." + std::to_string(i % 4 * 25 % 100);
    std::string name = i % 23 == 0 ? "" : std::string(1, static_cast<char>('a' + (i * 13) % 26)) + std::to_string(i % 7);
    rows.push_back({std::to_string(i), std::string(1, static_cast<char>('A' + (i * 5) % 6)), amt, name});
  }
  Table("P", {{"ID", 'N', 5}, {"GRP", 'C', 2}, {"AMT", 'N', 8, 2}, {"NAME", 'C', 6}}, rows);
  Exec("CREATE TABLE P (ID INTEGER, GRP TEXT, AMT REAL, NAME TEXT)");
  Exec("BEGIN");
  for (const auto& r : rows) {
    Exec("INSERT INTO P VALUES (" + r[0] + ", '" + r[1] + "', " + (r[2].empty() ? "NULL" : r[2]) + ", '" + r[3] +
         "')");
  }
  Exec("COMMIT");
  // Complete orders (ID breaks every tie): the same rows as SQLite's.
  static const char* kOrders[] = {"AMT DESC, ID", "AMT, ID DESC", "GRP, AMT DESC, ID", "NAME DESC, ID",
                                  "ID DESC",      "AMT * -1, ID"};
  static const char* kLimits[] = {"LIMIT 1", "LIMIT 10", "LIMIT 10 OFFSET 5", "LIMIT 64", "LIMIT 699", "LIMIT 3 OFFSET 697"};
  std::vector<std::string> texts;
  for (const char* order : kOrders) {
    for (const char* limit : kLimits) {
      texts.push_back(std::string("SELECT NAME, AMT, ID FROM P ORDER BY ") + order + " " + limit);
    }
  }
  texts.push_back("SELECT NAME FROM P ORDER BY AMT DESC, ID LIMIT 12");
  texts.push_back("SELECT NAME, 'x', 2 FROM P WHERE GRP <> 'B' ORDER BY AMT, ID LIMIT 15 OFFSET 4");
  texts.push_back("SELECT ID, AMT + 1 FROM P ORDER BY AMT DESC, ID LIMIT 7");
  texts.push_back("SELECT P.ID, U.LABEL FROM P JOIN U ON P.GRP = U.GRP ORDER BY P.AMT DESC, P.ID, U.LABEL LIMIT 9");
  std::vector<DiffCase> cases;
  for (const std::string& text : texts) cases.push_back({text.c_str(), true});
  ExpectSameRows(cases);
  ExpectSameRows({{"SELECT TOP 8 NAME, AMT FROM P ORDER BY AMT DESC, ID", true,
                   "SELECT NAME, AMT FROM P ORDER BY AMT DESC, ID LIMIT 8"}});
  // Ties and nulls left to the order rows came in: the whole sort, cut.
  static const char* kTied[] = {"AMT DESC", "AMT", "GRP", "GRP DESC, AMT", "NAME", "NAME DESC"};
  struct TCut {
    int limit;
    int offset;
  };
  static const TCut kCuts[] = {{1, 0}, {5, 0}, {10, 3}, {50, 0}, {100, 41}, {700, 0}, {3, 698}};
  for (const char* order : kTied) {
    const std::string whole = std::string("SELECT ID, GRP, AMT, NAME FROM P ORDER BY ") + order;
    const std::vector<std::string> all = Rows(whole);
    ASSERT_EQ(all.size(), 700u) << whole;
    for (const TCut& cut : kCuts) {
      const std::string limited =
          whole + " LIMIT " + std::to_string(cut.limit) + (cut.offset > 0 ? " OFFSET " + std::to_string(cut.offset) : "");
      const size_t from = std::min<size_t>(static_cast<size_t>(cut.offset), all.size());
      const size_t to = std::min<size_t>(from + static_cast<size_t>(cut.limit), all.size());
      EXPECT_EQ(Joined(Rows(limited)),
                Joined(std::vector<std::string>(all.begin() + static_cast<long>(from), all.begin() + static_cast<long>(to))))
          << limited;
    }
  }
}

}  // namespace
}  // namespace sqlengine::testing
