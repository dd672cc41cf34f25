// Edge cases of positions, counts, end-of-table reads, index creation, locks
// and exclusive-only operations.
#include <gtest/gtest.h>

#include <fstream>
#include <tuple>

#include "dataset/data_source.h"
#include "rtl/strings.h"

#include "rtl/format_settings.h"
#include "table_fixture.h"
#include "tableaccess/engine_backend.h"
#include "tableaccess/zorvan_table.h"

namespace tableaccess::testing {
namespace {

class EdgeTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // When the base fixture's SetUp has already failed fatally, the copies below are skipped so
    // they add no errors of their own.
    if (HasFatalFailure()) return;
    dir_.CopyFixture("CUSTNTX");
    dir_.CopyFixture("CUSTCDX");
    dir_.CopyFixture("PLAIN");
  }
};

// Reads the whitespace-separated integers of a fixture file in order and stops at the first token
// that is not an integer. A file that cannot be opened gives an empty vector.
std::vector<int32_t> ReadOrder(const std::string& file) {
  std::ifstream in(FixtureDir() + "/" + file);
  std::vector<int32_t> order;
  for (int32_t n; in >> n;) order.push_back(n);
  return order;
}

// In this fixture's IDDESC order, position k holds physical record 301 - k for both checks here:
// First then MoveBy(9) is position 10, which is record 291, and SetRecNo(300) on the dataset
// reaches record 1. The engine's RecNo stays physical, while the dataset's RecNo counts positions
// in the tag order. With an NTX extra index, the dataset's RecNo reports the physical number
// instead.
TEST_F(EdgeTest, DatasetRecordNumberIsThePositionInATagOrder) {
  auto fox = Open("CUSTCDX", ttTQFOX);
  fox->SetIndexName("IDDESC");
  fox->First();
  fox->MoveBy(9);
  EXPECT_EQ(fox->RecNo(), 291);                       // physical
  db::TDataSet& fox_dataset = *fox;
  EXPECT_EQ(fox_dataset.RecNo(), 10);  // position in the order
  fox_dataset.SetRecNo(300);
  EXPECT_EQ(fox->RecNo(), 1);
  EXPECT_EQ(fox_dataset.RecNo(), 300);
  auto ntx = Open("CUSTNTX", ttTQNTX);
  ntx->SetExtraIndexes({"CNIDDESC.ntx"});
  ntx->First();
  ntx->MoveBy(9);
  EXPECT_EQ(static_cast<db::TDataSet&>(*ntx).RecNo(), 291);  // NTX: the physical number
}

// Skip(1) past GoBottom in speed mode sets Eof. Leaving speed mode syncs the dataset to the
// engine. Under the default EOF action the dataset stays on the last record (ID 75). Under eaEOF
// it lands on a blank record whose ID reads as null.
TEST_F(EdgeTest, EndOfTableReadFollowsEofAction) {
  auto t = Open("PLAIN", ttTQFOX);
  t->SetSpeedMode(true);
  t->GoBottom();
  t->Skip(1);
  EXPECT_NE(t->Eof(), 0);
  t->SetSpeedMode(false);  // moves the dataset to the engine's position: the last record
  EXPECT_EQ(t->FieldByName("ID")->AsInteger(), 75);
  t->SetEOFAction(eaEOF);
  t->SetSpeedMode(true);
  t->GoBottom();
  t->Skip(1);
  t->SetSpeedMode(false);
  EXPECT_TRUE(t->FieldByName("ID")->IsNull());  // the blank record past the end
}

// Building an index with no condition keeps the current record (50). Building one with the
// condition ACTIVE moves to the top of the new order, whose first record comes from the fixture's
// CNACTIVE.order.
TEST_F(EdgeTest, IndexWithConditionGoesToTheTopWithoutStaysPut) {
  auto t = Open("CUSTNTX", ttTQNTX, true);
  t->SetRecNo(50);
  t->Index(dir_.Path() + "byage.ntx", "AGE", 0, false, "");
  EXPECT_EQ(t->RecNo(), 50);
  t->Index(dir_.Path() + "active.ntx", "NAME", 0, false, "ACTIVE");
  std::vector<int32_t> expected = ReadOrder("CNACTIVE.order");
  EXPECT_EQ(t->RecNo(), expected.front());
  EXPECT_THROW(t->Index("", "NAME", 0, false, ""), EZorvanError);
  try {
    t->Index(dir_.Path() + "bad.ntx", "NAME +* 3", 0, false, "");
    // Reached only when the bad expression was accepted without an exception.
    ADD_FAILURE();
  } catch (const EZorvanError& e) {
    // The error text quotes the rejected expression in brackets.
    EXPECT_STREQ(e.what(), "Invalid index expression [NAME +* 3]");
  }
}

