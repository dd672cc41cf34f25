// The dataset grid over a generated table with an index, headless on the
// off-screen platform.  Each benchmark times what the user waits for with the
// grid on screen, and beside it (counter dataset_ms) the same move of a
// dataset without a grid; ratio = grid / dataset.  Each runs on a table of
// 100 records and one of 10,000,000: a window over the record buffers costs
// the same whatever the table's size.
//
// Targets (10,000,000 records):
//   open the table and show the first page   < 200 ms
//   jump to the last record and show it     < 50 ms
//   page down and show                       < 5 ms
//   switch the order and show                (no target; printed)
//
// The large table (750 MB, with a CDX tag on NAME) is written once into
// $TMPDIR/tabulix-bench-widgets and kept for later runs.
// TABULIX_BENCH_WIDGETS_RECORDS makes the large table smaller for a quick run.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench_table.h"
#include "dataset/data_source.h"
#include "tableaccess/engine_backend.h"
#include "tableaccess/trv60_binding.h"
#include "tableaccess/zorvan_table.h"
#include "widgets/db_grid.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

uint32_t LargeCount() {
  const char* env = std::getenv("TABULIX_BENCH_WIDGETS_RECORDS");
  return env != nullptr ? static_cast<uint32_t>(std::strtoul(env, nullptr, 10)) : 10000000u;
}

fs::path Folder() {
  fs::path d = fs::temp_directory_path() / "tabulix-bench-widgets";
  fs::create_directories(d);
  return d;
}

std::unique_ptr<tableaccess::TZorvanTable> MakeTable(const std::string& name) {
  auto t = std::make_unique<tableaccess::TZorvanTable>();
  t->SetDatabaseName(Folder().string() + "/");
  t->SetTableName(name);
  t->SetTableType(tableaccess::ttTQFOX);
  return t;
}

// The table of `count` records with its CDX tag on NAME, written when missing.
std::string TableName(uint32_t count) {
  std::string name = "GRID" + std::to_string(count);
  fs::path dbf = Folder() / (name + ".dbf");
  fs::path cdx = Folder() / (name + ".cdx");
  uintmax_t size = 32 + 32 * 6 + 2 + uintmax_t(count) * bench::kBenchRecordSize + 1;
  if (!fs::exists(dbf) || fs::file_size(dbf) != size || !fs::exists(cdx)) {
    fs::remove(cdx);
    bench::WriteBenchTable(dbf.string(), count);
    auto t = MakeTable(name);
    t->SetExclusive(true);
    t->Open();
    t->IndexTag("", "NAME", "NAME", 0, false, "");
    t->Close();
  }
  return name;
}

uint32_t CountOf(const benchmark::State& state) { return state.range(0) == 0 ? 100u : LargeCount(); }

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// A grid on screen over its own table, and the same table alone.
struct Scene {
  explicit Scene(uint32_t count) : name(TableName(count)), grid_table(MakeTable(name)), alone(MakeTable(name)) {
    grid_table->SetIndexName("NAME");
    alone->SetIndexName("NAME");
    source.SetDataSet(grid_table.get());
    grid.resize(1000, 640);
    grid.SetDataSource(&source);
    grid.show();
    QApplication::processEvents();
  }
  ~Scene() {
    grid.SetDataSource(nullptr);
    source.SetDataSet(nullptr);
  }
  void Show() { grid.repaint(); }
  // What the grid reads for a page, read from the dataset alone.
  void ReadPage(int rows) {
    for (int r = 0; r < rows && !alone->Eof(); ++r) {
      for (int f = 0; f < alone->FieldCount(); ++f) benchmark::DoNotOptimize(alone->Fields()[f]->DisplayText());
      alone->Next();
    }
    alone->MoveBy(-rows);
  }

  std::string name;
  std::unique_ptr<tableaccess::TZorvanTable> grid_table, alone;
  db::TDataSource source;
  widgets::TwwDBGrid grid;
};

