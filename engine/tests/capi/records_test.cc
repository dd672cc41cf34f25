// Records through the C interface: every Replace code, failed changes that
// leave the record alone, OEM translation, commit levels, system properties,
// Locate, progress with cancel, and many tables open at once.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../common/capi_fixture.h"
#include "trv60.h"

namespace {

namespace fs = std::filesystem;

using trv::testing::ReadFile;

class RecordsTest : public trv::testing::CapiFixture {
 protected:

  // T: C C10, N N8.2, I N4, D D, L L, M M, open exclusively with `rows` blank records.
  void MakeTable(const std::string& name, int rows, TQ_SHORT driver = TQ_DRIVER_FOX) {
    ASSERT_GT(tq_CreateNew(Path(name).c_str(), "", driver, 6), 0);
    tq_CreateField("C", "C", 10, 0);
    tq_CreateField("N", "N", 8, 2);
    tq_CreateField("I", "N", 4, 0);
    tq_CreateField("D", "D", 8, 0);
    tq_CreateField("L", "L", 1, 0);
    tq_CreateField("M", "M", 10, 0);
    ASSERT_EQ(tq_CreateExec(), TQ_TRUE);
    for (int i = 0; i < rows; ++i) {
      tq_AppendBlank();
      int32_t v = i + 1;
      tq_Replace("I", TQ_REPLACE_LONG, &v);
    }
    tq_Commit();
  }
};

TEST_F(RecordsTest, EveryReplaceCodeWritesTheFieldText) {
  MakeTable("codes.dbf", 1);
  tq_GoTop();
  int32_t i42 = 42, julian = 2451545, zero = 0;
  double d = 3.14159, big = 1e9, half_up = 2.675, tie = 0.125, negative_tie = -0.125, tiny = -0.001;
  uint8_t yes = 1, no = 0;
  std::string file = Path("blob.bin");
  std::ofstream(file, std::ios::binary) << std::string("file\0bytes", 10);
  tq_SetDateFormat(4);  // German: DD.MM.YY
  tq_SetCentury(TQ_TRUE);
  struct Case {
    const char* field;
    TQ_SHORT code;
    const void* data;
    const char* expected;  // tq_GetString; nullptr: an error and no change
  };
  const Case cases[] = {
      {"C", TQ_REPLACE_STRING, "abc", "abc       "},
      {"C", TQ_REPLACE_STRING2, "longer than ten", "longer tha"},
      {"C", TQ_REPLACE_SHORT, &i42, "42        "},
      {"C", TQ_REPLACE_LOGICAL, &yes, "T         "},
      {"N", TQ_REPLACE_SHORT, &i42, "   42.00"},
      {"N", TQ_REPLACE_LONG, &i42, "   42.00"},
      {"N", TQ_REPLACE_DOUBLE, &d, "    3.14"},
      // Rounded as STR() rounds: half away from zero, from the number as written.
      {"N", TQ_REPLACE_DOUBLE, &half_up, "    2.68"},
      {"N", TQ_REPLACE_DOUBLE, &tie, "    0.13"},
      {"N", TQ_REPLACE_DOUBLE, &negative_tie, "   -0.13"},
      {"N", TQ_REPLACE_DOUBLE, &tiny, "    0.00"},
      {"N", TQ_REPLACE_STRING, " -7.5 ", "   -7.50"},
      {"N", TQ_REPLACE_STRING, "", "        "},
      {"N", TQ_REPLACE_DOUBLE, &big, nullptr},
      {"N", TQ_REPLACE_STRING, "12abc", nullptr},
      {"N", TQ_REPLACE_LOGICAL, &yes, nullptr},
      {"D", TQ_REPLACE_JULIAN, &julian, "20000101"},
      {"D", TQ_REPLACE_JULIAN, &zero, "        "},
      {"D", TQ_REPLACE_DATETEXT, "31.12.1999", "19991231"},
      {"D", TQ_REPLACE_DATETEXT, "20240229", "20240229"},
      {"D", TQ_REPLACE_STRING, "not a date", nullptr},
      {"D", TQ_REPLACE_DATETEXT, "30.02.2001", nullptr},
      {"L", TQ_REPLACE_LOGICAL, &yes, "T"},
      {"L", TQ_REPLACE_LOGICAL, &no, "F"},
      {"L", TQ_REPLACE_STRING, "y", "T"},
      {"L", TQ_REPLACE_STRING, ".F.", "F"},
      {"M", TQ_REPLACE_MEMO, "memo text", "memo text"},
      {"M", TQ_REPLACE_STRING, "via 1024", "via 1024"},
      {"M", TQ_REPLACE_FILE, file.c_str(), "file"},
      {"M", TQ_REPLACE_FILE, "/no/such/file", nullptr},
      {"M", 4711, "x", nullptr},
      {"C", TQ_REPLACE_STRING, nullptr, nullptr},
  };
  const size_t size = static_cast<size_t>(tq_RecSize());
  std::vector<char> before(size), after(size);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " " + std::to_string(c.code));
    errors_.numbers.clear();
    tq_GetRecord(before.data());
    tq_Replace(c.field, c.code, c.data);
    if (c.expected) {
      EXPECT_TRUE(errors_.numbers.empty()) << errors_.message;
      EXPECT_STREQ(tq_GetString(c.field), c.expected);
    } else {
      EXPECT_EQ(errors_.numbers.size(), 1u);
      tq_GetRecord(after.data());
      EXPECT_EQ(before, after);  // no half record
    }
  }
  EXPECT_EQ(tq_GetBlobLength("M"), 10);
  tq_SetDateFormat(0);
  tq_SetCentury(TQ_FALSE);
}

