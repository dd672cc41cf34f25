// Table definition and maintenance statements of a prepared query: CREATE
// TABLE, ALTER TABLE, CREATE INDEX, DROP TABLE, DROP INDEX, PACK, ZAP and
// REINDEX, carried out with direct calls of the table engine on the tables of
// the query's data folder.  Every handler reports through the query's error
// state (text and code 1) and raises nothing itself.
//
// Safety: a read-only query changes nothing; table names stay inside the data
// folder; CREATE TABLE never replaces an existing table; ALTER TABLE builds
// the new table (with its memo file and rebuilt production index) under a
// unique temporary name beside the old one and exchanges all files together,
// so that any failure leaves the old table whole; the old files stay as a
// backup named <table>.Bak_<time>.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lib/table_paths.h"
#include "sql_lists.h"

namespace sqlengine {

// What the maintenance statements need of their prepared query.
struct TQueryDefaults {
  uint8_t DefaultTableType = 2;        // TZorvanTableType ordinal
  std::string DefaultPassword;
  bool DefaultOEMTranslate = false;
  bool ReadOnly = false;
  uint8_t DefaultCommitLevel = 1;
};

// The last error a handler recorded.
struct TErrorState {
  std::string ErrText;
  int32_t ErrCode = 0;
  void Clear() {
    ErrText.clear();
    ErrCode = 0;
  }
  void Fail(std::string text) {
    ErrText = std::move(text);
    ErrCode = 1;
  }
};

// The engine errors reported in the session the statements run in.
struct TEngineErrors {
  int32_t Count = 0;
  std::string Last;
};

// One field of a table structure.
struct TFieldSpec {
  std::string Name;
  char Type = 'C';
  int Width = 0;
  int Decimals = 0;
  // The field may hold no value: a FoxPro table keeps its bit in the hidden
  // null flags (a later FoxPro table).
  bool Nullable = false;
};

// The DBF field of a column of CREATE TABLE or ALTER TABLE ... ADD; false
// with the reason in `error` for a type code outside the table of types or a
// width the format cannot hold.
bool MapColumnType(const TCreateField& column, TFieldSpec& spec, std::string& error);

class TTableMaintenance {
 public:
  // `errors` (may be null) counts the engine's errors; with it an engine
  // operation that reported one has failed.
  TTableMaintenance(const TQueryDefaults& defaults, const TTableFolders& folders, TErrorState& error,
                    const TEngineErrors* errors = nullptr)
      : defaults_(defaults), folders_(folders), error_(error), errors_(errors) {}

  void CreateTable(const TCreateTableItem& item);
  void AlterTable(const TCreateTableItem& item);
  void CreateIndex(bool unique, bool descending, const std::string& table_name, const std::string& index_name,
                   const std::vector<std::string>& columns);
  void DropTable(const std::string& table_name);
  void DropIndex(const std::string& table_name, const std::string& index_name);
  void PackTables(const TTableList& tables);
  void ZapTables(const TTableList& tables);
  void ReindexTables(const TTableList& tables);

  // The engine alias for a table file: the upper-cased base name cut to 8
  // characters, other than A to Z made "_", numbered while the engine knows it.
  static std::string MakeUniqueAlias(const std::string& file_name);

 private:
  enum class Operation { kPack, kZap, kReindex };
  void RunOnTables(const TTableList& tables, Operation operation);
  bool Refuse(const char* statement);
  // The path of a table file named by a statement (".DBF" added when the
  // name has no extension and `add_extension`); false after recording the error.
  bool TablePath(const std::string& name, bool add_extension, const char* statement, std::string& path);
  int16_t DriverForCreate() const;
  int16_t OpenExclusive(const std::string& path);

  const TQueryDefaults& defaults_;
  const TTableFolders& folders_;
  TErrorState& error_;
  const TEngineErrors* errors_;
};

// The key expression over `columns` of the current work area: the name alone
// for one column or for character columns only, else each column converted
// to text (STR for numbers, DTOS for dates, IIF for logicals) and joined by
// "+".  False with the reason in `error` for a column the table lacks or a
// memo column.
bool BuildIndexKey(const std::vector<std::string>& columns, std::string& key, std::string& error);

}  // namespace sqlengine
