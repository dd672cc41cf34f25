// THexPage: the model of the main window's Hex page: the current record's
// bytes as a hex dump, made while the page is shown.
#ifndef TABULIX_SHELL_APP_HEX_PAGE_H_
#define TABULIX_SHELL_APP_HEX_PAGE_H_

#include <string>

#include "shell/app/main_context.h"

namespace app {

class THexPage {
 public:
  explicit THexPage(TMainContext& context) : context_(context) {}
  THexPage(const THexPage&) = delete;
  THexPage& operator=(const THexPage&) = delete;

  // Dumps the current record when the Hex page is shown and a table is open;
  // otherwise the text stays as it was.
  void Update();
  void Clear() { text_.clear(); }
  const std::string& Text() const { return text_; }

 private:
  TMainContext& context_;
  std::string text_;
};

}  // namespace app

#endif  // TABULIX_SHELL_APP_HEX_PAGE_H_
