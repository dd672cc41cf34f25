// The two questions the main window asks while it opens or encrypts a table:
// the password of an encrypted table and the type of a table whose type
// neither its header nor its view state tells.  The main window asks them
// through the installed TOpenPrompts: the program installs the Qt dialogs,
// tests a scripted answer.
#ifndef TABULIX_SHELL_APP_OPEN_PROMPTS_H_
#define TABULIX_SHELL_APP_OPEN_PROMPTS_H_

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace app {

struct TPasswordRequest {
  std::string Caption;  // "Access CUSTOMER.DBF"
  std::string Prompt;   // "Enter access code:"
  std::string Note;
  std::string OkCaption;  // "&Login"
  bool CaseSensitive = true;
};

class TOpenPrompts {
 public:
  virtual ~TOpenPrompts() = default;
  // True with a non-empty password on OK.
  virtual bool PromptForPassword(const TPasswordRequest& request, std::string& password) = 0;
  // The type 1..3 chosen for the table, 0 when the question was closed
  // without an answer (the open is then given up).
  virtual int32_t AskTableType(const std::string& table_name) = 0;
  // Tells that the memo file `memo_file` of the table `table_name` is
  // missing and the table opens read-only with its memos marked missing.
  virtual void TellMemoMissing(const std::string& table_name, const std::string& memo_file) = 0;
};

// The words of that telling.
std::string MemoMissingText(const std::string& table_name, const std::string& memo_file);

// The installed prompts (the program's Qt dialogs, or ones that refuse every
// question when none is installed).
TOpenPrompts& OpenPrompts();
// Installs prompts (not owned); returns the previous ones.  nullptr puts
// back the refusing prompts.
TOpenPrompts* InstallOpenPrompts(TOpenPrompts* prompts);

// The type a table takes without asking: DefaultTableType (1..3, anything
// else FoxPro) when DefaultTableTypeAlwaysShowPrompt is off; 0 when the user
// is to be asked.  `preselect` is the type the question starts with.
int32_t DefaultTableTypeWithoutPrompt(int32_t& preselect);

// Answers from queues (tests).  Every request is recorded.
class TScriptedOpenPrompts : public TOpenPrompts {
 public:
  void AnswerPassword(std::string password) { passwords_.push_back(std::move(password)); }
  void AnswerPasswordCancel() { passwords_.push_back(std::string()); }
  void AnswerTableType(int32_t type) { types_.push_back(type); }
  const std::vector<TPasswordRequest>& PasswordRequests() const { return password_requests_; }
  const std::vector<std::string>& TypeRequests() const { return type_requests_; }
  const std::vector<std::string>& MemoMissingTold() const { return memo_missing_told_; }

  bool PromptForPassword(const TPasswordRequest& request, std::string& password) override;
  int32_t AskTableType(const std::string& table_name) override;
  void TellMemoMissing(const std::string& table_name, const std::string& memo_file) override {
    memo_missing_told_.push_back(MemoMissingText(table_name, memo_file));
  }

 private:
  std::vector<std::string> memo_missing_told_;
  std::deque<std::string> passwords_;
  std::deque<int32_t> types_;
  std::vector<TPasswordRequest> password_requests_;
  std::vector<std::string> type_requests_;
};

}  // namespace app

#endif  // TABULIX_SHELL_APP_OPEN_PROMPTS_H_
