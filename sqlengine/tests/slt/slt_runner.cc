// Runs sqllogictest scripts (the format of SQLite's public test corpus)
// through libZorvanSQL60.so, the way the SQL dataset drives it: each
// statement is prepared and run through the library's exports over a scratch
// data folder of its own.
//
// Each record ends as one of: pass, wrong (a different result, a statement
// that should fail but runs), refused (the library's message; its class is
// the message with names and numbers taken out), timeout (over the time limit
// per statement) or crash.  A query that answers otherwise after a refused
// INSERT, REPLACE, UPDATE or DELETE of a table it names counts as refused
// ("after a refused change of T"): its data is not SQLite's; after a change
// over the time limit, as timed out.  Every script
// runs in a child process: a crash or a statement over the time limit ends
// the child, is counted, and a new child takes up the script after that
// record (replaying the statements before it).
//
// What the runner changes in a script, because the dialect spells it
// otherwise (nothing else is changed):
//  - CREATE TABLE t(a INTEGER, b VARCHAR(30), c TEXT, d FLOAT, pk INTEGER
//    PRIMARY KEY, ...): the table's name is quoted, VARCHAR(n) becomes CHAR(n),
//    TEXT CHAR(kTextWidth), REAL and DOUBLE FLOAT, and the column constraints
//    (PRIMARY KEY, UNIQUE, NOT NULL) are left out: they only make SQLite
//    refuse rows the scripts never insert.
//  - CREATE [UNIQUE] INDEX i ON t (a DESC, b): the table's name is quoted and
//    the orders and UNIQUE are left out (an index only changes the speed;
//    a unique tag of a table hides rows with equal keys, where SQLite's
//    refuses them).  DROP INDEX i becomes DROP INDEX 't' i.
//  - DROP TABLE t: the name is quoted.
//  - INSERT INTO t VALUES (...) and INSERT INTO t SELECT ... get the table's
//    column list (INSERT INTO t (a, b, c) VALUES (...), INSERT INTO t (a, b,
//    c) (SELECT ...)); --inserts-as-written leaves them as they stand.
//
// Results are rendered as the corpus's own runner renders SQLite's: by the
// type letter of the query (I: the integer, T: the text, "(empty)" for an
// empty one, R: %.3f), NULL as "NULL", sorted by rowsort or valuesort, and
// compared value by value, or as "N values hashing to <MD5>" over the values
// each followed by a newline when there are more values than hash-threshold.
//
// Usage: slt_runner [--timeout SECONDS] [--details FILE] [--expect FILE]
//                   [--root FOLDER] PATH...
// PATH is a script or a folder (its *.test files, walked in name order).
// --expect lists records known to be refused, wrong or over the time limit
// ("<script>:<line> refused|wrong|timeout  # why"), script paths relative to
// --root; listed timeouts are not run.  With it the exit code is 1 when a
// record ends worse than listed (a crash, a timeout or wrong answer not
// listed as such, a refusal not listed).  A record whose answer differs only
// by the dialect's division rule (see RunChild) is counted as "division".
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../../../engine/tests/common/md5.h"
#include "dataset/field.h"
#include "tableaccess/sql_engine_binding.h"
#include "tableaccess/trv60_binding.h"
#include "tableaccess/zorvan_query.h"

namespace fs = std::filesystem;

namespace {

constexpr int kTextWidth = 60;

// ---- scripts ----------------------------------------------------------------

struct Record {
  int line = 0;                      // line of the statement or query keyword
  bool query = false;
  bool expect_error = false;         // statement error
  std::string types;                 // query: one letter per column
  std::string sort;                  // nosort, rowsort, valuesort
  std::string sql;
  std::vector<std::string> expected;  // result lines after ----
  bool has_expected = false;
  int hash_threshold = 8;            // in force for this record
  bool halt = false;                 // a halt record
};

std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  std::string w;
  while (in >> w) words.push_back(w);
  return words;
}

