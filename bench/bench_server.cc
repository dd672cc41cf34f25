// The database server over loopback with the 1,000,000-record benchmark table
// (bench_table.h), each measurement beside the same work done locally:
//   - single requests: go to a random record and read a field (SpeedMode);
//   - browsing: every record in order through the dataset, reading a field,
//     with the read-ahead (FetchCount);
//   - ten clients at once, each browsing its own part of the table, as
//     separate processes (as separate users are);
//   - connections that close at once (port scans, floods): how many the
//     server takes per second and the CPU time it spends on them;
//   - a login (at the full cost of --add-user) alone and while two other
//     addresses keep reconnecting.
// Targets on this machine: browsing with read-ahead at least 200,000
// records/s; ten clients at least 4x the throughput of one; connections
// that close at once cost the server under 50 ms of CPU per 1,000; a login
// during the flood takes under twice as long as alone.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <deque>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_table.h"
#include "tableaccess/trv60_binding.h"
#include "tableaccess/zorvan_connection.h"
#include "tableaccess/zorvan_table.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char kUser[] = "BENCH";
constexpr const char kPassword[] = "bench password";

// Runs `zorvan-server --add-user` without a shell, the password going to
// its standard input: never on a command line, where `ps` shows it.
bool AddUser(const std::string& program, const std::string& config) {
  int input[2];
  if (::pipe(input) != 0) return false;
  pid_t child = ::fork();
  if (child == 0) {
    ::dup2(input[0], STDIN_FILENO);
    ::close(input[0]);
    ::close(input[1]);
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDERR_FILENO);
    ::execl(program.c_str(), program.c_str(), "--config", config.c_str(), "--add-user", kUser,
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(input[0]);
  std::string line = std::string(kPassword) + "\n";
  bool written = child > 0 && ::write(input[1], line.data(), line.size()) == static_cast<ssize_t>(line.size());
  ::close(input[1]);
  int status = 0;
  if (child <= 0 || ::waitpid(child, &status, 0) != child) return false;
  return written && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The table, the server and its configuration, made once per run.
struct Setup {
  fs::path folder;
  pid_t server = 0;
  uint16_t port = 0;

  Setup() {
    folder = fs::temp_directory_path() / ("zorvan_server_bench_" + std::to_string(::getpid()));
    fs::create_directories(folder / "data");
    bench::WriteBenchTable((folder / "data" / "PEOPLE.DBF").string(), bench::kBenchRecords);
    std::ofstream(folder / "server.conf") << "[server]\nlisten = 127.0.0.1\nport = 0\nusers_file = users\n"
                                          // Ten clients log in at once from one address.
                                          << "max_clients = 64\nmax_pending_logins_per_address = 16\n"
                                          << "[databases]\nBENCH = " << (folder / "data").string()
                                          << "\n";
    std::string program = tableaccess::ProgramFolder() + "zorvan-server";
    std::string config = (folder / "server.conf").string();
    if (!AddUser(program, config)) std::fprintf(stderr, "bench_server: --add-user failed\n");
    std::string log = (folder / "server.log").string();
    server = ::fork();
    if (server == 0) {
      int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(fd, STDERR_FILENO);
      ::execl(program.c_str(), program.c_str(), "--config", config.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    for (int i = 0; i < 500 && port == 0; ++i) {
      std::stringstream text;
      text << std::ifstream(log).rdbuf();
      size_t at = text.str().find("listening on 127.0.0.1:");
      if (at != std::string::npos) port = static_cast<uint16_t>(std::atoi(text.str().c_str() + at + 23));
      else std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~Setup() {
    if (server > 0) {
      ::kill(server, SIGTERM);
      ::waitpid(server, nullptr, 0);
    }
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
};

Setup& TheSetup() {
  static Setup setup;
  return setup;
}

// A table over the server (with its connection) or over the local engine.
struct Table {
  std::unique_ptr<tableaccess::TZorvanConnection> connection;
  std::unique_ptr<tableaccess::TZorvanTable> table = std::make_unique<tableaccess::TZorvanTable>();

  Table(bool server, int fetch_count) {
    Setup& s = TheSetup();
    table->SetTableName("PEOPLE.DBF");
    table->SetTableType(tableaccess::ttTQFOX);
    if (server) {
      connection = std::make_unique<tableaccess::TZorvanConnection>();
      connection->SetHost("127.0.0.1");
      connection->SetPort(s.port);
      connection->SetUser(kUser);
      connection->SetPassword(kPassword);
      connection->SetActive(true);
      table->SetZorvanConnection(connection.get());
      table->SetAccessMethod(tableaccess::amServer);
      table->SetDatabaseName("BENCH");
      table->SetFetchCount(fetch_count);
    } else {
      table->SetDatabaseName((s.folder / "data").string());
    }
    table->Open();
  }
  ~Table() {
    table.reset();
    connection.reset();
  }
};

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Records per second of browsing `count` records from `start` (1-based) in
// natural order through the dataset, reading NAME.
double Browse(bool server, int fetch_count, int32_t start, int32_t count, size_t& checksum) {
  Table t(server, fetch_count);
  if (!t.table->Active()) return 0;
  auto begin = Clock::now();
  if (start > 1) t.table->SetRecNo(start);
  db::TField* name = t.table->FieldByName("NAME");
  int32_t done = 0;
  while (done < count && !t.table->Eof()) {
    checksum += name->AsString().size();
    t.table->Next();
    ++done;
  }
  return done / Seconds(begin);
}

// Requests per second of going to a random record and reading NAME.
double GoAndRead(bool server, int requests) {
  Table t(server, 1);
  if (!t.table->Active()) return 0;
  t.table->SetSpeedMode(true);
  std::mt19937 random(42);
  std::uniform_int_distribution<int32_t> recno(1, bench::kBenchRecords);
  size_t checksum = 0;
  auto begin = Clock::now();
  for (int i = 0; i < requests; ++i) {
    t.table->SetRecNo(recno(random));
    checksum += t.table->GetTrimString("NAME").size();
  }
  double rate = requests / Seconds(begin);
  benchmark::DoNotOptimize(checksum);
  return rate;
}

void Report(benchmark::State& state, double local, double server, const char* unit) {
  state.counters[std::string("local_") + unit] = local;
  state.counters[std::string("server_") + unit] = server;
  state.counters["server/local"] = local > 0 ? server / local : 0;
}

void BM_GoToAndReadAField(benchmark::State& state) {
  if (TheSetup().port == 0) return state.SkipWithError("the server did not start");
  double local = 0, server = 0;
  for (auto _ : state) {
    local = GoAndRead(false, 200000);
    server = GoAndRead(true, 20000);
  }
  Report(state, local, server, "requests/s");
}
BENCHMARK(BM_GoToAndReadAField)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BrowseWithReadAhead(benchmark::State& state) {
  if (TheSetup().port == 0) return state.SkipWithError("the server did not start");
  int fetch_count = static_cast<int>(state.range(0));
  double local = 0, server = 0;
  size_t checksum = 0;
  for (auto _ : state) {
    local = Browse(false, fetch_count, 1, bench::kBenchRecords, checksum);
    server = Browse(true, fetch_count, 1, bench::kBenchRecords, checksum);
  }
  benchmark::DoNotOptimize(checksum);
  Report(state, local, server, "records/s");
  state.counters["target_records/s"] = 200000;
}
BENCHMARK(BM_BrowseWithReadAhead)->Arg(50)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// `clients` processes, each browsing `each` records of its own part of the
// table; records per second of them all, from the moment all are ready.
double ManyClients(bool server, int clients, int32_t each, int fetch_count) {
  int ready[2], go[2], done[2];
  if (::pipe(ready) != 0 || ::pipe(go) != 0 || ::pipe(done) != 0) return 0;
  std::vector<pid_t> children;
  for (int c = 0; c < clients; ++c) {
    pid_t pid = ::fork();
    if (pid == 0) {
      tableaccess::EnsureEngineLoaded();
      Table t(server, fetch_count);
      char byte = t.table->Active() ? 'r' : 'x';
      ssize_t ignored = ::write(ready[1], &byte, 1);
      ignored = ::read(go[0], &byte, 1);
      t.table->SetRecNo(1 + c * (bench::kBenchRecords / clients));
      db::TField* name = t.table->FieldByName("NAME");
      size_t checksum = 0;
      for (int32_t i = 0; i < each && !t.table->Eof(); ++i) {
        checksum += name->AsString().size();
        t.table->Next();
      }
      byte = checksum > 0 ? 'd' : 'x';
      ignored = ::write(done[1], &byte, 1);
      (void)ignored;
      ::_exit(0);
    }
    children.push_back(pid);
  }
  int ok = 0;
  for (int c = 0; c < clients; ++c) {
    char byte = 0;
    if (::read(ready[0], &byte, 1) == 1 && byte == 'r') ++ok;
  }
  auto begin = Clock::now();
  std::string release(static_cast<size_t>(clients), 'g');
  ssize_t ignored = ::write(go[1], release.data(), release.size());
  (void)ignored;
  for (int c = 0; c < clients; ++c) {
    char byte = 0;
    if (::read(done[0], &byte, 1) != 1 || byte != 'd') ok = 0;
  }
  double seconds = Seconds(begin);
  for (pid_t pid : children) ::waitpid(pid, nullptr, 0);
  for (int fd : {ready[0], ready[1], go[0], go[1], done[0], done[1]}) ::close(fd);
  return ok == clients ? clients * static_cast<double>(each) / seconds : 0;
}

void BM_TenClients(benchmark::State& state) {
  if (TheSetup().port == 0) return state.SkipWithError("the server did not start");
  constexpr int32_t kEach = 200000;
  double one_local = 0, one_server = 0, ten_local = 0, ten_server = 0;
  for (auto _ : state) {
    one_local = ManyClients(false, 1, kEach, 1000);
    one_server = ManyClients(true, 1, kEach, 1000);
    ten_local = ManyClients(false, 10, kEach, 1000);
    ten_server = ManyClients(true, 10, kEach, 1000);
  }
  Report(state, ten_local, ten_server, "records/s");
  state.counters["server_ten/one"] = one_server > 0 ? ten_server / one_server : 0;
  state.counters["local_ten/one"] = one_local > 0 ? ten_local / one_local : 0;
  state.counters["target_ten/one"] = 4;
}
BENCHMARK(BM_TenClients)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A connection from `from` (any address of 127.0.0.0/8 is this machine), or
// -1.
int ConnectFrom(const char* from, uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  inet_pton(AF_INET, from, &local.sin_addr);
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(port);
  server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The CPU seconds of a process and of its children that have ended.
double CpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(stat, text);
  std::istringstream rest(text.substr(text.rfind(')') + 2));
  std::vector<std::string> fields;
  for (std::string field; rest >> field;) fields.push_back(field);
  if (fields.size() < 15) return 0;
  double ticks = 0;
  for (int i = 11; i <= 14; ++i) ticks += std::stod(fields[static_cast<size_t>(i)]);
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

void BM_ConnectAndClose(benchmark::State& state) {
  Setup& s = TheSetup();
  if (s.port == 0) return state.SkipWithError("the server did not start");
  constexpr int kConnections = 5000;
  double seconds = 0, cpu = 0;
  int made = 0;
  for (auto _ : state) {
    double cpu_before = CpuSeconds(s.server);
    auto start = Clock::now();
    for (int i = 0; i < kConnections; ++i) {
      int fd = ConnectFrom("127.0.0.2", s.port);
      if (fd < 0) continue;
      ++made;
      ::close(fd);
    }
    seconds = Seconds(start);
    // Let the server take in the last of them.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    cpu = CpuSeconds(s.server) - cpu_before;
  }
  state.counters["connections/s"] = seconds > 0 ? made / seconds : 0;
  state.counters["server_cpu_ms/1000"] = made > 0 ? cpu * 1000.0 * 1000.0 / made : 0;
  state.counters["target_cpu_ms/1000"] = 50;
}
BENCHMARK(BM_ConnectAndClose)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

double LoginSeconds() {
  Setup& s = TheSetup();
  tableaccess::TZorvanConnection connection;
  connection.SetHost("127.0.0.1");
  connection.SetPort(s.port);
  connection.SetUser(kUser);
  connection.SetPassword(kPassword);
  auto start = Clock::now();
  connection.SetActive(true);
  double seconds = Seconds(start);
  return connection.LoggedIn() ? seconds : 0;
}

void BM_LoginDuringAFlood(benchmark::State& state) {
  Setup& s = TheSetup();
  if (s.port == 0) return state.SkipWithError("the server did not start");
  double alone = 0, flooded = 0;
  int flood_connections = 0, failed = 0;
  for (auto _ : state) {
    for (int i = 0; i < 3; ++i) {
      double seconds = LoginSeconds();
      failed += seconds == 0;
      alone += seconds / 3;
    }
    // Two addresses reconnect again and again, each holding a dozen
    // connections; bounded in count and time.
    std::atomic<bool> stop{false};
    std::atomic<int> made{0};
    std::vector<std::thread> flood;
    for (const char* from : {"127.0.0.2", "127.0.0.3"}) {
      flood.emplace_back([&, from] {
        std::deque<int> mine;
        auto end = Clock::now() + std::chrono::seconds(30);
        for (int i = 0; i < 50000 && !stop && Clock::now() < end; ++i) {
          int fd = ConnectFrom(from, s.port);
          if (fd >= 0) mine.push_back(fd), ++made;
          if (mine.size() > 12) ::close(mine.front()), mine.pop_front();
        }
        for (int fd : mine) ::close(fd);
      });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (int i = 0; i < 3; ++i) {
      double seconds = LoginSeconds();
      failed += seconds == 0;
      flooded += seconds / 3;
    }
    stop = true;
    for (std::thread& t : flood) t.join();
    flood_connections = made;
  }
  if (failed > 0) state.SkipWithError("a login failed");
  state.counters["login_alone_ms"] = alone * 1000;
  state.counters["login_during_flood_ms"] = flooded * 1000;
  state.counters["flood_connections"] = flood_connections;
  state.counters["target_flood/alone"] = 2;
}
BENCHMARK(BM_LoginDuringAFlood)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  tableaccess::SetConnectionMessageHandler([](const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); });
  if (!tableaccess::EnsureEngineLoaded()) return 1;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TheSetup();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
