/*
 * Converts SQL statement parameters to and from the stream's entries, each a 32-byte text header
 * followed by the value's binary form. ParamsToStreamBytes walks the list in order. BinaryValue
 * encodes each value by the parameter's data type, and Hex writes the size, type ordinal and
 * parameter-type fields. ReadParamStream reverses this: ReadHex parses the header fields,
 * FieldTypeOfSqlStreamType maps the ordinal back to a field type, and DecodeValue rebuilds the
 * value. The four date helpers convert between the library's serial day counts and the stream's
 * day numbers and milliseconds, and both directions use them.
 */
#include "tableaccess/sql_param_stream.h"

#include <cmath>
#include <cstring>

#include "rtl/date_time.h"
#include "rtl/strings.h"
#include "zorvansql60.h"

namespace tableaccess {
namespace {

// Day 1 is 1 January of year 1; the date serial 0 (1899-12-30) is day 693594.
constexpr int32_t kStreamDayOfDateZero = 693594;
constexpr double kMSecsPerDay = 86400000.0;
constexpr size_t kNameWidth = 20;
// Size field, data-type field, parameter-type field and blank-padded name: 32 bytes in all, read
// before every value.
constexpr size_t kHeaderSize = 8 + 2 + 2 + kNameWidth;

struct TypePair {
  db::TFieldType type;
  int32_t ordinal;
};

// Each field type appears once, so both lookups below stop at their single match.
constexpr TypePair kTypes[] = {
    {db::ftUnknown, ZSQL_FT_UNKNOWN},   {db::ftString, ZSQL_FT_STRING},     {db::ftSmallint, ZSQL_FT_SMALLINT},
    {db::ftInteger, ZSQL_FT_INTEGER},   {db::ftWord, ZSQL_FT_WORD},         {db::ftBoolean, ZSQL_FT_BOOLEAN},
    {db::ftFloat, ZSQL_FT_FLOAT},       {db::ftCurrency, ZSQL_FT_CURRENCY}, {db::ftDate, ZSQL_FT_DATE},
    {db::ftTime, ZSQL_FT_TIME},         {db::ftDateTime, ZSQL_FT_DATETIME}, {db::ftAutoInc, ZSQL_FT_AUTOINC},
    {db::ftBlob, ZSQL_FT_BLOB},         {db::ftMemo, ZSQL_FT_MEMO},         {db::ftGraphic, ZSQL_FT_GRAPHIC},
    {db::ftLargeint, ZSQL_FT_LARGEINT},
};

template <class T>
std::string Bytes(T value) {
  std::string out(sizeof(T), '\0');
  std::memcpy(out.data(), &value, sizeof(T));
  return out;
}

template <class T>
T FromBytes(std::string_view bytes) {
  T value{};
  std::memcpy(&value, bytes.data(), sizeof(T));
  return value;
}

// Writes `value` right-aligned in `digits` upper-case hex digits, with zeros in front. For
// example, Hex(26, 8) writes 'A' at index 7 and '1' at index 6, giving "0000001A"; the loop stops
// early once value reaches 0.
std::string Hex(uint32_t value, int digits) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out(static_cast<size_t>(digits), '0');
  for (int i = digits - 1; i >= 0 && value != 0; --i) {
    out[static_cast<size_t>(i)] = kDigits[value & 15];
    value >>= 4;
  }
  return out;
}

// Blanks around the digits are allowed. More than 8 digits is refused, so the result always fits
// in 32 bits, and either case of A-F is accepted.
bool ReadHex(std::string_view text, uint32_t& value) {
  std::string trimmed = rtl::Trim(text);
  if (trimmed.empty() || trimmed.size() > 8) return false;
  value = 0;
  for (char c : trimmed) {
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else return false;
    value = value * 16 + static_cast<uint32_t>(digit);
  }
  return true;
}

[[noreturn]] void StreamError(const std::string& what) { db::DatabaseError("Invalid parameter stream: " + what); }

// The value's binary form, by the parameter's data type.
std::string BinaryValue(const db::TParam& param) {
  const db::Variant& v = param.Value();
  switch (param.DataType()) {
    case db::ftString:
    case db::ftMemo:
      // The closing zero byte is counted in the size field.
      return v.AsString() + '\0';
    case db::ftSmallint:
    case db::ftWord:
      return Bytes(static_cast<int16_t>(v.AsInteger()));
    case db::ftBoolean:
      return Bytes(static_cast<int16_t>(v.AsBoolean() ? 1 : 0));
    case db::ftInteger:
    case db::ftAutoInc:
      return Bytes(static_cast<int32_t>(v.AsInteger()));
    case db::ftFloat:
    case db::ftCurrency:
      return Bytes(v.AsFloat());
    case db::ftDate:
      // A null date is written as day 0, not as the day of serial 0.
      return Bytes(v.IsNull() ? int32_t{0} : DateToStreamDay(v.AsDateTime()));
    case db::ftTime: {
      double time = v.IsNull() ? 0.0 : rtl::TimeOf(v.AsDateTime());
      // The time is the fraction of a day scaled to milliseconds and rounded: 0.5 (noon) gives
      // 43200000.
      return Bytes(static_cast<int32_t>(std::llround(time * kMSecsPerDay)));
    }
    case db::ftDateTime:
      return Bytes(v.IsNull() ? 0.0 : DateTimeToStreamMSecs(v.AsDateTime()));
    case db::ftBlob:
    case db::ftGraphic:
      return v.AsString();
    case db::ftUnknown:
      db::DatabaseError("Field '" + param.Name() + "' is of an unknown type");
    default:
      db::DatabaseError("Field '" + param.Name() + "' is of an unsupported type");
  }
}

// The value of an entry's bytes, by its data type.
db::Variant DecodeValue(db::TFieldType type, std::string_view bytes, const std::string& name) {
  // Fixed-size types must match their width exactly; a 3-byte integer is refused rather than
  // padded or cut.
  auto need = [&](size_t size) {
    if (bytes.size() != size) {
      StreamError("the value of '" + name + "' has " + std::to_string(bytes.size()) + " bytes instead of " +
                  std::to_string(size));
    }
  };
  switch (type) {
    case db::ftString:
    case db::ftMemo: {
      // The text runs to its terminating zero byte.
      size_t end = bytes.find('\0');
      // With no zero byte, find gives npos and substr keeps every byte.
      return db::Variant(std::string(bytes.substr(0, end)));
    }
    case db::ftSmallint:
    case db::ftWord:
      need(2);
      // A word is read unsigned, so bytes FF FF give 65535, while a smallint gives -1.
      return db::Variant(static_cast<int>(type == db::ftWord ? FromBytes<uint16_t>(bytes) : FromBytes<int16_t>(bytes)));
    case db::ftBoolean:
      need(2);
      return db::Variant(FromBytes<int16_t>(bytes) != 0);
    case db::ftInteger:
    case db::ftAutoInc:
      need(4);
      return db::Variant(static_cast<int>(FromBytes<int32_t>(bytes)));
    case db::ftFloat:
    case db::ftCurrency:
      need(8);
      return db::Variant(FromBytes<double>(bytes));
    case db::ftDate:
      need(4);
      return db::Variant::FromDateTime(StreamDayToDate(FromBytes<int32_t>(bytes)));
    case db::ftTime:
      need(4);
      return db::Variant::FromDateTime(FromBytes<int32_t>(bytes) / kMSecsPerDay);
    case db::ftDateTime:
      need(8);
      return db::Variant::FromDateTime(StreamMSecsToDateTime(FromBytes<double>(bytes)));
    case db::ftBlob:
    case db::ftGraphic:
      return db::Variant(std::string(bytes));
    default:
      // Types the framework cannot hold arrive as their bytes.
      return db::Variant(std::string(bytes));
  }
}

}  // namespace

