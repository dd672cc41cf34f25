/*
 * Implements TIniFile as a set of stateless operations over the file's lines. Each public call
 * loads the whole file with LoadLines, finds a "[section]" span with FindSection and an entry
 * inside it with FindEntry, then either answers from those lines or edits the vector and writes
 * all of it back with SaveLines. Parsing goes line by line through SectionOf and EntryOf, so lines
 * that neither function recognises pass through edits untouched. Only file_name_ lives between
 * calls; with no cache, every call costs a full read. Write failures and rejected names end in
 * WriteFailed, which throws EIniFileException.
 */
#include "settings/ini_file.h"

#include <QSaveFile>
#include <QString>

#include <fstream>
#include <iterator>
#include <optional>

#include "rtl/float_text.h"
#include "rtl/strings.h"

namespace settings {
namespace {

std::string TrimBlanks(std::string_view s) { return rtl::Trim(s, " \t"); }

// The section a "[name]" line opens; nothing for other lines.
std::optional<std::string> SectionOf(const std::string& line) {
  std::string text = TrimBlanks(line);
  if (text.empty() || text.front() != '[') return std::nullopt;
  std::size_t close = text.find(']');
  // Without a closing bracket the rest of the line is the name, so "[abc" names "abc"; any text
  // after "]" is ignored.
  return TrimBlanks(text.substr(1, close == std::string::npos ? std::string::npos : close - 1));
}

struct Entry {
  std::string name;
  std::string value;
};

// The name and value of a "name=value" line; nothing for comments and
// other lines.
std::optional<Entry> EntryOf(const std::string& line) {
  std::string text = TrimBlanks(line);
  // A leading ';' marks a comment and a leading '[' a header, so neither counts as an entry even
  // when it holds '='.
  if (text.empty() || text.front() == ';' || text.front() == '[') return std::nullopt;
  std::size_t eq = text.find('=');
  if (eq == std::string::npos) return std::nullopt;
  // Splits at the first '=', so "a=b=c" gives name "a" and value "b=c".
  Entry entry{TrimBlanks(text.substr(0, eq)), TrimBlanks(text.substr(eq + 1))};
  const std::string& v = entry.value;
  // Removes one pair of quotes, and only when both ends hold the same quote character; a single
  // quote character alone (size 1) is kept as it is.
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    entry.value = v.substr(1, v.size() - 2);
  }
  return entry;
}

// The lines [begin, end) of the first section of that name; begin is the
// header line.  Nothing when the section is missing.
struct Span {
  std::size_t begin;
  std::size_t end;
};

std::optional<Span> FindSection(const std::vector<std::string>& lines, const std::string& section) {
  const std::string wanted = TrimBlanks(section);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::optional<std::string> name = SectionOf(lines[i]);
    // The first matching header wins, so a later section of the same name in any case is never
    // found, read or edited.
    if (!name || !rtl::SameText(*name, wanted)) continue;
    // The span runs to the next header of any name or to the end of the file, so comments and
    // blank lines in between belong to it.
    std::size_t end = i + 1;
    while (end < lines.size() && !SectionOf(lines[end])) ++end;
    return Span{i, end};
  }
  return std::nullopt;
}

// The index of the first line of the span that sets `name`.
std::optional<std::size_t> FindEntry(const std::vector<std::string>& lines, Span span, const std::string& name) {
  const std::string wanted = TrimBlanks(name);
  // Starts just past the header, and only the first matching line counts; later duplicates are
  // ignored.
  for (std::size_t i = span.begin + 1; i < span.end; ++i) {
    std::optional<Entry> entry = EntryOf(lines[i]);
    if (entry && rtl::SameText(entry->name, wanted)) return i;
  }
  return std::nullopt;
}

bool HasLineBreak(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

}  // namespace

std::vector<std::string> TIniFile::LoadLines(std::string* line_break) const {
  // A missing or unreadable file leaves data empty and gives no lines. The break style becomes
  // "\r\n" when the file holds one anywhere, else "\n", so a new file gets "\n".
  std::ifstream in(file_name_, std::ios::binary);
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (line_break != nullptr) *line_break = data.find("\r\n") != std::string::npos ? "\r\n" : "\n";
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < data.size()) {
    std::size_t end = data.find('\n', start);
    std::string line = data.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // Lines split on '\n' and each loses a trailing '\r'. A final break adds no empty line, so
    // "a\nb\n" gives two lines.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

void TIniFile::SaveLines(const std::vector<std::string>& lines, const std::string& line_break) const {
  // QSaveFile writes to a temporary file and only commit() replaces the target, so a failed or
  // cancelled save leaves the old file as it was.
  QSaveFile out(QString::fromStdString(file_name_));
  if (!out.open(QIODevice::WriteOnly)) WriteFailed();
  for (const std::string& line : lines) {
    // Every line, the last included, gets the break, so a saved file always ends with one.
    std::string text = line + line_break;
    if (out.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size())) {
      out.cancelWriting();
      WriteFailed();
    }
  }
  if (!out.commit()) WriteFailed();
}

void TIniFile::WriteFailed() const { throw EIniFileException("Unable to write to " + file_name_); }

