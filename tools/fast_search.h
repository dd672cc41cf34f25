// The headless core of "High Speed Text Search...": the full-text index of
// a table (TABLE.IA beside it, built and searched by libFTS32.so) and the
// search that marks the records holding the keywords.
//
// libFTS32.so is loaded from the program folder at the first use; when it
// is missing the search is unavailable (with a message) and the program
// goes on.  The index is built over the physical records (deleted ones too,
// whatever the table's query and SET DELETED), each record's text being its
// raw bytes followed by its memo texts, so the index's record numbers are
// the table's.
#ifndef TABULIX_TOOLS_FAST_SEARCH_H_
#define TABULIX_TOOLS_FAST_SEARCH_H_

#include <cstdint>
#include <string>
#include <vector>

#include "shell/progress.h"
#include "tableaccess/zorvan_table.h"

namespace tools {

using tableaccess::TZorvanTable;

// The functions of libFTS32.so.
struct TFtsLibrary {
  int32_t (*Create)(const char*, int32_t, int32_t, int32_t, int32_t) = nullptr;
  int32_t (*Open)(const char*, int32_t, int32_t) = nullptr;
  int32_t (*Add)(int32_t, const char*) = nullptr;
  int32_t (*Set)(int32_t, const char*) = nullptr;
  int32_t (*NumRecs)(int32_t) = nullptr;
  int32_t (*NextRec)(int32_t) = nullptr;
  int32_t (*Verify)(int32_t, const char*, const char*, int32_t) = nullptr;
  int32_t (*Close)(int32_t) = nullptr;
  int32_t (*Discard)(int32_t) = nullptr;
};
// The library, loaded once (nullptr when it cannot be; `error` says why).
const TFtsLibrary* FtsLibrary(std::string* error = nullptr);
// The message shown when the library is missing.
std::string FtsMissingMessage();
// Where FtsLibrary looks ("" = the program folder's libFTS32.so); tests.
void SetFtsLibraryPath(const std::string& path);

// The index file of a table: `folder` (when given) + the table's file name,
// ".DBF" appended when the name does not end with it, then its last three
// characters replaced by "IA" (ORDERS.DBF gives ORDERS.IA).
std::string FastIndexFileName(const std::string& table_file, const std::string& folder = std::string());

// One index handle.
class TFts {
 public:
  TFts() = default;
  ~TFts() { Close(); }
  TFts(const TFts&) = delete;
  TFts& operator=(const TFts&) = delete;
  int32_t Handle() const { return handle_; }
  bool IsOpen() const { return handle_ > 0; }
  bool Open(const std::string& file);
  void Close();

 private:
  friend class TFastSearch;
  int32_t handle_ = 0;
};

struct TBuildResult {
  bool Ok = false;
  int32_t Added = 0;
  int32_t Failures = 0;        // records FtsAdd refused
  int32_t FirstFailedRecNo = 0;
  int32_t FirstError = 0;
  bool Cancelled = false;
  std::string Message;         // one message for the whole build
};

struct TSearchResult {
  bool Ok = false;
  bool NoKeys = false;         // "No Keys In Item FTS Index!"
  int32_t Hits = 0;
  int32_t Candidates = 0;
  double Seconds = 0;
  std::vector<int32_t> Records;  // the records that hold the keywords
  std::string Message;
};

class TFastSearch {
 public:
  // `table`: the table to search (open).
  explicit TFastSearch(TZorvanTable& table);
  std::string IndexFile();
  bool IndexExists();
  // True when the table file changed after the index was built.
  bool IndexOlderThanTable();
  // "Created on <date>", "High Speed Index not found." (and a warning when
  // the index is older than the table).
  std::string StatusText();
  // Opens an existing index (errors ignored: Begin stays enabled).
  bool OpenIndex();
  // Builds the index from scratch (replacing the old one when complete).
  TBuildResult Build(shell::Progress& progress);
  // Searches: candidates from the index, each verified against its record.
  // Empty keywords: every record (Hits = the record count).
  TSearchResult Search(const std::string& keywords, shell::Progress& progress);
  // Shows only the records found on the table (a query of exactly them);
  // empty keywords clear it.
  void ShowResults(const TSearchResult& result, bool all);
  TFts& Fts() { return fts_; }

 private:
  // The text of the current record as the index sees it.
  const std::string& RecordText();
  // Reads the records on threads of their own while this thread indexes
  // them; false when the table does not allow it (nothing done then).
  bool BuildInParallel(int32_t handle, int32_t count, shell::Progress& progress, TBuildResult& result);
  // Puts a finished build in place, or drops a failed one.
  TBuildResult FinishBuild(int32_t handle, const std::string& file, TBuildResult& result);

  TZorvanTable& table_;
  TFts fts_;
  std::string text_;
  std::vector<const tableaccess::TFieldInfo*> memo_infos_;
};

// "%5.2f seconds".
std::string SecondsText(double seconds);

}  // namespace tools

#endif  // TABULIX_TOOLS_FAST_SEARCH_H_
