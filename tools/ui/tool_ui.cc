/*
 * Converts text between UTF-8 captions, QString and bytes in the main table's code page, and
 * drives a QProgressBar as a shell::Progress. One run is Start, then Step calls, then Finish. Step
 * pumps the event loop so that a Cancel button can set the flag the run polls through Cancelled.
 */
#include "tools/ui/tool_ui.h"

#include <QApplication>

#include "widgets/text_codec.h"

namespace tools::ui {

QString Q(const std::string& text) { return QString::fromStdString(text); }

QString FromTable(const std::string& bytes) { return widgets::MainTableCodec().ToText(bytes); }

std::string ToTable(const QString& text) { return widgets::MainTableCodec().ToBytes(text); }

void TGaugeProgress::Start(int64_t min, int64_t max, const std::string& caption) {
  max_ = max;
  position_ = 0;
  cancel_ = false;
  // A QProgressBar holds an int: large counts are scaled.
  scale_ = max > 1000000 ? static_cast<int>(max / 1000000 + 1) : 1;
  if (gauge_) {
    // With max 5,000,000 the scale is 6, so the range is 0..833,333; any max up to 1,000,000 keeps
    // scale 1 and the raw range.
    gauge_->setRange(0, static_cast<int>(max / scale_));
    gauge_->setValue(0);
    gauge_->setVisible(true);
  }
  if (label_) label_->setText("0");
  QApplication::processEvents();
}

void TGaugeProgress::Step(int64_t delta) {
  position_ += delta;
  // The position is clamped to max, so steps past the end leave the bar full instead of pushing it
  // past its range.
  if (gauge_) gauge_->setValue(static_cast<int>(std::min(position_, max_) / scale_));
  if (label_) label_->setText(QString::number(position_));
  QApplication::processEvents();
  // A cancel request stands only if ConfirmCancel, when set, agrees; a refusal clears the flag and
  // the run goes on.
  if (cancel_ && ConfirmCancel && !ConfirmCancel()) cancel_ = false;
}

void TGaugeProgress::Finish() {
  if (gauge_) gauge_->setValue(gauge_->maximum());
}

QToolButton* BuilderButton(QWidget* parent, const QString& name, const TToolContext& context, QPlainTextEdit* edit,
                           const std::string& group, shell::TReturnFieldType type, bool force) {
  auto* button = new QToolButton(parent);
  button->setObjectName(name);
  button->setText("...");
  button->setToolTip("Expression builder");
  if (!context.Builder) {
    button->hide();
    return button;
  }
  // The runner is copied into the lambda, so the button does not need the context after this
  // returns; with edit as the context object, the connection ends when the edit is destroyed.
  auto builder = context.Builder;
  QObject::connect(button, &QToolButton::clicked, edit, [builder, edit, group, type, force] {
    const std::string result = builder(group, MemoText(edit), type, force);
    edit->setPlainText(FromTable(result));
    edit->setFocus();
  });
  return button;
}

std::string MemoText(QPlainTextEdit* edit) {
  QString text = edit->toPlainText();
  // Newlines become blanks, so a multi-line expression reaches the builder and the engine as one
  // line.
  text.replace('\n', ' ');
  return ToTable(text);
}

bool MemoHasLines(QPlainTextEdit* edit) { return !edit->toPlainText().trimmed().isEmpty(); }

}  // namespace tools::ui
