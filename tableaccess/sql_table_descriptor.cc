/*
 * Writes and reads the fixed-width text entry that describes one table of an SQL statement.
 * WriteTableDescriptor builds the fields in order, using Padded to enforce each width, and writes
 * the extra-index list followed by its 8-digit hex length. ReadTableDescriptor reads the same
 * offsets back with HexDigit and HexNumber, splits the index text with Lines, and advances the
 * caller's position only when the whole entry was read. That lets a caller read entries back to
 * back.
 */
#include "tableaccess/sql_table_descriptor.h"

#include "rtl/strings.h"
#include "tableaccess/trv60_binding.h"

namespace tableaccess {
namespace {

// Pads with blanks to `width`, or throws when the text is longer, rather than cutting it.
std::string Padded(const std::string& text, size_t width, const char* what, const std::string& table) {
  if (text.size() > width) {
    throw EZorvanError(std::string("The ") + what + " of table " + table + " is longer than " +
                       std::to_string(width) + " characters");
  }
  return text + std::string(width - text.size(), ' ');
}

bool HexDigit(char c, unsigned& value) {
  if (c >= '0' && c <= '9') value = unsigned(c - '0');
  else if (c >= 'A' && c <= 'F') value = unsigned(c - 'A' + 10);
  else if (c >= 'a' && c <= 'f') value = unsigned(c - 'a' + 10);
  else return false;
  return true;
}

// Takes any number of digits after trimming; an empty or blank field is refused.
bool HexNumber(std::string_view text, size_t& value) {
  std::string trimmed = rtl::Trim(text);
  if (trimmed.empty()) return false;
  value = 0;
  for (char c : trimmed) {
    unsigned digit;
    if (!HexDigit(c, digit)) return false;
    value = value * 16 + digit;
  }
  return true;
}

std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // Each piece between LF characters is trimmed, and pieces left empty are dropped. The final
  // piece, with no LF after it, is handled before the break.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    std::string line = rtl::Trim(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (!line.empty()) lines.push_back(std::move(line));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

}  // namespace

std::string WriteTableDescriptor(const TSqlTableDescriptor& table) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string name = rtl::Trim(table.TableName);
  std::string extra;
  for (const std::string& index : table.ExtraIndexes) {
    std::string trimmed = rtl::Trim(index);
    if (trimmed.empty()) continue;
    if (!extra.empty()) extra += "\r\n";
    extra += trimmed;
  }
  // The table's own trimmed name appears in every width error message.
  std::string out = Padded(name, kDescriptorNameWidth, "file name", name);
  out += Padded(rtl::Trim(table.Alias), kDescriptorNameWidth, "alias", name);
  out += kHex[table.TableType & 15];
  out += Padded(rtl::Trim(table.Password), kDescriptorPasswordWidth, "password", name);
  out += table.OEMTranslate ? 'Y' : 'N';
  size_t length = extra.size();
  std::string digits(8, '0');
  // Writes the joined index text's length as 8 hex digits, low digit last. For example,
  // "A.CDX\r\nB.CDX" is 12 characters and gives "0000000C".
  for (int i = 7; i >= 0; --i, length >>= 4) digits[size_t(i)] = kHex[length & 15];
  out += digits + extra;
  out += kHex[table.CommitLevel & 15];
  return out;
}

bool ReadTableDescriptor(std::string_view text, size_t& pos, TSqlTableDescriptor& table, std::string& error) {
  // The fixed size counts every field except the index text, so checking it here makes the
  // single-character reads at offsets 128 and 137 valid.
  if (pos > text.size() || text.size() - pos < kDescriptorFixedSize) {
    error = "the table descriptor is cut short";
    return false;
  }
  std::string_view entry = text.substr(pos);
  // The output is reset first, so on a failed read `table` holds only the fields read up to that
  // point.
  table = TSqlTableDescriptor{};
  table.TableName = rtl::UpperCase(rtl::Trim(entry.substr(0, 64)));
  table.Alias = rtl::UpperCase(rtl::Trim(entry.substr(64, 64)));
  unsigned type = 0;
  if (!HexDigit(entry[128], type)) {
    error = "the table type '" + std::string(1, entry[128]) + "' is not hexadecimal";
    return false;
  }
  table.TableType = int(type);
  table.Password = rtl::Trim(entry.substr(129, 8));
  table.OEMTranslate = entry[137] == 'Y';
  size_t length = 0;
  if (!HexNumber(entry.substr(138, 8), length)) {
    error = "the index list length '" + std::string(entry.substr(138, 8)) + "' is not hexadecimal";
    return false;
  }
  // This check also guarantees the commit-level character at offset 146 + length exists, since the
  // fixed size includes it.
  if (length > entry.size() - kDescriptorFixedSize) {
    error = "the table descriptor is cut short";
    return false;
  }
  table.ExtraIndexes = Lines(entry.substr(146, length));
  unsigned commit = 0;
  if (!HexDigit(entry[146 + length], commit)) {
    error = "the commit level '" + std::string(1, entry[146 + length]) + "' is not hexadecimal";
    return false;
  }
  table.CommitLevel = int(commit);
  // The position moves only on success; after any false return it still points at the start of the
  // bad entry.
  pos += kDescriptorFixedSize + length;
  return true;
}

}  // namespace tableaccess
