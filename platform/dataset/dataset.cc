/*
 * Implements the base dataset: a state machine (inactive, browse, edit, insert, set-key and
 * temporary states) over a cursor that derived classes supply through Internal* and record-buffer
 * hooks. While open it holds buffer_count_+1 record buffers, a window of records plus a spare just
 * past the filled ones. GetNextRecord and GetPriorRecord read into the spare and rotate buffers so
 * the window slides over the cursor. active_record_ indexes the window, and current_record_ caches
 * the buffer the cursor sits on. Changes reach observers through DataEvent unless controls are
 * disabled. Edits go through Edit, Insert or Append, then Post or Cancel, each ending in Resync.
 */
#include "dataset/dataset.h"

#include <algorithm>


namespace db {

const char* FieldTypeName(TFieldType type) {
  switch (type) {
    case ftUnknown: return "Unknown";
    case ftString: return "String";
    case ftSmallint: return "Smallint";
    case ftInteger: return "Integer";
    case ftWord: return "Word";
    case ftBoolean: return "Boolean";
    case ftFloat: return "Float";
    case ftCurrency: return "Currency";
    case ftDate: return "Date";
    case ftTime: return "Time";
    case ftDateTime: return "DateTime";
    case ftAutoInc: return "AutoInc";
    case ftBlob: return "Blob";
    case ftMemo: return "Memo";
    case ftGraphic: return "Graphic";
    case ftLargeint: return "Largeint";
  }
  return "Unknown";
}

void DatabaseError(const std::string& message) { throw EDatabaseError(message); }
void Abort() { throw EAbort(); }

TDataSet::TDataSet(TComponent* owner) : TComponent(owner), fields_(this, this) {}

TDataSet::~TDataSet() {
  // The most derived class closed us (Destroy()); what is left are the links.
  for (TDataSetObserver* source : std::vector<TDataSetObserver*>(data_sources_)) source->DataSetDestroyed();
  fields_.Clear();
}

void TDataSet::Destroy() {
  // Closing here rather than in ~TDataSet lets CloseCursor's virtual calls (InternalClose,
  // FreeRecordBuffer) still reach the derived class's overrides.
  if (state_ != dsInactive) {
    try {
      SetState(dsInactive);
      CloseCursor();
    } catch (...) {
      // A destructor must not throw; the cursor is gone either way.
    }
  }
}

// ---------------------------------------------------------------- open/close

void TDataSet::SetActive(bool value) {
  // The value is compared with the current openness, so opening an open dataset or closing a
  // closed one does nothing.
  if (value == (state_ != dsInactive)) return;
  if (value) {
    DoBeforeOpen();
    try {
      OpenCursor();
    } catch (...) {
      // state_ is set directly, without SetState, so observers get no deUpdateState for an open
      // that never finished.
      state_ = dsInactive;
      try {
        CloseCursor();
      } catch (...) {
        // Only cleaning up; the open's own failure passes on just below.
      }
      throw;
    }
    // An InternalOpen that leaves the cursor closed without throwing ends the open quietly,
    // without after-open events.
    if (!IsCursorOpen()) {
      CloseCursor();
      SetState(dsInactive);
      return;
    }
    SetState(dsBrowse);
    DoAfterOpen();
    if (!IsEmpty()) DoAfterScroll();
  } else {
    DoBeforeClose();
    SetState(dsInactive);
    CloseCursor();
    DoAfterClose();
  }
}

void TDataSet::OpenCursor() {
  state_ = dsOpening;
  default_fields_ = fields_.Count() == 0;
  InternalOpen();
  if (!IsCursorOpen()) return;
  bof_ = true;
  eof_ = false;
  // state_ is dsOpening here, not inactive, so UpdateBufferCount also allocates buffers and
  // fetches the first records. bof_ is set again because ActivateBuffers cleared it during that
  // fetch.
  UpdateBufferCount();
  bof_ = true;
}

void TDataSet::CloseCursor() {
  FreeBuffers();
  InternalClose();
  record_count_ = 0;
  active_record_ = 0;
  current_record_ = -1;
  bof_ = eof_ = true;
}

void TDataSet::UpdateFieldDefs() {
  // Field defs are read from the cursor once, until the Updated flag is reset.
  if (field_defs_.Updated()) return;
  InternalInitFieldDefs();
  field_defs_.SetUpdated(true);
}

// ---------------------------------------------------------------- fields

TField* TDataSet::AddField(std::unique_ptr<TField> field) {
  CheckInactive();
  return fields_.Add(std::move(field));
}

void TDataSet::CreateFields() {
  for (int i = 0; i < field_defs_.Count(); ++i) {
    // Defs of type ftUnknown get no field object.
    if (field_defs_[i].DataType() != ftUnknown) field_defs_[i].CreateField(fields_);
  }
}

void TDataSet::DestroyFields() { fields_.Clear(); }

void TDataSet::BindFields(bool binding) {
  calc_fields_size_ = 0;
  has_calc_fields_ = false;
  for (int i = 0; i < fields_.Count(); ++i) {
    TField* f = fields_[i];
    if (!binding) {
      if (f->FieldKind() != fkData) f->SetOffset(0);
      continue;
    }
    if (f->FieldKind() == fkData || f->FieldKind() == fkInternalCalc) {
      if (f->FieldKind() == fkData) {
        const TFieldDef* def = field_defs_.Find(f->FieldName());
        // Each data field needs a def of the same name and type; its FieldNo is taken from that
        // def.
        if (def == nullptr) DatabaseError("Field '" + f->FieldName() + "' not found");
        if (def->DataType() != f->DataType() &&
            !(def->DataType() == ftString && f->DataType() == ftString)) {
          DatabaseError("Type mismatch for field '" + f->FieldName() + "', expecting: " +
                        FieldTypeName(f->DataType()) + " actual: " + FieldTypeName(def->DataType()));
        }
        f->SetFieldNo(def->FieldNo());
      }
    } else {
      f->SetFieldNo(0);
      // Calculated and lookup fields are packed one after another in the calc area, each taking
      // DataSize() plus one byte. Example: sizes 4 and 8 give offsets 0 and 5 and a
      // calc_fields_size_ of 14.
      f->SetOffset(calc_fields_size_);
      calc_fields_size_ += f->DataSize() + 1;
      has_calc_fields_ = true;
    }
  }
}

void TDataSet::GetCalcFields(TRecordBuffer buffer) {
  if (!has_calc_fields_) return;
  // SetTempState also raises disable_count_, as DisableControls does, and RestoreState undoes both
  // on every exit.
  TDataSetState saved = SetTempState(dsCalcFields);
  try {
    CalculateFields(buffer);
  } catch (...) {
    RestoreState(saved);
    throw;
  }
  RestoreState(saved);
}

void TDataSet::CalculateFields(TRecordBuffer buffer) {
  calc_buffer_ = buffer;
  ClearCalcFields(buffer);
  // Lookups run before DoOnCalcFields, so the user's calculation can read their results.
  CalculateLookupFields();
  DoOnCalcFields();
}

void TDataSet::CalculateLookupFields() {
  for (int i = 0; i < fields_.Count(); ++i) {
    TField* f = fields_[i];
    if (f->FieldKind() != fkLookup || f->LookupDataSet() == nullptr || !f->LookupDataSet()->Active()) continue;
    std::vector<std::string> keys = SplitFieldNames(f->KeyFields());
    std::vector<Variant> values;
    bool any_null = false;
    for (const std::string& k : keys) {
      TField* key = FieldByName(k);
      Variant v = key->AsVariant();
      any_null = any_null || v.IsNull();
      values.push_back(v);
    }
    // Example: KeyFields "A;B" with values 1 and 2 passes a variant array [1, 2]; a single key
    // passes its value alone. Any null key skips the lookup and leaves the field as cleared.
    if (any_null || values.empty()) continue;
    Variant key_values = values.size() == 1 ? values[0] : Variant(values);
    Variant result = f->LookupDataSet()->Lookup(f->LookupKeyFields(), key_values, f->LookupResultField());
    if (!result.IsNull()) f->SetAsVariant(result);
  }
}

void TDataSet::UpdateCalcFields() {
  if (state_ != dsSetKey && has_calc_fields_ && auto_calc_fields_) GetCalcFields(ActiveBuffer());
}

bool TDataSet::GetFieldData(TField* field, void* buffer) { return false; }

void TDataSet::SetFieldData(TField* field, const void* buffer) {
  DatabaseError("Capability not supported");
}

void TDataSet::CheckFieldWritable(TField* field) {
  if (state_ != dsEdit && state_ != dsInsert && state_ != dsSetKey && state_ != dsCalcFields &&
      state_ != dsFilter && state_ != dsNewValue && state_ != dsInternalCalc) {
    DatabaseError("Dataset not in edit or insert mode");
  }
  // Read-only blocks only data fields in edit or insert; calculation, filter and key states may
  // still write them.
  if (field->ReadOnly() && (state_ == dsEdit || state_ == dsInsert) && field->FieldKind() == fkData) {
    DatabaseError("Field '" + field->DisplayLabel() + "' cannot be modified");
  }
}

void TDataSet::CheckRequiredFields() {
  for (int i = 0; i < fields_.Count(); ++i) {
    TField* f = fields_[i];
    if (f->Required() && !f->ReadOnly() && f->FieldKind() == fkData && f->IsNull()) {
      DatabaseError("Field '" + f->DisplayLabel() + "' must have a value");
    }
  }
}

std::unique_ptr<TBlobStream> TDataSet::CreateBlobStream(TField* field, TBlobStreamMode mode) {
  DatabaseError("Capability not supported");
}

// ---------------------------------------------------------------- state

void TDataSet::SetState(TDataSetState value) {
  if (state_ == value) return;
  state_ = value;
  // Every real state change clears modified_.
  modified_ = false;
  DataEvent(deUpdateState, 0);
}

// SetTempState sends no notification; it must be paired with RestoreState, which restores the
// returned state.
TDataSetState TDataSet::SetTempState(TDataSetState value) {
  TDataSetState saved = state_;
  state_ = value;
  ++disable_count_;
  return saved;
}

void TDataSet::RestoreState(TDataSetState value) {
  state_ = value;
  --disable_count_;
}

void TDataSet::CheckActive() const {
  if (state_ == dsInactive) DatabaseError("Cannot perform this operation on a closed dataset");
}

void TDataSet::CheckInactive() const {
  if (state_ != dsInactive) DatabaseError("Cannot perform this operation on an open dataset");
}

void TDataSet::SetFilteredSlot(bool value) { filtered_ = value; }
void TDataSet::SetFilterText(const std::string& text) { filter_text_ = text; }

// ---------------------------------------------------------------- buffers

TRecordBuffer TDataSet::ActiveBuffer() const {
  if (buffers_.empty()) return nullptr;
  return buffers_[static_cast<size_t>(active_record_)];
}

TRecordBuffer TDataSet::TempBuffer() const {
  if (buffers_.empty()) return nullptr;
  // The temp buffer is the one just past the filled records: the spare while the window is full.
  return buffers_[static_cast<size_t>(record_count_)];
}

void TDataSet::UpdateBufferCount() {
  if (!IsCursorOpen()) return;
  int wanted = 1;
  // One buffer is kept even with no observers.
  for (const TDataSetObserver* source : data_sources_) wanted = std::max(wanted, source->WantedBufferCount());
  SetBufferCount(wanted);
}

void TDataSet::SetBufferCount(int count) {
  if (count == buffer_count_ && !buffers_.empty()) return;
  if (buffers_.empty()) {
    // The first allocation creates count+1 buffers, the extra one being the spare.
    buffers_.resize(static_cast<size_t>(count) + 1, nullptr);
    for (auto& b : buffers_) b = AllocRecordBuffer();
    buffer_count_ = count;
    ClearBuffers();
  } else if (count > buffer_count_) {
    // Grow: the spare buffer moves to the end.
    TRecordBuffer spare = buffers_[static_cast<size_t>(buffer_count_)];
    buffers_.resize(static_cast<size_t>(count) + 1, nullptr);
    for (int i = buffer_count_; i < count; ++i) buffers_[static_cast<size_t>(i)] = AllocRecordBuffer();
    buffers_[static_cast<size_t>(count)] = spare;
    // Records beyond the old window stay unread until fetched.
    if (record_count_ > buffer_count_) record_count_ = buffer_count_;
    buffer_count_ = count;
  } else {
    // Shrink: keep the active record inside the window by dropping records
    // before it first.
    int drop = std::max(0, active_record_ - (count - 1));
    // Example: count 3 with active record 4 drops 2; the first two buffers rotate to the end, and
    // active_record_ becomes 2.
    for (int i = 0; i < drop; ++i) MoveBuffer(0, static_cast<int>(buffers_.size()) - 1);
    active_record_ -= drop;
    record_count_ = std::max(0, record_count_ - drop);
    if (current_record_ >= 0) current_record_ -= drop;
    // CursorPosChanged is called when the cursor's buffer was dropped or now lies outside the
    // smaller window.
    if (current_record_ < 0 || current_record_ >= count) CursorPosChanged();
    while (static_cast<int>(buffers_.size()) > count + 1) {
      FreeRecordBuffer(buffers_.back());
      buffers_.pop_back();
    }
    if (record_count_ > count) record_count_ = count;
    buffer_count_ = count;
  }
  // Observers clamp their windows to the new size before more records are fetched.
  for (TDataSetObserver* source : data_sources_) source->BufferWindowChanged();
  if (state_ != dsInactive) {
    // A larger window near the end shows the records before the current one.
    GetNextRecords();
    if (record_count_ > 0 && state_ == dsBrowse) GetPriorRecords();
  }
}

void TDataSet::FreeBuffers() {
  for (auto& b : buffers_) {
    if (b != nullptr) FreeRecordBuffer(b);
  }
  buffers_.clear();
  buffer_count_ = 0;
  record_count_ = 0;
  active_record_ = 0;
  current_record_ = -1;
}

void TDataSet::ClearBuffers() {
  record_count_ = 0;
  active_record_ = 0;
  current_record_ = -1;
  bof_ = eof_ = true;
}

void TDataSet::ActivateBuffers() {
  record_count_ = 1;
  active_record_ = 0;
  current_record_ = 0;
  bof_ = eof_ = false;
}

void TDataSet::MoveBuffer(int from, int to) {
  if (from == to) return;
  // The buffer at from is placed at to, and those between shift by one toward from. Example:
  // [a,b,c,d] with MoveBuffer(0,3) gives [b,c,d,a].
  TRecordBuffer b = buffers_[static_cast<size_t>(from)];
  if (from < to) {
    std::move(buffers_.begin() + from + 1, buffers_.begin() + to + 1, buffers_.begin() + from);
  } else {
    std::move_backward(buffers_.begin() + to, buffers_.begin() + from, buffers_.begin() + from + 1);
  }
  buffers_[static_cast<size_t>(to)] = b;
}

void TDataSet::SetCurrentRecord(int index) {
  if (current_record_ == index) return;
  TRecordBuffer b = buffers_[static_cast<size_t>(index)];
  // A bfBOF or bfEOF buffer (an inserted or appended row with no record behind it) sends the
  // cursor to that end instead.
  switch (GetBookmarkFlag(b)) {
    case bfCurrent:
    case bfInserted: InternalSetToRecord(b); break;
    case bfBOF: InternalFirst(); break;
    case bfEOF: InternalLast(); break;
  }
  current_record_ = index;
}

void TDataSet::UpdateCursorPos() {
  if (record_count_ > 0) SetCurrentRecord(active_record_);
}

bool TDataSet::GetNextRecord() {
  TGetMode mode = gmNext;
  if (record_count_ > 0) {
    // The cursor must sit on the last filled record before the next one is read.
    SetCurrentRecord(record_count_ - 1);
    // While inserting, if the active buffer is last and flagged bfCurrent, the record under the
    // cursor is fetched again (gmCurrent) instead of the one after it.
    if (state_ == dsInsert && current_record_ == active_record_ && GetBookmarkFlag(ActiveBuffer()) == bfCurrent) {
      mode = gmCurrent;
    }
  }
  bool ok = GetRecord(buffers_[static_cast<size_t>(record_count_)], mode, true) == grOK;
  if (ok) {
    if (record_count_ == 0) {
      ActivateBuffers();
    } else if (record_count_ < buffer_count_) {
      ++record_count_;
    } else {
      // Example: window of 3 holding r1 r2 r3, with r4 read into the spare: the rotation gives r2
      // r3 r4, and r1's buffer becomes the spare.
      MoveBuffer(0, record_count_);
    }
    current_record_ = record_count_ - 1;
  } else {
    CursorPosChanged();
  }
  return ok;
}

bool TDataSet::GetPriorRecord() {
  if (record_count_ > 0) SetCurrentRecord(0);
  bool ok = GetRecord(buffers_[static_cast<size_t>(record_count_)], gmPrior, true) == grOK;
  if (ok) {
    if (record_count_ == 0) {
      ActivateBuffers();
    } else {
      // The new record rotates to row 0. While the window has room, count and active row grow so
      // the active row keeps its record; when full, the last record falls into the spare slot.
      MoveBuffer(record_count_, 0);
      if (record_count_ < buffer_count_) {
        ++record_count_;
        ++active_record_;
      }
    }
    current_record_ = 0;
  } else {
    CursorPosChanged();
  }
  return ok;
}

int TDataSet::GetNextRecords() {
  int n = 0;
  while (record_count_ < buffer_count_ && GetNextRecord()) ++n;
  return n;
}

int TDataSet::GetPriorRecords() {
  int n = 0;
  while (record_count_ < buffer_count_ && GetPriorRecord()) ++n;
  return n;
}

void TDataSet::Resync(TResyncMode mode) {
  TRecordBuffer spare = buffers_[static_cast<size_t>(record_count_)];
  if (mode & rmExact) {
    CursorPosChanged();
    // rmExact insists on the cursor's own record; otherwise the next or prior record is used, and
    // if none exists the window is emptied.
    if (GetRecord(spare, gmCurrent, true) != grOK) DatabaseError("Record not found");
  } else if (GetRecord(spare, gmCurrent, false) != grOK && GetRecord(spare, gmNext, false) != grOK &&
             GetRecord(spare, gmPrior, false) != grOK) {
    ClearBuffers();
    DataEvent(deDataSetChange, 0);
    return;
  }
  // rmCenter leaves (buffer_count_-1)/2 records before the found one, e.g. 2 for a window of 5;
  // otherwise it keeps its current row.
  int count = (mode & rmCenter) ? (buffer_count_ - 1) / 2 : active_record_;
  // The found record becomes the only row. Up to count prior records are read before it, then the
  // window fills forward, then any remaining room fills backward.
  MoveBuffer(record_count_, 0);
  ActivateBuffers();
  while (count > 0 && GetPriorRecord()) --count;
  GetNextRecords();
  GetPriorRecords();
  DataEvent(deDataSetChange, 0);
}

// ---------------------------------------------------------------- navigation

void TDataSet::First() {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  try {
    InternalFirst();
    GetNextRecord();
    GetNextRecords();
  } catch (...) {
    // Observers get deDataSetChange even on failure, so they redraw the cleared or partly filled
    // window.
    bof_ = true;
    DataEvent(deDataSetChange, 0);
    throw;
  }
  // bof_ is set after fetching because ActivateBuffers clears it.
  bof_ = true;
  DataEvent(deDataSetChange, 0);
  DoAfterScroll();
}

void TDataSet::Last() {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  try {
    InternalLast();
    GetPriorRecord();
    GetPriorRecords();
  } catch (...) {
    eof_ = true;
    DataEvent(deDataSetChange, 0);
    throw;
  }
  eof_ = true;
  DataEvent(deDataSetChange, 0);
  DoAfterScroll();
}

void TDataSet::Next() { MoveBy(1); }
void TDataSet::Prior() { MoveBy(-1); }

int TDataSet::MoveBy(int distance) {
  CheckBrowseMode();
  int moved = 0;
  DoBeforeScroll();
  // Moving forward at eof or backward at bof does nothing and skips the after-scroll handler.
  if ((distance > 0 && !eof_) || (distance < 0 && !bof_)) {
    bof_ = eof_ = false;
    int scroll = 0;
    try {
      while (distance > 0) {
        if (active_record_ < record_count_ - 1) {
          ++active_record_;
        } else {
          // Shift is 1 when the window is full, since GetNextRecord then pushes the oldest buffer
          // out. Example: full window of 3, active row 2, Next: scroll becomes -1, and row 2 now
          // holds the new record.
          int shift = record_count_ < buffer_count_ ? 0 : 1;
          if (GetNextRecord()) {
            scroll -= shift;
            // With room left, the new record is appended as the last row, and the active row
            // follows it.
            if (shift == 0) active_record_ = record_count_ - 1;
          } else {
            eof_ = true;
            break;
          }
        }
        --distance;
        ++moved;
      }
      while (distance < 0) {
        if (active_record_ > 0) {
          --active_record_;
        } else {
          int shift = record_count_ < buffer_count_ ? 0 : 1;
          if (GetPriorRecord()) {
            scroll += shift;
            active_record_ = 0;
          } else {
            bof_ = true;
            break;
          }
        }
        ++distance;
        --moved;
      }
    } catch (...) {
      // The scroll is still reported on failure, so link windows follow the buffers already moved.
      DataEvent(deDataSetScroll, scroll);
      throw;
    }
    DataEvent(deDataSetScroll, scroll);
    DoAfterScroll();
  }
  return moved;
}

// ---------------------------------------------------------------- editing

void TDataSet::CheckBrowseMode() {
  CheckActive();
  // Observers first get deCheckBrowseMode; a master link uses it to bring its detail back to
  // browse mode.
  DataEvent(deCheckBrowseMode, 0);
  switch (state_) {
    case dsEdit:
    case dsInsert:
      UpdateRecord();
      // An edit with no changes is cancelled rather than posted.
      if (modified_) Post();
      else Cancel();
      break;
    case dsSetKey: Post(); break;
    default: break;
  }
}

void TDataSet::UpdateRecord() {
  if (state_ != dsEdit && state_ != dsInsert && state_ != dsSetKey) {
    DatabaseError("Dataset not in edit or insert mode");
  }
  // Links answer deUpdateRecord by writing their pending values into the fields.
  DataEvent(deUpdateRecord, 0);
}

void TDataSet::CheckOperation(void (TDataSet::*operation)(), const TDataSetErrorEvent& handler) {
  for (;;) {
    try {
      UpdateCursorPos();
      (this->*operation)();
      return;
    } catch (EDatabaseError& e) {
      TDataAction action = daFail;
      if (handler) handler(*this, e, action);
      // daFail rethrows the error and daAbort raises EAbort; any other action repositions the
      // cursor and runs the operation again.
      if (action == daFail) throw;
      if (action == daAbort) Abort();
    }
  }
}

void TDataSet::InitRecord(TRecordBuffer buffer) {
  InternalInitRecord(buffer);
  ClearCalcFields(buffer);
  SetBookmarkFlag(buffer, bfInserted);
}

void TDataSet::BeginInsertAppend() {
  CheckBrowseMode();
  if (!GetCanModify()) DatabaseError("Cannot modify a read-only dataset");
  DoBeforeInsert();
  DoBeforeScroll();
}

void TDataSet::EndInsertAppend() {
  SetState(dsInsert);
  try {
    DoOnNewRecord();
  } catch (...) {
    // A failing OnNewRecord undoes the insert: back to browse with the window refilled.
    UpdateCursorPos();
    SetState(dsBrowse);
    Resync(0);
    throw;
  }
  // Values set by OnNewRecord do not count as changes, so CheckBrowseMode cancels the record
  // unless something else is edited.
  modified_ = false;
  DataEvent(deDataSetChange, 0);
  DoAfterInsert();
  DoAfterScroll();
}

void TDataSet::Insert() {
  BeginInsertAppend();
  TBookmark current = Bookmark();
  // The spare buffer is rotated into the active row, and the records from there on move down one
  // row.
  MoveBuffer(record_count_, active_record_);
  TRecordBuffer b = ActiveBuffer();
  InitRecord(b);
  // In an empty dataset the new row is flagged bfBOF; otherwise it carries the bookmark of the
  // record it was inserted before.
  if (record_count_ == 0) {
    SetBookmarkFlag(b, bfBOF);
  } else if (!current.empty()) {
    SetBookmarkData(b, current.data());
  }
  // With a full window the last record drops out, and its buffer becomes the spare.
  if (record_count_ < buffer_count_) ++record_count_;
  InternalInsert();
  EndInsertAppend();
}

void TDataSet::Append() {
  BeginInsertAppend();
  ClearBuffers();
  TRecordBuffer b = buffers_[0];
  InitRecord(b);
  SetBookmarkFlag(b, bfEOF);
  record_count_ = 1;
  bof_ = false;
  // The new bfEOF row starts alone in row 0; each prior record read pushes it down a row, so it
  // ends as the last visible row and stays active.
  GetPriorRecords();
  InternalInsert();
  EndInsertAppend();
}

void TDataSet::Edit() {
  if (state_ == dsEdit || state_ == dsInsert) return;
  // Editing an empty dataset starts an insert instead.
  if (record_count_ == 0) {
    Insert();
    return;
  }
  CheckBrowseMode();
  if (!GetCanModify()) DatabaseError("Cannot modify a read-only dataset");
  DoBeforeEdit();
  CheckOperation(&TDataSet::InternalEdit, OnEditError);
  GetCalcFields(ActiveBuffer());
  SetState(dsEdit);
  DataEvent(deRecordChange, 0);
  DoAfterEdit();
}

void TDataSet::Post() {
  UpdateRecord();
  if (state_ != dsEdit && state_ != dsInsert) {
    if (state_ == dsSetKey) SetState(dsBrowse);
    return;
  }
  DataEvent(deCheckBrowseMode, 0);
  DoBeforePost();
  CheckOperation(&TDataSet::InternalPost, OnPostError);
  SetState(dsBrowse);
  Resync(0);
  DoAfterPost();
}

void TDataSet::Cancel() {
  if (state_ != dsEdit && state_ != dsInsert) {
    if (state_ == dsSetKey) SetState(dsBrowse);
    return;
  }
  DataEvent(deCheckBrowseMode, 0);
  DoBeforeCancel();
  // Cancelling an insert removes a row, so it also runs the scroll handlers.
  bool scroll_events = state_ == dsInsert;
  if (scroll_events) DoBeforeScroll();
  UpdateCursorPos();
  InternalCancel();
  SetState(dsBrowse);
  Resync(0);
  DoAfterCancel();
  if (scroll_events) DoAfterScroll();
}

void TDataSet::Delete() {
  CheckActive();
  // An unposted insert or key edit is cancelled instead of deleted.
  if (state_ == dsInsert || state_ == dsSetKey) {
    Cancel();
    return;
  }
  if (record_count_ == 0) DatabaseError("Cannot perform this operation on an empty dataset");
  DataEvent(deCheckBrowseMode, 0);
  DoBeforeDelete();
  DoBeforeScroll();
  CheckOperation(&TDataSet::InternalDelete, OnDeleteError);
  SetState(dsBrowse);
  Resync(0);
  DoAfterDelete();
  DoAfterScroll();
}

void TDataSet::Refresh() {
  DoBeforeRefresh();
  CheckBrowseMode();
  UpdateCursorPos();
  try {
    InternalRefresh();
  } catch (...) {
    Resync(0);
    throw;
  }
  Resync(0);
  DoAfterRefresh();
}

void TDataSet::InternalAddRecord(TRecordBuffer buffer, bool append) { DatabaseError("Capability not supported"); }

// ---------------------------------------------------------------- bookmarks

bool TDataSet::BookmarkAvailable() {
  return state_ != dsInactive && state_ != dsOpening && !IsEmpty() && ActiveBuffer() != nullptr &&
         GetBookmarkFlag(ActiveBuffer()) == bfCurrent;
}

TBookmark TDataSet::Bookmark() {
  // An empty bookmark is returned when the active row is not a real record or bookmarks have no
  // size.
  if (!BookmarkAvailable() || bookmark_size_ <= 0) return {};
  TBookmark b(static_cast<size_t>(bookmark_size_), '\0');
  GetBookmarkData(ActiveBuffer(), b.data());
  return b;
}

void TDataSet::SetBookmark(const TBookmark& bookmark) {
  CheckBrowseMode();
  DoBeforeScroll();
  InternalGotoBookmark(bookmark);
  // After the jump, the record is centred in the window; rmExact raises "Record not found" if the
  // cursor is not on a record.
  Resync(rmExact | rmCenter);
  DoAfterScroll();
}

int TDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) {
  // 2 means the bookmarks cannot be compared; otherwise their bytes decide the order.
  if (a.empty() || b.empty()) return 2;
  return a < b ? -1 : a == b ? 0 : 1;
}

