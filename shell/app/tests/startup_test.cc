// The window-free routines of the main program: the command line, the
// instance arguments, the table-path panel's text, memo page counts, the
// margin check, the copy target check and the field-view lists.
#include <gtest/gtest.h>

#include <map>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "rtl/format_settings.h"
#include "shell/app/copy_table.h"
#include "shell/app/env_settings.h"
#include "shell/app/field_views.h"
#include "shell/app/startup.h"

namespace app {
namespace {

// Arguments are joined with single spaces before parsing, so a path split by the shell ("/data/my"
// plus "tables/a.dbf") comes back whole. A ":screen" suffix is cut off the path, along with the
// spaces before it. The position counts as valid only when both left and top are present with
// integer values: "x", a missing top value, or top alone each leave ScreenForm set but
// PositionValid false.
TEST(CommandLine, TableAndPositionSuffix) {
  struct Case {
    std::vector<std::string> args;
    std::string table;
    bool screen, valid;
    int left, top;
  } cases[] = {
      {{}, "", false, false, 0, 0},
      {{"/data/a.dbf"}, "/data/a.dbf", false, false, 0, 0},
      {{"/data/my", "tables/a.dbf"}, "/data/my tables/a.dbf", false, false, 0, 0},
      {{"/data/a.dbf :screen left = 100, top = 50"}, "/data/a.dbf", true, true, 100, 50},
      {{"/data/a.dbf", ":screen", "left", "=", "-20,", "top", "=", "7"}, "/data/a.dbf", true, true, -20, 7},
      {{"/data/a.dbf   :screen left = x, top = 50"}, "/data/a.dbf", true, false, 0, 0},
      {{"/data/a.dbf :screen left = 1, top = "}, "/data/a.dbf", true, false, 0, 0},
      {{"/data/a.dbf :screen top = 5"}, "/data/a.dbf", true, false, 0, 0},
  };
  for (const Case& c : cases) {
    const TCommandLine line = ParseCommandLine(c.args);
    EXPECT_EQ(line.TablePath, c.table);
    EXPECT_EQ(line.ScreenForm, c.screen) << c.table;
    EXPECT_EQ(line.PositionValid, c.valid) << c.table;
    // Left and Top are checked only for valid positions, because the cases make no claim about
    // what an invalid position leaves in them.
    if (c.valid) {
      EXPECT_EQ(line.Left, c.left);
      EXPECT_EQ(line.Top, c.top);
    }
  }
}

TEST(CommandLine, InstanceArgumentsReadBackAsTheyWereMeant) {
  // The path has a space and a semicolon, yet it comes out as a single argument. It must survive
  // ParseCommandLine unchanged, together with both coordinates.
  const std::vector<std::string> args = InstanceArguments("/data/my tables/a;b.dbf", 125, 75);
  ASSERT_EQ(args.size(), 1u);
  const TCommandLine line = ParseCommandLine(args);
  EXPECT_EQ(line.TablePath, "/data/my tables/a;b.dbf");
  EXPECT_TRUE(line.PositionValid);
  EXPECT_EQ(line.Left, 125);
  EXPECT_EQ(line.Top, 75);
}

// A message is expected only when no display or platform source is given. DISPLAY set to an empty
// string counts as absent. WAYLAND_DISPLAY, QT_QPA_PLATFORM or a "-platform" argument each silence
// it.
TEST(NoDisplay, SaidInOneLineOnlyWhenNoDisplayOrPlatformIsGiven) {
  struct Case {
    std::map<std::string, std::string> env;
    std::vector<std::string> arguments;
    bool told;
  };
  const Case cases[] = {
      {{}, {}, true},
      {{}, {"/data/a.dbf"}, true},
      {{{"DISPLAY", ""}}, {}, true},
      {{{"DISPLAY", ":0"}}, {}, false},
      {{{"WAYLAND_DISPLAY", "wayland-0"}}, {}, false},
      {{{"QT_QPA_PLATFORM", "offscreen"}}, {}, false},
      {{}, {"-platform", "offscreen"}, false},
  };
  for (const Case& c : cases) {
    // The lookup is passed in rather than read from the process environment, so each case supplies
    // its own variables.
    const std::string message = NoDisplayMessage(
        [&](const char* name) {
          auto it = c.env.find(name);
          // Unset names yield nullptr, as getenv does. The cast gives both branches of the
          // conditional the type const char*.
          return it == c.env.end() ? static_cast<const char*>(nullptr) : it->second.c_str();
        },
        c.arguments);
    EXPECT_EQ(!message.empty(), c.told) << (c.arguments.empty() ? "" : c.arguments[0]);
    if (c.told) {
      // The message must fit on one line.
      EXPECT_EQ(message.find('\n'), std::string::npos);
      EXPECT_NE(message.find("there is no display"), std::string::npos);
    }
  }
}

TEST(TablePathPanel, ElisionShortensTheFolderAndAlwaysEnds) {
  // fits_within(n) builds the width test that ElideTablePath calls on each candidate text. Here a
  // text fits when it has at most n characters.
  auto fits_within = [](std::size_t n) { return [n](const std::string& text) { return text.size() <= n; }; };
  // The path keeps its own spelling: on Linux an upper-cased path names
  // another file.
  EXPECT_EQ(ElideTablePath("/data/a.dbf", "View", fits_within(100)), "/data/a.dbf [View]");
  EXPECT_EQ(ElideTablePath("/home/Ann/.local/share/Tabulix/demo/CUSTOMER.DBF", "View", fits_within(100)),
            "/home/Ann/.local/share/Tabulix/demo/CUSTOMER.DBF [View]");
  // "/data/Customers/a.dbf [View]" has 28 characters and does not fit in 23. Shrinking the folder
  // to "C..." gives "/data/C.../a.dbf [View]", which is exactly 23 characters.
  EXPECT_EQ(ElideTablePath("/data/Customers/a.dbf", "View", fits_within(23)), "/data/C.../a.dbf [View]");
  // Nothing fits: the loop still ends, with the file name.
  EXPECT_EQ(ElideTablePath("/data/customers/a.dbf", "View", fits_within(0)), "a.dbf [View]");
  EXPECT_EQ(ElideTablePath("a.DBF", "Edit", fits_within(0)), "a.DBF [Edit]");
}

// Pages are counted over lines of 16 bytes, rounded up. For example, 3217 bytes make 202 lines,
// which at 200 lines per page give 2 pages. 3200 bytes make 200 lines and 1 page, while 3216 bytes
// make 201 lines and 2 pages. Sizes of zero or below still give one page. A per-page count of zero
// is accepted, giving 6 pages for 100 bytes.
TEST(MemoPages, PageCountFollowsTheLinesOfSixteenBytes) {
  struct Case {
    int64_t size, per_page, pages;
  } cases[] = {{0, 200, 1}, {-5, 200, 1}, {15, 200, 1}, {3217, 200, 2}, {3200, 200, 1}, {3216, 200, 2},
               {16 * 1000, 100, 10}, {16 * 1001, 100, 11}, {100, 0, 6}};
  for (const Case& c : cases) EXPECT_EQ(MemoPageCount(c.size, c.per_page), c.pages) << c.size;
  // FormatThousands puts a comma between each group of three digits and keeps the minus sign in
  // front.
  EXPECT_EQ(FormatThousands(1234567), "1,234,567");
  EXPECT_EQ(FormatThousands(-1000), "-1,000");
  EXPECT_EQ(FormatThousands(999), "999");
}

TEST(EnvironmentValues, MarginsAndExampleDates) {
  // The shared format settings are reset to their defaults, so the margin checks do not depend on
  // what an earlier test left there.
  rtl::FormatSettings() = rtl::TFormatSettings();
  for (const char* good : {"0.25", "0", "1", " 0.5 ", "10"}) EXPECT_TRUE(ValidMarginText(good)) << good;
  // Accepted margins run from 0 to 10, surrounding spaces are allowed, and a value that overflows
  // ("1e999") is refused.
  for (const char* bad : {"", "abc", "0,5", "-1", "11", "1e999"}) EXPECT_FALSE(ValidMarginText(bad)) << bad;
  // The second argument selects a four-digit year ("yyyy") over a two-digit one ("yy").
  EXPECT_EQ(ExampleDatePicture(0, true), "mm/dd/yyyy");
  EXPECT_EQ(ExampleDatePicture(7, false), "mm/dd/yy");
  EXPECT_EQ(ExampleDatePicture(1, true), "yyyy.mm.dd");
  EXPECT_EQ(ExampleDatePicture(3, true), "dd/mm/yyyy");
  EXPECT_EQ(ExampleDatePicture(4, false), "dd.mm.yy");
  EXPECT_EQ(ExampleDatePicture(6, true), "dd-mm-yyyy");
}

TEST(CopyTarget, ChecksBeforeAnythingIsWritten) {
  namespace fs = std::filesystem;
  // The process id keeps concurrent runs out of each other's scratch folder. The trailing slash
  // lets file names be appended directly.
  const std::string dir = (fs::temp_directory_path() / ("tabulix-copy-" + std::to_string(::getpid()))).string() + "/";
  fs::create_directories(dir);
  { std::ofstream(dir + "A.DBF") << "a"; }
  { std::ofstream(dir + "B.DBF") << "b"; }
  const std::string table = dir + "A.DBF";
  EXPECT_EQ(CheckTarget(table, "   ", false), TTargetCheck::Empty);
  // The open table is refused whether it is spelled as the full path, with "./", or as a bare name
  // resolved in the table's folder. This holds even when overwriting is allowed.
  EXPECT_EQ(CheckTarget(table, table, true), TTargetCheck::OpenTable);
  EXPECT_EQ(CheckTarget(table, dir + "./A.DBF", true), TTargetCheck::OpenTable);
  EXPECT_EQ(CheckTarget(table, "A.DBF", true), TTargetCheck::OpenTable);
  // An existing file other than the open table is refused only when overwriting is not allowed.
  EXPECT_EQ(CheckTarget(table, dir + "B.DBF", false), TTargetCheck::Exists);
  EXPECT_EQ(CheckTarget(table, dir + "B.DBF", true), TTargetCheck::Ok);
  // Spaces around the target are trimmed before it is checked.
  EXPECT_EQ(CheckTarget(table, " " + dir + "C.DBF ", false), TTargetCheck::Ok);
  // A bare file name is resolved against the folder of the open table.
  EXPECT_EQ(TargetPath(table, "C.DBF"), dir + "C.DBF");
  fs::remove_all(dir);
}

TEST(FieldViews, ListsAndWorkingCopy) {
  std::vector<std::string> from = {"A", "B", "C", "D"}, to = {"X"};
  // The selected items leave `from` and are appended to `to` in reverse index order: taking
  // indices 0 and 2 adds "C" and then "A".
  TViewFieldsLists::MoveSelected(from, to, {0, 2});
  EXPECT_EQ(from, (std::vector<std::string>{"B", "D"}));
  EXPECT_EQ(to, (std::vector<std::string>{"X", "C", "A"}));
  TViewFieldsLists::MoveAll(from, to);
  EXPECT_TRUE(from.empty());
  // ClampIndex returns -1 for an empty list and otherwise clamps to 0..size-1. `to` has five
  // items, so 99 becomes 4.
  EXPECT_EQ(TViewFieldsLists::ClampIndex(from, 0), -1);
  EXPECT_EQ(TViewFieldsLists::ClampIndex(to, -1), 0);
  EXPECT_EQ(TViewFieldsLists::ClampIndex(to, 99), 4);

  std::vector<std::string> list = {"A", "B", "C"};
  // Moving the first item up or the last item down changes nothing and returns the same index.
  EXPECT_EQ(MoveItemUp(list, 0), 0);
  EXPECT_EQ(MoveItemDown(list, 2), 2);
  EXPECT_EQ(list, (std::vector<std::string>{"A", "B", "C"}));
  // The return value is the item's new index.
  EXPECT_EQ(MoveItemDown(list, 0), 1);
  EXPECT_EQ(list, (std::vector<std::string>{"B", "A", "C"}));
  // The item at index 2 is taken out and put back at index 0, so B,A,C becomes C,B,A.
  MoveItemTo(list, 2, 0);
  EXPECT_EQ(list, (std::vector<std::string>{"C", "B", "A"}));

  shell::TGridColumnInfoList columns(3);
  const char* names[] = {"ID", "NAME", "CITY"};
  for (int i = 0; i < 3; ++i) {
    columns[static_cast<std::size_t>(i)].FieldName = names[i];
    columns[static_cast<std::size_t>(i)].Visible = 1;
    // Positions run opposite to the array order, so Fill must sort by Position to give CITY, NAME,
    // ID.
    columns[static_cast<std::size_t>(i)].Position = 2 - i;
  }
  TFieldsEditorCore core(columns);
  std::vector<std::string> shown = core.Fill();
  EXPECT_EQ(shown, (std::vector<std::string>{"CITY", "NAME", "ID"}));
  // Hiding every field is refused and leaves the shown list untouched.
  EXPECT_FALSE(core.Remove(shown, {0, 1, 2}));
  EXPECT_EQ(shown.size(), 3u);
  EXPECT_TRUE(core.Remove(shown, {1}));
  EXPECT_EQ(shown, (std::vector<std::string>{"CITY", "ID"}));
  EXPECT_EQ(core.Hidden(), (std::vector<std::string>{"NAME"}));
  // The edited list order is applied first, so the re-added NAME lands after CITY and ID.
  core.ApplyListOrder(shown);
  core.Add({"NAME"});
  EXPECT_EQ(core.Fill(), (std::vector<std::string>{"CITY", "ID", "NAME"}));
  core.SetTitle("NAME", "A title longer than twenty characters");
  // Titles are cut to 20 characters.
  EXPECT_EQ(core.Find("NAME")->DisplayLabel, "A title longer than ");
  // A start value of zero becomes 1; other values pass through unchanged.
  EXPECT_EQ(GoToStartValue(0), 1);
  EXPECT_EQ(GoToStartValue(7), 7);
}

TEST(InformationRequest, HelpAndVersionAnswerAloneAndNothingElseDoes) {
  // Only a lone help or version option produces text. Beside any other argument, or as a near miss
  // such as "--helpx", the result is empty and the program starts.
  const std::string help = InformationRequest({"--help"}, "5.0.0");
  EXPECT_EQ(InformationRequest({"-h"}, "5.0.0"), help);
  EXPECT_NE(help.find("Usage: tabulix [TABLE.DBF]"), std::string::npos);
  for (const char* variable : {"DISPLAY", "QT_QPA_PLATFORM", "TABULIX_HOME", "TABULIX_SCREENSHOT"})
    EXPECT_NE(help.find(variable), std::string::npos) << variable;
  EXPECT_EQ(InformationRequest({"--version"}, "5.0.0"), "Tabulix PRO 5.0.0\n");
  EXPECT_EQ(InformationRequest({"-v"}, "5.0.0"), "Tabulix PRO 5.0.0\n");
  // A table path, or the option beside other arguments, starts the program.
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{}, {"/data/a.dbf"}, {"--help", "/data/a.dbf"}, {"--helpx"}})
    EXPECT_EQ(InformationRequest(arguments, "5.0.0"), "");
}

