/*
 * Maps the SQL window's ten picture names to the numbers 1 to 10 and back, reporting any unknown
 * name or number in a message box, and builds tool bar icons with a per-picture mask colour made
 * transparent. GetBitmapByName goes from name to number and back, so only names in the table reach
 * GetBitmap.
 */
#include "sqlwindow/ui/sql_image_resource.h"

#include <QBitmap>
#include <map>

#include "shell/prompt_service.h"

namespace sqlwindow {
namespace {

const char* const kImageNames[] = {"BITMAP_EXPORT_EXCEL", "BITMAP_EXPORT_HTML", "BITMAP_EXPORT_TEXT",
                                   "BITMAP_FILE_NEW",     "BITMAP_FILE_SAVE",   "BITMAP_FILE_CLOSE",
                                   "BITMAP_FILE_OPEN",    "BITMAP_PLAY_BUTTON", "BITMAP_SETTINGS",
                                   "BITMAP_PRINT"};

}  // namespace

int TSQLImageResource::ImageNumber(const std::string& name) {
  // The bound 10 is the number of entries in kImageNames; ImageName's range check relies on the
  // same count, so adding a name means changing all three.
  for (int i = 0; i < 10; ++i) {
    if (name == kImageNames[i]) return i + 1;
  }
  shell::ShowMessage("ERROR: Invalid ImageName = " + name);
  return 0;
}

std::string TSQLImageResource::ImageName(int number) {
  if (number < 1 || number > 10) {
    shell::ShowMessage("ERROR: Invalid ImageNo = " + std::to_string(number));
    return "";
  }
  return kImageNames[number - 1];
}

QPixmap TSQLImageResource::GetBitmapByName(const std::string& name) const {
  // For an unknown name, ImageNumber gives 0 with its message, then ImageName(0) gives "" with a
  // second message, and an empty pixmap is returned.
  std::string known = ImageName(ImageNumber(name));
  return known.empty() ? QPixmap() : GetBitmap(known);
}

QIcon ToolPicture(const std::string& name) {
  static const std::map<std::string, QColor> masks = {
      {"BITMAP_FILE_OPEN", QColor(0xFF, 0x00, 0xFF)},   {"BITMAP_FILE_SAVE", QColor(0x00, 0xFF, 0x00)},
      {"BITMAP_PLAY_BUTTON", QColor(0xC0, 0xC0, 0xC0)}, {"BITMAP_FILE_NEW", QColor(0x80, 0x80, 0x00)},
      {"BITMAP_FILE_CLOSE", QColor(0x80, 0x80, 0x00)},  {"BITMAP_EXPORT_EXCEL", QColor(0xC0, 0xC0, 0xC0)},
      {"BITMAP_EXPORT_HTML", QColor(0xC0, 0xC0, 0xC0)}, {"BITMAP_EXPORT_TEXT", QColor(0xFF, 0x00, 0xFF)},
      {"BITMAP_PRINT", QColor(0x80, 0x80, 0x00)}};
  QPixmap pixmap = widgets::TBitmapDIB().GetBitmap(name);
  auto mask = masks.find(name);
  // A null pixmap, or a name with no entry in masks, is returned as loaded; MaskInColor makes
  // exactly the pixels of the listed colour transparent.
  if (!pixmap.isNull() && mask != masks.end()) {
    pixmap.setMask(pixmap.createMaskFromColor(mask->second, Qt::MaskInColor));
  }
  return QIcon(pixmap);
}

}  // namespace sqlwindow
