// The campaign of killed writers (not part of CI: a few hundred kills take a
// minute or more; tests/integration/processes_test.cc runs a few).
//
//   kill_campaign [runs] [kinds] [seed]
//
// kinds: a comma list of ntx, cdx, idx, qtx (all by default).  Each run makes
// a table with five orders (NTX and IDX: five files; CDX and QTX: five tags of
// the production index): a name, a number, city and name, the name
// descending, the city of records whose number is over 500.  A child process
// opens it shared and appends, changes keys and other fields, deletes and
// recalls records, each under its record lock and committed, until it is
// killed (SIGKILL) at a random moment.  Then the parent
//
//   1. checks a copy of the files with the marks of unfinished changes wiped,
//      every order through the C interface: each record the order takes shows
//      exactly once, the keys rise (fall) from record to record, and a seek for
//      each record's key finds it among its equals: what the kill really left;
//   2. opens the files shared, as the next program would: an order refused
//      (error 605) that a first look found whole was refused for nothing; a
//      damaged one found whole now was repaired by the open; one not refused
//      that fails the check is silent damage;
//   3. opens them exclusively and checks every order again (damaged orders
//      are rebuilt then).
//
// The numbers go to standard output; the exit status is 1 when an order was
// silently damaged or stayed damaged after the exclusive open.  Run it against
// another build of the engine with LD_LIBRARY_PATH to compare.  With
// KILL_CAMPAIGN_WRITER set, the child runs that program instead, with the
// arguments: table, "DBFNTX" or "DBFCDX", seed, the descriptor to write one
// byte to once under way, and the index files to open (another runtime's
// writer doing the same operations; ntx and cdx only).  With KILL_CAMPAIGN_THEN
// set, that program runs after the shared open of step 2 as another writer of
// the files it left and must get well under way (stopped by SIGTERM then;
// the exclusive open of step 3 checks what it left too).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "trv60.h"

namespace fs = std::filesystem;

namespace {

struct Kind {
  std::string name;
  TQ_SHORT driver;
  std::vector<std::string> files;  // single-order files; empty: the production index's tags
};

struct OrderDef {
  const char* tag;
  const char* key;
  bool descending;
  const char* condition;
};

constexpr OrderDef kOrders[] = {
    {"KNAME", "NAME", false, nullptr},         {"KNUM", "NUM", false, nullptr},
    {"KCITY", "CITY+NAME", false, nullptr},    {"KDESC", "NAME", true, nullptr},
    {"KRICH", "CITY", false, "NUM > 500"},
};
constexpr int kOrderCount = 5;

std::vector<int> g_errors;
void OnError(const TQ_ERROR* e) { g_errors.push_back(e->number); }

const char* kCities[] = {"ROME", "OSLO", "LIMA", "BERN", "KIEV", "BONN", "NICE", "BARI"};

std::string NameOf(uint32_t n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "N%07u", n % 9999991u);
  return buf;
}

void CreateTable(const Kind& k, const fs::path& dir, const std::string& table) {
  fs::remove_all(dir);
  fs::create_directories(dir);
  tq_CreateNew(table.c_str(), "", k.driver, 4);
  tq_CreateField("NAME", "C", 10, 0);
  tq_CreateField("CITY", "C", 6, 0);
  tq_CreateField("NUM", "N", 6, 0);
  tq_CreateField("NOTE", "C", 10, 0);
  tq_CreateExec();
  tq_Close();
  tq_UseEx(table.c_str(), "MAKE", TQ_OPEN_EXCLUSIVE, k.driver, 1);
  for (uint32_t i = 1; i <= 200; ++i) {
    tq_AppendBlank();
    tq_Replace("NAME", TQ_REPLACE_STRING, NameOf(i * 7919u).c_str());
    tq_Replace("CITY", TQ_REPLACE_STRING, kCities[i % 8]);
    int32_t num = int32_t(i * 37 % 1000);
    tq_Replace("NUM", TQ_REPLACE_LONG, &num);
  }
  for (int i = 0; i < kOrderCount; ++i) {
    const OrderDef& o = kOrders[i];
    if (k.files.empty())
      tq_IndexTag(nullptr, o.tag, o.key, 0, o.descending ? TQ_TRUE : TQ_FALSE, o.condition);
    else
      tq_Index((dir / k.files[size_t(i)]).c_str(), o.key, 0, o.descending ? TQ_TRUE : TQ_FALSE, o.condition);
  }
  tq_Close();
}

