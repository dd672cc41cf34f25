// Statement lists and the text helpers of the SQL front end.
#include <gtest/gtest.h>

#include "sort_list.h"
#include "sql_lists.h"
#include "sql_statement.h"
#include "sql_text.h"

namespace sqlengine {
namespace {

// MarkField wraps the text in \f and double quotes. RemoveFieldMarkers strips each complete marker
// and leaves a marker whose closing quote never comes exactly as written.
TEST(SqlText, FieldMarkersComeAndGo) {
  EXPECT_EQ(MarkField("c.name"), "\\f\"c.name\"");
  struct Case {
    const char* text;
    const char* plain;
  } cases[] = {
      {R"(\f"a" + \f"t.b")", "a + t.b"},
      {R"(UPPER(\f"a"))", "UPPER(a)"},
      {R"(\f"open)", R"(\f"open)"},
      {R"(\f"a" + \f"open)", R"(a + \f"open)"},
      {R"(\f"\f")", R"(\f)"},
      {"no markers", "no markers"},
  };
  for (const auto& c : cases) EXPECT_EQ(RemoveFieldMarkers(c.text), c.plain) << c.text;
}

// A quote of either kind is stripped from both ends even when the two differ, as in 'abc". A lone
// quote is too short to be a pair and comes back unchanged.
TEST(SqlText, RemoveStrDelimOnlyStripsPairsOfQuotes) {
  EXPECT_EQ(RemoveStrDelim("'abc'"), "abc");
  EXPECT_EQ(RemoveStrDelim("\"abc\""), "abc");
  EXPECT_EQ(RemoveStrDelim("'abc\""), "abc");
  EXPECT_EQ(RemoveStrDelim("''"), "");
  EXPECT_EQ(RemoveStrDelim("'"), "'");
  EXPECT_EQ(RemoveStrDelim("abc"), "abc");
}

// LiteralClose goes from an opening single quote to the quote that ends it, stepping over doubled
// quotes. In 'O''Brien' the quotes at 3 and 4 pair up, so the close is at 9. With no close it
// returns the text's size. LiteralOpen walks back from a close to its open, so every closed case
// is checked both ways.
TEST(SqlText, LiteralsAreSteppedOverInBothDirections) {
  constexpr size_t kUnclosed = std::string_view::npos;
  struct Case {
    std::string_view text;
    size_t open;
    size_t close;
  } cases[] = {
      {"'abc' x", 0, 4},
      {"''", 0, 1},
      {"'O''Brien' = n", 0, 9},
      {"'''' x", 0, 3},               // a literal of one quote
      {"f('a)(b', 'c')", 2, 7},       // parentheses inside do not count
      {R"('say "hi"' + 'x')", 0, 9},  // nor do double quotes
      {R"('\f"name"' x)", 0, 9},      // nor a field marker
      {"x = 'open", 4, kUnclosed},
      {"'ends on a doubled ''", 0, kUnclosed},
  };
  for (const auto& c : cases) {
    if (c.close == kUnclosed) {
      EXPECT_EQ(LiteralClose(c.text, c.open), c.text.size()) << c.text;
      continue;
    }
    EXPECT_EQ(LiteralClose(c.text, c.open), c.close) << c.text;
    EXPECT_EQ(LiteralOpen(c.text, c.close), c.open) << c.text;
  }
  // Read backwards, a closing quote with no quote before it to open it.
  EXPECT_EQ(LiteralOpen("abc'", 3), std::string_view::npos);
  // Reading back from the quote at 4, the quotes at 1 and 2 count as one doubled quote inside a
  // literal, which leaves none to open it.
  EXPECT_EQ(LiteralOpen("a''b'", 4), std::string_view::npos);
}

// "aaa" with a replaced by aa gives exactly six a's, so the scan does not loop on replacement
// text. Matching is case-sensitive, an empty pattern leaves the text unchanged, and a pattern
// equal to the whole text empties it.
TEST(SqlText, ReplaceStringEndsEvenWhenTheNewTextHoldsTheOld) {
  EXPECT_EQ(ReplaceString("a-b-c", "-", "+"), "a+b+c");
  EXPECT_EQ(ReplaceString("aaa", "a", "aa"), "aaaaaa");
  EXPECT_EQ(ReplaceString("xabx", "ab", "abab"), "xababx");
  EXPECT_EQ(ReplaceString("same", "m", "M"), "saMe");  // case counts
  EXPECT_EQ(ReplaceString("Chicago", "a", "A"), "ChicAgo");
  EXPECT_EQ(ReplaceString("same", "m", "m"), "same");
  EXPECT_EQ(ReplaceString("text", "", "x"), "text");
  EXPECT_EQ(ReplaceString("AND (0 = 0)", "AND (0 = 0)", ""), "");
}

// Add sets Owner to the list, CastLen to 1 and AutoFree to true. TColumnList::Items throws
// EListError outside 0..Count()-1, while TCreateFields::Items returns nullptr instead.
TEST(SqlLists, ItemsKnowTheirListAndIndexesAreChecked) {
  TColumnList columns;
  TColumnItem& first = columns.Add();
  EXPECT_EQ(first.Owner, &columns);
  EXPECT_EQ(first.CastLen, 1);
  EXPECT_TRUE(first.AutoFree);
  EXPECT_EQ(columns.Count(), 1);
  EXPECT_THROW(columns.Items(1), EListError);
  EXPECT_THROW(columns.Items(-1), EListError);
  columns.Delete(0);
  EXPECT_EQ(columns.Count(), 0);

  TCreateFields fields;
  fields.AddField("A", 343, false, 0, 10, 0, 0);
  EXPECT_EQ(fields.Items(0)->Size, 10);
  EXPECT_EQ(fields.Items(-1), nullptr);
  EXPECT_EQ(fields.Items(1), nullptr);
}

// Assign drops the two items already in the copy, leaving one, and points Owner at the copy rather
// than the source.
TEST(SqlLists, AggregateAssignCopiesTextsKindsAndFlags) {
  TAggregateList source, copy;
  TAggregateItem& a = source.Add();
  a.AggregateStr = "x";
  a.Aggregate = 4;
  a.IsDistinct = true;
  a.Value = 7;
  copy.Add();
  copy.Add();
  copy.Assign(source);
  ASSERT_EQ(copy.Count(), 1);
  EXPECT_EQ(copy.Items(0).Owner, &copy);
  EXPECT_EQ(copy.Items(0).AggregateStr, "x");
  EXPECT_EQ(copy.Items(0).Aggregate, 4);
  EXPECT_TRUE(copy.Items(0).IsDistinct);
  EXPECT_EQ(copy.Items(0).Value, 7);
}

// Groups 1 to 4 hold value group*10 and count group. DeleteAggregate(2) shifts 30 and 40 down to
// groups 2 and 3, and 99 names no group. The sort list then takes source records 3, 1, 2, so group
// 1 gets 40 with count 4, group 2 gets 10 and group 3 gets 30.
TEST(SqlLists, AggregateCellsFollowDeletedAndSortedGroups) {
  TColumnList columns;
  TColumnItem& column = columns.Add();
  TAggregateItem& sum = column.AggregateList.Add();
  ASSERT_NE(sum.SparseList, nullptr);
  for (int group = 1; group <= 4; ++group) {
    sum.SparseList->SetValue(group, group * 10.0);
    sum.SparseList->SetCount(group, group);
  }
  columns.DeleteAggregate(2);  // groups 3 and 4 move down
  columns.DeleteAggregate(99);
  EXPECT_EQ(sum.SparseList->Values(2), 30.0);
  EXPECT_EQ(sum.SparseList->Values(3), 40.0);

  TMemSortList sorted;
  for (int source : {3, 1, 2}) {
    sorted.Insert();
    sorted.SetSourceRecNo(source);
  }
  columns.SortAggregateWithList(sorted);
  TAggSparseList& cells = *column.AggregateList.Items(0).SparseList;
  EXPECT_EQ(cells.Values(1), 40.0);
  EXPECT_EQ(cells.Count(1), 4);
  EXPECT_EQ(cells.Values(2), 10.0);
  EXPECT_EQ(cells.Values(3), 30.0);
  EXPECT_EQ(cells.HighBound(), 4);
}

// Table order decides the sides: alpha (a) precedes beta (b), so a comparison whose left side
// names the later table is swapped and its operator mirrored (> to <, <= to >=), while = and <>
// stay. BETA matches beta's name despite case. The entry with an unqualified left side stays as
// written.
TEST(SqlLists, JoinNormalisationPutsTheEarlierTableLeft) {
  TTableList tables;
  for (auto [name, alias] : {std::pair{"alpha", "a"}, std::pair{"beta", "b"}}) {
    TTableItem& t = tables.Add();
    t.TableName = name;
    t.Alias = alias;
  }
  TJoinOnList joins;
  TJoinOnItem& join = joins.Add();
  // b.x > a.y ; a.k = b.k ; BETA.m <= alpha.n ; x <> b.z (unqualified left side)
  join.LeftRefTables = {"b", "a", "BETA", ""};
  join.LeftRefFields = {"x", "k", "m", "x"};
  join.RightRefTables = {"a", "b", "alpha", "b"};
  join.RightRefFields = {"y", "k", "n", "z"};
  join.RelOperators = {kRelGT, kRelEq, kRelLE, kRelNE};
  join.LeftDataSetPos = 1;
  join.RightDataSetPos = 0;
  joins.Normalize(tables);
  EXPECT_EQ(join.LeftRefTables, (std::vector<std::string>{"a", "a", "alpha", ""}));
  EXPECT_EQ(join.LeftRefFields, (std::vector<std::string>{"y", "k", "n", "x"}));
  EXPECT_EQ(join.RightRefTables, (std::vector<std::string>{"b", "b", "BETA", "b"}));
  EXPECT_EQ(join.RightRefFields, (std::vector<std::string>{"x", "k", "m", "z"}));
  EXPECT_EQ(join.RelOperators, (std::vector<uint8_t>{kRelLT, kRelEq, kRelGE, kRelNE}));
}

// Top follows Parent pointers from the grandchild to root, which was built without a parent.
TEST(SqlLists, AnalyserTopFollowsParents) {
  TSqlAnalizer root;
  root.SubqueryList.push_back(std::make_unique<TSqlAnalizer>(&root));
  TSqlAnalizer& child = *root.SubqueryList.back();
  child.SubqueryList.push_back(std::make_unique<TSqlAnalizer>(&child));
  EXPECT_EQ(&child.SubqueryList.back()->Top(), &root);
  EXPECT_EQ(root.HavingCol, -1);
}

}  // namespace
}  // namespace sqlengine
