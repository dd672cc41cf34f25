// TwwRecordViewDialog: shows the current record of a data source as a form,
// one labelled control per field (an edit per field, a check box for logical
// fields the control-type list names, a memo editor of a few lines per memo
// field), under a navigator (first, prior, next, last, edit, post, cancel,
// refresh, prior and next page, bookmark and back to bookmark) with a "Print
// Record" button.  OK posts a pending edit, Cancel (or Escape) drops it.
//
// Events: BeforeCreateControl may refuse a field its control (or change its
// label); AfterCreateControl sees each control made; OnAfterCreateDialog the
// finished form; OnInitDialog the form as it is about to show; OnPrintRecord
// is the "Print Record" button.
#ifndef TABULIX_WIDGETS_RECORD_VIEW_H_
#define TABULIX_WIDGETS_RECORD_VIEW_H_

#include <QDialog>
#include <QFont>
#include <QMenu>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <map>
#include <string>

#include "dataset/data_source.h"
#include "widgets/text_codec.h"


class QPushButton;
class QScrollArea;

namespace widgets {

class TwwNavigatorBar;
class TwwRecordViewForm;

enum class TRecordViewStyle { Vertical, Horizontal };

class TwwRecordViewDialog : public QObject {
  Q_OBJECT

 public:
  using TCreateControlEvent = std::function<void(db::TField* field, bool& create)>;
  using TControlEvent = std::function<void(db::TField* field, QWidget* control)>;
  using TFormEvent = std::function<void(TwwRecordViewForm& form)>;

  explicit TwwRecordViewDialog(QObject* parent = nullptr);

  db::TDataSource* DataSource() const { return source_; }
  void SetDataSource(db::TDataSource* source) { source_ = source; }
  const QString& Caption() const { return caption_; }
  void SetCaption(const QString& caption) { caption_ = caption; }
  TRecordViewStyle Style() const { return style_; }
  void SetStyle(TRecordViewStyle style) { style_ = style; }
  const QFont& Font() const { return font_; }
  void SetFont(const QFont& font) { font_ = font; }
  const QFont& LabelFont() const { return label_font_; }
  void SetLabelFont(const QFont& font) { label_font_ = font; }
  // Lines of a memo control.
  int MemoLines() const { return memo_lines_; }
  void SetMemoLines(int lines) { memo_lines_ = lines < 1 ? 1 : lines; }
  // Framed edit controls.
  bool EditFrame() const { return edit_frame_; }
  void SetEditFrame(bool value) { edit_frame_ = value; }
  // Enter moves to the next control.
  bool EnterToTab() const { return enter_to_tab_; }
  void SetEnterToTab(bool value) { enter_to_tab_ = value; }
  const TTableTextCodec& Codec() const { return codec_; }
  void SetCodec(const TTableTextCodec& codec) { codec_ = codec; }
  void SetPopupMenu(QMenu* menu) { popup_menu_ = menu; }
  QMenu* PopupMenu() const { return popup_menu_; }

  // The control-type list: entries "FIELD;CheckBox;checked;unchecked" make
  // the field a check box; an empty entry (or "FIELD;Edit") a plain edit.
  QStringList& ControlType() { return control_type_; }
  // The check-box values of a field's entry; false when it has none.
  bool CheckBoxOf(const std::string& field_name, QString& checked, QString& unchecked) const;

  // Builds the form, shows it modally and frees it; true for OK.
  bool Execute();
  // The form while Execute runs (nullptr otherwise).
  TwwRecordViewForm* Form() const { return form_; }

  TCreateControlEvent BeforeCreateControl;
  TControlEvent AfterCreateControl;
  TFormEvent OnAfterCreateDialog;
  TFormEvent OnInitDialog;
  std::function<void()> OnPrintRecord;

 private:
  friend class TwwRecordViewForm;
  db::TDataSource* source_ = nullptr;
  QString caption_ = QStringLiteral("Record View");
  TRecordViewStyle style_ = TRecordViewStyle::Horizontal;
  QFont font_, label_font_;
  int memo_lines_ = 2;
  bool edit_frame_ = true;
  bool enter_to_tab_ = false;
  TTableTextCodec codec_;
  QPointer<QMenu> popup_menu_;
  QStringList control_type_;
  TwwRecordViewForm* form_ = nullptr;
};

// The form of the record view.
class TwwRecordViewForm : public QDialog {
  Q_OBJECT

 public:
  TwwRecordViewForm(TwwRecordViewDialog& owner, QWidget* parent);

  TwwRecordViewDialog& Owner() const { return owner_; }
  TwwNavigatorBar* Navigator() const { return navigator_; }
  QPushButton* PrintButton() const { return print_; }
  // The control of a field (nullptr when it got none).
  QWidget* ControlOf(const std::string& field_name) const;
  const std::map<std::string, QWidget*>& Controls() const { return controls_; }
  // Stores what the controls hold into the fields.
  bool CommitControls();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void done(int result) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void Build();
  QWidget* MakeControl(db::TField* field, QWidget* parent);

  TwwRecordViewDialog& owner_;
  TwwNavigatorBar* navigator_ = nullptr;
  QPushButton* print_ = nullptr;
  std::map<std::string, QWidget*> controls_;
  QScrollArea* scroll_ = nullptr;
  QWidget* body_ = nullptr;
  bool sized_ = false;
};

}  // namespace widgets

#endif  // TABULIX_WIDGETS_RECORD_VIEW_H_
