// Windows the program places itself stay inside the screen's available area.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QScreen>

#include "widgets/screen_fit.h"

namespace widgets {
namespace {

TEST(ScreenFitTest, AFrameIsMovedInsideTheArea) {
  const QRect area(0, 0, 1366, 728);  // a 1366x768 screen less a 40-pixel panel
  struct Case {
    const char* name;
    QSize size;
    QPoint wanted;
    QPoint expected;
  };
  const Case cases[] = {
      {"fits where wanted", {400, 300}, {100, 50}, {100, 50}},
      {"past the right edge", {500, 300}, {926, 50}, {866, 50}},
      {"past the bottom", {400, 500}, {10, 400}, {10, 228}},
      {"past both", {500, 500}, {1300, 700}, {866, 228}},
      {"left of and above the area", {200, 200}, {-30, -10}, {0, 0}},
      {"larger than the area keeps the top-left corner", {2000, 900}, {300, 100}, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FitInside(area, c.size, c.wanted), c.expected);
  }
  // An area that is not there leaves the position as it was.
  EXPECT_EQ(FitInside(QRect(), QSize(10, 10), QPoint(5000, 5000)), QPoint(5000, 5000));
}

TEST(ScreenFitTest, APlacedWindowLiesOnTheScreenFrameIncluded) {
  QScreen* screen = QApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  const QRect area = screen->availableGeometry();
  // A window already on the screen tells how wide the frames are.
  QDialog shown;
  shown.resize(100, 80);
  shown.show();
  QApplication::processEvents();
  for (const QPoint wanted : {area.topLeft() + QPoint(20, 30), area.bottomRight(), area.topLeft() - QPoint(50, 50)}) {
    QDialog window;
    window.resize(300, 200);
    PlaceFrame(window, wanted, &shown);
    window.show();
    QApplication::processEvents();
    EXPECT_TRUE(area.contains(window.frameGeometry()))
        << wanted.x() << "," << wanted.y() << " placed " << window.frameGeometry().x() << "," << window.frameGeometry().y()
        << " " << window.frameGeometry().width() << "x" << window.frameGeometry().height() << " in " << area.width() << "x"
        << area.height();
    if (area.contains(QRect(wanted, window.frameGeometry().size()))) {
      EXPECT_EQ(window.frameGeometry().topLeft(), wanted);
    }
    // Placed again while on the screen.
    const QPoint again = area.topLeft() + QPoint(40, 50);
    PlaceFrame(window, again);
    QApplication::processEvents();
    EXPECT_EQ(window.frameGeometry().topLeft(), again);
  }
}

}  // namespace
}  // namespace widgets
