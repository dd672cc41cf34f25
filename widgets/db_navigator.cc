/*
 * Creates each of the four dialogs on first request, parented to the navigator and bound to its
 * current data source, unless a caller has supplied one through a setter. OpenDialog sends a
 * dialog button to the matching getter and calls Execute on the result. The fields are QPointer,
 * so a dialog that has been destroyed reads as null and the next getter call builds a new one. On
 * a source change only dialogs whose parent is the navigator are rebound; a supplied dialog keeps
 * its own source.
 */
#include "widgets/db_navigator.h"

#include "widgets/filter_dialog.h"
#include "widgets/locate_dialog.h"
#include "widgets/record_view.h"
#include "widgets/search_dialog.h"

namespace widgets {

TwwRecordViewDialog* TwwDBNavigator::RecordViewDialog() {
  if (record_view_ == nullptr) {
    record_view_ = new TwwRecordViewDialog(this);
    record_view_->SetDataSource(DataSource());
  }
  return record_view_;
}

// Passing nullptr makes the next RecordViewDialog call build a fresh dialog bound to the
// navigator's source.
void TwwDBNavigator::SetRecordViewDialog(TwwRecordViewDialog* dialog) { record_view_ = dialog; }

TwwLocateDialog* TwwDBNavigator::LocateDialog() {
  if (locate_ == nullptr) {
    locate_ = new TwwLocateDialog(this);
    locate_->SetDataSource(DataSource());
  }
  return locate_;
}

void TwwDBNavigator::SetLocateDialog(TwwLocateDialog* dialog) { locate_ = dialog; }

TwwFilterDialog* TwwDBNavigator::FilterDialog() {
  if (filter_ == nullptr) {
    filter_ = new TwwFilterDialog(this);
    filter_->SetDataSource(DataSource());
  }
  return filter_;
}

void TwwDBNavigator::SetFilterDialog(TwwFilterDialog* dialog) { filter_ = dialog; }

TwwSearchDialog* TwwDBNavigator::SearchDialog() {
  if (search_ == nullptr) {
    search_ = new TwwSearchDialog(this);
    search_->SetDataSource(DataSource());
  }
  return search_;
}

void TwwDBNavigator::SetSearchDialog(TwwSearchDialog* dialog) { search_ = dialog; }

// Buttons other than the four dialog buttons do nothing here.
void TwwDBNavigator::OpenDialog(TNavigateBtn button) {
  switch (button) {
    case nbsRecordViewDialog: RecordViewDialog()->Execute(); break;
    case nbsLocateDialog: LocateDialog()->Execute(); break;
    case nbsFilterDialog: FilterDialog()->Execute(); break;
    case nbsSearchDialog: SearchDialog()->Execute(); break;
    default: break;
  }
}

void TwwDBNavigator::DataSourceChanged(db::TDataSource* source) {
  for (QObject* dialog : std::initializer_list<QObject*>{record_view_, locate_, filter_, search_}) {
    if (dialog != nullptr && dialog->parent() == this) {
      // Each pointer is tried against all four dialog types, and SetDataSource is called only
      // through a cast that succeeds.
      if (auto* rv = qobject_cast<TwwRecordViewDialog*>(dialog)) rv->SetDataSource(source);
      if (auto* ld = qobject_cast<TwwLocateDialog*>(dialog)) ld->SetDataSource(source);
      if (auto* fd = qobject_cast<TwwFilterDialog*>(dialog)) fd->SetDataSource(source);
      if (auto* sd = qobject_cast<TwwSearchDialog*>(dialog)) sd->SetDataSource(source);
    }
  }
}

}  // namespace widgets
