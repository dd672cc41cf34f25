// The FOR and WHILE dialogs: "UPDATE Multiple Records...", "DELETE Multiple
// Records..." and "Calculate Functions..." with its results form; thin
// shells over TUpdateFor, TDeleteFor and TCalculate.
#ifndef TABULIX_TOOLS_UI_FOR_DIALOGS_H_
#define TABULIX_TOOLS_UI_FOR_DIALOGS_H_

#include <QDialog>
#include <memory>
#include <vector>

#include "tools/calculate.h"
#include "tools/delete_for.h"
#include "tools/ui/tool_ui.h"
#include "shell/table_ops.h"
#include "tools/update_for.h"

// Forward declarations keep this header from including the widgets' Qt headers.
class QCheckBox;
class QComboBox;
class QGridLayout;
class QHBoxLayout;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QSpinBox;
class QStatusBar;

namespace tools::ui {

// DELETE or RECALL dialog over TDeleteFor. The constructor receives the starting FOR text.
class TFrmDELETEWithFor : public QDialog {
  Q_OBJECT
 public:
  TFrmDELETEWithFor(const TToolContext& context, const std::string& for_text);
  TDeleteFor& Core() { return core_; }
  void UpdateCommand();
  bool QuickTest();
  void Run();
  void Last();

 protected:
  // All three ways a QDialog closes are overridden: the title-bar close, reject (Escape or Cancel)
  // and done.
  void closeEvent(QCloseEvent* event) override;
  void reject() override;
  void done(int result) override;

 private:
  TToolContext context_;
  TDeleteFor core_;
  QRadioButton* delete_ = nullptr;
  QRadioButton* recall_ = nullptr;
  QPlainTextEdit* for_ = nullptr;
  QPlainTextEdit* while_ = nullptr;
  QPlainTextEdit* command_ = nullptr;
  QLabel* test_ = nullptr;
  QProgressBar* gauge_ = nullptr;
  QPushButton* run_ = nullptr;
  // Set while a run is under way.
  bool running_ = false;
  // Owned progress reporter for the run, tied to gauge_.
  std::unique_ptr<TGaugeProgress> progress_;
};

// Calculate dialog over TCalculate. Results are handed to ShowResults.
class TFrmCalculate : public QDialog {
  Q_OBJECT
 public:
  explicit TFrmCalculate(const TToolContext& context);
  TCalculate& Core() { return core_; }
  void UpdateCommand();
  bool QuickTest();
  void Run();
  void Last();
  void Default();
  // Shows the results form (tests read it through ResultsShown).
  std::function<void(const TCalcResults&, const std::string& field)> ShowResults;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;
  void done(int result) override;

 private:
  void ToCore();
  TToolContext context_;
  TCalculate core_;
  QComboBox* action_ = nullptr;
  QComboBox* scope_ = nullptr;
  QSpinBox* next_ = nullptr;
  QPlainTextEdit* field_ = nullptr;
  QPlainTextEdit* for_ = nullptr;
  QPlainTextEdit* while_ = nullptr;
  QPlainTextEdit* command_ = nullptr;
  QCheckBox* exact_ = nullptr;
  QLabel* test_ = nullptr;
  QProgressBar* gauge_ = nullptr;
  // Name and type letter, the same pair shape that TToolContext::CurrentField returns. The type
  // starts as a blank.
  std::string current_field_;
  char current_type_ = ' ';
  // Not owned, unlike the DELETE dialog's progress_, and starts null.
  TGaugeProgress* running_ = nullptr;  // the run in progress (Cancel stops it)
};

// "Calculation Results".
void ShowCalcResults(QWidget* parent, const TCalcResults& results, const std::string& field);
// Builds the results form without showing it and returns a raw pointer, as BuildFieldPicker does.
QDialog* BuildCalcResults(QWidget* parent, const TCalcResults& results, const std::string& field);

// UPDATE dialog over TUpdateFor, with one row per field and a shared FOR condition.
class TFrmUpdateWithFor : public QDialog {
  Q_OBJECT
 public:
  explicit TFrmUpdateWithFor(const TToolContext& context);
  TUpdateFor& Core() { return core_; }
  void UpdateCommand();
  bool QuickTest();
  void Run();
  void Last();
  // Values and results of every row on the current record.
  void RefreshRows();
  // Marks or clears a row's check box by its index in rows_.
  void SetRowChosen(int row, bool chosen);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;
  void done(int result) override;
  // Watches events of the dialog's child widgets.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // One grid line: a check box, the current value, the new expression, its builder button and the
  // evaluated result.
  struct Row {
    QCheckBox* check = nullptr;
    QLineEdit* value = nullptr;
    QLineEdit* expression = nullptr;
    QToolButton* builder = nullptr;
    QLineEdit* result = nullptr;
  };
  // The constructor's parts, in the order they are made.
  void AddFieldRow(QGridLayout* grid, QWidget* panel, size_t i);
  QScrollArea* FieldRows();
  QGridLayout* ForAndCommand();
  QHBoxLayout* RunLabels();
  QHBoxLayout* ButtonRow();
  void BuildStatusBar();
  void RefreshRow(int row);
  void ColorResult(int row);
  TToolContext context_;
  TUpdateFor core_;
  // Indexed the same way as the i passed to AddFieldRow.
  std::vector<Row> rows_;
  QPlainTextEdit* for_ = nullptr;
  QPlainTextEdit* command_ = nullptr;
  QLabel* selected_ = nullptr;
  QLabel* status_ = nullptr;
  QLabel* progress_label_ = nullptr;
  QLabel* total_ = nullptr;
  QProgressBar* gauge_ = nullptr;
  QPushButton* run_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QPushButton* close_ = nullptr;
  QStatusBar* status_bar_ = nullptr;
  QLabel* record_status_ = nullptr;  // panel 0: the main window's record
  QLabel* run_status_ = nullptr;     // panel 1: "One moment while updating records...", "Completed..."
  // Record number, kept with state_ from the table.
  int32_t recno_ = 0;
  tableaccess::TTableState state_;
  std::unique_ptr<TGaugeProgress> progress_;
  // Set once the dialog starts closing.
  bool closing_ = false;
};

}  // namespace tools::ui

#endif  // TABULIX_TOOLS_UI_FOR_DIALOGS_H_
