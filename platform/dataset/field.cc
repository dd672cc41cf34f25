/*
 * Gives each column of a dataset a typed view of its value in the current record, converting
 * between strings, integers, floats, dates, booleans and variants. Every read and write goes
 * through GetData and SetData, which reach the dataset's TFieldStorage through the owning TFields
 * list; blob kinds instead use blob streams from that storage. While Validate runs, reads come
 * from the pending value rather than from storage. TFields owns the fields in order and sets each
 * field's owner when it is added, so a field can only reach storage after Add.
 */
#include "dataset/field.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "dataset/text_convert.h"
#include "rtl/strings.h"

namespace db {
namespace {

std::string Trim(const std::string& text) { return rtl::Trim(text, " "); }

std::string FloatText(double v) { return FloatToText(v); }

}  // namespace

// The loop runs while start <= size so that the piece after the last ";" is still visited. For
// example, "A; B;;" yields ["A", "B"] because the blank pieces are dropped. An empty input makes
// one pass and returns an empty list.
std::vector<std::string> SplitFieldNames(const std::string& names) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= names.size()) {
    size_t end = names.find(';', start);
    if (end == std::string::npos) end = names.size();
    std::string name = Trim(names.substr(start, end - start));
    if (!name.empty()) out.push_back(name);
    start = end + 1;
  }
  return out;
}

// ---------------------------------------------------------------- TField

TField::TField(TFieldType type, int size) : data_type_(type), size_(size) {}
TField::~TField() = default;

// Linear search through the owning list; a field that was never added answers -1.
int TField::Index() const { return owner_ == nullptr ? -1 : owner_->IndexOf(this); }

bool TField::GetData(void* buffer) const {
  // During Validate, reads come from the pending buffer, so an OnValidate handler sees the new
  // value; a null pending buffer reads as null. The caller's buffer must hold DataSize() bytes.
  if (validating_) {
    if (validate_buffer_ == nullptr) return false;
    if (buffer != nullptr) std::memcpy(buffer, validate_buffer_, static_cast<size_t>(DataSize()));
    return true;
  }
  // The storage interface takes a non-const field pointer, hence the cast.
  return Storage().GetFieldData(const_cast<TField*>(this), buffer);
}

void TField::SetData(const void* buffer) {
  Storage().SetFieldData(this, buffer);
}

TFieldStorage& TField::Storage() const {
  if (owner_ == nullptr) DatabaseError("Field '" + DisplayLabel() + "' has no dataset");
  return owner_->Storage();
}

// A null buffer only asks for presence, so no bytes are copied.
bool TField::IsNull() const { return !GetData(nullptr); }

void TField::Validate(const void* buffer) {
  if (!OnValidate) return;
  // The flag and the buffer are cleared on both the normal and the throwing path, so a handler
  // that raises does not leave later reads pointing at a buffer that is no longer current.
  validating_ = true;
  validate_buffer_ = buffer;
  try {
    OnValidate(*this);
  } catch (...) {
    validating_ = false;
    validate_buffer_ = nullptr;
    throw;
  }
  validating_ = false;
  validate_buffer_ = nullptr;
}

void TField::Change() {
  if (OnChange) OnChange(*this);
}

void TField::AccessError(const char* type_name) const {
  DatabaseError("Cannot access field '" + DisplayLabel() + "' as type " + type_name);
}

void TField::RangeError(const std::string& value, const std::string& min, const std::string& max) const {
  DatabaseError(value + " is not a valid value for field '" + DisplayLabel() + "'. The allowed range is " + min +
                " to " + max);
}

