/*
 * Shows a dataset's buffered records as grid rows, with a nested link that forwards each dataset
 * notification to the grid's Link* methods. Those methods rebuild the columns, resize the buffer
 * window to the visible rows, track the current and top records by bookmark, and repaint. Columns
 * come from an explicit column list, or else from the visible fields ordered by column_order_.
 * Drawing and per-row queries move the link's active record over the buffered rows, and
 * ActiveRecordGuard restores it afterwards. Editing places a TDBEdit over the current cell, and
 * multi-selection keeps bookmarks in a vector for order and a set for lookup.
 */
#include "widgets/db_grid.h"

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "rtl/strings.h"
#include "widgets/dataset_adapter.h"
#include "widgets/db_controls.h"
#include "widgets/memo_dialog.h"
#include "widgets/prompts.h"

namespace widgets {

// ---------------------------------------------------------------- the link

class TwwDBGrid::TGridDataLink : public db::TDataLink {
 public:
  // The link keeps a raw pointer back to the grid; the grid owns the link and detaches its data
  // source in its destructor.
  explicit TGridDataLink(TwwDBGrid* grid) : grid_(grid) {}

 protected:
  void ActiveChanged() override { grid_->LinkActiveChanged(); }
  void DataSetChanged() override {
    // Field labels, widths and visibility may have changed with the data
    // (ApplyGridColumnInfo changes them with the controls disabled).
    grid_->RebuildColumns();
    grid_->LinkDataChanged();
  }
  // Scrolling keeps the column layout, so only the data refresh runs.
  void DataSetScrolled(int) override { grid_->LinkDataChanged(); }
  void LayoutChanged() override {
    grid_->RebuildColumns();
    grid_->LinkDataChanged();
  }
  void RecordChanged(db::TField* field) override { grid_->LinkRecordChanged(field); }
  void EditingChanged() override { grid_->LinkEditingChanged(); }
  // A null field is ignored; otherwise the column showing that field becomes current and the grid
  // takes focus.
  void FocusControl(db::TField* field) override {
    if (field == nullptr) return;
    grid_->SetSelectedField(field->FieldName());
    grid_->setFocus();
  }

 private:
  TwwDBGrid* grid_;
};

namespace {

bool IsMemo(const db::TField* field) { return field != nullptr && field->DataType() == db::ftMemo; }
bool IsBlob(const db::TField* field) { return field != nullptr && field->IsBlob(); }

// Restores the dataset's active record after a row was visited for drawing.
class ActiveRecordGuard {
 public:
  // The active record is captured at construction and restored in the destructor, so it is
  // restored on every exit, including an exception.
  explicit ActiveRecordGuard(db::TDataLink& link) : link_(link), saved_(link.ActiveRecord()) {}
  ~ActiveRecordGuard() { link_.SetActiveRecord(saved_); }
  // Copying is disabled so the restore happens exactly once.
  ActiveRecordGuard(const ActiveRecordGuard&) = delete;
  ActiveRecordGuard& operator=(const ActiveRecordGuard&) = delete;

 private:
  db::TDataLink& link_;
  int saved_;
};

}  // namespace

// ---------------------------------------------------------------- construction

TwwDBGrid::TwwDBGrid(QWidget* parent) : QAbstractScrollArea(parent), link_(std::make_unique<TGridDataLink>(this)) {
  setObjectName(QStringLiteral("wwDBGrid"));
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setMouseTracking(true);
  // An opaque viewport is allowed because paintEvent fills the whole viewport before drawing
  // anything.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  title_color_ = palette().color(QPalette::Button);
  title_text_color_ = palette().color(QPalette::ButtonText);
  title_font_ = font();
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // actionTriggered fires only for user actions on the bar, so the setValue calls in
  // UpdateScrollBars do not move the dataset.
  connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, &TwwDBGrid::OnVerticalAction);
  connect(horizontalScrollBar(), &QScrollBar::actionTriggered, this, &TwwDBGrid::OnHorizontalAction);
  // The metrics read title_font_, so this has to come after the title font is set.
  UpdateMetrics();
}

TwwDBGrid::~TwwDBGrid() {
  // The editor is deleted here directly, while CloseEditor uses deleteLater, and this happens
  // before the link drops its source.
  delete editor_;
  editor_ = nullptr;
  link_->SetDataSource(nullptr);
}

db::TDataSource* TwwDBGrid::DataSource() const { return link_->DataSource(); }

void TwwDBGrid::SetDataSource(db::TDataSource* source) {
  // Setting the same source again does nothing, which keeps the editor and the selection.
  if (source == link_->DataSource()) return;
  // The editor and the selected bookmarks belong to the old dataset, so both are dropped before
  // switching.
  CloseEditor();
  UnselectAll();
  link_->SetDataSource(source);
  RebuildColumns();
  UpdateRowCount();
  LinkDataChanged();
}

db::TDataSet* TwwDBGrid::DataSet() const { return link_->DataSet(); }

void TwwDBGrid::SetCodec(const TTableTextCodec& codec) {
  codec_ = codec;
  if (editor_ != nullptr) editor_->SetCodec(codec);
  viewport()->update();
}

// ---------------------------------------------------------------- columns

void TwwDBGrid::SetColumnList(std::vector<TwwColumn> columns) {
  // The editor is closed first because editor_col_ indexes columns_, which the rebuild replaces.
  CloseEditor();
  column_list_ = std::move(columns);
  RebuildColumns();
  viewport()->update();
}

void TwwDBGrid::SetColumnOrder(const std::vector<std::string>& field_names) {
  column_order_ = field_names;
  RebuildColumns();
  viewport()->update();
}

void TwwDBGrid::SetControlType(const std::string& field_name, TColumnControl control, const std::string& checked,
                               const std::string& unchecked) {
  auto it = std::find_if(control_types_.begin(), control_types_.end(),
                         [&](const auto& e) { return rtl::SameText(e.first, field_name); });
  // Entries are matched case-insensitively by field name, so a second call for the same field
  // replaces its settings.
  if (it == control_types_.end()) control_types_.push_back({field_name, {control, checked, unchecked}});
  else it->second = {control, checked, unchecked};
  RebuildColumns();
  viewport()->update();
}

