// The C interface as programs use it: open, read, define and write tables,
// errors through the callback, work areas and locks.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <filesystem>
#include <string>
#include <vector>

#include "../common/capi_fixture.h"
#include "../common/fixtures.h"
#include "trv60.h"

namespace {

namespace fs = std::filesystem;

class CapiTest : public trv::testing::CapiFixture {
 protected:
  void SetUp() override {
    CapiFixture::SetUp();
    // Level 1 sends every error to the fixture's callback, which records its number and message in
    // errors_; the tests read those records after each call.
    tq_ErrorLevel(1);
  }
  // Reference tables are opened from the shared fixtures directory, while Path() names files the
  // test creates itself.
  std::string Ref(const std::string& name) const { return trv::testing::FixturesDir() + "/" + name; }

  // A FoxPro table with one field of every writable type.
  TQ_AREA CreateAllTypes(const std::string& name, TQ_SHORT driver) {
    // The last argument announces eight fields, one for each tq_CreateField below. The new table
    // stays open in area `a` after tq_CreateExec, so callers can append to it straight away.
    TQ_AREA a = tq_CreateNew(Path(name).c_str(), "", driver, 8);
    EXPECT_GT(a, 0);
    tq_CreateField("NAME", "C", 20, 0);
    tq_CreateField("AGE", "N", 3, 0);
    tq_CreateField("AMT", "N", 12, 2);
    tq_CreateField("BORN", "D", 8, 0);
    tq_CreateField("OK", "L", 1, 0);
    tq_CreateField("NOTES", "M", 10, 0);
    tq_CreateField("PIC", "B", 10, 0);
    tq_CreateField("WIDE", "C", 300, 0);
    EXPECT_EQ(tq_CreateExec(), TQ_TRUE);
    return a;
  }
};

TEST_F(CapiTest, OpensAReferenceTableAndReadsItsFields) {
  // The table is opened read-only under the alias CUST; the next checks show that tq_WorkArea
  // finds it by that alias regardless of case.
  TQ_AREA a = tq_UseEx(Ref("CUSTCDX.dbf").c_str(), "CUST", TQ_OPEN_READONLY, TQ_DRIVER_FOX, TQ_COMMIT_NORMAL);
  ASSERT_GT(a, 0) << errors_.message << " " << errors_.detail;
  EXPECT_STREQ(tq_Alias(a), "CUST");
  EXPECT_EQ(tq_WorkArea("cust"), a);
  EXPECT_EQ(tq_FieldCount(), 8);
  EXPECT_STREQ(tq_FieldName(1), "ID");
  EXPECT_STREQ(tq_FieldType("notes"), "M");
  EXPECT_EQ(tq_FieldWidth("NAME"), 25);
  EXPECT_EQ(tq_FieldDecimals("AMOUNT"), 2);
  // Offsets are 1-based and the deletion flag takes byte 1, so the first field, ID, starts at 2.
  EXPECT_EQ(tq_FieldOffset("ID"), 2);
  EXPECT_EQ(tq_FieldNum("CITY"), 3);
  EXPECT_EQ(tq_FieldNum("NOPE"), 0);
  // The record size counts the deletion flag as well as the fields.
  EXPECT_EQ(tq_RecSize(), 78);
  EXPECT_EQ(tq_RecCount(), 300);
  tq_GoTop();
  EXPECT_EQ(tq_RecNo(), 1);
  EXPECT_STREQ(tq_GetTrimString("NAME"), "hugo O'Neil");
  EXPECT_EQ(tq_GetInteger("AGE"), 15);
  EXPECT_DOUBLE_EQ(tq_GetDouble("AMOUNT"), 4651.11);
  EXPECT_STREQ(tq_GetTrimString("AMOUNT"), "4651.11");
  // The date format and century settings apply to every area; both are reset afterwards so later
  // reads see the default "11/07/77" form.
  tq_SetCentury(TQ_TRUE);
  tq_SetDateFormat(4);
  EXPECT_STREQ(tq_GetDateString("BORN"), "07.11.1977");
  tq_SetDateFormat(0);
  tq_SetCentury(TQ_FALSE);
  EXPECT_STREQ(tq_GetDateString("BORN"), "11/07/77");
  EXPECT_EQ(tq_GetLogical("ACTIVE"), TQ_TRUE);
  // The memo comes back as a buffer the caller frees with tq_MemDealloc; its length equals what
  // tq_GetBlobLength reports.
  char* memo = tq_GetMemo("NOTES", 0);
  ASSERT_NE(memo, nullptr);
  EXPECT_EQ(std::strlen(memo), 33u);
  EXPECT_EQ(tq_GetBlobLength("NOTES"), 33);
  tq_MemDealloc(memo);
  std::vector<char> raw(static_cast<size_t>(tq_RecSize()));
  tq_GetRecord(raw.data());
  EXPECT_EQ(raw[0], ' ');
  // The raw record keeps the stored bytes: the deletion flag blank, then ID right-aligned in six
  // characters.
  EXPECT_EQ(std::string(raw.data() + 1, 6), "     1");
  tq_GoBottom();
  EXPECT_EQ(tq_RecNo(), 300);
  tq_Skip(1);
  EXPECT_TRUE(tq_Eof());
  // At the end the record number is RecCount()+1, so 300 records give 301.
  EXPECT_EQ(tq_RecNo(), 301);
  EXPECT_TRUE(errors_.numbers.empty());
}

TEST_F(CapiTest, FailuresComeBackThroughTheCallbackAndTheResult) {
  struct Case {
    const char* what;
    std::function<void()> call;
    int number;
  };
  // The cases run in order and share state. "read-only table" replaces in the area that "unknown
  // field" opened read-only, so reordering them changes what is tested.
  std::vector<Case> cases = {
      {"missing file", [&] { EXPECT_EQ(tq_UseEx(Path("none.dbf").c_str(), "", 0, 2, 1), 0); }, 100},
      {"no table", [&] { tq_Select(77); EXPECT_EQ(tq_RecCount(), 0); }, 200},
      {"not a table", [&] {
         // The file has no valid table header, so opening it must fail with 105 instead of reading
         // garbage.
         FILE* f = std::fopen(Path("junk.dbf").c_str(), "wb");
         std::fputs("this is not a table at all, just some text to fill the header", f);
         std::fclose(f);
         EXPECT_EQ(tq_UseEx(Path("junk.dbf").c_str(), "", 0, 2, 1), 0);
       }, 105},
      {"unknown field", [&] {
         ASSERT_GT(tq_UseEx(Ref("PLAIN.dbf").c_str(), "", TQ_OPEN_READONLY, 1, 1), 0);
         EXPECT_STREQ(tq_GetTrimString("NOPE"), "");
       }, 204},
      {"read-only table", [&] {
         tq_GoTop();
         int32_t v = 5;
         tq_Replace("AGE", TQ_REPLACE_LONG, &v);
       }, 201},
      {"unknown property", [&] { tq_SysProp(4711, 0); }, 203},
  };
  for (const auto& c : cases) {
    errors_.numbers.clear();
    c.call();
    // Each call must raise exactly one error through the callback; a second report or a silent
    // failure both fail the case.
    ASSERT_EQ(errors_.numbers.size(), 1u) << c.what;
    EXPECT_EQ(errors_.numbers[0], c.number) << c.what << ": " << errors_.message;
    EXPECT_FALSE(errors_.message.empty()) << c.what;
  }
  // Error level 0: the callback stays silent.
  errors_.numbers.clear();
  // tq_ErrorLevel returns the previous level: 1 from SetUp here, and 0 when it is restored at the
  // end.
  EXPECT_EQ(tq_ErrorLevel(0), 1);
  EXPECT_EQ(tq_UseEx(Path("none.dbf").c_str(), "", 0, 2, 1), 0);
  EXPECT_TRUE(errors_.numbers.empty());
  EXPECT_EQ(tq_ErrorLevel(1), 0);
}

// Arguments no caller can mean are errors (203, or the number that names the
// fault) that change nothing: a negative record number does not release every
// lock or lock the current record, a negative count appends nothing, memo and
// logical keys build no index, a maintained order takes no key from outside,
// a seek of a text that is no date finds nothing in a date order, a file does
// not become a memo larger than a memo can be, and an append larger than the
// disk can hold appends nothing.
TEST_F(CapiTest, BadArgumentsAreErrorsThatChangeNothing) {
  CreateAllTypes("bad.dbf", TQ_DRIVER_FOX);
  for (int i = 0; i < 3; ++i) {
    // Three records, each with a memo, a name and a date, give every order below keys to compare.
    tq_AppendBlank();
    tq_Replace("NOTES", TQ_REPLACE_MEMO, "some memo text");
    tq_Replace("NAME", TQ_REPLACE_STRING, ("name " + std::to_string(i)).c_str());
    tq_Replace("BORN", TQ_REPLACE_DATETEXT, "20240102");
  }
  ASSERT_GT(tq_IndexTag(nullptr, "NAME", "NAME", 0, TQ_FALSE, nullptr), 0);
  ASSERT_GT(tq_IndexTag(nullptr, "BORN", "BORN", 0, TQ_FALSE, nullptr), 0);
  // Option 2 makes MINE an order whose keys only tq_RYOKeyAdd and tq_RYOKeyDrop change, which the
  // RYO cases need.
  ASSERT_GT(tq_IndexTag(nullptr, "MINE", "NAME", 2, TQ_FALSE, nullptr), 0);  // roll-your-own
  tq_Close();
  // A second table under the NTX driver lets one case try a .cdx tag where that driver cannot make
  // one.
  CreateAllTypes("clip.dbf", TQ_DRIVER_NTX);
  tq_AppendBlank();
  tq_Close();
  TQ_AREA clipper = tq_UseEx(Path("clip.dbf").c_str(), "", TQ_OPEN_SHARED, TQ_DRIVER_NTX, TQ_COMMIT_NORMAL);
  ASSERT_GT(clipper, 0);
  TQ_AREA area = tq_UseEx(Path("bad.dbf").c_str(), "", TQ_OPEN_SHARED, TQ_DRIVER_FOX, TQ_COMMIT_NORMAL);
  ASSERT_GT(area, 0);
  // The lock on record 2 is held through every case; the checks after the loop prove that
  // tq_Unlock(-5) did not release it.
  ASSERT_TRUE(tq_Rlock(2));
  const TQ_SHORT name_order = tq_TagArea("NAME"), born_order = tq_TagArea("BORN"), mine = tq_TagArea("MINE");
  ASSERT_TRUE(name_order > 0 && born_order > 0 && mine > 0);
  tq_Go(1);
  // What a case may not change: the records, the keys of every order, where the work area stands.
  auto state = [&] {
    // Committing first puts any pending change into the file, so the snapshot shows what is
    // stored. The lambda moves the order and the record but restores both before returning.
    tq_Commit();
    std::string s = std::to_string(tq_RecCount()) + "/" + std::to_string(tq_Count()) + "/" +
                    std::to_string(tq_QueryRecCount()) + " at " + std::to_string(tq_RecNo()) + " order " +
                    std::to_string(tq_IndexOrd()) + ":";
    const TQ_LONG at = tq_RecNo();
    // tq_SetOrder returns the order it replaces, which is saved so it can be restored at the end.
    const TQ_SHORT order = tq_SetOrder(0);
    for (TQ_LONG r = 1; r <= tq_RecCount(); ++r) {
      tq_Go(r);
      char* memo = tq_GetMemo("NOTES", 0);
      // A memo that cannot be read shows as "?", so a lost memo also changes the snapshot.
      s += std::string(" ") + tq_GetTrimString("NAME") + "|" + tq_GetString("BORN") + "|" + (memo ? memo : "?");
      tq_MemDealloc(memo);
    }
    for (TQ_SHORT o : {name_order, born_order, mine}) {
      tq_SetOrder(o);
      s += " [";
      // Each order is walked top to end with record numbers and keys, so any key added or dropped
      // shows.
      for (tq_GoTop(); !tq_Eof(); tq_Skip(1)) s += std::to_string(tq_RecNo()) + tq_KeyData() + ";";
      s += "]";
    }
    tq_SetOrder(order);
    tq_Go(at);
    return s;
  };
  struct Case {
    const char* what;
    std::function<void()> call;
    int number = 203;
  };
  // A case without a number expects 203. Cases that change the order or the record put them back
  // (SetOrder(0), Go(1)) so that state() compares equal.
  const Case cases[] = {
      {"tq_Unlock(-5)", [] { tq_Unlock(-5); }},
      {"tq_Rlock(-1)", [] { EXPECT_FALSE(tq_Rlock(-1)); }},
      {"tq_AppendBlankEx(-1)", [] { tq_AppendBlankEx(-1); }},
      {"tq_AppendBlankEx(INT_MAX), more than the disk holds", [] { tq_AppendBlankEx(2147483647); }, 104},
      {"tq_Index on a memo", [&] { EXPECT_EQ(tq_Index(Path("memo.idx").c_str(), "NOTES", 0, TQ_FALSE, nullptr), 0); }},
      {"tq_Index on a logical", [&] { EXPECT_EQ(tq_Index(Path("ok.idx").c_str(), "OK", 0, TQ_FALSE, nullptr), 0); }},
      {"tq_Index with option 7", [&] { EXPECT_EQ(tq_Index(Path("opt.idx").c_str(), "NAME", 7, TQ_FALSE, nullptr), 0); }},
      {"tq_IndexTag with option -1", [] { EXPECT_EQ(tq_IndexTag(nullptr, "OPT", "NAME", -1, TQ_FALSE, nullptr), 0); }},
      {"tq_IndexTag on a memo", [] { EXPECT_EQ(tq_IndexTag(nullptr, "NOTES", "NOTES", 0, TQ_FALSE, nullptr), 0); }},
      {"tq_IndexTag of t.cdx under the NTX driver", [&] {
         // The call runs in the NTX area, then returns to bad.dbf so that state() reads the right
         // table.
         tq_Select(clipper);
         EXPECT_EQ(tq_IndexTag(Path("t.cdx").c_str(), "T", "NAME", 0, TQ_FALSE, nullptr), 0);
         tq_Select(area);
       }},
      {"tq_CreateNew with -1 fields",
       [&] { EXPECT_EQ(tq_CreateNew(Path("neg.dbf").c_str(), "", TQ_DRIVER_FOX, -1), 0); }},
      {"tq_CreateNewEx with memo blocks of 0",
       [&] { EXPECT_EQ(tq_CreateNewEx(Path("zero.dbf").c_str(), "", TQ_DRIVER_FOX, 1, 0), 0); }},
      {"tq_CreateNewEx with memo blocks of -64",
       [&] { EXPECT_EQ(tq_CreateNewEx(Path("minus.dbf").c_str(), "", TQ_DRIVER_FOX, 1, -64), 0); }},
      {"tq_RYOKeyAdd on a maintained order", [&] { EXPECT_FALSE(tq_RYOKeyAdd(name_order, "zzz")); }},
      {"tq_RYOKeyDrop on a maintained order", [&] { EXPECT_FALSE(tq_RYOKeyDrop(name_order, "name 0")); }},
      {"tq_RYOKeyAdd of a null key", [&] { EXPECT_FALSE(tq_RYOKeyAdd(mine, nullptr)); }},
      {"tq_RYOKeyAdd to order 99", [] { EXPECT_FALSE(tq_RYOKeyAdd(99, "zzz")); }, 604},
      {"tq_KeyAdd without an active order", [] { EXPECT_FALSE(tq_KeyAdd()); }, 604},
      {"tq_KeyDrop without an active order", [] { EXPECT_FALSE(tq_KeyDrop()); }, 604},
      {"tq_Seek of a null key", [&] {
         tq_SetOrder(name_order);
         EXPECT_FALSE(tq_Seek(nullptr));
         tq_SetOrder(0);
         tq_Go(1);
       }},
      {"tq_Seek of no date in a date order", [&] {
         tq_SetOrder(born_order);
         EXPECT_FALSE(tq_Seek("not a date"));
         tq_SetOrder(0);
         tq_Go(1);
       }},
      {"tq_SetQueryBit past the last record", [] {
         tq_Query("RECNO() < 3");
         // Record RecCount()+1 lies past the table and must be refused with 206. Clearing the
         // query afterwards lets tq_QueryRecCount match the snapshot taken before.
         tq_SetQueryBit(tq_RecCount() + 1, TQ_TRUE);
         EXPECT_LE(tq_QueryRecCount(), tq_Count());
         tq_Query(nullptr);
         tq_Go(1);
       }, 206},
      {"tq_GetQueryBit(0)", [] { EXPECT_FALSE(tq_GetQueryBit(0)); }, 206},
      // Record numbers the table does not have are refused before a bitmap
      // grows to hold them (INT_MAX once took seconds and hundreds of MB).
      {"tq_RYOFilterSetBit past the last record", [&] {
         const TQ_SHORT f = tq_RYOFilterCreate();
         errors_.numbers.clear();
         // Past the end, far past it, zero and negative are each refused before any bitmap grows
         // to hold them.
         EXPECT_FALSE(tq_RYOFilterSetBit(f, tq_RecCount() + 1, TQ_TRUE));
         EXPECT_FALSE(tq_RYOFilterSetBit(f, 2147483647, TQ_TRUE));
         EXPECT_FALSE(tq_RYOFilterSetBit(f, 0, TQ_TRUE));
         EXPECT_FALSE(tq_RYOFilterGetBit(f, -1));
         // Four refusals each report 206; trimming the list to one keeps the loop's check of
         // exactly one error.
         EXPECT_EQ(errors_.numbers, std::vector<int>(4, 206));
         errors_.numbers.resize(1);
         tq_RYOFilterDestroy(f);
       }, 206},
      {"tq_OrderPosSet(NaN)", [] { tq_OrderPosSet(std::nan("")); }},
      {"tq_Replace of a memo from /dev/zero", [] { tq_Replace("NOTES", TQ_REPLACE_FILE, "/dev/zero"); }, 208},
      {"tq_FieldNum(NULL)", [] { EXPECT_EQ(tq_FieldNum(nullptr), 0); }},
      {"tq_SetHandles(-1)", [] { EXPECT_EQ(tq_SetHandles(-1), 0); }},
      {"tq_Locked(-7)", [] { EXPECT_FALSE(tq_Locked(-7)); }},
      {"tq_MemAlloc(-1)", [] { EXPECT_EQ(tq_MemAlloc(-1), nullptr); }},
      {"tq_MemRealloc(p, -1)", [] {
         void* p = tq_MemAlloc(8);
         EXPECT_EQ(tq_MemRealloc(p, -1), nullptr);
         tq_MemDealloc(p);
       }},
      {"tq_SeekBin of more bytes than a key holds", [&] {
         tq_SetOrder(name_order);
         const char key[4] = {'n', 'a', 'm', 'e'};
         EXPECT_FALSE(tq_SeekBin(key, 32767));
         tq_SetOrder(0);
         tq_Go(1);
       }},
      {"tq_SysProp(1011) of a code-page mark no table uses", [] {
         // The current mark is read before and after, to prove that the refused 1011 call left it
         // unchanged.
         const TQ_LONG mark = tq_SysProp(1010, 0);
         EXPECT_EQ(tq_SysProp(1011, 0x99), 0);
         EXPECT_EQ(tq_SysProp(1010, 0), mark);
       }},
      {"tq_SysProp(1013) of no lock scheme", [] {
         // A refused lock-scheme request returns 0, and 1012 still reads 0 after it.
         EXPECT_EQ(tq_SysProp(1013, 9), 0);
         EXPECT_EQ(tq_SysProp(1012, 0), 0);
       }},
  };
  // Each case is judged three ways: exactly one error, the expected number, and a snapshot equal
  // to the one taken before the call.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = state();
    errors_.numbers.clear();
    c.call();
    EXPECT_EQ(errors_.numbers.size(), 1u) << errors_.message;
    EXPECT_EQ(errors_.numbers.empty() ? 0 : errors_.numbers[0], c.number) << errors_.message;
    EXPECT_EQ(state(), before);
  }
  tq_Select(area);
  // After all cases the single lock on record 2 remains, no record was appended, and no index or
  // table file was created.
  EXPECT_EQ(tq_LockCount(), 1);
  EXPECT_TRUE(tq_Locked(2));
  EXPECT_EQ(tq_RecCount(), 3);
  for (const char* file : {"memo.idx", "ok.idx", "opt.idx", "t.cdx", "neg.dbf", "zero.dbf", "minus.dbf"})
    EXPECT_FALSE(std::filesystem::exists(Path(file))) << file;
}

