// The data-aware controls: each shows one field of the current record of a
// data source and, when the user changes it, puts the dataset into edit
// state and writes the new value into the field (when it loses the focus, or
// at once for check boxes, lists and radio groups).  Text passes through the
// control's TTableTextCodec.
//
//   TDBEdit        line edit          TDBText        read-only label
//   TDBCheckBox    check box          TDBComboBox    editable combo box
//   TDBListBox     list of values     TDBMemo        plain multi-line text
//   TDBRadioGroup  one of some values TDBRichEdit    formatted text (RTF memos)
//   TwwDBSpinEdit  number with arrows TDBBarCode     the value as a Code 39 bar code
#ifndef TABULIX_WIDGETS_DB_CONTROLS_H_
#define TABULIX_WIDGETS_DB_CONTROLS_H_

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QStringList>
#include <QTextEdit>
#include <vector>

#include "widgets/data_aware.h"

class QButtonGroup;
class QRadioButton;

namespace widgets {

// Memo text as shown: line breaks become "\n".
QString MemoToText(const TTableTextCodec& codec, const std::string& bytes);
// Text as memo bytes; "\n" becomes CR LF when `crlf`.  A character the
// codec's page lacks raises rtl::Exception (TTableTextCodec::ToTableBytes).
std::string TextToMemo(const TTableTextCodec& codec, const QString& text, bool crlf);

class TDBEdit : public TDataAware<QLineEdit> {
 public:
  explicit TDBEdit(QWidget* parent = nullptr);

 protected:
  void DataChanged() override;
  void UpdateData() override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  bool focused_ = false;
};

class TDBText : public TDataAware<QLabel> {
 public:
  explicit TDBText(QWidget* parent = nullptr);

 protected:
  void DataChanged() override;
  void UpdateData() override {}
};

class TDBCheckBox : public TDataAware<QCheckBox> {
 public:
  explicit TDBCheckBox(QWidget* parent = nullptr);
  // The texts a text field holds for checked and unchecked ("T" and "F" by
  // default); the first of several values separated by ";" is written.
  const QString& ValueChecked() const { return value_checked_; }
  void SetValueChecked(const QString& value);
  const QString& ValueUnchecked() const { return value_unchecked_; }
  void SetValueUnchecked(const QString& value);

 protected:
  void DataChanged() override;
  void UpdateData() override;
  void nextCheckState() override;

 private:
  QString value_checked_ = QStringLiteral("T"), value_unchecked_ = QStringLiteral("F");
};

class TDBComboBox : public TDataAware<QComboBox> {
 public:
  explicit TDBComboBox(QWidget* parent = nullptr);

 protected:
  void DataChanged() override;
  void UpdateData() override;
  void keyPressEvent(QKeyEvent* event) override;
};

class TDBListBox : public TDataAware<QListWidget> {
 public:
  explicit TDBListBox(QWidget* parent = nullptr);

 protected:
  void DataChanged() override;
  void UpdateData() override;

 private:
  bool showing_ = false;
};

class TDBMemo : public TDataAware<QPlainTextEdit> {
 public:
  explicit TDBMemo(QWidget* parent = nullptr);

 protected:
  void DataChanged() override;
  void UpdateData() override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  bool showing_ = false;
  bool crlf_ = true;
};

class TDBRadioGroup : public TDataAware<QGroupBox> {
 public:
  explicit TDBRadioGroup(QWidget* parent = nullptr);
  // One radio button per item; Values are what the field holds for each
  // (the items themselves when there are fewer values).
  void SetItems(const QStringList& items);
  const QStringList& Items() const { return items_; }
  void SetValues(const QStringList& values);
  // The checked item, -1 for none.
  int ItemIndex() const;
  QRadioButton* Button(int index) const;

 protected:
  void DataChanged() override;
  void UpdateData() override;

 private:
  QString ValueOf(int index) const;

  QStringList items_, values_;
  QButtonGroup* group_;
  bool showing_ = false;
};

class TDBRichEdit : public TDataAware<QTextEdit> {
 public:
  explicit TDBRichEdit(QWidget* parent = nullptr);
  // True when the memo held plain text when it was shown (it is written back
  // as plain text); false for an RTF memo (written back as RTF).
  bool PlainText() const { return plain_; }

 protected:
  void DataChanged() override;
  void UpdateData() override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  bool showing_ = false;
  bool plain_ = true;
};

class TwwDBSpinEdit : public TDataAware<QDoubleSpinBox> {
 public:
  explicit TwwDBSpinEdit(QWidget* parent = nullptr);
  double Increment() const { return singleStep(); }
  void SetIncrement(double value) { setSingleStep(value); }

 protected:
  void DataChanged() override;
  void UpdateData() override;

 private:
  void FitToField();
  bool showing_ = false;
};

class TDBBarCode : public TDataAware<QWidget> {
 public:
  explicit TDBBarCode(QWidget* parent = nullptr);
  // The text shown (upper-cased; characters outside Code 39 are dropped).
  const QString& Code() const { return code_; }
  // The bars and gaps of `text` in Code 39, narrow = 1, wide = 3, starting
  // and ending with the "*" guard.
  static std::vector<int> Code39Pattern(const QString& text);
  QSize sizeHint() const override { return {240, 60}; }

 protected:
  void DataChanged() override;
  void UpdateData() override {}
  void paintEvent(QPaintEvent* event) override;

 private:
  QString code_;
};

}  // namespace widgets

#endif  // TABULIX_WIDGETS_DB_CONTROLS_H_
