// TwwSearchDialog: searches as the user types, in an index order (or a field)
// chosen from a list, and shows the records around the one found in a grid.
// OK keeps the record found; Cancel goes back to the record the dialog
// started on.  The dataset's order is the one it had before either way.
#ifndef TABULIX_WIDGETS_SEARCH_DIALOG_H_
#define TABULIX_WIDGETS_SEARCH_DIALOG_H_

#include <QDialog>
#include <functional>
#include <memory>

#include "dataset/data_source.h"
#include "widgets/search.h"
#include "widgets/text_codec.h"

class QComboBox;
class QLabel;
class QLineEdit;

namespace widgets {

class TwwDBGrid;
class TwwSearchForm;

class TwwSearchDialog : public QObject {
  Q_OBJECT

 public:
  using TFormEvent = std::function<void(TwwSearchForm& form)>;

  explicit TwwSearchDialog(QObject* parent = nullptr);

  db::TDataSource* DataSource() const { return source_; }
  void SetDataSource(db::TDataSource* source) { source_ = source; }
  const QString& Caption() const { return caption_; }
  void SetCaption(const QString& caption) { caption_ = caption; }
  const TTableTextCodec& Codec() const { return codec_; }
  void SetCodec(const TTableTextCodec& codec) { codec_ = codec; }

  // Shows the form modally; true for OK.
  bool Execute();

  TFormEvent OnInitDialog;

 private:
  friend class TwwSearchForm;
  db::TDataSource* source_ = nullptr;
  QString caption_ = QStringLiteral("Search");
  TTableTextCodec codec_;
};

class TwwSearchForm : public QDialog {
  Q_OBJECT

 public:
  TwwSearchForm(TwwSearchDialog& owner, QWidget* parent);
  ~TwwSearchForm() override;

  QLineEdit* SearchEdit() const { return edit_; }
  QComboBox* SearchBy() const { return by_; }
  TwwDBGrid* Grid() const { return grid_; }
  QLabel* Status() const { return status_; }
  TIncrementalSearch& Search() { return *search_; }

 protected:
  void done(int result) override;

 private:
  TwwSearchDialog& owner_;
  std::unique_ptr<TIncrementalSearch> search_;
  db::TBookmark start_;
  std::string start_order_;
  QLineEdit* edit_;
  QComboBox* by_;
  TwwDBGrid* grid_;
  QLabel* status_;
};

}  // namespace widgets

#endif  // TABULIX_WIDGETS_SEARCH_DIALOG_H_