void TwwDBGrid::RebuildColumns() {
  // The selected column is remembered by field name because its index can change across the
  // rebuild.
  std::string selected_name = selected_col_ >= 0 && selected_col_ < ColumnCount() ? columns_[selected_col_].FieldName
                                                                                    : std::string();
  columns_.clear();
  db::TDataSet* ds = DataSet();
  // When inactive, a column list still yields columns with a null Field; with no list, the grid
  // has no columns.
  bool active = link_->Active() && ds != nullptr;
  auto control_of = [&](DisplayColumn& c) {
    auto it = std::find_if(control_types_.begin(), control_types_.end(),
                           [&](const auto& e) { return rtl::SameText(e.first, c.FieldName); });
    if (it != control_types_.end()) {
      c.Control = it->second.Control;
      c.Checked = it->second.Checked;
      c.Unchecked = it->second.Unchecked;
    }
  };
  if (!column_list_.empty()) {
    for (size_t i = 0; i < column_list_.size(); ++i) {
      const TwwColumn& e = column_list_[i];
      if (!e.Visible) continue;
      DisplayColumn c;
      c.FieldName = e.FieldName;
      c.Field = active ? ds->FindField(e.FieldName) : nullptr;
      // When active, a listed field that the dataset lacks is skipped; when inactive, it is kept
      // without a field.
      if (active && c.Field == nullptr) continue;
      // Title precedence is the list's title, then the field's display label, then the field name,
      // each passed through the codec.
      c.Title = codec_.ToText(!e.Title.empty() ? e.Title : c.Field != nullptr ? c.Field->DisplayLabel() : e.FieldName);
      // Width precedence is a positive list width, then the field's display width, then 10
      // characters.
      c.WidthChars = e.Width > 0 ? e.Width : c.Field != nullptr ? c.Field->DisplayWidth() : 10;
      c.ReadOnly = e.ReadOnly;
      control_of(c);
      // The grid-wide control type from SetControlType is applied first, and a non-Default control
      // in the list entry overrides it.
      if (e.Control != TColumnControl::Default) {
        c.Control = e.Control;
        c.Checked = e.CheckedValue;
        c.Unchecked = e.UncheckedValue;
      }
      // ListIndex points back into column_list_, which can differ from the display index: with
      // entries [A hidden, B], B shows at index 0 with ListIndex 1.
      c.ListIndex = static_cast<int>(i);
      columns_.push_back(std::move(c));
    }
  } else if (active) {
    std::vector<db::TField*> fields;
    for (int i = 0; i < ds->FieldCount(); ++i) {
      if (ds->Fields()[i]->Visible()) fields.push_back(ds->Fields()[i]);
    }
    if (!column_order_.empty()) {
      // The rank is the field's position in column_order_, and unlisted fields get its size, so
      // they go last. stable_sort keeps the dataset order among equal ranks: with order {"C","A"}
      // and fields A,B,C, the ranks are 1,2,0, giving C,A,B.
      auto rank = [&](db::TField* f) {
        for (size_t k = 0; k < column_order_.size(); ++k) {
          if (rtl::SameText(column_order_[k], f->FieldName())) return static_cast<int>(k);
        }
        return static_cast<int>(column_order_.size());
      };
      std::stable_sort(fields.begin(), fields.end(), [&](db::TField* a, db::TField* b) { return rank(a) < rank(b); });
    }
    for (db::TField* f : fields) {
      DisplayColumn c;
      c.Field = f;
      c.FieldName = f->FieldName();
      c.Title = codec_.ToText(f->DisplayLabel());
      c.WidthChars = f->DisplayWidth();
      control_of(c);
      columns_.push_back(std::move(c));
    }
  }
  // The selection falls back to column 0 when the name is gone. It is then pushed out of the fixed
  // area when a scrollable column exists: with 1 fixed column and 3 columns, it becomes 1.
  selected_col_ = 0;
  for (int i = 0; i < ColumnCount(); ++i) {
    if (!selected_name.empty() && rtl::SameText(columns_[i].FieldName, selected_name)) selected_col_ = i;
  }
  if (selected_col_ < fixed_cols_ && fixed_cols_ < ColumnCount()) selected_col_ = fixed_cols_;
  // left_col_ is clamped to the range from min(fixed_cols_, last) to last; with no columns, both
  // ends are 0.
  left_col_ = std::clamp(left_col_, std::min(fixed_cols_, std::max(ColumnCount() - 1, 0)), std::max(ColumnCount() - 1, 0));
  UpdateScrollBars();
}

db::TField* TwwDBGrid::ColumnField(int column) const {
  return column >= 0 && column < ColumnCount() ? columns_[column].Field : nullptr;
}

QString TwwDBGrid::ColumnTitle(int column) const {
  return column >= 0 && column < ColumnCount() ? columns_[column].Title : QString();
}

int TwwDBGrid::ColumnWidthChars(int column) const {
  return column >= 0 && column < ColumnCount() ? columns_[column].WidthChars : 0;
}

void TwwDBGrid::SetColumnWidthChars(int column, int chars) {
  if (column < 0 || column >= ColumnCount()) return;
  // Widths are kept between 1 and 1000 characters, and an unchanged width returns early without
  // callbacks.
  chars = std::clamp(chars, 1, 1000);
  DisplayColumn& c = columns_[column];
  if (c.WidthChars == chars) return;
  c.WidthChars = chars;
  // The width is stored where the next rebuild reads it: in the list entry for listed columns,
  // otherwise in the field's display width.
  if (c.ListIndex >= 0) column_list_[static_cast<size_t>(c.ListIndex)].Width = chars;
  else if (c.Field != nullptr) c.Field->SetDisplayWidth(chars);
  UpdateScrollBars();
  PlaceEditor();
  viewport()->update();
  if (OnColWidthChanged) OnColWidthChanged(column);
}

int TwwDBGrid::ColumnPixelWidth(int column) const {
  if (column < 0 || column >= ColumnCount()) return 0;
  const DisplayColumn& c = columns_[column];
  // 6 px of padding is added to the character width: 10 chars at 7 px gives 76. A check box column
  // is at least 22 px wide, and any column at least 12 px.
  int w = c.WidthChars * char_width_ + 6;
  if (c.Control == TColumnControl::CheckBox) w = std::max(w, 22);
  return std::max(w, 12);
}

bool TwwDBGrid::ColumnReadOnly(int column) const {
  // An index out of range reports read-only, so callers treat it as not editable.
  return column >= 0 && column < ColumnCount() ? columns_[column].ReadOnly : true;
}

TColumnControl TwwDBGrid::ColumnControl(int column) const {
  return column >= 0 && column < ColumnCount() ? columns_[column].Control : TColumnControl::Default;
}

std::vector<std::string> TwwDBGrid::ColumnFieldNames() const {
  std::vector<std::string> names;
  for (const DisplayColumn& c : columns_) names.push_back(c.FieldName);
  return names;
}

void TwwDBGrid::MoveColumn(int from, int to) {
  // Indices out of range, or equal indices, leave the columns as they are.
  if (from < 0 || from >= ColumnCount() || to < 0 || to >= ColumnCount() || from == to) return;
  CloseEditor();
  std::string selected_name = columns_[selected_col_].FieldName;
  if (!column_list_.empty()) {
    // With a column list, the list entries at the two columns' ListIndex positions are moved, so
    // hidden entries stay where they were in the list.
    int a = columns_[from].ListIndex, b = columns_[to].ListIndex;
    TwwColumn moved = column_list_[static_cast<size_t>(a)];
    column_list_.erase(column_list_.begin() + a);
    column_list_.insert(column_list_.begin() + b, moved);
  } else {
    // Without a list, the current display order is rearranged and stored as column_order_, naming
    // every field shown.
    std::vector<std::string> order = ColumnFieldNames();
    std::string moved = order[static_cast<size_t>(from)];
    order.erase(order.begin() + from);
    order.insert(order.begin() + to, moved);
    column_order_ = order;
  }
  RebuildColumns();
  SetSelectedField(selected_name);
  viewport()->update();
  if (OnColumnMoved) OnColumnMoved(from, to);
}

void TwwDBGrid::SetFixedCols(int count) {
  // Negative counts become 0, and left_col_ is never left inside the fixed area.
  fixed_cols_ = std::max(0, count);
  left_col_ = std::max(left_col_, fixed_cols_);
  UpdateScrollBars();
  viewport()->update();
}

// ---------------------------------------------------------------- options

void TwwDBGrid::SetOptions(TwwGridOptions options) {
  if (options == options_) return;
  bool was_multi = (options_ & dgMultiSelect) != 0;
  options_ = options;
  // Turning multi-select off drops every selected bookmark; turning editing off closes the editor.
  if (was_multi && !(options_ & dgMultiSelect)) UnselectAll();
  if (!(options_ & dgEditing)) CloseEditor();
  // The metrics and the number of rows that fit are recomputed, then the grid repaints.
  UpdateMetrics();
  UpdateRowCount();
  viewport()->update();
}

void TwwDBGrid::SetReadOnly(bool value) {
  read_only_ = value;
  if (value) CloseEditor();
  viewport()->update();
}

void TwwDBGrid::SetShowMemoInGrid(bool value) {
  show_memo_in_grid_ = value;
  viewport()->update();
}

void TwwDBGrid::SetColorDeletedRecords(bool value) {
  color_deleted_ = value;
  viewport()->update();
}

void TwwDBGrid::SetTitleColor(const QColor& color) {
  title_color_ = color;
  viewport()->update();
}

void TwwDBGrid::SetTitleTextColor(const QColor& color) {
  title_text_color_ = color;
  viewport()->update();
}

