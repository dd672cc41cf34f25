/*
 * Routes message boxes, engine error boxes, flash messages and progress updates through one
 * replaceable prompt service. Until InstallPromptService sets one, Prompts() returns a
 * non-interactive service that may echo to stderr and answers with DefaultAnswer. The scripted
 * service records each prompt and answers from queues of answers, file lists and folders, falling
 * back to the default answer or to cancel when a queue is empty. Message and engine-error texts
 * have their line breaks made plain line feeds before any service sees them.
 */
#include "shell/prompt_service.h"

#include <cstdio>

namespace shell {
namespace {

// A function-local static, built on first use, so Prompts() works even before anything is
// installed.
TNonInteractivePromptService& DefaultService() {
  static TNonInteractivePromptService service;
  return service;
}

// Stored as given, not owned: the installed service must outlive its installation, and null
// selects the default service.
TPromptService* g_service = nullptr;

}  // namespace

// The most cautious button wins: Cancel, then No, OK, Yes, Abort, Retry, Ignore. So
// mbYes|mbNo|mbCancel gives mrCancel, mbYes|mbNo gives mrNo, and no buttons give mrOk.
TModalResult DefaultAnswer(TMsgDlgButtons buttons) {
  if (buttons & mbCancel) return mrCancel;
  if (buttons & mbNo) return mrNo;
  if (buttons & mbOK) return mrOk;
  if (buttons & mbYes) return mrYes;
  if (buttons & mbAbort) return mrAbort;
  if (buttons & mbRetry) return mrRetry;
  if (buttons & mbIgnore) return mrIgnore;
  return mrOk;
}

TPromptService& Prompts() { return g_service != nullptr ? *g_service : DefaultService(); }

// Returns the previous service so the caller can put it back; installing nullptr returns to the
// default.
TPromptService* InstallPromptService(TPromptService* service) {
  TPromptService* previous = g_service;
  g_service = service;
  return previous;
}

// Each CR, LF, CR LF or LF CR becomes one LF, while CR CR stays two breaks: "a\r\nb\n\rc\r\rd"
// gives "a\nb\nc\n\nd".
std::string WithLineFeeds(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\r' && c != '\n') {
      out += c;
      continue;
    }
    out += '\n';
    // The other half of a CR LF or LF CR pair belongs to the same break.
    const char other = c == '\r' ? '\n' : '\r';
    if (i + 1 < text.size() && text[i + 1] == other) ++i;
  }
  return out;
}

TModalResult MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                        const std::string& caption) {
  return Prompts().MessageDlg(WithLineFeeds(text), type, buttons, caption);
}

void ShowMessage(const std::string& text) { Prompts().MessageDlg(WithLineFeeds(text), mtInformation, mbOK, std::string()); }

void ShowEngineErrorBox(const std::string& code, const std::string& message, const std::string& detail) {
  Prompts().ShowEngineErrorBox(code, WithLineFeeds(message), WithLineFeeds(detail));
}

void ShowFlashMessage(const std::string& text) { Prompts().ShowFlashMessage(text); }

void HideFlashMessage() { Prompts().HideFlashMessage(); }

// ---- non-interactive ----

TModalResult TNonInteractivePromptService::MessageDlg(const std::string& text, TMsgDlgType, TMsgDlgButtons buttons,
                                                      const std::string&) {
  // With echo off, nothing is written, but the default answer is still returned.
  if (echo_) std::fprintf(stderr, "tabulix: %s\n", text.c_str());
  return DefaultAnswer(buttons);
}

void TNonInteractivePromptService::ShowEngineErrorBox(const std::string& code, const std::string& message,
                                                      const std::string& detail) {
  if (!echo_) return;
  // The " - " separator appears only with a detail: code "3" and message "x" alone give "tabulix:
  // error #3: x".
  std::fprintf(stderr, "tabulix: error #%s: %s%s%s\n", code.c_str(), message.c_str(), detail.empty() ? "" : " - ",
               detail.c_str());
}

// ---- scripted ----

