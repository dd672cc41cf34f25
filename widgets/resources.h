// Bitmap resources of the program: pictures compiled into the program under
// their resource names (BITMAP_FILE_OPEN, BITMAP_PRINT, ...), drawn on the
// mask colour their users make transparent.
#ifndef TABULIX_WIDGETS_RESOURCES_H_
#define TABULIX_WIDGETS_RESOURCES_H_

#include <QPixmap>
#include <QStringList>
#include <memory>
#include <string>

namespace widgets {

// The base of the resource classes; subclasses are made through a class
// reference (TZelResourceClass).
class TZelResource {
 public:
  TZelResource() = default;
  virtual ~TZelResource() = default;
};

template <class T>
std::unique_ptr<T> CreateResource() {
  return std::make_unique<T>();
}

class TBitmapDIB : public TZelResource {
 public:
  // The program's bitmap resource of that name; an empty pixmap when there is
  // none.
  QPixmap GetBitmap(const std::string& name) const;
  // The names of the bitmap resources.
  static QStringList Names();
};

}  // namespace widgets

#endif  // TABULIX_WIDGETS_RESOURCES_H_
