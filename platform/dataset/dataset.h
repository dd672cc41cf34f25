// TDataSet: a cursor over records with a window of record buffers, the state
// machine of browsing and editing, fields, events and notifications to data
// sources.  A dataset class plugs its storage in through the protected
// virtual slots (the record-fetch protocol GetRecord, the Internal* steps,
// bookmarks and field data); everything else lives here.
//
// Buffers: BufferCount() record buffers (at least 1; as many as the largest
// data link asks for) plus one spare used while fetching and inserting.
// Buffers 0 .. RecordCountInBuffers()-1 hold consecutive records; the active
// record is one of them.  GetRecord(buffer, gmNext/gmPrior/gmCurrent) moves
// the underlying cursor and fills a buffer.
#ifndef TABULIX_DATASET_DATASET_H_
#define TABULIX_DATASET_DATASET_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <exception>
#include <string>
#include <vector>

#include "dataset/blob_stream.h"
#include "dataset/component.h"
#include "dataset/db_common.h"
#include "dataset/field.h"
#include "dataset/field_defs.h"
#include "dataset/variant.h"

namespace db {

class TDataSource;
class TDataLink;

// What follows a dataset (its data sources, and through them the data links):
// it hears the dataset's notifications and says how large a window of record
// buffers it wants.  TDataSource implements it; the dataset knows its
// followers only through it.
class TDataSetObserver {
 public:
  // A notification of the dataset (state, data, scroll, layout, ...).
  virtual void DataEvent(TDataEvent event, intptr_t info) = 0;
  // Records the observer wants buffered (the largest window of its links).
  virtual int WantedBufferCount() const = 0;
  // The dataset's window of record buffers changed size.
  virtual void BufferWindowChanged() = 0;
  // The dataset is going away; the observer lets go of it.
  virtual void DataSetDestroyed() = 0;

 protected:
  ~TDataSetObserver() = default;
};

class TDataSet : public TComponent, public TFieldStorage {
 public:
  using TDataSetNotifyEvent = std::function<void(TDataSet& dataset)>;
  using TFilterRecordEvent = std::function<void(TDataSet& dataset, bool& accept)>;
  using TDataSetErrorEvent = std::function<void(TDataSet& dataset, EDatabaseError& error, TDataAction& action)>;

  explicit TDataSet(TComponent* owner = nullptr);
  // A dataset class must close itself in its own destructor (Destroy()), while
  // its virtual slots still exist.
  ~TDataSet() override;

  // Opening and closing.  Open runs BeforeOpen, InternalOpen, fills the
  // buffers from the first record, AfterOpen and AfterScroll.
  // True once open (not while opening).
  bool Active() const { return state_ != dsInactive && state_ != dsOpening; }
  void SetActive(bool value);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  TDataSetState State() const { return state_; }

  // Navigation.  Each leaves a pending edit first (post when modified, else
  // cancel) and fires BeforeScroll / AfterScroll.
  void First();
  void Last();
  virtual void Next();
  virtual void Prior();
  // Moves by `distance` records; returns the distance actually moved.
  virtual int MoveBy(int distance);
  // True after a move hit the beginning / the end (and on an empty dataset).
  bool Bof() const { return const_cast<TDataSet*>(this)->GetBof(); }
  bool Eof() const { return const_cast<TDataSet*>(this)->GetEof(); }
  bool IsEmpty() const { return active_record_ >= record_count_; }

  // Editing.  Edit and Insert/Append switch to dsEdit / dsInsert; Post writes
  // through InternalPost, Cancel drops the changes.  Both return to dsBrowse
  // and re-read the buffers around the current record.
  void Append();
  void Insert();
  void Edit();
  void Post();
  virtual void Cancel();
  void Delete();
  // Re-reads the records (InternalRefresh) and keeps the position.
  void Refresh();
  // Leaves edit or insert state: posts when modified, else cancels.
  void CheckBrowseMode();
  // Asks the data links to store pending control values into the fields.
  // Raises "Dataset not in edit or insert mode" outside edit states.
  void UpdateRecord();
  bool Modified() const { return modified_; }
  bool CanModify() { return GetCanModify(); }

  // Data-aware controls.  Between DisableControls and the matching
  // EnableControls no notification reaches the data links; the last call of
  // EnableControls sends one state update (when the state changed) and one
  // dataset change.
  void DisableControls();
  void EnableControls();
  bool ControlsDisabled() const { return disable_count_ != 0; }