// These base versions always raise through the [[noreturn]] AccessError, so they need no return
// statement; each kind overrides only the conversions it supports.
std::string TField::AsString() const { AccessError("String"); }
void TField::SetAsString(const std::string&) { AccessError("String"); }
int32_t TField::AsInteger() const { AccessError("Integer"); }
void TField::SetAsInteger(int32_t) { AccessError("Integer"); }
double TField::AsFloat() const { AccessError("Float"); }
void TField::SetAsFloat(double) { AccessError("Float"); }
double TField::AsDateTime() const { AccessError("DateTime"); }
void TField::SetAsDateTime(double) { AccessError("DateTime"); }
bool TField::AsBoolean() const { AccessError("Boolean"); }
void TField::SetAsBoolean(bool) { AccessError("Boolean"); }
Variant TField::AsVariant() const { AccessError("Variant"); }

void TField::SetAsVariant(const Variant& value) {
  switch (value.kind()) {
    case Variant::vkNull: Clear(); break;
    case Variant::vkBoolean: SetAsBoolean(value.AsBoolean()); break;
    // Values outside the int32 range go through SetAsFloat instead. For example, 3000000000 is
    // stored by a float field but raises a range error in an integer field.
    case Variant::vkInteger: {
      int64_t n = value.AsInteger();
      if (n < std::numeric_limits<int32_t>::min() || n > std::numeric_limits<int32_t>::max()) {
        SetAsFloat(static_cast<double>(n));
      } else {
        SetAsInteger(static_cast<int32_t>(n));
      }
      break;
    }
    case Variant::vkFloat: SetAsFloat(value.AsFloat()); break;
    case Variant::vkString: SetAsString(value.AsString()); break;
    case Variant::vkDate: SetAsDateTime(value.AsDateTime()); break;
    // Arrays never convert; AccessError does not return, so no break is needed.
    case Variant::vkArray: AccessError("Array");
  }
}

// A handler fully replaces GetText. The text starts empty, so a handler that sets nothing yields
// "".
std::string TField::Text() const {
  std::string text;
  if (OnGetText) {
    OnGetText(const_cast<TField&>(*this), text, false);
    return text;
  }
  return GetText(false);
}

std::string TField::DisplayText() const {
  std::string text;
  if (OnGetText) {
    OnGetText(const_cast<TField&>(*this), text, true);
    return text;
  }
  return GetText(true);
}

void TField::SetText(const std::string& text) {
  // A handler fully replaces SetAsString.
  if (OnSetText) OnSetText(*this, text);
  else SetAsString(text);
}

// ---------------------------------------------------------------- TStringField

std::string TStringField::AsString() const {
  // The buffer has Size + 1 zero bytes. Building the result from c_str stops at the first zero
  // byte, and a null value gives "".
  std::string buf(static_cast<size_t>(DataSize()), '\0');
  if (!GetData(buf.data())) return {};
  return std::string(buf.c_str());
}

void TStringField::SetAsString(const std::string& value) {
  std::string buf(static_cast<size_t>(DataSize()), '\0');
  // At most Size characters are copied, so the last byte always stays zero as the terminator. For
  // example, with Size 5, "abcdefg" is stored as "abcde".
  std::memcpy(buf.data(), value.data(), std::min(value.size(), static_cast<size_t>(Size())));
  SetData(buf.data());
}

int32_t TStringField::AsInteger() const {
  std::string s = AsString();
  int64_t n = 0;
  // The text is parsed at 64 bits, then checked against the int32 range; text that is not a number
  // or lies out of range raises EConvertError.
  if (!TryTextToInteger(s, n) || n < std::numeric_limits<int32_t>::min() || n > std::numeric_limits<int32_t>::max()) {
    throw rtl::EConvertError("'" + s + "' is not a valid integer value");
  }
  return static_cast<int32_t>(n);
}

void TStringField::SetAsInteger(int32_t value) { SetAsString(std::to_string(value)); }
double TStringField::AsFloat() const { return TextToFloat(AsString()); }
void TStringField::SetAsFloat(double value) { SetAsString(FloatText(value)); }
double TStringField::AsDateTime() const { return TextToDateTime(AsString()); }
void TStringField::SetAsDateTime(double value) { SetAsString(DateTimeToText(value)); }

