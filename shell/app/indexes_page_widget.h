// TIndexesPageWidget: the main window's Indexes page (TabSheetIndexInfo):
// the table's type (chosen by the user when the header does not say it) and
// tag count, the index list of TMainOrders as radio buttons, the page's
// buttons (high-speed search, add an index, open single-order index files)
// and its popup menu (add, edit, delete a tag, close an index file, through
// TIndexesPage).
#ifndef TABULIX_SHELL_APP_INDEXES_PAGE_WIDGET_H_
#define TABULIX_SHELL_APP_INDEXES_PAGE_WIDGET_H_

#include <QWidget>

#include "shell/app/main_core.h"
#include "shell/app/page_frame.h"

class QButtonGroup;
class QComboBox;
class QGroupBox;
class QLabel;
class QMenu;
class QVBoxLayout;

namespace app {

class TIndexesPageWidget : public QWidget {
 public:
  TIndexesPageWidget(TMainCore& core, TPageFrame& frame, QWidget* parent = nullptr);
  void Refresh();

 private:
  void BuildPopup();
  void PopupShown();
  // "&OPEN single order index": index files of the table's kind, chosen in
  // the table's folder.
  void OpenSingleIndex();
  // "&Delete this index tag..." / "&Close this index...", after asking.
  void ChangeSelectedLine(const char* verb, void (TIndexesPage::*change)(int));

  TMainCore& core_;
  TPageFrame& frame_;
  QLabel* table_type_label_ = nullptr;
  QComboBox* table_type_box_ = nullptr;
  QGroupBox* group_ = nullptr;
  QVBoxLayout* group_layout_ = nullptr;
  QButtonGroup* buttons_ = nullptr;
  QMenu* popup_ = nullptr;
};

}  // namespace app

#endif  // TABULIX_SHELL_APP_INDEXES_PAGE_WIDGET_H_
