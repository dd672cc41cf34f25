/*
 * Connects edit controls to settings in an INI file. A TIASource names the file and reads or
 * writes values through settings::TIniFile, and each control holds a TIALink that registers it
 * with a source. SendRequest passes one request to every registered link. The link's handler makes
 * its control store its value for kIniStore and load it for any other subcode, under the link's
 * section and item. A link unregisters when destroyed or given a new source, a source detaches its
 * links when destroyed, and a link also forgets a source whose destroyed signal fires.
 */
#include "widgets/ini_controls.h"

#include <algorithm>
#include <filesystem>

#include "rtl/strings.h"
#include "settings/ini_file.h"
#include "settings/program_folder.h"

namespace widgets {

namespace {

// A function-local static, so the override exists before any source uses it. While it is empty,
// the running executable's path is used.
std::string& ProgramPathOverride() {
  static std::string path;
  return path;
}

std::string ProgramPath() {
  return ProgramPathOverride().empty() ? settings::ExecutablePath() : ProgramPathOverride();
}

// The name part of a path written with "/" or "\" separators.
std::string NamePart(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Cuts a text to `limit` bytes without splitting a UTF-8 character.
std::string CutUtf8(std::string text, size_t limit) {
  // From limit, the loop steps back over continuation bytes (10xxxxxx) so the cut lands before a
  // character's first byte. For "abc" followed by a 3-byte character with limit 4, byte 4 is a
  // continuation byte and byte 3 starts the character, so the text is cut to "abc".
  if (text.size() <= limit) return text;
  size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text;
}

std::string Cut40(const std::string& text) { return CutUtf8(text, 40); }

}  // namespace

// ---------------------------------------------------------------- TIASource

TIASource::TIASource(QObject* parent) : QObject(parent) { setObjectName(QStringLiteral("IASource")); }

TIASource::~TIASource() {
  // Walks a copy, because SetSource(nullptr) calls RemoveLink, which erases from links_.
  for (TIALink* link : std::vector<TIALink*>(links_)) link->SetSource(nullptr);
}

void TIASource::SetProgramPathForTesting(const std::string& path) { ProgramPathOverride() = path; }

std::string TIASource::GetFileName() const {
  std::string program = ProgramPath();
  // AutoName wins over FileName: a program at /opt/app/prog gives /opt/app/prog.ini.
  if (auto_name_) return std::filesystem::path(program).replace_extension(".ini").string();
  std::string name = file_name_;
  if (use_app_dir_) {
    // The name part is lower-cased as the program always wrote it; the folder
    // keeps its case, since on this system two spellings are two folders.
    std::string folder = std::filesystem::path(program).parent_path().string();
    // For a program at /opt/App/prog and a FileName of "C:\Data\Setup.INI", the result is
    // /opt/App/setup.ini. Without use_app_dir_, FileName is used as it stands.
    name = (folder.empty() ? std::string() : folder + "/") + rtl::LowerCase(NamePart(file_name_));
  }
  return name;
}

std::string TIASource::ReadString(const std::string& section, const std::string& item,
                                  const std::string& default_value) const {
  // Each read opens the file anew through a temporary TIniFile. Values longer than 1023 bytes are
  // cut without splitting a character.
  std::string value = settings::TIniFile(GetFileName()).ReadString(section, item, default_value);
  return CutUtf8(value, 1023);
}

void TIASource::WriteString(const std::string& section, const std::string& item, const std::string& value) {
  settings::TIniFile(GetFileName()).WriteString(section, item, value);
}

int32_t TIASource::ReadInteger(const std::string& section, const std::string& item, int32_t default_value) const {
  // An empty or blank value gives the default, not 0.
  std::string text = rtl::Trim(ReadString(section, item, ""));
  if (text.empty()) return default_value;
  try {
    // Hex takes "0x" plus at most 8 hex digits; "0xFFFFFFFF" reads as 4294967295 and becomes -1 in
    // int32_t.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
      std::string digits = text.substr(2);
      if (digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos || digits.size() > 8) {
        return default_value;
      }
      return static_cast<int32_t>(std::stoul(digits, nullptr, 16));
    }
    size_t used = 0;
    // The decimal text must be used up whole. "12abc" stops after 2 characters and gives the
    // default, as does any value outside the 32-bit range. Non-numbers make stoll throw, which
    // lands in the catch.
    long long value = std::stoll(text, &used, 10);
    if (used != text.size() || value < INT32_MIN || value > INT32_MAX) return default_value;
    return static_cast<int32_t>(value);
  } catch (const std::exception&) {
    return default_value;
  }
}

bool TIASource::ReadBool(const std::string& section, const std::string& item, bool default_value) const {
  // Any nonzero integer reads as true, and text that is not an integer gives the default.
  return ReadInteger(section, item, default_value ? 1 : 0) != 0;
}

void TIASource::WriteBool(const std::string& section, const std::string& item, bool value) {
  WriteString(section, item, value ? "1" : "0");
}

void TIASource::AddLink(TIALink* link) {
  // Adding a link that is already present does nothing, so each link appears at most once.
  if (std::find(links_.begin(), links_.end(), link) == links_.end()) links_.push_back(link);
}

void TIASource::RemoveLink(TIALink* link) { std::erase(links_, link); }

void TIASource::SendRequest(const TIniRequest& request) {
  // Walks a copy, so a handler that changes its link's source during the request does not disturb
  // the loop.
  for (TIALink* link : std::vector<TIALink*>(links_)) link->Request(request);
}

// ---------------------------------------------------------------- TIALink

TIALink::TIALink(QWidget* control, TRequestHandler handler) : control_(control), handler_(std::move(handler)) {}

TIALink::~TIALink() { SetSource(nullptr); }

void TIALink::SetSource(TIASource* source) {
  // Setting the same source again is a no-op, so no second destroyed connection is made.
  if (source == source_) return;
  if (source_ != nullptr) {
    source_->RemoveLink(this);
    QObject::disconnect(source_gone_);
  }
  source_ = source;
  if (source_ != nullptr) {
    source_->AddLink(this);
    // Once the source is destroyed, the lambda clears source_ so the link no longer calls into it.
    source_gone_ = QObject::connect(source_, &QObject::destroyed, [this] { source_ = nullptr; });
  }
}

void TIALink::SetSection(const std::string& section) {
  // Names longer than 40 bytes are cut to at most 40, never inside a UTF-8 character.
  std::string cut = Cut40(section);
  if (cut != section_) section_ = cut;
}

void TIALink::SetItem(const std::string& item) {
  std::string cut = Cut40(item);
  if (cut != item_) item_ = cut;
}

// ---------------------------------------------------------------- controls

TIACheckBox::TIACheckBox(QWidget* parent)
    : QCheckBox(parent), FIALink(this, [this](const TIniRequest& r) { IniRequest(r); }) {}

void TIACheckBox::IniRequest(const TIniRequest& r) {
  // Other request codes are ignored, as are requests while FIALink.Bound() is false.
  if (r.Code != kIniRequest || !FIALink.Bound()) return;
  TIASource* s = FIALink.Source();
  // kIniStore writes the box's state. Every other subcode loads it, with the current state as the
  // default, so a missing item leaves the box unchanged.
  if (r.SubCode == kIniStore) s->WriteBool(FIALink.Section(), FIALink.Item(), isChecked());
  else setChecked(s->ReadBool(FIALink.Section(), FIALink.Item(), isChecked()));
}

TIAEdit::TIAEdit(QWidget* parent)
    : QLineEdit(parent), FIALink(this, [this](const TIniRequest& r) { IniRequest(r); }) {}

void TIAEdit::IniRequest(const TIniRequest& r) {
  if (r.Code != kIniRequest || !FIALink.Bound()) return;
  TIASource* s = FIALink.Source();
  if (r.SubCode == kIniStore) {
    s->WriteString(FIALink.Section(), FIALink.Item(), text().toStdString());
  } else {
    // On load, the current text is the default, so a missing item leaves the field as it is.
    setText(QString::fromStdString(s->ReadString(FIALink.Section(), FIALink.Item(), text().toStdString())));
  }
}

TIARadioButton::TIARadioButton(QWidget* parent)
    : QRadioButton(parent), FIALink(this, [this](const TIniRequest& r) { IniRequest(r); }) {}

void TIARadioButton::IniRequest(const TIniRequest& r) {
  if (r.Code != kIniRequest || !FIALink.Bound()) return;
  TIASource* s = FIALink.Source();
  // As with the check box: any other subcode loads, keeping the current state when the item is
  // missing.
  if (r.SubCode == kIniStore) s->WriteBool(FIALink.Section(), FIALink.Item(), isChecked());
  else setChecked(s->ReadBool(FIALink.Section(), FIALink.Item(), isChecked()));
}

}  // namespace widgets
