// TIniFile: a plain INI file ("[section]" lines followed by "name=value"
// lines), read and written the way the Windows profile functions do, so that
// files written by hand or by other programs read as expected.
//
// - Section and value names compare without regard to ASCII case; blanks
//   around names and values are ignored; one pair of matching quotes around a
//   value is removed; lines starting with ";" are comments.
// - Every read reads the file again (other programs may change it); a missing
//   or unreadable file reads as empty.
// - Every write rewrites the file through a temporary file and a rename,
//   keeping all other lines (comments, order, spelling) as they were.
// Texts are bytes; nothing is converted.
#ifndef TABULIX_SETTINGS_INI_FILE_H_
#define TABULIX_SETTINGS_INI_FILE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "rtl/exceptions.h"

namespace settings {

// A write that failed: "Unable to write to <file name>".
class EIniFileException : public rtl::Exception {
 public:
  using rtl::Exception::Exception;
};

class TIniFile {
 public:
  explicit TIniFile(std::string file_name) : file_name_(std::move(file_name)) {}

  const std::string& FileName() const { return file_name_; }

  // The value's text, or `default_value` when the section or value is missing.
  std::string ReadString(const std::string& section, const std::string& name,
                         const std::string& default_value) const;
  // Decimal, or hexadecimal after "0x" (any case) or "$"; `default_value`
  // when missing or not a number.
  int32_t ReadInteger(const std::string& section, const std::string& name, int32_t default_value) const;
  // ReadInteger with the default as 0 or 1; true when not 0.
  bool ReadBool(const std::string& section, const std::string& name, bool default_value) const;

  // Stores a value, creating the file, the section and the value as needed.
  // Raises EIniFileException when the file cannot be written, and for a
  // section or name that could not be read back as written (empty, holding a
  // line break, "]" in a section, "=" in a name) or a value holding a line
  // break.
  void WriteString(const std::string& section, const std::string& name, const std::string& value);
  void WriteInteger(const std::string& section, const std::string& name, int32_t value);
  // Writes "0" or "1".
  void WriteBool(const std::string& section, const std::string& name, bool value);

  bool SectionExists(const std::string& section) const;
  bool ValueExists(const std::string& section, const std::string& name) const;
  // The section names, in file order (the first spelling of each).
  std::vector<std::string> ReadSections() const;
  // The value names of a section, in file order.
  std::vector<std::string> ReadSection(const std::string& section) const;
  // The values of a section as "name=value" lines, in file order.
  std::vector<std::string> ReadSectionValues(const std::string& section) const;
  // Removes a section with its lines / one value.  Raise as WriteString.
  void EraseSection(const std::string& section);
  void DeleteKey(const std::string& section, const std::string& name);

 private:
  std::vector<std::string> LoadLines(std::string* line_break) const;
  void SaveLines(const std::vector<std::string>& lines, const std::string& line_break) const;
  [[noreturn]] void WriteFailed() const;

  std::string file_name_;
};

}  // namespace settings

#endif  // TABULIX_SETTINGS_INI_FILE_H_
