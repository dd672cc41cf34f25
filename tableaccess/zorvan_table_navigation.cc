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

void TZorvanTable::EndPendingEdit() {
  if (State() == db::dsEdit || State() == db::dsInsert) {
    UpdateRecord();
    if (Modified()) Post();
    else Cancel();
  }
}

void TZorvanTable::DoBeforeMove() {
  if (speed_mode_) return;
  EndPendingEdit();
  if (!ControlsDisabled()) db::TDataSet::DoBeforeScroll();
}

void TZorvanTable::DoAfterMove() {
  if (!speed_mode_) db::TDataSet::DoAfterScroll();
}

void TZorvanTable::DoAfterScroll() {
  if (cursor_open_ && !IsEmpty()) {
    Select();
    engine_.Go(Info(ActiveBuffer()).recno);
    // The engine no longer stands on the last record fetched.
    CursorPosChanged();
  }
  db::TDataSet::DoAfterScroll();
}

void TZorvanTable::Sync() {
  Select();
  if (!speed_mode_ && State() != db::dsCalcFields && cursor_open_ && !IsEmpty()) {
    int32_t recno = Info(ActiveBuffer()).recno;
    if (recno > 0) {
      engine_.Go(recno);
      CursorPosChanged();
    }
  }
}

// ---------------------------------------------------------------- public navigation

void TZorvanTable::GoTop() {
  if (work_area_ <= 0) return;
  EmptyCache();
  if (speed_mode_) {
    Select();
    engine_.GoTop();
  } else {
    First();
  }
}

void TZorvanTable::GoBottom() {
  if (work_area_ <= 0) return;
  EmptyCache();
  if (speed_mode_) {
    Select();
    engine_->GoBottom();
  } else {
    Last();
  }
}

