/*
 * Checks TStringList through its public calls: editing and index bounds, case-insensitive lookup,
 * sorted insertion under the three duplicate modes, name=value pairs, the line and delimited text
 * forms, change events, copying and sorting, and saving to and loading from files. Each test
 * builds its own lists, and the file test removes its directory at the end. Items copies a list
 * through its iterators so that a whole list can be compared in one expectation.
 */
#include "rtl/string_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "rtl/exceptions.h"

namespace rtl {
namespace {

std::vector<std::string> Items(const TStringList& l) { return {l.begin(), l.end()}; }

TEST(StringList, AddInsertDeleteAndBounds) {
  TStringList l;
  // Add returns the new item's index, and AddObject stores the integer beside the string so that
  // Objects can read it back by position.
  EXPECT_EQ(l.Add("b"), 0);
  EXPECT_EQ(l.AddObject("c", 42), 1);
  l.Insert(0, "a");
  EXPECT_EQ(Items(l), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(l.Objects(2), 42);
  EXPECT_EQ(l.IndexOfObject(42), 2);
  l.Delete(1);
  EXPECT_EQ(Items(l), (std::vector<std::string>{"a", "c"}));
  l.Move(0, 1);
  EXPECT_EQ(Items(l), (std::vector<std::string>{"c", "a"}));
  l.Exchange(0, 1);
  EXPECT_EQ(l[0], "a");
  // Reading past the last item throws, and the message names the bad index.
  try {
    l.Strings(2);
    FAIL();
  } catch (const EStringListError& e) {
    EXPECT_EQ(e.Message(), "List index out of bounds (2)");
  }
  EXPECT_THROW(l.Delete(-1), EStringListError);
  // Insert accepts an index up to Count, so on two items 3 fails while 2 appends at the end.
  EXPECT_THROW(l.Insert(3, "x"), EStringListError);
  l.Insert(2, "end");
  EXPECT_EQ(l.Count(), 3);
  l.Clear();
  EXPECT_EQ(l.Count(), 0);
}

TEST(StringList, IndexOfIsCaseInsensitiveByDefault) {
  TStringList l{"Alpha", "beta", "\xC9t\xE9"};
  EXPECT_EQ(l.IndexOf("ALPHA"), 0);
  EXPECT_EQ(l.IndexOf("\xE9T\xC9"), 2);
  EXPECT_EQ(l.IndexOf("gamma"), -1);
  l.SetCaseSensitive(true);
  EXPECT_EQ(l.IndexOf("ALPHA"), -1);
  EXPECT_EQ(l.IndexOf("Alpha"), 0);
}

TEST(StringList, SortedAndDuplicates) {
  TStringList l{"pear", "Apple", "fig"};
  l.SetSorted(true);
  EXPECT_EQ(Items(l), (std::vector<std::string>{"Apple", "fig", "pear"}));
  EXPECT_EQ(l.Add("banana"), 1);
  EXPECT_EQ(l.Add("APPLE"), 0);  // dupIgnore: the existing index, nothing added
  EXPECT_EQ(l.Count(), 4);
  int index;
  // Find matches without regard to case. On a miss it leaves the position where the string would
  // go, so cherry gives 2, before fig in Apple, banana, fig, pear.
  EXPECT_TRUE(l.Find("FIG", index));
  EXPECT_EQ(index, 2);
  EXPECT_FALSE(l.Find("cherry", index));
  EXPECT_EQ(index, 2);
  EXPECT_EQ(l.IndexOf("pear"), 3);
  EXPECT_THROW(l.Insert(0, "x"), EStringListError);
  l.SetDuplicates(dupError);
  try {
    l.Add("fig");
    FAIL();
  } catch (const EStringListError& e) {
    EXPECT_EQ(e.Message(), "String list does not allow duplicates");
  }
  l.SetDuplicates(dupAccept);
  l.AddObject("Fig", 7);
  EXPECT_EQ(l.Count(), 5);
  EXPECT_EQ(l[3], "Fig");  // after the equal one
  EXPECT_EQ(l.Objects(3), 7);
}

TEST(StringList, NamesAndValues) {
  TStringList l{"Path=/data", "Mode=1", "plain", "Empty="};
  EXPECT_EQ(l.Names(0), "Path");
  EXPECT_EQ(l.Names(2), "");
  // Values finds names without regard to case, and a missing name and an empty value both give an
  // empty string.
  EXPECT_EQ(l.Values("path"), "/data");
  EXPECT_EQ(l.Values("Empty"), "");
  EXPECT_EQ(l.Values("missing"), "");
  EXPECT_EQ(l.ValueFromIndex(1), "1");
  EXPECT_EQ(l.IndexOfName("MODE"), 1);
  l.SetValues("Mode", "2");
  EXPECT_EQ(l[1], "Mode=2");
  // Only the first equals sign splits the name from the value, so the value may hold further ones.
  l.SetValues("New", "a=b");
  EXPECT_EQ(l[4], "New=a=b");
  EXPECT_EQ(l.Values("New"), "a=b");
  // Setting an empty value removes the entry, which takes Count from 5 back to 4.
  l.SetValues("Path", "");
  EXPECT_EQ(l.IndexOfName("Path"), -1);
  EXPECT_EQ(l.Count(), 4);
}

TEST(StringList, TextForm) {
  TStringList l;
  struct {
    const char* text;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\n", {"a"}},
      {"a\r\nb", {"a", "b"}},
      {"a\nb\rc\r\nd", {"a", "b", "c", "d"}},
      {"a\n\nb\n", {"a", "", "b"}},
      {"\r\n", {""}},
      {"a\n\r\nb", {"a", "", "b"}},
  };
  // A final line break adds no empty line, and CR, LF and CRLF each end one line, so a\n\r\nb
  // gives a single empty line between a and b.
  for (const auto& c : cases) {
    l.SetText(c.text);
    EXPECT_EQ(Items(l), c.lines) << c.text;
  }
  l.SetText("x\ny");
  // Text ends every line with CRLF, the last one included.
  EXPECT_EQ(l.Text(), "x\r\ny\r\n");
}

TEST(StringList, CommaAndDelimitedText) {
  TStringList l;
  struct {
    const char* text;
    std::vector<std::string> items;
  } reads[] = {
      {"a,b,c", {"a", "b", "c"}},
      {"a b", {"a", "b"}},
      {" a , b ", {"a", "b"}},
      {"\"a b\",c", {"a b", "c"}},
      {"\"say \"\"hi\"\"\",x", {"say \"hi\"", "x"}},
      {"a,,b", {"a", "", "b"}},
      {"a,b,", {"a", "b", ""}},
      {"", {}},
      {"\"\"", {""}},
  };
  // Unquoted blanks separate items just as commas do, and spaces around an item are dropped, while
  // a trailing comma adds an empty item.
  for (const auto& c : reads) {
    l.SetCommaText(c.text);
    EXPECT_EQ(Items(l), c.items) << c.text;
  }
  TStringList w{"plain", "with space", "q\"uote", "", "a,b"};
  // Items that hold a blank, a quote or a comma, and empty items, are quoted with inner quotes
  // doubled, so reading the text back gives the same list.
  EXPECT_EQ(w.CommaText(), "plain,\"with space\",\"q\"\"uote\",\"\",\"a,b\"");
  TStringList back;
  back.SetCommaText(w.CommaText());
  EXPECT_EQ(back, w);

  TStringList d;
  d.SetDelimiter(';');
  d.SetQuoteChar('\'');
  d.SetStrictDelimiter(true);
  // With the strict delimiter only ';' separates items, a quote inside an item stays literal, and
  // a quoted item may hold the delimiter.
  d.SetDelimitedText("a b;c'd;'e;f'");
  EXPECT_EQ(Items(d), (std::vector<std::string>{"a b", "c'd", "e;f"}));
  EXPECT_EQ(d.DelimitedText(), "a b;'c''d';'e;f'");
  d.SetStrictDelimiter(false);
  d.SetDelimitedText("a b;c");
  EXPECT_EQ(Items(d), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(StringList, ChangeEventsAndUpdates) {
  TStringList l;
  int changes = 0, changing = 0;
  l.OnChange = [&](TStringList&) { ++changes; };
  l.OnChanging = [&](TStringList&) { ++changing; };
  l.Add("a");
  l.Add("b");
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(changing, 2);
  // Changes made between BeginUpdate and EndUpdate raise one OnChange at the end, so the add and
  // the delete count once.
  l.BeginUpdate();
  l.Add("c");
  l.Delete(0);
  l.EndUpdate();
  EXPECT_EQ(changes, 3);
  l.SetText("x\ny\nz");
  EXPECT_EQ(changes, 4);
}

TEST(StringList, CopiesCarryNoEventHandlers) {
  TStringList original{"a"};
  int original_changes = 0;
  original.OnChange = [&](TStringList&) { ++original_changes; };
  // A copy starts without handlers, so editing it does not reach the original's handler.
  TStringList copy = original;
  copy.Add("b");
  EXPECT_EQ(original_changes, 0);
  EXPECT_EQ(original.Count(), 1);
  int target_changes = 0;
  TStringList target;
  target.OnChange = [&](TStringList&) { ++target_changes; };
  // Assignment keeps the target's own handler and fires it once for the whole new content, whether
  // the source is a named list or a temporary.
  target = copy;
  EXPECT_EQ(target_changes, 1);
  EXPECT_EQ(target, copy);
  target = TStringList{"x"};
  EXPECT_EQ(target_changes, 2);
  EXPECT_EQ(target[0], "x");
}

TEST(StringList, CustomSortAndAssign) {
  TStringList l{"ccc", "a", "bb"};
  // The comparer returns a negative, zero or positive number, here the difference in length, so
  // the list ends up ordered by length.
  l.CustomSort([](const TStringList& list, int a, int b) {
    return static_cast<int>(list[a].size()) - static_cast<int>(list[b].size());
  });
  EXPECT_EQ(Items(l), (std::vector<std::string>{"a", "bb", "ccc"}));
  TStringList copy;
  copy.Assign(l);
  EXPECT_EQ(copy, l);
  copy.AddStrings(copy);
  EXPECT_EQ(copy.Count(), 6);
}

TEST(StringList, FilesRoundTripThroughTemporaryRename) {
  // The process id in the directory name keeps concurrent runs of this test from sharing files.
  const auto dir = std::filesystem::temp_directory_path() / ("rtl_sl_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto file = dir / "list.txt";
  TStringList l{"first", "second line", "caf\xE9"};
  l.SaveToFile(file);
  // Saving goes through a temporary name, which must be gone once SaveToFile returns.
  EXPECT_FALSE(std::filesystem::exists(dir / "list.txt.tmp~"));
  {
    std::ifstream in(file, std::ios::binary);
    std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Each line is written with CRLF, and the non-ASCII byte is written unchanged, with no code
    // page conversion.
    EXPECT_EQ(raw, "first\r\nsecond line\r\ncaf\xE9\r\n");
  }
  TStringList back;
  back.LoadFromFile(file);
  EXPECT_EQ(back, l);
  // A missing file to read and a missing directory to write raise different exceptions.
  EXPECT_THROW(back.LoadFromFile(dir / "missing.txt"), EFOpenError);
  EXPECT_THROW(l.SaveToFile(dir / "no" / "such" / "dir.txt"), EFCreateError);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace rtl