void TwwDBGrid::SetTitleFont(const QFont& font) {
  title_font_ = font;
  UpdateMetrics();
  UpdateRowCount();
  viewport()->update();
}

void TwwDBGrid::SetTitleAlignment(Qt::Alignment alignment) {
  title_alignment_ = alignment;
  viewport()->update();
}

void TwwDBGrid::SetTitleImages(const QList<QIcon>& images) {
  title_images_ = images;
  viewport()->update();
}

void TwwDBGrid::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  // Only font changes matter here: row height, character width and the editor's cell all depend on
  // the font.
  if (event->type() == QEvent::FontChange) {
    UpdateMetrics();
    UpdateRowCount();
    PlaceEditor();
    viewport()->update();
  }
}

void TwwDBGrid::UpdateMetrics() {
  QFontMetrics fm(font());
  // Rows are the font height plus 4, but at least 16; characters are measured on '0', at least 4
  // px. Titles are the font height plus 6, at least 18: a 13 px font gives 17 px rows and 19 px
  // titles.
  row_height_ = std::max(fm.height() + 4, 16);
  char_width_ = std::max(fm.horizontalAdvance(QLatin1Char('0')), 4);
  QFontMetrics tfm(title_font_);
  title_height_ = std::max(tfm.height() + 6, 18);
}

// ---------------------------------------------------------------- rows and the link

int TwwDBGrid::RowCount() const { return link_->Active() ? link_->RecordCount() : 0; }

// There is no current row (-1) while the link is inactive.
int TwwDBGrid::CurrentRow() const { return link_->Active() ? link_->ActiveRecord() : -1; }

void TwwDBGrid::UpdateRowCount() {
  int height = viewport()->height() - TitleHeight();
  // The rows that fit under the title, at least 1: 300 px with a 19 px title and 17 px rows gives
  // 281/17 = 16. The link buffers exactly that many records.
  visible_rows_ = std::max(1, height / std::max(RowHeight(), 1));
  if (link_->BufferCount() != visible_rows_) {
    // The dataset fills the new buffers; a failure here (a damaged record)
    // must not take the window down.
    Guarded(this, [&] { link_->SetBufferCount(visible_rows_); });
  }
}

void TwwDBGrid::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  UpdateRowCount();
  UpdateScrollBars();
  PlaceEditor();
}

void TwwDBGrid::LinkActiveChanged() {
  CloseEditor();
  UnselectAll();
  // Bookmarks from the previous dataset state are meaningless, so the row tracking in
  // CheckRowChanges starts over.
  last_bookmark_.clear();
  last_top_.clear();
  RebuildColumns();
  UpdateRowCount();
  LinkDataChanged();
  // Activation is reported to accessibility as a full model reset rather than a data change.
  AccessibleRowsChanged(true);
}

void TwwDBGrid::LinkDataChanged() {
  CheckRowChanges();
  UpdateScrollBars();
  // The editor is placed again because the current row may have moved within the buffer.
  if (editor_ != nullptr) PlaceEditor();
  viewport()->update();
  AccessibleRowsChanged(false);
}

void TwwDBGrid::AccessibleRowsChanged(bool reset) {
  if (!QAccessible::isActive()) return;
  QAccessibleTableModelChangeEvent event(this, reset ? QAccessibleTableModelChangeEvent::ModelReset
                                                     : QAccessibleTableModelChangeEvent::DataChanged);
  if (!reset) {
    event.setFirstRow(0);
    // A data change covers every row and column, with max(0, ...) keeping the range valid for an
    // empty grid.
    event.setLastRow(std::max(0, RowCount() - 1));
    event.setFirstColumn(0);
    event.setLastColumn(std::max(0, ColumnCount() - 1));
  }
  QAccessible::updateAccessibility(&event);
}

void TwwDBGrid::AccessibleCurrentChanged() {
  if (!QAccessible::isActive()) return;
  if (CurrentRow() < 0) return;
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(this);
  QAccessibleTableInterface* table = accessible != nullptr ? accessible->tableInterface() : nullptr;
  QAccessibleInterface* cell = table != nullptr ? table->cellAt(CurrentRow(), selected_col_) : nullptr;
  if (cell == nullptr) return;
  // The focus event goes out only while the grid itself has focus; the selection event always
  // does.
  if (hasFocus()) {
    QAccessibleEvent focus(cell, QAccessible::Focus);
    QAccessible::updateAccessibility(&focus);
  }
  QAccessibleEvent selection(cell, QAccessible::Selection);
  QAccessible::updateAccessibility(&selection);
}

void TwwDBGrid::AccessibleSelectionChanged() {
  if (!QAccessible::isActive()) return;
  QAccessibleEvent event(this, QAccessible::SelectionWithin);
  QAccessible::updateAccessibility(&event);
}

bool TwwDBGrid::RowSelected(int row) {
  // With nothing selected, the answer is false without moving the active record.
  if (selected_set_.empty() || row < 0 || row >= RowCount()) return false;
  ActiveRecordGuard guard(*link_);
  link_->SetActiveRecord(row);
  return IsSelectedRecord();
}

int TwwDBGrid::RowRecNo(int row) {
  db::TDataSet* ds = DataSet();
  // An invalid row reports record number 0.
  if (ds == nullptr || row < 0 || row >= RowCount()) return 0;
  ActiveRecordGuard guard(*link_);
  link_->SetActiveRecord(row);
  return ds->RecNo();
}

void TwwDBGrid::LinkRecordChanged(db::TField*) {
  CheckRowChanges();
  viewport()->update();
}

void TwwDBGrid::LinkEditingChanged() {
  // The editor closes when the dataset leaves editing, unless the editor still holds an unsaved
  // change.
  if (editor_ != nullptr && !link_->Editing() && !editor_->DataLink().IsModified()) CloseEditor();
  viewport()->update();
}

void TwwDBGrid::CheckRowChanges() {
  db::TDataSet* ds = DataSet();
  if (!link_->Active() || ds == nullptr) return;
  db::TBookmark current, top;
  {
    // The current bookmark is read before the link moves to buffer row 0 for the top bookmark. The
    // guard restores the record when the block ends, and both bookmarks stay empty for zero
    // records.
    ActiveRecordGuard guard(*link_);
    if (link_->RecordCount() > 0) {
      current = ds->Bookmark();
      link_->SetActiveRecord(0);
      top = ds->Bookmark();
    }
  }
  // In insert state, the current bookmark is replaced by a fixed marker, so entering insert counts
  // as a row change.
  if (ds->State() == db::dsInsert) current = "\x01insert";
  if (current != last_bookmark_) {
    last_bookmark_ = current;
    // Moving to another record closes the editor unless dgAlwaysShowEditor keeps it open.
    if (editor_ != nullptr && !(options_ & dgAlwaysShowEditor)) CloseEditor();
    AccessibleCurrentChanged();
    if (OnRowChanged) OnRowChanged();
  }
  // The top record is tracked apart from the current record, so a scroll that keeps the current
  // record still reports OnTopRowChanged.
  if (top != last_top_) {
    last_top_ = top;
    if (OnTopRowChanged) OnTopRowChanged();
  }
}

// ---------------------------------------------------------------- scroll bars

void TwwDBGrid::UpdateScrollBars() {
  // updating_scroll_ makes the action handlers ignore anything triggered while the bars are set
  // here.
  updating_scroll_ = true;
  QScrollBar* v = verticalScrollBar();
  db::TDataSet* ds = DataSet();
  if (!link_->Active() || ds == nullptr || ds->IsEmpty()) {
    v->setRange(0, 0);
    v->setValue(0);
  } else {
    // The bar runs from 0 to range-1, and the value is the dataset position fraction times that
    // maximum: range 101 and position 0.25 give 25. A new record appended at Eof pins the bar to
    // the bottom.
    int range = DataSetScrollRange(ds);
    int maximum = std::max(range - 1, 0);
    v->setRange(0, maximum);
    // The page step is the visible row count, capped by the maximum and at least 1.
    v->setPageStep(std::max(1, std::min(visible_rows_, std::max(maximum, 1))));
    v->setSingleStep(1);
    int value = 0;
    if (ds->State() == db::dsInsert && ds->Eof()) value = maximum;
    else value = static_cast<int>(std::llround(DataSetPosition(ds) * maximum));
    v->setValue(value);
  }
  QScrollBar* h = horizontalScrollBar();
  // The horizontal bar counts columns, not pixels: with 1 fixed column and 5 columns, its range is
  // 1..4 with a page step of 1.
  int first = std::min(fixed_cols_, ColumnCount());
  int last = std::max(first, ColumnCount() - 1);
  h->setRange(first, last);
  h->setPageStep(1);
  h->setValue(std::clamp(left_col_, first, last));
  updating_scroll_ = false;
}

