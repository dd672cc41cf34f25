// The campaign of damaged copies for ordered walks (not part of CI: a few
// thousand copies take a minute or more).
//
//   walk_campaign [copies] [seed]
//
// Each copy is a table with its index (the reference tables' CDX and NTX
// files, an IDX the engine builds, FoxPro's own CDX files) with one to four
// bytes changed, in the index (most copies) or in the table's header.  A child
// process opens it and walks every order forward and backward, plain, under
// SET DELETED and under a filter, through the C interface as programs do
// (tq_GoTop / tq_Skip(1) until tq_Eof, tq_GoBottom / tq_Skip(-1) until
// tq_Bof).  Each walk must reach its end or stop with an error within a bound
// the table gives (its record count plus ten steps, four times over); a walk
// past the bound is a loop.  A crash or a hang (10 s) is counted as such.
// The numbers go to standard output; the exit status is 1 when any copy
// looped, crashed or hung.  Files come from TABULIX_FIXTURES_DIR (the
// reference tables) and TABULIX_TESTDATA_DIR (testdata/), found from the
// source tree by default.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "trv60.h"

namespace fs = std::filesystem;

namespace {

struct Kind {
  const char* name;
  fs::path dir;
  std::vector<const char*> files;  // the table first
  const char* index;               // the file damaged (and opened, unless structural)
  bool structural;                 // opened with the table
  TQ_SHORT driver;
};

std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void Write(const fs::path& p, const std::string& data) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << data;
}

// Child exit codes.
enum : int { kClean = 0, kError = 2, kLoop = 3, kOpenRefused = 4 };

// Walks every order of the open table; kLoop when a walk went past its bound.
int WalkAll() {
  const long bound = 4L * (long(tq_RecCount()) + 10);
  bool error = false;
  auto walk = [&](bool forward) {
    long steps = 0;
    auto failed = [&] { return tq_LastError() != nullptr && (error = true); };
    if (forward) {
      for (tq_GoTop(); !failed() && !tq_Eof(); tq_Skip(1))
        if (++steps > bound) return false;
    } else {
      for (tq_GoBottom(); !failed() && !tq_Bof() && !tq_Eof(); tq_Skip(-1))
        if (++steps > bound) return false;
    }
    return true;
  };
  const TQ_SHORT orders = [] {
    TQ_SHORT n = 0;
    while (n < 64 && tq_TagName(TQ_SHORT(n + 1)) && *tq_TagName(TQ_SHORT(n + 1))) ++n;
    return n;
  }();
  for (TQ_SHORT o = 1; o <= orders; ++o) {
    tq_SetOrder(o);
    for (int mode = 0; mode < 3; ++mode) {
      tq_SetDeleted(mode == 1 ? TQ_TRUE : TQ_FALSE);
      tq_SetFilter(mode == 2 ? "RECNO() % 3 <> 0" : "");
      if (!walk(true) || !walk(false)) return kLoop;
    }
    tq_SetFilter("");
    tq_SetDeleted(TQ_FALSE);
  }
  return error ? kError : kClean;
}

int RunCopy(const Kind& k, const fs::path& dir) {
  tq_ErrorLevel(0);
  const TQ_AREA area = tq_UseEx((dir / k.files[0]).c_str(), "", TQ_OPEN_READONLY, k.driver, TQ_COMMIT_NORMAL);
  if (area <= 0) return kOpenRefused;
  if (!k.structural && tq_IndexOpen((dir / k.index).c_str()) <= 0) return kOpenRefused;
  return WalkAll();
}

}  // namespace

