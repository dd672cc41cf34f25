// Whole-table operations: pack, zap, structure copies, file and text copies,
// appends from tables and text, encryption.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "common/error.h"
#include "common/settings.h"
#include "storage/file.h"
#include "storage/memo_file.h"
#include "storage/session.h"
#include "storage/table_ops.h"

namespace trv::storage {
namespace {

namespace fs = std::filesystem;

// Builds one column definition; width and decimals are narrowed to the FieldDef member sizes, so
// callers pass small values such as 10 and 0.
FieldDef Field(const char* name, char type, int width, int decimals) {
  FieldDef f;
  f.name = name;
  f.type = type;
  f.width = uint16_t(width);
  f.decimals = uint8_t(decimals);
  return f;
}

// Each test gets its own directory, a fresh Session and default Settings, so no table or setting
// (deleted, translate) leaks from one test into another.
class TableOpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id plus the test name keeps directories of overlapping runs and tests apart,
    // e.g. trv_ops_4120_ZapEmptiesTableAndMemo.
    dir_ = fs::temp_directory_path() / ("trv_ops_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    CurrentSettings() = Settings{};
  }
  void TearDown() override {
    // Tables are closed before remove_all, so their files are written out and released before the
    // directory is deleted.
    session_.CloseAll();
    CurrentSettings() = Settings{};
    fs::remove_all(dir_);
  }
  fs::path Path(const std::string& name) const { return dir_ / name; }
  Session session_;

  // PEOPLE: NAME C10, AGE N3, AMT N8.2, BORN D, OK L, NOTES M; five records, the second and fourth deleted.
  WorkArea& MakePeople(const std::string& name, int driver) {
    Session& s = session_;
    Definition d;
    d.path = Path(name);
    d.driver = driver;
    d.fields = {Field("NAME", 'C', 10, 0), Field("AGE", 'N', 3, 0), Field("AMT", 'N', 8, 2),
                Field("BORN", 'D', 8, 0), Field("OK", 'L', 1, 0), Field("NOTES", 'M', 10, 0)};
    int16_t area = s.BeginDefinition(d);
    s.ExecuteDefinition(area);
    WorkArea& a = s.Current();
    // The third name holds a comma and quotes, so a delimited text copy must quote it and double
    // its inner quotes.
    const char* names[] = {"Ann", "Bob", "Cy, \"Jr\"", "Dee", "Eve"};
    // Traced values: AGE runs 20..24 and AMT = 1.5*i-2 gives -2.00, -0.50, 1.00, 2.50, 4.00; Bob
    // and Dee (i 1 and 3) are deleted, so the visible records are Ann 20 -2.00, Cy 22 1.00 and Eve
    // 24 4.00.
    for (int i = 0; i < 5; ++i) {
      a.AppendBlank();
      a.ReplaceText(0, names[i]);
      a.ReplaceNumber(1, 20 + i);
      a.ReplaceNumber(2, 1.5 * i - 2);
      // 2451545 is the day the text copies print as 20000101; Eve gets 0, an empty date, which
      // every text layout writes as blank.
      a.ReplaceJulian(3, i == 4 ? 0 : 2451545 + i);
      a.ReplaceLogical(4, i % 2 == 0);
      // Cy gets no memo and Ann an empty one; Bob, Dee and Eve get 100, 300 and 400 copies of b, d
      // and e, which later tests read back.
      if (i != 2) a.ReplaceMemo(5, std::string(size_t(100 * i), char('a' + i)));
      // The record is marked only after its values are set, so deleted rows still carry full data
      // for appends that copy deletion marks.
      if (i == 1 || i == 3) a.Delete();
    }
    a.Commit();
    return a;
  }

  // Lists NAME for each record that GoTop and Skip reach, with its padding cut, so the result
  // follows whatever the area currently shows, e.g. three names after a pack.
  std::vector<std::string> Names(WorkArea& a) {
    std::vector<std::string> out;
    std::string t;
    for (a.GoTop(); !a.Eof(); a.Skip(1)) {
      a.GetText(0, &t);
      while (!t.empty() && t.back() == ' ') t.pop_back();
      out.push_back(t);
    }
    return out;
  }