bool Open(const Kind& k, const fs::path& dir, const std::string& table, TQ_SHORT mode, const char* alias) {
  if (tq_UseEx(table.c_str(), alias, mode, k.driver, TQ_COMMIT_NORMAL) <= 0) return false;
  for (const auto& f : k.files)
    if (tq_IndexOpen((dir / f).c_str()) <= 0) return false;
  return true;
}

// The writer: appends, key changes, other changes, deletes and recalls, each
// under its record lock, with a seek and a few steps through an order after
// each; tells the parent once it is well under way.
[[noreturn]] void Writer(const Kind& k, const fs::path& dir, const std::string& table, int signal_fd,
                         uint32_t seed) {
  // KILL_CAMPAIGN_SYNC=1: the writer's files reach the disk with every change
  // (the full commit level), as a writer that syncs at each commit spends
  // most of its time.
  const bool sync = std::getenv("KILL_CAMPAIGN_SYNC") != nullptr;
  if (tq_UseEx(table.c_str(), "W", TQ_OPEN_SHARED, k.driver, sync ? TQ_COMMIT_FULL : TQ_COMMIT_NORMAL) <= 0) ::_exit(1);
  for (const auto& f : k.files)
    if (tq_IndexOpen((dir / f).c_str()) <= 0) ::_exit(1);
  tq_SetLockTimeout(10);
  std::mt19937 rng(seed);
  for (int i = 0;; ++i) {
    const uint32_t op = rng() % 100;
    const uint32_t count = uint32_t(tq_RecCount());
    if (op < 35 || count == 0) {
      tq_AppendBlank();
      tq_Replace("NAME", TQ_REPLACE_STRING, NameOf(rng()).c_str());
      tq_Replace("CITY", TQ_REPLACE_STRING, kCities[rng() % 8]);
      int32_t num = int32_t(rng() % 1000);
      tq_Replace("NUM", TQ_REPLACE_LONG, &num);
      tq_Commit();
      tq_Unlock(0);
    } else {
      const TQ_LONG r = TQ_LONG(1 + rng() % count);
      tq_Go(r);
      if (!tq_Rlock(r)) continue;
      if (op < 55) {
        tq_Replace("NAME", TQ_REPLACE_STRING, NameOf(rng()).c_str());
      } else if (op < 70) {
        int32_t num = int32_t(rng() % 1000);
        tq_Replace("NUM", TQ_REPLACE_LONG, &num);
      } else if (op < 80) {
        tq_Replace("CITY", TQ_REPLACE_STRING, kCities[rng() % 8]);
      } else if (op < 92) {
        tq_Replace("NOTE", TQ_REPLACE_STRING, NameOf(rng()).c_str());  // in no key
      } else if (op < 97) {
        tq_Delete();
      } else {
        tq_Recall();
      }
      tq_Commit();
      tq_Unlock(r);
    }
    // Reads in between, as programs walk and seek between their changes.
    tq_SetOrder(TQ_SHORT(1 + rng() % kOrderCount));
    tq_Seek(NameOf(rng()).c_str());
    for (int step = 0; step < 5 && !tq_Eof(); ++step) tq_Skip(1);
    tq_SetOrder(0);
    if (i == 40) (void)!::write(signal_fd, "x", 1);
  }
}