int main(int argc, char** argv) {
  const int copies = argc > 1 ? std::atoi(argv[1]) : 3000;
  const unsigned seed = argc > 2 ? unsigned(std::atoi(argv[2])) : 1;
  const char* fixtures_env = std::getenv("TABULIX_FIXTURES_DIR");
  const char* testdata_env = std::getenv("TABULIX_TESTDATA_DIR");
  const fs::path fixtures = fixtures_env ? fixtures_env : TABULIX_FIXTURES_DIR;
  const fs::path testdata = testdata_env ? testdata_env : fs::path(TABULIX_SOURCE_DIR) / "testdata";
  const fs::path work = fs::temp_directory_path() / ("walk_campaign_" + std::to_string(::getpid()));
  fs::create_directories(work);

  std::vector<Kind> kinds = {
      {"cdx", fixtures, {"CUSTCDX.dbf", "CUSTCDX.fpt", "CUSTCDX.cdx"}, "CUSTCDX.cdx", true, TQ_DRIVER_FOX},
      {"ntx-name", fixtures, {"CUSTNTX.dbf", "CUSTNTX.dbt", "CNNAME.ntx"}, "CNNAME.ntx", false, TQ_DRIVER_NTX},
      {"ntx-age", fixtures, {"CUSTNTX.dbf", "CUSTNTX.dbt", "CNAGE.ntx"}, "CNAGE.ntx", false, TQ_DRIVER_NTX},
      {"ntx-iddesc", fixtures, {"CUSTNTX.dbf", "CUSTNTX.dbt", "CNIDDESC.ntx"}, "CNIDDESC.ntx", false, TQ_DRIVER_NTX},
      {"idx", work / "idx", {"CUSTCDX.dbf", "CUSTCDX.fpt", "FAGE.idx"}, "FAGE.idx", false, TQ_DRIVER_FOX},
      {"foxpro-cdx", testdata / "foxprodb", {"calls.dbf", "calls.FPT", "calls.CDX"}, "calls.CDX", true, TQ_DRIVER_FOX},
  };
  // An IDX on AGE, built by the engine over a copy of the reference table.
  {
    fs::create_directories(work / "idx");
    for (const char* f : {"CUSTCDX.dbf", "CUSTCDX.fpt"})
      fs::copy_file(fixtures / f, work / "idx" / f, fs::copy_options::overwrite_existing);
    fs::permissions(work / "idx" / "CUSTCDX.dbf", fs::perms::owner_write, fs::perm_options::add);
    fs::permissions(work / "idx" / "CUSTCDX.fpt", fs::perms::owner_write, fs::perm_options::add);
    if (tq_UseEx((work / "idx" / "CUSTCDX.dbf").c_str(), "", TQ_OPEN_EXCLUSIVE, TQ_DRIVER_FOX, TQ_COMMIT_NORMAL) <= 0 ||
        tq_Index((work / "idx" / "FAGE.idx").c_str(), "AGE", 0, TQ_FALSE, nullptr) <= 0) {
      std::fprintf(stderr, "walk_campaign: cannot build the IDX\n");
      return 2;
    }
    tq_FinalizeSession();
  }

  std::mt19937 rng(seed);
  struct Tally {
    long copies = 0, clean = 0, error = 0, refused = 0, loop = 0, crash = 0, hang = 0;
  };
  std::vector<Tally> tally(kinds.size());
  const fs::path copy = work / "copy";
  for (int i = 0; i < copies; ++i) {
    const size_t which = rng() % kinds.size();
    const Kind& k = kinds[which];
    fs::remove_all(copy);
    fs::create_directories(copy);
    for (const char* f : k.files) Write(copy / f, Read(k.dir / f));
    // Most copies damage the index; one in five the table's header.
    const bool header = rng() % 5 == 0;
    const fs::path target = copy / (header ? k.files[0] : k.index);
    std::string data = Read(target);
    size_t span = data.size();
    if (header && data.size() > 12) span = std::min(data.size(), size_t(uint8_t(data[8]) | uint8_t(data[9]) << 8));
    const int bytes = 1 + int(rng() % 4);
    for (int b = 0; b < bytes && span > 0; ++b) {
      const size_t at = rng() % span;
      switch (rng() % 3) {
        case 0: data[at] = char(rng()); break;
        case 1: data[at] = char(data[at] ^ (1 << (rng() % 8))); break;
        default: data[at] = char(data[at] + (rng() % 2 ? 1 : -1)); break;
      }
    }
    Write(target, data);
    Tally& t = tally[which];
    ++t.copies;
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::alarm(10);
      std::_Exit(RunCopy(k, copy));
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFSIGNALED(status)) {
      if (WTERMSIG(status) == SIGALRM) ++t.hang;
      else ++t.crash;
      const fs::path kept = work / ("failed_" + std::to_string(i) + "_" + target.filename().string());
      Write(kept, data);
      std::printf("copy %d (%s): %s, kept in %s\n", i, k.name, WTERMSIG(status) == SIGALRM ? "hang" : "crash",
                  kept.c_str());
      continue;
    }
    switch (WEXITSTATUS(status)) {
      case kClean: ++t.clean; break;
      case kError: ++t.error; break;
      case kOpenRefused: ++t.refused; break;
      case kLoop: {
        ++t.loop;
        const fs::path kept = work / ("loop_" + std::to_string(i) + "_" + target.filename().string());
        Write(kept, data);
        std::printf("copy %d (%s): loop, kept in %s\n", i, k.name, kept.c_str());
        break;
      }
      default: ++t.crash; break;
    }
  }
  Tally all;
  std::printf("%-12s %7s %7s %7s %7s %5s %5s %5s\n", "kind", "copies", "clean", "error", "refused", "loop", "crash",
              "hang");
  for (size_t i = 0; i < kinds.size(); ++i) {
    const Tally& t = tally[i];
    std::printf("%-12s %7ld %7ld %7ld %7ld %5ld %5ld %5ld\n", kinds[i].name, t.copies, t.clean, t.error, t.refused,
                t.loop, t.crash, t.hang);
    all.copies += t.copies, all.clean += t.clean, all.error += t.error, all.refused += t.refused;
    all.loop += t.loop, all.crash += t.crash, all.hang += t.hang;
  }
  std::printf("%-12s %7ld %7ld %7ld %7ld %5ld %5ld %5ld\n", "all", all.copies, all.clean, all.error, all.refused,
              all.loop, all.crash, all.hang);
  fs::remove_all(copy);
  if (all.loop + all.crash + all.hang == 0) fs::remove_all(work);
  return all.loop + all.crash + all.hang == 0 ? 0 : 1;
}
