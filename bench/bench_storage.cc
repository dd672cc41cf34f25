// Storage through the C interface on the benchmark table (bench_table.h):
// appending 1,000,000 records field by field, then scanning them in natural
// order reading AGE and AMT.  Targets on an 8-core machine: append <= 1.0 s,
// scan <= 0.15 s.  Then locked increments by two processes on one shared table.
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_table.h"
#include "trv60.h"

namespace {

namespace fs = std::filesystem;

std::string TempPath(const char* name) {
  return (fs::temp_directory_path() / ("trv_bench_" + std::to_string(::getpid()) + "_" + name)).string();
}

void Fail(benchmark::State& state, const char* what) {
  state.SkipWithError(what);
}

// Appends every record through tq_AppendBlank and one tq_Replace per field.
// The values come from a prepared cycle of records, so that the time is the engine's.
void BM_AppendMillion(benchmark::State& state) {
  const uint32_t n = uint32_t(state.range(0));
  std::vector<bench::BenchRecord> cycle(1 << 16);
  for (size_t i = 0; i < cycle.size(); ++i) cycle[i] = bench::MakeRecord(i);
  std::string path = TempPath("append.dbf");
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(path);
    state.ResumeTiming();
    if (tq_CreateNew(path.c_str(), "", TQ_DRIVER_FOX, 6) <= 0) return Fail(state, "CreateNew failed");
    for (const auto& f : bench::kBenchFields) {
      char type[2] = {f.type, 0};
      tq_CreateField(f.name, type, TQ_SHORT(f.width), TQ_SHORT(f.decimals));
    }
    if (!tq_CreateExec()) return Fail(state, "CreateExec failed");
    for (uint32_t i = 0; i < n; ++i) {
      const bench::BenchRecord& r = cycle[i & 0xFFFF];
      int32_t age = r.age;
      uint8_t ok = r.ok;
      tq_AppendBlank();
      tq_Replace("NAME", TQ_REPLACE_STRING, r.name);
      tq_Replace("AGE", TQ_REPLACE_LONG, &age);
      tq_Replace("AMT", TQ_REPLACE_DOUBLE, &r.amt);
      tq_Replace("BORN", TQ_REPLACE_DATETEXT, r.born);
      tq_Replace("OK", TQ_REPLACE_LOGICAL, &ok);
      tq_Replace("CITY", TQ_REPLACE_STRING, r.city);
    }
    tq_Close();
  }
  TQ_AREA a = tq_UseEx(path.c_str(), "", TQ_OPEN_READONLY, TQ_DRIVER_FOX, TQ_COMMIT_NORMAL);
  if (a <= 0 || tq_RecCount() != TQ_LONG(n)) return Fail(state, "the appended table is incomplete");
  tq_Close();
  fs::remove(path);
  state.counters["records/s"] = benchmark::Counter(double(n) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AppendMillion)->Arg(bench::kBenchRecords)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Scans the table in natural order reading AGE and AMT of every record.
// mode 0: read-only, 1: shared, 2: shared with turbo read.
void BM_ScanMillion(benchmark::State& state) {
  static const std::string path = [] {
    std::string p = TempPath("scan.dbf");
    bench::WriteBenchTable(p, bench::kBenchRecords);
    return p;
  }();
  const int mode = int(state.range(0));
  TQ_AREA a = tq_UseEx(path.c_str(), "", mode == 0 ? TQ_OPEN_READONLY : TQ_OPEN_SHARED, TQ_DRIVER_FOX, 1);
  if (a <= 0) return Fail(state, "open failed");
  tq_SetTurboRead(mode == 2 ? TQ_TRUE : TQ_FALSE);
  double expected = 0;
  for (uint32_t i = 0; i < bench::kBenchRecords; ++i) {
    bench::BenchRecord r = bench::MakeRecord(i);
    expected += r.age + r.amt;
  }
  for (auto _ : state) {
    double sum = 0;
    uint32_t seen = 0;
    for (tq_GoTop(); !tq_Eof(); tq_Skip(1)) {
      sum += tq_GetDouble("AGE");
      sum += tq_GetDouble("AMT");
      ++seen;
    }
    benchmark::DoNotOptimize(sum);
    if (seen != bench::kBenchRecords || std::abs(sum - expected) > 1e-3 * bench::kBenchRecords)
      return Fail(state, "the scan read wrong values");
  }
  tq_Close();
  state.counters["records/s"] =
      benchmark::Counter(double(bench::kBenchRecords) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ScanMillion)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// Two processes on one shared FoxPro table with a CDX tag on the counter, each
// doing locked increments of five records in turn (lock a record, go to it,
// add one, commit, unlock), as two users of one table do: increments per
// second of both together.  Every increment must arrive.
void BM_LockedIncrementsTwoProcesses(benchmark::State& state) {
  const int rounds = int(state.range(0));
  constexpr int kRecords = 5;
  const std::string path = TempPath("locked.dbf");
  fs::remove(path);
  fs::remove(fs::path(path).replace_extension(".cdx"));
  if (tq_CreateNew(path.c_str(), "", TQ_DRIVER_FOX, 1) <= 0) return Fail(state, "CreateNew failed");
  tq_CreateField("COUNTER", "N", 10, 0);
  if (!tq_CreateExec()) return Fail(state, "CreateExec failed");
  for (int i = 0; i < kRecords; ++i) {
    tq_AppendBlank();
    int32_t zero = 0;
    tq_Replace("COUNTER", TQ_REPLACE_LONG, &zero);
  }
  if (tq_IndexTag(nullptr, "COUNTER", "COUNTER", 0, TQ_FALSE, nullptr) <= 0) return Fail(state, "IndexTag failed");
  tq_Close();
  auto work = [&](int offset) {
    if (tq_UseEx(path.c_str(), "W", TQ_OPEN_SHARED, TQ_DRIVER_FOX, TQ_COMMIT_NORMAL) <= 0) return 1;
    tq_SetLockTimeout(10);
    for (int i = 0; i < rounds; ++i) {
      const TQ_LONG r = (i + offset) % kRecords + 1;
      if (!tq_Rlock(r)) return 2;
      tq_Go(r);
      int32_t v = tq_GetLong("COUNTER") + 1;
      tq_Replace("COUNTER", TQ_REPLACE_LONG, &v);
      tq_Commit();
      tq_Unlock(r);
    }
    tq_Close();
    return 0;
  };
  for (auto _ : state) {
    pid_t child = ::fork();
    if (child == 0) ::_exit(work(2));
    const int mine = work(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (mine != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return Fail(state, "an increment failed");
  }
  if (tq_UseEx(path.c_str(), "C", TQ_OPEN_READONLY, TQ_DRIVER_FOX, TQ_COMMIT_NORMAL) <= 0)
    return Fail(state, "the table does not open");
  long total = 0;
  for (tq_GoTop(); !tq_Eof(); tq_Skip(1)) total += tq_GetLong("COUNTER");
  tq_Close();
  fs::remove(path);
  fs::remove(fs::path(path).replace_extension(".cdx"));
  if (total != 2L * rounds * long(state.iterations())) return Fail(state, "increments were lost");
  state.counters["increments/s"] =
      benchmark::Counter(2.0 * rounds * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LockedIncrementsTwoProcesses)->Arg(5000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::printf("Targets (8 cores): BM_AppendMillion <= 1000 ms, BM_ScanMillion/0 <= 150 ms\n");
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
