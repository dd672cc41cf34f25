// Table files and type names: companions in any letter case, deletes and
// renames, the swap that puts a new table in place or leaves both as they
// were, and the routines that name table types.
#include "shell/table_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tableaccess/table_files.h"
#include "tableaccess/table_info.h"

namespace shell {
namespace {

namespace fs = std::filesystem;

class TableFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A trailing slash lets the tests build paths by plain concatenation. The folder is cleared
    // first, so files left by an earlier run cannot change what Names lists.
    dir_ = (fs::temp_directory_path() / ("tabulix-files-" + std::to_string(::getpid()))).string() + "/";
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Binary mode writes exactly the given bytes, which Read then returns unchanged.
  void Write(const std::string& name, const std::string& text) { std::ofstream(dir_ + name, std::ios::binary) << text; }
  std::string Read(const std::string& name) {
    std::ifstream in(dir_ + name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    // Only the folder's own entries are listed, and sorting removes any dependence on directory
    // order. The sort is by byte, so upper-case names come before lower-case ones.
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string dir_;
};

TEST_F(TableFilesTest, CompanionsAreFoundInAnyLetterCase) {
  Write("CUST.DBF", "d");
  Write("cust.fpt", "m");
  Write("Cust.Cdx", "i");
  // The companion on disk is lower case while the table is upper case; the name that exists is
  // returned, not one in the asked-for case.
  EXPECT_EQ(tableaccess::CompanionPath(dir_ + "CUST.DBF", ".FPT"), dir_ + "cust.fpt");
  EXPECT_EQ(tableaccess::CompanionPath(dir_ + "CUST.DBF", ".CDX"), dir_ + "Cust.Cdx");
  // A missing companion takes the case of the table's extension.
  EXPECT_EQ(tableaccess::CompanionPath(dir_ + "CUST.DBF", ".dbt"), dir_ + "CUST.DBT");
  EXPECT_EQ(tableaccess::CompanionPath(dir_ + "cust.dbf", ".DBT"), dir_ + "cust.dbt");
  // The table comes first in the list, then each companion that is present, memo before index.
  EXPECT_EQ(ExistingTableFiles(dir_ + "CUST.DBF"),
            (std::vector<std::string>{dir_ + "CUST.DBF", dir_ + "cust.fpt", dir_ + "Cust.Cdx"}));
}

TEST_F(TableFilesTest, DeleteAndRenameTakeEveryCompanion) {
  Write("a.dbf", "d");
  Write("A.FPT", "m");
  Write("a.cdx", "i");
  Write("a.ntx", "n");
  Write("ab.dbf", "other table");
  // The renamed companions take the case of the new table's extension, so "A.FPT" and "a.cdx"
  // become "b.FPT" and "b.CDX". "ab.dbf" shares a prefix but is another table and stays.
  ASSERT_TRUE(RenameTableFiles(dir_ + "a.dbf", dir_ + "b.DBF"));
  EXPECT_EQ(Names(), (std::vector<std::string>{"ab.dbf", "b.CDX", "b.DBF", "b.FPT", "b.NTX"}));
  EXPECT_EQ(Read("b.FPT"), "m");
  // Renaming a table that has no files fails.
  EXPECT_FALSE(RenameTableFiles(dir_ + "missing.dbf", dir_ + "c.dbf"));
  ASSERT_TRUE(DeleteTableFiles(dir_ + "b.DBF"));
  EXPECT_EQ(Names(), std::vector<std::string>{"ab.dbf"});
  // Deleting a table with no files succeeds. A folder named like a table cannot be removed, and
  // that gives false.
  EXPECT_TRUE(DeleteTableFiles(dir_ + "nothing.dbf"));
  fs::create_directory(dir_ + "dir.dbf");
  EXPECT_FALSE(DeleteTableFiles(dir_ + "dir.dbf"));
}

TEST_F(TableFilesTest, TemporaryNamesAreFreshAndReserved) {
  // Each call creates the file it names, so the second call cannot pick the same name. Names start
  // with the folder plus the prefix and end in ".dbf"; a folder that does not exist gives an empty
  // string.
  std::string first = ReserveTempTablePath(dir_, "~");
  std::string second = ReserveTempTablePath(dir_, "~");
  ASSERT_FALSE(first.empty());
  EXPECT_NE(first, second);
  EXPECT_TRUE(fs::exists(first));
  EXPECT_EQ(first.rfind(dir_ + "~", 0), 0u);
  EXPECT_EQ(fs::path(first).extension(), ".dbf");
  EXPECT_EQ(ReserveTempTablePath(dir_ + "no/such/folder/", "~"), "");
}

TEST_F(TableFilesTest, ReplacingSwapsTheFilesOrLeavesBothAsTheyWere) {
  Write("T.DBF", "old table");
  Write("T.FPT", "old memo");
  Write("T.CDX", "old index");
  Write("new.dbf", "new table");
  Write("new.fpt", "new memo");
  std::string error;
  // The new table and its memo take the target's names and contents. The target's index, which the
  // new table lacks, is gone afterwards.
  ASSERT_TRUE(ReplaceTableFiles(dir_ + "new.dbf", dir_ + "T.DBF", error)) << error;
  EXPECT_EQ(Names(), (std::vector<std::string>{"T.DBF", "T.FPT"}));
  EXPECT_EQ(Read("T.DBF"), "new table");
  EXPECT_EQ(Read("T.FPT"), "new memo");

  // A target whose backup name cannot exist: nothing moves.
  const std::string long_name = std::string(250, 'L') + ".dbf";
  Write(long_name, "kept");
  Write(std::string(250, 'L') + ".fpt", "kept memo");
  Write("n2.dbf", "n2");
  // The replace must fail and put a reason in error, while all three files keep their bytes under
  // their own names.
  EXPECT_FALSE(ReplaceTableFiles(dir_ + "n2.dbf", dir_ + long_name, error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(Read(long_name), "kept");
  EXPECT_EQ(Read(std::string(250, 'L') + ".fpt"), "kept memo");
  EXPECT_EQ(Read("n2.dbf"), "n2");
}

// Type names match regardless of case, and a name outside the list, including the empty one, gives
// 2. Display names exist only for codes 1 to 3, and anything else gives empty.
TEST(TableTypes, NamesAndCodes) {
  struct Case {
    const char* name;
    int32_t type;
  } names[] = {{"Clipper", 1}, {"FOXPRO", 2}, {"quenta", 3}, {"dbase", 2}, {"", 2}};
  for (const Case& c : names) EXPECT_EQ(tableaccess::TableTypeFromName(c.name), c.type) << c.name;
  EXPECT_EQ(tableaccess::TableTypeDisplayName(1), "Clipper");
  EXPECT_EQ(tableaccess::TableTypeDisplayName(3), "Quenta");
  EXPECT_EQ(tableaccess::TableTypeDisplayName(0), "");
  EXPECT_EQ(tableaccess::TableTypeDisplayName(9), "");
  // The ordinal and signature routines are pinned to the codes shown, and a byte not in the list
  // gives 0.
  EXPECT_EQ(tableaccess::TableTypeOrdinal(0x83), 3);
  EXPECT_EQ(tableaccess::TableTypeFromSignature(0x83), 1);
  EXPECT_EQ(tableaccess::TableTypeFromSignature(0xF6), 2);
  EXPECT_EQ(tableaccess::TableTypeFromSignature(0xE5), 3);
  EXPECT_EQ(tableaccess::TableTypeFromSignature(0x03), 0);
  tableaccess::TTableInfo info;
  // The kind comes out as 'B' for a 'B' field even when 'T' is passed, and a 'B' kind passed with
  // a memo field is kept.
  tableaccess::AddFieldDef(info, "PIC", 'B', 'T', 0, 10);
  tableaccess::AddFieldDef(info, "NOTE", 'M', 'B', 0, 10);
  tableaccess::AddFieldDef(info, "NAME", 'C', 'T', 0, 20);
  EXPECT_EQ(info.Fields[0].Kind, 'B');
  EXPECT_EQ(info.Fields[1].Kind, 'B');
  EXPECT_EQ(info.Fields[2].Kind, 'T');
}

TEST(TableTypes, TheSignatureByteSetsTheType) {
  struct Case {
    const char* file;
    bool found;
    tableaccess::TZorvanTableType type;
  } cases[] = {{"CUSTNTX.dbf", true, tableaccess::ttTQNTX},
               {"CUSTCDX.dbf", true, tableaccess::ttTQFOX},
               {"PLAIN.dbf", false, tableaccess::ttTQQTX},
               {"NOSUCH.dbf", false, tableaccess::ttTQQTX}};
  // The environment variable, when set, replaces the fixture folder compiled into the test.
  const char* env = std::getenv("TABULIX_FIXTURES_DIR");
  const std::string fixtures = std::string(env != nullptr ? env : TABULIX_FIXTURES_DIR) + "/";
  for (const Case& c : cases) {
    tableaccess::TZorvanTable table;
    table.SetDatabaseName(fixtures);
    table.SetTableName(c.file);
    table.SetTableType(tableaccess::ttTQQTX);
    // Detection reports whether the header gave a type. A file with no recognised byte, or none at
    // all, returns false and keeps the type set just before.
    EXPECT_EQ(tableaccess::DetectTableTypeFromHeader(table), c.found) << c.file;
    EXPECT_EQ(table.TableType(), c.type) << c.file;
    // TableBaseName is the table name up to its first dot.
    EXPECT_EQ(tableaccess::TableBaseName(table), std::string(c.file).substr(0, std::string(c.file).find('.')));
  }
}

// Whether a table needs its memo file, read from its header: later FoxPro
// tables without memo fields (files other programs wrote) need none.
TEST_F(TableFilesTest, OnlyTablesWithMemoFieldsNeedAMemoFile) {
  const std::string kinds = std::string(TABULIX_TESTDATA_DIR) + "/xbase-kinds/";
  struct Case {
    const char* file;
    bool memo;
  } cases[] = {{"dbase_31.dbf", false}, {"dbase_32.dbf", false}, {"dbase_03.dbf", false}, {"dbase_02.dbf", false},
               {"dbase_8b.dbf", true},  {"dbase_8c.dbf", true},  {"dbase_83_missing_memo.dbf", true},
               {"../foxprodb/contacts.dbf", true}, {"../foxprodb/types.dbf", false}};
  // Relative names reach a sibling folder of test data from the same base.
  for (const Case& c : cases) EXPECT_EQ(tableaccess::TableHasMemoFields(kinds + c.file), c.memo) << c.file;
  // A file that cannot be read asks for its memo file as before.
  EXPECT_TRUE(tableaccess::TableHasMemoFields(dir_ + "NOSUCH.DBF"));
  // Two bytes end inside the header, and such a file is treated like one that cannot be read.
  Write("SHORT.DBF", std::string("\x30\x01", 2));
  EXPECT_TRUE(tableaccess::TableHasMemoFields(dir_ + "SHORT.DBF"));
}

// The index files beside a table, named like it in any letter case, tell
// its type; none, or two that disagree, tell nothing.
TEST_F(TableFilesTest, IndexFilesBesideATableTellItsType) {
  // A table with no index file beside it gives 0. Two files that agree, as both kinds that map to
  // 2 do, give that type, while an index named for another table is ignored.
  struct Case {
    std::vector<const char*> files;
    int32_t type;
  } cases[] = {
      {{}, 0},
      {{"T.ntx"}, 1},
      {{"t.CDX"}, 2},
      {{"T.IDX"}, 2},
      {{"T.QTX"}, 3},
      {{"T.NTX", "T.CDX"}, 0},
      {{"T.CDX", "T.IDX"}, 2},
      {{"OTHER.NTX"}, 0},
  };
  for (const Case& c : cases) {
    // Each case starts from an empty folder, so index files from an earlier case cannot count.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    Write("T.DBF", "x");
    std::string names;
    for (const char* f : c.files) {
      Write(f, "");
      // The names are collected only for the failure message.
      names += std::string(f) + " ";
    }
    EXPECT_EQ(tableaccess::TableTypeFromFilesBeside(dir_ + "T.DBF"), c.type) << names;
  }
}

}  // namespace
}  // namespace shell
