// TwwDBNavigator: the navigator bar (widgets/navigator_bar.h) with the dialogs
// its dialog buttons open over the same data source: the record view, locate,
// filter and search dialogs.  The navigator makes its own dialog, bound to its
// data source, for each one not given.
#ifndef TABULIX_WIDGETS_DB_NAVIGATOR_H_
#define TABULIX_WIDGETS_DB_NAVIGATOR_H_

#include <QPointer>

#include "widgets/navigator_bar.h"

namespace widgets {

class TwwRecordViewDialog;
class TwwLocateDialog;
class TwwFilterDialog;
class TwwSearchDialog;

class TwwDBNavigator : public TwwNavigatorBar {
  Q_OBJECT

 public:
  explicit TwwDBNavigator(QWidget* parent = nullptr) : TwwNavigatorBar(parent) {}

  // The dialogs the dialog buttons open; the navigator makes its own, bound
  // to its data source, for those not given.
  TwwRecordViewDialog* RecordViewDialog();
  void SetRecordViewDialog(TwwRecordViewDialog* dialog);
  TwwLocateDialog* LocateDialog();
  void SetLocateDialog(TwwLocateDialog* dialog);
  TwwFilterDialog* FilterDialog();
  void SetFilterDialog(TwwFilterDialog* dialog);
  TwwSearchDialog* SearchDialog();
  void SetSearchDialog(TwwSearchDialog* dialog);

 protected:
  void OpenDialog(TNavigateBtn button) override;
  // Dialogs the navigator made follow it to the new source.
  void DataSourceChanged(db::TDataSource* source) override;

 private:
  QPointer<TwwRecordViewDialog> record_view_;
  QPointer<TwwLocateDialog> locate_;
  QPointer<TwwFilterDialog> filter_;
  QPointer<TwwSearchDialog> search_;
};

}  // namespace widgets

#endif  // TABULIX_WIDGETS_DB_NAVIGATOR_H_