  // Fields.
  TFields& Fields() { return fields_; }
  const TFields& Fields() const { return fields_; }
  int FieldCount() const { return fields_.Count(); }
  TField* FindField(const std::string& name) const { return fields_.FindField(name); }
  TField* FieldByName(const std::string& name) const { return fields_.FieldByName(name); }
  // Adds a persistent field (data, calculated or lookup) to a closed dataset.
  TField* AddField(std::unique_ptr<TField> field);
  TFieldDefs& FieldDefs() { return field_defs_; }
  // Fills the field definitions through InternalInitFieldDefs when stale.
  void UpdateFieldDefs();
  // True when the fields were created from the definitions at open (and are
  // destroyed at close).
  bool DefaultFields() const { return default_fields_; }
  // Bytes of the calculated area of a record buffer (flag + value per field).
  int CalcFieldsSize() const { return calc_fields_size_; }
  bool AutoCalcFields() const { return auto_calc_fields_; }
  void SetAutoCalcFields(bool value) { auto_calc_fields_ = value; }

  // Counts and positions as the dataset class defines them (-1 unknown).
  int RecordCount() { return GetRecordCount(); }
  int RecNo() { return GetRecNo(); }
  void SetRecNo(int value) { SetRecNoSlot(value); }

  // Bookmarks: Bookmark() is empty when no record is current.
  TBookmark Bookmark();
  void SetBookmark(const TBookmark& bookmark);
  void GotoBookmark(const TBookmark& bookmark) { SetBookmark(bookmark); }
  bool BookmarkAvailable();
  virtual bool BookmarkValid(const TBookmark& bookmark) { return false; }
  // Negative, zero or positive by the records' order; 2 when either is empty.
  virtual int CompareBookmarks(const TBookmark& a, const TBookmark& b);
  int BookmarkSize() const { return bookmark_size_; }

  // Searching.  The base raises "Capability not supported".
  virtual bool Locate(const std::string& key_fields, const Variant& key_values, TLocateOptions options);
  virtual Variant Lookup(const std::string& key_fields, const Variant& key_values, const std::string& result_fields);

  // Filtering as the dataset class implements it; OnFilterRecord is offered
  // every record by classes that support it.
  const std::string& Filter() const { return filter_text_; }
  void SetFilter(const std::string& text) { SetFilterText(text); }
  bool Filtered() const { return filtered_; }
  void SetFiltered(bool value) { SetFilteredSlot(value); }

  // A stream over the blob field's value in the current record.
  std::unique_ptr<TBlobStream> CreateBlobStream(TField* field, TBlobStreamMode mode) override;

  // Field values in record buffers (used by the fields).  GetFieldData answers
  // false for null; a null buffer only asks.
  bool GetFieldData(TField* field, void* buffer) override;
  void SetFieldData(TField* field, const void* buffer) override;

  // The master data source this dataset follows, if any (circular links are
  // refused by TDataSource::LeadsTo).
  virtual TDataSource* GetDataSource() const { return nullptr; }

  // Sends a notification to the data sources (and through them the links).
  void DataEvent(TDataEvent event, intptr_t info);

  TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
  TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
  TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
  TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeRefresh, AfterRefresh;
  TDataSetNotifyEvent BeforeScroll, AfterScroll, OnNewRecord, OnCalcFields;
  TFilterRecordEvent OnFilterRecord;
  TDataSetErrorEvent OnPostError, OnEditError, OnDeleteError;

