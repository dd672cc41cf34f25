// Small statements beside SQLite: streams of statements over a table of 30
// rows, as SQLite's test corpus runs them (select1 of the corpus): each
// statement prepared, run and freed through the SQL dataset (TZorvanQuery
// over libZorvanSQL60.so, every row read), and the same statement prepared,
// stepped and finalized through the sqlite3 library over a database file in
// the same folder, in the same process run.  The libraries are the ones in
// the program's folder (copied beside other builds' libraries it times those).  The time shown is ours per
// statement; the counters give SQLite's (sqlite_us), ours (ours_us) and the
// ratio of the two.  Target: a statement over small tables costs what
// SQLite's does.
//
// Last measured (medians of three rounds run in turns with the build before,
// machine load 2.9-3.0; instructions per statement on the dataset's side,
// callgrind): the ratios 2.55, 2.82, 3.36, 3.18, 2.90 before and 2.25, 2.44,
// 2.45, 2.81, 2.43 after the parse kept for a repeated text, the kept
// table's fields and orders, the fewer header reads and the correlated runs'
// kept speed mode; instructions 477,592 / 366,468 / 1,563,148 / 505,998 /
// 269,721 before, 410,534 / 306,574 / 1,165,801 / 437,595 / 214,440 after
// (sqlengine/README.md has the steps).  Then (load 8-11) the ratios 2.25,
// 2.45, 2.44, 2.79, 2.42, 2.48 before and 2.16, 2.28, 2.39, 2.73, 2.31, 2.29
// after a qualified correlated WHERE subquery stopped failing a run alone
// first, plain numbers were read straight from their bytes and a small
// table's batch stopped taking 64 KB; instructions 408,770 / 304,288 /
// 1,158,596 / 432,392 / 213,510 / 1,439,541 before, 401,691 / 300,379 /
// 1,140,282 / 426,299 / 208,939 / 1,264,377 after.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "tableaccess/trv60_binding.h"
#include "tableaccess/zorvan_query.h"

namespace {

namespace fs = std::filesystem;
using TClock = std::chrono::steady_clock;

// The 30 rows of select1's T1: five integers each, from a fixed generator.
std::vector<std::vector<int>> Rows() {
  std::vector<std::vector<int>> rows;
  uint32_t seed = 12345;
  for (int i = 0; i < 30; ++i) {
    std::vector<int> row;
    for (int k = 0; k < 5; ++k) {
      seed = seed * 1103515245u + 12345u;
      row.push_back(100 + static_cast<int>((seed >> 16) % 150));
    }
    rows.push_back(row);
  }
  return rows;
}

class World {
 public:
  static World& Get() {
    static World world;
    return world;
  }
  ~World() {
    if (db_ != nullptr) sqlite3_close(db_);
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }

  // Runs `sql` as the SQL dataset does: prepared, opened, every row read, freed.
  void Ours(const std::string& sql) {
    tableaccess::TZorvanQuery query;
    SetUp(query, sql);
    query.Open();
    for (query.First(); !query.Eof(); query.Next()) {
      for (int i = 0; i < query.FieldCount(); ++i) benchmark::DoNotOptimize(query.Fields()[i]->AsString());
    }
    query.Close();
  }

  void Sqlite(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
      throw std::runtime_error(sqlite3_errmsg(db_));
    }
    while (sqlite3_step(statement) == SQLITE_ROW) {
      for (int i = 0; i < sqlite3_column_count(statement); ++i) {
        benchmark::DoNotOptimize(sqlite3_column_text(statement, i));
      }
    }
    sqlite3_finalize(statement);
  }

 private:
  World() {
    folder_ = fs::temp_directory_path() / ("tabulix-bench-small-" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    if (!tableaccess::EnsureEngineLoaded()) throw std::runtime_error("engine not loaded");
    if (sqlite3_open((folder_ / "t1.sqlite").c_str(), &db_) != SQLITE_OK) throw std::runtime_error("sqlite");
    Exec("CREATE TABLE 't1' (a INTEGER, b INTEGER, c INTEGER, d INTEGER, e INTEGER)");
    Sqlite("CREATE TABLE t1 (a INTEGER, b INTEGER, c INTEGER, d INTEGER, e INTEGER)");
    for (const std::vector<int>& r : Rows()) {
      std::string values = std::to_string(r[0]);
      for (size_t k = 1; k < r.size(); ++k) values += "," + std::to_string(r[k]);
      Exec("INSERT INTO t1 (a, b, c, d, e) VALUES (" + values + ")");
      Sqlite("INSERT INTO t1 (a, b, c, d, e) VALUES (" + values + ")");
    }
  }
  void SetUp(tableaccess::TZorvanQuery& query, const std::string& sql) {
    query.SetDatabaseName(folder_.string() + "/");
    query.SetTableType(tableaccess::ttTQFOX);
    query.SetSQLText(sql);
  }
  void Exec(const std::string& sql) {
    tableaccess::TZorvanQuery query;
    SetUp(query, sql);
    query.ExecSQL();
  }

  fs::path folder_;
  sqlite3* db_ = nullptr;
};

// select1's forms: a computed scan, a filtered scan, a correlated subquery
// per row, an uncorrelated one inside CASE, an aggregate, a correlated
// subquery in WHERE.
const char* const kStatements[] = {
    "SELECT a+b*2+c*3+d*4+e*5, a-b FROM t1 ORDER BY 1,2",
    "SELECT a, b, c FROM t1 WHERE c>d AND a>b ORDER BY 1,2,3",
    "SELECT (SELECT count(*) FROM t1 AS x WHERE x.b<t1.b), a+b*2 FROM t1 ORDER BY 1,2",
    "SELECT CASE WHEN c>(SELECT avg(c) FROM t1) THEN a*2 ELSE b*10 END FROM t1 ORDER BY 1",
    "SELECT count(*), max(a), min(e) FROM t1 WHERE d>c",
    "SELECT a, b FROM t1 WHERE b>(SELECT avg(b) FROM t1 AS x WHERE x.a<t1.a) ORDER BY 1,2",
};

// Ours and SQLite's in turns, each timed on its own; the statement is run
// once on each side before the clock starts.
void BM_SmallStatement(benchmark::State& state) {
  World& world = World::Get();
  const std::string sql = kStatements[state.range(0)];
  world.Ours(sql);
  world.Sqlite(sql);
  TClock::duration ours{}, sqlite{};
  int64_t runs = 0;
  for (auto _ : state) {
    const TClock::time_point start = TClock::now();
    world.Ours(sql);
    const TClock::time_point middle = TClock::now();
    state.PauseTiming();
    world.Sqlite(sql);
    sqlite += TClock::now() - middle;
    state.ResumeTiming();
    ours += middle - start;
    ++runs;
  }
  const double ours_us = std::chrono::duration<double, std::micro>(ours).count() / static_cast<double>(runs);
  const double sqlite_us = std::chrono::duration<double, std::micro>(sqlite).count() / static_cast<double>(runs);
  state.counters["ours_us"] = ours_us;
  state.counters["sqlite_us"] = sqlite_us;
  state.counters["ratio"] = sqlite_us > 0 ? ours_us / sqlite_us : 0;
  state.SetLabel(sql);
}
BENCHMARK(BM_SmallStatement)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
