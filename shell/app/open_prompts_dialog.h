// The Qt form of the open prompts: the password of an encrypted table and
// the type of a table whose type cannot be found.
#ifndef TABULIX_SHELL_APP_OPEN_PROMPTS_DIALOG_H_
#define TABULIX_SHELL_APP_OPEN_PROMPTS_DIALOG_H_

#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include "shell/app/open_prompts.h"

namespace app {

class TQtOpenPrompts : public TOpenPrompts {
 public:
  explicit TQtOpenPrompts(QWidget* parent = nullptr) : parent_(parent) {}
  void SetParentWidget(QWidget* parent) { parent_ = parent; }
  bool PromptForPassword(const TPasswordRequest& request, std::string& password) override;
  int32_t AskTableType(const std::string& table_name) override;
  void TellMemoMissing(const std::string& table_name, const std::string& memo_file) override;

 private:
  QPointer<QWidget> parent_;
};

// Whether no one can answer a question: the window is drawn off-screen (Qt's
// offscreen or minimal platform) or into a picture (TABULIX_SCREENSHOT).
// The table-type question then takes the default type and says so on
// standard error.
bool NoOneToAsk();

// The forms (tests and pictures): the password prompt "FrmPassword" and the
// table-type prompt "FrmUserSelectTableType" (only OK; closing it answers 0,
// which gives up the open).
QDialog* BuildPasswordForm(QWidget* parent, const TPasswordRequest& request);
QDialog* BuildTableTypeForm(QWidget* parent, const std::string& table_name, int32_t preselect);
// The telling that a table's memo file is missing ("MsgMemoMissing").
QMessageBox* BuildMemoMissingBox(QWidget* parent, const std::string& table_name, const std::string& memo_file);

}  // namespace app

#endif  // TABULIX_SHELL_APP_OPEN_PROMPTS_DIALOG_H_
