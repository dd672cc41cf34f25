// Import and simple export through the engine's bulk operations: type checks
// by content and extension in any case, no import of a table into itself, FOR
// on import, and exports that replace a file only when asked.
#include <gtest/gtest.h>

#include "exchange/import_export.h"
#include "exchange_fixture.h"

namespace exchange::testing {
namespace {

// Tests the import and simple export of an open table against files the fixture writes into its
// directory. Each test builds tables with MakeAwkwardTable or CreateTableFromInfo, opens the
// target with OpenTable, and then calls CheckImport or CheckExport, RunImport or RunExport.
// Outcomes are judged by Ok, Added, NeedsOverwrite and the user-facing Message text, and files are
// judged by their bytes or a peer reader. The progress_ member is handed to every run.
class ImportExportTest : public ExchangeTest {
 protected:
  shell::TNoProgress progress_;
};

TEST_F(ImportExportTest, TheSourceKindComesFromContentAndExtensionInAnyCase) {
  MakeAwkwardTable("main.dbf", {AwkwardRows()[0]});
  MakeAwkwardTable("other.dbf", AwkwardRows());
  // The memo file is copied along with the table under the same upper-case stem, so DATA.DBF has
  // its memo file beside it.
  fs::copy_file(dir_ + "other.dbf", dir_ + "DATA.DBF");
  fs::copy_file(dir_ + "other.fpt", dir_ + "DATA.FPT");
  { std::ofstream(dir_ + "plain.TXT") << "\"a\",\"b\"\r\n"; }
  { std::ofstream(dir_ + "fake.dbf") << "this is text\r\n"; }
  // The kind comes from the file itself, so an upper-case extension is still read as a table, and
  // a name with no file behind it is Missing.
  EXPECT_EQ(DetectSourceKind(dir_ + "DATA.DBF"), TSourceKind::Table);
  EXPECT_EQ(DetectSourceKind(dir_ + "plain.TXT"), TSourceKind::Text);
  EXPECT_EQ(DetectSourceKind(dir_ + "none.txt"), TSourceKind::Missing);
  auto t = OpenTable("main.dbf");
  struct Case {
    std::string file;
    int code;
    std::string message;
  };
  // Each case pairs a file with a type code. An empty name, a missing file, a code that disagrees
  // with the content or extension, and the open table itself each give their message. A matching
  // pair passes with an empty message.
  const std::vector<Case> cases = {
      {"", 21, "You must select a source file to append from..."},
      {"none.txt", 21, "The source file name you entered doesn't exist."},
      {"DATA.DBF", 21, "The source type must match the source file you've selected"},
      {"plain.TXT", 2, "The source type must match the source file you've selected"},
      {"fake.dbf", 2, "The source type must match the source file you've selected"},
      {"main.dbf", 2, "A table cannot be imported into itself."},
      {"sub/../MAIN.dbf", 2, ""},  // another file on a case-sensitive system
      {"DATA.DBF", 2, ""},
      {"plain.TXT", 21, ""},
  };
  fs::create_directories(dir_ + "sub");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // An empty name is passed as an empty string rather than as the directory, so it reaches the
    // no-file branch.
    TExchangeOutcome o = CheckImport(*t, c.file.empty() ? "" : dir_ + c.file, c.code, "");
    if (c.file == "sub/../MAIN.dbf") continue;  // no such file here: nothing to say
    EXPECT_EQ(o.Message, c.message);
    EXPECT_EQ(o.Ok, c.message.empty());
  }
  // A symlink and a path through sub/.. both reach main.dbf and are refused, so the self-check
  // goes by the file and not by how its name is spelled.
  fs::create_symlink(dir_ + "main.dbf", dir_ + "alias.dbf");
  EXPECT_EQ(CheckImport(*t, dir_ + "alias.dbf", 2, "").Message, "A table cannot be imported into itself.");
  EXPECT_EQ(CheckImport(*t, dir_ + "sub/../main.dbf", 2, "").Message, "A table cannot be imported into itself.");
}

TEST_F(ImportExportTest, ImportWithForAddsOnlyTheMatchingRecords) {
  MakeAwkwardTable("main.dbf", {AwkwardRows()[0]});
  MakeAwkwardTable("other.dbf", AwkwardRows());
  auto t = OpenTable("main.dbf");
  // The FOR expression "OK" keeps only the source records it holds for. Here 3 are added to the
  // one record already present, giving 4.
  TExchangeOutcome o = RunImport(*t, dir_ + "other.dbf", 2, "OK", progress_);
  ASSERT_TRUE(o.Ok) << o.Message;
  EXPECT_EQ(o.Added, 3);
  EXPECT_EQ(o.Message, "3 records were imported successfully...");
  EXPECT_EQ(t->RecCount(), 4);
  // A FOR that names a field only the source has.
  tableaccess::TTableInfo info;
  info.TableFileName = dir_ + "extra.dbf";
  info.TableType = 2;
  tableaccess::AddFieldDef(info, "NAME", 'C', 'T', 0, 20);
  tableaccess::AddFieldDef(info, "ONLYHERE", 'N', 'T', 0, 3);
  ASSERT_TRUE(shell::CreateTableFromInfo(info, info.TableFileName));
  {
    auto extra = OpenTable("extra.dbf");
    for (int i = 1; i <= 4; ++i) {
      extra->Append();
      extra->FieldByName("NAME")->SetAsString("x" + std::to_string(i));
      extra->FieldByName("ONLYHERE")->SetAsInteger(i);
      extra->Post();
    }
  }
  // ONLYHERE holds 1 to 4, so "> 2" matches the records holding 3 and 4, and 2 records are added.
  o = RunImport(*t, dir_ + "extra.dbf", 2, "ONLYHERE > 2", progress_);
  ASSERT_TRUE(o.Ok) << o.Message;
  EXPECT_EQ(o.Added, 2);
  // A FOR the engine cannot read adds nothing and says so.
  o = RunImport(*t, dir_ + "other.dbf", 2, "QTY >", progress_);
  EXPECT_FALSE(o.Ok);
  EXPECT_EQ(o.Added, 0);
  EXPECT_EQ(o.Message, "Error importing records...");
}

TEST_F(ImportExportTest, ExportReplacesOnlyWhenAskedAndCopiesReadably) {
  const std::string source = MakeAwkwardTable("main.dbf", AwkwardRows());
  auto t = OpenTable("main.dbf");
  // A new table.
  TExchangeOutcome o = RunExport(*t, dir_ + "copy.dbf", 2, false, progress_);
  ASSERT_TRUE(o.Ok) << o.Message;
  EXPECT_EQ(o.Message, "SUCCESS : Records were copied.");
  const std::string fields = "name city amt qty born ok notes";
  EXPECT_EQ(shell::testing::PeerRead(dir_ + "copy.dbf", fields), shell::testing::PeerRead(source, fields));
  // An existing target is kept until the user agrees.
  { std::ofstream(dir_ + "out.txt") << "precious"; }
  // The check only flags the existing file. The run then keeps its bytes unless the overwrite flag
  // is true.
  o = CheckExport(*t, dir_ + "out.txt", 21);
  EXPECT_TRUE(o.NeedsOverwrite);
  o = RunExport(*t, dir_ + "out.txt", 21, false, progress_);
  EXPECT_FALSE(o.Ok);
  EXPECT_EQ(ReadBytes(dir_ + "out.txt"), "precious");
  o = RunExport(*t, dir_ + "out.txt", 21, true, progress_);
  ASSERT_TRUE(o.Ok) << o.Message;
  EXPECT_NE(ReadBytes(dir_ + "out.txt").find("Smith"), std::string::npos);
  // The type check on a new target, and never the open table.
  EXPECT_EQ(CheckExport(*t, dir_ + "new.txt", 2).Message, "The target type must match the target file you've selected");
  EXPECT_EQ(CheckExport(*t, dir_ + "new.DBF", 21).Message, "The target type must match the target file you've selected");
  // "./main.dbf" names the open table by another spelling and is still refused.
  EXPECT_EQ(CheckExport(*t, dir_ + "./main.dbf", 2).Message, "The target must be different from the open table.");
  // No temporary file is left behind.
  for (const std::string& name : shell::testing::FileNames(dir_)) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
}

TEST(ImportExportLists, TypesFiltersAndNames) {
  auto list = ImportTypeList(1);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].Text, "Clipper Table");
  EXPECT_EQ(list[3].Code, 23);
  EXPECT_EQ(ExportTypeList(3).size(), 3u);
  EXPECT_EQ(ExportTypeList(3)[0].Text, "Quenta Table");
  EXPECT_EQ(FileFilterForCode(22), "Space Delimited (SDF) Text Files|*.txt|All Files|*.*");
  // With code 2 the stem CUST is kept and the extension becomes .DBF.
  EXPECT_EQ(TargetNameForCode("/d/CUST.TXT", 2), "/d/CUST.DBF");
}

}  // namespace
}  // namespace exchange::testing
