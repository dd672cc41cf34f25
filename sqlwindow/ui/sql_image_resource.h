// The SQL window's pictures: TSQLImageResource fetches a bitmap by name
// through a fixed numbering; ToolPicture gives a tool bar picture with its
// transparent colour applied.
#ifndef TABULIX_SQLWINDOW_UI_SQL_IMAGE_RESOURCE_H_
#define TABULIX_SQLWINDOW_UI_SQL_IMAGE_RESOURCE_H_

#include <QIcon>
#include <QPixmap>
#include <string>

#include "widgets/resources.h"

namespace sqlwindow {

class TSQLImageResource : public widgets::TBitmapDIB {
 public:
  // 1 BITMAP_EXPORT_EXCEL .. 10 BITMAP_PRINT; another name shows
  // "ERROR: Invalid ImageName = <name>" and gives 0.
  static int ImageNumber(const std::string& name);
  // The name of a number; outside 1-10 shows "ERROR: Invalid ImageNo = <n>"
  // and gives "".
  static std::string ImageName(int number);
  // The bitmap of that name (empty for a name outside the numbering).
  QPixmap GetBitmapByName(const std::string& name) const;
};

// A picture of the tool bar with its mask colour made transparent
// (BITMAP_FILE_OPEN fuchsia, BITMAP_FILE_SAVE lime, BITMAP_PLAY_BUTTON and
// the Excel and HTML exports silver, BITMAP_FILE_NEW, BITMAP_FILE_CLOSE and
// BITMAP_PRINT olive, BITMAP_EXPORT_TEXT fuchsia; others as they are).
QIcon ToolPicture(const std::string& name);

}  // namespace sqlwindow

#endif  // TABULIX_SQLWINDOW_UI_SQL_IMAGE_RESOURCE_H_