bool TStringField::AsBoolean() const {
  std::string s = AsString();
  // Only the first character counts: "yes" and "True" read true, "no" reads false, an empty or
  // null value reads false, and any other first character raises.
  if (s.empty()) return false;
  char c = s[0];
  if (c == 'T' || c == 't' || c == 'Y' || c == 'y') return true;
  if (c == 'F' || c == 'f' || c == 'N' || c == 'n') return false;
  throw rtl::EConvertError("'" + s + "' is not a valid boolean value");
}

// Writes the letters that AsBoolean reads back.
void TStringField::SetAsBoolean(bool value) { SetAsString(value ? "T" : "F"); }

Variant TStringField::AsVariant() const {
  // A null gives an empty Variant, while a stored empty string gives a string Variant.
  if (IsNull()) return {};
  return Variant(AsString());
}

// ---------------------------------------------------------------- TIntegerField

TIntegerField::TIntegerField(TFieldType type, int32_t kind_min, int32_t kind_max)
    : TField(type, 0), kind_min_(kind_min), kind_max_(kind_max) {}

bool TIntegerField::ReadValue(int32_t& value) const { return GetData(&value); }
void TIntegerField::WriteValue(int32_t value) { SetData(&value); }

// The native value is int16, widened here to int32.
bool TSmallintField::ReadValue(int32_t& value) const {
  int16_t v = 0;
  if (!GetData(&v)) return false;
  value = v;
  return true;
}

void TSmallintField::WriteValue(int32_t value) {
  // SetAsInteger checks the value against -32768..32767 before it calls this, so the narrowing
  // keeps the value.
  int16_t v = static_cast<int16_t>(value);
  SetData(&v);
}

int32_t TIntegerField::AsInteger() const {
  int32_t v = 0;
  return ReadValue(v) ? v : 0;
}

std::string TIntegerField::AsString() const {
  int32_t v = 0;
  return ReadValue(v) ? std::to_string(v) : std::string();
}

std::string TIntegerField::GetText(bool display_text) const {
  int32_t v = 0;
  if (!ReadValue(v)) return {};
  // The picture applies only to DisplayText; Text always gives plain digits.
  if (display_text && !display_format_.empty()) return FormatFloatPicture(display_format_, v);
  return std::to_string(v);
}

void TIntegerField::SetAsInteger(int32_t value) {
  int32_t lo = min_value_, hi = max_value_;
  // Both limits at 0 select the kind's own range, e.g. -32768..32767 for TSmallintField.
  if (lo == 0 && hi == 0) lo = kind_min_, hi = kind_max_;
  if (value < lo || value > hi) RangeError(std::to_string(value), std::to_string(lo), std::to_string(hi));
  WriteValue(value);
}

void TIntegerField::SetAsFloat(double value) {
  // std::round rounds halves away from zero (2.5 gives 3, -2.5 gives -3). NaN fails both
  // comparisons, so the negated test raises for it before any cast.
  double r = std::round(value);
  int32_t lo = min_value_, hi = max_value_;
  if (lo == 0 && hi == 0) lo = kind_min_, hi = kind_max_;
  if (!(r >= lo && r <= hi)) RangeError(FloatText(value), std::to_string(lo), std::to_string(hi));
  SetAsInteger(static_cast<int32_t>(r));
}

void TIntegerField::SetAsString(const std::string& value) {
  // Blank text makes the value null instead of being parsed.
  if (Trim(value).empty()) {
    Clear();
    return;
  }
  int64_t n = 0;
  if (!TryTextToInteger(value, n)) {
    throw rtl::EConvertError("'" + value + "' is not a valid integer value for field '" + DisplayLabel() + "'");
  }
  // The check against the kind's range makes sure the 64-bit value fits before the cast; a
  // narrower user range is checked again in SetAsInteger. For example, "40000" on a smallint field
  // raises here with the range that is in effect.
  if (n < kind_min_ || n > kind_max_) {
    int32_t lo = min_value_, hi = max_value_;
    if (lo == 0 && hi == 0) lo = kind_min_, hi = kind_max_;
    RangeError(std::to_string(n), std::to_string(lo), std::to_string(hi));
  }
  SetAsInteger(static_cast<int32_t>(n));
}