// What callers of other xBase programs rely on stays as it was: GO past the
// last record moves to the end, and a lock another open holds is refused with
// false, neither of them an error.
TEST_F(CapiTest, GoPastTheEndAndARefusedLockAreNoErrors) {
  CreateAllTypes("xbase.dbf", TQ_DRIVER_FOX);
  tq_AppendBlankEx(2);
  tq_Close();
  TQ_AREA first = tq_UseEx(Path("xbase.dbf").c_str(), "A", TQ_OPEN_SHARED, TQ_DRIVER_FOX, TQ_COMMIT_NORMAL);
  ASSERT_GT(first, 0);
  // Area A holds record 1, so the Rlock from B below meets a lock held by another open of the same
  // file.
  ASSERT_TRUE(tq_Rlock(1));
  ASSERT_GT(tq_UseEx(Path("xbase.dbf").c_str(), "B", TQ_OPEN_SHARED, TQ_DRIVER_FOX, TQ_COMMIT_NORMAL), 0);
  errors_.numbers.clear();
  // Record 99 lies past the two records, so the area moves to the end and reports EOF without
  // raising an error.
  tq_Go(99);
  EXPECT_TRUE(tq_Eof());
  EXPECT_EQ(tq_LastError(), nullptr);
  // A refused lock answers false, sets no last error and reaches no callback.
  EXPECT_FALSE(tq_Rlock(1));
  EXPECT_EQ(tq_LastError(), nullptr);
  EXPECT_TRUE(errors_.numbers.empty());
}