TEST_F(RecordsTest, BlobsRawRecordsAndFilesKeepEveryByte) {
  MakeTable("blobs.dbf", 1);
  tq_GoTop();
  std::string bytes("\0\x01\x1a\xff\r\n\0end", 10);
  EXPECT_EQ(tq_PutBlob("M", bytes.data(), TQ_LONG(bytes.size())), 10);
  std::string file = Path("out.bin");
  EXPECT_TRUE(tq_BlobToFile("M", file.c_str()));
  EXPECT_EQ(ReadFile(file), bytes);
  EXPECT_EQ(tq_PutBlob("C", "x", 1), 0);  // not a memo field
  EXPECT_EQ(errors_.numbers.back(), 207);
  // A raw record appended as it is.
  std::vector<char> raw(static_cast<size_t>(tq_RecSize()));
  tq_GetRecord(raw.data());
  std::memcpy(raw.data() + 1, "raw       ", 10);
  std::memset(raw.data() + raw.size() - 10, ' ', 10);  // no memo
  tq_AppendEx(raw.data());
  EXPECT_EQ(tq_RecNo(), 2);
  EXPECT_STREQ(tq_GetTrimString("C"), "raw");
  EXPECT_EQ(tq_GetBlobLength("M"), 0);
  // Select 0 picks an unused work area.
  TQ_AREA used = tq_WorkArea("BLOBS");
  tq_Select(0);
  EXPECT_NE(tq_WorkArea("BLOBS"), 0);
  EXPECT_EQ(tq_RecCount(), 0);  // nothing open there
  tq_Select(used);
  EXPECT_EQ(tq_RecCount(), 2);
}

// A caller sizes its buffer by tq_GetBlobLength, then calls tq_GetBlob.  When
// another program writes a longer memo in between, tq_GetBlob copies no more
// than the length it gave; after this open's own write it copies the new one.
TEST_F(RecordsTest, GetBlobCopiesNoMoreThanTheLengthAskedFor) {
  MakeTable("asked.dbf", 1);
  tq_GoTop();
  ASSERT_EQ(tq_PutBlob("M", "short", 5), 5);
  tq_Close();
  const std::string path = Path("asked.dbf");
  ASSERT_GT(tq_UseEx(path.c_str(), "", TQ_OPEN_SHARED, TQ_DRIVER_FOX, TQ_COMMIT_NORMAL), 0);
  tq_GoTop();
  ASSERT_EQ(tq_GetBlobLength("M"), 5);
  const TQ_SESSION other = tq_SessionNew();
  ASSERT_NE(other, 0);
  ASSERT_TRUE(tq_SessionSelect(other));
  ASSERT_GT(tq_UseEx(path.c_str(), "", TQ_OPEN_SHARED, TQ_DRIVER_FOX, TQ_COMMIT_NORMAL), 0);
  tq_GoTop();
  const std::string longer(5000, 'x');
  ASSERT_TRUE(tq_Rlock(1));
  ASSERT_EQ(tq_PutBlob("M", longer.data(), TQ_LONG(longer.size())), 5000);
  tq_Commit();
  tq_Unlock(0);
  tq_Close();
  ASSERT_TRUE(tq_SessionSelect(0));
  tq_SessionFree(other);
  ASSERT_TRUE(tq_Rlock(1));  // the lock reads the record again: its memo is the longer one now
  std::vector<char> buffer(6000, '#');
  EXPECT_EQ(tq_GetBlob("M", buffer.data()), 5);
  EXPECT_EQ(std::string(buffer.data(), 5), "xxxxx");
  EXPECT_EQ(std::string(buffer.data() + 5, 10), std::string(10, '#'));
  // Asked again, or after a write of its own, the whole memo.
  EXPECT_EQ(tq_GetBlobLength("M"), 5000);
  EXPECT_EQ(tq_GetBlob("M", buffer.data()), 5000);
  ASSERT_EQ(tq_PutBlob("M", "abc", 3), 3);
  tq_GetBlobLength("M");
  ASSERT_EQ(tq_PutBlob("M", longer.data(), 4000), 4000);
  EXPECT_EQ(tq_GetBlob("M", buffer.data()), 4000);
  tq_Unlock(0);
  EXPECT_TRUE(errors_.numbers.empty());
}

