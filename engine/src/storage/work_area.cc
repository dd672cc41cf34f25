#include "storage/work_area.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/error.h"
#include "common/progress.h"
#include "common/settings.h"
#include "expr/expression.h"
#include "rtl/codepage.h"
#include "storage/field_codec.h"
#include "rtl/strings.h"
#include "trv_record.h"

namespace trv::storage {

namespace {

// Upper-cases `name` into `buf`; false when it cannot be a field name.
bool UpperName(std::string_view name, char* buf, size_t cap, size_t* len) {
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
  if (name.empty() || name.size() >= cap) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    buf[i] = c >= 'a' && c <= 'z' ? char(c - 32) : c;
  }
  *len = name.size();
  return true;
}

int LockTimeout() { return int(CurrentSettings().lock_timeout); }

}  // namespace

WorkArea::WorkArea(AreaHost& session, int16_t number, std::string alias, std::unique_ptr<Table> table)
    : session_(session), number_(number), alias_(std::move(alias)), table_(std::move(table)) {
  record_.assign(table_->record_size(), ' ');
  translate_ = CurrentSettings().translate;
  turbo_read_ = CurrentSettings().turbo_read;
  table_->set_turbo_read(turbo_read_);
  BuildFieldMap();
  orders_ = index::OrderSet::Create(*this);
  orders_->OpenProduction();
  // The table's open read the header a moment ago: its count stands.
  GoEdge(true, false);
}

WorkArea::~WorkArea() {
  try {
    Close();
  } catch (...) {
    // A destructor cannot report; Close called before it reports the same failure.
  }
}

void WorkArea::Close() {
  if (!table_) return;
  std::exception_ptr error;
  try {
    FlushRecord();
    // Records an exclusive open keeps waiting reach the file before the
    // orders take away the marks of the changes whose keys they hold.
    if (!table_->read_only()) table_->Flush(false);
  } catch (...) {
    error = std::current_exception();
  }
  orders_.reset();
  try {
    table_->Close();
  } catch (...) {
    if (!error) error = std::current_exception();
  }
  table_.reset();
  if (error) std::rethrow_exception(error);
}

void WorkArea::BuildFieldMap() {
  field_map_.clear();
  upper_names_.clear();
  const auto& all = table_->fields();
  visible_fields_ = int(all.size());
  null_flags_ = -1;
  for (size_t i = 0; i < all.size(); ++i)
    if (all[i].type == fields::kNullFlagsType) null_flags_ = int(i);
  if (null_flags_ >= 0 && null_flags_ == visible_fields_ - 1) --visible_fields_;
  for (int i = 0; i < FieldCount(); ++i) {
    std::string key = field(i).name;
    for (auto& c : key) c = char(std::toupper((unsigned char)c));
    upper_names_.push_back(std::move(key));
  }
  for (int i = 0; i < FieldCount(); ++i) field_map_.emplace(upper_names_[size_t(i)], i);
}

void WorkArea::SetTurboRead(bool on) {
  turbo_read_ = on;
  table_->set_turbo_read(on);
}

void WorkArea::ToTable(std::string* text) const {
  if (translate_) rtl::AnsiToOemBuff(text->data(), text->data(), text->size());
}

void WorkArea::ToTable(char* text, size_t size) const {
  if (translate_) rtl::AnsiToOemBuff(text, text, size);
}

void WorkArea::FromTable(std::string* text) const {
  if (translate_) rtl::OemToAnsiBuff(text->data(), text->data(), text->size());
}

// ---- navigation -----------------------------------------------------------

void WorkArea::BlankRecord(char* out) const {
  std::memset(out, ' ', table_->record_size());
  for (const auto& f : table_->fields())
    if (f.width == 4 && (f.type == 'I' || f.type == '+' || f.IsMemo()))  // binary integers and memo blocks
      std::memset(out + f.offset, 0, f.width);
    else if (f.type == 'Y' || f.type == 'T' || f.type == '@' || f.type == 'O' || (f.type == 'B' && f.width == 8) || f.type == '0')
      std::memset(out + f.offset, 0, f.width);
}

void WorkArea::Load(uint32_t recno) {
  if (recno < 1 || recno > table_->record_count())
    throw EngineError(kErrRecordOutOfRange, "Record number out of range", std::to_string(recno));
  unread_ = recno;
  recno_ = recno;
  eof_ = false;
  eof_cleared_ = false;
}

void WorkArea::ReadPending() const {
  table_->ReadRecord(unread_, record_.data());
  unread_ = 0;
}

void WorkArea::LoadFresh(uint32_t recno) {
  unread_ = 0;
  table_->ReadRecordFresh(recno, record_.data());
  recno_ = recno;
  eof_ = false;
  eof_cleared_ = false;
}

void WorkArea::GoEnd() {
  recno_ = table_->record_count() + 1;
  unread_ = 0;
  BlankRecord(record_.data());
  eof_ = true;
  eof_cleared_ = false;
}

void WorkArea::StopAtTop() {
  uint32_t r = 0;
  if (orders_->active() > 0) r = orders_->First();
  else if (NextNatural(1, true)) r = recno_;
  if (r) {
    Load(r);
  } else {
    GoEnd();
    eof_cleared_ = true;
  }
  bof_ = true;
}

