// EXPRBLDR.DBF, the saved-expression table: one FoxPro record per table key
// (the table's base name) and group, holding the whole list of saved
// expressions of that table and group as raw bytes in the EXPRINFO memo.
//
//   FULLPATH C254  table key: file name, upper case, no folder, no extension
//   GROUP    C50   group name
//   NAME     C100  name of the expression saved last into the record
//   CREATED  D     date the record was appended
//   MODIFIED D     date of the last save
//   EXPRLEN  N10   number of records in EXPRINFO
//   EXPRINFO M     the ADBExpressionInfo array (EXPRLEN x 440 bytes)
//
// Production index tags MAINKEY (ascending) and LASTDATE (descending), both
// on the table key and group run together, then the date of the last save.
// A compound index keeps keys of one length, at most 240 bytes: the key and
// group are padded (or cut) to 230 characters and the date is DTOS, so the
// tags sort by date as well.  Seeks compare the whole stored key and group.
#ifndef TABULIX_EXPRBUILDER_SAVED_EXPRESSION_TABLE_H_
#define TABULIX_EXPRBUILDER_SAVED_EXPRESSION_TABLE_H_

#include <memory>
#include <string>

#include "exprbuilder/expression_info.h"
#include "tableaccess/table_info.h"
#include "tableaccess/zorvan_table.h"

namespace exprbuilder {

inline constexpr const char* kSavedExpressionTableName = "EXPRBLDR.DBF";
inline constexpr const char* kMainKeyTag = "MAINKEY";
inline constexpr const char* kLastDateTag = "LASTDATE";
inline constexpr const char* kSavedExpressionKey = "PADR(ALLTRIM(FULLPATH) + ALLTRIM(GROUP), 230) + DTOS(MODIFIED)";
inline constexpr std::size_t kSavedExpressionKeyWidth = 230;
// More saved expressions than this in one record are not read (a damaged
// count must not make the program reserve gigabytes).
inline constexpr int64_t kMaxSavedExpressions = 100000;

// The description RestructureTable brings an existing EXPRBLDR.DBF into line with.
tableaccess::TTableInfo SavedExpressionTableInfo(const std::string& path);
// Creates a new, empty EXPRBLDR.DBF at `path`; false when the engine refuses.
bool CreateSavedExpressionTable(const std::string& path);
// Creates MAINKEY and LASTDATE in the production index of the open table
// under a file lock; "Error creating indexes for table EXPRBLDR" and false
// when that fails.
bool CreateSavedExpressionTags(tableaccess::TZorvanTable& table);

// The open table and its records.
class TSavedExpressionTable {
 public:
  TSavedExpressionTable();
  ~TSavedExpressionTable();
  TSavedExpressionTable(const TSavedExpressionTable&) = delete;
  TSavedExpressionTable& operator=(const TSavedExpressionTable&) = delete;

  // Opens EXPRBLDR.DBF in `folder` (the program's data folder when empty),
  // creating it with its tags when missing and bringing an older structure
  // into line.  A table whose structure cannot be brought into line is kept
  // aside as EXPRBLDR-damaged-<date>-<time>.DBF (the user is told where) and
  // a new one is created; when it cannot be kept aside nothing is created.
  // True when the table is open on MAINKEY.
  bool Open(const std::string& folder = std::string());
  void Close();
  bool Active() const;
  tableaccess::TZorvanTable& Table() { return *table_; }
  const std::string& FileName() const { return file_name_; }
  // Where a damaged table was kept by the last Open; empty when none.
  const std::string& DamagedBackup() const { return damaged_backup_; }

  // Moves to the record of exactly this table key and group (trimmed at
  // both ends): a key that only begins like another's never matches.
  bool SeekRecord(const std::string& table_key, const std::string& group);
  // The saved expressions of the table key and group; empty when there is
  // no record.
  ADBExpressionInfo Load(const std::string& table_key, const std::string& group);
  // Stores `list` as the whole list of the table key and group, with `name`
  // as the record's NAME; appends the record when there is none.  An error
  // cancels the edit and raises again.
  void Store(const std::string& table_key, const std::string& group, const std::string& name,
             const ADBExpressionInfo& list);

 private:
  bool OpenExisting(std::string& reason);
  bool CreateAndOpen();
  bool KeepDamagedAside(const std::string& reason);

  std::unique_ptr<tableaccess::TZorvanTable> table_;
  std::string file_name_;
  std::string damaged_backup_;
};

}  // namespace exprbuilder

#endif  // TABULIX_EXPRBUILDER_SAVED_EXPRESSION_TABLE_H_
