// The prompt service of the program: Qt message boxes, file dialogs, the
// error box, the flash window, the progress form and the hourglass cursor.
// The main program installs one (InstallPromptService) once its window
// exists.
#ifndef TABULIX_SHELL_UI_QT_PROMPT_SERVICE_H_
#define TABULIX_SHELL_UI_QT_PROMPT_SERVICE_H_

#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>

#include "shell/prompt_service.h"

class QFont;
class QMessageBox;
class QWidget;

namespace shell::ui {

class TFrmFlashMsg;
class TProgressForm;

class TQtPromptService : public TPromptService {
 public:
  explicit TQtPromptService(QWidget* parent = nullptr) : parent_(parent) {}
  ~TQtPromptService() override;

  // The window the boxes and dialogs belong to.
  void SetParentWidget(QWidget* parent) { parent_ = parent; }

  TModalResult MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                          const std::string& caption) override;
  void ShowEngineErrorBox(const std::string& code, const std::string& message, const std::string& detail) override;
  std::vector<std::string> OpenFileNames(const TFileDialogOptions& options) override;
  std::string SaveFileName(const TFileDialogOptions& options) override;
  std::string BrowseFolder(const std::string& caption, const std::string& start_folder) override;
  void ShowFlashMessage(const std::string& text) override;
  void HideFlashMessage() override;
  void ProgressChanged(const TProgressWindowState& state) override;
  void ProcessEvents() override;
  void BeginBusy() override;
  void EndBusy() override;

  // The open windows (tests look at them).
  TProgressForm* ProgressForm() const { return progress_; }
  TFrmFlashMsg* FlashForm() const { return flash_; }

 private:
  // The window a question belongs to (its parent).
  QWidget* AskingWindow() const;
  // Hides the progress and flash windows before a box is shown.
  void StepAsideForBox();

  QPointer<QWidget> parent_;
  QPointer<TProgressForm> progress_;
  QPointer<TFrmFlashMsg> flash_;
};

// The message box of a type with its buttons (not yet shown).
std::unique_ptr<QMessageBox> BuildMessageBox(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                                             const std::string& caption, QWidget* parent = nullptr);
// The modal result of a standard button of such a box.
TModalResult ModalResultOf(int standard_button);

// Qt name filters of a filter text as the forms write it ("DBF Tables|*.dbf|
// All Files|*.*"): "DBF Tables (*.dbf *.DBF)", "All Files (*)"; extensions
// are matched in lower and upper case, as tables from DOS days are named.
QStringList QtNameFilters(const std::string& filter);

// The width in pixels of the text in the font, plus the frame the forms
// allow around it (4 borders of 1 pixel and 4 pixels).
int TextPixelWidth(const QString& text, const QFont& font);

}  // namespace shell::ui

#endif  // TABULIX_SHELL_UI_QT_PROMPT_SERVICE_H_
