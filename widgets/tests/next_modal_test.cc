// The modal-dialog helper of the GUI tests: a dialog that never appears and a
// dialog the action leaves open both fail the test that asked for them, and a
// finished call never acts on a later dialog.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTest>

#include "widgets/tests/next_modal.h"

namespace widgets::testing {
namespace {

int acted_on = 0;

TEST(NextModal, ActsOnTheDialogAndPassesWhenItCloses) {
  acted_on = 0;
  QDialog dialog;
  OnNextModal([](QWidget* modal) {
    ++acted_on;
    static_cast<QDialog*>(modal)->accept();
  });
  EXPECT_EQ(dialog.exec(), QDialog::Accepted);
  EXPECT_EQ(acted_on, 1);
}

TEST(NextModal, NoDialogFailsTheTestThatAskedForIt) {
  acted_on = 0;
  EXPECT_NONFATAL_FAILURE(
      {
        OnNextModal([](QWidget* modal) {
          ++acted_on;
          static_cast<QDialog*>(modal)->reject();
        });
        QTest::qWait(60);
        FinishModalWatches();
      },
      "no modal dialog appeared");
  // The finished call leaves a later dialog alone.
  QDialog later;
  QTimer::singleShot(200, &later, [&later] { later.reject(); });
  later.exec();
  EXPECT_EQ(acted_on, 0);
}

TEST(NextModal, ADialogLeftOpenFailsTheTestAndIsClosed) {
  EXPECT_NONFATAL_FAILURE(
      {
        QDialog dialog;
        OnNextModal([](QWidget*) {});
        EXPECT_EQ(dialog.exec(), QDialog::Rejected);
      },
      "a dialog stayed open");
  FinishModalWatches();
}

}  // namespace
}  // namespace widgets::testing
