// Rights per database, session folders, the decoy salts' secret and sealed
// frames, against a real server.
#include <sys/stat.h>

#include "rtl/strings.h"
#include "sandbox.h"
#include "server_fixture.h"
#include "tableaccess/zorvan_query.h"
#include "tableaccess/zorvan_table.h"

namespace zserver::testing {
namespace {

namespace auth = tableaccess::auth;
namespace wire = tableaccess::wire;

TEST(Rights, AUserMayUseTheDatabasesItsEntryLists) {
  ScratchFolder other, ghost;
  CopyFixture("PLAIN", other.Path());
  // A folder with the same table that is no database of the server: what
  // every name is answered when what it names does not exist.
  CopyFixture("PLAIN", ghost.Path());
  ServerProcess server("", "OTHERDB = " + other.Path().string() + "\n[users]\nBOB = DATA\nANN =\n");
  CopyFixture("PLAIN", server.Data());
  // ANN's entry lists none: every database, as without an entry.
  Client ann(server.Port(), kAnn, kAnnPassword);
  ASSERT_TRUE(ann->LoggedIn());
  EXPECT_EQ(ann->GetDatabaseNamesList().Count(), 2);
  EXPECT_GT(ann->Engine().UseEx("OTHERDB/PLAIN.dbf", "P", 0, 2, 1), 0);
  EXPECT_TRUE(ann.errors.empty()) << ann.errors.front();

  Client bob(server.Port(), kBob, kBobPassword);
  ASSERT_TRUE(bob->LoggedIn());
  rtl::TStringList names = bob->GetDatabaseNamesList();
  ASSERT_EQ(names.Count(), 1);
  EXPECT_EQ(names[0], "DATA");
  EXPECT_GT(bob->Engine().UseEx("DATA/PLAIN.dbf", "P", 0, 2, 1), 0);
  EXPECT_FALSE(bob->FileExists("OTHERDB", "PLAIN.DBF"));
  // An open request (0469) as a table sends it; true when it was refused
  // (the reason joins the errors).
  auto use = [&](const std::string& database, const std::string& file) {
    tableaccess::TServerUseRequest request;
    request.database_name = database;
    request.file_name = file;
    tableaccess::TServerUseReply reply = bob->Use(request);
    if (!reply.error_text.empty()) bob.errors.push_back(reply.error_text);
    return reply.work_area == 0;
  };
  auto query = [&](const std::string& database, const std::string& sql) {
    tableaccess::TZorvanQuery query;
    query.SetZorvanConnection(bob.connection.get());
    query.SetAccessMethod(tableaccess::amServer);
    query.SetDatabaseName(database);
    query.SetSQLText(sql);
    try {
      query.Open();
    } catch (const std::exception& e) {
      bob.errors.push_back(e.what());
    }
    return !query.Active();
  };
  // Each attempt names the database (`db`, any case) or its folder.
  struct Case {
    const char* what;
    std::function<bool(const std::string& db, const fs::path& folder)> attempt;  // true when it was refused
  } cases[] = {
      {"tables of the database", [&](auto& db, auto&) { return bob->GetTableNamesList(rtl::LowerCase(db)).Count() == 0; }},
      {"a table named with the database",
       [&](auto& db, auto&) { return bob->Engine().UseEx((db + "/PLAIN.dbf").c_str(), "Q", 0, 2, 1) == 0; }},
      {"a table by its path alone",
       [&](auto&, auto& folder) { return bob->Engine().UseEx((folder / "PLAIN.dbf").c_str(), "Q", 0, 2, 1) == 0; }},
      {"a table by a path from the allowed database",
       [&](auto&, auto& folder) {
         std::string path = (fs::relative(folder, server.Data()) / "PLAIN.dbf").string();
         return bob->Engine().UseEx(path.c_str(), "Q", 0, 2, 1) == 0;
       }},
      {"the tables of the database by its folder",
       [&](auto&, auto& folder) { return bob->GetTableNamesList(folder.string()).Count() == 0; }},
      {"an open naming the database", [&](auto& db, auto&) { return use(db, "PLAIN.DBF"); }},
      {"an open naming the database and the path", [&](auto& db, auto&) { return use("DATA", db + "/PLAIN.DBF"); }},
      {"an open naming the database by its folder",
       [&](auto&, auto& folder) { return use(folder.string(), "PLAIN.DBF"); }},
      {"an open naming the folder as the database and the table by its path",
       [&](auto&, auto& folder) { return use(folder.string() + "/", (folder / "PLAIN.DBF").string()); }},
      {"an open of the allowed database naming the table by its path",
       [&](auto&, auto& folder) { return use("DATA", (folder / "PLAIN.DBF").string()); }},
      {"a table of the database",
       [&](auto& db, auto&) {
         tableaccess::TZorvanTable table;
         table.SetZorvanConnection(bob.connection.get());
         table.SetAccessMethod(tableaccess::amServer);
         table.SetDatabaseName(db);
         table.SetTableName("PLAIN.DBF");
         try {
           table.Open();
         } catch (const std::exception& e) {
           bob.errors.push_back(e.what());
         }
         return !table.Active();
       }},
#ifdef ZSERVER_HAS_SQL
      {"SQL on the database", [&](auto& db, auto&) { return query(db, "SELECT COUNT(*) FROM PLAIN"); }},
      {"SQL naming a table by its path",
       [&](auto&, auto& folder) {
         return query("DATA", "[* TABLENAME: " + (folder / "PLAIN.dbf").string() + ", ALIAS: O *] SELECT COUNT(*) FROM O");
       }},
      {"SQL naming a table by a path from the allowed database",
       [&](auto&, auto& folder) {
         std::string path = (fs::relative(folder, server.Data()) / "PLAIN.dbf").string();
         return query("DATA", "[* TABLENAME: " + path + ", ALIAS: O *] SELECT COUNT(*) FROM O");
       }},
      {"SQL naming a table with the database",
       [&](auto& db, auto&) { return query("DATA", "SELECT COUNT(*) FROM \"" + db + "/PLAIN.dbf\""); }},
#endif
  };
  // The answer with the database's name and folder taken out.
  auto answer = [&](const std::string& db, const fs::path& folder) {
    std::string text = bob.errors.empty() ? std::string() : bob.errors.back();
    text = rtl::StringReplace(text, folder.string(), "<folder>", rtl::rfReplaceAll);
    text = rtl::StringReplace(text, fs::relative(folder, server.Data()).string(), "<path>", rtl::rfReplaceAll);
    return rtl::StringReplace(text, db, "<db>", rtl::rfReplaceAll | rtl::rfIgnoreCase);
  };
  for (const Case& c : cases) {
    bob.errors.clear();
    EXPECT_TRUE(c.attempt("OTHERDB", other.Path())) << c.what;
    ASSERT_FALSE(bob.errors.empty()) << c.what;
    std::string hidden = answer("OTHERDB", other.Path());
    bob.errors.clear();
    EXPECT_TRUE(c.attempt("NOSUCHDB", ghost.Path())) << c.what;
    ASSERT_FALSE(bob.errors.empty()) << c.what;
    EXPECT_EQ(hidden, answer("NOSUCHDB", ghost.Path())) << c.what;
    EXPECT_EQ(hidden.find("rights"), std::string::npos) << c.what << ": " << hidden;
  }
  // The log keeps the exact cause for the administrator.
  EXPECT_NE(server.Log().find("No rights to database OTHERDB"), std::string::npos) << server.Log();
  EXPECT_TRUE(bob->Active());
#ifdef ZSERVER_HAS_SQL
  // An SQL text on an allowed database that names a file of another by its
  // folder: a statement reaches only the tables of its own data folder, and
  // the session's files are confined to the user's databases anyway.
  if (SandboxAvailable()) {
    std::string sql = "[* TABLENAME: " + (other.Path() / "PLAIN.dbf").string() + ", ALIAS: O *] SELECT COUNT(*) FROM O";
    auto count = [&](Client& client) {
      tableaccess::TZorvanQuery query;
      query.SetZorvanConnection(client.connection.get());
      query.SetAccessMethod(tableaccess::amServer);
      query.SetDatabaseName("DATA");
      query.SetSQLText(sql);
      try {
        query.Open();
      } catch (const std::exception&) {
        // A refused statement answers -1 below.
      }
      return query.Active() ? query.RecordCount() : -1;
    };
    EXPECT_EQ(count(ann), -1);
    EXPECT_EQ(count(bob), -1);
  }
#endif
}

// The session folders the server holds now.
size_t SessionFolders(const ServerProcess& server) {
  size_t count = 0;
  for (const auto& entry : fs::directory_iterator(server.Temporary())) {
    count += entry.path().filename().string().rfind("zorvan-session-", 0) == 0;
  }
  return count;
}

TEST(SessionFolders, AreRemovedWhenTheSessionEndsHoweverItEnds) {
  ServerProcess server;
  {
    Client ann(server.Port(), kAnn, kAnnPassword);
    ASSERT_TRUE(ann->LoggedIn());
    EXPECT_EQ(SessionFolders(server), 1u);
  }
  {
    RawClient never(server.Port());
    ASSERT_TRUE(never.AskChallenge("ANN"));
  }
  {
    Client killed(server.Port(), kBob, kBobPassword);
    ASSERT_TRUE(killed->LoggedIn());
    for (pid_t session : server.SessionPids()) ::kill(session, SIGKILL);
  }
  EXPECT_TRUE(Eventually([&] { return server.SessionPids().empty() && SessionFolders(server) == 0; }))
      << SessionFolders(server) << " session folders left";
}

TEST(DecoySalt, ComesFromASecretKeptWithTheConfiguration) {
  auto salt_of = [](const ServerProcess& server, const std::string& user) {
    RawClient raw(server.Port());
    EXPECT_TRUE(raw.AskChallenge(user));
    return raw.Challenge().payload.substr(1, 32);
  };
  ServerProcess server;
  std::string first = salt_of(server, "NOBODY");
  EXPECT_EQ(salt_of(server, "NOBODY"), first);
  EXPECT_NE(salt_of(server, "SOMEONE"), first);
  fs::path secret = server.Scratch().Path() / "server.conf.secret";
  struct stat info {};
  ASSERT_EQ(::stat(secret.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // Restarted, the server tells the same (so a name is not told known by a
  // salt that changes with each start).
  server.Stop();
  server.Start();
  EXPECT_EQ(salt_of(server, "NOBODY"), first);
  // Another server has a secret of its own.
  ServerProcess another;
  EXPECT_NE(salt_of(another, "NOBODY"), first);
}

// A raw client in a sealed session: it seals its requests and opens the
// server's frames itself.
class SealedClient {
 public:
  explicit SealedClient(uint16_t port) : raw_(port) {
    logged_in_ = raw_.Login(kAnn, kAnnPassword, 'S');
    seal_ = std::make_unique<auth::TFrameSeal>(raw_.SessionKey(), auth::TFrameSeal::kClientSide);
  }
  bool LoggedIn() const { return logged_in_; }
  // The bytes of the next sealed request frame.
  std::string Frame(int code, const std::string& payload) {
    std::string header =
        wire::BuildHeader(static_cast<uint32_t>(payload.size() + wire::kSealOverhead), false, true, code);
    return header + seal_->Seal(header, payload);
  }
  RawClient& Raw() { return raw_; }
  // The next frame from the server, opened; type -1 when none came or it
  // does not open.
  RawClient::Frame Read(std::string* bytes = nullptr) {
    RawClient::Frame frame = raw_.Read();
    if (frame.type == -1) return frame;
    std::string header = wire::BuildHeader(static_cast<uint32_t>(frame.payload.size()), false, true, frame.type);
    if (bytes != nullptr) *bytes = header + frame.payload;
    std::string opened;
    if (!seal_->Open(header, frame.payload, opened)) return RawClient::Frame{};
    frame.payload = opened;
    return frame;
  }

 private:
  RawClient raw_;
  bool logged_in_ = false;
  std::unique_ptr<auth::TFrameSeal> seal_;
};

TEST(SealedFrames, CannotBeReplayedReorderedReflectedOrChanged) {
  ServerProcess server;
  struct Case {
    const char* what;
    // The bytes to send after one good request and its reply (`reply`: the
    // server's sealed reply as it came).
    std::function<std::string(SealedClient&, const std::string& request, const std::string& reply)> bytes;
    const char* error;
  } cases[] = {
      {"the request again", [](SealedClient&, const std::string& request, const std::string&) { return request; },
       "Protocol error: sealed payload does not open"},
      {"two requests in the wrong order",
       [](SealedClient& c, const std::string&, const std::string&) {
         std::string first = c.Frame(wire::cmdGetDataBaseNames, "");
         std::string second = c.Frame(wire::cmdGetDataBaseNames, "");
         return second + first;
       },
       "Protocol error: sealed payload does not open"},
      {"the server's reply sent back", [](SealedClient&, const std::string&, const std::string& reply) { return reply; },
       "Protocol error: sealed payload does not open"},
      {"another command code in the header",
       [](SealedClient& c, const std::string&, const std::string&) {
         std::string frame = c.Frame(wire::cmdGetDataBaseNames, "");
         return frame.substr(0, 16) + "0470" + frame.substr(20);
       },
       "Protocol error: sealed payload does not open"},
      {"a plain frame", [](SealedClient&, const std::string&, const std::string&) {
         return wire::BuildHeader(0, false, wire::cmdGetDataBaseNames);
       },
       "Protocol error: payload flag"},
  };
  for (const Case& c : cases) {
    SealedClient client(server.Port());
    ASSERT_TRUE(client.LoggedIn()) << c.what;
    std::string request = client.Frame(wire::cmdGetDataBaseNames, "");
    client.Raw().SendBytes(request);
    std::string reply;
    RawClient::Frame frame = client.Read(&reply);
    ASSERT_EQ(frame.type, wire::cmdGetDataBaseNames) << c.what;
    EXPECT_EQ(frame.payload, "DATA\r\n") << c.what;
    client.Raw().SendBytes(c.bytes(client, request, reply));
    frame = client.Read();
    EXPECT_EQ(frame.type, wire::kFrameMessage) << c.what;
    EXPECT_EQ(frame.payload, c.error) << c.what;
    EXPECT_TRUE(client.Raw().ClosedByServer()) << c.what;
  }
  EXPECT_TRUE(Eventually([&] {
    return Occurrences(server.Log(), "ended: protocol error: sealed payload does not open") == 4;
  })) << server.Log();
}

}  // namespace
}  // namespace zserver::testing