bool WorkArea::StepFromOutside(bool forward) {
  if (eof_) return false;
  return StepFromPlacement(orders_->Placement(recno_), forward);
}

bool WorkArea::StepFromPlacement(int placement, bool forward) {
  if (placement == index::kShown) return false;
  if (table_->driver() == 1) {
    // Clipper's NTX driver: from a record its order does not hold a step
    // forward ends at the end, a step back at the top.
    if (forward) GoEnd();
    else StopAtTop();
    return true;
  }
  // The FoxPro driver steps from where the record's key stands.  A step back
  // goes to the top instead from a record outside the scope unless the entry
  // before it lies within, and from a record without an entry when nothing
  // the order shows stands after it.
  if (forward || placement == index::kOutsideScopeAfterIt) return false;
  if (placement == index::kNoEntry && orders_->Next(recno_) != 0) return false;
  StopAtTop();
  return true;
}

bool WorkArea::VisibleLoaded() {
  if (CurrentSettings().deleted && fields::IsDeleted(Record())) return false;
  return orders_->PassesFilter(recno_);
}

bool WorkArea::NextNatural(uint32_t from, bool forward) {
  uint32_t n = table_->record_count();
  if (forward) {
    for (uint32_t r = from; r >= 1 && r <= n; ++r) {
      // Records the query leaves out are passed over without loading them.
      r = orders_->NextQueryRecord(r);
      if (r == 0 || r > n) break;
      Load(r);
      if (VisibleLoaded()) return true;
    }
  } else {
    for (uint32_t r = std::min(from, n); r >= 1; --r) {
      Load(r);
      if (VisibleLoaded()) return true;
    }
  }
  return false;
}

uint32_t WorkArea::RefreshRecCount() { return table_->RefreshRecordCount(); }

void WorkArea::GoTop() { GoEdge(true); }

void WorkArea::GoBottom() { GoEdge(false); }

void WorkArea::EndFailedMove(bool backward) {
  // The record being moved off was written before the move began (FlushRecord):
  // nothing waits in the buffer GoEnd blanks.
  if (dirty_ || appended_) return;
  GoEnd();
  bof_ = backward;
  found_ = false;
}

void WorkArea::GoEdge(bool top, bool refresh) {
  FlushRecord();
  Moving(!top, [&] {
    if (refresh) RefreshRecCount();
    bof_ = false;
    found_ = false;
    uint32_t r = 0;
    if (orders_->active() > 0) {
      r = top ? orders_->First() : orders_->Last();
      if (r) Load(r);
    } else if (NextNatural(top ? 1 : table_->record_count(), top)) {
      r = recno_;
    }
    if (r == 0) {
      GoEnd();
      bof_ = true;
    }
  });
}

void WorkArea::Skip(int64_t count) {
  FlushRecord();
  try {
    // The usual step of a walk forward through the active order, answered by
    // the order at once when nothing it would look at again can have changed.
    if (uint32_t r = 0; count == 1 && !eof_ && orders_->StepForward(recno_, &r)) {
      found_ = false;
      bof_ = false;
      eof_cleared_ = false;
      if (r) Load(r);
      else GoEnd();
      return;
    }
    SkipFlushed(count);
  } catch (...) {
    EndFailedMove(count < 0);
    throw;
  }
}

inline void WorkArea::SkipFlushed(int64_t count) {
  found_ = false;
  if (count == 0) {
    if (!eof_) Load(recno_);
    return;
  }
  bof_ = false;
  eof_cleared_ = false;
  bool ordered = orders_->active() > 0;
  if (ordered && count > 0 && !eof_) {
    // The record's placement and the first step in one call.
    int placement = index::kShown;
    uint32_t r = orders_->NextIfShown(recno_, &placement);
    if (placement != index::kShown) {
      if (StepFromPlacement(placement, true)) return;
      r = orders_->Next(recno_);
    }
    if (r) Load(r);
    else GoEnd();
    --count;
  } else if (ordered && StepFromOutside(count > 0)) {
    return;
  }
  if (count > 0) {
    for (int64_t i = 0; i < count && !eof_; ++i) {
      if (ordered) {
        uint32_t r = orders_->Next(recno_);
        if (r) Load(r);
        else GoEnd();
      } else if (!NextNatural(recno_ + 1, true)) {
        GoEnd();
      }
    }
    return;
  }
  for (int64_t i = 0; i < -count; ++i) {
    uint32_t r = 0;
    if (eof_) {
      if (ordered) r = orders_->Last();
      else if (NextNatural(table_->record_count(), false)) r = recno_;
      if (r == 0) {
        // Nothing to show: BOF on the phantom record.
        StopAtTop();
        return;
      }
      if (ordered) Load(r);
      continue;
    }
    uint32_t here = recno_;
    if (ordered) {
      r = orders_->Prev(here);
      if (r) Load(r);
    } else if (here > 1 && NextNatural(here - 1, false)) {
      r = recno_;
    }
    if (r == 0) {
      // Before the first record: stay on the first visible one.
      StopAtTop();
      return;
    }
  }
}

void WorkArea::SkipUnique(bool forward) {
  if (orders_->active() == 0) return Skip(forward ? 1 : -1);
  FlushRecord();
  found_ = false;
  bof_ = false;
  eof_cleared_ = false;
  if (eof_) {
    if (!forward) Skip(-1);
    return;
  }
  if (StepFromOutside(forward)) return;
  uint32_t r = orders_->NextKey(recno_, forward);
  if (r) Load(r);
  else if (forward) GoEnd();
  else StopAtTop();
}

