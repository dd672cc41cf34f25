// TwwLocateDialog: asks for a field, a value and how it must match, and moves
// the dataset to the first (or next) record that matches.  The search itself
// is TLocateSearch; the form only moves values between its controls and the
// request.  "First" searches from the top, "Next" onward; a hit closes the
// form, a miss says so on the form and leaves the dataset where it was.
#ifndef TABULIX_WIDGETS_LOCATE_DIALOG_H_
#define TABULIX_WIDGETS_LOCATE_DIALOG_H_

#include <QDialog>
#include <functional>
#include <string>

#include "dataset/data_source.h"
#include "widgets/locate.h"
#include "widgets/text_codec.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace widgets {

class TwwLocateForm;

class TwwLocateDialog : public QObject {
  Q_OBJECT

 public:
  using TFormEvent = std::function<void(TwwLocateForm& form)>;

  explicit TwwLocateDialog(QObject* parent = nullptr);

  db::TDataSource* DataSource() const { return source_; }
  void SetDataSource(db::TDataSource* source) { source_ = source; }
  const QString& Caption() const { return caption_; }
  void SetCaption(const QString& caption) { caption_ = caption; }
  const TTableTextCodec& Codec() const { return codec_; }
  void SetCodec(const TTableTextCodec& codec) { codec_ = codec; }
  // The last request (kept between showings).
  TLocateRequest& Request() { return request_; }

  // Shows the form modally; true when a record was found.
  bool Execute();
  // Runs the request without a form: from the top, or onward.
  bool FindFirst();
  bool FindNext();

  TFormEvent OnInitDialog;

 private:
  friend class TwwLocateForm;
  db::TDataSource* source_ = nullptr;
  QString caption_ = QStringLiteral("Locate Field Value...");
  TTableTextCodec codec_;
  TLocateRequest request_;
};

class TwwLocateForm : public QDialog {
  Q_OBJECT

 public:
  TwwLocateForm(TwwLocateDialog& owner, QWidget* parent);

  QListWidget* FieldList() const { return fields_; }
  QLineEdit* ValueEdit() const { return value_; }
  QCheckBox* CaseSensitive() const { return case_; }
  QRadioButton* MatchButton(TLocateMatch match) const;
  QLabel* Status() const { return status_; }
  // Selects the field in the list (by name, without regard to case).
  void SelectField(const std::string& field_name);
  // Copies the controls into the owner's request.
  void ReadRequest();

 private:
  void Search(bool first);

  TwwLocateDialog& owner_;
  QListWidget* fields_;
  QLineEdit* value_;
  QCheckBox* case_;
  QRadioButton* exact_;
  QRadioButton* beginning_;
  QRadioButton* anywhere_;
  QLabel* status_;
};

}  // namespace widgets

#endif  // TABULIX_WIDGETS_LOCATE_DIALOG_H_
