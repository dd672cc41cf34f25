/*
 * Maps registry-style paths onto a QSettings store in INI format: sections become "/"-joined
 * groups, and names become keys under them. Texts that are valid UTF-8 go in as QString and other
 * byte texts as QByteArray. Reads go straight to QSettings. Every change is followed by Commit,
 * which syncs and checks the status, and a failed write or delete is taken back with Undo so
 * memory matches the file. Group-walking reads pair beginGroup with endGroup, because the store
 * keeps the current group between calls.
 */
#include "settings/reg_ini_file.h"

#include <QByteArray>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "rtl/float_text.h"
#include "settings/program_folder.h"

namespace settings {
namespace {

// Registry paths use "\"; QSettings groups use "/".  Empty components
// (leading, trailing or doubled separators) are dropped.
QStringList Components(const std::string& path) {
  QString text = QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size()));
  text.replace(QLatin1Char('\\'), QLatin1Char('/'));
  // Drops empty parts, so "\Software\ZEL\" gives "Software" and "ZEL".
  return text.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

QString Group(const std::string& section) { return Components(section).join(QLatin1Char('/')); }

QString Key(const std::string& section, const std::string& name) {
  QString group = Group(section);
  QString value_name = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
  // An empty section puts the value at the file's top level, outside any group.
  return group.isEmpty() ? value_name : group + QLatin1Char('/') + value_name;
}

bool IsValidUtf8(const std::string& text) {
  QString decoded = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  // Invalid bytes change when decoded, so an identical round trip means the text is valid UTF-8.
  return decoded.toUtf8() == QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

QVariant ToVariant(const std::string& text) {
  if (IsValidUtf8(text)) return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

std::string FromVariant(const QVariant& value) {
  // Byte arrays come back byte for byte, so texts that are not UTF-8 round-trip unchanged.
  if (value.typeId() == QMetaType::QByteArray) {
    QByteArray bytes = value.toByteArray();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  }
  // A hand-edited value such as "a, b" reads back as a list in INI format.
  if (value.typeId() == QMetaType::QStringList) return value.toStringList().join(QStringLiteral(", ")).toStdString();
  // toStdString encodes as UTF-8, matching how ToVariant decoded the text.
  return value.toString().toStdString();
}

}  // namespace

std::string RegistryFileName(const std::string& root) {
  QStringList parts = Components(root);
  // "\Software\ZEL\Utilities\" leaves "ZEL" and "Utilities" and gives <config>ZEL/Utilities.ini;
  // "Software" matches in any case.
  if (!parts.isEmpty() && parts.front().compare(QStringLiteral("Software"), Qt::CaseInsensitive) == 0) {
    parts.pop_front();
  }
  // A root that is empty, or holds only "Software", gives Registry.ini.
  if (parts.isEmpty()) parts << QStringLiteral("Registry");
  return ConfigFolder() + parts.join(QLatin1Char('/')).toStdString() + ".ini";
}

TRegIniFile::TRegIniFile(const std::string& root) : TRegIniFile(root, RegistryFileName(root)) {}

TRegIniFile::TRegIniFile(const std::string& root, const std::string& file_name)
    : store_(std::make_unique<QSettings>(QString::fromStdString(file_name), QSettings::IniFormat)) {}

TRegIniFile::~TRegIniFile() = default;

std::string TRegIniFile::FileName() const { return store_->fileName().toStdString(); }

std::string TRegIniFile::ReadString(const std::string& section, const std::string& name,
                                    const std::string& default_value) const {
  QVariant value = store_->value(Key(section, name));
  return value.isValid() ? FromVariant(value) : default_value;
}

int32_t TRegIniFile::ReadInteger(const std::string& section, const std::string& name,
                                 int32_t default_value) const {
  QVariant value = store_->value(Key(section, name));
  if (!value.isValid()) return default_value;
  return rtl::StrToIntDef(FromVariant(value), default_value);
}

bool TRegIniFile::ReadBool(const std::string& section, const std::string& name, bool default_value) const {
  return ReadInteger(section, name, default_value ? 1 : 0) != 0;
}

bool TRegIniFile::WriteString(const std::string& section, const std::string& name, const std::string& value) {
  const QString key = Key(section, name);
  QVariant stored = store_->value(key);
  // The comparison is by text, so writing 5 over a stored "5" returns true without a sync.
  if (stored.isValid() && FromVariant(stored) == value) return true;
  store_->setValue(key, ToVariant(value));
  if (Commit()) return true;
  // After a failed sync the store still holds the new value; Undo restores the old one so later
  // reads do not see it.
  Undo(key, stored);
  return false;
}

bool TRegIniFile::WriteInteger(const std::string& section, const std::string& name, int32_t value) {
  return WriteString(section, name, rtl::IntToStr(value));
}

bool TRegIniFile::WriteBool(const std::string& section, const std::string& name, bool value) {
  return WriteString(section, name, value ? "1" : "0");
}

bool TRegIniFile::ValueExists(const std::string& section, const std::string& name) const {
  return store_->contains(Key(section, name));
}

bool TRegIniFile::SectionExists(const std::string& section) const {
  store_->beginGroup(Group(section));
  // A section holding only subsections counts as existing. With an empty section the group is the
  // top level, so any content in the file counts.
  bool exists = !store_->childKeys().isEmpty() || !store_->childGroups().isEmpty();
  store_->endGroup();
  return exists;
}

std::vector<std::string> TRegIniFile::ReadSection(const std::string& section) const {
  std::vector<std::string> names;
  store_->beginGroup(Group(section));
  // childKeys lists only the section's own values, not those of its subsections.
  for (const QString& key : store_->childKeys()) names.push_back(key.toStdString());
  store_->endGroup();
  return names;
}

std::vector<std::string> TRegIniFile::ReadSectionValues(const std::string& section) const {
  std::vector<std::string> lines;
  store_->beginGroup(Group(section));
  for (const QString& key : store_->childKeys()) lines.push_back(key.toStdString() + "=" + FromVariant(store_->value(key)));
  store_->endGroup();
  return lines;
}

bool TRegIniFile::DeleteKey(const std::string& section, const std::string& name) {
  const QString key = Key(section, name);
  // Deleting a missing value succeeds without touching the file.
  if (!store_->contains(key)) return true;
  QVariant stored = store_->value(key);
  store_->remove(key);
  if (Commit()) return true;
  Undo(key, stored);
  return false;
}

bool TRegIniFile::EraseSection(const std::string& section) {
  const QString group = Group(section);
  // An empty group would name the whole file.
  if (group.isEmpty()) return false;
  // Removing a group takes every key and subsection beneath it.
  store_->remove(group);
  return Commit();
}

void TRegIniFile::Refresh() { store_->sync(); }

bool TRegIniFile::Commit() {
  // sync writes pending changes and reloads what other processes stored; status() then reports an
  // access or format error.
  store_->sync();
  return store_->status() == QSettings::NoError;
}

void TRegIniFile::Undo(const QString& key, const QVariant& stored) {
  // QSettings keeps a change it failed to store pending (for every QSettings
  // of that file in the process); put the old value back, so that what is
  // read matches the file.
  if (stored.isValid()) store_->setValue(key, stored);
  else store_->remove(key);
}

}  // namespace settings
