// TwwDBGrid: the data grid over a TDataSet.  It holds only the rows in sight:
// it is a data link whose buffer count is the number of visible rows, so the
// dataset's record-buffer window is exactly what is drawn, and nothing walks
// the table to draw a page.  The vertical scroll bar shows where the current
// record stands in the dataset's order (the order position of a table, the
// record number of other datasets) and moves the dataset there, so a table of
// ten million records opens and scrolls as quickly as one of a hundred.
//
// Columns come from the dataset's fields (every visible field, with its
// display label and width) or from a column list (field, title, width,
// read-only, hidden).  The first FixedCols columns stay in place when the
// grid scrolls sideways.  Cells are edited in place through an editor of the
// field's kind; logical fields (and text fields with two values) can show as
// check boxes toggled with a click or Space; memo fields open the memo
// dialog.  Rows can be selected (Ctrl+click, Shift+click, Shift+arrows when
// multiple selection is on); the selection is a list of bookmarks.  Events
// let the owner colour cells, put images into titles, react to title clicks,
// double clicks, keys and mouse buttons, and follow row, top-row, column
// width and column order changes.
//
// Keys: Up/Down a record, Page Up/Page Down a page, Ctrl+Home/Ctrl+End the
// first/last record, Left/Right/Home/End/Tab/Shift+Tab the columns, Enter
// (or F2) opens or closes the cell editor (Enter moves to the next column with
// Enter-to-Tab), a typed character starts editing with it, Escape drops the
// editor's change and then the record's, Space toggles a check box cell.
// OnKeyDown sees every key first and may take it.
#ifndef TABULIX_WIDGETS_DB_GRID_H_
#define TABULIX_WIDGETS_DB_GRID_H_

#include <QAbstractScrollArea>
#include <QColor>
#include <QFont>
#include <QIcon>
#include <QList>
#include <QMenu>
#include <QPointer>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dataset/data_source.h"
#include "dataset/dataset.h"
#include "widgets/text_codec.h"



namespace widgets {

class TDBEdit;
class TwwMemoDialog;

// Grid options; dgMultiSelect is the bit 0x4000 the export form switches.
enum TwwGridOption : unsigned {
  dgEditing = 1u << 0,
  dgAlwaysShowEditor = 1u << 1,
  dgTitles = 1u << 2,
  dgIndicator = 1u << 3,
  dgColumnResize = 1u << 4,
  dgColLines = 1u << 5,
  dgRowLines = 1u << 6,
  dgTabs = 1u << 7,
  dgRowSelect = 1u << 8,
  dgAlwaysShowSelection = 1u << 9,
  dgMultiSelect = 1u << 14,
  dgTrailingEllipsis = 1u << 16,
  dgColumnMove = 1u << 17,
};
using TwwGridOptions = unsigned;
constexpr TwwGridOptions kDefaultGridOptions = dgEditing | dgTitles | dgIndicator | dgColumnResize | dgColLines |
                                               dgRowLines | dgTabs | dgAlwaysShowSelection | dgColumnMove;

// How a column's cells are shown and edited.
enum class TColumnControl { Default, CheckBox };

// One entry of a column list.
struct TwwColumn {
  std::string FieldName;
  std::string Title;      // empty: the field's display label
  int Width = 0;          // characters; 0: the field's display width
  bool ReadOnly = false;
  bool Visible = true;
  TColumnControl Control = TColumnControl::Default;
  // For check boxes over text fields: the texts stored for checked and
  // unchecked (logical fields store true and false).
  std::string CheckedValue = "T";
  std::string UncheckedValue = "F";
};

// What OnCalcCellColors is told about a cell.
struct TCellState {
  int Row = 0;            // data row of the window, from 0
  bool Highlight = false; // drawn in the highlight colours (current cell or selected row)
  bool CurrentRow = false;
  bool SelectedRow = false;  // in the multiple selection
  bool Deleted = false;      // the record is marked deleted
};

// A cell of the grid: Column is the display column (-1 the indicator), Row
// the data row from 0 (-1 the title row); both -1 outside.
struct TGridCoord {
  int Column = -1;
  int Row = -1;
  bool IsTitle() const { return Row == -1 && Column >= 0; }
  bool IsData() const { return Row >= 0 && Column >= 0; }
};

class TwwDBGrid : public QAbstractScrollArea {
  Q_OBJECT

