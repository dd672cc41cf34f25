// The prompt service: every message box, confirmation, file dialog, the
// engine-error box, the flash message, the progress window and the hourglass
// of the main program go through the one installed TPromptService.  The
// program installs the Qt service (shell/ui); tests install a
// TScriptedPromptService that answers from a script and records what was
// asked, so no test ever waits on a modal box.  Until one is installed a
// non-interactive service answers (see DefaultAnswer) and writes the texts to
// standard error.
//
// Texts handed to the service are UTF-8.  Table data in a message must be
// converted from the table's code page first.
#ifndef TABULIX_SHELL_PROMPT_SERVICE_H_
#define TABULIX_SHELL_PROMPT_SERVICE_H_

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "shell/progress_state.h"

namespace shell {

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// Buttons of a message box, combined with "|".
enum TMsgDlgBtn : unsigned { mbYes = 1, mbNo = 2, mbOK = 4, mbCancel = 8, mbAbort = 16, mbRetry = 32, mbIgnore = 64 };
using TMsgDlgButtons = unsigned;
inline constexpr TMsgDlgButtons mbYesNo = mbYes | mbNo;
inline constexpr TMsgDlgButtons mbYesNoCancel = mbYes | mbNo | mbCancel;
inline constexpr TMsgDlgButtons mbOKCancel = mbOK | mbCancel;

// The button that closed a box.
enum TModalResult { mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6, mrNo = 7 };

// The answer of a box nobody can see: Cancel when offered, else No, else OK,
// else the first button offered.  So an unattended run never agrees to a
// change it was asked to confirm.
TModalResult DefaultAnswer(TMsgDlgButtons buttons);

// An open or save dialog.
struct TFileDialogOptions {
  std::string title;
  std::string folder;       // where the dialog starts; empty: the current folder
  std::string file_name;    // the name proposed
  // Filters as the forms write them: "DBF Tables|*.dbf|All Files|*.*".
  std::string filter;
  std::string default_ext;  // without the dot, added to a name without one
  bool multi_select = false;
};

class TPromptService {
 public:
  virtual ~TPromptService() = default;

  // A modal message box of a type with buttons; returns the button pressed.
  // An empty caption takes the type's caption ("Confirm", "Error" ...).
  virtual TModalResult MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                                  const std::string& caption) = 0;
  // The program's error box with an error code, a message and a detail.
  virtual void ShowEngineErrorBox(const std::string& code, const std::string& message,
                                  const std::string& detail) = 0;
  // The files chosen in an open dialog; empty when cancelled.
  virtual std::vector<std::string> OpenFileNames(const TFileDialogOptions& options) = 0;
  // The file chosen in a save dialog; empty when cancelled.
  virtual std::string SaveFileName(const TFileDialogOptions& options) = 0;
  // The folder chosen; empty when cancelled.
  virtual std::string BrowseFolder(const std::string& caption, const std::string& start_folder) = 0;
  // Opens or updates / closes the "One moment please..." window.
  virtual void ShowFlashMessage(const std::string& text) = 0;
  virtual void HideFlashMessage() = 0;
  // The progress window opened, advanced or closed (state.open false).
  virtual void ProgressChanged(const TProgressWindowState& state) = 0;
  // Lets pending user-interface events run (a long operation on the user
  // interface thread calls it between steps).
  virtual void ProcessEvents() {}
  // The hourglass cursor on / off (calls nest).
  virtual void BeginBusy() {}
  virtual void EndBusy() {}
};

// The installed service (the non-interactive one when none is installed).
TPromptService& Prompts();
// Installs a service (not owned) and returns the one it replaces; nullptr
// brings back the non-interactive service.
TPromptService* InstallPromptService(TPromptService* service);

// Installs a service for the lifetime of the object (tests, dialogs of their own).
class TPromptServiceScope {
 public:
  explicit TPromptServiceScope(TPromptService& service) : previous_(InstallPromptService(&service)) {}
  ~TPromptServiceScope() { InstallPromptService(previous_); }
  TPromptServiceScope(const TPromptServiceScope&) = delete;
  TPromptServiceScope& operator=(const TPromptServiceScope&) = delete;

 private:
  TPromptService* previous_;
};

// ---- The forms' routines, through the installed service ----------------------

// A text with its line breaks as a box shows them: CR LF, LF CR and a lone CR
// (the engine's "message\rdetail", the old forms' "\n\r") each become one LF.
// MessageDlg, ShowMessage and ShowEngineErrorBox pass their texts through it.
std::string WithLineFeeds(const std::string& text);