TEST_F(CapiTest, DefinesWritesAndReadsBackEveryType) {
  for (TQ_SHORT driver : {TQ_DRIVER_NTX, TQ_DRIVER_FOX, TQ_DRIVER_QTX, TQ_DRIVER_QTX_DBT}) {
    SCOPED_TRACE(driver);
    std::string name = "all" + std::to_string(driver) + ".dbf";
    TQ_AREA a = CreateAllTypes(name, driver);
    ASSERT_GT(a, 0);
    // With an empty alias the area takes the table name in upper case, "all2.dbf" giving "ALL2".
    EXPECT_STREQ(tq_Alias(a), ("ALL" + std::to_string(driver)).c_str());
    tq_AppendBlank();
    int32_t age = 42;
    double amt = -1234.5;
    int32_t born = 2451545;  // 2000-01-01
    uint8_t yes = 1;
    tq_Replace("NAME", TQ_REPLACE_STRING, "Ann");
    tq_Replace("AGE", TQ_REPLACE_LONG, &age);
    tq_Replace("AMT", TQ_REPLACE_DOUBLE, &amt);
    tq_Replace("BORN", TQ_REPLACE_JULIAN, &born);
    tq_Replace("OK", TQ_REPLACE_LOGICAL, &yes);
    tq_Replace("NOTES", TQ_REPLACE_MEMO, "a memo\r\nof two lines");
    std::string blob("\0\x1a\xff" "binary\0", 10);
    // For these two drivers the blob is written without its \x1a byte, so it is nine bytes instead
    // of ten.
    if (driver == TQ_DRIVER_NTX || driver == TQ_DRIVER_QTX_DBT) blob = std::string("\0\xff" "binary\0", 9);
    EXPECT_EQ(tq_PutBlob("PIC", blob.data(), TQ_LONG(blob.size())), TQ_LONG(blob.size()));
    tq_Replace("WIDE", TQ_REPLACE_STRING, std::string(300, 'w').c_str());
    // The second record sets only BORN, so its other fields stay blank for the null and empty
    // checks below.
    tq_AppendBlank();
    tq_Replace("BORN", TQ_REPLACE_DATETEXT, "19991231");
    tq_Commit();
    tq_Close();
    ASSERT_TRUE(errors_.numbers.empty()) << errors_.message << " " << errors_.detail;

    ASSERT_GT(tq_UseEx(Path(name).c_str(), "", TQ_OPEN_SHARED, driver, TQ_COMMIT_NORMAL), 0);
    EXPECT_EQ(tq_RecCount(), 2);
    tq_GoTop();
    EXPECT_STREQ(tq_GetString("NAME"), "Ann                 ");
    EXPECT_EQ(tq_GetInteger("AGE"), 42);
    EXPECT_DOUBLE_EQ(tq_GetDouble("AMT"), -1234.5);
    // AMT is N(12,2): "-1234.50" has eight characters, so four spaces pad it to the width of 12.
    EXPECT_STREQ(tq_GetString("AMT"), "    -1234.50");
    EXPECT_EQ(tq_GetDateJulian("BORN"), 2451545);
    EXPECT_TRUE(tq_GetLogical("OK"));
    char* memo = tq_GetMemo("NOTES", 0);
    EXPECT_STREQ(memo, "a memo\r\nof two lines");
    tq_MemDealloc(memo);
    ASSERT_EQ(tq_GetBlobLength("PIC"), TQ_LONG(blob.size()));
    std::string back(blob.size(), '?');
    EXPECT_EQ(tq_GetBlob("PIC", back.data()), TQ_LONG(blob.size()));
    EXPECT_EQ(back, blob);
    EXPECT_EQ(std::string(tq_GetString("WIDE")), std::string(300, 'w'));
    tq_Skip(1);
    EXPECT_STREQ(tq_GetString("BORN"), "19991231");
    // In the blank second record NAME and NOTES report null and AGE reports empty.
    EXPECT_TRUE(tq_IsNull("NAME"));
    EXPECT_TRUE(tq_Empty("AGE"));
    EXPECT_TRUE(tq_IsNull("NOTES"));
    tq_Close();
    ASSERT_TRUE(errors_.numbers.empty()) << errors_.message << " " << errors_.detail;
  }
}

