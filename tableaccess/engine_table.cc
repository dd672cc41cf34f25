// TEngineTable: the steps every table over the engine shares (engine_table.h).
#include "tableaccess/engine_table.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "rtl/strings.h"
#include "tableaccess/field_codec.h"
#include "tableaccess/table_files.h"
#include "tableaccess/trv60_binding.h"
#include "trv_field_types.h"
#include "trv_record.h"

namespace tableaccess {

namespace fs = std::filesystem;
namespace fields = trv::fields;

// The engine layer calls this lambda when it needs to know whether an order is active; the table
// counts as indexed exactly when index_name_ is non-empty, so every path that changes index_name_
// changes the engine layer's answer too.
TEngineTable::TEngineTable(db::TComponent* owner) : db::TDataSet(owner) {
  engine_.SetIndexActive([this] { return !index_name_.empty(); });
}

// Raises only when `failed` is true, and does so through RaiseError, so the message is also kept
// in last_error_; with `failed` true it never returns.
void TEngineTable::SoftCheck(bool failed, const std::string& message) {
  if (failed) RaiseError(message);
}

db::TRecordBuffer TEngineTable::CurrentBuffer() const {
  return State() == db::dsCalcFields ? CalcBuffer() : ActiveBuffer();
}

// ---------------------------------------------------------------- errors and checks

void TEngineTable::RaiseError(const std::string& message) {
  // The message is stored before the throw so it can still be read after a caller has caught the
  // exception.
  last_error_ = message;
  throw EZorvanError(message);
}

void TEngineTable::RaiseOpenError(const std::string& file, const std::string& engine_reason) {
  std::string reason;
  for (char c : rtl::Trim(engine_reason)) {
    if (c == '\r' || c == '\n') reason += ": ";
    else reason += c;
  }
  RaiseError("Unable to open table: " + file + (reason.empty() ? std::string() : ": " + reason));
}

// Nothing is sent when no password is set. When the engine reports an error for SetPassword, the
// password is dropped, so an encrypted table then counts as opened without its password and
// CheckCanChange refuses every change.
void TEngineTable::ApplyPassword() {
  if (password_.empty()) return;
  engine_->SetPassword(password_.c_str());
  if (!engine_->LastCallError().empty()) password_.clear();
}

// A work area of 0 or below means the table is not open in the engine.
void TEngineTable::CheckOpen() {
  if (work_area_ <= 0) RaiseError("Cannot perform this operation on a closed table");
}

// Called from DoBeforeEdit, DoBeforeInsert, InternalPost and InternalDelete; a read-only table
// raises here through SoftCheck.
void TEngineTable::CheckCanChange() {
  SoftCheck(read_only_, "Cannot modify a read-only data set");
  // An encrypted table opened without its password shows masked values;
  // writing them back would destroy the data, so it cannot be changed at all.
  if (encrypted_ && password_.empty()) RaiseError("Cannot modify an encrypted table without its password");
}

// Changes are allowed only when the table is writable and Unlocked() is true; RecordToBuffer
// decodes masked values when Unlocked() is false.
bool TEngineTable::GetCanModify() { return !read_only_ && Unlocked(); }

// Engine calls act on the selected work area, so methods select their table's area first; a closed
// table selects nothing.
void TEngineTable::Select() {
  if (work_area_ > 0) engine_->Select(work_area_);
}

// Moves the engine onto the active buffer's record in buffered mode only; in speed mode the engine
// position itself is the cursor. Nothing moves in calc-fields state, with the cursor closed, on an
// empty set, or when the record number is 0 or below, as a new record's -1 is.
void TEngineTable::Sync() {
  Select();
  if (!speed_mode_ && State() != db::dsCalcFields && cursor_open_ && !IsEmpty()) {
    int32_t recno = Info(ActiveBuffer()).recno;
    if (recno > 0) {
      engine_.Go(recno);
      CursorPosChanged();
    }
  }
}

// The clone reads with the same table type, password and OEM setting, but is always read-only
// whatever this table's own setting.
void TEngineTable::CopyReadingSettings(TEngineTable& clone) const {
  clone.table_type_ = table_type_;
  clone.password_ = password_;
  clone.oem_translate_ = oem_translate_;
  clone.read_only_ = true;
}

// ---------------------------------------------------------------- fields

void TEngineTable::ReadEngineField(TFieldInfo& info) {
  // The engine's type letter; an empty answer becomes a blank ' '.
  std::string letter = engine_->FieldType(info.Name.c_str());
  info.Type = letter.empty() ? ' ' : letter[0];
  // Engine offsets count from 1 and raw_ from 0, with the deletion flag in raw_[0]: a field at
  // engine offset 2 gets RawOffset 1, the first byte after the flag.
  info.RawOffset = engine_->FieldOffset(info.Name.c_str()) - 1;
  info.Width = engine_->FieldWidth(info.Name.c_str());
  info.Decimals = engine_->FieldDecimals(info.Name.c_str());
  // NullBit and LengthBit are filled through the pointers, and the answer is the 1-based position
  // of the record's null-flags field; any positive answer overwrites null_flags_offset_ (made
  // 0-based), while 0 or below leaves it as it was.
  const int16_t flags_at = engine_->FieldNullBits(info.Name.c_str(), &info.NullBit, &info.LengthBit);
  if (flags_at > 0) null_flags_offset_ = flags_at - 1;
}

// Adds one field definition per TFieldInfo, in order, so field number n maps to field_infos_[n -
// 1] everywhere else; only string fields get a size, and every definition gets the engine width as
// precision.
void TEngineTable::AddFieldDefs() {
  for (const TFieldInfo& info : field_infos_) {
    db::TFieldType type = db::ftUnknown;
    int size = 0;
    const fields::FieldType* kind = fields::FieldTypeOf(info.Type, info.Width);
    switch (kind != nullptr ? kind->dataset : fields::DatasetKind::kNone) {
      case fields::DatasetKind::kString: type = db::ftString; size = info.Width; break;
      case fields::DatasetKind::kNumber:  // a small integer up to 4 digits without decimals
        // Example: N(4,0) becomes ftSmallint, while N(5,0) and N(3,1) become ftFloat.
        type = info.Decimals > 0 || info.Width > 4 ? db::ftFloat : db::ftSmallint;
        break;
      case fields::DatasetKind::kInteger: type = db::ftInteger; break;
      case fields::DatasetKind::kAutoInc: type = db::ftAutoInc; break;
      case fields::DatasetKind::kCurrency: type = db::ftCurrency; break;
      case fields::DatasetKind::kFloat: type = db::ftFloat; break;
      case fields::DatasetKind::kDateTime: type = db::ftDateTime; break;
      case fields::DatasetKind::kDate: type = db::ftDate; break;
      case fields::DatasetKind::kBoolean: type = db::ftBoolean; break;
      case fields::DatasetKind::kMemo: type = db::ftMemo; break;
      case fields::DatasetKind::kBlob: type = db::ftBlob; break;
      default: break;
    }
    // Fields of other types keep their place in the field numbering (an
    // unknown definition) but get no field object.
    FieldDefs().Add(info.Name, type, size, false).SetPrecision(info.Width);
  }
}

// After the dataset creates its fields, sets display formats on float fields from the engine width
// and decimals; fields with a field number below 1 have no TFieldInfo and are skipped.
void TEngineTable::CreateDefaultFields() {
  CreateFields();
  for (int i = 0; i < FieldCount(); ++i) {
    auto* f = dynamic_cast<db::TFloatField*>(Fields()[i]);
    if (f == nullptr || f->FieldNo() < 1) continue;
    const TFieldInfo& info = field_infos_[static_cast<size_t>(f->FieldNo() - 1)];
    std::string decimals(static_cast<size_t>(info.Decimals), '0');
    const fields::FieldType* kind = fields::FieldTypeOf(info.Type, info.Width);
    // A type that FieldTypeOf does not know is treated as a binary double.
    const fields::Storage storage = kind != nullptr ? kind->storage : fields::Storage::kDouble;
    if (storage == fields::Storage::kCurrency) {
      f->SetDisplayFormat("0.0000");  // the four decimals a currency field holds
    } else if (storage != fields::Storage::kNumberText) {
      // A binary double: all its digits unless the field names its decimals.
      if (info.Decimals > 0) f->SetDisplayFormat("0." + decimals);
    } else {
      // Numbers stored as text: N(8,2) gets "0.00" and precision 9 (width plus one); N(5,0) gets
      // "0" and precision 6.
      f->SetDisplayFormat(info.Decimals == 0 ? "0" : "0." + decimals);
      f->SetPrecision(info.Width + 1);
    }
  }
}

// ---------------------------------------------------------------- layout and buffers

void TEngineTable::OpenCursor() {
  // The record layout comes from the field infos, and raw_ is sized to the engine record, filled
  // with blanks, with at least one byte so raw_[0] exists even for a zero size; bookmarks are four
  // bytes.
  layout_.Compute(*this, field_infos_);
  raw_.assign(static_cast<size_t>(std::max(record_size_, 1)), ' ');
  cursor_open_ = true;
  SetBookmarkSize(4);
}

// Besides moving the engine, sets at_beginning_ so the next gmNext read in ReadRow starts with
// GoTop instead of Skip(1).
void TEngineTable::StandAtTop() {
  Select();
  engine_.GoTop();
  at_beginning_ = true;
  at_end_ = false;
}

// Undoes OpenCursor: field objects are destroyed only when they were the default ones, and the
// edit lock's record number is forgotten without an engine call.
void TEngineTable::CloseCursor() {
  cursor_open_ = false;
  BindFields(false);
  raw_.clear();
  if (DefaultFields()) DestroyFields();
  field_infos_.clear();
  layout_.Clear();
  changed_fields_.clear();
  edit_lock_recno_ = 0;
}

int TEngineTable::GetRecordSize() { return layout_.RecordSize(); }

db::TRecordBuffer TEngineTable::AllocRecordBuffer() { return layout_.Alloc(); }

void TEngineTable::FreeRecordBuffer(db::TRecordBuffer& buffer) { layout_.Free(buffer); }

void TEngineTable::InternalInitRecord(db::TRecordBuffer buffer) { layout_.InitRecord(buffer, CalcFieldsSize()); }

// The base class empties its buffers; the active one is then reinitialised to blank values while
// the cursor is open.
void TEngineTable::ClearBuffers() {
  db::TDataSet::ClearBuffers();
  if (cursor_open_ && ActiveBuffer() != nullptr) InternalInitRecord(ActiveBuffer());
}

void TEngineTable::ClearCalcFields(db::TRecordBuffer buffer) { layout_.ClearCalcFields(buffer, CalcFieldsSize()); }

// False when the field has no such bit (negative), the record has no null-flags field, or that
// field lies past the record; otherwise the bit is read from the flag bytes, given the bytes left
// from the offset as their length.
bool TEngineTable::RawFlagBit(std::string_view raw, int bit) const {
  if (bit < 0 || null_flags_offset_ < 0 || static_cast<size_t>(null_flags_offset_) >= raw.size()) return false;
  return fields::FlagBit(raw.data() + null_flags_offset_, static_cast<int>(raw.size()) - null_flags_offset_, bit);
}

// Same guards as RawFlagBit, applied to raw_; when any of them fails, the write is dropped without
// a report.
void TEngineTable::PutRawFlag(int bit, bool on) {
  if (bit < 0 || null_flags_offset_ < 0 || static_cast<size_t>(null_flags_offset_) >= raw_.size()) return;
  fields::PutFlagBit(raw_.data() + null_flags_offset_, static_cast<int>(raw_.size()) - null_flags_offset_, bit, on);
}

// Reads from the calc buffer in calc-fields state, else from the active buffer; false, meaning no
// value, when the cursor is closed, there is no buffer, or the layout has no place for the field.
bool TEngineTable::GetFieldData(db::TField* field, void* buffer) {
  if (!cursor_open_) return false;
  db::TRecordBuffer rec = CurrentBuffer();
  if (rec == nullptr) return false;
  const char* flag = layout_.ValueAt(rec, field, field_infos_);
  return flag != nullptr && ReadFieldValue(flag, field, buffer);
}

// Only data fields need Edit, Insert or SetKey state; other field kinds may be set in any active
// state. Validate runs before the buffer changes, so a rejected value leaves the buffer as it was.
void TEngineTable::SetFieldData(db::TField* field, const void* buffer) {
  if (State() == db::dsInactive) return;
  bool data_field = field->FieldKind() == db::fkData;
  if (data_field && State() != db::dsEdit && State() != db::dsInsert && State() != db::dsSetKey) {
    RaiseError("Data set must be in Edit or Insert mode to update");
  }
  field->Validate(buffer);
  db::TRecordBuffer rec = State() == db::dsCalcFields ? CalcBuffer() : ActiveBuffer();
  char* flag = layout_.ValueAt(rec, field, field_infos_);
  if (flag == nullptr) return;
  // changed_fields_ keeps field numbers so InternalPost converts and writes only the fields this
  // edit touched.
  if (data_field) changed_fields_.insert(field->FieldNo());
  WriteFieldValue(flag, field, buffer);
  // No field-change event is sent in calc-fields, filter or new-value states.
  if (State() != db::dsCalcFields && State() != db::dsFilter && State() != db::dsNewValue) {
    DataEvent(db::deFieldChange, reinterpret_cast<intptr_t>(field));
  }
}

// Any failure writing the buffer's blob slots raises one generic blob error.
void TEngineTable::WriteBlobs(db::TRecordBuffer buffer) {
  if (!WriteModifiedBlobs(layout_, buffer, field_infos_, engine_)) RaiseError("Blob Write Error");
}

// ---------------------------------------------------------------- bookmarks

void TEngineTable::GetBookmarkData(db::TRecordBuffer buffer, void* data) { layout_.GetBookmark(buffer, data); }

void TEngineTable::SetBookmarkData(db::TRecordBuffer buffer, const void* data) { layout_.SetBookmark(buffer, data); }

db::TBookmarkFlag TEngineTable::GetBookmarkFlag(db::TRecordBuffer buffer) { return layout_.BookmarkFlag(buffer); }

void TEngineTable::SetBookmarkFlag(db::TRecordBuffer buffer, db::TBookmarkFlag flag) {
  layout_.SetBookmarkFlag(buffer, flag);
}

// Positions the engine on the buffer's record number so the following engine calls act on that
// record.
void TEngineTable::InternalSetToRecord(db::TRecordBuffer buffer) {
  Select();
  engine_.Go(Info(buffer).recno);
}

// ---------------------------------------------------------------- movement

void TEngineTable::EndPendingEdit() {
  // UpdateRecord comes first so that values still pending in data links reach the buffer before
  // Modified is judged; an unmodified edit is cancelled, which also releases its edit lock.
  if (State() == db::dsEdit || State() == db::dsInsert) {
    UpdateRecord();
    if (Modified()) Post();
    else Cancel();
  }
}

// Speed mode skips both the pending-edit handling and the scroll events; in buffered mode a
// pending edit is posted or cancelled before the move, and BeforeScroll fires only while controls
// are enabled.
void TEngineTable::DoBeforeMove() {
  if (speed_mode_) return;
  EndPendingEdit();
  if (!ControlsDisabled()) db::TDataSet::DoBeforeScroll();
}

void TEngineTable::DoAfterMove() {
  if (!speed_mode_) db::TDataSet::DoAfterScroll();
}

// The dataset's read-ahead can leave the engine past the shown record; this realigns it to the
// active buffer before the scroll event runs, and is skipped when the cursor is closed or the set
// is empty.
void TEngineTable::DoAfterScroll() {
  if (cursor_open_ && !IsEmpty()) {
    Select();
    engine_.Go(Info(ActiveBuffer()).recno);
    // The engine no longer stands on the last record fetched.
    CursorPosChanged();
  }
  db::TDataSet::DoAfterScroll();
}

// Closed tables are ignored. Speed mode moves only the engine; buffered mode goes through First so
// that buffers and events follow.
void TEngineTable::GoTop() {
  if (work_area_ <= 0) return;
  RestartReadAhead();
  if (speed_mode_) {
    Select();
    engine_.GoTop();
  } else {
    First();
  }
}

// A forward step can no longer be at the beginning and a backward one no longer at the end; a
// count of zero keeps both flags.
void TEngineTable::Skip(int32_t count) {
  if (work_area_ <= 0) return;
  if (count > 0) at_beginning_ = false;
  if (count < 0) at_end_ = false;
  if (speed_mode_) {
    Select();
    engine_->Skip(count);
  } else {
    MoveBy(count);
  }
}

// Distances of -1, 0 and 1 keep the read-ahead going. In speed mode the requested distance is
// returned as asked, whatever the engine actually moved.
int TEngineTable::MoveBy(int distance) {
  if (work_area_ <= 0) return 0;
  // A step to the next or prior record continues the read-ahead; a jump
  // starts it again.
  if (distance > 1 || distance < -1) RestartReadAhead();
  if (speed_mode_) {
    Select();
    engine_->Skip(distance);
    return distance;
  }
  return db::TDataSet::MoveBy(distance);
}

// In speed mode a step is a plain engine skip, with no dataset events.
void TEngineTable::Next() {
  if (speed_mode_) Skip(1);
  else db::TDataSet::Next();
}

void TEngineTable::Prior() {
  if (speed_mode_) Skip(-1);
  else db::TDataSet::Prior();
}

// Returns -1 or 0 like the engine layer's truth values, and 0 on a closed table; buffered mode
// answers from the dataset's flag, not from the engine.
int16_t TEngineTable::Bof() {
  if (work_area_ <= 0) return 0;
  if (speed_mode_) {
    Select();
    return engine_.Bof();
  }
  return GetBof() ? -1 : 0;
}

int16_t TEngineTable::Eof() {
  if (work_area_ <= 0) return 0;
  if (speed_mode_) {
    Select();
    return engine_.Eof();
  }
  return GetEof() ? -1 : 0;
}

// In speed mode an engine BOF counts as true; otherwise, and whenever the engine says no, the
// dataset's own flag decides.
bool TEngineTable::GetBof() {
  if (speed_mode_ && work_area_ > 0) {
    Select();
    if (engine_.Bof() != 0) return true;
  }
  return BofFlag();
}

bool TEngineTable::GetEof() {
  if (speed_mode_ && work_area_ > 0) {
    Select();
    if (engine_.Eof() != 0) return true;
  }
  return EofFlag();
}

// The engine goes to the bottom and at_end_ is set, so the next gmPrior read starts with GoBottom
// instead of Skip(-1).
void TEngineTable::InternalLast() {
  if (work_area_ > 0) {
    Select();
    engine_->GoBottom();
  }
  RestartReadAhead();
  at_end_ = true;
  at_beginning_ = false;
}

// Read-ahead always restarts; only buffered mode with an open, active cursor realigns the engine
// to the active record (when its number is above 0) before the dataset refetches around it.
void TEngineTable::Resync(db::TResyncMode mode) {
  RestartReadAhead();
  if (work_area_ > 0 && !speed_mode_ && State() != db::dsInactive && cursor_open_) {
    Select();
    if (!IsEmpty() && Info(ActiveBuffer()).recno > 0) engine_.Go(Info(ActiveBuffer()).recno);
    db::TDataSet::Resync(mode);
  }
}

// Speed mode is a bare engine move. Buffered mode settles any edit, writes the target number into
// the active buffer as current, moves the engine, and Resync(0) rebuilds the buffers around that
// record between the scroll events.
void TEngineTable::SetRecNo(int32_t recno) {
  if (work_area_ <= 0) return;
  if (speed_mode_) {
    Select();
    engine_.Go(recno);
    return;
  }
  DoBeforeMove();
  Info(ActiveBuffer()).recno = recno;
  Info(ActiveBuffer()).flag = db::bfCurrent;
  RestartReadAhead();
  Select();
  engine_.Go(recno);
  db::TDataSet::Resync(0);
  DoAfterMove();
}

// Gives 0 when closed, when there is no buffer, or on an empty set outside calc-fields state; a
// new, unposted record reports the -1 that DoAfterInsert set.
int32_t TEngineTable::RecNo() {
  if (work_area_ <= 0) return 0;
  if (speed_mode_) {
    Select();
    return engine_.RecNo();
  }
  db::TRecordBuffer buffer = State() == db::dsCalcFields ? CalcBuffer() : ActiveBuffer();
  if (buffer == nullptr || (IsEmpty() && State() != db::dsCalcFields)) return 0;
  return Info(buffer).recno;
}

// previous is 0 while a boundary flag is set, so it cannot equal a real record number; otherwise a
// record number unchanged by the skip also means the end was reached.
db::TGetResult TEngineTable::ReadRow(db::TGetMode mode, int32_t& recno) {
  const int32_t previous = at_beginning_ || at_end_ ? 0 : engine_.RecNo();
  db::TGetResult result = db::grOK;
  switch (mode) {
    case db::gmCurrent:
      result = ReadCurrentRow();
      break;
    case db::gmNext:
      if (at_beginning_) engine_.GoTop();
      else engine_->Skip(1);
      // Example: on the last record, 40, gmNext skips, the engine reports EOF, GoBottom returns to
      // 40, and the result is grEOF with recno 40.
      if (engine_.Eof() != 0 || engine_.RecNo() == previous) {
        engine_->GoBottom();
        result = db::grEOF;
      }
      break;
    case db::gmPrior:
      if (at_end_) engine_->GoBottom();
      else engine_->Skip(-1);
      // The same at the start: gmPrior from the first record returns to the top and reports grBOF.
      if (engine_.Bof() != 0 || engine_.RecNo() == previous) {
        engine_.GoTop();
        result = db::grBOF;
      }
      break;
  }
  // recno always reports where the engine stands now, after any boundary correction, and every
  // read marks the cached logical position unknown.
  recno = engine_.RecNo();
  state_.logical_position_known = false;
  return result;
}

db::TGetResult TEngineTable::ReadCurrentRow() {
  // At the end (also an empty set, where the engine reports BOF too): the
  // last record, when there is one.
  if (engine_.Eof() == 0) return db::grOK;
  engine_->GoBottom();
  return engine_.Eof() != 0 ? db::grEOF : db::grOK;
}

// ---------------------------------------------------------------- raw records

int32_t TEngineTable::RecSize() {
  // Raises on a closed table, whereas the field queries further down answer 0 or empty instead.
  CheckOpen();
  Select();
  return engine_->RecSize();
}

std::string TEngineTable::GetRecordBuffer() {
  // Empty when closed; Sync first so that in buffered mode the bytes belong to the active buffer's
  // record.
  if (work_area_ <= 0) return {};
  Sync();
  return engine_.Record();
}

void TEngineTable::GetRecordInto(char* raw) {
  // Raises when closed; the record is read after Sync, as in GetRecordBuffer.
  CheckOpen();
  Sync();
  engine_->GetRecord(raw);
}

int32_t TEngineTable::ReadOnward(int32_t count, char* records, int32_t* recnos) {
  // Served only in speed mode; buffered mode answers -1 without touching the engine.
  if (!speed_mode_) return -1;
  CheckOpen();
  Select();
  return engine_->ReadOnward(count, records, recnos);
}

bool TEngineTable::ReadRecNos(const int32_t* recnos, int32_t count, char* records) {
  CheckOpen();
  Select();
  return engine_->ReadRecNos(recnos, count, records);
}

bool TEngineTable::ScanSnapshot(TScanSnapshot& snapshot) {
  // False in buffered mode; ReadSnapshot later goes straight to the backend, without selecting the
  // area or checking that the table is open.
  if (!speed_mode_) return false;
  CheckOpen();
  Select();
  return engine_->ScanSnapshot(snapshot);
}

bool TEngineTable::ReadSnapshot(const TScanSnapshot& snapshot, int32_t first, int32_t count, char* records) const {
  return engine_->ReadSnapshot(snapshot, first, count, records);
}

int16_t TEngineTable::FieldNum(const std::string& name) {
  if (work_area_ <= 0) return 0;
  Select();
  return engine_->FieldNum(name.c_str());
}

std::string TEngineTable::FieldType(const std::string& name) {
  if (work_area_ <= 0) return {};
  Select();
  return engine_->FieldType(name.c_str());
}

int16_t TEngineTable::FieldWidth(const std::string& name) {
  if (work_area_ <= 0) return 0;
  Select();
  return engine_->FieldWidth(name.c_str());
}

int16_t TEngineTable::EvalTest(const std::string& expression) {
  if (work_area_ <= 0) return 0;
  Select();
  return engine_->EvalTest(expression.c_str());
}

// ---------------------------------------------------------------- orders, scopes and queries

int16_t TEngineTable::SetOrder(int32_t order) {
  // Any pending edit is settled before the order changes. index_name_ then takes the order's index
  // file name for NTX tables and its tag name otherwise, keeping the engine layer's index-active
  // test in step; SetRecNo(RecNo()) rebuilds the buffers around the same record in the new order.
  CheckOpen();
  EndPendingEdit();
  Select();
  const int16_t result = engine_.SetOrder(static_cast<int16_t>(order));
  index_name_ = table_type_ == ttTQNTX ? engine_->IndexName(static_cast<int16_t>(order))
                                       : engine_->TagName(static_cast<int16_t>(order));
  ViewChanged();
  if (Active()) SetRecNo(RecNo());
  return result;
}

int16_t TEngineTable::IndexOrd() {
  CheckOpen();
  Select();
  return engine_.IndexOrd();
}

std::string TEngineTable::IndexKey() {
  // Unlike IndexCondition and IndexType, a closed table gives an empty key here instead of
  // raising; with no active order all three raise.
  if (work_area_ <= 0) return {};
  if (index_name_.empty()) RaiseError("This operation requires an active index order");
  Select();
  return engine_->IndexKey();
}

std::string TEngineTable::IndexCondition() {
  CheckOpen();
  if (index_name_.empty()) RaiseError("This operation requires an active index order");
  Select();
  return engine_.IndexCondition();
}

int16_t TEngineTable::IndexType() {
  CheckOpen();
  if (index_name_.empty()) RaiseError("This operation requires an active index order");
  Select();
  return engine_->IndexType();
}

bool TEngineTable::OrderRangeRecNos(const std::string& low, const std::string& high, std::vector<int32_t>& out) {
  // out is emptied first, so a false answer, including the one for no active order, leaves it
  // empty.
  out.clear();
  CheckOpen();
  if (index_name_.empty()) return false;
  Select();
  return engine_->OrderRangeRecNos(low.c_str(), high.c_str(), out);
}

int TEngineTable::OrderHoldsEntry(const std::string& key, int32_t recno) {
  CheckOpen();
  // -1 means no active order; any other answer is the backend's.
  if (index_name_.empty()) return -1;
  Select();
  return engine_->OrderHoldsEntry(key.c_str(), recno);
}

bool TEngineTable::OrderDistinctKeys(const std::string& low, const std::string& high, std::string& keys,
                                      int32_t& width) {
  // keys and width are reset first, so a false answer leaves them empty and 0.
  keys.clear();
  width = 0;
  CheckOpen();
  if (index_name_.empty()) return false;
  Select();
  return engine_->OrderDistinctKeys(low.c_str(), high.c_str(), keys, width);
}

int16_t TEngineTable::Seek(const std::string& key) {
  // Raises without an active order. The scroll events wrap the seek, and read-ahead restarts
  // because a seek is a jump.
  CheckOpen();
  if (index_name_.empty()) RaiseError("This operation requires an active index order");
  DoBeforeMove();
  RestartReadAhead();
  Select();
  const int16_t found = engine_.Seek(key.c_str());
  int32_t recno = engine_.RecNo();
  if (!speed_mode_ && ActiveBuffer() != nullptr) {
    if (found != 0) {
      Info(ActiveBuffer()).flag = db::bfCurrent;
    } else {
      // A failed seek in buffered mode stands on the last record with at_end_ set and the buffer
      // marked EOF, carrying that record's number; a found record is marked current. Resync(0)
      // then refetches around it.
      engine_->GoBottom();
      at_end_ = true;
      Info(ActiveBuffer()).flag = db::bfEOF;
      recno = engine_.RecNo();
    }
    Info(ActiveBuffer()).recno = recno;
    db::TDataSet::Resync(0);
  }
  DoAfterMove();
  return found;
}

int16_t TEngineTable::SetScope(const std::string& low, const std::string& high) {
  CheckOpen();
  EndPendingEdit();
  Select();
  const int32_t r = RecNo();
  // An empty bound is passed as null, leaving that end of the scope open.
  const int16_t result = engine_.SetScope(low.empty() ? nullptr : low.c_str(), high.empty() ? nullptr : high.c_str());
  // Realigns to the old record r: Go(r), Skip(1), Skip(-1) lands back on r when r is in scope and
  // a record follows it, e.g. r 10 with 11 next ends on 10; when r is the last in scope, Skip(1)
  // hits EOF and GoBottom takes the last record in scope. No realigning when the engine reports
  // EOF after the scope is set.
  if (engine_.Eof() == 0) {
    engine_.Go(r);
    engine_->Skip(1);
    if (engine_.Eof() != 0) engine_->GoBottom();
    else engine_->Skip(-1);
  }
  if (!speed_mode_ && ActiveBuffer() != nullptr) {
    Info(ActiveBuffer()).recno = engine_.RecNo();
    Info(ActiveBuffer()).flag = engine_.Eof() != 0 ? db::bfEOF : db::bfCurrent;
  }
  ViewChanged();
  if (Active() && !speed_mode_) {
    // EOF and BOF together are treated as an empty scoped set, rebuilt from First(); otherwise
    // Resync(0) refetches around the realigned record.
    if (engine_.Eof() != 0 && engine_.Bof() != 0) {
      First();
    } else {
      Resync(0);
    }
  }
  return result;
}

int32_t TEngineTable::Query(const std::string& expression) {
  if (work_area_ <= 0) return 0;
  Select();
  // Speed mode runs the query as given, with no test of the expression and no events.
  if (speed_mode_) return engine_.Query(expression);
  // A non-empty expression is tested first and any EvalTest answer other than 3 raises before the
  // engine query runs; an empty expression clears the query.
  if (!expression.empty() && engine_->EvalTest(expression.c_str()) != 3) RaiseError("Invalid Query Expression");
  DoBeforeMove();
  const int32_t result = engine_.Query(expression);
  ViewChanged();
  if (Active()) {
    // The current record may have left the visible set: start from the top.
    Select();
    First();
  }
  DoAfterMove();
  return result;
}

std::string TEngineTable::DBFilter() {
  if (work_area_ <= 0) return {};
  Select();
  return engine_->DBFilter();
}

// ---------------------------------------------------------------- editing

void TEngineTable::DoBeforeEdit() {
  // The base class runs first; a closed table stops after it.
  db::TDataSet::DoBeforeEdit();
  if (work_area_ <= 0) return;
  Select();
  CheckCanChange();
  int32_t recno = speed_mode_ ? engine_.RecNo() : Info(ActiveBuffer()).recno;
  edit_lock_recno_ = 0;
  // The lock is taken only when the record is not already locked, and edit_lock_recno_ is set only
  // then, so ReleaseEditLock later unlocks just what this edit locked. A failed Rlock raises
  // through SoftCheck.
  if (engine_.Locked(recno) == 0) {
    if (engine_.Rlock(recno) == 0) {
      // The edit cannot go on without its lock; with an engine callback the
      // engine has already told the user.
      SoftCheck(true, "Record Lock Failure. May be locked by another user or task.");
      db::Abort();
    }
    edit_lock_recno_ = recno;
  }
  // The record is reread after locking so the edit starts from what is stored now, not from the
  // buffer's earlier copy; a record number of -1 skips the reread.
  changed_fields_.clear();
  if (AreaLost()) return;
  if (recno != -1) {
    engine_.Go(recno);
    CursorPosChanged();
    engine_->GetRecord(raw_.data());
    RecordToBuffer(ActiveBuffer());
  }
}

// Unlocks only a record this table locked for the edit, and only while open; the number is cleared
// either way.
void TEngineTable::ReleaseEditLock() {
  if (edit_lock_recno_ > 0 && work_area_ > 0) {
    Select();
    engine_.Unlock(edit_lock_recno_);
  }
  edit_lock_recno_ = 0;
}

void TEngineTable::DoBeforeInsert() {
  db::TDataSet::DoBeforeInsert();
  changed_fields_.clear();
  if (work_area_ > 0 && ActiveBuffer() != nullptr) {
    Select();
    CheckCanChange();
    // The current record is remembered (0 on an empty set) so DoAfterCancel can return to it.
    remembered_recno_ = IsEmpty() ? 0 : Info(ActiveBuffer()).recno;
  }
}

void TEngineTable::DoAfterInsert() {
  if (State() == db::dsInsert) {
    Select();
    // A new record has no engine record yet: with -1, Sync leaves the engine alone and RecNo
    // reports -1.
    Info(ActiveBuffer()).recno = -1;
    Info(ActiveBuffer()).flag = db::bfEOF;
  }
  db::TDataSet::DoAfterInsert();
}

void TEngineTable::DoAfterCancel() {
  Select();
  // Returns to the record remembered by DoBeforeInsert and resyncs there; the memory is cleared so
  // a later cancel does not jump back again.
  if (remembered_recno_ > 0) {
    Info(ActiveBuffer()).recno = remembered_recno_;
    Info(ActiveBuffer()).flag = db::bfCurrent;
    remembered_recno_ = 0;
    Resync(0);
  }
  db::TDataSet::DoAfterCancel();
}

void TEngineTable::Cancel() {
  // The edit state is captured before the base Cancel ends it; only a cancelled edit or insert
  // releases the edit lock and forgets the changed fields.
  bool editing = State() == db::dsEdit || State() == db::dsInsert;
  db::TDataSet::Cancel();
  if (editing) {
    ReleaseEditLock();
    changed_fields_.clear();
    EditEnded();
  }
}

// ---------------------------------------------------------------- index files and definitions

bool TEngineTable::TakeIndexName(const std::string& value) {
  // True only when the name really changed and the table is open, after selecting its area and
  // settling any pending edit. NTX names compare by uppercased stem, so "cust.ntx" and "CUST"
  // count as the same. A closed table still takes the new name but returns false.
  const bool ntx = table_type_ == ttTQNTX;
  auto base = [](const std::string& name) { return rtl::UpperCase(fs::path(name).stem().string()); };
  if (ntx && !value.empty() && !index_name_.empty() && base(value) == base(index_name_)) return false;
  if (value == index_name_) return false;
  index_name_ = value;
  if (work_area_ <= 0) return false;
  Select();
  if (Active()) EndPendingEdit();
  return true;
}

int16_t TEngineTable::OrderOfName(const std::string& value, bool file_index) {
  // A tag name goes to the backend's TagArea. A file name is first matched, regardless of case,
  // against extra_indexes_, whose position plus one is the order; with duplicates the last match
  // wins, e.g. {"A.NTX", "B.NTX"} and "b.ntx" give 2.
  if (!file_index) return engine_->TagArea(value.c_str());
  int16_t order = 0;
  for (size_t i = 0; i < extra_indexes_.size(); ++i) {
    if (rtl::SameText(extra_indexes_[i], value)) order = static_cast<int16_t>(i + 1);
  }
  if (order != 0) return order;
  // Otherwise a bare name is placed in the data folder, .NTX or .IDX is added when it has no
  // extension, and an existing file is opened as a new order; a missing file gives 0.
  std::string file = value;
  if (!fs::path(file).has_parent_path()) file = DataFolder() + file;
  if (fs::path(file).extension().empty()) file += table_type_ == ttTQNTX ? ".NTX" : ".IDX";
  file = FindFileNoCase(fs::path(file).parent_path().string() + "/", fs::path(file).filename().string());
  if (engine_.FileExists(DataDatabase(), file)) {
    order = engine_.IndexOpen(file.c_str());
    IndexFilesChanged();
    Select();
  }
  return order;
}

void TEngineTable::OpenIndexFiles(const std::string& folder, const std::string& production,
                                  const std::string& database) {
  Select();
  // The order in use is kept across closing and reopening every index file.
  int16_t kept = engine_.IndexOrd();
  engine_.CloseIndexes();
  if (table_type_ != ttTQNTX) {
    std::string file = FindFileNoCase(folder, production);
    if (engine_.FileExists(database, file)) engine_.IndexOpen(file.c_str());
  }
  engine_.SetOrder(0);
  for (const std::string& entry : extra_indexes_) {
    if (rtl::Trim(entry).empty()) continue;
    std::string file = entry;
    if (!fs::path(file).has_parent_path()) file = folder + file;
    if (fs::path(file).extension().empty()) {
      // Missing extensions: .NTX for NTX tables, .IDX for FOX and NONE tables, .QTX for the rest.
      file += table_type_ == ttTQNTX ? ".NTX" : table_type_ == ttTQFOX || table_type_ == ttTQNONE ? ".IDX" : ".QTX";
    }
    file = FindFileNoCase(fs::path(file).parent_path().string() + "/", fs::path(file).filename().string());
    // A missing entry raises, naming the entry as it was written.
    if (!engine_.FileExists(database, file)) {
      SoftCheck(true, "Invalid IndexName value : " + entry);
      continue;
    }
    const int16_t order = engine_.IndexOpen(file.c_str());
    // As USE ... INDEX: the first index file named controls the order.
    if (kept == 0) {
      kept = order;
      index_name_ = file;
    }
  }
  // The order in use may have been a file that is gone from the list.
  if (kept > engine_.SysProp(kSysPropOrderCount, 0)) kept = 0;
  engine_.SetOrder(kept);
}

// Reads each order's definition by making it current in turn, then restores the order in use, also
// before raising on an order with no name or key. NTX entries without an index file name are
// skipped.
void TEngineTable::ReadIndexDefs() {
  Select();
  engine_->SetStringType(1);
  const int32_t n = engine_.SysProp(kSysPropOrderCount, 0);
  index_defs_.Clear();
  if (n > 0) {
    const int16_t kept = engine_.IndexOrd();
    for (int16_t e = 1; e <= n; ++e) {
      if (table_type_ == ttTQNTX && engine_->IndexName(e).empty()) continue;
      engine_.SetOrder(e);
      std::string key = rtl::UpperCase(engine_->IndexKey());
      std::string file = engine_->IndexName(e);
      std::string name = table_type_ == ttTQNTX ? file : engine_->TagName(e);
      db::TIndexOptions options = 0;
      if (table_type_ == ttTQNTX) options |= db::ixNonMaintained;
      int16_t type = engine_->IndexType();
      if (type == 2 || type == 4) options |= db::ixUnique;
      // The key is judged as text: "UPPER(NAME)" is case-insensitive and, containing '(', an
      // expression with no key field; "A+B" is an expression too; "NAME" becomes a plain
      // definition on the backend's key field.
      if (key.find("UPPER(") != std::string::npos) options |= db::ixCaseInsensitive;
      if (engine_.SysProp(kSysPropOrderDescending, 0) != 0) options |= db::ixDescending;
      bool expression = key.find_first_of("+(-") != std::string::npos;
      if (expression) options |= db::ixExpression;
      if (name.empty() || key.empty()) {
        engine_.SetOrder(kept);
        RaiseError("Invalid Index File or Tag");
      }
      db::TIndexDef& def = index_defs_.Add(name, expression ? "" : engine_->IndexKeyField(), options);
      if (expression) def.SetExpression(key);
      // Source holds only the file name, without its folder.
      def.SetSource(fs::path(file).filename().string());
    }
    engine_.SetOrder(kept);
  }
  index_defs_.SetUpdated(true);
}

void TEngineTable::RecordToBuffer(db::TRecordBuffer buffer) {
  // A table that is not Unlocked() decodes masked values. Fields with no buffer slot or whose raw
  // bytes fall outside raw_ are skipped and keep their buffer contents.
  const bool masked = !Unlocked();
  const bool appending = State() == db::dsInsert;
  for (int i = 0; i < FieldCount(); ++i) {
    db::TField* f = Fields()[i];
    if (f->FieldKind() != db::fkData || f->FieldNo() < 1) continue;
    const TFieldInfo& info = field_infos_[static_cast<size_t>(f->FieldNo() - 1)];
    if (info.BufferOffset < 0 || info.RawOffset < 0 || info.RawOffset + info.Width > static_cast<int>(raw_.size())) {
      continue;
    }
    const char* src = raw_.data() + info.RawOffset;
    char* flag = buffer + info.BufferOffset;
    if (f->IsBlob()) {
      TBlobSlot& s = layout_.Slot(buffer, layout_.BlobIndex(f));
      ClearBlobSlot(s);
      *flag = 0;
      // A new record gets no blob reference; otherwise the reference bytes are copied, up to the
      // slot's size, and the field has a value unless the reference is blank or its null bit is
      // set.
      if (!appending) {
        const int n = std::min<int>(info.Width, sizeof s.ref);
        std::memcpy(s.ref, src, static_cast<size_t>(n));
        *flag = fields::MemoRefIsBlank(src, n) || RawFlagBit(raw_, info.NullBit) ? 0 : 1;
      }
      continue;
    }
    DecodeFieldValue(f, info, raw_, RawFlagBit(raw_, info.NullBit),
                     RawFlagBit(raw_, info.LengthBit), masked, flag);
  }
}

void TEngineTable::WriteField(const db::TField* f, const TFieldInfo& info, db::TRecordBuffer buffer) {
  // A value the raw field cannot hold raises; a string field with a length bit stores short_value
  // in that bit.
  bool short_value = false;
  if (!EncodeFieldValue(f, info, buffer + info.BufferOffset, epoch_, raw_.data() + info.RawOffset,
                        &short_value)) {
    RaiseError("Translate error. Value out of bounds");
  }
  if (info.LengthBit >= 0 && f->DataType() == db::ftString) PutRawFlag(info.LengthBit, short_value);
}

void TEngineTable::BufferToRecord(db::TRecordBuffer buffer, bool only_changed) {
  if (work_area_ <= 0) return;
  Select();
  // Start from the record as stored, so that fields this edit did not touch
  // keep every byte (unreadable dates and numbers included).
  engine_->GetRecord(raw_.data());
  for (int i = 0; i < FieldCount(); ++i) {
    db::TField* f = Fields()[i];
    if (f->FieldKind() != db::fkData || f->FieldNo() < 1 || f->IsBlob()) continue;
    if (only_changed && changed_fields_.count(f->FieldNo()) == 0) continue;
    const TFieldInfo& info = field_infos_[static_cast<size_t>(f->FieldNo() - 1)];
    // RawOffset 0 is the deletion flag, so offsets below 1 are never written.
    if (info.BufferOffset < 0 || info.RawOffset < 1 ||
        info.RawOffset + info.Width > static_cast<int>(raw_.size())) {
      continue;
    }
    const char* flag = buffer + info.BufferOffset;
    WriteField(f, info, buffer);
    // A nullable field of a later FoxPro table: no value sets its bit, a value clears it.
    PutRawFlag(info.NullBit, *flag == 0);
  }
  // A new record is marked live in the deletion-flag byte before the whole record is written back.
  if (State() == db::dsInsert) raw_[0] = fields::kLiveMark;
  engine_.PutRecord(raw_.data());
}

// Steps in order: base post and checks; for an insert a trial conversion and AppendBlank, for an
// edit a move to the record; then the changed fields, blobs and commit; then unlocking and buffer
// bookkeeping.
void TEngineTable::InternalPost() {
  db::TDataSet::InternalPost();
  if (work_area_ <= 0) return;
  Select();
  CheckCanChange();
  db::TRecordBuffer active = ActiveBuffer();
  if (State() == db::dsInsert) {
    // When BlankAppended() is true, no trial conversion or append happens here.
    if (!BlankAppended()) {
      // Convert the new values before a record is appended, so that a value
      // the record cannot hold fails the post without leaving a blank record.
      const std::string kept = raw_;
      try {
        for (int i = 0; i < FieldCount(); ++i) {
          db::TField* f = Fields()[i];
          if (f->FieldKind() != db::fkData || f->FieldNo() < 1 || f->IsBlob()) continue;
          if (changed_fields_.count(f->FieldNo()) == 0) continue;
          const TFieldInfo& info = field_infos_[static_cast<size_t>(f->FieldNo() - 1)];
          if (info.BufferOffset < 0 || info.RawOffset < 1 ||
              info.RawOffset + info.Width > static_cast<int>(raw_.size())) {
            continue;
          }
          WriteField(f, info, active);
        }
      } catch (...) {
        raw_ = kept;
        throw;
      }
      raw_ = kept;
      ViewChanged();
      // The engine now stands on the new blank record, which BufferToRecord reads and fills.
      engine_.AppendBlank();
    }
  } else {
    // Speed mode writes to the record the engine stands on, buffered mode to the active buffer's
    // record.
    engine_.Go(speed_mode_ ? engine_.RecNo() : Info(active).recno);
  }
  const bool inserting = State() == db::dsInsert;
  BufferToRecord(active, true);
  WriteBlobs(active);
  engine_.Commit();
  if (inserting) {
    // An appended record may carry the engine's lock; it was this edit's.
    const int32_t recno = engine_.RecNo();
    if (engine_.Locked(recno) != 0) engine_.Unlock(recno);
  }
  ReleaseEditLock();
  if (!speed_mode_) {
    // The buffer now carries the posted record's number, so a new record loses its -1.
    Info(active).flag = engine_.Eof() != 0 ? db::bfEOF : db::bfCurrent;
    Info(active).recno = engine_.RecNo();
  }
  remembered_recno_ = 0;
  EditEnded();
  changed_fields_.clear();
}

void TEngineTable::InternalDelete() {
  CheckCanChange();
  // Raises on an empty table, after the read-only and password checks.
  SoftCheck(IsEmpty(), "Cannot perform this operation on an empty table");
  if (work_area_ <= 0) return;
  Select();
  if (!speed_mode_) engine_.Go(Info(ActiveBuffer()).recno);
  // The condition is asked for only when the cached state shows an active order, and uppercased so
  // "deleted()" matches too.
  const std::string condition = state_.current_order != 0 ? rtl::UpperCase(engine_.IndexCondition()) : std::string();
  if (condition.find("DELETED()") != std::string::npos || engine_.SysProp(kSysPropDeletedHidden, 0) != 0) {
    // The record leaves the visible set: stand on its visible neighbour.
    const int32_t r = engine_.RecNo();
    // The neighbour is found before deleting: deleting 7 with 8 visible next ends on 8, and
    // deleting the last visible record ends on GoBottom's record.
    engine_->Skip(1);
    const int32_t next = engine_.Eof() != 0 ? -1 : engine_.RecNo();
    engine_.Go(r);
    engine_.Delete();
    engine_.Commit();
    if (next == -1) engine_->GoBottom();
    else engine_.Go(next);
  } else {
    engine_.Delete();
    engine_.Commit();
  }
  if (!speed_mode_) {
    Info(ActiveBuffer()).flag = engine_.Eof() != 0 ? db::bfEOF : db::bfCurrent;
    Info(ActiveBuffer()).recno = engine_.RecNo();
  }
  ViewChanged();
}

// ---------------------------------------------------------------- blob streams

// A blob field's value in the record buffer's slot: read from the engine when
// first asked for (or when not editing), written back to the slot at Commit.
class TEngineBlobStream : public db::TBlobStream {
 public:
  // Without a buffer or a blob index for the field the stream stays empty and Commit does nothing.
  // Write mode starts empty; other modes load from the engine unless an edit already holds a
  // loaded slot, so unsaved blob edits are seen, except in speed mode or when old values are read.
  TEngineBlobStream(TEngineTable* table, db::TField* field, db::TBlobStreamMode mode)
      : table_(table), field_(field), mode_(mode) {
    db::TRecordBuffer buffer = table->BlobBuffer();
    index_ = table->layout_.BlobIndex(field);
    if (buffer == nullptr || index_ < 0) return;
    buffer_ = buffer;
    TBlobSlot& slot = table->layout_.Slot(buffer, index_);
    if (mode != db::bmWrite) {
      const bool editing = table->State() == db::dsEdit || table->State() == db::dsInsert;
      if (table->ReadingOldValues() || !editing || slot.loaded == 0 || table->speed_mode_) Load(slot);
      SetData(slot.value != nullptr ? std::string(slot.value, static_cast<size_t>(slot.length)) : std::string());
    }
  }