 public:
  using TCalcCellColorsEvent =
      std::function<void(db::TField* field, const TCellState& state, QColor& background, QColor& text, QFont& font)>;
  using TCalcTitleImageEvent = std::function<void(db::TField* field, int& image_index)>;
  using TFieldEvent = std::function<void(db::TField* field)>;
  using TNotifyEvent = std::function<void()>;
  using TColumnEvent = std::function<void(int column)>;
  using TColumnMovedEvent = std::function<void(int from, int to)>;
  using TKeyEvent = std::function<void(QKeyEvent* event, bool& handled)>;
  using TMouseEvent = std::function<void(QMouseEvent* event, const TGridCoord& cell)>;
  using TMemoEvent = std::function<void(TwwMemoDialog& dialog)>;

  explicit TwwDBGrid(QWidget* parent = nullptr);
  ~TwwDBGrid() override;

  // ---- data ----
  db::TDataSource* DataSource() const;
  void SetDataSource(db::TDataSource* source);
  db::TDataSet* DataSet() const;
  const TTableTextCodec& Codec() const { return codec_; }
  void SetCodec(const TTableTextCodec& codec);

  // ---- columns ----
  // An empty list shows the dataset's visible fields.
  const std::vector<TwwColumn>& ColumnList() const { return column_list_; }
  void SetColumnList(std::vector<TwwColumn> columns);
  void ClearColumnList() { SetColumnList({}); }
  // With columns from the fields: shows them in this order (fields not named
  // follow in their own order).
  void SetColumnOrder(const std::vector<std::string>& field_names);
  // How the named field's cells are shown when the column list does not say.
  void SetControlType(const std::string& field_name, TColumnControl control, const std::string& checked = "T",
                      const std::string& unchecked = "F");
  // The columns shown, in display order.
  int ColumnCount() const { return static_cast<int>(columns_.size()); }
  db::TField* ColumnField(int column) const;
  QString ColumnTitle(int column) const;
  // Width in characters (the field's display width with columns from fields).
  int ColumnWidthChars(int column) const;
  void SetColumnWidthChars(int column, int chars);
  int ColumnPixelWidth(int column) const;
  bool ColumnReadOnly(int column) const;
  TColumnControl ColumnControl(int column) const;
  std::vector<std::string> ColumnFieldNames() const;
  // Moves a column to another place (as dragging its title does).
  void MoveColumn(int from, int to);
  int FixedCols() const { return fixed_cols_; }
  void SetFixedCols(int count);

  // ---- options and looks ----
  TwwGridOptions Options() const { return options_; }
  void SetOptions(TwwGridOptions options);
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool value);
  // Enter moves to the next column instead of opening the editor.
  bool EnterToTab() const { return enter_to_tab_; }
  void SetEnterToTab(bool value) { enter_to_tab_ = value; }
  // Memo cells show their text (first line) instead of "(MEMO)".
  bool ShowMemoInGrid() const { return show_memo_in_grid_; }
  void SetShowMemoInGrid(bool value);
  // No memo dialog from the grid.
  bool DisableMemoDialog() const { return disable_memo_dialog_; }
  void SetDisableMemoDialog(bool value) { disable_memo_dialog_ = value; }
  // Deleted records in yellow (their highlighted cells in red text).
  bool ColorDeletedRecords() const { return color_deleted_; }
  void SetColorDeletedRecords(bool value);
  QColor TitleColor() const { return title_color_; }
  void SetTitleColor(const QColor& color);
  QColor TitleTextColor() const { return title_text_color_; }
  void SetTitleTextColor(const QColor& color);
  QFont TitleFont() const { return title_font_; }
  void SetTitleFont(const QFont& font);
  Qt::Alignment TitleAlignment() const { return title_alignment_; }
  void SetTitleAlignment(Qt::Alignment alignment);
  void SetTitleImages(const QList<QIcon>& images);
  // The menus shown on a right click in the data rows and in the titles.
  void SetPopupMenu(QMenu* menu) { popup_menu_ = menu; }
  QMenu* PopupMenu() const { return popup_menu_; }
  void SetTitlePopupMenu(QMenu* menu) { title_popup_menu_ = menu; }
  // The field of the title last right-clicked (empty for none).
  const std::string& TitleFieldName() const { return title_field_name_; }
  QString MemoDialogCaption() const { return memo_caption_; }
  void SetMemoDialogCaption(const QString& caption) { memo_caption_ = caption; }