TEST_F(CapiTest, FieldDefinitionsAreChecked) {
  struct Case {
    const char* name;
    const char* type;
    TQ_SHORT width, decimals;
    const char* message;
  };
  const Case cases[] = {
      {"_X", "C", 10, 0, "Invalid field name. Field names must begin with a letter"},
      {"1X", "C", 10, 0, "Invalid field name. Field names must begin with a letter"},
      {"", "C", 10, 0, "Invalid field name. Field names must begin with a letter"},
      {"X", "", 10, 0, "Invalid field type"},
      {"X", "Z", 10, 0, "Invalid field type"},
      {"X", "C", 0, 0, "Invalid field length."},
      {"X", "C", 1024, 0, "Invalid field length."},
      {"X", "N", 5, 4, "Invalid decimals"},
      {"AB-C", "C", 5, 0, "Invalid field name"},
  };
  // Every bad definition below is refused with 205 and its own message, and the pending definition
  // survives for the next case.
  ASSERT_GT(tq_CreateNew(Path("bad.dbf").c_str(), "", 2, 1), 0);
  for (const auto& c : cases) {
    errors_.numbers.clear();
    tq_CreateField(c.name, c.type, c.width, c.decimals);
    ASSERT_EQ(errors_.numbers.size(), 1u) << c.name;
    EXPECT_EQ(errors_.numbers[0], 205);
    EXPECT_EQ(errors_.message, c.message) << c.name << " " << c.type;
  }
  // Longer names are cut to the 10 characters the format holds.
  errors_.numbers.clear();
  // Names are cut to ten characters: "CUSTOMER_NAME" is stored as "CUSTOMER_N", so "CUSTOMER_NO"
  // cuts to the same name and is a duplicate.
  tq_CreateField("CUSTOMER_NAME", "C", 5, 0);
  EXPECT_TRUE(errors_.numbers.empty());
  tq_CreateField("CUSTOMER_NO", "N", 5, 0);
  EXPECT_EQ(errors_.message, "Duplicate field name");
  tq_Close();  // drops the definition
  ASSERT_GT(tq_CreateNew(Path("bad.dbf").c_str(), "", 2, 1), 0);
  errors_.numbers.clear();
  // A definition without a valid field writes no file and is discarded, so a second tq_CreateExec
  // finds nothing to run.
  EXPECT_EQ(tq_CreateExec(), TQ_FALSE);  // no valid field
  EXPECT_FALSE(fs::exists(Path("bad.dbf")));
  EXPECT_EQ(tq_CreateExec(), TQ_FALSE);  // the definition is gone
  EXPECT_EQ(errors_.message, "Must call CreateNew before CreateExec");
}

