// TDataPage: the model of the main window's Data page beyond the table
// itself: the grid's column layout (order, widths, titles, check boxes),
// applied from the view arrays and read back after the user changed it.
#ifndef TABULIX_SHELL_APP_DATA_PAGE_H_
#define TABULIX_SHELL_APP_DATA_PAGE_H_

#include "shell/app/main_context.h"

namespace app {

class TDataPage {
 public:
  explicit TDataPage(TMainContext& context) : context_(context) {}
  TDataPage(const TDataPage&) = delete;
  TDataPage& operator=(const TDataPage&) = delete;

  // Applies the column layout to the grid (after the options dialog or the
  // fields editor).
  void ApplyColumnLayout();
  // The column layout after the user moved or resized a column.
  void CaptureColumnLayout();

 private:
  TMainContext& context_;
};

}  // namespace app

#endif  // TABULIX_SHELL_APP_DATA_PAGE_H_
