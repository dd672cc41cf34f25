// "Define / Test Query Filter", the "DBF Expression Evaluator" and the field
// picker "Select a field": thin shells over tools/query_filter.h.
#ifndef TABULIX_TOOLS_UI_QUERY_DIALOGS_H_
#define TABULIX_TOOLS_UI_QUERY_DIALOGS_H_

#include <QDialog>
#include <memory>

#include "dataset/data_source.h"
#include "shell/view_arrays.h"
#include "tools/query_filter.h"
#include "tools/ui/tool_ui.h"

namespace exprbuilder {
class TZelDBFExpressionBuilderDialog;
namespace ui {
class TZelDBFExpressionListBox;
}
}  // namespace exprbuilder

class QCheckBox;
class QLineEdit;
class QListWidget;
class QStatusBar;

namespace tools::ui {

class TFrmQuery : public QDialog {
  Q_OBJECT
 public:
  explicit TFrmQuery(const TToolContext& context);
  TQueryFilter& Core() { return core_; }
  QLineEdit* QueryEdit() const { return edit_; }
  void QuickTest();
  void Accept();
  void Clear();
  void Append(const QString& text);

 private:
  TToolContext context_;
  TQueryFilter core_;
  QLineEdit* edit_ = nullptr;
  QListWidget* fields_ = nullptr;
  QListWidget* functions_ = nullptr;
  QLabel* result_ = nullptr;
};

class TFrmDBFExpressionEvaluate : public QDialog {
  Q_OBJECT
 public:
  explicit TFrmDBFExpressionEvaluate(const TToolContext& context);
  ~TFrmDBFExpressionEvaluate() override;
  void Evaluate();
  // The "Saved" page's list (the window's own builder's saved expressions).
  exprbuilder::ui::TZelDBFExpressionListBox* SavedList() const { return saved_; }
  void SetContext(const TToolContext& context) { context_ = context; }
  QLineEdit* Edit() const { return edit_; }

 protected:
  void done(int result) override;
  void showEvent(QShowEvent* event) override;

 private:
  void SetRuler(bool on);
  void EvaluateLater();
  // Follows the main window's data source: every move to another record and
  // every change of the record evaluates again while the window is shown.
  class TRecordWatch : public db::TDataLink {
   public:
    std::function<void()> Changed;

   protected:
    void RecordChanged(db::TField*) override {
      if (Changed) Changed();
    }
  };
  TToolContext context_;
  TRecordWatch watch_;
  bool evaluate_pending_ = false;
  QLineEdit* edit_ = nullptr;
  QPlainTextEdit* result_ = nullptr;
  QLabel* type_ = nullptr;
  QLabel* length_ = nullptr;
  QLabel* rulers_[2] = {nullptr, nullptr};
  QStatusBar* status_ = nullptr;
  std::unique_ptr<exprbuilder::TZelDBFExpressionBuilderDialog> builder_;
  exprbuilder::ui::TZelDBFExpressionListBox* saved_ = nullptr;
};

// The field picker: the chosen field's name, empty when cancelled, nothing
// chosen or no columns.
std::string PickField(QWidget* parent, const shell::TGridColumnInfoList& columns,
                      tableaccess::TZorvanTable* table = nullptr);
// The picker's form, for tests and screenshots.
QDialog* BuildFieldPicker(QWidget* parent, const shell::TGridColumnInfoList& columns, QListWidget** list,
                          tableaccess::TZorvanTable* table = nullptr);

}  // namespace tools::ui

#endif  // TABULIX_TOOLS_UI_QUERY_DIALOGS_H_