// DBRlockList(i) gives the i-th locked record in locking order and 0 past the end of the list.
// After Unlock(0), slot 0 reads 0, so no locks are listed.
TEST_F(EdgeTest, LockListAndExclusiveOperations) {
  auto t = Open("PLAIN", ttTQFOX);
  ASSERT_TRUE(t->Rlock(3));
  ASSERT_TRUE(t->Rlock(9));
  EXPECT_EQ(t->LockCount(), 2);
  EXPECT_EQ(t->DBRlockList(0), 3);
  EXPECT_EQ(t->DBRlockList(1), 9);
  EXPECT_EQ(t->DBRlockList(5), 0);
  t->Unlock(0);
  EXPECT_EQ(t->DBRlockList(0), 0);
  try {
    t->Pack();
    ADD_FAILURE();
  } catch (const EZorvanError& e) {
    EXPECT_STREQ(e.what(), "Table must be opened in Exclusive mode to perform this operation");
  }
  // Once the table is closed, SetOrder raises, while Bof and RecCount return 0 instead of raising.
  t->Close();
  EXPECT_THROW(t->SetOrder(1), EZorvanError);
  EXPECT_EQ(t->Bof(), 0);
  EXPECT_EQ(t->RecCount(), 0);
  // Pack needs the exclusive open. It drops the 8 deleted records, 75 - 8 = 67, and Zap then
  // removes every remaining record.
  auto x = Open("PLAIN", ttTQFOX, true);
  x->Pack();
  EXPECT_EQ(x->RecCount(), 67);  // the 8 deleted records are gone
  x->Zap();
  EXPECT_EQ(x->RecCount(), 0);
  EXPECT_TRUE(x->IsEmpty());
}

}  // namespace
}  // namespace tableaccess::testing

namespace tableaccess::testing {
namespace {

// A data link that reads the ID of each buffered row by switching its active record over the
// window.
class GridLink : public db::TDataLink {
 public:
  std::vector<int32_t> Rows(TZorvanTable& t) {
    std::vector<int32_t> ids;
    int kept = ActiveRecord();
    for (int i = 0; i < RecordCount(); ++i) {
      SetActiveRecord(i);
      ids.push_back(t.FieldByName("ID")->AsInteger());
    }
    // Restoring the active record keeps the dataset's current row what it was before Rows ran, so
    // later field reads in the test are unaffected.
    SetActiveRecord(kept);
    return ids;
  }
};

// Record 1 is last in IDDESC, so the 20-row window fills backwards with the 19 records before it.
// After First, the window spans IDs 300 down to 281. MoveBy(25) reaches position 26, which is ID
// 301 - 26 = 275. Posting an edit there must leave the window where it was.
TEST_F(EdgeTest, GridWindowScrollsAndEditsInIndexOrder) {
  auto t = Open("CUSTCDX", ttTQFOX);
  t->SetIndexName("IDDESC");  // stays on record 1, the last in this order
  db::TDataSource source;
  source.SetDataSet(t.get());
  GridLink grid;
  grid.SetBufferCount(20);
  grid.SetDataSource(&source);
  std::vector<int32_t> rows = grid.Rows(*t);
  ASSERT_EQ(rows.size(), 20u);  // the window fills with the records before it
  EXPECT_EQ(rows.back(), 1);
  EXPECT_EQ(rows[static_cast<size_t>(grid.ActiveRecord())], 1);
  t->First();
  rows = grid.Rows(*t);
  ASSERT_EQ(rows.size(), 20u);
  EXPECT_EQ(rows.front(), 300);
  EXPECT_EQ(rows.back(), 281);
  t->MoveBy(25);
  EXPECT_EQ(t->FieldByName("ID")->AsInteger(), 275);
  rows = grid.Rows(*t);
  EXPECT_EQ(rows[static_cast<size_t>(grid.ActiveRecord())], 275);
  t->Edit();
  t->FieldByName("NAME")->SetAsString("Edited In Grid");
  t->Post();
  EXPECT_EQ(t->FieldByName("ID")->AsInteger(), 275);
  EXPECT_EQ(grid.Rows(*t), rows);  // the window did not move
  t->MoveBy(-3);
  EXPECT_EQ(t->FieldByName("ID")->AsInteger(), 278);
  // A grid asks for the position between moves; the moves stay right.
  for (int i = 0; i < 30; ++i) {
    // ID 278 sits at position 300 - 278 + 1 = 23, and each Next adds one. After 30 moves the ID is
    // 278 - 30 = 248.
    EXPECT_EQ(static_cast<db::TDataSet&>(*t).RecNo(), 300 - 278 + 1 + i);
    t->Next();
  }
  EXPECT_EQ(t->FieldByName("ID")->AsInteger(), 248);
  t->SetRecNo(275);
  EXPECT_EQ(t->FieldByName("NAME")->AsString(), "Edited In Grid");
}

}  // namespace
}  // namespace tableaccess::testing