void WorkArea::SeekResult(uint32_t recno, bool found) {
  SetPosition(recno);
  found_ = found;
  // Clipper: a seek that finds nothing in an empty table leaves BOF and EOF.
  if (recno == 0 && table_->record_count() == 0) bof_ = true;
}

void WorkArea::Go(int64_t recno) {
  FlushRecord();
  bof_ = false;
  found_ = false;
  if (recno > int64_t(table_->record_count())) RefreshRecCount();
  if (recno >= 1 && recno <= int64_t(table_->record_count())) {
    Load(uint32_t(recno));
  } else {
    // GO 0 and GO past the last record: the phantom record, BOF and EOF both.
    GoEnd();
    bof_ = true;
  }
}

void WorkArea::SetPosition(uint32_t recno) {
  FlushRecord();
  bof_ = false;
  if (recno >= 1 && recno <= table_->record_count()) Load(recno);
  else GoEnd();
}

void WorkArea::Restore(const Place& place) {
  if (recno_ != place.recno || eof_ != place.eof) SetPosition(place.eof ? 0 : place.recno);
  bof_ = place.bof;
}

uint32_t WorkArea::Count() {
  RefreshRecCount();
  bool scoped = orders_->active() > 0 && (!orders_->ScopeLow().empty() || !orders_->ScopeHigh().empty());
  if (!scoped && !CurrentSettings().deleted && !orders_->HasQuery() && orders_->FilterText().empty()) return RecCount();
  FlushRecord();
  uint32_t saved = recno_;
  bool saved_eof = eof_, saved_bof = bof_;
  uint32_t n = 0;
  if (scoped) {
    for (uint32_t r = orders_->First(); r != 0; r = orders_->Next(r)) ++n;
  } else {
    for (uint32_t r = 1; r <= RecCount(); ++r) {
      Load(r);
      if (VisibleLoaded()) ++n;
    }
  }
  if (saved_eof) GoEnd();
  else Load(saved);
  bof_ = saved_bof;
  return n;
}

bool WorkArea::Locate(const std::string& condition, bool from_top) {
  auto expr = expr::Expression::Compile(condition, *this);
  if (expr->type() != ValueType::kLogical)
    throw EngineError(kErrExprType, "Expression must be logical", condition);
  if (from_top) GoTop();
  else Skip(1);
  while (!eof_) {
    if (expr->EvaluateLogical()) {
      found_ = true;
      return true;
    }
    Skip(1);
  }
  found_ = false;
  return false;
}

// ---- fields ---------------------------------------------------------------

int WorkArea::FindField(std::string_view name) const {
  size_t arrow = name.find("->");
  if (arrow != std::string_view::npos) {
    if (!rtl::SameText(name.substr(0, arrow), alias_)) return -1;
    name.remove_prefix(arrow + 2);
  }
  char buf[64];
  size_t len;
  if (!UpperName(name, buf, sizeof buf, &len)) return -1;
  std::string_view key(buf, len);
  if (upper_names_.size() <= 24) {  // a short scan beats hashing for the usual tables
    for (size_t i = 0; i < upper_names_.size(); ++i) {
      const std::string& n = upper_names_[i];
      if (n.size() != len || n[0] != buf[0]) continue;
      size_t k = 1;
      while (k < len && n[k] == buf[k]) ++k;
      if (k == len) return int(i);
    }
    return ShortNameField(key);
  }
  auto it = field_map_.find(key);
  return it == field_map_.end() ? ShortNameField(key) : it->second;
}

int WorkArea::ShortNameField(std::string_view upper_name) const {
  // The header's own names of fields that a database container names
  // otherwise still name them (indexes and expressions made with them).
  for (int i = 0; i < FieldCount(); ++i) {
    const std::string& s = field(i).short_name;
    if (!s.empty() && rtl::SameText(s, upper_name)) return i;
  }
  return -1;
}

int WorkArea::FieldOrThrow(std::string_view name) const {
  int i = FindField(name);
  if (i < 0) throw EngineError(kErrFieldNotFound, "Field not found", std::string(name));
  return i;
}

bool WorkArea::IsNull(int index) const {
  const FieldDef& f = field(index);
  if (f.null_bit < 0 || null_flags_ < 0 || eof_) return false;
  const FieldDef& n = field(null_flags_);
  return fields::FlagBit(Record() + n.offset, n.width, f.null_bit);
}

// Sets or clears a bit of the current record's null flags.
void WorkArea::PutNullFlag(int bit, bool on) {
  if (bit < 0 || null_flags_ < 0) return;
  const FieldDef& n = field(null_flags_);
  fields::PutFlagBit(MutableRecord() + n.offset, n.width, bit, on);
}

