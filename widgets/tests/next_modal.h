// OnNextModal: what a GUI test does with the next modal dialog the code under
// test opens.  The widget tests and the main-window tests share it.
#ifndef TABULIX_WIDGETS_TESTS_NEXT_MODAL_H_
#define TABULIX_WIDGETS_TESTS_NEXT_MODAL_H_

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

namespace widgets::testing {

// Runs `action` on the next modal dialog once it is shown (the code under
// test then runs exec() on it); gives up after a few seconds.  A dialog the
// action leaves open would hang the test: after three seconds it fails the
// test and is closed.
template <class Action>
void OnNextModal(Action action) {
  auto attempt = std::make_shared<std::function<void(int)>>();
  *attempt = [action, attempt](int left) {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal != nullptr && modal->isVisible()) {
      action(modal);
      QPointer<QWidget> shown(modal);
      QTimer::singleShot(3000, [shown] {
        if (shown != nullptr && shown->isVisible()) {
          ADD_FAILURE() << "a dialog stayed open";
          if (auto* dialog = qobject_cast<QDialog*>(shown.data())) dialog->reject();
        }
      });
      return;
    }
    if (left > 0) QTimer::singleShot(20, [attempt, left] { (*attempt)(left - 1); });
  };
  QTimer::singleShot(0, [attempt] { (*attempt)(250); });
}

}  // namespace widgets::testing

#endif  // TABULIX_WIDGETS_TESTS_NEXT_MODAL_H_
