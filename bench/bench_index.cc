// Indexes over the 1,000,000-record benchmark table (bench_table.h), through
// the C interface as programs use it.  Targets on an 8-core machine:
//   build an NTX on NAME C(20)            <= 0.25 s
//   build a CDX tag on NAME               <= 0.4 s
//   100,000 random seeks                  <= 0.15 s
//   skip through all records in order     <= 0.15 s
//   tq_Query, optimisable (a key range)   <= 20 ms
//   tq_Query, not optimisable             <= 0.1 s
//   a CDX with 6 tags maintained record by record over 5,000 appends, size
//   against the same tags built in bulk    <= 1.5x
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench_table.h"
#include "trv60.h"

namespace {

namespace fs = std::filesystem;

// The benchmark table in a folder of its own, written once per process.
const fs::path& Folder() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("trv_bench_index_" + std::to_string(::getpid()));
    fs::create_directories(d);
    bench::WriteBenchTable((d / "PEOPLE.DBF").string(), bench::kBenchRecords);
    return d;
  }();
  return dir;
}

struct Cleanup {
  ~Cleanup() {
    std::error_code ec;
    if (!Folder().empty()) fs::remove_all(Folder(), ec);
  }
};

bool OpenTable(benchmark::State& state, TQ_SHORT driver) {
  tq_ErrorLevel(0);
  if (tq_UseEx((Folder() / "PEOPLE.DBF").c_str(), "", TQ_OPEN_EXCLUSIVE, driver, TQ_COMMIT_NORMAL) <= 0) {
    state.SkipWithError("cannot open the benchmark table");
    return false;
  }
  return true;
}

void BM_BuildNtxOnName(benchmark::State& state) {
  if (!OpenTable(state, TQ_DRIVER_NTX)) return;
  for (auto _ : state) {
    if (tq_Index((Folder() / "NAME.NTX").c_str(), "NAME", 0, TQ_FALSE, nullptr) <= 0)
      state.SkipWithError("tq_Index failed");
    state.PauseTiming();
    tq_CloseIndexes();
    state.ResumeTiming();
  }
  tq_Close();
}
BENCHMARK(BM_BuildNtxOnName)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_BuildCdxTagOnName(benchmark::State& state) {
  if (!OpenTable(state, TQ_DRIVER_FOX)) return;
  for (auto _ : state) {
    state.PauseTiming();
    tq_CloseIndexes();
    fs::remove(Folder() / "PEOPLE.cdx");
    state.ResumeTiming();
    if (tq_IndexTag(nullptr, "NAME", "NAME", 0, TQ_FALSE, nullptr) <= 0) state.SkipWithError("tq_IndexTag failed");
  }
  tq_Close();
  fs::remove(Folder() / "PEOPLE.cdx");
}
BENCHMARK(BM_BuildCdxTagOnName)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// An NTX on NAME that the navigation benchmarks share.
bool OpenWithNameOrder(benchmark::State& state) {
  if (!OpenTable(state, TQ_DRIVER_NTX)) return false;
  fs::path ntx = Folder() / "NAME.NTX";
  if (!fs::exists(ntx)) tq_Index(ntx.c_str(), "NAME", 0, TQ_FALSE, nullptr);
  if (tq_IndexOpen(ntx.c_str()) <= 0) {
    state.SkipWithError("cannot open the NAME order");
    return false;
  }
  return true;
}

void BM_RandomSeeks(benchmark::State& state) {
  if (!OpenWithNameOrder(state)) return;
  const int kSeeks = 100000;
  std::vector<std::string> keys;
  keys.reserve(kSeeks);
  for (int i = 0; i < kSeeks; ++i)
    keys.push_back(bench::MakeRecord(bench::Mix(uint64_t(i)) % bench::kBenchRecords).name);
  int64_t found = 0;
  for (auto _ : state)
    for (const auto& k : keys) found += tq_Seek(k.c_str()) ? 1 : 0;
  if (found != int64_t(state.iterations()) * kSeeks) state.SkipWithError("a seek failed");
  state.SetItemsProcessed(int64_t(state.iterations()) * kSeeks);
  tq_Close();
}
BENCHMARK(BM_RandomSeeks)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SkipAllInOrder(benchmark::State& state) {
  if (!OpenWithNameOrder(state)) return;
  for (auto _ : state) {
    int64_t n = 0;
    for (tq_GoTop(); !tq_Eof(); tq_Skip(1)) ++n;
    if (n != bench::kBenchRecords) state.SkipWithError("skipped a wrong number of records");
  }
  tq_Close();
}
BENCHMARK(BM_SkipAllInOrder)->Unit(benchmark::kMillisecond)->UseRealTime();

