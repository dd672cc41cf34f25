/*
 * Keeps three derived states in step with the dataset link's notifications: the resolved field,
 * the modified flag and the editing flag. Name, layout and activation changes resolve the field
 * again through UpdateField, which drops any pending change, recomputes editing and asks the
 * control to redisplay. Editing is the base link's editing state combined with CanModify, and
 * OnEditingChange fires only when that result flips. storing_ marks a store in progress, so a
 * nested UpdateRecord returns at once and record changes raised by the store cause no redisplay.
 */
#include "widgets/field_data_link.h"

namespace widgets {

void TFieldDataLink::SetFieldName(const std::string& name) {
  if (name == field_name_) return;
  field_name_ = name;
  UpdateField();
}

void TFieldDataLink::SetReadOnly(bool value) {
  if (value == read_only_) return;
  read_only_ = value;
  UpdateEditing();
}

bool TFieldDataLink::CanModify() const {
  if (read_only_ || field_ == nullptr || field_->ReadOnly() || !Active()) return false;
  db::TDataSet* ds = DataSet();
  return ds != nullptr && ds->CanModify() && !field_->Calculated() && !field_->Lookup();
}

bool TFieldDataLink::Edit() {
  if (CanModify()) db::TDataLink::Edit();
  UpdateEditing();
  return editing_;
}

void TFieldDataLink::UpdateRecord() {
  if (storing_) return;
  storing_ = true;
  try {
    UpdateData();
  } catch (...) {
    // Cleared before rethrowing; otherwise a failed store would leave every later UpdateRecord and
    // RecordChanged ignored.
    storing_ = false;
    throw;
  }
  storing_ = false;
}

void TFieldDataLink::ActiveChanged() {
  UpdateField();
  if (OnActiveChange) OnActiveChange();
}

void TFieldDataLink::EditingChanged() { UpdateEditing(); }

void TFieldDataLink::LayoutChanged() { UpdateField(); }

void TFieldDataLink::RecordChanged(db::TField* field) {
  // A change the control itself is storing needs no redisplay.
  if (storing_) return;
  if (field == nullptr || field == field_) {
    modified_ = false;
    if (OnDataChange) OnDataChange();
  }
}

void TFieldDataLink::UpdateData() {
  if (!modified_) return;
  if (field_ != nullptr && OnUpdateData) OnUpdateData();
  modified_ = false;
}

void TFieldDataLink::UpdateField() {
  db::TField* found = nullptr;
  if (Active() && DataSet() != nullptr && !field_name_.empty()) found = DataSet()->FindField(field_name_);
  field_ = found;
  modified_ = false;
  UpdateEditing();
  if (OnDataChange) OnDataChange();
}

void TFieldDataLink::UpdateEditing() {
  bool editing = db::TDataLink::Editing() && CanModify();
  if (editing == editing_) return;
  editing_ = editing;
  if (OnEditingChange) OnEditingChange();
}

}  // namespace widgets
