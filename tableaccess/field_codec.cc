/*
 * Converts one field between the bytes the engine stores in a raw record and the dataset's typed
 * buffer slot, which is a not-null flag byte followed by the value. DecodeFieldValue reads the raw
 * bytes into a slot. Binary fields pass through BinaryValue and StoreValue, variable-length fields
 * copy the bytes in use, and text fields are parsed according to the field object's type.
 * EncodeFieldValue goes the other way: binary fields through EncodeBinary, the rest as text
 * right-aligned to the field width. A value that cannot be read leaves the flag 0, and one that
 * cannot be stored returns false.
 */
#include "tableaccess/field_codec.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "dataset/text_convert.h"
#include "tableaccess/trv60_binding.h"
#include "rtl/date_time.h"
#include "trv_field_types.h"
#include "trv_record.h"

namespace tableaccess {

namespace {

namespace fields = trv::fields;

// Pads on the left only; text already as wide as `width` or wider is left alone for the caller to
// cut, and a width of 0 changes nothing.
void RightAlign(std::string& text, int width) {
  if (static_cast<int>(text.size()) < width) text.insert(0, static_cast<size_t>(width) - text.size(), ' ');
}

// How the field's bytes hold its value.
fields::Storage StorageOf(const TFieldInfo& info) {
  // A type the engine's list does not know is read as text.
  const fields::FieldType* kind = fields::FieldTypeOf(info.Type, info.Width);
  return kind != nullptr ? kind->storage : fields::Storage::kText;
}

// A binary field's value: a number (I + Y B O), or a date-time serial (T @);
// false for the empty date-time.  Binary numbers have no empty form.
bool BinaryValue(const TFieldInfo& info, const char* src, double& value) {
  switch (StorageOf(info)) {
    case fields::Storage::kDateTime: {
      // Day 0 is the empty date-time; a day that is no calendar day reads as date 0 with the flag
      // still set.
      int32_t day = fields::GetDateTimeDay(src);
      if (day == 0) return false;
      if (!fields::IsCalendarDay(day)) {
        value = 0;  // unreadable: date 0
        return true;
      }
      // The Julian day is shifted to the runtime's day zero, and milliseconds become a day
      // fraction: 43200000 ms adds 0.5, noon.
      value = rtl::ComposeDateTime(day - rtl::kJulianDayOfDateZero,
                                   fields::GetDateTimeMilliseconds(src) / 86400000.0);
      return true;
    }
    default: value = fields::ReadBinaryNumber(info.Type, src); return true;  // I + Y B O
  }
}

// Stores `value` in the form of the field object's type; false when the type
// cannot hold it (nothing stored).
bool StoreValue(const db::TField* f, double value, char* out) {
  switch (f->DataType()) {
    case db::ftSmallint: {
      // Truncates toward zero, then clamps: 40000.7 stores 32767 and -3.9 stores -3.
      int16_t v = static_cast<int16_t>(std::clamp(std::trunc(value), -32768.0, 32767.0));
      std::memcpy(out, &v, 2);
      return true;
    }
    case db::ftInteger:
    case db::ftAutoInc: {
      int32_t v = static_cast<int32_t>(std::clamp(std::trunc(value), -2147483648.0, 2147483647.0));
      std::memcpy(out, &v, 4);
      return true;
    }
    case db::ftFloat:
    case db::ftCurrency:
    case db::ftDateTime: std::memcpy(out, &value, 8); return true;
    case db::ftDate: {
      // floor drops the time of day, so -0.5 becomes day -1, not 0.
      int32_t days = static_cast<int32_t>(std::floor(value));
      std::memcpy(out, &days, 4);
      return true;
    }
    case db::ftBoolean: {
      // True is stored as -1, the same form DecodeFieldValue writes.
      int16_t b = value != 0 ? -1 : 0;
      std::memcpy(out, &b, 2);
      return true;
    }
    // A type with no numeric form stores nothing, and the caller leaves the flag 0.
    default: return false;
  }
}

// The value of a field object's buffer as a number (date-times as serials).
double BufferNumber(const db::TField* f, const char* value) {
  switch (f->DataType()) {
    case db::ftSmallint: {
      int16_t v = 0;
      std::memcpy(&v, value, 2);
      return v;
    }
    case db::ftInteger:
    case db::ftAutoInc:
    case db::ftDate: {
      int32_t v = 0;
      std::memcpy(&v, value, 4);
      return v;
    }
    case db::ftBoolean: {
      int16_t b = 0;
      std::memcpy(&b, value, 2);
      return b != 0 ? 1 : 0;
    }
    default: {
      double d = 0;
      std::memcpy(&d, value, 8);
      return d;
    }
  }
}

// The bytes of a binary field (I + Y B O T @) from the slot's value.
bool EncodeBinary(const db::TField* f, const TFieldInfo& info, const char* slot, char* out) {
  // A null slot encodes as 0 for numbers and as eight zero bytes for date-times.
  bool null = *slot == 0;
  double v = null ? 0 : BufferNumber(f, slot + 1);
  char bytes[8] = {};
  if (!std::isfinite(v)) return false;
  switch (StorageOf(info)) {
    case fields::Storage::kInt32: {
      // nearbyint uses the current rounding mode; by default ties go to even, so 2.5 writes 2.
      double whole = std::nearbyint(v);
      if (whole < -2147483648.0 || whole > 2147483647.0) return false;
      fields::PutInt32(bytes, static_cast<int32_t>(whole));
      break;
    }
    case fields::Storage::kCurrency:
      if (!fields::PutCurrency(bytes, v)) return false;
      break;
    case fields::Storage::kDateTime: {
      if (null) break;  // 8 zero bytes: the empty date-time
      int y = 0, m = 0, d = 0, hour = 0, minute = 0, second = 0, ms = 0;
      rtl::DecodeDate(v, y, m, d);
      // A serial that decodes to year 0 is refused.
      if (y == 0) return false;
      rtl::DecodeTime(v, hour, minute, second, ms);
      int32_t day = rtl::DateToJulian(rtl::EncodeDate(y, m, d));
      // The time of day becomes milliseconds: 13:05:30.250 gives ((13*60+5)*60+30)*1000+250 =
      // 47130250.
      fields::PutDateTime(bytes, day, ((hour * 60 + minute) * 60 + second) * 1000 + ms);
      break;
    }
    default: fields::PutDouble(bytes, v); break;  // B O
  }
  // At most eight bytes are copied; a 4-byte integer field takes the leading four.
  std::memcpy(out, bytes, static_cast<size_t>(std::min(info.Width, 8)));
  return true;
}

}  // namespace

void DecodeFieldValue(const db::TField* f, const TFieldInfo& info, std::string_view record, bool no_value,
                      bool short_value, bool masked, char* slot) {
  char* flag = slot;
  char* value = slot + 1;
  *flag = 0;
  // A field whose place lies outside the record stays null instead of being read past the record's
  // end.
  if (info.RawOffset < 0 || info.RawOffset + info.Width > static_cast<int>(record.size())) return;
  const char* src = record.data() + info.RawOffset;
  if (no_value) return;  // a later FoxPro table's null flags
  // Masked: text shows as Size asterisks and other types as zeros, with the flag set so they read
  // as present.
  if (masked) {
    *flag = 1;
    if (f->DataType() == db::ftString) {
      std::memset(value, '*', static_cast<size_t>(f->Size()));
      value[f->Size()] = '\0';
    } else {
      std::memset(value, 0, static_cast<size_t>(f->DataSize()));
    }
    return;
  }
  if (fields::IsBinaryType(info.Type, info.Width)) {
    double v = 0;
    *flag = BinaryValue(info, src, v) && StoreValue(f, v, value) ? 1 : 0;
    return;
  }
  namespace dataset = fields::dataset;
  std::string_view field(src, static_cast<size_t>(info.Width));
  if (info.LengthBit >= 0) {  // V Q: the bytes in use, as they are
    // A stored length past the field's bytes throws rather than reading outside the field.
    if (!fields::VarCountFits(field, short_value))
      throw EZorvanError("Corrupt record: a length past the end of field " + f->FieldName());
    const std::string_view bytes = fields::VarBytes(field, short_value);
    // Bytes beyond the field object's Size are cut, and the rest of the slot through its
    // terminator is zeroed.
    const size_t n = std::min(bytes.size(), static_cast<size_t>(f->Size()));
    std::memcpy(value, bytes.data(), n);
    std::memset(value + n, 0, static_cast<size_t>(f->Size()) + 1 - n);
    *flag = 1;
    return;
  }
  switch (f->DataType()) {
    case db::ftString: {
      // At most Size bytes are taken, so a wider raw field cannot overrun the slot.
      std::string_view text = dataset::Text(field.substr(0, static_cast<size_t>(std::min(info.Width, f->Size()))));
      std::memcpy(value, text.data(), text.size());
      std::memset(value + text.size(), 0, static_cast<size_t>(f->Size()) + 1 - text.size());
      *flag = 1;
      break;
    }
    case db::ftSmallint:
    case db::ftInteger: {
      int32_t v = 0;
      *flag = dataset::Whole(field, &v) ? 1 : 0;
      if (*flag == 0) break;
      if (f->DataType() == db::ftSmallint) {
        // The cast wraps: 40000 becomes -25536.
        int16_t s = static_cast<int16_t>(v);
        std::memcpy(value, &s, 2);
      } else {
        std::memcpy(value, &v, 4);
      }
      break;
    }
    case db::ftBoolean: {
      bool truth = false;
      *flag = dataset::LogicalValue(field, &truth) ? 1 : 0;
      if (*flag == 0) break;
      int16_t b = truth ? -1 : 0;
      std::memcpy(value, &b, 2);
      break;
    }
    case db::ftFloat: {
      double d = 0;
      *flag = dataset::Float(field, &d) ? 1 : 0;
      if (*flag == 0) break;
      std::memcpy(value, &d, 8);
      break;
    }
    case db::ftDate: {
      int32_t julian = 0;
      *flag = dataset::Date(field, &julian) ? 1 : 0;
      if (*flag == 0) break;
      // A Julian day of 0 stays day 0 instead of being shifted.
      int32_t days = julian != 0 ? julian - rtl::kJulianDayOfDateZero : 0;
      std::memcpy(value, &days, 4);
      break;
    }
    default: break;
  }
}

bool EncodeFieldValue(const db::TField* f, const TFieldInfo& info, const char* slot, int32_t epoch, char* bytes,
                      bool* short_value) {
  if (fields::IsBinaryType(info.Type, info.Width)) return EncodeBinary(f, info, slot, bytes);
  const char* value = slot + 1;
  bool null = *slot == 0;
  if (info.LengthBit >= 0 && f->DataType() == db::ftString) {
    // V Q: the bytes, their count in the last byte when they are fewer.
    const std::string_view v = null ? std::string_view() : std::string_view(value, strnlen(value, static_cast<size_t>(f->Size())));
    // V pads with spaces and Q with zero bytes; short_value may be null when the caller does not
    // want the flag.
    const bool is_short = fields::PutVarBytes(bytes, info.Width, v, info.Type == 'V' ? ' ' : '\0');
    if (short_value != nullptr) *short_value = is_short;
    return true;
  }
  std::string text;
  switch (f->DataType()) {
    case db::ftString:
      if (!null) text.assign(value, strnlen(value, static_cast<size_t>(f->Size())));
      // Strings are cut or padded to the width here, so the RightAlign below leaves them
      // left-aligned.
      text.resize(static_cast<size_t>(info.Width), ' ');
      break;
    case db::ftSmallint:
    case db::ftInteger: {
      // Null numbers and booleans keep the text empty, which becomes all spaces after the padding
      // below.
      if (null) break;
      int32_t v = 0;
      if (f->DataType() == db::ftSmallint) {
        int16_t s = 0;
        std::memcpy(&s, value, 2);
        v = s;
      } else {
        std::memcpy(&v, value, 4);
      }
      text = std::to_string(v);
      // A number too wide is refused: 123456 in a width-5 field returns false.
      if (static_cast<int>(text.size()) > info.Width) return false;
      break;
    }
    case db::ftBoolean: {
      if (null) break;
      int16_t b = 0;
      std::memcpy(&b, value, 2);
      text = b != 0 ? "T" : "F";
      break;
    }
    case db::ftFloat:
    case db::ftCurrency: {
      if (null) break;
      double d = 0;
      std::memcpy(&d, value, 8);
      if (!std::isfinite(d)) return false;
      text = db::RoundedDigits(d, info.Decimals);
      // The minus is added only when the rounded digits hold something besides 0 and '.', so a
      // negative value that rounds to zero gets no sign.
      if (d < 0 && text.find_first_not_of("0.") != std::string::npos) text.insert(0, "-");
      // A value too wide for the field is refused rather than cut: a cut
      // number would be a different number.
      if (static_cast<int>(text.size()) > info.Width) return false;
      break;
    }
    case db::ftDate: {
      if (null) {
        // Eight spaces are the empty date.
        text = "        ";
        break;
      }
      int32_t days = 0;
      std::memcpy(&days, value, 4);
      int y = 0, m = 0, d = 0;
      rtl::DecodeDate(days, y, m, d);
      if (y < 100) {
        // A two-digit year: place it in the hundred years from the epoch.
        y += epoch / 100 * 100;
        if (y < epoch) y += 100;
        else if (y > epoch + 100) y -= 100;
      }
      char out[16];
      // y % 10000 keeps the year to four digits, so the text fits the eight bytes.
      std::snprintf(out, sizeof out, "%04d%02d%02d", y % 10000, m, d);
      text = out;
      break;
    }
    // Other types write nothing and report success, so the bytes keep what they held.
    default: return true;
  }
  // Non-strings are right-aligned: 42 in width 5 writes "   42".
  RightAlign(text, f->DataType() == db::ftString ? 0 : info.Width);
  text.resize(static_cast<size_t>(info.Width), ' ');
  std::memcpy(bytes, text.data(), static_cast<size_t>(info.Width));
  return true;
}

}  // namespace tableaccess
