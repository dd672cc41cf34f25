/*
 * Connects datasets to their consumers. A TDataSource registers with its dataset both as observer
 * and for free notification, and mirrors the dataset's state (dsInactive while disabled or
 * unlinked). It passes each dataset event on to its links before running its own handlers. A
 * TDataLink derives Active and Editing from that state and keeps a window of buffer_count_ rows,
 * starting at first_record_, inside the dataset's buffers, whose indices it reads directly.
 * TMasterDataLink resolves the master field names and calls OnMasterChange when the master record
 * or one of those fields changes.
 */
#include "dataset/data_source.h"

#include <algorithm>

#include "dataset/dataset.h"

namespace db {

// ---------------------------------------------------------------- TDataSource

TDataSource::TDataSource(TComponent* owner) : TComponent(owner) {}

TDataSource::~TDataSource() {
  // The loop walks a copy, because each SetDataSource(nullptr) erases that link from links_
  // through RemoveDataLink.
  for (TDataLink* link : std::vector<TDataLink*>(links_)) link->SetDataSource(nullptr);
  SetDataSet(nullptr);
}

void TDataSource::SetDataSet(TDataSet* dataset) {
  if (dataset == dataset_) return;
  if (dataset != nullptr && LeadsTo(dataset)) DatabaseError("Circular datalinks are not allowed");
  if (dataset_ != nullptr) {
    RemoveFreeNotification(dataset_);
    dataset_->RemoveDataSource(this);
  }
  dataset_ = dataset;
  if (dataset_ != nullptr) {
    FreeNotification(dataset_);
    dataset_->AddDataSource(this);
  }
  // The state is broadcast even when unchanged, so links always re-evaluate Active and Editing;
  // SetState itself fires OnStateChange only on a real change.
  SetState(dataset_ != nullptr && enabled_ ? dataset_->State() : dsInactive);
  NotifyDataLinks(deUpdateState, 0);
}

bool TDataSource::LeadsTo(const TDataSet* dataset) const {
  const TDataSource* source = this;
  while (source != nullptr) {
    const TDataSet* ds = source->DataSet();
    if (ds == nullptr) break;
    if (ds == dataset) return true;
    source = ds->GetDataSource();
  }
  return false;
}

void TDataSource::SetEnabled(bool value) {
  if (value == enabled_) return;
  enabled_ = value;
  SetState(dataset_ != nullptr && enabled_ ? dataset_->State() : dsInactive);
  NotifyDataLinks(deUpdateState, 0);
}

void TDataSource::Notification(TComponent* component, TOperation operation) {
  // Only the pointer is dropped: the dataset's TComponent destructor is running, so its TDataSet
  // part is already gone and cannot be unlinked through SetDataSet.
  if (operation == opRemove && component == dataset_) {
    dataset_ = nullptr;
    SetState(dsInactive);
    NotifyDataLinks(deUpdateState, 0);
  }
}

void TDataSource::SetState(TDataSetState value) {
  if (value == state_) return;
  state_ = value;
  if (OnStateChange) OnStateChange(*this);
}

void TDataSource::NotifyDataLinks(TDataEvent event, intptr_t info) {
  for (TDataLink* link : std::vector<TDataLink*>(links_)) link->DataEvent(event, info);
}

int TDataSource::WantedBufferCount() const {
  int wanted = 0;
  // Example: links wanting 1, 10 and 3 give 10; with no links the result is 0, and
  // TDataSet::UpdateBufferCount then raises it to 1.
  for (const TDataLink* link : links_) wanted = std::max(wanted, link->BufferCount());
  return wanted;
}

void TDataSource::BufferWindowChanged() {
  for (TDataLink* link : links_) link->UpdateRange();
}

void TDataSource::DataEvent(TDataEvent event, intptr_t info) {
  if (event == deUpdateState) {
    SetState(dataset_ != nullptr && enabled_ ? dataset_->State() : dsInactive);
    NotifyDataLinks(event, info);
    return;
  }
  // Apart from state updates, events are dropped while the source is inactive; links always hear
  // an event before OnDataChange or OnUpdateData runs.
  if (state_ == dsInactive) return;
  NotifyDataLinks(event, info);
  switch (event) {
    case deFieldChange:
    case deRecordChange:
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange: {
      TField* field = event == deFieldChange ? reinterpret_cast<TField*>(info) : nullptr;
      if (OnDataChange) OnDataChange(*this, field);
      break;
    }
    case deUpdateRecord:
      if (OnUpdateData) OnUpdateData(*this);
      break;
    default: break;
  }
}

void TDataSource::AddDataLink(TDataLink* link) {
  links_.push_back(link);
  if (dataset_ != nullptr) dataset_->UpdateBufferCount();
}

void TDataSource::RemoveDataLink(TDataLink* link) {
  std::erase(links_, link);
  // Adding a link may enlarge the dataset's buffers at once; a removal recounts only for an open
  // dataset.
  if (dataset_ != nullptr && dataset_->Active()) dataset_->UpdateBufferCount();
}

// ---------------------------------------------------------------- TDataLink

TDataLink::~TDataLink() {
  if (data_source_ != nullptr) data_source_->RemoveDataLink(this);
}

void TDataLink::SetDataSource(TDataSource* source) {
  if (source == data_source_) return;
  if (data_source_ != nullptr) data_source_->RemoveDataLink(this);
  data_source_ = source;
  if (data_source_ != nullptr) data_source_->AddDataLink(this);
  UpdateState();
}

TDataSet* TDataLink::DataSet() const { return data_source_ == nullptr ? nullptr : data_source_->DataSet(); }

void TDataLink::SetBufferCount(int count) {
  // Counts below 1 become 1; the dataset is resized only while this link is active.
  if (count < 1) count = 1;
  if (count == buffer_count_) return;
  buffer_count_ = count;
  if (active_ && DataSet() != nullptr) {
    DataSet()->UpdateBufferCount();
    UpdateRange();
  }
}

int TDataLink::ActiveRecord() const {
  if (!active_ || DataSet() == nullptr) return 0;
  // Example: dataset active record 7 with first_record_ 5 gives row 2 of this link's window.
  return DataSet()->active_record_ - first_record_;
}

void TDataLink::SetActiveRecord(int index) {
  if (!active_ || DataSet() == nullptr) return;
  DataSet()->active_record_ = index + first_record_;
}

int TDataLink::RecordCount() const {
  if (!active_ || DataSet() == nullptr) return 0;
  // Example: record_count_ 8, first_record_ 5 and buffer_count_ 10 give 3 filled rows; a window
  // starting past the last record gives 0.
  return std::clamp(DataSet()->record_count_ - first_record_, 0, buffer_count_);
}

bool TDataLink::Edit() {
  if (!active_ || DataSet() == nullptr) return false;
  // editing_ turns true only when the dataset's state change comes back to this link as
  // deUpdateState, so the return value reflects what actually happened.
  if (!editing_) DataSet()->Edit();
  return editing_;
}

void TDataLink::UpdateState() {
  SetActive(data_source_ != nullptr && data_source_->Enabled() && data_source_->State() != dsInactive);
  // data_source_ is dereferenced only when active_ is true, which requires a source.
  bool editing = active_ && (data_source_->State() == dsEdit || data_source_->State() == dsInsert ||
                             data_source_->State() == dsSetKey);
  SetEditing(editing);
}

void TDataLink::SetActive(bool value) {
  if (value == active_) return;
  active_ = value;
  if (active_) {
    first_record_ = 0;
    UpdateRange();
  }
  ActiveChanged();
}

void TDataLink::SetEditing(bool value) {
  if (value == editing_) return;
  editing_ = value;
  EditingChanged();
}

// Keeps this link's window inside the dataset's buffers and around the
// active record.
void TDataLink::UpdateRange() {
  TDataSet* ds = DataSet();
  if (ds == nullptr) return;
  // The window must contain the active record and fit in the dataset's buffers. Example: dataset
  // buffers 10, link wants 4, active record 8, old first 2: lo 5, hi 8, max_first 6, so
  // first_record_ becomes 5.
  int lo = ds->active_record_ - buffer_count_ + 1;
  int hi = ds->active_record_;
  int max_first = std::max(0, ds->buffer_count_ - buffer_count_);
  first_record_ = std::clamp(first_record_, std::max(0, lo), std::max(0, std::min(hi, max_first)));
}

void TDataLink::DataEvent(TDataEvent event, intptr_t info) {
  if (event == deUpdateState) {
    UpdateState();
    return;
  }
  if (!active_) return;
  switch (event) {
    case deFieldChange:
    case deRecordChange:
      if (!updating_) RecordChanged(event == deFieldChange ? reinterpret_cast<TField*>(info) : nullptr);
      break;
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange: {
      int before = first_record_;
      // For scrolls, info is how far the dataset shifted its buffers (negative when old records
      // were pushed out at the start). Adding it keeps the window on the same records before
      // clamping, and the distance reported is the window's real movement.
      if (event == deDataSetScroll) first_record_ += static_cast<int>(info);
      UpdateRange();
      if (event == deDataSetChange) DataSetChanged();
      else if (event == deDataSetScroll) DataSetScrolled(first_record_ - before);
      else LayoutChanged();
      break;
    }
    case deUpdateRecord:
      // updating_ suppresses RecordChanged for the field changes this link causes while writing
      // its values back; it is cleared on both the normal and the throwing path.
      updating_ = true;
      try {
        UpdateData();
      } catch (...) {
        updating_ = false;
        throw;
      }
      updating_ = false;
      break;
    case deCheckBrowseMode: CheckBrowseMode(); break;
    case deFocusControl: FocusControl(reinterpret_cast<TField*>(info)); break;
    default: break;
  }
}

// ---------------------------------------------------------------- TMasterDataLink

void TMasterDataLink::SetFieldNames(const std::string& names) {
  if (names == field_names_) return;
  field_names_ = names;
  RebuildFields();
}

void TMasterDataLink::RebuildFields() {
  fields_.clear();
  TDataSet* ds = DataSet();
  if (!Active() || ds == nullptr) return;
  for (const std::string& name : SplitFieldNames(field_names_)) {
    TField* f = ds->FindField(name);
    if (f == nullptr) {
      // Clearing before raising leaves Fields() empty rather than partly filled.
      fields_.clear();
      DatabaseError("Field '" + name + "' not found");
    }
    fields_.push_back(f);
  }
}

void TMasterDataLink::ActiveChanged() {
  fields_.clear();
  if (Active()) {
    RebuildFields();
    if (OnMasterChange) OnMasterChange();
  } else if (OnMasterDisable) {
    OnMasterDisable();
  }
}

void TMasterDataLink::CheckBrowseMode() {
  if (detail_ != nullptr && detail_->Active()) detail_->CheckBrowseMode();
}

void TMasterDataLink::LayoutChanged() { ActiveChanged(); }

void TMasterDataLink::RecordChanged(TField* field) {
  // In dsSetKey the master holds search keys rather than a record, so no change is reported to the
  // detail.
  if (DataSource() == nullptr || DataSource()->State() == dsSetKey) return;
  // A field change outside the master fields is ignored; a null field (record change, scroll,
  // dataset change) always counts.
  if (field != nullptr && std::find(fields_.begin(), fields_.end(), field) == fields_.end()) return;
  if (!fields_.empty()) {
    if (OnMasterChange) OnMasterChange();
  }
}

}  // namespace db