bool TDataSet::Locate(const std::string&, const Variant&, TLocateOptions) {
  DatabaseError("Capability not supported");
}

Variant TDataSet::Lookup(const std::string&, const Variant&, const std::string&) {
  DatabaseError("Capability not supported");
}

// ---------------------------------------------------------------- controls

void TDataSet::DisableControls() {
  // Only the outermost call saves the state and resets the pending event.
  if (disable_count_ == 0) {
    disable_state_ = state_;
    enable_event_ = deDataSetChange;
  }
  ++disable_count_;
}

void TDataSet::EnableControls() {
  if (disable_count_ == 0) return;
  if (--disable_count_ == 0) {
    // After the last EnableControls, observers hear of any state change made meanwhile, then one
    // refresh: deDataSetChange, or deLayoutChange if one was held back.
    if (disable_state_ != state_) DataEvent(deUpdateState, 0);
    if (disable_state_ != dsInactive && state_ != dsInactive) DataEvent(enable_event_, 0);
  }
}

void TDataSet::DataEvent(TDataEvent event, intptr_t info) {
  if (event == deFieldChange) {
    TField* field = reinterpret_cast<TField*>(info);
    // Only data and internal-calc fields mark the record modified; outside dsSetKey a data field
    // change may also recompute calculated fields.
    if (field->FieldKind() == fkData || field->FieldKind() == fkInternalCalc) modified_ = true;
    if (state_ != dsSetKey) {
      if (field->FieldKind() == fkData) UpdateCalcFields();
      field->Change();
    }
  }
  if (!ControlsDisabled() && state_ != dsBlockRead) {
    for (TDataSetObserver* source : std::vector<TDataSetObserver*>(data_sources_)) source->DataEvent(event, info);
  } else if ((event == deUpdateState && state_ == dsInactive) || event == deLayoutChange) {
    enable_event_ = deLayoutChange;
  }
}

void TDataSet::AddDataSource(TDataSetObserver* source) {
  data_sources_.push_back(source);
  // A new observer may want more buffers, so the count is recomputed at once.
  UpdateBufferCount();
}

void TDataSet::RemoveDataSource(TDataSetObserver* source) {
  std::erase(data_sources_, source);
  if (Active()) UpdateBufferCount();
}

}  // namespace db
