// Placing a window on the screen: a window the program places itself (beside
// its dialog, below and right of another window) lies wholly inside the
// screen's available area, frame included, so no button of it is hidden past
// an edge.
#ifndef TABULIX_WIDGETS_SCREEN_FIT_H_
#define TABULIX_WIDGETS_SCREEN_FIT_H_

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace widgets {

// The top-left corner nearest to `wanted` at which a frame of `size` lies
// inside `area`; a frame larger than the area keeps the area's top-left
// corner (its title bar and first controls stay reachable).
QPoint FitInside(const QRect& area, const QSize& size, const QPoint& wanted);

// The size the window manager's frame adds around `window`'s own area: the
// one it has now, else that of `shown` (a window on the same screen that is
// already framed), else nothing.
QSize FrameExtra(const QWidget& window, const QWidget* shown = nullptr);

// Puts the frame of the top-level `window` at `frame_top_left`, moved inside
// the available area of the screen it will be on.  Works before the window
// manager has added the frame too: the position is the frame's, not that of
// the window's own area.
void PlaceFrame(QWidget& window, const QPoint& frame_top_left, const QWidget* shown = nullptr);

}  // namespace widgets

#endif  // TABULIX_WIDGETS_SCREEN_FIT_H_
