// CDX files FoxPro wrote itself (testdata/foxprodb, from the Ruby dbf gem's
// test suite): tables of a database container with their structural indexes,
// and the container's own index, a tree of more than one level.  FoxPro marks
// a root that is a leaf with attributes 7, a bit beside root and leaf that the
// files we write never set.  Every tag is walked both ways in the order of its
// key over the table's values, every key is found by a seek, and keys added
// and changed in a copy keep the file one that Perl's XBase (a FoxPro-style
// reader of CDX files, when installed) walks as we do.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "fixture_support.h"
#include "trv60.h"

namespace {

namespace fs = std::filesystem;
using trv::index::testing::ReadBytes;
using trv::index::testing::TempDir;

fs::path FoxproDir() { return fs::path(TABULIX_TESTDATA_DIR) / "foxprodb"; }

struct Errors {
  std::vector<int> numbers;
  std::string last;
};

void Capture(const TQ_ERROR* e) {
  auto* c = static_cast<Errors*>(e->user_data);
  c->numbers.push_back(e->number);
  c->last = std::string(e->message) + " " + e->detail;
}

class FoxproCdxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = TempDir(std::string("foxpro_cdx_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The container's files go by the names of a table with its memo and
    // structural index, which the FoxPro driver opens together.
    const std::pair<const char*, const char*> files[] = {
        {"calls.dbf", "calls.dbf"}, {"calls.CDX", "calls.CDX"}, {"calls.FPT", "calls.FPT"},
        {"setup.dbf", "setup.dbf"}, {"setup.CDX", "setup.CDX"}, {"FOXPRO-DB-TEST.DBC", "dbc.dbf"},
        {"FOXPRO-DB-TEST.DCT", "dbc.fpt"}, {"FOXPRO-DB-TEST.DCX", "dbc.cdx"},
        // Tables whose tags read the container's long field names: the
        // container beside them under its own name.
        {"contacts.dbf", "contacts.dbf"}, {"contacts.CDX", "contacts.CDX"}, {"contacts.FPT", "contacts.FPT"},
        {"types.dbf", "types.dbf"}, {"types.CDX", "types.CDX"}, {"FOXPRO-DB-TEST.DBC", "FOXPRO-DB-TEST.DBC"},
        {"FOXPRO-DB-TEST.DCT", "FOXPRO-DB-TEST.DCT"}};
    for (const auto& [from, to] : files) {
      fs::copy_file(FoxproDir() / from, dir_ / to, fs::copy_options::overwrite_existing);
      fs::permissions(dir_ / to, fs::perms::owner_write, fs::perm_options::add);
    }
    tq_SetErrorFunc(Capture, &errors_);
    previous_level_ = tq_ErrorLevel(1);  // other tests of this program turn the callback off
  }
  void TearDown() override {
    tq_FinalizeSession();
    tq_SetErrorFunc(nullptr, nullptr);
    tq_ErrorLevel(previous_level_);
    fs::remove_all(dir_);
  }
  void Use(const std::string& table, TQ_SHORT mode = TQ_OPEN_READONLY) {
    ASSERT_GT(tq_UseEx((dir_ / table).c_str(), "", mode, TQ_DRIVER_FOX, TQ_COMMIT_NORMAL), 0) << errors_.last;
  }
  void SetTag(const char* tag) {
    const TQ_SHORT order = tq_TagArea(tag);
    ASSERT_GT(order, 0) << tag << ": " << errors_.last;
    tq_SetOrder(order);
    ASSERT_EQ(tq_IndexOrd(), order);
  }
  // The records under the active order, forward (or backward) to the end; at
  // most `limit` steps, so that a walk that goes round ends the test.
  std::vector<int> Walk(bool forward, size_t limit = 10000) {
    std::vector<int> out;
    if (forward) {
      for (tq_GoTop(); !tq_Eof() && out.size() < limit; tq_Skip(1)) out.push_back(tq_RecNo());
    } else {
      for (tq_GoBottom(); !tq_Bof() && !tq_Eof() && out.size() < limit; tq_Skip(-1)) out.push_back(tq_RecNo());
    }
    return out;
  }
  // The records whose `condition` holds, in the order of `key` (then record
  // number), as the tag's expression sorts them: the expected walk.
  std::vector<int> Sorted(const std::string& key, const std::string& condition) {
    std::vector<std::pair<std::string, int>> rows;
    const TQ_SHORT order = tq_IndexOrd();
    tq_SetOrder(0);
    for (tq_GoTop(); !tq_Eof(); tq_Skip(1))
      if (condition.empty() || tq_EvalLogical(condition.c_str())) rows.push_back({tq_EvalString(key.c_str()), tq_RecNo()});
    tq_SetOrder(order);
    std::sort(rows.begin(), rows.end());
    std::vector<int> out;
    for (const auto& r : rows) out.push_back(r.second);
    return out;
  }

  fs::path dir_;
  Errors errors_;
  TQ_SHORT previous_level_ = 1;
};

// A tag, the expression giving its keys as text in the order they sort, and
// the walk FoxPro's file gives (recorded: the Perl peer walks it the same way).
struct TagCase {
  const char* table;
  const char* tag;
  const char* sort_key;   // the key as a text that sorts as the tag does
  const char* condition;  // the tag's FOR
  const char* seek_text;  // the text tq_Seek finds a record's key by
  std::vector<int> walk;
};

const std::vector<TagCase>& TagCases() {
  static const std::vector<TagCase> cases = {
      {"calls.dbf", "CALL_ID", "STR(CALL_ID,10)", "", "LTRIM(STR(CALL_ID))",
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
      {"calls.dbf", "CONTACT_ID", "STR(CONTACT_ID,10)", "", "LTRIM(STR(CONTACT_ID))",
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
      {"setup.dbf", "KEY_NAME", "KEY_NAME", "", "KEY_NAME", {1, 2, 3}},
      {"contacts.dbf", "CONTACT_ID", "STR(CONTACT_ID,10)", "", "LTRIM(STR(CONTACT_ID))", {}},
      {"contacts.dbf", "TYPE_ID", "STR(CONTACT_TYPE_ID,10)", "", "LTRIM(STR(CONTACT_TYPE_ID))", {}},
      {"types.dbf", "TYPE_ID", "STR(CONTACT_TYPE_ID,10)", "", "LTRIM(STR(CONTACT_TYPE_ID))", {}},
      // The container's index: an inner root over leaves (attributes 1 and 2), FOR .NOT.DELETED().
      {"dbc.dbf", "OBJECTNAME", "STR(parentid)+objecttype+LOWER(objectname)",
       ".NOT.DELETED()", "STR(parentid)+objecttype+LOWER(objectname)", {}},
      {"dbc.dbf", "OBJECTTYPE", "STR(parentid)+objecttype", ".NOT.DELETED()",
       "STR(parentid)+objecttype", {}},
  };
  return cases;
}

TEST_F(FoxproCdxTest, EveryTagWalksBothWaysInKeyOrderAndFindsEveryKey) {
  for (const TagCase& c : TagCases()) {
    SCOPED_TRACE(std::string(c.table) + " " + c.tag);
    Use(c.table);
    const TQ_SHORT order = tq_TagArea(c.tag);
    ASSERT_GT(order, 0) << errors_.last;
    const std::vector<int> expected = Sorted(c.sort_key, c.condition);
    tq_SetOrder(order);
    ASSERT_EQ(tq_IndexOrd(), order);
    errors_.numbers.clear();
    const std::vector<int> forward = Walk(true);
    EXPECT_EQ(forward, expected);
    if (!c.walk.empty()) EXPECT_EQ(forward, c.walk);
    std::vector<int> backward = Walk(false);
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(backward, expected);
    EXPECT_TRUE(errors_.numbers.empty()) << errors_.last;
    // Every record is found by a seek of its key, on the first record of that key.
    for (int recno : expected) {
      tq_SetOrder(0);
      tq_Go(recno);
      const std::string text = tq_EvalString(c.seek_text);
      tq_SetOrder(order);
      ASSERT_TRUE(tq_Seek(text.c_str())) << recno << " " << text;
      const auto first = std::find(forward.begin(), forward.end(), tq_RecNo());
      const auto at = std::find(forward.begin(), forward.end(), recno);
      ASSERT_NE(first, forward.end());
      EXPECT_LE(first - forward.begin(), at - forward.begin());
      // Nothing between the record found and this one has another key.
      for (auto i = first; i != at; ++i) {
        tq_SetOrder(0);
        tq_Go(*i);
        EXPECT_EQ(std::string(tq_EvalString(c.seek_text)), text) << *i;
        tq_SetOrder(order);
      }
    }
    EXPECT_TRUE(errors_.numbers.empty()) << errors_.last;
    tq_FinalizeSession();
  }
}

// The same through tq_Seek with the values as a program passes them.
TEST_F(FoxproCdxTest, SeeksOfValuesFindTheirRecords) {
  Use("calls.dbf");
  SetTag("CONTACT_ID");
  struct {
    const char* key;
    bool found;
    int recno;  // 0: at the end
  } cases[] = {{"1", true, 1}, {"2", true, 6}, {"3", true, 12}, {"5", true, 16}, {"6", false, 0}, {"0", false, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(tq_Seek(c.key) != 0, c.found) << c.key;
    EXPECT_EQ(c.recno == 0 ? bool(tq_Eof()) : tq_RecNo() == c.recno, true) << c.key << " at " << tq_RecNo();
  }
  tq_FinalizeSession();
  Use("setup.dbf");
  SetTag("KEY_NAME");
  EXPECT_TRUE(tq_Seek("CONTACT_TYPES"));
  EXPECT_EQ(tq_RecNo(), 3);
  EXPECT_TRUE(tq_Seek("CONTACT"));  // partial, SET EXACT OFF
  EXPECT_EQ(tq_RecNo(), 2);
  EXPECT_TRUE(errors_.numbers.empty()) << errors_.last;
}

// The walk of one tag of a CDX file by Perl's XBase: "key-in-hex:recno" per entry.
std::string PerlWalk(const fs::path& cdx, const std::string& tag, bool character) {
  const std::string command =
      "/usr/bin/perl -MXBase::Index -e 'my $i = XBase::Index->new($ARGV[0], tag => $ARGV[1], type => $ARGV[2]) "
      "or die XBase::Index->errstr; $i->prepare_select; while (my ($k, $v) = $i->fetch) "
      "{ print unpack(\"H*\", $k), \":\", $v, \"\\n\" }' '" +
      cdx.string() + "' " + tag + " " + (character ? "char" : "numeric") + " 2>&1";
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return "popen failed";
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  if (::pclose(p) != 0) out += "[failed]";
  return out;
}

bool HavePerlXBase() { return std::system("/usr/bin/perl -MXBase::Index -e 1 >/dev/null 2>&1") == 0; }

std::string Hex(const std::string& s) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char ch : s) {
    out += digits[ch >> 4];
    out += digits[ch & 15];
  }
  return out;
}

// Our walk of the active order in the peer's form: the key as FoxPro stores
// it (a character key's text; an Integer field's value as a big-endian 32-bit
// number with the sign bit flipped), trailing zero bytes left off as the peer
// leaves them off.
std::string OurWalk(const char* field, bool character) {
  std::string out;
  for (tq_GoTop(); !tq_Eof(); tq_Skip(1)) {
    std::string key;
    if (character) {
      key = tq_GetString(field);
      while (!key.empty() && key.back() == ' ') key.pop_back();
    } else {
      const uint32_t bits = uint32_t(tq_GetLong(field)) ^ 0x80000000u;
      for (int i = 0; i < 4; ++i) key += char((bits >> (24 - 8 * i)) & 0xFF);
      while (!key.empty() && key.back() == '\0') key.pop_back();
    }
    out += Hex(key) + ":" + std::to_string(tq_RecNo()) + "\n";
  }
  return out;
}

// Keys added and changed in FoxPro's files, enough for the root leaves to
// split into a tree of more levels: the tags walk in key order, the file
// reopens, and the Perl peer walks every tag as we do.
TEST_F(FoxproCdxTest, KeysAddedAndChangedKeepTheFileReadable) {
  Use("calls.dbf", TQ_OPEN_EXCLUSIVE);
  SetTag("CALL_ID");
  TQ_LONG value = 100;
  tq_Go(3);
  tq_Replace("CALL_ID", TQ_REPLACE_LONG, &value);
  for (TQ_LONG i = 0; i < 400; ++i) {
    tq_AppendBlank();
    TQ_LONG call = 1000 + (i * 37) % 400, contact = i % 7;
    tq_Replace("CALL_ID", TQ_REPLACE_LONG, &call);
    tq_Replace("CONTACT_ID", TQ_REPLACE_LONG, &contact);
  }
  tq_Commit();
  ASSERT_TRUE(errors_.numbers.empty()) << errors_.last;
  tq_FinalizeSession();
  Use("setup.dbf", TQ_OPEN_EXCLUSIVE);
  for (int i = 0; i < 300; ++i) {
    tq_AppendBlank();
    char name[32];
    std::snprintf(name, sizeof name, "KEY%05d", (i * 53) % 300);
    tq_Replace("KEY_NAME", TQ_REPLACE_STRING, name);
  }
  tq_Go(2);
  tq_Replace("KEY_NAME", TQ_REPLACE_STRING, "AAA_FIRST");
  tq_Commit();
  ASSERT_TRUE(errors_.numbers.empty()) << errors_.last;
  tq_FinalizeSession();

  const bool peer = HavePerlXBase();
  if (!peer) std::fprintf(stderr, "Perl XBase not installed: the peer's walks are left out\n");
  struct {
    const char* table;
    const char* cdx;
    const char* tag;
    const char* sort_key;
    const char* field;
    bool character;
  } tags[] = {{"calls.dbf", "calls.CDX", "CALL_ID", "STR(CALL_ID,10)", "CALL_ID", false},
              {"calls.dbf", "calls.CDX", "CONTACT_ID", "STR(CONTACT_ID,10)", "CONTACT_ID", false},
              {"setup.dbf", "setup.CDX", "KEY_NAME", "KEY_NAME", "KEY_NAME", true}};
  for (const auto& t : tags) {
    SCOPED_TRACE(t.tag);
    Use(t.table);
    SetTag(t.tag);
    const std::vector<int> expected = Sorted(t.sort_key, "");
    EXPECT_EQ(Walk(true), expected);
    std::vector<int> backward = Walk(false);
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(backward, expected);
    const std::string ours = OurWalk(t.field, t.character);
    EXPECT_TRUE(errors_.numbers.empty()) << errors_.last;
    tq_FinalizeSession();
    if (peer) EXPECT_EQ(PerlWalk(dir_ / t.cdx, t.tag, t.character), ours);
  }
  // The trees grew past one page: the roots are inner pages now.
  const std::string calls = ReadBytes(dir_ / "calls.CDX");
  EXPECT_GT(calls.size(), size_t(6144));
}

}  // namespace

namespace {

// A page with attribute bits no index page has is refused with its offset and
// value; the failed move leaves the work area at the end (at the beginning as
// well after a move backwards), so that a walk until EOF or BOF stops.
TEST_F(FoxproCdxTest, UnknownPageAttributesAreNamedAndEndTheWalk) {
  {
    std::string bytes = ReadBytes(dir_ / "setup.CDX");
    bytes[2560] = 0x09;  // the KEY_NAME root leaf: 7 -> 9
    FILE* f = std::fopen((dir_ / "setup.CDX").c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  Use("setup.dbf");
  SetTag("KEY_NAME");
  struct Move {
    const char* name;
    void (*run)();
    bool backward;
  } moves[] = {{"GoTop", [] { tq_GoTop(); }, false},
               {"GoBottom", [] { tq_GoBottom(); }, true},
               {"Skip(1)", [] { tq_Skip(1); }, false},
               {"Skip(-1)", [] { tq_Skip(-1); }, true},
               {"Seek", [] { tq_Seek("CALLS"); }, false}};
  for (const Move& m : moves) {
    SCOPED_TRACE(m.name);
    tq_SetOrder(0);
    tq_Go(2);  // a record to stand on, reached without the order
    SetTag("KEY_NAME");
    errors_.numbers.clear();
    m.run();
    ASSERT_EQ(errors_.numbers, std::vector<int>{600});
    EXPECT_NE(errors_.last.find("page at offset 2560 has attributes 0x0009"), std::string::npos) << errors_.last;
    EXPECT_TRUE(tq_Eof());
    EXPECT_EQ(bool(tq_Bof()), m.backward);
    EXPECT_EQ(tq_RecNo(), 4);  // past the last of 3 records
  }
}

}  // namespace

namespace {

void Patch(const fs::path& file, size_t at, std::initializer_list<uint8_t> bytes) {
  std::string data = ReadBytes(file);
  ASSERT_LE(at + bytes.size(), data.size());
  for (uint8_t b : bytes) data[at++] = char(b);
  FILE* f = std::fopen(file.c_str(), "wb");
  std::fwrite(data.data(), 1, data.size(), f);
  std::fclose(f);
}

// A leaf entry whose record number names another record of the walk: the walk
// stops with error 600 when it meets that record the second time, both ways,
// also through SET DELETED and a filter and on an exclusive open, and the
// cursor ends at EOF (BOF).
TEST_F(FoxproCdxTest, ARecordMetTwiceInOneWalkEndsIt) {
  // The CALL_ID root leaf holds 16 two-byte entries from byte 24, the record
  // number in the low 10 bits: the sixth entry (record 6) becomes record 2.
  Patch(dir_ / "calls.CDX", 2560 + 24 + 5 * 2, {0x02, 0x0C});
  struct Case {
    const char* name;
    bool forward;
    bool deleted;
    const char* filter;
    TQ_SHORT mode = TQ_OPEN_READONLY;
  } cases[] = {{"forward", true, false, ""},
               {"backward", false, false, ""},
               {"forward, SET DELETED", true, true, ""},
               {"backward, filter", false, false, "CALL_ID > 0"},
               {"forward, exclusive", true, false, "", TQ_OPEN_EXCLUSIVE}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Use("calls.dbf", c.mode);
    SetTag("CALL_ID");
    tq_SetDeleted(c.deleted ? TQ_TRUE : TQ_FALSE);
    if (*c.filter) tq_SetFilter(c.filter);
    errors_.numbers.clear();
    const std::vector<int> walked = Walk(c.forward, 100);
    EXPECT_LT(walked.size(), size_t(16));
    ASSERT_EQ(errors_.numbers, std::vector<int>{600});
    EXPECT_NE(errors_.last.find("record 2 is met twice in one walk"), std::string::npos) << errors_.last;
    EXPECT_TRUE(tq_Eof());
    EXPECT_EQ(bool(tq_Bof()), !c.forward);
    tq_SetDeleted(TQ_FALSE);
    tq_FinalizeSession();
  }
}

// A walk that rewrites keys as it goes meets its records again in their new
// places: that is no damage.
TEST_F(FoxproCdxTest, AWalkThatMovesItsRecordsIsNoDamage) {
  Use("calls.dbf", TQ_OPEN_EXCLUSIVE);
  SetTag("CONTACT_ID");
  int steps = 0;
  for (tq_GoTop(); !tq_Eof() && steps < 100; tq_Skip(1), ++steps) {
    TQ_LONG contact = tq_GetLong("CONTACT_ID");
    if (contact < 3) {
      contact += 3;
      tq_Replace("CONTACT_ID", TQ_REPLACE_LONG, &contact);
    }
  }
  EXPECT_TRUE(errors_.numbers.empty()) << errors_.last;
  EXPECT_LT(steps, 100);
}

// Header and record lengths that disagree with the field list are refused at
// open with the lengths named; the lengths of real files of other programs
// (the later FoxPro tables' 263-byte container area, dBase's trailing byte) open.
TEST_F(FoxproCdxTest, HeaderLengthsThatDisagreeWithTheFieldsAreRefused) {
  struct Case {
    const char* name;
    size_t at;
    std::initializer_list<uint8_t> bytes;
    const char* message;  // empty: opens
  } cases[] = {
      {"as FoxPro wrote it (container area)", 0, {}, ""},
      {"header length 360 -> 392", 8, {0x88, 0x01}, "header length 392 disagrees with its 2 fields"},
      {"header length 360 -> 361 (a trailing byte after the area)", 8, {0x69, 0x01}, ""},
      {"record length 55 -> 56", 10, {56, 0}, "record length 56 disagrees with its fields (55 bytes)"},
      {"record length 55 -> 54", 10, {54, 0}, "fields wider than the record size"},
  };
  const std::string original = ReadBytes(dir_ / "setup.dbf");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      FILE* f = std::fopen((dir_ / "setup.dbf").c_str(), "wb");
      std::fwrite(original.data(), 1, original.size(), f);
      std::fclose(f);
    }
    if (c.bytes.size() > 0) Patch(dir_ / "setup.dbf", c.at, c.bytes);
    errors_.numbers.clear();
    const TQ_AREA area = tq_UseEx((dir_ / "setup.dbf").c_str(), "", TQ_OPEN_READONLY, TQ_DRIVER_FOX, TQ_COMMIT_NORMAL);
    if (*c.message) {
      EXPECT_EQ(area, 0);
      EXPECT_NE(errors_.last.find(c.message), std::string::npos) << errors_.last;
    } else {
      EXPECT_GT(area, 0) << errors_.last;
    }
    tq_FinalizeSession();
  }
}

}  // namespace
