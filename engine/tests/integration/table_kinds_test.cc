// Tables other xBase programs wrote (testdata/xbase-kinds, from a public DBF
// reader's test suite): dBase IV memos, dBase II and dBase 7 headers, two
// fields of one name, the tables of a FoxPro database container, tables whose
// memo file is gone; and the header flags of the later FoxPro tables we write.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "../common/capi_fixture.h"
#include "peer_readers.h"
#include "trv60.h"

namespace {

namespace fs = std::filesystem;

using trv::testing::Md5Hex;
using trv::testing::ReadFile;
using trv::testing::RunCommand;

constexpr TQ_SHORT kAutoIncrement = 0x0C;  // the field flags of an autoincrement field

uint32_t Le32(const std::string& s, size_t at) {
  return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
         uint32_t(uint8_t(s[at + 3])) << 24;
}

class TableKindsTest : public trv::testing::CapiFixture {
 protected:
  // Copies files of testdata/xbase-kinds into the test's folder (writable).
  void Copy(const std::vector<std::string>& names, const std::string& sub = "") {
    for (const std::string& name : names) {
      const fs::path from = fs::path(TABULIX_TESTDATA_DIR) / "xbase-kinds" / sub / name;
      fs::copy_file(from, dir_ / name, fs::copy_options::overwrite_existing);
      fs::permissions(dir_ / name, fs::perms::owner_write, fs::perm_options::add);
    }
  }

