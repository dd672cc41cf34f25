// Tables whose header names their code page (byte 29): read, searched,
// filtered, indexed and written in that page, whatever the OEM translation
// asks.  The tables: testdata/codepages (a Windows-1251 and a Mazovia table
// from a public DBF reader's test suite) and a DOS 852 table python3-dbf
// makes.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "rtl/codepage.h"
#include "rtl/strings.h"
#include "table_fixture.h"
#include "tableaccess/zorvan_table.h"

namespace tableaccess::testing {
namespace {

std::string TestData(const std::string& name) {
  const char* env = std::getenv("TABULIX_TESTDATA_DIR");
  return std::string(env != nullptr ? env : TABULIX_TESTDATA_DIR) + "/codepages/" + name;
}

std::string RunCommand(const std::string& command) {
  std::string out;
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (p == nullptr) return "popen failed";
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

// The records as python3-dbf reads them (in the table's code page), one line each.
std::string PeerRecords(const std::string& dbf) {
  return RunCommand("/usr/bin/python3 " + std::string(TABULIX_SOURCE_DIR) + "/tableaccess/tests/dbf_values.py " + dbf);
}

// Text in `page` from UTF-8; the test's own texts are all in the page.
std::string InPage(int page, const std::string& utf8) {
  std::string bytes;
  EXPECT_TRUE(rtl::Utf8ToPage(page, utf8, bytes)) << utf8;
  return bytes;
}

class CodePageTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    if (HasFatalFailure()) return;
    for (const char* name : {"cp1251.dbf", "mazovia.dbf"}) {
      fs::copy_file(TestData(name), dir_.Path() + name, fs::copy_options::overwrite_existing);
      fs::permissions(dir_.Path() + name, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
    }
  }
  std::string Text(TZorvanTable& t, const char* field) {
    return rtl::PageToUtf8(t.TextCodePage(), rtl::TrimRight(t.FieldByName(field)->AsString()));
  }
  // Makes NAME852.DBF (DOS 852: python3-dbf marks it 0x1F) with python3-dbf.
  bool MakeTable852() {
    const std::string script =
        "import dbf\n"
        "t = dbf.Table('" + dir_.Path() + "NAME852.DBF', 'NAME C(30)', codepage='cp852', dbf_type='db3')\n"
        "t.open(dbf.READ_WRITE)\n"
        "for name in ('Zażółć gęślą jaźń', 'Łódź', 'Kraków'):\n"
        "    t.append((name,))\n"
        "t.close()\n";
    std::ofstream(dir_.Path() + "make852.py") << script;
    const std::string out = RunCommand("/usr/bin/python3 " + dir_.Path() + "make852.py");
    EXPECT_TRUE(out.empty()) << out;
    return fs::exists(dir_.Path() + "NAME852.DBF");
  }
};

TEST_F(CodePageTest, EachTableReadsInThePageItsHeaderNames) {
  ASSERT_TRUE(MakeTable852());
  struct Case {
    const char* file;
    int mark, page;
    const char* field;
    int recno;
    const char* text;
  };
  const Case cases[] = {
      {"cp1251.dbf", 0xC9, 1251, "NAME", 1, "амбулаторно-поликлиническое"},
      {"cp1251.dbf", 0xC9, 1251, "NAME", 3, "НИИ"},
      // The Polish record of the reader's suite holds Ś and ś among other bytes.
      {"mazovia.dbf", 0x69, 620, "A2", 2, "Ś╫êëτ⌡ś"},
      {"NAME852.DBF", 0x1F, 852, "NAME", 1, "Zażółć gęślą jaźń"},
      {"NAME852.DBF", 0x1F, 852, "NAME", 2, "Łódź"},
  };
  for (bool translate : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.file) + (translate ? " under OEM translation" : ""));
      TZorvanTable t;
      t.SetDatabaseName(dir_.Path());
      t.SetTableName(c.file);
      t.SetOEMTranslate(translate);
      t.Open();
      EXPECT_EQ(t.CodePage(), c.mark);
      EXPECT_EQ(t.TextCodePage(), c.page);
      // A marked table is never translated: its bytes are its page's.
      EXPECT_FALSE(t.OEMTranslate());
      t.SetRecNo(c.recno);
      EXPECT_EQ(Text(t, c.field), c.text);
      t.Close();
      EXPECT_EQ(t.TextCodePage(), 1252);
    }
  }
}

