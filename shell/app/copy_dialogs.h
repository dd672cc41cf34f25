// The copy dialogs of the main window: "Copy Table Structure"
// (TFormCopyStructure) and "Copy Table File" (TFormCopyFile, mode "NORMAL"
// for a DBF copy, "TEXT" for a text file).  They check the target, copy
// through copy_table.h, report in their status bar and can open the copy.
#ifndef TABULIX_SHELL_APP_COPY_DIALOGS_H_
#define TABULIX_SHELL_APP_COPY_DIALOGS_H_

#include <QDialog>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStatusBar;
class QVBoxLayout;

namespace app {

class TDialogFrame;

class TFormCopyBase : public QDialog {
  Q_OBJECT

 public:
  QLineEdit* TargetEdit() const { return target_; }
  QCheckBox* OpenAfterCopy() const { return open_after_; }
  QString StatusText() const;
  // "Copy": checks the target and copies; true when copied.
  virtual bool CopyNow() = 0;

 protected:
  TFormCopyBase(TDialogFrame& main, const QString& caption, const QString& group, const QString& default_name);
  // True when the target may be written (after any question).
  bool ValidateTargetFile(bool ask_when_exists);
  void SetStatus(const QString& text);
  std::string Target() const;

  TDialogFrame& main_;
  QLineEdit* target_;
  QCheckBox* open_after_;
  QStatusBar* status_;
  QPushButton* copy_;
  QVBoxLayout* options_;
};

class TFormCopyStructure : public TFormCopyBase {
  Q_OBJECT

 public:
  explicit TFormCopyStructure(TDialogFrame& main);
  QCheckBox* Extended() const { return extended_; }
  bool CopyNow() override;

 private:
  QCheckBox* extended_;
};

class TFormCopyFile : public TFormCopyBase {
  Q_OBJECT

 public:
  TFormCopyFile(TDialogFrame& main, const std::string& mode);
  QCheckBox* Overwrite() const { return overwrite_; }
  QComboBox* TextFileType() const { return text_type_; }
  bool CopyNow() override;

 private:
  std::string mode_;
  QCheckBox* overwrite_;
  QLabel* text_type_label_;
  QComboBox* text_type_;
};

int ShowCopyStructureDialog(TDialogFrame& main);
int ShowCopyFileDialog(TDialogFrame& main, const std::string& mode);

}  // namespace app

#endif  // TABULIX_SHELL_APP_COPY_DIALOGS_H_
