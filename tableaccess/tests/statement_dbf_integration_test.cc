// TStatementDbf, the statements' table, against TZorvanTable on the same
// files: every field of every record of the reference tables (Clipper with
// its DBT, FoxPro with its FPT and CDX, every FoxPro type of the python3-dbf
// table) reads the same in both; what it appends and edits reads back in
// TZorvanTable as written; an encrypted table without its password shows
// masked values and refuses changes; a damaged table's open says why.
#include <gtest/gtest.h>

#include <fstream>

#include "rtl/strings.h"
#include "table_fixture.h"
#include "tableaccess/engine_session.h"
#include "tableaccess/statement_dbf.h"
#include "tableaccess/zorvan_table.h"

namespace tableaccess::testing {
namespace {

// The environment variable, when set, overrides the test data folder fixed at build time.
std::string TestData(const std::string& name) {
  const char* env = std::getenv("TABULIX_TESTDATA_DIR");
  return std::string(env != nullptr ? env : TABULIX_TESTDATA_DIR) + "/" + name;
}

// The field's value as text, "<null>" for none (blobs: their bytes).
std::string ValueOf(db::TField* f) { return f->IsNull() ? std::string("<null>") : f->AsString(); }

// Copies the three fixtures and the ALLTYPES pair into the test folder. Write permission is added
// to the copies so that the append and edit tests can change them.
class StatementDbfTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    dir_.CopyFixture("CUSTCDX");
    dir_.CopyFixture("CUSTNTX");
    dir_.CopyFixture("PLAIN");
    for (const char* name : {"ALLTYPES.DBF", "ALLTYPES.FPT"}) {
      fs::copy_file(TestData(std::string("alltypes/") + name), dir_.Path() + name);
      fs::permissions(dir_.Path() + name, fs::perms::owner_write, fs::perm_options::add);
    }
  }

  // Builds an unopened TStatementDbf in this fixture's session_, for the file in the test folder.
  std::unique_ptr<TStatementDbf> Statement(const std::string& file, TZorvanTableType type) {
    auto table = std::make_unique<TStatementDbf>();
    table->SetEngineSession(&session_);
    table->SetFileName(dir_.Path() + file);
    table->SetTableType(type);
    return table;
  }

  // Every record of both datasets, field by field, in natural order.
  void ExpectSameRecords(db::TDataSet& expected, db::TDataSet& actual) {
    // The field counts must match before the fields are paired by position. A difference in record
    // count is reported, but the walk still goes on.
    ASSERT_EQ(expected.FieldCount(), actual.FieldCount());
    EXPECT_EQ(expected.RecordCount(), actual.RecordCount());
    int records = 0;
    expected.First();
    actual.First();
    // Both datasets are advanced together. actual ending early stops the test, and actual must
    // also be at Eof afterwards, so neither side has extra records. records > 0 keeps an empty
    // pair from passing.
    for (; !expected.Eof(); expected.Next(), actual.Next()) {
      ASSERT_FALSE(actual.Eof()) << "record " << records + 1;
      ++records;
      for (int i = 0; i < expected.FieldCount(); ++i) {
        db::TField* e = expected.Fields()[i];
        db::TField* a = actual.Fields()[i];
        ASSERT_EQ(e->FieldName(), a->FieldName());
        ASSERT_EQ(e->DataType(), a->DataType()) << e->FieldName();
        // Values are compared as text, with null shown as "<null>" so that null and empty text
        // differ.
        EXPECT_EQ(ValueOf(e), ValueOf(a)) << "record " << records << " field " << e->FieldName();
      }
    }
    EXPECT_TRUE(actual.Eof());
    EXPECT_GT(records, 0);
  }

  TEngineSession session_;
};

TEST_F(StatementDbfTest, EveryValueReadsAsInTheTableDataset) {
  struct Case {
    const char* file;
    TZorvanTableType type;
  };
  for (const Case& c : {Case{"CUSTCDX.dbf", ttTQFOX}, Case{"CUSTNTX.dbf", ttTQNTX}, Case{"PLAIN.dbf", ttTQFOX},
                        Case{"ALLTYPES.DBF", ttTQFOX}}) {
    SCOPED_TRACE(c.file);
    std::unique_ptr<TZorvanTable> reference = Open(c.file, c.type);
    std::unique_ptr<TStatementDbf> table = Statement(c.file, c.type);
    table->Open();
    ExpectSameRecords(*reference, *table);
    // The raw road sees the records the engine holds.
    EXPECT_TRUE(table->ReadsRaw());
    EXPECT_EQ(table->RecCount(), reference->RecCount());
    table->SetSpeedMode(true);
    table->GoTop();
    std::string raw = table->GetRecordBuffer();
    EXPECT_EQ(static_cast<int32_t>(raw.size()), table->RecSize());
    EXPECT_EQ(raw, RawRecord(dir_.Path() + c.file, 1));
    table->SetSpeedMode(false);
    table->Close();
    reference->Close();
  }
}