namespace tableaccess::testing {
namespace {

// Fields are defined before Open, so the table has exactly these five: three data fields, one
// calculated field and one lookup field.
TEST_F(EdgeTest, CalculatedAndLookupFieldsOverTables) {
  // Lookup source: the same customers, keyed by ID.
  auto names = Open("PLAIN", ttTQFOX);
  TZorvanTable t;
  t.SetDatabaseName(dir_.Path());
  t.SetTableName("CUSTNTX");
  t.SetTableType(ttTQNTX);
  for (auto [name, type, size] : {std::tuple{"ID", db::ftFloat, 0}, std::tuple{"NAME", db::ftString, 25},
                                  std::tuple{"AGE", db::ftSmallint, 0}}) {
    db::TField* f = t.AddField(db::CreateFieldOfType(type, size));
    f->SetFieldName(name);
  }
  db::TField* label = t.AddField(db::CreateFieldOfType(db::ftString, 40));
  label->SetFieldName("LABEL");
  label->SetFieldKind(db::fkCalculated);
  db::TField* plain_name = t.AddField(db::CreateFieldOfType(db::ftString, 25));
  plain_name->SetFieldName("PLAINNAME");
  plain_name->SetFieldKind(db::fkLookup);
  // The lookup matches this table's ID to the ID field of `names` and returns that record's NAME.
  plain_name->SetLookupDataSet(names.get());
  plain_name->SetKeyFields("ID");
  plain_name->SetLookupKeyFields("ID");
  plain_name->SetLookupResultField("NAME");
  // Runs for each record read and rebuilds LABEL as "NAME (AGE)" from the current field values.
  t.OnCalcFields = [](db::TDataSet& d) {
    d.FieldByName("LABEL")->SetAsString(d.FieldByName("NAME")->AsString() + " (" +
                                        d.FieldByName("AGE")->AsString() + ")");
  };
  t.Open();
  EXPECT_EQ(t.FieldCount(), 5);
  std::vector<CsvRow> rows = ReadCsv(FixtureDir() + "/CUSTNTX.csv");
  std::vector<CsvRow> plain = ReadCsv(FixtureDir() + "/PLAIN.csv");
  names->SetRecNo(30);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    std::string name = rtl::TrimRight(rows[static_cast<size_t>(i)].at("NAME"));
    EXPECT_EQ(t.FieldByName("LABEL")->AsString(), name + " (" + rows[static_cast<size_t>(i)].at("AGE") + ")");
    // The lookup matches by ID, so comparing row i with row i holds only as long as the two CSV
    // fixtures list the same IDs in the same order.
    EXPECT_EQ(t.FieldByName("PLAINNAME")->AsString(), rtl::TrimRight(plain[static_cast<size_t>(i)].at("NAME")));
    t.Next();
  }
  // Resolving the lookups must not move the source table off record 30.
  EXPECT_EQ(names->RecNo(), 30);  // the lookups left the source where it was
  t.Edit();
  t.FieldByName("AGE")->SetAsInteger(99);
  // LABEL is recalculated during the edit, before any Post. Cancel then discards the change to
  // AGE.
  EXPECT_NE(t.FieldByName("LABEL")->AsString().find("(99)"), std::string::npos);
  t.Cancel();
}

}  // namespace
}  // namespace tableaccess::testing