TEST_F(RecordsTest, OemTranslationConvertsTextsBothWays) {
  MakeTable("oem.dbf", 1);
  tq_GoTop();
  tq_SetTranslate(TQ_TRUE);
  tq_Replace("C", TQ_REPLACE_STRING, "M\xFCller");  // "Müller" in CP1252
  tq_Replace("M", TQ_REPLACE_MEMO, "\xC4rger");     // "Ärger"
  EXPECT_STREQ(tq_GetTrimString("C"), "M\xFCller");
  char* memo = tq_GetMemo("M", 0);
  EXPECT_STREQ(memo, "\xC4rger");
  tq_MemDealloc(memo);
  tq_SetTranslate(TQ_FALSE);
  EXPECT_STREQ(tq_GetTrimString("C"), "M\x81ller");  // CP437 on disk
  memo = tq_GetMemo("M", 0);
  EXPECT_STREQ(memo, "\x8Erger");
  tq_MemDealloc(memo);
}

TEST_F(RecordsTest, FullCommitLevelWritesBeforeTheCallReturns) {
  MakeTable("levels.dbf", 1);
  EXPECT_EQ(tq_GetCommitLevel(), TQ_COMMIT_NORMAL);
  tq_CommitLevel(TQ_COMMIT_FULL);
  EXPECT_EQ(tq_GetCommitLevel(), TQ_COMMIT_FULL);
  tq_GoTop();
  tq_Replace("C", TQ_REPLACE_STRING, "on disk");
  EXPECT_NE(ReadFile(Path("levels.dbf")).find("on disk"), std::string::npos);
  tq_AppendBlank();
  EXPECT_EQ(uint8_t(ReadFile(Path("levels.dbf"))[4]), 2);
  tq_CommitLevel(TQ_COMMIT_NONE);
  tq_Replace("C", TQ_REPLACE_STRING, "later");
  tq_Commit();
  EXPECT_NE(ReadFile(Path("levels.dbf")).find("later"), std::string::npos);
}

TEST_F(RecordsTest, SystemPropertiesAndSettings) {
  MakeTable("props.dbf", 3);
  EXPECT_EQ(tq_SysProp(1003, 1), 0);
  EXPECT_EQ(tq_SysProp(1002, 0), 1);
  EXPECT_EQ(tq_SysProp(1003, 0), 1);
  EXPECT_EQ(tq_SysProp(1009, 1), 0);
  EXPECT_EQ(tq_SysProp(1008, 0), 1);
  tq_SetDeleted(TQ_TRUE);
  EXPECT_EQ(tq_SysProp(1006, 0), 1);
  tq_SetDeleted(TQ_FALSE);
  EXPECT_EQ(tq_SysProp(1006, 0), 0);
  EXPECT_EQ(tq_SysProp(3000, 0), 0);
  EXPECT_EQ(tq_SysProp(3002, 0), 0);
  tq_SetDateFormat(99);
  EXPECT_EQ(tq_GetDateFormat(), 99);
  tq_SetDateFormat(7);  // not a date format code
  EXPECT_EQ(errors_.numbers.back(), 203);
  EXPECT_EQ(tq_GetDateFormat(), 99);
  tq_SetDateFormat(0);
  EXPECT_EQ(tq_BaseDate("01/01/00"), 2415021);  // epoch 1900: 1900-01-01 ...
  tq_SetEpoch(1950);
  EXPECT_EQ(tq_BaseDate("01/01/00"), 2451545);  // ... epoch 1950: 2000-01-01
  EXPECT_STREQ(tq_Version(), "TRV 6.00.01 64-bit");
  const char* secret = tq_Encrypt("top secret", "pw");
  ASSERT_NE(secret, nullptr);
  std::string copy = secret;
  EXPECT_EQ(copy.find("top"), std::string::npos);
  EXPECT_STREQ(tq_Decrypt(copy.c_str(), "pw"), "top secret");
  EXPECT_EQ(tq_Decrypt(copy.c_str(), "wrong"), nullptr);
}

TEST_F(RecordsTest, LocateAndCountHonourSetDeleted) {
  MakeTable("locate.dbf", 6);
  tq_Go(4);
  tq_Delete();
  tq_GoTop();
  EXPECT_TRUE(tq_Locate("I >= 3", TQ_TRUE));
  EXPECT_EQ(tq_RecNo(), 3);
  EXPECT_TRUE(tq_Found());
  EXPECT_TRUE(tq_Locate("I >= 3 .AND. !DELETED()", TQ_FALSE));
  EXPECT_EQ(tq_RecNo(), 5);
  EXPECT_FALSE(tq_Locate("I > 99", TQ_FALSE));
  EXPECT_TRUE(tq_Eof());
  EXPECT_FALSE(tq_Found());
  EXPECT_EQ(tq_Count(), 6);
  tq_SetDeleted(TQ_TRUE);
  EXPECT_EQ(tq_Count(), 5);
  EXPECT_TRUE(tq_Locate("I = 4 .OR. I = 5", TQ_TRUE));
  EXPECT_EQ(tq_RecNo(), 5);
  tq_SetDeleted(TQ_FALSE);
  errors_.numbers.clear();
  EXPECT_FALSE(tq_Locate("I +", TQ_TRUE));
  EXPECT_EQ(errors_.numbers.size(), 1u);
}