Variant TIntegerField::AsVariant() const {
  int32_t v = 0;
  if (!ReadValue(v)) return {};
  // Widened to the 64-bit integer that Variant holds.
  return Variant(static_cast<int64_t>(v));
}

// ---------------------------------------------------------------- TFloatField

double TFloatField::AsFloat() const {
  double v = 0;
  return GetData(&v) ? v : 0;
}

int32_t TFloatField::AsInteger() const {
  // Rounded before the range check, so 2.5 reads as 3.
  double v = std::round(AsFloat());
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) {
    RangeError(FloatText(v), std::to_string(std::numeric_limits<int32_t>::min()),
               std::to_string(std::numeric_limits<int32_t>::max()));
  }
  return static_cast<int32_t>(v);
}

std::string TFloatField::AsString() const {
  double v = 0;
  return GetData(&v) ? FloatText(v) : std::string();
}

std::string TFloatField::GetText(bool display_text) const {
  double v = 0;
  if (!GetData(&v)) return {};
  // Unlike the integer field, the picture applies to both Text and DisplayText; display_text is
  // not consulted.
  if (!display_format_.empty()) return FormatFloatPicture(display_format_, v);
  return FloatToText(v, precision_);
}

void TFloatField::SetAsFloat(double value) {
  // Infinities and NaN always raise, even when no range is set.
  if (!std::isfinite(value)) RangeError(FloatText(value), FloatText(min_value_), FloatText(max_value_));
  // The range is enforced only when either limit is nonzero. For example, with limits 0 and 100,
  // 150 raises.
  if ((min_value_ != 0 || max_value_ != 0) && (value < min_value_ || value > max_value_)) {
    RangeError(FloatText(value), FloatText(min_value_), FloatText(max_value_));
  }
  SetData(&value);
}

void TFloatField::SetAsString(const std::string& value) {
  if (Trim(value).empty()) {
    Clear();
    return;
  }
  double v = 0;
  if (!TryTextToFloat(value, v)) {
    throw rtl::EConvertError("'" + value + "' is not a valid floating point value for field '" + DisplayLabel() +
                             "'");
  }
  // Parsed values pass the same finite and range checks as direct writes.
  SetAsFloat(v);
}

Variant TFloatField::AsVariant() const {
  double v = 0;
  if (!GetData(&v)) return {};
  return Variant(v);
}

// ---------------------------------------------------------------- TBooleanField

bool TBooleanField::AsBoolean() const {
  int16_t v = 0;
  // Any nonzero int16 reads as true; a null reads as false.
  return GetData(&v) && v != 0;
}

void TBooleanField::SetAsBoolean(bool value) {
  int16_t v = value ? -1 : 0;
  SetData(&v);
}

std::string TBooleanField::AsString() const {
  int16_t v = 0;
  if (!GetData(&v)) return {};
  return v != 0 ? true_text_ : false_text_;
}

void TBooleanField::SetAsString(const std::string& value) {
  std::string t = Trim(value);
  if (t.empty()) {
    Clear();
    return;
  }
  // The typed text must be a case-insensitive prefix of a nonempty display text. With
  // "True;False", "t" gives true, "FA" gives false and "x" raises. With texts sharing a prefix,
  // such as "On;Off", "O" gives true because the true text is tried first.
  auto prefix_of = [&](const std::string& full) {
    return !full.empty() && t.size() <= full.size() && strncasecmp(full.c_str(), t.c_str(), t.size()) == 0;
  };
  if (prefix_of(true_text_)) SetAsBoolean(true);
  else if (prefix_of(false_text_)) SetAsBoolean(false);
  else DatabaseError("'" + value + "' is not a valid boolean value for field '" + DisplayLabel() + "'");
}

