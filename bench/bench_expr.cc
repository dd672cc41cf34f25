// The expression evaluator over the 1,000,000-record benchmark table
// (bench_table.h): a FOR condition and an index key evaluated on every record,
// on one thread and split over several (one compiled expression per thread, as
// the engine's parallel scans do).  The records are read from the DBF file into
// memory first, so that the figures are the evaluator's.  Target on an 8-core
// machine: <= 0.1 s for each expression over the whole table.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_table.h"
#include "common/record_source.h"
#include "common/value.h"
#include "expr/expression.h"

namespace {

namespace fs = std::filesystem;

const char kForCondition[] = "AGE > 45 .AND. CITY = \"City 12\"";
const char kIndexKey[] = "UPPER(NAME)+DTOS(BORN)";

// The records of the benchmark table, deletion flag first, read once.
const std::string& Records() {
  static const std::string records = [] {
    fs::path path = fs::temp_directory_path() / ("trv_bench_expr_" + std::to_string(::getpid()) + ".dbf");
    bench::WriteBenchTable(path.string(), bench::kBenchRecords);
    std::ifstream in(path, std::ios::binary);
    std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fs::remove(path);
    size_t header = static_cast<unsigned char>(file[8]) | static_cast<unsigned char>(file[9]) << 8;
    return file.substr(header, size_t(bench::kBenchRecords) * bench::kBenchRecordSize);
  }();
  return records;
}

// A cursor over the in-memory records that resolves the table's field names.
class Cursor : public trv::RecordSource, public trv::FieldResolver {
 public:
  const char* RecordBuffer() const override { return Records().data() + size_t(current_) * bench::kBenchRecordSize; }
  uint32_t RecNo() const override { return current_ + 1; }
  uint32_t RecCount() const override { return bench::kBenchRecords; }
  void ReadMemo(const trv::FieldBinding&, std::string* out) override { out->clear(); }
  bool ResolveField(std::string_view alias, std::string_view name, trv::FieldBinding* out) override {
    if (!alias.empty()) return false;
    int offset = 1;
    int16_t index = 0;
    for (const bench::BenchField& f : bench::kBenchFields) {
      if (name == f.name) {
        *out = {this, index, f.type, uint16_t(offset), uint16_t(f.width), uint16_t(f.decimals)};
        return true;
      }
      offset += f.width;
      ++index;
    }
    return false;
  }
  void Go(uint32_t position) { current_ = position; }

 private:
  uint32_t current_ = 0;
};

// Evaluates `text` on records [begin, end); returns a checksum (matches or key bytes).
uint64_t Scan(const char* text, uint32_t begin, uint32_t end) {
  Cursor cursor;
  auto e = trv::expr::Expression::Compile(text, cursor);
  uint64_t sum = 0;
  if (e->type() == trv::ValueType::kLogical) {
    for (uint32_t i = begin; i < end; ++i) {
      cursor.Go(i);
      sum += e->EvaluateLogical();
    }
  } else {
    trv::Value v;
    for (uint32_t i = begin; i < end; ++i) {
      cursor.Go(i);
      e->Evaluate(&v);
      sum += static_cast<unsigned char>(v.text[0]) + v.text.size();
    }
  }
  return sum;
}

void RunScan(benchmark::State& state, const char* text) {
  const int threads = int(state.range(0));
  Records();
  uint64_t checksum = 0;
  for (auto _ : state) {
    std::vector<std::thread> workers;
    std::vector<uint64_t> sums(size_t(threads), 0);
    const uint32_t n = bench::kBenchRecords;
    for (int t = 0; t < threads; ++t) {
      uint32_t begin = uint32_t(uint64_t(n) * t / threads);
      uint32_t end = uint32_t(uint64_t(n) * (t + 1) / threads);
      workers.emplace_back([&, t, begin, end] { sums[size_t(t)] = Scan(text, begin, end); });
    }
    for (auto& w : workers) w.join();
    checksum = 0;
    for (uint64_t s : sums) checksum += s;
    benchmark::DoNotOptimize(checksum);
  }
  state.counters["records"] = bench::kBenchRecords;
  state.counters["checksum"] = double(checksum);
  state.counters["ns_per_record"] =
      benchmark::Counter(double(bench::kBenchRecords) * double(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ForCondition(benchmark::State& state) { RunScan(state, kForCondition); }
void BM_IndexKey(benchmark::State& state) { RunScan(state, kIndexKey); }

void ThreadArgs(benchmark::internal::Benchmark* b) {
  int cores = int(std::max(1u, std::thread::hardware_concurrency()));
  b->Arg(1);
  if (cores >= 2) b->Arg(std::min(cores, 8));
  b->UseRealTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_ForCondition)->Apply(ThreadArgs);
BENCHMARK(BM_IndexKey)->Apply(ThreadArgs);

}  // namespace

BENCHMARK_MAIN();
