// TRegIniFile: the per-user registry of the main program, kept as a QSettings
// file in INI format.
//
// A registry root such as "\Software\ZEL\Utilities\" names the file: the
// components after "Software" become <ConfigFolder()>/ZEL/Utilities.ini.
// Sections are registry keys below the root ("TabulixPro\5.0\History\Files");
// values are named strings inside a section.  As in the registry every value
// is a string: integers are decimal text, Booleans "0" or "1".
//
// Texts are bytes.  A text that is valid UTF-8 (every path and name of this
// system) is stored as readable text; any other byte sequence is stored in
// QSettings' byte-array form, so it comes back unchanged.
//
// Several running programs may share the file: every write is stored at once
// (QSettings locks the file, merges what others wrote and replaces the file
// through a temporary file and a rename).
#ifndef TABULIX_SETTINGS_REG_INI_FILE_H_
#define TABULIX_SETTINGS_REG_INI_FILE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QSettings;
class QString;
class QVariant;

namespace settings {

// The root of every registry value of the main program and its tools.
inline constexpr char kUtilitiesRoot[] = "\\Software\\ZEL\\Utilities\\";

class TRegIniFile {
 public:
  // The registry below `root`, in its file under ConfigFolder().
  explicit TRegIniFile(const std::string& root = kUtilitiesRoot);
  // The registry below `root`, kept in the INI file `file_name` (tests and
  // tools that name their own file).
  TRegIniFile(const std::string& root, const std::string& file_name);
  ~TRegIniFile();
  TRegIniFile(const TRegIniFile&) = delete;
  TRegIniFile& operator=(const TRegIniFile&) = delete;

  // The INI file behind the registry.
  std::string FileName() const;

  // The stored text, or `default_value` when the value is missing.
  std::string ReadString(const std::string& section, const std::string& name,
                         const std::string& default_value) const;
  // The stored text as a decimal (or "$"/"0x" hexadecimal) integer, blanks
  // around it allowed; `default_value` when missing or not a number.
  int32_t ReadInteger(const std::string& section, const std::string& name, int32_t default_value) const;
  // True for any non-zero integer text, false for "0"; `default_value` when
  // missing or not a number (so "true" reads as the default).
  bool ReadBool(const std::string& section, const std::string& name, bool default_value) const;

  // Store a value.  Nothing is written when the stored text already equals
  // the new one.  Returns false when the file could not be written (a
  // read-only folder, a full disk); the value then is not kept.
  bool WriteString(const std::string& section, const std::string& name, const std::string& value);
  bool WriteInteger(const std::string& section, const std::string& name, int32_t value);
  bool WriteBool(const std::string& section, const std::string& name, bool value);

  bool ValueExists(const std::string& section, const std::string& name) const;
  // True when the section holds at least one value or subsection.
  bool SectionExists(const std::string& section) const;
  // The names of the section's values, in the file's (sorted) order.
  std::vector<std::string> ReadSection(const std::string& section) const;
  // The section's values as "name=value" lines, in the same order.
  std::vector<std::string> ReadSectionValues(const std::string& section) const;
  // Removes one value / a whole section with its subsections.  False when the
  // file could not be written, and for an empty section (which would name the
  // whole registry).
  bool DeleteKey(const std::string& section, const std::string& name);
  bool EraseSection(const std::string& section);

  // Reads the file again (values other programs stored since).
  void Refresh();

 private:
  // Stores pending changes; false when the file could not be written.
  bool Commit();
  // Takes back a change that could not be stored.
  void Undo(const QString& key, const QVariant& stored);

  std::unique_ptr<QSettings> store_;
};

// The INI file that holds the registry below `root`: ConfigFolder() followed
// by the root's components after "Software" joined with "/" and ".ini"
// ("\Software\ZEL\Utilities\" gives <config>/ZEL/Utilities.ini).
std::string RegistryFileName(const std::string& root);

}  // namespace settings

#endif  // TABULIX_SETTINGS_REG_INI_FILE_H_
