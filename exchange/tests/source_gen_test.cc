// The source-code generator: the mark-up, the declared types, identifiers
// that the languages accept, and the generated unit compiled by the Pascal
// compiler against the declarations it uses.
#include <gtest/gtest.h>

#include <regex>

#include "exchange/source_gen.h"
#include "exchange_fixture.h"

namespace exchange::testing {
namespace {

// Tests the source generator at four levels. TSourceText strips caret marks and records where each
// marked word sits in the joined text. IdentifierFor turns table and field names into identifiers
// for either language. GenerateDelphiUnit and GenerateBasicModule are checked for the declared
// type and creation line of each field kind. Finally, a real table is gathered, generated, saved
// and compiled with fpc against the stub units, and its Basic module is checked for balanced
// blocks.
TEST(SourceText, MarksColourTheWordAfterThemAndAreRemoved) {
  TSourceText text;
  text.EmitLine("^nunit uTBX_A;");
  text.EmitLine("  PA = ^TA; ^g// ^gPointer");
  text.EmitLine("ends with a caret^");
  text.EmitLine("CreateField( '^rNAME'      ,'^rC',    ^b20,  ^b0);");
  // A caret followed by a mark letter is removed together with the letter, as ^n, ^g, ^r and ^b
  // are here. The ^T in the second line and a caret that ends a line stay as text.
  ASSERT_EQ(text.LineCount(), 4);
  EXPECT_EQ(text.Lines()[0], "unit uTBX_A;");
  EXPECT_EQ(text.Lines()[1], "  PA = ^TA; // Pointer");
  EXPECT_EQ(text.Lines()[2], "ends with a caret^");
  EXPECT_EQ(text.Lines()[3], "CreateField( 'NAME'      ,'C',    20,  0);");
  const auto& w = text.Words();
  ASSERT_GE(w.size(), 6u);
  // Words are listed in the order they appear, so w[0] is the marked "unit".
  EXPECT_EQ(w[0].Mark, 'n');
  EXPECT_EQ(w[0].Position, 0u);
  EXPECT_EQ(w[0].Length, 4u);  // "unit"
  // Line 2 starts at 12 + 2; "//" sits at 12 in it, "Pointer" at 15.
  EXPECT_EQ(w[1].Position, 14u + 12);
  EXPECT_EQ(w[1].Length, 2u);
  EXPECT_EQ(w[2].Position, 14u + 15);
  EXPECT_EQ(w[2].Length, 7u);
  // The 22-character second line and the 18-character third line each add two for the break: 14 +
  // 24 + 20 = 58. NAME is 14 characters into the fourth line, so it sits at 72.
  const size_t line4 = 14 + text.Lines()[1].size() + 2 + text.Lines()[2].size() + 2;
  EXPECT_EQ(w[3].Position, line4 + 14);
  EXPECT_EQ(w[3].Length, 4u);  // NAME
  EXPECT_EQ(w[3].Mark, 'r');
}

TEST(SourceGen, IdentifiersAreValidInBothLanguages) {
  // The second argument picks the target. A word reserved there gets a trailing underscore: TYPE
  // under 0, END and DATE under 1, while DATE under 0 stays as it is. A leading digit gets an F in
  // front, and dashes and blanks become underscores.
  EXPECT_EQ(IdentifierFor("NAME", 0), "NAME");
  EXPECT_EQ(IdentifierFor("TYPE", 0), "TYPE_");
  EXPECT_EQ(IdentifierFor("END", 1), "END_");
  EXPECT_EQ(IdentifierFor("DATE", 1), "DATE_");
  EXPECT_EQ(IdentifierFor("DATE", 0), "DATE");
  EXPECT_EQ(IdentifierFor("2024-SALES", 0), "F2024_SALES");
  EXPECT_EQ(IdentifierFor("my table", 1), "my_table");
}

// The text with every run of blanks as one blank.
std::string Collapse(const std::string& text) {
  std::string out;
  for (char c : text) {
    // A blank is dropped only when the output already ends in one, so "a   b" becomes "a b" and
    // indentation shrinks to one blank. The expected lines are collapsed the same way before
    // searching.
    if (c == ' ' && !out.empty() && out.back() == ' ') continue;
    out += c;
  }
  return out;
}

TGenContext SampleContext() {
  TGenContext c;
  c.Table = "2024-SALES";
  c.TableType = 2;
  c.Date = "12/14/2026";
  // The fields span many type letters, two reserved names, and ABCDEFGHIJ at a full ten
  // characters. The table name starts with a digit and holds a dash.
  c.Fields = {{"NAME", 'C', 20, 0},   {"LONGTEXT", 'C', 300, 0}, {"QTY", 'N', 4, 0},   {"BIGNUM", 'N', 10, 0},
              {"COUNT5", 'N', 5, 0},  {"PRICE", 'N', 12, 2},     {"BORN", 'D', 8, 0},   {"OK", 'L', 1, 0},
              {"NOTES", 'M', 10, 0},  {"PIC", 'G', 10, 0},       {"ID", 'I', 4, 0},     {"CASH", 'Y', 8, 0},
              {"STAMP", 'T', 8, 0},   {"RATE", 'F', 10, 3},      {"TYPE", 'C', 1, 0},   {"END", 'N', 3, 0},
              {"ABCDEFGHIJ", 'C', 5, 0}};
  c.Indexes = {{"NAME", "UPPER(NAME)", "", false, false, true},
               {"BYQTY", "STR(QTY,4)+'x'", "OK .AND. NAME <> 'a'", true, true, true},
               {"extra.idx", "BORN", "", false, false, false}};
  return c;
}

TEST(SourceGen, EveryFieldTypeGetsADeclaredType) {
  TSourceText unit;
  GenerateDelphiUnit(SampleContext(), unit);
  const std::string u = Collapse(unit.Text());
  // Width and decimals pick the Pascal type: N(4,0) is integer, N(10,0) and N(12,2) are double.
  // C(20) is string[20], but C(300) is a plain string.
  for (const char* line : {"    NAME: string[20];", "    LONGTEXT: string;", "    QTY: integer;", "    BIGNUM: double;",
                           "    PRICE: double;", "    BORN: TDateTime;", "    OK: boolean;", "    NOTES: string;  // Memo",
                           "    PIC: string;  // Blob", "    ID: integer;", "    CASH: currency;", "    STAMP: TDateTime;",
                           "    TYPE_: string[1];", "    END_: integer;"}) {
    EXPECT_NE(u.find(Collapse(line)), std::string::npos) << line;
  }
  // A name of 10 characters fills the creation column exactly.
  EXPECT_NE(unit.Text().find("CreateField( 'ABCDEFGHIJ','C',    5, 0);"), std::string::npos);
  TSourceText module;
  GenerateBasicModule(SampleContext(), module);
  const std::string m = Collapse(module.Text());
  // Basic splits numeric widths more finely: N(4,0) is Integer, N(5,0) is Long and N(10,0) is
  // Double.
  for (const char* line : {"  QTY As Integer", "  COUNT5 As Long", "  BIGNUM As Double", "  PRICE As Double",
                           "  NAME As String * 20", "  BORN As Date", "  OK As Boolean", "  NOTES As String",
                           "  CASH As Currency", "  TYPE_ As String * 1", "  END_ As Integer"}) {
    EXPECT_NE(m.find(Collapse(line)), std::string::npos) << line;
  }
  // Quotes inside a Basic string are doubled.
  EXPECT_NE(m.find("\"STR(QTY,4)+\"\"x\"\"\""), std::string::npos) << m;
}

// The later and binary types: their declared types and creation letters.
TEST(SourceGen, BinaryAndLaterTypesDeclareTheirKind) {
  TGenContext c = SampleContext();
  // B with decimals declares double and keeps its letter B. B without decimals and P are blobs
  // created with letter M, while G keeps G.
  c.Fields = {{"DBL", 'B', 8, 2},  {"BLOB", 'B', 10, 0}, {"PICT", 'P', 10, 0}, {"GEN", 'G', 10, 0},
              {"WBLOB", 'W', 4, 0}, {"VC", 'V', 12, 0},  {"ODBL", 'O', 8, 0},  {"AUTO", '+', 4, 0},
              {"STAMP", '@', 8, 0}};
  TSourceText unit;
  GenerateDelphiUnit(c, unit);
  const std::string u = Collapse(unit.Text());
  for (const char* line : {"    DBL: double;", "    BLOB: string;  // Blob", "    PICT: string;  // Blob",
                           "    GEN: string;  // Blob", "    WBLOB: string;", "    VC: string;", "    ODBL: double;",
                           "    AUTO: integer;", "    STAMP: TDateTime;",
                           "CreateField( 'DBL' ,'B', 8, 2);", "CreateField( 'BLOB' ,'M', 10, 0);",
                           "CreateField( 'PICT' ,'M', 10, 0);", "CreateField( 'GEN' ,'G', 10, 0);",
                           "CreateField( 'WBLOB' ,'W', 4, 0);", "CreateField( 'AUTO' ,'+', 4, 0);"}) {
    EXPECT_NE(u.find(Collapse(line)), std::string::npos) << line << "\n" << u;
  }
}

TEST(SourceGen, ATableWithoutIndexesGetsAnEmptyList) {
  TGenContext c = SampleContext();
  c.Indexes.clear();
  TSourceText unit;
  GenerateDelphiUnit(c, unit);
  EXPECT_NE(unit.Text().find("    SetLength( IndexTagList, 0 );"), std::string::npos);
  EXPECT_EQ(unit.Text().find("IndexTag("), std::string::npos);
}

// Checks the Basic module's blocks: every Function and Type closed, quotes
// paired on every line.
std::string CheckBasic(const std::vector<std::string>& lines) {
  // Counts open Public Type and Function blocks line by line and allows at most one of each open
  // at a time. It returns the first fault's message, and an empty string means the module passed.
  int functions = 0, types = 0;
  for (const std::string& line : lines) {
    std::string code = line;
    bool in_string = false;
    for (size_t i = 0; i < code.size(); ++i) {
      // A doubled quote toggles twice and stays inside the string. An apostrophe outside a string
      // starts a comment, so the rest of the line is cut off before the block words are counted.
      if (code[i] == '"') in_string = !in_string;
      if (!in_string && code[i] == '\'') {
        code.resize(i);
        break;
      }
    }
    if (in_string) return "unpaired quote: " + line;
    if (std::regex_search(code, std::regex("^\\s*Public Type "))) ++types;
    if (std::regex_search(code, std::regex("^\\s*End Type"))) --types;
    if (std::regex_search(code, std::regex("^\\s*[Ff]unction "))) ++functions;
    if (std::regex_search(code, std::regex("^\\s*End Function"))) --functions;
    if (functions < 0 || functions > 1 || types < 0 || types > 1) return "unbalanced block at: " + line;
  }
  return functions == 0 && types == 0 ? "" : "unclosed block";
}

class SourceGenTableTest : public ExchangeTest {};

TEST_F(SourceGenTableTest, TheGeneratedUnitCompilesAndTheModuleParses) {
  // A table with a reserved word as a field name and a name that is no identifier.
  tableaccess::TTableInfo info;
  // The lower-case name with a leading digit and a dash shows that the gathered table name comes
  // back upper-cased.
  info.TableFileName = dir_ + "2024-sales.dbf";
  info.TableType = 2;
  tableaccess::AddFieldDef(info, "NAME", 'C', 'T', 0, 20);
  tableaccess::AddFieldDef(info, "TYPE", 'C', 'T', 0, 3);
  tableaccess::AddFieldDef(info, "QTY", 'N', 'T', 0, 12);
  tableaccess::AddFieldDef(info, "PRICE", 'N', 'T', 2, 9);
  tableaccess::AddFieldDef(info, "BORN", 'D', 'T', 0, 8);
  tableaccess::AddFieldDef(info, "OK", 'L', 'T', 0, 1);
  tableaccess::AddFieldDef(info, "NOTES", 'M', 'T', 0, 10);
  tableaccess::AddFieldDef(info, "ID", 'I', 'T', 0, 4);
  ASSERT_TRUE(shell::CreateTableFromInfo(info, info.TableFileName));
  auto t = OpenTable("2024-sales.dbf");
  t->IndexTag("", "NAME", "UPPER(NAME)", 0, false, "");
  t->IndexTag("", "QTYD", "QTY", 0, true, "OK .AND. NAME <> 'x'");
  // GatherContext reads the index tags but must leave the active order as it found it.
  const std::string order = t->IndexName();
  TGenContext c = GatherContext(*t);
  EXPECT_EQ(t->IndexName(), order);
  EXPECT_EQ(c.Table, "2024-SALES");
  ASSERT_EQ(c.Indexes.size(), 2u);
  EXPECT_TRUE(c.Indexes[1].Descending);
  EXPECT_EQ(c.Indexes[1].Condition, "OK .AND. NAME <> 'x'");

  TSourceText unit;
  Generate(c, 0, unit);
  const std::string path = SuggestedSourceFileName(info.TableFileName, c, 0);
  // The name is uTBX_ plus the identifier for 2024-SALES plus the Pascal extension.
  EXPECT_EQ(fs::path(path).filename().string(), "uTBX_F2024_SALES.PAS");
  std::string error;
  ASSERT_TRUE(SaveSourceText(unit, path, error)) << error;
  // The saved file holds exactly the generated text, line breaks included.
  EXPECT_EQ(ReadBytes(path), unit.Text());
  const std::string stubs = std::string(TABULIX_SOURCE_DIR) + "/exchange/tests/pascal";
  // The compile step needs the Free Pascal compiler; without it, the rest of the test is skipped.
  if (RunCommand("command -v fpc").empty()) GTEST_SKIP() << "fpc is not installed";
  // -Mdelphi compiles in Delphi mode, -Fu adds the stub units to the search path, and -FU puts the
  // compiled units in the temporary folder.
  const std::string out = RunCommand("cd '" + dir_ + "' && fpc -Mdelphi -Fu'" + stubs + "' -FU'" + dir_ + "' '" + path + "'");
  // Either an exit-status marker or the word Error in the compiler output counts as a failed
  // build.
  EXPECT_EQ(out.find("[exit status"), std::string::npos) << out << "\n" << unit.Text();
  EXPECT_EQ(out.find("Error"), std::string::npos) << out;

  TSourceText module;
  Generate(c, 1, module);
  EXPECT_EQ(CheckBasic(module.Lines()), "");
  // The module name is the identifier with TBX_ in front, without the unit's u prefix or
  // extension.
  EXPECT_NE(module.Text().find("Attribute VB_Name = \"TBX_F2024_SALES\""), std::string::npos);
}

}  // namespace
}  // namespace exchange::testing
