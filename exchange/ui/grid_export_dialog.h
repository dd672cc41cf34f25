// The grid export form ("Data Page Export Options", TGridExportForm) and the
// quick export of any dataset shown in a grid.
#ifndef TABULIX_EXCHANGE_UI_GRID_EXPORT_DIALOG_H_
#define TABULIX_EXCHANGE_UI_GRID_EXPORT_DIALOG_H_

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "exchange/grid_export.h"

class QCheckBox;
class QLineEdit;
class QRadioButton;

namespace widgets {
class TwwDBGrid;
}

namespace exchange::ui {

// Opens a finished export with the desktop's program for it (shell's
// LaunchDocument); tests put a recorder in its place.
using TDocumentLauncher = std::function<void(const std::string& file, const std::string& verb)>;
TDocumentLauncher& DocumentLauncher();
// Whether the desktop has a program that opens the file (the default asks
// xdg-mime for the file's type and that type's default application; an
// executable file opens itself); tests put their own answer in its place.
using TDocumentOpenerCheck = std::function<bool(const std::string& file)>;
TDocumentOpenerCheck& DocumentOpenerCheck();

// The grid's columns as the exporter takes them (every visible column, in
// the grid's order, with its title and width).
std::vector<TGridExportColumn> GridColumns(const widgets::TwwDBGrid& grid);
// Every field of the dataset that is visible, in field order.
std::vector<TGridExportColumn> DataSetColumns(db::TDataSet& dataset);

// Exports the rows of `dataset` as `grid` shows them (its columns; every
// visible field without a grid) as `kind` to `base_name` + the kind's
// extension, then
// opens the file.  `selected` rows only when more than one is given.  The SQL
// window exports its result through this.  Returns false (after telling the
// user) when nothing was written.
bool QuickExportDataSet(db::TDataSet& dataset, const widgets::TwwDBGrid* grid, TQuickExportKind kind,
                        const std::string& base_name,
                        const std::vector<db::TBookmark>& selected = {});

class TGridExportForm : public QDialog {
  Q_OBJECT
 public:
  // `grid` is the main window's data grid; `base_name` the open table's file
  // name without folder and extension.
  TGridExportForm(widgets::TwwDBGrid& grid, std::string base_name, QWidget* parent = nullptr);
  // The spec the buttons use for a format, with the form's options.
  TGridExportSpec SpecFor(TGridExportType type, const std::string& extension, const std::string& delimiter) const;
  // The export button of `kind` (a CSV file ends in ".csv" here).
  bool ExportButton(TQuickExportKind kind);

  QCheckBox* CbShowTitle;
  QCheckBox* CbShowHeader;
  QCheckBox* CbShowRecNo;
  QCheckBox* CbSelectedOnly;
  QCheckBox* MultiselectCB;
  QCheckBox* CbBestColFit;
  QCheckBox* CbCheckboxes;
  QCheckBox* CbShowURL;
  QCheckBox* CbCalcColors;
  QCheckBox* CbAlternating;
  QLineEdit* EdtWidth;
  QRadioButton* RbClipboard;
  QRadioButton* RbFile;

 private:
  widgets::TwwDBGrid& grid_;
  std::string base_name_;
};

void ShowGridExportForm(QWidget* parent, widgets::TwwDBGrid& grid, const std::string& base_name);

}  // namespace exchange::ui

#endif  // TABULIX_EXCHANGE_UI_GRID_EXPORT_DIALOG_H_
