// Directive blocks: found only where the SQL scanner sees a comment "[* *]",
// their items and pairs, table declarations and optimisation switches.
#include "lib/directives.h"

#include <gtest/gtest.h>

namespace sqlengine {
namespace {

TEST(Directives, BlocksAreTheDirectiveCommentsOnly) {
  struct Case {
    const char* sql;
    std::vector<std::string> blocks;
  };
  const Case cases[] = {
      {"SELECT * FROM T [*OPTIMIZEJOIN: FALSE*]", {"OPTIMIZEJOIN: FALSE"}},
      {"[*A:1*] SELECT 1 FROM T [*B:2|C:3*]", {"A:1", "B:2|C:3"}},
      {"SELECT * FROM T WHERE NAME = '[*ALIAS: X*]'", {}},
      {"SELECT * FROM T WHERE NAME = \"[*ALIAS: X*]\"", {}},
      {"SELECT * FROM T /* ALIAS: X */", {}},
      {"SELECT * FROM [Order Date]", {}},
      {"SELECT * FROM T [*unclosed", {}},
      {"SELECT * FROM T WHERE A = '[' AND B = '*'", {}},
      {"SELECT * FROM T[*A:1*]", {"A:1"}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(DirectiveBlocks(c.sql), c.blocks) << c.sql;
}

TEST(Directives, ItemsAreSeparatedByBars) {
  // Items from every block are gathered in order and each is trimmed; the empty item between || is
  // dropped.
  EXPECT_EQ(DirectiveItems("[* A: 1 | B: 2 || C: 3*] [*D:4*]"),
            (std::vector<std::string>{"A: 1", "B: 2", "C: 3", "D:4"}));
}

TEST(Directives, ValuesOfPairs) {
  const std::string item = "TABLENAME: C:\\DATA\\CUST.DBF, ALIAS:Customer ,PASSWORD: ::Secret, TABLETYPE:";
  // The value runs up to the comma before the next key, so the colons inside the path stay part of
  // it.
  EXPECT_EQ(GetDirectiveValue("TABLENAME", item), "C:\\DATA\\CUST.DBF");
  // Keys match in any case, and the value is trimmed of the space before its comma.
  EXPECT_EQ(GetDirectiveValue("alias", item), "Customer");
  // The colons in front of Secret are not part of the value read.
  EXPECT_EQ(GetDirectiveValue("PASSWORD", item), "Secret");
  // An empty value and a missing key both read as an empty string.
  EXPECT_EQ(GetDirectiveValue("TABLETYPE", item), "");
  EXPECT_EQ(GetDirectiveValue("COMMITLEVEL", item), "");
  // A key inside another key's value is no key.
  EXPECT_EQ(GetDirectiveValue("ALIAS", "TABLENAME: ALIASES.DBF"), "");
}

TEST(Directives, TableDeclarationsKeepTheCaseOfTheirValues) {
  std::vector<TableDeclaration> d = ParseTableDirectives(
      "SELECT * FROM CUSTOMER [*TABLENAME: /data/Cust.dbf, ALIAS: CUSTOMER, TABLETYPE: clipper, "
      "OEMTRANSLATE: true, PASSWORD: MiXed, EXTRAINDEXES: a.ntx; b.ntx, COMMITLEVEL: clFull"
      "| TABLENAME: o.dbf, ALIAS: ORD | OPTIMIZEJOIN: FALSE*]");
  // Only items that name a table or an alias become declarations. The OPTIMIZEJOIN item does not,
  // which leaves two.
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[0].TableName, "/data/Cust.dbf");
  EXPECT_EQ(d[0].Alias, "CUSTOMER");
  EXPECT_EQ(d[0].TableType, 1);
  // An OEMTRANSLATE of true reads as 1.
  EXPECT_EQ(d[0].OEMTranslate, 1);
  EXPECT_EQ(d[0].Password, "MiXed");
  // The semicolon splits EXTRAINDEXES into separate names, each trimmed.
  EXPECT_EQ(d[0].ExtraIndexes, (std::vector<std::string>{"a.ntx", "b.ntx"}));
  EXPECT_EQ(CommitLevelOf(d[0].CommitLevel), 0);
  EXPECT_EQ(d[1].TableType, 0);
  // A declaration without OEMTRANSLATE reads -1. One without COMMITLEVEL maps to level 1, while
  // clFull maps to 0.
  EXPECT_EQ(d[1].OEMTranslate, -1);
  EXPECT_EQ(CommitLevelOf(d[1].CommitLevel), 1);
  // The lookup compares aliases in any case and gives the declaration's index, or -1 when none
  // matches.
  EXPECT_EQ(FindTableDeclaration(d, "customer"), 0);
  EXPECT_EQ(FindTableDeclaration(d, "ORD"), 1);
  EXPECT_EQ(FindTableDeclaration(d, "NONE"), -1);
}

TEST(Directives, TableTypeNames) {
  struct Case {
    const char* name;
    int type;
  };
  // Names match in any case, as FoxPro shows. Unknown and empty names both give type 0.
  const Case cases[] = {{"CLIPPER", 1}, {"TTTQNTX", 1}, {"FoxPro", 2}, {"TTTQFOX", 2}, {"QUENTA", 3},
                        {"TTTQQTX", 3}, {"TTTQQTX_DBT", 4}, {"DBASE", 0}, {"", 0}};
  for (const Case& c : cases) {
    std::string sql = std::string("[*ALIAS: T, TABLETYPE: ") + c.name + "*]";
    // at(0) throws if the text yields no declaration, so a declaration with only ALIAS and
    // TABLETYPE must still count as one.
    EXPECT_EQ(ParseTableDirectives(sql).at(0).TableType, c.type) << c.name;
  }
}

TEST(Directives, OptimisationSwitches) {
  // Only the value FALSE, in any case, turns a switch off, and each switch is read on its own. NO
  // leaves it on, and a block inside a string literal is ignored.
  EXPECT_TRUE(ReadOptimizeDirectives("SELECT 1 FROM T [*OPTIMIZEJOIN: false*]").JoinOff);
  EXPECT_FALSE(ReadOptimizeDirectives("SELECT 1 FROM T [*OPTIMIZEJOIN: false*]").WhereOff);
  EXPECT_TRUE(ReadOptimizeDirectives("[*ALIAS: T | OPTIMIZEWHERE: FALSE*]").WhereOff);
  EXPECT_FALSE(ReadOptimizeDirectives("[*OPTIMIZEJOIN: NO*]").JoinOff);
  EXPECT_FALSE(ReadOptimizeDirectives("SELECT '[*OPTIMIZEJOIN: FALSE*]' FROM T").JoinOff);
}

}  // namespace
}  // namespace sqlengine