// Types missing from kTypes report the unknown ordinal instead of failing.
int32_t SqlStreamTypeOf(db::TFieldType type) {
  for (const TypePair& p : kTypes) {
    if (p.type == type) return p.ordinal;
  }
  return ZSQL_FT_UNKNOWN;
}

db::TFieldType FieldTypeOfSqlStreamType(int32_t ordinal) {
  for (const TypePair& p : kTypes) {
    if (p.ordinal == ordinal) return p.type;
  }
  // These ordinals have no entry of their own in kTypes, so reading them back yields ftString or
  // ftMemo. A round trip therefore writes ZSQL_FT_STRING or ZSQL_FT_MEMO, not the original
  // ordinal.
  if (ordinal == ZSQL_FT_FIXEDCHAR || ordinal == ZSQL_FT_WIDESTRING) return db::ftString;
  if (ordinal == ZSQL_FT_FMTMEMO) return db::ftMemo;
  return db::ftUnknown;
}

int32_t DateToStreamDay(double serial) {
  // floor(x + 0.5) rounds to the nearest whole day before the offset is added, so serial 0 gives
  // day kStreamDayOfDateZero.
  return static_cast<int32_t>(std::floor(rtl::DateOf(serial) + 0.5)) + kStreamDayOfDateZero;
}