  ~TEngineBlobStream() override {
    try {
      Commit();
    } catch (...) {
      // Commit() reports errors to callers that call it themselves.
    }
  }

  void Commit() override {
    // Runs once; read streams and streams without a buffer never write.
    if (mode_ == db::bmRead || committed_ || buffer_ == nullptr) return;
    committed_ = true;
    TBlobSlot& slot = table_->layout_.Slot(buffer_, index_);
    StoreBlobValue(slot, std::string_view(Memory(), static_cast<size_t>(Size())));
    // The slot is marked modified, and marked loaded so that a later stream during the edit uses
    // it instead of reloading from the engine.
    slot.modified = 255;
    slot.loaded = 255;
    const int offset = table_->field_infos_[static_cast<size_t>(field_->FieldNo() - 1)].BufferOffset;
    // The field's flag byte shows a value only for a non-empty blob.
    if (offset >= 0) buffer_[offset] = slot.length > 0 ? 1 : 0;
    table_->DataEvent(db::deFieldChange, reinterpret_cast<intptr_t>(field_));
  }

 private:
  // Frees any earlier value, then reads the blob of the buffer's record by moving the engine there
  // and back to where it stood, when that was above 0; a record number of 0 or below, such as a
  // new record's -1, loads nothing. The slot counts as loaded either way.
  void Load(TBlobSlot& slot) {
    TEngineTable& t = *table_;
    const int32_t recno = t.Info(buffer_).recno;
    delete[] slot.value;
    slot.value = nullptr;
    slot.length = 0;
    if (recno > 0 && t.work_area_ > 0) {
      t.Select();
      const int32_t kept = t.engine_.RecNo();
      t.engine_.Go(recno);
      t.LoadBlob(slot, field_, buffer_);
      if (kept > 0) t.engine_.Go(kept);
    }
    slot.loaded = 255;
  }

  TEngineTable* table_;
  db::TField* field_;
  db::TBlobStreamMode mode_;
  db::TRecordBuffer buffer_ = nullptr;
  int index_ = -1;
  bool committed_ = false;
};

db::TRecordBuffer TEngineTable::BlobBuffer() const { return ActiveBuffer(); }

void TEngineTable::LoadBlob(TBlobSlot& slot, const db::TField* field, db::TRecordBuffer buffer) {
  // Field number n maps to field_infos_[n - 1], as in AddFieldDefs.
  const std::string& name = field_infos_[static_cast<size_t>(field->FieldNo() - 1)].Name;
  StoreBlobValue(slot, ReadBlobValue(engine_, field, name));
}

std::unique_ptr<db::TBlobStream> TEngineTable::CreateBlobStream(db::TField* field, db::TBlobStreamMode mode) {
  // Reading is allowed in any state; write and read-write streams need Edit or Insert.
  if (mode != db::bmRead && State() != db::dsEdit && State() != db::dsInsert) {
    RaiseError("Data set must be in Edit or Insert mode to update");
  }
  return std::make_unique<TEngineBlobStream>(this, field, mode);
}

}  // namespace tableaccess