std::string TIniFile::ReadString(const std::string& section, const std::string& name,
                                 const std::string& default_value) const {
  std::vector<std::string> lines = LoadLines(nullptr);
  std::optional<Span> span = FindSection(lines, section);
  if (!span) return default_value;
  std::optional<std::size_t> line = FindEntry(lines, *span, name);
  // The dereference holds because FindEntry returns only lines that EntryOf parsed as entries.
  return line ? EntryOf(lines[*line])->value : default_value;
}

int32_t TIniFile::ReadInteger(const std::string& section, const std::string& name, int32_t default_value) const {
  return rtl::StrToIntDef(ReadString(section, name, ""), default_value);
}

bool TIniFile::ReadBool(const std::string& section, const std::string& name, bool default_value) const {
  // The default goes in as 1 or 0, and any non-zero number reads as true, so "2" and "-1" both
  // give true.
  return ReadInteger(section, name, default_value ? 1 : 0) != 0;
}

void TIniFile::WriteString(const std::string& section, const std::string& name, const std::string& value) {
  const std::string section_name = TrimBlanks(section), value_name = TrimBlanks(name);
  // Each rejected case would not parse back as written: a blank name, a break splitting the line,
  // a ']' ending the section name early, a '=' moving the split, or a leading ';' or '[' turning
  // the entry into a comment or header. front() is reached only after the empty check.
  if (section_name.empty() || value_name.empty() || HasLineBreak(section_name) || HasLineBreak(value_name) ||
      HasLineBreak(value) || section_name.find(']') != std::string::npos ||
      value_name.find('=') != std::string::npos || value_name.front() == ';' || value_name.front() == '[') {
    WriteFailed();
  }
  std::string line_break;
  std::vector<std::string> lines = LoadLines(&line_break);
  std::optional<Span> span = FindSection(lines, section_name);
  // A missing section, including the case of a missing file, is appended at the end together with
  // its value.
  if (!span) {
    lines.push_back("[" + section_name + "]");
    lines.push_back(value_name + "=" + value);
  } else if (std::optional<std::size_t> line = FindEntry(lines, *span, value_name)) {
    // Keep the spelling of the name as the file has it.
    lines[*line] = EntryOf(lines[*line])->name + "=" + value;
  } else {
    std::size_t insert_at = span->end;
    while (insert_at > span->begin + 1 && TrimBlanks(lines[insert_at - 1]).empty()) --insert_at;
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insert_at), value_name + "=" + value);
  }
  SaveLines(lines, line_break);
}

void TIniFile::WriteInteger(const std::string& section, const std::string& name, int32_t value) {
  WriteString(section, name, rtl::IntToStr(value));
}

void TIniFile::WriteBool(const std::string& section, const std::string& name, bool value) {
  WriteString(section, name, value ? "1" : "0");
}

bool TIniFile::SectionExists(const std::string& section) const {
  return FindSection(LoadLines(nullptr), section).has_value();
}

bool TIniFile::ValueExists(const std::string& section, const std::string& name) const {
  std::vector<std::string> lines = LoadLines(nullptr);
  std::optional<Span> span = FindSection(lines, section);
  return span && FindEntry(lines, *span, name).has_value();
}

std::vector<std::string> TIniFile::ReadSections() const {
  std::vector<std::string> names;
  for (const std::string& line : LoadLines(nullptr)) {
    std::optional<std::string> name = SectionOf(line);
    if (!name) continue;
    bool seen = false;
    // Names compare without regard to case, so "[A]" followed by "[a]" yields only "A", the first
    // spelling.
    for (const std::string& known : names) seen = seen || rtl::SameText(known, *name);
    if (!seen) names.push_back(*name);
  }
  return names;
}

std::vector<std::string> TIniFile::ReadSection(const std::string& section) const {
  std::vector<std::string> names;
  // Names never hold '=' because EntryOf splits at the first one, so the text before the first '='
  // is the name.
  for (const std::string& line : ReadSectionValues(section)) names.push_back(line.substr(0, line.find('=')));
  return names;
}

std::vector<std::string> TIniFile::ReadSectionValues(const std::string& section) const {
  std::vector<std::string> values;
  std::vector<std::string> lines = LoadLines(nullptr);
  std::optional<Span> span = FindSection(lines, section);
  if (!span) return values;
  for (std::size_t i = span->begin + 1; i < span->end; ++i) {
    if (std::optional<Entry> entry = EntryOf(lines[i])) values.push_back(entry->name + "=" + entry->value);
  }
  return values;
}

void TIniFile::EraseSection(const std::string& section) {
  std::string line_break;
  std::vector<std::string> lines = LoadLines(&line_break);
  std::optional<Span> span = FindSection(lines, section);
  if (!span) return;
  // Erases from the header up to the next header, so comments inside the section go too; only the
  // first section of that name is removed.
  lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(span->begin),
              lines.begin() + static_cast<std::ptrdiff_t>(span->end));
  SaveLines(lines, line_break);
}

void TIniFile::DeleteKey(const std::string& section, const std::string& name) {
  std::string line_break;
  std::vector<std::string> lines = LoadLines(&line_break);
  std::optional<Span> span = FindSection(lines, section);
  if (!span) return;
  std::optional<std::size_t> line = FindEntry(lines, *span, name);
  if (!line) return;
  // Removes only the first matching line, so a duplicate further down becomes the one that reads
  // find.
  lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(*line));
  SaveLines(lines, line_break);
}

}  // namespace settings