TEST_F(StatementDbfTest, IndexDefinitionsAndOrdersAreTheTableDatasets) {
  std::unique_ptr<TZorvanTable> reference = Open("CUSTCDX.dbf", ttTQFOX);
  std::unique_ptr<TStatementDbf> table = Statement("CUSTCDX.dbf", ttTQFOX);
  table->Open();
  const db::TIndexDefs& expected = reference->IndexDefs();
  const db::TIndexDefs& actual = table->IndexDefs();
  // The index definitions are paired by position. Selecting each one by name on both sides must
  // give the same key, and then the same records in that order.
  ASSERT_EQ(expected.Count(), actual.Count());
  ASSERT_GT(actual.Count(), 0);
  for (int i = 0; i < expected.Count(); ++i) {
    SCOPED_TRACE(expected[i].Name());
    EXPECT_EQ(expected[i].Name(), actual[i].Name());
    EXPECT_EQ(expected[i].Fields(), actual[i].Fields());
    EXPECT_EQ(expected[i].Expression(), actual[i].Expression());
    EXPECT_EQ(expected[i].Options(), actual[i].Options());
    // The same order walks the same records.
    reference->SetIndexName(expected[i].Name());
    table->SetIndexName(actual[i].Name());
    EXPECT_EQ(reference->IndexKey(), table->IndexKey());
    ExpectSameRecords(*reference, *table);
  }
  // Clearing the index name goes back to natural order, which is order 0.
  table->SetIndexName("");
  EXPECT_EQ(table->IndexOrd(), 0);
}

// Values appended and edited through the statements' table read back in the
// table dataset as written, memos and every FoxPro type included.
TEST_F(StatementDbfTest, AppendedAndEditedRecordsReadBackInTheTableDataset) {
  std::unique_ptr<TZorvanTable> reference = Open("ALLTYPES.DBF", ttTQFOX);
  std::vector<std::vector<std::string>> source;
  std::vector<std::vector<db::Variant>> values;
  for (reference->First(); !reference->Eof(); reference->Next()) {
    std::vector<db::Variant> row;
    // Every record's values are taken before the reference is closed, so they can be written
    // through the other table.
    for (int i = 0; i < reference->FieldCount(); ++i) row.push_back(reference->Fields()[i]->Value());
    values.push_back(row);
  }
  const int32_t before = reference->RecCount();
  reference->Close();
  // At least two records are needed: record 1 is appended again, and record 1 is then edited to
  // record 2's values.
  ASSERT_GE(values.size(), 2u);

  std::unique_ptr<TStatementDbf> table = Statement("ALLTYPES.DBF", ttTQFOX);
  table->Open();
  // Record 1 appended again; record 1 edited to record 2's values.
  table->Append();
  for (int i = 0; i < table->FieldCount(); ++i) {
    db::TField* f = table->Fields()[i];
    // AutoInc fields are left unset. Every other field gets the value of the same field, by
    // position, from record 1.
    if (f->DataType() != db::ftAutoInc) f->SetValue(values[0][static_cast<size_t>(i)]);
  }
  table->Post();
  table->First();
  table->Edit();
  for (int i = 0; i < table->FieldCount(); ++i) {
    db::TField* f = table->Fields()[i];
    if (f->DataType() != db::ftAutoInc) f->SetValue(values[1][static_cast<size_t>(i)]);
  }
  table->Post();
  table->Close();

  reference = Open("ALLTYPES.DBF", ttTQFOX);
  // The append adds exactly one record; the edit adds none.
  ASSERT_EQ(reference->RecCount(), before + 1);
  auto expect_row = [&](int32_t recno, const std::vector<db::Variant>& row) {
    reference->SetRecNo(recno);
    for (int i = 0; i < reference->FieldCount(); ++i) {
      db::TField* f = reference->Fields()[i];
      // Values are compared as their text form.
      EXPECT_EQ(f->Value().AsString(), row[static_cast<size_t>(i)].AsString())
          << "record " << recno << " field " << f->FieldName();
    }
  };
  expect_row(before + 1, values[0]);
  expect_row(1, values[1]);
  reference->Close();
}

