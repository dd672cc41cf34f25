// The progress window (TProgressForm): a caption, a navy gauge and a Cancel
// button, staying on top while a long operation runs.  It shows the state of
// the program's one progress window (shell/progress.h); Cancel asks the run
// to stop (RequestProgressCancel).
#ifndef TABULIX_SHELL_UI_PROGRESS_FORM_H_
#define TABULIX_SHELL_UI_PROGRESS_FORM_H_

#include <QDialog>

#include "shell/progress.h"

class QProgressBar;
class QPushButton;

namespace shell::ui {

class TProgressForm : public QDialog {
  Q_OBJECT

 public:
  explicit TProgressForm(QWidget* parent = nullptr);

  // Shows the state (caption, range, position) and paints at once.
  void ShowState(const TProgressWindowState& state);

  QProgressBar* Gauge1() const { return gauge_; }
  QPushButton* BtnCancel() const { return btn_cancel_; }

 private:
  QProgressBar* gauge_;
  QPushButton* btn_cancel_;
};

}  // namespace shell::ui

#endif  // TABULIX_SHELL_UI_PROGRESS_FORM_H_
