// The three small forms the builder dialog opens: save one expression
// ("Save an Expression..."), load one ("Load a Saved Expression...") and
// show the records a logical expression selects ("Show Query Results").
// Each entry routine creates its form, runs it modally and frees it.
#ifndef TABULIX_EXPRBUILDER_UI_SAVED_FORMS_H_
#define TABULIX_EXPRBUILDER_UI_SAVED_FORMS_H_

#include <QDialog>
#include <memory>
#include <string>

#include "dataset/data_source.h"
#include "exprbuilder/builder.h"
#include "shell/table_ops.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;

namespace widgets {
class TwwDBGrid;
class TwwDBNavigator;
}  // namespace widgets

namespace exprbuilder::ui {

class TZelTabListBox;

// The rows of the save and load forms: the name cut to 38 characters, a
// tab, the description cut to 100.
std::string SavedExpressionRow(const TExpressionInfo& info);

class TDEBSaveQueryForm : public QDialog {
  Q_OBJECT

 public:
  TDEBSaveQueryForm(TZelDBFExpressionBuilderDialog& component, const std::string& expression,
                    const std::string& description, const std::string& name, const std::string& group,
                    tableaccess::TZorvanTable* source, QWidget* parent = nullptr);
  ~TDEBSaveQueryForm() override;

  // The working list (the component's ExpressionList).
  ADBExpressionInfo& WorkingList() { return component_.ExpressionList(); }
  bool Saved() const { return saved_; }

  void SaveClick();
  void CancelClick();
  void DeleteClick();
  void RowDoubleClick(int row);

 private:
  void FillRows();

  TZelDBFExpressionBuilderDialog& component_;
  ADBExpressionInfo kept_;  // the list as it was, for Cancel
  tableaccess::TTableState table_state_;
  bool state_saved_ = false;
  bool saved_ = false;
  std::string type_text_;  // the hidden type box
  TZelTabListBox* list_;
  QPlainTextEdit* expression_;
  QLineEdit* description_;
  QLineEdit* name_;
  QLineEdit* group_;
  QLineEdit* result_;
  QPushButton* delete_;
};

class TDEBLoadQueryForm : public QDialog {
  Q_OBJECT

 public:
  TDEBLoadQueryForm(TZelDBFExpressionBuilderDialog& component, const std::string& expression,
                    tableaccess::TZorvanTable* source, QWidget* parent = nullptr);

  // Shows the row's expression and tests it.
  void RowClick(int row);
  void Test();
  std::string MemoText() const;
  // The name of the selected entry ("" when none).
  std::string SelectedName() const;

 private:
  TZelDBFExpressionBuilderDialog& component_;
  tableaccess::TZorvanTable* source_;
  TZELDBFExpression evaluator_;
  TZelTabListBox* list_;
  QPlainTextEdit* formula_;
  QLineEdit* result_;
};

class TZelDBFExpressionBuilderDialogRunQueryForm : public QDialog {
  Q_OBJECT

 public:
  TZelDBFExpressionBuilderDialogRunQueryForm(tableaccess::TZorvanTable& table, const std::string& expression,
                                             QWidget* parent = nullptr);
  ~TZelDBFExpressionBuilderDialogRunQueryForm() override;
  // Sets the expression as the table's query (run once after the form shows).
  void RunQuery();
  QString StatusText() const;

 private:
  tableaccess::TZorvanTable& table_;
  std::string expression_;
  tableaccess::TTableState state_;
  bool state_saved_ = false;
  bool ran_ = false;
  db::TDataSource source_;
  widgets::TwwDBGrid* grid_;
  widgets::TwwDBNavigator* navigator_;
  QStatusBar* status_;
  QLabel* status_label_;
};

// True when the user saved; the component's ExpressionList is the form's
// working list afterwards.
bool ShowSaveExpressionForm(TZelDBFExpressionBuilderDialog& component, const std::string& expression,
                            const std::string& description, const std::string& name, const std::string& group,
                            tableaccess::TZorvanTable* source, QWidget* parent = nullptr);
// True when the user loaded an expression: `expression` is then the loaded
// text and `name` its name; false empties both.
bool ShowLoadExpressionForm(TZelDBFExpressionBuilderDialog& component, std::string& name, std::string& expression,
                            tableaccess::TZorvanTable* source, QWidget* parent = nullptr);
void ShowQueryResults(tableaccess::TZorvanTable& table, const std::string& expression, QWidget* parent = nullptr);

}  // namespace exprbuilder::ui

#endif  // TABULIX_EXPRBUILDER_UI_SAVED_FORMS_H_