TQ_BOOL CancelHalfway(TQ_SHORT percent, void* user) {
  auto* seen = static_cast<std::vector<int>*>(user);
  seen->push_back(percent);
  return percent >= 50 ? TQ_TRUE : TQ_FALSE;
}
TQ_BOOL Watch(TQ_SHORT percent, void* user) {
  static_cast<std::vector<int>*>(user)->push_back(percent);
  return TQ_FALSE;
}

TEST_F(RecordsTest, ACancelledPackLeavesTheTableAsItWas) {
  MakeTable("cancel.dbf", 2000);
  for (int r = 1; r <= 2000; r += 2) {
    tq_Go(r);
    tq_Replace("M", TQ_REPLACE_MEMO, "memo");
    tq_Delete();
  }
  tq_Commit();
  std::string before = ReadFile(Path("cancel.dbf"));
  std::vector<int> seen;
  tq_SetGaugeHook(CancelHalfway, &seen);
  tq_Pack();
  ASSERT_FALSE(errors_.numbers.empty());
  EXPECT_EQ(errors_.numbers.back(), 700);
  EXPECT_EQ(seen.back(), 50);
  EXPECT_EQ(tq_RecCount(), 2000);
  EXPECT_EQ(ReadFile(Path("cancel.dbf")), before);
  for (const auto& e : fs::directory_iterator(dir_)) EXPECT_EQ(e.path().filename().string().rfind(".~", 0), std::string::npos);
  seen.clear();
  errors_.numbers.clear();
  tq_SetGaugeHook(Watch, &seen);
  tq_Pack();
  EXPECT_TRUE(errors_.numbers.empty()) << errors_.message;
  EXPECT_EQ(tq_RecCount(), 1000);
  EXPECT_EQ(seen.back(), 100);
  tq_GoTop();
  EXPECT_EQ(tq_GetLong("I"), 2);
}

TEST_F(RecordsTest, HundredsOfTablesOpenAtOnce) {
  MakeTable("many.dbf", 2);
  tq_Close();
  std::string p = Path("many.dbf");
  std::vector<TQ_AREA> areas;
  for (int i = 0; i < 400; ++i) {
    std::string alias = "A" + std::to_string(i);
    TQ_AREA a = tq_UseEx(p.c_str(), alias.c_str(), TQ_OPEN_SHARED, TQ_DRIVER_FOX, 1);
    ASSERT_GT(a, 0) << i << " " << errors_.message;
    areas.push_back(a);
  }
  EXPECT_EQ(tq_WorkArea("A399"), areas.back());
  tq_Select(areas[123]);
  tq_Go(2);
  EXPECT_EQ(tq_GetLong("I"), 2);
  tq_Select(areas[7]);
  EXPECT_EQ(tq_RecNo(), 1);
  tq_CloseAll();
  EXPECT_EQ(tq_WorkArea("A399"), 0);
  EXPECT_STREQ(tq_Alias(areas[0]), "");
}

}  // namespace

