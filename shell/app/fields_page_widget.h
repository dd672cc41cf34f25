// TFieldsPageWidget: the main window's Fields page (TabSheetFields): the
// open table's fields as TFieldsPage holds them, the field count and record
// size, the page's buttons (print the structure, modify it, update records,
// calculate) and its popup menu on the field under the cursor.
#ifndef TABULIX_SHELL_APP_FIELDS_PAGE_WIDGET_H_
#define TABULIX_SHELL_APP_FIELDS_PAGE_WIDGET_H_

#include <QWidget>
#include <string>

#include "shell/app/main_core.h"
#include "shell/app/page_frame.h"

class QLineEdit;
class QMenu;
class QTableWidget;

namespace app {

class TFieldsPageWidget : public QWidget {
 public:
  TFieldsPageWidget(TMainCore& core, TPageFrame& frame, QWidget* parent = nullptr);
  void Refresh();
  // The name of the field on the grid's current line ("" none).
  std::string CurrentFieldName() const;

 private:
  void BuildPopup();
  void PopupShown();

  TMainCore& core_;
  TPageFrame& frame_;
  QTableWidget* grid_ = nullptr;
  QLineEdit* field_count_ = nullptr;
  QLineEdit* record_size_ = nullptr;
  QMenu* popup_ = nullptr;
};

}  // namespace app

#endif  // TABULIX_SHELL_APP_FIELDS_PAGE_WIDGET_H_
