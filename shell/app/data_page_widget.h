// TDataPageWidget: the main window's Data page (TabSheetData): the data grid
// (DBFDataGrid) over the open table, its look (fonts, colours, title
// pictures, options from the Environment Options), its column order as the
// layout routines see it, the grid's popup menu (PopupMenuGrid, with the
// index orders) and its titles' (PopupMenuTitle), the record view
// (DBFRecordViewDialog), and the bar the window sets under its pages
// (PanelBottom: the incremental search with its CAPS box, the index list and
// its direction, the navigator), which acts on the grid's table and so stays
// in view on every page.  The column layout itself is the core's TDataPage;
// the orders and records are TMainOrders and TMainRecords.
#ifndef TABULIX_SHELL_APP_DATA_PAGE_WIDGET_H_
#define TABULIX_SHELL_APP_DATA_PAGE_WIDGET_H_

#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/app/env_settings.h"
#include "shell/app/main_core.h"
#include "shell/app/page_frame.h"
#include "widgets/text_codec.h"

class QAction;
class QCheckBox;
class QComboBox;
class QKeyEvent;
class QLineEdit;
class QMenu;
class QToolButton;

namespace widgets {
class TwwDBGrid;
class TwwDBNavigator;
class TwwRecordViewDialog;
}  // namespace widgets

namespace app {

class TMainGridColumns;

// The window's commands the page's popup offers besides its own.
struct TDataPageCommands {
  std::function<void(int)> show_page;  // "View as Hex": shows a page (TMainPage)
  std::function<void()> environment_options;
  std::function<void()> fields_editor;
};

class TDataPageWidget : public QWidget {
 public:
  TDataPageWidget(TMainCore& core, TPageFrame& frame, TDataPageCommands commands, QWidget* parent = nullptr);
  ~TDataPageWidget() override;

  widgets::TwwDBGrid* Grid() const { return grid_; }
  widgets::TwwRecordViewDialog* RecordViewDialog() const { return record_view_; }
  // The bar under the pages; the window places it in its layout.
  QWidget* BottomBar() const { return bar_; }
  // The grid as the column-layout routines see it.
  shell::TGridColumns* Columns();
  // The grid, the navigator and the record view let go of the core's data
  // source (before the core goes).
  void ReleaseDataSource();

  // ---- what the window shows of the core ----
  // The index list and its direction, the popup's index orders, the search
  // edit's colour.
  void RefreshIndexes();
  // The navigator shown as the core enables it; no direction without a table.
  void RefreshControls();
  // Read-only and the titles' colours follow the edit and view-deleted toggles.
  void RefreshGrid();
  // The search edit is cyan while an index order is chosen.
  void RefreshSearchColor();

  // ---- the search edit and the grid, as the core's view ----
  std::string SearchText() const;
  void SetSearchText(const std::string& text);
  bool Caps() const;
  void SetCaps(bool value);
  int FixedCols() const;
  void SetFixedCols(int count);
  std::vector<db::TBookmark> SelectedRows() const;
  void ClearSelection();

  // ---- the grid's look ----
  const TGridLook& Look() const { return look_; }
  void ApplyLook(const TGridLook& look);

  // ---- commands ----
  void ShowRecordView();
  void AppendRecord();
  void FlipDeletedFlags(bool shift);
  void GoToRecordCommand();
  void FocusSearchEdit();
  void TitleButtonClick(const std::string& field_name);
  // The columns show the fields' Visible flags and labels again.
  void RebuildColumns();
  // After the table closed: the column order is forgotten.
  void TableClosed();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ApplyTableCodec();
  void BuildGrid();
  void BuildBottomBar();
  void BuildPopups();
  void BuildRecordMenu(QMenu* record);
  void BuildTableMenu(QMenu* table);
  void BuildSetMenu(QMenu* set);
  // The window's action `name`, made here; with `available` it needs a piece.
  QAction* PageAction(const char* name, const QString& caption, std::function<void()> run);
  QAction* PieceAction(const char* name, const QString& caption, std::function<void()> run,
                       std::function<bool()> available);
  // Triggers the window's action `name` (a toolbar button's command).
  std::function<void()> Click(const char* name);
  void PopupShown();
  // Edit controls of the record view yellow for a deleted record.
  void ColorRecordViewControls();
  void GridKeyDown(QKeyEvent* event, bool& handled);
  void SearchKeyDown(QKeyEvent* event, bool& handled);

  TMainCore& core_;
  TPageFrame& frame_;
  TDataPageCommands commands_;
  TGridLook look_;
  widgets::TwwDBGrid* grid_ = nullptr;
  widgets::TTableTextCodec codec_;  // the open table's text (ApplyTableCodec)
  std::unique_ptr<TMainGridColumns> columns_;
  QWidget* bar_ = nullptr;
  QLineEdit* search_edit_ = nullptr;
  QCheckBox* caps_ = nullptr;
  QComboBox* index_combo_ = nullptr;
  QToolButton* index_flip_ = nullptr;
  widgets::TwwDBNavigator* navigator_ = nullptr;
  widgets::TwwRecordViewDialog* record_view_ = nullptr;
  QMenu* popup_grid_ = nullptr;
  QMenu* popup_title_ = nullptr;
  QMenu* index_order_menu_ = nullptr;
};

}  // namespace app

#endif  // TABULIX_SHELL_APP_DATA_PAGE_WIDGET_H_
