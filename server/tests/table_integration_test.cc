// TZorvanTable in server access against the same table opened locally: the
// structure, the index definitions, browsing with read-ahead in any order and
// any batch size, searching, filters and edits; two clients editing one
// table with locks.
#include <sys/wait.h>

#include <sstream>

#include "server_fixture.h"
#include "tableaccess/trv60_binding.h"
#include "tableaccess/zorvan_env.h"
#include "tableaccess/zorvan_table.h"

namespace zserver::testing {
namespace {

using tableaccess::TZorvanTable;

// A connection that counts its read-ahead requests.
class CountingConnection : public tableaccess::TZorvanConnection {
 public:
  // Counts each read-ahead request and then hands it on unchanged, so the browsing test can put an
  // upper bound on how many requests a walk needs. The test zeroes traversals before each walk it
  // measures.
  int32_t TraverseTable(const tableaccess::TServerTraverseRequest& request,
                        std::vector<tableaccess::TServerRow>& rows) override {
    ++traversals;
    return TZorvanConnection::TraverseTable(request, rows);
  }
  int traversals = 0;
};

// One server and one local scratch folder are shared by the suite. Each gets the same four
// fixtures, so every table can be opened from identical files, locally and through the server.
// Each test gets its own connection, logged in as Ann.
class TableTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new ServerProcess();
    local_ = new ScratchFolder();
    for (const char* stem : {"CUSTCDX", "CUSTNTX", "CN", "PLAIN"}) {
      CopyFixture(stem, server_->Data());
      CopyFixture(stem, local_->Path());
    }
  }
  static void TearDownTestSuite() {
    delete server_;
    delete local_;
  }
  // The engine must be loaded for the local tables. Every error the connection reports is
  // collected, and TearDown fails the test if any error was collected.
  void SetUp() override {
    ASSERT_TRUE(tableaccess::EnsureEngineLoaded());
    connection_.SetHost("127.0.0.1");
    connection_.SetPort(server_->Port());
    connection_.SetUser(kAnn);
    connection_.SetPassword(kAnnPassword);
    connection_.OnError = [this](tableaccess::TZorvanConnection&, const std::string& context,
                                 const std::string& message) { errors_.push_back(context + ": " + message); };
    connection_.SetActive(true);
    ASSERT_TRUE(connection_.LoggedIn());
  }
  void TearDown() override { EXPECT_TRUE(errors_.empty()) << errors_.front(); }

  // A local table is named by its folder path and has no connection; a remote one goes through
  // connection_ in server access, to the database "DATA".
  std::unique_ptr<TZorvanTable> Local(const std::string& name, tableaccess::TZorvanTableType type) {
    auto t = std::make_unique<TZorvanTable>();
    t->SetDatabaseName(local_->Path().string());
    t->SetTableName(name);
    t->SetTableType(type);
    return t;
  }
  std::unique_ptr<TZorvanTable> Remote(const std::string& name, tableaccess::TZorvanTableType type) {
    auto t = std::make_unique<TZorvanTable>();
    t->SetZorvanConnection(&connection_);
    t->SetAccessMethod(tableaccess::amServer);
    t->SetDatabaseName("DATA");
    t->SetTableName(name);
    t->SetTableType(type);
    return t;
  }

  // Every visible field of every record, walking forward or backward.
  static std::string Walk(TZorvanTable& t, bool backward = false) {
    std::ostringstream out;
    if (backward) t.Last();
    else t.First();
    int guard = 0;
    while (!(backward ? t.Bof() : t.Eof()) && ++guard < 2000) {
      out << t.RecNo() << "@" << static_cast<db::TDataSet&>(t).RecNo() << ":";
      for (int i = 0; i < t.FieldCount(); ++i) out << t.Fields()[i]->AsString() << "|";
      out << "\n";
      if (backward) t.Prior();
      else t.Next();
    }
    return out.str();
  }

  // Index names are reduced to their file names, because local and server paths differ while
  // everything else must match exactly.
  static std::string Structure(TZorvanTable& t) {
    std::ostringstream out;
    for (const tableaccess::TFieldInfo& f : t.FieldInfos()) {
      out << f.Name << f.Type << f.Width << "," << f.Decimals << "@" << f.RawOffset << " ";
    }
    out << "\n";
    for (int i = 0; i < t.FieldCount(); ++i) out << t.Fields()[i]->FieldName() << t.Fields()[i]->DataType() << " ";
    out << "\n";
    for (int i = 0; i < t.IndexDefs().Count(); ++i) {
      const db::TIndexDef& d = t.IndexDefs()[i];
      out << fs::path(d.Name()).filename().string() << "|" << d.Fields() << "|" << d.Expression() << "|"
          << d.Source() << "|" << d.Options() << "\n";
    }
    return out.str();
  }