TEST_F(CodePageTest, AnUnmarkedTableKeepsTheTranslationChoice) {
  // The 1251 table with its mark cleared reads as Windows-1252, and under
  // translation the engine translates it as DOS 437.
  {
    std::fstream f(dir_.Path() + "cp1251.dbf", std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(29);
    f.put('\0');
  }
  for (bool translate : {false, true}) {
    TZorvanTable t;
    t.SetDatabaseName(dir_.Path());
    t.SetTableName("cp1251.dbf");
    t.SetOEMTranslate(translate);
    t.Open();
    EXPECT_EQ(t.CodePage(), 0);
    EXPECT_EQ(t.TextCodePage(), 1252);
    EXPECT_EQ(t.OEMTranslate(), translate);
    t.SetRecNo(3);
    const std::string raw = "\xCD\xC8\xC8";  // НИИ in Windows-1251
    EXPECT_EQ(rtl::TrimRight(t.FieldByName("NAME")->AsString()), translate ? rtl::OemToAnsi(raw) : raw);
  }
}

TEST_F(CodePageTest, SearchFilterAndIndexWorkOnThePagesBytes) {
  struct Case {
    const char* file;
    int page;
    const char* field;
    const char* value;
    int recno;
    std::vector<int> key_order;  // the index on the field: by the page's bytes
  };
  ASSERT_TRUE(MakeTable852());
  const Case cases[] = {
      {"cp1251.dbf", 1251, "NAME", "больничное", 2, {3, 1, 2, 4}},
      {"NAME852.DBF", 852, "NAME", "Łódź", 2, {3, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TZorvanTable t;
    t.SetDatabaseName(dir_.Path());
    t.SetTableName(c.file);
    t.SetTableType(ttTQNTX);
    t.SetExclusive(true);
    t.Open();
    const std::string value = InPage(c.page, c.value);
    // Locate, as the Locate dialog sends a value typed in Unicode.
    t.First();
    ASSERT_TRUE(t.Locate(c.field, db::Variant(value), db::loPartialKey));
    EXPECT_EQ(t.RecNo(), c.recno);
    // A filter expression holding the value.
    t.SetFilter(std::string(c.field) + " = \"" + value + "\"");
    t.SetFiltered(true);
    int seen = 0;
    for (t.First(); !t.Eof(); t.Next()) {
      EXPECT_EQ(t.RecNo(), c.recno);
      ++seen;
    }
    EXPECT_EQ(seen, 1);
    t.SetFiltered(false);
    // An index on the field orders by the page's bytes, and SEEK finds the value.
    t.Index(dir_.Path() + "bytext.ntx", c.field, 0, false, "");
    std::vector<int> order;
    for (t.First(); !t.Eof(); t.Next()) order.push_back(t.RecNo());
    EXPECT_EQ(order, c.key_order);
    ASSERT_NE(t.Seek(value), 0);
    EXPECT_EQ(t.RecNo(), c.recno);
    t.Close();
  }
}

TEST_F(CodePageTest, EditsAreWrittenInThePageAndPeersReadThem) {
  ASSERT_TRUE(MakeTable852());
  struct Case {
    const char* file;
    int page;
    int recno;
    const char* text;
    const char* peer;  // python3-dbf's line of the record afterwards
  };
  const Case cases[] = {
      {"cp1251.dbf", 1251, 2, "стационар", "2|стационар"},
      {"NAME852.DBF", 852, 3, "Świętokrzyskie", "Świętokrzyskie"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TZorvanTable t;
    t.SetDatabaseName(dir_.Path());
    t.SetTableName(c.file);
    t.SetOEMTranslate(true);  // asked for, and no matter: the table is marked
    t.Open();
    t.SetRecNo(c.recno);
    t.Edit();
    t.FieldByName("NAME")->SetAsString(InPage(c.page, c.text));
    t.Post();
    t.Close();
    const std::string peer = PeerRecords(dir_.Path() + c.file);
    EXPECT_NE(peer.find(std::string(c.peer) + "\n"), std::string::npos) << peer;
    // The header keeps its mark.
    std::ifstream in(dir_.Path() + c.file, std::ios::binary);
    const std::string head((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(rtl::CodePageOfMark(static_cast<std::uint8_t>(head.at(29))), c.page);
  }
}

}  // namespace
}  // namespace tableaccess::testing
