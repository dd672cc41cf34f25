// The builder component over a real EXPRBLDR.DBF in TABULIX_HOME: created
// when missing, expressions saved, loaded back, replaced and deleted per
// table and group, old and damaged tables handled, evaluation on a real
// table, Execute and the runner the tools call.
#include <gtest/gtest.h>

#include "exprbuilder/builder.h"
#include "exprbuilder_fixture.h"
#include "shell/index_tags.h"
#include "shell/small_routines.h"
#include "shell/table_ops.h"
#include "tableaccess/table_info.h"

namespace exprbuilder::testing {
namespace {

// Reads EXPRBLDR.DBF with a component of its own: the records in MAINKEY order.
struct StoredRecord {
  // A record's fields as read back: FULLPATH, GROUP and NAME right-trimmed, EXPRLEN as an integer,
  // and the raw EXPRINFO byte count.
  std::string path, group, name;
  int count;
  std::size_t memo_bytes;
};
// A separate TZorvanTable reads the file on disk, so the checks see what was written rather than
// any builder's copy. Character fields are stored padded, hence the trimming.
std::vector<StoredRecord> StoredRecords(const std::string& home) {
  TZorvanTable t;
  t.SetDatabaseName(home);
  t.SetTableName("EXPRBLDR.DBF");
  t.SetTableType(tableaccess::ttTQFOX);
  t.Open();
  std::vector<StoredRecord> records;
  for (t.First(); !t.Eof(); t.Next()) {
    records.push_back({shell::RTrimSpaces(t.FieldByName("FULLPATH")->AsString()),
                       shell::RTrimSpaces(t.FieldByName("GROUP")->AsString()),
                       shell::RTrimSpaces(t.FieldByName("NAME")->AsString()), t.FieldByName("EXPRLEN")->AsInteger(),
                       t.FieldByName("EXPRINFO")->AsString().size()});
  }
  t.Close();
  return records;
}

// First use creates the table in home_, opens it on MAINKEY with both tags present and the
// expected structure, and asks the user nothing.
TEST_F(BuilderTest, FirstUseCreatesTheTableWithBothTags) {
  TZelDBFExpressionBuilderDialog builder;
  ASSERT_TRUE(builder.SavedTableOpen());
  EXPECT_TRUE(fs::exists(home_ + "EXPRBLDR.DBF"));
  EXPECT_EQ(builder.SavedTable().Table().IndexName(), "MAINKEY");
  EXPECT_GT(shell::FindIndexTagByName(builder.SavedTable().Table(), "MAINKEY"), 0);
  EXPECT_GT(shell::FindIndexTagByName(builder.SavedTable().Table(), "LASTDATE"), 0);
  EXPECT_TRUE(shell::TableMatchesInfo(builder.SavedTable().Table(), SavedExpressionTableInfo(home_ + "EXPRBLDR.DBF")));
  EXPECT_TRUE(prompts_.Texts().empty());
  EXPECT_TRUE(builder.AllowSave());
  EXPECT_TRUE(builder.AllowQuery());
  EXPECT_EQ(builder.FieldType(), TReturnFieldType::rtLogical);
  EXPECT_FALSE(builder.ForceFieldType());
}

TEST_F(BuilderTest, SaveLoadReplaceAndDelete) {
  auto customers = Customers();
  {
    TZelDBFExpressionBuilderDialog builder;
    builder.SetGroupName("UPDATE MULTIPLE RECORDS(FOR)");
    builder.SetSourceTable(customers.get());
    // The key is the table's file name in upper case, with no folder and no extension.
    EXPECT_EQ(builder.TableKey(), "CUSTCDX");
    EXPECT_TRUE(builder.ExpressionList().empty());
    // SaveExpression is given a copy of the list. Assigning the copy back afterwards keeps the
    // builder in step before it is destroyed.
    ADBExpressionInfo list = builder.ExpressionList();
    builder.SaveExpression(list, "Adults", "Eighteen and over", "[AGE] >= 18", "Logical");
    builder.SaveExpression(list, "Names", "Upper-case names", "UPPER([NAME])", "Character");
    builder.ExpressionList() = list;
  }
  // A new builder reads only what the first one stored in the table.
  TZelDBFExpressionBuilderDialog builder;
  builder.SetGroupName("UPDATE MULTIPLE RECORDS(FOR)");
  builder.SetSourceTable(customers.get());
  ADBExpressionInfo list = builder.ExpressionList();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].Name(), "Adults");
  EXPECT_EQ(list[0].Description(), "Eighteen and over");
  EXPECT_EQ(list[0].Expression(), "[AGE] >= 18");
  EXPECT_EQ(list[0].ResultType(), "Logical");
  // Each entry read back has the kind "[]".
  EXPECT_EQ(list[0].Kind(), "[]");
  EXPECT_EQ(list[1].Name(), "Names");

