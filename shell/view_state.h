// The view-state table System.dbf: for every table the main window has
// shown, how the user left it (record, order, search text, page, fixed
// columns and the four arrays of view_arrays.h).  One record per table, keyed
// by the table's full path as the file system names it (symbolic links
// resolved; on Linux two paths that differ only in case are two tables).
//
// The table lives in the program folder (settings::ProgramDataFolder()); it
// is a FoxPro table with an FPT memo file and a CDX tag FULLPATH, opened
// shared so that several running programs use it together (the last to save
// a table's record wins).
#ifndef TABULIX_SHELL_VIEW_STATE_H_
#define TABULIX_SHELL_VIEW_STATE_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "shell/view_arrays.h"
#include "tableaccess/table_info.h"

namespace shell {

inline constexpr char kViewStateTableName[] = "System.dbf";
inline constexpr char kViewStateTag[] = "FULLPATH";
// Index keys of a compound index hold at most 240 characters: the tag
// FULLPATH indexes the first 240 characters of the path, and a look-up
// compares the whole path among the records that share them.
inline constexpr std::size_t kViewStateKeyWidth = 240;
inline constexpr char kViewStateTagKey[] = "LEFT(FULLPATH,240)";
// The longest path the FULLPATH field holds.
inline constexpr std::size_t kViewStatePathWidth = 254;

// One record of the view-state table.  The memo fields are kept as their
// stored bytes; empty means the memo is empty.
struct TViewState {
  std::string FullPath;
  int32_t TableType = 0;   // 1 Clipper, 2 FoxPro, 3 Quenta, 0 unknown
  int32_t IndexOrd = 0;    // order number when saved (informative)
  std::string IndexName;   // active index tag when saved
  int32_t RecNo = 0;
  std::string Find;        // the incremental-search text
  bool FindCaps = false;   // its CAPS check box
  int32_t ActivePage = 0;  // 0 Data ... 5 Memos
  int32_t FixedCols = 0;
  std::string BlobInfo;    // ViewStateBlobInfo, 32 bytes
  std::string GridCols;    // ADBGridColumnInfo records
  std::string ExtraIndexes;  // ADBExtraIndexInfo records
  std::string Expressions;   // ADBExpressionList records
  std::string FieldExprs;    // ADBFieldExprList records
};

// Stores the four arrays in the record's memo fields and their counts in
// its BlobInfo.
void StoreArrays(TViewState& state, const TViewArrays& arrays);
// The table part of a record: type, order number, index name, record number.
void CaptureTableViewState(tableaccess::TZorvanTable& table, TViewState& state);

// The arrays a stored record restores (the counts are trusted only within
// bounds; a memo shorter than its count leaves the rest of the records zero):
// the grid columns use the column count when it is 1..1021, else
// `field_count`; an empty memo gives no list (the caller captures the grid).
std::optional<TGridColumnInfoList> RestoredColumnInfo(const TViewState& state, int field_count);
// 1..248 extra index files; an empty memo gives an empty list.
TExtraIndexInfoList RestoredExtraIndexes(const TViewState& state);
// The named expressions (no list when the memo is empty: the caller clears
// its formulas).
std::optional<TExpressionList> RestoredExpressions(const TViewState& state);
TFieldExprList RestoredFieldExprs(const TViewState& state);

// The description of the view-state table (14 fields).
tableaccess::TTableInfo ViewStateTableInfo(const std::string& path);
// Creates an empty view-state table at `path`; true when created.
bool CreateViewStateTable(const std::string& path);
// The key of a table's record: its full path as the file system names it.
std::string ViewStateKey(const std::string& path);

class TViewStateTable {
 public:
  explicit TViewStateTable(db::TComponent* owner = nullptr);
  ~TViewStateTable();
  TViewStateTable(const TViewStateTable&) = delete;
  TViewStateTable& operator=(const TViewStateTable&) = delete;

  // Opens System.dbf in `folder` (ends in "/"; empty: the program folder):
  // a table with another structure is restructured keeping its records; a
  // missing one is created; a damaged one (not a table, a broken header or
  // memo file) is kept aside under a new name, the user is told, and a new
  // one is created.  A table another program holds exclusively is waited for
  // a moment, then left alone.  The FULLPATH tag is rebuilt whenever the
  // table can be had exclusively; a damaged index is rebuilt.  True when the
  // table is open.
  bool Open(const std::string& folder = std::string());
  void Close();
  bool Active() const;
  tableaccess::TZorvanTable& Table() { return *table_; }
  // The file of the table (after Open).
  const std::string& FileName() const { return file_name_; }
  // Where Open put a damaged table; empty when it did not.
  const std::string& DamagedBackup() const { return damaged_backup_; }

  // Writes the record of state.FullPath (made a key by ViewStateKey): found
  // or appended, each field written when it differs, committed.  The
  // one-digit fields keep 0..9: an order number above 9 is stored as 0, a
  // larger page or column count as 9.  False when
  // the table is not open; any other failure is reported to the user
  // ("The view state of <path> could not be saved: <reason>") and returns
  // false.
  bool Save(const TViewState& state);
  // The record of a table's path; nothing when there is none (or the table
  // is not open).
  std::optional<TViewState> Find(const std::string& path);
  // The type a table was last seen with: with a record of type 1..3,
  // `chosen_type` takes it and the result is true; type 0 sets 0 and gives
  // false; a missing record or table gives false (with no table open,
  // `chosen_type` becomes FoxPro).  Finally, when the stored type differs
  // from both `chosen_type` and `type_set`, and the type was not read from
  // the table's signature byte, `chosen_type` becomes `type_set`.
  bool TableTypeFromViewState(const std::string& path, int32_t& chosen_type, int32_t type_set, bool type_from_header);

 private:
  bool SeekKey(const std::string& key);
  bool OpenExisting(std::string& reason, int& engine_error);
  bool CreateAndOpen();
  void KeepDamagedAside(const std::string& reason);
  void RebuildTag();

  tableaccess::TZorvanTable* table_;
  std::string file_name_;
  std::string damaged_backup_;
};

}  // namespace shell

#endif  // TABULIX_SHELL_VIEW_STATE_H_