  static ServerProcess* server_;
  static ScratchFolder* local_;
  CountingConnection connection_;
  std::vector<std::string> errors_;
};
ServerProcess* TableTest::server_ = nullptr;
ScratchFolder* TableTest::local_ = nullptr;

TEST_F(TableTest, StructureAndIndexDefinitionsAgree) {
  struct Case {
    const char* table;
    tableaccess::TZorvanTableType type;
    std::vector<std::string> extra;
  } cases[] = {
      {"CUSTCDX.dbf", tableaccess::ttTQFOX, {}},
      {"CUSTNTX.dbf", tableaccess::ttTQNTX, {"CNNAME.ntx", "CNAGE.ntx", "CNIDDESC.ntx"}},
      {"PLAIN.dbf", tableaccess::ttTQNONE, {}},
  };
  for (const Case& c : cases) {
    auto local = Local(c.table, c.type);
    auto remote = Remote(c.table, c.type);
    // The NTX table needs its extra index files listed before Open; both sides get the same list.
    local->SetExtraIndexes(c.extra);
    remote->SetExtraIndexes(c.extra);
    local->Open();
    remote->Open();
    EXPECT_EQ(Structure(*remote), Structure(*local)) << c.table;
    EXPECT_EQ(remote->RecordCount(), local->RecordCount()) << c.table;
    EXPECT_EQ(remote->RecCount(), local->RecCount()) << c.table;
    EXPECT_EQ(remote->Version().substr(0, 10), local->Version().substr(0, 10));
    // PLAIN has no index, so adding one for ttTQNONE lets it pass, while the indexed tables must
    // have at least one index definition.
    EXPECT_GT(local->IndexDefs().Count() + (c.type == tableaccess::ttTQNONE), 0) << c.table;
  }
}

// The code-page mark of a table opened through the server is the one its
// file carries, as a local open reads it.
TEST_F(TableTest, TheCodePageMarkComesFromTheServer) {
  // OEMPLAIN exists only in the server's folder. It is opened directly by its full path,
  // exclusively, to change its mark; the braces close it before the comparison opens it twice. The
  // local open at 779 therefore reads it from the server's folder.
  fs::copy_file(fs::path(server_->Data()) / "PLAIN.dbf", fs::path(server_->Data()) / "OEMPLAIN.dbf",
                fs::copy_options::overwrite_existing);
  {
    TZorvanTable mark;
    mark.SetTableType(tableaccess::ttTQNONE);
    mark.SetTableName((fs::path(server_->Data()) / "OEMPLAIN.dbf").string());
    mark.SetExclusive(true);
    mark.Open();
    mark.SetCodePage(0x01);
  }
  for (const char* table : {"PLAIN.dbf", "CUSTCDX.dbf", "OEMPLAIN.dbf"}) {
    SCOPED_TRACE(table);
    auto local = Local(table, tableaccess::ttTQNONE);
    if (std::string(table) == "OEMPLAIN.dbf") local->SetDatabaseName(server_->Data());
    auto remote = Remote(table, tableaccess::ttTQNONE);
    local->Open();
    remote->Open();
    EXPECT_GE(local->CodePage(), 0);
    EXPECT_EQ(remote->CodePage(), local->CodePage());
    if (std::string(table) == "OEMPLAIN.dbf") EXPECT_EQ(remote->CodePage(), 0x01);
  }
}

TEST_F(TableTest, BrowsingWithReadAheadAgreesInEveryOrderAndBatchSize) {
  struct Case {
    const char* index;
    int fetch_count;
  } cases[] = {{"", 50}, {"", 1}, {"", 7}, {"NAME", 50}, {"IDDESC", 13}, {"ACTNAME", 1000}, {"AMOUNT", 300}};
  for (const Case& c : cases) {
    auto local = Local("CUSTCDX.dbf", tableaccess::ttTQFOX);
    auto remote = Remote("CUSTCDX.dbf", tableaccess::ttTQFOX);
    local->SetIndexName(c.index);
    remote->SetIndexName(c.index);
    remote->SetFetchCount(c.fetch_count);
    local->Open();
    remote->Open();
    connection_.traversals = 0;
    std::string forward = Walk(*local);
    EXPECT_EQ(Walk(*remote), forward) << c.index << " " << c.fetch_count;
    // One request serves a batch of records: the read-ahead works.
    int rows = local->RecordCount();
    // The bound uses integer division: with 100 records in batches of 7, at most 100 / 7 + 4 = 18
    // requests.
    EXPECT_LE(connection_.traversals, rows / c.fetch_count + 4) << c.index << " " << c.fetch_count;
    EXPECT_EQ(Walk(*remote, true), Walk(*local, true)) << c.index << " " << c.fetch_count;
  }
}

