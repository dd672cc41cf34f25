// The headless core of "Modify Table Structure": the field list being
// edited, the rules per field type, the checks before a save, and the saves.
//
// Saving never puts a user's file at risk: the new table is built under a
// fresh name beside the target, every physical record is copied into it
// (deleted ones with their flag, memos with their exact bytes, fields matched
// through their original names so renamed fields keep their data), the new
// table is reopened and its record count and structure checked, the old
// files are kept as backups (TABLE.ZEL, memo .FP1 / .DB1 / .QM1), and only
// then are the files swapped by rename.  A value that does not fit its new
// field stops the save with the record and field named, before anything
// was replaced.  The index tags the table had are rebuilt on the new
// structure; those that cannot be (their key names a dropped field) are
// reported by name.  The tags of the structural index are built on the new
// table before it replaces the old one, so a failure or a kill while they are
// built leaves the old table with all its tags.
#ifndef TABULIX_TOOLS_STRUCTURE_EDITOR_H_
#define TABULIX_TOOLS_STRUCTURE_EDITOR_H_

#include <cstdint>
#include <string>
#include <vector>

#include "shell/index_tags.h"
#include "shell/progress.h"
#include "shell/view_arrays.h"
#include "tableaccess/table_info.h"

namespace tools {

using tableaccess::TZorvanTable;

// One row of the structure grid.
struct TStructRow {
  std::string Name;
  std::string TypeName = "CHARACTER";  // one of FieldTypeNames(true)
  int32_t Length = 10;
  int32_t Decimals = 0;
  // The name the field has in the table being edited ("" for a new field);
  // its data comes from there.  A row without one takes the data of the
  // table's field of its own name, when there is one.
  std::string Origin;
  // Later FoxPro tables: the field may hold no value.
  bool Nullable = false;
  // Later FoxPro tables, INTEGER fields: numbered on append, from NextValue
  // by Step (1..255).
  bool AutoIncrement = false;
  int32_t NextValue = 1;
  int32_t Step = 1;
};

// The type names, in list order: the seven of every table type (CHARACTER
// NUMERIC FLOAT DATE LOGICAL MEMO BLOB), then, with `later_fox`, those of the
// later FoxPro tables (INTEGER CURRENCY DATETIME VARCHAR VARBINARY BLOB (W)).
const std::vector<std::string>& FieldTypeNames(bool later_fox = false);
// C CHARACTER, N NUMERIC, F FLOAT, D DATE, L LOGICAL, M MEMO, B BLOB,
// I INTEGER, Y CURRENCY, T DATETIME, V VARCHAR, Q VARBINARY, W BLOB (W);
// other letters give "" (and "" gives ' ').
std::string TypeNameOfLetter(char letter);
char LetterOfTypeName(const std::string& name);
// Whether the type is one a later FoxPro table alone holds.
bool IsLaterFoxType(const std::string& type_name);

// The rules of the type applied to a row: fixed lengths set, decimals
// cleared where the type has none, a length above the type's limit brought
// down to it, autoincrement only on an INTEGER field.
void ApplyTypeRules(TStructRow& row);
// The largest length the type allows in the length box (1023 for CHARACTER,
// 20 for NUMERIC and FLOAT, the fixed length otherwise) and the largest
// decimals (length - 2 above 2, else 0; 0 for other types).
int32_t LengthLimit(const std::string& type_name);
int32_t DecimalsLimit(const TStructRow& row);
// The hint for a column (0 NAME, 1 TYPE, 2 LEN, 3 DEC) of a row.
std::string ColumnHint(int column, const TStructRow& row);

// The result of ValidateStructure.
struct TStructCheck {
  bool Ok = false;
  int Row = -1;         // the failing row
  std::string Reason;   // "Illegal characters found in Field Name" ...
  std::string Message;  // the error box text
};
// With `later_fox` the rows describe a later FoxPro table: its own types,
// nullable and autoincrement fields are allowed.
TStructCheck ValidateStructure(const std::vector<TStructRow>& rows, bool later_fox = false);

// What a save did.
struct TSaveResult {
  bool Ok = false;
  std::string Error;                     // why it failed (the table is as it was)
  std::vector<std::string> LostIndexes;  // tags whose key names a field the new structure lacks
  std::vector<std::string> IndexErrors;  // "NAME.NTX: reason": separate index files that failed
  std::vector<std::string> Backups;      // backup files kept beside the table
  int32_t Records = 0;                   // records in the new table
};

class TStructureEditor {
 public:
  // The rows of the open table's fields (each row's Origin its own name).
  void LoadFrom(TZorvanTable& table);
  std::vector<TStructRow>& Rows() { return rows_; }
  // The field names of the table the rows were loaded from.
  std::vector<std::string> SourceNames;
  // True when some row takes the values of a field of that table: the field
  // it came from, or the field of its own name (wherever it stood).
  bool TakesData() const;
  int32_t TableType = tableaccess::kTypeFoxPro;  // 1..3
  // A FoxPro table of the later kind (signature 0x30, 0x31 with an
  // autoincrement field, 0x32 with VARCHAR or VARBINARY fields): saved as
  // one, with the hidden null flags, its nullable fields keeping their nulls
  // and the area after the field list its bytes.
  bool LaterFox = false;
  // The record size the rows make: the deletion flag, every field's width
  // (a later FoxPro table's memos 4 bytes) and a later FoxPro table's hidden
  // null flags; 0 without rows.
  int32_t RecordSize() const;
  // "%d fields / %d bytes": the rows as they stand now, and RecordSize().
  std::string FieldCountText() const;

  // Insert Field (a blank CHARACTER 10 row at `row`, or at the end) and
  // Delete Field; return the row to stand on.
  int InsertField(int row);
  int DeleteField(int row);

  // The table description of the rows.
  tableaccess::TTableInfo Info(const std::string& path) const;

  // Rewrites the closed table at `path` (of type `TableType`) with the rows'
  // structure, as described at the top.
  TSaveResult SaveInPlace(const std::string& path, shell::Progress& progress);
  // Creates the table `target` (not the table at `source_path`, which is
  // refused) with the rows' structure, copying the records of the closed
  // table at `source_path` when `copy_data` (and it is not empty).  An
  // existing `target` is replaced only once the new table is complete.
  TSaveResult SaveAs(const std::string& source_path, int32_t source_type, const std::string& target, bool copy_data,
                     shell::Progress& progress);

 private:
  std::vector<TStructRow> rows_;
};

// The grid's column layout for the new structure: each field keeps the
// label, width, visibility and position of its column under its original
// name; a new field gets its name as label, its width, visible, position -1;
// positions are renumbered.
shell::TGridColumnInfoList RebuildColumnInfo(const shell::TGridColumnInfoList& old,
                                             const std::vector<TStructRow>& rows);

// The backup names of a table's files: TABLE.ZEL, memo .FP1 / .DB1 / .QM1
// (upper case whatever the case of the file's extension).
std::string BackupNameOf(const std::string& file);
// True when the two paths name the same file (also through other spellings
// and links).
bool SameFile(const std::string& a, const std::string& b);

}  // namespace tools

#endif  // TABULIX_TOOLS_STRUCTURE_EDITOR_H_