TEST_F(StatementDbfTest, AnEncryptedTableWithoutItsPasswordIsMaskedAndUnchangeable) {
  const std::string path = dir_.Path() + "PLAIN.dbf";
  // Encrypts PLAIN with password Key1 through direct engine calls: exclusive use, set password,
  // encrypt, close. The table must be closed again before the datasets open it.
  ASSERT_GT(TRV().tq_Use(path.c_str(), "SECRET", TQ_OPEN_EXCLUSIVE, 2), 0);
  TRV().tq_SetPassword("Key1");
  ASSERT_NE(TRV().tq_DbfEncrypt(), 0);
  TRV().tq_Close();
  // The reference values of the first field, read with the right password.
  const std::vector<std::string> original = [&] {
    std::unique_ptr<TZorvanTable> reference = Open("PLAIN.dbf", ttTQFOX);
    reference->SetPassword("Key1");
    std::vector<std::string> texts;
    for (reference->First(); !reference->Eof(); reference->Next()) texts.push_back(ValueOf(reference->Fields()[0]));
    return texts;
  }();
  ASSERT_FALSE(original.empty());

  // Three passwords are tried: none, a wrong one, and the right one. Only the right one reads raw
  // and gives the stored values; the other two give no matching value.
  for (const char* password : {"", "wrong", "Key1"}) {
    SCOPED_TRACE(password);
    const bool right = std::string(password) == "Key1";
    std::unique_ptr<TStatementDbf> table = Statement("PLAIN.dbf", ttTQFOX);
    table->SetPassword(password);
    table->Open();
    std::vector<std::string> texts;
    for (table->First(); !table->Eof(); table->Next()) texts.push_back(ValueOf(table->Fields()[0]));
    ASSERT_EQ(texts.size(), original.size());
    if (right) {
      EXPECT_TRUE(table->ReadsRaw());
      EXPECT_EQ(texts, original);
    } else {
      // No value reads as it is stored.
      for (size_t i = 0; i < texts.size(); ++i) EXPECT_NE(texts[i], original[i]) << i;
    }
    // With no password the table does not read raw, and both Edit and Append throw, so masked
    // values cannot be written back.
    if (*password == '\0') {
      // Masked values are never written back.
      EXPECT_FALSE(table->ReadsRaw());
      table->First();
      EXPECT_THROW(table->Edit(), std::exception);
      EXPECT_THROW(table->Append(), std::exception);
    }
    table->Close();
  }
}

TEST_F(StatementDbfTest, AFailedOpenSaysWhyAndLeavesNothingOpen) {
  // Only the .dbf is copied, without its DBT, so the message is expected to name the memo file
  // NOMEMO.DBT.
  fs::copy_file(dir_.Path() + "CUSTNTX.dbf", dir_.Path() + "NOMEMO.dbf");
  {
    // A 10-byte file of zeros, used as a table that is too short. No extra text is required in its
    // message.
    std::ofstream(dir_.Path() + "TINY.dbf", std::ios::binary) << std::string(10, '\0');
  }
  struct Case {
    const char* file;
    const char* also;
  };
  for (const Case& c : {Case{"NOMEMO.dbf", "NOMEMO.DBT"}, Case{"TINY.dbf", ""}, Case{"ABSENT.dbf", "does not exist"}}) {
    SCOPED_TRACE(c.file);
    std::unique_ptr<TStatementDbf> table = Statement(c.file, ttTQNTX);
    try {
      table->Open();
      ADD_FAILURE() << "opened";
    } catch (const EZorvanError& e) {
      const std::string text = e.what();
      // Each message must contain the full path of the file and, ignoring case, the expected extra
      // text. LastError must equal that same message.
      EXPECT_NE(text.find(dir_.Path() + c.file), std::string::npos) << text;
      EXPECT_NE(rtl::UpperCase(text).find(rtl::UpperCase(c.also)), std::string::npos) << text;
      EXPECT_EQ(table->LastError(), text);
    }
    // A failed open leaves the table inactive and holding no work area (0).
    EXPECT_FALSE(table->Active());
    EXPECT_EQ(table->WorkArea(), 0);
  }
}

}  // namespace
}  // namespace tableaccess::testing