// Exact inverse of DateToStreamDay for whole-day serials.
double StreamDayToDate(int32_t day) { return static_cast<double>(day - kStreamDayOfDateZero); }

double DateTimeToStreamMSecs(double serial) {
  // Days completed since 1 January of year 1, then the time of day.
  double days = std::floor(rtl::DateOf(serial) + 0.5) + (kStreamDayOfDateZero - 1);
  // When DateOf gives 0 and TimeOf gives 0.5, days is kStreamDayOfDateZero - 1, and the result is
  // that times 86400000, plus 43200000.
  return days * kMSecsPerDay + std::round(rtl::TimeOf(serial) * kMSecsPerDay);
}

double StreamMSecsToDateTime(double msecs) {
  // floor keeps the time of day non-negative, so a value one millisecond short of a day boundary
  // stays on the earlier day.
  double days = std::floor(msecs / kMSecsPerDay);
  double time = (msecs - days * kMSecsPerDay) / kMSecsPerDay;
  return rtl::ComposeDateTime(days - (kStreamDayOfDateZero - 1), time);
}

std::string ParamsToStreamBytes(const db::TParams* params) {
  std::string out;
  if (params == nullptr) return out;
  for (int i = 0; i < params->Count(); ++i) {
    const db::TParam& p = (*params)[i];
    std::string value = BinaryValue(p);
    std::string name = p.Name().substr(0, kNameWidth);
    name.resize(kNameWidth, ' ');
    out += Hex(static_cast<uint32_t>(value.size()), 8);
    // Masking to 7 bits keeps each ordinal within its two hex digits.
    out += Hex(static_cast<uint32_t>(SqlStreamTypeOf(p.DataType()) & 0x7F), 2);
    out += Hex(static_cast<uint32_t>(p.ParamType()) & 0x7F, 2);
    out += name;
    out += value;
  }
  return out;
}

void ParamsToStream(const db::TParams* params, db::TMemoryStream& stream) {
  // The stream is emptied first, so earlier content never trails the new entries.
  stream.Clear();
  std::string bytes = ParamsToStreamBytes(params);
  if (!bytes.empty()) stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  // The position returns to 0 so a reader starts at the first entry.
  stream.SetPosition(0);
}

std::vector<TSqlStreamParam> ReadParamStream(std::string_view bytes) {
  std::vector<TSqlStreamParam> out;
  size_t pos = 0;
  while (pos < bytes.size()) {
    // A partial header at the end is refused rather than skipped.
    if (bytes.size() - pos < kHeaderSize) StreamError("an entry is cut short at byte " + std::to_string(pos));
    std::string_view header = bytes.substr(pos, kHeaderSize);
    uint32_t size = 0, data_type = 0, param_type = 0;
    if (!ReadHex(header.substr(0, 8), size)) size = 0;
    if (!ReadHex(header.substr(8, 2), data_type)) StreamError("the data type at byte " + std::to_string(pos + 8));
    // Values above ptResult have no TParamType and are refused before the cast below.
    if (!ReadHex(header.substr(10, 2), param_type) || param_type > db::ptResult) {
      StreamError("the parameter type at byte " + std::to_string(pos + 10));
    }
    pos += kHeaderSize;
    // The comparison is against the bytes left after the header, so an oversized size field cannot
    // read past the end.
    if (size > bytes.size() - pos) StreamError("a value is cut short at byte " + std::to_string(pos));
    TSqlStreamParam entry;
    entry.Name = rtl::Trim(header.substr(12, kNameWidth));
    entry.StreamType = static_cast<int32_t>(data_type);
    entry.DataType = FieldTypeOfSqlStreamType(entry.StreamType);
    entry.ParamType = static_cast<db::TParamType>(param_type);
    entry.Size = size;
    // A size of 0 leaves Value default-constructed, and DecodeValue is not called.
    if (size > 0) entry.Value = DecodeValue(entry.DataType, bytes.substr(pos, size), entry.Name);
    pos += size;
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace tableaccess
