// The "One moment please..." window (TFrmFlashMsg): a borderless window on
// top with one centred line, shown before a long step on the user-interface
// thread.
#ifndef TABULIX_SHELL_UI_FLASH_MESSAGE_H_
#define TABULIX_SHELL_UI_FLASH_MESSAGE_H_

#include <QWidget>

class QLabel;

namespace shell::ui {

class TFrmFlashMsg : public QWidget {
  Q_OBJECT

 public:
  explicit TFrmFlashMsg(QWidget* parent = nullptr);

  // Sets the text and paints at once.
  void SetMessage(const QString& text);
  QLabel* LblMessage() const { return label_; }

 private:
  QLabel* label_;
};

}  // namespace shell::ui

#endif  // TABULIX_SHELL_UI_FLASH_MESSAGE_H_
