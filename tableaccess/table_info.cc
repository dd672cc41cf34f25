/*
 * Maps between a table's type as a header signature byte, the index files beside it, a name, the
 * table component's enum and the utilities' numeric codes (1..3, plus kDriverQuentaDbt). Header
 * bytes are read straight from the file with an ifstream, apart from the engine, for detecting the
 * type and for the memo check. The path helpers delegate to the table component. None of the
 * functions keep state, so they may be called in any order.
 */
#include "tableaccess/table_info.h"

#include <cctype>
#include <filesystem>
#include <fstream>

#include "rtl/strings.h"
#include "tableaccess/table_files.h"
#include "trv_field_types.h"

namespace tableaccess {

void AddFieldDef(TTableInfo& info, const std::string& name, char type, char kind, int32_t decimals, int32_t width) {
  TFieldDesc field;
  field.Name = name;
  field.Type = type;
  field.Width = width;
  field.Decimals = decimals;
  // For example, type 'B' with kind 'T' is stored with kind 'B'.
  field.Kind = (kind == 'B' || type == 'B') ? 'B' : kind;
  info.Fields.push_back(field);
}

int32_t TableTypeFromSignature(unsigned char signature) {
  switch (signature) {
    case 0x83:
    case 0x86:
      return kTypeClipper;
    case 0xF5:
    case 0xF6:
    case 0x30:  // the later FoxPro tables: plain, with autoincrement, with varchar fields
    case 0x31:
    case 0x32:
      return kTypeFoxPro;
    case 0xE5:
    case 0xE6:
      return kTypeQuenta;
    default:
      return 0;
  }
}

bool DetectTableTypeFromHeader(TZorvanTable& table) {
  std::ifstream in(TableFullFileName(table), std::ios::binary);
  char signature = 0;
  // An empty or unreadable file gives false and leaves the table's type as it was.
  if (!in.get(signature)) return false;
  int32_t type = TableTypeFromSignature(static_cast<unsigned char>(signature));
  if (type == 0) return false;
  table.SetTableType(TableTypeOfCode(type));
  return true;
}

bool TableHasMemoFields(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char head[68];
  // A header shorter than 32 bytes answers true, so the caller still looks for a memo file.
  if (!in.read(head, 32)) return true;
  const auto signature = static_cast<unsigned char>(head[0]);
  if (signature == 0x02) return false;  // dBase II has no memo fields
  // The field descriptors: 32 bytes from byte 32 (dBase 7: 48 from byte 68,
  // type and width at 32 and 33; the others: at 11 and 16), ended by 0x0D.
  const bool dbase7 = signature == 0x04 || signature == 0x8C;
  const size_t size = dbase7 ? 48 : 32;
  // dBase 7 descriptors start at byte 68, so the 36 header bytes after the first 32 are skipped
  // before the loop.
  if (dbase7 && !in.read(head + 32, 36)) return true;
  // The loop checks at most 4096 descriptors; a truncated descriptor or a missing 0x0D terminator
  // answers true.
  for (int n = 0; n < 4096; ++n) {
    char d[48];
    if (!in.read(d, 1)) return true;
    if (d[0] == 0x0D) return false;
    if (!in.read(d + 1, static_cast<std::streamsize>(size - 1))) return true;
    const char type = static_cast<char>(std::toupper(static_cast<unsigned char>(d[dbase7 ? 32 : 11])));
    // The width byte goes with the upper-cased type letter, because the type letter alone does not
    // settle whether the field is kept in the memo file.
    if (trv::fields::IsMemoType(type, static_cast<uint8_t>(d[dbase7 ? 33 : 16]))) return true;
  }
  return true;
}

int32_t TableTypeFromFilesBeside(const std::string& path) {
  struct Kind {
    const char* extension;
    int32_t type;
  };
  static const Kind kKinds[] = {{".NTX", kTypeClipper}, {".CDX", kTypeFoxPro}, {".IDX", kTypeFoxPro}, {".QTX", kTypeQuenta}};
  int32_t found = 0;
  for (const Kind& k : kKinds) {
    std::error_code ec;
    if (!std::filesystem::exists(CompanionPath(path, k.extension), ec)) continue;
    // CDX and IDX both give FoxPro, so having both is no conflict; NTX beside CDX gives 0.
    if (found != 0 && found != k.type) return 0;
    found = k.type;
  }
  return found;
}

int32_t TableTypeFromName(const std::string& name) {
  std::string upper = rtl::UpperCase(name);
  if (upper == "CLIPPER") return kTypeClipper;
  if (upper == "QUENTA") return kTypeQuenta;
  // An empty name and "FOXPRO" fall through to FoxPro as well.
  return kTypeFoxPro;
}

// Only the high bit is cleared, so codes 1..4 come back unchanged.
int32_t TableTypeOrdinal(int32_t type) { return type & 0x7F; }

std::string TableTypeDisplayName(int32_t type) {
  switch (type) {
    case kTypeClipper:
      return "Clipper";
    case kTypeFoxPro:
      return "FoxPro";
    case kTypeQuenta:
      return "Quenta";
    default:
      return std::string();
  }
}

std::string TableTypeName(const TZorvanTable& table) {
  switch (table.TableType()) {
    case tableaccess::ttTQNTX:
      return "Clipper";
    case tableaccess::ttTQFOX:
      return "FoxPro";
    case tableaccess::ttTQQTX:
    case tableaccess::ttTQQTX_DBT:
      return "Quenta";
    default:
      return "UnKnown";
  }
}

int32_t TableTypeCode(TZorvanTableType type) {
  switch (type) {
    case tableaccess::ttTQNTX:
      return kTypeClipper;
    case tableaccess::ttTQFOX:
      return kTypeFoxPro;
    case tableaccess::ttTQQTX:
    case tableaccess::ttTQQTX_DBT:
      return kTypeQuenta;
    default:
      return 0;
  }
}

// ttTQQTX_DBT goes to 3 in TableTypeCode, and 3 comes back here as ttTQQTX. Only code 4 gives the
// DBT variant, and 0 or any unknown code gives FoxPro.
TZorvanTableType TableTypeOfCode(int32_t code) {
  switch (code) {
    case kTypeClipper:
      return tableaccess::ttTQNTX;
    case kTypeQuenta:
      return tableaccess::ttTQQTX;
    case kDriverQuentaDbt:
      return tableaccess::ttTQQTX_DBT;
    default:
      return tableaccess::ttTQFOX;
  }
}

std::string TableFullFileName(TZorvanTable& table) { return table.GetFullFileName(); }

std::string TableShortPath(TZorvanTable& table) { return TableFullFileName(table); }

std::string TableBaseName(const TZorvanTable& table) {
  std::string name = rtl::UpperCase(rtl::ExtractFileName(table.TableName()));
  // "data/cust.dbf" gives "CUST"; a name without a dot is kept whole, because find returns npos.
  return name.substr(0, name.find('.'));
}

}  // namespace tableaccess