  // The same name again replaces description, expression and type.
  builder.SaveExpression(list, "Adults", "Age as a number", "AGE", "Numeric");
  // A deletion reaches the table with the next save.
  list = DeleteExpressionInfo(list, 1);
  builder.SaveExpression(list, "Adults", "Age as a number", "AGE", "Numeric");
  builder.LoadSavedExpressions();
  ASSERT_EQ(builder.ExpressionList().size(), 1u);
  EXPECT_EQ(builder.ExpressionList()[0].Expression(), "AGE");
  EXPECT_EQ(builder.ExpressionList()[0].Description(), "Age as a number");
  EXPECT_EQ(builder.ExpressionList()[0].ResultType(), "Numeric");

  std::vector<StoredRecord> records = StoredRecords(home_);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].path, "CUSTCDX");
  EXPECT_EQ(records[0].group, "UPDATE MULTIPLE RECORDS(FOR)");
  EXPECT_EQ(records[0].name, "Adults");
  EXPECT_EQ(records[0].count, 1);
  // One entry of 440 bytes gives a memo of 440 bytes.
  EXPECT_EQ(records[0].memo_bytes, 440u);

  // An independent reader sees the same record.  (It reads memos as
  // Windows-1252 text, which the creation date's bytes need not be, so the
  // memo's bytes are checked through our own reader above.)
  EXPECT_EQ(PeerRead(home_ + "EXPRBLDR.DBF", "FULLPATH GROUP NAME EXPRLEN"),
            "-|CUSTCDX|UPDATE MULTIPLE RECORDS(FOR)|Adults|1\n");

  // Another group of the same table has its own list.
  builder.SetGroupName("Define Query");
  builder.LoadSavedExpressions();
  EXPECT_TRUE(builder.ExpressionList().empty());
}

TEST_F(BuilderTest, AKeyThatBeginsLikeAnotherNeverReachesIt) {
  // CUSTOMER without a group and CUST in group "OMER" share the key text
  // "CUSTOMER": each keeps its own expressions.
  auto customer = NamedTable("CUSTOMER.DBF");
  auto cust = NamedTable("CUST.DBF");
  TZelDBFExpressionBuilderDialog builder;
  builder.SetSourceTable(customer.get());
  ADBExpressionInfo list;
  builder.SaveExpression(list, "Mine", "", "AGE > 1", "Logical");

  builder.SetGroupName("OMER");
  builder.SetSourceTable(cust.get());
  EXPECT_TRUE(builder.ExpressionList().empty());
  ADBExpressionInfo other;
  builder.SaveExpression(other, "Theirs", "", "AGE > 2", "Logical");
  // A shorter key must not find the longer one's record either.
  builder.SetGroupName("");
  builder.LoadSavedExpressions();
  EXPECT_TRUE(builder.ExpressionList().empty());

  builder.SetSourceTable(customer.get());
  builder.LoadSavedExpressions();
  ASSERT_EQ(builder.ExpressionList().size(), 1u);
  EXPECT_EQ(builder.ExpressionList()[0].Name(), "Mine");
  // Two separate records were stored, one per table and group.
  EXPECT_EQ(StoredRecords(home_).size(), 2u);
}

