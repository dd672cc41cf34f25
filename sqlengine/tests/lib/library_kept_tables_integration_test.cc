// The tables statements read stay open between statements (in the query's
// session, and in the pool of freed queries' sessions) and are closed when
// unused: what another program changes between two statements is read, so
// are the library's own changes of the tables' files (ALTER, PACK, ZAP,
// indexes, DROP and CREATE), and another program's exclusive open works once
// the statements stop.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "dataset/field.h"
#include "library_fixture.h"
#include "rtl/strings.h"
#include "tableaccess/zorvan_query.h"

namespace sqlengine::testing {
namespace {

using namespace std::chrono_literals;

// How many open files of this process are `path`.
int OpenCount(const std::string& path) {
  std::error_code ec;
  const fs::path wanted = fs::canonical(path, ec);
  int count = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
    std::error_code link_ec;
    if (fs::read_symlink(entry.path(), link_ec) == wanted) ++count;
  }
  return count;
}

// Waits up to five seconds for `done`.
bool Eventually(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// Another program: the engine's default session, or a process of its own.
void ReplaceName(const std::string& table, int32_t recno, const char* name) {
  ASSERT_GT(TQX(tq_Use)(table.c_str(), "OTHER", TQ_OPEN_SHARED, 2), 0);
  TQX(tq_Go)(recno);
  ASSERT_EQ(TQX(tq_Rlock)(recno), TQ_TRUE);
  TQX(tq_Replace)("NAME", TQ_REPLACE_STRING, name);
  TQX(tq_Unlock)(recno);
  TQX(tq_Close)();
}

void AppendCustomer(const std::string& table, int32_t id, const char* name) {
  ASSERT_GT(TQX(tq_Use)(table.c_str(), "OTHER", TQ_OPEN_SHARED, 2), 0);
  TQX(tq_AppendBlank)();
  TQX(tq_Replace)("ID", TQ_REPLACE_LONG, &id);
  TQX(tq_Replace)("NAME", TQ_REPLACE_STRING, name);
  TQX(tq_Unlock)(0);
  TQX(tq_Close)();
}

void InAnotherProcess(const std::function<void()>& work) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    work();
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Another program writes a table's memo file anew (a copy renamed over it)
// with the memo "note 1" reading "NOTE 1": the table file stays as it was.
void RewriteFirstNote(const std::string& folder, const char* name = "CUST.FPT") {
  const std::string memo = folder + name;
  std::string bytes;
  {
    std::ifstream in(memo, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  const size_t at = bytes.find("note 1");
  ASSERT_NE(at, std::string::npos);
  bytes.replace(at, 4, "NOTE");
  {
    std::ofstream out(memo + ".new", std::ios::binary);
    out << bytes;
  }
  fs::rename(memo + ".new", memo);
}

// CUST's memo and index files renamed CUST.fpt and CUST.cdx, whatever case
// they were written in.
void NameCompanionsInSmallLetters(const std::string& folder) {
  for (const char* extension : {"fpt", "cdx"}) {
    for (const auto& entry : fs::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      if (rtl::UpperCase(name) == "CUST." + rtl::UpperCase(extension)) {
        fs::rename(entry.path(), folder + "CUST." + extension);
      }
    }
  }
}

class KeptTables : public ::testing::Test {
 protected:
  void SetUp() override {
    tableaccess::SetSqlLibraryPath(LibraryPath());
    ASSERT_TRUE(tableaccess::EnsureEngineLoaded());
  }

  // Runs `sql` as the program's SQL dataset does (prepared, run, freed) and
  // gives the rows, the fields of each joined by '|'.
  std::vector<std::string> Rows(const std::string& folder, const std::string& sql) {
    tableaccess::TZorvanQuery query;
    query.SetDatabaseName(folder);
    query.SetSQLText(sql);
    query.Open();
    std::vector<std::string> rows;
    for (query.First(); !query.Eof(); query.Next()) {
      std::string row;
      for (int i = 0; i < query.FieldCount(); ++i) {
        db::TField* f = query.Fields()[i];
        row += (i > 0 ? "|" : "") + (f->IsNull() ? std::string("<null>") : rtl::Trim(f->AsString()));
      }
      rows.push_back(row);
    }
    query.Close();
    return rows;
  }
  void Exec(const std::string& folder, const std::string& sql) {
    tableaccess::TZorvanQuery query;
    query.SetDatabaseName(folder);
    query.SetSQLText(sql);
    query.ExecSQL();
  }
};

// A table a statement read stays open for the next statement; once the
// statements stop it closes, and another program's exclusive open works.
TEST_F(KeptTables, ATableStaysOpenBetweenStatementsAndClosesWhenUnused) {
  TScratchFolder folder;
  WriteCustomers(folder.Path(), 4);
  const std::string table = folder.Path() + "CUST.DBF";
  EXPECT_EQ(Rows(folder.Path(), "SELECT NAME FROM CUST WHERE ID = 2"), (std::vector<std::string>{"Name 2"}));
  EXPECT_GE(OpenCount(table), 1);
  EXPECT_EQ(Rows(folder.Path(), "SELECT COUNT(*) FROM CUST"), (std::vector<std::string>{"4"}));
  EXPECT_TRUE(Eventually([&] { return OpenCount(table) == 0; }));
  const int16_t area = TQX(tq_Use)(table.c_str(), "EXCL", TQ_OPEN_EXCLUSIVE, 2);
  EXPECT_GT(area, 0);
  if (area > 0) TQX(tq_Close)();

  // So do the kept tables of a query the caller keeps prepared.
  TLibrary lib;
  ASSERT_NE(lib.dll_sql_Prepare, nullptr);
  ZSQL_OWNER owner{};
  TStream params;
  int32_t id = 0, code = -1;
  lib.dll_sql_Prepare(&owner, &id, nullptr, nullptr, 2, "", 0, 0, "", folder.Path().c_str(), 0, 0, 64, "m/d/yyyy",
                      params.Get(), 0, 1, &code);
  ASSERT_GT(id, 0);
  int32_t records = 0, fields = 0, size = 0;
  ASSERT_EQ(lib.dll_sql_OpenSQL(id, "SELECT COUNT(*) FROM CUST", &records, &fields, &size, &code), nullptr);
  ASSERT_EQ(lib.dll_sql_CloseSQL(id, &code), nullptr);
  EXPECT_GE(OpenCount(table), 1);
  EXPECT_TRUE(Eventually([&] { return OpenCount(table) == 0; }));
  // The query goes on in its session afterwards.
  ASSERT_EQ(lib.dll_sql_OpenSQL(id, "SELECT COUNT(*) FROM CUST", &records, &fields, &size, &code), nullptr);
  EXPECT_EQ(records, 1);
  ASSERT_EQ(lib.dll_sql_CloseSQL(id, &code), nullptr);
  EXPECT_EQ(lib.dll_sql_UnPrepareSQL(id, &code), nullptr);
}

// What another program (another engine session, another process) changes
// between two statements is read by the second, through the table and its
// indexes, right after the change.
TEST_F(KeptTables, AnotherProgramsChangesBetweenStatementsAreRead) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> change;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"a name replaced in place", [](const std::string& t) { ReplaceName(t, 2, "Zed"); },
       {"Name 1", "Zed", "Name 3"}},
      {"a record appended", [](const std::string& t) { AppendCustomer(t, 4, "Name 4"); },
       {"Name 1", "Name 2", "Name 3", "Name 4"}},
      {"a name replaced by another process",
       [](const std::string& t) { InAnotherProcess([&] { ReplaceName(t, 3, "Abe"); }); },
       {"Name 1", "Name 2", "Abe"}},
  };
  for (const Case& c : cases) {
    TScratchFolder folder;
    WriteCustomers(folder.Path(), 3);
    const std::string table = folder.Path() + "CUST.DBF";
    ASSERT_EQ(Rows(folder.Path(), "SELECT NAME FROM CUST ORDER BY ID").size(), 3u) << c.what;
    ASSERT_GE(OpenCount(table), 1) << c.what;
    c.change(table);
    EXPECT_EQ(Rows(folder.Path(), "SELECT NAME FROM CUST ORDER BY ID"), c.names) << c.what;
    // The record count a statement plans with is the one after the change.
    EXPECT_EQ(Rows(folder.Path(), "SELECT COUNT(*), MAX(ID) FROM CUST WHERE ID > 0"),
              std::vector<std::string>{std::to_string(c.names.size()) + "|" + std::to_string(c.names.size())})
        << c.what;
    // The NAME tag reads the change too.
    for (const std::string& name : c.names) {
      EXPECT_EQ(Rows(folder.Path(), "SELECT NAME FROM CUST WHERE NAME = '" + name + "'"),
                std::vector<std::string>{name})
          << c.what;
    }
  }
}

// Statements that change a table's files, the library's own or another
// program's, are read by the next statement over the kept table.
TEST_F(KeptTables, ChangesOfTheTablesFilesBetweenStatementsAreRead) {
  struct Case {
    const char* what;
    std::vector<std::string> statements;  // the library's changes
    std::function<void(const std::string&)> other;  // another program's change
    std::string query;
    std::vector<std::string> rows;
    std::function<void(const std::string&)> before = nullptr;  // before the first statement
  };
  // The files beside CUST.DBF named in small letters, as programs that write
  // their companions in a case of their own leave them.
  const auto lower_companions = [](const std::string& folder) { NameCompanionsInSmallLetters(folder); };
  const Case cases[] = {
      {"ALTER", {"ALTER TABLE 'CUST' ADD ZIP CHAR(5)"}, nullptr, "SELECT ID, ZIP FROM CUST WHERE ID = 1",
       {"1|"}},
      {"PACK", {"DELETE FROM CUST WHERE ID = 2", "PACK TABLE 'CUST.DBF'"}, nullptr,
       "SELECT ID FROM CUST ORDER BY ID", {"1", "3"}},
      {"ZAP", {"ZAP TABLE 'CUST.DBF'"}, nullptr, "SELECT COUNT(*) FROM CUST", {"0"}},
      {"CREATE INDEX, then a change through it",
       {"CREATE INDEX BYCITY ON 'CUST' (CITY)", "UPDATE CUST SET CITY = 'Lima' WHERE ID = 3"}, nullptr,
       "SELECT ID FROM CUST WHERE CITY = 'Lima'", {"3"}},
      {"DROP INDEX, then a change", {"DROP INDEX 'CUST' NAME", "UPDATE CUST SET NAME = 'Una' WHERE ID = 1"}, nullptr,
       "SELECT ID FROM CUST WHERE NAME = 'Una'", {"1"}},
      {"DROP TABLE and CREATE TABLE", {"DROP TABLE 'CUST'", "CREATE TABLE 'CUST' (CODE CHAR(3))",
                                       "INSERT INTO CUST (CODE) VALUES ('abc')"},
       nullptr, "SELECT * FROM CUST", {"abc"}},
      {"another program makes the table anew", {},
       [](const std::string& folder) {
         for (const char* file : {"CUST.DBF", "CUST.CDX", "CUST.FPT"}) fs::remove(folder + file);
         WriteCustomers(folder, 2);
       },
       "SELECT COUNT(*), MAX(NAME) FROM CUST", {"2|Name 2"}},
      {"another program writes the memo file anew", {}, [](const std::string& f) { RewriteFirstNote(f); },
       "SELECT NOTE FROM CUST WHERE ID = 1", {"NOTE 1"}},
      {"another program writes a memo file named in small letters anew", {},
       [](const std::string& f) { RewriteFirstNote(f, "CUST.fpt"); }, "SELECT NOTE FROM CUST WHERE ID = 1",
       {"NOTE 1"}, lower_companions},
      {"another program makes the table and its index in small letters anew", {},
       [](const std::string& folder) {
         for (const char* file : {"CUST.DBF", "CUST.cdx", "CUST.fpt"}) fs::remove(folder + file);
         WriteCustomers(folder, 2);
         NameCompanionsInSmallLetters(folder);
       },
       "SELECT COUNT(*), MAX(NAME) FROM CUST WHERE NAME > 'A'", {"2|Name 2"}, lower_companions},
  };
  for (const Case& c : cases) {
    TScratchFolder folder;
    WriteCustomers(folder.Path(), 3);
    if (c.before) c.before(folder.Path());
    ASSERT_EQ(Rows(folder.Path(), "SELECT COUNT(*) FROM CUST WHERE NAME > 'A'"), std::vector<std::string>{"3"})
        << c.what;
    ASSERT_GE(OpenCount(folder.Path() + "CUST.DBF"), 1) << c.what;
    for (const std::string& sql : c.statements) Exec(folder.Path(), sql);
    if (c.other) c.other(folder.Path());
    EXPECT_EQ(Rows(folder.Path(), c.query), c.rows) << c.what;
  }
}

// Another program writes the index file anew (a copy renamed over it) while
// the table stays kept; the library's next change is written into that new
// file, whatever the letter case of its name, so the other program finds it.
TEST_F(KeptTables, AChangeAfterAnotherProgramWroteTheIndexAnewReachesTheNewFile) {
  for (bool small_letters : {false, true}) {
    TScratchFolder folder;
    WriteCustomers(folder.Path(), 3);
    if (small_letters) NameCompanionsInSmallLetters(folder.Path());
    ASSERT_EQ(Rows(folder.Path(), "SELECT COUNT(*) FROM CUST WHERE NAME > 'A'"), std::vector<std::string>{"3"});
    std::string index;
    for (const auto& entry : fs::directory_iterator(folder.Path())) {
      if (rtl::UpperCase(entry.path().extension().string()) == ".CDX") index = entry.path().string();
    }
    ASSERT_FALSE(index.empty());
    fs::copy_file(index, index + ".new");
    fs::rename(index + ".new", index);
    Exec(folder.Path(), "UPDATE CUST SET NAME = 'Zed' WHERE ID = 1");
    InAnotherProcess([&] {
      ASSERT_GT(TQX(tq_Use)((folder.Path() + "CUST.DBF").c_str(), "OTHER", TQ_OPEN_SHARED, 2), 0);
      TQX(tq_SetOrder)(2);
      EXPECT_EQ(TQX(tq_Seek)("Zed"), TQ_TRUE) << (small_letters ? "CUST.cdx" : "as written");
      EXPECT_EQ(TQX(tq_RecNo)(), 1);
      TQX(tq_Close)();
    });
  }
}

// A statement text run again and again (parsed once, its model copied for
// each run) reads every change made between its runs: definitions of the
// library, another program's writes, and the parameters' values of the run.
TEST_F(KeptTables, ARepeatedTextReadsEveryChangeBetweenItsRuns) {
  TScratchFolder folder;
  WriteCustomers(folder.Path(), 3);
  const std::string sql = "SELECT * FROM CUST WHERE ID >= 2 ORDER BY ID";
  auto fields = [&] {
    tableaccess::TZorvanQuery query;
    query.SetDatabaseName(folder.Path());
    query.SetSQLText(sql);
    query.Open();
    std::string names;
    for (int i = 0; i < query.FieldCount(); ++i) names += (i > 0 ? "|" : "") + query.Fields()[i]->FieldName();
    return names;
  };
  for (int run = 0; run < 3; ++run) {
    EXPECT_EQ(fields(), "ID|NAME|CITY|AMOUNT|BORN|NOTE") << "run " << run;
    EXPECT_EQ(Rows(folder.Path(), sql).size(), 2u) << "run " << run;
  }
  Exec(folder.Path(), "ALTER TABLE 'CUST' ADD ZIP CHAR(5)");
  EXPECT_EQ(fields(), "ID|NAME|CITY|AMOUNT|BORN|NOTE|ZIP");
  AppendCustomer(folder.Path() + "CUST.DBF", 4, "Name 4");
  EXPECT_EQ(Rows(folder.Path(), sql).size(), 3u);
  InAnotherProcess([&] { ReplaceName(folder.Path() + "CUST.DBF", 4, "Abe"); });
  EXPECT_EQ(Rows(folder.Path(), sql).back(), "4|Abe||<null>|<null>|<null>|");
  Exec(folder.Path(), "DROP TABLE 'CUST'");
  Exec(folder.Path(), "CREATE TABLE 'CUST' (ID INTEGER, CODE CHAR(3))");
  Exec(folder.Path(), "INSERT INTO CUST (ID, CODE) VALUES (2, 'abc')");
  EXPECT_EQ(fields(), "ID|CODE");
  EXPECT_EQ(Rows(folder.Path(), sql), std::vector<std::string>{"2|abc"});

  // One text with a parameter: each run takes its own value.
  for (int low : {1, 2, 3, 2, 1}) {
    tableaccess::TZorvanQuery query;
    query.SetDatabaseName(folder.Path());
    query.SetSQLText("SELECT COUNT(*) FROM CUST WHERE ID >= :LOW");
    query.Params().CreateParam(db::ftInteger, "LOW", db::ptInput).SetAsInteger(low);
    query.Open();
    EXPECT_EQ(query.Fields()[0]->AsInteger(), low <= 2 ? 1 : 0) << "LOW " << low;
  }
}

// A table read whole by one statement and cut short by another program
// before the next is refused by the next, kept or not.
TEST_F(KeptTables, ATableCutShortBetweenStatementsIsRefused) {
  TScratchFolder folder;
  WriteCustomers(folder.Path(), 3);
  const std::string table = folder.Path() + "CUST.DBF";
  ASSERT_EQ(Rows(folder.Path(), "SELECT COUNT(*) FROM CUST"), std::vector<std::string>{"3"});
  fs::resize_file(table, fs::file_size(table) - 10);
  try {
    Rows(folder.Path(), "SELECT COUNT(*) FROM CUST");
    ADD_FAILURE() << "a table cut short was read";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("its header counts 3 records, the file holds 2"), std::string::npos)
        << e.what();
  }
}

// A table another program removes between two statements is missing for
// the second, kept or not; made anew, it is read again.
TEST_F(KeptTables, ATableRemovedBetweenStatementsIsMissing) {
  TScratchFolder folder;
  WriteCustomers(folder.Path(), 3);
  ASSERT_EQ(Rows(folder.Path(), "SELECT COUNT(*) FROM CUST"), std::vector<std::string>{"3"});
  ASSERT_GE(OpenCount(folder.Path() + "CUST.DBF"), 1);
  for (const char* file : {"CUST.DBF", "CUST.CDX", "CUST.FPT"}) fs::remove(folder.Path() + file);
  try {
    Rows(folder.Path(), "SELECT COUNT(*) FROM CUST");
    ADD_FAILURE() << "a removed table was read";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("No such TableName"), std::string::npos) << e.what();
  }
  WriteCustomers(folder.Path(), 2);
  EXPECT_EQ(Rows(folder.Path(), "SELECT COUNT(*) FROM CUST"), std::vector<std::string>{"2"});
}

}  // namespace
}  // namespace sqlengine::testing