  // ---- position ----
  // Data rows that fit (the dataset buffers this many records for the grid).
  int VisibleRowCount() const { return visible_rows_; }
  // Data rows that hold a record.
  int RowCount() const;
  // The data row of the current record.
  int CurrentRow() const;
  // The text a cell shows (data row from 0).
  QString CellText(int row, int column);
  // Whether the record of a data row is selected; its record number.
  bool RowSelected(int row);
  int RowRecNo(int row);
  // The current column and its field.
  int SelectedIndex() const { return selected_col_; }
  void SetSelectedIndex(int column);
  db::TField* SelectedField() const { return ColumnField(selected_col_); }
  void SetSelectedField(const std::string& field_name);
  TGridCoord MouseCoord(const QPoint& viewport_pos) const;
  QRect CellRect(int column, int row) const;
  // The first display column after the fixed ones that is shown.
  int LeftCol() const { return left_col_; }
  void SetLeftCol(int column);

  // ---- selection ----
  // Bookmarks of the selected records, in the order they were selected.
  const std::vector<db::TBookmark>& SelectedList() const { return selected_; }
  int SelectedCount() const { return static_cast<int>(selected_.size()); }
  bool IsSelectedRecord();
  void SelectRecord();
  void UnselectRecord();
  void ToggleSelectRecord();
  void UnselectAll();

  // ---- editing ----
  bool EditorMode() const;
  // Opens the editor on the current cell; false when the cell cannot be
  // edited there (read-only, check box or memo).
  bool ShowEditor();
  // Stores the editor's change and closes it; false (editor kept) when the
  // field refused the value.
  bool HideEditor();
  QWidget* Editor() const;
  // Toggles the check box of the current cell; false when it cannot.
  bool ToggleCheckBox();
  // Opens the memo dialog on the current memo cell.
  void OpenMemoDialog();
  // True when the current cell may be changed.
  bool CanEditCell(int column) const;

  // ---- events ----
  TCalcCellColorsEvent OnCalcCellColors;
  TCalcTitleImageEvent OnCalcTitleImage;
  TFieldEvent OnTitleButtonClick;
  TNotifyEvent OnRowChanged;
  TNotifyEvent OnTopRowChanged;
  TColumnEvent OnColEnter;
  TColumnEvent OnColWidthChanged;
  TColumnMovedEvent OnColumnMoved;
  TNotifyEvent OnDblClick;
  TKeyEvent OnKeyDown;
  TMouseEvent OnMouseUp;
  TMemoEvent OnMemoOpen;

