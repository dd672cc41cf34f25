// The statement classifier, the execution-time text and the default statement.
#include "sqlwindow/statement_kind.h"

#include <gtest/gtest.h>

namespace sqlwindow {
namespace {

// One classifier input with the kind it must produce.
struct KindCase {
  const char* sql;
  TStatementKind kind;
};

constexpr auto kResult = TStatementKind::skResultSet;
constexpr auto kExec = TStatementKind::skNoResultSet;

// Leading blanks and comment blocks are skipped and verbs match in any case, but only as whole
// words; CREATE counts only before TABLE or INDEX, and empty, blank or unclosed-comment text falls
// back to a result set.
TEST(ClassifyStatement, EveryStatementThatChangesDataOrStructureIsExecuted) {
  const KindCase cases[] = {
      {"SELECT * FROM t", kResult},
      {"  select * from t", kResult},
      {"\n\nSELECT a FROM t", kResult},
      {"TRANSFORM SUM(x) SELECT a FROM t GROUP BY a PIVOT b", kResult},
      {"", kResult},
      {"   \r\n  ", kResult},
      {"UPDATE t SET a = 1", kExec},
      {"update t set a = 1", kExec},
      {"INSERT INTO t (a) VALUES (1)", kExec},
      {"DELETE FROM t WHERE a = 1", kExec},
      {"CREATE TABLE t (a CHAR(5))", kExec},
      {"CREATE  TABLE t (a CHAR(5))", kExec},
      {"create\ttable t (a char(5))", kExec},
      {"CREATE INDEX i ON t (a)", kExec},
      {"CREATE UNIQUE INDEX i ON t (a)", kExec},
      {"ALTER TABLE t ADD b CHAR(3)", kExec},
      {"DROP TABLE t", kExec},
      {"DROP INDEX t.i", kExec},
      {"PACK t", kExec},
      {"ZAP t", kExec},
      {"REINDEX t", kExec},
      {"\n\nUPDATE t SET a = 1", kExec},
      {"/* yearly clean-up */ DELETE FROM t", kExec},
      {"/* a\nlonger\ncomment */\n\n  ZAP t", kExec},
      {"[* TABLENAME: /data/T.DBF, ALIAS: T *] CREATE TABLE T (A CHAR(5))", kExec},
      {"/* UPDATE in a comment */ SELECT * FROM t", kResult},
      {"/* unclosed comment UPDATE t", kResult},
      // Words that merely begin like a verb.
      {"UPDATES", kResult},
      {"SELECT * FROM UPDATE_LOG", kResult},
      {"CREATE VIEW v AS SELECT 1", kResult},
      {"CREATE", kResult},
  };
  for (const KindCase& c : cases) {
    EXPECT_EQ(ClassifyStatement(c.sql), c.kind) << '"' << c.sql << '"';
  }
}

TEST(ClassifyStatement, FirstWordSkipsBlanksAndComments) {
  // The word comes back upper-cased, and text that holds only comments gives an empty word.
  EXPECT_EQ(FirstStatementWord("  /* x */ [* y *]\n select 1"), "SELECT");
  EXPECT_EQ(FirstStatementWord("/* only a comment */"), "");
}

TEST(ExecTimeText, ShowsHoursMinutesSecondsAndMillisecondsInFull) {
  // Hours are not padded, so 26 hours show in full; minutes and seconds take two digits and
  // milliseconds three, for example 1007 ms gives 0:00:01.007, and a negative time shows as zero.
  const std::pair<int64_t, const char*> cases[] = {
      {0, "Exec time: 0:00:00.000"},
      {1007, "Exec time: 0:00:01.007"},
      {500, "Exec time: 0:00:00.500"},
      {50, "Exec time: 0:00:00.050"},
      {5, "Exec time: 0:00:00.005"},
      {59999, "Exec time: 0:00:59.999"},
      {3600000 + 2 * 60000, "Exec time: 1:02:00.000"},
      {26LL * 3600000 + 3 * 60000 + 4000 + 321, "Exec time: 26:03:04.321"},
      {-3, "Exec time: 0:00:00.000"},
  };
  for (const auto& [ms, text] : cases) EXPECT_EQ(ExecTimeText(ms), text) << ms;
}

// Only names longer than four characters lose their last four, so x.dbf becomes x, while a name
// without an extension such as ORDERS is kept whole.
TEST(DefaultStatementFor, DropsTheExtensionOfAFileName) {
  const std::pair<const char*, const char*> cases[] = {
      {"orders.dbf", "SELECT * FROM orders"},
      {"CUSTOMER.DBF", "SELECT * FROM CUSTOMER"},
      {"ORDERS", "SELECT * FROM ORDERS"},
      {"a.db", "SELECT * FROM a.db"},  // at most 4 characters: unchanged
      {"x.dbf", "SELECT * FROM x"},
  };
  for (const auto& [entry, sql] : cases) {
    // Starting from old shows that a successful call replaces the text instead of appending to it.
    std::string text = "old";
    EXPECT_TRUE(DefaultStatementFor(entry, text));
    EXPECT_EQ(text, sql);
  }
  std::string text = "kept";
  // An empty entry returns false and leaves the text as it was.
  EXPECT_FALSE(DefaultStatementFor("", text));
  EXPECT_EQ(text, "kept");
}

}  // namespace
}  // namespace sqlwindow
