// libFTS32.so over SQLite's FTS5: one SQLite database per index file with a
// contentless FTS5 table whose row ids are the record numbers.  The words are
// found and folded here (fts_words.h), so the index and FtsVerify agree on
// what a word is; FTS5 stores the folded words with detail=none (no
// positions: a search asks only which records hold a word).
#include "fts32.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fts_words.h"

namespace {

// Written as the 'version' row of fts_meta when an index is created; FtsOpen checks only the
// 'format' and 'complete' rows, not this number.
constexpr int kFormatVersion = 1;

// State behind one handle: either a build (building true, insert prepared, both paths set) or an
// index opened for searching. Destruction finalizes the statement before closing the database, so
// dropping an Index releases its SQLite resources in the order SQLite needs.
struct Index {
  sqlite3* db = nullptr;
  sqlite3_stmt* insert = nullptr;
  bool building = false;
  std::string final_path;  // building: the name the index gets at close
  std::string work_path;   // building: the temporary file
  // The count of successful inserts. FtsAdd numbers the next record added + 1, and FtsClose stores
  // this count as the 'records' row.
  int32_t added = 0;
  // Set by a failed insert. FtsClose then rolls back and removes the temporary file, so one lost
  // record makes the whole build fail.
  bool failed = false;
  // Row ids from the last FtsSet, ascending because of its ORDER BY rowid. next is the position
  // FtsNextRec hands out next.
  std::vector<int32_t> hits;
  size_t next = 0;

  ~Index() {
    if (insert) sqlite3_finalize(insert);
    if (db) sqlite3_close(db);
  }
};

// Guards only g_handles. Find hands out a raw pointer that callers use after the lock is released,
// which relies on the header's rule that one handle is used by one thread at a time.
std::mutex g_mutex;
// Closing a handle leaves a null slot that Register reuses. For example, with handles 1 and 2 open
// and 1 closed, the next create or open gets 1 again.
std::vector<std::unique_ptr<Index>> g_handles;  // handle h is g_handles[h - 1]

// The caller must hold g_mutex. Zero, negative numbers, numbers past the end and closed (null)
// slots all give nullptr, which the API reports as FTS_ERR_BAD_HANDLE.
Index* Find(int32_t handle) {
  if (handle < 1 || static_cast<size_t>(handle) > g_handles.size()) return nullptr;
  return g_handles[handle - 1].get();
}

// The caller must hold g_mutex. The lowest empty slot is filled before the vector grows, and the
// handle is slot index + 1, so it is never 0.
int32_t Register(std::unique_ptr<Index> index) {
  for (size_t i = 0; i < g_handles.size(); ++i) {
    if (!g_handles[i]) {
      g_handles[i] = std::move(index);
      return static_cast<int32_t>(i + 1);
    }
  }
  g_handles.push_back(std::move(index));
  return static_cast<int32_t>(g_handles.size());
}

// Runs a string of ;-separated statements. The first error stops the rest and gives false; no
// error message is kept.
bool Exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

// strlen counts bytes, so the 255 limit applies to the encoded name.
bool ValidName(const char* file) { return file != nullptr && file[0] != '\0' && std::strlen(file) <= 255; }

// The FTS5 query for the keywords: every word as a prefix, all required.
std::string MatchQuery(const std::vector<std::string>& words) {
  std::string q;
  for (const std::string& w : words) {
    if (!q.empty()) q += " AND ";
    q += '"' + w + "\"*";  // folded words hold only [a-z0-9]
  }
  return q;
}

}  // namespace