// The string is split at the first ";": "Yes;No" gives "Yes" and "No", and "A;B;C" gives "A" and
// "B;C". Without a ";", the false text is empty, so only true prefixes are accepted and false
// displays as "".
void TBooleanField::SetDisplayValues(std::string values) {
  display_values_ = std::move(values);
  size_t semi = display_values_.find(';');
  true_text_ = display_values_.substr(0, semi);
  false_text_ = semi == std::string::npos ? "" : display_values_.substr(semi + 1);
}

Variant TBooleanField::AsVariant() const {
  int16_t v = 0;
  if (!GetData(&v)) return {};
  return Variant(v != 0);
}

// ---------------------------------------------------------------- dates

bool TDateTimeField::ReadSerial(double& serial) const { return GetData(&serial); }
void TDateTimeField::WriteSerial(double serial) { SetData(&serial); }

// A date field stores whole days as int32, so a value read back has no time of day.
bool TDateField::ReadSerial(double& serial) const {
  int32_t days = 0;
  if (!GetData(&days)) return false;
  serial = days;
  return true;
}

void TDateField::WriteSerial(double serial) {
  // floor rather than truncation keeps negative serials on the earlier day: -1.5 becomes -2, not
  // -1.
  int32_t days = static_cast<int32_t>(std::floor(serial));
  SetData(&days);
}

double TDateTimeField::AsDateTime() const {
  double s = 0;
  return ReadSerial(s) ? s : 0;
}

void TDateTimeField::SetAsDateTime(double value) { WriteSerial(value); }

std::string TDateTimeField::AsString() const {
  double s = 0;
  if (!ReadSerial(s)) return {};
  // DataType picks date-only text for TDateField, which shares this class's code.
  return DataType() == ftDate ? DateToText(s) : DateTimeToText(s);
}

void TDateTimeField::SetAsString(const std::string& value) {
  if (Trim(value).empty()) {
    Clear();
    return;
  }
  SetAsDateTime(DataType() == ftDate ? TextToDate(value) : TextToDateTime(value));
}

Variant TDateTimeField::AsVariant() const {
  double s = 0;
  if (!ReadSerial(s)) return {};
  return Variant::FromDateTime(s);
}

// ---------------------------------------------------------------- blobs

std::string TBlobField::AsString() const {
  // Each read opens a fresh stream and rewinds it to 0, so every byte is returned, zero bytes
  // included.
  std::unique_ptr<TBlobStream> stream = Storage().CreateBlobStream(const_cast<TBlobField*>(this), bmRead);
  stream->SetPosition(0);
  return stream->ReadRest();
}

void TBlobField::SetAsString(const std::string& value) {
  // The whole value is written, then Commit is called on the stream.
  std::unique_ptr<TBlobStream> stream = Storage().CreateBlobStream(this, bmWrite);
  stream->WriteBuffer(value.data(), static_cast<int64_t>(value.size()));
  stream->Commit();
}

Variant TBlobField::AsVariant() const {
  // The result is empty only when storage reports null and the length is 0; any other state gives
  // a string Variant, possibly empty.
  if (IsNull() && BlobSize() == 0) return {};
  return Variant(AsString());
}

int64_t TBlobField::BlobSize() const {
  // A read stream is opened only to ask its length.
  std::unique_ptr<TBlobStream> stream = Storage().CreateBlobStream(const_cast<TBlobField*>(this), bmRead);
  return stream->Size();
}

void TBlobField::LoadFromFile(const std::string& path) {
  TMemoryStream file;
  file.LoadFromFile(path);
  SetAsString(file.Data());
}

void TBlobField::SaveToFile(const std::string& path) const {
  TMemoryStream file;
  std::string data = AsString();
  file.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
  file.SaveToFile(path);
}

std::string TBlobField::GetText(bool display_text) const {
  if (!display_text) return AsString();
  // The placeholder is lower case for a null value and upper case when a value is present; Text
  // still gives the raw bytes.
  return IsNull() ? "(blob)" : "(BLOB)";
}

std::string TMemoField::GetText(bool display_text) const {
  if (!display_text) return AsString();
  return IsNull() ? "(memo)" : "(MEMO)";
}