// Runs another program as the writer: the table, "DBFNTX" or "DBFCDX", the
// seed, the descriptor to write one byte to once under way, the index files.
[[noreturn]] void RunOther(const char* other, const Kind& k, const fs::path& dir, const std::string& table,
                           uint32_t seed, int signal_fd) {
  std::vector<std::string> args = {other, table, k.driver == TQ_DRIVER_NTX ? "DBFNTX" : "DBFCDX",
                                   std::to_string(seed % 1000000), std::to_string(signal_fd)};
  for (const auto& f : k.files) args.push_back((dir / f).string());
  std::vector<char*> argv2;
  for (auto& a : args) argv2.push_back(a.data());
  argv2.push_back(nullptr);
  ::execv(other, argv2.data());
  ::_exit(1);
}

// The key text an order holds for the current record (tq_KeyData of it).
std::string KeyOf() { return tq_KeyData() ? tq_KeyData() : ""; }

// Checks the active order `n` (1-based) against the table: true when whole.
bool CheckOrder(int n, std::string* why) {
  const OrderDef& o = kOrders[n - 1];
  const TQ_LONG count = tq_RecCount();
  std::vector<int> seen(size_t(count) + 1, 0);
  g_errors.clear();
  tq_SetOrder(TQ_SHORT(n));
  if (!g_errors.empty()) {
    *why = "error " + std::to_string(g_errors.front()) + " setting the order";
    return false;
  }
  std::string before;
  bool first = true;
  TQ_LONG steps = 0;
  for (tq_GoTop(); !tq_Eof() && g_errors.empty() && steps <= count + 5; tq_Skip(1), ++steps) {
    const TQ_LONG r = tq_RecNo();
    if (r < 1 || r > count) {
      *why = "entry of record " + std::to_string(r);
      return false;
    }
    ++seen[size_t(r)];
    std::string key = KeyOf();
    if (!first && (o.descending ? key > before : key < before)) {
      *why = "keys out of order at record " + std::to_string(r);
      return false;
    }
    before = key;
    first = false;
  }
  if (!g_errors.empty()) {
    *why = "error " + std::to_string(g_errors.front()) + " walking";
    return false;
  }
  for (TQ_LONG r = 1; r <= count; ++r) {
    tq_Go(r);
    bool in = o.condition == nullptr || tq_GetLong("NUM") > 500;
    if (seen[size_t(r)] != (in ? 1 : 0)) {
      *why = "record " + std::to_string(r) + " shows " + std::to_string(seen[size_t(r)]) + " times";
      return false;
    }
  }
  // Each record is found by its key (character keys).
  if (n == 2) return true;
  for (TQ_LONG r = 1; r <= count; ++r) {
    tq_Go(r);
    if (o.condition != nullptr && tq_GetLong("NUM") <= 500) continue;
    const std::string key = KeyOf();
    bool found = false;
    if (tq_Seek(key.c_str()))
      for (int steps2 = 0; !tq_Eof() && KeyOf() == key && steps2 <= count; tq_Skip(1), ++steps2)
        if (tq_RecNo() == r) {
          found = true;
          break;
        }
    if (!found) {
      *why = "record " + std::to_string(r) + " not found by its key";
      return false;
    }
  }
  return true;
}