extern "C" {

int32_t FtsCreate(const char* file, int32_t max_word, int32_t a, int32_t b, int32_t c) {
  if (!ValidName(file)) return FTS_ERR_ARGUMENT;
  auto index = std::make_unique<Index>();
  index->building = true;
  index->final_path = file;
  index->work_path = std::string(file) + ".tmp" + std::to_string(getpid());
  std::remove(index->work_path.c_str());
  if (sqlite3_open_v2(index->work_path.c_str(), &index->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK) {
    std::remove(index->work_path.c_str());
    return FTS_ERR_CREATE;
  }
  // The file is a private temporary until FtsClose renames it: no journal.
  const std::string setup =
      "PRAGMA page_size=8192; PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA cache_size=-131072;"
      "CREATE TABLE fts_meta(key TEXT PRIMARY KEY, value);"
      "INSERT INTO fts_meta VALUES('format','tabulix-fts'),('version'," +
      std::to_string(kFormatVersion) + "),('options','" + std::to_string(max_word) + "," + std::to_string(a) + "," +
      std::to_string(b) + "," + std::to_string(c) + "'),('records',0),('complete',0);" +
      "CREATE VIRTUAL TABLE fts_words USING fts5(words, content='', detail=none, tokenize='ascii');"
      "INSERT INTO fts_words(fts_words, rank) VALUES('pgsz', 4000);"
      "INSERT INTO fts_words(fts_words, rank) VALUES('automerge', 8);"
      "BEGIN;";
  // The setup leaves 'complete' at 0, so FtsOpen refuses the file until FtsClose marks it. The
  // ascii tokenizer is enough because AppendFoldedWords already gives blank-separated lowercase
  // ASCII words. The trailing BEGIN opens the single transaction that FtsClose ends.
  if (!Exec(index->db, setup.c_str()) ||
      sqlite3_prepare_v2(index->db, "INSERT INTO fts_words(rowid, words) VALUES(?, ?)", -1, &index->insert, nullptr) !=
          SQLITE_OK) {
    // The path is copied because reset destroys the Index that owns it. Destruction closes the
    // database before the file is removed.
    const std::string work = index->work_path;
    index.reset();
    std::remove(work.c_str());
    return FTS_ERR_CREATE;
  }
  std::lock_guard<std::mutex> lock(g_mutex);
  return Register(std::move(index));
}

// max_word and mode are not read. stat makes sure the name is an existing regular file before
// SQLite opens it read-only.
int32_t FtsOpen(const char* file, int32_t max_word, int32_t mode) {
  if (!ValidName(file)) return FTS_ERR_ARGUMENT;
  struct stat st;
  if (stat(file, &st) != 0 || !S_ISREG(st.st_mode)) return FTS_ERR_OPEN;
  auto index = std::make_unique<Index>();
  if (sqlite3_open_v2(file, &index->db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return FTS_ERR_OPEN;
  // Only a complete index of our format is opened.
  sqlite3_stmt* st_meta = nullptr;
  // The query returns two rows ordered by key, so values[0] is the 'complete' value and values[1]
  // is the 'format' value. A non-index file fails to prepare or returns the wrong rows. An
  // unfinished build still has complete = 0. Both cases give FTS_ERR_OPEN.
  bool ok = sqlite3_prepare_v2(index->db, "SELECT value FROM fts_meta WHERE key='format' OR key='complete' ORDER BY key",
                               -1, &st_meta, nullptr) == SQLITE_OK;
  std::vector<std::string> values;
  while (ok && sqlite3_step(st_meta) == SQLITE_ROW) {
    const unsigned char* v = sqlite3_column_text(st_meta, 0);
    // A NULL value becomes "", which can never equal the expected strings.
    values.push_back(v ? reinterpret_cast<const char*>(v) : "");
  }
  sqlite3_finalize(st_meta);
  // ORDER BY key: 'complete' before 'format'.
  if (!ok || values.size() != 2 || values[0] != "1" || values[1] != "tabulix-fts") return FTS_ERR_OPEN;
  std::lock_guard<std::mutex> lock(g_mutex);
  return Register(std::move(index));
}

int32_t FtsAdd(int32_t handle, const char* record) {
  Index* index;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    index = Find(handle);
  }
  if (index == nullptr) return FTS_ERR_BAD_HANDLE;
  // An index opened for searching has no prepared insert, so adding is refused before the
  // statement is touched.
  if (!index->building) return FTS_ERR_READ_ONLY;
  if (record == nullptr) return FTS_ERR_ARGUMENT;
  // Numbers follow successful adds only. A failed insert does not advance added, and failed stops
  // FtsClose from completing the file.
  const int32_t number = index->added + 1;
  std::string words;
  fts::AppendFoldedWords(record, std::strlen(record), &words);
  sqlite3_bind_int64(index->insert, 1, number);
  // SQLITE_STATIC means SQLite reads words in place; the step that uses it runs while words is
  // still alive.
  sqlite3_bind_text(index->insert, 2, words.data(), static_cast<int>(words.size()), SQLITE_STATIC);
  const int rc = sqlite3_step(index->insert);
  // The reset readies the statement for the next record, whatever the step returned.
  sqlite3_reset(index->insert);
  if (rc != SQLITE_DONE) {
    index->failed = true;
    return FTS_ERR_WRITE;
  }
  index->added = number;
  return number;
}

int32_t FtsSet(int32_t handle, const char* keywords) {
  Index* index;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    index = Find(handle);
  }
  if (index == nullptr) return FTS_ERR_BAD_HANDLE;
  // Results are cleared first, so after any return, errors included, FtsNumRecs and FtsNextRec
  // reflect only this call.
  index->hits.clear();
  index->next = 0;
  // Null or empty keywords give 0 with no hits. Text made only of separators, such as " ,;- ",
  // gives FTS_ERR_NO_KEYS.
  if (keywords == nullptr || keywords[0] == '\0') return 0;
  std::vector<std::string> words = fts::FoldedWords(keywords, std::strlen(keywords));
  if (words.empty()) return FTS_ERR_NO_KEYS;
  const std::string query = MatchQuery(words);
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(index->db, "SELECT rowid FROM fts_words WHERE fts_words MATCH ? ORDER BY rowid", -1, &st,
                         nullptr) != SQLITE_OK)
    return FTS_ERR_SEARCH;
  // SQLITE_TRANSIENT makes SQLite take its own copy of the query text.
  sqlite3_bind_text(st, 1, query.c_str(), -1, SQLITE_TRANSIENT);
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) index->hits.push_back(static_cast<int32_t>(sqlite3_column_int64(st, 0)));
  sqlite3_finalize(st);
  // A step error can stop the loop part-way, so the partial list is cleared rather than delivered.
  if (rc != SQLITE_DONE) {
    index->hits.clear();
    return FTS_ERR_SEARCH;
  }
  return 1;
}

