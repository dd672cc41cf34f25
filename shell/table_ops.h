// Creating, restructuring and copying tables, and saving and restoring a
// table component's state around operations that close or reopen it.
//
// Nothing here replaces a user's file before the new one is complete:
// restructures build the new table under a fresh name beside the old one,
// check it, and only then swap the files by rename (keeping the old ones as
// a backup until the swap is done); a failure anywhere leaves the old table
// exactly as it was.
#ifndef TABULIX_SHELL_TABLE_OPS_H_
#define TABULIX_SHELL_TABLE_OPS_H_

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "shell/progress.h"
#include "tableaccess/table_info.h"
#include "tableaccess/table_state.h"

namespace db {
class TComponent;
}

namespace shell {

// Creates an empty table at `path` from the description (type, fields in
// order; a 'B' field is created as a memo field).  True when the engine
// created it.  Raises what the table component raises for a bad definition
// (a field name that does not begin with a letter ...).  A description with a
// code page marks the new table with it.  A FoxPro description of a later
// FoxPro table makes one, its nullable fields marked so and its
// autoincrement fields starting at their next value with their step.
bool CreateTableFromInfo(const tableaccess::TTableInfo& info, const std::string& path);

// The later FoxPro tables' header bytes the engine's field list does not
// give: the area after the field list (its last 263 bytes) copied from the
// table at `from` into the new table at `to` (false, nothing done, when
// either is not of that kind) ...
bool CopyLaterFoxArea(const std::string& from, const std::string& to);
// ... the FoxPro field flags and autoincrement values of a table's fields
// (descriptor bytes 18, 19..22 and 23), by upper-case field name ...
struct TFieldFlags {
  uint8_t Flags = 0;
  int32_t NextValue = 1;
  int32_t Step = 1;
};
std::map<std::string, TFieldFlags> ReadFieldFlags(const std::string& path);
// ... and the next value of the autoincrement field `index` (0-based) set in
// the closed table at `path`.
bool PutAutoIncrementNext(const std::string& path, size_t index, int64_t next);

// True when the table's fields match the description: the same count and,
// position by position, names equal without regard to case, the same type
// letter (a memo described "M" or "B" matches a table's "M" or "B"), width
// and decimals.  The table must be open.
bool TableMatchesInfo(tableaccess::TZorvanTable& table, const tableaccess::TTableInfo& info);

// Gives the table the structure of the description, keeping its data
// (fields matched by name).  When the table already matches, nothing
// happens.  Otherwise the data is appended into a new table made beside the
// old one; the new table is reopened and its record count checked; then the
// files are swapped by rename.  The old table's index files are dropped (they
// describe the old fields).  Progress reports the copy; a cancel stops it.
// Returns false, with the old table untouched and `error` set (when given),
// when anything fails.  The table's state is restored afterwards (its index
// name only when that index still exists).
bool RestructureTable(tableaccess::TZorvanTable& table, const tableaccess::TTableInfo& info, Progress& progress,
                      std::string* error = nullptr);
// The same, showing the program's progress window.
bool RestructureTable(tableaccess::TZorvanTable& table, const tableaccess::TTableInfo& info);

// Appends every record of `source` to `target`, copying the text of each
// field of the source that the target also has (a value the target field
// refuses leaves that field empty).  Progress runs over the source's record
// count ("Now copying table data...").  Returns false when a record cannot be
// written, the engine reports an error, or the run is cancelled; the records
// appended before the failure stay in the target.  Both tables' states are
// restored.
bool CopyTableData(tableaccess::TZorvanTable& source, tableaccess::TZorvanTable& target, Progress& progress);
// The same, showing the program's progress window.
bool CopyTableData(tableaccess::TZorvanTable& source, tableaccess::TZorvanTable& target);

// Encrypts the open table with `password`, or decrypts it when `encrypted`
// (the table is encrypted now).  A wrong password decrypts nothing: the
// engine locks the table, and `proved_password` (the password the open was
// proved with; may be empty) unlocks it again.  The engine's reports are not
// shown but kept: returns why the change failed ("Wrong password", the
// exception's or the engine's text), empty when nothing went wrong.  Whether
// the table changed is read from the table afterwards, never from this text.
std::string ChangeTableEncryption(tableaccess::TZorvanTable& table, bool encrypted, const std::string& password,
                                  const std::string& proved_password);

// Copies the table file `path` and its memo file under a new name in the same
// folder: the stem with `tag` (and a number from 1 when that name is taken)
// and the table's extension.  Returns the copy's path; empty when the table
// file could not be copied.
std::string BackupTableFiles(const std::string& path, const std::string& tag);

// Converts the character fields and text memos of every record of the open
// table from the OEM to the ANSI code page (CP850 for a table marked so, else
// CP437), in natural order by record number, deleted records too; a record or
// memo is written only when it changed, binary memos never.  A table marked
// with a DOS page is marked Windows-1252 afterwards.  `progress` gets
// the records done every 256 records and at the last.  Raises what the table
// raises; the records converted before stay converted.
void ConvertRecordsOemToAnsi(tableaccess::TZorvanTable& table, const std::function<void(int32_t done)>& progress);

// A table component owned by `owner` (may be null: the caller owns it) into
// `variable`: the folder and file name are set when not empty; open mode 2
// sets it exclusive, 1 read-only; turbo read as asked; opened when asked.
void CreateTableComponent(tableaccess::TZorvanTable*& variable, db::TComponent* owner, const std::string& folder,
                          const std::string& file_name, int open_mode, bool open_now, bool turbo_read);
// Closes the table when open, frees it and empties the variable; nothing for
// an empty variable.
void FreeTableComponent(tableaccess::TZorvanTable*& variable);

// For the life of the object, the engine's percentages (0..100) of what runs
// on `table` step `progress`, and the Progress's cancel stops the engine's
// operation.  The run itself (Start, Finish) is the caller's.
class TTableGauge {
 public:
  TTableGauge(tableaccess::TZorvanTable& table, Progress& progress);
  ~TTableGauge();
  TTableGauge(const TTableGauge&) = delete;
  TTableGauge& operator=(const TTableGauge&) = delete;

  // The engine has done `percent` of the operation; true asks it to stop.
  bool Report(int percent);

 private:
  tableaccess::TZorvanTable& table_;
  Progress& progress_;
  int last_ = 0;
};

// Puts back the state that tableaccess::SaveTableState recorded: the
// exclusive setting (closing the table when it must change), open or closed,
// the extra index list, the index name and the record number.  A failure
// shows "Error restoring state for table <BASE>" and returns false.
bool RestoreTableState(tableaccess::TZorvanTable& table, const tableaccess::TTableState& state);

}  // namespace shell

#endif  // TABULIX_SHELL_TABLE_OPS_H_