void WorkArea::GetText(int index, std::string* out) const {
  const FieldDef& f = field(index);
  if (f.IsMemo()) {
    const_cast<WorkArea*>(this)->GetMemo(index, out);
    return;
  }
  if (f.length_bit >= 0 && null_flags_ >= 0) {
    const FieldDef& n = field(null_flags_);
    const bool short_value = fields::FlagBit(Record() + n.offset, n.width, f.length_bit);
    const std::string_view bytes(Record() + f.offset, f.width);
    if (!fields::VarCountFits(bytes, short_value))
      throw EngineError(kErrCorruptMemo, "Corrupt record: a length past the end of field " + f.name,
                        "record " + std::to_string(recno_) + ": " + std::to_string(uint8_t(bytes.back())) +
                            " bytes in a " + std::to_string(f.width) + "-byte field");
    out->assign(fields::VarBytes(bytes, short_value));
    if (f.type == 'V') FromTable(out);
    return;
  }
  DecodeText(f, Record() + f.offset, out);
  if (f.type == 'C') FromTable(out);
}

double WorkArea::GetNumber(int index) const {
  const FieldDef& f = field(index);
  return DecodeNumber(f, Record() + f.offset);
}

int32_t WorkArea::GetJulian(int index) const {
  const FieldDef& f = field(index);
  return DecodeJulian(f, Record() + f.offset);
}

bool WorkArea::GetLogical(int index) const {
  const FieldDef& f = field(index);
  return DecodeLogical(f, Record() + f.offset);
}

void WorkArea::GetMemo(int index, std::string* out, bool translate) {
  const FieldDef& f = field(index);
  if (!f.IsMemo()) {
    GetText(index, out);
    return;
  }
  if (eof_) {
    out->clear();
    return;
  }
  table_->ReadMemo(f, Record() + f.offset, out);
  if (f.type == 'M' && translate) FromTable(out);
}

uint64_t WorkArea::MemoLength(int index) {
  const FieldDef& f = field(index);
  if (!f.IsMemo()) return f.width;
  if (eof_) return 0;
  return table_->MemoLength(f, Record() + f.offset);
}

bool WorkArea::IsEmpty(int index) {
  const FieldDef& f = field(index);
  const char* p = Record() + f.offset;
  const fields::FieldType* kind = fields::FieldTypeOf(f.type, f.width);
  switch (kind != nullptr ? kind->storage : fields::Storage::kText) {
    case fields::Storage::kMemoRef: return MemoLength(index) == 0;
    case fields::Storage::kNumberText: case fields::Storage::kInt32:
    case fields::Storage::kCurrency: case fields::Storage::kDouble: return DecodeNumber(f, p) == 0;
    case fields::Storage::kDateText: case fields::Storage::kDateTime: return DecodeJulian(f, p) == 0;
    case fields::Storage::kLogical: return !DecodeLogical(f, p);
    default: return fields::AllBlank(p, f.width);  // C, and V Q (a short value's length byte is 0)
  }
}

void WorkArea::ReadMemo(const FieldBinding& binding, std::string* out) {
  const FieldDef& f = field(binding.field_index);
  if (!f.IsMemo() || eof_) {
    out->clear();
    return;
  }
  table_->ReadMemo(f, Record() + f.offset, out);
}

FieldBinding WorkArea::Binding(int index) {
  const FieldDef& f = field(index);
  FieldBinding b;
  b.source = this;
  b.field_index = int16_t(index);
  b.type = f.type;
  b.offset = f.offset;
  b.width = f.width;
  b.decimals = f.decimals;
  if (f.length_bit >= 0 && null_flags_ >= 0) {
    const FieldDef& n = field(null_flags_);
    b.length_bit = f.length_bit;
    b.flags_offset = n.offset;
    b.flags_width = n.width;
  }
  return b;
}

bool WorkArea::ResolveField(std::string_view alias, std::string_view name, FieldBinding* out) {
  WorkArea* area = this;
  if (!alias.empty() && !rtl::SameText(alias, alias_)) {
    area = session_.FindByAlias(alias);
    if (!area) return false;
  }
  int i = area->FindField(name);
  if (i < 0) return false;
  *out = area->Binding(i);
  return true;
}

std::string WorkArea::OrderKey(int order) {
  if (order == 0) order = orders_->active();
  if (order < 1 || order > orders_->count()) return {};
  return orders_->info(order).key;
}

std::string WorkArea::TagKeyValue(std::string_view tag) {
  // A key that asks for QKEYVAL of its own tag would never end.
  if (key_value_depth_ > 3) return {};
  int order = orders_->FindTag(std::string(tag));
  if (order == 0) return {};
  ++key_value_depth_;
  struct Leave {
    int& depth;
    ~Leave() { --depth; }
  } leave{key_value_depth_};
  return orders_->KeyText(order);
}

// ---- changes --------------------------------------------------------------

void WorkArea::CheckWritable() const { table_->CheckWritable(); }

void WorkArea::BeginChange() {
  if (eof_) throw EngineError(kErrRecordOutOfRange, "No current record (end of table)", table_->path().string());
  CheckWritable();
  if (dirty_) return;
  if (table_->mode() == OpenMode::kShared && !table_->HoldsRecordLock(recno_) && !table_->HoldsFileLock()) {
    if (!table_->LockRecord(recno_, LockTimeout()))
      throw EngineError(kErrLockFailed, "Record is locked by another user",
                        table_->path().string() + ": record " + std::to_string(recno_));
    implicit_lock_ = true;
    LoadFresh(recno_);  // change what is on disk now, not what was read earlier
  }
  if (!appended_) orders_->BeforeWrite(recno_);
  dirty_ = true;
}

