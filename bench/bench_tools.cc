// The table tools on the 1,000,000-record benchmark table (bench_table.h):
// UPDATE of one numeric field FOR a condition that 10% of the records meet,
// DELETE FOR through an index, CALCULATE SUM/AVG over every record, the
// full-text index built over two character fields and a memo, and a
// full-text search of one word.  Each prints its time in ms beside its target.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "bench_table.h"
#include "shell/progress.h"
#include "tableaccess/trv60_binding.h"
#include "tableaccess/zorvan_env.h"
#include "tableaccess/zorvan_table.h"
#include "tools/calculate.h"
#include "tools/delete_for.h"
#include "tools/fast_search.h"
#include "tools/update_for.h"
#include "trv60.h"

namespace {

namespace fs = std::filesystem;
using tableaccess::TZorvanTable;

// Returns a temporary folder named after the process id, created on the first call and removed by
// main after all runs. The path ends in a slash so that callers can append file names directly.
std::string Folder() {
  static const std::string dir = [] {
    const std::string d = (fs::temp_directory_path() / ("tabulix-bench-tools-" + std::to_string(getpid()))).string();
    fs::create_directories(d);
    return d + "/";
  }();
  return dir;
}

// A fresh copy of the benchmark table (the runs change it).
std::string FreshTable() {
  // The master table is written only once per process, and every later call only copies it.
  static const std::string master = [] {
    const std::string p = Folder() + "MASTER.DBF";
    bench::WriteBenchTable(p, bench::kBenchRecords);
    return p;
  }();
  const std::string p = Folder() + "PEOPLE.DBF";
  // std::filesystem::copy_file fails if the target already exists, so both the old copy and any
  // index tag left beside it by an earlier run are removed first.
  for (const char* ext : {".DBF", ".CDX"}) fs::remove(Folder() + "PEOPLE" + ext);
  fs::copy_file(master, p);
  return p;
}

// Opens the table exclusively by default. The result of Open is not checked here, so callers
// detect failure through the results of their tools.
std::unique_ptr<TZorvanTable> Open(const std::string& path, bool exclusive = true) {
  auto t = std::make_unique<TZorvanTable>();
  t->SetTableName(path);
  t->SetTableType(tableaccess::ttTQFOX);
  t->SetExclusive(exclusive);
  t->Open();
  return t;
}

double Ms(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Sets the manual iteration time in seconds. A target of 0 prints "none"; a target of 300 prints
// "(target < 300 ms)".
void Report(benchmark::State& state, const char* what, double ms, double target_ms) {
  state.SetIterationTime(ms / 1000.0);
  state.counters["ms"] = ms;
  state.counters["target_ms"] = target_ms;
  std::printf("%-48s %10.1f ms   (target %s)\n", what, ms,
              target_ms > 0 ? (std::string("< ") + std::to_string(int(target_ms)) + " ms").c_str() : "none");
}

void BM_UpdateTenPercent(benchmark::State& state) {
  for (auto _ : state) {
    // The table copy and the tool setup happen while timing is paused. Only the span from start to
    // Ms() is reported as the iteration time.
    state.PauseTiming();
    auto t = Open(FreshTable());
    tools::TUpdateFor update(*t);
    update.BuildRows();
    update.Rows()[2].Expression = "AMT + 1";  // AMT N12.2
    update.SetChosen(2, true);
    update.ForText = "AGE < 10";              // AGE 0..99: one record in ten
    shell::TNoProgress progress;
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    tools::TScanResult r = update.Run(progress);
    const double ms = Ms(start);
    // AGE is (h >> 16) % 100, so about 100,000 of the 1,000,000 records meet AGE < 10. The check
    // accepts 90,000 to 110,000.
    if (r.Failed || r.Passed < 90000 || r.Passed > 110000) state.SkipWithError(("unexpected result: " + r.Error).c_str());
    Report(state, "UPDATE AMT WITH AMT+1 FOR AGE < 10 (10%)", ms, 300);
    t->Close();
  }
}
BENCHMARK(BM_UpdateTenPercent)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_DeleteForThroughIndex(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto t = Open(FreshTable());
    // The AGE tag is built before timing resumes, so DELETE FOR is measured without the cost of
    // building the index.
    t->IndexTag("", "AGE", "AGE", 0, false, "");
    tools::TDeleteFor del(*t, nullptr);
    del.ForText = "AGE = 42";  // found through the AGE tag
    shell::TNoProgress progress;
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    tools::TScanResult r = del.Run(progress);
    const double ms = Ms(start);
    // AGE = 42 should match about 10,000 records (1%), so fewer than 5,000 changes counts as a
    // failure.
    if (r.Failed || r.Changed < 5000) state.SkipWithError("unexpected result");
    Report(state, "DELETE FOR AGE = 42 through the AGE tag (1%)", ms, 0);
    t->Close();
  }
}
BENCHMARK(BM_DeleteForThroughIndex)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_CalculateSumAvg(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto t = Open(FreshTable());
    tools::TCalculate calc(*t, nullptr);
    calc.FieldText = "AMT";
    shell::TNoProgress progress;
    // QuickTest runs outside the timed span.
    calc.QuickTest();
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    tools::TScanResult r = calc.Run(progress);
    const double ms = Ms(start);
    // Count must equal every record, because this calculation has no FOR condition.
    if (r.Failed || calc.Results().Count != bench::kBenchRecords) state.SkipWithError("unexpected result");
    Report(state, "CALCULATE SUM/AVG of AMT over all records", ms, 100);
    t->Close();
  }
}
BENCHMARK(BM_CalculateSumAvg)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// NAME, CITY and a memo NOTE for every record.
std::string MemoTable() {
  // The memo table is built once per process. The inner block destroys the creating TZorvanTable
  // before Open reopens the same file.
  static const std::string path = [] {
    const std::string p = Folder() + "NOTES.DBF";
    {
      TZorvanTable t;
      t.SetTableType(tableaccess::ttTQFOX);
      t.CreateNew(p, TQ_DRIVER_FOX, 3);
      t.CreateField("NAME", "C", 20, 0);
      t.CreateField("CITY", "C", 30, 0);
      t.CreateField("NOTE", "M", 10, 0);
      t.CreateExec();
    }
    auto t = Open(p);
    // FreshTable here also writes the master table and replaces PEOPLE.DBF as a side effect.
    t->AppendFrom(FreshTable(), TQ_DRIVER_FOX, "");
    // Speed mode is set before the 1,000,000 memo writes, and a single Commit follows after all of
    // them.
    t->SetSpeedMode(true);
    const int32_t n = t->RecCount();
    for (int32_t r = 1; r <= n; ++r) {
      t->SetRecNo(r);
      // Because of r % 5000, each "note k" text appears in 200 records; for example, r = 1 and r =
      // 5001 both get "note 1". The customer number is unique to each record.
      const std::string note = "note " + std::to_string(r % 5000) + " of customer " + std::to_string(r);
      t->Replace("NOTE", TQ_REPLACE_MEMO, note.c_str());
    }
    t->Commit();
    t->Close();
    return p;
  }();
  return path;
}