TEST_F(BuilderTest, TablesOfOneNameInTwoFoldersShareTheirExpressions) {
  // Same base name in two folders and two cases: the folder is dropped and the name upper-cased,
  // so both give the key "SALES" and share one list.
  auto first = Customers("a", "SALES");
  auto second = Customers("b", "sales");
  TZelDBFExpressionBuilderDialog builder;
  builder.SetSourceTable(first.get());
  ADBExpressionInfo list;
  builder.SaveExpression(list, "Shared", "", "AGE", "Numeric");
  builder.SetSourceTable(second.get());
  EXPECT_EQ(builder.TableKey(), "SALES");
  ASSERT_EQ(builder.ExpressionList().size(), 1u);
}

TEST_F(BuilderTest, StoredCountsAreCheckedAgainstTheMemo) {
  auto table = NamedTable("ORDERS.DBF");
  {
    TZelDBFExpressionBuilderDialog builder;
    builder.SetSourceTable(table.get());
    ADBExpressionInfo list;
    builder.SaveExpression(list, "One", "", "1", "Numeric");
  }
  // Writes EXPRLEN directly to test how the reader trusts the stored count.
  auto set_count = [&](double count) {
    TZorvanTable t;
    t.SetDatabaseName(home_);
    t.SetTableName("EXPRBLDR.DBF");
    t.Open();
    t.First();
    t.Edit();
    t.FieldByName("EXPRLEN")->SetAsFloat(count);
    t.Post();
    t.Close();
  };
  struct Case {
    double count;
    std::size_t expected;
  } cases[] = {{0, 0}, {-5, 0}, {3, 3}, {9999999999.0, static_cast<std::size_t>(kMaxSavedExpressions)}};
  for (const Case& c : cases) {
    set_count(c.count);
    TZelDBFExpressionBuilderDialog builder;
    builder.SetSourceTable(table.get());
    ASSERT_EQ(builder.ExpressionList().size(), c.expected) << c.count;
    if (c.expected == 3) {
      EXPECT_EQ(builder.ExpressionList()[0].Name(), "One");
      EXPECT_EQ(builder.ExpressionList()[2].Name(), "");  // beyond the memo: zero
    }
  }
}

TEST_F(BuilderTest, AnOlderStructureIsBroughtUpToDateWithItsRecords) {
  {
    TZorvanTable t;
    t.SetDatabaseName(home_);
    t.SetTableType(tableaccess::ttTQFOX);
    // A table with only three of the current fields, holding one record.
    ASSERT_TRUE(t.CreateNew("EXPRBLDR.DBF", TZorvanTable::DriverCode(tableaccess::ttTQFOX), 3));
    t.CreateField("FULLPATH", "C", 254, 0);
    t.CreateField("GROUP", "C", 50, 0);
    t.CreateField("EXPRINFO", "M", 10, 0);
    ASSERT_TRUE(t.CreateExec());
    t.SetTableName("EXPRBLDR.DBF");
    t.Open();
    t.Append();
    t.FieldByName("FULLPATH")->SetAsString("KEPT");
    t.Post();
    t.Close();
  }
  // Opening restructures the table to the current description and keeps the record "KEPT". No
  // damaged backup is made.
  TZelDBFExpressionBuilderDialog builder;
  ASSERT_TRUE(builder.SavedTableOpen());
  EXPECT_TRUE(shell::TableMatchesInfo(builder.SavedTable().Table(), SavedExpressionTableInfo(home_ + "EXPRBLDR.DBF")));
  std::vector<StoredRecord> records = StoredRecords(home_);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].path, "KEPT");
  EXPECT_TRUE(builder.SavedTable().DamagedBackup().empty());
}

TEST_F(BuilderTest, ADamagedTableIsKeptAsABackupNeverReplacedUnseen) {
  // Bytes that are not a table at all stand where EXPRBLDR.DBF should be.
  const std::string garbage = "this is not a table at all, but somebody's bytes";
  {
    std::ofstream out(home_ + "EXPRBLDR.DBF", std::ios::binary);
    out << garbage;
  }
  TZelDBFExpressionBuilderDialog builder;
  ASSERT_TRUE(builder.SavedTableOpen());
  const std::string backup = builder.SavedTable().DamagedBackup();
  ASSERT_FALSE(backup.empty());
  // The backup holds exactly the old bytes, the single prompt names the backup's path, and the new
  // table is empty.
  EXPECT_EQ(ReadBytes(backup), garbage);
  ASSERT_EQ(prompts_.Texts().size(), 1u);
  EXPECT_NE(prompts_.Texts()[0].find(backup), std::string::npos);
  EXPECT_TRUE(StoredRecords(home_).empty());
}