  QSize sizeHint() const override { return {520, 300}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  void scrollContentsBy(int dx, int dy) override {}

 private:
  class TGridDataLink;
  friend class TGridDataLink;
  // A column as drawn.
  struct DisplayColumn {
    db::TField* Field = nullptr;
    std::string FieldName;
    QString Title;
    int WidthChars = 10;
    bool ReadOnly = false;
    TColumnControl Control = TColumnControl::Default;
    std::string Checked = "T", Unchecked = "F";
    int ListIndex = -1;  // entry of the column list, -1 with columns from fields
  };
  struct ControlType {
    TColumnControl Control;
    std::string Checked, Unchecked;
  };

  // Link notifications.
  void LinkActiveChanged();
  void LinkDataChanged();
  void LinkRecordChanged(db::TField* field);
  void LinkEditingChanged();

  void RebuildColumns();
  // Tells assistive technology what changed, through Qt's accessibility
  // events and table interface (answered by widgets/grid_accessible.h).
  void AccessibleRowsChanged(bool reset);
  void AccessibleCurrentChanged();
  void AccessibleSelectionChanged();
  void UpdateRowCount();
  void UpdateScrollBars();
  void OnVerticalAction(int action);
  void OnHorizontalAction(int action);
  void CheckRowChanges();
  void MoveTo(int row);
  void MoveBy(int distance);
  void MoveColumnBy(int delta);
  void MakeColumnVisible(int column);
  void SelectRange(const db::TBookmark& from, const db::TBookmark& to);
  void ExtendSelection(int distance);
  void CloseEditor();
  void PlaceEditor();
  bool HandleEditorKey(QKeyEvent* event);
  // The grid's own handling of a key (after OnKeyDown passed it on).
  void NavigateKey(QKeyEvent* event);
  void StartEditorWithText(const QString& text);
  void CancelChanges();

  // Geometry.
  int RowHeight() const { return row_height_; }
  int TitleHeight() const { return (options_ & dgTitles) ? title_height_ : 0; }
  int IndicatorWidth() const { return (options_ & dgIndicator) ? 14 : 0; }
  int ColumnLeft(int column) const;  // -1 when scrolled out
  int ColumnAt(int x) const;
  int TitleBorderAt(const QPoint& pos) const;  // column whose right border is at pos, -1 none
  void UpdateMetrics();

  // Drawing.
  void PaintTitles(class QPainter& p);
  void PaintRows(class QPainter& p);
  void PaintCell(class QPainter& p, int column, int row, const QRect& rect, const TCellState& state);
  QString DisplayTextOf(const DisplayColumn& column) const;
  bool CheckedOf(const DisplayColumn& column) const;

  std::unique_ptr<TGridDataLink> link_;
  TTableTextCodec codec_;
  std::vector<TwwColumn> column_list_;
  std::vector<std::string> column_order_;
  std::vector<std::pair<std::string, ControlType>> control_types_;
  std::vector<DisplayColumn> columns_;
  int fixed_cols_ = 0;
  int left_col_ = 0;
  int selected_col_ = 0;
  TwwGridOptions options_ = kDefaultGridOptions;
  bool read_only_ = false;
  bool enter_to_tab_ = false;
  bool show_memo_in_grid_ = false;
  bool disable_memo_dialog_ = false;
  bool color_deleted_ = false;
  QColor title_color_;
  QColor title_text_color_;
  QFont title_font_;
  Qt::Alignment title_alignment_ = Qt::AlignLeft;
  QList<QIcon> title_images_;
  QPointer<QMenu> popup_menu_, title_popup_menu_;
  std::string title_field_name_;
  QString memo_caption_;

  int visible_rows_ = 1;
  int row_height_ = 18, title_height_ = 20, char_width_ = 7;
  bool updating_scroll_ = false;

  std::vector<db::TBookmark> selected_;
  std::set<db::TBookmark> selected_set_;
  db::TBookmark last_bookmark_, last_top_;
  db::TBookmark anchor_;  // where a Shift selection started

  TDBEdit* editor_ = nullptr;
  int editor_col_ = -1;

  // Mouse gestures on titles.
  enum class Drag { None, Resize, Move, Title };
  Drag drag_ = Drag::None;
  int drag_col_ = -1;
  int drag_start_x_ = 0;
  int drag_start_width_ = 0;
  int drop_col_ = -1;
};

}  // namespace widgets

#endif  // TABULIX_WIDGETS_DB_GRID_H_
