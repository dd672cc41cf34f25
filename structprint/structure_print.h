// The structure printout of a table: its header figures, fields and index
// tags written into three temporary FoxPro tables (PRINTTABLESnnn,
// PRINTSTRUnnn, PRINTINDEXnnn in a "data" folder), and the report "DBF Table
// Information Sheet" over them.
//
// The suffix nnn (001 to 100) is reserved by an exclusive lock on
// PRINTSTRUnnn.lck held for the whole printout, so two programs printing at
// the same time in the same folder never share a suffix; a suffix whose
// PRINTSTRUnnn.dbf another program holds open is passed over too.  The
// temporary tables and the lock file are removed when the job ends.
#ifndef TABULIX_STRUCTPRINT_STRUCTURE_PRINT_H_
#define TABULIX_STRUCTPRINT_STRUCTURE_PRINT_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "report/report.h"
#include "tableaccess/zorvan_table.h"

namespace structprint {

class TStructurePrintJob {
 public:
  // `data_folder`: where the temporary tables go (created when missing).
  explicit TStructurePrintJob(std::string data_folder);
  ~TStructurePrintJob();  // Cleanup()
  TStructurePrintJob(const TStructurePrintJob&) = delete;
  TStructurePrintJob& operator=(const TStructurePrintJob&) = delete;

  // Creates and fills the three tables for the table at `path` of type
  // `type` (1 Clipper, 2 FoxPro, 3 Quenta).  False when anything failed; the
  // messages are in Errors() and the tables hold what was built.
  //
  // A Clipper table names no index files of its own: `index_files` are the
  // NTX files open with it where it is shown (the ones its view state names);
  // those whose key expressions use only its fields are listed.  Other NTX
  // files of its folder are not looked at: they may belong to any table.
  bool BuildPrintTables(const std::string& path, int32_t type,
                        const std::vector<std::string>& index_files = {});
  // The report over the tables (also after a failed build: without data).
  std::unique_ptr<report::TReport> BuildReport();
  // Closes the tables, deletes their files and releases the suffix.
  void Cleanup();

  const std::vector<std::string>& Errors() const { return errors_; }
  const std::string& Suffix() const { return suffix_; }  // "001".."100"; empty before a build
  std::string TablePath(const std::string& base) const;  // data folder + base + suffix + ".dbf"
  tableaccess::TZorvanTable& PrintTables() { return *print_tables_; }
  tableaccess::TZorvanTable& StructureTable() { return *structure_table_; }
  tableaccess::TZorvanTable& IndexTable() { return *index_table_; }

 private:
  bool ReserveSuffix();
  bool CreateTables();
  void Fill(const std::string& path, int32_t type, const std::vector<std::string>& index_files);

  std::string folder_;
  std::string suffix_;
  int lock_fd_ = -1;
  std::string lock_path_;
  std::vector<std::string> errors_;
  std::unique_ptr<tableaccess::TZorvanTable> print_tables_, structure_table_, index_table_;
  // Figures the report shows beside the tables' values.
  int64_t size_sum_ = 0;
  int32_t tag_count_ = 0;
};

// The "data" folder of the temporary tables: the program's data folder + "data/".
std::string DefaultDataFolder();

// Whether the key expression of an NTX file uses only fields of the open
// table (the table evaluates it); false for a file that cannot be read.
bool NtxKeyIsTheTables(tableaccess::TZorvanTable& table, const std::string& ntx_file);

// "Clipper", "FoxPro", "Quenta"; else empty.
std::string TypeDisplayName(int32_t ordinal);

}  // namespace structprint

#endif  // TABULIX_STRUCTPRINT_STRUCTURE_PRINT_H_