TEST_F(BuilderTest, EvaluationOnTheCurrentRecord) {
  auto customers = Customers();
  TZelDBFExpressionBuilderDialog builder;
  builder.SetSourceTable(customers.get());
  struct Case {
    TReturnFieldType type;
    bool force;
    const char* expression;
    int code;
    const char* result_type;
  } cases[] = {
      {TReturnFieldType::rtLogical, false, "[AGE] > 0 .or. [AGE] <= 0", 3, "Logical"},
      {TReturnFieldType::rtNumeric, true, "[NAME]", 1, "Error in expression"},
      {TReturnFieldType::rtNumeric, false, "[NAME]", 1, "Character"},
      {TReturnFieldType::rtAny, true, "AGE", 2, "Error in expression"},
      {TReturnFieldType::rtDate, true, "BORN", 4, "DateString"},
      {TReturnFieldType::rtLogical, false, "NOSUCHFIELD > 1", 0, ""},
      {TReturnFieldType::rtLogical, false, " * ", 11, "Numeric"},
      {TReturnFieldType::rtLogical, false, "", 0, ""},
      // Compiles, but fails on the record: an error, never a value.
      {TReturnFieldType::rtNumeric, false, "AGE / 0", 0, "Error in expression"},
      {TReturnFieldType::rtNumeric, false, "SQRT(-AGE - 1)", 0, "Error in expression"},
      {TReturnFieldType::rtCharacter, false, "   ", 1, "Character"},
  };
  for (const Case& c : cases) {
    builder.SetFieldType(c.type);
    builder.SetForceFieldType(c.force);
    builder.SetExpression(c.expression);
    EXPECT_EQ(builder.EvalCode(), c.code) << c.expression;
    EXPECT_EQ(builder.ResultType(), c.result_type) << c.expression;
  }
  // Default decimals round 12.75 to "13". With DecimalPlaces 2 it shows "12.75".
  builder.SetForceFieldType(false);
  builder.SetExpression("[AGE] > 0 .or. [AGE] <= 0");
  EXPECT_EQ(builder.ResultText(), "TRUE");
  builder.SetExpression("12.75");
  EXPECT_EQ(builder.ResultText(), "13");
  builder.Evaluator().DecimalPlaces = 2;
  builder.SetExpression("12.75");
  EXPECT_EQ(builder.ResultText(), "12.75");
  // DateStyle 4 gives "29.02.2024" and DateStyle 1 gives "2024.02.29" for the same date. An empty
  // date keeps the DateString type with empty text.
  builder.Evaluator().DateStyle = 4;
  builder.SetExpression("STOD(\"20240229\")");
  EXPECT_EQ(builder.ResultText(), "29.02.2024");
  builder.Evaluator().DateStyle = 1;
  builder.SetExpression("STOD(\"20240229\")");
  EXPECT_EQ(builder.ResultText(), "2024.02.29");
  builder.SetExpression("CTOD(\"\")");
  EXPECT_EQ(builder.ResultType(), "DateString");
  EXPECT_EQ(builder.ResultText(), "");
  // A condition the AGE tag serves is optimised.
  builder.SetExpression("AGE > 40");
  EXPECT_EQ(builder.OptimizationLevel(), 2);
  builder.SetExpression("AGE + 1");
  EXPECT_EQ(builder.OptimizationLevel(), 0);
  // Nothing reached the user: the builder tests quietly.
  EXPECT_TRUE(prompts_.Texts().empty());
}

