// The SQL executor beside SQLite on the same data: the generated
// 1,000,000-record table (bench_table.h) and a 10,000-record table joined to
// it by NAME, with the same indexes on both sides (PEOPLE.AGE, PEOPLE.NAME,
// CODES.NAME; CODES2 is CODES without an index; PEOPLE2 a copy of PEOPLE
// without indexes for the correlated subqueries that read it a second time).  Each benchmark runs its statement once
// through the query dataset (reading every field of every row) and once
// through SQLite (stepping every row, reading every column); the time shown
// is the executor's, the counters give SQLite's time, the ratio of the wall
// times and the ratio of the CPU times, each side timed after one untimed
// run.  Target: the full scan and the indexed WHERE within SQLite's time
// (ratio 1), every other statement within 1.5 times it.  After the run a
// table lists each statement with both times, the ratio and its target.  The
// join on the indexed key seeks CODES's index for the first different names
// of PEOPLE and, once they outnumber an eighth of CODES's records, reads
// CODES once into a hash (seeking all ~80,000 names made it 2.5 times
// SQLite's time).
//
// The lines marked "lib:" drive libZorvanSQL60.so the way the program does:
// loaded with dlopen, a query prepared over a copy of the tables
// (dll_sql_Prepare), the statement opened (dll_sql_OpenSQL) and every row
// fetched through dll_sql_GetRecord 100 rows at a time, as the SQL dataset
// fetches them.  The library's query object hands WHERE conditions to the
// engine through its own filter events, so these lines take the roads a user's
// statements take.  Their copy of PEOPLE has the same indexes on NAME and on
// AGE (and SQLite the same).  Target: every one of them within SQLite's time.
//
// Each round runs our side, then SQLite's, in the same process; with
// --benchmark_repetitions=3 (three rounds, the sides alternating) the table
// at the end gives per statement the medians of both, the ratio of the
// medians and the range of the rounds' ratios: the table of the README.
//   build/bin/bench_sql_exec --benchmark_filter=BM_Lib --benchmark_repetitions=3
//
// TABULIX_SQL_THREADS=1 (or 8) in the environment runs the executor's large
// scans, groups, sorts and hash joins' probes on that many threads (default:
// the machine's cores).
//
// TABULIX_BENCH_CSV_DIR=<folder> in the environment also writes the rows of
// PEOPLE and CODES there as CSV (PEOPLE.csv, CODES.csv) and each "lib:"
// statement the run takes, with its label (statements.tsv), so that another
// engine can answer the same statements over the same rows
// (bench/duckdb_side.mjs; bench/duckdb_compare.py runs both sides).
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <sqlite3.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bench_table.h"
#include "exec/nimbra.h"
#include "tableaccess/trv60_binding.h"
#include "tableaccess/zorvan_table.h"
#include "zorvansql60.h"

namespace {

namespace fs = std::filesystem;

// Writes a plain DBF of text rows (numbers right-aligned).
void WriteDbf(const std::string& path, const std::vector<bench::BenchField>& fields,
              const std::vector<std::vector<std::string>>& rows) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot create " + path);
  int record = 1;
  for (const auto& c : fields) record += c.width;
  std::vector<unsigned char> header(32 + 32 * fields.size() + 1, 0);
  header[0] = 0x03;
  header[1] = 124;
  header[2] = header[3] = 1;
  uint32_t count = static_cast<uint32_t>(rows.size());
  std::memcpy(&header[4], &count, 4);
  uint16_t hs = static_cast<uint16_t>(header.size()), rs = static_cast<uint16_t>(record);
  std::memcpy(&header[8], &hs, 2);
  std::memcpy(&header[10], &rs, 2);
  for (size_t k = 0; k < fields.size(); ++k) {
    std::memcpy(&header[32 + 32 * k], fields[k].name, std::strlen(fields[k].name));
    header[32 + 32 * k + 11] = static_cast<unsigned char>(fields[k].type);
    header[32 + 32 * k + 16] = static_cast<unsigned char>(fields[k].width);
    header[32 + 32 * k + 17] = static_cast<unsigned char>(fields[k].decimals);
  }
  header.back() = 0x0D;
  std::fwrite(header.data(), 1, header.size(), f);
  for (const auto& row : rows) {
    std::string rec = " ";
    for (size_t k = 0; k < fields.size(); ++k) {
      std::string cell(static_cast<size_t>(fields[k].width), ' ');
      const std::string& v = row[k];
      if (fields[k].type == 'N') {
        cell.replace(cell.size() - v.size(), v.size(), v);
      } else {
        cell.replace(0, std::min(v.size(), cell.size()), v);
      }
      rec += cell;
    }
    std::fwrite(rec.data(), 1, rec.size(), f);
  }
  std::fputc(0x1A, f);
  std::fclose(f);
}

std::string TrimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The folder of TABULIX_BENCH_CSV_DIR, or empty when the rows are not asked for.
std::string CsvFolder() {
  const char* folder = std::getenv("TABULIX_BENCH_CSV_DIR");
  return folder != nullptr ? folder : "";
}

// Writes `path`: the header line, then `write_rows(f)`.
template <typename WriteRows>
void WriteCsv(const std::string& path, const char* header, WriteRows write_rows) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot create " + path);
  std::fputs(header, f);
  write_rows(f);
  if (std::fclose(f) != 0) throw std::runtime_error("cannot write " + path);
}

// PEOPLE's records and CODES's rows as CSV: texts in double quotes (no value
// holds one), dates as YYYY-MM-DD, logicals as true/false, numbers as the
// table holds them.
void WriteCsvTables(const std::string& folder, const std::vector<std::vector<std::string>>& codes) {
  fs::create_directories(folder);
  WriteCsv(folder + "/PEOPLE.csv", "NAME,AGE,AMT,BORN,OK,CITY\n", [](FILE* f) {
    for (uint32_t i = 0; i < bench::kBenchRecords; ++i) {
      bench::BenchRecord r = bench::MakeRecord(i);
      std::fprintf(f, "\"%s\",%d,%.2f,%.4s-%.2s-%.2s,%s,\"%s\"\n", r.name, r.age, r.amt, r.born, r.born + 4,
                   r.born + 6, r.ok ? "true" : "false", r.city);
    }
  });
  WriteCsv(folder + "/CODES.csv", "NAME,LABEL,RATE\n", [&codes](FILE* f) {
    for (const auto& c : codes) {
      std::fprintf(f, "\"%s\",\"%s\",%s\n", TrimRight(c[0]).c_str(), c[1].c_str(), c[2].c_str());
    }
  });
}

