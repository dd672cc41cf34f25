// The connection holder's folder and table listing; session status texts and
// the default statement of a session, without tables.
#include "sqlwindow/workspace.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace sqlwindow {
namespace {

namespace fs = std::filesystem;

// Blanks around the path are trimmed and one trailing slash or backslash is dropped, so both
// spellings of a folder compare equal; a lone "/" is kept whole.
TEST(ConnectionHolder, LocalFolderIsTrimmedWithoutItsTrailingDelimiter) {
  TZVRServerConnectionMgr holder;
  holder.SetLocalFolder("  /data/tables/  ");
  EXPECT_EQ(holder.LocalFolder(), "/data/tables");
  holder.SetLocalFolder("/data/tables");
  EXPECT_EQ(holder.LocalFolder(), "/data/tables");
  holder.SetLocalFolder("C:\\DATA\\");
  EXPECT_EQ(holder.LocalFolder(), "C:\\DATA");
  holder.SetLocalFolder("/");
  EXPECT_EQ(holder.LocalFolder(), "/");
}

TEST(ConnectionHolder, ListTablesWorksForAnyFolder) {
  // The process id in the name keeps parallel test runs apart, and remove_all clears anything an
  // earlier run left behind.
  fs::path folder = fs::temp_directory_path() / ("sqlwindow-list-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  // A directory named like a table, a bare ".dbf", a ".dbf.bak" and a ".txt" file are all present
  // so the expected list can show each is left out.
  fs::create_directories(folder / "sub.dbf");
  for (const char* name : {"orders.dbf", "Alpha.DBF", "notes.txt", "x.dbf.bak", "zeta.Dbf", ".dbf"}) {
    std::ofstream(folder / name) << "x";
  }
  TZVRServerConnectionMgr holder;
  // Only the three files with a .dbf extension, in any letter case, are listed, in this order.
  EXPECT_EQ(holder.ListTables(folder.string()), (std::vector<std::string>{"Alpha.DBF", "orders.dbf", "zeta.Dbf"}));
  // The trailing "/" is trimmed by SetLocalFolder, and ListTables with no argument lists that
  // stored folder.
  holder.SetLocalFolder(folder.string() + "/");
  EXPECT_EQ(holder.ListTables().size(), 3u);
  // A missing folder gives an empty list rather than an error, and so does a holder whose folder
  // was never set.
  EXPECT_TRUE(holder.ListTables((folder / "missing").string()).empty());
  TZVRServerConnectionMgr empty;
  EXPECT_TRUE(empty.ListTables().empty());
  fs::remove_all(folder);
}

TEST(Session, StatusStartsReadyAndDefaultStatementFollowsTheTable) {
  TSQLWorkspace ws;
  // AddSession returns the new session's zero-based index, while SessionCaption counts from one,
  // so index 1 reads "Session 2".
  EXPECT_EQ(ws.AddSession(), 0);
  EXPECT_EQ(ws.AddSession(), 1);
  EXPECT_EQ(TSQLWorkspace::SessionCaption(1), "Session 2");
  TSQLSession& s = ws.Session(0);
  EXPECT_EQ(s.status.Message(), "Ready.");
  EXPECT_EQ(s.status.ExecTime(), "Exec time: 0:00:00");
  EXPECT_EQ(s.status.Rows(), "0 rows");
  EXPECT_EQ(s.status.RowCol(), "Row 0, Col 0");
  s.sql = "kept";
  // With no table list, DrawDefaultSQL returns false and the typed statement is kept.
  EXPECT_FALSE(s.DrawDefaultSQL());
  EXPECT_EQ(s.sql, "kept");
  s.tables.items = {"orders.dbf", "CUSTOMER"};
  s.tables.index = 0;
  // The statement becomes a SELECT of the chosen table: "orders.dbf" loses its extension, while
  // "CUSTOMER", having none, is used as it is.
  ws.TableChanged(0);
  EXPECT_EQ(s.sql, "SELECT * FROM orders");
  s.tables.index = 1;
  ws.TableChanged(0);
  EXPECT_EQ(s.sql, "SELECT * FROM CUSTOMER");
  // Server type 0: database lists empty and disabled.
  ws.RefreshDatabaseLists(-1);
  // RefreshDatabaseLists(-1) reaches both sessions, so each ends disabled and session 1's list is
  // empty.
  EXPECT_FALSE(ws.Session(0).databases.enabled);
  EXPECT_FALSE(ws.Session(1).databases.enabled);
  EXPECT_TRUE(ws.Session(1).databases.items.empty());
}

// The code page of a folder's statements and results: the page its tables'
// header marks agree on.
TEST(FolderCodePage, ThePageTheMarkedTablesAgreeOn) {
  // With no tables, or none carrying a mark, FolderCodePage falls back to 1252.
  const fs::path folder = fs::temp_directory_path() / ("sqlwindow-pages-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  // Writes a 32-byte header with 0x03 in byte 0 and the code page mark under test in byte 29;
  // every other byte is zero.
  auto table = [&](const std::string& name, unsigned char mark) {
    std::string head(32, '\0');
    head[0] = 0x03;
    head[29] = static_cast<char>(mark);
    std::ofstream(folder / name, std::ios::binary) << head;
  };
  EXPECT_EQ(FolderCodePage(folder.string()), 1252);  // no tables
  table("PLAIN.DBF", 0x00);
  EXPECT_EQ(FolderCodePage(folder.string()), 1252);  // none marked
  table("one.dbf", 0xC9);
  std::ofstream(folder / "NOTES.TXT") << "not a table";
  EXPECT_EQ(FolderCodePage(folder.string()), 1251);  // unmarked tables do not disagree
  table("TWO.DBF", 0x26);                            // Russian DOS: 866
  EXPECT_EQ(FolderCodePage(folder.string()), 1252);  // the marks disagree
  fs::remove(folder / "TWO.DBF");
  // Once the disagreeing table is gone, two tables with the same mark still agree and give 1251.
  table("THREE.DBF", 0xC9);
  EXPECT_EQ(FolderCodePage(folder.string()), 1251);
  // A missing folder and an empty path both fall back to 1252.
  EXPECT_EQ(FolderCodePage((folder / "missing").string()), 1252);
  EXPECT_EQ(FolderCodePage(""), 1252);
  fs::remove_all(folder);
}

}  // namespace
}  // namespace sqlwindow