// The stub runner records what Execute hands the form (save flag, type, force) and returns a
// preset outcome.
TEST_F(BuilderTest, ExecuteAndTheRunner) {
  auto customers = Customers();
  TZelDBFExpressionBuilderDialog builder;
  builder.SetSourceTable(customers.get());
  int refreshed = 0;
  builder.AddRefreshListener([&] { ++refreshed; });
  TBuilderFormOutcome answer;
  bool seen_save_enabled = false;
  TReturnFieldType seen_type = TReturnFieldType::rtAny;
  bool seen_force = false;
  builder.SetFormRunner([&](TZelDBFExpressionBuilderDialog& d, bool save_enabled) {
    seen_save_enabled = save_enabled;
    seen_type = d.FieldType();
    seen_force = d.ForceFieldType();
    return answer;
  });

  // Cancelled: the start expression comes back unchanged.
  builder.Evaluator().DecimalPlaces = 0;
  std::string result = RunExpressionBuilder(builder, "Define Query", "[AGE] > 3", TReturnFieldType::rtLogical, true);
  EXPECT_EQ(result, "[AGE] > 3");
  EXPECT_EQ(builder.FinalExpression(), "AGE > 3");
  EXPECT_TRUE(seen_save_enabled);
  EXPECT_EQ(seen_type, TReturnFieldType::rtLogical);
  EXPECT_TRUE(seen_force);
  EXPECT_FALSE(builder.ForceFieldType());
  EXPECT_EQ(refreshed, 0);
  EXPECT_EQ(builder.GroupName(), "Define Query");

  // OK: the editor's expression without brackets; a tool's decimals do not stay.
  answer = {true, "[AGE] > 40 .and. [ACTIVE]", "FALSE"};
  builder.SetFormRunner([&](TZelDBFExpressionBuilderDialog& d, bool) {
    d.Evaluator().DecimalPlaces = 4;
    return answer;
  });
  // On OK the returned expression loses its brackets, Expression() keeps them, and listeners run
  // once. The decimals the runner set go back to 0.
  result = RunExpressionBuilder(builder, "Define Query", "AGE > 3", TReturnFieldType::rtLogical, true);
  EXPECT_EQ(result, "AGE > 40 .and. ACTIVE");
  EXPECT_EQ(builder.Expression(), "[AGE] > 40 .and. [ACTIVE]");
  EXPECT_EQ(builder.ResultText(), "FALSE");
  EXPECT_FALSE(builder.ForceFieldType());
  EXPECT_EQ(builder.Evaluator().DecimalPlaces, 0);
  EXPECT_EQ(refreshed, 1);

  // Saving not allowed: the form is told so.
  builder.SetAllowSave(false);
  builder.SetFormRunner([&](TZelDBFExpressionBuilderDialog&, bool save_enabled) {
    seen_save_enabled = save_enabled;
    return TBuilderFormOutcome();
  });
  EXPECT_FALSE(builder.Execute());
  EXPECT_FALSE(seen_save_enabled);
}

TEST_F(BuilderTest, WithoutAFormExecuteIsACancel) {
  TZelDBFExpressionBuilderDialog builder;
  // The default runner is swapped out and restored at the end so later tests still get it.
  TBuilderFormRunner old = SetDefaultBuilderFormRunner(nullptr);
  builder.SetExpression("[X]");
  EXPECT_FALSE(builder.Execute());
  EXPECT_EQ(builder.FinalExpression(), "X");
  SetDefaultBuilderFormRunner(old);
}

TEST_F(BuilderTest, TheSourceTableIsForgottenWhenItIsFreed) {
  TZelDBFExpressionBuilderDialog builder;
  {
    auto table = NamedTable("GONE.DBF");
    // The builder must drop its pointer when the table is destroyed. SourceTable() then reads
    // nullptr and evaluation gives code 0.
    builder.SetSourceTable(table.get());
    EXPECT_EQ(builder.SourceTable(), table.get());
  }
  EXPECT_EQ(builder.SourceTable(), nullptr);
  builder.SetExpression("1 + 1");  // no table: nothing to evaluate on
  EXPECT_EQ(builder.EvalCode(), 0);
}

}  // namespace
}  // namespace exprbuilder::testing