// The records of a script that apply to SQLite (skipif/onlyif decided).
std::vector<Record> ParseScript(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  std::vector<Record> records;
  int threshold = 8;  // the corpus runner's default
  size_t i = 0;
  auto blank = [&](size_t k) { return lines[k].find_first_not_of(" \t") == std::string::npos; };
  while (i < lines.size()) {
    if (blank(i) || lines[i][0] == '#') {
      ++i;
      continue;
    }
    bool skip = false;
    std::vector<std::string> words = Words(lines[i]);
    while (!words.empty() && (words[0] == "skipif" || words[0] == "onlyif")) {
      std::string db = words.size() > 1 ? words[1] : "";
      if (words[0] == "skipif" && db == "sqlite") skip = true;
      if (words[0] == "onlyif" && db != "sqlite") skip = true;
      ++i;
      words = i < lines.size() ? Words(lines[i]) : std::vector<std::string>{};
    }
    if (words.empty()) continue;
    Record r;
    r.line = static_cast<int>(i) + 1;
    size_t start = i;
    ++i;
    if (words[0] == "statement") {
      r.expect_error = words.size() > 1 && words[1] == "error";
      while (i < lines.size() && !blank(i)) r.sql += (r.sql.empty() ? "" : "\n") + lines[i++];
    } else if (words[0] == "query") {
      r.query = true;
      r.types = words.size() > 1 ? words[1] : "";
      r.sort = words.size() > 2 ? words[2] : "nosort";
      while (i < lines.size() && !blank(i) && lines[i] != "----") r.sql += (r.sql.empty() ? "" : "\n") + lines[i++];
      if (i < lines.size() && lines[i] == "----") {
        r.has_expected = true;
        ++i;
        while (i < lines.size() && !blank(i)) r.expected.push_back(lines[i++]);
      }
    } else if (words[0] == "hash-threshold") {
      if (!skip && words.size() > 1) threshold = std::atoi(words[1].c_str());
      continue;
    } else if (words[0] == "halt") {
      if (!skip) {
        r.halt = true;
        records.push_back(r);
      }
      continue;
    } else {
      // Unknown record kinds are passed over to the next blank line.
      while (i < lines.size() && !blank(i)) ++i;
      (void)start;
      continue;
    }
    r.hash_threshold = threshold;
    if (!skip) records.push_back(std::move(r));
  }
  return records;
}

// ---- the dialect's spellings -----------------------------------------------

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n;");
  return s.substr(b, e - b + 1);
}