void TwwDBGrid::OnVerticalAction(int action) {
  if (updating_scroll_) return;
  db::TDataSet* ds = DataSet();
  if (!link_->Active() || ds == nullptr) return;
  Guarded(this, [&] {
    switch (action) {
      // These steps land just outside the buffer: active row 3 gives MoveBy(-4), one record above
      // buffer row 0. With 10 records and active row 3, MoveBy(7) reaches one record below the
      // last buffered row.
      case QAbstractSlider::SliderSingleStepSub: ds->MoveBy(-link_->ActiveRecord() - 1); break;
      case QAbstractSlider::SliderSingleStepAdd: ds->MoveBy(link_->RecordCount() - link_->ActiveRecord()); break;
      case QAbstractSlider::SliderPageStepSub: ds->MoveBy(-visible_rows_); break;
      case QAbstractSlider::SliderPageStepAdd: ds->MoveBy(visible_rows_); break;
      case QAbstractSlider::SliderToMinimum: ds->First(); break;
      case QAbstractSlider::SliderToMaximum: ds->Last(); break;
      case QAbstractSlider::SliderMove: {
        QScrollBar* v = verticalScrollBar();
        // The maximum is taken as at least 1, so an empty bar does not divide by zero.
        int maximum = std::max(v->maximum(), 1);
        SetDataSetPosition(ds, double(v->sliderPosition()) / maximum);
        break;
      }
      default: break;
    }
  });
  // The bar shows where the dataset went, not where the action pointed.
  QScrollBar* v = verticalScrollBar();
  int maximum = v->maximum();
  // During a drag the thumb stays where the user holds it; any other action resyncs it.
  if (action != QAbstractSlider::SliderMove) {
    v->setSliderPosition(ds->IsEmpty() ? 0 : static_cast<int>(std::llround(DataSetPosition(ds) * maximum)));
  }
}

void TwwDBGrid::OnHorizontalAction(int) {
  if (updating_scroll_) return;
  // The horizontal slider position is a column index, clamped by SetLeftCol.
  SetLeftCol(horizontalScrollBar()->sliderPosition());
}

void TwwDBGrid::SetLeftCol(int column) {
  int first = std::min(fixed_cols_, ColumnCount());
  // The left column is kept within the scrollable columns, from the first non-fixed column to the
  // last column.
  column = std::clamp(column, first, std::max(first, ColumnCount() - 1));
  if (column == left_col_) return;
  left_col_ = column;
  UpdateScrollBars();
  PlaceEditor();
  viewport()->update();
}

// ---------------------------------------------------------------- geometry

int TwwDBGrid::ColumnLeft(int column) const {
  if (column < 0 || column >= ColumnCount()) return -1;
  // x starts after the indicator. Fixed columns come first whatever the scroll, and then the
  // columns from max(left_col_, fixed_cols_). With a 12 px indicator, one 76 px fixed column and
  // left_col_ 3, column 3 starts at 88 while columns 1 and 2 give -1.
  int x = IndicatorWidth();
  for (int c = 0; c < std::min(fixed_cols_, ColumnCount()); ++c) {
    if (c == column) return x;
    x += ColumnPixelWidth(c);
  }
  if (column < left_col_) return -1;
  for (int c = std::max(left_col_, fixed_cols_); c < ColumnCount(); ++c) {
    if (c == column) return x;
    x += ColumnPixelWidth(c);
  }
  return -1;
}

// This is a linear scan; columns scrolled out of view are skipped because their left edge is -1.
int TwwDBGrid::ColumnAt(int x) const {
  for (int c = 0; c < ColumnCount(); ++c) {
    int left = ColumnLeft(c);
    if (left >= 0 && x >= left && x < left + ColumnPixelWidth(c)) return c;
  }
  return -1;
}

TGridCoord TwwDBGrid::MouseCoord(const QPoint& pos) const {
  TGridCoord coord;
  // The indicator strip gives column -1. The title band, or a point past the last record, gives
  // row -1 and then column -1. A point outside every column also gives row -1.
  if (pos.x() < IndicatorWidth() && pos.x() >= 0) coord.Column = -1;
  else coord.Column = ColumnAt(pos.x());
  if (pos.y() < TitleHeight()) {
    coord.Row = -1;
  } else {
    // With a 19 px title and 17 px rows, y = 60 gives (60-19)/17 = 2.
    int row = (pos.y() - TitleHeight()) / RowHeight();
    coord.Row = row < RowCount() ? row : -1;
    if (coord.Row < 0) coord.Column = -1;
  }
  if (pos.x() >= IndicatorWidth() && coord.Column < 0) coord.Row = -1;
  return coord;
}

QRect TwwDBGrid::CellRect(int column, int row) const {
  int left = ColumnLeft(column);
  if (left < 0) return {};
  // Row -1 means the title cell, as tall as the title band.
  int top = row < 0 ? 0 : TitleHeight() + row * RowHeight();
  return QRect(left, top, ColumnPixelWidth(column), row < 0 ? TitleHeight() : RowHeight());
}

int TwwDBGrid::TitleBorderAt(const QPoint& pos) const {
  if (!(options_ & dgTitles) || pos.y() >= TitleHeight()) return -1;
  for (int c = 0; c < ColumnCount(); ++c) {
    int left = ColumnLeft(c);
    if (left < 0) continue;
    int right = left + ColumnPixelWidth(c);
    // A point within 3 px of a column's right edge in the title band hits the first such column in
    // index order.
    if (std::abs(pos.x() - right) <= 3) return c;
  }
  return -1;
}

void TwwDBGrid::MakeColumnVisible(int column) {
  // Fixed columns are always visible, so they and invalid indices are ignored.
  if (column < fixed_cols_ || column >= ColumnCount()) return;
  if (column < left_col_) {
    SetLeftCol(column);
    return;
  }
  int width = viewport()->width();
  // left_col_ advances one column at a time until the column fits inside the viewport or becomes
  // the left column; SetLeftCol clamps at the last column, so the loop ends.
  while (left_col_ < column) {
    int left = ColumnLeft(column);
    if (left >= 0 && left + ColumnPixelWidth(column) <= width) break;
    SetLeftCol(left_col_ + 1);
  }
}

// ---------------------------------------------------------------- drawing

QString TwwDBGrid::DisplayTextOf(const DisplayColumn& column) const {
  db::TField* f = column.Field;
  if (f == nullptr) return {};
  // With show_memo_in_grid_, a memo shows only its first line; otherwise the field's display text
  // goes through the codec.
  if (IsMemo(f) && show_memo_in_grid_) {
    QString text = MemoToText(codec_, f->AsString());
    qsizetype nl = text.indexOf(QChar('\n'));
    return nl >= 0 ? text.left(nl) : text;
  }
  return codec_.ToText(f->DisplayText());
}

bool TwwDBGrid::CheckedOf(const DisplayColumn& column) const {
  db::TField* f = column.Field;
  // A missing or null field is unchecked. Boolean fields use their value; other fields compare
  // their trimmed text to Checked case-insensitively, so any other text, Unchecked included, reads
  // as unchecked.
  if (f == nullptr || f->IsNull()) return false;
  if (f->DataType() == db::ftBoolean) return f->AsBoolean();
  return rtl::SameText(rtl::Trim(f->AsString()), column.Checked);
}

