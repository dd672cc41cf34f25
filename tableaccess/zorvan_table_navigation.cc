// TZorvanTable: moving through the table (dataset mode and SpeedMode), the
// read step, record numbers and counts, index orders, seeks, scopes and the
// engine query that carries the filter.
#include <cmath>
#include <filesystem>

#include "rtl/strings.h"
#include "tableaccess/table_files.h"
#include "tableaccess/zorvan_table.h"

namespace tableaccess {

namespace fs = std::filesystem;

// ---------------------------------------------------------------- movement hooks

// ---------------------------------------------------------------- public navigation

void TZorvanTable::GoBottom() {
  // In SpeedMode only the engine moves and the dataset's buffers stay as they are; otherwise the
  // dataset's Last moves.
  if (work_area_ <= 0) return;
  EmptyCache();
  if (speed_mode_) {
    Select();
    engine_->GoBottom();
  } else {
    Last();
  }
}

void TZorvanTable::InternalFirst() {
  if (work_area_ > 0) {
    // A local table whose work area has no alias is opened again before going to the top.
    if (access_method_ == amLocal && engine_->Alias(work_area_).empty()) EngineOpen();
    Select();
    engine_.GoTop();
  }
  EmptyCache();
  at_beginning_ = true;
  at_end_ = false;
  state_.current_recno = 0;
}

// ---------------------------------------------------------------- reading

db::TGetResult TZorvanTable::ReadCurrentRow() {
  // With eaMoveLast, a read at EOF moves to the last record; still being at EOF there means the
  // set is empty.
  if (engine_.Eof() != 0 && eof_action_ == eaMoveLast) {
    engine_->GoBottom();
    if (engine_.Eof() != 0) return db::grEOF;
  } else if (engine_.Bof() != 0 && engine_.Eof() != 0) {
    // BOF and EOF: an empty set, or the position past the end reached by
    // GO (the engine reports BOF there too).  Only the top tells.
    const int32_t here = engine_.RecNo();
    engine_.GoTop();
    if (engine_.Eof() != 0) return db::grEOF;
    // Records exist, so the engine returns to the GO position.
    engine_.Go(here);
  }
  return db::grOK;
}

// Reads rows until the OnFilterRecord handler accepts one or the read reaches BOF or EOF. Server
// tables read through ReadServerRow, local ones through ReadRow. Each row fills the buffer with
// its record number and calculated fields before the handler sees it.
db::TGetResult TZorvanTable::GetRecord(db::TRecordBuffer buffer, db::TGetMode mode, bool do_check) {
  Select();
  bool accepted = true;
  db::TGetResult result;
  do {
    accepted = true;
    int32_t recno = 0;
    result = engine_.Server() ? ReadServerRow(mode, recno) : ReadRow(mode, recno);
    InternalInitRecord(buffer);
    if (result == db::grOK) {
      if (!engine_.Server()) engine_->GetRecord(raw_.data());
      RecordToBuffer(buffer);
      Info(buffer).recno = recno;
      Info(buffer).flag = db::bfCurrent;
      GetCalcFields(buffer);
      if (Filtered() && OnFilterRecord) {
        // In the dsFilter state, the handler's field reads use filter_buffer_; the previous buffer
        // and state are put back afterwards.
        db::TRecordBuffer kept = filter_buffer_;
        filter_buffer_ = buffer;
        db::TDataSetState saved = SetTempState(db::dsFilter);
        try {
          OnFilterRecord(*this, accepted);
        } catch (...) {
          accepted = true;
        }
        RestoreState(saved);
        filter_buffer_ = kept;
        // Select again after the handler's code, which may have used other work areas.
        Select();
        if (!accepted && mode == db::gmCurrent) result = db::grEOF;
      }
    } else if (result == db::grError && do_check) {
      RaiseError("Cannot perform this operation on an empty table");
    }
    if (!accepted && result == db::grOK) {
      // Look further in the same direction.
      at_beginning_ = at_end_ = false;
      if (mode == db::gmCurrent) mode = db::gmNext;
    }
  } while (!accepted && result != db::grBOF && result != db::grEOF);
  at_beginning_ = at_end_ = false;
  return result;
}

// Runs the engine's filter query again and returns to the same record, but only for a non-empty
// filter that QueryTest accepts.
void TZorvanTable::InternalRefresh() {
  Select();
  std::string filter = engine_->DBFilter();
  if (!filter.empty()) {
    int32_t r = engine_.RecNo();
    if (engine_->QueryTest(filter.c_str()) > 0) {
      engine_.Query(filter);
      engine_.Go(r);
    }
  }
}

// ---------------------------------------------------------------- record numbers and counts

double TZorvanTable::OrderPosition() {
  // Sync first so that the fraction belongs to the dataset's current record.
  if (work_area_ <= 0 || !cursor_open_ || IsEmpty()) return 0;
  Sync();
  return engine_->OrderPosGet();
}

void TZorvanTable::SetOrderPosition(double fraction) {
  if (work_area_ <= 0 || !cursor_open_) return;
  // Clamped to 0..1, e.g. 1.3 becomes 1.
  fraction = fraction < 0 ? 0 : fraction > 1 ? 1 : fraction;
  if (speed_mode_) {
    Select();
    engine_->OrderPosSet(fraction);
    return;
  }
  DoBeforeMove();
  Select();
  engine_->OrderPosSet(fraction);
  // A fraction that leaves the engine at EOF is turned into the last record.
  if (engine_.Eof() != 0) engine_->GoBottom();
  EmptyCache();
  if (engine_.Eof() == 0) {
    Info(ActiveBuffer()).recno = engine_.RecNo();
    Info(ActiveBuffer()).flag = db::bfCurrent;
  }
  state_.logical_position_known = false;
  db::TDataSet::Resync(0);
  DoAfterMove();
}

int32_t TZorvanTable::GetLogicalPosition() {
  if (!state_.logical_position_known) {
    if (!engine_.Server()) {
      // The engine's fraction is (position - 1) / (count - 1): 0 on the first
      // record of the order, 1 on the last.
      double fraction = engine_->OrderPosGet();
      int32_t count = state_.visible_count;
      // E.g. 101 visible records and fraction 0.25: llround(25) + 1 = 26. One record or none gives
      // 1.
      state_.logical_position = count <= 1 ? 1 : static_cast<int32_t>(std::llround(fraction * (count - 1))) + 1;
    }
    state_.logical_position_known = true;
  }
  return state_.logical_position;
}

int TZorvanTable::GetRecNo() {
  if (work_area_ <= 0 || !cursor_open_) return 0;
  Select();
  if (!IsEmpty()) {
    engine_.Go(Info(ActiveBuffer()).recno);
    CursorPosChanged();
  }
  // current_recno is returned in natural order or for NTX tables; otherwise the logical position,
  // after refreshing stale counts.
  if (state_.current_order == 0 || table_type_ == ttTQNTX) return state_.current_recno;
  if (count_refresh_) RefreshCounts();
  return GetLogicalPosition();
}

void TZorvanTable::SetRecNoSlot(int value) {
  if (work_area_ <= 0) return;
  EndPendingEdit();
  Select();
  // The same numbering as GetRecNo: the physical number in natural order and
  // for NTX files, the position in the order otherwise.
  if (state_.current_order == 0 || table_type_ == ttTQNTX) {
    engine_.Go(value);
  } else {
    if (count_refresh_ || state_.visible_count == -1) RefreshCounts();
    if (state_.visible_count > 1) {
      // Inverse of GetLogicalPosition: value 26 of 101 records gives (26 - 1) / 100 = 0.25.
      engine_->OrderPosSet(static_cast<double>(value - 1) / (state_.visible_count - 1));
    } else {
      engine_.GoTop();
    }
  }
  Info(ActiveBuffer()).recno = engine_.RecNo();
  Info(ActiveBuffer()).flag = db::bfCurrent;
  Resync(0);
}

void TZorvanTable::RefreshCounts() {
  raw_count_ = engine_->RecCount();
  // sequenced_count_ decides what the visible count means: every counted record, only the query's
  // records, or the raw record count.
  switch (sequenced_count_) {
    case scAll: state_.visible_count = engine_->Count(); break;
    case scFilterOnly: state_.visible_count = engine_->QueryRecCount(); break;
    case scRaw: state_.visible_count = raw_count_; break;
  }
  count_refresh_ = false;
}

int TZorvanTable::GetRecordCount() {
  if (work_area_ <= 0) return 0;
  Select();
  // -1 means no count has been taken yet.
  if (count_refresh_ || state_.visible_count == -1) RefreshCounts();
  return state_.visible_count;
}

int32_t TZorvanTable::RecCount() {
  if (work_area_ <= 0) return 0;
  Select();
  // Always refreshed, unlike GetRecordCount's cached value.
  RefreshCounts();
  return raw_count_;
}

bool TZorvanTable::IsSequenced() { return table_type_ == ttTQNTX ? false : sequenced_; }

void TZorvanTable::SetSequenced(bool value) {
  sequenced_ = value;
  if (Active()) {
    Sync();
    Resync(0);
  }
}

// ---------------------------------------------------------------- orders

std::string TZorvanTable::GetIndexExtension() const {
  switch (table_type_) {
    case ttTQNTX: return ".NTX";
    case ttTQQTX:
    case ttTQQTX_DBT: return ".QTX";
    default: return ".CDX";
  }
}

void TZorvanTable::SetIndexName(const std::string& value) {
  if (!TakeIndexName(value)) return;
  int16_t order = 0;
  if (!value.empty()) {
    const std::string ext = rtl::UpperCase(fs::path(value).extension().string());
    // The flag is true for NTX tables and for local .IDX names. An unknown name leaves order 0,
    // natural order. While active or opening, a server table raises and a local one goes through
    // SoftCheck.
    order = OrderOfName(value, table_type_ == ttTQNTX || (access_method_ == amLocal && ext == ".IDX"));
    if (order == 0 && (Active() || opening_)) {
      if (access_method_ == amServer) RaiseError("Invalid IndexName value : " + value);
      SoftCheck(true, "Invalid IndexName value : " + value);
    }
  }
  engine_.SetOrder(order);
  MarkCountsStale();
  Sync();
  if (Active()) {
    // After the order changes, the master link is reapplied for local tables so that its scope
    // follows the new order.
    if (access_method_ == amLocal) ReapplyMasterLink();
    Resync(0);
  }
}

int16_t TZorvanTable::IndexFlip() {
  CheckOpen();
  if (index_name_.empty()) RaiseError("This operation requires an active index order");
  Select();
  int16_t result = engine_.IndexFlip();
  Resync(0);
  return result;
}

void TZorvanTable::OpenExtraIndexes() {
  if (extra_indexes_.empty()) return;
  ReopenIndexFiles();
}

void TZorvanTable::ReopenIndexFiles() {
  if (work_area_ > 0) {
    // Index files are named after the table's stem plus the type's extension, e.g. CUSTOMER.CDX
    // for CUSTOMER.DBF with the default type.
    OpenIndexFiles(ResolveDataPath(), fs::path(table_name_).stem().string() + GetIndexExtension(), database_name_);
  }
  RereadIndexDefs();
  MarkCountsStale();
  if (cursor_open_ && Active()) Resync(0);
  else if (work_area_ > 0) Sync();
}

void TZorvanTable::UpdateIndexDefs() {
  if (work_area_ <= 0 || index_defs_.Updated()) return;
  ReadIndexDefs();
}

// ---------------------------------------------------------------- scopes

int16_t TZorvanTable::SetScope(const std::string& low, const std::string& high) {
  const int16_t result = TEngineTable::SetScope(low, high);
  // scoped_ follows what the engine reports for scope 0, not the arguments.
  scoped_ = !engine_->GetScope(0).empty();
  return result;
}

void TZorvanTable::SetScopeBegin(const std::string& value) {
  scope_begin_ = value;
  // While scoped, changing a bound reapplies both; otherwise the bound is only stored for
  // SetScoped.
  if (scoped_) SetScope(scope_begin_, scope_end_);
}

void TZorvanTable::SetScopeEnd(const std::string& value) {
  scope_end_ = value;
  if (scoped_) SetScope(scope_begin_, scope_end_);
}

void TZorvanTable::SetScoped(bool value) {
  if (value == scoped_) return;
  if (value) {
    scoped_ = SetScope(scope_begin_, scope_end_) != 0;
  } else {
    SetScope("", "");
    scoped_ = false;
  }
}

// ---------------------------------------------------------------- queries and filter

int16_t TZorvanTable::QueryTest(const std::string& expression) {
  CheckOpen();
  Select();
  return engine_->QueryTest(expression.c_str());
}

int32_t TZorvanTable::QueryRecCount() {
  return Selected<int32_t>(0, [&] { return engine_->QueryRecCount(); });
}

void TZorvanTable::SetQueryBit(int32_t recno, bool set) {
  CheckOpen();
  Select();
  // The engine takes -1 to set the bit and 0 to clear it.
  engine_->SetQueryBit(recno, set ? -1 : 0);
}

void TZorvanTable::ApplyFilter(const std::string& text) {
  if (work_area_ <= 0) return;
  // The filter travels as the engine query; when not filtered, an empty query is passed.
  Query(Filtered() ? text : std::string());
}

void TZorvanTable::SetFilteredSlot(bool value) {
  // The base setter runs first so that Filter() and Filtered() return the new values.
  db::TDataSet::SetFilteredSlot(value);
  ApplyFilter(Filter());
}

void TZorvanTable::SetFilterText(const std::string& text) {
  db::TDataSet::SetFilterText(text);
  ApplyFilter(text);
}

}  // namespace tableaccess