// Adds a "lib:" statement to statements.tsv (label, tab, statement), each
// label once; the first of a run starts the file afresh.
void RecordCsvStatement(const std::string& label, const std::string& sql) {
  static std::set<std::string> recorded;
  const std::string folder = CsvFolder();
  if (folder.empty() || !recorded.insert(label).second) return;
  FILE* f = std::fopen((folder + "/statements.tsv").c_str(), recorded.size() == 1 ? "wb" : "ab");
  if (!f) return;
  std::fprintf(f, "%s\t%s\n", label.c_str(), sql.c_str());
  std::fclose(f);
}

// Both sides, built once for the whole run.
class World {
 public:
  static World& Get() {
    static World world;
    return world;
  }
  sqlengine::TNimbra& Query() { return *query_; }
  sqlite3* Db() { return db_; }
  // The library's copy of the tables ("/" at the end).
  std::string LibFolder() const { return (lib_dir_ / "").string(); }
  bool ok = false;
  std::string error;

 private:
  World() {
    try {
      Build();
      ok = true;
    } catch (const std::exception& e) {
      error = e.what();
    }
  }
  // The generated tables (some 170 MB) go with the run.
  ~World() {
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }
  void Build() {
    dir_ = fs::temp_directory_path() / ("tabulix-bench-sql-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    if (!tableaccess::EnsureEngineLoaded()) throw std::runtime_error("the table engine did not load");
    bench::WriteBenchTable((dir_ / "PEOPLE.dbf").string(), bench::kBenchRecords);
    // CODES: 10,000 different names of the big table.
    std::vector<std::vector<std::string>> codes;
    std::set<std::string> seen;
    for (uint64_t i = 0; codes.size() < 10000; ++i) {
      bench::BenchRecord r = bench::MakeRecord(i * 7919 % bench::kBenchRecords);
      if (!seen.insert(r.name).second) continue;
      char rate[16];
      std::snprintf(rate, sizeof rate, "%.2f", static_cast<double>(codes.size() % 997) / 10.0);
      codes.push_back({r.name, "L" + std::to_string(codes.size()), rate});
    }
    const std::vector<bench::BenchField> code_fields = {{"NAME", 'C', 20, 0}, {"LABEL", 'C', 10, 0},
                                                        {"RATE", 'N', 6, 2}};
    WriteDbf((dir_ / "CODES.dbf").string(), code_fields, codes);
    WriteDbf((dir_ / "CODES2.dbf").string(), code_fields, codes);
    if (!CsvFolder().empty()) WriteCsvTables(CsvFolder(), codes);
    // The library's copy, indexed as below, closed again
    // before the library opens it.
    lib_dir_ = dir_ / "lib";
    fs::create_directories(lib_dir_);
    for (const char* name : {"PEOPLE", "CODES", "CODES2"}) {
      fs::copy_file(dir_ / (std::string(name) + ".dbf"), lib_dir_ / (std::string(name) + ".dbf"));
      tableaccess::TZorvanTable t;
      t.SetDatabaseName(lib_dir_.string() + "/");
      t.SetTableName(std::string(name) + ".dbf");
      t.SetTableType(tableaccess::ttTQFOX);
      t.SetExclusive(true);
      t.Open();
      if (std::string(name) == "PEOPLE") {
        t.IndexTag("", "AGE", "AGE", 0, false, "");
        t.IndexTag("", "NAME", "NAME", 0, false, "");
      }
      if (std::string(name) == "CODES") t.IndexTag("", "NAME", "NAME", 0, false, "");
      t.Close();
    }
    // PEOPLE2: a copy of PEOPLE for the correlated subqueries that read the
    // table a second time (the query's tables are open exclusively).
    fs::copy_file(dir_ / "PEOPLE.dbf", dir_ / "PEOPLE2.dbf");
    query_ = std::make_unique<sqlengine::TNimbra>();
    for (const char* name : {"PEOPLE", "CODES", "CODES2", "PEOPLE2"}) {
      auto t = std::make_unique<tableaccess::TZorvanTable>();
      t->SetName(name);
      t->SetDatabaseName(dir_.string() + "/");
      t->SetTableName(std::string(name) + ".dbf");
      t->SetTableType(tableaccess::ttTQFOX);
      t->SetExclusive(true);
      t->Open();
      if (std::string(name) == "PEOPLE") {
        t->IndexTag("", "AGE", "AGE", 0, false, "");
        t->IndexTag("", "NAME", "NAME", 0, false, "");
      }
      if (std::string(name) == "CODES") t->IndexTag("", "NAME", "NAME", 0, false, "");
      t->SetIndexName("");
      query_->DataSets().Add(t.get(), name);
      tables_.push_back(std::move(t));
    }
    // SQLite: the same rows and indexes.
    if (sqlite3_open(":memory:", &db_) != SQLITE_OK) throw std::runtime_error("sqlite");
    Exec("CREATE TABLE PEOPLE (NAME TEXT, AGE INTEGER, AMT REAL, BORN TEXT, OK INTEGER, CITY TEXT)");
    Exec("BEGIN");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db_, "INSERT INTO PEOPLE VALUES (?, ?, ?, ?, ?, ?)", -1, &insert, nullptr);
    for (uint32_t i = 0; i < bench::kBenchRecords; ++i) {
      bench::BenchRecord r = bench::MakeRecord(i);
      sqlite3_bind_text(insert, 1, r.name, -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(insert, 2, r.age);
      sqlite3_bind_double(insert, 3, r.amt);
      sqlite3_bind_text(insert, 4, r.born, -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(insert, 5, r.ok ? 1 : 0);
      sqlite3_bind_text(insert, 6, r.city, -1, SQLITE_TRANSIENT);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    for (const char* name : {"CODES", "CODES2"}) {
      Exec(std::string("CREATE TABLE ") + name + " (NAME TEXT, LABEL TEXT, RATE REAL)");
      sqlite3_stmt* add = nullptr;
      sqlite3_prepare_v2(db_, (std::string("INSERT INTO ") + name + " VALUES (?, ?, ?)").c_str(), -1, &add, nullptr);
      for (const auto& c : codes) {
        std::string code_name = TrimRight(c[0]);
        sqlite3_bind_text(add, 1, code_name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(add, 2, c[1].c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(add, 3, std::stod(c[2]));
        sqlite3_step(add);
        sqlite3_reset(add);
      }
      sqlite3_finalize(add);
    }
    Exec("COMMIT");
    Exec("CREATE INDEX PEOPLE_AGE ON PEOPLE (AGE)");
    Exec("CREATE INDEX CODES_NAME ON CODES (NAME)");
    Exec("CREATE INDEX PEOPLE_NAME ON PEOPLE (NAME)");
    // LIKE compares case-sensitively in both dialects, which lets SQLite
    // read a prefix LIKE through its index too.
    Exec("PRAGMA case_sensitive_like = ON");
    Exec("ANALYZE");
  }
  void Exec(const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
      std::string text = message ? message : "sqlite";
      sqlite3_free(message);
      throw std::runtime_error(text + ": " + sql);
    }
  }
  fs::path dir_, lib_dir_;
  std::vector<std::unique_ptr<tableaccess::TZorvanTable>> tables_;
  std::unique_ptr<sqlengine::TNimbra> query_;
  sqlite3* db_ = nullptr;
};

using Clock = std::chrono::steady_clock;

// A growable memory stream as the callers hand it to the library.
struct TBytes {
  std::string data;
  ZSQL_STREAM stream{this,
                     [](void* c) -> int32_t {
                       static_cast<TBytes*>(c)->data.clear();
                       return 0;
                     },
                     [](void* c, const void* d, int64_t n) -> int32_t {
                       static_cast<TBytes*>(c)->data.assign(static_cast<const char*>(d), static_cast<size_t>(n));
                       return 0;
                     },
                     [](void* c) -> int64_t { return static_cast<int64_t>(static_cast<TBytes*>(c)->data.size()); },
                     [](void* c, int64_t offset, void* buffer, int64_t count) -> int64_t {
                       const std::string& d = static_cast<TBytes*>(c)->data;
                       if (offset < 0 || offset >= static_cast<int64_t>(d.size())) return 0;
                       int64_t n = std::min<int64_t>(count, static_cast<int64_t>(d.size()) - offset);
                       std::memcpy(buffer, d.data() + offset, static_cast<size_t>(n));
                       return n;
                     },
                     [](void*, int64_t) -> int32_t { return 0; }};
};

// libZorvanSQL60.so from the program folder with one prepared query over the
// library's copy of the tables, null flags on (as the SQL dataset has them).
class Library {
 public:
  static Library& Get() {
    static Library library;
    return library;
  }
  bool ok = false;
  std::string error;
  // Opens `sql`, fetches every row 100 at a time, closes; the row count, or
  // -1 with `error` set.
  int64_t Run(const std::string& sql) {
    int32_t records = 0, fields = 0, size = 0, code = 0;
    const char* text = open_(id_, sql.c_str(), &records, &fields, &size, &code);
    if (code != 0) {
      error = text ? text : "dll_sql_OpenSQL failed";
      return -1;
    }
    TBytes rows;
    int64_t read = 0;
    for (int32_t start = 1; start <= records; start += 100) {
      int32_t got = 0;
      get_record_(id_, &rows.stream, start, std::min(100, records - start + 1), &got, &code);
      if (code != 0 || got <= 0) break;
      benchmark::DoNotOptimize(rows.data.data());
      read += got;
    }
    close_(id_, &code);
    return read;
  }

 private:
  Library() {
    char exe[4096] = {};
    ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string path = (n > 0 ? fs::path(std::string(exe, static_cast<size_t>(n))).parent_path() : fs::path(".")) /
                       ZSQL_LIBRARY_NAME;
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
      error = dlerror();
      return;
    }
    auto prepare = reinterpret_cast<ZSQL_PREPARE_FN>(dlsym(handle_, "dll_sql_Prepare"));
    auto null_flags = reinterpret_cast<ZSQL_SETNULLFLAGS_FN>(dlsym(handle_, "dll_sql_SetNullFlags"));
    open_ = reinterpret_cast<ZSQL_OPENSQL_FN>(dlsym(handle_, "dll_sql_OpenSQL"));
    get_record_ = reinterpret_cast<ZSQL_GETRECORD_FN>(dlsym(handle_, "dll_sql_GetRecord"));
    close_ = reinterpret_cast<ZSQL_CLOSESQL_FN>(dlsym(handle_, "dll_sql_CloseSQL"));
    unprepare_ = reinterpret_cast<ZSQL_UNPREPARESQL_FN>(dlsym(handle_, "dll_sql_UnPrepareSQL"));
    if (!prepare || !null_flags || !open_ || !get_record_ || !close_ || !unprepare_) {
      error = "an export is missing";
      return;
    }
    World& w = World::Get();
    if (!w.ok) {
      error = w.error;
      return;
    }
    int32_t code = 0;
    const char* text = prepare(&owner_, &id_, nullptr, nullptr, 2, "", 0, 0, "", w.LibFolder().c_str(), 1, 1, 64,
                               "m/d/yyyy", nullptr, 0, 1, &code);
    if (code != 0 || id_ <= 0) {
      error = text ? text : "dll_sql_Prepare failed";
      return;
    }
    null_flags(id_, 1, &code);
    ok = true;
  }
  ~Library() {
    // The query is given back before the program's exit tears anything down.
    int32_t code = 0;
    if (id_ > 0 && unprepare_ != nullptr) unprepare_(id_, &code);
  }
  void* handle_ = nullptr;
  ZSQL_OWNER owner_{this};
  int32_t id_ = 0;
  ZSQL_OPENSQL_FN open_ = nullptr;
  ZSQL_GETRECORD_FN get_record_ = nullptr;
  ZSQL_CLOSESQL_FN close_ = nullptr;
  ZSQL_UNPREPARESQL_FN unprepare_ = nullptr;
};

// Each statement's times, printed as one table after the run.
struct Outcome {
  std::string name;
  double target = 0;
  double ours_ms = 0, theirs_ms = 0, cpu_ratio = 0;
  int64_t rows = 0, their_rows = 0;
  double max_ms = 0;  // a goal in time rather than ratio (0: none)
};
std::vector<Outcome>& Outcomes() {
  static std::vector<Outcome> outcomes;
  return outcomes;
}
constexpr double kTargetRatio = 1.5;
// The full scan and the indexed WHERE are to take no longer than SQLite.
constexpr double kTightTargetRatio = 1.0;

// CPU seconds of this thread: on a machine shared with other work the wall
// time of either side depends on the neighbours, its CPU time much less.
double ThreadCpu() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Runs the statement through the query dataset, reading every field; the
// number of rows.
int64_t RunOurs(sqlengine::TNimbra& q, const std::string& sql) {
  q.Close();
  q.SetSQLText(sql);
  q.Open();
  int64_t rows = 0;
  for (q.First(); !q.Eof(); q.Next()) {
    for (int i = 0; i < q.FieldCount(); ++i) benchmark::DoNotOptimize(q.Fields()[i]->AsString());
    ++rows;
  }
  q.Close();
  return rows;
}

int64_t RunSqlite(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) return -1;
  int64_t rows = 0;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    for (int i = 0; i < sqlite3_column_count(stmt); ++i) benchmark::DoNotOptimize(sqlite3_column_text(stmt, i));
    ++rows;
  }
  sqlite3_finalize(stmt);
  return rows;
}

void Compare(benchmark::State& state, const char* label, const std::string& ours, const std::string& theirs,
             double target = kTargetRatio) {
  World& w = World::Get();
  if (!w.ok) {
    state.SkipWithError(w.error.c_str());
    return;
  }
  // One untimed run of each side first: both then read warm caches (SQLite
  // keeps its database in memory; the engine its index pages once loaded).
  RunOurs(w.Query(), ours);
  RunSqlite(w.Db(), theirs);
  for (auto _ : state) {
    auto t0 = Clock::now();
    double c0 = ThreadCpu();
    int64_t our_rows = RunOurs(w.Query(), ours);
    auto t1 = Clock::now();
    double c1 = ThreadCpu();
    int64_t their_rows = RunSqlite(w.Db(), theirs);
    auto t2 = Clock::now();
    double c2 = ThreadCpu();
    double our_s = std::chrono::duration<double>(t1 - t0).count();
    double their_s = std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(our_s);
    state.counters["rows"] = static_cast<double>(our_rows);
    state.counters["sqlite_rows"] = static_cast<double>(their_rows);
    state.counters["sqlite_ms"] = their_s * 1000.0;
    state.counters["ratio"] = their_s > 0 ? our_s / their_s : 0.0;
    state.counters["cpu_ratio"] = c2 > c1 ? (c1 - c0) / (c2 - c1) : 0.0;
    Outcomes().push_back({label, target, our_s * 1000.0, their_s * 1000.0, state.counters["cpu_ratio"], our_rows,
                          their_rows});
  }
}

// The statement through the library's exports beside SQLite.
void CompareLibrary(benchmark::State& state, const char* label, const std::string& sql,
                    double target = kTightTargetRatio, double max_ms = 0) {
  World& w = World::Get();
  Library& lib = Library::Get();
  if (!lib.ok) {
    state.SkipWithError(lib.error.c_str());
    return;
  }
  if (lib.Run(sql) < 0) {
    state.SkipWithError(lib.error.c_str());
    return;
  }
  RunSqlite(w.Db(), sql);
  RecordCsvStatement(std::string("lib: ") + label, sql);
  for (auto _ : state) {
    auto t0 = Clock::now();
    double c0 = ThreadCpu();
    int64_t our_rows = lib.Run(sql);
    auto t1 = Clock::now();
    double c1 = ThreadCpu();
    int64_t their_rows = RunSqlite(w.Db(), sql);
    auto t2 = Clock::now();
    double c2 = ThreadCpu();
    double our_s = std::chrono::duration<double>(t1 - t0).count();
    double their_s = std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(our_s);
    state.counters["rows"] = static_cast<double>(our_rows);
    state.counters["sqlite_rows"] = static_cast<double>(their_rows);
    state.counters["sqlite_ms"] = their_s * 1000.0;
    state.counters["ratio"] = their_s > 0 ? our_s / their_s : 0.0;
    state.counters["cpu_ratio"] = c2 > c1 ? (c1 - c0) / (c2 - c1) : 0.0;
    Outcomes().push_back({std::string("lib: ") + label, target, our_s * 1000.0, their_s * 1000.0,
                          state.counters["cpu_ratio"], our_rows, their_rows, max_ms});
  }
}

void BM_FullScanUnindexedWhere(benchmark::State& state) {
  Compare(state, "full scan, unindexed WHERE", "SELECT NAME, AMT FROM PEOPLE WHERE CITY = 'Oslo' AND AMT > 40000",
          "SELECT NAME, AMT FROM PEOPLE WHERE CITY = 'Oslo' AND AMT > 40000", kTightTargetRatio);
}
void BM_IndexedWhereOnePercent(benchmark::State& state) {
  Compare(state, "indexed WHERE, 1% of rows", "SELECT NAME, AMT FROM PEOPLE WHERE AGE = 42",
          "SELECT NAME, AMT FROM PEOPLE WHERE AGE = 42", kTightTargetRatio);
}
void BM_GroupByCountSumAvg(benchmark::State& state) {
  Compare(state, "GROUP BY, COUNT/SUM/AVG", "SELECT CITY, COUNT(*), SUM(AMT), AVG(AMT) FROM PEOPLE GROUP BY CITY",
          "SELECT CITY, COUNT(*), SUM(AMT), AVG(AMT) FROM PEOPLE GROUP BY CITY");
}
void BM_OrderByOneField(benchmark::State& state) {
  Compare(state, "ORDER BY one field", "SELECT NAME, AMT FROM PEOPLE ORDER BY AMT", "SELECT NAME, AMT FROM PEOPLE ORDER BY AMT");
}
void BM_JoinIndexedKey(benchmark::State& state) {
  Compare(state, "join on an indexed key", "SELECT P.NAME, P.AMT, C.LABEL FROM PEOPLE P JOIN CODES C ON P.NAME = C.NAME",
          "SELECT P.NAME, P.AMT, C.LABEL FROM PEOPLE P JOIN CODES C ON P.NAME = C.NAME");
}
void BM_JoinUnindexedKey(benchmark::State& state) {
  Compare(state, "join on an unindexed key", "SELECT P.NAME, P.AMT, C.LABEL FROM PEOPLE P JOIN CODES2 C ON P.NAME = C.NAME",
          "SELECT P.NAME, P.AMT, C.LABEL FROM PEOPLE P JOIN CODES2 C ON P.NAME = C.NAME");
}
void BM_WindowRowNumber(benchmark::State& state) {
  Compare(state, "window ROW_NUMBER, 1,000,000 rows",
          "SELECT NAME, AMT, ROW_NUMBER() OVER (PARTITION BY CITY ORDER BY AMT) FROM PEOPLE",
          "SELECT NAME, AMT, ROW_NUMBER() OVER (PARTITION BY CITY ORDER BY AMT) FROM PEOPLE");
}
void BM_WindowPartitionSum(benchmark::State& state) {
  Compare(state, "window SUM per CITY, 1,000,000 rows", "SELECT NAME, SUM(AMT) OVER (PARTITION BY CITY) FROM PEOPLE",
          "SELECT NAME, SUM(AMT) OVER (PARTITION BY CITY) FROM PEOPLE");
}
void BM_CorrelatedExists(benchmark::State& state) {
  Compare(state, "correlated EXISTS, 1,000,000 rows",
          "SELECT NAME, AMT FROM PEOPLE P WHERE EXISTS (SELECT 1 FROM CODES C WHERE C.NAME = P.NAME)",
          "SELECT NAME, AMT FROM PEOPLE P WHERE EXISTS (SELECT 1 FROM CODES C WHERE C.NAME = P.NAME)");
}
void BM_CorrelatedAggregate(benchmark::State& state) {
  Compare(state, "correlated AVG per NAME, 1,000,000",
          "SELECT NAME, AMT FROM PEOPLE P WHERE AMT > (SELECT AVG(RATE) * 1000 FROM CODES C WHERE C.NAME = P.NAME)",
          "SELECT NAME, AMT FROM PEOPLE P WHERE AMT > (SELECT AVG(RATE) * 1000 FROM CODES C WHERE C.NAME = P.NAME)");
}

// Set operations over the 1,000,000 rows of PEOPLE and the 10,000 of CODES.
void BM_UnionAll(benchmark::State& state) {
  Compare(state, "UNION ALL, 1,010,000 rows", "SELECT NAME, AMT FROM PEOPLE UNION ALL SELECT NAME, 0 FROM CODES",
          "SELECT NAME, AMT FROM PEOPLE UNION ALL SELECT NAME, 0 FROM CODES");
}
void BM_Union(benchmark::State& state) {
  Compare(state, "UNION (distinct rows)", "SELECT NAME, AGE FROM PEOPLE UNION SELECT NAME, 0 FROM CODES",
          "SELECT NAME, AGE FROM PEOPLE UNION SELECT NAME, 0 FROM CODES");
}
void BM_Except(benchmark::State& state) {
  Compare(state, "EXCEPT", "SELECT NAME FROM PEOPLE EXCEPT SELECT NAME FROM CODES",
          "SELECT NAME FROM PEOPLE EXCEPT SELECT NAME FROM CODES");
}

// A derived table in a join (an aggregate of CODES joined to every row of
// PEOPLE) and a set operation inside a subquery.
void BM_JoinDerivedAggregate(benchmark::State& state) {
  Compare(state, "join with a derived aggregate",
          "SELECT P.NAME, P.AMT, C.R FROM PEOPLE P JOIN (SELECT NAME, AVG(RATE) AS R FROM CODES GROUP BY NAME) C "
          "ON P.NAME = C.NAME",
          "SELECT P.NAME, P.AMT, C.R FROM PEOPLE P JOIN (SELECT NAME, AVG(RATE) AS R FROM CODES GROUP BY NAME) C "
          "ON P.NAME = C.NAME");
}
void BM_InUnionSubquery(benchmark::State& state) {
  Compare(state, "IN (SELECT ... UNION SELECT ...)",
          "SELECT NAME, AMT FROM PEOPLE WHERE NAME IN (SELECT NAME FROM CODES WHERE RATE < 50 UNION SELECT NAME "
          "FROM CODES2 WHERE RATE > 90)",
          "SELECT NAME, AMT FROM PEOPLE WHERE NAME IN (SELECT NAME FROM CODES WHERE RATE < 50 UNION SELECT NAME "
          "FROM CODES2 WHERE RATE > 90)");
}

void BM_LibIndexedEquality(benchmark::State& state) {
  CompareLibrary(state, "indexed AGE = 42", "SELECT NAME, AMT FROM PEOPLE WHERE AGE = 42");
}
void BM_LibIndexedEqualityNoMatch(benchmark::State& state) {
  // A statement that finds nothing costs what opening and closing the table
  // costs: its goal is a time, under a millisecond.
  CompareLibrary(state, "indexed AGE = 200 (none)", "SELECT NAME, AMT FROM PEOPLE WHERE AGE = 200",
                 kTightTargetRatio, 1.0);
}
void BM_LibIndexedBetween(benchmark::State& state) {
  CompareLibrary(state, "indexed BETWEEN 40 AND 44", "SELECT NAME, AMT FROM PEOPLE WHERE AGE BETWEEN 40 AND 44");
}
void BM_LibIndexedPrefixLike(benchmark::State& state) {
  CompareLibrary(state, "indexed LIKE 'Ann M%'", "SELECT NAME, AMT FROM PEOPLE WHERE NAME LIKE 'Ann M%'");
}
void BM_LibCountDistinct(benchmark::State& state) {
  CompareLibrary(state, "COUNT(DISTINCT NAME)", "SELECT COUNT(DISTINCT NAME) FROM PEOPLE");
}
// GROUP BY one text field: each chunk finds a record's group by the field's
// raw bytes (the previous record's group first, then a small table of the
// byte strings met), and SUM and AVG of one field read it once per record.
// Measured (TABULIX_SQL_THREADS=1 / 8, medians of 3, load 1.3-1.5): 85.5 /
// 34.3 ms before, 63.6 / 25.8 ms after (58.3 ms on 1 thread at load 5.0);
// DuckDB 13.9 / 9.3 ms.
void BM_LibGroupBy(benchmark::State& state) {
  CompareLibrary(state, "GROUP BY CITY", "SELECT CITY, COUNT(*), SUM(AMT), AVG(AMT) FROM PEOPLE GROUP BY CITY");
}
void BM_LibOrderByOneKey(benchmark::State& state) {
  CompareLibrary(state, "ORDER BY AMT", "SELECT NAME, AMT FROM PEOPLE ORDER BY AMT");
}
// NAME has an index on both sides: the library reads PEOPLE in its order
// instead of sorting, as SQLite walks its index.
void BM_LibOrderByIndexedName(benchmark::State& state) {
  CompareLibrary(state, "ORDER BY NAME (indexed)", "SELECT NAME, AMT FROM PEOPLE ORDER BY NAME");
}
// Top N: the ten rows of the largest amounts, kept in a bounded heap instead
// of sorting the million, the scan's threads dropping the rows below the
// tenth kept so far; SQLite keeps ten too.
void BM_LibOrderByTopN(benchmark::State& state) {
  CompareLibrary(state, "ORDER BY AMT DESC LIMIT 10", "SELECT NAME, AMT FROM PEOPLE ORDER BY AMT DESC LIMIT 10");
}
// The same over NAME, which has an index on both sides: both read the first
// entries of it.  Its goal is a time, under a millisecond.
void BM_LibOrderByIndexedTopN(benchmark::State& state) {
  CompareLibrary(state, "ORDER BY NAME LIMIT 10 (indexed)", "SELECT NAME, AMT FROM PEOPLE ORDER BY NAME LIMIT 10",
                 kTightTargetRatio, 1.0);
}
void BM_LibOrderByTwoKeys(benchmark::State& state) {
  CompareLibrary(state, "ORDER BY CITY, AMT", "SELECT NAME, AMT FROM PEOPLE ORDER BY CITY, AMT");
}
// A correlated subquery that runs per outer values (a comparison other than
// =, in HAVING): the executor runs it once per group, SQLite too.
void BM_CorrelatedHavingNotEqual(benchmark::State& state) {
  Compare(state, "correlated HAVING, < per CITY",
          "SELECT CITY, COUNT(*), AVG(AMT) FROM PEOPLE P GROUP BY CITY HAVING COUNT(*) > (SELECT COUNT(*) * 12 FROM "
          "CODES C WHERE C.NAME < P.CITY)",
          "SELECT CITY, COUNT(*), AVG(AMT) FROM PEOPLE P GROUP BY CITY HAVING COUNT(*) > (SELECT COUNT(*) * 12 FROM "
          "CODES C WHERE C.NAME < P.CITY)");
}
void BM_CorrelatedLessPerValue(benchmark::State& state) {
  Compare(state, "correlated <, 997 values x 10,000",
          "SELECT NAME, RATE FROM CODES C WHERE RATE > (SELECT AVG(RATE) * 1.9 FROM CODES2 C2 WHERE C2.RATE < C.RATE)",
          "SELECT NAME, RATE FROM CODES C WHERE RATE > (SELECT AVG(RATE) * 1.9 FROM CODES2 C2 WHERE C2.RATE < C.RATE)");
}
// Correlated to the outer row by = and by a date comparison, over the whole
// 1,000,000-record table (some 80,000 names, a million different NAME, BORN
// pairs): the executor reads the table once and groups its rows by NAME, each
// outer row tests BORN on its name's rows; SQLite seeks an index on
// (NAME, BORN), made for these two statements only (a user's index for them).
// The executor's subquery reads PEOPLE2, the same rows in a file of its own.
struct SqliteNameBornIndex {
  explicit SqliteNameBornIndex(sqlite3* db) : db_(db) {
    sqlite3_exec(db_, "CREATE INDEX PEOPLE_NAME_BORN ON PEOPLE (NAME, BORN)", nullptr, nullptr, nullptr);
  }
  ~SqliteNameBornIndex() { sqlite3_exec(db_, "DROP INDEX PEOPLE_NAME_BORN", nullptr, nullptr, nullptr); }
  sqlite3* db_;
};
void BM_CorrelatedKeyAndLessAggregate(benchmark::State& state) {
  World& w = World::Get();
  std::unique_ptr<SqliteNameBornIndex> index;
  if (w.ok) index = std::make_unique<SqliteNameBornIndex>(w.Db());
  Compare(state, "correlated = and <, AVG, 1,000,000",
          "SELECT NAME, AMT FROM PEOPLE P WHERE AMT > (SELECT AVG(P2.AMT) FROM PEOPLE2 P2 WHERE P2.NAME = P.NAME AND "
          "P2.BORN < P.BORN)",
          "SELECT NAME, AMT FROM PEOPLE P WHERE AMT > (SELECT AVG(P2.AMT) FROM PEOPLE P2 WHERE P2.NAME = P.NAME AND "
          "P2.BORN < P.BORN)");
}
void BM_CorrelatedKeyAndGreaterExists(benchmark::State& state) {
  World& w = World::Get();
  std::unique_ptr<SqliteNameBornIndex> index;
  if (w.ok) index = std::make_unique<SqliteNameBornIndex>(w.Db());
  Compare(state, "correlated = and >, EXISTS, 1,000,000",
          "SELECT NAME, AMT FROM PEOPLE P WHERE EXISTS (SELECT 1 FROM PEOPLE2 P2 WHERE P2.NAME = P.NAME AND P2.BORN > "
          "P.BORN)",
          "SELECT NAME, AMT FROM PEOPLE P WHERE EXISTS (SELECT 1 FROM PEOPLE P2 WHERE P2.NAME = P.NAME AND P2.BORN > "
          "P.BORN)");
}
void BM_WindowInExpression(benchmark::State& state) {
  Compare(state, "window inside an expression, 1,000,000",
          "SELECT NAME, AMT * 100.0 / SUM(AMT) OVER (PARTITION BY CITY) FROM PEOPLE",
          "SELECT NAME, AMT * 100.0 / SUM(AMT) OVER (PARTITION BY CITY) FROM PEOPLE");
}
// A subquery that joins two tables: correlated by = (run once, its rows
// hashed by the key) and not correlated (run once, read as a set of values).
void BM_CorrelatedExistsOverJoin(benchmark::State& state) {
  Compare(state, "EXISTS over a join, AGE = 42",
          "SELECT NAME, AMT FROM PEOPLE P WHERE AGE = 42 AND EXISTS (SELECT 1 FROM CODES C JOIN CODES2 C2 ON "
          "C2.NAME = C.NAME WHERE C.NAME = P.NAME AND C2.RATE > 50)",
          "SELECT NAME, AMT FROM PEOPLE P WHERE AGE = 42 AND EXISTS (SELECT 1 FROM CODES C JOIN CODES2 C2 ON "
          "C2.NAME = C.NAME WHERE C.NAME = P.NAME AND C2.RATE > 50)");
}
void BM_InSubqueryOverJoin(benchmark::State& state) {
  Compare(state, "IN (SELECT ... JOIN ...)",
          "SELECT NAME, AMT FROM PEOPLE WHERE NAME IN (SELECT C.NAME FROM CODES C JOIN CODES2 C2 ON C2.NAME = C.NAME "
          "WHERE C2.RATE > 50)",
          "SELECT NAME, AMT FROM PEOPLE WHERE NAME IN (SELECT C.NAME FROM CODES C JOIN CODES2 C2 ON C2.NAME = C.NAME "
          "WHERE C2.RATE > 50)");
}
// Window functions over the groups of GROUP BY (some 80,000 names).
void BM_WindowOverGroups(benchmark::State& state) {
  Compare(state, "RANK() over GROUP BY NAME",
          "SELECT NAME, SUM(AMT), RANK() OVER (ORDER BY SUM(AMT) DESC) FROM PEOPLE GROUP BY NAME",
          "SELECT NAME, SUM(AMT), RANK() OVER (ORDER BY SUM(AMT) DESC) FROM PEOPLE GROUP BY NAME");
}
void BM_LibJoin(benchmark::State& state) {
  CompareLibrary(state, "join on CODES.NAME",
                 "SELECT P.NAME, P.AMT, C.LABEL FROM PEOPLE P JOIN CODES C ON P.NAME = C.NAME");
}
// The same join with a condition on the first table alone: about half of
// PEOPLE's rows reach the look-up.
void BM_LibJoinWhere(benchmark::State& state) {
  CompareLibrary(state, "join, WHERE on the first table",
                 "SELECT P.NAME, P.AMT, C.LABEL FROM PEOPLE P JOIN CODES C ON P.NAME = C.NAME WHERE P.AMT > 0");
}
// A correlated aggregate over the 10,000 CODES rows: PEOPLE is read only for
// the names CODES holds, through PEOPLE's index on NAME.
void BM_LibCorrelatedAvg(benchmark::State& state) {
  CompareLibrary(state, "correlated AVG per CODES row",
                 "SELECT C.NAME, (SELECT AVG(P.AMT) FROM PEOPLE P WHERE P.NAME = C.NAME) FROM CODES C");
}
void BM_LibUnion(benchmark::State& state) {
  CompareLibrary(state, "UNION (distinct rows)", "SELECT NAME, AGE FROM PEOPLE UNION SELECT NAME, 0 FROM CODES",
                 kTargetRatio);
}
void BM_LibJoinDerived(benchmark::State& state) {
  CompareLibrary(state, "join with a derived aggregate",
                 "SELECT P.NAME, P.AMT, C.R FROM PEOPLE P JOIN (SELECT NAME, AVG(RATE) AS R FROM CODES GROUP BY "
                 "NAME) C ON P.NAME = C.NAME",
                 kTargetRatio);
}
void BM_LibFullScanAggregate(benchmark::State& state) {
  CompareLibrary(state, "full-scan aggregate",
                 "SELECT COUNT(*), SUM(AMT), MAX(AGE) FROM PEOPLE WHERE CITY = 'Oslo' AND AMT > 0");
}

// The remaining statements of the table of lines against SQLite, through
// the exports as a user runs them.
void BM_LibFullScanAggregateAll(benchmark::State& state) {
  CompareLibrary(state, "COUNT/SUM/AVG/MIN/MAX, AMT > 0",
                 "SELECT COUNT(*), SUM(AMT), AVG(AMT), MIN(AMT), MAX(AMT) FROM PEOPLE WHERE AMT > 0");
}
void BM_LibUnionAll(benchmark::State& state) {
  CompareLibrary(state, "UNION ALL, 1,010,000 rows",
                 "SELECT NAME, AMT FROM PEOPLE UNION ALL SELECT NAME, RATE FROM CODES");
}
void BM_LibExcept(benchmark::State& state) {
  CompareLibrary(state, "EXCEPT", "SELECT NAME FROM PEOPLE EXCEPT SELECT NAME FROM CODES");
}
void BM_LibRowNumberPartition(benchmark::State& state) {
  CompareLibrary(state, "ROW_NUMBER OVER PARTITION",
                 "SELECT NAME, AMT, ROW_NUMBER() OVER (PARTITION BY CITY ORDER BY AMT) FROM PEOPLE");
}
void BM_LibCorrelatedExists(benchmark::State& state) {
  CompareLibrary(state, "correlated EXISTS",
                 "SELECT NAME, AMT FROM PEOPLE P WHERE EXISTS (SELECT 1 FROM CODES C WHERE C.NAME = P.NAME)");
}
// A column subquery per CODES row: SQLite seeks its index on PEOPLE.NAME
// 10,000 times.
void BM_LibCorrelatedAvgPerCode(benchmark::State& state) {
  CompareLibrary(state, "correlated AVG per CODES row",
                 "SELECT C.NAME, (SELECT AVG(P.AMT) FROM PEOPLE P WHERE P.NAME = C.NAME) FROM CODES C");
}

#define SQL_BENCH(fn) BENCHMARK(fn)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond)
SQL_BENCH(BM_FullScanUnindexedWhere);
SQL_BENCH(BM_IndexedWhereOnePercent);
SQL_BENCH(BM_GroupByCountSumAvg);
SQL_BENCH(BM_OrderByOneField);
SQL_BENCH(BM_JoinIndexedKey);
SQL_BENCH(BM_JoinUnindexedKey);
SQL_BENCH(BM_WindowRowNumber);
SQL_BENCH(BM_WindowPartitionSum);
SQL_BENCH(BM_CorrelatedExists);
SQL_BENCH(BM_CorrelatedAggregate);
SQL_BENCH(BM_CorrelatedHavingNotEqual);
SQL_BENCH(BM_CorrelatedLessPerValue);
SQL_BENCH(BM_CorrelatedKeyAndLessAggregate);
SQL_BENCH(BM_CorrelatedKeyAndGreaterExists);
SQL_BENCH(BM_WindowInExpression);
SQL_BENCH(BM_CorrelatedExistsOverJoin);
SQL_BENCH(BM_InSubqueryOverJoin);
SQL_BENCH(BM_WindowOverGroups);
SQL_BENCH(BM_UnionAll);
SQL_BENCH(BM_Union);
SQL_BENCH(BM_Except);
SQL_BENCH(BM_JoinDerivedAggregate);
SQL_BENCH(BM_InUnionSubquery);
SQL_BENCH(BM_LibIndexedEquality);
SQL_BENCH(BM_LibIndexedEqualityNoMatch);
SQL_BENCH(BM_LibIndexedBetween);
SQL_BENCH(BM_LibIndexedPrefixLike);
SQL_BENCH(BM_LibCountDistinct);
SQL_BENCH(BM_LibGroupBy);
SQL_BENCH(BM_LibOrderByOneKey);
SQL_BENCH(BM_LibOrderByIndexedName);
SQL_BENCH(BM_LibOrderByTopN);
SQL_BENCH(BM_LibOrderByIndexedTopN);
SQL_BENCH(BM_LibOrderByTwoKeys);
SQL_BENCH(BM_LibJoin);
SQL_BENCH(BM_LibJoinWhere);
SQL_BENCH(BM_LibCorrelatedAvg);
SQL_BENCH(BM_LibFullScanAggregate);
SQL_BENCH(BM_LibUnion);
SQL_BENCH(BM_LibJoinDerived);
SQL_BENCH(BM_LibFullScanAggregateAll);
SQL_BENCH(BM_LibUnionAll);
SQL_BENCH(BM_LibExcept);
SQL_BENCH(BM_LibRowNumberPartition);
SQL_BENCH(BM_LibCorrelatedExists);
SQL_BENCH(BM_LibCorrelatedAvgPerCode);

// The table of every statement: our time, SQLite's (medians over the
// rounds each side ran in turn: --benchmark_repetitions=3 gives three), the
// ratio of the medians with the lowest and highest ratio of a round, the
// target, and whether both gave the same number of rows.
double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t mid = values.size() / 2;
  return values.size() % 2 != 0 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

void PrintOutcomes() {
  if (Outcomes().empty()) return;
  std::vector<std::string> names;
  for (const Outcome& o : Outcomes()) {
    if (std::find(names.begin(), names.end(), o.name) == names.end()) names.push_back(o.name);
  }
  std::printf("\n%-36s %10s %10s %7s %13s %7s %10s  %s\n", "statement", "ours ms", "sqlite ms", "ratio", "range", "cpu",
              "target", "rows");
  for (const std::string& name : names) {
    std::vector<double> ours, theirs, cpu, ratios;
    const Outcome* last = nullptr;
    for (const Outcome& o : Outcomes()) {
      if (o.name != name) continue;
      ours.push_back(o.ours_ms);
      theirs.push_back(o.theirs_ms);
      cpu.push_back(o.cpu_ratio);
      ratios.push_back(o.theirs_ms > 0 ? o.ours_ms / o.theirs_ms : 0.0);
      last = &o;
    }
    const double ours_ms = Median(ours), theirs_ms = Median(theirs);
    const double ratio = theirs_ms > 0 ? ours_ms / theirs_ms : 0.0;
    char target[32];
    if (last->max_ms > 0) {
      std::snprintf(target, sizeof target, "%s %.0f ms%s", ours_ms < last->max_ms ? "<" : ">=", last->max_ms,
                    ours_ms < last->max_ms ? " ok" : " !");
    } else {
      std::snprintf(target, sizeof target, "%s %.1f%s", ratio <= last->target ? "<=" : ">", last->target,
                    ratio <= last->target ? " ok" : " !");
    }
    char range[32];
    std::snprintf(range, sizeof range, "%.2f-%.2f", *std::min_element(ratios.begin(), ratios.end()),
                  *std::max_element(ratios.begin(), ratios.end()));
    std::printf("%-36s %10.1f %10.1f %7.2f %13s %7.2f %10s  %lld%s\n", name.c_str(), ours_ms, theirs_ms, ratio, range,
                Median(cpu), target, static_cast<long long>(last->rows),
                last->rows == last->their_rows ? "" : (" (sqlite " + std::to_string(last->their_rows) + ")").c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintOutcomes();
  return 0;
}
