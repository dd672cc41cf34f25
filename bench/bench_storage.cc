// Storage through the C interface on the benchmark table (bench_table.h):
// appending 1,000,000 records field by field, then scanning them in natural
// order reading AGE and AMT.  Targets on an 8-core machine: append <= 1.0 s,
// scan <= 0.15 s.
#include <benchmark/benchmark.h>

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

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::printf("Targets (8 cores): BM_AppendMillion <= 1000 ms, BM_ScanMillion/0 <= 150 ms\n");
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