// Splits at commas outside brackets.
std::vector<std::string> SplitTop(const std::string& s) {
  std::vector<std::string> parts;
  int depth = 0;
  std::string cur;
  for (char c : s) {
    if (c == '(') ++depth;
    if (c == ')') --depth;
    if (c == ',' && depth == 0) {
      parts.push_back(Trim(cur));
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!Trim(cur).empty()) parts.push_back(Trim(cur));
  return parts;
}

struct Dialect {
  bool spell_inserts = true;
  std::map<std::string, std::string> index_table;  // index name (upper) -> table
  std::map<std::string, std::string> columns;      // table name (upper) -> "a, b, c"

  // The statement in the dialect's spelling, or the statement itself.
  std::string Map(const std::string& sql) {
    static const std::regex create_table(R"(^\s*CREATE\s+TABLE\s+(\w+)\s*\(([\s\S]*)\)\s*;?\s*$)", std::regex::icase);
    static const std::regex create_index(R"(^\s*CREATE\s+(UNIQUE\s+)?INDEX\s+(\w+)\s+ON\s+(\w+)\s*\(([^)]*)\)\s*;?\s*$)",
                                         std::regex::icase);
    static const std::regex drop_table(R"(^\s*DROP\s+TABLE\s+(\w+)\s*;?\s*$)", std::regex::icase);
    static const std::regex drop_index(R"(^\s*DROP\s+INDEX\s+(\w+)\s*;?\s*$)", std::regex::icase);
    static const std::regex insert(R"(^\s*INSERT\s+INTO\s+(\w+)\s*(VALUES\s*\(|SELECT\b)([\s\S]*)$)", std::regex::icase);
    std::smatch m;
    if (spell_inserts && std::regex_match(sql, m, insert)) {
      auto it = columns.find(Upper(m[1].str()));
      if (it != columns.end()) {
        std::string head = Upper(m[2].str());
        if (head.rfind("VALUES", 0) == 0) return "INSERT INTO " + m[1].str() + " (" + it->second + ") VALUES (" + m[3].str();
        return "INSERT INTO " + m[1].str() + " (" + it->second + ") (SELECT" + m[3].str() + ")";
      }
    }
    if (std::regex_match(sql, m, create_table)) {
      std::string out = "CREATE TABLE '" + m[1].str() + "' (";
      std::string& names = columns[Upper(m[1].str())];
      names.clear();
      bool first = true;
      for (const std::string& def : SplitTop(m[2].str())) {
        std::vector<std::string> w = Words(def);
        if (w.empty()) continue;
        std::string head = Upper(w[0]);
        if (head == "UNIQUE" || head == "PRIMARY" || head == "CONSTRAINT" || head == "CHECK" || head == "FOREIGN") {
          continue;  // table constraints
        }
        std::string type = w.size() > 1 ? Upper(w[1]) : "TEXT";
        std::string mapped;
        static const std::regex varchar(R"(^(VAR)?CHAR(ACTER)?\((\d+)\)$)");
        std::smatch t;
        if (std::regex_match(type, t, varchar)) {
          mapped = "CHAR(" + t[3].str() + ")";
        } else if (type == "INTEGER" || type == "INT" || type == "BIGINT") {
          mapped = "INTEGER";
        } else if (type == "SMALLINT") {
          mapped = "SMALLINT";
        } else if (type == "FLOAT" || type == "REAL" || type == "DOUBLE") {
          mapped = "FLOAT";
        } else if (type.rfind("TEXT", 0) == 0 || type.rfind("VARCHAR", 0) == 0) {
          mapped = "CHAR(" + std::to_string(kTextWidth) + ")";
        } else {
          mapped = type;  // left for the library to judge
        }
        out += (first ? "" : ", ") + w[0] + " " + mapped;
        names += (first ? "" : ", ") + w[0];
        first = false;
      }
      return out + ")";
    }
    if (std::regex_match(sql, m, create_index)) {
      std::string cols;
      for (const std::string& c : SplitTop(m[4].str())) {
        std::vector<std::string> w = Words(c);
        if (w.empty()) continue;
        cols += (cols.empty() ? "" : ", ") + w[0];
      }
      index_table[Upper(m[2].str())] = m[3].str();
      return "CREATE INDEX " + m[2].str() + " ON '" + m[3].str() + "' (" + cols + ")";
    }
    if (std::regex_match(sql, m, drop_table)) return "DROP TABLE '" + m[1].str() + "'";
    if (std::regex_match(sql, m, drop_index)) {
      auto it = index_table.find(Upper(m[1].str()));
      if (it != index_table.end()) return "DROP INDEX '" + it->second + "' " + m[1].str();
    }
    return sql;
  }
};

bool IsSelect(const std::string& sql) {
  std::string head = Upper(Trim(sql).substr(0, 8));
  return head.rfind("SELECT", 0) == 0 || head.rfind("WITH", 0) == 0 || head.rfind("(", 0) == 0 ||
         head.rfind("VALUES", 0) == 0;
}

// The table a statement changes (INSERT, REPLACE, UPDATE, DELETE), in upper
// case; empty for any other statement.
std::string ChangedTable(const std::string& sql) {
  static const std::regex kChange(
      R"(^\s*(?:(?:INSERT|REPLACE)\b[^(]*?\bINTO|UPDATE(?:\s+OR\s+\w+)?|DELETE\s+FROM)\s+["`\[]?(\w+))",
      std::regex::icase);
  std::smatch m;
  return std::regex_search(sql, m, kChange) ? Upper(m[1].str()) : std::string();
}

// True when `sql` names `table` as a word of its own.
bool NamesTable(const std::string& sql, const std::string& table) {
  const std::string text = Upper(sql);
  for (size_t at = text.find(table); at != std::string::npos; at = text.find(table, at + 1)) {
    auto word = [&](size_t i) { return std::isalnum(static_cast<unsigned char>(text[i])) != 0 || text[i] == '_'; };
    if ((at == 0 || !word(at - 1)) && (at + table.size() >= text.size() || !word(at + table.size()))) return true;
  }
  return false;
}

// ---- results ------------------------------------------------------------------

// A text's leading number, as SQLite converts a text to a number.
double TextNumber(const std::string& s) {
  const char* p = s.c_str();
  while (*p == ' ') ++p;
  char* end = nullptr;
  double v = std::strtod(p, &end);
  return end == p ? 0 : v;
}

std::string FormatInteger(double v) {
  if (std::isnan(v)) return "0";
  long long i = v >= 9.2e18 ? INT64_MAX : v <= -9.2e18 ? INT64_MIN : static_cast<long long>(v);
  return std::to_string(static_cast<int>(static_cast<int32_t>(i)));
}

std::string FormatReal(double v) {
  char buffer[400];
  std::snprintf(buffer, sizeof buffer, "%.3f", v);
  return buffer;
}

bool IsNumeric(db::TFieldType t) {
  return t == db::ftSmallint || t == db::ftInteger || t == db::ftWord || t == db::ftFloat || t == db::ftCurrency ||
         t == db::ftLargeint || t == db::ftAutoInc || t == db::ftBoolean;
}

std::string Render(db::TField* f, char type) {
  if (f->IsNull()) return "NULL";
  db::TFieldType t = f->DataType();
  if (IsNumeric(t)) {
    double v = t == db::ftBoolean ? (f->AsBoolean() ? 1 : 0) : f->AsFloat();
    if (type == 'I') return FormatInteger(v);
    if (type == 'R') return FormatReal(v);
    std::string s = f->AsString();
    if (s.empty()) return "(empty)";
    return s;
  }
  std::string s = f->AsString();
  while (!s.empty() && s.back() == ' ') s.pop_back();
  if (type == 'I') return FormatInteger(TextNumber(s));
  if (type == 'R') return FormatReal(TextNumber(s));
  if (s.empty()) return "(empty)";
  for (char& c : s) {
    if (c < ' ' || c > '~') c = '@';
  }
  return s;
}

// The class of a refusal: the message without quoted names, numbers and
// what follows a colon (names, positions).
std::string MessageClass(std::string msg) {
  for (char& c : msg) {
    if (c == '\r' || c == '\n' || c == '\t') c = ' ';
  }
  static const std::regex quoted(R"('[^']*'|"[^"]*")");
  msg = std::regex_replace(msg, quoted, "'?'");
  static const std::regex number(R"(\b\d+(\.\d+)?\b)");
  msg = std::regex_replace(msg, number, "N");
  static const std::regex named(R"(\b(Field|Table|Function|Column|Alias|Index|table|field|column|alias) \S+)");
  msg = std::regex_replace(msg, named, "$1 ?");
  static const std::regex position(R"(( at | near |: line ).*$)");
  msg = std::regex_replace(msg, position, "");
  if (msg.size() > 90) msg.resize(90);
  return msg;
}

// ---- the child: runs one script -------------------------------------------

// Writes one line to the parent.
void Say(int fd, const std::string& text) {
  std::string line = text + "\n";
  const char* p = line.data();
  size_t left = line.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n <= 0) {
      if (errno == EINTR) continue;
      _exit(3);
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
}

std::string OneLine(std::string s) {
  for (char& c : s) {
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  }
  return s;
}

// Runs the records of `script` in a fresh data folder; the records up to
// `resume_after` only as statements (their outcome was reported before),
// those in `skip` not at all.  Reports "B <line>" before and "E <line>
// <status>\t<class>\t<detail>" after each record.
// Every `/` outside string literals as DIV.
std::string WithDiv(const std::string& sql) {
  std::string out;
  bool quoted = false;
  for (char c : sql) {
    if (c == '\'') quoted = !quoted;
    if (c == '/' && !quoted) out += " DIV ";
    else out += c;
  }
  return out;
}

// Runs a query record's statement; "pass" or "wrong" (with `detail`).
std::string RunQuery(tableaccess::TZorvanQuery& q, const Record& r, const std::string& sql, std::string& detail) {
  q.Close();
  q.SetSQLText(sql);
  q.Open();
  std::vector<std::vector<std::string>> rows;
  int columns = q.FieldCount();
  if (columns != static_cast<int>(r.types.size())) {
    q.Close();
    detail = std::to_string(columns) + " columns for " + std::to_string(r.types.size());
    return "wrong";
  }
  for (q.First(); !q.Eof(); q.Next()) {
    std::vector<std::string> row;
    for (int c = 0; c < columns; ++c) row.push_back(Render(q.Fields()[c], r.types[c]));
    rows.push_back(std::move(row));
  }
  q.Close();
  if (r.sort == "rowsort") std::sort(rows.begin(), rows.end());
  std::vector<std::string> values;
  for (auto& row : rows) {
    for (auto& v : row) values.push_back(std::move(v));
  }
  if (r.sort == "valuesort") std::sort(values.begin(), values.end());
  if (!r.has_expected) return "pass";
  bool hashed = r.hash_threshold > 0 && static_cast<int>(values.size()) > r.hash_threshold;
  std::vector<std::string> got;
  if (hashed) {
    std::string all;
    for (const auto& v : values) all += v + "\n";
    got.push_back(std::to_string(values.size()) + " values hashing to " + trv::testing::Md5Hex(all));
  } else {
    got = values;
  }
  if (got == r.expected) return "pass";
  size_t k = 0;
  while (k < got.size() && k < r.expected.size() && got[k] == r.expected[k]) ++k;
  detail = "value " + std::to_string(k + 1) + ": got [" + (k < got.size() ? got[k] : "") + "] expected [" +
           (k < r.expected.size() ? r.expected[k] : "") + "] (" + std::to_string(got.size()) + " for " +
           std::to_string(r.expected.size()) + ")";
  return "wrong";
}

bool g_spell_inserts = true;

int RunChild(const std::string& script, int resume_after, const std::set<int>& skip, int fd) {
  fs::path folder = fs::temp_directory_path() / ("tabulix-slt-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  std::string data = folder.string() + "/";
  tableaccess::SetSqlLibraryPath(std::string(TABULIX_PROGRAM_DIR) + "/libZorvanSQL60.so");
  if (!tableaccess::EnsureEngineLoaded()) {
    Say(fd, "X engine not loaded");
    return 2;
  }
  Dialect dialect;
  dialect.spell_inserts = g_spell_inserts;
  std::vector<Record> records = ParseScript(script);
  // Tables a refused change left otherwise than SQLite has them: a query of
  // one of them that answers otherwise counts as refused (a knock-on of that
  // refusal, not a wrong answer of its own).
  std::set<std::string> refused_changes, timed_out_changes;
  for (const Record& r : records) {
    if (r.halt) break;
    if (skip.count(r.line) != 0) {
      if (!r.query && !ChangedTable(r.sql).empty()) timed_out_changes.insert(ChangedTable(r.sql));
      continue;
    }
    bool replay = r.line <= resume_after;
    if (replay && r.query) continue;
    if (!replay) Say(fd, "B " + std::to_string(r.line));
    std::string status = "pass", klass, detail;
    tableaccess::TZorvanQuery q;
    q.SetDatabaseName(data);
    q.SetTableType(tableaccess::ttTQFOX);
    try {
      if (!r.query) {
        std::string sql = dialect.Map(r.sql);
        q.SetSQLText(sql);
        if (IsSelect(sql)) {
          q.Open();
          q.Close();
        } else {
          q.ExecSQL();
        }
        if (r.expect_error) {
          status = "wrong";
          detail = "runs where SQLite refuses it";
        }
      } else {
        status = RunQuery(q, r, r.sql, detail);
        // SQLite divides two integers to an integer; the dialect's `/` gives
        // the real quotient and DIV the integer one.  A wrong answer that
        // DIV in place of every `/` turns right is that rule, not a fault.
        if (status == "wrong" && r.sql.find('/') != std::string::npos) {
          std::string ignored;
          try {
            if (RunQuery(q, r, WithDiv(r.sql), ignored) == "pass") status = "division";
          } catch (const std::exception&) {
          }
        }
      }
    } catch (const std::exception& e) {
      if (r.expect_error) {
        status = "pass";
      } else {
        status = "refused";
        klass = MessageClass(e.what());
        detail = e.what();
        if (!r.query && !ChangedTable(r.sql).empty()) refused_changes.insert(ChangedTable(r.sql));
      }
    }
    if (status == "wrong" && r.query) {
      for (const std::string& table : refused_changes) {
        if (!NamesTable(r.sql, table)) continue;
        status = "refused";
        klass = "after a refused change of " + table;
        break;
      }
      for (const std::string& table : timed_out_changes) {
        if (status != "wrong" || !NamesTable(r.sql, table)) continue;
        status = "timeout";
        klass = "after a timed-out change of " + table;
      }
    }
    if (!replay) Say(fd, "E " + std::to_string(r.line) + " " + status + "\t" + klass + "\t" + OneLine(detail));
  }
  Say(fd, "D");
  std::error_code ec;
  fs::remove_all(folder, ec);
  return 0;
}

// ---- the parent: children, time limits, totals --------------------------------

struct Outcome {
  std::string file;
  int line;
  std::string status;
  std::string klass;
  std::string detail;
};

struct Totals {
  long pass = 0, division = 0, wrong = 0, refused = 0, timeout = 0, crash = 0;
  long All() const { return pass + division + wrong + refused + timeout + crash; }
  void Add(const std::string& s) {
    if (s == "pass") ++pass;
    else if (s == "division") ++division;
    else if (s == "wrong") ++wrong;
    else if (s == "refused") ++refused;
    else if (s == "timeout") ++timeout;
    else ++crash;
  }
};

// Runs one script in children until it is done; every record's outcome.
// Records in `known_timeouts` are not run: they are counted as timed out.
std::vector<Outcome> RunScript(const std::string& script, const std::string& name, int timeout_seconds,
                               const std::set<int>& known_timeouts) {
  std::vector<Outcome> outcomes;
  int resume_after = 0;
  std::set<int> skip = known_timeouts;
  for (int line : known_timeouts) outcomes.push_back({name, line, "timeout", "", "listed, not run"});
  for (;;) {
    int fds[2];
    if (::pipe(fds) != 0) {
      std::perror("pipe");
      std::exit(2);
    }
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
      ::close(fds[0]);
      int rc = 2;
      try {
        rc = RunChild(script, resume_after, skip, fds[1]);
      } catch (const std::exception& e) {
        Say(fds[1], std::string("X ") + OneLine(e.what()));
      }
      ::close(fds[1]);
      _exit(rc);
    }
    ::close(fds[1]);
    std::string buffer;
    int current = 0;  // line of the record under way
    bool done = false, timed_out = false;
    auto last = std::chrono::steady_clock::now();
    for (;;) {
      struct pollfd p = {fds[0], POLLIN, 0};
      int n = ::poll(&p, 1, 500);
      if (n > 0) {
        char chunk[65536];
        ssize_t got = ::read(fds[0], chunk, sizeof chunk);
        if (got <= 0) break;
        buffer.append(chunk, static_cast<size_t>(got));
        size_t nl;
        while ((nl = buffer.find('\n')) != std::string::npos) {
          std::string line = buffer.substr(0, nl);
          buffer.erase(0, nl + 1);
          if (line[0] == 'B') {
            current = std::atoi(line.c_str() + 2);
            last = std::chrono::steady_clock::now();
          } else if (line[0] == 'E') {
            size_t sp = line.find(' ', 2);
            size_t t1 = line.find('\t');
            size_t t2 = line.find('\t', t1 + 1);
            Outcome o{name, std::atoi(line.c_str() + 2), line.substr(sp + 1, t1 - sp - 1),
                      line.substr(t1 + 1, t2 - t1 - 1), line.substr(t2 + 1)};
            outcomes.push_back(o);
            resume_after = o.line;
            current = 0;
          } else if (line[0] == 'D') {
            done = true;
          } else if (line[0] == 'X') {
            std::cerr << name << ": " << line.substr(2) << "\n";
          }
        }
      } else if (n < 0 && errno != EINTR) {
        break;
      }
      if (current != 0 && std::chrono::steady_clock::now() - last > std::chrono::seconds(timeout_seconds)) {
        ::kill(pid, SIGKILL);
        timed_out = true;
        break;
      }
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child that was stopped could not remove its data folder.
    std::error_code ec;
    fs::remove_all(fs::temp_directory_path() / ("tabulix-slt-" + std::to_string(pid)), ec);
    if (done) break;
    if (current == 0) {
      // The child ended between records (or before the first): nothing to
      // blame on one record; stop rather than loop.
      std::cerr << name << ": the runner's child ended outside a record\n";
      break;
    }
    std::string why = timed_out ? "timeout" : "crash";
    std::string detail = timed_out ? "over " + std::to_string(timeout_seconds) + " s"
                         : WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                               : "exit " + std::to_string(WEXITSTATUS(status));
    outcomes.push_back({name, current, why, "", detail});
    skip.insert(current);
    resume_after = current;
  }
  return outcomes;
}

void Scripts(const fs::path& path, std::vector<fs::path>& out) {
  if (fs::is_directory(path)) {
    std::vector<fs::path> found;
    for (const auto& e : fs::recursive_directory_iterator(path)) {
      if (e.is_regular_file() && e.path().extension() == ".test") found.push_back(e.path());
    }
    std::sort(found.begin(), found.end());
    out.insert(out.end(), found.begin(), found.end());
  } else {
    out.push_back(path);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int timeout_seconds = 20;
  std::string details_path, expect_path, root;
  std::vector<fs::path> scripts;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--timeout" && i + 1 < argc) timeout_seconds = std::atoi(argv[++i]);
    else if (a == "--details" && i + 1 < argc) details_path = argv[++i];
    else if (a == "--expect" && i + 1 < argc) expect_path = argv[++i];
    else if (a == "--root" && i + 1 < argc) root = argv[++i];
    else if (a == "--inserts-as-written") g_spell_inserts = false;
    else Scripts(a, scripts);
  }
  if (scripts.empty()) {
    std::cerr << "usage: slt_runner [--timeout S] [--details FILE] [--expect FILE] [--root FOLDER] PATH...\n";
    return 2;
  }
  std::map<std::string, std::string> expected;  // "<script>:<line>" -> refused | wrong
  if (!expect_path.empty()) {
    std::ifstream in(expect_path);
    std::string line;
    while (std::getline(in, line)) {
      std::vector<std::string> w = Words(line.substr(0, line.find('#')));
      if (w.size() >= 2) expected[w[0]] = w[1];
    }
  }
  std::ofstream details;
  if (!details_path.empty()) details.open(details_path);
  std::map<std::string, Totals> folders;
  Totals all;
  std::map<std::string, long> classes;
  int unexpected = 0;
  long listed_now_pass = 0;
  for (const fs::path& script : scripts) {
    std::string name = root.empty() ? script.string() : fs::relative(script, root).string();
    auto t0 = std::chrono::steady_clock::now();
    std::set<int> known_timeouts;
    for (const auto& [key, what] : expected) {
      if (what == "timeout" && key.rfind(name + ":", 0) == 0) known_timeouts.insert(std::atoi(key.c_str() + name.size() + 1));
    }
    std::vector<Outcome> outcomes = RunScript(script.string(), name, timeout_seconds, known_timeouts);
    Totals file;
    for (const Outcome& o : outcomes) {
      file.Add(o.status);
      all.Add(o.status);
      folders[fs::path(name).parent_path().string()].Add(o.status);
      std::string key = name + ":" + std::to_string(o.line);
      if (o.status == "refused") ++classes[o.klass];
      if (o.status != "pass" && details.is_open()) {
        details << key << "\t" << o.status << "\t" << o.klass << "\t" << o.detail << "\n";
      }
      if (!expect_path.empty()) {
        auto it = expected.find(key);
        std::string listed = it == expected.end() ? "" : it->second;
        bool ok = o.status == "pass" || o.status == "division" || (o.status == "refused" && (listed == "refused" || listed == "wrong")) ||
                  (o.status == "wrong" && listed == "wrong") || (o.status == "timeout" && listed == "timeout");
        if (!ok) {
          ++unexpected;
          std::cout << "UNEXPECTED " << key << " " << o.status << ": " << o.klass << " " << o.detail << "\n";
        }
        if (o.status == "pass" && !listed.empty()) ++listed_now_pass;
      }
    }
    if (details.is_open()) details.flush();
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%-60s %7ld records %7ld pass %5ld division %5ld wrong %6ld refused %3ld timeout %3ld crash %7.1f s\n",
                name.c_str(), file.All(), file.pass, file.division, file.wrong, file.refused, file.timeout, file.crash,
                secs);
    std::fflush(stdout);
  }
  std::printf("\nper folder:\n");
  for (const auto& [folder, t] : folders) {
    std::printf("%-40s %8ld records %8ld pass (%5.1f%%) %6ld division %6ld wrong %7ld refused %4ld timeout %3ld crash\n",
                folder.empty() ? "." : folder.c_str(), t.All(), t.pass, t.All() ? 100.0 * t.pass / t.All() : 0.0,
                t.division, t.wrong, t.refused, t.timeout, t.crash);
  }
  std::printf("%-40s %8ld records %8ld pass (%5.1f%%) %6ld division %6ld wrong %7ld refused %4ld timeout %3ld crash\n",
              "all", all.All(), all.pass, all.All() ? 100.0 * all.pass / all.All() : 0.0, all.division, all.wrong,
              all.refused, all.timeout, all.crash);
  std::vector<std::pair<long, std::string>> by_count;
  for (const auto& [k, n] : classes) by_count.push_back({n, k});
  std::sort(by_count.rbegin(), by_count.rend());
  std::printf("\nrefusals by message:\n");
  for (const auto& [n, k] : by_count) std::printf("%8ld  %s\n", n, k.c_str());
  if (!expect_path.empty()) {
    std::printf("\n%d records ended worse than listed; %ld listed records pass now (the list can shrink)\n",
                unexpected, listed_now_pass);
    return unexpected == 0 ? 0 : 1;
  }
  return 0;
}
