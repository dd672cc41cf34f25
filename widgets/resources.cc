/*
 * Loads named bitmaps from the Qt resource tree under :/bitmaps and lists the names stored there.
 */
#include "widgets/resources.h"

#include <QDir>
#include <QFileInfo>
#include <cctype>

namespace widgets {

QPixmap TBitmapDIB::GetBitmap(const std::string& name) const {
  // Names are plain identifiers; anything else names no resource.
  for (char c : name) {
    // Any character other than a letter, digit or underscore yields an empty pixmap before a path
    // is built, so "../x" never reaches load.
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return {};
  }
  if (name.empty()) return {};
  QPixmap pixmap;
  pixmap.load(QStringLiteral(":/bitmaps/") + QString::fromStdString(name) + QStringLiteral(".bmp"));
  return pixmap;
}

QStringList TBitmapDIB::Names() {
  QStringList names;
  for (const QFileInfo& info : QDir(QStringLiteral(":/bitmaps")).entryInfoList(QDir::Files)) names << info.baseName();
  return names;
}

}  // namespace widgets
