// INSERT, UPDATE and DELETE through ExecSQL: what reaches the table (read
// back through a fresh table component) and what RowsAffected says.
#include "exec_fixture.h"

#include "messages.h"

namespace sqlengine::testing {
namespace {

// Every test starts from the same two tables: ITEMS with four records whose blanks in QTY, DUE and
// OK read back as NULL, and NEWS with two records, one of them with a blank AMOUNT. The
// expectations index ITEMS rows 0 to 3 as these records in this order.
class ModifyTest : public ExecTest {
 protected:
  void SetUp() override {
    ExecTest::SetUp();
    Table("ITEMS", {{"ID", 'N', 4}, {"NAME", 'C', 10}, {"QTY", 'N', 6, 1}, {"DUE", 'D', 8}, {"OK", 'L', 1}},
          {{"1", "bolt", "10.0", "20240101", "T"},
           {"2", "nut", "", "20240201", "F"},
           {"3", "screw", "30.5", "", "T"},
           {"4", "washer", "4.0", "20240401", ""}});
    Table("NEWS", {{"CODE", 'N', 4}, {"LABEL", 'C', 12}, {"AMOUNT", 'N', 6, 1}},
          {{"7", "seven", "7.5"}, {"8", "eight", ""}});
  }
  // The table's rows as a fresh component reads them, in record order.
  std::vector<std::string> TableRows(const std::string& name) {
    // Opens a separate component on the table file in Dir(), so the rows show what the statement
    // stored rather than anything the query still holds.
    auto t = std::make_unique<tableaccess::TZorvanTable>();
    t->SetDatabaseName(Dir());
    t->SetTableName(name + ".dbf");
    t->Open();
    std::vector<std::string> rows;
    for (t->First(); !t->Eof(); t->Next()) {
      // Flagged records are listed with a leading "*" instead of being skipped, so DELETE tests
      // can see which records were marked while the record order stays fixed.
      std::string row = t->Deleted() ? "*" : "";
      for (int i = 0; i < t->FieldCount(); ++i) row += (i ? "|" : "") + Text(t->Fields()[i]);
      rows.push_back(row);
    }
    return rows;
  }
};

TEST_F(ModifyTest, InsertValuesSetsTheNamedOrLeadingFields) {
  // With "(*)" the values fill the leading fields in order: 5 and 'nail' go to ID and NAME, and
  // QTY, DUE and OK stay NULL.
  EXPECT_EQ(Exec("INSERT INTO ITEMS (*) VALUES (5, 'nail')"), 1);
  // Columns are matched by name, not by position. 2.5 * 2 is computed before it is stored, so QTY
  // is 5, and #3/4/2024# is read month first, giving 2024-03-04.
  EXPECT_EQ(Exec("INSERT INTO ITEMS (NAME, ID, QTY, DUE) VALUES ('pin', 6, 2.5 * 2, #3/4/2024#)"), 1);
  // The doubled quote inside the literal is stored as a single quote.
  EXPECT_EQ(Exec("INSERT INTO ITEMS (ID, NAME) VALUES (7, 'O''Hara')"), 1);
  std::vector<std::string> rows = TableRows("ITEMS");
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(rows[4], "5|nail|NULL|NULL|NULL");
  EXPECT_EQ(rows[5], "6|pin|5|2024-03-04|NULL");
  EXPECT_EQ(rows[6], "7|O'Hara|NULL|NULL|NULL");
}

TEST_F(ModifyTest, InsertSelectCopiesTheResultValues) {
  // The count is one per source row, so 2. The blank AMOUNT of code 8 arrives in QTY as NULL.
  EXPECT_EQ(Exec("INSERT INTO ITEMS (ID, NAME, QTY) (SELECT CODE AS ID, LABEL AS NAME, AMOUNT AS QTY FROM NEWS)"), 2);
  std::vector<std::string> rows = TableRows("ITEMS");
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[4], "7|seven|7.5|NULL|NULL");
  EXPECT_EQ(rows[5], "8|eight|NULL|NULL|NULL");
  // In the other direction, "(*)" maps ID, NAME and QTY onto CODE, LABEL and AMOUNT. QTY 10.0
  // reads back as "10", and record 2's NULL stays NULL.
  EXPECT_EQ(Exec("INSERT INTO NEWS (*) (SELECT ID, NAME, QTY FROM ITEMS WHERE ID < 3)"), 2);
  rows = TableRows("NEWS");
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[2], "1|bolt|10");
  EXPECT_EQ(rows[3], "2|nut|NULL");
}