QString TwwDBGrid::CellText(int row, int column) {
  if (row < 0 || row >= RowCount() || column < 0 || column >= ColumnCount()) return {};
  ActiveRecordGuard guard(*link_);
  link_->SetActiveRecord(row);
  // A field that throws shows "#ERROR", and the guard still restores the active record.
  try {
    return DisplayTextOf(columns_[column]);
  } catch (const std::exception&) {
    return QStringLiteral("#ERROR");
  }
}

void TwwDBGrid::paintEvent(QPaintEvent*) {
  QPainter p(viewport());
  // The base colour fills the whole viewport first, which the opaque paint attribute relies on;
  // titles are drawn after the rows.
  p.fillRect(viewport()->rect(), palette().color(QPalette::Base));
  PaintRows(p);
  PaintTitles(p);
}

void TwwDBGrid::PaintTitles(QPainter& p) {
  if (!(options_ & dgTitles)) return;
  int h = TitleHeight();
  QRect bar(0, 0, viewport()->width(), h);
  p.fillRect(bar, title_color_);
  p.setFont(title_font_);
  QColor line = palette().color(QPalette::Mid);
  if (IndicatorWidth() > 0) {
    p.setPen(line);
    p.drawLine(IndicatorWidth() - 1, 0, IndicatorWidth() - 1, h - 1);
  }
  for (int c = 0; c < ColumnCount(); ++c) {
    QRect r = CellRect(c, -1);
    // Columns scrolled out of view have a null rect, and those starting beyond the right edge are
    // skipped.
    if (r.isNull() || r.left() > viewport()->width()) continue;
    QRect text_rect = r.adjusted(3, 0, -3, 0);
    int image = -1;
    // The callback may choose an image index; one outside title_images_ is ignored.
    if (OnCalcTitleImage) OnCalcTitleImage(columns_[c].Field, image);
    if (image >= 0 && image < title_images_.size()) {
      // The image is at most 16 px and leaves 2 px above and below in the title band.
      int size = std::min(16, h - 4);
      title_images_[image].paint(&p, QRect(text_rect.left(), (h - size) / 2, size, size));
      text_rect.setLeft(text_rect.left() + size + 2);
    }
    p.setPen(title_text_color_);
    QString text = p.fontMetrics().elidedText(columns_[c].Title, Qt::ElideRight, text_rect.width());
    p.drawText(text_rect, int(title_alignment_ | Qt::AlignVCenter), text);
    p.setPen(line);
    p.drawLine(r.right(), 0, r.right(), h - 1);
    // During a column move, a 2 px highlight bar marks the left edge of the drop target.
    if (drag_ == Drag::Move && c == drop_col_) {
      p.fillRect(QRect(r.left(), 0, 2, h), palette().color(QPalette::Highlight));
    }
  }
  p.setPen(line);
  p.drawLine(0, h - 1, viewport()->width(), h - 1);
}

void TwwDBGrid::PaintRows(QPainter& p) {
  db::TDataSet* ds = DataSet();
  if (!link_->Active() || ds == nullptr) return;
  int rows = RowCount();
  // The current row is read before the loop moves the active record over every row.
  int current = link_->ActiveRecord();
  // Focus in the editor counts as focus, so the selection stays visible while editing.
  bool focused = hasFocus() || (editor_ != nullptr && editor_->hasFocus());
  bool show_selection = focused || (options_ & dgAlwaysShowSelection);
  ActiveRecordGuard guard(*link_);
  for (int row = 0; row < rows; ++row) {
    link_->SetActiveRecord(row);
    TCellState state;
    state.Row = row;
    state.CurrentRow = row == current;
    if (!selected_set_.empty()) {
      db::TBookmark b = ds->Bookmark();
      state.SelectedRow = !b.empty() && selected_set_.count(b) != 0;
    }
    // The deleted state is fetched only for coloring or the callback, and a read error counts as
    // not deleted.
    if (color_deleted_ || OnCalcCellColors) {
      try {
        state.Deleted = ActiveRecordDeleted(ds);
      } catch (const std::exception&) {
        state.Deleted = false;
      }
    }
    int top = TitleHeight() + row * RowHeight();
    if (IndicatorWidth() > 0) {
      QRect ind(0, top, IndicatorWidth(), RowHeight());
      p.fillRect(ind, title_color_);
      p.setPen(title_text_color_);
      // The current row's indicator shows "*" in insert state, "I" in edit state and a triangle
      // when browsing; other selected rows get a bullet.
      if (state.CurrentRow) {
        QPolygon mark;
        int cy = ind.center().y();
        if (ds->State() == db::dsInsert) {
          p.drawText(ind, Qt::AlignCenter, QStringLiteral("*"));
        } else if (ds->State() == db::dsEdit) {
          p.drawText(ind, Qt::AlignCenter, QStringLiteral("I"));
        } else {
          mark << QPoint(4, cy - 4) << QPoint(9, cy) << QPoint(4, cy + 4);
          p.setBrush(title_text_color_);
          p.drawPolygon(mark);
          p.setBrush(Qt::NoBrush);
        }
      } else if (state.SelectedRow) {
        p.drawText(ind, Qt::AlignCenter, QStringLiteral("\u2022"));
      }
    }
    for (int c = 0; c < ColumnCount(); ++c) {
      QRect r = CellRect(c, row);
      if (r.isNull() || r.left() > viewport()->width()) continue;
      TCellState cell = state;
      // The current cell is the selected column, or the whole row under dgRowSelect. The cell
      // under the editor is not highlighted.
      bool current_cell = state.CurrentRow && (c == selected_col_ || (options_ & dgRowSelect));
      cell.Highlight = show_selection && (current_cell || state.SelectedRow) && !(editor_ != nullptr && current_cell);
      PaintCell(p, c, row, r, cell);
    }
  }
  // Lines.
  QColor line = palette().color(QPalette::Midlight).darker(110);
  p.setPen(line);
  // Grid lines stop at the bottom of the last record rather than the viewport.
  int bottom = TitleHeight() + rows * RowHeight();
  if (options_ & dgRowLines) {
    for (int row = 1; row <= rows; ++row) {
      // Each row line sits on the last pixel of its row.
      int y = TitleHeight() + row * RowHeight() - 1;
      p.drawLine(0, y, viewport()->width(), y);
    }
  }
  if (options_ & dgColLines) {
    for (int c = 0; c < ColumnCount(); ++c) {
      QRect r = CellRect(c, 0);
      if (r.isNull()) continue;
      p.drawLine(r.right(), TitleHeight(), r.right(), bottom - 1);
    }
  }
  // A darker line marks the right edge of the last fixed column.
  if (fixed_cols_ > 0 && fixed_cols_ <= ColumnCount()) {
    QRect r = CellRect(fixed_cols_ - 1, 0);
    p.setPen(palette().color(QPalette::Dark));
    if (!r.isNull()) p.drawLine(r.right(), TitleHeight(), r.right(), bottom - 1);
  }
}

