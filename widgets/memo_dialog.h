// TwwMemoDialog: the dialog in which a memo field is read and edited as a
// whole (the grid opens it on a memo cell).  OK stores a changed text into the
// field (entering edit state first, and posting when the dataset was browsing
// before); Cancel drops it.  An unchanged memo is never written back.
#ifndef TABULIX_WIDGETS_MEMO_DIALOG_H_
#define TABULIX_WIDGETS_MEMO_DIALOG_H_

#include <QDialog>
#include <string>

#include "dataset/data_source.h"
#include "widgets/text_codec.h"

class QCheckBox;
class QPlainTextEdit;

namespace widgets {

class TwwMemoDialog : public QDialog {
  Q_OBJECT

 public:
  explicit TwwMemoDialog(QWidget* parent = nullptr);

  void SetDataSource(db::TDataSource* source) { source_ = source; }
  void SetDataField(const std::string& field_name) { field_name_ = field_name; }
  void SetCodec(const TTableTextCodec& codec) { codec_ = codec; }
  void SetReadOnly(bool value) { read_only_ = value; }
  void SetCaption(const QString& caption) { setWindowTitle(caption); }
  QString Caption() const { return windowTitle(); }
  QPlainTextEdit* Editor() const { return editor_; }

  // Loads the field's text, shows the dialog modally and stores the text on
  // OK; true when a changed text was stored.
  bool Execute();
  // Loads the field's text into the editor (Execute does it first).
  void Load();
  // Stores the editor's text when it changed; true when stored.
  bool Store();

 private:
  db::TDataSource* source_ = nullptr;
  std::string field_name_;
  TTableTextCodec codec_;
  bool read_only_ = false;
  bool crlf_ = true;
  bool stored_ = false;
  QString loaded_;
  QPlainTextEdit* editor_;
  QCheckBox* wrap_;
};

}  // namespace widgets

#endif  // TABULIX_WIDGETS_MEMO_DIALOG_H_
