/*
 * Exposes TwwDBGrid to Qt accessibility as a table. The factory wraps each grid in a
 * TGridAccessible, which hands out one TGridCellAccessible per (row, column), with row -1 standing
 * for the column headers. Cells are registered with QAccessible and their ids cached in cells_, so
 * repeated requests return the same interface until modelChange or the destructor forgets them
 * all. Child indexes put the header row first: index = (row + 1) * columns + column. Each cell
 * asks the grid anew for its text, geometry and state, and turns invalid once the grid is gone or
 * its row or column no longer exists.
 */
#include "widgets/grid_accessible.h"

#include <QAccessibleTableCellInterface>

#include "widgets/db_grid.h"

namespace widgets {

namespace {

// One cell of the grid, or the header cell over a column (row -1).
class TGridCellAccessible : public QAccessibleInterface, public QAccessibleTableCellInterface {
 public:
  // grid_ is a QPointer, so a cell that outlives its grid sees null rather than a dangling
  // pointer.
  TGridCellAccessible(TwwDBGrid* grid, int row, int column) : grid_(grid), row_(row), column_(column) {}

  // Row -1 is the header. Rows and columns are checked against the grid's counts on every call,
  // because a registered cell can stay alive while the grid shrinks.
  bool isValid() const override {
    return grid_ != nullptr && column_ >= 0 && column_ < grid_->ColumnCount() && row_ >= -1 &&
           row_ < grid_->RowCount();
  }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return grid_ != nullptr ? grid_->window()->windowHandle() : nullptr; }
  QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(grid_.data()); }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }

  QString text(QAccessible::Text t) const override {
    if (!isValid()) return {};
    // Name and Value give the same text; other kinds, such as Description, are empty.
    if (t != QAccessible::Name && t != QAccessible::Value) return {};
    if (row_ < 0) return grid_->ColumnTitle(column_);
    // Data text is trimmed, so padding around the value is not passed on.
    return grid_->CellText(row_, column_).trimmed();
  }
  void setText(QAccessible::Text, const QString&) override {}

  QRect rect() const override {
    if (!isValid()) return {};
    // CellRect takes the column first, unlike this class's (row, column) order. An empty rect
    // marks a cell out of sight, which state() then reports as invisible.
    const QRect cell = grid_->CellRect(column_, row_);
    if (cell.isEmpty()) return {};
    // Only the top-left corner is mapped from viewport to screen coordinates; the size is kept as
    // it is.
    return QRect(grid_->viewport()->mapToGlobal(cell.topLeft()), cell.size());
  }

  QAccessible::Role role() const override { return row_ < 0 ? QAccessible::ColumnHeader : QAccessible::Cell; }

  QAccessible::State state() const override {
    QAccessible::State s;
    if (!isValid()) {
      s.invalid = true;
      return s;
    }
    if (rect().isEmpty()) s.invisible = true;
    // Header cells stop here: they are never focusable, selectable or editable.
    if (row_ < 0) return s;
    s.focusable = true;
    s.selectable = true;
    // The current cell is the one in the current row under SelectedIndex. It is always active, and
    // focused only while the grid itself has focus.
    const bool current = row_ == grid_->CurrentRow() && column_ == grid_->SelectedIndex();
    if (current) {
      s.focused = grid_->hasFocus();
      s.active = true;
    }
    // A cell counts as selected when it is current or when its whole record is selected.
    s.selected = current || grid_->RowSelected(row_);
    // A read-only grid makes every cell read-only; otherwise CanEditCell decides column by column.
    if (grid_->ReadOnly() || !grid_->CanEditCell(column_)) s.readOnly = true;
    else s.editable = true;
    return s;
  }

  void* interface_cast(QAccessible::InterfaceType t) override {
    // Only the table-cell interface is offered; any other type gives null.
    if (t == QAccessible::TableCellInterface) return static_cast<QAccessibleTableCellInterface*>(this);
    return nullptr;
  }

  // QAccessibleTableCellInterface.
  bool isSelected() const override { return state().selected; }
  QList<QAccessibleInterface*> columnHeaderCells() const override {
    // Goes through the grid's own accessible interface so that the header cell comes from the same
    // cache as the table's cells. The result is empty when that interface is not a
    // TGridAccessible, and a header cell has no header of its own.
    auto* table = dynamic_cast<TGridAccessible*>(QAccessible::queryAccessibleInterface(grid_.data()));
    if (table == nullptr || row_ < 0) return {};
    return {table->Cell(-1, column_)};
  }
  QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
  int columnIndex() const override { return column_; }
  int rowIndex() const override { return row_; }
  int columnExtent() const override { return 1; }
  int rowExtent() const override { return 1; }
  QAccessibleInterface* table() const override { return QAccessible::queryAccessibleInterface(grid_.data()); }

 private:
  QPointer<TwwDBGrid> grid_;
  int row_;
  int column_;
};