void TwwDBGrid::PaintCell(QPainter& p, int column, int row, const QRect& rect, const TCellState& state) {
  const DisplayColumn& col = columns_[column];
  // Fixed columns use the alternate base colour.
  QColor background = column < fixed_cols_ ? palette().color(QPalette::AlternateBase) : palette().color(QPalette::Base);
  QColor text_color = palette().color(QPalette::Text);
  if (state.Highlight) {
    background = palette().color(QPalette::Highlight);
    text_color = palette().color(QPalette::HighlightedText);
  }
  // Deleted rows turn yellow, and a highlighted deleted row's text turns red.
  if (color_deleted_ && state.Deleted) {
    background = QColor(Qt::yellow);
    if (state.Highlight) text_color = QColor(Qt::red);
  }
  QFont cell_font = font();
  // The callback runs after highlight and deleted coloring, so it has the final say over
  // background, text colour and font.
  if (OnCalcCellColors) OnCalcCellColors(col.Field, state, background, text_color, cell_font);
  p.fillRect(rect, background);
  // Drawing never asks the user anything: a value that cannot be read shows
  // as an error mark in its cell.
  if (col.Control == TColumnControl::CheckBox) {
    bool checked = false;
    try {
      checked = CheckedOf(col);
    } catch (const std::exception&) {
      checked = false;
    }
    QStyleOptionButton option;
    // A 14 px check box is centered in the cell, and no text is drawn.
    option.rect = QRect(0, 0, 14, 14);
    option.rect.moveCenter(rect.center());
    option.state = QStyle::State_Enabled | (checked ? QStyle::State_On : QStyle::State_Off);
    style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, &p, this);
    return;
  }
  QString text;
  try {
    text = DisplayTextOf(col);
  } catch (const std::exception&) {
    text = QStringLiteral("#ERROR");
  }
  if (p.font() != cell_font) p.setFont(cell_font);
  p.setPen(text_color);
  QRect text_rect = rect.adjusted(3, 0, -3, 0);
  Qt::Alignment align = Qt::AlignVCenter;
  db::TField* f = col.Field;
  // Numeric field types are right-aligned; everything else is left-aligned.
  bool numeric = f != nullptr && (f->DataType() == db::ftFloat || f->DataType() == db::ftInteger ||
                                  f->DataType() == db::ftSmallint || f->DataType() == db::ftCurrency ||
                                  f->DataType() == db::ftLargeint || f->DataType() == db::ftWord);
  align |= numeric ? Qt::AlignRight : Qt::AlignLeft;
  if (options_ & dgTrailingEllipsis) {
    // Measured only when it might not fit.
    QFontMetrics fm = p.fontMetrics();
    // text.size() * maxWidth is an upper bound on the text's width, so the exact measure runs only
    // when that bound overflows: 5 characters at a 10 px maximum in 60 px skip it.
    if (text.size() * fm.maxWidth() > text_rect.width() && fm.horizontalAdvance(text) > text_rect.width()) {
      text = fm.elidedText(text, Qt::ElideRight, text_rect.width());
    }
  }
  // Text drawn into a rectangle is clipped to it.
  p.drawText(text_rect, int(align), text);
}

// ---------------------------------------------------------------- selection

bool TwwDBGrid::IsSelectedRecord() {
  db::TDataSet* ds = DataSet();
  if (ds == nullptr || !link_->Active() || selected_set_.empty()) return false;
  db::TBookmark b = ds->Bookmark();
  // An empty bookmark is never selected.
  return !b.empty() && selected_set_.count(b) != 0;
}

void TwwDBGrid::SelectRecord() {
  db::TDataSet* ds = DataSet();
  if (ds == nullptr || !link_->Active()) return;
  db::TBookmark b = ds->Bookmark();
  // Empty bookmarks and duplicates are ignored, so selected_ and selected_set_ hold the same
  // entries, with selected_ in selection order.
  if (b.empty() || selected_set_.count(b) != 0) return;
  selected_.push_back(b);
  selected_set_.insert(b);
  viewport()->update();
  AccessibleSelectionChanged();
}

void TwwDBGrid::UnselectRecord() {
  db::TDataSet* ds = DataSet();
  if (ds == nullptr || !link_->Active()) return;
  db::TBookmark b = ds->Bookmark();
  // Erasing from the set tells whether the record was selected; if not, nothing repaints.
  if (selected_set_.erase(b) == 0) return;
  selected_.erase(std::remove(selected_.begin(), selected_.end(), b), selected_.end());
  viewport()->update();
  AccessibleSelectionChanged();
}

void TwwDBGrid::ToggleSelectRecord() {
  if (IsSelectedRecord()) UnselectRecord();
  else SelectRecord();
}

void TwwDBGrid::UnselectAll() {
  if (selected_.empty()) return;
  selected_.clear();
  selected_set_.clear();
  viewport()->update();
  AccessibleSelectionChanged();
}

void TwwDBGrid::SelectRange(const db::TBookmark& from, const db::TBookmark& to) {
  db::TDataSet* ds = DataSet();
  if (ds == nullptr || from.empty() || to.empty()) return;
  // Walks from one record to the other in the dataset's order, selecting each.
  int direction = ds->CompareBookmarks(from, to) <= 0 ? 1 : -1;
  db::TControlsDisabled quiet(*ds);
  ds->GotoBookmark(from);
  for (;;) {
    SelectRecord();
    if (ds->Bookmark() == to) break;
    if (ds->MoveBy(direction) == 0) break;
  }
}

void TwwDBGrid::ExtendSelection(int distance) {
  db::TDataSet* ds = DataSet();
  if (ds == nullptr) return;
  // The first shift-move anchors the range and selects its starting record; moving back does not
  // unselect.
  if (anchor_.empty()) {
    anchor_ = ds->Bookmark();
    SelectRecord();
  }
  ds->MoveBy(distance);
  SelectRecord();
}

// ---------------------------------------------------------------- moving

void TwwDBGrid::MoveTo(int row) {
  db::TDataSet* ds = DataSet();
  if (ds == nullptr || !link_->Active()) return;
  // row is a buffer index: active row 2 and row 5 give MoveBy(3).
  int distance = row - link_->ActiveRecord();
  if (distance != 0) ds->MoveBy(distance);
}

void TwwDBGrid::MoveBy(int distance) {
  db::TDataSet* ds = DataSet();
  if (ds == nullptr || !link_->Active()) return;
  ds->MoveBy(distance);
}

void TwwDBGrid::SetSelectedIndex(int column) {
  if (ColumnCount() == 0) return;
  column = std::clamp(column, 0, ColumnCount() - 1);
  // Choosing the same column only scrolls it into view, with no callback.
  if (column == selected_col_) {
    MakeColumnVisible(column);
    return;
  }
  // An open editor must commit first; if the commit is refused, the column stays as it was.
  if (editor_ != nullptr && !HideEditor()) return;
  selected_col_ = column;
  MakeColumnVisible(column);
  viewport()->update();
  AccessibleCurrentChanged();
  if (OnColEnter) OnColEnter(column);
}

void TwwDBGrid::SetSelectedField(const std::string& field_name) {
  for (int c = 0; c < ColumnCount(); ++c) {
    if (rtl::SameText(columns_[c].FieldName, field_name)) {
      SetSelectedIndex(c);
      return;
    }
  }
}

// SetSelectedIndex clamps, so stepping past either end stays on the end column.
void TwwDBGrid::MoveColumnBy(int delta) { SetSelectedIndex(selected_col_ + delta); }

// ---------------------------------------------------------------- editing

bool TwwDBGrid::CanEditCell(int column) const {
  db::TDataSet* ds = DataSet();
  if (!(options_ & dgEditing) || read_only_ || ds == nullptr || !link_->Active()) return false;
  if (column < 0 || column >= ColumnCount() || columns_[column].ReadOnly) return false;
  db::TField* f = columns_[column].Field;
  // Read-only, calculated and lookup fields are never edited, whatever the column settings.
  if (f == nullptr || f->ReadOnly() || f->Calculated() || f->Lookup()) return false;
  return ds->CanModify();
}

bool TwwDBGrid::EditorMode() const { return editor_ != nullptr; }

QWidget* TwwDBGrid::Editor() const { return editor_; }

bool TwwDBGrid::ShowEditor() {
  if (editor_ != nullptr) return true;
  db::TDataSet* ds = DataSet();
  if (ds == nullptr || !CanEditCell(selected_col_)) return false;
  const DisplayColumn& col = columns_[selected_col_];
  // Check box and blob columns never get a text editor, and an empty dataset is editable only in
  // insert state.
  if (col.Control == TColumnControl::CheckBox || IsBlob(col.Field)) return false;
  if (ds->IsEmpty() && ds->State() != db::dsInsert) return false;
  MakeColumnVisible(selected_col_);
  // The editor is a child of the viewport, bound to the same source and field, and the grid
  // filters its keys.
  editor_ = new TDBEdit(viewport());
  editor_->setObjectName(QStringLiteral("InplaceEditor"));
  editor_->setFrame(false);
  editor_->SetCodec(codec_);
  editor_->SetDataSource(DataSource());
  editor_->SetDataField(col.FieldName);
  editor_->installEventFilter(this);
  // The editor's column is fixed when it opens, and PlaceEditor follows that column rather than
  // selected_col_.
  editor_col_ = selected_col_;
  PlaceEditor();
  editor_->show();
  editor_->setFocus();
  editor_->selectAll();
  viewport()->update();
  return true;
}

