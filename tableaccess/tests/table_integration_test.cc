// TZorvanTable over the engine: the reference tables of an independent xBase
// implementation and tables the tests create.
#include <gtest/gtest.h>

#include <cmath>

#include "dataset/data_source.h"
#include "rtl/date_time.h"
#include "rtl/format_settings.h"
#include "table_fixture.h"
#include "tableaccess/engine_backend.h"
#include "tableaccess/zorvan_env.h"
#include "tableaccess/zorvan_table.h"

namespace tableaccess::testing {
namespace {

// Each entry names a reference table by its stem (the stem of both the .dbf and the .csv in the
// fixtures folder), the type to open it with, and whether its rows carry a NOTES memo that
// ExpectRowMatches should compare.
struct Flavour {
  const char* stem;
  TZorvanTableType type;
  bool memo;
};

// True once the engine exports its index functions (FoxPro tables open their
// production index with the table).
bool EngineHasIndexes() { return TRV().tq_IndexOrd != nullptr && TRV().tq_SetOrder != nullptr; }

// The natural-order and memo tests loop over these entries. Both skip CUSTCDX when
// EngineHasIndexes() is false, and the memo test also skips PLAIN because its memo flag is false.
const Flavour kFlavours[] = {
    {"CUSTNTX", ttTQNTX, true},
    {"CUSTCDX", ttTQFOX, true},
    {"PLAIN", ttTQFOX, false},
};

class TableTest : public EngineTest {
 protected:
  // SetUp in EngineTest resets the process-wide format settings only before a test, so resetting
  // them here as well keeps a test that changed them from affecting the next one.
  void TearDown() override { rtl::FormatSettings() = rtl::TFormatSettings(); }

  // Copies the reference table `stem` into the scratch folder and opens it.
  std::unique_ptr<TZorvanTable> OpenTable(const std::string& stem, TZorvanTableType type, bool exclusive = false) {
    // CopyFixture copies every file whose name starts with the stem plus '.' or '_', and for
    // CUSTNTX also the CN*.ntx files. The memo and index files therefore sit beside the copied
    // dbf, and a second copy into the same folder overwrites the first.
    dir_.CopyFixture(stem);
    // Open prefixes the scratch folder, so tests change the copies and the reference files stay as
    // they were.
    return Open(stem + ".dbf", type, exclusive);
  }