void Report(benchmark::State& state, double grid_ms, double alone_ms, long n, double target_ms) {
  state.counters["dataset_ms"] = alone_ms / n;
  state.counters["ratio"] = alone_ms > 0 ? grid_ms / alone_ms : 0;
  if (target_ms > 0 && state.range(0) == 1) state.counters["target_ms"] = target_ms;
  state.counters["records"] = CountOf(state);
}

void BM_GridOpenFirstPage(benchmark::State& state) {
  Scene scene(CountOf(state));
  int rows = scene.grid.VisibleRowCount();
  double grid_ms = 0, alone_ms = 0;
  long n = 0;
  for (auto _ : state) {
    scene.grid_table->Close();
    scene.alone->Close();
    auto start = Clock::now();
    scene.grid_table->Open();
    scene.Show();
    auto grid_time = Clock::now() - start;
    start = Clock::now();
    scene.alone->Open();
    scene.ReadPage(rows);
    alone_ms += Ms(Clock::now() - start);
    grid_ms += Ms(grid_time);
    state.SetIterationTime(std::chrono::duration<double>(grid_time).count());
    ++n;
  }
  Report(state, grid_ms, alone_ms, n, 200);
}
BENCHMARK(BM_GridOpenFirstPage)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_GridJumpToLast(benchmark::State& state) {
  Scene scene(CountOf(state));
  scene.grid_table->Open();
  scene.alone->Open();
  double grid_ms = 0, alone_ms = 0;
  long n = 0;
  for (auto _ : state) {
    scene.grid_table->First();
    scene.alone->First();
    scene.Show();
    auto start = Clock::now();
    scene.grid_table->Last();
    scene.Show();
    auto grid_time = Clock::now() - start;
    start = Clock::now();
    scene.alone->Last();
    alone_ms += Ms(Clock::now() - start);
    grid_ms += Ms(grid_time);
    state.SetIterationTime(std::chrono::duration<double>(grid_time).count());
    ++n;
  }
  Report(state, grid_ms, alone_ms, n, 50);
}
BENCHMARK(BM_GridJumpToLast)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_GridPageDown(benchmark::State& state) {
  Scene scene(CountOf(state));
  scene.grid_table->Open();
  scene.alone->Open();
  int rows = scene.grid.VisibleRowCount();
  double grid_ms = 0, alone_ms = 0;
  long n = 0;
  for (auto _ : state) {
    // One iteration is one page down; every 100 pages start again at the top.
    if (n % 100 == 0) {
      scene.grid_table->First();
      scene.alone->First();
      scene.Show();
    }
    auto start = Clock::now();
    scene.grid_table->MoveBy(rows);
    scene.Show();
    auto grid_time = Clock::now() - start;
    start = Clock::now();
    scene.alone->MoveBy(rows);
    alone_ms += Ms(Clock::now() - start);
    grid_ms += Ms(grid_time);
    state.SetIterationTime(std::chrono::duration<double>(grid_time).count());
    ++n;
  }
  Report(state, grid_ms, alone_ms, n, 5);
}
BENCHMARK(BM_GridPageDown)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(100);

void BM_GridSwitchOrder(benchmark::State& state) {
  Scene scene(CountOf(state));
  scene.grid_table->Open();
  scene.alone->Open();
  scene.grid_table->MoveBy(1000);
  scene.alone->MoveBy(1000);
  double grid_ms = 0, alone_ms = 0;
  long n = 0;
  for (auto _ : state) {
    std::string next = scene.grid_table->IndexName().empty() ? "NAME" : "";
    auto start = Clock::now();
    scene.grid_table->SetIndexName(next);
    scene.Show();
    auto grid_time = Clock::now() - start;
    start = Clock::now();
    scene.alone->SetIndexName(next);
    alone_ms += Ms(Clock::now() - start);
    grid_ms += Ms(grid_time);
    state.SetIterationTime(std::chrono::duration<double>(grid_time).count());
    ++n;
  }
  Report(state, grid_ms, alone_ms, n, 0);
}
BENCHMARK(BM_GridSwitchOrder)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (!tableaccess::EnsureEngineLoaded()) {
    std::fprintf(stderr, "bench_widgets: the table engine did not load\n");
    return 1;
  }
  tableaccess::LocalEngine().SetDeleted(0);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
