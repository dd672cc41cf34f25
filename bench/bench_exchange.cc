// Exports of the 1,000,000-record table: to CSV and to a DBF table through the
// export job (exchange/export_job.h, the table read through the engine), and
// beside them the Debian converters pgdbf (DBF to PostgreSQL text) and dbview
// (DBF to delimited text) on the same file.  Each reports ms per run and the
// MB/s of the file it writes; the summary at the end gives the ratios.
// Target: the CSV export under 1.5 s and faster than both converters.
// A converter that is not installed is skipped with a message.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "bench_table.h"
#include "exchange/export_job.h"
#include "exchange/grid_export.h"
#include "tableaccess/engine_backend.h"
#include "tableaccess/trv60_binding.h"
#include "tableaccess/zorvan_table.h"

namespace {

namespace fs = std::filesystem;

// Builds the per-process work folder once, named by the process id, and returns it with a trailing
// slash so callers only append a file name.
std::string Folder() {
  static const std::string folder = [] {
    std::string f = (fs::temp_directory_path() / ("tabulix-bench-exchange-" + std::to_string(::getpid()))).string();
    fs::create_directories(f);
    return f + "/";
  }();
  return folder;
}

// Writes the benchmark table on the first call only; every later call returns the same path
// without writing again.
const std::string& TablePath() {
  static const std::string path = [] {
    std::string p = Folder() + "people.dbf";
    bench::WriteBenchTable(p, bench::kBenchRecords);
    return p;
  }();
  return path;
}

// Per-run milliseconds by benchmark name, filled by Report and read by main after all benchmarks
// have run.
std::map<std::string, double>& Timings() {
  static std::map<std::string, double> t;
  return t;
}

// Asks the shell with `command -v`, which exits 0 only when the program is on the PATH; its output
// is discarded.
bool HaveProgram(const char* name) {
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Averages the summed time over the run count and derives throughput from the file size, e.g. 3
// runs totalling 3600 ms give 1200 ms, and a 120,000,000-byte file then gives 120 MB / 1.2 s = 100
// MB/s; the ms > 0 guard keeps a zero time from dividing. The per-run figure is also stored under
// `name` for the summary in main, replacing any earlier entry of that name.
void Report(benchmark::State& state, const std::string& name, double total_ms, uintmax_t bytes) {
  const double ms = total_ms / static_cast<double>(state.iterations());
  state.counters["ms"] = ms;
  state.counters["MB/s"] = ms > 0 ? (static_cast<double>(bytes) / 1e6) / (ms / 1000.0) : 0;
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
  Timings()[name] = ms;
}

// The table is opened and the job is set up once, outside the timed loop. Every iteration writes
// the same output file, so ConfirmOverwrite answers yes to let the second and third runs replace
// it. Only RunExportJob is timed.
void ExportJob(benchmark::State& state, int format, const std::string& name, const std::string& output) {
  if (!tableaccess::EnsureEngineLoaded()) {
    state.SkipWithError("the table engine cannot be loaded");
    return;
  }
  tableaccess::TZorvanTable table;
  table.SetTableName(TablePath());
  table.SetTableType(tableaccess::ttTQFOX);
  table.Open();
  exchange::TExportJob job;
  job.Rows = exchange::BuildFieldRows(table);
  job.Format = format;
  job.OutputFile = Folder() + output;
  job.DateFormat = 1;
  job.OpenWhenCompleted = false;
  exchange::TExportCallbacks callbacks;
  callbacks.ConfirmOverwrite = [](const std::string&) { return true; };
  double total = 0;
  uintmax_t bytes = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    shell::TNoProgress progress;
    exchange::TExportResult r = exchange::RunExportJob(table, job, progress, callbacks);
    const auto end = std::chrono::steady_clock::now();
    // A run counts only if it completed and exported every record of the table; otherwise the
    // benchmark stops and reports the job's error.
    if (!r.Completed || r.Exported != bench::kBenchRecords) {
      state.SkipWithError(("export failed: " + r.Error).c_str());
      return;
    }
    total += std::chrono::duration<double, std::milli>(end - start).count();
    // The benchmarks are registered with UseManualTime, so the library takes this interval in
    // seconds; the sum in milliseconds is kept apart for Report.
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    // The size is read after each run, so Report receives the size of the last file written.
    bytes = fs::file_size(job.OutputFile);
  }
  Report(state, name, total, bytes);
}

// The quick export (CSV) of the table as a grid shows it: every row through
// the dataset's own navigation and fields.
void BM_QuickExportCsv(benchmark::State& state) {
  if (!tableaccess::EnsureEngineLoaded()) {
    state.SkipWithError("the table engine cannot be loaded");
    return;
  }
  tableaccess::TZorvanTable table;
  table.SetTableName(TablePath());
  table.SetTableType(tableaccess::ttTQFOX);
  table.Open();
  std::vector<exchange::TGridExportColumn> columns;
  // One column per benchmark field, by its name, with the other two members left as an empty
  // string and 0.
  for (const auto& f : bench::kBenchFields) columns.push_back({f.name, "", 0});
  exchange::TGridExportSpec spec = exchange::QuickExportSpec(exchange::TQuickExportKind::Csv, Folder() + "quick", false);
  spec.ConfirmOverwrite = [](const std::string&) { return true; };
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    shell::TNoProgress progress;
    exchange::TGridExportResult r = exchange::ExportDataSet(table, columns, spec, progress);
    const auto end = std::chrono::steady_clock::now();
    if (!r.Ok) {
      state.SkipWithError(("export failed: " + r.Error).c_str());
      return;
    }
    total += std::chrono::duration<double, std::milli>(end - start).count();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
  // The size is read from spec.FileName, the name the spec holds, not from the folder path passed
  // to QuickExportSpec.
  Report(state, "quick csv", total, fs::file_size(spec.FileName));
}

void Converter(benchmark::State& state, const char* program, const std::string& name, const std::string& arguments,
               const std::string& output) {
  if (!HaveProgram(program)) {
    state.SkipWithError((std::string(program) + " is not installed (scripts/setup installs it); no ratio").c_str());
    return;
  }
  // Table and output paths are single-quoted for the shell and stdout goes to the output file; the
  // timing includes starting the shell.
  const std::string command = std::string(program) + " " + arguments + " '" + TablePath() + "' > '" + Folder() + output + "'";
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const int rc = std::system(command.c_str());
    const auto end = std::chrono::steady_clock::now();
    // Any nonzero status from system, including the shell's own failure, ends the benchmark with
    // no time recorded.
    if (rc != 0) {
      state.SkipWithError((std::string(program) + " failed").c_str());
      return;
    }
    total += std::chrono::duration<double, std::milli>(end - start).count();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
  Report(state, name, total, fs::file_size(Folder() + output));
}

// The names given here are the keys main looks up in Timings for the summary.
void BM_ExportCsv(benchmark::State& state) { ExportJob(state, exchange::efCSV, "csv", "people.csv"); }
void BM_ExportDbf(benchmark::State& state) { ExportJob(state, exchange::efDbf, "dbf", "copy.dbf"); }
void BM_Pgdbf(benchmark::State& state) { Converter(state, "pgdbf", "pgdbf", "", "people.sql"); }
void BM_Dbview(benchmark::State& state) { Converter(state, "dbview", "dbview", "-b -t -d ,", "people.txt"); }

// Fixed run counts: three runs each, and one run for the quick export.
BENCHMARK(BM_ExportCsv)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_ExportDbf)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_QuickExportCsv)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_Pgdbf)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_Dbview)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const auto& t = Timings();
  std::printf("\nSummary (1,000,000 records; ratio = converter time / our time, above 1 means we are faster):\n");
  // Exports that did not record a time are left out of the summary. The ratio is the converter's
  // time over ours, e.g. pgdbf at 3000 ms against a CSV export at 1200 ms prints x2.50.
  for (const char* ours : {"csv", "dbf", "quick csv"}) {
    auto o = t.find(ours);
    if (o == t.end()) continue;
    std::printf("  export to %-9s %9.1f ms", ours, o->second);
    for (const char* peer : {"pgdbf", "dbview"}) {
      auto p = t.find(peer);
      if (p == t.end()) std::printf("   %s: skipped", peer);
      else std::printf("   %s %9.1f ms (x%.2f)", peer, p->second, p->second / o->second);
    }
    std::printf("\n");
  }
  auto csv = t.find("csv");
  if (csv != t.end()) {
    // A converter that was skipped does not count against the target, so with neither converter
    // present only the 1500 ms bound decides.
    bool faster = true;
    for (const char* peer : {"pgdbf", "dbview"}) {
      auto p = t.find(peer);
      if (p != t.end() && p->second <= csv->second) faster = false;
    }
    std::printf("  target: CSV under 1500 ms and faster than both converters: %s\n",
                csv->second < 1500 && faster ? "met" : "NOT met");
  }
  // The error_code overload keeps a failed removal from throwing. Calling Folder() here creates
  // the folder if no benchmark has made it yet.
  std::error_code ec;
  fs::remove_all(Folder(), ec);
  return 0;
}
