// Start-up of the main program on the 1,000,000-record benchmark table, on
// the off-screen platform: from the creation of the main window to its first
// page drawn with the table's first records.  Target: under 300 ms.
//
// The first run meets a new program folder (System.dbf is created); the
// following runs restore the table's view state, as every later start does.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "bench_table.h"
#include "settings/reg_ini_file.h"
#include "settings/tabulix_settings.h"
#include "shell/app/main_window.h"
#include "shell/app/pieces.h"
#include "shell/app/startup.h"
#include "widgets/db_grid.h"

namespace {

namespace fs = std::filesystem;

std::string Folder() {
  static const std::string folder = [] {
    std::string f = (fs::temp_directory_path() / ("tabulix-bench-startup-" + std::to_string(::getpid()))).string() + "/";
    fs::create_directories(f + "home");
    ::setenv("TABULIX_HOME", (f + "home").c_str(), 1);
    bench::WriteBenchTable(f + "PEOPLE.DBF", bench::kBenchRecords);
    // The table has no type of its own (signature 0x03): FoxPro, unasked.
    settings::TRegIniFile reg;
    settings::WriteSetting(reg, settings::kDefaultTableTypeAlwaysShowPrompt, false);
    return f;
  }();
  return folder;
}

void BM_StartupToFirstPage(benchmark::State& state) {
  const std::string table = Folder() + "PEOPLE.DBF";
  double total_ms = 0;
  int runs = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto window = std::make_unique<app::TFrmMain>(std::vector<std::string>{table});
    app::InstallPieces(*window);
    window->resize(1000, 640);
    window->show();
    window->Start();
    while (!window->StartupFinished()) QApplication::processEvents(QEventLoop::AllEvents, 5);
    // The first page drawn: the grid paints the rows in sight.
    window->DataGrid()->repaint();
    const auto end = std::chrono::steady_clock::now();
    const double ms = std::chrono::duration<double, std::milli>(end - start).count();
    if (!window->Core().TableOpen() || window->Core().DBFTable().RecCount() != static_cast<int>(bench::kBenchRecords)) {
      state.SkipWithError("the benchmark table did not open");
      break;
    }
    state.SetIterationTime(ms / 1000.0);
    total_ms += ms;
    ++runs;
    std::printf("start-up to the first page of %u records: %.1f ms\n", bench::kBenchRecords, ms);
    window->close();
    window.reset();
    QApplication::processEvents();
  }
  if (runs > 0) state.counters["ms"] = total_ms / runs;
}
BENCHMARK(BM_StartupToFirstPage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int qt_argc = 1;
  QApplication application(qt_argc, argv);
  app::SetUSFormatSettings();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  fs::remove_all(Folder(), ignored);
  return 0;
}