// Fields defined with their FoxPro flags make a later FoxPro table: its
// signature, the area after the field list, 4-byte memo references and the
// hidden null flags with a bit for each nullable field.  Flags are FoxPro's
// only, and only the nullable one.
TEST_F(CapiTest, FieldsWithFlagsMakeALaterFoxProTable) {
  ASSERT_GT(tq_CreateNew(Path("LATER.dbf").c_str(), "", TQ_DRIVER_FOX, 3), 0);
  tq_CreateFieldFlags("NAME", "C", 8, 0, 0x02);
  tq_CreateFieldFlags("CODE", "C", 4, 0, 0);
  tq_CreateFieldFlags("NOTES", "M", 10, 0, 0x02);
  ASSERT_EQ(tq_CreateExec(), TQ_TRUE) << errors_.message;
  EXPECT_EQ(tq_FieldCount(), 3);
  // A memo here is stored as a 4-byte reference, whatever width the definition gave it.
  EXPECT_EQ(tq_FieldWidth("NOTES"), 4);
  TQ_SHORT null_bit = -1, length_bit = -1;
  const TQ_SHORT flags_at = tq_FieldNullBits("NOTES", &null_bit, &length_bit);
  // Deletion flag 1 + NAME 8 + CODE 4 + NOTES reference 4 puts the null flags at 0-based byte 17,
  // which is 18 in 1-based terms.
  EXPECT_EQ(flags_at, 1 + 8 + 4 + 4 + 1);
  // NAME takes null bit 0 as the first nullable field, and NOTES takes bit 1.
  EXPECT_EQ(null_bit, 1);
  EXPECT_EQ(length_bit, -1);
  tq_CloseAll();
  const std::string bytes = trv::testing::ReadFile(Path("LATER.dbf"));
  ASSERT_GE(bytes.size(), 32u);
  EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0x30);
  // The header length is stored little-endian in bytes 8–9. It is 32 + four descriptors of 32
  // (three fields plus _NullFlags) + 1 terminator + 263 = 424.
  EXPECT_EQ((static_cast<unsigned char>(bytes[8]) | static_cast<unsigned char>(bytes[9]) << 8), 32 + 32 * 4 + 1 + 263);
  // The fourth descriptor, at 32 + 3·32, is the hidden field, and its name opens it.
  EXPECT_EQ(bytes.substr(32 + 32 * 3, 10), std::string("_NullFlags"));

  struct Refused {
    TQ_SHORT driver;
    TQ_SHORT flags;
  };
  // Each pair must be refused with an error; the plain field added after it still makes a table,
  // and that table's signature is not 0x30.
  for (const Refused& c : {Refused{TQ_DRIVER_NTX, 0x02}, Refused{TQ_DRIVER_FOX, 0x0C}, Refused{TQ_DRIVER_FOX, 0x01}}) {
    SCOPED_TRACE(std::to_string(c.driver) + " " + std::to_string(c.flags));
    errors_.numbers.clear();
    ASSERT_GT(tq_CreateNew(Path("REFUSED.dbf").c_str(), "", c.driver, 1), 0);
    tq_CreateFieldFlags("NAME", "C", 8, 0, c.flags);
    EXPECT_FALSE(errors_.numbers.empty());
    tq_CreateField("NAME", "C", 8, 0);
    EXPECT_EQ(tq_CreateExec(), TQ_TRUE);
    tq_CloseAll();
    EXPECT_NE(static_cast<unsigned char>(trv::testing::ReadFile(Path("REFUSED.dbf"))[0]), 0x30);
  }
}