void TZorvanTable::Skip(int32_t count) {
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

int TZorvanTable::MoveBy(int distance) {
  if (work_area_ <= 0) return 0;
  // A step to the next or prior record continues the read-ahead; a jump
  // starts it again.
  if (distance > 1 || distance < -1) EmptyCache();
  if (speed_mode_) {
    Select();
    engine_->Skip(distance);
    return distance;
  }
  return db::TDataSet::MoveBy(distance);
}

void TZorvanTable::Next() {
  if (speed_mode_) Skip(1);
  else db::TDataSet::Next();
}

void TZorvanTable::Prior() {
  if (speed_mode_) Skip(-1);
  else db::TDataSet::Prior();
}

int16_t TZorvanTable::Bof() {
  if (work_area_ <= 0) return 0;
  if (speed_mode_) {
    Select();
    return engine_.Bof();
  }
  return GetBof() ? -1 : 0;
}

int16_t TZorvanTable::Eof() {
  if (work_area_ <= 0) return 0;
  if (speed_mode_) {
    Select();
    return engine_.Eof();
  }
  return GetEof() ? -1 : 0;
}

bool TZorvanTable::GetBof() {
  if (speed_mode_ && work_area_ > 0) {
    Select();
    if (engine_.Bof() != 0) return true;
  }
  return BofFlag();
}

bool TZorvanTable::GetEof() {
  if (speed_mode_ && work_area_ > 0) {
    Select();
    if (engine_.Eof() != 0) return true;
  }
  return EofFlag();
}

void TZorvanTable::InternalFirst() {
  if (work_area_ > 0) {
    if (access_method_ == amLocal && engine_->Alias(work_area_).empty()) EngineOpen();
    Select();
    engine_.GoTop();
  }
  EmptyCache();
  at_beginning_ = true;
  at_end_ = false;
  state_.current_recno = 0;
}

void TZorvanTable::InternalLast() {
  if (work_area_ > 0) {
    Select();
    engine_->GoBottom();
  }
  EmptyCache();
  at_end_ = true;
  at_beginning_ = false;
}

// ---------------------------------------------------------------- reading

db::TGetResult TZorvanTable::ReadLocalRow(db::TGetMode mode, int32_t& recno) {
  int32_t previous = at_beginning_ || at_end_ ? 0 : engine_.RecNo();
  db::TGetResult result = db::grOK;
  switch (mode) {
    case db::gmCurrent:
      if (engine_.Eof() != 0 && eof_action_ == eaMoveLast) {
        engine_->GoBottom();
        if (engine_.Eof() != 0) result = db::grEOF;
      } else if (engine_.Bof() != 0 && engine_.Eof() != 0) {
        // BOF and EOF: an empty set, or the position past the end reached by
        // GO (the engine reports BOF there too).  Only the top tells.
        const int32_t here = engine_.RecNo();
        engine_.GoTop();
        if (engine_.Eof() != 0) result = db::grEOF;
        else engine_.Go(here);
      }
      break;
    case db::gmNext:
      if (at_beginning_) engine_.GoTop();
      else engine_->Skip(1);
      if (engine_.Eof() != 0 || engine_.RecNo() == previous) {
        engine_->GoBottom();
        result = db::grEOF;
      }
      break;
    case db::gmPrior:
      if (at_end_) engine_->GoBottom();
      else engine_->Skip(-1);
      if (engine_.Bof() != 0 || engine_.RecNo() == previous) {
        engine_.GoTop();
        result = db::grBOF;
      }
      break;
  }
  recno = engine_.RecNo();
  state_.logical_position_known = false;
  return result;
}

db::TGetResult TZorvanTable::GetRecord(db::TRecordBuffer buffer, db::TGetMode mode, bool do_check) {
  Select();
  bool accepted = true;
  db::TGetResult result;
  do {
    accepted = true;
    int32_t recno = 0;
    result = engine_.Server() ? ReadServerRow(mode, recno) : ReadLocalRow(mode, recno);
    InternalInitRecord(buffer);
    if (result == db::grOK) {
      if (!engine_.Server()) engine_->GetRecord(raw_record_.data());
      RecordToBuffer(buffer);
      Info(buffer).recno = recno;
      Info(buffer).flag = db::bfCurrent;
      GetCalcFields(buffer);
      if (Filtered() && OnFilterRecord) {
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

void TZorvanTable::Resync(db::TResyncMode mode) {
  EmptyCache();
  if (work_area_ > 0 && !speed_mode_ && State() != db::dsInactive && cursor_open_) {
    Select();
    if (!IsEmpty() && Info(ActiveBuffer()).recno > 0) engine_.Go(Info(ActiveBuffer()).recno);
    db::TDataSet::Resync(mode);
  }
}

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

int32_t TZorvanTable::RecNo() {
  if (work_area_ <= 0) return 0;
  if (speed_mode_) {
    Select();
    return engine_.RecNo();
  }
  db::TRecordBuffer buffer = State() == db::dsCalcFields ? CalcBuffer() : ActiveBuffer();
  if (buffer == nullptr || (IsEmpty() && State() != db::dsCalcFields)) return 0;
  return Info(buffer).recno;
}

void TZorvanTable::SetRecNo(int32_t recno) {
  if (work_area_ <= 0) return;
  if (speed_mode_) {
    Select();
    engine_.Go(recno);
    return;
  }
  DoBeforeMove();
  Info(ActiveBuffer()).recno = recno;
  Info(ActiveBuffer()).flag = db::bfCurrent;
  EmptyCache();
  Select();
  engine_.Go(recno);
  db::TDataSet::Resync(0);
  DoAfterMove();
}

double TZorvanTable::OrderPosition() {
  if (work_area_ <= 0 || !cursor_open_ || IsEmpty()) return 0;
  Sync();
  return engine_->OrderPosGet();
}

void TZorvanTable::SetOrderPosition(double fraction) {
  if (work_area_ <= 0 || !cursor_open_) return;
  fraction = fraction < 0 ? 0 : fraction > 1 ? 1 : fraction;
  if (speed_mode_) {
    Select();
    engine_->OrderPosSet(fraction);
    return;
  }
  DoBeforeMove();
  Select();
  engine_->OrderPosSet(fraction);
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
  if (count_refresh_ || state_.visible_count == -1) RefreshCounts();
  return state_.visible_count;
}

int32_t TZorvanTable::RecCount() {
  if (work_area_ <= 0) return 0;
  Select();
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
  bool ntx = table_type_ == ttTQNTX;
  auto base = [](const std::string& name) { return rtl::UpperCase(fs::path(name).stem().string()); };
  if (ntx && !value.empty() && !index_name_.empty() && base(value) == base(index_name_)) return;
  if (value == index_name_) return;
  index_name_ = value;
  if (work_area_ <= 0) return;
  Select();
  if (Active()) EndPendingEdit();
  int16_t order = 0;
  if (!value.empty()) {
    std::string ext = rtl::UpperCase(fs::path(value).extension().string());
    bool file_index = ntx || (access_method_ == amLocal && ext == ".IDX");
    if (file_index) {
      for (size_t i = 0; i < extra_indexes_.size(); ++i) {
        if (rtl::SameText(extra_indexes_[i], value)) order = static_cast<int16_t>(i + 1);
      }
      if (order == 0) {
        std::string file = value;
        if (!fs::path(file).has_parent_path()) file = ResolveDataPath() + file;
        if (fs::path(file).extension().empty()) file += ntx ? ".NTX" : ".IDX";
        file = FindFileNoCase(fs::path(file).parent_path().string() + "/", fs::path(file).filename().string());
        if (engine_.FileExists(database_name_, file)) {
          order = engine_.IndexOpen(file.c_str());
          RereadIndexDefs();
          Select();
        }
      }
    } else {
      order = engine_->TagArea(value.c_str());
    }
    if (order == 0 && (Active() || opening_)) {
      if (access_method_ == amServer) RaiseError("Invalid IndexName value : " + value);
      SoftCheck(true, "Invalid IndexName value : " + value);
    }
  }
  engine_.SetOrder(order);
  MarkCountsStale();
  Sync();
  if (Active()) {
    if (access_method_ == amLocal) ReapplyMasterLink();
    Resync(0);
  }
}

int16_t TZorvanTable::SetOrder(int32_t order) {
  CheckOpen();
  EndPendingEdit();
  Select();
  int16_t result = engine_.SetOrder(static_cast<int16_t>(order));
  index_name_ = table_type_ == ttTQNTX ? engine_->IndexName(static_cast<int16_t>(order))
                                       : engine_->TagName(static_cast<int16_t>(order));
  MarkCountsStale();
  if (Active()) SetRecNo(RecNo());
  return result;
}

int16_t TZorvanTable::IndexOrd() {
  CheckOpen();
  Select();
  return engine_.IndexOrd();
}

std::string TZorvanTable::IndexKey() {
  if (work_area_ <= 0) return {};
  if (index_name_.empty()) RaiseError("This operation requires an active index order");
  Select();
  return engine_->IndexKey();
}

std::string TZorvanTable::IndexCondition() {
  CheckOpen();
  if (index_name_.empty()) RaiseError("This operation requires an active index order");
  Select();
  return engine_.IndexCondition();
}

int16_t TZorvanTable::IndexType() {
  CheckOpen();
  if (index_name_.empty()) RaiseError("This operation requires an active index order");
  Select();
  return engine_->IndexType();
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
    Select();
    int16_t kept = engine_.IndexOrd();
    engine_.CloseIndexes();
    std::string path = ResolveDataPath();
    if (table_type_ != ttTQNTX) {
      std::string production = fs::path(table_name_).stem().string() + GetIndexExtension();
      std::string file = FindFileNoCase(path, production);
      if (engine_.FileExists(database_name_, file)) engine_.IndexOpen(file.c_str());
    }
    engine_.SetOrder(0);
    for (const std::string& entry : extra_indexes_) {
      if (rtl::Trim(entry).empty()) continue;
      std::string file = entry;
      if (!fs::path(file).has_parent_path()) file = path + file;
      if (fs::path(file).extension().empty()) {
        file += table_type_ == ttTQNTX ? ".NTX" : table_type_ == ttTQFOX || table_type_ == ttTQNONE ? ".IDX" : ".QTX";
      }
      file = FindFileNoCase(fs::path(file).parent_path().string() + "/", fs::path(file).filename().string());
      if (!engine_.FileExists(database_name_, file)) {
        SoftCheck(true, "Invalid IndexName value : " + entry);
        continue;
      }
      int16_t order = engine_.IndexOpen(file.c_str());
      if (kept == 0) {
        kept = order;
        index_name_ = file;
      }
    }
    // The order in use may have been a file that is gone from the list.
    if (kept > engine_.SysProp(kSysPropOrderCount, 0)) kept = 0;
    engine_.SetOrder(kept);
  }
  RereadIndexDefs();
  MarkCountsStale();
  if (cursor_open_ && Active()) Resync(0);
  else if (work_area_ > 0) Sync();
}

void TZorvanTable::UpdateIndexDefs() {
  if (work_area_ <= 0 || index_defs_.Updated()) return;
  Select();
  engine_->SetStringType(1);
  int32_t n = engine_.SysProp(kSysPropOrderCount, 0);
  index_defs_.Clear();
  if (n > 0) {
    int16_t kept = engine_.IndexOrd();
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
      def.SetSource(fs::path(file).filename().string());
    }
    engine_.SetOrder(kept);
  }
  index_defs_.SetUpdated(true);
}

int16_t TZorvanTable::Seek(const std::string& key) {
  CheckOpen();
  if (index_name_.empty()) RaiseError("This operation requires an active index order");
  DoBeforeMove();
  EmptyCache();
  Select();
  int16_t found = engine_.Seek(key.c_str());
  int32_t recno = engine_.RecNo();
  if (!speed_mode_ && ActiveBuffer() != nullptr) {
    if (found != 0) {
      Info(ActiveBuffer()).flag = db::bfCurrent;
    } else {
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

// ---------------------------------------------------------------- scopes

int16_t TZorvanTable::SetScope(const std::string& low, const std::string& high) {
  CheckOpen();
  EndPendingEdit();
  Select();
  int32_t r = RecNo();
  int16_t result = engine_.SetScope(low.empty() ? nullptr : low.c_str(), high.empty() ? nullptr : high.c_str());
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
  MarkCountsStale();
  if (Active() && !speed_mode_) {
    if (engine_.Eof() != 0 && engine_.Bof() != 0) {
      First();
    } else {
      Resync(0);
    }
  }
  scoped_ = !engine_->GetScope(0).empty();
  return result;
}

void TZorvanTable::SetScopeBegin(const std::string& value) {
  scope_begin_ = value;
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

int32_t TZorvanTable::Query(const std::string& expression) {
  if (work_area_ <= 0) return 0;
  Select();
  if (speed_mode_) return engine_.Query(expression);
  if (!expression.empty() && engine_->EvalTest(expression.c_str()) != 3) RaiseError("Invalid Query Expression");
  DoBeforeMove();
  int32_t result = engine_.Query(expression);
  MarkCountsStale();
  if (Active()) {
    // The current record may have left the visible set: start from the top.
    Select();
    First();
  }
  DoAfterMove();
  return result;
}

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
  engine_->SetQueryBit(recno, set ? -1 : 0);
}

std::string TZorvanTable::DBFilter() {
  return Selected<std::string>({}, [&] { return engine_->DBFilter(); });
}

void TZorvanTable::ApplyFilter(const std::string& text) {
  if (work_area_ <= 0) return;
  Query(Filtered() ? text : std::string());
}

void TZorvanTable::SetFilteredSlot(bool value) {
  db::TDataSet::SetFilteredSlot(value);
  ApplyFilter(Filter());
}

void TZorvanTable::SetFilterText(const std::string& text) {
  db::TDataSet::SetFilterText(text);
  ApplyFilter(text);
}

}  // namespace tableaccess
