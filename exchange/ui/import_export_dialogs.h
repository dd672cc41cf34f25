// "Data Import Screen" (TFrmImport) and "Data Export Screen" (TFrmExport):
// thin Qt shells over exchange/import_export.h.
#ifndef TABULIX_EXCHANGE_UI_IMPORT_EXPORT_DIALOGS_H_
#define TABULIX_EXCHANGE_UI_IMPORT_EXPORT_DIALOGS_H_

#include <QDialog>
#include <vector>

#include "exchange/import_export.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;

namespace exchange::ui {

class TFrmImport : public QDialog {
  Q_OBJECT
 public:
  TFrmImport(tableaccess::TZorvanTable& table, QWidget* parent = nullptr);
  // "Begin Import"; true when records were appended.
  bool ImportClick();
  QLineEdit* EdtSourceFile;
  QComboBox* CbxSourceType;
  QCheckBox* CbForExpression;
  QPlainTextEdit* MemoFor;
  QProgressBar* Gauge1;

 private:
  tableaccess::TZorvanTable& table_;
  std::vector<TTypeItem> types_;
};

class TFrmExport : public QDialog {
  Q_OBJECT
 public:
  TFrmExport(tableaccess::TZorvanTable& table, QWidget* parent = nullptr);
  bool ExportClick();
  void UpdateTargetExtension();
  QLineEdit* EdtTargetFile;
  QComboBox* CbxTargetType;
  QProgressBar* Gauge1;

 private:
  tableaccess::TZorvanTable& table_;
  std::vector<TTypeItem> types_;
};

// Shown modally; the main window refreshes after an import.
void ShowImportDialog(QWidget* parent, tableaccess::TZorvanTable& table);
void ShowExportDialog(QWidget* parent, tableaccess::TZorvanTable& table);

}  // namespace exchange::ui

#endif  // TABULIX_EXCHANGE_UI_IMPORT_EXPORT_DIALOGS_H_
