#include "exec/table_source.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "dataset/text_convert.h"
#include "exec/nimbra.h"
#include "exec/result_set.h"
#include "expr_dataset_field.h"
#include "rtl/date_time.h"
#include "rtl/strings.h"
#include "tableaccess/statement_table.h"
#include "trv_record.h"
#include "trv_field_types.h"

namespace sqlengine {

namespace {

namespace fields = trv::fields;
namespace dataset = trv::fields::dataset;

// Field kinds the raw road decodes.
bool RawDecodable(const db::TField* f) {
  switch (f->DataType()) {
    case db::ftString:
    case db::ftSmallint:
    case db::ftInteger:
    case db::ftFloat:
    case db::ftBoolean:
    case db::ftDate:
      return true;
    default:
      return f->IsBlob();
  }
}

// The result set of a query dataset whose rows may be read in place: one
// the executor made for itself, open, every data field one of a result
// field of the plain kinds (a text, a number that is not money, a whole
// number, a truth value) that the dataset reads as stored; else nullptr.
TResultSet* RowsReadInPlace(db::TDataSet* dataset) {
  auto* query = dynamic_cast<TCustomNimbra*>(dataset);
  if (query == nullptr || !query->ReadRowsInPlace() || !query->Active() || query->ResultSet() == nullptr) {
    return nullptr;
  }
  TResultSet* rows = query->ResultSet();
  for (int i = 0; i < dataset->FieldCount(); ++i) {
    const db::TField* f = dataset->Fields()[i];
    if (f->FieldKind() != db::fkData) continue;
    if (f->FieldNo() < 1 || f->FieldNo() > rows->Fields().Count()) return nullptr;
    const TResultFieldType type = rows->Fields().Items(f->FieldNo() - 1)->DataType();
    const bool plain = (f->DataType() == db::ftString && type == kRfText) ||
                       (f->DataType() == db::ftFloat && type == kRfReal) ||
                       (f->DataType() == db::ftInteger && type == kRfInteger) ||
                       (f->DataType() == db::ftBoolean && type == kRfLogical);
    if (!plain || f->IsBlob()) return nullptr;
  }
  return rows;
}

}  // namespace

// ---------------------------------------------------------------------------
// TSourceField

TSourceField::TSourceField(TTableSource* source, db::TField* field, int raw_index)
    : source_(source), field_(field), raw_index_(raw_index), binary_(field->IsBlob()) {
  type_ = binary_ ? ttInteger : FieldTypeToExprType(field->DataType(), ttString);
  if (raw_index_ >= 0 && source_->infos_ != nullptr) {
    // The same readings the table applies (trv_record.h): I, B and O fields
    // read as binary numbers, decided once for the field, not per record.
    const tableaccess::TFieldInfo& info = (*source_->infos_)[static_cast<size_t>(raw_index_)];
    const bool number_object = field_->DataType() == db::ftInteger || field_->DataType() == db::ftFloat;
    const fields::FieldType* kind = fields::FieldTypeOf(info.Type, info.Width);
    const fields::Storage storage = kind != nullptr ? kind->storage : fields::Storage::kText;
    int32_storage_ = storage == fields::Storage::kInt32;
    binary_number_ = number_object &&
                     (int32_storage_ || storage == fields::Storage::kCurrency || storage == fields::Storage::kDouble) &&
                     fields::IsBinaryType(info.Type, info.Width);
    raw_type_ = info.Type;
    raw_offset_ = info.RawOffset;
    raw_width_ = info.Width;
    null_bit_ = info.NullBit;
    length_bit_ = info.LengthBit;
    text_width_ = static_cast<size_t>(std::max(0, std::min(info.Width, field_->Size())));
    raw_kind_ = RawKindOf();
  } else if (raw_index_ >= 0 && source_->rows_ != nullptr) {
    // A result field's slot: a text as the dataset's record buffer holds it
    // (up to its end, at most the buffer's width less its terminator and the
    // field's own size), numbers and truth values as stored.
    const TzvField* rf = source_->rows_->Fields().Items(raw_index_);
    raw_offset_ = rf->RowPosition();
    raw_width_ = 2 + (rf->DataType() == kRfText ? rf->DataWidth() : rf->DataType() == kRfReal ? 8 : 4);
    text_width_ = static_cast<size_t>(
        std::max(0, std::min({rf->DataWidth(), rf->BufferWidth() - 1, field_->DataSize()})));
    switch (rf->DataType()) {
      case kRfText: raw_kind_ = TRawKind::kSlotText; break;
      case kRfReal: raw_kind_ = TRawKind::kSlotReal; break;
      case kRfInteger: raw_kind_ = TRawKind::kSlotWhole; break;
      case kRfLogical: raw_kind_ = TRawKind::kSlotLogical; break;
    }
  }
}

TSourceField::TRawKind TSourceField::RawKindOf() const {
  if (binary_) return TRawKind::kBlob;
  if (binary_number_) return TRawKind::kBinaryNumber;
  switch (field_->DataType()) {
    case db::ftString: return TRawKind::kText;
    case db::ftSmallint: return TRawKind::kSmallWhole;
    case db::ftInteger: return TRawKind::kWhole;
    case db::ftFloat: return TRawKind::kFloat;
    case db::ftBoolean: return TRawKind::kLogical;
    case db::ftDate: return TRawKind::kDate;
    default: return TRawKind::kOther;
  }
}

void TSourceField::Decode() const {
  if (decoded_generation_ == source_->generation_) return;
  decoded_generation_ = source_->generation_;
  const std::string_view record = source_->raw_;
  null_ = true;
  text_ = {};
  number_ = 0;
  integer_ = 0;
  logical_ = false;
  if (raw_offset_ < 0 || static_cast<size_t>(raw_offset_) + static_cast<size_t>(raw_width_) > record.size()) return;
  if (InSlot()) return DecodeSlot(record);
  std::string_view src(record.data() + raw_offset_, static_cast<size_t>(raw_width_));
  if (null_bit_ >= 0 && source_->table_->RawFlagBit(record, null_bit_)) return;  // no value (the null flags say so)
  if (length_bit_ >= 0 && raw_kind_ != TRawKind::kBlob) {
    src = fields::VarBytes(src, source_->table_->RawFlagBit(record, length_bit_));
  }
  switch (raw_kind_) {
    case TRawKind::kBlob:
      null_ = fields::MemoRefIsBlank(src.data(), static_cast<int>(src.size()));
      break;
    case TRawKind::kBinaryNumber:
      // I, B and O fields: never without a value.
      null_ = false;
      number_ = fields::ReadBinaryNumber(raw_type_, src.data());
      if (int32_storage_) integer_ = fields::GetInt32(src.data());
      break;
    case TRawKind::kText:
      text_ = dataset::Text(src.substr(0, std::min(src.size(), text_width_)));
      null_ = false;
      break;
    case TRawKind::kWhole:
    case TRawKind::kSmallWhole:
      null_ = !dataset::Whole(src, &integer_);
      if (null_) break;
      if (raw_kind_ == TRawKind::kSmallWhole) integer_ = static_cast<int16_t>(integer_);
      number_ = integer_;
      break;
    case TRawKind::kFloat:
      null_ = !dataset::Float(src, &number_);
      break;
    case TRawKind::kLogical:
      null_ = !dataset::LogicalValue(src, &logical_);
      break;
    case TRawKind::kDate: {
      int32_t julian = 0;
      null_ = !dataset::Date(src, &julian);
      if (!null_ && julian != 0) number_ = julian - rtl::kJulianDayOfDateZero;
      break;
    }
    case TRawKind::kOther:
      break;
  }
}

void TSourceField::DecodeSlot(std::string_view row) const {
  const char* slot = row.data() + raw_offset_;
  uint16_t flag;
  std::memcpy(&flag, slot, 2);
  if (flag == 0) return;
  null_ = false;
  const char* value = slot + 2;
  switch (raw_kind_) {
    case TRawKind::kSlotText: text_ = std::string_view(value, strnlen(value, text_width_)); break;
    case TRawKind::kSlotReal: std::memcpy(&number_, value, 8); break;
    case TRawKind::kSlotWhole:
      std::memcpy(&integer_, value, 4);
      number_ = integer_;
      break;
    case TRawKind::kSlotLogical: {
      int16_t v;
      std::memcpy(&v, value, 2);
      logical_ = v != 0;
      break;
    }
    default: break;
  }
}

db::TField* TSourceField::SyncedField() const {
  if (InSlot()) source_->SyncDataset();
  return field_;
}

bool TSourceField::StraightReads() const {
  if (raw_index_ < 0 || null_bit_ >= 0 || length_bit_ >= 0 || raw_offset_ < 0) return false;
  switch (raw_kind_) {
    case TRawKind::kText:
    case TRawKind::kFloat:
    case TRawKind::kWhole:
    case TRawKind::kSmallWhole:
    case TRawKind::kBinaryNumber: return true;
    default: return false;
  }
}

std::string_view TSourceField::StraightText(std::string_view record) const {
  if (static_cast<size_t>(raw_offset_) + static_cast<size_t>(raw_width_) > record.size()) return {};
  return dataset::Text(std::string_view(record.data() + raw_offset_, text_width_));
}

bool TSourceField::StraightNumber(std::string_view record, double& value) const {
  // The current record whose value is kept already (a WHERE's test read
  // it): that value, the same reading.
  if (record.data() == source_->raw_.data() && decoded_generation_ == source_->generation_) {
    value = number_;
    return !null_;
  }
  if (static_cast<size_t>(raw_offset_) + static_cast<size_t>(raw_width_) > record.size()) return false;
  const std::string_view src(record.data() + raw_offset_, static_cast<size_t>(raw_width_));
  switch (raw_kind_) {
    case TRawKind::kBinaryNumber: value = fields::ReadBinaryNumber(raw_type_, src.data()); return true;
    case TRawKind::kFloat: return dataset::Float(src, &value);
    default: {
      int32_t whole = 0;
      if (!dataset::Whole(src, &whole)) return false;
      value = raw_kind_ == TRawKind::kSmallWhole ? static_cast<int16_t>(whole) : whole;
      return true;
    }
  }
}

bool TSourceField::IsNull() const {
  if (raw_index_ < 0) return field_->IsNull();
  Decode();
  return null_;
}

std::string_view TSourceField::ReadString(std::string& scratch) const {
  if (binary_) return {};
  if (raw_index_ < 0) {
    scratch = field_->AsString();
    return scratch;
  }
  Decode();
  if (null_) return {};
  switch (field_->DataType()) {
    case db::ftString: return text_;
    case db::ftSmallint:
    case db::ftInteger: scratch = std::to_string(integer_); return scratch;
    case db::ftFloat: scratch = db::FloatToText(number_); return scratch;
    case db::ftBoolean: scratch = logical_ ? "True" : "False"; return scratch;
    case db::ftDate: scratch = db::DateToText(number_); return scratch;
    default: return {};
  }
}

double TSourceField::AsFloat() const {
  if (binary_) return 0.0;
  if (raw_index_ < 0) return field_->AsFloat();
  Decode();
  switch (field_->DataType()) {
    case db::ftString: return null_ ? 0.0 : db::TextToFloat(std::string(text_));
    case db::ftBoolean: return logical_ ? 1.0 : 0.0;
    default: return number_;
  }
}

int32_t TSourceField::AsInteger() const {
  if (binary_) return 0;
  if (raw_index_ < 0) return field_->AsInteger();
  Decode();
  switch (field_->DataType()) {
    case db::ftSmallint:
    case db::ftInteger: return integer_;
    case db::ftBoolean: return logical_ ? 1 : 0;
    case db::ftFloat: {
      // As the dataset's number field gives it, to the nearest whole
      // number; out of range its own error.
      const double v = std::round(number_);
      if (InSlot() && !null_ && v >= INT32_MIN && v <= INT32_MAX) return static_cast<int32_t>(v);
      return SyncedField()->AsInteger();
    }
    default: return SyncedField()->AsInteger();
  }
}

bool TSourceField::AsBoolean() const {
  if (binary_) return false;
  if (raw_index_ < 0) return field_->AsBoolean();
  Decode();
  switch (field_->DataType()) {
    case db::ftBoolean: return logical_;
    case db::ftSmallint:
    case db::ftInteger: return integer_ != 0;
    default: return SyncedField()->AsBoolean();
  }
}

int TSourceField::DataSize() const { return field_->Size(); }

// ---------------------------------------------------------------------------
// TTableSource

TTableSource::TTableSource(db::TDataSet* dataset) : dataset_(dataset) {
  table_ = dynamic_cast<tableaccess::TStatementTable*>(dataset);
  // The raw road reads the engine's records as they are; a dataset that
  // filters, follows a master or masks encrypted values keeps the framework's.
  if (table_ != nullptr && table_->ReadsRaw()) {
    fast_ = true;
    const auto& infos = table_->FieldInfos();
    infos_ = &infos;
    for (int i = 0; i < dataset->FieldCount(); ++i) {
      db::TField* f = dataset->Fields()[i];
      if (f->FieldKind() != db::fkData) continue;
      if (f->FieldNo() < 1 || f->FieldNo() > static_cast<int>(infos.size()) || !RawDecodable(f)) {
        fast_ = false;
        break;
      }
    }
  }
  if (!fast_) rows_ = RowsReadInPlace(dataset);
  for (int i = 0; i < dataset->FieldCount(); ++i) {
    db::TField* f = dataset->Fields()[i];
    if (f->FieldKind() != db::fkData) continue;
    fields_.push_back(std::make_unique<TSourceField>(this, f, fast_ || rows_ != nullptr ? f->FieldNo() - 1 : -1));
  }
}

TTableSource::~TTableSource() {
  try {
    EndScan();
  } catch (...) {
    // The source goes with a failing statement; the table stays as it is.
  }
}

TSourceField* TTableSource::FindField(std::string_view name) const {
  for (const auto& f : fields_) {
    if (rtl::SameText(f->Field()->FieldName(), name)) return f.get();
  }
  return nullptr;
}

TSourceField* TTableSource::FieldFor(const db::TField* field) const {
  for (const auto& f : fields_) {
    if (f->Field() == field) return f.get();
  }
  return nullptr;
}

void TTableSource::BeginScan() {
  if (scanning_) return;
  scanning_ = true;
  if (fast_) {
    kept_speed_mode_ = table_->SpeedMode();
    if (dataset_->State() != db::dsBrowse) dataset_->CheckBrowseMode();
    table_->SetSpeedMode(true);
  }
}

void TTableSource::EndScan() {
  record_count_ = -1;
  if (!scanning_) return;
  scanning_ = false;
  if (!fast_) return;
  // The engine stands after a batch (or anywhere during a walk of a record
  // list): it goes back to the current record.  A walk of a list goes on
  // from the list; one onward goes on record by record.
  if (walk_ != kWalkSingle && !eof_ && recno_ > 0) table_->SetRecNo(recno_);
  if (walk_ == kWalkOnward) walk_ = kWalkSingle;
  if (!kept_speed_mode_) table_->SetSpeedMode(false);
}

void TTableSource::PauseScan() {
  record_count_ = -1;
  // The next scan starts from its first record: the engine's place matters
  // to no one until then.
  if (walk_ == kWalkOnward) walk_ = kWalkSingle;
}

void TTableSource::ReadRecord() {
  ++generation_;
  if (!fast_) return;
  raw_buffer_ = table_->GetRecordBuffer();
  raw_ = raw_buffer_;
  recno_ = table_->RecNo();
}

void TTableSource::CheckEof() {
  if (fast_) {
    eof_ = table_->Eof() != 0;
  } else {
    eof_ = dataset_->Eof();
  }
  if (!eof_) {
    ReadRecord();
  } else {
    ++generation_;
    raw_ = {};
    recno_ = 0;
  }
}

int32_t TTableSource::BatchCapacity() {
  if (rec_size_ <= 0) rec_size_ = table_->RecSize();
  if (rec_size_ <= 0) return 0;
  // About 64 KB of records per engine call.
  return std::clamp<int32_t>(65536 / rec_size_, kSmallestBatch, 1024);
}

void TTableSource::UseBatchEntry() {
  ++generation_;
  raw_ = std::string_view(batch_.get() + batch_at_ * static_cast<size_t>(rec_size_), static_cast<size_t>(rec_size_));
  recno_ = batch_recnos_[batch_at_];
  eof_ = false;
}

void TTableSource::ReserveBatch(size_t records) {
  const size_t bytes = records * static_cast<size_t>(rec_size_);
  if (bytes > batch_bytes_) {
    batch_.reset(new char[bytes]);
    batch_bytes_ = bytes;
  }
  if (records > batch_room_) {
    batch_recnos_.reset(new int32_t[records]);
    batch_room_ = records;
  }
}

bool TTableSource::FillOnward() {
  // Only while scanning: the engine then moves behind the dataset's back.
  if (!scanning_ || !table_->SpeedMode()) return false;
  int32_t capacity = BatchCapacity();
  if (capacity <= 0) return false;
  // A small table asks for room for its records only: 64 KB of fresh memory
  // taken and given back costs a statement over 30 records more than its
  // scan.  Records added since the count was looked at come with the next
  // batch.
  capacity = std::clamp(RecordCount(), kSmallestBatch, capacity);
  ReserveBatch(static_cast<size_t>(capacity));
  const int32_t n = table_->ReadOnward(capacity, batch_.get(), batch_recnos_.get());
  if (n < 0) return false;
  walk_ = kWalkOnward;
  batch_at_ = 0;
  batch_count_ = static_cast<size_t>(n);
  if (n == 0) {
    walk_ = kWalkSingle;
    eof_ = true;
    ++generation_;
    raw_ = {};
    recno_ = 0;
    return true;
  }
  UseBatchEntry();
  return true;
}

bool TTableSource::FillFromList() {
  const int32_t capacity = BatchCapacity();
  if (capacity <= 0) return false;
  const size_t n = std::min(list_->size() - list_next_, static_cast<size_t>(capacity));
  ReserveBatch(n);
  std::copy(list_->begin() + static_cast<std::ptrdiff_t>(list_next_),
            list_->begin() + static_cast<std::ptrdiff_t>(list_next_ + n), batch_recnos_.get());
  if (!table_->ReadRecNos(batch_recnos_.get(), static_cast<int32_t>(n), batch_.get())) return false;
  list_next_ += n;
  walk_ = kWalkList;
  batch_at_ = 0;
  batch_count_ = n;
  UseBatchEntry();
  return true;
}

void TTableSource::UseRow() {
  walk_ = kWalkSingle;
  ++generation_;
  eof_ = row_ < 1 || row_ > rows_->RecordCount();
  raw_ = eof_ ? std::string_view() : std::string_view(rows_->RowData(row_), static_cast<size_t>(rows_->RowSize()));
  recno_ = eof_ ? 0 : row_;
}

void TTableSource::First() {
  walk_ = kWalkSingle;
  if (rows_ != nullptr) {
    row_ = 1;
    return UseRow();
  }
  if (fast_) {
    table_->GoTop();
    if (FillOnward()) return;
  } else {
    dataset_->First();
  }
  CheckEof();
}

void TTableSource::Next() {
  if (walk_ == kWalkOnward) {
    if (++batch_at_ < batch_count_) return UseBatchEntry();
    if (FillOnward()) return;
    // The engine could not hand over a batch: on from the current record
    // one by one (that road reports a failure).
    walk_ = kWalkSingle;
    table_->SetRecNo(recno_);
  } else if (walk_ == kWalkList) {
    return NextInList();
  }
  if (rows_ != nullptr) {
    ++row_;
    return UseRow();
  }
  if (fast_) {
    table_->Skip(1);
  } else {
    dataset_->Next();
  }
  CheckEof();
}

int32_t TTableSource::RecSize() {
  if (rec_size_ <= 0 && fast_) rec_size_ = table_->RecSize();
  return rec_size_;
}

int32_t TTableSource::ReadBatch(bool first, int32_t after, int32_t capacity, char* records, int32_t* recnos) {
  walk_ = kWalkSingle;
  const int32_t size = RecSize();
  if (!fast_ || size <= 0 || capacity <= 0) return 0;
  // The engine stands where the last batch left it: on with it in one call
  // per batch where it can.
  if (first) table_->GoTop();
  if (scanning_ && table_->SpeedMode()) {
    const int32_t n = table_->ReadOnward(capacity, records, recnos);
    if (n >= 0) return n;
  }
  // Record by record from the last one read.
  if (!first) {
    table_->SetRecNo(after);
    table_->Skip(1);
  }
  int32_t n = 0;
  for (; n < capacity && table_->Eof() == 0; ++n) {
    if (n > 0) table_->Skip(1);
    if (table_->Eof() != 0) break;
    table_->GetRecordInto(records + static_cast<size_t>(n) * static_cast<size_t>(size));
    recnos[n] = table_->RecNo();
  }
  return n;
}

bool TTableSource::TakeSnapshot(tableaccess::TScanSnapshot& snapshot) {
  walk_ = kWalkSingle;
  if (!fast_ || !scanning_ || !table_->SpeedMode() || RecSize() <= 0) return false;
  return table_->ScanSnapshot(snapshot) && snapshot.record_size == rec_size_;
}

bool TTableSource::ReadSnapshot(const tableaccess::TScanSnapshot& snapshot, int32_t first, int32_t count,
                                char* records) const {
  return fast_ && table_->ReadSnapshot(snapshot, first, count, records);
}

void TTableSource::FirstIn(const std::vector<int32_t>& recnos) {
  list_ = &recnos;
  list_next_ = 0;
  walk_ = kWalkList;
  batch_at_ = batch_count_ = 0;
  NextInList();
}

void TTableSource::NextInList() {
  if (batch_at_ + 1 < batch_count_) {
    ++batch_at_;
    return UseBatchEntry();
  }
  if (list_next_ >= list_->size()) return UseEnd();
  if (fast_ && FillFromList()) return;
  // The engine could not hand over a batch: this record on its own.
  GoToRecNo((*list_)[list_next_++]);
  walk_ = kWalkList;
  batch_at_ = batch_count_ = 0;
}

std::string TTableSource::ReadRecords(const std::vector<int32_t>& recnos) {
  std::string out;
  if (!fast_ || recnos.empty()) return out;
  if (rec_size_ <= 0) rec_size_ = table_->RecSize();
  out.resize(recnos.size() * static_cast<size_t>(rec_size_));
  if (table_->ReadRecNos(recnos.data(), static_cast<int32_t>(recnos.size()), out.data())) return out;
  // One record at a time.
  for (size_t i = 0; i < recnos.size(); ++i) {
    table_->SetRecNo(recnos[i]);
    table_->GetRecordInto(out.data() + i * static_cast<size_t>(rec_size_));
  }
  // The engine goes back to the current record; a batch read onward is
  // given up (Next() goes on one by one from the current record).
  if (walk_ == kWalkOnward) walk_ = kWalkSingle;
  if (!eof_ && recno_ > 0) table_->SetRecNo(recno_);
  return out;
}

int32_t TTableSource::RecNo() const {
  if (fast_ || rows_ != nullptr) return recno_;
  if (table_ != nullptr) return table_->RecNo();
  return dataset_->Active() ? dataset_->RecNo() : 0;
}

TSourcePosition TTableSource::Position() const {
  TSourcePosition p;
  if (fast_ || rows_ != nullptr) {
    p.recno = recno_;
  } else {
    p.bookmark = dataset_->Bookmark();
  }
  return p;
}

void TTableSource::GoTo(const TSourcePosition& position) {
  if (rows_ != nullptr) {
    row_ = position.recno;
    return UseRow();
  }
  if (fast_) {
    GoToRecNo(position.recno);
    return;
  }
  if (!position.bookmark.empty()) dataset_->GotoBookmark(position.bookmark);
  eof_ = false;
  ++generation_;
}

void TTableSource::GoToRecNo(int32_t recno) {
  walk_ = kWalkSingle;
  if (!fast_) {
    if (table_ != nullptr) table_->SetRecNo(recno);
    eof_ = dataset_->Eof();
    ++generation_;
    return;
  }
  table_->SetRecNo(recno);
  eof_ = false;
  ReadRecord();
}

void TTableSource::UseRaw(std::string_view raw, int32_t recno) {
  walk_ = kWalkSingle;
  ++generation_;
  raw_ = raw;
  recno_ = recno;
  row_ = recno;
  eof_ = false;
}

void TTableSource::SyncDataset() {
  if (rows_ != nullptr) {
    if (!eof_ && dataset_->RecNo() != recno_) dataset_->SetRecNo(recno_);
    return;
  }
  if (!fast_) return;
  int32_t recno = recno_;
  bool was_scanning = scanning_;
  EndScan();
  if (recno > 0) table_->SetRecNo(recno);
  if (was_scanning) BeginScan();
}

void TTableSource::Reload() {
  walk_ = kWalkSingle;
  if (rows_ != nullptr) {
    row_ = dataset_->RecNo();
    return UseRow();
  }
  if (fast_) {
    raw_buffer_ = table_->GetRecordBuffer();
    raw_ = raw_buffer_;
    recno_ = table_->RecNo();
  }
  ++generation_;
}

int32_t TTableSource::RecordCount() const {
  if (record_count_ < 0) record_count_ = table_ != nullptr ? table_->RecCount() : dataset_->RecordCount();
  return record_count_;
}

}  // namespace sqlengine
