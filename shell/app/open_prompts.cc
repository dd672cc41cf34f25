/*
 * Keeps the one process-wide TOpenPrompts the main window asks through. It starts as a set of
 * prompts that refuse passwords, stay silent about missing memos, and answer the table type from
 * settings alone. InstallOpenPrompts swaps in other prompts. DefaultTableTypeWithoutPrompt turns
 * the settings into a type or a 0 that means the user must be asked, and TScriptedOpenPrompts
 * answers from queued values while recording each request.
 */
#include "shell/app/open_prompts.h"

#include "settings/tabulix_settings.h"

namespace app {

namespace {

class TRefusingPrompts : public TOpenPrompts {
 public:
  bool PromptForPassword(const TPasswordRequest&, std::string&) override { return false; }
  int32_t AskTableType(const std::string&) override {
    int32_t preselect = 2;
    // When the settings require asking, this returns 0, so the open is given up.
    return DefaultTableTypeWithoutPrompt(preselect);
  }
  void TellMemoMissing(const std::string&, const std::string&) override {}
};

TRefusingPrompts g_refusing;
TOpenPrompts* g_prompts = &g_refusing;

}  // namespace

TOpenPrompts& OpenPrompts() { return *g_prompts; }

TOpenPrompts* InstallOpenPrompts(TOpenPrompts* prompts) {
  // The refusing prompts are reported as nullptr, so passing the result back to InstallOpenPrompts
  // restores whatever was there before.
  TOpenPrompts* previous = g_prompts == &g_refusing ? nullptr : g_prompts;
  g_prompts = prompts != nullptr ? prompts : &g_refusing;
  return previous;
}

std::string MemoMissingText(const std::string& table_name, const std::string& memo_file) {
  return "The memo file of " + table_name + " is missing:\n" + memo_file +
         "\n\nThe table opens read-only; its memos are shown as \"(memo file missing)\".";
}

int32_t DefaultTableTypeWithoutPrompt(int32_t& preselect) {
  settings::TRegIniFile reg;
  int32_t d = settings::ReadSetting(reg, settings::kDefaultTableType);
  // An out-of-range setting falls back to 2: a stored 5 gives 2. preselect gets the type even when
  // the user is to be asked, so the question starts on it.
  if (d < 1 || d > 3) d = 2;
  preselect = d;
  return settings::ReadSetting(reg, settings::kDefaultTableTypeAlwaysShowPrompt) ? 0 : d;
}

bool TScriptedOpenPrompts::PromptForPassword(const TPasswordRequest& request, std::string& password) {
  // Each request is recorded, even one that finds the queue empty. An empty queued answer stands
  // for Cancel, and the password is then left unchanged.
  password_requests_.push_back(request);
  if (passwords_.empty()) return false;
  std::string answer = std::move(passwords_.front());
  passwords_.pop_front();
  if (answer.empty()) return false;
  password = std::move(answer);
  return true;
}

int32_t TScriptedOpenPrompts::AskTableType(const std::string& table_name) {
  // The table name is recorded before the settings are read. Queued types are used only when the
  // settings require asking, and an empty queue answers 0.
  type_requests_.push_back(table_name);
  int32_t preselect = 2;
  const int32_t without = DefaultTableTypeWithoutPrompt(preselect);
  if (without != 0) return without;
  if (types_.empty()) return 0;
  const int32_t answer = types_.front();
  types_.pop_front();
  return answer;
}

}  // namespace app