TEST_F(ModifyTest, UpdateChangesTheRecordsTheWhereKeepsAndCountsThem) {
  // Only records 1 and 3 have OK T: record 2 is F and record 4 is blank. Record 3's QTY becomes
  // 30.5 * 2 = 61.
  EXPECT_EQ(Exec("UPDATE ITEMS SET QTY = QTY * 2, NAME = UPPER(NAME) WHERE OK = TRUE"), 2);
  EXPECT_EQ(Joined(TableRows("ITEMS")), Joined({"1|BOLT|20|2024-01-01|T", "2|nut|NULL|2024-02-01|F",
                                                "3|SCREW|61|NULL|T", "4|washer|4|2024-04-01|NULL"}));
  // Every SET value is computed from the record as it was.
  EXPECT_EQ(Exec("UPDATE ITEMS SET ID = ID + 10, QTY = ID WHERE ID = 4"), 1);
  // ID becomes 14 while QTY takes the old ID 4, not 14.
  EXPECT_EQ(TableRows("ITEMS")[3], "14|washer|4|2024-04-01|NULL");
  // When no record matches, the count is 0 and the table is unchanged.
  EXPECT_EQ(Exec("UPDATE ITEMS SET QTY = 1 WHERE ID > 100"), 0);
}

TEST_F(ModifyTest, NullSetValueEmptiesTheFieldOnce) {
  // QTY of record 2 is blank: the new value is null and empties DUE.
  EXPECT_EQ(Exec("UPDATE ITEMS SET DUE = QTY WHERE ID = 2"), 1);
  // Record 2 now has NULL in both QTY and DUE.
  EXPECT_EQ(TableRows("ITEMS")[1], "2|nut|NULL|NULL|F");
}

TEST_F(ModifyTest, UpdateFromSubqueryHonoursItsWhere) {
  // One subquery row sets every record the WHERE keeps and no other.
  EXPECT_EQ(Exec("UPDATE ITEMS SET NAME = NAME, QTY = QTY = (SELECT LABEL, AMOUNT FROM NEWS WHERE CODE = 7) "
                 "WHERE ID >= 3"),
            2);
  // The single row ('seven', 7.5) is written to records 3 and 4 only; records 1 and 2 keep their
  // values.
  EXPECT_EQ(Joined(TableRows("ITEMS")), Joined({"1|bolt|10|2024-01-01|T", "2|nut|NULL|2024-02-01|F",
                                                "3|seven|7.5|NULL|T", "4|seven|7.5|2024-04-01|NULL"}));
  // Several rows pair with the records in order; records beyond stay.
  EXPECT_EQ(Exec("UPDATE ITEMS SET NAME = NAME = (SELECT LABEL FROM NEWS)"), 2);
  // NEWS has two rows, so only records 1 and 2 change, to seven and eight, and the count is 2
  // rather than 4.
  EXPECT_EQ(Joined(TableRows("ITEMS")), Joined({"1|seven|10|2024-01-01|T", "2|eight|NULL|2024-02-01|F",
                                                "3|seven|7.5|NULL|T", "4|seven|7.5|2024-04-01|NULL"}));
}

TEST_F(ModifyTest, UpdateWithSubqueryInWhereIsAPlainUpdate) {
  // CODE - 6 yields 1 and 2, so records 1 and 2 get QTY 0, including record 2's NULL.
  EXPECT_EQ(Exec("UPDATE ITEMS SET QTY = 0 WHERE ID IN (SELECT CODE - 6 FROM NEWS)"), 2);
  EXPECT_EQ(Joined(TableRows("ITEMS")), Joined({"1|bolt|0|2024-01-01|T", "2|nut|0|2024-02-01|F",
                                                "3|screw|30.5|NULL|T", "4|washer|4|2024-04-01|NULL"}));
}

TEST_F(ModifyTest, DeleteMarksTheRecordsTheWhereKeeps) {
  // QTY > 5 keeps records 1 (10) and 3 (30.5), and IS NULL keeps record 2; record 4 (QTY 4) stays.
  // The three records are only flagged, so TableRows still lists them.
  EXPECT_EQ(Exec("DELETE FROM ITEMS WHERE QTY > 5 OR QTY IS NULL"), 3);
  EXPECT_EQ(Joined(TableRows("ITEMS")), Joined({"*1|bolt|10|2024-01-01|T", "*2|nut|NULL|2024-02-01|F",
                                                "*3|screw|30.5|NULL|T", "4|washer|4|2024-04-01|NULL"}));
  EXPECT_EQ(Exec("DELETE FROM ITEMS WHERE ID = 99"), 0);
}