namespace {

TEST_F(RecordsTest, OrdersFollowAppendsReplacesPackAndZap) {
  MakeTable("ordered.dbf", 0, TQ_DRIVER_FOX);
  const char* names[] = {"pear", "apple", "fig", "kiwi", "date"};
  for (const char* n : names) {
    tq_AppendBlank();
    tq_Replace("C", TQ_REPLACE_STRING, n);
  }
  TQ_SHORT order = tq_IndexTag(nullptr, "BYNAME", "C", 0, TQ_FALSE, nullptr);
  ASSERT_GT(order, 0) << errors_.message;
  auto walk = [] {
    std::string out;
    for (tq_GoTop(); !tq_Eof(); tq_Skip(1)) out += std::string(tq_GetTrimString("C")) + " ";
    return out;
  };
  EXPECT_EQ(walk(), "apple date fig kiwi pear ");
  tq_Go(1);
  tq_Replace("C", TQ_REPLACE_STRING, "banana");  // pear -> banana
  tq_AppendBlank();
  tq_Replace("C", TQ_REPLACE_STRING, "cherry");
  EXPECT_EQ(walk(), "apple banana cherry date fig kiwi ");
  EXPECT_TRUE(tq_Seek("fig"));
  EXPECT_EQ(tq_RecNo(), 3);
  tq_Go(2);
  tq_Delete();
  tq_Pack();
  EXPECT_TRUE(errors_.numbers.empty()) << errors_.message;
  EXPECT_EQ(tq_RecCount(), 5);
  EXPECT_EQ(walk(), "banana cherry date fig kiwi ");
  EXPECT_TRUE(tq_Seek("kiwi"));
  EXPECT_EQ(tq_RecNo(), 3);
  tq_Zap();
  EXPECT_EQ(walk(), "");
  tq_AppendBlank();
  tq_Replace("C", TQ_REPLACE_STRING, "lime");
  EXPECT_EQ(walk(), "lime ");
  EXPECT_TRUE(errors_.numbers.empty()) << errors_.message;
}

// The binary types of a FoxPro table written by another xBase implementation
// (testdata/alltypes): texts, numbers and dates through the getters, and
// replacements that write the binary form.
TEST_F(RecordsTest, BinaryFieldTypesReadAndWriteTheirBytes) {
  for (const char* name : {"ALLTYPES.DBF", "ALLTYPES.FPT"}) {
    fs::copy_file(std::string(TABULIX_TESTDATA_DIR) + "/alltypes/" + name, Path(name));
    fs::permissions(Path(name), fs::perms::owner_write, fs::perm_options::add);
  }
  ASSERT_GT(tq_UseEx(Path("ALLTYPES.DBF").c_str(), "", TQ_OPEN_EXCLUSIVE, TQ_DRIVER_FOX, TQ_COMMIT_FULL), 0)
      << errors_.message << " " << errors_.detail;
  tq_Go(1);
  struct Case {
    const char* field;
    const char* text;  // tq_GetString
    double number;     // tq_GetDouble
  } cases[] = {
      {"QTY", "123456", 123456}, {"PRICE", "1234.5678", 1234.5678}, {"RATIO", "3.250000", 3.25},
      {"STAMP", "20200102", 2458851},  // the day of a date-time (Julian day number)
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(tq_GetString(c.field), c.text) << c.field;
    EXPECT_DOUBLE_EQ(tq_GetDouble(c.field), c.number) << c.field;
  }
  EXPECT_EQ(tq_GetDateJulian("STAMP"), 2458851);
  double ratio = -2.5;
  tq_Replace("RATIO", TQ_REPLACE_DOUBLE, &ratio);
  tq_Replace("PRICE", TQ_REPLACE_STRING, "-7.25");
  tq_Replace("QTY", TQ_REPLACE_STRING, "42");
  ASSERT_TRUE(errors_.numbers.empty()) << errors_.message << " " << errors_.detail;
  EXPECT_DOUBLE_EQ(tq_GetDouble("RATIO"), -2.5);
  EXPECT_STREQ(tq_GetString("PRICE"), "-7.2500");
  EXPECT_EQ(tq_GetLong("QTY"), 42);
  EXPECT_EQ(tq_EvalNumeric("RATIO * 2 + QTY"), 37);
  tq_Close();
  std::string dbf = ReadFile(Path("ALLTYPES.DBF"));
  uint16_t header = uint16_t(uint8_t(dbf[8]) | uint8_t(dbf[9]) << 8);
  // QTY at offset 13, PRICE 17, RATIO 33 of the record.
  EXPECT_EQ(dbf.substr(header + 13, 4), std::string("\x2a\0\0\0", 4));
  EXPECT_EQ(dbf.substr(header + 17, 8), std::string("\xCC\xE4\xFE\xFF\xFF\xFF\xFF\xFF", 8));  // -72500
  EXPECT_EQ(dbf.substr(header + 33, 8), std::string("\0\0\0\0\0\0\x04\xC0", 8));          // -2.5
}

// A later FoxPro table's blank memo, general and blob references are four zero
// bytes, as FoxPro writes them; four blanks (what other programs, and older
// copies of this engine for W fields, left) read as empty too.
TEST_F(RecordsTest, BlankMemoAndBlobReferencesReadAsEmpty) {
  ASSERT_GT(tq_CreateNew(Path("blobs.dbf").c_str(), "", TQ_DRIVER_FOX, 4), 0);
  tq_CreateField("NAME", "C", 5, 0);
  tq_CreateFieldFlags("W", "W", 4, 0, 0);
  tq_CreateField("M", "M", 4, 0);
  tq_CreateField("G", "G", 4, 0);
  ASSERT_EQ(tq_CreateExec(), TQ_TRUE) << errors_.message;
  tq_AppendBlank();
  std::vector<char> raw(static_cast<size_t>(tq_RecSize()));
  tq_GetRecord(raw.data());
  ASSERT_EQ(raw.size(), 1u + 5 + 12);
  EXPECT_EQ(std::string(raw.data() + 6, 12), std::string(12, '\0'));
  std::memset(raw.data() + 6, ' ', 12);
  tq_AppendEx(raw.data());
  for (TQ_LONG r : {1, 2}) {
    tq_Go(r);
    for (const char* f : {"W", "M", "G"}) EXPECT_EQ(tq_GetBlobLength(f), 0) << f << " of record " << r;
  }
  EXPECT_TRUE(errors_.numbers.empty()) << errors_.message << " " << errors_.detail;
  EXPECT_EQ(tq_PutBlob("W", "\x01\x02", 2), 2);
  EXPECT_EQ(tq_GetBlobLength("W"), 2);
}

// A V field's count byte past what the field holds is damage, reported as a
// memo reference outside its file is, never clamped into a wrong value.
TEST_F(RecordsTest, AVarCharLengthPastTheFieldIsReportedAsDamage) {
  ASSERT_GT(tq_CreateNew(Path("var.dbf").c_str(), "", TQ_DRIVER_FOX, 1), 0);
  tq_CreateFieldFlags("V", "V", 30, 0, 0);
  ASSERT_EQ(tq_CreateExec(), TQ_TRUE) << errors_.message;
  tq_AppendBlank();
  tq_Replace("V", TQ_REPLACE_STRING, "abc");
  ASSERT_STREQ(tq_GetString("V"), "abc");
  const int at = tq_FieldOffset("V") - 1;  // 0-based, the deletion flag at 0
  std::vector<char> raw(static_cast<size_t>(tq_RecSize()));
  tq_GetRecord(raw.data());
  ASSERT_EQ(raw[size_t(at + 29)], 3);
  for (int count : {29, 30, 31, 254}) {
    SCOPED_TRACE(count);
    raw[size_t(at + 29)] = char(count);
    tq_PutRecord(raw.data());
    errors_.numbers.clear();
    const std::string text = tq_GetString("V");
    const std::string evaluated = tq_EvalString("V + '!'");
    if (count == 29) {
      EXPECT_TRUE(errors_.numbers.empty()) << errors_.message;
      EXPECT_EQ(text.size(), 29u);
      EXPECT_EQ(evaluated.size(), 30u);
    } else {
      EXPECT_EQ(errors_.numbers, std::vector<int>({108, 108})) << errors_.message;
    }
  }
}

// A header counter that went back (damage, or another program) would number
// new records like existing ones: the first append of an open continues after
// the table's largest value.  The field itself takes no writes.
TEST_F(RecordsTest, AnAutoincrementCounterThatWentBackContinuesAfterTheLargestValue) {
  ASSERT_GT(tq_CreateNew(Path("auto.dbf").c_str(), "", TQ_DRIVER_FOX, 2), 0);
  tq_CreateFieldFlags("ID", "I", 4, 0, 0x0C);
  tq_CreateField("NAME", "C", 5, 0);
  ASSERT_EQ(tq_CreateExec(), TQ_TRUE) << errors_.message;
  for (int i = 0; i < 3; ++i) tq_AppendBlank();
  EXPECT_EQ(tq_GetLong("ID"), 3);
  int32_t five = 5;
  tq_Replace("ID", TQ_REPLACE_LONG, &five);
  EXPECT_EQ(errors_.numbers, std::vector<int>{201});
  EXPECT_EQ(tq_GetLong("ID"), 3);
  tq_Close();
  const uint64_t counter_at = 32 + 19;  // the first field's descriptor
  struct Case {
    uint32_t counter;
    int32_t given;
  } cases[] = {{0, 4}, {1, 4}, {3, 4}, {0xFFFFFFFFu, 4}, {20, 20}};
  int32_t largest = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.counter);
    {
      std::fstream f(Path("auto.dbf"), std::ios::in | std::ios::out | std::ios::binary);
      f.seekp(std::streamoff(counter_at));
      const char bytes[4] = {char(c.counter), char(c.counter >> 8), char(c.counter >> 16), char(c.counter >> 24)};
      f.write(bytes, 4);
    }
    errors_.numbers.clear();
    ASSERT_GT(tq_UseEx(Path("auto.dbf").c_str(), "", TQ_OPEN_SHARED, TQ_DRIVER_FOX, TQ_COMMIT_NORMAL), 0);
    tq_AppendBlank();
    const int32_t given = tq_GetLong("ID");
    tq_AppendBlank();
    EXPECT_TRUE(errors_.numbers.empty()) << errors_.message;
    EXPECT_EQ(given, c.given == 4 ? largest + 1 : c.given);
    EXPECT_EQ(tq_GetLong("ID"), given + 1);
    largest = given + 1;
    tq_Close();
  }
  // A counter at the largest number an I field holds gives it once, then refuses.
  {
    std::fstream f(Path("auto.dbf"), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(std::streamoff(counter_at));
    f.write("\xFF\xFF\xFF\x7F", 4);
  }
  ASSERT_GT(tq_UseEx(Path("auto.dbf").c_str(), "", TQ_OPEN_EXCLUSIVE, TQ_DRIVER_FOX, TQ_COMMIT_NORMAL), 0);
  errors_.numbers.clear();
  tq_AppendBlank();
  EXPECT_EQ(tq_GetLong("ID"), 2147483647);
  const TQ_LONG count = tq_RecCount();
  tq_AppendBlank();
  EXPECT_EQ(errors_.numbers, std::vector<int>{208});
  EXPECT_EQ(tq_RecCount(), count);
}