// The size argument matters only for ftString. ftAutoInc shares the plain TIntegerField, whose
// DataType reports ftInteger.
std::unique_ptr<TField> CreateFieldOfType(TFieldType type, int size) {
  switch (type) {
    case ftString: return std::make_unique<TStringField>(size);
    case ftSmallint: return std::make_unique<TSmallintField>();
    case ftInteger:
    case ftAutoInc: return std::make_unique<TIntegerField>();
    case ftBoolean: return std::make_unique<TBooleanField>();
    case ftFloat: return std::make_unique<TFloatField>();
    case ftCurrency: return std::make_unique<TCurrencyField>();
    case ftDate: return std::make_unique<TDateField>();
    case ftDateTime: return std::make_unique<TDateTimeField>();
    case ftBlob: return std::make_unique<TBlobField>();
    case ftMemo: return std::make_unique<TMemoField>();
    case ftGraphic: return std::make_unique<TGraphicField>();
    default: break;
  }
  // Every type without a case above reaches this error.
  DatabaseError(std::string("Field type ") + FieldTypeName(type) + " is not supported");
}

// ---------------------------------------------------------------- TFields

TField* TFields::operator[](int index) const {
  if (index < 0 || index >= Count()) DatabaseError("Field index out of range");
  return fields_[static_cast<size_t>(index)].get();
}

TField* TFields::FindField(const std::string& name) const {
  for (const auto& f : fields_) {
    // Comparison ignores case, and the first match in list order wins.
    if (rtl::SameText(f->FieldName(), name)) return f.get();
  }
  return nullptr;
}

TField* TFields::FieldByName(const std::string& name) const {
  TField* f = FindField(name);
  if (f == nullptr) DatabaseError("Field '" + name + "' not found");
  return f;
}

TField* TFields::FieldByNumber(int field_no) const {
  for (const auto& f : fields_) {
    // Only fkData fields are considered; calculated and lookup fields are skipped even if their
    // numbers match.
    if (f->FieldNo() == field_no && f->FieldKind() == fkData) return f.get();
  }
  return nullptr;
}

TField* TFields::Add(std::unique_ptr<TField> field) {
  // Unnamed fields skip the duplicate check, so several may be added. A rejected field is never
  // given an owner and is destroyed along with the argument.
  if (!field->FieldName().empty() && FindField(field->FieldName()) != nullptr) {
    DatabaseError("Duplicate field name '" + field->FieldName() + "'");
  }
  // Setting the owner is what lets the field reach the dataset's storage.
  field->owner_ = this;
  fields_.push_back(std::move(field));
  return fields_.back().get();
}

void TFields::Remove(TField* field) {
  for (auto it = fields_.begin(); it != fields_.end(); ++it) {
    if (it->get() == field) {
      // Erasing the unique_ptr destroys the field; a pointer that is not in the list is ignored.
      fields_.erase(it);
      return;
    }
  }
}

void TFields::Clear() { fields_.clear(); }

void TFields::Detach(std::vector<std::unique_ptr<TField>>& kept) {
  // Clearing first and then swapping leaves this list empty. The moved fields keep their owner
  // pointing at this list, which Reattach later checks.
  kept.clear();
  kept.swap(fields_);
}

void TFields::Reattach(std::vector<std::unique_ptr<TField>>& kept) {
  // All checks run before anything is moved, so a failure leaves both vectors unchanged. Fields
  // whose owner is another list are rejected.
  if (!fields_.empty()) DatabaseError("Cannot perform this operation on a dataset with fields");
  for (const std::unique_ptr<TField>& field : kept) {
    if (field->owner_ != this) DatabaseError("Field '" + field->FieldName() + "' belongs to another dataset");
  }
  // After the swap, kept holds this list's former contents, which the check above proved empty.
  fields_.swap(kept);
}

int TFields::IndexOf(const TField* field) const {
  // Compares pointers, not names.
  for (size_t i = 0; i < fields_.size(); ++i) {
    if (fields_[i].get() == field) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace db