int32_t FtsNumRecs(int32_t handle) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Index* index = Find(handle);
  // Counts all hits, whether or not FtsNextRec has already handed some out.
  return index ? static_cast<int32_t>(index->hits.size()) : FTS_ERR_BAD_HANDLE;
}

int32_t FtsNextRec(int32_t handle) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Index* index = Find(handle);
  if (index == nullptr) return FTS_ERR_BAD_HANDLE;
  // Record numbers start at 1, so 0 can only mean the list is used up.
  return index->next < index->hits.size() ? index->hits[index->next++] : 0;
}

// The handle is only checked for being open, and mode is not read. The answer depends on the two
// texts alone, through HoldsAllKeywords.
int32_t FtsVerify(int32_t handle, const char* record, const char* keywords, int32_t mode) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (Find(handle) == nullptr) return FTS_ERR_BAD_HANDLE;
  }
  if (record == nullptr || keywords == nullptr) return FTS_ERR_ARGUMENT;
  return fts::HoldsAllKeywords(record, std::strlen(record), keywords, std::strlen(keywords)) ? 1 : 0;
}

int32_t FtsClose(int32_t handle) {
  std::unique_ptr<Index> index;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (Find(handle) == nullptr) return FTS_ERR_BAD_HANDLE;
    // The slot is emptied under the lock, so the handle is free for reuse before the slow
    // completion runs. An opened index is simply closed when index goes out of scope.
    index = std::move(g_handles[handle - 1]);
  }
  if (!index->building) return 0;
  bool ok = !index->failed;
  // sqlite3_close returns an error while statements remain unfinalized, so the insert must be
  // finalized before the close below.
  sqlite3_finalize(index->insert);
  index->insert = nullptr;
  if (ok) {
    // The record count, complete=1 and the FTS5 'optimize' merge commit in the same transaction as
    // the words, so the file is marked complete only if everything commits.
    const std::string finish = "UPDATE fts_meta SET value=" + std::to_string(index->added) +
                               " WHERE key='records'; UPDATE fts_meta SET value=1 WHERE key='complete';"
                               "INSERT INTO fts_words(fts_words) VALUES('optimize'); COMMIT;";
    ok = Exec(index->db, finish.c_str());
  } else {
    Exec(index->db, "ROLLBACK;");
  }
  // The database is closed before the rename so all its writes are in the file. A failed close
  // also fails the build.
  ok = sqlite3_close(index->db) == SQLITE_OK && ok;
  index->db = nullptr;
  if (ok) {
    // The finished file goes to disk before it takes the index's name.
    FILE* f = std::fopen(index->work_path.c_str(), "rb+");
    // With synchronous=OFF, SQLite never syncs the file, so this fsync is what puts the data on
    // disk before the rename.
    ok = f != nullptr && fflush(f) == 0 && fsync(fileno(f)) == 0;
    if (f) std::fclose(f);
  }
  // The temporary sits beside the target, so the POSIX rename replaces any old index in one step.
  // On any failure the temporary is removed and the old file is left untouched.
  if (ok) ok = std::rename(index->work_path.c_str(), index->final_path.c_str()) == 0;
  if (!ok) std::remove(index->work_path.c_str());
  return ok ? 0 : FTS_ERR_WRITE;
}

int32_t FtsDiscard(int32_t handle) {
  std::unique_ptr<Index> index;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (Find(handle) == nullptr) return FTS_ERR_BAD_HANDLE;
    index = std::move(g_handles[handle - 1]);
  }
  // The path is copied before reset. Destroying the Index closes the database, which rolls back
  // the open build transaction, before its file is removed. An opened index removes nothing.
  const std::string work = index->building ? index->work_path : std::string();
  index.reset();
  if (!work.empty()) std::remove(work.c_str());
  return 0;
}

}  // extern "C"
