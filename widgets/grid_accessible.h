// The data grid in the accessibility tree.  The grid paints its rows itself,
// so it tells assistive technology (screen readers, UI automation) what it
// shows through Qt's table interfaces: a table of the rows in sight (one
// record each) and the grid's columns, with the column titles as header
// cells, each row described by its record number, the current cell focused
// and selected, and the records the user selected as selected rows.  The
// grid announces a new current cell (focus and selection), a change of the
// selected records, and rows that now show other records.
#ifndef TABULIX_WIDGETS_GRID_ACCESSIBLE_H_
#define TABULIX_WIDGETS_GRID_ACCESSIBLE_H_

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>
#include <map>

namespace widgets {

class TwwDBGrid;

// Installs the factory that gives every TwwDBGrid its accessible table
// (once per process, however often called).  The program calls it at start,
// as a host installs any accessibility factory; the grid itself only sends
// Qt's accessibility events.
void InstallGridAccessibility();

class TGridAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
 public:
  explicit TGridAccessible(TwwDBGrid* grid);
  ~TGridAccessible() override;

  // QAccessibleInterface: the column header cells first, then the data
  // cells row by row.
  int childCount() const override;
  QAccessibleInterface* child(int index) const override;
  int indexOfChild(const QAccessibleInterface* child) const override;
  QAccessibleInterface* childAt(int x, int y) const override;
  QAccessibleInterface* focusChild() const override;
  QString text(QAccessible::Text t) const override;
  void* interface_cast(QAccessible::InterfaceType t) override;

  // QAccessibleTableInterface.
  QAccessibleInterface* caption() const override;
  QAccessibleInterface* summary() const override;
  QAccessibleInterface* cellAt(int row, int column) const override;
  int columnCount() const override;
  int rowCount() const override;
  int selectedCellCount() const override;
  int selectedColumnCount() const override;
  int selectedRowCount() const override;
  QString columnDescription(int column) const override;
  QString rowDescription(int row) const override;
  QList<QAccessibleInterface*> selectedCells() const override;
  QList<int> selectedColumns() const override;
  QList<int> selectedRows() const override;
  bool isColumnSelected(int column) const override;
  bool isRowSelected(int row) const override;
  bool selectRow(int row) override;
  bool selectColumn(int column) override;
  bool unselectRow(int row) override;
  bool unselectColumn(int column) override;
  void modelChange(QAccessibleTableModelChangeEvent* event) override;

  TwwDBGrid* Grid() const;
  // The header cell of `column` (row -1) or a data cell.
  QAccessibleInterface* Cell(int row, int column) const;

 private:
  void ForgetCells();

  // (row, column) -> the registered interface of that cell; row -1 headers.
  mutable std::map<std::pair<int, int>, QAccessible::Id> cells_;
};

}  // namespace widgets

#endif  // TABULIX_WIDGETS_GRID_ACCESSIBLE_H_
