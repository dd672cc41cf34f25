#include "widgets/screen_fit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace widgets {

QPoint FitInside(const QRect& area, const QSize& size, const QPoint& wanted) {
  if (!area.isValid()) return wanted;
  int x = std::min(wanted.x(), area.x() + area.width() - size.width());
  int y = std::min(wanted.y(), area.y() + area.height() - size.height());
  x = std::max(x, area.x());
  y = std::max(y, area.y());
  return {x, y};
}

QSize FrameExtra(const QWidget& window, const QWidget* shown) {
  QSize extra = window.frameGeometry().size() - window.geometry().size();
  if (extra.isEmpty() && window.windowHandle() != nullptr) {
    const QMargins margins = window.windowHandle()->frameMargins();
    extra = QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
  }
  if (extra.isEmpty() && shown != nullptr) extra = shown->frameGeometry().size() - shown->geometry().size();
  return extra.expandedTo(QSize(0, 0));
}

void PlaceFrame(QWidget& window, const QPoint& frame_top_left, const QWidget* shown) {
  QScreen* screen = QGuiApplication::screenAt(frame_top_left);
  if (screen == nullptr) screen = shown != nullptr ? shown->screen() : window.screen();
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  const QRect area = screen != nullptr ? screen->availableGeometry() : QRect();
  const QSize frame = window.size() + FrameExtra(window, shown);
  const QPoint at = FitInside(area, frame, frame_top_left);
  // A window on the screen: its handle takes the position as the frame's
  // whether or not the frame is there yet (a plain move of a shown window
  // whose frame has not come yet would put its own area there, and the
  // frame above and left of it).  A window not shown yet takes a move as the
  // frame's position when it is shown.
  QWindow* handle = window.windowHandle();
  if (handle != nullptr && window.isVisible()) handle->setFramePosition(at);
  else window.move(at);
}

}  // namespace widgets