void WorkArea::FlushRecord() {
  if (!dirty_) return;
  bool appended = appended_;
  dirty_ = false;
  appended_ = false;
  try {
    // The orders the record's keys change are marked before it is written.
    orders_->BeforeRecordWrite(appended, appended);
    table_->WriteRecord(recno_, Record());
  } catch (...) {
    orders_->StopChange();
    if (implicit_lock_) table_->UnlockRecord(recno_);
    implicit_lock_ = false;
    throw;
  }
  if (implicit_lock_) {
    table_->UnlockRecord(recno_);
    implicit_lock_ = false;
  }
  if (appended) orders_->AfterAppend(recno_);
  else orders_->AfterWrite(recno_);
  orders_->EndChange();
}

void WorkArea::EndCall() {
  if (table_->commit_level() != CommitLevel::kFull) return;
  FlushRecord();
  table_->Flush(true);
  orders_->Flush(true);
}

void WorkArea::AppendBlank() {
  CheckWritable();
  FlushRecord();
  unread_ = 0;
  BlankRecord(record_.data());
  try {
    table_->TakeAutoIncrement(record_.data());
  } catch (...) {
    // Nothing was appended: the current record reads as it was.
    if (recno_ >= 1 && recno_ <= table_->record_count()) Load(recno_);
    else GoEnd();
    throw;
  }
  orders_->BeforeRecordWrite(true, false);
  uint32_t r = AppendToTable();
  recno_ = r;
  eof_ = bof_ = eof_cleared_ = false;
  found_ = false;
  appended_ = true;
  dirty_ = true;
  // A shared append locked the new record; the caller keeps that lock, as
  // after tq_Rlock, until tq_Unlock.
  implicit_lock_ = false;
  KeysOfSharedAppend();
  EndCall();
}

// A shared append wrote the record at once: its keys follow at once too, so
// that a writer stopped before the values that follow (tq_Replace, then the
// commit) leaves every order whole, with the new record's first keys.  The
// values then change the record as any change does.  An exclusive open's
// record waits in memory with its keys until it is written.
void WorkArea::KeysOfSharedAppend() {
  if (table_->mode() != OpenMode::kShared) return;
  orders_->AfterAppend(recno_);
  orders_->EndChange();
  appended_ = dirty_ = false;
  if (implicit_lock_) {
    table_->UnlockRecord(recno_);
    implicit_lock_ = false;
  }
}

uint32_t WorkArea::AppendToTable() {
  try {
    return table_->AppendRecord(record_.data());
  } catch (...) {
    // Nothing was appended (a refused lock, a full disk): the orders' change
    // ends here (its marks go), or the next change would find it unfinished.
    orders_->EndChange();
    throw;
  }
}

void WorkArea::AppendBlanks(uint32_t count) {
  CheckWritable();
  table_->CheckRoomFor(count);
  for (uint32_t i = 0; i < count; ++i) {
    // Only the last of the new records stays locked.
    if (i > 0 && table_->mode() == OpenMode::kShared && !table_->HoldsFileLock()) {
      FlushRecord();
      table_->UnlockRecord(recno_);
    }
    AppendBlank();
  }
}

void WorkArea::AppendStored(const char* record) {
  CheckWritable();
  FlushRecord();
  unread_ = 0;
  std::memcpy(record_.data(), record, record_.size());
  if (!fields::IsDeleted(record_.data())) record_[0] = fields::kLiveMark;
  orders_->BeforeRecordWrite(true, false);
  uint32_t r = AppendToTable();
  recno_ = r;
  eof_ = bof_ = eof_cleared_ = false;
  found_ = false;
  appended_ = true;
  dirty_ = true;
  // Records appended from another file keep the new record's lock only until written.
  implicit_lock_ = table_->mode() == OpenMode::kShared && !table_->HoldsFileLock() && table_->HoldsRecordLock(r);
  KeysOfSharedAppend();
  EndCall();
}

void WorkArea::AppendRaw(const char* record) {
  AppendBlank();
  PutRecord(record);
}

namespace {

// The bytes of a file for a memo: no more than a memo holds is read, so that a
// file with more (a device or a pipe that never ends) is refused
// (kErrValueOutOfBounds) before it fills the memory.  The buffer grows by
// realloc, which moves large blocks without copying them.
class FileBytes {
 public:
  FileBytes(const char* name, uint64_t limit) {
    int fd = ::open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ENOENT) throw EngineError(kErrFileNotFound, "File not found", name);
      throw EngineError(kErrOpenFailed, "Unable to open the file", name);
    }
    struct Close {
      int fd;
      ~Close() { ::close(fd); }
    } close_fd{fd};
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) > limit)
      throw EngineError(kErrValueOutOfBounds, "Memo too long", name);
    // A device declares no length and may never end (/dev/zero): refused
    // before anything is read.  Pipes are read up to the limit.
    if (::fstat(fd, &st) == 0 && (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)))
      throw EngineError(kErrValueOutOfBounds, "A device is no memo: its length is not known", name);
    for (;;) {
      if (size_ == capacity_) Grow();
      ssize_t n = ::read(fd, data_ + size_, capacity_ - size_);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw EngineError(kErrReadFailed, "Unable to read the file", name);
      if (n == 0) break;
      size_ += size_t(n);
      if (size_ > limit) throw EngineError(kErrValueOutOfBounds, "Memo too long", name);
    }
  }
  ~FileBytes() { std::free(data_); }
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;
  std::string_view view() const { return std::string_view(data_, size_); }

 private:
  void Grow() {
    size_t capacity = capacity_ == 0 ? 65536 : capacity_ * 2;
    auto* grown = static_cast<char*>(std::realloc(data_, capacity));
    if (!grown) throw EngineError(kErrOutOfMemory, "Out of memory");
    data_ = grown;
    capacity_ = capacity;
  }
  char* data_ = nullptr;
  size_t size_ = 0, capacity_ = 0;
};

}  // namespace