 protected:
  // ---- slots a dataset class fills ----
  virtual TRecordBuffer AllocRecordBuffer() = 0;
  virtual void FreeRecordBuffer(TRecordBuffer& buffer) = 0;
  virtual TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool do_check) = 0;
  virtual int GetRecordSize() { return 0; }
  // Opens the cursor; must create the fields (CreateFields when
  // DefaultFields()) and bind them (BindFields(true)).  A cursor that stays
  // closed (IsCursorOpen() false) leaves the dataset inactive.
  virtual void InternalOpen() = 0;
  // Closes the cursor; must unbind the fields and destroy default fields.
  virtual void InternalClose() = 0;
  virtual bool IsCursorOpen() const = 0;
  virtual void InternalInitFieldDefs() = 0;
  virtual void InternalFirst() = 0;
  virtual void InternalLast() = 0;
  virtual void InternalInitRecord(TRecordBuffer buffer) {}
  virtual void InternalAddRecord(TRecordBuffer buffer, bool append);
  // The base checks required fields.
  virtual void InternalPost() { CheckRequiredFields(); }
  virtual void InternalDelete() {}
  virtual void InternalCancel() {}
  virtual void InternalEdit() {}
  virtual void InternalInsert() {}
  virtual void InternalRefresh() {}
  virtual void InternalGotoBookmark(const TBookmark& bookmark) {}
  virtual void InternalSetToRecord(TRecordBuffer buffer) {}
  virtual void GetBookmarkData(TRecordBuffer buffer, void* data) {}
  virtual void SetBookmarkData(TRecordBuffer buffer, const void* data) {}
  virtual TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) { return bfCurrent; }
  virtual void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) {}
  virtual void ClearCalcFields(TRecordBuffer buffer) {}
  // Computes lookup fields and runs OnCalcFields for the buffer (the dataset
  // is in dsCalcFields meanwhile and CalcBuffer() is the buffer).
  virtual void CalculateFields(TRecordBuffer buffer);
  virtual void RefreshInternalCalcFields(TRecordBuffer buffer) {}
  virtual void ClearBuffers();
  virtual int GetRecordCount() { return -1; }
  virtual int GetRecNo() { return -1; }
  virtual void SetRecNoSlot(int value) {}
  virtual bool IsSequenced() { return true; }
  virtual bool GetCanModify() { return true; }
  virtual bool GetBof() { return bof_; }
  virtual bool GetEof() { return eof_; }
  virtual void SetFilteredSlot(bool value);
  virtual void SetFilterText(const std::string& text);
  // Re-reads the buffer window around the cursor's record.  rmExact: the
  // record must still exist ("Record not found"); rmCenter: centre it.
  virtual void Resync(TResyncMode mode);

  virtual void DoBeforeOpen() { Fire(BeforeOpen); }
  virtual void DoAfterOpen() { Fire(AfterOpen); }
  virtual void DoBeforeClose() { Fire(BeforeClose); }
  virtual void DoAfterClose() { Fire(AfterClose); }
  virtual void DoBeforeInsert() { Fire(BeforeInsert); }
  virtual void DoAfterInsert() { Fire(AfterInsert); }
  virtual void DoBeforeEdit() { Fire(BeforeEdit); }
  virtual void DoAfterEdit() { Fire(AfterEdit); }
  virtual void DoBeforePost() { Fire(BeforePost); }
  virtual void DoAfterPost() { Fire(AfterPost); }
  virtual void DoBeforeCancel() { Fire(BeforeCancel); }
  virtual void DoAfterCancel() { Fire(AfterCancel); }
  virtual void DoBeforeDelete() { Fire(BeforeDelete); }
  virtual void DoAfterDelete() { Fire(AfterDelete); }
  virtual void DoBeforeRefresh() { Fire(BeforeRefresh); }
  virtual void DoAfterRefresh() { Fire(AfterRefresh); }
  virtual void DoBeforeScroll() { Fire(BeforeScroll); }
  virtual void DoAfterScroll() { Fire(AfterScroll); }
  virtual void DoOnNewRecord() { Fire(OnNewRecord); }
  virtual void DoOnCalcFields() { Fire(OnCalcFields); }

  // ---- helpers for dataset classes ----
  // Closes the dataset; call from the destructor of the most derived class.
  void Destroy();
  TRecordBuffer ActiveBuffer() const;
  // The buffer being filled while in dsCalcFields.
  TRecordBuffer CalcBuffer() const { return calc_buffer_; }
  // Makes `buffer` the one field values are read from while in dsCalcFields
  // (for reading a record that is not in the buffer window).
  void SetCalcBuffer(TRecordBuffer buffer) { calc_buffer_ = buffer; }
  // The spare buffer (fetch target).
  TRecordBuffer TempBuffer() const;
  int BufferCount() const { return buffer_count_; }
  TRecordBuffer Buffers(int index) const { return buffers_[static_cast<size_t>(index)]; }
  int RecordCountInBuffers() const { return record_count_; }
  int ActiveRecord() const { return active_record_; }
  void SetState(TDataSetState value);
  TDataSetState SetTempState(TDataSetState value);
  void RestoreState(TDataSetState value);
  void SetModified(bool value) { modified_ = value; }
  void SetBookmarkSize(int size) { bookmark_size_ = size; }
  bool BofFlag() const { return bof_; }
  bool EofFlag() const { return eof_; }
  // Creates one field per field definition (default fields).
  void CreateFields();
  void DestroyFields();
  // Binding assigns field numbers from the definitions (raising "Field 'X'
  // not found" for a data field without one) and lays out the calculated
  // area; unbinding clears them.
  void BindFields(bool binding);
  // Runs CalculateFields on the buffer when there are calculated fields.
  void GetCalcFields(TRecordBuffer buffer);
  void CheckActive() const;
  void CheckInactive() const;
  void CheckRequiredFields();
  // Forgets where the underlying cursor is relative to the buffers.
  void CursorPosChanged() { current_record_ = -1; }
  // Brings the underlying cursor to the active record.
  void UpdateCursorPos();
  // Raises "Dataset not in edit or insert mode" unless in a write state,
  // "Field 'X' cannot be modified" for read-only fields.
  void CheckFieldWritable(TField* field);
  bool ReadingOldValues() const { return state_ == dsOldValue; }

 private:
  void Fire(const TDataSetNotifyEvent& event) {
    if (event) event(*this);
  }
  void OpenCursor();
  void CloseCursor();
  void SetBufferCount(int count);
  void FreeBuffers();
  void UpdateBufferCount();
  void ActivateBuffers();
  void MoveBuffer(int from, int to);
  void SetCurrentRecord(int index);
  bool GetNextRecord();
  bool GetPriorRecord();
  int GetNextRecords();
  int GetPriorRecords();
  void InitRecord(TRecordBuffer buffer);
  void BeginInsertAppend();
  void EndInsertAppend();
  void CheckOperation(void (TDataSet::*operation)(), const TDataSetErrorEvent& handler);
  void UpdateCalcFields();
  void CalculateLookupFields();

  friend class TDataSource;
  friend class TDataLink;
  void AddDataSource(TDataSetObserver* source);
  void RemoveDataSource(TDataSetObserver* source);

  TFields fields_;
  TFieldDefs field_defs_;
  std::vector<TDataSetObserver*> data_sources_;
  TDataSetState state_ = dsInactive;
  bool modified_ = false;
  bool bof_ = true, eof_ = true;
  bool default_fields_ = false;
  bool auto_calc_fields_ = true;
  bool filtered_ = false;
  std::string filter_text_;
  int calc_fields_size_ = 0;
  bool has_calc_fields_ = false;
  int bookmark_size_ = 0;
  int disable_count_ = 0;
  TDataSetState disable_state_ = dsInactive;
  TDataEvent enable_event_ = deDataSetChange;
  // Buffer window: buffers_[0 .. buffer_count_] (the last one is the spare).
  std::vector<TRecordBuffer> buffers_;
  int buffer_count_ = 0;
  int record_count_ = 0;
  int active_record_ = 0;
  int current_record_ = -1;
  TRecordBuffer calc_buffer_ = nullptr;
};

// Keeps a dataset's controls disabled for a scope: DisableControls on
// construction, the matching EnableControls on leaving the scope, also when
// an exception leaves it.  A failing EnableControls while an exception is
// already on its way is dropped so that the first failure is the one seen.
class TControlsDisabled {
 public:
  explicit TControlsDisabled(TDataSet& dataset) : dataset_(dataset), unwinding_(std::uncaught_exceptions()) {
    dataset_.DisableControls();
  }
  ~TControlsDisabled() noexcept(false) {
    if (std::uncaught_exceptions() > unwinding_) {
      try {
        dataset_.EnableControls();
      } catch (...) {
        // Already unwinding from another failure, which is the one that passes on.
      }
      return;
    }
    dataset_.EnableControls();
  }
  TControlsDisabled(const TControlsDisabled&) = delete;
  TControlsDisabled& operator=(const TControlsDisabled&) = delete;

 private:
  TDataSet& dataset_;
  int unwinding_;
};

}  // namespace db

#endif  // TABULIX_DATASET_DATASET_H_