// tq_LastError tells whether the last call failed, with no callback and at
// error level 0 too; calls that succeed clear it.
TEST_F(RecordsTest, LastErrorReportsTheOutcomeOfTheLastCall) {
  tq_SetErrorFunc(nullptr, nullptr);
  tq_ErrorLevel(0);
  MakeTable("t.dbf", 2);
  EXPECT_EQ(tq_LastError(), nullptr);
  tq_Replace("NOPE", TQ_REPLACE_STRING, "x");
  const TQ_ERROR* e = tq_LastError();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->number, 204);
  EXPECT_EQ(tq_LastError(), e) << "reading it changes nothing";
  tq_SetExact(TQ_TRUE);  // cannot fail: leaves it
  EXPECT_EQ(tq_LastError(), e);
  tq_Replace("C", TQ_REPLACE_STRING, "x");
  EXPECT_EQ(tq_LastError(), nullptr);
  tq_Close();
  tq_Commit();  // no table
  ASSERT_NE(tq_LastError(), nullptr);
  EXPECT_EQ(tq_LastError()->number, 200);
  tq_SetExact(TQ_FALSE);
  tq_ErrorLevel(1);
}

// tq_Eval* keep compiled expressions by text: the same text evaluated again
// after the table's structure, the work area or a setting changed gives the
// new result, never the one of the old compiled form.
TEST_F(RecordsTest, RepeatedEvaluationFollowsStructureAreaAndSettings) {
  MakeTable("first.dbf", 2);
  const TQ_AREA first = tq_WorkArea("FIRST");
  tq_Go(2);
  tq_Replace("C", TQ_REPLACE_STRING, "ab");
  tq_Replace("N", TQ_REPLACE_STRING, "12.5");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(tq_EvalNumeric("N * 2 + I"), 27);
  tq_Go(1);
  EXPECT_EQ(tq_EvalNumeric("N * 2 + I"), 1) << "the record read at each evaluation";
  tq_Go(2);

  // SET EXACT: "ab" = "a" holds only when off.
  EXPECT_EQ(tq_EvalLogical("C = \"a\""), TQ_TRUE);
  tq_SetExact(TQ_TRUE);
  EXPECT_EQ(tq_EvalLogical("C = \"a\""), TQ_FALSE);
  tq_SetExact(TQ_FALSE);
  EXPECT_EQ(tq_EvalLogical("C = \"a\""), TQ_TRUE);
  // The date format shapes DTOC.
  int32_t julian = 2451545;  // 2000-01-01
  tq_Replace("D", TQ_REPLACE_JULIAN, &julian);
  tq_SetCentury(TQ_TRUE);
  EXPECT_STREQ(tq_EvalString("DTOC(D)"), "01/01/2000");
  tq_SetDateFormat(4);  // German
  EXPECT_STREQ(tq_EvalString("DTOC(D)"), "01.01.2000");
  tq_SetDateFormat(0);
  tq_SetCentury(TQ_FALSE);

  // Another work area with other fields under the same names.
  ASSERT_GT(tq_CreateNew(Path("second.dbf").c_str(), "", TQ_DRIVER_FOX, 2), 0);
  tq_CreateField("I", "N", 6, 0);
  tq_CreateField("N", "C", 5, 0);
  ASSERT_EQ(tq_CreateExec(), TQ_TRUE);
  tq_AppendBlank();
  int32_t seven = 7;
  tq_Replace("I", TQ_REPLACE_LONG, &seven);
  tq_Replace("N", TQ_REPLACE_STRING, "xy");
  EXPECT_EQ(tq_EvalTest("N * 2 + I"), 0) << "N is character here";
  EXPECT_EQ(tq_EvalNumeric("I + 1"), 8);
  EXPECT_STREQ(tq_EvalString("N"), "xy   ");
  const TQ_AREA second = tq_WorkArea("SECOND");
  tq_Select(first);
  EXPECT_EQ(tq_EvalNumeric("N * 2 + I"), 27);
  EXPECT_EQ(tq_EvalNumeric("I + 1"), 3);

  // The first table replaced by one of another structure in the same area.
  tq_Select(second);
  tq_Close();
  tq_Select(first);
  tq_Close();
  errors_.numbers.clear();
  ASSERT_GT(tq_CreateNew(Path("first.dbf").c_str(), "", TQ_DRIVER_FOX, 2), 0);
  tq_CreateField("X", "C", 3, 0);
  tq_CreateField("I", "N", 10, 2);
  ASSERT_EQ(tq_CreateExec(), TQ_TRUE);
  tq_AppendBlank();
  tq_Replace("I", TQ_REPLACE_STRING, "4.25");
  EXPECT_EQ(tq_EvalTest("N * 2 + I"), 0) << "no field N any more";
  EXPECT_DOUBLE_EQ(tq_EvalNumeric("I + 1"), 5.25);
  tq_Close();
}

