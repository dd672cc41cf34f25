// OnNextModal: what a GUI test does with the next modal dialog the code under
// test opens.  The widget tests and the main-window tests share it.
//
// Every call belongs to the test that made it.  When that test ends, a call
// whose dialog never appeared fails the test, and so does a dialog the action
// left open (it is closed then).  Nothing of a finished test acts on, or
// fails, a later one.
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
#include <source_location>
#include <string>
#include <vector>

namespace widgets::testing {

// One OnNextModal call: where it was made, whether its dialog was seen, and
// that dialog while it lives.
struct ModalWatch {
  std::string file;
  int line = 0;
  bool active = true;  // false once its test has ended
  bool acted = false;
  QPointer<QWidget> dialog;
};

inline std::vector<std::shared_ptr<ModalWatch>>& ModalWatches() {
  static std::vector<std::shared_ptr<ModalWatch>> watches;
  return watches;
}

// Closes the books of the running test's OnNextModal calls: a call whose
// dialog never appeared, or whose dialog is still open, fails the test.  The
// test event listener below runs it at the end of every test; a test may
// call it earlier.
inline void FinishModalWatches() {
  std::vector<std::shared_ptr<ModalWatch>> watches;
  watches.swap(ModalWatches());
  for (const auto& watch : watches) {
    watch->active = false;
    if (!watch->acted) {
      ADD_FAILURE_AT(watch->file.c_str(), watch->line) << "no modal dialog appeared";
    } else if (watch->dialog != nullptr && watch->dialog->isVisible()) {
      ADD_FAILURE_AT(watch->file.c_str(), watch->line) << "a dialog stayed open";
      if (auto* dialog = qobject_cast<QDialog*>(watch->dialog.data())) dialog->reject();
      else watch->dialog->close();
    }
  }
}

// Runs FinishModalWatches when a test ends, before its result is printed.
class ModalWatchListener : public ::testing::EmptyTestEventListener {
 public:
  void OnTestEnd(const ::testing::TestInfo&) override { FinishModalWatches(); }
};

inline void InstallModalWatchListener() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  // Appended after the result printer, so its failures are printed with the
  // test (listeners hear of a test's end in reverse order).
  ::testing::UnitTest::GetInstance()->listeners().Append(new ModalWatchListener);
}

// Runs `action` on the next modal dialog once it is shown (the code under
// test then runs exec() on it).  A dialog the action leaves open would hang
// the test: after three seconds it fails the test and is closed.
template <class Action>
void OnNextModal(Action action, std::source_location where = std::source_location::current()) {
  InstallModalWatchListener();
  auto watch = std::make_shared<ModalWatch>();
  watch->file = where.file_name();
  watch->line = static_cast<int>(where.line());
  ModalWatches().push_back(watch);
  auto attempt = std::make_shared<std::function<void()>>();
  std::weak_ptr<std::function<void()>> self = attempt;
  *attempt = [action, watch, self]() {
    if (!watch->active) return;
    QWidget* modal = QApplication::activeModalWidget();
    if (modal != nullptr && modal->isVisible()) {
      watch->acted = true;
      watch->dialog = modal;
      action(modal);
      QTimer::singleShot(3000, [watch] {
        if (!watch->active || watch->dialog == nullptr || !watch->dialog->isVisible()) return;
        ADD_FAILURE_AT(watch->file.c_str(), watch->line) << "a dialog stayed open";
        if (auto* dialog = qobject_cast<QDialog*>(watch->dialog.data())) dialog->reject();
        else watch->dialog->close();
      });
      return;
    }
    if (auto next = self.lock()) QTimer::singleShot(20, [next] { (*next)(); });
  };
  // The polling chain owns the closure; it ends when the test does.
  QTimer::singleShot(0, [attempt] { (*attempt)(); });
}

}  // namespace widgets::testing

#endif  // TABULIX_WIDGETS_TESTS_NEXT_MODAL_H_