// Wipes the marks of unfinished changes in the index files of `dir`.
void WipeMarks(const fs::path& dir) {
  for (const auto& e : fs::directory_iterator(dir)) {
    std::string ext = e.path().extension().string();
    for (auto& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    uint64_t at = 0, n = 0;
    if (ext == ".ntx") at = 1016, n = 4;
    else if (ext == ".cdx" || ext == ".qtx") at = 432, n = 64;
    else if (ext == ".idx") at = 492, n = 4;
    else continue;
    std::fstream f(e.path(), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(std::streamoff(at));
    std::string zero(n, '\0');
    f.write(zero.data(), std::streamsize(n));
  }
}

bool AnyMark(const fs::path& dir) {
  for (const auto& e : fs::directory_iterator(dir)) {
    std::string ext = e.path().extension().string();
    for (auto& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    uint64_t at = ext == ".ntx" ? 1016 : 492;
    if (ext != ".ntx" && ext != ".cdx" && ext != ".qtx" && ext != ".idx") continue;
    std::ifstream f(e.path(), std::ios::binary);
    f.seekg(std::streamoff(at));
    char m[2] = {};
    f.read(m, 2);
    if (m[0] == 'T' && m[1] == 'W') return true;
  }
  return false;
}

struct Tally {
  int runs = 0, marked_runs = 0;
  int damaged_runs = 0, damaged_orders = 0;         // what the kill left (marks wiped)
  int refused_orders = 0, refused_whole = 0;        // shared open: 605
  int refused_runs = 0;
  int silent_orders = 0;                            // shared open: not refused, not whole
  int repaired_orders = 0;                          // shared open: damaged, whole once opened
  int then_failed = 0;                              // KILL_CAMPAIGN_THEN stopped before it was under way
  int after_exclusive = 0;                          // exclusive open: not whole, or refused
};

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 50;
  std::string wanted = argc > 2 ? argv[2] : "ntx,cdx,idx,qtx";
  const uint32_t seed = argc > 3 ? uint32_t(std::strtoul(argv[3], nullptr, 10)) : 52u;
  std::vector<Kind> kinds;
  for (const Kind& k : {Kind{"ntx", TQ_DRIVER_NTX, {"KNAME.ntx", "KNUM.ntx", "KCITY.ntx", "KDESC.ntx", "KRICH.ntx"}},
                        Kind{"cdx", TQ_DRIVER_FOX, {}},
                        Kind{"idx", TQ_DRIVER_FOX, {"KNAME.idx", "KNUM.idx", "KCITY.idx", "KDESC.idx", "KRICH.idx"}},
                        Kind{"qtx", TQ_DRIVER_QTX, {}}})
    if (("," + wanted + ",").find("," + k.name + ",") != std::string::npos) kinds.push_back(k);
  const fs::path base = fs::temp_directory_path() / ("kill_campaign_" + std::to_string(::getpid()));
  std::mt19937 rng(seed);
  bool bad = false;
  tq_SetErrorFunc(OnError, nullptr);
  for (const Kind& k : kinds) {
    Tally t;
    const fs::path dir = base / k.name, copy = base / (k.name + "_raw");
    const std::string table = (dir / "kill.dbf").string();
    for (int run = 0; run < runs; ++run) {
      CreateTable(k, dir, table);
      int pipefd[2];
      if (::pipe(pipefd) != 0) return 2;
      const uint32_t child_seed = rng();
      pid_t child = ::fork();
      if (child == 0) {
        ::close(pipefd[0]);
        if (const char* other = std::getenv("KILL_CAMPAIGN_WRITER")) RunOther(other, k, dir, table, child_seed, pipefd[1]);
        Writer(k, dir, table, pipefd[1], child_seed);
      }
      ::close(pipefd[1]);
      char c;
      if (::read(pipefd[0], &c, 1) != 1) {
        std::fprintf(stderr, "%s run %d: the writer stopped early\n", k.name.c_str(), run);
        ::close(pipefd[0]);
        ::waitpid(child, nullptr, 0);
        continue;
      }
      ::close(pipefd[0]);
      std::this_thread::sleep_for(std::chrono::microseconds(rng() % 30000));
      ::kill(child, SIGKILL);
      ::waitpid(child, nullptr, 0);
      ++t.runs;
      if (AnyMark(dir)) ++t.marked_runs;

      // 1. What the kill left, marks wiped.
      fs::remove_all(copy);
      fs::copy(dir, copy);
      WipeMarks(copy);
      std::vector<bool> whole(kOrderCount + 1, true);
      int damaged = 0;
      if (Open(k, copy, (copy / "kill.dbf").string(), TQ_OPEN_SHARED, "RAW")) {
        for (int n = 1; n <= kOrderCount; ++n) {
          std::string why;
          whole[size_t(n)] = CheckOrder(n, &why);
          if (!whole[size_t(n)]) {
            ++damaged;
            std::printf("  %s run %d: order %s damaged: %s\n", k.name.c_str(), run, kOrders[n - 1].tag, why.c_str());
          }
        }
      }
      tq_CloseAll();
      t.damaged_orders += damaged;
      t.damaged_runs += damaged > 0;

      // 2. The next shared open.
      g_errors.clear();
      bool opened = Open(k, dir, table, TQ_OPEN_SHARED, "NEXT");
      int refused = 0;
      if (opened) {
        for (int n = 1; n <= kOrderCount; ++n) {
          g_errors.clear();
          tq_SetOrder(TQ_SHORT(n));
          tq_GoTop();
          if (std::find(g_errors.begin(), g_errors.end(), 605) != g_errors.end()) {
            std::printf("  %s run %d: order %s refused by the next shared open%s\n", k.name.c_str(), run,
                        kOrders[n - 1].tag, whole[size_t(n)] ? " (found whole)" : "");
            ++refused;
            t.refused_whole += whole[size_t(n)] ? 1 : 0;
            continue;
          }
          std::string why;
          if (CheckOrder(n, &why)) {
            t.repaired_orders += whole[size_t(n)] ? 0 : 1;
          } else {
            ++t.silent_orders;
            std::printf("  %s run %d: order %s silently damaged: %s\n", k.name.c_str(), run, kOrders[n - 1].tag,
                        why.c_str());
          }
        }
      }
      tq_CloseAll();
      t.refused_orders += refused;
      t.refused_runs += refused > 0;

      // 2b. Another program goes on writing the files the shared open left
      //     (KILL_CAMPAIGN_THEN): it must get well under way (40 changes).
      if (const char* then = std::getenv("KILL_CAMPAIGN_THEN")) {
        int fds[2];
        if (::pipe(fds) != 0) return 2;
        pid_t next = ::fork();
        if (next == 0) {
          ::close(fds[0]);
          RunOther(then, k, dir, table, child_seed + 1, fds[1]);
        }
        ::close(fds[1]);
        char byte;
        if (::read(fds[0], &byte, 1) != 1) {
          ++t.then_failed;
          std::printf("  %s run %d: the next writer stopped early\n", k.name.c_str(), run);
        }
        ::close(fds[0]);
        ::kill(next, SIGTERM);
        ::waitpid(next, nullptr, 0);
      }

      // 3. An exclusive open.
      g_errors.clear();
      if (Open(k, dir, table, TQ_OPEN_EXCLUSIVE, "ALONE")) {
        for (int n = 1; n <= kOrderCount; ++n) {
          std::string why;
          if (!CheckOrder(n, &why)) {
            ++t.after_exclusive;
            std::printf("  %s run %d: order %s after an exclusive open: %s\n", k.name.c_str(), run,
                        kOrders[n - 1].tag, why.c_str());
          }
        }
      }
      tq_CloseAll();
    }
    std::printf(
        "%s: %d kills, %d left marks; really damaged: %d runs (%d orders); next shared open refused %d orders in %d "
        "runs (%d of them whole), repaired %d; silently damaged %d; damaged or refused after an exclusive open %d\n",
        k.name.c_str(), t.runs, t.marked_runs, t.damaged_runs, t.damaged_orders, t.refused_orders, t.refused_runs,
        t.refused_whole, t.repaired_orders, t.silent_orders, t.after_exclusive);
    if (std::getenv("KILL_CAMPAIGN_THEN")) std::printf("%s: the next writer stopped early in %d runs\n", k.name.c_str(), t.then_failed);
    std::fflush(stdout);
    bad = bad || t.silent_orders > 0 || t.after_exclusive > 0;
  }
  tq_FinalizeSession();
  fs::remove_all(base);
  return bad ? 1 : 0;
}
