// TDataSource connects a dataset to data links (grids, edits, detail
// datasets); TDataLink receives the dataset's notifications and sees a window
// of its record buffers; TMasterDataLink is the link a detail dataset keeps to
// its master: it reports master record changes and the master going away.
#ifndef TABULIX_DATASET_DATA_SOURCE_H_
#define TABULIX_DATASET_DATA_SOURCE_H_

#include <functional>
#include <string>
#include <vector>

#include "dataset/component.h"
#include "dataset/dataset.h"
#include "dataset/db_common.h"

namespace db {

class TDataLink;
class TField;

class TDataSource : public TComponent, public TDataSetObserver {
 public:
  using TNotifyEvent = std::function<void(TDataSource& sender)>;
  using TDataChangeEvent = std::function<void(TDataSource& sender, TField* field)>;

  explicit TDataSource(TComponent* owner = nullptr);
  ~TDataSource() override;

  TDataSet* DataSet() const { return dataset_; }
  void SetDataSet(TDataSet* dataset);
  // A disabled source tells its links the dataset is inactive.
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value);
  // The dataset's state, dsInactive without dataset or while disabled.
  TDataSetState State() const { return state_; }
  // True when following data sources from this one (its dataset, that
  // dataset's master source, ...) reaches `dataset`: linking `dataset` to
  // this source would make a circle.
  bool LeadsTo(const TDataSet* dataset) const;

  TNotifyEvent OnStateChange;
  TDataChangeEvent OnDataChange;
  TNotifyEvent OnUpdateData;

 protected:
  void Notification(TComponent* component, TOperation operation) override;

 private:
  friend class TDataLink;
  // The dataset's side (TDataSetObserver).
  void DataEvent(TDataEvent event, intptr_t info) override;
  int WantedBufferCount() const override;
  void BufferWindowChanged() override;
  void DataSetDestroyed() override { SetDataSet(nullptr); }

  void NotifyDataLinks(TDataEvent event, intptr_t info);
  void SetState(TDataSetState value);
  void AddDataLink(TDataLink* link);
  void RemoveDataLink(TDataLink* link);

  TDataSet* dataset_ = nullptr;
  std::vector<TDataLink*> links_;
  bool enabled_ = true;
  TDataSetState state_ = dsInactive;
};

class TDataLink {
 public:
  TDataLink() = default;
  virtual ~TDataLink();
  TDataLink(const TDataLink&) = delete;
  TDataLink& operator=(const TDataLink&) = delete;

  TDataSource* DataSource() const { return data_source_; }
  void SetDataSource(TDataSource* source);
  TDataSet* DataSet() const;
  // True while the source is enabled and its dataset open.
  bool Active() const { return active_; }
  // Records this link wants buffered (a grid: its visible rows).
  int BufferCount() const { return buffer_count_; }
  void SetBufferCount(int count);
  // Position of the dataset's active record within this link's window.
  int ActiveRecord() const;
  // Makes record `index` of the window the dataset's active record (grids
  // do this while painting rows, and put the old value back afterwards).
  void SetActiveRecord(int index);
  // Records of the window that hold data.
  int RecordCount() const;
  bool Editing() const { return editing_; }
  // Puts the dataset into edit state when the source allows it; false when
  // the dataset cannot be edited.
  bool Edit();

 protected:
  virtual void ActiveChanged() {}
  virtual void DataSetChanged() { RecordChanged(nullptr); }
  virtual void DataSetScrolled(int distance) { DataSetChanged(); }
  virtual void LayoutChanged() { DataSetChanged(); }
  virtual void RecordChanged(TField* field) {}
  virtual void EditingChanged() {}
  virtual void UpdateData() {}
  virtual void CheckBrowseMode() {}
  virtual void FocusControl(TField* field) {}

 private:
  friend class TDataSource;
  void DataEvent(TDataEvent event, intptr_t info);
  void UpdateState();
  void UpdateRange();
  void SetActive(bool value);
  void SetEditing(bool value);

  TDataSource* data_source_ = nullptr;
  bool active_ = false;
  bool editing_ = false;
  bool updating_ = false;
  int buffer_count_ = 1;
  int first_record_ = 0;
};

class TMasterDataLink : public TDataLink {
 public:
  using TNotify = std::function<void()>;
  explicit TMasterDataLink(TDataSet* detail) : detail_(detail) {}

  TDataSet* Detail() const { return detail_; }
  // The master fields, names separated by ";".
  const std::string& FieldNames() const { return field_names_; }
  void SetFieldNames(const std::string& names);
  // The master's field objects named by FieldNames (empty when inactive or a
  // name is missing).
  const std::vector<TField*>& Fields() const { return fields_; }

  // Called when the master moved to another record or a master field
  // changed; and when the master closed or its source was disabled.
  TNotify OnMasterChange;
  TNotify OnMasterDisable;

 protected:
  void ActiveChanged() override;
  void CheckBrowseMode() override;
  void LayoutChanged() override;
  void RecordChanged(TField* field) override;

 private:
  void RebuildFields();

  TDataSet* detail_;
  std::string field_names_;
  std::vector<TField*> fields_;
};

}  // namespace db

#endif  // TABULIX_DATASET_DATA_SOURCE_H_
