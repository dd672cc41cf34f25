// The sort of a bulk index build alone (index::KeyBatch::Sort, which also lays
// the keys out in sorted order), on the keys of the 1,000,000-record benchmark
// table (bench_table.h) as the index builds make them:
//   Arg 0  NAME C(20) as NTX and CDX keys hold it ("Ann Miller 123", long
//          shared beginnings, about 80,000 distinct names)
//   Arg 1  the same, descending
//   Arg 2  AGE N(3) as an NTX key (3 characters, 100 values)
//   Arg 3  AGE as a CDX key (8 bytes of a double, 100 values)
//   Arg 4  CITY+NAME (50 characters, a long common tail of blanks)
// Times are wall time (the sort runs on several threads) beside the CPU time of
// the whole process.  The builds in bench_index.cc carry the targets; this
// shows what of them is the sort.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench_table.h"
#include "index/key_batch.h"
#include "index/key_codec.h"

namespace {

struct KeySet {
  int length;
  bool descending;
  std::vector<std::string> keys;
};

const KeySet& Keys(int64_t which) {
  static std::vector<KeySet> sets = [] {
    std::vector<KeySet> s(5);
    s[0] = {20, false, {}};
    s[1] = {20, true, {}};
    s[2] = {3, false, {}};
    s[3] = {8, false, {}};
    s[4] = {50, false, {}};
    for (auto& set : s) set.keys.reserve(bench::kBenchRecords);
    for (uint32_t i = 0; i < bench::kBenchRecords; ++i) {
      bench::BenchRecord r = bench::MakeRecord(i);
      std::string name = r.name;
      name.resize(20, ' ');
      std::string city = r.city;
      city.resize(30, ' ');
      s[0].keys.push_back(name);
      s[1].keys.push_back(name);
      s[2].keys.push_back(trv::index::NtxNumberKey(r.age, 3, 0));
      s[3].keys.push_back(trv::index::BinaryNumberKey(r.age));
      s[4].keys.push_back(city + name);
    }
    return s;
  }();
  return sets[size_t(which)];
}

void BM_SortKeys(benchmark::State& state) {
  const KeySet& set = Keys(state.range(0));
  // The batch is made and freed outside the time taken.
  std::unique_ptr<trv::index::KeyBatch> batch;
  for (auto _ : state) {
    state.PauseTiming();
    batch.reset();
    batch = std::make_unique<trv::index::KeyBatch>(set.length);
    batch->Reserve(set.keys.size());
    for (size_t i = 0; i < set.keys.size(); ++i) batch->Add(set.keys[i], uint32_t(i + 1));
    state.ResumeTiming();
    batch->Sort(set.descending);
    benchmark::DoNotOptimize(batch->recno(0));
  }
}
BENCHMARK(BM_SortKeys)
    ->ArgName("keys")
    ->DenseRange(0, 4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