TModalResult MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                        const std::string& caption = std::string());
// An information box with one OK button.
void ShowMessage(const std::string& text);
// The error box with an error code: "0" not a DBF or damaged, "01" wrong
// extension or failed open, "03" file missing, "04" pack failed, "05" reindex
// failed, "06" memo file missing, "13" another instance failed to start, or an
// engine error number.
void ShowEngineErrorBox(const std::string& code, const std::string& message, const std::string& detail = "");
void ShowFlashMessage(const std::string& text);
void HideFlashMessage();

// The hourglass cursor while the object lives.
class THourglass {
 public:
  THourglass() { Prompts().BeginBusy(); }
  ~THourglass() { Prompts().EndBusy(); }
  THourglass(const THourglass&) = delete;
  THourglass& operator=(const THourglass&) = delete;
};

// ---- The non-interactive service --------------------------------------------

// Answers every box with DefaultAnswer and cancels every dialog, writing what
// it was asked to standard error (when `echo`).
class TNonInteractivePromptService : public TPromptService {
 public:
  explicit TNonInteractivePromptService(bool echo = true) : echo_(echo) {}
  TModalResult MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                          const std::string& caption) override;
  void ShowEngineErrorBox(const std::string& code, const std::string& message, const std::string& detail) override;
  std::vector<std::string> OpenFileNames(const TFileDialogOptions&) override { return {}; }
  std::string SaveFileName(const TFileDialogOptions&) override { return {}; }
  std::string BrowseFolder(const std::string&, const std::string&) override { return {}; }
  void ShowFlashMessage(const std::string&) override {}
  void HideFlashMessage() override {}
  void ProgressChanged(const TProgressWindowState&) override {}

 private:
  bool echo_;
};

// ---- The scripted service for tests -----------------------------------------

// One thing the program asked of the user.
struct TPrompt {
  enum Kind { kMessage, kEngineError, kOpenFiles, kSaveFile, kBrowseFolder };
  Kind kind = kMessage;
  std::string text;     // message text; engine error: the message
  std::string caption;  // caption; file dialogs: the title
  TMsgDlgType type = mtCustom;
  TMsgDlgButtons buttons = 0;
  std::string code;     // engine error
  std::string detail;   // engine error
  TFileDialogOptions file_options;
  TModalResult answer = mrNone;
  bool scripted = false;  // false: answered with the default
};

// Answers from queues filled by the test, in order; a box without a queued
// answer gets DefaultAnswer, a dialog without one is cancelled.  Records every
// prompt, every flash text and every progress window state.
class TScriptedPromptService : public TPromptService {
 public:
  // Queue answers.
  void Answer(TModalResult result) { answers_.push_back(result); }
  void AnswerFiles(std::vector<std::string> files) { files_.push_back(std::move(files)); }
  void AnswerFolder(std::string folder) { folders_.push_back(std::move(folder)); }

  const std::vector<TPrompt>& Asked() const { return prompts_; }
  // Texts of the message boxes and messages of the error boxes, in order.
  std::vector<std::string> Texts() const;
  const std::vector<std::string>& FlashTexts() const { return flash_texts_; }
  bool FlashVisible() const { return flash_visible_; }
  const std::vector<TProgressWindowState>& ProgressStates() const { return progress_states_; }
  int BusyDepth() const { return busy_depth_; }
  void Clear();

  // Called with every progress state as it is recorded (a test cancels the
  // run from here: RequestProgressCancel()).
  std::function<void(const TProgressWindowState&)> OnProgress;

  TModalResult MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                          const std::string& caption) override;
  void ShowEngineErrorBox(const std::string& code, const std::string& message, const std::string& detail) override;
  std::vector<std::string> OpenFileNames(const TFileDialogOptions& options) override;
  std::string SaveFileName(const TFileDialogOptions& options) override;
  std::string BrowseFolder(const std::string& caption, const std::string& start_folder) override;
  void ShowFlashMessage(const std::string& text) override;
  void HideFlashMessage() override { flash_visible_ = false; }
  void ProgressChanged(const TProgressWindowState& state) override;
  void BeginBusy() override { ++busy_depth_; }
  void EndBusy() override { --busy_depth_; }

 private:
  std::deque<TModalResult> answers_;
  std::deque<std::vector<std::string>> files_;
  std::deque<std::string> folders_;
  std::vector<TPrompt> prompts_;
  std::vector<std::string> flash_texts_;
  bool flash_visible_ = false;
  std::vector<TProgressWindowState> progress_states_;
  int busy_depth_ = 0;
};

}  // namespace shell

#endif  // TABULIX_SHELL_PROMPT_SERVICE_H_