// For any other class name, or an object that is not a widget, this returns null and leaves the
// object to Qt's other factories.
QAccessibleInterface* GridFactory(const QString& class_name, QObject* object) {
  if (class_name == QLatin1String("widgets::TwwDBGrid") && object != nullptr && object->isWidgetType()) {
    return new TGridAccessible(static_cast<TwwDBGrid*>(object));
  }
  return nullptr;
}

}  // namespace

void InstallGridAccessibility() {
  // The static local's initializer runs only once per process, so the factory is installed once
  // however often this is called.
  static const bool installed = [] {
    QAccessible::installFactory(GridFactory);
    return true;
  }();
  (void)installed;
}

TGridAccessible::TGridAccessible(TwwDBGrid* grid) : QAccessibleWidget(grid, QAccessible::Table) {}

// Deletes the registered cell interfaces along with the table.
TGridAccessible::~TGridAccessible() { ForgetCells(); }

TwwDBGrid* TGridAccessible::Grid() const { return static_cast<TwwDBGrid*>(widget()); }

void TGridAccessible::ForgetCells() {
  for (const auto& [where, id] : cells_) QAccessible::deleteAccessibleInterface(id);
  cells_.clear();
}

QAccessibleInterface* TGridAccessible::Cell(int row, int column) const {
  // Row -1 is accepted for headers. Anything outside the grid's current counts, or a missing grid,
  // gives null.
  if (Grid() == nullptr || column < 0 || column >= columnCount() || row < -1 || row >= rowCount()) return nullptr;
  const auto found = cells_.find({row, column});
  if (found != cells_.end()) {
    // A cached id the registry no longer resolves falls through, and a new cell replaces it under
    // the same key.
    if (QAccessibleInterface* cell = QAccessible::accessibleInterface(found->second)) return cell;
  }
  auto* cell = new TGridCellAccessible(Grid(), row, column);
  // The registered id is what gets cached. ForgetCells deletes the cell through that id.
  cells_[{row, column}] = QAccessible::registerAccessibleInterface(cell);
  return cell;
}

// One extra row holds the headers: 10 rows of 4 columns give 44 children.
int TGridAccessible::childCount() const { return (rowCount() + 1) * columnCount(); }

QAccessibleInterface* TGridAccessible::child(int index) const {
  const int columns = columnCount();
  if (columns == 0 || index < 0 || index >= childCount()) return nullptr;
  // Indexes 0 to columns-1 are headers (row -1). With 4 columns, index 9 gives row 9 / 4 - 1 = 1
  // and column 9 % 4 = 1.
  return Cell(index / columns - 1, index % columns);
}

int TGridAccessible::indexOfChild(const QAccessibleInterface* child) const {
  if (child == nullptr) return -1;
  // tableCellInterface is not const, hence the cast.
  auto* cell = const_cast<QAccessibleInterface*>(child)->tableCellInterface();
  if (cell == nullptr) {
    // A child without the table-cell interface is found only if it is a column header cached here,
    // by matching its registered interface.
    if (child->role() != QAccessible::ColumnHeader) return -1;
    for (const auto& [where, id] : cells_) {
      if (QAccessible::accessibleInterface(id) == child) return (where.first + 1) * columnCount() + where.second;
    }
    return -1;
  }
  // With 4 columns, the data cell at row 2, column 3 gets index (2 + 1) * 4 + 3 = 15.
  return (cell->rowIndex() + 1) * columnCount() + cell->columnIndex();
}

QAccessibleInterface* TGridAccessible::childAt(int x, int y) const {
  TwwDBGrid* grid = Grid();
  if (grid == nullptr) return nullptr;
  // x and y arrive in screen coordinates, while MouseCoord works in viewport coordinates.
  const QPoint at = grid->viewport()->mapFromGlobal(QPoint(x, y));
  const TGridCoord coord = grid->MouseCoord(at);
  if (coord.Column < 0) return nullptr;
  // Row -1 from MouseCoord is the title row. Any other row outside 0 to rowCount-1 gives null.
  if (coord.Row == -1) return Cell(-1, coord.Column);
  if (coord.Row >= 0 && coord.Row < rowCount()) return Cell(coord.Row, coord.Column);
  return nullptr;
}