std::vector<std::string> TScriptedPromptService::Texts() const {
  // Only message and engine-error prompts carry text here; file and folder dialogs are left out.
  std::vector<std::string> texts;
  for (const TPrompt& p : prompts_) {
    if (p.kind == TPrompt::kMessage || p.kind == TPrompt::kEngineError) texts.push_back(p.text);
  }
  return texts;
}

void TScriptedPromptService::Clear() {
  // Queued answers, files and folders go too, so the next script starts from empty queues.
  answers_.clear();
  files_.clear();
  folders_.clear();
  prompts_.clear();
  flash_texts_.clear();
  progress_states_.clear();
}

TModalResult TScriptedPromptService::MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                                                const std::string& caption) {
  TPrompt prompt;
  prompt.kind = TPrompt::kMessage;
  prompt.text = text;
  prompt.caption = caption;
  prompt.type = type;
  prompt.buttons = buttons;
  // Answers are used one per message in queue order; once the queue is empty, the default answer
  // is recorded with scripted false, so a test can tell which prompts it answered.
  prompt.scripted = !answers_.empty();
  prompt.answer = prompt.scripted ? answers_.front() : DefaultAnswer(buttons);
  if (prompt.scripted) answers_.pop_front();
  prompts_.push_back(prompt);
  return prompt.answer;
}

void TScriptedPromptService::ShowEngineErrorBox(const std::string& code, const std::string& message,
                                                const std::string& detail) {
  TPrompt prompt;
  prompt.kind = TPrompt::kEngineError;
  // Engine errors take no queued answer; they always record mrOk.
  prompt.text = message;
  prompt.code = code;
  prompt.detail = detail;
  prompt.type = mtError;
  prompt.buttons = mbOK;
  prompt.answer = mrOk;
  prompts_.push_back(prompt);
}

std::vector<std::string> TScriptedPromptService::OpenFileNames(const TFileDialogOptions& options) {
  TPrompt prompt;
  prompt.kind = TPrompt::kOpenFiles;
  prompt.caption = options.title;
  prompt.file_options = options;
  std::vector<std::string> files;
  // Each dialog takes one queued entry; an empty entry still counts as scripted, but it yields no
  // files and mrCancel.
  prompt.scripted = !files_.empty();
  if (prompt.scripted) {
    files = std::move(files_.front());
    files_.pop_front();
  }
  prompt.answer = files.empty() ? mrCancel : mrOk;
  prompts_.push_back(prompt);
  return files;
}

std::string TScriptedPromptService::SaveFileName(const TFileDialogOptions& options) {
  TPrompt prompt;
  prompt.kind = TPrompt::kSaveFile;
  prompt.caption = options.title;
  prompt.file_options = options;
  std::string file;
  prompt.scripted = !files_.empty();
  if (prompt.scripted) {
    // The save dialog uses only the first name of the queued list, and an empty list gives
    // mrCancel.
    if (!files_.front().empty()) file = files_.front().front();
    files_.pop_front();
  }
  prompt.answer = file.empty() ? mrCancel : mrOk;
  prompts_.push_back(prompt);
  return file;
}

std::string TScriptedPromptService::BrowseFolder(const std::string& caption, const std::string& start_folder) {
  TPrompt prompt;
  prompt.kind = TPrompt::kBrowseFolder;
  prompt.caption = caption;
  // The start folder is kept in file_options.folder so tests can check where the dialog opened.
  prompt.file_options.folder = start_folder;
  std::string folder;
  prompt.scripted = !folders_.empty();
  if (prompt.scripted) {
    folder = std::move(folders_.front());
    folders_.pop_front();
  }
  prompt.answer = folder.empty() ? mrCancel : mrOk;
  prompts_.push_back(prompt);
  return folder;
}

void TScriptedPromptService::ShowFlashMessage(const std::string& text) {
  flash_texts_.push_back(text);
  flash_visible_ = true;
}

void TScriptedPromptService::ProgressChanged(const TProgressWindowState& state) {
  progress_states_.push_back(state);
  // The hook runs after recording, so progress_states_ already holds the state it receives.
  if (OnProgress) OnProgress(state);
}

}  // namespace shell
