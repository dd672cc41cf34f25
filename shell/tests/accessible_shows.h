// Records where widgets are when they appear: for each Show event, the
// object's name and the rectangle its accessible interface reports at that
// moment, which is what a screen reader is told as the widget is announced
// (Qt sends the show announcement right after the Show event). A button that
// appears while a long run goes on must be announced where it is drawn, not
// at 0x0.
#pragma once

#include <QAccessible>
#include <QApplication>
#include <QEvent>
#include <QObject>
#include <QRect>
#include <QString>
#include <vector>

namespace shell::testing {

class TAccessibleShows : public QObject {
 public:
  TAccessibleShows() { qApp->installEventFilter(this); }
  ~TAccessibleShows() override { qApp->removeEventFilter(this); }

  // Every show of an object with this name, in order.
  std::vector<QRect> RectsOf(const QString& name) const {
    std::vector<QRect> rects;
    for (const auto& [shown, rect] : shown_)
      if (shown == name) rects.push_back(rect);
    return rects;
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
      QAccessibleInterface* face = QAccessible::queryAccessibleInterface(watched);
      shown_.emplace_back(watched->objectName(), face != nullptr ? face->rect() : QRect());
    }
    return false;
  }

 private:
  std::vector<std::pair<QString, QRect>> shown_;
};

}  // namespace shell::testing
