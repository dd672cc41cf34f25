// TZelDBFExpressionBuilderDialogForm ("Expression Builder"): the builder
// dialog.  The user types an expression or builds it from field rows,
// function prototypes and operator buttons, tests it on the current record
// of the source table, moves through that table, and loads or saves named
// expressions.  A thin shell over TBuilderFormCore.
#ifndef TABULIX_EXPRBUILDER_UI_BUILDER_FORM_H_
#define TABULIX_EXPRBUILDER_UI_BUILDER_FORM_H_

#include <QDialog>
#include <QPointer>
#include <array>
#include <memory>

#include "dataset/data_source.h"
#include "exprbuilder/builder_form_core.h"

class QComboBox;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;
class QTabWidget;
class QVBoxLayout;

namespace widgets {
class TwwDBNavigator;
}

namespace exprbuilder::ui {

class TZelTabListBox;
class TZelDBFExpressionHintWindow;

class TZelDBFExpressionBuilderDialogForm : public QDialog {
  Q_OBJECT

 public:
  TZelDBFExpressionBuilderDialogForm(TZelDBFExpressionBuilderDialog& component, bool save_enabled,
                                     QWidget* parent = nullptr);
  ~TZelDBFExpressionBuilderDialogForm() override;

  TBuilderFormCore& Core() { return core_; }
  // The editor's text as table bytes.
  std::string MemoText() const;
  std::string ResultText() const;

  // ---- handlers (the buttons, lists and menus call these) ----
  void BtnOKClick();
  void BtnCancelClick();
  void BtnClearClick();
  void BtnUndoClick();
  void BtnLoadClick();
  void BtnSaveClick();
  void BtnRunQueryClick();
  // `explicit_test`: the Quick Test! button (engine errors are then shown).
  void BtnTestExpressionClick(bool explicit_test = true);
  void InsertOperatorClick(const QString& caption);
  // A double-click on the Fields row / Functions row.
  void InsertFieldRow(int row);
  void InsertFunctionRow(int row);
  void SourceTableDBNavigatorClick();
  void UpdateStatusBar();

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildForm();
  // BuildForm's parts, in the order they are made (the order keys move in).
  QGroupBox* ExpressionBox();
  void BuildPages();
  QVBoxLayout* OperatorColumn();
  QVBoxLayout* ButtonColumn();
  QHBoxLayout* NavigatorRow();
  void BuildStatusBar();
  void BuildPopup();
  void InitializeForm();
  void FillFieldsList();
  void FillFunctionsList();
  void FillIndexList();
  void BuildInsertMenus();
  void SetMemo(const TEditorText& text);
  int Caret() const;
  void ShowTestResult();
  void ShowFunctionHint(int row);

  TZelDBFExpressionBuilderDialog& component_;
  TBuilderFormCore core_;
  db::TDataSource source_;
  bool changing_memo_ = false;

  QPlainTextEdit* memo_ = nullptr;
  QLabel* name_label_ = nullptr;
  QTabWidget* pages_ = nullptr;
  TZelTabListBox* fields_ = nullptr;
  QListWidget* functions_ = nullptr;
  QListWidget* indexes_ = nullptr;
  QComboBox* target_type_ = nullptr;
  QLabel* test_result_ = nullptr;
  QLabel* optimization_ = nullptr;
  QLineEdit* result_ = nullptr;
  widgets::TwwDBNavigator* navigator_ = nullptr;
  QStatusBar* status_ = nullptr;
  std::array<QLabel*, 4> panels_{};
  QPushButton* ok_ = nullptr;
  QPushButton* save_ = nullptr;
  QPushButton* query_ = nullptr;
  QMenu* popup_ = nullptr;
  QMenu* field_menu_ = nullptr;
  QMenu* function_menu_ = nullptr;
  QPointer<TZelDBFExpressionHintWindow> hint_;
};

// Runs the dialog for the component (the form runner Execute uses).
TBuilderFormOutcome RunBuilderForm(TZelDBFExpressionBuilderDialog& component, bool save_enabled);
// Makes RunBuilderForm the runner of every builder component.
void InstallBuilderForm();

}  // namespace exprbuilder::ui

#endif  // TABULIX_EXPRBUILDER_UI_BUILDER_FORM_H_
