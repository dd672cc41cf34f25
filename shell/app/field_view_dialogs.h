// The field view dialogs of the main window: "Select Fields"
// (TFrmViewFields), the column layout editor (TFrmFieldsEditor) with its
// "Add fields" companion (TFrmAddDisplayFields), the blob window
// (TFrmBlobViewer) and "Go To" (TFrmGoToRecord).  Each entry routine creates
// its form, shows it modally and frees it.
#ifndef TABULIX_SHELL_APP_FIELD_VIEW_DIALOGS_H_
#define TABULIX_SHELL_APP_FIELD_VIEW_DIALOGS_H_

#include <QDialog>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "shell/app/field_views.h"

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;

namespace app {

class TDialogFrame;

class TFrmViewFields : public QDialog {
  Q_OBJECT

 public:
  explicit TFrmViewFields(db::TDataSet& dataset, QWidget* parent = nullptr);
  QListWidget* SrcList() const { return src_; }
  QListWidget* DstList() const { return dst_; }
  void Include();
  void Exclude();
  void IncludeAll();
  void ExcludeAll();
  // OK: the lists' fields made visible and hidden.
  void ApplyTo(db::TDataSet& dataset) const { lists_.Apply(dataset); }

 private:
  void Show();
  void SetButtons();
  void Move(bool include);
  TViewFieldsLists lists_;
  QListWidget* src_;
  QListWidget* dst_;
  QPushButton *include_, *include_all_, *exclude_, *exclude_all_;
};

class TFrmFieldsEditor : public QDialog {
  Q_OBJECT

 public:
  TFrmFieldsEditor(TDialogFrame& main, shell::TGridColumnInfoList working);
  QListWidget* FieldList() const { return list_; }
  TFieldsEditorCore& Core() { return core_; }
  void FillSelectedFields();
  void SelectField(int row);
  void MoveUp();
  void MoveDown();
  void RemoveFields();
  void AddFields();
  void ResetAllFields();
  // "&OK": the working copy applied to the grid.
  void ApplyLayout();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::vector<std::string> ListNames() const;
  void SetList(const std::vector<std::string>& names, int current);
  TDialogFrame& main_;
  TFieldsEditorCore core_;
  QListWidget* list_;
  QGroupBox* group_;
  QSpinBox* width_;
  QLineEdit* title_;
  QSpinBox* fixed_cols_;
  bool showing_ = false;
};

class TFrmAddDisplayFields : public QDialog {
  Q_OBJECT

 public:
  TFrmAddDisplayFields(const std::vector<std::string>& hidden, QWidget* parent = nullptr);
  QListWidget* FieldList() const { return list_; }
  std::vector<std::string> Selected() const;

 private:
  QListWidget* list_;
};

class TFrmGoToRecord : public QDialog {
  Q_OBJECT

 public:
  TFrmGoToRecord(int32_t recno, int32_t highest, QWidget* parent = nullptr);
  QSpinBox* RecordBox() const { return box_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  QSpinBox* box_;
};

// "Select Fields" on the main window's table.
void ShowViewFieldsDialog(TDialogFrame& main);
// The column layout editor on the main grid's column array; the array takes
// the editor's changes only when it is closed with OK.
void ShowFieldsEditor(TDialogFrame& main);
// "Add fields" for the editor's working copy; true with OK.
bool ShowAddDisplayFieldsDialog(TFieldsEditorCore& core, QWidget* parent);
// The blob window: kind 0 a picture, 1 rich text.
void ViewBlobAs(TDialogFrame& main, int kind, const std::string& field_name);
// "Go To": true with OK; `recno` is the number in the box either way.
bool AskGoToRecord(int32_t& recno, int32_t& highest);

}  // namespace app

#endif  // TABULIX_SHELL_APP_FIELD_VIEW_DIALOGS_H_