TEST_F(TableTest, ACompressedSessionBrowsesTheSame) {
  tableaccess::TZorvanConnection compressed;
  compressed.SetHost("127.0.0.1");
  compressed.SetPort(server_->Port());
  compressed.SetUser(kBob);
  compressed.SetPassword(kBobPassword);
  compressed.SetCompression(true);
  compressed.SetActive(true);
  // The session must really have agreed to compression, otherwise this test would only repeat the
  // uncompressed one.
  ASSERT_TRUE(compressed.CompressionActive());
  auto local = Local("CUSTNTX.dbf", tableaccess::ttTQNTX);
  auto remote = Remote("CUSTNTX.dbf", tableaccess::ttTQNTX);
  // The table is switched to the compressed session before Open, replacing the connection that
  // Remote set.
  remote->SetZorvanConnection(&compressed);
  for (auto* t : {local.get(), remote.get()}) {
    t->SetExtraIndexes({"CNAMOUNT.ntx"});
    t->Open();
  }
  EXPECT_EQ(Structure(*remote), Structure(*local));
  EXPECT_EQ(Walk(*remote), Walk(*local));
  EXPECT_EQ(Walk(*remote, true), Walk(*local, true));
}

// With atServer, the settings of the environment act on the server session. Hiding deleted records
// must lower the count, so the fixture has to hold deleted records. SetApplyTo(0) at the end
// leaves the shared connection with no target for later settings.
TEST_F(TableTest, TheEnvironmentAppliesItsSettingsOnTheServer) {
  tableaccess::TZorvanEnv env;
  env.SetZorvanConnection(&connection_);
  env.SetApplyTo(tableaccess::atServer);
  auto remote = Remote("CUSTCDX.dbf", tableaccess::ttTQFOX);
  remote->Open();
  int32_t all = remote->Count();
  env.SetDeleted(true);
  int32_t visible = remote->Count();
  EXPECT_LT(visible, all);
  env.SetDeleted(false);
  EXPECT_EQ(remote->Count(), all);
  env.SetApplyTo(0);
}

TEST_F(TableTest, SearchingAndFilteringAgree) {
  // Every step leaves the cursor, order, scope or filter where the next step starts, so the same
  // sequence must be run on both tables and the whole output compared. A difference in any step
  // shows up as a single mismatch.
  auto run = [](TZorvanTable& t) {
    std::ostringstream out;
    t.SetIndexName("NAME");
    t.Open();
    out << t.Seek("EVE") << t.RecNo() << t.FieldByName("NAME")->AsString() << "|";
    out << t.Locate("CITY", db::Variant(std::string("Rome")), 0) << t.RecNo() << "|";
    out << t.Locate("NAME", db::Variant(std::string("kai")), db::loCaseInsensitive | db::loPartialKey) << t.RecNo()
        << "|";
    out << t.Lookup("ID", db::Variant(42), "NAME").AsString() << "|" << t.RecNo() << "|";
    t.SetScopeBegin("A");
    t.SetScopeEnd("C");
    t.SetScoped(true);
    out << t.RecordCount() << "|" << Walk(t).size() << "|";
    t.SetScoped(false);
    t.SetFilter("AGE > 50 .AND. ACTIVE");
    t.SetFiltered(true);
    out << Walk(t) << "|" << t.QueryRecCount() << "|" << t.DBFilter() << "|";
    t.SetFiltered(false);
    out << t.IndexKey() << "|" << t.IndexOrd() << "|" << t.SetOrder(2) << t.IndexName() << "|"
        << t.EvalString("UPPER(NAME)") << "|" << t.EvalNumeric("AGE*2") << "|" << t.Count() << "|";
    // Speed mode is turned off again before the last record number is printed, so that number
    // comes from the table's normal state.
    t.SetSpeedMode(true);
    t.GoTop();
    for (int i = 0; i < 5; ++i) {
      out << t.RecNo() << t.GetTrimString("CITY") << ",";
      t.Skip(1);
    }
    t.SetSpeedMode(false);
    out << static_cast<db::TDataSet&>(t).RecNo();
    t.Close();
    return out.str();
  };
  auto local = Local("CUSTCDX.dbf", tableaccess::ttTQFOX);
  auto remote = Remote("CUSTCDX.dbf", tableaccess::ttTQFOX);
  EXPECT_EQ(run(*remote), run(*local));
}

