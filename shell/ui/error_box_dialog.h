// The program's error box (TFrmZorvanError): the error code and the message
// with its detail, one Close button.  Shows a TEngineErrorBoxContent.
#ifndef TABULIX_SHELL_UI_ERROR_BOX_DIALOG_H_
#define TABULIX_SHELL_UI_ERROR_BOX_DIALOG_H_

#include <QDialog>

#include "shell/error_box.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace shell::ui {

class TFrmZorvanError : public QDialog {
  Q_OBJECT

 public:
  explicit TFrmZorvanError(const TEngineErrorBoxContent& content, QWidget* parent = nullptr);

  QLabel* lblErrorNo() const { return lbl_error_no_; }
  QPlainTextEdit* MemoErrorMsg() const { return memo_error_msg_; }
  QPushButton* BtnClose() const { return btn_close_; }

 private:
  QLabel* lbl_error_no_;
  QPlainTextEdit* memo_error_msg_;
  QPushButton* btn_close_;
};

// Shows the error box modally (centred on the screen) and frees it when it
// closes.
void ShowEngineErrorDialog(const std::string& code, const std::string& message, const std::string& detail,
                           QWidget* parent = nullptr);

}  // namespace shell::ui

#endif  // TABULIX_SHELL_UI_ERROR_BOX_DIALOG_H_