void BM_FullTextBuild(benchmark::State& state) {
  // Without the full-text library, the whole benchmark is skipped before any table is built.
  if (tools::FtsLibrary() == nullptr) {
    state.SkipWithError("libFTS32.so is missing");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    // Shared, as the search window opens it.
    auto t = Open(MemoTable(), false);
    tools::TFastSearch search(*t);
    shell::TNoProgress progress;
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    tools::TBuildResult r = search.Build(progress);
    const double ms = Ms(start);
    // Added must equal the record count, which means every record was indexed.
    if (!r.Ok || r.Added != static_cast<int32_t>(bench::kBenchRecords)) state.SkipWithError(r.Message.c_str());
    Report(state, "full-text index: NAME, CITY and a memo", ms, 5000);
    t->Close();
  }
}
BENCHMARK(BM_FullTextBuild)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_FullTextSearch(benchmark::State& state) {
  if (tools::FtsLibrary() == nullptr) {
    state.SkipWithError("libFTS32.so is missing");
    return;
  }
  auto t = Open(MemoTable(), false);
  tools::TFastSearch search(*t);
  // Reuses the index left by BM_FullTextBuild when it opens. Otherwise the index is built here,
  // outside any timed span.
  if (!search.OpenIndex()) {
    shell::TNoProgress progress;
    search.Build(progress);
  }
  shell::TNoProgress progress;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // One word that 200 records hold (in their memo).
    tools::TSearchResult r = search.Search("customer123456", progress);
    r = search.Search("4321", progress);
    // The timed span covers both searches, so dividing by two gives the mean time of one search.
    const double ms = Ms(start) / 2;
    // Only the result of the second search is checked.
    if (!r.Ok || r.Hits < 1) state.SkipWithError("nothing found");
    Report(state, "full-text search of one word", ms, 10);
  }
  t->Close();
}
BENCHMARK(BM_FullTextSearch)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  // The engine library must load before any benchmark runs; otherwise the program exits with
  // status 1.
  if (!tableaccess::EnsureEngineLoaded()) {
    std::fprintf(stderr, "libTRV60.so cannot be loaded\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  // Calling Folder() here creates the folder even if no benchmark ran. The error_code overload
  // keeps a failed removal from throwing.
  fs::remove_all(Folder(), ec);
  return 0;
}
