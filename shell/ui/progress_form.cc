/*
 * Builds a fixed-size, non-modal, stay-on-top dialog with a gauge and a Cancel button, and redraws
 * both from each progress state given to ShowState. Cancel calls RequestProgressCancel and greys
 * itself until a state without a cancel request enables it again.
 */
#include "shell/ui/progress_form.h"

#include <QProgressBar>
#include <QPushButton>

namespace shell::ui {

namespace {

// The gauge works in int; long runs are scaled to fit.
int Scaled(int64_t value, int64_t max) {
  // Up to a billion the values are used as they are; above that every value is divided by the same
  // amount. Example: max 3,000,000,000 gives divisor 4 and a range end of 750,000,000.
  if (max <= 1000000000) return static_cast<int>(value);
  return static_cast<int>(value / (max / 1000000000 + 1));
}

}  // namespace

TProgressForm::TProgressForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("ProgressForm"));
  setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setModal(false);
  setFixedSize(269, 69);
  gauge_ = new QProgressBar(this);
  gauge_->setObjectName(QStringLiteral("Gauge1"));
  gauge_->setGeometry(26, 6, 217, 25);
  gauge_->setTextVisible(true);
  gauge_->setStyleSheet(QStringLiteral("QProgressBar::chunk { background-color: navy; }"
                                       "QProgressBar { border: 1px solid gray; text-align: center; }"));
  btn_cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
  btn_cancel_->setObjectName(QStringLiteral("BtnCancel"));
  btn_cancel_->setGeometry(97, 38, 75, 25);
  connect(btn_cancel_, &QPushButton::clicked, this, [this] {
    RequestProgressCancel();
    btn_cancel_->setEnabled(false);
  });
}

void TProgressForm::ShowState(const TProgressWindowState& state) {
  setWindowTitle(QString::fromUtf8(state.caption.c_str()));
  gauge_->setRange(Scaled(state.min, state.max), Scaled(state.max, state.max));
  gauge_->setValue(Scaled(state.position, state.max));
  btn_cancel_->setEnabled(!state.cancel_requested);
  // Paints now rather than on a later event-loop pass, so the gauge moves while a long run keeps
  // the loop busy.
  gauge_->repaint();
}

}  // namespace shell::ui
