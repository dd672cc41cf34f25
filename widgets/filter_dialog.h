// TwwFilterDialog: lets the user give conditions on fields (a value that must
// match, or a range) and filters the dataset by them.  The conditions and how
// they combine are a TFilterBuilder kept between showings; the form moves
// them between the controls and the builder.  OK applies the filter (a value
// a field cannot take is reported and the form stays), "Clear All" empties
// it.
#ifndef TABULIX_WIDGETS_FILTER_DIALOG_H_
#define TABULIX_WIDGETS_FILTER_DIALOG_H_

#include <QDialog>
#include <functional>
#include <string>

#include "dataset/data_source.h"
#include "widgets/filter.h"
#include "widgets/text_codec.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QRadioButton;

namespace widgets {

class TwwFilterForm;

class TwwFilterDialog : public QObject {
  Q_OBJECT

 public:
  using TFormEvent = std::function<void(TwwFilterForm& form)>;

  explicit TwwFilterDialog(QObject* parent = nullptr);

  db::TDataSource* DataSource() const { return source_; }
  void SetDataSource(db::TDataSource* source) { source_ = source; }
  const QString& Caption() const { return caption_; }
  void SetCaption(const QString& caption) { caption_ = caption; }
  const TTableTextCodec& Codec() const { return codec_; }
  void SetCodec(const TTableTextCodec& codec) { codec_ = codec; }
  TFilterBuilder& Builder() { return builder_; }

  // Shows the form modally; true when OK applied the conditions.
  bool Execute();
  // Applies the builder's conditions to the dataset (or removes the filter
  // when there are none).
  void Apply();

  TFormEvent OnInitDialog;

 private:
  friend class TwwFilterForm;
  db::TDataSource* source_ = nullptr;
  QString caption_ = QStringLiteral("Define a filter for the database...");
  TTableTextCodec codec_;
  TFilterBuilder builder_;
};

class TwwFilterForm : public QDialog {
  Q_OBJECT

 public:
  TwwFilterForm(TwwFilterDialog& owner, QWidget* parent);

  QListWidget* FieldList() const { return fields_; }
  QLineEdit* ValueEdit() const { return value_; }
  QLineEdit* FromEdit() const { return from_; }
  QLineEdit* ToEdit() const { return to_; }
  QRadioButton* ByValue() const { return by_value_; }
  QRadioButton* ByRange() const { return by_range_; }
  QRadioButton* MatchButton(TLocateMatch match) const;
  QCheckBox* CaseSensitive() const { return case_; }
  QRadioButton* MatchAll() const { return all_; }
  QRadioButton* MatchAny() const { return any_; }
  void SelectField(const std::string& field_name);
  // Stores the shown field's controls into the builder (a field with no
  // value and no range loses its condition).
  void StoreCurrent();

 protected:
  void done(int result) override;

 private:
  void ShowCondition();
  void UpdateMarks();
  std::string CurrentField() const;

  TwwFilterDialog& owner_;
  TFilterBuilder working_;
  QListWidget* fields_;
  QLineEdit *value_, *from_, *to_;
  QRadioButton *by_value_, *by_range_, *exact_, *beginning_, *anywhere_, *all_, *any_;
  QCheckBox* case_;
  QLabel* summary_;
  std::string shown_field_;
};

}  // namespace widgets

#endif  // TABULIX_WIDGETS_FILTER_DIALOG_H_