// The later FoxPro tables' kinds by their fields: 0x31 with an autoincrement
// I field (from 1 by 1), 0x32 with a V or Q field (0x32 also with both); their
// own types (V Q W Y T) need such a table; B of width 8 there is a double.
TEST_F(CapiTest, LaterFoxProKindsFollowTheirFields) {
  struct Kind {
    const char* type;
    TQ_SHORT width;
    TQ_SHORT flags;
    bool autoincrement_too;
    unsigned char signature;
  };
  for (const Kind& k : {Kind{"I", 4, 0x0C, false, 0x31}, Kind{"V", 12, 0x02, false, 0x32},
                        Kind{"Q", 6, 0, true, 0x32}, Kind{"Y", 8, 0x02, false, 0x30}, Kind{"T", 8, 0, false, 0x30},
                        Kind{"W", 10, 0, false, 0x30}, Kind{"B", 8, 0x02, false, 0x30}}) {
    SCOPED_TRACE(k.type);
    errors_.numbers.clear();
    ASSERT_GT(tq_CreateNew(Path("KIND.dbf").c_str(), "", TQ_DRIVER_FOX, 2), 0);
    tq_CreateFieldFlags("F", k.type, k.width, 0, k.flags);
    if (k.autoincrement_too) tq_CreateFieldFlags("ID", "I", 4, 0, 0x0C);
    ASSERT_EQ(tq_CreateExec(), TQ_TRUE) << errors_.message;
    EXPECT_TRUE(errors_.numbers.empty()) << errors_.message;
    tq_CloseAll();
    const std::string bytes = trv::testing::ReadFile(Path("KIND.dbf"));
    ASSERT_GE(bytes.size(), 96u);
    EXPECT_EQ(static_cast<unsigned char>(bytes[0]), k.signature);
    EXPECT_EQ(bytes[32 + 11], k.type[0]);
    // Byte 16 of the first descriptor is its width; only W is defined with 10 here, and it is
    // stored as a 4-byte reference.
    EXPECT_EQ(static_cast<unsigned char>(bytes[32 + 16]), k.width == 10 ? 4 : k.width);  // memos: 4-byte references
    if (std::string(k.type) == "I") {
      EXPECT_EQ(static_cast<unsigned char>(bytes[32 + 18]), 0x0C);
      EXPECT_EQ(static_cast<unsigned char>(bytes[32 + 19]), 1);  // next value 1
      EXPECT_EQ(static_cast<unsigned char>(bytes[32 + 23]), 1);  // step 1
    }
  }
  // Not in an earlier FoxPro table, and autoincrement only on an I field.
  for (const char* type : {"V", "Q", "W", "Y", "T"}) {
    SCOPED_TRACE(type);
    errors_.numbers.clear();
    ASSERT_GT(tq_CreateNew(Path("EARLY.dbf").c_str(), "", TQ_DRIVER_FOX, 1), 0);
    // V and Q get width 10 and the others 8, so the refusal comes from the table kind and not from
    // the width.
    tq_CreateField("F", type, std::string(type) == "V" || std::string(type) == "Q" ? 10 : 8, 0);
    EXPECT_EQ(tq_CreateExec(), TQ_FALSE);
    // rfind(..., 0) == 0 checks that the message starts with this text; more may follow.
    EXPECT_EQ(errors_.message.rfind("Field type needs a later FoxPro table", 0), 0u) << errors_.message;
    tq_CloseAll();
  }
  errors_.numbers.clear();
  ASSERT_GT(tq_CreateNew(Path("EARLY.dbf").c_str(), "", TQ_DRIVER_FOX, 1), 0);
  // The flags used for autoincrement are refused on an N field, even in a later table.
  tq_CreateFieldFlags("F", "N", 8, 0, 0x0C);
  EXPECT_FALSE(errors_.numbers.empty());
  tq_CloseAll();
}