  // The memos of field `field` of every record, as length:md5, by the engine.
  std::string OurMemos(const char* field) {
    std::string out;
    for (tq_GoTop(); !tq_Eof(); tq_Skip(1)) {
      std::string bytes(size_t(tq_GetBlobLength(field)), '\0');
      tq_GetBlob(field, bytes.data());
      out += std::to_string(bytes.size()) + ":" + Md5Hex(bytes) + "\n";
    }
    return out;
  }
  // The same through Perl's XBase (field `index` counted from 0).
  static std::string PerlMemos(const std::string& path, int index) {
    return RunCommand(
        "/usr/bin/perl -MXBase -MDigest::MD5=md5_hex -e 'my $t = XBase->new($ARGV[0]) or die XBase->errstr; "
        "for my $i (0 .. $t->last_record) { my ($d, @v) = $t->get_record($i); my $m = $v[" +
        std::to_string(index) + "] // q(); print length($m), q(:), md5_hex($m), qq(\\n) }' " + path);
  }
};

// dBase IV memos: read by their block header (FF FF 08 00, length with the
// header); written the same way, so that Perl's XBase reads every memo as we do.
TEST_F(TableKindsTest, DbaseFourMemosReadAndWriteWithTheirBlockHeader) {
  Copy({"dbase_8b.dbf", "dbase_8b.dbt"});
  const std::string path = Path("dbase_8b.dbf");
  ASSERT_GT(tq_UseEx(path.c_str(), "", TQ_OPEN_EXCLUSIVE, TQ_DRIVER_NTX, TQ_COMMIT_FULL), 0) << errors_.message;
  tq_Go(1);
  char* first = tq_GetMemo("MEMO", 0);
  EXPECT_STREQ(first, "First memo\r\n");
  tq_MemDealloc(first);
  EXPECT_EQ(tq_GetBlobLength("MEMO"), 12);
  tq_Go(2);
  EXPECT_EQ(tq_GetBlobLength("MEMO"), 11);
  EXPECT_EQ(OurMemos("MEMO"), PerlMemos(path, 5));

  // A longer memo (new blocks), a shorter one (its own block), a new record's
  // memo with a byte 0x1A (a length-headed memo holds any byte).
  const std::string longer(1500, 'L');
  const std::string binary = std::string("a\x1A" "b\0c", 5);
  tq_Go(1);
  tq_PutBlob("MEMO", longer.data(), TQ_LONG(longer.size()));
  tq_Go(2);
  tq_Replace("MEMO", TQ_REPLACE_MEMO, "short");
  tq_AppendBlank();
  tq_PutBlob("MEMO", binary.data(), TQ_LONG(binary.size()));
  ASSERT_TRUE(errors_.numbers.empty()) << errors_.message << " " << errors_.detail;
  const std::string ours = OurMemos("MEMO");
  tq_Close();
  EXPECT_EQ(ours, PerlMemos(path, 5));

  // Each memo we wrote starts with the dBase IV block header.
  const std::string dbt = ReadFile(Path("dbase_8b.dbt"));
  const std::string dbf = ReadFile(path);
  const size_t header = uint8_t(dbf[8]) | uint8_t(dbf[9]) << 8;
  const size_t record = uint8_t(dbf[10]) | uint8_t(dbf[11]) << 8;
  const size_t memo_at = record - 10;  // MEMO is the last field
  for (int r : {1, 2, 11}) {
    const uint32_t block = uint32_t(std::stoul(dbf.substr(header + size_t(r - 1) * record + memo_at, 10)));
    const size_t at = size_t(block) * 512;
    ASSERT_LT(at + 8, dbt.size()) << r;
    EXPECT_EQ(dbt.substr(at, 4), std::string("\xFF\xFF\x08\x00", 4)) << r;
    const size_t length = r == 1 ? longer.size() : r == 2 ? 5 : binary.size();
    EXPECT_EQ(Le32(dbt, at + 4), length + 8) << r;
  }
  EXPECT_EQ(uint8_t(dbt[20]) | uint8_t(dbt[21]) << 8, 512);  // the block size dBase IV reads stays

  // A pack keeps the table a dBase IV one, its memos in dBase IV blocks.
  ASSERT_GT(tq_UseEx(path.c_str(), "", TQ_OPEN_EXCLUSIVE, TQ_DRIVER_NTX, TQ_COMMIT_FULL), 0) << errors_.message;
  tq_Go(3);
  tq_Delete();
  tq_Pack();
  const std::string packed = OurMemos("MEMO");
  tq_Close();
  ASSERT_TRUE(errors_.numbers.empty()) << errors_.message << " " << errors_.detail;
  EXPECT_EQ(uint8_t(ReadFile(path)[0]), 0x8B);
  EXPECT_EQ(packed, PerlMemos(path, 5));
  const std::string packed_dbt = ReadFile(Path("dbase_8b.dbt"));
  EXPECT_EQ(packed_dbt.substr(512, 4), std::string("\xFF\xFF\x08\x00", 4));
}

// Byte 28 of the later FoxPro tables we write: 0x02 with memo fields, 0x01
// once a structural CDX is made, kept through copies and rebuilds; the other
// table kinds keep 0 (no structural index).
TEST_F(TableKindsTest, LaterFoxProTablesCarryTheirHeaderFlags) {
  auto byte28 = [&](const std::string& name) { return int(uint8_t(ReadFile(Path(name))[28])); };
  struct Case {
    const char* name;
    TQ_SHORT driver;
    bool later;  // made with field flags: a later FoxPro table
    bool memo;
    int expected;
  } cases[] = {
      {"LATERM.DBF", TQ_DRIVER_FOX, true, true, 0x02},   {"LATER.DBF", TQ_DRIVER_FOX, true, false, 0x00},
      {"FOX.DBF", TQ_DRIVER_FOX, false, true, 0x00},     {"CLIP.DBF", TQ_DRIVER_NTX, false, true, 0x00},
      {"QUENTA.DBF", TQ_DRIVER_QTX, false, true, 0x00},
  };
  for (const Case& c : cases) {
    ASSERT_GT(tq_CreateNew(Path(c.name).c_str(), "", c.driver, 3), 0) << c.name;
    if (c.later) tq_CreateFieldFlags("ID", "I", 4, 0, kAutoIncrement);
    else tq_CreateField("ID", "N", 5, 0);
    tq_CreateField("NAME", "C", 10, 0);
    if (c.memo) tq_CreateField("NOTES", "M", 10, 0);
    ASSERT_EQ(tq_CreateExec(), TQ_TRUE) << c.name << " " << errors_.message;
    tq_AppendBlank();
    tq_Replace("NAME", TQ_REPLACE_STRING, "one");
    if (c.memo) tq_Replace("NOTES", TQ_REPLACE_MEMO, "a memo");
    tq_Close();
    EXPECT_EQ(byte28(c.name), c.expected) << c.name;
    // A peer reads what we wrote (python3-dbf knows no Quenta tables).
    if (c.driver != TQ_DRIVER_QTX)
      EXPECT_NE(trv::testing::PythonDump(Path(c.name)).find("one"), std::string::npos) << c.name;
  }
  // The structural index adds 0x01; a pack keeps both bits; a copy has its own memo bit.
  ASSERT_GT(tq_UseEx(Path("LATERM.DBF").c_str(), "", TQ_OPEN_EXCLUSIVE, TQ_DRIVER_FOX, TQ_COMMIT_FULL), 0);
  ASSERT_GT(tq_IndexTag(Path("LATERM.CDX").c_str(), "NAME", "NAME", 0, TQ_FALSE, ""), 0) << errors_.message;
  tq_Pack();
  EXPECT_EQ(tq_CopyFile(Path("COPYM.DBF").c_str()), TQ_TRUE) << errors_.message;
  tq_Close();
  EXPECT_EQ(byte28("LATERM.DBF"), 0x03);
  EXPECT_EQ(byte28("COPYM.DBF"), 0x02);
  EXPECT_TRUE(errors_.numbers.empty()) << errors_.message << " " << errors_.detail;
}

// dBase II and dBase 7 tables read (read-only): fields, values, record counts;
// a write says which version the table is and that it is not written.
TEST_F(TableKindsTest, DbaseTwoAndSevenTablesReadOnly) {
  Copy({"dbase_02.dbf", "dbase_8c.dbf"});
  ASSERT_GT(tq_UseEx(Path("dbase_02.dbf").c_str(), "", TQ_OPEN_EXCLUSIVE, TQ_DRIVER_NTX, TQ_COMMIT_FULL), 0)
      << errors_.message << " " << errors_.detail;
  EXPECT_EQ(tq_OpenMode(), TQ_OPEN_READONLY);
  EXPECT_EQ(tq_RecCount(), 9);
  EXPECT_EQ(tq_FieldCount(), 14);
  EXPECT_STREQ(tq_FieldName(1), "EMP:NMBR");
  EXPECT_STREQ(tq_FieldName(14), "START:PAY");
  tq_Go(1);
  EXPECT_EQ(tq_GetLong("EMP:NMBR"), 2);
  EXPECT_STREQ(tq_GetTrimString("LAST"), "Stegman");
  EXPECT_STREQ(tq_GetTrimString("CITY"), "LAWNDALE");
  tq_Go(2);
  EXPECT_STREQ(tq_GetTrimString("FIRST"), "Beth");
  EXPECT_EQ(tq_GetLong("EMP:NMBR"), 3);
  ASSERT_TRUE(errors_.numbers.empty()) << errors_.message << " " << errors_.detail;
  tq_Replace("LAST", TQ_REPLACE_STRING, "X");
  ASSERT_FALSE(errors_.numbers.empty());
  EXPECT_NE(errors_.message.find("dBase II"), std::string::npos) << errors_.message;
  EXPECT_NE(errors_.message.find("not supported"), std::string::npos) << errors_.message;
  tq_Close();
  errors_ = {};

  // dBase 7: long field names with blanks, autoincrement numbers stored
  // big-endian; its memo file is not there, so it opens without it.
  const std::string before = ReadFile(Path("dbase_8c.dbf"));
  ASSERT_GT(tq_UseEx(Path("dbase_8c.dbf").c_str(), "", TQ_OPEN_SHARED | TQ_OPEN_WITHOUT_MEMO, TQ_DRIVER_NTX,
                     TQ_COMMIT_FULL), 0)
      << errors_.message << " " << errors_.detail;
  EXPECT_EQ(tq_RecCount(), 10);
  EXPECT_EQ(tq_FieldCount(), 6);
  EXPECT_STREQ(tq_FieldName(4), "Length CM");
  EXPECT_STREQ(tq_FieldType("OLE Graphic"), "G");
  tq_Go(1);
  EXPECT_EQ(tq_GetLong("ID"), 1);
  EXPECT_STREQ(tq_GetTrimString("Name"), "Clown Triggerfish");
  EXPECT_STREQ(tq_GetTrimString("Species"), "Ballistoides conspicillum");
  EXPECT_DOUBLE_EQ(tq_GetDouble("Length CM"), 100.0);
  tq_Go(2);
  EXPECT_EQ(tq_GetLong("ID"), 2);
  EXPECT_DOUBLE_EQ(tq_GetDouble("Length CM"), 228.0);
  EXPECT_EQ(tq_MemoMissing(), TQ_TRUE);
  ASSERT_TRUE(errors_.numbers.empty()) << errors_.message << " " << errors_.detail;
  tq_Close();
  EXPECT_EQ(ReadFile(Path("dbase_8c.dbf")), before);  // nothing written
}

// What is not read is named: a dBase 7 timestamp field.
TEST_F(TableKindsTest, UnreadVersionsSayWhichVersionTheyAre) {
  std::string dbf = ReadFile(fs::path(TABULIX_TESTDATA_DIR) / "xbase-kinds" / "dbase_8c.dbf");
  dbf[68 + 32] = '@';  // the first field (ID, width 4) as a timestamp
  dbf[68 + 33] = 8;
  trv::testing::WriteFile(Path("stamp.dbf"), dbf);
  EXPECT_EQ(tq_UseEx(Path("stamp.dbf").c_str(), "", TQ_OPEN_READONLY | TQ_OPEN_WITHOUT_MEMO, TQ_DRIVER_NTX,
                     TQ_COMMIT_FULL), 0);
  ASSERT_FALSE(errors_.numbers.empty());
  EXPECT_EQ(errors_.numbers.back(), 106);
  EXPECT_NE(errors_.message.find("dBase 7"), std::string::npos) << errors_.message;
  EXPECT_NE(errors_.message.find("not supported"), std::string::npos) << errors_.message;
}

// A table whose memo file is gone: refused (error 107) unless the open asks
// for it without; then read-only, its other fields read, its memos error 107.
TEST_F(TableKindsTest, MissingMemoFileOpensReadOnlyWhenAskedFor) {
  Copy({"dbase_83_missing_memo.dbf"});
  const std::string path = Path("dbase_83_missing_memo.dbf");
  EXPECT_EQ(tq_UseEx(path.c_str(), "", TQ_OPEN_EXCLUSIVE, TQ_DRIVER_NTX, TQ_COMMIT_FULL), 0);
  ASSERT_FALSE(errors_.numbers.empty());
  EXPECT_EQ(errors_.numbers.back(), 107);
  errors_ = {};
  ASSERT_GT(tq_UseEx(path.c_str(), "", TQ_OPEN_EXCLUSIVE | TQ_OPEN_WITHOUT_MEMO, TQ_DRIVER_NTX, TQ_COMMIT_FULL), 0)
      << errors_.message;
  EXPECT_EQ(tq_MemoMissing(), TQ_TRUE);
  EXPECT_EQ(tq_OpenMode(), TQ_OPEN_READONLY);
  EXPECT_EQ(tq_RecCount(), 67);
  tq_Go(1);
  EXPECT_EQ(tq_GetLong("ID"), 87);
  EXPECT_TRUE(errors_.numbers.empty()) << errors_.message;
  tq_GetBlobLength("DESC");
  ASSERT_FALSE(errors_.numbers.empty());
  EXPECT_EQ(errors_.numbers.back(), 107);
  errors_ = {};
  tq_Replace("CODE", TQ_REPLACE_STRING, "X");
  ASSERT_FALSE(errors_.numbers.empty());
  EXPECT_NE(errors_.message.find("memo file is missing"), std::string::npos) << errors_.message;
  tq_Close();
  // A table with its memo file opens as ever with the flag.
  Copy({"dbase_8b.dbf", "dbase_8b.dbt"});
  ASSERT_GT(tq_UseEx(Path("dbase_8b.dbf").c_str(), "", TQ_OPEN_EXCLUSIVE | TQ_OPEN_WITHOUT_MEMO, TQ_DRIVER_NTX,
                     TQ_COMMIT_FULL), 0);
  EXPECT_EQ(tq_MemoMissing(), TQ_FALSE);
  EXPECT_EQ(tq_OpenMode(), TQ_OPEN_EXCLUSIVE);
}

// Tables of a FoxPro database container: the long field names come from the
// container beside the table (its header's backlink names it), so that tags
// made with them open; the header's own names still name the fields.
TEST_F(TableKindsTest, ContainerTablesTakeTheirLongFieldNames) {
  Copy({"FOXPRO-DB-TEST.DBC", "FOXPRO-DB-TEST.DCT", "FOXPRO-DB-TEST.DCX", "types.dbf", "types.CDX", "contacts.dbf",
        "contacts.CDX", "contacts.FPT"},
       "../foxprodb");
  struct Case {
    const char* table;
    TQ_SHORT field;
    const char* long_name;
    const char* short_name;
    TQ_SHORT fields;
  } cases[] = {
      {"types.dbf", 1, "CONTACT_TYPE_ID", "CONTACT_TY", 2},
      {"contacts.dbf", 21, "CONTACT_TYPE_ID", "CONTACT_TY", 29},
      {"contacts.dbf", 11, "COMPANY_NAME", "COMPANY_NA", 29},
  };
  for (const Case& c : cases) {
    errors_ = {};
    ASSERT_GT(tq_UseEx(Path(c.table).c_str(), "", TQ_OPEN_SHARED, TQ_DRIVER_FOX, TQ_COMMIT_FULL), 0)
        << c.table << ": " << errors_.message << " " << errors_.detail;
    EXPECT_TRUE(errors_.numbers.empty()) << c.table << ": " << errors_.message << " " << errors_.detail;
    EXPECT_EQ(tq_FieldCount(), c.fields) << c.table;
    EXPECT_STREQ(tq_FieldName(c.field), c.long_name) << c.table;
    EXPECT_EQ(tq_FieldNum(c.long_name), c.field) << c.table;
    EXPECT_EQ(tq_FieldNum(c.short_name), c.field) << c.table;
    // The structural CDX opened with the table, its tags over the long names.
    EXPECT_GT(tq_TagArea("TYPE_ID"), 0) << c.table << ": " << errors_.message;
    tq_Close();
  }
  // The record values read as before.
  ASSERT_GT(tq_UseEx(Path("types.dbf").c_str(), "", TQ_OPEN_READONLY, TQ_DRIVER_FOX, TQ_COMMIT_FULL), 0)
      << errors_.message << " " << errors_.detail;
  tq_SetOrder(0);
  tq_Go(1);
  EXPECT_FALSE(std::string(tq_GetTrimString("CONTACT_TYPE")).empty());
  EXPECT_EQ(tq_GetLong("CONTACT_TYPE_ID"), tq_GetLong("CONTACT_TY"));
  tq_Close();
  // Without the container beside it the header's names stand.
  fs::remove(dir_ / "FOXPRO-DB-TEST.DBC");
  errors_ = {};
  EXPECT_EQ(tq_UseEx(Path("types.dbf").c_str(), "", TQ_OPEN_READONLY, TQ_DRIVER_FOX, TQ_COMMIT_FULL), 0);
  EXPECT_NE(errors_.message.find("CONTACT_TYPE_ID"), std::string::npos) << errors_.message;
}

// Two fields of one name (a dBase III table): the name reads the first, the
// position names each.
TEST_F(TableKindsTest, TwoFieldsOfOneNameReadTheFirstByName) {
  Copy({"dbase_03.dbf"});
  ASSERT_GT(tq_UseEx(Path("dbase_03.dbf").c_str(), "", TQ_OPEN_READONLY, TQ_DRIVER_NTX, TQ_COMMIT_FULL), 0);
  std::vector<TQ_SHORT> both;
  for (TQ_SHORT i = 1; i <= tq_FieldCount(); ++i)
    if (std::string(tq_FieldName(i)) == "Point_ID") both.push_back(i);
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(tq_FieldNum("Point_ID"), both[0]);
  EXPECT_STREQ(tq_FieldType("Point_ID"), "C");
  tq_Go(1);
  EXPECT_EQ(tq_GetDouble("Point_ID"), std::stod(tq_GetTrimString("Point_ID")));
}

}  // namespace
