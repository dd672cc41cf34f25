// Tables the tests create, in every flavour: definition, typed values in and
// out, memos, an index and a seek, and the environment refreshing open tables.
#include <gtest/gtest.h>

#include "rtl/date_time.h"
#include "rtl/format_settings.h"
#include "table_fixture.h"
#include "tableaccess/engine_backend.h"
#include "tableaccess/zorvan_env.h"
#include "tableaccess/zorvan_table.h"

namespace tableaccess::testing {
namespace {

// Adds nothing to EngineTest; the tests create their own tables in its directory.
class FlavourTest : public EngineTest {};

TEST_F(FlavourTest, CreateFillReopenAndSeek) {
  struct Case {
    TZorvanTableType type;
    const char* file;
    const char* index;
  } cases[] = {{ttTQNTX, "clip.dbf", "clipname.ntx"},
               {ttTQFOX, "fox.dbf", ""},
               {ttTQQTX, "quenta.dbf", ""},
               {ttTQQTX_DBT, "quentad.dbf", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TZorvanTable t;
    t.SetDatabaseName(dir_.Path());
    t.SetTableType(c.type);
    // The last argument matches the six CreateField calls that follow; the cities table in the
    // index tests passes 1 for its single field.
    ASSERT_TRUE(t.CreateNew(c.file, TZorvanTable::DriverCode(c.type), 6));
    t.CreateField("NAME", "C", 15, 0);
    t.CreateField("QTY", "N", 4, 0);
    t.CreateField("PRICE", "N", 9, 2);
    t.CreateField("SOLD", "D", 8, 0);
    t.CreateField("PAID", "L", 1, 0);
    t.CreateField("NOTE", "M", 10, 0);
    ASSERT_TRUE(t.CreateExec());
    // CreateExec only writes the definition, so the table still has to be named and opened before
    // records can be appended.
    t.SetTableName(c.file);
    t.SetExclusive(true);
    t.Open();
    const char* names[] = {"pear", "apple", "quince"};
    for (int i = 0; i < 3; ++i) {
      t.Append();
      t.FieldByName("NAME")->SetAsString(names[i]);
      t.FieldByName("QTY")->SetAsInteger(i * 10);
      t.FieldByName("PRICE")->SetAsFloat(1.25 * (i + 1));
      t.FieldByName("SOLD")->SetAsDateTime(rtl::EncodeDate(2020 + i, 1 + i, 10 + i));
      t.FieldByName("PAID")->SetAsBoolean(i % 2 == 0);
      t.FieldByName("NOTE")->SetAsString(std::string("note ") + names[i] + std::string(1, '\0') + "tail");
      t.Post();
    }
    // Closing and reopening makes the checks below read from the files, not from buffers.
    t.Close();
    t.Open();
    EXPECT_EQ(t.RecordCount(), 3);
    int i = 0;
    for (t.First(); !t.Eof(); t.Next(), ++i) {
      EXPECT_EQ(t.FieldByName("NAME")->AsString(), names[i]);
      EXPECT_EQ(t.FieldByName("QTY")->AsInteger(), i * 10);
      EXPECT_DOUBLE_EQ(t.FieldByName("PRICE")->AsFloat(), 1.25 * (i + 1));
      EXPECT_EQ(t.FieldByName("SOLD")->AsDateTime(), rtl::EncodeDate(2020 + i, 1 + i, 10 + i));
      EXPECT_EQ(t.FieldByName("PAID")->AsBoolean(), i % 2 == 0);
      EXPECT_EQ(t.FieldByName("NOTE")->AsString(), std::string("note ") + names[i] + std::string(1, '\0') + "tail");
    }
    // Ordered by NAME the three rows become apple, pear, quince. First therefore shows "apple",
    // and the seek for "quince" lands on the third append, whose QTY is 2 * 10 = 20.
    if (*c.index != '\0') t.Index(c.index, "NAME", 0, false, "");
    else t.IndexTag("", "NAME", "NAME", 0, false, "");
    t.First();
    EXPECT_EQ(t.FieldByName("NAME")->AsString(), "apple");
    EXPECT_NE(t.Seek("quince"), 0);
    EXPECT_EQ(t.FieldByName("QTY")->AsInteger(), 20);
    // Seek returns 0 when no key matches.
    EXPECT_EQ(t.Seek("zzz"), 0);
  }
}

TEST_F(FlavourTest, EnvironmentRefreshesOpenTables) {
  dir_.CopyFixture("PLAIN");
  db::TDataModule module;
  auto* env = new TZorvanEnv(&module);
  auto* t = new TZorvanTable(&module);
  t->SetDatabaseName(dir_.Path());
  t->SetTableName("PLAIN");
  t->Open();
  int all = 0;
  for (t->First(); !t->Eof(); t->Next()) ++all;
  // The PLAIN fixture holds 75 records, 8 of them deleted. Once deleted records are hidden the
  // same walk sees 67, without reopening the table.
  env->SetDeleted(true);  // refreshes the open table
  int visible = 0;
  for (t->First(); !t->Eof(); t->Next()) {
    EXPECT_FALSE(t->Deleted());
    ++visible;
  }
  EXPECT_EQ(all, 75);
  EXPECT_EQ(visible, 67);
  env->SetDeleted(false);
}

}  // namespace
}  // namespace tableaccess::testing