void WorkArea::Replace(int index, int code, const void* data) {
  if (!data) throw EngineError(kErrBadArgument, "Missing data for Replace", field(index).name);
  switch (code) {
    case 1: case 2: ReplaceNumber(index, double(*static_cast<const int32_t*>(data))); break;
    case 8: ReplaceNumber(index, *static_cast<const double*>(data)); break;
    case 32: ReplaceJulian(index, *static_cast<const int32_t*>(data)); break;
    case 128: ReplaceLogical(index, *static_cast<const uint8_t*>(data) != 0); break;
    case 1024: case 1025: case 1056: case 3072: {
      const char* text = static_cast<const char*>(data);
      if (field(index).IsMemo()) ReplaceMemo(index, text);
      else ReplaceText(index, text);
      break;
    }
    case 8192: {
      const char* name = static_cast<const char*>(data);
      if (!field(index).IsMemo()) throw EngineError(kErrTypeMismatch, "Data type mismatch", field(index).name);
      if (!table_->has_memo_file()) throw EngineError(kErrMemoMissing, "Memo file missing", table_->path().string());
      FileBytes bytes(name, table_->memo()->MaxLength());
      ReplaceMemo(index, bytes.view(), false);  // a file's bytes go in as they are
      break;
    }
    default:
      throw EngineError(kErrBadArgument, "Unknown data type code", std::to_string(code));
  }
}

void WorkArea::ReplaceText(int index, std::string_view text) {
  const FieldDef& f = field(index);
  if (f.IsMemo()) {
    ReplaceMemo(index, text);
    return;
  }
  if (fields::IsVarLengthType(f.type)) {
    // V and Q: the bytes, and whether they are fewer than the field holds.
    std::string_view value = text;
    if (f.type == 'V' && translate_) {
      scratch_.assign(text);
      ToTable(&scratch_);
      value = scratch_;
    }
    char* p = FieldBuffer(f);
    const bool short_value = fields::PutVarBytes(p, f.width, value, f.type == 'V' ? ' ' : '\0');
    BeginChange();
    std::memcpy(MutableRecord() + f.offset, p, f.width);
    PutNullFlag(f.length_bit, short_value);
    PutNullFlag(f.null_bit, false);
    EndCall();
    return;
  }
  if (f.type == 'C' && translate_) {
    scratch_.assign(text);
    ToTable(&scratch_);
    EncodeText(f, scratch_, FieldBuffer(f));
  } else {
    EncodeText(f, text, FieldBuffer(f));
  }
  StoreField(f);
}

char* WorkArea::FieldBuffer(const FieldDef& f) {
  field_scratch_.resize(std::max<size_t>(f.width, 8));
  return field_scratch_.data();
}

void WorkArea::StoreField(const FieldDef& f) {
  // The table gives an autoincrement field its values; FoxPro refuses writes to it too.
  if (fields::IsAutoIncrement(f.type, f.flags))
    throw EngineError(kErrReadOnly, "Field " + f.name + " is an autoincrement field: the table numbers it", f.name);
  BeginChange();
  std::memcpy(MutableRecord() + f.offset, field_scratch_.data(), f.width);
  PutNullFlag(f.null_bit, false);  // a value written: the field holds one
  EndCall();
}

const FieldDef& WorkArea::ScalarField(int index) const {
  const FieldDef& f = field(index);
  if (f.IsMemo()) throw EngineError(kErrTypeMismatch, "Data type mismatch", f.name);
  return f;
}

void WorkArea::ReplaceNumber(int index, double value) {
  const FieldDef& f = ScalarField(index);
  EncodeNumber(f, value, FieldBuffer(f));
  StoreField(f);
}

void WorkArea::ReplaceJulian(int index, int32_t julian) {
  const FieldDef& f = ScalarField(index);
  EncodeJulian(f, julian, FieldBuffer(f));
  StoreField(f);
}

void WorkArea::ReplaceLogical(int index, bool value) {
  const FieldDef& f = ScalarField(index);
  EncodeLogical(f, value, FieldBuffer(f));
  StoreField(f);
}

void WorkArea::ReplaceMemo(int index, std::string_view data, bool translate) {
  const FieldDef& f = field(index);
  if (!f.IsMemo()) {
    ReplaceText(index, data);
    return;
  }
  BeginChange();
  ++memo_writes_;
  char ref[16];  // memo references are 4 or 10 bytes (checked when the header was read)
  std::memcpy(ref, Record() + f.offset, f.width);
  if (f.type == 'M' && translate_ && translate) {
    std::string text(data);
    ToTable(&text);
    table_->WriteMemo(f, ref, text);
  } else {
    table_->WriteMemo(f, ref, data);
  }
  std::memcpy(MutableRecord() + f.offset, ref, f.width);
  PutNullFlag(f.null_bit, false);
  EndCall();
}