QAccessibleInterface* TGridAccessible::focusChild() const {
  TwwDBGrid* grid = Grid();
  // No current row means no focused cell.
  if (grid == nullptr || grid->CurrentRow() < 0) return nullptr;
  return Cell(grid->CurrentRow(), grid->SelectedIndex());
}

QString TGridAccessible::text(QAccessible::Text t) const {
  QString text = QAccessibleWidget::text(t);
  // When no accessible name is set, the grid's object name is used instead.
  if (t == QAccessible::Name && text.isEmpty()) text = Grid()->objectName();
  return text;
}

void* TGridAccessible::interface_cast(QAccessible::InterfaceType t) {
  if (t == QAccessible::TableInterface) return static_cast<QAccessibleTableInterface*>(this);
  return QAccessibleWidget::interface_cast(t);
}

QAccessibleInterface* TGridAccessible::caption() const { return nullptr; }
QAccessibleInterface* TGridAccessible::summary() const { return nullptr; }
QAccessibleInterface* TGridAccessible::cellAt(int row, int column) const {
  // Negative rows give null here, so headers are reached only through Cell and columnHeaderCells.
  return row < 0 ? nullptr : Cell(row, column);
}
int TGridAccessible::columnCount() const { return Grid() != nullptr ? Grid()->ColumnCount() : 0; }
int TGridAccessible::rowCount() const { return Grid() != nullptr ? Grid()->RowCount() : 0; }

int TGridAccessible::selectedCellCount() const { return int(selectedCells().size()); }
// Whole columns are never selected; selection is always by record.
int TGridAccessible::selectedColumnCount() const { return 0; }
int TGridAccessible::selectedRowCount() const { return int(selectedRows().size()); }

QString TGridAccessible::columnDescription(int column) const {
  return column >= 0 && column < columnCount() ? Grid()->ColumnTitle(column) : QString();
}

QString TGridAccessible::rowDescription(int row) const {
  if (row < 0 || row >= rowCount()) return {};
  const int recno = Grid()->RowRecNo(row);
  // A record number of 0 or less gives no description.
  return recno > 0 ? QStringLiteral("Record %1").arg(recno) : QString();
}

QList<QAccessibleInterface*> TGridAccessible::selectedCells() const {
  QList<QAccessibleInterface*> cells;
  TwwDBGrid* grid = Grid();
  if (grid == nullptr) return cells;
  // The current cell, then every cell of the selected records in sight.
  const int current = grid->CurrentRow();
  // The current cell is listed first and skipped in the loop below, so it appears only once even
  // when its row is selected.
  if (current >= 0 && columnCount() > 0) cells << Cell(current, grid->SelectedIndex());
  for (int row : selectedRows()) {
    for (int column = 0; column < columnCount(); ++column) {
      if (row == current && column == grid->SelectedIndex()) continue;
      cells << Cell(row, column);
    }
  }
  return cells;
}

QList<int> TGridAccessible::selectedColumns() const { return {}; }

QList<int> TGridAccessible::selectedRows() const {
  QList<int> rows;
  for (int row = 0; row < rowCount(); ++row) {
    // Only the rows in sight, 0 to rowCount-1, are examined.
    if (Grid()->RowSelected(row)) rows << row;
  }
  return rows;
}

bool TGridAccessible::isColumnSelected(int) const { return false; }
bool TGridAccessible::isRowSelected(int row) const { return row >= 0 && row < rowCount() && Grid()->RowSelected(row); }

// Selecting through assistive technology is not offered: the grid selects
// records with its own keys and clicks.
bool TGridAccessible::selectRow(int) { return false; }
bool TGridAccessible::selectColumn(int) { return false; }
bool TGridAccessible::unselectRow(int) { return false; }
bool TGridAccessible::unselectColumn(int) { return false; }

void TGridAccessible::modelChange(QAccessibleTableModelChangeEvent*) {
  // Rows that show other records, or other columns: cells are made anew
  // when next asked for.
  ForgetCells();
}

}  // namespace widgets
