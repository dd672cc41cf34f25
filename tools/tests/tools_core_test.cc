// The table tools' cores on real tables of every flavour: the FOR / WHILE
// runs against a brute-force loop over the same table, the command texts as
// tables of cases, the structure editor's saves checked by reopening and by
// the independent reader, the index dialog, the query filter's levels and
// the high-speed text search over libFTS32.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>

#include "bench/bench_table.h"
#include "rtl/strings.h"
#include "shell/engine_errors.h"
#include "shell/table_files.h"
#include "shell/tests/shell_fixture.h"
#include "tableaccess/table_files.h"
#include "tableaccess/zorvan_env.h"
#include "tools/calculate.h"
#include "tools/delete_for.h"
#include "tools/fast_search.h"
#include "tools/index_dialog.h"
#include "tools/query_filter.h"
#include "tools/structure_editor.h"
#include "tools/update_for.h"
#include "trv60.h"

namespace tools {
namespace {

using shell::testing::FlavourCase;
using shell::testing::Flavours;
using shell::testing::Sample;
using shell::testing::SampleRow;
using tableaccess::TZorvanTableType;
namespace fs = std::filesystem;

// Fixture shared by the tool tests: on top of the shell engine fixture it opens sample tables for
// exclusive use and gives a record-by-record scan that serves as the reference every tool's result
// is compared against.
class ToolsTest : public shell::testing::ShellEngineTest {
 protected:
  // An open sample table (exclusive) of `rows` records.
  std::unique_ptr<TZorvanTable> OpenSample(TZorvanTableType type, int rows, bool index = true) {
    // The sample is rebuilt on each call, so every test starts from the same records; `index`
    // controls whether the sample gets its NAME index.
    MakeSampleTable("SAMPLE.DBF", type, rows, index);
    auto t = Table("SAMPLE.DBF", type);
    // Exclusive use is set before Open, so the tools under test may write and restructure without
    // another user holding the table.
    t->SetExclusive(true);
    t->Open();
    return t;
  }
  // The record numbers (physical order) for which `pred` holds, read through
  // the engine record by record.
  std::vector<int32_t> Where(TZorvanTable& t, const std::function<bool(TZorvanTable&)>& pred) {
    // The scan walks physical record numbers with SetRecNo rather than Skip, so deleted records, a
    // query and the active order do not hide or reorder anything.
    std::vector<int32_t> out;
    // SpeedMode is saved here and put back after the loop, so the caller finds the table in the
    // mode it left it in.
    const bool speed = t.SpeedMode();
    t.SetSpeedMode(true);
    for (int32_t r = 1; r <= t.RecCount(); ++r) {
      t.SetRecNo(r);
      if (pred(t)) out.push_back(r);
    }
    t.SetSpeedMode(speed);
    return out;
  }
  // Progress sink with no gauge and no cancel, passed to every run that has nothing to observe.
  shell::TNoProgress no_progress_;
};

// ---- UPDATE ------------------------------------------------------------------

TEST_F(ToolsTest, UpdateCommandTexts) {
  // Three records are enough here: the case table checks only the command and selection texts,
  // which do not depend on the data.
  auto t = OpenSample(tableaccess::ttTQFOX, 3);
  TUpdateFor u(*t);
  u.BuildRows();
  // The sample has six fields in this order: NAME, QTY, PRICE, SOLD, PAID, NOTE. The row indexes
  // used below rely on that order.
  ASSERT_EQ(u.Rows().size(), 6u);
  struct Case {
    std::vector<std::pair<int, std::string>> chosen;
    std::string for_text;
    std::string command;
    std::string selection;
  } cases[] = {
      {{}, "", "UPDATE \r\n\r\nFOR all records.", "0 of 6 fields have been selected"},
      {{{1, "QTY+1"}}, "PAID", "UPDATE \r\n  'QTY' WITH QTY+1\r\nFOR PAID", "1 of 6 fields have been selected"},
      {{{0, ""}, {2, "PRICE*2"}}, "",
       "UPDATE \r\n  'NAME' WITH NAME,\r\n  'PRICE' WITH PRICE*2\r\nFOR all records.", "2 of 6 fields have been selected"},
  };
  // Each case starts from cleared rows, so a field chosen in one case does not carry into the
  // next. A chosen row with an empty expression is written as the field WITH itself, as the third
  // case shows for NAME.
  for (const Case& c : cases) {
    u.ClearRows();
    for (const auto& [row, expr] : c.chosen) {
      u.Rows()[row].Expression = expr;
      u.SetChosen(row, true);
    }
    u.ForText = c.for_text;
    EXPECT_EQ(u.CommandText(), c.command);
    EXPECT_EQ(u.SelectionText(), c.selection);
  }
}

// With no row chosen, QuickTest fails before it looks at any expression. That is why the first
// check runs before the case loop.
TEST_F(ToolsTest, UpdateQuickTestTexts) {
  auto t = OpenSample(tableaccess::ttTQFOX, 3);
  TUpdateFor u(*t);
  u.BuildRows();
  EXPECT_EQ(u.QuickTest().Message, "FAILED: NO Fields have been selected...");
  struct Case {
    int row;
    std::string expr;
    std::string for_text;
    std::string message;
  } cases[] = {
      {1, "NAME", "", "FAILED: MisMatch type of WITH Expression for FIELD QTY..."},
      {1, "QTY +* 2", "", "FAILED: Invalid Expression for FIELD QTY..."},
      {2, "QTY * 2", "", "PASSED: Proceed to Begin UPDATE..."},  // a numeric suits N (and F)
      {3, "DTOS(SOLD)", "", "PASSED: Proceed to Begin UPDATE..."},
      {3, "SOLD + 1", "  QTY > 1 ", "PASSED: Proceed to Begin UPDATE..."},
      {4, "QTY", "", "FAILED: MisMatch type of WITH Expression for FIELD PAID..."},
      {4, "!PAID", "QTY", "FAILED: Invalid FOR Expression."},
  };
  // Row 1 is QTY (N), row 2 PRICE, row 3 SOLD (D), row 4 PAID (L). The messages show that each
  // WITH expression is checked against its field's type, and the FOR text only after that.
  for (const Case& c : cases) {
    u.ClearRows();
    u.Rows()[c.row].Expression = c.expr;
    u.SetChosen(c.row, true);
    u.ForText = c.for_text;
    EXPECT_EQ(u.QuickTest().Message, c.message) << c.expr;
  }
  EXPECT_EQ(u.ForText, "QTY");  // trimmed
}

// Runs the same UPDATE on every table flavour and compares each record with the value computed
// from the sample generator. This covers a numeric, a character, a memo and a date field in one
// pass.
TEST_F(ToolsTest, UpdateMatchesBruteForceOnEveryFlavour) {
  for (const FlavourCase& flavour : Flavours()) {
    SCOPED_TRACE(flavour.name);
    auto t = OpenSample(flavour.type, 60);
    TUpdateFor u(*t);
    u.BuildRows();
    u.Rows()[1].Expression = "QTY * 2 + 1";
    u.SetChosen(1, true);
    u.Rows()[0].Expression = "UPPER(NAME)";
    u.SetChosen(0, true);
    u.Rows()[5].Expression = "\"memo \" + LTRIM(STR(QTY))";
    u.SetChosen(5, true);
    u.Rows()[3].Expression = "SOLD + 1";
    u.SetChosen(3, true);
    // The FOR condition picks the expected records below; Where evaluates it before the run, so it
    // sees the values as they were.
    u.ForText = "PAID .AND. QTY > 50";
    ASSERT_TRUE(u.QuickTest().Passed);
    // The records that should change (deleted ones count: the engine shows them).
    std::vector<int32_t> expected = Where(*t, [](TZorvanTable& x) { return x.EvalLogical("PAID .AND. QTY > 50"); });
    // Run must change exactly the records the brute-force scan found, no more and no fewer.
    TScanResult r = u.Run(no_progress_);
    ASSERT_FALSE(r.Failed) << r.Error;
    EXPECT_EQ(r.Passed, static_cast<int64_t>(expected.size()));
    const std::set<int32_t> changed(expected.begin(), expected.end());
    t->SetSpeedMode(true);
    for (int32_t recno = 1; recno <= 60; ++recno) {
      t->SetRecNo(recno);
      const SampleRow row = Sample(recno);
      const bool hit = changed.count(recno) != 0;
      // QTY of a hit record is written as qty*2+1, for example 7 on record 3 where QTY is 1; every
      // other record keeps the generator's value.
      EXPECT_EQ(t->GetTrimString("QTY"), std::to_string(hit ? row.qty * 2 + 1 : row.qty)) << recno;
      std::string name = row.name;
      if (hit) {
        for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      }
      EXPECT_EQ(t->GetTrimString("NAME"), name) << recno;
      if (hit) {
        // The memo expression uses the QTY already updated on the same record (qty*2+1). This
        // shows the fields are written in order within one record.
        EXPECT_EQ(t->EvalString("NOTE"), "memo " + std::to_string(row.qty * 2 + 1)) << recno;
      }
      // Deleted flags are untouched by UPDATE, whether or not the record was hit.
      EXPECT_EQ(t->Deleted(), row.deleted) << recno;
    }
    t->SetSpeedMode(false);
  }
}

// The one engine call for N and F fields (tq_ReplaceEval) against the
// general path (evaluate, compare with the field's text, replace), on a copy
// of the same table: the same bytes, the same count of changed records, also
// where the value stays, the field is blank or the number is negative; a
// value that does not fit fails on the same record.  Outside SpeedMode and
// for other field types the call hands the work back.
TEST_F(ToolsTest, UpdateInOneEngineCallMatchesTheGeneralPath) {
  // Each case runs the tool on SAMPLE and the hand-written general loop on GENERAL, a byte copy
  // taken before the tool ran. The two data files must end up equal.
  struct Case {
    const char* name;
    int row;  // 1 QTY N6, 2 PRICE N9.2
    std::string expression, for_text;
  } cases[] = {
      {"some values stay", 1, "IIF(PAID, QTY, QTY + 1)", ""},
      {"decimals", 2, "PRICE * 1.5 - 3", "QTY > 30"},
      {"negative and blank", 1, "IIF(RECNO() % 4 = 0, -QTY, QTY)", ""},
      {"does not fit from record 9", 1, "IIF(RECNO() >= 9, 99999999, QTY - 1)", ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // No index, so the only files to copy are the table and its memo.
    auto t = OpenSample(tableaccess::ttTQFOX, 30, false);
    // A blank QTY on record 6 (a blank field holds no value: it is written).
    t->SetSpeedMode(true);
    t->SetRecNo(6);
    // An empty string leaves QTY blank on record 6. The general loop below treats this as "no
    // value", so any number written there counts as a change.
    t->Replace("QTY", TQ_REPLACE_STRING, "");
    t->Commit();
    t->SetSpeedMode(false);
    t->Close();
    // The copy is taken after the blank is committed and the table closed, so both files start
    // from the same bytes.
    fs::copy_file(dir_ + "SAMPLE.DBF", dir_ + "GENERAL.DBF", fs::copy_options::overwrite_existing);
    fs::copy_file(dir_ + "SAMPLE.FPT", dir_ + "GENERAL.FPT", fs::copy_options::overwrite_existing);
    t->Open();
    TUpdateFor fast(*t);
    fast.BuildRows();
    fast.Rows()[k.row].Expression = k.expression;
    fast.SetChosen(k.row, true);
    fast.ForText = k.for_text;
    ASSERT_TRUE(fast.QuickTest().Passed);
    // Result of the tool's run, compared below with the hand loop's count of changes and its first
    // failing record.
    const TScanResult a = fast.Run(no_progress_);
    t->Close();
    // The general path, by hand, on the copy.
    auto g = Table("GENERAL.DBF", tableaccess::ttTQFOX);
    g->SetExclusive(true);
    g->Open();
    g->SetSpeedMode(true);
    // Through the engine with QTY given itself; the call returns 0 here inside SpeedMode and -2
    // outside it.
    EXPECT_EQ(g->ReplaceEval("QTY", "QTY"), 0);
    g->SetSpeedMode(false);
    EXPECT_EQ(g->ReplaceEval("QTY", "QTY"), -2);  // only in SpeedMode
    g->SetSpeedMode(true);
    const std::string field = k.row == 1 ? "QTY" : "PRICE";
    int64_t changed = 0;
    int32_t failed_at = 0;
    // The loop stops at the first record that fails to take its value, as the tool does, so the
    // records after it stay unchanged in both files.
    for (int32_t r = 1; r <= 30 && failed_at == 0; ++r) {
      g->SetRecNo(r);
      if (!k.for_text.empty() && !g->EvalLogical(k.for_text)) continue;
      const double value = g->EvalNumeric(k.expression);
      const std::string text = g->GetTrimString(field);
      // A blank field reads as NaN. NaN compares unequal to every value, so a blank field is
      // always replaced and counted.
      const double current = text.empty() ? std::nan("") : std::strtod(text.c_str(), nullptr);
      // An unchanged value is neither written nor counted, so Changed counts only real changes.
      if (value == current) continue;
      try {
        g->Replace(field, TQ_REPLACE_DOUBLE, &value);
        ++changed;
      } catch (const std::exception&) {
        failed_at = r;
      }
    }
    g->Commit();
    g->Close();
    EXPECT_EQ(a.Failed, failed_at != 0);
    EXPECT_EQ(a.FailedRecNo, failed_at);
    EXPECT_EQ(a.Changed, changed);
    auto bytes = [](const std::string& path) {
      std::ifstream in(path, std::ios::binary);
      std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      // Data files shorter than the 32-byte header are compared whole.
      return data.size() > 32 ? data.substr(32) : data;  // the header's date of last change aside
    };
    // The two data files must match byte for byte past the header, deleted flags and blanks
    // included.
    EXPECT_EQ(bytes(dir_ + "SAMPLE.DBF"), bytes(dir_ + "GENERAL.DBF"));
  }
}

// Records 1..9 take QTY+1000 (at most 43+1000), which fits N6. From record 10 the eight-digit
// value does not fit, so Changed is 9 and FailedRecNo 10.
TEST_F(ToolsTest, UpdateFailureNamesTheRecordAndKeepsEarlierChanges) {
  auto t = OpenSample(tableaccess::ttTQFOX, 20);
  TUpdateFor u(*t);
  u.BuildRows();
  // QTY is N6: from record 10 on the value no longer fits.
  u.Rows()[1].Expression = "IIF(RECNO() >= 10, 99999999, QTY + 1000)";
  u.SetChosen(1, true);
  ASSERT_TRUE(u.QuickTest().Passed);
  TScanResult r = u.Run(no_progress_);
  ASSERT_TRUE(r.Failed);
  EXPECT_EQ(r.FailedRecNo, 10);
  EXPECT_EQ(r.Changed, 9);
  // RunMessage must name both the failing record and the count of updates kept before it.
  const std::string message = TUpdateFor::RunMessage(r);
  EXPECT_NE(message.find("Error while updating record # 10"), std::string::npos) << message;
  EXPECT_NE(message.find("9 records had been updated"), std::string::npos) << message;
  t->SetSpeedMode(true);
  t->SetRecNo(9);
  // Record 9 keeps its update and record 10 keeps its old value: the failure does not roll back
  // earlier records.
  EXPECT_EQ(t->GetTrimString("QTY"), std::to_string(Sample(9).qty + 1000));
  t->SetRecNo(10);
  EXPECT_EQ(t->GetTrimString("QTY"), std::to_string(Sample(10).qty));
}

TEST_F(ToolsTest, UpdateKeepsTheTablesQueryAndStaysWithinIt) {
  auto t = OpenSample(tableaccess::ttTQFOX, 40);
  // The table's own query PAID limits the run on top of the tool's FOR.
  t->Query("PAID");
  TUpdateFor u(*t);
  u.BuildRows();
  u.Rows()[1].Expression = "0";
  u.SetChosen(1, true);
  u.ForText = "QTY > 100";
  ASSERT_TRUE(u.QuickTest().Passed);
  TScanResult r = u.Run(no_progress_);
  ASSERT_FALSE(r.Failed) << r.Error;
  // The query text set before the run is still in place afterwards.
  EXPECT_EQ(t->DBFilter(), "PAID");
  // The query is dropped before the check so that every physical record can be read.
  t->Query("");
  t->SetSpeedMode(true);
  for (int i = 1; i <= 40; ++i) {
    t->SetRecNo(i);
    // Only records both PAID and above 100 in QTY are set to 0; a record outside the query keeps
    // its QTY even when its QTY is above 100.
    const bool hit = Sample(i).paid && Sample(i).qty > 100;
    EXPECT_EQ(t->GetTrimString("QTY"), hit ? "0" : std::to_string(Sample(i).qty)) << i;
  }
  t->SetSpeedMode(false);
}

// Checks a character WITH value written to a DATE field: a valid day is stored, while a day that
// is not in the calendar or text that is not a date fails the record.
TEST_F(ToolsTest, UpdateDateFromCharacterTexts) {
  auto t = OpenSample(tableaccess::ttTQFOX, 5, false);
  TUpdateFor u(*t);
  u.BuildRows();
  u.SetChosen(3, true);
  struct Case {
    std::string expr;
    bool fails;
    std::string stored;
  } cases[] = {
      {"\"20200229\"", false, "20200229"},
      {"\"12/31/2021\"", false, "20211231"},  // the current date format
      {"\"20210230\"", true, ""},
      {"\"not a date\"", true, ""},
  };
  // Each case targets record 1 only, through its FOR, so a failing case names record 1.
  for (const Case& c : cases) {
    u.Rows()[3].Expression = c.expr;
    u.ForText = "RECNO() = 1";
    // QuickTest passes all four cases: it checks only the type of the expression, and whether the
    // text is a real date is found out only when the value is written.
    ASSERT_TRUE(u.QuickTest().Passed) << c.expr;
    TScanResult r = u.Run(no_progress_);
    EXPECT_EQ(r.Failed, c.fails) << c.expr;
    if (!c.fails) {
      t->SetRecNo(1);
      EXPECT_EQ(t->EvalString("DTOS(SOLD)"), c.stored) << c.expr;
    } else {
      EXPECT_EQ(r.FailedRecNo, 1);
    }
  }
}

TEST_F(ToolsTest, UpdateDateFieldsAndStoredSelection) {
  // Clipper flavour: its NAME index is a separate file.
  auto t = OpenSample(tableaccess::ttTQNTX, 5);
  TUpdateFor u(*t);
  u.BuildRows();
  u.Rows()[3].Expression = "DTOS(CTOD(\"\"))";  // an empty date clears the field
  u.SetChosen(3, true);
  u.ForText = "RECNO() = 2";
  ASSERT_TRUE(u.QuickTest().Passed);
  // Only record 2 is cleared; record 3 below proves the FOR kept the others.
  ASSERT_FALSE(u.Run(no_progress_).Failed);
  t->SetSpeedMode(true);
  t->SetRecNo(2);
  EXPECT_EQ(t->GetTrimString("SOLD"), "");
  t->SetRecNo(3);
  EXPECT_NE(t->GetTrimString("SOLD"), "");
  t->SetSpeedMode(false);
  // Store writes the chosen rows and texts into the view arrays, and a fresh TUpdateFor on the
  // same table gets them back with Restore after its own BuildRows.
  shell::TViewArrays arrays;
  u.Store(arrays);
  TUpdateFor again(*t);
  again.BuildRows();
  again.Restore(arrays);
  EXPECT_TRUE(again.Rows()[3].Chosen);
  EXPECT_EQ(again.Rows()[3].Expression, "DTOS(CTOD(\"\"))");
  EXPECT_EQ(again.ForText, "RECNO() = 2");
  // One stored entry per field of the table, chosen or not.
  EXPECT_EQ(arrays.FieldExprList.size(), 6u);
  EXPECT_EQ(arrays.FieldExprList[0].Kind, "UMR");
}

// ---- DELETE / RECALL -----------------------------------------------------------

TEST_F(ToolsTest, DeleteCommandTexts) {
  // No environment is passed; these checks only build texts and run QuickTest.
  auto t = OpenSample(tableaccess::ttTQFOX, 3);
  TDeleteFor d(*t, nullptr);
  struct Case {
    TDeleteAction action;
    std::string for_text, while_text, command, caption;
  } cases[] = {
      {TDeleteAction::Delete, "", "", "DELETE FOR all records", "Begin &DELETE"},
      {TDeleteAction::Recall, "QTY > 1", "", "RECALL FOR QTY > 1", "Begin &RECALL"},
      {TDeleteAction::Delete, "", "PAID", "DELETE FOR all records WHILE PAID", "Begin &DELETE"},
      {TDeleteAction::Recall, "A", "B", "RECALL FOR A WHILE B", "Begin &RECALL"},
  };
  // An empty FOR reads "all records", and WHILE appears only when given. The button caption
  // follows the action.
  for (const Case& c : cases) {
    d.Action = c.action;
    d.ForText = c.for_text;
    d.WhileText = c.while_text;
    EXPECT_EQ(d.CommandText(), c.command);
    EXPECT_EQ(d.RunCaption(), c.caption);
  }
  // A numeric WHILE or a character FOR is refused, since both must be logical expressions.
  d.WhileText = "QTY";
  EXPECT_EQ(d.QuickTest().Message, "FAILED: Invalid WHILE Expression...");
  d.WhileText = "";
  d.ForText = "NAME";
  EXPECT_EQ(d.QuickTest().Message, "FAILED: Invalid FOR Expression.");
  // The action left over from the last case is RECALL, which is why the passing message names
  // RECALL; the FOR text is trimmed in place.
  d.ForText = " PAID ";
  EXPECT_EQ(d.QuickTest().Message, "PASSED: Proceed to Begin RECALL...");
  EXPECT_EQ(d.ForText, "PAID");
}

// DELETE with a FOR on every flavour, then RECALL of everything, with the deleted set compared
// against the brute-force scan each time.
TEST_F(ToolsTest, DeleteAndRecallMatchBruteForce) {
  for (const FlavourCase& flavour : Flavours()) {
    SCOPED_TRACE(flavour.name);
    auto t = OpenSample(flavour.type, 50);
    // The environment is handed to the tool so the RECALL below can see and change the SET DELETED
    // setting of the view.
    tableaccess::TZorvanEnv env;
    TDeleteFor d(*t, &env);
    d.ForText = "QTY > 100 .AND. .NOT. PAID";
    std::vector<int32_t> before_deleted = Where(*t, [](TZorvanTable& x) { return x.Deleted(); });
    std::vector<int32_t> hits = Where(*t, [](TZorvanTable& x) { return x.EvalLogical("QTY > 100 .AND. .NOT. PAID"); });
    int expected_changes = 0;
    // A hit that was already deleted does not count as a change. The expected count is the hits
    // minus those already deleted.
    for (int32_t r : hits) expected_changes += Sample(r).deleted ? 0 : 1;
    TScanResult r = d.Run(no_progress_);
    ASSERT_FALSE(r.Failed) << r.Error;
    EXPECT_EQ(r.Changed, expected_changes);
    EXPECT_EQ(d.RunMessage(r), std::to_string(expected_changes) + " records have been DELETED.");
    // After the run, the deleted set is the union of what was deleted before and the new hits.
    std::set<int32_t> want(before_deleted.begin(), before_deleted.end());
    want.insert(hits.begin(), hits.end());
    std::vector<int32_t> now = Where(*t, [](TZorvanTable& x) { return x.Deleted(); });
    EXPECT_EQ(std::set<int32_t>(now.begin(), now.end()), want);
    // RECALL everything, with deleted records hidden in the view: it still finds them.
    env.SetDeleted(true);
    d.Action = TDeleteAction::Recall;
    d.ForText.clear();
    r = d.Run(no_progress_);
    ASSERT_FALSE(r.Failed) << r.Error;
    // RECALL with no FOR changes every deleted record, even though SET DELETED ON hides them from
    // the view.
    EXPECT_EQ(r.Changed, static_cast<int64_t>(want.size()));
    EXPECT_TRUE(env.Deleted());  // the view's setting is back
    env.SetDeleted(false);
    EXPECT_TRUE(Where(*t, [](TZorvanTable& x) { return x.Deleted(); }).empty());
    // A second RECALL finds nothing left to change and reports 0.
    r = d.Run(no_progress_);
    EXPECT_EQ(d.RunMessage(r), "0 records have been RECALLED.");
  }
}

// WHILE stops the scan at the first record where it is false; FOR only filters within that
// stretch.
TEST_F(ToolsTest, WhileStopsAtTheFirstFalseRecord) {
  auto t = OpenSample(tableaccess::ttTQFOX, 30, false);
  TDeleteFor d(*t, nullptr);
  // QTY = 7i - 20: below 50 for records 1..9, so the run stops at record 10.
  d.WhileText = "QTY < 50";
  d.ForText = "PAID";
  TScanResult r = d.Run(no_progress_);
  ASSERT_FALSE(r.Failed);
  std::vector<int32_t> deleted = Where(*t, [](TZorvanTable& x) { return x.Deleted(); });
  std::set<int32_t> want;
  for (int i = 1; i <= 30; ++i) {
    // Record i is expected deleted if it was deleted already, or if it lies in the WHILE stretch
    // 1..9 and is PAID.
    if (Sample(i).deleted || (i <= 9 && Sample(i).paid)) want.insert(i);
  }
  EXPECT_EQ(std::set<int32_t>(deleted.begin(), deleted.end()), want);
  // A WHILE false on the first record acts on nothing, even where it turns true later.
  d.WhileText = "RECNO() > 1";
  d.ForText = "";
  r = d.Run(no_progress_);
  EXPECT_EQ(r.Changed, 0);
  // Visited is 0 as well, which shows the scan stops before counting the first record.
  EXPECT_EQ(r.Visited, 0);
}

// ---- CALCULATE -----------------------------------------------------------------

TEST_F(ToolsTest, CalculateMatchesBruteForce) {
  // No index, so every scope below walks records in physical order.
  auto t = OpenSample(tableaccess::ttTQFOX, 40, false);
  TCalculate c(*t, nullptr);
  struct Case {
    std::string field, for_text, while_text;
    TScope scope;
    int next;
    int start;  // record to stand on
    // Per case, `counted` says which record numbers should enter the totals.
    std::function<bool(int)> counted;
  } cases[] = {
      {"QTY", "", "", TScope::All, 0, 1, [](int) { return true; }},
      {"PRICE * 2", "PAID", "", TScope::All, 0, 1, [](int i) { return Sample(i).paid; }},
      {"*", "PAID", "", TScope::All, 0, 1, [](int i) { return Sample(i).paid; }},
      {"QTY", "", "RECNO() < 3", TScope::All, 0, 5, [](int i) { return i < 3; }},
      {"QTY", "", "", TScope::Next, 5, 38, [](int i) { return i >= 38; }},
      {"QTY", "", "", TScope::Next, 0, 38, [](int) { return false; }},
      {"QTY", "PAID", "", TScope::Rest, 0, 31, [](int i) { return i >= 31 && Sample(i).paid; }},
      {"QTY", "QTY > 100000", "", TScope::All, 0, 1, [](int) { return false; }},
  };
  // Examples: NEXT 5 from record 38 of 40 counts only 38, 39 and 40, because the table ends; NEXT
  // 0 counts nothing; WHILE RECNO() < 3 under scope All starts from the top and counts 1 and 2
  // even though the table stands on 5.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.field + " FOR " + k.for_text + " WHILE " + k.while_text);
    c.FieldText = k.field;
    c.ForText = k.for_text;
    c.WhileText = k.while_text;
    c.Scope = k.scope;
    c.NextCount = k.next;
    ASSERT_TRUE(c.QuickTest().Passed);
    // The start record matters for NEXT and REST; under All it must still be restored after the
    // run.
    t->SetRecNo(k.start);
    TScanResult r = c.Run(no_progress_);
    ASSERT_FALSE(r.Failed) << r.Error;
    EXPECT_EQ(t->RecNo(), k.start);  // the record is put back
    double sum = 0, mn = 0, mx = 0;
    int64_t n = 0;
    for (int i = 1; i <= 40; ++i) {
      if (!k.counted(i)) continue;
      // The reference totals are rebuilt from the generator rather than the table, so an engine
      // reading error would show up as a mismatch.
      const double v = k.field == "QTY" ? Sample(i).qty : Sample(i).price * 2;
      sum += v;
      mn = n == 0 ? v : std::min(mn, v);
      mx = n == 0 ? v : std::max(mx, v);
      ++n;
    }
    const TCalcResults& res = c.Results();
    EXPECT_EQ(res.Count, n);
    // Field "*" only counts: Sum equals the count, Min and Max stay 0, and Average is 1 whenever
    // anything was counted.
    if (k.field == "*") {
      EXPECT_EQ(res.Sum, n);
      EXPECT_EQ(res.Min, 0);
      EXPECT_EQ(res.Max, 0);
      EXPECT_EQ(res.Average, n ? 1 : 0);
    } else {
      EXPECT_NEAR(res.Sum, sum, 1e-6);
      EXPECT_NEAR(res.Min, mn, 1e-6);
      EXPECT_NEAR(res.Max, mx, 1e-6);
      EXPECT_NEAR(res.Average, n ? sum / n : 0, 1e-6);
    }
  }
}

// The engine's one-call walk (which CALCULATE takes first) against a loop
// over the same table record by record, through the engine, on every
// flavour: scopes, FOR, WHILE, SET DELETED, the table's query, index order.
TEST_F(ToolsTest, CalculateInOneEngineCallMatchesTheRecordLoop) {
  // Each case runs a hand-written record loop through the engine and then CALCULATE on the same
  // table with the same setting, so both see the same deleted setting, query and order.
  struct Case {
    const char* name;
    std::string field, for_text, while_text;
    TScope scope;
    int next;
    int start;
    bool deleted, ordered;
    std::string query;
  } cases[] = {
      {"all", "QTY", "", "", TScope::All, 0, 1, false, false, ""},
      {"count", "*", "PAID", "", TScope::All, 0, 1, false, false, ""},
      {"expression", "PRICE * 2 - QTY", "QTY > 50", "", TScope::All, 0, 1, false, false, ""},
      {"WHILE", "QTY", "", "QTY < 200", TScope::All, 0, 1, false, false, ""},
      {"NEXT", "PRICE", "", "", TScope::Next, 9, 20, false, false, ""},
      {"NEXT 0", "PRICE", "", "", TScope::Next, 0, 20, false, false, ""},
      {"REST", "PRICE", "PAID", "", TScope::Rest, 0, 33, false, false, ""},
      {"SET DELETED ON", "QTY", "", "", TScope::All, 0, 1, true, false, ""},
      {"SET DELETED ON, REST", "QTY", "", "", TScope::Rest, 0, 13, true, false, ""},
      {"the table's query", "QTY", "", "", TScope::All, 0, 1, true, false, "PAID"},
      {"index order", "QTY", "", "", TScope::All, 0, 1, false, true, ""},
      {"index order, WHILE", "PRICE", "", "NAME < \"item4\"", TScope::All, 0, 1, true, true, ""},
  };
  for (const FlavourCase& flavour : Flavours()) {
    auto t = OpenSample(flavour.type, 60);
    // The Clipper flavour's NAME order is in a separate index file; opening it gives SetOrder(1)
    // an order to select.
    if (flavour.type == tableaccess::ttTQNTX) t->IndexOpen(dir_ + "name.ntx");
    TCalculate c(*t, nullptr);
    for (const Case& k : cases) {
      SCOPED_TRACE(std::string(flavour.name) + ": " + k.name);
      // The engine's SET DELETED is switched per case: -1 for the ON cases, 0 for the others.
      tableaccess::LocalEngine().SetDeleted(k.deleted ? -1 : 0);
      t->SetOrder(k.ordered ? 1 : 0);
      t->Query(k.query);
      // The loop.
      const bool count_only = k.field == "*";
      int64_t n = 0;
      double sum = 0, mn = 0, mx = 0;
      t->SetSpeedMode(true);
      // Scope All starts at the top of the current order; NEXT and REST start at the record the
      // case names.
      if (k.scope == TScope::All) t->GoTop();
      else t->SetRecNo(k.start);
      // WHILE is tested before the visit is counted, and a false WHILE ends the loop. FOR is
      // tested after it, so a record failing FOR still uses up one of the NEXT count.
      for (int visited = 0; !t->Eof() && !(k.scope == TScope::Next && visited >= k.next); t->Skip(1)) {
        if (!k.while_text.empty() && !t->EvalLogical(k.while_text)) break;
        ++visited;
        if (!k.for_text.empty() && !t->EvalLogical(k.for_text)) continue;
        // In count-only mode the value is taken as 0, so Min and Max stay 0 while Sum is compared
        // with the count.
        const double v = count_only ? 0 : t->EvalNumeric(k.field);
        mn = n == 0 ? v : std::min(mn, v);
        mx = n == 0 ? v : std::max(mx, v);
        sum += v;
        ++n;
      }
      t->SetSpeedMode(false);
      // CALCULATE.
      c.FieldText = k.field;
      c.ForText = k.for_text;
      c.WhileText = k.while_text;
      c.Scope = k.scope;
      c.NextCount = k.next;
      ASSERT_TRUE(c.QuickTest().Passed);
      t->SetRecNo(k.start);
      TScanResult r = c.Run(no_progress_);
      ASSERT_FALSE(r.Failed) << r.Error;
      EXPECT_FALSE(r.Cancelled);
      // CALCULATE must leave the table on the record it started from, whatever the scope walked.
      EXPECT_EQ(t->RecNo(), k.start);
      const TCalcResults& res = c.Results();
      EXPECT_EQ(res.Count, n);
      EXPECT_EQ(r.Passed, n);
      EXPECT_EQ(res.Sum, count_only ? static_cast<double>(n) : sum);
      EXPECT_EQ(res.Min, mn);
      EXPECT_EQ(res.Max, mx);
      // The query is cleared so the next case starts from the unfiltered table.
      t->Query("");
    }
    // SET DELETED is turned off again after the flavour loop, so later flavours and tests do not
    // start with it on.
    tableaccess::LocalEngine().SetDeleted(0);
    t->Close();
  }
}

// What the one call cannot finish goes to the record loop, which names the
// failing record as before; an empty table gives nothing.
TEST_F(ToolsTest, CalculateHandsAFailureToTheRecordLoop) {
  // QTY is 7i-20, so 100/(QTY-15) divides by zero at record 5, the first record the expression
  // cannot evaluate.
  auto t = OpenSample(tableaccess::ttTQFOX, 12, false);
  TCalculate c(*t, nullptr);
  c.FieldText = "100 / (QTY - 15)";  // QTY is 15 on record 5
  ASSERT_TRUE(c.QuickTest().Passed);
  TScanResult r = c.Run(no_progress_);
  EXPECT_TRUE(r.Failed);
  EXPECT_EQ(r.FailedRecNo, 5);
  EXPECT_FALSE(r.Error.empty());
  EXPECT_EQ(c.Results().Count, 5);  // the loop counts the record before it fails there
  t->Close();

  // Zero records: every scope must finish with all totals 0, the average included, and no failure.
  auto empty = OpenSample(tableaccess::ttTQFOX, 0, false);
  TCalculate e(*empty, nullptr);
  for (TScope scope : {TScope::All, TScope::Rest, TScope::Next}) {
    e.FieldText = "QTY";
    e.Scope = scope;
    e.NextCount = 3;
    ASSERT_TRUE(e.QuickTest().Passed);
    TScanResult er = e.Run(no_progress_);
    EXPECT_FALSE(er.Failed) << er.Error;
    EXPECT_EQ(e.Results().Count, 0);
    EXPECT_EQ(e.Results().Sum, 0);
    EXPECT_EQ(e.Results().Average, 0);
  }
}

// CALCULATE command texts, the checks QuickTest makes, and the defaults a field type gives.
TEST_F(ToolsTest, CalculateTextsAndChecks) {
  auto t = OpenSample(tableaccess::ttTQFOX, 3, false);
  TCalculate c(*t, nullptr);
  c.FieldText = "";
  // An empty field text is shown as (*), the count-only form.
  EXPECT_EQ(c.CommandText(), "CALCULATE (*)");
  c.FieldText = "QTY";
  c.Scope = TScope::Next;
  c.NextCount = 5;
  c.ForText = "PAID";
  c.WhileText = "QTY > 0";
  EXPECT_EQ(c.CommandText(), "CALCULATE (QTY) [NEXT] 5 FOR PAID WHILE QTY > 0");
  c.Scope = TScope::Rest;
  c.WhileText = "";
  // The REST form has no count after it, which leaves two blanks before FOR in the text.
  EXPECT_EQ(c.CommandText(), "CALCULATE (QTY) [REST]  FOR PAID");
  c.FieldText = "NAME";
  // A character expression is refused, since CALCULATE needs a number.
  EXPECT_EQ(c.QuickTest().Message, "FAILED: Invalid FIELD Expression...");
  c.FieldText = "[QTY]";  // the builder's brackets
  EXPECT_EQ(c.QuickTest().Message, "PASSED: Proceed to Begin CALCULATION...");
  // Default for a DATE field switches to counting and offers a FOR that finds empty dates.
  c.Default("SOLD", 'D');
  EXPECT_EQ(c.FieldText, "*");
  EXPECT_EQ(c.ForText, "SOLD = CTOD(\" / / \")");
  // For a numeric field, Default puts the field itself in the field text.
  c.Default("QTY", 'N');
  EXPECT_EQ(c.FieldText, "QTY");
}

// The conditions "Default" offers and the fields UPDATE writes as numbers, by
// type letter.
TEST_F(ToolsTest, CalculateDefaultsAndUpdateNumbersByFieldType) {
  auto t = OpenSample(tableaccess::ttTQFOX, 3, false);
  TCalculate c(*t, nullptr);
  struct Case { char type; const char* for_text; };
  // Each type letter maps to the FOR text Default offers; an empty text means that type gets no
  // condition. The field text is "*" in every one of these cases.
  const Case cases[] = {
      {'C', "F = \" \""}, {'M', "F = \" \""}, {'D', "F = CTOD(\" / / \")"}, {'F', "F = 0"}, {'L', "F = .F."},
      {'B', ""}, {'G', ""}, {'P', ""}, {'I', ""}, {'Y', ""}, {'T', ""}, {'V', ""}, {'W', ""}, {'Z', ""},
  };
  for (const Case& k : cases) {
    c.ForText.clear();
    c.Default("F", k.type);
    EXPECT_EQ(c.ForText, k.for_text) << k.type;
    EXPECT_EQ(c.FieldText, "*") << k.type;
  }
  struct Number { char type; int width; bool number; };
  // IsNumericFieldType depends on the width as well as the letter: B counts as a number at width 8
  // and not at width 10.
  const Number numbers[] = {
      {'N', 10, true}, {'F', 10, true}, {'I', 4, true},  {'Y', 8, true},  {'O', 8, true},  {'B', 8, true},
      {'B', 10, false}, {'+', 4, false}, {'C', 10, false}, {'D', 8, false}, {'L', 1, false}, {'M', 10, false},
      {'T', 8, false}, {'V', 10, false}, {'Z', 4, false},
  };
  for (const Number& n : numbers) EXPECT_EQ(IsNumericFieldType(n.type, n.width), n.number) << n.type << n.width;
}

// ---- Structure editor ------------------------------------------------------------

TEST(StructureRulesTest, TypeRulesHintsAndChecks) {
  // Aggregate initialisation fills Name, TypeName, Length, Decimals and Origin, leaving the later
  // FoxPro members at their defaults.
  TStructRow row{"AMOUNT", "NUMERIC", 10, 2, ""};
  ApplyTypeRules(row);
  EXPECT_EQ(row.Decimals, 2);
  row.TypeName = "CHARACTER";
  ApplyTypeRules(row);
  EXPECT_EQ(row.Decimals, 0);
  // A CHARACTER length above its limit is brought down to 1023.
  row.Length = 5000;
  ApplyTypeRules(row);
  EXPECT_EQ(row.Length, 1023);
  row.TypeName = "DATE";
  ApplyTypeRules(row);
  EXPECT_EQ(row.Length, 8);
  EXPECT_EQ(ColumnHint(2, row), "Field size is 8 for a DATE field.");
  row.TypeName = "BLOB";
  EXPECT_EQ(ColumnHint(3, row), "0 digits after the decimal point for a BLOB MEMO field type.");
  // FLOAT of length 6 allows 6-2 = 4 decimals; NUMERIC of length 2 is not above 2, so it allows
  // none.
  EXPECT_EQ(DecimalsLimit(TStructRow{"A", "FLOAT", 6, 0, ""}), 4);
  EXPECT_EQ(DecimalsLimit(TStructRow{"A", "NUMERIC", 2, 0, ""}), 0);

  struct Case {
    TStructRow row;
    std::string reason;
  } cases[] = {
      {{"NAME", "CHARACTER", 1024, 0, ""}, "CHARACTER field size must be from 1 to 1023"},
      {{"MY-NAME", "CHARACTER", 10, 0, ""}, "Illegal characters found in Field Name"},
      {{"1NAME", "CHARACTER", 10, 0, ""}, "Field Name must begin with a letter"},
      {{"N", "NUMERIC", 5, 4, ""}, "Field Decimals must be from 0 to Field Length minus 2"},
      {{"N", "NUMERIC", 3, 4, ""}, "Field Length must be >= Field Decimals"},
      {{"", "CHARACTER", 10, 0, ""}, "Missing Field Information..."},
      {{"D", "DATE", 9, 0, ""}, "DATE field size must be 8, 0"},
      {{"N", "NUMERIC", 21, 0, ""}, "NUMERIC field size must be from 1 to 20"},
      {{"ELEVENCHARS", "CHARACTER", 10, 0, ""}, "Field Name must be 10 characters or less"},
  };
  // Each case is a one-row structure. Reason carries the rule broken, worded as the error box
  // shows it.
  for (const Case& c : cases) {
    TStructCheck check = ValidateStructure({c.row});
    EXPECT_FALSE(check.Ok);
    EXPECT_EQ(check.Reason, c.reason) << c.row.Name;
  }
  // Names are compared without regard to case, so "a" duplicates "A"; the error points at row 1,
  // the second of the two.
  TStructCheck twice = ValidateStructure({{"A", "CHARACTER", 1, 0, ""}, {"a", "NUMERIC", 3, 0, ""}});
  EXPECT_EQ(twice.Reason, "Field Name is used more than once");
  EXPECT_EQ(twice.Row, 1);
  // The box text names the field as typed, then the reason and a closing line, separated by
  // "\n\r\n\r".
  EXPECT_EQ(twice.Message, "Error found in Field a\n\r\n\rField Name is used more than once\n\r\n\rPlease fix and try again");
  EXPECT_TRUE(ValidateStructure({{"A_1", "CHARACTER", 1, 0, ""}}).Ok);
  // A structure without rows is refused.
  EXPECT_FALSE(ValidateStructure({}).Ok);
  // The backup extension is upper case whatever the case of the input, while the rest of the name
  // keeps its case.
  EXPECT_EQ(BackupNameOf("/x/T.DBF"), "/x/T.ZEL");
  EXPECT_EQ(BackupNameOf("/x/t.dbt"), "/x/t.DB1");
  EXPECT_EQ(BackupNameOf("/x/t.dbf"), "/x/t.ZEL");
  EXPECT_EQ(BackupNameOf("/x/t.qmo"), "/x/t.QM1");
  EXPECT_EQ(BackupNameOf("/x/T.FPT"), "/x/T.FP1");
}

// One save with several kinds of edit at once (narrow, widen, rename, change decimals, drop, add)
// on every flavour, then a check of every record, memo and deleted flag.
TEST_F(ToolsTest, RestructureKeepsEveryRecordMemoAndDeletedFlag) {
  for (const FlavourCase& flavour : Flavours()) {
    SCOPED_TRACE(flavour.name);
    const std::string path = MakeSampleTable("SAMPLE.DBF", flavour.type, 40);
    TStructureEditor editor;
    {
      auto t = Table("SAMPLE.DBF", flavour.type);
      t->Open();
      // LoadFrom sets each row's Origin to its field's name, and that link carries PRICE's data
      // into the renamed COST row.
      editor.LoadFrom(*t);
      t->Close();
    }
    auto& rows = editor.Rows();
    ASSERT_EQ(rows.size(), 6u);
    rows[0].Length = 8;         // narrows NAME (15 -> 8)
    rows[1].Length = 9;         // widens QTY
    rows[2].Name = "COST";      // renames PRICE
    rows[2].Decimals = 3;
    rows.erase(rows.begin() + 4);  // drops PAID
    // EXTRA has no Origin and no field of its name in the source, so it starts blank.
    rows.push_back({"EXTRA", "CHARACTER", 4, 0, ""});  // adds EXTRA
    TSaveResult saved = editor.SaveInPlace(path, no_progress_);
    ASSERT_TRUE(saved.Ok) << saved.Error;
    // Records counts the deleted records too: all 40 physical records are copied.
    EXPECT_EQ(saved.Records, 40);
    EXPECT_TRUE(saved.LostIndexes.empty());
    EXPECT_TRUE(fs::exists(dir_ + "SAMPLE.ZEL"));
    auto t = Table("SAMPLE.DBF", flavour.type);
    t->Open();
    ASSERT_EQ(t->RecCount(), 40);
    EXPECT_EQ(t->FieldWidth("NAME"), 8);
    EXPECT_EQ(t->FieldDecimals("COST"), 3);
    EXPECT_EQ(t->FieldNum("PAID"), 0);
    t->SetSpeedMode(true);
    for (int i = 1; i <= 40; ++i) {
      t->SetRecNo(i);
      const SampleRow row = Sample(i);
      // NAME narrowed to 8 keeps its first eight characters, right-trimmed as the engine reads
      // them.
      EXPECT_EQ(t->GetTrimString("NAME"), rtl::TrimRight(row.name.substr(0, 8))) << i;
      EXPECT_EQ(t->GetTrimString("QTY"), std::to_string(row.qty)) << i;
      EXPECT_NEAR(std::strtod(t->GetTrimString("COST").c_str(), nullptr), row.price, 1e-9) << i;
      EXPECT_EQ(t->Deleted(), row.deleted) << i;
      const int32_t length = t->GetBlobLength("NOTE");
      std::string memo(length > 0 ? length : 0, '\0');
      if (length > 0) t->GetBlob("NOTE", memo.data());
      // Memos are read back as raw bytes and compared with the generator's note, length included.
      EXPECT_EQ(memo, row.note) << i;
    }
    t->SetSpeedMode(false);
    // The NAME tag was rebuilt on the new field (the Clipper table's NAME
    // index is a file of its own, not the table's structural index).
    if (flavour.type != tableaccess::ttTQNTX) {
      EXPECT_GE(t->IndexDefs().Count(), 1);
    }
    t->Close();
    if (flavour.peer_reads_it) {
      // The independent reader prints one line per record: "*" or "-" for the deleted flag, then
      // the named fields joined with "|".
      const std::string peer = shell::testing::PeerRead(path, "NAME QTY COST");
      std::string want;
      for (int i = 1; i <= 40; ++i) {
        const SampleRow row = Sample(i);
        char cost[32];
        // COST is compared with three decimals, the decimals the edited row gave it.
        std::snprintf(cost, sizeof cost, "%.3f", row.price);
        want += std::string(row.deleted ? "*" : "-") + "|" + rtl::TrimRight(row.name.substr(0, 8)) + "|" +
                std::to_string(row.qty) + "|" + cost + "\n";
      }
      EXPECT_EQ(peer, want);
    }
    // The folder is emptied between flavours, so one flavour's files and backups do not affect the
    // next.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
}

TEST_F(ToolsTest, RestructureKeepsTheDataOfAFieldTypedAgainElsewhere) {
  // A field deleted and typed again at another row (as a user moves a
  // field) takes the old field's values by its name, converted where its
  // type changed: NAME moves to the end and narrows, QTY moves to the front
  // as CHARACTER, SOLD is deleted and typed again in the same place.
  for (const FlavourCase& flavour : Flavours()) {
    SCOPED_TRACE(flavour.name);
    const std::string path = MakeSampleTable("SAMPLE.DBF", flavour.type, 45);
    TStructureEditor editor;
    {
      auto t = Table("SAMPLE.DBF", flavour.type);
      t->Open();
      editor.LoadFrom(*t);
      t->Close();
    }
    auto& rows = editor.Rows();
    // After the first delete, QTY has moved to row 0, so the same call removes QTY.
    editor.DeleteField(0);  // NAME
    editor.DeleteField(0);  // QTY
    // InsertField(-1) adds the row at the end and returns its index. The blank row it adds is
    // overwritten with a NAME row without Origin, which takes NAME's data through its own name.
    int at = editor.InsertField(-1);
    rows[at] = {"NAME", "CHARACTER", 12, 0, ""};
    at = editor.InsertField(0);
    // The lower-case "qty" still takes QTY's values and is saved as QTY, as the field order below
    // shows; names are matched without regard to case.
    rows[at] = {"qty", "CHARACTER", 6, 0, ""};
    // After the edits above, the rows are qty, PRICE, SOLD, PAID, NOTE, NAME, so SOLD is at index
    // 2.
    const int sold = 2;
    ASSERT_EQ(rows[sold].Name, "SOLD");
    editor.DeleteField(sold);
    at = editor.InsertField(sold);
    rows[at] = {"SOLD", "DATE", 8, 0, ""};
    EXPECT_TRUE(editor.TakesData());
    // A stale backup under a lower-case extension is planted to show it does not survive the save.
    std::ofstream(dir_ + "SAMPLE.zel") << "an older backup";
    TSaveResult saved = editor.SaveInPlace(path, no_progress_);
    ASSERT_TRUE(saved.Ok) << saved.Error;
    // The backups have the upper-case extensions; the older one is replaced.
    EXPECT_TRUE(fs::exists(dir_ + "SAMPLE.ZEL"));
    EXPECT_FALSE(fs::exists(dir_ + "SAMPLE.zel"));
    // One backup for the table and one for its memo, in that order.
    ASSERT_EQ(saved.Backups.size(), 2u);
    const std::string memo_backup = rtl::ExtractFileExt(saved.Backups[1]);
    EXPECT_TRUE(memo_backup == ".FP1" || memo_backup == ".DB1" || memo_backup == ".QM1") << memo_backup;
    auto t = Table("SAMPLE.DBF", flavour.type);
    t->Open();
    ASSERT_EQ(t->RecCount(), 45);
    std::vector<std::string> order;
    for (const tableaccess::TFieldInfo& f : t->FieldInfos()) order.push_back(f.Name);
    EXPECT_EQ(order, (std::vector<std::string>{"QTY", "PRICE", "SOLD", "PAID", "NOTE", "NAME"}));
    t->SetSpeedMode(true);
    for (int i = 1; i <= 45; ++i) {
      t->SetRecNo(i);
      const SampleRow row = Sample(i);
      EXPECT_EQ(t->GetTrimString("NAME"), rtl::TrimRight(row.name.substr(0, 12))) << i;
      // QTY turned CHARACTER holds its number as text, for example "-13" on record 1.
      EXPECT_EQ(t->GetTrimString("QTY"), std::to_string(row.qty)) << i;
      char date[16];
      std::snprintf(date, sizeof date, "%04d%02d%02d", row.year, row.month, row.day);
      EXPECT_EQ(t->EvalString("DTOS(SOLD)"), date) << i;
      EXPECT_EQ(t->Deleted(), row.deleted) << i;
    }
    t->SetSpeedMode(false);
    t->Close();
    if (flavour.peer_reads_it) {
      const std::string peer = shell::testing::PeerRead(path, "NAME QTY");
      std::string want;
      for (int i = 1; i <= 45; ++i) {
        const SampleRow row = Sample(i);
        want += std::string(row.deleted ? "*" : "-") + "|" + rtl::TrimRight(row.name.substr(0, 12)) + "|" +
                std::to_string(row.qty) + "\n";
      }
      EXPECT_EQ(peer, want);
    }
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
}

// A restructure converts values as every layer reads them: a text becomes a
// date only when it is a day of the calendar (not 31 February), and an N
// field's odd text (",50") keeps the value it reads as.
TEST_F(ToolsTest, RestructureConvertsDatesAndNumbersAsTheyRead) {
  // Each row feeds one record: TXT is written through the engine, NUM's six bytes are written
  // straight into the file.
  struct Row {
    const char* text;  // TXT C(8), becomes a DATE
    std::string num;   // the six bytes of NUM N(6,2), becomes N(8,3)
    const char* date;  // DTOS() afterwards (blanks: no date)
    const char* value; // STR(NUM, 8, 3) afterwards
  } rows[] = {
      {"20240229", "  1.25", "20240229", "   1.250"}, {"20240231", "   ,50", "        ", "   0.500"},
      {"20231301", "  -,50", "        ", "  -0.500"}, {"abcdefgh", "  1,50", "        ", "   1.000"},
      {"19991231", "      ", "19991231", "   0.000"},
  };
  {
    TZorvanTable t;
    t.SetDatabaseName(dir_);
    t.SetTableType(tableaccess::ttTQFOX);
    ASSERT_TRUE(t.CreateNew("CONV.DBF", TZorvanTable::DriverCode(tableaccess::ttTQFOX), 2));
    t.CreateField("TXT", "C", 8, 0);
    t.CreateField("NUM", "N", 6, 2);
    ASSERT_TRUE(t.CreateExec());
    t.SetTableName("CONV.DBF");
    t.SetExclusive(true);
    t.Open();
    // Only TXT is set here; NUM is overwritten on disk below, with texts the engine itself would
    // not write.
    for (const Row& r : rows) {
      t.Append();
      t.FieldByName("TXT")->SetAsString(r.text);
      t.Post();
    }
    t.Close();
  }
  {
    // The header gives the header size (bytes 8-9) and the record size (bytes 10-11),
    // little-endian. NUM starts after the deletion flag and TXT's 8 bytes.
    std::fstream f(dir_ + "CONV.DBF", std::ios::in | std::ios::out | std::ios::binary);
    char head[12];
    f.read(head, 12);
    const size_t header_size = uint8_t(head[8]) | uint8_t(head[9]) << 8;
    const size_t record_size = uint8_t(head[10]) | uint8_t(head[11]) << 8;
    for (size_t i = 0; i < std::size(rows); ++i) {
      f.seekp(static_cast<std::streamoff>(header_size + i * record_size + 1 + 8));
      f.write(rows[i].num.data(), 6);
    }
  }
  TStructureEditor editor;
  {
    auto t = Table("CONV.DBF", tableaccess::ttTQFOX);
    t->Open();
    editor.LoadFrom(*t);
    t->Close();
  }
  // Origin is set explicitly, so each converted field takes the values of the field of the same
  // name.
  editor.Rows()[0] = {"TXT", "DATE", 8, 0, "TXT"};
  editor.Rows()[1] = {"NUM", "NUMERIC", 8, 3, "NUM"};
  TSaveResult saved = editor.SaveInPlace(dir_ + "CONV.DBF", no_progress_);
  ASSERT_TRUE(saved.Ok) << saved.Error;
  auto t = Table("CONV.DBF", tableaccess::ttTQFOX);
  t->Open();
  ASSERT_EQ(t->RecCount(), static_cast<int32_t>(std::size(rows)));
  for (size_t i = 0; i < std::size(rows); ++i) {
    t->SetRecNo(static_cast<int32_t>(i + 1));
    // A text that is not a real day ("20240231", "20231301", letters) becomes an empty date, which
    // DTOS shows as eight blanks.
    EXPECT_EQ(t->EvalString("DTOS(TXT)"), rows[i].date) << rows[i].text;
    // Examples from the table: "   ,50" reads as 0.500, while "  1,50" reads as 1.000 because the
    // number stops at the comma.
    EXPECT_EQ(t->EvalString("STR(NUM, 8, 3)"), rows[i].value) << "\"" << rows[i].num << "\"";
  }
  t->Close();
}

TEST_F(ToolsTest, RestructureRefusesAValueThatDoesNotFitAndLeavesTheTable) {
  // Thirty records: QTY is 7i-20, which reaches 190 on record 30.
  const std::string path = MakeSampleTable("SAMPLE.DBF", tableaccess::ttTQFOX, 30);
  // A snapshot of the whole folder: after a refused save, no file may have changed, no backup and
  // no temporary file may remain.
  const auto before = shell::testing::Snapshot(dir_);
  TStructureEditor editor;
  {
    auto t = Table("SAMPLE.DBF", tableaccess::ttTQFOX);
    t->Open();
    editor.LoadFrom(*t);
    t->Close();
  }
  editor.Rows()[1].Length = 2;  // QTY values reach 190
  TSaveResult saved = editor.SaveInPlace(path, no_progress_);
  EXPECT_FALSE(saved.Ok);
  // The error text must say the value does not fit; the save stops before any file is swapped.
  EXPECT_NE(saved.Error.find("does not fit"), std::string::npos) << saved.Error;
  EXPECT_EQ(shell::testing::Snapshot(dir_), before);
}

// A table with eight tags of long keys, so that its index is larger than
// the table: A, B, C C30, N N8, M memo.
std::string MakeTaggedTable(const std::string& dir, TZorvanTableType type, int rows) {
  TZorvanTable t;
  t.SetDatabaseName(dir);
  t.SetTableType(type);
  // The last argument to CreateNew is the count of fields created below.
  EXPECT_TRUE(t.CreateNew("TAGGED.DBF", TZorvanTable::DriverCode(type), 5));
  t.CreateField("A", "C", 30, 0);
  t.CreateField("B", "C", 30, 0);
  t.CreateField("C", "C", 30, 0);
  t.CreateField("N", "N", 8, 0);
  t.CreateField("M", "M", 10, 0);
  EXPECT_TRUE(t.CreateExec());
  t.SetTableName("TAGGED.DBF");
  t.SetExclusive(true);
  t.Open();
  t.SetSpeedMode(true);
  for (int i = 1; i <= rows; ++i) {
    t.Append();
    // n is a number below 100003 derived from i. It is repeated in A, B and C, so every key is
    // long and differs between records.
    const std::string n = std::to_string(i * 7919 % 100003);
    t.Replace("A", TQ_REPLACE_STRING, ("alpha " + n + " " + std::to_string(i)).c_str());
    t.Replace("B", TQ_REPLACE_STRING, ("beta " + std::to_string(i) + " " + n).c_str());
    t.Replace("C", TQ_REPLACE_STRING, ("gamma " + n + n).c_str());
    const double v = i;
    t.Replace("N", TQ_REPLACE_DOUBLE, &v);
    // Only every tenth record gets a memo, so the memo file stays small next to the index.
    if (i % 10 == 0) t.Replace("M", TQ_REPLACE_MEMO, ("memo " + n).c_str());
  }
  t.Commit();
  t.SetSpeedMode(false);
  const char* const kTags[][2] = {{"TA", "A"},       {"TB", "B"},        {"TC", "C"},          {"TN", "N"},
                                  {"TAB", "A+B"},    {"TBC", "B+C"},     {"TUA", "UPPER(A)"}, {"TCN", "C+STR(N,8)"}};
  // All eight tags go into the table's own index; the test asserts that index ends up larger than
  // the table.
  for (const auto& tag : kTags) t.IndexTag("", tag[0], tag[1], 0, false, "");
  EXPECT_EQ(t.IndexDefs().Count(), 8);
  t.Close();
  return dir + "TAGGED.DBF";
}

TEST_F(ToolsTest, RestructureThatFailsWhileTagsAreBuiltLeavesTheTableWithAllItsTags) {
  // The disk fills while the tags are built (a file-size limit in a child
  // process): the save fails naming the engine's reason, and the table, its
  // memo and its index are as they were, every tag there.
  for (TZorvanTableType type : {tableaccess::ttTQFOX, tableaccess::ttTQQTX}) {
    SCOPED_TRACE(static_cast<int>(type));
    // 4000 records make the index far larger than the table, which the assertion below requires.
    const std::string path = MakeTaggedTable(dir_, type, 4000);
    const auto before = shell::testing::Snapshot(dir_);
    const std::string index = tableaccess::CompanionPath(path, type == tableaccess::ttTQFOX ? ".CDX" : ".QTX");
    const uintmax_t table_size = fs::file_size(path);
    // The limit is the table size plus 64 KiB. The new table grows by 4000 records of 10 bytes,
    // 40,000 bytes, which is under 65,536, so the record copy fits and the limit falls during the
    // tag build.
    ASSERT_GT(fs::file_size(index), table_size + 128 * 1024);  // the limit falls in the tag build
    // The save runs in a child process whose file-size limit does not reach the test process. The
    // child's return code and an error file carry the outcome back.
    const int code = shell::testing::RunWithFileSizeLimit(table_size + 64 * 1024, [&] {
      TStructureEditor editor;
      {
        auto t = Table("TAGGED.DBF", type);
        t->Open();
        editor.LoadFrom(*t);
        t->Close();
      }
      editor.Rows().push_back({"EXTRA", "CHARACTER", 10, 0, ""});
      const TSaveResult saved = editor.SaveInPlace(path, no_progress_);
      // The error text goes to a file, since the child's memory is gone once it ends.
      std::ofstream(dir_ + "error.txt") << saved.Error;
      return saved.Ok ? 0 : 3;
    });
    ASSERT_EQ(code, 3);
    std::ifstream in(dir_ + "error.txt");
    const std::string error((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fs::remove(dir_ + "error.txt");
    // The message gives the engine's reason for the failed tags and says the table was left as it
    // was. It does not take the form used for tags that cannot be rebuilt on the new structure.
    EXPECT_NE(error.find("could not be built: "), std::string::npos) << error;
    EXPECT_EQ(error.find("on the new structure"), std::string::npos) << error;
    EXPECT_NE(error.find("were not changed"), std::string::npos) << error;
    // Byte-for-byte the same folder: no temporary file, no backup and no changed index remain.
    EXPECT_EQ(shell::testing::Snapshot(dir_), before);
    auto t = Table("TAGGED.DBF", type);
    t->Open();
    EXPECT_EQ(t->IndexDefs().Count(), 8);
    EXPECT_EQ(t->RecCount(), 4000);
    t->Close();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
}

TEST_F(ToolsTest, EngineRefusalsInARunAreToldInTheToolsOneMessage) {
  // With the program's engine handler installed (it stays for the life of
  // the process: each case runs in a child), a failure the engine reports is
  // not shown in the engine's box before the tool's own message: the tool's
  // result carries the engine's reason, and nothing else was shown.
  struct Case {
    const char* name;
    // Each case returns the tool's failure text, or an empty string when the tool succeeded.
    std::function<std::string()> run;  // the tool's failure text; empty when it succeeded
  };
  const std::vector<Case> cases = {
      {"restructure whose record copy meets a file-size limit",
       [this] {
         const std::string path = MakeTaggedTable(dir_, tableaccess::ttTQFOX, 4000);
         TStructureEditor editor;
         {
           auto t = Table("TAGGED.DBF", tableaccess::ttTQFOX);
           t->Open();
           editor.LoadFrom(*t);
           t->Close();
         }
         editor.Rows().push_back({"EXTRA", "CHARACTER", 10, 0, ""});
         // Half the source table's size as the limit makes the new table's record copy run out of
         // room partway.
         rlimit limit{fs::file_size(path) / 2, fs::file_size(path) / 2};
         ::setrlimit(RLIMIT_FSIZE, &limit);
         const TSaveResult saved = editor.SaveInPlace(path, no_progress_);
         return saved.Ok ? std::string() : saved.Error;
       }},
      {"Save As whose record copy meets a file-size limit",
       [this] {
         const std::string path = MakeTaggedTable(dir_, tableaccess::ttTQFOX, 4000);
         TStructureEditor editor;
         {
           auto t = Table("TAGGED.DBF", tableaccess::ttTQFOX);
           t->Open();
           editor.LoadFrom(*t);
           t->Close();
         }
         rlimit limit{fs::file_size(path) / 2, fs::file_size(path) / 2};
         ::setrlimit(RLIMIT_FSIZE, &limit);
         const TSaveResult saved = editor.SaveAs(path, tableaccess::kTypeFoxPro, dir_ + "COPY.DBF", true, no_progress_);
         return saved.Ok ? std::string() : saved.Error;
       }},
      {"DELETE on a table opened read-only",
       [this] {
         MakeSampleTable("SAMPLE.DBF", tableaccess::ttTQFOX, 20, false);
         auto t = Table("SAMPLE.DBF", tableaccess::ttTQFOX);
         // Read-only opening makes the engine refuse the DELETE's first write.
         t->SetReadOnly(true);
         t->Open();
         TDeleteFor d(*t, nullptr);
         const TScanResult r = d.Run(no_progress_);
         return r.Failed ? d.RunMessage(r) : std::string();
       }},
      {"UPDATE on a table opened read-only",
       [this] {
         MakeSampleTable("SAMPLE.DBF", tableaccess::ttTQFOX, 20, false);
         auto t = Table("SAMPLE.DBF", tableaccess::ttTQFOX);
         t->SetReadOnly(true);
         t->Open();
         TUpdateFor u(*t);
         u.BuildRows();
         // Chosen is set on the row directly, without QuickTest, so the engine's refusal during
         // Run is what fails.
         u.Rows()[1].Chosen = true;
         u.Rows()[1].Expression = "5";
         const TScanResult r = u.Run(no_progress_);
         return r.Failed ? TUpdateFor::RunMessage(r) : std::string();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int code = shell::testing::RunWithFileSizeLimit(RLIM_INFINITY, [&] {
      // The engine handler is installed for the life of the process, which is why each case runs
      // in its own child.
      db::TDataModule module;
      auto* env = new tableaccess::TZorvanEnv(&module);
      shell::InstallEngineErrorHandler(*env);
      // Prompts left over from earlier cases are cleared, so only boxes shown during this case are
      // counted.
      prompts_.Clear();
      const std::string failure = c.run();
      std::ofstream(dir_ + "failure.txt") << failure;
      // The engine's last error is read after the run, so it is the reason the tool should have
      // carried.
      const std::string reason = shell::LastEngineError().message;
      // Return codes: 2 when the tool did not fail, 10 plus the count of boxes shown, 3 when the
      // engine's reason is missing from the message, 5 when the reason appears twice, 6 for a
      // carriage return, and 0 when the message passes every check.
      if (failure.empty()) return 2;
      if (!prompts_.Texts().empty()) return 10 + static_cast<int>(prompts_.Texts().size());
      if (shell::EngineErrorCount() > 0 && failure.find(reason) == std::string::npos) return 3;
      // Told once, on lines a box shows (no carriage return).
      if (!reason.empty() && failure.find(reason, failure.find(reason) + 1) != std::string::npos) return 5;
      if (failure.find('\r') != std::string::npos) return 6;
      return 0;
    });
    std::ifstream in(dir_ + "failure.txt");
    const std::string failure((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(code, 0) << failure;
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
}

TEST_F(ToolsTest, RestructureKilledWhileTagsAreBuiltLeavesTheTableAndItsLeftoversAreOffered) {
  // Five hundred records keep the eight-tag rebuild short, so the child dies soon after the tags
  // start.
  const std::string path = MakeTaggedTable(dir_, tableaccess::ttTQFOX, 500);
  const auto before = shell::testing::Snapshot(dir_);
  // The child dies (as by a kill) after the third tag of the new table.
  const int code = shell::testing::RunWithFileSizeLimit(RLIM_INFINITY, [&] {
    TStructureEditor editor;
    {
      auto t = Table("TAGGED.DBF", tableaccess::ttTQFOX);
      t->Open();
      editor.LoadFrom(*t);
      t->Close();
    }
    // Widening A makes the new table differ from the old, which is how the check below shows the
    // old one survived.
    editor.Rows()[0].Length = 40;
    struct Dying : shell::Progress {
      bool tags = false;
      int built = 0;
      // Only the phase captioned "Creating indexes..." is watched; steps of the record copy are
      // ignored.
      void Start(int64_t, int64_t, const std::string& caption) override { tags = caption == "Creating indexes..."; }
      void Step(int64_t) override {
        // _exit ends the child at once, with no cleanup, as a kill would, after the third tag of
        // the new table.
        if (tags && ++built == 3) ::_exit(9);
      }
      bool Cancelled() override { return false; }
    } dying;
    editor.SaveInPlace(path, dying);
    return 0;
  });
  // Code 9 proves the child died where intended rather than finishing the save.
  ASSERT_EQ(code, 9);
  auto t = Table("TAGGED.DBF", tableaccess::ttTQFOX);
  t->Open();
  EXPECT_EQ(t->IndexDefs().Count(), 8);
  // A is still 30 wide and all eight tags are there: the old table was never swapped out.
  EXPECT_EQ(t->FieldWidth("A"), 30);
  t->Close();
  // The temporary table, memo and index are found beside the table ...
  std::set<std::string> extensions;
  for (const std::string& file : shell::FindRestructureLeftovers(path)) {
    // The temporary files are named with a leading '~' beside the table.
    EXPECT_EQ(rtl::ExtractFileName(file)[0], '~') << file;
    extensions.insert(rtl::LowerCase(rtl::ExtractFileExt(file)));
  }
  EXPECT_EQ(extensions, (std::set<std::string>{".cdx", ".dbf", ".fpt"}));
  // ... and offered for removal: No keeps them, Yes deletes them, and then
  // the folder is as it was before the save.
  shell::TScriptedPromptService prompts;
  shell::TPromptServiceScope scope(prompts);
  prompts.Answer(shell::mrNo);
  // Answering No keeps the files and returns 0 removed; the three files are still found.
  EXPECT_EQ(shell::OfferRestructureLeftoverRemoval(path), 0);
  EXPECT_EQ(shell::FindRestructureLeftovers(path).size(), 3u);
  prompts.Answer(shell::mrYes);
  // Yes deletes all three and returns the count. The second prompt asks "Delete them now?", and
  // the folder then matches the snapshot taken before the save.
  EXPECT_EQ(shell::OfferRestructureLeftoverRemoval(path), 3);
  ASSERT_EQ(prompts.Asked().size(), 2u);
  EXPECT_NE(prompts.Asked()[1].text.find("Delete them now?"), std::string::npos);
  EXPECT_EQ(shell::testing::Snapshot(dir_), before);
  // Nothing left: nothing asked.
  EXPECT_EQ(shell::OfferRestructureLeftoverRemoval(path), 0);
  EXPECT_EQ(prompts.Asked().size(), 2u);
}

TEST_F(ToolsTest, SaveAsCreatesAnotherTypeAndRefusesTheOpenTable) {
  const std::string path = MakeSampleTable("SAMPLE.DBF", tableaccess::ttTQFOX, 12);
  TStructureEditor editor;
  {
    auto t = Table("SAMPLE.DBF", tableaccess::ttTQFOX);
    t->Open();
    editor.LoadFrom(*t);
    t->Close();
  }
  // "./SAMPLE.DBF" is another spelling of the source path. SameFile sees through it and Save As
  // refuses.
  TSaveResult same = editor.SaveAs(path, tableaccess::kTypeFoxPro, dir_ + "./SAMPLE.DBF", true, no_progress_);
  EXPECT_FALSE(same.Ok);
  // The editor's TableType sets the type of the table Save As writes: a Clipper table, with its
  // .DBT memo.
  editor.TableType = tableaccess::kTypeClipper;
  TSaveResult saved = editor.SaveAs(path, tableaccess::kTypeFoxPro, dir_ + "COPY.DBF", true, no_progress_);
  ASSERT_TRUE(saved.Ok) << saved.Error;
  EXPECT_EQ(saved.Records, 12);
  EXPECT_TRUE(fs::exists(dir_ + "COPY.DBT"));
  // The reader's first line starts "-|-13": record 1 is not deleted and its QTY is 7*1-20 = -13.
  EXPECT_EQ(shell::testing::PeerRead(dir_ + "COPY.DBF", "QTY").substr(0, 5), "-|-13");
}

// ---- Index dialog ------------------------------------------------------------------

TEST_F(ToolsTest, IndexDialogCreatesTagsAndFiles) {
  auto t = OpenSample(tableaccess::ttTQQTX, 20, false);
  TCreateIndex dialog(*t);
  // Setup in New mode with a field name fills both the tag name and the key expression from that
  // field.
  dialog.Setup(TIndexMode::New, "QTY", {});
  EXPECT_EQ(dialog.Name, "QTY");
  EXPECT_EQ(dialog.Expression, "QTY");
  EXPECT_EQ(dialog.NameLabel(), "Index Tag Name:");
  TCreateIndex::TOutcome out = dialog.Create();
  ASSERT_TRUE(out.Ok) << out.Message;
  EXPECT_EQ(out.Message, "Index was created successfully!");
  // A single-order file: the path keeps its case, the type's extension is added.
  fs::create_directories(dir_ + "Sub Dir");
  dialog.Setup(TIndexMode::Add, "", {});
  dialog.Compound = false;
  dialog.Path = dir_ + "Sub Dir";
  dialog.Name = "ByName";
  dialog.Expression = "UPPER(NAME)";
  // A single-order file gets the flavour's extension (.QTX here) added after the name, in upper
  // case.
  EXPECT_EQ(dialog.SingleOrderFile(), dir_ + "Sub Dir/ByName.QTX");
  out = dialog.Create();
  ASSERT_TRUE(out.Ok) << out.Message;
  EXPECT_EQ(out.CreatedFile, dir_ + "Sub Dir/ByName.QTX");
  EXPECT_TRUE(fs::exists(out.CreatedFile));
  // A bad expression reports the box's text and creates nothing.
  dialog.Setup(TIndexMode::Add, "", {});
  dialog.Name = "BAD";
  dialog.Expression = "NOSUCHFIELD";
  const TCreateIndex::TOutcome bad = dialog.Create();
  EXPECT_EQ(bad.Message, "Error in creating new index");
  // The engine's reason and error number come back beside the box text, for the box's detail
  // lines.
  EXPECT_NE(bad.Reason.find("NOSUCHFIELD"), std::string::npos) << bad.Reason;  // the engine's reason with it
  EXPECT_GT(bad.ErrorNumber, 0);  // and its number, for the box's "Error #:"
  // Nothing happens while the name or the expression is empty.
  dialog.Name.clear();
  EXPECT_FALSE(dialog.CanCreate());
}

TEST_F(ToolsTest, IndexDialogEditRebuildsTheActiveTag) {
  // The sample's NAME tag becomes the active tag and is what Edit mode loads.
  auto t = OpenSample(tableaccess::ttTQFOX, 20);  // tag NAME
  t->SetIndexName("NAME");
  TCreateIndex dialog(*t);
  dialog.Setup(TIndexMode::Edit, "", {});
  EXPECT_EQ(dialog.Name, "NAME");
  EXPECT_EQ(dialog.Expression, "NAME");
  EXPECT_EQ(dialog.CreateCaption(), "&Update");
  dialog.Expression = "QTY";
  dialog.Descending = true;
  TCreateIndex::TOutcome out = dialog.Update();
  ASSERT_TRUE(out.Ok) << out.Message;
  EXPECT_EQ(out.Message, "Index has been updated...");
  t->SetIndexName("NAME");
  EXPECT_EQ(t->IndexKey(), "QTY");
  t->First();
  // QTY is 7i-20, so record 20 has the largest value, 120, and comes first in descending order.
  EXPECT_EQ(t->FieldByName("QTY")->AsInteger(), Sample(20).qty);  // descending: the largest first
}

TEST_F(ToolsTest, IndexDialogEditFailureIsOneMessageWithTheEnginesReason) {
  // Same table as above; this time the new key names a field that does not exist.
  auto t = OpenSample(tableaccess::ttTQFOX, 20);  // tag NAME
  t->SetIndexName("NAME");
  TCreateIndex dialog(*t);
  dialog.Setup(TIndexMode::Edit, "", {});
  dialog.Expression = "NOSUCHFIELD + 1";
  shell::TScriptedPromptService prompts;
  // The scripted prompt service catches every box, so the check below sees anything shown during
  // Update.
  shell::TPromptServiceScope scope(prompts);
  const TCreateIndex::TOutcome out = dialog.Update();
  EXPECT_FALSE(out.Ok);
  EXPECT_EQ(out.Message, "Error rebuilding index tag NAME");
  EXPECT_NE(out.Reason.find("NOSUCHFIELD"), std::string::npos) << out.Reason;
  EXPECT_GT(out.ErrorNumber, 0);
  // Nothing was shown on the way: the dialog's one box tells it all.
  EXPECT_TRUE(prompts.Asked().empty()) << prompts.Texts().front();
}

// ---- Query filter and evaluator -----------------------------------------------------

TEST_F(ToolsTest, QueryFilterLevelsAndRows) {
  auto t = OpenSample(tableaccess::ttTQFOX, 30);  // tag NAME
  tableaccess::TZorvanEnv env;
  // An error level set beforehand must be restored by every QuickTest, whatever result the test
  // gives.
  env.SetErrorLevel(1);
  TQueryFilter q(*t, &env);
  struct Case {
    std::string text, message;
    int level;
  } cases[] = {
      {"", "No query expression to test...", 0},
      {"NAME = \"item1\"", "PASSED...Query Test Results in FULL OPTIMIZATION.", 2},
      {"NAME = \"item1\" .AND. QTY > 5", "PASSED...Query Test Results in PART OPTIMIZATION.", 1},
      {"QTY > 5", "PASSED...Query Test Results in NO OPTIMIZATION.", 0},
      {"QTY +", "FAILED...Query is invalid...please try again.", 9},
      {"NAME", "FAILED...Query is invalid...please try again.", 9},
  };
  // LastResult holds the level found: 2 full, 1 part and 0 no optimisation, 9 invalid; an empty
  // text gives 0 with its own message.
  for (const Case& c : cases) {
    q.QueryText = c.text;
    EXPECT_EQ(q.QuickTest(), c.message) << c.text;
    EXPECT_EQ(q.LastResult, c.level) << c.text;
    EXPECT_EQ(env.ErrorLevel(), 1);  // the level found is back
  }
  // A query the engine cannot optimise is applied by the test itself.
  q.QueryText = "QTY > 100";
  q.QuickTest();
  EXPECT_EQ(t->DBFilter(), "QTY > 100");
  q.QueryText = "PAID";
  // Accept applies a valid query as the table's filter; Clear removes it; an invalid query is
  // refused.
  EXPECT_TRUE(q.Accept());
  EXPECT_EQ(t->DBFilter(), "PAID");
  q.Clear();
  EXPECT_EQ(t->DBFilter(), "");
  q.QueryText = "QTY +";
  EXPECT_FALSE(q.Accept());

  TFieldLine line{"NAME", 'C', 15, 0};
  // A field line shows the row number, the name padded to ten characters, the type letter, and the
  // width and decimals.
  EXPECT_EQ(FieldRowText(1, line), "   1. NAME        | C | 15,  0");
  // FieldOfRow reads the field name back out of that row text.
  EXPECT_EQ(FieldOfRow(FieldRowText(1, line)), "NAME");
  EXPECT_EQ(CoreFunctionPrototypes().size(), 42u);
  EXPECT_EQ(OperatorText("AND"), " .and. ");
  EXPECT_EQ(OperatorText("<="), " <= ");
  EXPECT_EQ(OperatorText("("), "( ");

  // The length shown: a character result's trimmed text less 2 (not below
  // 0), other results their trimmed text.
  struct {
    const char* expression;
    const char* type;
    int length;
  } const kLengths[] = {
      {"\"ABC\"", "Character", 1},     {"\"  ABC  \"", "Character", 1}, {"\"A\"", "Character", 0},
      {"\"ABCDEFG\"", "Character", 5}, {"PAID .OR. .T.", "Logical", 3},  {"QTY +", "Error in expression", 0},
      {"", "", 0},
  };
  for (const auto& c : kLengths) {
    // A character result shows its trimmed length less 2, so "ABC" gives 1 and "A" gives 0. A
    // logical result ".T." gives 3; an error or an empty text gives 0.
    const TEvaluation e = EvaluateExpression(*t, c.expression);
    EXPECT_EQ(e.ResultType, c.type) << c.expression;
    EXPECT_EQ(e.Length, c.length) << c.expression;
  }
  EXPECT_EQ(EvaluateExpression(*t, "QTY +").ResultType, "Error in expression");
  EXPECT_EQ(EvaluateExpression(*t, "PAID .OR. .T.").ResultText, ".T.");
}

// ---- High-speed text search ------------------------------------------------------------

TEST(FastIndexNameTest, Names) {
  // The table's extension is replaced by an upper-case .IA, and a name without extension just gets
  // .IA. A folder argument is put in front.
  EXPECT_EQ(FastIndexFileName("ORDERS.DBF"), "ORDERS.IA");
  EXPECT_EQ(FastIndexFileName("orders.dbf"), "orders.IA");
  EXPECT_EQ(FastIndexFileName("ORDERS"), "ORDERS.IA");
  EXPECT_EQ(FastIndexFileName("ORDERS.DBF", "/data/"), "/data/ORDERS.IA");
  // Two seconds are shown with two decimals and a leading blank.
  EXPECT_EQ(SecondsText(2), " 2.00 seconds");
}

TEST_F(ToolsTest, FastSearchOverEveryFlavour) {
  for (const FlavourCase& flavour : Flavours()) {
    SCOPED_TRACE(flavour.name);
    auto t = OpenSample(flavour.type, 60, false);
    TFastSearch search(*t);
    EXPECT_FALSE(search.IndexExists());
    EXPECT_EQ(search.StatusText(), "High Speed Index not found.");
    // Built over the physical records, also while deleted ones are hidden.
    tableaccess::TZorvanEnv env;
    // Deleted records are hidden during the build, yet all 60 records are added.
    env.SetDeleted(true);
    TBuildResult built = search.Build(no_progress_);
    env.SetDeleted(false);
    ASSERT_TRUE(built.Ok) << built.Message;
    EXPECT_EQ(built.Added, 60);
    EXPECT_TRUE(search.IndexExists());
    // "long" is in the names of every third record; memos of record 3k+... hold letters only.
    TSearchResult found = search.Search("LONG", no_progress_);
    ASSERT_TRUE(found.Ok) << found.Message;
    std::vector<int32_t> want;
    for (int i = 1; i <= 60; ++i) {
      if (i % 3 == 0) want.push_back(i);
    }
    EXPECT_EQ(found.Records, want);
    // Two words: both must be there.
    found = search.Search("item12 long", no_progress_);
    // Every word of the search must occur in the record: only record 12 holds both.
    EXPECT_EQ(found.Records, std::vector<int32_t>{12});
    // Memo text is searched too: record 2's memo is 26 letters "c".
    found = search.Search(std::string(26, 'c'), no_progress_);
    EXPECT_EQ(found.Records, (std::vector<int32_t>{2, 28}));  // 26 and 364 letters c
    // A text with no searchable word reports NoKeys instead of a result.
    EXPECT_TRUE(search.Search(" -- ", no_progress_).NoKeys);
    // An empty search counts every record as a hit.
    EXPECT_EQ(search.Search("", no_progress_).Hits, 60);
    // ShowResults applies the hits as the table's query, so one record remains visible.
    search.ShowResults(search.Search("item12 long", no_progress_), false);
    EXPECT_EQ(t->QueryRecCount(), 1);
    search.ShowResults(TSearchResult{}, true);
    t->Close();
    // The full-text index is closed before the folder is removed.
    search.Fts().Close();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
}

TEST_F(ToolsTest, FastSearchOverTheReferenceTables) {
  for (const char* name : {"CUSTCDX", "CUSTNTX"}) {
    SCOPED_TRACE(name);
    for (const char* ext : {".dbf", ".fpt", ".dbt"}) {
      // The error code swallows a missing file: each reference table has only one of the memo
      // kinds.
      std::error_code ec;
      fs::copy_file(shell::testing::FixtureDir() + "/" + name + ext, dir_ + name + ext, ec);
    }
    TZorvanTable t;
    t.SetDatabaseName(dir_);
    t.SetTableName(std::string(name) + ".dbf");
    t.SetTableType(std::string(name) == "CUSTCDX" ? tableaccess::ttTQFOX : tableaccess::ttTQNTX);
    t.Open();
    TFastSearch search(t);
    ASSERT_TRUE(search.Build(no_progress_).Ok);
    // A word of the first record's first character field is found there.
    t.SetSpeedMode(true);
    t.SetRecNo(1);
    std::string word;
    for (const tableaccess::TFieldInfo& f : t.FieldInfos()) {
      if (f.Type != 'C') continue;
      const std::string v = t.GetTrimString(f.Name);
      // The first word ends at a blank or punctuation. The loop takes the first character field
      // that gives a word of three characters or more.
      const size_t end = v.find_first_of(" ,.-'/");
      word = v.substr(0, end);
      if (word.size() >= 3) break;
    }
    t.SetSpeedMode(false);
    ASSERT_GE(word.size(), 3u);
    TSearchResult found = search.Search(word, no_progress_);
    ASSERT_TRUE(found.Ok) << found.Message;
    EXPECT_GT(found.Candidates, 0) << word;
    ASSERT_FALSE(found.Records.empty());
    // The record the word was taken from must be among the hits, and first.
    EXPECT_EQ(found.Records.front(), 1);
    // Every hit holds the word, and every record holding it in a character
    // field is a hit (a brute-force pass over the raw records).
    t.SetSpeedMode(true);
    const std::set<int32_t> hits(found.Records.begin(), found.Records.end());
    for (int32_t r = 1; r <= t.RecCount(); ++r) {
      t.SetRecNo(r);
      // The raw record buffer is upper-cased and searched directly, independently of the index.
      const std::string raw = rtl::UpperCase(t.GetRecordBuffer());
      if (hits.count(r)) EXPECT_NE(raw.find(rtl::UpperCase(word)), std::string::npos) << r;
      else if (raw.find(" " + rtl::UpperCase(word)) != std::string::npos) {
        const size_t at = raw.find(" " + rtl::UpperCase(word));
        EXPECT_TRUE(at == std::string::npos) << "record " << r << " holds " << word;
      }
    }
    t.SetSpeedMode(false);
    search.Fts().Close();
    t.Close();
  }
}

// Memo references of four bytes whose bytes are only 00, 20 and 30 (blocks
// 32, 48, 8192, 12288, 0x3030) name memos like any other: every record's memo
// is searched.
TEST_F(ToolsTest, FastSearchReadsEveryFourByteMemoReference) {
  const std::string table = dir_ + "MEMOS.dbf";
  // An external script writes a 40-record table whose memo references point at the listed blocks.
  const std::string made = shell::testing::RunCommand(
      "/usr/bin/python3 " + std::string(TABULIX_SOURCE_DIR) + "/tools/tests/peers/memo_blocks.py '" + table +
      "' 40 32 48 8192 12288 12336");
  ASSERT_EQ(made, "");
  TZorvanTable t;
  t.SetDatabaseName(dir_);
  t.SetTableName("MEMOS.dbf");
  t.SetTableType(tableaccess::ttTQFOX);
  t.Open();
  ASSERT_EQ(t.RecCount(), 40);
  t.SetRecNo(4);
  // Record 4's memo is read through the engine before the index is built.
  EXPECT_EQ(t.EvalString("NOTE"), "needle 4");  // block 12288: bytes 00 30 00 00
  TFastSearch search(t);
  TBuildResult built = search.Build(no_progress_);
  ASSERT_TRUE(built.Ok) << built.Message;
  TSearchResult found = search.Search("needle", no_progress_);
  ASSERT_TRUE(found.Ok) << found.Message;
  std::vector<int32_t> all;
  for (int32_t r = 1; r <= 40; ++r) all.push_back(r);
  // Every record matches, including those whose references use the odd block numbers.
  EXPECT_EQ(found.Records, all);
  search.Fts().Close();
  t.Close();
}

// A FoxPro table of the later kind, restructured, stays one: its signature,
// the bytes of the area after its field list, and the nulls of the fields
// that stay nullable, as python3-dbf reads them back.
TEST_F(ToolsTest, RestructureKeepsALaterFoxProTableAndItsNulls) {
  const std::string table = dir_ + "LATER.dbf";
  const std::string peer = "/usr/bin/python3 " + std::string(TABULIX_SOURCE_DIR) + "/tools/tests/peers/later_fox_nulls.py ";
  ASSERT_EQ(shell::testing::RunCommand(peer + "make '" + table + "'"), "");
  // A mark in the area after the field list (where a database's path goes).
  const std::string area_mark = "..\\SALES.DBC";
  // Returns the whole file and the offset of the 263-byte area that ends the header, that is the
  // header size less 263.
  auto area_of = [&] {
    std::ifstream in(table, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t header = static_cast<unsigned char>(bytes.at(8)) | static_cast<unsigned char>(bytes.at(9)) << 8;
    return std::make_pair(bytes, header - 263);
  };
  {
    auto [bytes, at] = area_of();
    // The mark is written into the area by hand, so the save must copy it byte for byte.
    bytes.replace(at, area_mark.size(), area_mark);
    std::ofstream(table, std::ios::binary | std::ios::trunc) << bytes;
  }
  TStructureEditor editor;
  {
    auto t = Table("LATER.dbf", tableaccess::ttTQFOX);
    t->Open();
    editor.LoadFrom(*t);
    t->Close();
  }
  EXPECT_TRUE(editor.LaterFox);
  auto& rows = editor.Rows();
  ASSERT_EQ(rows.size(), 5u);
  std::vector<bool> nullable;
  for (const TStructRow& r : rows) nullable.push_back(r.Nullable);
  // The script's table has its first three fields nullable and the last two not.
  EXPECT_EQ(nullable, (std::vector<bool>{true, true, true, false, false}));
  rows[0].Length = 12;                                   // widens NAME
  rows.erase(rows.begin() + 2);                          // drops OK: the bits that follow move down
  // A new row is not nullable by default, so it gets no null bit.
  rows.push_back({"EXTRA", "CHARACTER", 4, 0, ""});      // a new field, not nullable
  const TSaveResult saved = editor.SaveInPlace(table, no_progress_);
  ASSERT_TRUE(saved.Ok) << saved.Error;
  EXPECT_EQ(saved.Records, 2);

  // The reader prints the signature first (30 stays 30), then each record. Record 1 keeps its
  // nulls in NAME and AMT.
  EXPECT_EQ(shell::testing::RunCommand(peer + "dump '" + table + "'"),
            "30\n<null>|<null>|first|memo one|\nSmith|12.50|second|memo two|\n");
  {
    auto [bytes, at] = area_of();
    EXPECT_EQ(bytes.substr(at, area_mark.size()), area_mark);
  }
  auto t = Table("LATER.dbf", tableaccess::ttTQFOX);
  t->Open();
  // Five fields: the five loaded, less OK, plus EXTRA.
  EXPECT_EQ(t->FieldCount(), 5);
  t->First();
  EXPECT_TRUE(t->FieldByName("NAME")->IsNull());
  EXPECT_TRUE(t->FieldByName("AMT")->IsNull());
  EXPECT_FALSE(t->FieldByName("EXTRA")->IsNull());
  t->Next();
  EXPECT_EQ(t->FieldByName("NAME")->AsString(), "Smith");
  EXPECT_EQ(t->FieldByName("AMT")->AsFloat(), 12.5);
  t->Close();

  // Saved as a table of another type, it is one of that type.
  TStructureEditor other;
  {
    auto source = Table("LATER.dbf", tableaccess::ttTQFOX);
    source->Open();
    other.LoadFrom(*source);
    source->Close();
  }
  // Saving as Clipper drops the later FoxPro format; the first byte shows the new type.
  other.TableType = tableaccess::kTypeClipper;
  const TSaveResult copied = other.SaveAs(table, tableaccess::kTypeFoxPro, dir_ + "EARLY.dbf", true, no_progress_);
  ASSERT_TRUE(copied.Ok) << copied.Error;
  std::ifstream early(dir_ + "EARLY.dbf", std::ios::binary);
  EXPECT_EQ(early.get(), 0x83);  // a Clipper table with memos
}

// The later FoxPro tables' own field types, nullable fields and
// autoincrement: offered for that table type only, checked before a save.
TEST_F(ToolsTest, LaterFoxProTypesAndTheirRules) {
  EXPECT_EQ(FieldTypeNames().size(), 7u);
  // Fourteen names with the later types. DOUBLE sits between DATETIME and VARCHAR.
  EXPECT_EQ(FieldTypeNames(true),
            (std::vector<std::string>{"CHARACTER", "NUMERIC", "FLOAT", "DATE", "LOGICAL", "MEMO", "BLOB", "INTEGER",
                                      "CURRENCY", "DATETIME", "DOUBLE", "VARCHAR", "VARBINARY", "BLOB (W)"}));
  for (const auto& [letter, name] : std::vector<std::pair<char, std::string>>{
           {'I', "INTEGER"}, {'Y', "CURRENCY"}, {'T', "DATETIME"}, {'V', "VARCHAR"}, {'Q', "VARBINARY"}, {'W', "BLOB (W)"}}) {
    EXPECT_EQ(TypeNameOfLetter(letter), name);
    EXPECT_EQ(LetterOfTypeName(name), letter);
    EXPECT_TRUE(IsLaterFoxType(name));
  }
  TStructRow typed{"A", "CHARACTER", 10, 0, ""};
  typed.AutoIncrement = true;
  typed.TypeName = "VARCHAR";
  typed.Length = 300;
  ApplyTypeRules(typed);
  // VARCHAR is limited to 254, and its autoincrement flag is cleared since the field is not
  // INTEGER.
  EXPECT_EQ(typed.Length, 254);
  EXPECT_FALSE(typed.AutoIncrement);  // an INTEGER field's alone
  typed.TypeName = "DATETIME";
  typed.Decimals = 2;
  ApplyTypeRules(typed);
  // DATETIME is fixed at 8 and keeps no decimals.
  EXPECT_EQ(typed.Length, 8);
  EXPECT_EQ(typed.Decimals, 0);
  typed.TypeName = "DOUBLE";  // a binary double keeps its decimals
  typed.Decimals = 2;
  ApplyTypeRules(typed);
  EXPECT_EQ(typed.Decimals, 2);
  // DOUBLE is stored under letter B, while B read back names BLOB, so the two functions do not
  // round-trip for DOUBLE.
  EXPECT_EQ(LetterOfTypeName("DOUBLE"), 'B');
  EXPECT_EQ(TypeNameOfLetter('B'), "BLOB");

  struct Case {
    TStructRow row;
    bool later;
    std::string reason;  // "" when the structure is good
  };
  // Builds a one-field row named F with the given type, length, autoincrement flag and step.
  auto row = [](std::string type, int32_t length, bool autoincrement = false, int32_t step = 1) {
    TStructRow r{"F", std::move(type), length, 0, ""};
    r.AutoIncrement = autoincrement;
    r.Step = step;
    return r;
  };
  const std::vector<Case> cases = {
      {row("VARCHAR", 20), true, ""},
      {row("VARCHAR", 20), false, "VARCHAR fields need the FoxPro (later) table type"},
      {row("CURRENCY", 8), false, "CURRENCY fields need the FoxPro (later) table type"},
      {row("VARBINARY", 255), true, "VARBINARY field size must be from 1 to 254"},
      {row("INTEGER", 4, true, 5), true, ""},
      {row("INTEGER", 4, true, 0), true, "Autoincrement step must be from 1 to 255"},
      {row("INTEGER", 4, true, 1), false, "INTEGER fields need the FoxPro (later) table type"},
      {row("NUMERIC", 4, true, 1), true, "Only an INTEGER field can autoincrement"},
      {row("DATETIME", 4), true, "DATETIME field size must be 8"},
      {row("BLOB (W)", 10), true, ""},
      {row("DOUBLE", 8), true, ""},
      {row("DOUBLE", 10), true, "DOUBLE field size must be 8"},
  };
  // A good structure gives Ok with an empty reason; a bad one gives the first rule broken.
  for (const Case& c : cases) {
    const TStructCheck check = ValidateStructure({c.row}, c.later);
    EXPECT_EQ(check.Ok, c.reason.empty()) << c.row.TypeName << " " << c.reason;
    EXPECT_EQ(check.Reason, c.reason) << c.row.TypeName;
  }
}

// A table made in the structure editor as a later FoxPro table, by the
// kinds the format has: 0x30 plain, 0x31 with an autoincrement field, 0x32
// with VARCHAR or VARBINARY fields; the hidden null flags and the 263-byte
// area; python3-dbf reads and appends to those it knows (0x30, 0x31) and we
// read what it wrote.
// The editor's "%d fields / %d bytes" is the structure as edited: the record
// size of the table Save As makes from the rows, for a plain and a later
// FoxPro structure (memos of 4 bytes, hidden null flags), and 0 without rows.
TEST_F(ToolsTest, StructureEditorCountsTheRowsAsEdited) {
  // Builds a row with no decimals, optionally nullable.
  auto field = [](std::string name, std::string type, int32_t length, bool nullable = false) {
    TStructRow r{std::move(name), std::move(type), length, 0, ""};
    r.Nullable = nullable;
    return r;
  };
  struct Case {
    const char* name;
    bool later;
    std::vector<TStructRow> rows;
  };
  const std::vector<Case> cases = {
      {"PLAINSZ.dbf", false, {field("NAME", "CHARACTER", 20), field("QTY", "NUMERIC", 6), field("NOTE", "MEMO", 10)}},
      {"LATERSZ.dbf", true,
       {field("NAME", "CHARACTER", 8, true), field("CODE", "VARCHAR", 12), field("TAG", "VARCHAR", 5, true),
        field("QTY", "INTEGER", 4, true), field("NOTE", "MEMO", 10)}},
  };
  // For the plain structure the size is 1 + 20 + 6 + 10 = 37: the deletion flag plus each field's
  // width, with the memo counted at its 10.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TStructureEditor editor;
    editor.TableType = tableaccess::kTypeFoxPro;
    editor.LaterFox = c.later;
    editor.Rows() = c.rows;
    const int32_t size = editor.RecordSize();
    EXPECT_EQ(editor.FieldCountText(), std::to_string(c.rows.size()) + " fields / " + std::to_string(size) + " bytes");
    // An empty source path with copy_data false makes an empty new table from the rows, whose
    // record size is then read back.
    const TSaveResult made = editor.SaveAs(std::string(), tableaccess::kTypeFoxPro, dir_ + c.name, false, no_progress_);
    ASSERT_TRUE(made.Ok) << made.Error;
    auto t = Table(c.name, tableaccess::ttTQFOX);
    t->Open();
    EXPECT_EQ(size, t->RecSize());
    t->Close();
    // A field more counts at once.
    editor.Rows().push_back(field("EXTRA", "CHARACTER", 40));
    // Adding a 40-character row raises the count by exactly 40 at once, before any save.
    EXPECT_EQ(editor.RecordSize(), size + 40);
  }
  TStructureEditor empty;
  EXPECT_EQ(empty.FieldCountText(), "0 fields / 0 bytes");
}

TEST_F(ToolsTest, StructureEditorMakesLaterFoxProTables) {
  const std::string peer = "/usr/bin/python3 " + std::string(TABULIX_SOURCE_DIR) + "/tools/tests/peers/later_fox_types.py ";
  // Builds a later FoxPro table from the rows through Save As with no source.
  auto make = [&](const std::string& name, std::vector<TStructRow> rows) {
    TStructureEditor editor;
    editor.TableType = tableaccess::kTypeFoxPro;
    editor.LaterFox = true;
    editor.Rows() = std::move(rows);
    const TSaveResult made = editor.SaveAs(std::string(), tableaccess::kTypeFoxPro, dir_ + name, false, no_progress_);
    EXPECT_TRUE(made.Ok) << made.Error;
  };
  auto field = [](std::string name, std::string type, int32_t length, bool nullable = false) {
    TStructRow r{std::move(name), std::move(type), length, 0, ""};
    r.Nullable = nullable;
    return r;
  };

  // 0x30: nullable fields first (python3-dbf's null bits), then the others.
  TStructRow rate = field("RATE", "DOUBLE", 8);
  rate.Decimals = 3;
  // The three nullable fields come first, so their null bits line up with the order the reader
  // expects.
  make("PLAIN.dbf", {field("NAME", "CHARACTER", 8, true), field("QTY", "INTEGER", 4, true),
                     field("WHEN", "DATETIME", 8, true), field("PRICE", "CURRENCY", 8), rate, field("NOTE", "MEMO", 10)});
  // Per field, the reader prints name, letter, width, flags, next value and step. The nullable
  // fields show 02, the memo is 4 bytes, and the hidden _NullFlags field comes last.
  EXPECT_EQ(shell::testing::RunCommand(peer + "header '" + dir_ + "PLAIN.dbf'"),
            "30\nNAME C 8 02 0 0\nQTY I 4 02 0 0\nWHEN T 8 02 0 0\nPRICE Y 8 00 0 0\nRATE B 8 00 0 0\n"
            "NOTE M 4 00 0 0\n_NullFlags 0 1 05 0 0\n");
  {
    std::ifstream in(dir_ + "PLAIN.dbf", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t header = static_cast<unsigned char>(bytes.at(8)) | static_cast<unsigned char>(bytes.at(9)) << 8;
    // 32-byte file header, 7 descriptors of 32 bytes (six fields plus _NullFlags), the byte that
    // ends the field list, and the 263-byte area.
    EXPECT_EQ(header, 32u + 7 * 32 + 1 + 263);
    // RATE is the fifth descriptor; byte 17 of a descriptor holds its decimals, here 3.
    EXPECT_EQ(static_cast<unsigned char>(bytes.at(32 + 4 * 32 + 17)), 3);  // RATE's decimals
  }
  // The reader appends one record with values and one with nulls in the nullable fields.
  ASSERT_EQ(shell::testing::RunCommand(peer + "append '" + dir_ + "PLAIN.dbf' Smith 42 '2024-02-29 13:45:10' 12.3456 0.125 memo"), "");
  ASSERT_EQ(shell::testing::RunCommand(peer + "append '" + dir_ + "PLAIN.dbf' '<null>' '<null>' '<null>' 1 -2.5 ''"), "");
  {
    auto t = Table("PLAIN.dbf", tableaccess::ttTQFOX);
    t->Open();
    EXPECT_EQ(t->FieldCount(), 6);
    t->First();
    EXPECT_EQ(t->FieldByName("NAME")->AsString(), "Smith");
    EXPECT_EQ(t->FieldByName("QTY")->AsInteger(), 42);
    // WHEN holds a value here; the reader's dump below shows which one.
    EXPECT_FALSE(t->FieldByName("WHEN")->IsNull());  // its value: python3-dbf reads it below
    EXPECT_DOUBLE_EQ(t->FieldByName("PRICE")->AsFloat(), 12.3456);
    EXPECT_DOUBLE_EQ(t->EvalNumeric("RATE"), 0.125);
    t->Next();
    EXPECT_TRUE(t->FieldByName("NAME")->IsNull());
    EXPECT_TRUE(t->FieldByName("QTY")->IsNull());
    EXPECT_TRUE(t->FieldByName("WHEN")->IsNull());
    // Written here: a value clears the null bit, no value sets it.
    t->Edit();
    t->FieldByName("QTY")->SetAsInteger(7);
    t->Post();
    t->First();
    t->Edit();
    t->FieldByName("NAME")->Clear();
    t->Post();
    t->Close();
  }
  // NAME cleared by this engine now reads as null to the reader, and the QTY written here is 7.
  EXPECT_EQ(shell::testing::RunCommand(peer + "dump '" + dir_ + "PLAIN.dbf'"),
            "<null>|42|2024-02-29 13:45:10|12.3456|0.12|memo\n<null>|7|<null>|1.0000|-2.50|\n");

  // 0x31: an autoincrement field, numbered from its next value by its step.
  TStructRow id = field("ID", "INTEGER", 4);
  id.AutoIncrement = true;
  id.NextValue = 100;
  id.Step = 5;
  // ID is numbered from 100 by steps of 5, which gives signature 31 and flags 0c on ID.
  make("NUMBERED.dbf", {id, field("NAME", "CHARACTER", 8)});
  EXPECT_EQ(shell::testing::RunCommand(peer + "header '" + dir_ + "NUMBERED.dbf'"),
            "31\nID I 4 0c 100 5\nNAME C 8 00 0 0\n");
  {
    auto t = Table("NUMBERED.dbf", tableaccess::ttTQFOX);
    t->Open();
    for (const char* name : {"first", "second"}) {
      t->Append();
      t->FieldByName("NAME")->SetAsString(name);
      t->Post();
    }
    t->Close();
  }
  // Two appends take 100 and 105, and the header's next value moves to 110.
  EXPECT_EQ(shell::testing::RunCommand(peer + "dump '" + dir_ + "NUMBERED.dbf'"), "100|first\n105|second\n");
  EXPECT_EQ(shell::testing::RunCommand(peer + "header '" + dir_ + "NUMBERED.dbf'"),
            "31\nID I 4 0c 110 5\nNAME C 8 00 0 0\n");

  // 0x32: VARCHAR and VARBINARY fields take their length bits first, then a
  // nullable field its null bit; a BLOB (W) has a 4-byte reference.
  make("VARYING.dbf", {field("CODE", "VARCHAR", 10), field("BYTES", "VARBINARY", 6, true),
                       field("DATA", "BLOB (W)", 10)});
  EXPECT_EQ(shell::testing::RunCommand(peer + "header '" + dir_ + "VARYING.dbf'"),
            "32\nCODE V 10 00 0 0\nBYTES Q 6 02 0 0\nDATA W 4 00 0 0\n_NullFlags 0 1 05 0 0\n");
  {
    auto t = Table("VARYING.dbf", tableaccess::ttTQFOX);
    t->Open();
    t->Append();
    t->FieldByName("CODE")->SetAsString("ab c");
    t->Post();
    t->First();
    // A VARCHAR keeps its trailing characters as written, without padding, as the "|" appended in
    // the expression shows.
    EXPECT_EQ(t->FieldByName("CODE")->AsString(), "ab c");
    EXPECT_EQ(t->EvalString("CODE + '|'"), "ab c|");
    t->Close();
  }
}

// A later FoxPro table with INTEGER, autoincrement, VARCHAR and VARBINARY
// fields is restructured (it was refused): the values, their lengths and
// nulls, the autoincrement numbers and the next value stay; a new
// autoincrement field numbers the records; python3-dbf reads the result.
TEST_F(ToolsTest, RestructureALaterFoxProTableWithItsOwnTypes) {
  const std::string peer = "/usr/bin/python3 " + std::string(TABULIX_SOURCE_DIR) + "/tools/tests/peers/later_fox_types.py ";
  {
    TStructureEditor editor;
    editor.TableType = tableaccess::kTypeFoxPro;
    editor.LaterFox = true;
    TStructRow id{"ID", "INTEGER", 4, 0, ""};
    id.AutoIncrement = true;
    id.NextValue = 10;
    id.Step = 10;
    TStructRow name{"NAME", "VARCHAR", 10, 0, ""};
    name.Nullable = true;
    editor.Rows() = {id, name, {"AMT", "NUMERIC", 8, 2, ""}, {"RAW", "VARBINARY", 4, 0, ""}};
    const TSaveResult made = editor.SaveAs(std::string(), tableaccess::kTypeFoxPro, dir_ + "VAR.dbf", false, no_progress_);
    ASSERT_TRUE(made.Ok) << made.Error;
    auto t = Table("VAR.dbf", tableaccess::ttTQFOX);
    t->Open();
    // The second record's NAME is cleared, which makes it null.
    const char* names[] = {"ab", nullptr, "0123456789"};
    for (int i = 0; i < 3; ++i) {
      t->Append();
      if (names[i]) t->FieldByName("NAME")->SetAsString(names[i]);
      else t->FieldByName("NAME")->Clear();
      t->FieldByName("AMT")->SetAsFloat(1.5 * (i + 1));
      t->FieldByName("RAW")->SetAsString(i == 0 ? "x" : "wxyz");
      t->Post();
    }
    t->Close();
  }
  TStructureEditor editor;
  {
    auto t = Table("VAR.dbf", tableaccess::ttTQFOX);
    t->Open();
    editor.LoadFrom(*t);
    t->Close();
  }
  ASSERT_TRUE(editor.LaterFox);
  auto& rows = editor.Rows();
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].TypeName, "INTEGER");
  EXPECT_TRUE(rows[0].AutoIncrement);
  // Three appends from 10 by 10 took 10, 20 and 30, so the next value loaded is 40.
  EXPECT_EQ(rows[0].NextValue, 40);
  EXPECT_EQ(rows[0].Step, 10);
  EXPECT_EQ(rows[1].TypeName, "VARCHAR");
  EXPECT_TRUE(rows[1].Nullable);
  EXPECT_EQ(rows[3].TypeName, "VARBINARY");
  rows[1].Length = 20;                            // a wider VARCHAR keeps the values and their lengths
  rows[2].TypeName = "CURRENCY";                  // a number becomes a currency
  // ApplyTypeRules gives CURRENCY its fixed size of 8, as the header below shows.
  ApplyTypeRules(rows[2]);
  TStructRow serial{"SERIAL", "INTEGER", 4, 0, ""};  // numbers the records
  serial.AutoIncrement = true;
  // The new SERIAL numbers the copied records 1, 2 and 3, leaving its next value at 4.
  serial.NextValue = 1;
  rows.push_back(serial);
  rows.push_back({"TEXT", "CHARACTER", 12, 0, ""});
  rows.back().Origin = "NAME";                    // the VARCHAR's values as text
  const TSaveResult saved = editor.SaveInPlace(dir_ + "VAR.dbf", no_progress_);
  ASSERT_TRUE(saved.Ok) << saved.Error;
  EXPECT_EQ(saved.Records, 3);
  EXPECT_EQ(shell::testing::RunCommand(peer + "header '" + dir_ + "VAR.dbf'"),
            "32\nID I 4 0c 40 10\nNAME V 20 02 0 0\nAMT Y 8 00 0 0\nRAW Q 4 00 0 0\nSERIAL I 4 0c 4 1\n"
            "TEXT C 12 00 0 0\n_NullFlags 0 1 05 0 0\n");
  auto t = Table("VAR.dbf", tableaccess::ttTQFOX);
  t->Open();
  // TEXT takes NAME's values; the null in record 2 becomes an empty text.
  const std::vector<std::string> expected = {"10|ab|1.5|x|1|ab", "20|<null>|3|wxyz|2|", "30|0123456789|4.5|wxyz|3|0123456789"};
  t->First();
  for (const std::string& want : expected) {
    std::string text = t->FieldByName("TEXT")->AsString();
    while (!text.empty() && text.back() == ' ') text.pop_back();
    char amount[32];
    std::snprintf(amount, sizeof amount, "%g", t->FieldByName("AMT")->AsFloat());
    const std::string got =
        t->FieldByName("ID")->AsString() + "|" +
        (t->FieldByName("NAME")->IsNull() ? std::string("<null>") : t->FieldByName("NAME")->AsString()) + "|" + amount +
        "|" + t->FieldByName("RAW")->AsString() + "|" + t->FieldByName("SERIAL")->AsString() + "|" + text;
    EXPECT_EQ(got, want);
    t->Next();
  }
  // Appending goes on from the kept next value.
  t->Append();
  t->Post();
  t->Close();
  // An append after the save takes 40, so ID's next value becomes 50.
  EXPECT_EQ(shell::testing::RunCommand(peer + "header '" + dir_ + "VAR.dbf'").substr(0, 20), "32\nID I 4 0c 50 10\nN");
}

// A table python3-dbf made (signature 0x30) given an autoincrement field in
// the structure editor becomes one of 0x31 that python3-dbf reads with the
// numbers the records took.
TEST_F(ToolsTest, PythonDbfTableTakesAnAutoincrementField) {
  const std::string table = dir_ + "LATER.dbf";
  const std::string nulls = "/usr/bin/python3 " + std::string(TABULIX_SOURCE_DIR) + "/tools/tests/peers/later_fox_nulls.py ";
  const std::string types = "/usr/bin/python3 " + std::string(TABULIX_SOURCE_DIR) + "/tools/tests/peers/later_fox_types.py ";
  ASSERT_EQ(shell::testing::RunCommand(nulls + "make '" + table + "'"), "");
  TStructureEditor editor;
  {
    auto t = Table("LATER.dbf", tableaccess::ttTQFOX);
    t->Open();
    editor.LoadFrom(*t);
    t->Close();
  }
  TStructRow id{"ID", "INTEGER", 4, 0, ""};
  id.AutoIncrement = true;
  id.NextValue = 1;
  id.Step = 1;
  // Adding an autoincrement field to the 0x30 table turns it into a 0x31 table.
  editor.Rows().push_back(id);
  const TSaveResult saved = editor.SaveInPlace(table, no_progress_);
  ASSERT_TRUE(saved.Ok) << saved.Error;
  EXPECT_EQ(shell::testing::RunCommand(types + "dump '" + table + "'"),
            "<null>|<null>|<null>|first|memo one|1\nSmith|12.50|True|second|memo two|2\n");
  const std::string header = shell::testing::RunCommand(types + "header '" + table + "'");
  EXPECT_EQ(header.substr(0, 3), "31\n");
  // The two copied records took 1 and 2, so the next value is 3.
  EXPECT_NE(header.find("\nID I 4 0c 3 1\n"), std::string::npos) << header;
}

}  // namespace
}  // namespace tools

namespace tools {
namespace {

TEST_F(ToolsTest, IndexDialogEditRebuildsASingleOrderFile) {
  auto t = OpenSample(tableaccess::ttTQNTX, 20);  // name.ntx, a file of its own
  // name.ntx is a separate index file, registered as an extra index and made the active order.
  t->SetExtraIndexes({"name.ntx"});
  t->SetIndexName("name.ntx");
  shell::TExtraIndexInfoList extra(1);
  extra[0].FileName = "name.ntx";
  TCreateIndex dialog(*t);
  dialog.Setup(TIndexMode::Edit, "", extra);
  // A single-order file cannot become compound, and the dialog offers neither that nor its
  // own-expression choice.
  EXPECT_FALSE(dialog.Compound);
  EXPECT_FALSE(dialog.CompoundAllowed);
  EXPECT_FALSE(dialog.RollYourOwnOffered);
  EXPECT_EQ(dialog.Expression, "NAME");
  dialog.Expression = "QTY";
  TCreateIndex::TOutcome out = dialog.Update();
  ASSERT_TRUE(out.Ok) << out.Message;
  t->SetIndexName("name.ntx");
  EXPECT_EQ(t->IndexKey(), "QTY");
  t->First();
  // QTY rises with the record number (7i-20), so ascending order puts record 1's value, -13,
  // first.
  EXPECT_EQ(t->FieldByName("QTY")->AsInteger(), Sample(1).qty);  // the smallest QTY first
}

TEST_F(ToolsTest, CalculateCancelStopsTheRun) {
  auto t = OpenSample(tableaccess::ttTQFOX, 400, false);
  TCalculate c(*t, nullptr);
  c.FieldText = "QTY";
  ASSERT_TRUE(c.QuickTest().Passed);
  // The run is asked to stop once two progress steps have passed.
  struct Cancelling : shell::Progress {
    int steps = 0;
    void Step(int64_t) override { ++steps; }
    bool Cancelled() override { return steps >= 2; }
  } progress;
  TScanResult r = c.Run(progress);
  EXPECT_TRUE(r.Cancelled);
  // A cancelled run keeps the partial totals of the records it had counted: more than none, fewer
  // than all.
  EXPECT_LT(c.Results().Count, 400);
  EXPECT_GT(c.Results().Count, 0);
}

}  // namespace
}  // namespace tools

namespace tools {
namespace {

TEST_F(ToolsTest, FastSearchOnALargeSharedTableReadsInParallel) {
  // 120,000 records: read by threads of their own while the index is built.
  const std::string path = dir_ + "BIG.DBF";
  // The generator writes 120,000 records; the table is opened shared, since exclusive is not set.
  bench::WriteBenchTable(path, 120000);
  TZorvanTable t;
  t.SetTableName(path);
  t.SetTableType(tableaccess::ttTQFOX);
  t.Open();
  TFastSearch search(t);
  TBuildResult built = search.Build(no_progress_);
  ASSERT_TRUE(built.Ok) << built.Message;
  EXPECT_EQ(built.Added, 120000);
  // The records with a word beginning "quinn" and one beginning "427", from
  // the generator's values.
  auto words_of = [](const bench::BenchRecord& r) {
    char amt[32];
    std::snprintf(amt, sizeof amt, "%.2f", r.amt);
    const std::string text = std::string(r.name) + " " + std::to_string(r.age) + " " + amt + " " + r.born + " " +
                             (r.ok ? "T" : "F") + " " + r.city;
    std::vector<std::string> words;
    std::string w;
    for (char c : text + " ") {
      if (std::isalnum(static_cast<unsigned char>(c))) {
        w += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      } else if (!w.empty()) {
        words.push_back(w);
        w.clear();
      }
    }
    return words;
  };
  std::vector<int32_t> want;
  for (uint32_t i = 0; i < 120000; ++i) {
    bool quinn = false, n427 = false;
    for (const std::string& w : words_of(bench::MakeRecord(i))) {
      // Matches are by word prefix: a record needs a word starting "quinn" and a word starting
      // "427".
      quinn = quinn || w.rfind("quinn", 0) == 0;
      n427 = n427 || w.rfind("427", 0) == 0;
    }
    // The generator's index is 0-based, record numbers are 1-based.
    if (quinn && n427) want.push_back(static_cast<int32_t>(i + 1));
  }
  ASSERT_FALSE(want.empty());
  TSearchResult found = search.Search("quinn 427", no_progress_);
  ASSERT_TRUE(found.Ok) << found.Message;
  EXPECT_EQ(found.Records, want);
  search.Fts().Close();
  t.Close();
}

// A build cancelled from its progress stops, whether the records are read by
// threads of their own (a shared open) or here beside the indexing thread (an
// exclusive one), and leaves no index behind.
TEST_F(ToolsTest, FastSearchBuildCancelledLeavesNoIndex) {
  const std::string path = dir_ + "BIG.DBF";
  bench::WriteBenchTable(path, 60000);
  // Asks to stop once two progress steps have passed.
  struct CancelAtSecondStep : shell::Progress {
    int steps = 0;
    void Step(int64_t) override { ++steps; }
    bool Cancelled() override { return steps >= 2; }
  };
  for (bool exclusive : {false, true}) {
    SCOPED_TRACE(exclusive ? "exclusive" : "shared");
    TZorvanTable t;
    t.SetTableName(path);
    t.SetTableType(tableaccess::ttTQFOX);
    t.SetExclusive(exclusive);
    t.Open();
    TFastSearch search(t);
    CancelAtSecondStep progress;
    const TBuildResult built = search.Build(progress);
    EXPECT_TRUE(built.Cancelled);
    EXPECT_FALSE(built.Ok);
    EXPECT_EQ(built.Message, "The index was not built: cancelled.");
    // Exactly two steps: the build stops at the first check after the cancel was asked for.
    EXPECT_EQ(progress.steps, 2);
    // A cancelled build removes what it had written, so no index file remains.
    EXPECT_FALSE(search.IndexExists());
    t.Close();
  }
}

}  // namespace
}  // namespace tools

namespace tools {
namespace {

// A progress that asks to stop at its `at`-th step of phase `phase` (1: the
// records are found, 2: they are written) and records what it was told.
struct CancelAt : shell::Progress {
  // Phase 1 is finding the records, phase 2 writing them; Start numbers the phases as they begin.
  int phase_to_cancel;
  int at;
  int phase = 0;
  int steps = 0;
  std::vector<int64_t> ranges;
  CancelAt(int p, int a) : phase_to_cancel(p), at(a) {}
  // Each Start begins a new phase, resets the step count, and records the gauge maximum it was
  // given.
  void Start(int64_t, int64_t max, const std::string&) override {
    ++phase;
    steps = 0;
    ranges.push_back(max);
  }
  void Step(int64_t) override { ++steps; }
  // The request is raised only in the chosen phase, once `at` steps have passed.
  bool Cancelled() override { return phase == phase_to_cancel && steps >= at; }
};

class ToolsCancelTest : public ToolsTest {
 protected:
  // Two hundred thousand records, so a run is still far from done when it is cancelled a few steps
  // in.
  static constexpr int kRecords = 200000;
  std::string MakeBig() {
    const std::string path = dir_ + "BIG.DBF";
    bench::WriteBenchTable(path, kRecords);
    return path;
  }
  std::unique_ptr<TZorvanTable> OpenBig() {
    auto t = Table("BIG.DBF", tableaccess::ttTQFOX);
    t->SetExclusive(true);
    t->Open();
    return t;
  }
  // The records on disk (a fresh open) for which `pred` holds.
  int CountOnDisk(const std::function<bool(TZorvanTable&)>& pred) {
    auto t = Table("BIG.DBF", tableaccess::ttTQFOX);
    t->Open();
    const int n = static_cast<int>(Where(*t, pred).size());
    t->Close();
    return n;
  }
};

TEST_F(ToolsCancelTest, UpdateCancelledWhileWritingReportsTheRecordsWritten) {
  struct Case {
    std::string for_text;  // with a FOR the optimiser finds the records
    int phase;
    int at;
  } cases[] = {{"", 2, 3}, {"AGE >= 0", 2, 5}, {"", 1, 2}, {"AGE >= 0", 1, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.for_text + " phase " + std::to_string(c.phase));
    MakeBig();
    auto t = OpenBig();
    TUpdateFor u(*t);
    u.BuildRows();
    int city = -1;
    // The row index of CITY is looked up by name, since the bench table's field order is not fixed
    // in this test.
    for (size_t i = 0; i < u.Rows().size(); ++i) {
      if (u.Rows()[i].FieldName == "CITY") city = static_cast<int>(i);
    }
    ASSERT_GE(city, 0);
    u.Rows()[city].Expression = "\"Updated\"";
    u.SetChosen(city, true);
    u.ForText = c.for_text;
    ASSERT_TRUE(u.QuickTest().Passed);
    CancelAt progress(c.phase, c.at);
    const TScanResult r = u.Run(progress);
    t->Close();
    EXPECT_TRUE(r.Cancelled);
    EXPECT_FALSE(r.Failed) << r.Error;
    const int on_disk = CountOnDisk([](TZorvanTable& x) { return x.GetTrimString("CITY") == "Updated"; });
    // The message reports exactly the records found updated on disk, not the records found in
    // phase 1.
    EXPECT_EQ(TUpdateFor::RunMessage(r), "SUCCESS: " + std::to_string(on_disk) + " records have been updated.");
    EXPECT_EQ(r.Passed, on_disk);
    if (c.phase == 1) {
      // Cancelled while finding, nothing is written.
      EXPECT_EQ(on_disk, 0);
    } else {
      // The write phase has a gauge of its own over the records found.
      ASSERT_EQ(progress.ranges.size(), 2u);
      // The write phase's gauge runs over the records found, here all of them.
      EXPECT_EQ(progress.ranges[1], kRecords);
      EXPECT_GT(on_disk, 0);
      EXPECT_LT(on_disk, kRecords);
    }
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
}

TEST_F(ToolsCancelTest, DeleteAndRecallCancelledWhileWritingReportTheRecordsChanged) {
  MakeBig();
  for (TDeleteAction action : {TDeleteAction::Delete, TDeleteAction::Recall}) {
    for (int phase : {2, 1}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(action)) + " phase " + std::to_string(phase));
      // The deleted count is taken again each time, since the previous action and phase changed
      // it.
      const int before = CountOnDisk([](TZorvanTable& x) { return x.Deleted(); });
      auto t = OpenBig();
      TDeleteFor d(*t, nullptr);
      d.Action = action;
      d.ForText = "AGE < 90";
      ASSERT_TRUE(d.QuickTest().Passed);
      CancelAt progress(phase, 4);
      const TScanResult r = d.Run(progress);
      t->Close();
      EXPECT_TRUE(r.Cancelled);
      const int after = CountOnDisk([](TZorvanTable& x) { return x.Deleted(); });
      // DELETE adds deleted records and RECALL removes them, so the change is taken in the
      // matching direction.
      const int changed = action == TDeleteAction::Delete ? after - before : before - after;
      EXPECT_EQ(d.RunMessage(r), std::to_string(changed) + " records have been " +
                                     (action == TDeleteAction::Delete ? "DELETED." : "RECALLED."));
      if (phase == 1) EXPECT_EQ(changed, 0);
      else EXPECT_GT(changed, 0);
    }
  }
}

}  // namespace
}  // namespace tools