TEST_F(TableTest, EditsAgreeByteForByte) {
  auto run = [](TZorvanTable& t) {
    t.Open();
    t.SetRecNo(5);
    t.Edit();
    t.FieldByName("NAME")->SetAsString("Edited Name");
    t.FieldByName("AGE")->SetAsInteger(44);
    // The memo of 70000 characters exceeds the size of a text reply, so it must be sent and read
    // back in more than one piece.
    t.FieldByName("NOTES")->SetAsString(std::string(70000, 'm'));  // beyond the size of a text reply
    t.Post();
    t.Append();
    t.FieldByName("ID")->SetAsInteger(9001);
    t.FieldByName("NAME")->SetAsString("New Person");
    t.FieldByName("BORN")->SetAsDateTime(36526);
    t.FieldByName("ACTIVE")->SetAsBoolean(true);
    t.Post();
    t.SetRecNo(8);
    t.Delete();
    t.SetRecNo(5);
    std::string memo = t.FieldByName("NOTES")->AsString();
    std::string out = std::to_string(t.RecordCount()) + "|" + std::to_string(memo.size()) + "|" + Walk(t);
    t.Close();
    return out;
  };
  auto local = Local("CUSTNTX.dbf", tableaccess::ttTQNTX);
  auto remote = Remote("CUSTNTX.dbf", tableaccess::ttTQNTX);
  EXPECT_EQ(run(*remote), run(*local));
  // Bytes 1 to 3 of the file header hold the date of the last change, which differs between the
  // two runs, so they are masked before the files are compared.
  auto bytes = [](const fs::path& file) {
    std::stringstream text;
    text << std::ifstream(file, std::ios::binary).rdbuf();
    std::string all = text.str();
    if (all.size() > 4) all.replace(1, 3, "---");  // the date of the last change
    return all;
  };
  EXPECT_EQ(bytes(fs::path(server_->Data()) / "CUSTNTX.dbf"), bytes(local_->Path() / "CUSTNTX.dbf"));
  EXPECT_EQ(bytes(fs::path(server_->Data()) / "CUSTNTX.dbt"), bytes(local_->Path() / "CUSTNTX.dbt"));
}

// Two forked processes each add 1 to record 1's AMOUNT 40 times, through their own connections.
// Edit throws while the other process holds the lock, and the loop then retries. A lost update
// would leave the total short of before + 80.
TEST_F(TableTest, TwoClientsEditingOneTableWithLocksLoseNoUpdate) {
  constexpr int kEach = 40;
  double before = 0;
  {
    auto t = Remote("PLAIN.dbf", tableaccess::ttTQNONE);
    t->Open();
    t->SetRecNo(1);
    before = t->FieldByName("AMOUNT")->AsFloat();
  }
  std::vector<pid_t> children;
  for (auto [user, password] : {std::pair{kAnn, kAnnPassword}, std::pair{kBob, kBobPassword}}) {
    pid_t pid = ::fork();
    if (pid == 0) {
      // Exit status 0 means all 40 increments were made, 2 that the 100000 attempts ran out first,
      // and 3 that an exception escaped. Errors reported through OnError are dropped in the child;
      // only the exit status reaches the parent.
      int status = 1;
      try {
        tableaccess::TZorvanConnection c;
        c.SetHost("127.0.0.1");
        c.SetPort(server_->Port());
        c.SetUser(user);
        c.SetPassword(password);
        c.OnError = [](tableaccess::TZorvanConnection&, const std::string&, const std::string&) {};
        c.SetActive(true);
        TZorvanTable t;
        t.SetZorvanConnection(&c);
        t.SetAccessMethod(tableaccess::amServer);
        t.SetDatabaseName("DATA");
        t.SetTableName("PLAIN.dbf");
        t.SetTableType(tableaccess::ttTQNONE);
        t.Open();
        int done = 0;
        for (int attempt = 0; done < kEach && attempt < 100000; ++attempt) {
          t.SetRecNo(1);
          try {
            t.Edit();  // takes the record lock and reads the record again
          } catch (const std::exception&) {
            continue;  // the other client holds the lock
          }
          t.FieldByName("AMOUNT")->SetAsFloat(t.FieldByName("AMOUNT")->AsFloat() + 1);
          t.Post();
          ++done;
        }
        status = done == kEach ? 0 : 2;
      } catch (...) {
        status = 3;
      }
      ::_exit(status);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = -1;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  auto t = Remote("PLAIN.dbf", tableaccess::ttTQNONE);
  t->Open();
  t->SetRecNo(1);
  EXPECT_DOUBLE_EQ(t->FieldByName("AMOUNT")->AsFloat(), before + 2 * kEach);
}

}  // namespace
}  // namespace zserver::testing
