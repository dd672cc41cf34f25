// THexPageWidget: the main window's Hex page (TabSheetHexView): the
// current record's bytes under column headings, as THexPage holds them.
#ifndef TABULIX_SHELL_APP_HEX_PAGE_WIDGET_H_
#define TABULIX_SHELL_APP_HEX_PAGE_WIDGET_H_

#include <QWidget>

#include "shell/app/hex_page.h"

class QPlainTextEdit;

namespace app {

class THexPageWidget : public QWidget {
 public:
  explicit THexPageWidget(THexPage& model, QWidget* parent = nullptr);
  // Shows the model's dump (scrolled to the top when it changed).
  void Refresh();

 private:
  THexPage& model_;
  QPlainTextEdit* view_ = nullptr;
};

}  // namespace app

#endif  // TABULIX_SHELL_APP_HEX_PAGE_WIDGET_H_
