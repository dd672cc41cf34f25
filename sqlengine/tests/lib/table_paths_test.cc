// Table names stay inside the data folder.
#include "lib/table_paths.h"

#include <gtest/gtest.h>

namespace sqlengine {
namespace {

// Relative names are joined to the data folder, and backslashes become slashes. Any ".." part,
// leading slash or backslash, drive letter or empty name is refused with a message, but ".."
// inside a name such as "a..b" is kept.
TEST(TablePaths, NamesInsideTheDataFolder) {
  TTableFolders folders("/data/sales");
  struct Case {
    const char* name;
    bool ok;
    const char* path;
  };
  const Case cases[] = {
      {"CUSTOMER.DBF", true, "/data/sales/CUSTOMER.DBF"},
      {"sub/orders", true, "/data/sales/sub/orders"},
      {"SUB\\ORDERS.DBF", true, "/data/sales/SUB/ORDERS.DBF"},
      {"../secret.dbf", false, ""},
      {"sub/../../x.dbf", false, ""},
      {"..\\x.dbf", false, ""},
      {"/etc/passwd", false, ""},
      {"C:\\DATA\\X.DBF", false, ""},
      {"\\x.dbf", false, ""},
      {"", false, ""},
      {"a..b.dbf", true, "/data/sales/a..b.dbf"},
  };
  for (const Case& c : cases) {
    std::string path, error;
    EXPECT_EQ(folders.Resolve(c.name, path, error), c.ok) << c.name;
    if (c.ok) EXPECT_EQ(path, c.path);
    else EXPECT_FALSE(error.empty()) << c.name;
  }
}

TEST(TablePaths, AllowedFoldersAcceptAbsoluteNames) {
  // A trailing slash on the data folder is accepted.
  TTableFolders folders("/data/sales/");
  folders.Allow("/archive/2020");
  std::string path, error;
  // An allowed folder takes absolute names below it. It refuses names in a sibling, names that
  // climb out through "..", and the folder itself with no file name.
  EXPECT_TRUE(folders.Resolve("/archive/2020/OLD.DBF", path, error));
  EXPECT_EQ(path, "/archive/2020/OLD.DBF");
  EXPECT_FALSE(folders.Resolve("/archive/2021/OLD.DBF", path, error));
  EXPECT_FALSE(folders.Resolve("/archive/2020/../2021/OLD.DBF", path, error));
  EXPECT_FALSE(folders.Resolve("/archive/2020", path, error));
}

TEST(TablePaths, NameParts) {
  // The name part is split at either kind of separator.
  EXPECT_EQ(FileNamePart("C:\\DATA\\X.DBF"), "X.DBF");
  EXPECT_EQ(FileNamePart("a/b/c.dbf"), "c.dbf");
  EXPECT_EQ(FileNamePart("c.dbf"), "c.dbf");
  // Only a letter before the colon counts as a drive, so "1:x" is not absolute.
  EXPECT_TRUE(IsAbsoluteTableName("d:x"));
  EXPECT_FALSE(IsAbsoluteTableName("1:x"));
  // A part ".. " with a trailing space still counts as a parent reference, while ".b" does not.
  EXPECT_TRUE(HasParentReference("a/.. /b"));
  EXPECT_FALSE(HasParentReference("a/.b"));
}

}  // namespace
}  // namespace sqlengine