void TwwDBGrid::PlaceEditor() {
  if (editor_ == nullptr) return;
  QRect r = CellRect(editor_col_, CurrentRow());
  // The editor hides while its cell is scrolled out of view or there is no current row, and shows
  // again when the cell returns.
  if (r.isNull() || CurrentRow() < 0) {
    editor_->hide();
    return;
  }
  editor_->setGeometry(r.adjusted(1, 1, -1, -1));
  if (!editor_->isVisible()) editor_->show();
}

bool TwwDBGrid::HideEditor() {
  if (editor_ == nullptr) return true;
  // When the commit is refused, the editor stays open and false is returned.
  if (!editor_->CommitPending()) return false;
  CloseEditor();
  return true;
}

void TwwDBGrid::CloseEditor() {
  if (editor_ == nullptr) return;
  TDBEdit* editor = editor_;
  // editor_ is cleared before anything else, so calls made re-entrantly see no editor. deleteLater
  // is used because this can run inside the editor's own key handling through eventFilter.
  editor_ = nullptr;
  editor_col_ = -1;
  bool had_focus = editor->hasFocus();
  editor->removeEventFilter(this);
  editor->SetDataSource(nullptr);
  editor->hide();
  editor->deleteLater();
  // Focus returns to the grid only if the editor had it.
  if (had_focus) setFocus();
  viewport()->update();
}

void TwwDBGrid::StartEditorWithText(const QString& text) {
  if (!ShowEditor()) return;
  // The typed character replaces the cell's text, as in a spreadsheet.
  editor_->selectAll();
  // A key event with code 0 carries only the text, so the editor inserts it.
  QKeyEvent typed(QEvent::KeyPress, 0, Qt::NoModifier, text);
  QApplication::sendEvent(editor_, &typed);
}

void TwwDBGrid::CancelChanges() {
  db::TDataSet* ds = DataSet();
  if (ds == nullptr) return;
  // Cancel runs only while the dataset is editing or inserting.
  if (ds->State() == db::dsEdit || ds->State() == db::dsInsert) Guarded(this, [&] { ds->Cancel(); });
}

bool TwwDBGrid::ToggleCheckBox() {
  db::TDataSet* ds = DataSet();
  if (ds == nullptr || !CanEditCell(selected_col_)) return false;
  const DisplayColumn& col = columns_[selected_col_];
  if (col.Control != TColumnControl::CheckBox || col.Field == nullptr) return false;
  if (ds->IsEmpty() && ds->State() != db::dsInsert) return false;
  return Guarded(this, [&] {
    // The value is read before Edit. A boolean field is negated; other fields get the opposite
    // string: with "Y"/"N", text "N" or "X" becomes "Y", and "Y" becomes "N".
    bool checked = CheckedOf(col);
    ds->Edit();
    db::TField* f = col.Field;
    if (f->DataType() == db::ftBoolean) f->SetAsBoolean(!checked);
    else f->SetAsString(checked ? col.Unchecked : col.Checked);
  });
}

void TwwDBGrid::OpenMemoDialog() {
  db::TDataSet* ds = DataSet();
  db::TField* f = SelectedField();
  if (ds == nullptr || !IsMemo(f) || ds->IsEmpty()) return;
  TwwMemoDialog dialog(this);
  dialog.SetDataSource(DataSource());
  dialog.SetDataField(f->FieldName());
  dialog.SetCodec(codec_);
  // The dialog opens read-only when the cell could not be edited, and takes its caption from
  // memo_caption_ or the column title.
  dialog.SetReadOnly(!CanEditCell(selected_col_));
  dialog.SetCaption(memo_caption_.isEmpty() ? ColumnTitle(selected_col_) : memo_caption_);
  if (OnMemoOpen) OnMemoOpen(dialog);
  dialog.Execute();
  setFocus();
}

// ---------------------------------------------------------------- keys

bool TwwDBGrid::HandleEditorKey(QKeyEvent* event) {
  // Keys the editor leaves to the grid: leaving the cell and the record.
  switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
      // Record-moving keys commit first and then navigate as usual; a refused commit swallows the
      // key.
      if (!HideEditor()) return true;
      NavigateKey(event);
      return true;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      if (!HideEditor()) return true;
      // Shift+Tab may arrive as Backtab or as Tab with Shift, and both move left.
      MoveColumnBy(event->key() == Qt::Key_Backtab || (event->modifiers() & Qt::ShiftModifier) ? -1 : 1);
      return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (!HideEditor()) return true;
      if (enter_to_tab_) MoveColumnBy(1);
      return true;
    case Qt::Key_F2:
      // F2 closes the editor, whether or not the commit succeeds.
      HideEditor();
      return true;
    case Qt::Key_Escape:
      if (editor_->DataLink().IsModified()) return false;  // the editor drops its change
      // An unmodified editor closes and the record's edit or insert is cancelled.
      CloseEditor();
      CancelChanges();
      return true;
    default: return false;
  }
}

bool TwwDBGrid::eventFilter(QObject* watched, QEvent* event) {
  if (watched == editor_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // OnKeyDown sees the editor's keys first, and a handled key goes no further.
    if (OnKeyDown) {
      bool handled = false;
      OnKeyDown(key, handled);
      if (handled) return true;
    }
    return HandleEditorKey(key);
  }
  if (watched == editor_ && event->type() == QEvent::FocusOut) {
    // A repaint follows because the highlight depends on where the focus is.
    viewport()->update();
  }
  return QAbstractScrollArea::eventFilter(watched, event);
}

bool TwwDBGrid::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::ContextMenu) return true;  // popups open on mouse release
  return QAbstractScrollArea::viewportEvent(event);
}

void TwwDBGrid::keyPressEvent(QKeyEvent* event) {
  if (OnKeyDown) {
    bool handled = false;
    OnKeyDown(event, handled);
    if (handled) {
      event->accept();
      return;
    }
  }
  NavigateKey(event);
}

