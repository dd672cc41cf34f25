// EXPORT ... WITH ... FOR ("TFrmEXPORTWithFor") and its options form
// ("Export Options", TFrmExportWithFOR_Options): a thin Qt shell over the
// export job of exchange/export_job.h.
#ifndef TABULIX_EXCHANGE_UI_EXPORT_WITH_FOR_DIALOG_H_
#define TABULIX_EXCHANGE_UI_EXPORT_WITH_FOR_DIALOG_H_

#include <QDialog>
#include <vector>

#include "exchange/export_job.h"
#include "shell/expression_runner.h"

class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QStatusBar;
class QToolButton;

namespace settings {
class TRegIniFile;
}

namespace exchange::ui {

class TFrmExportWithFOR_Options : public QDialog {
  Q_OBJECT
 public:
  explicit TFrmExportWithFOR_Options(QWidget* parent);
  QLineEdit* EdtOutPutFileName;
  QToolButton* SBtnOutputFile;
  QComboBox* CbxFormatType;
  QComboBox* CbxDelimiter;
  QComboBox* CbxSeparator;
  QComboBox* CbxTableType;
  QComboBox* CbxDateFormat;
  QCheckBox* CbIncludeFieldNames;
  QCheckBox* CbIncludeRowNumbers;
  QCheckBox* CbOverwrite;
  QCheckBox* CbOpenWhenDone;
  QCheckBox* CbReplaceCRLF;
  QComboBox* CbxCRLFReplacement;
  QLineEdit* EdtJobName;  // hidden and disabled: no job files are kept
  QPushButton* BtnExport;
  QPushButton* BtnCancel;
  QPushButton* BtnClose;
  QProgressBar* Gauge;
  QWidget* OptionGroup;
};

class TFrmEXPORTWithFor : public QDialog {
  Q_OBJECT
 public:
  // `table` is the main window's open table; `runner` the expression builder
  // (empty: its buttons are hidden); `registry` for ExportDateTypeFormat.
  TFrmEXPORTWithFor(tableaccess::TZorvanTable& table, shell::TExpressionBuilderRunner runner,
                    settings::TRegIniFile* registry, QWidget* parent = nullptr);
  ~TFrmEXPORTWithFor() override;

  // The job the controls describe.
  TExportJob CurrentJob() const;
  void UpdateCommandExpr();
  // The quick test; shows and returns its verdict.
  bool ValidateExport();
  // Runs the export (the "Export" button).
  void RunExport();
  // "Options...": the options form, shown beside the dialog.
  void ShowOptionsBeside();
  void FormatTypeChanged();
  void SetAllRows(bool checked);
  void ClearRows();
  void DefaultClick();
  void LastClick();
  void Navigate(int how);  // 0 first, 1 prior, 2 next, 3 last
  TFrmExportWithFOR_Options* Options() const { return options_; }

  QPlainTextEdit* MemoFORExpr;
  QPlainTextEdit* MemoCommand;
  QLabel* LblTestResult;
  QLabel* LblSelected;
  QLabel* LblRecord;
  QLabel* LblProgress;
  QProgressBar* Gauge;
  QPushButton* BtnExport;
  QPushButton* BtnCancel;
  QPushButton* BtnClose;
  QToolButton* SpeedButton1;
  QStatusBar* StatusBar1;

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void done(int result) override;

 private:
  struct Row {
    QLabel* number;
    QCheckBox* check;
    QLabel* name;
    QLabel* type;
    QLineEdit* value;
    QLineEdit* expression;
    QToolButton* builder;
    QLineEdit* result;
    TExportRow data;
  };
  // The constructor's parts, in the order they are made.
  QHBoxLayout* NavigatorRow();
  QHBoxLayout* ForAndCommand();
  QHBoxLayout* ProgressRow();
  QHBoxLayout* ButtonRow();
  void ConnectOptions();
  void OpenOnTable();
  void BuildFieldRows();
  void RestoreFieldRows();
  void SaveState();
  void RefreshRow(Row& row);
  void RefreshValues();
  void RowCheckClick(Row& row);
  void ColourResult(Row& row);

  tableaccess::TZorvanTable& table_;
  shell::TExpressionBuilderRunner runner_;
  settings::TRegIniFile* registry_;
  TFrmExportWithFOR_Options* options_;
  QScrollArea* rows_area_;
  std::vector<Row> rows_;
  int32_t start_recno_ = 0;
  bool exporting_ = false;
  bool cancel_ = false;
  bool saved_ = false;
};

// Shows the dialog modally for the table (the main window's entry).
void ShowExportWithForForm(QWidget* parent, tableaccess::TZorvanTable& table, shell::TExpressionBuilderRunner runner,
                           settings::TRegIniFile* registry);

}  // namespace exchange::ui

#endif  // TABULIX_EXCHANGE_UI_EXPORT_WITH_FOR_DIALOG_H_