  // Reads the file as raw bytes, for checking header bytes and that encrypted files hold no plain
  // text.
  static std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  fs::path dir_;
};

TEST_F(TableOpsTest, PackRemovesDeletedRecordsAndUnusedMemoSpace) {
  // The same pack is checked under each of the four driver numbers; each pass closes its tables so
  // the next starts clean.
  for (int driver : {1, 2, 3, 4}) {
    SCOPED_TRACE(driver);
    WorkArea& a = MakePeople("pack" + std::to_string(driver) + ".dbf", driver);
    // Grow a memo so that its old blocks become unused space.
    a.Go(1);
    // Ann's memo grows from empty to 5000 bytes; the memo size is taken after the commit, so the
    // later comparison measures only what Pack reclaimed.
    a.ReplaceMemo(5, std::string(5000, 'z'));
    a.Commit();
    auto memo_size = fs::file_size(a.table().memo()->path());
    Pack(a);
    EXPECT_EQ(a.RecCount(), 3u);
    EXPECT_EQ(Names(a), (std::vector<std::string>{"Ann", "Cy, \"Jr\"", "Eve"}));
    std::string memo;
    a.Go(1);
    a.GetMemo(5, &memo);
    EXPECT_EQ(memo, std::string(5000, 'z'));
    // After the pack Eve, formerly record 5, is record 3, and her 400-byte memo must still belong
    // to her.
    a.Go(3);
    a.GetMemo(5, &memo);
    EXPECT_EQ(memo, std::string(400, 'e'));
    EXPECT_LT(fs::file_size(a.table().memo()->path()), memo_size);
    session_.CloseAll();
  }
}

TEST_F(TableOpsTest, PackAndZapNeedExclusiveUse) {
  MakePeople("shared.dbf", 2);
  session_.CloseAll();
  OpenOptions o;
  o.mode = OpenMode::kShared;
  session_.Open(Path("shared.dbf"), "", o);
  WorkArea& a = session_.Current();
  // The unary plus turns each captureless lambda into a plain function pointer, giving both one
  // type so they can share an initializer list.
  for (auto op : {+[](WorkArea& w) { Pack(w); }, +[](WorkArea& w) { w.Zap(); }}) {
    try {
      op(a);
      FAIL() << "no error";
    } catch (const EngineError& e) {
      EXPECT_EQ(e.code(), kErrExclusiveRequired);
      EXPECT_STREQ(e.what(), "Table must be opened in Exclusive mode to perform this operation");
    }
  }
  // Both refusals leave all five records, deleted ones included, in place.
  EXPECT_EQ(a.RecCount(), 5u);
}

TEST_F(TableOpsTest, ZapEmptiesTableAndMemo) {
  WorkArea& a = MakePeople("zap.dbf", 2);
  a.Zap();
  EXPECT_EQ(a.RecCount(), 0u);
  // An empty table reports end and beginning at the same time.
  EXPECT_TRUE(a.Eof() && a.Bof());
  a.AppendBlank();
  a.ReplaceMemo(5, "again");
  a.Commit();
  session_.CloseAll();
  OpenOptions o;
  // Reopening shows the zap truncated the memo file too, yet a memo written afterwards is stored
  // and read back.
  session_.Open(Path("zap.dbf"), "", o);
  WorkArea& b = session_.Current();
  EXPECT_EQ(b.RecCount(), 1u);
  std::string memo;
  b.GetMemo(5, &memo);
  EXPECT_EQ(memo, "again");
}

TEST_F(TableOpsTest, StructureCopiesRoundTrip) {
  WorkArea& a = MakePeople("src.dbf", 2);
  CopyStructure(a, Path("empty.dbf"));
  // The extended copy describes each field as one record of a four-column table, which CreateFrom
  // turns back into an empty table of the same layout.
  CopyStructureExtended(a, Path("struct.dbf"));
  Session& s = session_;
  int16_t made = CreateFrom(s, Path("fromstruct.dbf"), "", Path("struct.dbf"), 2);
  WorkArea& c = *s.Find(made);
  ASSERT_EQ(c.FieldCount(), a.FieldCount());
  for (int i = 0; i < a.FieldCount(); ++i) {
    EXPECT_EQ(c.field(i).name, a.field(i).name);
    EXPECT_EQ(c.field(i).type, a.field(i).type);
    EXPECT_EQ(c.field(i).width, a.field(i).width);
    EXPECT_EQ(c.field(i).decimals, a.field(i).decimals);
  }
  EXPECT_EQ(c.RecCount(), 0u);
  OpenOptions o;
  s.Open(Path("struct.dbf"), "", o);
  WorkArea& st = s.Current();
  // Six fields give six description records; record 3 describes AMT, its name padded to 10, width
  // 8 and decimals 2.
  EXPECT_EQ(st.RecCount(), 6u);
  EXPECT_EQ(st.FieldCount(), 4);
  st.Go(3);
  std::string t;
  st.GetText(0, &t);
  EXPECT_EQ(t, "AMT       ");
  EXPECT_EQ(st.GetNumber(2), 8);
  EXPECT_EQ(st.GetNumber(3), 2);
  try {
    // Copying a structure onto the open table's own file is refused instead of overwriting it.
    CopyStructure(a, Path("src.dbf"));
    FAIL();
  } catch (const EngineError& e) {
    EXPECT_EQ(e.code(), kErrCopyOntoSelf);
  }
}

TEST_F(TableOpsTest, CopyFileKeepsVisibleRecordsAndMemos) {
  WorkArea& a = MakePeople("src.dbf", 1);
  // With deleted set, Bob and Dee are skipped by the copy; the setting is cleared before reopening
  // so Names would list deleted records too, showing they were never copied.
  CurrentSettings().deleted = true;
  CopyFile(a, Path("copy.dbf"));
  CurrentSettings().deleted = false;
  OpenOptions o;
  o.driver = 1;
  session_.Open(Path("copy.dbf"), "", o);
  WorkArea& c = session_.Current();
  EXPECT_EQ(Names(c), (std::vector<std::string>{"Ann", "Cy, \"Jr\"", "Eve"}));
  std::string memo;
  c.Go(3);
  c.GetMemo(5, &memo);
  EXPECT_EQ(memo, std::string(400, 'e'));
}

// Byte 29 names the code page of a table's text: a new table is marked with
// the one it is written in (CP437 under OEM translation, else CP1252), and
// every copy keeps its source's mark, whatever it is, with its memo kind.
TEST_F(TableOpsTest, CopiesKeepTheCodePageMarkAndNewTablesTakeTheSettings) {
  // Byte 29 of the table header, read straight from disk.
  auto byte29 = [&](const std::string& name) { return uint8_t(ReadFile(Path(name)).at(29)); };
  for (bool oem : {false, true}) {
    CurrentSettings().translate = oem;
    MakePeople(std::string("new") + (oem ? "oem" : "ansi") + ".dbf", 2);
    session_.CloseAll();
    EXPECT_EQ(byte29(std::string("new") + (oem ? "oem" : "ansi") + ".dbf"), oem ? 0x01 : 0x03) << oem;
  }
  CurrentSettings().translate = false;
  for (int driver : {1, 2, 3, 4}) {
    for (uint8_t mark : {uint8_t(0x00), uint8_t(0x01), uint8_t(0x03), uint8_t(0xC8)}) {
      const std::string tag = std::to_string(driver) + "_" + std::to_string(mark);
      SCOPED_TRACE(tag);
      WorkArea& a = MakePeople("src" + tag + ".dbf", driver);
      // Each source gets its mark directly, including 0x00 and one no setting produces, so every
      // copy must carry the byte over rather than derive it from settings.
      a.table().SetCodePage(mark);
      const MemoKind kind = a.table().memo()->kind();
      CopyFile(a, Path("copy" + tag + ".dbf"));
      CopyStructure(a, Path("empty" + tag + ".dbf"));
      CopyStructureExtended(a, Path("struct" + tag + ".dbf"));
      // Pack rewrites the source in place and must keep the mark too.
      Pack(a);
      session_.CloseAll();
      for (const std::string& name : {"src", "copy", "empty", "struct"})
        EXPECT_EQ(byte29(name + tag + ".dbf"), mark) << name;
      for (const std::string& name : {"copy", "empty"}) {
        // The companion memo file's extension follows the source's memo kind, and reopening with
        // the same driver must report that kind.
        EXPECT_TRUE(fs::exists(CompanionPath(Path(name + tag + ".dbf"), MemoFile::Extension(kind)))) << name;
        OpenOptions o;
        o.driver = driver;
        session_.Open(Path(name + tag + ".dbf"), "", o);
        EXPECT_EQ(session_.Current().table().memo()->kind(), kind) << name;
        session_.CloseAll();
      }
    }
  }
}

TEST_F(TableOpsTest, TextCopiesInTheFourLayouts) {
  WorkArea& a = MakePeople("src.dbf", 2);
  // Deleted records are left out, so each layout holds only Ann, Cy and Eve; the memo field NOTES
  // appears in none of them.
  CurrentSettings().deleted = true;
  struct Case {
    int format;
    const char* expected;
  };
  // Format 21 quotes text and doubles inner quotes, 22 pads fields to their widths with no
  // separator, 23 separates with tabs and 24 with single spaces; an empty date is written as
  // nothing, e.g. Eve's two adjacent commas in 21.
  const Case cases[] = {
      {21, "\"Ann\",20,-2.00,20000101,T\r\n\"Cy, \"\"Jr\"\"\",22,1.00,20000103,T\r\n\"Eve\",24,4.00,,T\r\n"},
      {22, "Ann        20   -2.0020000101T\r\nCy, \"Jr\"   22    1.0020000103T\r\nEve        24    4.00        T\r\n"},
      {23, "Ann\t20\t-2.00\t20000101\tT\r\nCy, \"Jr\"\t22\t1.00\t20000103\tT\r\nEve\t24\t4.00\t\tT\r\n"},
      {24, "Ann 20 -2.00 20000101 T\r\nCy, \"Jr\" 22 1.00 20000103 T\r\nEve 24 4.00  T\r\n"},
  };
  for (const auto& c : cases) {
    fs::path p = Path("out" + std::to_string(c.format) + ".txt");
    CopyFileText(a, p, c.format);
    EXPECT_EQ(ReadFile(p), c.expected) << c.format;
  }
  // Delimited and SDF text come back through AppendFrom.
  for (int format : {21, 22, 23}) {
    SCOPED_TRACE(format);
    // Each read-back target is an empty copy of the source layout, so every text column has the
    // same field to land in; format 24 is not read back.
    CopyStructure(a, Path("back" + std::to_string(format) + ".dbf"));
    OpenOptions o;
    int16_t n = session_.Open(Path("back" + std::to_string(format) + ".dbf"), "", o);
    WorkArea& b = *session_.Find(n);
    AppendFrom(b, Path("out" + std::to_string(format) + ".txt"), format, "");
    EXPECT_EQ(Names(b), (std::vector<std::string>{"Ann", "Cy, \"Jr\"", "Eve"}));
    b.Go(2);
    // Record 2 is Cy: AMT 1.00, date 2451547 (printed 20000103) and a true OK must survive the
    // text round trip, and Eve's blank date must return as 0.
    EXPECT_DOUBLE_EQ(b.GetNumber(2), 1.0);
    EXPECT_EQ(b.GetJulian(3), 2451547);
    EXPECT_TRUE(b.GetLogical(4));
    b.Go(3);
    EXPECT_EQ(b.GetJulian(3), 0);
    session_.Close(n);
  }
}

TEST_F(TableOpsTest, AppendFromTablesConvertsFieldsByNameAndHonoursFor) {
  MakePeople("src.dbf", 1);
  Session& s = session_;
  s.CloseAll();  // the source is read by its own open
  Definition d;
  d.path = Path("dst.dbf");
  d.driver = 3;
  // Target fields differ from the source: AGE becomes text, NAME is narrower, AMT has three
  // decimals, NOTES moves and EXTRA has no source, so values must be matched by name and
  // converted.
  d.fields = {Field("AGE", 'C', 5, 0), Field("NAME", 'C', 4, 0), Field("AMT", 'N', 10, 3), Field("NOTES", 'M', 10, 0),
              Field("EXTRA", 'N', 4, 0)};
  int16_t n = s.BeginDefinition(d);
  s.ExecuteDefinition(n);
  WorkArea& dst = s.Current();
  // AGE > 21 selects Cy 22, Dee 23 and Eve 24; Dee is deleted in the source and the filter still
  // takes her.
  AppendFrom(dst, Path("src.dbf"), 1, "AGE > 21");
  ASSERT_EQ(dst.RecCount(), 3u);
  std::string t;
  dst.Go(1);
  dst.GetText(0, &t);
  // Traced: 22 as text left-aligned in five, Cy's name cut to four characters, and 1.00
  // right-aligned in ten with three decimals.
  EXPECT_EQ(t, "22   ");
  dst.GetText(1, &t);
  EXPECT_EQ(t, "Cy, ");
  dst.GetText(2, &t);
  EXPECT_EQ(t, "     1.000");
  EXPECT_FALSE(dst.Deleted());
  dst.Go(2);
  EXPECT_TRUE(dst.Deleted());  // deletion marks come along
  dst.GetMemo(3, &t);
  EXPECT_EQ(t, std::string(300, 'd'));
  // A value that does not fit stops the append before the record is written.
  Definition narrow;
  narrow.path = Path("narrow.dbf");
  // A one-digit numeric cannot hold Ann's -2.00, the first source record, so the append fails at
  // once and leaves the target empty.
  narrow.fields = {Field("AMT", 'N', 1, 0)};
  n = s.BeginDefinition(narrow);
  s.ExecuteDefinition(n);
  try {
    AppendFrom(s.Current(), Path("src.dbf"), 1, "");
    FAIL();
  } catch (const EngineError& e) {
    EXPECT_EQ(e.code(), kErrValueOutOfBounds);
  }
  EXPECT_EQ(s.Current().RecCount(), 0u);
}

TEST_F(TableOpsTest, EncryptionRoundTripAndWrongPassword) {
  WorkArea& a = MakePeople("secret.dbf", 2);
  std::string plain_dbf = ReadFile(Path("secret.dbf"));
  // The password is set before Encrypt; the area stays unlocked afterwards, so Eve's memo still
  // reads in the same session.
  a.SetPassword("correct horse");
  Encrypt(a);
  EXPECT_TRUE(a.table().encrypted());
  std::string memo;
  a.Go(5);
  a.GetMemo(5, &memo);
  EXPECT_EQ(memo, std::string(400, 'e'));
  session_.CloseAll();
  std::string stored = ReadFile(Path("secret.dbf"));
  // After closing, neither the table nor its memo file holds a name or memo as plain text.
  EXPECT_EQ(stored.find("Ann"), std::string::npos);
  EXPECT_EQ(ReadFile(Path("secret.fpt")).find("eeee"), std::string::npos);
  // The first header byte must hold the fixed value the engine writes for an encrypted table.
  EXPECT_EQ(uint8_t(stored[0]), 0xF6);

  OpenOptions o;
  o.mode = OpenMode::kExclusive;
  // Reopened with no password, values read as asterisks across the field's width.
  session_.Open(Path("secret.dbf"), "", o);
  WorkArea& b = session_.Current();
  std::string t;
  b.GoTop();
  b.GetText(0, &t);
  EXPECT_EQ(t, "**********");  // no password: masked, and no change is allowed
  EXPECT_THROW(b.ReplaceText(0, "x"), EngineError);
  try {
    // A wrong password throws and values stay masked; the right one then unlocks the same area.
    b.SetPassword("wrong");
    FAIL();
  } catch (const EngineError& e) {
    EXPECT_EQ(e.code(), kErrWrongPassword);
  }
  b.SetPassword("correct horse");
  b.GetText(0, &t);
  EXPECT_EQ(t, "Ann       ");
  // Pack works on the unlocked encrypted table, dropping the two deleted records; Decrypt then
  // clears the flag while Eve's memo, now record 3, still reads back.
  Pack(b);
  EXPECT_EQ(b.RecCount(), 3u);
  Decrypt(b);
  EXPECT_FALSE(b.table().encrypted());
  b.Go(3);
  b.GetMemo(5, &t);
  EXPECT_EQ(t, std::string(400, 'e'));
}

// A password that fails after a right one leaves the table locked: no plain
// record is read under the old key, and decrypting or packing changes nothing
// on disk.  What the right key wrote before is kept.
TEST_F(TableOpsTest, AWrongPasswordLocksTheTableAgainAndChangesNothing) {
  WorkArea& a = MakePeople("locked.dbf", 2);
  a.SetPassword("right");
  Encrypt(a);
  session_.CloseAll();

  OpenOptions o;
  o.mode = OpenMode::kExclusive;
  session_.Open(Path("locked.dbf"), "", o);
  WorkArea& b = session_.Current();
  // The right password unlocks this fresh open, so a record can be appended and committed before
  // the wrong one is tried.
  b.SetPassword("right");
  b.GoTop();
  std::string t;
  b.GetText(0, &t);
  EXPECT_EQ(t, "Ann       ");
  // A record appended under the right key waits in the table's buffer.
  b.AppendBlank();
  b.ReplaceText(0, "Fay");
  b.Commit();
  b.GoTop();
  try {
    b.SetPassword("wrong");
    FAIL();
  } catch (const EngineError& e) {
    EXPECT_EQ(e.code(), kErrWrongPassword);
  }
  // The failed password relocks the table: both the old first record and the newly appended sixth
  // read masked.
  EXPECT_FALSE(b.table().unlocked());
  b.GetText(0, &t);
  EXPECT_EQ(t, "**********");
  b.Go(6);
  b.GetText(0, &t);
  EXPECT_EQ(t, "**********");
  // Snapshots taken after the failed password; every later step is compared against them.
  const std::string dbf = ReadFile(Path("locked.dbf"));
  const std::string fpt = ReadFile(Path("locked.fpt"));
  struct Step {
    const char* name;
    void (*run)(WorkArea&);
  };
  // Each refused step must throw, keep the table encrypted and leave both files byte for byte as
  // they were.
  const Step steps[] = {{"decrypt", [](WorkArea& w) { Decrypt(w); }},
                        {"pack", [](WorkArea& w) { Pack(w); }},
                        {"zap", [](WorkArea& w) { w.Zap(); }}};
  for (const Step& step : steps) {
    EXPECT_THROW(step.run(b), EngineError) << step.name;
    EXPECT_TRUE(b.table().encrypted()) << step.name;
    EXPECT_EQ(ReadFile(Path("locked.dbf")), dbf) << step.name;
    EXPECT_EQ(ReadFile(Path("locked.fpt")), fpt) << step.name;
  }
  session_.CloseAll();
  // Closing after the refusals writes nothing either.
  EXPECT_EQ(ReadFile(Path("locked.dbf")), dbf);

  session_.Open(Path("locked.dbf"), "", o);
  WorkArea& c = session_.Current();
  c.SetPassword("right");
  // Reopening with the right key shows six records with Fay last, so the record written under the
  // right key before the failure was already on disk.
  EXPECT_EQ(c.RecCount(), 6u);
  c.Go(6);
  c.GetText(0, &t);
  EXPECT_EQ(t, "Fay       ");
}

}  // namespace
}  // namespace trv::storage