void WorkArea::PutRecord(const char* record) {
  if (!record) throw EngineError(kErrBadArgument, "Missing record buffer");
  scratch_.assign(record, table_->record_size());
  if (!fields::IsDeleted(scratch_.data())) scratch_[0] = fields::kLiveMark;
  if (translate_)
    for (const auto& f : table_->fields())
      if (f.type == 'C') rtl::AnsiToOemBuff(scratch_.data() + f.offset, scratch_.data() + f.offset, f.width);
  BeginChange();
  ++memo_writes_;
  unread_ = 0;
  record_ = scratch_;
  EndCall();
}

void WorkArea::GetRecord(char* out) const {
  std::memcpy(out, Record(), record_.size());
  if (translate_)
    for (const auto& f : table_->fields())
      if (f.type == 'C') rtl::OemToAnsiBuff(out + f.offset, out + f.offset, f.width);
}

void WorkArea::GetRecords(const uint32_t* recnos, size_t count, char* out) {
  FlushRecord();
  table_->ReadRecordList(recnos, count, out);
  if (!translate_) return;
  const size_t size = table_->record_size();
  for (size_t i = 0; i < count; ++i)
    for (const auto& f : table_->fields())
      if (f.type == 'C') rtl::OemToAnsiBuff(out + i * size + f.offset, out + i * size + f.offset, f.width);
}

size_t WorkArea::ReadOnward(size_t count, char* out, int32_t* recnos) {
  const size_t size = table_->record_size();
  size_t n = 0;
  if (orders_->active() > 0 || orders_->HasQuery() || !orders_->FilterText().empty()) {
    for (; n < count && !Eof(); ++n) {
      GetRecord(out + n * size);
      recnos[n] = int32_t(RecNo());
      Skip(1);
    }
    return n;
  }
  // Natural order: each run of records is read in one call and the records
  // SET DELETED hides are dropped from it; the current record is given
  // whatever it shows, as a step onto it left it.
  FlushRecord();
  bool current = true;
  while (n < count && !Eof()) {
    const uint32_t first = recno_;
    if (first < 1 || first > table_->record_count()) {
      GoEnd();
      break;
    }
    const uint32_t run = uint32_t(std::min<size_t>(count - n, size_t(table_->record_count() - first + 1)));
    char* at = out + n * size;
    table_->ReadRecords(first, run, at);
    const bool hide_deleted = CurrentSettings().deleted;
    for (uint32_t i = 0; i < run; ++i) {
      const char* record = at + size_t(i) * size;
      if (!current && hide_deleted && fields::IsDeleted(record)) continue;
      current = false;
      char* to = out + n * size;
      if (to != record) std::memmove(to, record, size);
      if (translate_)
        for (const auto& f : table_->fields())
          if (f.type == 'C') rtl::OemToAnsiBuff(to + f.offset, to + f.offset, f.width);
      recnos[n++] = int32_t(first + i);
    }
    found_ = false;
    bof_ = false;
    eof_cleared_ = false;
    if (!NextNatural(first + run, true)) GoEnd();
  }
  return n;
}

bool WorkArea::TakeScanSnapshot(ScanSnapshot* out) {
  if (orders_->active() > 0 || orders_->HasQuery() || !orders_->FilterText().empty() || translate_) return false;
  FlushRecord();
  // The count a scan from the top sees (GoTop reads it again in shared opens).
  RefreshRecCount();
  if (!table_->PrepareFileReaders()) return false;
  out->records = table_->record_count();
  out->first_offset = table_->first_record_offset();
  out->record_size = table_->record_size();
  out->file = table_->file_descriptor();
  out->hide_deleted = CurrentSettings().deleted;
  return true;
}

bool ReadScanRecords(const WorkArea::ScanSnapshot& snapshot, uint32_t first, uint32_t count, char* out) noexcept {
  if (count == 0) return true;
  if (first < 1 || uint64_t(first) - 1 + count > snapshot.records || snapshot.file < 0) return false;
  const size_t bytes = size_t(count) * snapshot.record_size;
  const uint64_t offset = snapshot.first_offset + uint64_t(first - 1) * snapshot.record_size;
  return File::ReadAt(snapshot.file, offset, out, bytes) == int64_t(bytes);
}

void WorkArea::Delete() {
  if (eof_) return;
  BeginChange();
  MutableRecord()[0] = fields::kDeletedMark;
  EndCall();
}

void WorkArea::Recall() {
  if (eof_) return;
  BeginChange();
  MutableRecord()[0] = fields::kLiveMark;
  EndCall();
}

void WorkArea::Commit() {
  FlushRecord();
  if (table_->read_only()) return;
  bool sync = table_->commit_level() == CommitLevel::kFull;
  table_->Flush(sync);
  orders_->Flush(sync);
}

// ---- locks ----------------------------------------------------------------

bool WorkArea::Rlock(uint32_t recno) {
  if (recno == 0) recno = recno_;
  if (recno < 1 || recno > RefreshRecCount()) return false;
  if (table_->read_only()) throw EngineError(kErrReadOnly, "Table is opened read-only", table_->path().string());
  if (implicit_lock_ && recno == recno_) {
    implicit_lock_ = false;  // the caller keeps it now
    return true;
  }
  if (!table_->LockRecord(recno, LockTimeout())) return false;
  if (recno == recno_ && !dirty_ && !eof_) LoadFresh(recno_);
  return true;
}

