// Descriptions of tables and the small routines about a table's type, names
// and paths that the main window, the tools and the structure printout share.
#ifndef TABULIX_TABLEACCESS_TABLE_INFO_H_
#define TABULIX_TABLEACCESS_TABLE_INFO_H_

#include <cstdint>
#include <string>
#include <vector>

#include "rtl/exceptions.h"
#include "tableaccess/zorvan_table.h"

namespace tableaccess {

// Failures of the table utilities.
class EZELZorvanError : public rtl::Exception {
 public:
  using rtl::Exception::Exception;
};
class EZELMissingMemoFile : public rtl::Exception {
 public:
  using rtl::Exception::Exception;
};

// Table types as the utilities and the engine's create and append calls
// number them.
inline constexpr int32_t kTypeClipper = 1;
inline constexpr int32_t kTypeFoxPro = 2;
inline constexpr int32_t kTypeQuenta = 3;
// The engine's driver for Quenta tables that keep DBT memos; descriptions
// (TTableInfo::TableType) may carry it so that such a table keeps its memos.
inline constexpr int32_t kDriverQuentaDbt = 4;
// The FoxPro field flag of a field that may hold no value.
inline constexpr int16_t kFieldFlagNullable = 0x02;
// The FoxPro field flags of an autoincrement I field.
inline constexpr int16_t kFieldFlagAutoIncrement = 0x0C;

// One field of a table description.
struct TFieldDesc {
  std::string Name;   // at most 10 characters
  char Type = 'C';    // C, N, F, D, L, M, B ...
  int32_t Width = 0;
  int32_t Decimals = 0;
  char Kind = 'T';    // 'T' plain, 'B' binary blob
  bool Nullable = false;  // later FoxPro tables: the field may hold no value
  // Later FoxPro tables: an I field numbered on append, from NextValue by
  // Step (1..255).
  bool AutoIncrement = false;
  int32_t NextValue = 1;
  int32_t Step = 1;
};
using TRecordInfo = std::vector<TFieldDesc>;

// A table to create or to compare against.
struct TTableInfo {
  std::string TableFileName;  // the full path
  int32_t TableType = kTypeFoxPro;  // 1..3 (or kDriverQuentaDbt)
  TRecordInfo Fields;
  // The code-page mark a new table takes (header byte 29, as the table it is
  // made from has it); -1: the engine's choice for a new table.
  int32_t CodePage = -1;
  // FoxPro: a later FoxPro table (signature 0x30, null flags, the 263-byte
  // area after the field list).
  bool LaterFox = false;
};

// Record numbers the tools collect.
using TDeletedRecordsArray = std::vector<int32_t>;

// Appends a field; the kind becomes 'B' when the kind or the type is 'B'.
void AddFieldDef(TTableInfo& info, const std::string& name, char type, char kind, int32_t decimals, int32_t width);

// Reads the signature byte of the table's file: 0x83 or 0x86 set Clipper,
// 0xF5 or 0xF6 FoxPro, 0xE5 or 0xE6 Quenta on the table (which must be
// closed for the type to take).  False, and the type left alone, for any
// other byte or a file that cannot be read.
bool DetectTableTypeFromHeader(TZorvanTable& table);
// The type a signature byte names; 0 for any other byte.
int32_t TableTypeFromSignature(unsigned char signature);

// Whether the table's header (at `path`) lists a field kept in a memo file
// (M, G, P, W, B but the 8-byte double).  True when the header cannot be read:
// the memo file is then asked for as before.
bool TableHasMemoFields(const std::string& path);
// The type the index files beside the table tell, named like the table in
// any letter case: an NTX Clipper, a CDX or IDX FoxPro, a QTX Quenta; 0 when
// there is none or they name more than one type.
int32_t TableTypeFromFilesBeside(const std::string& path);

// "CLIPPER" 1, "FOXPRO" 2, "QUENTA" 3 in any case; anything else 2.
int32_t TableTypeFromName(const std::string& name);
// The low 7 bits of the type.
int32_t TableTypeOrdinal(int32_t type);
// 1 "Clipper", 2 "FoxPro", 3 "Quenta", else empty.
std::string TableTypeDisplayName(int32_t type);
// By the table's type: "Clipper", "FoxPro", "Quenta" (Quenta with DBT memos
// too), else "UnKnown".
std::string TableTypeName(const TZorvanTable& table);
// The table type code (1..3, 0 for none) of a table component's type.
int32_t TableTypeCode(tableaccess::TZorvanTableType type);
// The table component type of a code (4: Quenta with DBT memos; anything but
// 1..4 gives FoxPro).
tableaccess::TZorvanTableType TableTypeOfCode(int32_t code);

// The full path of the table's file: its folder (DatabaseName, an alias
// resolved, or the table name's own folder) and its name, with ".DBF" added
// when the name has no extension and the spelling of an existing file in
// another letter case.
std::string TableFullFileName(TZorvanTable& table);
// Linux has no 8.3 names: the table's full file name.
std::string TableShortPath(TZorvanTable& table);
// The table name's file name, upper case, up to its first ".".
std::string TableBaseName(const TZorvanTable& table);

}  // namespace tableaccess

#endif  // TABULIX_TABLEACCESS_TABLE_INFO_H_