TEST_F(ModifyTest, DeletedRecordsStayOutOfLaterStatementsWhenHidden) {
  // Hides flagged records from later statements. The setting is on the shared engine, so it is set
  // back to 0 at the end.
  tableaccess::LocalEngine().SetDeleted(1);
  EXPECT_EQ(Exec("DELETE FROM ITEMS WHERE ID < 3"), 2);
  EXPECT_EQ(Joined(Rows("SELECT ID FROM ITEMS")), Joined({"3", "4"}));
  // A DELETE without WHERE counts only the records still visible, 3 and 4.
  EXPECT_EQ(Exec("DELETE FROM ITEMS"), 2);
  EXPECT_EQ(Rows("SELECT ID FROM ITEMS").size(), 0u);
  tableaccess::LocalEngine().SetDeleted(0);
}

TEST_F(ModifyTest, FailedInsertLeavesNoHalfRecord) {
  // A number too wide for its field is refused; the record is cancelled.
  EXPECT_THROW(Exec("INSERT INTO ITEMS (ID, QTY) VALUES (9, 123456789)"), std::exception);
  // The table still has its four records after the refused insert.
  EXPECT_EQ(TableRows("ITEMS").size(), 4u);
}

TEST_F(ModifyTest, DefinitionStatementsGoToTheirEvents) {
  TNimbra& q = Query();
  std::vector<std::string> seen;
  q.OnCreateTable = [&](TCustomNimbra&, TCreateTableItem& item) {
    // FieldCount is 2 for the columns A and B.
    seen.push_back("create " + item.TableName + " " + std::to_string(item.FieldCount()));
  };
  q.OnCreateIndex = [&](TCustomNimbra&, bool unique, bool desc, const std::string& table, const std::string& index,
                        const rtl::TStringList& columns) {
    seen.push_back("index " + table + " " + index + " " + columns.CommaText() + (unique ? " unique" : "") +
                   (desc ? " desc" : ""));
  };
  q.OnDropTable = [&](TCustomNimbra&, const std::string& table) { seen.push_back("drop " + table); };
  // The create event gets the quoted name with ".DBF", while the index and drop events get "T1" as
  // written.
  Exec("CREATE TABLE \"T1.DBF\" (A CHAR(10), B INTEGER)");
  Exec("CREATE UNIQUE INDEX IX ON \"T1\" (A)");
  Exec("DROP TABLE \"T1\"");
  EXPECT_EQ(Joined(seen), Joined({"create T1.DBF 2", "index T1 IX A unique", "drop T1"}));
  // Without a handler DROP INDEX does nothing and raises nothing.
  EXPECT_NO_THROW(Exec("DROP INDEX \"T1\" IX"));
}

TEST_F(ModifyTest, WrongRoadsAndMissingNamesRaise) {
  struct Case {
    const char* sql;
    bool exec;
    int message;
  } cases[] = {
      {"SELECT * FROM ITEMS", true, kMsgSelectNeedsOpen},
      {"UPDATE ITEMS SET QTY = 1", false, kMsgExecSqlOnly},
      {"   ", true, kMsgEmptyStatement},
      {"   ", false, kMsgEmptyStatement},
      {"INSERT INTO ITEMS (NOPE) VALUES (1)", true, kMsgInsertFieldMissing},
      {"UPDATE ITEMS SET NOPE = 1", true, kMsgFieldNameNotFound},
      {"DELETE FROM MISSING", true, kMsgTableNotExists},
      // What changes still refuse says what is not supported.
      {"UPDATE ITEMS SET NAME = NAME = (SELECT LABEL FROM NEWS WHERE NEWS.CODE = ITEMS.ID)", true,
       kMsgCorrelatedSubquery},
      {"UPDATE ITEMS SET QTY = ROW_NUMBER() OVER (ORDER BY ID)", true, kMsgWindowPlace},
      {"DELETE FROM ITEMS WHERE RANK() OVER (ORDER BY QTY) = 1", true, kMsgWindowPlace},
      {"UPDATE ITEMS SET QTY = (SELECT MAX(AMOUNT) FROM NEWS WHERE NEWS.CODE < ITEMS.NOPE)", true,
       kMsgFieldNameNotFound},
  };
  for (const Case& c : cases) {
    TNimbra& q = Query();
    q.Close();
    q.SetSQLText(c.sql);
    // The exec flag chooses between ExecSQL and Open. Each case must raise ENimbraError;
    // ADD_FAILURE is reached only when nothing was thrown.
    try {
      if (c.exec) {
        q.ExecSQL();
      } else {
        q.Open();
      }
      ADD_FAILURE() << c.sql;
    } catch (const ENimbraError& e) {
      std::string expected(LoadStr(c.message));
      // Only the fixed text before the first '%' is compared, since formatted arguments follow it.
      // A message without '%' gives npos, and substr keeps the whole text.
      expected = expected.substr(0, expected.find('%'));
      EXPECT_EQ(std::string(e.what()).substr(0, expected.size()), expected) << c.sql;
    }
  }
}

}  // namespace
}  // namespace sqlengine::testing