TEST_F(CapiTest, ExclusiveUseAndRecordLocksHoldBetweenOpens) {
  CreateAllTypes("locks.dbf", 2);
  tq_AppendBlank();
  tq_AppendBlank();
  tq_Close();
  std::string p = Path("locks.dbf");
  TQ_AREA first = tq_UseEx(p.c_str(), "FIRST", TQ_OPEN_SHARED, 2, 1);
  TQ_AREA second = tq_UseEx(p.c_str(), "SECOND", TQ_OPEN_SHARED, 2, 1);
  ASSERT_GT(first, 0);
  ASSERT_GT(second, 0);
  tq_Select(first);
  EXPECT_TRUE(tq_Rlock(1));
  EXPECT_TRUE(tq_Rlock(2));
  EXPECT_EQ(tq_LockCount(), 2);
  TQ_LONG list[2] = {0, 0};
  // The list is filled with the locked record numbers in ascending order.
  tq_DBRlockList(list);
  EXPECT_EQ(list[0], 1);
  EXPECT_EQ(list[1], 2);
  tq_Select(second);
  EXPECT_FALSE(tq_Rlock(1));
  EXPECT_FALSE(tq_Flock());
  errors_.numbers.clear();
  tq_Go(1);
  // Record 1 is locked by the other open, so the replace fails with 300 and does not wait.
  tq_Replace("NAME", TQ_REPLACE_STRING, "lost");  // the other open holds the lock
  ASSERT_EQ(errors_.numbers.size(), 1u);
  EXPECT_EQ(errors_.numbers[0], 300);
  tq_Select(first);
  tq_Unlock(1);
  EXPECT_EQ(tq_LockCount(), 1);
  tq_Select(second);
  // Once FIRST has released record 1, SECOND can lock it.
  EXPECT_TRUE(tq_Rlock(1));
  tq_Select(first);
  // Unlocking 0 releases every lock of FIRST; SECOND still holds record 1.
  tq_Unlock(0);
  EXPECT_EQ(tq_LockCount(), 0);
  // An exclusive open is refused while shared opens exist, and excludes them afterwards.
  errors_.numbers.clear();
  // The exclusive open fails with 300 while FIRST and SECOND are open; once they are closed it
  // succeeds and keeps even read-only opens out.
  EXPECT_EQ(tq_UseEx(p.c_str(), "THIRD", TQ_OPEN_EXCLUSIVE, 2, 1), 0);
  EXPECT_EQ(errors_.numbers.at(0), 300);
  tq_CloseAll();
  ASSERT_GT(tq_UseEx(p.c_str(), "THIRD", TQ_OPEN_EXCLUSIVE, 2, 1), 0);
  EXPECT_EQ(tq_UseEx(p.c_str(), "FOURTH", TQ_OPEN_READONLY, 2, 1), 0);
}

}  // namespace