// Arg 1: a key range the AGE order answers; 0: a condition on a field without an order.
void BM_Query(benchmark::State& state) {
  if (!OpenTable(state, TQ_DRIVER_NTX)) return;
  fs::path ntx = Folder() / "AGE.NTX";
  if (!fs::exists(ntx)) tq_Index(ntx.c_str(), "AGE", 0, TQ_FALSE, nullptr);
  tq_IndexOpen(ntx.c_str());
  const char* condition = state.range(0) ? "AGE >= 40 .AND. AGE <= 41" : "CITY = \"Oslo\"";
  int64_t matches = 0;
  for (auto _ : state) matches = tq_Query(condition);
  state.counters["matches"] = double(matches);
  state.counters["optimisation"] = tq_QueryTest(condition);
  tq_Query(nullptr);
  tq_Close();
}
BENCHMARK(BM_Query)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// A production CDX with 6 tags on an empty table, then 5,000 records appended
// and filled in one by one (append, replace each field) as a program enters
// them; its size against the same tags built in one piece by tq_Reindex.
void BM_CdxMaintainedSize(benchmark::State& state) {
  const fs::path dir = Folder() / "maintained";
  const int kRecords = 5000;
  double maintained = 0, bulk = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(dir);
    fs::create_directories(dir);
    bench::WriteBenchTable((dir / "ENTRY.DBF").string(), 0);
    tq_ErrorLevel(0);
    if (tq_UseEx((dir / "ENTRY.DBF").c_str(), "", TQ_OPEN_EXCLUSIVE, TQ_DRIVER_FOX, TQ_COMMIT_NORMAL) <= 0) {
      state.SkipWithError("cannot open the table");
      return;
    }
    for (const char* key : {"NAME", "AGE", "AMT", "BORN", "CITY", "CITY+NAME"})
      tq_IndexTag(nullptr, key == std::string("CITY+NAME") ? "CITYNAME" : key, key, 0, TQ_FALSE, nullptr);
    state.ResumeTiming();
    for (int i = 0; i < kRecords; ++i) {
      bench::BenchRecord r = bench::MakeRecord(uint64_t(i));
      tq_AppendBlank();
      tq_Replace("NAME", TQ_REPLACE_STRING, r.name);
      int32_t age = r.age;
      tq_Replace("AGE", TQ_REPLACE_LONG, &age);
      tq_Replace("AMT", TQ_REPLACE_DOUBLE, &r.amt);
      tq_Replace("BORN", TQ_REPLACE_DATETEXT, r.born);
      uint8_t ok = r.ok;
      tq_Replace("OK", TQ_REPLACE_LOGICAL, &ok);
      tq_Replace("CITY", TQ_REPLACE_STRING, r.city);
    }
    tq_Commit();
    state.PauseTiming();
    maintained = double(fs::file_size(dir / "ENTRY.cdx"));
    tq_Reindex();
    bulk = double(fs::file_size(dir / "ENTRY.cdx"));
    tq_Close();
    state.ResumeTiming();
  }
  state.counters["maintained_kb"] = maintained / 1024;
  state.counters["bulk_kb"] = bulk / 1024;
  state.counters["size_ratio"] = bulk > 0 ? maintained / bulk : 0;
  state.counters["size_ratio_target"] = 1.5;
  state.SetItemsProcessed(int64_t(state.iterations()) * kRecords);
}
BENCHMARK(BM_CdxMaintainedSize)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

Cleanup cleanup;

}  // namespace

BENCHMARK_MAIN();