  // Path() already ends in '/', so the name is appended directly.
  std::string File(const std::string& name) const { return dir_.Path() + name; }
};

// Compares the table's current record with one CSV row: RECNO, the numeric fields, NAME with the
// CSV's trailing spaces cut off (the field reads without them), BORN, and ACTIVE and DELETED as
// "T" flags.
void ExpectRowMatches(TZorvanTable& t, const CsvRow& row, bool memo) {
  SCOPED_TRACE("record " + row.at("RECNO"));
  EXPECT_EQ(t.RecNo(), std::stoi(row.at("RECNO")));
  EXPECT_EQ(t.FieldByName("ID")->AsInteger(), std::stoi(row.at("ID")));
  std::string name = row.at("NAME");
  while (!name.empty() && name.back() == ' ') name.pop_back();
  EXPECT_EQ(t.FieldByName("NAME")->AsString(), name);
  EXPECT_EQ(t.FieldByName("AGE")->AsInteger(), std::stoi(row.at("AGE")));
  EXPECT_NEAR(t.FieldByName("AMOUNT")->AsFloat(), std::stod(row.at("AMOUNT")), 1e-9);
  // A BORN cell that is empty or holds only spaces gives npos, and then the field must report null
  // rather than a date.
  if (row.at("BORN").find_first_not_of(' ') == std::string::npos) {
    EXPECT_TRUE(t.FieldByName("BORN")->IsNull());
  } else {
    EXPECT_EQ(rtl::DateToDTOS(t.FieldByName("BORN")->AsDateTime()), row.at("BORN"));
  }
  EXPECT_EQ(t.FieldByName("ACTIVE")->AsBoolean(), row.at("ACTIVE") == "T");
  EXPECT_EQ(t.Deleted(), row.at("DELETED") == "T");
  if (memo) {
    std::string notes = row.at("NOTES");
    // The NOTES cell starts with the memo length before a colon, so "33:..." yields 33. An empty
    // cell means length 0. Only the length is compared, never the memo text.
    size_t length = notes.empty() ? 0 : std::stoul(notes.substr(0, notes.find(':')));
    EXPECT_EQ(t.FieldByName("NOTES")->AsString().size(), length);
  }
}

// Walks each reference table forward and checks every record against its CSV row, then uses Last
// and Prior to check the record numbers at the end.
TEST_F(TableTest, WalksEachFlavourInNaturalOrder) {
  for (const Flavour& f : kFlavours) {
    SCOPED_TRACE(f.stem);
    if (std::string(f.stem) == "CUSTCDX" && !EngineHasIndexes()) continue;
    auto t = OpenTable(f.stem, f.type);
    std::vector<CsvRow> rows = ReadCsv(FixtureDir() + "/" + f.stem + ".csv");
    ASSERT_FALSE(rows.empty());
    // RecordCount comes from the dataset and RecCount from the engine. Both equal the CSV row
    // count because SetUp's SetDeleted(0) leaves deleted records visible.
    EXPECT_EQ(t->RecordCount(), static_cast<int>(rows.size()));
    EXPECT_EQ(t->RecCount(), static_cast<int32_t>(rows.size()));
    size_t i = 0;
    for (t->First(); !t->Eof(); t->Next()) {
      // Stops the walk if the table yields more records than the CSV holds, before rows[i] could
      // be read out of range.
      ASSERT_LT(i, rows.size());
      ExpectRowMatches(*t, rows[i++], f.memo);
    }
    EXPECT_EQ(i, rows.size());
    // And backwards.
    t->Last();
    // Last lands on the final physical record, whose number equals the row count, and Prior then
    // moves back exactly one.
    EXPECT_EQ(t->RecNo(), static_cast<int32_t>(rows.size()));
    t->Prior();
    EXPECT_EQ(t->RecNo(), static_cast<int32_t>(rows.size()) - 1);
    t->Close();
  }
}

// Checks the dataset field type built for each engine column: ID comes out as ftFloat and AGE as
// ftSmallint.
TEST_F(TableTest, FieldKindsFollowTheEngineTypes) {
  auto t = OpenTable("CUSTNTX", ttTQNTX);
  struct Case {
    const char* name;
    db::TFieldType type;
  } cases[] = {{"ID", db::ftFloat},    {"NAME", db::ftString}, {"AGE", db::ftSmallint}, {"AMOUNT", db::ftFloat},
               {"BORN", db::ftDate}, {"ACTIVE", db::ftBoolean}, {"NOTES", db::ftMemo}};
  for (const Case& c : cases) EXPECT_EQ(t->FieldByName(c.name)->DataType(), c.type) << c.name;
  // On the first record, AMOUNT's display text shows two decimals, and ID's display format "0"
  // shows none.
  EXPECT_EQ(t->FieldByName("AMOUNT")->DisplayText(), "-9151.35");
  EXPECT_EQ(static_cast<db::TFloatField*>(t->FieldByName("ID"))->DisplayFormat(), "0");
}

// In speed mode GoTop, Skip and Eof work on the engine directly. Eof returns an int: 0 while on a
// record and -1 past the last one.
TEST_F(TableTest, SpeedModeWalksThroughTheEngine) {
  auto t = OpenTable("PLAIN", ttTQFOX);
  t->SetSpeedMode(true);
  int n = 0;
  for (t->GoTop(); t->Eof() == 0; t->Skip(1)) ++n;
  EXPECT_EQ(n, 75);
  EXPECT_EQ(t->Eof(), -1);
  t->GoTop();
  // Starting from record 1, Skip(10) moves ten records, so 1 + 10 = 11.
  t->Skip(10);
  EXPECT_EQ(t->RecNo(), 11);
  t->SetSpeedMode(false);
  EXPECT_EQ(t->FieldByName("ID")->AsInteger(), 11);  // the dataset follows the engine again
}

TEST_F(TableTest, DeletedRecordsHiddenByTheEnvironment) {
  TZorvanEnv env;
  db::TDataModule module;
  // The environment is created with the module as owner, so the test never deletes it.
  // SetDeleted(true) takes effect for the table opened after it.
  auto* env_in_module = new TZorvanEnv(&module);
  env_in_module->SetDeleted(true);
  auto t = OpenTable("CUSTNTX", ttTQNTX);
  int visible = 0;
  for (t->First(); !t->Eof(); t->Next()) {
    EXPECT_FALSE(t->Deleted());
    ++visible;
  }
  // 267 of CUSTNTX's 300 records stay visible, so 33 records are marked deleted.
  EXPECT_EQ(visible, 267);
  // The table is closed before the setting is turned off and opened again after it; all 300
  // records then show.
  t->Close();
  env_in_module->SetDeleted(false);
  t->Open();
  visible = 0;
  for (t->First(); !t->Eof(); t->Next()) ++visible;
  EXPECT_EQ(visible, 300);
}

TEST_F(TableTest, EditRewritesOnlyTheChangedField) {
  auto t = OpenTable("CUSTNTX", ttTQNTX);
  // Reads the record's bytes from the file itself, not through the engine. The second raw read
  // happens only after Close.
  std::string before = RawRecord(File("CUSTNTX.dbf"), 3);
  t->SetRecNo(3);
  t->Edit();
  t->FieldByName("CITY")->SetAsString("Lima");
  t->Post();
  t->Close();
  std::string after = RawRecord(File("CUSTNTX.dbf"), 3);
  ASSERT_EQ(before.size(), after.size());
  // CITY is at offset 32 (deletion flag, ID 6, NAME 25), width 12.
  EXPECT_EQ(after.substr(32, 12), "Lima        ");
  // The bytes before CITY (flag, ID, NAME) and all bytes after its 12 must match the earlier read,
  // so only CITY was rewritten.
  EXPECT_EQ(after.substr(0, 32), before.substr(0, 32));
  EXPECT_EQ(after.substr(44), before.substr(44));
}

// Writes bytes that do not parse as a date or a number straight into record 1 in speed mode. It
// then edits only NAME through the dataset and checks that those bytes are still on disk.
TEST_F(TableTest, UnreadableValuesSurviveAnEditOfAnotherField) {
  auto t = OpenTable("PLAIN", ttTQFOX);
  t->SetSpeedMode(true);
  t->GoTop();
  std::string raw = t->GetRecordBuffer();
  // BORN at offset 50 (1+6+25+12+3+12... see the header): find it through the engine.
  int born = t->FieldOffset("BORN") - 1;
  int amount = t->FieldOffset("AMOUNT") - 1;
  raw.replace(static_cast<size_t>(born), 8, "2023AB31");
  raw.replace(static_cast<size_t>(amount), 12, "  12x4.5    ");
  // PutRecord replaces the whole record buffer, and Commit writes it to the file.
  t->PutRecord(raw);
  t->Commit();
  t->SetSpeedMode(false);
  t->First();
  EXPECT_EQ(t->FieldByName("BORN")->AsDateTime(), 0);  // unreadable reads as date 0
  EXPECT_EQ(t->FieldByName("AMOUNT")->AsFloat(), 12);  // as far as it reads as a number, as the engine reads it
  t->Edit();
  t->FieldByName("NAME")->SetAsString("Changed");
  t->Post();
  t->Close();
  std::string after = RawRecord(File("PLAIN.dbf"), 1);
  EXPECT_EQ(after.substr(static_cast<size_t>(born), 8), "2023AB31");
  EXPECT_EQ(after.substr(static_cast<size_t>(amount), 12), "  12x4.5    ");
  // NAME starts at byte 7 (flag 1 + ID 6) and is padded with spaces to 25.
  EXPECT_EQ(after.substr(7, 25), "Changed                  ");
}

// Each value needs more digits than its field holds. For example, ID fills bytes 1 to 6, so the
// eight digits of 12345678 cannot fit. Post must raise each time, and record 1 on disk must end up
// unchanged.
TEST_F(TableTest, ValuesTooWideForTheirFieldAreRefused) {
  auto t = OpenTable("PLAIN", ttTQFOX);
  std::string before = RawRecord(File("PLAIN.dbf"), 1);
  struct Case {
    const char* field;
    double value;
  } cases[] = {{"AMOUNT", 123456789012.5}, {"ID", 12345678}, {"AGE", 1234}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    t->First();
    t->Edit();
    t->FieldByName(c.field)->SetAsFloat(c.value);
    try {
      t->Post();
      ADD_FAILURE() << "posted";
    } catch (const EZorvanError& e) {
      EXPECT_STREQ(e.what(), "Translate error. Value out of bounds");
    }
    // Cancel discards the rejected value before the next case edits the record again.
    t->Cancel();
  }
  t->Close();
  EXPECT_EQ(RawRecord(File("PLAIN.dbf"), 1), before);
}

// Appends a record after PLAIN's 75, so it becomes record 76. It then deletes and recalls record
// 5, reading the deletion flag from disk while the table is open.
TEST_F(TableTest, AppendAndDelete) {
  auto t = OpenTable("PLAIN", ttTQFOX, true);
  t->Append();
  t->FieldByName("ID")->SetAsInteger(76);
  t->FieldByName("NAME")->SetAsString("New Person");
  t->FieldByName("BORN")->SetAsDateTime(rtl::EncodeDate(2001, 2, 3));
  t->FieldByName("ACTIVE")->SetAsBoolean(true);
  t->Post();
  EXPECT_EQ(t->RecNo(), 76);
  EXPECT_EQ(t->RecCount(), 76);
  t->Close();
  std::string raw = RawRecord(File("PLAIN.dbf"), 76);
  // The ID is stored right-aligned in six characters after the deletion flag.
  EXPECT_EQ(raw.substr(0, 7), "     76");
  EXPECT_EQ(raw.substr(7, 10), "New Person");
  // The date is stored as YYYYMMDD, and the 'T' that follows it is the ACTIVE value written as
  // true.
  EXPECT_NE(raw.find("20010203T"), std::string::npos);
  // The record count in the file header is updated as well.
  EXPECT_EQ(RecordCountOf(File("PLAIN.dbf")), 76u);
  t->Open();
  t->SetRecNo(5);
  t->Delete();
  EXPECT_EQ(RawRecord(File("PLAIN.dbf"), 5)[0], '*');
  t->Recall();
  EXPECT_EQ(RawRecord(File("PLAIN.dbf"), 5)[0], ' ');
}

// With deleted records hidden, deleting the last record must leave the cursor on an earlier,
// visible record rather than on the deleted one.
TEST_F(TableTest, DeleteWithDeletedHiddenLeavesTheCursorOnAVisibleRecord) {
  db::TDataModule module;
  auto* env = new TZorvanEnv(&module);
  env->SetDeleted(true);
  auto t = OpenTable("PLAIN", ttTQFOX);
  t->Last();
  int32_t last = t->RecNo();
  t->Delete();
  EXPECT_FALSE(t->IsEmpty());
  EXPECT_LT(t->RecNo(), last);
  EXPECT_FALSE(t->Deleted());
  env->SetDeleted(false);
}

TEST_F(TableTest, MemoKeepsZeroBytesAndLength) {
  for (const Flavour& f : kFlavours) {
    if (!f.memo || (std::string(f.stem) == "CUSTCDX" && !EngineHasIndexes())) continue;
    SCOPED_TRACE(f.stem);
    auto t = OpenTable(f.stem, f.type);
    // The comma operator runs SetRecNo(1) first. Record 1's memo is kept to show later that
    // rewriting record 2 did not touch it.
    std::string first = (t->SetRecNo(1), t->FieldByName("NOTES")->AsString());
    // The explicit length of 21 keeps the two embedded zero bytes; building the string from the
    // literal alone would stop at the first zero.
    std::string value("line one\r\n\0binary\0end", 21);
    t->SetRecNo(2);
    t->Edit();
    t->FieldByName("NOTES")->SetAsString(value);
    t->Post();
    t->Close();
    // The memo is compared after closing and reopening, so the value checked is the one read back
    // from the files.
    t->Open();
    t->SetRecNo(2);
    EXPECT_EQ(t->FieldByName("NOTES")->AsString(), value);
    t->SetRecNo(1);
    EXPECT_EQ(t->FieldByName("NOTES")->AsString(), first);
    t->Close();
  }
}

// The user's lock on record 5 must survive while the lock that Edit takes on record 1 is released
// by both Post and Cancel.
TEST_F(TableTest, PostAndCancelReleaseOnlyTheEditsLock) {
  auto t = OpenTable("PLAIN", ttTQFOX);
  ASSERT_TRUE(t->Rlock(5));
  t->SetRecNo(1);
  t->Edit();
  EXPECT_TRUE(t->Locked(1));
  t->FieldByName("AGE")->SetAsInteger(40);
  t->Post();
  EXPECT_FALSE(t->Locked(1));
  EXPECT_TRUE(t->Locked(5));
  t->Edit();
  t->Cancel();
  EXPECT_FALSE(t->Locked(1));
  EXPECT_TRUE(t->Locked(5));
  // Editing the record the user locked keeps the user's lock.
  t->SetRecNo(5);
  t->Edit();
  t->Cancel();
  // Record 5 was already locked by the user, so cancelling an edit of it keeps that lock.
  EXPECT_TRUE(t->Locked(5));
}

// Two tables open the same file. The first holds the record lock from its Edit, so the second's
// Edit raises and leaves it in dsBrowse. Once the first cancels, the second can edit.
TEST_F(TableTest, RefusedLockAbortsTheEdit) {
  auto first = OpenTable("PLAIN", ttTQFOX);
  auto second = std::make_unique<TZorvanTable>();
  second->SetDatabaseName(dir_.Path());
  second->SetTableName("PLAIN.dbf");
  second->Open();
  first->Edit();
  try {
    second->Edit();
    ADD_FAILURE() << "second lock granted";
  } catch (const EZorvanError& e) {
    EXPECT_STREQ(e.what(), "Record Lock Failure. May be locked by another user or task.");
  }
  EXPECT_EQ(second->State(), db::dsBrowse);
  first->Cancel();
  second->Edit();  // free again
  EXPECT_EQ(second->State(), db::dsEdit);
  second->Cancel();
}

// The missing-file message joins its parts with '\r' and ends with the full path. An empty
// TableName names the component by its Name, and an unknown DatabaseName is quoted in the message.
TEST_F(TableTest, OpenErrorsAndAliases) {
  TZorvanTable t;
  t.SetName("Orders");
  t.SetDatabaseName(dir_.Path());
  t.SetTableName("missing.dbf");
  try {
    t.Open();
    ADD_FAILURE();
  } catch (const EZorvanError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Table does not exist.\rFile or directory does not exist.\rFile: " + dir_.Path() + "missing.dbf");
  }
  EXPECT_FALSE(t.Active());
  t.SetTableName("");
  try {
    t.Open();
    ADD_FAILURE();
  } catch (const EZorvanError& e) {
    EXPECT_STREQ(e.what(), "Orders : Missing TableName property");
  }
  TZorvanTable bad;
  bad.SetDatabaseName("NoSuchAlias");
  bad.SetTableName("x.dbf");
  try {
    bad.Open();
    ADD_FAILURE();
  } catch (const EZorvanError& e) {
    EXPECT_STREQ(e.what(), "Invalid DatabaseName value : NoSuchAlias");
  }
  // Aliases of three tables named orders.dbf in different folders.
  ScratchDir a, b, c;
  std::vector<std::unique_ptr<TZorvanTable>> open;
  std::vector<std::string> aliases;
  for (ScratchDir* d : {&a, &b, &c}) {
    fs::copy_file(FixtureDir() + "/PLAIN.dbf", d->Path() + "orders.dbf");
    // Write permission is added because the copied fixture may be read-only.
    fs::permissions(d->Path() + "orders.dbf", fs::perms::owner_write, fs::perm_options::add);
    auto t2 = std::make_unique<TZorvanTable>();
    // MakeAlias is called on each new table while the earlier ones are still open. For three files
    // named orders.dbf this yields the sequence checked below.
    aliases.push_back(t2->MakeAlias("orders.dbf"));
    // With DatabaseName left empty, a folder and a name without extension in TableName are enough
    // to open the file.
    t2->SetTableName(d->Path() + "orders");  // folder in the name, no extension
    t2->Open();
    EXPECT_EQ(t2->RecCount(), 75);
    open.push_back(std::move(t2));
  }
  EXPECT_EQ(aliases, (std::vector<std::string>{"ORDERS", "ORDERS1", "ORDERS12"}));
  // The four leading digits of "2004data" each become '_', and the rest is upper-cased.
  EXPECT_EQ(open[0]->MakeAlias("2004data.dbf"), "____DATA");
}

// A module-owned TZorvanDatabase maps the alias "Sales" to the scratch folder. The table finds it
// through "SALES" in another case, and "plain" resolves to the file PLAIN.dbf.
TEST_F(TableTest, DatabaseAliasFindsItsFolder) {
  dir_.CopyFixture("PLAIN");
  db::TDataModule module;
  auto* database = new TZorvanDatabase(&module);
  database->SetDataPath(dir_.Path());
  database->SetDataPathAlias("Sales");
  TZorvanTable t;
  t.SetDatabaseName("SALES");
  t.SetTableName("plain");
  t.Open();
  EXPECT_EQ(t.RecCount(), 75);
  EXPECT_EQ(t.GetFullFileName(), dir_.Path() + "PLAIN.dbf");
}

// Each setter called on an open table raises its own message. Setting Exclusive to the value it
// already has raises nothing, and the table stays open.
TEST_F(TableTest, SettingsThatNeedAClosedTable) {
  auto t = OpenTable("PLAIN", ttTQFOX);
  struct Case {
    const char* what;
    std::function<void()> change;
    const char* message;
  } cases[] = {
      {"Exclusive", [&] { t->SetExclusive(true); }, "Cannot perform this operation on an open table"},
      {"ReadOnly", [&] { t->SetReadOnly(true); }, "Cannot perform this operation on an open table"},
      {"TableName", [&] { t->SetTableName("other"); }, "Cannot perform this operation on an open table"},
      {"FetchCount", [&] { t->SetFetchCount(10); }, "Cannot perform this operation on an open table"},
      {"AccessMethod", [&] { t->SetAccessMethod(amServer); }, "Cannot change data access method while active"},
      {"CommitLevel", [&] { t->SetCommitLevel(clFull); }, "Cannot change the commit level while the Table is opened"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      c.change();
      ADD_FAILURE();
    } catch (const EZorvanError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  t->SetExclusive(false);  // the same value: nothing happens
  EXPECT_TRUE(t->Active());
}

TEST_F(TableTest, ReadOnlyTableRefusesChanges) {
  dir_.CopyFixture("PLAIN");
  TZorvanTable t;
  t.SetDatabaseName(dir_.Path());
  t.SetTableName("PLAIN");
  t.SetReadOnly(true);
  t.Open();
  // Edit fails with the dataset's EDatabaseError, while Pack fails with EZorvanError.
  EXPECT_THROW(t.Edit(), db::EDatabaseError);
  try {
    t.Pack();
    ADD_FAILURE();
  } catch (const EZorvanError& e) {
    EXPECT_STREQ(e.what(), "Cannot modify a read-only data set");
  }
}

// The inner block encrypts the copy with a password and closes the table when t is destroyed.
// Opened without the password, NAME reads as 25 asterisks and every change is refused with the
// file untouched. With the password, the plain text reads back.
TEST_F(TableTest, EncryptedTableWithoutPasswordCannotBeModified) {
  dir_.CopyFixture("PLAIN");
  {
    TZorvanTable t;
    t.SetDatabaseName(dir_.Path());
    t.SetTableName("PLAIN");
    t.SetExclusive(true);
    t.SetPassword("secret");
    t.Open();
    ASSERT_TRUE(t.DbfEncrypt());
    EXPECT_TRUE(t.IsEncrypted());
  }
  std::string before = RawRecord(File("PLAIN.dbf"), 1);
  TZorvanTable t;
  t.SetDatabaseName(dir_.Path());
  t.SetTableName("PLAIN");
  t.Open();
  EXPECT_EQ(t.FieldByName("NAME")->AsString(), std::string(25, '*'));
  EXPECT_FALSE(t.CanModify());
  EXPECT_THROW(t.Edit(), rtl::Exception);
  EXPECT_THROW(t.Append(), rtl::Exception);
  EXPECT_THROW(t.Delete(), rtl::Exception);
  t.Close();
  EXPECT_EQ(RawRecord(File("PLAIN.dbf"), 1), before);
  t.SetPassword("secret");
  t.Open();
  EXPECT_EQ(t.FieldByName("NAME")->AsString(), "Ines   Lead");
}

TEST_F(TableTest, CreateTableFieldByField) {
  TZorvanTable t;
  t.SetDatabaseName(dir_.Path());
  // CreateNew, then CreateField for each column, then CreateExec. Names that start with '_' or a
  // digit are refused, and a second CreateExec needs a new CreateNew.
  ASSERT_TRUE(t.CreateNew("people.dbf", 2, 3));
  t.CreateField("NAME", "C", 20, 0);
  t.CreateField("SALARY", "N", 10, 2);
  t.CreateField("HIRED", "D", 8, 0);
  EXPECT_THROW(t.CreateField("_X", "C", 1, 0), EZorvanError);
  EXPECT_THROW(t.CreateField("9X", "C", 1, 0), EZorvanError);
  ASSERT_TRUE(t.CreateExec());
  try {
    t.CreateExec();
    ADD_FAILURE();
  } catch (const EZorvanError& e) {
    EXPECT_STREQ(e.what(), "Must call CreateNew before CreateExec");
  }
  t.SetTableName("people.dbf");
  t.Open();
  EXPECT_EQ(t.FieldCount(), 3);
  EXPECT_EQ(t.RecordCount(), 0);
  EXPECT_TRUE(t.IsEmpty());
  EXPECT_TRUE(t.Eof());
  // The extended structure copy holds one record per field of the source, so 3 records, in four
  // columns.
  ASSERT_TRUE(t.CopyStructureExtended(dir_.Path() + "struct.dbf"));
  TZorvanTable s;
  s.SetTableName(dir_.Path() + "struct.dbf");
  s.Open();
  EXPECT_EQ(s.FieldCount(), 4);
  EXPECT_EQ(s.RecCount(), 3);
  s.Last();
  EXPECT_EQ(s.FieldByName("FIELD_NAME")->AsString(), "HIRED");
  EXPECT_EQ(s.FieldByName("FIELD_TYPE")->AsString(), "D");
  EXPECT_EQ(s.FieldByName("FIELD_LEN")->AsInteger(), 8);
}

// Replace writes a value given through a pointer, paired with a code, into the record being
// edited. A zero day number reads back as date 0, and Cancel drops all of these changes.
TEST_F(TableTest, ReplaceCodesInDatasetMode) {
  auto t = OpenTable("PLAIN", ttTQFOX);
  t->Edit();
  int32_t julian = 2451545;  // 1 January 2000
  t->Replace("BORN", 32, &julian);
  EXPECT_EQ(rtl::DateToDTOS(t->FieldByName("BORN")->AsDateTime()), "20000101");
  int32_t zero = 0;
  t->Replace("BORN", 32, &zero);
  EXPECT_EQ(t->FieldByName("BORN")->AsDateTime(), 0);
  double amount = 12.5;
  t->Replace("AMOUNT", 8, &amount);
  EXPECT_EQ(t->FieldByName("AMOUNT")->AsFloat(), 12.5);
  t->Replace("NAME", 1024, "Text");
  EXPECT_EQ(t->FieldByName("NAME")->AsString(), "Text");
  t->Cancel();
}

}  // namespace
}  // namespace tableaccess::testing
