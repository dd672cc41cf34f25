/*
 * Keeps the rows of a query result as fixed-size byte rows and gives typed access to the current
 * row through field objects. AddField lays out each field's slot behind the 4-byte source record
 * number and grows the row size. The field classes find their slot through the result set's
 * current row, which Locate points again after any change of row number or store. Widening or
 * removing a field rebuilds every row through RelayoutRows; only then are the row size and the
 * later fields' positions updated. TMemResultSet hands rows out of aligned blocks and addresses
 * them through a pointer list, TFileResultSet appends them to a mapped temporary file and
 * addresses them by position.
 */
#include "exec/result_set.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "dataset/field.h"
#include "expr_convert.h"
#include "messages.h"
#include "rtl/strings.h"
#include "sql_lists.h"

namespace sqlengine {

namespace {

// Flag written by WriteSlot; ReadSlot treats any nonzero flag as present and only 0 as null.
constexpr uint16_t kPresent = 65535;

// Text slots are rounded up to an even size, e.g. width 5 gives 6 bytes, so with the 4-byte record
// number and 2-byte flags every slot starts at an even offset.
int32_t SlotValueSize(TResultFieldType type, int32_t width) {
  switch (type) {
    case kRfText: return width + (width & 1);
    case kRfReal: return 8;
    case kRfInteger: return 4;
    case kRfLogical: return 2;
  }
  return 0;
}

// Slots sit at arbitrary even offsets, so a double can lie off its natural alignment; memcpy reads
// it without a misaligned access.
template <typename T>
T Load(const char* p) {
  T value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

template <typename T>
void Store(char* p, T value) {
  std::memcpy(p, &value, sizeof value);
}

}  // namespace

// ---------------------------------------------------------------------------
// TzvField

TzvField::TzvField(TzvFields* owner, int32_t field_no) : owner_(owner), field_no_(field_no) {}
TzvField::~TzvField() = default;

TResultSet* TzvField::ResultSet() const { return owner_->ResultSet(); }

// Without a current row, or with a zero flag, the value counts as null and readers return their
// empty value.
const char* TzvField::ReadSlot() const {
  const char* row = ResultSet()->CurrentRow();
  if (row == nullptr) return nullptr;
  const char* slot = row + row_position_;
  if (Load<uint16_t>(slot) == 0) return nullptr;
  return slot + 2;
}

// Setting the flag before the value is written makes any write, even of an empty value, a present
// value.
char* TzvField::WriteSlot() {
  char* row = ResultSet()->MutableCurrentRow();
  if (row == nullptr) return nullptr;
  char* slot = row + row_position_;
  Store<uint16_t>(slot, kPresent);
  return slot + 2;
}

bool TzvField::IsNull() const { return ReadSlot() == nullptr; }

int32_t TzvField::DisplayWidth() const {
  if (data_type_ != kRfText) return data_width_;
  if (source_field_ != nullptr && cast_type_ == kCastNone) {
    int32_t size = source_field_->DataType() == db::ftString ? source_field_->Size() : source_field_->DataSize();
    // A merged column over a field shows the longer values of the other
    // statement too.
    return auto_widen_ ? std::max(size, longest_) : size;
  }
  int32_t chars = data_width_ > 0 ? data_width_ - 1 : 0;
  if (auto_widen_) return std::max(declared_chars_, longest_);
  return chars;
}

// Clears the flag and the value bytes, so a later read sees null and a text slot is all
// terminators again.
void TzvField::SetNull() {
  char* row = ResultSet()->MutableCurrentRow();
  if (row == nullptr) return;
  char* slot = row + row_position_;
  std::memset(slot, 0, static_cast<size_t>(2 + SlotValueSize(data_type_, data_width_)));
}

// The base class refuses every typed access; each subclass overrides only the conversions its type
// supports.
std::string TzvField::AsString() const { throw ENimbraError(kMsgReadAsString, {}); }
void TzvField::SetAsString(std::string_view) { throw ENimbraError(kMsgAssignAsString, {}); }
double TzvField::AsFloat() const { throw ENimbraError(kMsgReadAsFloat, {}); }
void TzvField::SetAsFloat(double) { throw ENimbraError(kMsgAssignAsFloat, {}); }
int32_t TzvField::AsInteger() const { throw ENimbraError(kMsgReadAsInteger, {}); }
void TzvField::SetAsInteger(int32_t) { throw ENimbraError(kMsgAssignAsInteger, {}); }
bool TzvField::AsBoolean() const { throw ENimbraError(kMsgReadAsBoolean, {}); }
void TzvField::SetAsBoolean(bool) { throw ENimbraError(kMsgAssignAsBoolean, {}); }
std::string_view TzvField::StringView() const { return {}; }

// ---- text

std::string_view TzvStringField::StringView() const {
  // strnlen bounded by the data width stops at the first NUL, so text holding a NUL reads shorter
  // than written.
  const char* p = ReadSlot();
  if (p == nullptr) return {};
  return std::string_view(p, strnlen(p, static_cast<size_t>(data_width_)));
}

std::string TzvStringField::AsString() const { return std::string(StringView()); }

void TzvStringField::SetAsString(std::string_view value) {
  // Widening comes before WriteSlot because WidenField rebuilds every row and moves the current
  // row; e.g. width 10 and a 12-character value need 13 bytes, and the field grows to max(13, 20)
  // = 20.
  if (auto_widen_ && static_cast<int32_t>(value.size()) + 1 > data_width_) {
    ResultSet()->WidenField(this, static_cast<int32_t>(value.size()) + 1);
  }
  char* p = WriteSlot();
  if (p == nullptr) return;
  // The whole value area is zeroed first so that a shorter text leaves no tail of the previous one
  // and keeps its terminator.
  std::memset(p, 0, static_cast<size_t>(SlotValueSize(kRfText, data_width_)));
  // At most width - 1 bytes are copied, keeping one terminator byte; without auto-widening a
  // longer value is cut.
  size_t n = std::min<size_t>(value.size(), data_width_ > 0 ? static_cast<size_t>(data_width_ - 1) : 0);
  if (n > 0) std::memcpy(p, value.data(), n);
  // The longest length is tracked for DisplayWidth of widening columns.
  if (static_cast<int32_t>(n) > longest_) longest_ = static_cast<int32_t>(n);
}

double TzvStringField::AsFloat() const { return TextToFloat(StringView()); }
void TzvStringField::SetAsFloat(double value) { SetAsString(FloatToText(value)); }
int32_t TzvStringField::AsInteger() const { return TextToInteger(StringView()); }
void TzvStringField::SetAsInteger(int32_t value) {
  std::string text;
  AppendIntegerText(text, value);
  SetAsString(text);
}
bool TzvStringField::AsBoolean() const {
  std::string_view s = StringView();
  // Only the first character counts: "Yes", "true" and "T" read as true, an empty or null value as
  // false.
  return !s.empty() && (s[0] == 'T' || s[0] == 'Y' || s[0] == 't' || s[0] == 'y');
}
void TzvStringField::SetAsBoolean(bool value) { SetAsString(value ? "T" : "F"); }
void TzvStringField::Clear() { SetAsString(std::string_view()); }

// ---- real

std::string TzvFloatField::AsString() const {
  const char* p = ReadSlot();
  return p == nullptr ? std::string() : FloatToText(Load<double>(p));
}
void TzvFloatField::SetAsString(std::string_view value) {
  // An empty text stores 0.0 as a present value, not null; a text that does not parse raises an
  // error instead of storing anything.
  if (value.empty()) {
    Clear();
    return;
  }
  double v = 0;
  if (!TryTextToFloat(value, v)) throw ENimbraError(kMsgInvalidFloat, {value});
  SetAsFloat(v);
}
double TzvFloatField::AsFloat() const {
  const char* p = ReadSlot();
  return p == nullptr ? 0.0 : Load<double>(p);
}
void TzvFloatField::SetAsFloat(double value) {
  if (char* p = WriteSlot()) Store<double>(p, value);
}
// Rounded, not truncated, through RoundToInt32.
int32_t TzvFloatField::AsInteger() const { return RoundToInt32(AsFloat()); }
void TzvFloatField::SetAsInteger(int32_t value) { SetAsFloat(value); }
void TzvFloatField::Clear() { SetAsFloat(0.0); }

// ---- integer

std::string TzvIntegerField::AsString() const {
  const char* p = ReadSlot();
  std::string text;
  if (p != nullptr) AppendIntegerText(text, Load<int32_t>(p));
  return text;
}
void TzvIntegerField::SetAsString(std::string_view value) {
  if (value.empty()) {
    Clear();
    return;
  }
  int32_t v = 0;
  if (!TryTextToInteger(value, v)) throw ENimbraError(kMsgInvalidInteger, {value});
  SetAsInteger(v);
}
double TzvIntegerField::AsFloat() const { return AsInteger(); }
// A real assigned to an integer field is rounded to the nearest 32-bit value by RoundToInt32.
void TzvIntegerField::SetAsFloat(double value) { SetAsInteger(RoundToInt32(value)); }
int32_t TzvIntegerField::AsInteger() const {
  const char* p = ReadSlot();
  return p == nullptr ? 0 : Load<int32_t>(p);
}
void TzvIntegerField::SetAsInteger(int32_t value) {
  if (char* p = WriteSlot()) Store<int32_t>(p, value);
}
void TzvIntegerField::Clear() { SetAsInteger(0); }

// ---- logical

std::string TzvBooleanField::AsString() const {
  const char* p = ReadSlot();
  if (p == nullptr) return std::string();
  // Stored as int16 -1 for true and 0 for false; any nonzero value reads as true.
  return Load<int16_t>(p) != 0 ? "T" : "F";
}
void TzvBooleanField::SetAsString(std::string_view value) {
  if (value.empty()) {
    SetAsBoolean(false);
  } else if (value.size() <= 5 && rtl::SameText(value, std::string_view("FALSE").substr(0, value.size()))) {
    SetAsBoolean(false);
  } else if (value.size() <= 4 && rtl::SameText(value, std::string_view("TRUE").substr(0, value.size()))) {
    SetAsBoolean(true);
  } else {
    throw ENimbraError(kMsgInvalidBoolean, {value});
  }
}
bool TzvBooleanField::AsBoolean() const {
  const char* p = ReadSlot();
  return p != nullptr && Load<int16_t>(p) != 0;
}
void TzvBooleanField::SetAsBoolean(bool value) {
  if (char* p = WriteSlot()) Store<int16_t>(p, value ? -1 : 0);
}
void TzvBooleanField::Clear() { SetAsBoolean(false); }

// ---------------------------------------------------------------------------
// TzvFields

TzvField* TzvFields::Add(TResultFieldType type) {
  // Field numbers are 1-based positions in the list; Delete renumbers the fields behind a removed
  // one to keep that true.
  int32_t no = Count() + 1;
  std::unique_ptr<TzvField> field;
  switch (type) {
    case kRfText: field = std::make_unique<TzvStringField>(this, no); break;
    case kRfReal: field = std::make_unique<TzvFloatField>(this, no); break;
    case kRfInteger: field = std::make_unique<TzvIntegerField>(this, no); break;
    case kRfLogical: field = std::make_unique<TzvBooleanField>(this, no); break;
  }
  // The switch covers every enumerator, so field is set for each valid type.
  field->data_type_ = type;
  items_.push_back(std::move(field));
  return items_.back().get();
}

TzvField* TzvFields::FindField(std::string_view name) const {
  for (const auto& f : items_) {
    // Matches on either the field name or the column name, case-insensitively; the first field in
    // list order wins.
    if (rtl::SameText(f->FieldName(), name) || rtl::SameText(f->ColumnName(), name)) return f.get();
  }
  return nullptr;
}

TzvField* TzvFields::Items(int index) const {
  if (index < 0 || index >= Count()) throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  return items_[static_cast<size_t>(index)].get();
}

void TzvFields::Delete(int index) {
  // Called only for its bounds check, which throws EListError before anything is erased.
  Items(index);
  items_.erase(items_.begin() + index);
  for (int i = index; i < Count(); ++i) items_[static_cast<size_t>(i)]->field_no_ = i + 1;
}

// ---------------------------------------------------------------------------
// TResultSet

TResultSet::TResultSet() : fields_(this) {}
TResultSet::~TResultSet() = default;

TzvField* TResultSet::AddField(const std::string& name, const std::string& column_name, bool use_display_label,
                               int16_t cast_len, int16_t cast_type, bool outside_main_table,
                               db::TField* source_field, int32_t width, TResultFieldType type) {
  // A CAST target overrides the type passed in; a value that is not a cast token leaves it as
  // given.
  switch (cast_type) {
    case kCastChar: type = kRfText; break;
    case kCastInteger: type = kRfInteger; break;
    case kCastBoolean: type = kRfLogical; break;
    case kCastDate:
    case kCastTime:
    case kCastDateTime:
    case kCastFloat:
    case kCastMoney: type = kRfReal; break;
    default: break;
  }
  TzvField* f = fields_.Add(type);
  f->name_ = name;
  f->column_name_ = column_name;
  f->use_display_label_ = use_display_label;
  f->cast_len_ = cast_len;
  f->cast_type_ = cast_type;
  f->outside_main_table_ = outside_main_table;
  f->source_field_ = source_field;
  switch (type) {
    // Text keeps at least one byte, room for the terminator of an empty value.
    case kRfText: f->data_width_ = std::max<int32_t>(width, 1); break;
    case kRfReal: f->data_width_ = 8; break;
    case kRfInteger: f->data_width_ = 4; break;
    case kRfLogical: f->data_width_ = 2; break;
  }
  // Each field's slot goes at the current end of the row: a first text field of width 20 sits at 4
  // and makes the row 4 + 2 + 20 = 26 bytes; an integer after it sits at 26 and makes it 32.
  f->row_position_ = row_size_;
  row_size_ += 2 + SlotValueSize(type, f->data_width_);
  return f;
}

TzvField* TResultSet::FieldByName(std::string_view name) const {
  TzvField* f = fields_.FindField(name);
  if (f == nullptr) throw ENimbraError(kMsgFieldNotFound, {name});
  return f;
}

// These widths are those of the dataset's record buffer, not of the row slots: no flags, and text
// takes its display width plus a terminator.
void TResultSet::ComputeFieldOffsets() {
  int32_t offset = 0;
  for (int i = 0; i < fields_.Count(); ++i) {
    TzvField* f = fields_.Items(i);
    int32_t width = 0;
    switch (f->DataType()) {
      case kRfText: width = f->DisplayWidth() + 1; break;
      case kRfReal: width = 8; break;
      case kRfInteger: width = 4; break;
      case kRfLogical: width = 2; break;
    }
    f->buffer_width_ = width;
    f->buffer_offset_ = offset;
    offset += width;
  }
}

void TResultSet::RemoveField(TzvField* field) {
  int index = field->field_no_ - 1;
  int32_t position = field->row_position_;
  // The bytes removed from every row: flag plus value of this field.
  int32_t slot = 2 + SlotValueSize(field->data_type_, field->data_width_);
  int32_t old_size = row_size_;
  int32_t keep = rec_no_;
  if (RecordCount() > 0) {
    // The copy reads old rows with the old row size, so row_size_ changes only after RelayoutRows;
    // the file store reads old rows with row_size_.
    RelayoutRows(old_size - slot, [&](const char* old_row, char* new_row) {
      std::memcpy(new_row, old_row, static_cast<size_t>(position));
      std::memcpy(new_row + position, old_row + position + slot, static_cast<size_t>(old_size - position - slot));
    });
  }
  // Fields behind the removed one move forward by the slot's bytes; the list is renumbered by
  // Delete.
  for (int i = index + 1; i < fields_.Count(); ++i) fields_.Items(i)->row_position_ -= slot;
  fields_.Delete(index);
  row_size_ = old_size - slot;
  rec_no_ = keep;
  // Rows were rebuilt elsewhere, so the current row pointer must be looked up again.
  Locate();
}

void TResultSet::SetRecNo(int32_t value) {
  rec_no_ = value;
  Locate();
}

void TResultSet::Locate() {
  // Any row number outside 1..RecordCount() leaves no current row, so field reads give null and
  // writes do nothing.
  current_ = (rec_no_ >= 1 && rec_no_ <= RecordCount()) ? MutableRowData(rec_no_) : nullptr;
}

char* TResultSet::MutableCurrentRow() { return current_; }

// The source record number is the first 4 bytes of every row.
int32_t TResultSet::GetSourceRecNo() const { return current_ == nullptr ? 0 : Load<int32_t>(current_); }

void TResultSet::SetSourceRecNo(int32_t value) {
  if (current_ != nullptr) Store<int32_t>(current_, value);
}

void TResultSet::SortBy(TzvSortList& sort_list) {
  std::vector<int32_t> order;
  order.reserve(static_cast<size_t>(sort_list.Count()));
  for (int64_t i = 1; i <= sort_list.Count(); ++i) {
    sort_list.GoTo(i);
    // The sort list's record numbers name rows of this result; the sign is dropped before they
    // become the new order.
    order.push_back(std::abs(sort_list.GetSourceRecNo()));
  }
  Reorder(order);
}

void TResultSet::AdoptRows(char* block, int32_t count) {
  // The block is freed when this returns, after every row in it has been copied into this store.
  std::unique_ptr<char, void (*)(void*)> owned(block, std::free);
  for (int32_t i = 0; i < count; ++i) AppendRowCopy(block + static_cast<size_t>(i) * static_cast<size_t>(row_size_));
}

void TResultSet::TakeRows(TResultSet& from) {
  ReserveRows(from.RecordCount());
  for (int32_t r = 1; r <= from.RecordCount(); ++r) {
    AppendRow();
    // A plain byte copy, so both results need the same row layout and size.
    std::memcpy(MutableCurrentRow(), from.RowData(r), static_cast<size_t>(row_size_));
  }
  from.ClearRows();
}

void TResultSet::AppendRowCopy(const char* row) {
  // The row is copied out before AppendRow, so a `row` lying in this result's own store is read
  // before the store grows.
  std::vector<char> copy(row, row + row_size_);
  AppendRow();
  std::memcpy(MutableCurrentRow(), copy.data(), static_cast<size_t>(row_size_));
}

void TResultSet::Clear() {
  ClearRows();
  fields_.Clear();
  // Four bytes: the source record number alone, with no field slots.
  row_size_ = 4;
  rec_no_ = -1;
  current_ = nullptr;
}

void TResultSet::WidenField(TzvField* field, int32_t width) {
  // Grow geometrically so that a column whose values keep getting longer is
  // laid out again only a few times.
  int32_t new_width = std::max(width, field->data_width_ * 2);
  int32_t old_slot = SlotValueSize(field->data_type_, field->data_width_);
  int32_t new_slot = SlotValueSize(field->data_type_, new_width);
  int32_t delta = new_slot - old_slot;
  // Everything up to the end of this field's old value stays in place; the new zero bytes come
  // after the value, so existing text keeps its terminator.
  int32_t split = field->row_position_ + 2 + old_slot;  // bytes before this point keep their place
  int32_t old_size = row_size_;
  int32_t keep = rec_no_;
  // Every row is rebuilt with the wider slot; the other fields shift behind it.
  RelayoutRows(old_size + delta, [&](const char* old_row, char* new_row) {
    std::memcpy(new_row, old_row, static_cast<size_t>(split));
    std::memset(new_row + split, 0, static_cast<size_t>(delta));
    std::memcpy(new_row + split + delta, old_row + split, static_cast<size_t>(old_size - split));
  });
  field->data_width_ = new_width;
  // field_no_ is this field's index + 1, so the loop starts with the next field and moves every
  // later slot back by delta.
  for (int i = field->field_no_; i < fields_.Count(); ++i) fields_.Items(i)->row_position_ += delta;
  row_size_ = old_size + delta;
  rec_no_ = keep;
  Locate();
}

// ---------------------------------------------------------------------------
// TMemResultSet

TMemResultSet::TMemResultSet() = default;
TMemResultSet::~TMemResultSet() = default;

char* TMemResultSet::NewRow(int32_t size) {
  size_t need = static_cast<size_t>(size);
  // A row that does not fit in the rest of the newest block starts a new block; the unused rest of
  // the old block stays unused.
  if (blocks_.empty() || block_used_ + need > block_size_) {
    // Blocks grow with the rows (up to 4 MB), so that a big result takes few
    // of them; each row is cleared when handed out, a block is not.  Blocks
    // of whole huge pages ask for them: far fewer page faults on big results.
    // The first block is small: a correlated subquery makes a result per
    // outer row, mostly of a row or none, and a big first block for each
    // made the heap grow and shrink per row.
    constexpr size_t kHugePage = 2 * 1024 * 1024;
    // E.g. a 26-byte row: the first block is 4096 bytes; the second doubles 4096 and clamps to 64
    // KB; later ones double up to 4 MB, unless 256 rows need more.
    block_size_ = blocks_.empty()
                      ? std::max<size_t>(need * 16, 4096)
                      : std::max<size_t>(need * 256, std::clamp<size_t>(block_size_ * 2, 64 * 1024, 2 * kHugePage));
    const size_t alignment = block_size_ >= kHugePage ? kHugePage : 64;
    // The size is rounded up to a multiple of the alignment, which aligned_alloc takes.
    block_size_ = (block_size_ + alignment - 1) / alignment * alignment;
    char* block = static_cast<char*>(std::aligned_alloc(alignment, block_size_));
    if (block == nullptr) throw std::bad_alloc();
    if (alignment == kHugePage) ::madvise(block, block_size_, MADV_HUGEPAGE);
    blocks_.emplace_back(block);
    block_used_ = 0;
  }
  char* row = blocks_.back().get() + block_used_;
  block_used_ += need;
  // Zero-filling makes every flag 0, so a new row starts with every value null and record number
  // 0.
  std::memset(row, 0, need);
  return row;
}

void TMemResultSet::TFreeBlock::operator()(char* block) const { std::free(block); }

void TMemResultSet::ReserveRows(int32_t count) {
  if (count > 0) rows_.reserve(rows_.size() + static_cast<size_t>(count));
}

void TMemResultSet::AppendRow() {
  rows_.push_back(NewRow(row_size_));
  rec_no_ = RecordCount();
  Locate();
}

void TMemResultSet::DeleteRow() {
  if (rec_no_ < 1 || rec_no_ > RecordCount()) return;
  // The row handed out last goes back to its block: a scan that drops a
  // repeated row as it comes (a SELECT read as a set) reuses one row's room
  // instead of taking fresh memory for every row it drops.
  char* row = rows_[static_cast<size_t>(rec_no_ - 1)];
  const size_t size = static_cast<size_t>(row_size_);
  // Room is given back only when this row is the last one handed out from the newest block; any
  // other row's bytes stay unused until the block goes.
  if (!blocks_.empty() && block_used_ >= size && row == blocks_.back().get() + block_used_ - size) {
    block_used_ -= size;
  }
  rows_.erase(rows_.begin() + (rec_no_ - 1));
  // Deleting the last row makes the new last row current; deleting any other leaves the same
  // number, now the next row.
  if (rec_no_ > RecordCount()) rec_no_ = RecordCount();
  Locate();
}

void TMemResultSet::DeleteRows(const std::vector<bool>& remove) {
  size_t out = 0;
  for (size_t i = 0; i < rows_.size(); ++i) {
    // Rows beyond the length of `remove` are kept.
    if (i < remove.size() && remove[i]) continue;
    rows_[out++] = rows_[i];
  }
  rows_.resize(out);
  rec_no_ = -1;
  Locate();
}

void TMemResultSet::Reorder(const std::vector<int32_t>& order) {
  std::vector<char*> rows;
  rows.reserve(order.size());
  for (int32_t r : order) {
    // Numbers outside 1..RecordCount() are skipped, so the result has as many rows as valid
    // entries in `order`.
    if (r >= 1 && r <= RecordCount()) rows.push_back(rows_[static_cast<size_t>(r - 1)]);
  }
  rows_ = std::move(rows);
  Locate();
}

void TMemResultSet::ReorderCompact(const std::vector<int32_t>& order, rtl::ThreadTeam* team) {
  // With fewer than two threads the rows are only relinked, not copied.
  if (team == nullptr || team->size() < 2) return Reorder(order);
  std::vector<char*> from;
  from.reserve(order.size());
  for (int32_t r : order) {
    if (r >= 1 && r <= RecordCount()) from.push_back(rows_[static_cast<size_t>(r - 1)]);
  }
  constexpr size_t kHugePage = 2 * 1024 * 1024;
  const size_t size = static_cast<size_t>(row_size_);
  // At least one byte is asked for, so an empty result still gets a block; e.g. 10000 rows of 26
  // bytes, 260000 bytes, round up to one 2 MB block.
  const size_t bytes = std::max<size_t>(from.size() * size, 1);
  const size_t block_size = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  char* block = static_cast<char*>(std::aligned_alloc(kHugePage, block_size));
  if (block == nullptr) throw std::bad_alloc();
  ::madvise(block, block_size, MADV_HUGEPAGE);
  std::vector<char*> to(from.size());
  // Each index is written by exactly one range, so the threads share no writes.
  team->ForEachRange(from.size(), [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      to[i] = block + i * size;
      std::memcpy(to[i], from[i], size);
    }
  });
  // Old blocks, adopted ones included, are freed only after every row has been copied out of them.
  blocks_.clear();
  adopted_.clear();
  blocks_.emplace_back(block);
  block_size_ = block_size;
  // New rows continue in the rest of the block: in the example, from byte 260000 on.
  block_used_ = from.size() * size;
  rows_ = std::move(to);
  Locate();
}

void TMemResultSet::AdoptRows(char* block, int32_t count) {
  // Owned from the start, so the block is freed even when count is zero or below.
  std::unique_ptr<char, TFreeBlock> owned(block);
  if (count <= 0) return;
  const size_t size = static_cast<size_t>(row_size_);
  rows_.reserve(rows_.size() + static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) rows_.push_back(block + static_cast<size_t>(i) * size);
  // Kept apart from blocks_, so NewRow never places rows into an adopted block.
  adopted_.push_back(std::move(owned));
  rec_no_ = RecordCount();
  Locate();
}

void TMemResultSet::TakeRows(TResultSet& from) {
  auto* rows = dynamic_cast<TMemResultSet*>(&from);
  // Rows of the file store, or of this result itself, go through the copying base version.
  if (rows == nullptr || rows == this) return TResultSet::TakeRows(from);
  rows_.insert(rows_.end(), rows->rows_.begin(), rows->rows_.end());
  // Their blocks are never handed out from again here: rows made later go
  // into blocks of this result's own.
  for (auto* list : {&rows->blocks_, &rows->adopted_}) {
    // Ownership of every block moves over together with the row pointers, so the rows stay where
    // they are.
    for (auto& block : *list) adopted_.push_back(std::move(block));
  }
  // Clears the other result's lists, whose blocks now belong to this one, so nothing is freed
  // twice.
  rows->ClearRows();
  rec_no_ = RecordCount();
  Locate();
}

void TMemResultSet::ClearRows() {
  rows_.clear();
  blocks_.clear();
  adopted_.clear();
  block_used_ = block_size_ = 0;
  rec_no_ = -1;
  current_ = nullptr;
}

void TMemResultSet::RelayoutRows(int32_t new_size,
                                 const std::function<void(const char* old_row, char* new_row)>& copy) {
  // The old blocks live in these locals until the loop ends, so `copy` can read the old rows; they
  // are freed on return.
  auto old_blocks = std::move(blocks_);
  auto old_adopted = std::move(adopted_);
  blocks_.clear();
  adopted_.clear();
  block_used_ = block_size_ = 0;
  for (char*& row : rows_) {
    char* fresh = NewRow(new_size);
    copy(row, fresh);
    row = fresh;
  }
}

// ---------------------------------------------------------------------------
// TFileResultSet

TFileResultSet::TFileResultSet(uint64_t map_size) : map_size_(std::max<uint64_t>(map_size, 4096)) {}

// Qualified, so the temporary file is removed through this class's Clear.
TFileResultSet::~TFileResultSet() { TFileResultSet::Clear(); }

void TFileResultSet::EnsureFile() {
  // The file is made on the first row, so a result without rows never creates one.
  if (file_) return;
  file_name_ = GetTemporaryFileName("~zv");
  file_ = std::make_unique<TMemMapFile>(file_name_, true, map_size_, TMemMapFile::kCreate);
}

void TFileResultSet::AppendRow() {
  EnsureFile();
  std::vector<char> zero(static_cast<size_t>(row_size_), 0);
  // Every row is appended at the file's high-water mark; space of deleted rows is never reused.
  uint64_t position = file_->HighWater();
  file_->Seek(position);
  file_->Write(zero.data(), zero.size());
  positions_.push_back(position);
  rec_no_ = RecordCount();
  Locate();
}

void TFileResultSet::DeleteRow() {
  if (rec_no_ < 1 || rec_no_ > RecordCount()) return;
  // Only the position goes; the row's bytes stay in the file.
  positions_.erase(positions_.begin() + (rec_no_ - 1));
  if (rec_no_ > RecordCount()) rec_no_ = RecordCount();
  Locate();
}

void TFileResultSet::DeleteRows(const std::vector<bool>& remove) {
  size_t out = 0;
  for (size_t i = 0; i < positions_.size(); ++i) {
    if (i < remove.size() && remove[i]) continue;
    positions_[out++] = positions_[i];
  }
  positions_.resize(out);
  rec_no_ = -1;
  Locate();
}

// As in the memory store, numbers outside 1..RecordCount() are skipped.
void TFileResultSet::Reorder(const std::vector<int32_t>& order) {
  std::vector<uint64_t> positions;
  positions.reserve(order.size());
  for (int32_t r : order) {
    if (r >= 1 && r <= RecordCount()) positions.push_back(positions_[static_cast<size_t>(r - 1)]);
  }
  positions_ = std::move(positions);
  Locate();
}

// The file and its data stay; new rows are appended after the old bytes.
void TFileResultSet::ClearRows() {
  positions_.clear();
  rec_no_ = -1;
  current_ = nullptr;
}

void TFileResultSet::Clear() {
  TResultSet::Clear();
  file_.reset();
  // The file is closed before its name is removed.
  if (!file_name_.empty()) {
    std::remove(file_name_.c_str());
    file_name_.clear();
  }
}

const char* TFileResultSet::RowData(int32_t row) const {
  return file_->Data(positions_[static_cast<size_t>(row - 1)], static_cast<uint64_t>(row_size_));
}

char* TFileResultSet::MutableRowData(int32_t row) {
  return file_->MutableData(positions_[static_cast<size_t>(row - 1)], static_cast<uint64_t>(row_size_));
}

void TFileResultSet::RelayoutRows(int32_t new_size,
                                  const std::function<void(const char* old_row, char* new_row)>& copy) {
  if (!file_) return;
  std::unique_ptr<TMemMapFile> old_file = std::move(file_);
  std::string old_name = file_name_;
  std::vector<uint64_t> old_positions = std::move(positions_);
  file_name_.clear();
  positions_.clear();
  EnsureFile();
  std::vector<char> fresh(static_cast<size_t>(new_size));
  for (uint64_t position : old_positions) {
    // Old rows are read with row_size_, which callers change only after this returns.
    const char* old_row = old_file->Data(position, static_cast<uint64_t>(row_size_));
    copy(old_row, fresh.data());
    uint64_t at = file_->HighWater();
    file_->Seek(at);
    file_->Write(fresh.data(), fresh.size());
    positions_.push_back(at);
  }
  // The old mapping is closed before its file is removed.
  old_file.reset();
  std::remove(old_name.c_str());
}

}  // namespace sqlengine