void TwwDBGrid::NavigateKey(QKeyEvent* event) {
  db::TDataSet* ds = DataSet();
  // Without an active dataset, keys go to the base class.
  if (ds == nullptr || !link_->Active()) {
    QAbstractScrollArea::keyPressEvent(event);
    return;
  }
  bool ctrl = event->modifiers() & Qt::ControlModifier;
  bool shift = event->modifiers() & Qt::ShiftModifier;
  bool multi = options_ & dgMultiSelect;
  Guarded(this, [&] {
    switch (event->key()) {
      case Qt::Key_Up:
        if (shift && multi) ExtendSelection(-1);
        else MoveBy(-1);
        break;
      case Qt::Key_Down:
        if (shift && multi) ExtendSelection(1);
        else MoveBy(1);
        break;
      case Qt::Key_PageUp: MoveBy(-visible_rows_); break;
      case Qt::Key_PageDown: MoveBy(visible_rows_); break;
      case Qt::Key_Home:
        if (ctrl) ds->First();
        else SetSelectedIndex(0);
        break;
      case Qt::Key_End:
        if (ctrl) ds->Last();
        else SetSelectedIndex(ColumnCount() - 1);
        break;
      case Qt::Key_Left: MoveColumnBy(-1); break;
      case Qt::Key_Right: MoveColumnBy(1); break;
      case Qt::Key_Tab:
        if (options_ & dgTabs) MoveColumnBy(1);
        else focusNextChild();
        break;
      case Qt::Key_Backtab:
        if (options_ & dgTabs) MoveColumnBy(-1);
        else focusPreviousChild();
        break;
      case Qt::Key_Return:
      case Qt::Key_Enter:
        if (enter_to_tab_) {
          MoveColumnBy(1);
        } else if (IsMemo(SelectedField()) && !disable_memo_dialog_) {
          OpenMemoDialog();
        } else if (ColumnControl(selected_col_) == TColumnControl::CheckBox) {
          ToggleCheckBox();
        } else {
          ShowEditor();
        }
        break;
      case Qt::Key_F2: ShowEditor(); break;
      // Escape with no editor cancels the dataset's edit or insert.
      case Qt::Key_Escape: CancelChanges(); break;
      case Qt::Key_Space:
        if (ColumnControl(selected_col_) == TColumnControl::CheckBox) {
          ToggleCheckBox();
        } else if (CanEditCell(selected_col_) && !IsBlob(SelectedField())) {
          StartEditorWithText(event->text());
        }
        break;
      default: {
        // A printable character typed without Ctrl or Alt starts the editor with it. This branch
        // returns early, so the anchor survives and the event is not accepted here.
        QString text = event->text();
        if (!ctrl && !(event->modifiers() & Qt::AltModifier) && !text.isEmpty() && text.at(0).isPrint() &&
            ColumnControl(selected_col_) != TColumnControl::CheckBox && !IsBlob(SelectedField())) {
          StartEditorWithText(text);
        } else {
          QAbstractScrollArea::keyPressEvent(event);
        }
        return;
      }
    }
  });
  // Any key without Shift ends a shift range by clearing its anchor.
  if (!shift) anchor_.clear();
  event->accept();
}

// ---------------------------------------------------------------- mouse

void TwwDBGrid::mousePressEvent(QMouseEvent* event) {
  // The grid takes focus for any button, before the button is checked.
  setFocus();
  QPoint pos = event->position().toPoint();
  TGridCoord cell = MouseCoord(pos);
  if (event->button() != Qt::LeftButton) return;
  if (cell.Row == -1 && pos.y() < TitleHeight()) {
    // In the title band, a resize border takes priority over a column press; a press only records
    // the start, and move or release decides.
    int border = (options_ & dgColumnResize) ? TitleBorderAt(pos) : -1;
    if (border >= 0) {
      drag_ = Drag::Resize;
      drag_col_ = border;
      drag_start_x_ = pos.x();
      drag_start_width_ = ColumnPixelWidth(border);
      return;
    }
    if (cell.Column >= 0) {
      drag_ = Drag::Title;
      drag_col_ = cell.Column;
      drag_start_x_ = pos.x();
    }
    return;
  }
  if (!cell.IsData()) return;
  db::TDataSet* ds = DataSet();
  Guarded(this, [&] {
    if (editor_ != nullptr && !HideEditor()) return;
    bool ctrl = event->modifiers() & Qt::ControlModifier;
    bool shift = event->modifiers() & Qt::ShiftModifier;
    bool multi = options_ & dgMultiSelect;
    // The record before the click starts a shift range when no anchor exists.
    db::TBookmark before = ds != nullptr ? ds->Bookmark() : db::TBookmark();
    MoveTo(cell.Row);
    SetSelectedIndex(cell.Column);
    if (multi && ctrl) {
      ToggleSelectRecord();
      anchor_ = ds->Bookmark();
    } else if (multi && shift) {
      db::TBookmark target = ds->Bookmark();
      SelectRange(anchor_.empty() ? before : anchor_, target);
      // SelectRange leaves the dataset where its walk stopped, so the dataset returns to the
      // clicked record.
      ds->GotoBookmark(target);
    } else {
      anchor_ = ds != nullptr ? ds->Bookmark() : db::TBookmark();
      // A click into a check box cell toggles it.
      if (ColumnControl(cell.Column) == TColumnControl::CheckBox) {
        // The hit box is 16 px, slightly larger than the 14 px box drawn.
        QRect box(0, 0, 16, 16);
        box.moveCenter(CellRect(cell.Column, CurrentRow()).center());
        if (box.contains(pos)) ToggleCheckBox();
      }
    }
  });
}

void TwwDBGrid::mouseMoveEvent(QMouseEvent* event) {
  QPoint pos = event->position().toPoint();
  if (drag_ == Drag::Resize) {
    int width = std::max(12, drag_start_width_ + pos.x() - drag_start_x_);
    // The dragged width is converted back to characters, rounded to the nearest: a start of 76 px
    // plus 10 gives 86, and at 7 px, (80+3)/7 = 11.
    int chars = std::max(1, (width - 6 + char_width_ / 2) / char_width_);
    SetColumnWidthChars(drag_col_, chars);
    return;
  }
  // A title press becomes a move once the mouse travels more than 6 px with dgColumnMove.
  if (drag_ == Drag::Title && (options_ & dgColumnMove) && std::abs(pos.x() - drag_start_x_) > 6) drag_ = Drag::Move;
  if (drag_ == Drag::Move) {
    int target = ColumnAt(pos.x());
    if (target >= 0 && target != drop_col_) {
      drop_col_ = target;
      viewport()->update();
    }
    viewport()->setCursor(Qt::DragMoveCursor);
    return;
  }
  bool on_border = (options_ & dgColumnResize) && TitleBorderAt(pos) >= 0;
  viewport()->setCursor(on_border ? Qt::SplitHCursor : Qt::ArrowCursor);
}

void TwwDBGrid::mouseReleaseEvent(QMouseEvent* event) {
  QPoint pos = event->position().toPoint();
  TGridCoord cell = MouseCoord(pos);
  // The drag state is copied and reset before acting, so MoveColumn and the callbacks see no drag
  // in progress.
  Drag drag = drag_;
  int drag_col = drag_col_;
  int drop = drop_col_;
  drag_ = Drag::None;
  drag_col_ = drop_col_ = -1;
  viewport()->unsetCursor();
  if (drag == Drag::Move) {
    viewport()->update();
    if (drop >= 0 && drop != drag_col) MoveColumn(drag_col, drop);
  } else if (drag == Drag::Title && cell.Column == drag_col && cell.IsTitle()) {
    if (OnTitleButtonClick) Guarded(this, [&] { OnTitleButtonClick(ColumnField(cell.Column)); });
  }
  if (OnMouseUp) OnMouseUp(event, cell);
  if (event->button() == Qt::RightButton) {
    QPoint global = viewport()->mapToGlobal(pos);
    if (cell.IsTitle()) {
      // title_field_name_ records which column's field the title menu is for, and is empty when
      // the column has no field.
      title_field_name_ = ColumnField(cell.Column) != nullptr ? ColumnField(cell.Column)->FieldName() : std::string();
      if (title_popup_menu_ != nullptr) title_popup_menu_->popup(global);
    } else if (popup_menu_ != nullptr && link_->Active()) {
      popup_menu_->popup(global);
    }
  }
}

void TwwDBGrid::mouseDoubleClickEvent(QMouseEvent* event) {
  TGridCoord cell = MouseCoord(event->position().toPoint());
  if (event->button() != Qt::LeftButton) return;
  if (OnDblClick) Guarded(this, [&] { OnDblClick(); });
  // The press has already made the clicked cell current, so a memo in it opens the dialog.
  if (cell.IsData() && IsMemo(SelectedField()) && !disable_memo_dialog_) OpenMemoDialog();
}

void TwwDBGrid::wheelEvent(QWheelEvent* event) {
  // Each 120 units is one notch, and smaller partial deltas are ignored: 240 away from the user
  // gives MoveBy(-2).
  int steps = event->angleDelta().y() / 120;
  if (steps != 0) Guarded(this, [&] { MoveBy(-steps); });
  event->accept();
}

void TwwDBGrid::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  // The grid repaints because the selection display depends on focus.
  viewport()->update();
}

void TwwDBGrid::focusOutEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusOutEvent(event);
  viewport()->update();
}

}  // namespace widgets
