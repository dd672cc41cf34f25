// Table descriptors: how the tables declared for an SQL statement travel to
// the SQL engine library (and inside a prepare request to the server).  One
// entry per table, back to back:
//
//   64 characters  table file name relative to the data folder, blank-padded
//   64 characters  alias, blank-padded
//   1 hex digit    table type (TZorvanTableType ordinal)
//   8 characters   password, blank-padded
//   1 character    "Y" for OEM translation
//   8 hex digits   length L of the extra-index text
//   L characters   extra-index file names, one per line (CR LF between lines)
//   1 hex digit    commit level (TZorvanCommitLevel ordinal)
#ifndef TABULIX_TABLEACCESS_SQL_TABLE_DESCRIPTOR_H_
#define TABULIX_TABLEACCESS_SQL_TABLE_DESCRIPTOR_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tableaccess {

inline constexpr size_t kDescriptorNameWidth = 64;
inline constexpr size_t kDescriptorPasswordWidth = 8;
// Bytes of an entry without its extra-index text.
inline constexpr size_t kDescriptorFixedSize = 147;

struct TSqlTableDescriptor {
  std::string TableName;
  std::string Alias;
  int TableType = 2;
  std::string Password;
  bool OEMTranslate = false;
  std::vector<std::string> ExtraIndexes;
  int CommitLevel = 1;
};

// The entry of one table.  Raises EZorvanError when a text does not fit its
// width ("... of table X is longer than N characters"), since a cut name or
// password would silently name another file or fail to decrypt.
std::string WriteTableDescriptor(const TSqlTableDescriptor& table);

// Reads the entry at `pos` and moves `pos` past it.  The name and alias are
// trimmed and upper-cased, the password trimmed (its case kept), the index
// names trimmed.  False, with the reason in `error`, for an entry that is cut
// short or whose type, length or commit level is not hexadecimal.
bool ReadTableDescriptor(std::string_view text, size_t& pos, TSqlTableDescriptor& table, std::string& error);

}  // namespace tableaccess

#endif  // TABULIX_TABLEACCESS_SQL_TABLE_DESCRIPTOR_H_