bool WorkArea::Flock() {
  if (table_->read_only()) throw EngineError(kErrReadOnly, "Table is opened read-only", table_->path().string());
  FlushRecord();
  if (!table_->LockFile(LockTimeout())) return false;
  RefreshRecCount();
  table_->InvalidateCache();
  if (!eof_) LoadFresh(recno_);
  // The record is read again as GO reads it: on the phantom record BOF and EOF both.
  else GoEnd(), bof_ = true;
  return true;
}

void WorkArea::Unlock(uint32_t recno) {
  FlushRecord();
  if (recno == 0) {
    table_->UnlockAll();
    implicit_lock_ = false;
    return;
  }
  table_->UnlockRecord(recno);
}

bool WorkArea::Locked(uint32_t recno) const {
  if (table_->exclusive()) return true;
  if (recno == 0) return table_->HoldsFileLock();
  return table_->HoldsFileLock() || table_->HoldsRecordLock(recno);
}

// ---- whole table ------------------------------------------------------------

void WorkArea::Zap() {
  if (!table_->exclusive())
    throw EngineError(kErrExclusiveRequired, "Table must be opened in Exclusive mode to perform this operation",
                      table_->path().string());
  CheckWritable();
  dirty_ = appended_ = false;
  orders_->BeginChange();
  table_->Zap();
  orders_->AfterZap();
  GoTop();
}

void WorkArea::ReopenTable() {
  OpenOptions options;
  options.mode = table_->mode();
  options.driver = table_->driver();
  options.commit = table_->commit_level();
  options.lock_style = table_->lock_setting();
  std::filesystem::path path = table_->path();
  std::string password = table_->pending_password();
  auto cipher = table_->cipher();
  dirty_ = appended_ = implicit_lock_ = false;
  session_.DropCache();
  table_->Close();
  table_.reset();
  try {
    table_ = Table::Open(path, options);
  } catch (const EngineError&) {
    // Another program opened the new file in the moment it took its place:
    // stay usable with a shared open and report.
    options.mode = OpenMode::kShared;
    table_ = Table::Open(path, options);
    table_->set_turbo_read(turbo_read_);
    record_.assign(table_->record_size(), ' ');
    BuildFieldMap();
    throw EngineError(kErrLockFailed, "The table was reopened shared: another user opened it", path.string());
  }
  table_->set_turbo_read(turbo_read_);
  if (!password.empty() && !table_->UseCipher(cipher, password)) table_->SetPassword(password);
  record_.assign(table_->record_size(), ' ');
  BuildFieldMap();
}

void WorkArea::SetPassword(const std::string& password) {
  FlushRecord();
  std::exception_ptr failure;
  try {
    table_->SetPassword(password);
  } catch (...) {
    failure = std::current_exception();
  }
  // The record buffer holds the record as the old key read it; a wrong
  // password locked the table again, so it is read again either way.
  if (!eof_) Load(recno_);
  if (failure) std::rethrow_exception(failure);
}

// ---- index::TableContext ------------------------------------------------------

void WorkArea::LoadRecord(uint32_t recno) {
  FlushRecord();
  Load(recno);
}

bool WorkArea::HoldRecord(uint32_t recno, bool* taken) {
  *taken = false;
  if (table_->read_only()) return false;
  if (table_->exclusive() || table_->HoldsFileLock() || table_->HoldsRecordLock(recno)) return true;
  if (!table_->LockRecord(recno, 0)) return false;
  *taken = true;
  return true;
}

void WorkArea::ReleaseRecord(uint32_t recno) { table_->UnlockRecord(recno); }

void WorkArea::ReadRecord(uint32_t recno, std::string* buffer) {
  buffer->resize(table_->record_size());
  table_->ReadRecord(recno, buffer->data());
}

void WorkArea::ReadRecords(uint32_t first, uint32_t count, std::string* buffer) {
  FlushRecord();
  // Every byte is written by the read: grow without filling when the size changes.
  const size_t size = size_t(count) * table_->record_size();
  if (buffer->size() != size) buffer->resize(size);
  table_->ReadRecords(first, count, buffer->data());
}

void WorkArea::ShowRecord(uint32_t recno, const char* record) {
  FlushRecord();
  if (recno < 1 || recno > table_->record_count())
    throw EngineError(kErrRecordOutOfRange, "Record number out of range", std::to_string(recno));
  std::memcpy(record_.data(), record, record_.size());
  unread_ = 0;
  recno_ = recno;
  eof_ = false;
  eof_cleared_ = false;
}

// Plain tables read with positioned reads of the file and no shared buffer;
// decrypting goes through the table's scratch buffer.
bool WorkArea::ConcurrentReads() const { return !table_->encrypted(); }

bool WorkArea::Visible(uint32_t recno) {
  FlushRecord();
  if (recno < 1 || recno > table_->record_count()) return false;
  Load(recno);
  return VisibleLoaded();
}

bool WorkArea::Progress(int percent) { return ReportProgress(percent); }

void WorkArea::SetProductionIndexFlag(bool on) {
  uint8_t flags = table_->header().table_flags;
  table_->SetTableFlags(on ? uint8_t(flags | kTableHasProductionIndex) : uint8_t(flags & ~kTableHasProductionIndex));
}

}  // namespace trv::storage