// Changes in an exclusive open wait in memory and reach the file as whole
// runs at the commit: every changed record reads back at once, is in the file
// after tq_Commit, survives a pack and a reopen, and unchanged records stay.
TEST_F(RecordsTest, ExclusiveChangesReachTheFileAtCommitAndReadBackAtOnce) {
  const int kRows = 5000;
  MakeTable("wb.dbf", kRows);
  tq_Close();
  ASSERT_GT(tq_Use(Path("wb.dbf").c_str(), "", 2, TQ_DRIVER_FOX), 0);
  auto changed = [](int r) { return r % 7 == 3; };
  for (int r = kRows; r >= 1; --r) {  // jumps: records come from the block copy
    if (!changed(r)) continue;
    tq_Go(r);
    double v = r * 0.5;
    tq_Replace("N", TQ_REPLACE_DOUBLE, &v);
  }
  ASSERT_TRUE(errors_.numbers.empty()) << errors_.message;
  for (int r = 3; r <= kRows; r += 7) {
    tq_Go(r);
    ASSERT_DOUBLE_EQ(tq_GetDouble("N"), r * 0.5) << r;
  }
  // Read ahead from the file (in both directions), the waiting records show.
  tq_GoTop();
  for (int r = 1; r <= kRows; ++r, tq_Skip(1)) {
    ASSERT_EQ(tq_RecNo(), r);
    ASSERT_DOUBLE_EQ(tq_GetDouble("N"), changed(r) ? r * 0.5 : 0) << r;
  }
  tq_GoBottom();
  for (int r = kRows; r >= 1; --r, tq_Skip(-1)) ASSERT_DOUBLE_EQ(tq_GetDouble("N"), changed(r) ? r * 0.5 : 0) << r;
  tq_Commit();
  std::string dbf = ReadFile(Path("wb.dbf"));
  const uint16_t header_size = uint16_t(uint8_t(dbf[8]) | uint8_t(dbf[9]) << 8);
  const int size = tq_RecSize(), at = tq_FieldOffset("N") - 1;
  ASSERT_GE(dbf.size(), header_size + size_t(kRows) * size);
  for (int r = 1; r <= kRows; ++r) {
    std::string field = dbf.substr(header_size + size_t(r - 1) * size + at, 8);
    char want[16];
    if (changed(r)) std::snprintf(want, sizeof want, "%8.2f", r * 0.5);
    else std::snprintf(want, sizeof want, "%8s", "");
    ASSERT_EQ(field, want) << r;
  }
  // Changed again after the commit, then packed: the pack sees the new values.
  tq_Go(10);
  double ten = 99;
  tq_Replace("N", TQ_REPLACE_DOUBLE, &ten);
  tq_Go(1);
  tq_Delete();
  tq_Pack();
  tq_Close();
  ASSERT_GT(tq_Use(Path("wb.dbf").c_str(), "", 0, TQ_DRIVER_FOX), 0);
  EXPECT_EQ(tq_RecCount(), kRows - 1);
  for (int r = 2; r <= kRows; ++r) {
    tq_Go(r - 1);
    ASSERT_EQ(tq_GetLong("I"), r);
    ASSERT_DOUBLE_EQ(tq_GetDouble("N"), r == 10 ? 99 : changed(r) ? r * 0.5 : 0) << r;
  }
  tq_Close();
  // Records read ahead in order and changed on the way (every third) wait too.
  ASSERT_GT(tq_Use(Path("wb.dbf").c_str(), "", 2, TQ_DRIVER_FOX), 0);
  tq_GoTop();
  for (int r = 1; !tq_Eof(); ++r, tq_Skip(1)) {
    if (r % 3 != 0) continue;
    int32_t v = -(r % 1000);
    tq_Replace("I", TQ_REPLACE_LONG, &v);
  }
  ASSERT_TRUE(errors_.numbers.empty()) << errors_.message;
  for (int r = kRows - 1; r >= 1; r -= 2) {
    tq_Go(r);
    ASSERT_EQ(tq_GetLong("I"), r % 3 == 0 ? -(r % 1000) : r + 1) << r;
  }
  tq_Close();
  ASSERT_GT(tq_Use(Path("wb.dbf").c_str(), "", 0, TQ_DRIVER_FOX), 0);
  tq_GoTop();
  for (int r = 1; r <= kRows - 1; ++r, tq_Skip(1)) ASSERT_EQ(tq_GetLong("I"), r % 3 == 0 ? -(r % 1000) : r + 1) << r;
  tq_Close();
}

}  // namespace
