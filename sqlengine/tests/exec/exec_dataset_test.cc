// The query dataset around the executor: result fields and widths, the
// mapped-file result set, parameters, navigation, events, crosstabs, MERGE,
// FROM subqueries and the checks that refuse a statement.
#include "exec_fixture.h"

#include "exec/result_set.h"
#include "messages.h"

namespace sqlengine::testing {
namespace {

class DatasetTest : public ExecTest {
 protected:
  void SetUp() override {
    ExecTest::SetUp();
    Table("EMP", {{"ID", 'N', 4}, {"NAME", 'C', 10}, {"DEPT", 'C', 3}, {"SALARY", 'N', 8, 2}},
          {{"1", "Ann", "ACC", "1000.50"},
           {"2", "Bob", "ACC", "2000.00"},
           {"3", "Carl", "DEV", "3000.00"},
           {"4", "Dora", "DEV", ""},
           {"5", "O'Brien", "DEV", "2500.25"}});
    Table("SALES", {{"REGION", 'C', 6}, {"YR", 'C', 4}, {"AMOUNT", 'N', 6}},
          {{"north", "2001", "10"},
           {"south", "1999", "5"},
           {"North", "1999", "7"},
           {"south", "2001", "1"},
           {"south", "2001", "2"},
           {"east", "2000", ""}});
  }
  // The message of the statement's failure, or "" when it runs.
  std::string Failure(const std::string& sql) {
    try {
      Rows(sql);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }
};

TEST_F(DatasetTest, FieldNamesAreUniqueAndTypedFromTheirSources) {
  EXPECT_EQ(Header("SELECT A.NAME, B.NAME, A.SALARY, A.ID + 1 AS NEXT FROM EMP A JOIN EMP B ON A.ID = B.ID"),
            "NAME|NAME_1|SALARY|NEXT");
  TNimbra& q = Query();
  q.SetSQLText("SELECT NAME, SALARY, ID, CAST(NAME AS CHAR(3)) AS SHORT FROM EMP");
  q.Open();
  EXPECT_EQ(q.FieldByName("NAME")->DataType(), db::ftString);
  EXPECT_EQ(q.FieldByName("NAME")->Size(), 10);
  EXPECT_EQ(q.FieldByName("SALARY")->DataType(), db::ftFloat);
  EXPECT_EQ(q.FieldByName("ID")->DataType(), db::ftSmallint);
  // CAST AS CHAR(n) gives a text of width n.
  EXPECT_EQ(q.FieldByName("SHORT")->Size(), 3);
  q.Last();
  EXPECT_EQ(q.FieldByName("SHORT")->AsString(), "O'B");
  EXPECT_EQ(q.RecordCount(), 5);
  q.Close();
}

// A query that keeps its result's fields between statements describes every
// result as a query that makes them anew: names, types, sizes, required
// flags, labels, field numbers and values, whatever ran before (another
// column list, another type or width under the same name, a failure, a
// label lent by a source field and not lent again).
TEST_F(DatasetTest, KeptFieldsDescribeEachResultAsFreshOnes) {
  tableaccess::TZorvanTable* emp = Table("EMP2", {{"NAME", 'C', 10}, {"SALARY", 'N', 8, 2}, {"ID", 'N', 4}},
                                         {{"Ann", "1000.50", "1"}, {"Bob", "", "2"}, {"Carl", "3000.00", "3"}});
  if (!emp->Active()) emp->Open();
  emp->FieldByName("NAME")->SetDisplayLabel("Employee");
  const char* const statements[] = {
      "SELECT NAME, SALARY FROM EMP2",
      "SELECT NAME, SALARY FROM EMP2 WHERE ID > 1",
      "SELECT SALARY, NAME FROM EMP2",
      "SELECT CAST(NAME AS CHAR(3)) AS NAME, SALARY FROM EMP2",
      "SELECT ID AS NAME, SALARY FROM EMP2",
      "SELECT NOPE FROM EMP2",
      "SELECT NAME, SALARY FROM EMP2",
      "SELECT NAME AS NAME, SALARY FROM EMP2",
      "SELECT NAME, SALARY, ID FROM EMP2",
      "SELECT NAME, SALARY FROM EMP2",
  };
  TNimbra& q = Query();
  q.SetUseDisplayLabel(true);
  auto run = [&](bool keep) {
    q.SetKeepsFields(keep);
    std::vector<std::string> seen;
    for (const char* sql : statements) {
      q.Close();
      q.SetSQLText(sql);
      std::string text;
      try {
        q.Open();
      } catch (const std::exception& e) {
        seen.push_back(std::string("failed: ") + e.what());
        continue;
      }
      for (int i = 0; i < q.FieldCount(); ++i) {
        db::TField* f = q.Fields()[i];
        text += f->FieldName() + ":" + std::to_string(f->DataType()) + ":" + std::to_string(f->Size()) + ":" +
                std::to_string(f->Required()) + ":" + f->DisplayLabel() + ":" + std::to_string(f->FieldNo()) + ":" +
                std::to_string(f->DataSize()) + " ";
      }
      for (q.First(); !q.Eof(); q.Next()) {
        for (int i = 0; i < q.FieldCount(); ++i) text += "|" + Text(q.Fields()[i]);
      }
      seen.push_back(text);
      // A closed query has no fields, kept or not.
      q.Close();
      EXPECT_EQ(q.FieldCount(), 0) << sql;
    }
    return seen;
  };
  std::vector<std::string> kept = run(true);
  std::vector<std::string> fresh = run(false);
  ASSERT_EQ(kept.size(), fresh.size());
  for (size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(kept[i], fresh[i]) << statements[i];
  EXPECT_NE(kept[0].find(":Employee:"), std::string::npos) << kept[0];
  EXPECT_EQ(kept[7].find(":Employee:"), std::string::npos) << kept[7];
  EXPECT_EQ(kept[5].rfind("failed: ", 0), 0u);
}

TEST_F(DatasetTest, ComputedTextIsNeverCut) {
  // The widest value comes late: its column is as wide as that value.
  std::vector<std::string> rows = Rows(
      "SELECT DECODE(ID, 1, 'a', NAME || ' of ' || DEPT) AS LABEL, LTRIM(NAME) || '!' AS SHOUT, "
      "FORMATFLOAT('#,##0.00', SALARY * 1000) AS AMT FROM EMP");
  EXPECT_EQ(Joined(rows), Joined({"a|Ann!|1,000,500.00", "Bob of ACC|Bob!|2,000,000.00",
                                  "Carl of DEV|Carl!|3,000,000.00", "Dora of DEV|Dora!|NULL",
                                  "O'Brien of DEV|O'Brien!|2,500,250.00"}));
  TNimbra& q = Query();
  q.SetSQLText("SELECT FORMATFLOAT('#,##0.00', SALARY * 1000) AS AMT FROM EMP");
  q.Open();
  EXPECT_GE(q.FieldByName("AMT")->Size(), 12);
  q.Close();
  // A text computed from fields is as wide as the fields make it, whatever
  // the values are; one whose width the fields do not tell (a trimmed
  // field) is as wide as its widest value.
  q.SetSQLText("SELECT UPPER(NAME) AS U, NAME || '!' || DEPT AS C, LTRIM(NAME) || '!' AS S FROM EMP WHERE ID < 3");
  q.Open();
  EXPECT_EQ(q.FieldByName("U")->Size(), 10);
  EXPECT_EQ(q.FieldByName("C")->Size(), 14);
  EXPECT_EQ(q.FieldByName("S")->Size(), 4);
  q.Close();
  // A CASE is as wide as its widest value, even when the first rows give
  // an empty text.
  q.SetSQLText("SELECT CASE WHEN ID < 3 THEN '' WHEN ID < 5 THEN 'mid' ELSE 'the longest of all' END AS K FROM EMP");
  q.Open();
  EXPECT_GE(q.FieldByName("K")->Size(), 18);
  q.Last();
  EXPECT_EQ(q.FieldByName("K")->AsString(), "the longest of all");
  q.Close();
  // Later values of grouped, distinct, merged and aggregated texts.
  EXPECT_EQ(Joined(Rows("SELECT DEPT || NAME || NAME, COUNT(*) FROM EMP GROUP BY 1 ORDER BY 1 DESC")),
            Joined({"DEVO'BrienO'Brien|1", "DEVDoraDora|1", "DEVCarlCarl|1", "ACCBobBob|1", "ACCAnnAnn|1"}));
  EXPECT_EQ(Joined(Rows("SELECT DEPT, MAX(LTRIM(NAME) || ' of ' || DEPT) FROM EMP GROUP BY DEPT")),
            Joined({"ACC|Bob of ACC", "DEV|O'Brien of DEV"}));
  EXPECT_EQ(Joined(Rows("MERGE SELECT NAME FROM EMP WHERE ID = 1 WITH SELECT NAME || ' and a long tail' FROM EMP "
                        "WHERE ID = 5")),
            Joined({"Ann", "O'Brien and a long tail"}));
}

TEST_F(DatasetTest, FileResultSetGrowsBeyondItsFirstMapping) {
  std::vector<std::vector<std::string>> many;
  for (int i = 0; i < 3000; ++i) many.push_back({std::to_string(i), "name" + std::to_string(i % 97)});
  Table("MANY", {{"N", 'N', 6}, {"NAME", 'C', 20}}, many);
  std::string sql = "SELECT NAME, COUNT(*) FROM MANY GROUP BY NAME ORDER BY 2 DESC, 1";
  std::vector<std::string> in_memory = Rows(sql);
  std::vector<std::string> all_memory = Rows("SELECT N, NAME FROM MANY ORDER BY NAME, N");
  Query().SetInMemResultSet(false);
  Query().SetMapFileSize(4096);
  EXPECT_EQ(Rows(sql), in_memory);
  std::vector<std::string> all_file = Rows("SELECT N, NAME FROM MANY ORDER BY NAME, N");
  EXPECT_EQ(all_file.size(), 3000u);
  EXPECT_EQ(all_file, all_memory);
}

// A row deleted right after it was added gives its room back to the next
// row; any other deleted row leaves the rows after it as they are.
TEST_F(DatasetTest, DeletedRowsLeaveTheOtherRowsIntact) {
  TMemResultSet rs;
  TzvField* name = rs.AddField("NAME", "NAME", false, 0, kCastNone, false, nullptr, 12, kRfText);
  TzvField* n = rs.AddField("N", "N", false, 0, kCastNone, false, nullptr, 0, kRfInteger);
  auto add = [&](const std::string& text, int32_t value) {
    rs.AppendRow();
    rs.SetSourceRecNo(value);
    name->SetAsString(text);
    n->SetAsInteger(value);
  };
  auto rows = [&] {
    std::string out;
    for (int32_t r = 1; r <= rs.RecordCount(); ++r) {
      rs.SetRecNo(r);
      out += name->AsString() + "=" + std::to_string(n->AsInteger()) + "/" + std::to_string(rs.GetSourceRecNo()) + " ";
    }
    return out;
  };
  for (int i = 0; i < 3000; ++i) {
    add("row" + std::to_string(i), i);
    // Every row but each tenth goes again at once (as a set drops a repeat).
    if (i % 10 != 0) rs.DeleteRow();
  }
  ASSERT_EQ(rs.RecordCount(), 300);
  rs.SetRecNo(150);
  EXPECT_EQ(name->AsString(), "row1490");
  EXPECT_EQ(n->AsInteger(), 1490);
  EXPECT_TRUE(rs.RowData(150) != rs.RowData(151));
  // A row in the middle: the last one keeps its room and its values.
  rs.SetRecNo(2);
  rs.DeleteRow();
  add("after", 7);
  rs.SetRecNo(rs.RecordCount() - 1);
  EXPECT_EQ(name->AsString(), "row2990");
  const std::string all = rows();
  EXPECT_EQ(all.substr(0, 20), "row0=0/0 row20=20/20");
  EXPECT_EQ(all.substr(all.size() - 28), "row2990=2990/2990 after=7/7 ");
}

// A set operation's SELECTs of one layout hand their rows over whole: the
// rows taken keep their values beside rows added after them, through a
// field widened over all of them and a row deleted; rows kept in a file
// are copied, with the same outcome.
TEST_F(DatasetTest, RowsTakenOverFromAnotherResult) {
  std::vector<std::vector<std::string>> many;
  for (int i = 0; i < 3000; ++i) many.push_back({std::to_string(i), "name" + std::to_string(i % 97)});
  Table("MANY", {{"N", 'N', 6}, {"NAME", 'C', 20}}, many);
  const std::string sql =
      "SELECT N, NAME FROM MANY WHERE N < 1500 UNION ALL SELECT N, NAME FROM MANY WHERE N >= 2000 "
      "UNION ALL SELECT N, NAME || ' and a tail longer than the field' FROM MANY WHERE N < 3";
  const std::vector<std::string> in_memory = Rows(sql);
  ASSERT_EQ(in_memory.size(), 2503u);
  EXPECT_EQ(in_memory[1500], "2000|name60");
  EXPECT_EQ(in_memory[2501], "1|name1 and a tail longer than the field");
  Query().SetInMemResultSet(false);
  Query().SetMapFileSize(4096);
  EXPECT_EQ(Rows(sql), in_memory);
  Query().SetInMemResultSet(true);

  TMemResultSet taker, giver;
  for (TMemResultSet* rs : {&taker, &giver}) {
    rs->AddField("NAME", "NAME", false, 0, kCastNone, false, nullptr, 8, kRfText)->SetAutoWiden(true);
  }
  auto add = [](TMemResultSet& rs, const std::string& text) {
    rs.AppendRow();
    rs.Fields().Items(0)->SetAsString(text);
  };
  add(taker, "first");
  for (int i = 0; i < 2000; ++i) add(giver, "g" + std::to_string(i));
  taker.TakeRows(giver);
  EXPECT_EQ(giver.RecordCount(), 0);
  add(taker, "last");
  taker.DeleteRow();
  add(taker, "a value wider than the field was");
  ASSERT_EQ(taker.RecordCount(), 2002);
  std::string seen;
  for (int32_t r : {1, 2, 2001, 2002}) {
    taker.SetRecNo(r);
    seen += taker.Fields().Items(0)->AsString() + "|";
  }
  EXPECT_EQ(seen, "first|g0|g1999|a value wider than the field was|");
}

TEST_F(DatasetTest, ParametersAreTypedValues) {
  TNimbra& q = Query();
  q.SetSQLText("SELECT ID FROM EMP WHERE ID > :LO AND NAME <> :SKIP");
  ASSERT_EQ(q.Params().Count(), 2);
  q.ParamByName("LO").SetAsInteger(2);
  q.ParamByName("SKIP").SetAsString("Dora' OR 'x' = 'x");
  q.Open();
  std::vector<std::string> ids;
  for (q.First(); !q.Eof(); q.Next()) ids.push_back(q.Fields()[0]->AsString());
  q.Close();
  EXPECT_EQ(Joined(ids), Joined({"3", "4", "5"}));
}

TEST_F(DatasetTest, NavigationLocateLookupAndFilter) {
  TNimbra& q = Query();
  q.SetSQLText("SELECT ID, NAME FROM EMP");
  q.Open();
  EXPECT_TRUE(q.Locate("NAME", db::Variant("carl"), db::loCaseInsensitive));
  EXPECT_EQ(q.FieldByName("ID")->AsInteger(), 3);
  EXPECT_EQ(q.RecNo(), 3);
  EXPECT_TRUE(q.Locate("NAME", db::Variant("O'B"), db::loPartialKey));
  EXPECT_EQ(q.FieldByName("ID")->AsInteger(), 5);
  EXPECT_FALSE(q.Locate("NAME", db::Variant("carl"), 0));
  EXPECT_EQ(q.Lookup("ID", db::Variant(2), "NAME").AsString(), "Bob");
  EXPECT_EQ(q.FieldByName("ID")->AsInteger(), 5);
  db::TBookmark mark = q.Bookmark();
  q.First();
  EXPECT_EQ(q.CompareBookmarks(db::TBookmark(), q.Bookmark()), 0);
  q.GotoBookmark(mark);
  EXPECT_EQ(q.FieldByName("ID")->AsInteger(), 5);
  q.SetFilter("ID > 3");
  q.SetFiltered(true);
  EXPECT_EQ(q.RecordCount(), 2);
  q.First();
  EXPECT_EQ(q.FieldByName("ID")->AsInteger(), 4);
  q.SetFilter("ID > 30");
  EXPECT_EQ(q.RecordCount(), 0);
  q.Close();
  q.SetFiltered(false);
  q.SetMaxRecords(2);
  EXPECT_EQ(Rows("SELECT ID FROM EMP ORDER BY ID DESC"), (std::vector<std::string>{"5", "4"}));
  q.SetMaxRecords(0);
}

TEST_F(DatasetTest, EventsSeeTheScanAndQuotedFilterValues) {
  TNimbra& q = Query();
  std::vector<std::string> seen;
  q.OnBeforeQuery = [&](TSqlAnalizer&) { seen.push_back("before"); };
  q.OnAfterQuery = [&](TSqlAnalizer&) { seen.push_back("after"); };
  q.OnProgress = [&](TCustomNimbra&, TxProgressStatus status, int, int max, int) {
    if (status != psProgress) seen.push_back("progress " + std::to_string(status) + " " + std::to_string(max));
  };
  std::string filter;
  q.OnSetFilter = [&](TCustomNimbra&, db::TDataSet*, const std::string& text, bool joining, bool& handled) {
    filter = text;
    handled = false;
  };
  EXPECT_EQ(Rows("SELECT ID FROM EMP WHERE NAME = 'O''Brien' AND ID > 2"), (std::vector<std::string>{"5"}));
  EXPECT_EQ(Joined(seen), Joined({"before", "progress 0 5", "progress 2 0", "after"}));
  // The value reaches the table as a literal of its language, never as text
  // spliced into the condition.
  EXPECT_EQ(filter, "NAME = \"O'Brien\" .AND. ID > 2");
  // The runs of a correlated subquery report no progress of their own (nor
  // an end without a start: it is not run alone first).
  seen.clear();
  EXPECT_EQ(Rows("SELECT ID FROM EMP E WHERE ID < (SELECT MAX(ID) FROM EMP E2 WHERE E2.ID < E.ID + 2) ORDER BY ID"),
            (std::vector<std::string>{"1", "2", "3", "4"}));
  EXPECT_EQ(Joined(seen), Joined({"before", "progress 0 5", "progress 2 0", "after"}));
  int scanned = 0;
  q.OnCancelQuery = [&](TCustomNimbra&, bool& cancel) { cancel = ++scanned == 1; };
  EXPECT_EQ(Rows("SELECT ID FROM EMP ORDER BY ID DESC").size(), 1u);
}

TEST_F(DatasetTest, SyntaxErrorsGiveTheirPlace) {
  EXPECT_EQ(Failure("SELECT ID FROM EMP WHERE"), " syntax error at line : 1, Column: 24, token: ");
  TNimbra& q = Query();
  std::string where;
  q.OnSyntaxError = [&](TCustomNimbra&, const std::string& message, const std::string& token, int line, int col,
                        int length) {
    where = message + "|" + token + "|" + std::to_string(line) + "|" + std::to_string(col) + "|" +
            std::to_string(length);
  };
  q.SetSQLText("SELECT ID\nFROM EMP WHERE ID = = 2");
  EXPECT_THROW(q.Open(), db::EAbort);
  EXPECT_EQ(where, "syntax error|=|2|20|1");
  EXPECT_FALSE(q.Active());
}

TEST_F(DatasetTest, StatementsTheExecutorRefuse) {
  struct Case {
    const char* sql;
    int message;
  } cases[] = {
      {"SELECT ID FROM EMP, EMP E2", kMsgFieldAmbiguous},
      {"SELECT ID FROM EMP ORDER BY 9", kMsgFieldIndex},
      {"SELECT ID FROM EMP ORDER BY 0", kMsgFieldIndex},
      {"SELECT * FROM EMP GROUP BY 0", kMsgGroupFieldCount},
      {"SELECT ID, COUNT(*) FROM EMP GROUP BY NOPE", kMsgFieldNotFound},
      {"SELECT NOPE FROM EMP", kMsgFieldNotFound},
      {"SELECT ID FROM NOWHERE", kMsgTableNotExists},
      {"SELECT ID FROM EMP WHERE ID IN (SELECT ID, NAME FROM EMP)", kMsgSubqueryColumns},
  };
  for (const Case& c : cases) {
    std::string expected(LoadStr(c.message));
    expected = expected.substr(0, expected.find('%'));
    EXPECT_EQ(Failure(c.sql).substr(0, expected.size()), expected) << c.sql;
  }
}

TEST_F(DatasetTest, CrosstabSpreadsGroupsIntoColumns) {
  EXPECT_EQ(Header("TRANSFORM SUM(AMOUNT) SELECT REGION FROM SALES GROUP BY REGION PIVOT YR"),
            "REGION|1999|2000|2001");
  // Pivot values that differ only in case share a column; a cell no row
  // reaches stays null.
  EXPECT_EQ(Joined(Rows("TRANSFORM SUM(AMOUNT) SELECT REGION FROM SALES GROUP BY REGION PIVOT YR")),
            Joined({"North|7|NULL|NULL", "east|NULL|NULL|NULL", "north|NULL|NULL|10", "south|5|NULL|3"}));
  EXPECT_EQ(Joined(Rows("TRANSFORM COUNT(*) SELECT YR FROM SALES GROUP BY YR PIVOT REGION IN ('south', 'NORTH')")),
            Joined({"1999|1|1", "2000|NULL|NULL", "2001|2|1"}));
  EXPECT_EQ(Failure("TRANSFORM SUM(AMOUNT) SELECT REGION, YR FROM SALES GROUP BY YR, REGION PIVOT YR"),
            std::string(LoadStr(kMsgGroupByColumnOrder)));
}

TEST_F(DatasetTest, MergeAndFromSubquery) {
  EXPECT_EQ(Joined(Rows("MERGE SELECT NAME, ID FROM EMP WHERE ID < 3 WITH SELECT REGION, AMOUNT FROM SALES WHERE AMOUNT > 6")),
            Joined({"Ann|1", "Bob|2", "north|10", "North|7"}));
  EXPECT_EQ(Joined(Rows("SELECT X.NAME FROM (SELECT NAME, DEPT FROM EMP WHERE DEPT = 'DEV') X WHERE X.NAME <> 'Dora'")),
            Joined({"Carl", "O'Brien"}));
}

TEST_F(DatasetTest, IntoTableAppendsTheResultRows) {
  Table("KEEP", {{"ID", 'N', 4}, {"NAME", 'C', 10}, {"NOTE", 'C', 5}}, {{"9", "old", "x"}});
  EXPECT_EQ(Rows("SELECT ID, NAME FROM EMP WHERE DEPT = 'ACC' INTO KEEP FOR APPEND").size(), 2u);
  EXPECT_EQ(Joined(Rows("SELECT ID, NAME, NOTE FROM KEEP")), Joined({"9|old|x", "1|Ann|", "2|Bob|"}));
  EXPECT_EQ(Failure("SELECT ID FROM EMP INTO NOWHERE FOR APPEND"), std::string(LoadStr(kMsgIntoTableMissing)));
}

TEST_F(DatasetTest, QuotedFileNamesAndUserRangesGoToTheirEvents) {
  TNimbra& q = Query();
  std::string asked;
  q.OnResolveDataset = [&](TCustomNimbra&, const std::string& file, std::string& name, db::TDataSet*& dataset) {
    asked = file + "|" + name;
    auto* t = new tableaccess::TZorvanTable();
    t->SetDatabaseName(Dir());
    t->SetTableName("EMP.dbf");
    dataset = t;  // the query owns it from here
  };
  EXPECT_EQ(Joined(Rows("SELECT E.NAME FROM 'emp.dbf' E WHERE E.ID = 2")), Joined({"Bob"}));
  EXPECT_EQ(asked, "emp.dbf|E");
  std::string range;
  q.OnSetUserRange = [&](TCustomNimbra&, db::TDataSet* ds, const std::string& index, const rtl::TStringList& fields,
                         const rtl::TStringList& from, const rtl::TStringList& to) {
    range = index + "|" + fields.CommaText() + "|" + from.CommaText() + "|" + to.CommaText();
  };
  bool cancelled = false;
  q.OnCancelUserRange = [&](TCustomNimbra&, db::TDataSet*) { cancelled = true; };
  Rows("SELECT ID FROM EMP SET RANGE FOR FIELDS 'ID' FROM 2 TO 4 USING INDEX 'BYID'");
  EXPECT_EQ(range, "BYID|ID|2|4");
  EXPECT_TRUE(cancelled);
}

// Every range and filter handed to a table is taken back, also when the
// scan fails halfway.
TEST_F(DatasetTest, NarrowingIsLetGoWhenTheScanFails) {
  TNimbra& q = Query();
  int set_ranges = 0, cancelled_ranges = 0, set_filters = 0, cancelled_filters = 0;
  q.OnIndexNeededFor = [](TCustomNimbra&, db::TDataSet*, const std::string&, bool, bool, bool& accept) {
    accept = true;
  };
  q.OnSetRange = [&](TCustomNimbra&, TRelationalOperator, db::TDataSet*, const std::string&, const std::string&,
                     const std::string&, bool) { ++set_ranges; };
  q.OnCancelRange = [&](TCustomNimbra&, db::TDataSet*, bool) { ++cancelled_ranges; };
  q.OnSetFilter = [&](TCustomNimbra&, db::TDataSet*, const std::string&, bool, bool& handled) {
    handled = true;
    ++set_filters;
  };
  q.OnCancelFilter = [&](TCustomNimbra&, db::TDataSet*, bool) { ++cancelled_filters; };
  q.ExFunctions().Add("FAILAT3", ttBoolean);
  q.OnFunctionSolve = [](TCustomNimbra&, const std::string&, TParameterList* params, TExprVariant& value) {
    if (params->AsFloat(0) == 3) throw std::runtime_error("row 3 fails");
    value = true;
  };
  for (TOptimizeMethod method : {omSetFilter, omSetRange}) {
    set_ranges = cancelled_ranges = set_filters = cancelled_filters = 0;
    q.SetJoinOptimizeMethod(method);
    q.SetWhereOptimizeMethod(method);
    q.Close();
    q.SetSQLText("SELECT E.ID, S.YR FROM EMP E JOIN SALES S ON E.NAME > S.REGION WHERE E.ID > 0 AND FAILAT3(E.ID)");
    EXPECT_THROW(q.Open(), std::exception);
    EXPECT_GT(method == omSetRange ? set_ranges : set_filters, 0) << method;
    EXPECT_EQ(cancelled_ranges, set_ranges) << method;
    EXPECT_EQ(cancelled_filters, set_filters) << method;
  }
  q.SetJoinOptimizeMethod(omSetFilter);
  q.SetWhereOptimizeMethod(omSetFilter);
}

// The join narrowing handed to the inner table through the events reads
// only the comparisons of an earlier table's field with the inner table's,
// written from the inner field's side (D.CODE >= E.DEPT is CODE >= the
// outer value): an ON with constants or a function beside them, or one that
// names a third table, hands no other condition, and the whole ON still
// decides the rows.
TEST_F(DatasetTest, JoinNarrowingHandsOnlyTheInnerTablesComparisons) {
  TNimbra& q = Query();
  Table("DEPTS", {{"CODE", 'C', 3}, {"FLOOR", 'N', 2}}, {{"ACC", "1"}, {"DEV", "2"}, {"OPS", "3"}});
  std::vector<std::string> filters;
  q.OnSetFilter = [&](TCustomNimbra&, db::TDataSet*, const std::string& text, bool joining, bool& handled) {
    if (joining) filters.push_back(text);
    handled = false;
  };
  q.SetJoinOptimizeMethod(omSetFilter);
  struct Case {
    const char* sql;
    std::vector<std::string> rows;
    const char* filter;  // the first join filter handed over
  };
  const Case cases[] = {
      {"SELECT E.ID, D.FLOOR FROM EMP E JOIN DEPTS D ON D.CODE >= E.DEPT AND D.FLOOR > 1 ORDER BY E.ID, D.FLOOR",
       {"1|2", "1|3", "2|2", "2|3", "3|2", "3|3", "4|2", "4|3", "5|2", "5|3"}, "CODE >= \"ACC\""},
      {"SELECT E.ID, D.FLOOR FROM EMP E LEFT JOIN DEPTS D ON UPPER(D.CODE) = E.DEPT AND E.ID < 3 ORDER BY E.ID",
       {"1|1", "2|1", "3|NULL", "4|NULL", "5|NULL"}, ""},
      {"SELECT E.ID, S.YR FROM EMP E JOIN DEPTS D ON D.CODE = E.DEPT JOIN SALES S ON S.AMOUNT <= E.ID "
       "AND D.FLOOR < S.AMOUNT ORDER BY E.ID, S.YR",
       {"2|2001", "5|1999"}, "AMOUNT <= 1 .AND. AMOUNT > 1"},
  };
  for (const Case& c : cases) {
    filters.clear();
    EXPECT_EQ(Joined(Rows(c.sql)), Joined(c.rows)) << c.sql;
    if (*c.filter == '\0') {
      EXPECT_TRUE(filters.empty()) << c.sql << ": " << Joined(filters);
    } else {
      ASSERT_FALSE(filters.empty()) << c.sql;
      EXPECT_EQ(filters.front(), c.filter) << c.sql;
    }
    for (const std::string& f : filters) EXPECT_EQ(f.find("FLOOR"), std::string::npos) << c.sql << ": " << f;
  }
  // An equality of fields beside constants stays the join's key: the inner
  // table is read once into the hash, never narrowed per outer row.
  filters.clear();
  EXPECT_EQ(Joined(Rows("SELECT E.ID, D.FLOOR FROM EMP E JOIN DEPTS D ON D.CODE = E.DEPT AND D.FLOOR > 1 "
                        "AND E.SALARY > 2000 ORDER BY E.ID")),
            Joined({"3|2", "5|2"}));
  EXPECT_TRUE(filters.empty()) << Joined(filters);
  // A condition of ON that reads only the tables before the join is checked
  // once per outer row: the inner table is not read (nor narrowed) for the
  // rows it refuses, which keep their nulls.
  filters.clear();
  EXPECT_EQ(Joined(Rows("SELECT E.ID, D.CODE FROM EMP E LEFT JOIN DEPTS D ON D.CODE > E.DEPT AND E.ID < 3 "
                        "AND E.NAME <> 'Bob' ORDER BY E.ID, D.CODE")),
            Joined({"1|DEV", "1|OPS", "2|NULL", "3|NULL", "4|NULL", "5|NULL"}));
  EXPECT_EQ(Joined(filters), Joined({"CODE > \"ACC\""}));
  q.SetJoinOptimizeMethod(omSetFilter);
}

TEST_F(DatasetTest, UserFunctionsAndCollections) {
  TNimbra& q = Query();
  q.ExFunctions().Add("TWICE", ttFloat);
  q.ExFunctions().Add("TAG", ttString, 0);
  EXPECT_EQ(q.ExFunctions().Items(1).MaxWidth, 1);
  q.ExFunctions().SetResultType(0, ttString);
  EXPECT_EQ(q.ExFunctions().Items(0).MaxWidth, 10);
  q.ExFunctions().SetResultType(0, ttFloat);
  EXPECT_EQ(q.ExFunctions().Items(0).MaxWidth, 0);
  q.OnFunctionSolve = [](TCustomNimbra&, const std::string& name, TParameterList* params, TExprVariant& value) {
    if (name == "TWICE") value = params->AsFloat(0) * 2;
    if (name == "TAG") value = std::string("<") + params->AsString(0) + ">";
  };
  EXPECT_EQ(Joined(Rows("SELECT TWICE(ID), TAG(NAME) FROM EMP WHERE ID < 3")), Joined({"2|<Ann>", "4|<Bob>"}));
  // Aliases are unique without regard to case; the query cannot hold itself.
  EXPECT_THROW(q.DataSets().Add(tables_[0].get(), "emp"), ENimbraError);
  EXPECT_THROW(q.DataSets().Add(&q, "SELF"), ENimbraError);
  EXPECT_EQ(q.DataSets().Items(0).DisplayName(), "EMP (EMP)");
}

}  // namespace
}  // namespace sqlengine::testing