TEST(UnknownOptionMessage, AnOptionNeitherOursNorQtsIsRefusedWithTheUsage) {
  // The expected usage text is the help output, built here with an empty version.
  const std::string usage = InformationRequest({"--help"}, std::string());
  struct Case {
    std::vector<std::string> arguments;
    std::string unknown;  // empty: the program starts
  };
  // The cases that start the program include Qt's own options (with a separate or "="-joined
  // value), a lone "-", and the ":screen" suffix inside an argument. The first option that is
  // neither ours nor Qt's is named, followed by a blank line and the usage text.
  const std::vector<Case> cases = {
      {{}, ""},
      {{"/data/a.dbf"}, ""},
      {{"/data/my", "-", "table.dbf"}, ""},
      {{"--help"}, ""},
      {{"-platform", "offscreen", "/data/a.dbf"}, ""},
      {{"-platform=offscreen"}, ""},
      {{"-style", "Fusion", "-reverse"}, ""},
      {{"/data/a.dbf :screen left = -5, top = 10"}, ""},
      {{"--bogus"}, "--bogus"},
      {{"/data/a.dbf", "-x"}, "-x"},
      {{"--helpx"}, "--helpx"},
      {{"-platform", "offscreen", "--verbose"}, "--verbose"},
  };
  for (const Case& c : cases) {
    const std::string message = UnknownOptionMessage(c.arguments);
    if (c.unknown.empty()) {
      EXPECT_EQ(message, "") << (c.arguments.empty() ? "" : c.arguments.back());
    } else {
      EXPECT_EQ(message, "tabulix: unknown option " + c.unknown + "\n\n" + usage);
    }
  }
}

}  // namespace
}  // namespace app
