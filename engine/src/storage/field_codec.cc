/*
 * Converts field values between the engine's types and a record's bytes, choosing each conversion
 * by the storage class that StorageOf looks up from the field's type letter and width. Readers
 * fall back across classes: DecodeLogical uses DecodeNumber for non-logical fields, DecodeNumber
 * uses DecodeJulian for dates, and DecodeText renders binary numbers as decimal text. Writers
 * chain the other way: EncodeText parses text and hands it to EncodeNumber or EncodeJulian, while
 * numbers and dates bound for a text field come back through EncodeText. A value the field cannot
 * take throws the type-mismatch or out-of-bounds error.
 */
#include "storage/field_codec.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "common/date_text.h"
#include "common/error.h"
#include "common/julian.h"
#include "expr/number_text.h"
#include "trv_field_types.h"
#include "trv_record.h"

namespace trv::storage {

namespace {

namespace fields = trv::fields;

// The detail names the field and its type letter, e.g. "field PRICE (N)".
EngineError Mismatch(const FieldDef& def) {
  return EngineError(kErrTypeMismatch, "Data type mismatch", "field " + def.name + " (" + std::string(1, def.type) + ")");
}
EngineError OutOfBounds(const FieldDef& def) {
  return EngineError(kErrValueOutOfBounds, "Translate error. Value out of bounds", "field " + def.name);
}

using fields::Storage;

// How the field's bytes hold its value (the null flags for a letter of no type).
Storage StorageOf(const FieldDef& def) {
  const fields::FieldType* kind = fields::FieldTypeOf(def.type, def.width);
  // An unknown letter and width pair reads as 0 in the number, date and logical readers and makes
  // every writer throw Mismatch, while DecodeText copies its raw bytes.
  return kind != nullptr ? kind->storage : Storage::kNullFlags;
}

}  // namespace

bool FormatNumber(double value, int width, int decimals, char* out) {
  return fields::PutNumber(out, width, decimals, value);
}

double DecodeNumber(const FieldDef& def, const char* f) {
  switch (StorageOf(def)) {
    case Storage::kNumberText: case Storage::kText: return fields::ReadNumber(std::string_view(f, def.width));
    case Storage::kInt32: case Storage::kCurrency: case Storage::kDouble:
      // A binary class whose letter and width IsBinaryType rejects reads as 0.
      return fields::IsBinaryType(def.type, def.width) ? fields::ReadBinaryNumber(def.type, f) : 0;
    case Storage::kLogical: return DecodeLogical(def, f) ? 1 : 0;
    // A date read as a number is its Julian day, 0 when empty.
    case Storage::kDateText: case Storage::kDateTime: return DecodeJulian(def, f);
    default: return 0;
  }
}

int32_t DecodeJulian(const FieldDef& def, const char* f) {
  switch (StorageOf(def)) {
    // Only an 8-byte date is read; any other width reads as 0, the same as an empty date.
    case Storage::kDateText: return def.width == 8 ? fields::ReadDate(std::string_view(f, 8)) : 0;
    case Storage::kDateTime: return def.width == 8 ? fields::GetDateTimeDay(f) : 0;
    case Storage::kText: return ParseDateText(std::string_view(f, def.width));
    default: return 0;
  }
}

bool DecodeLogical(const FieldDef& def, const char* f) {
  if (StorageOf(def) == Storage::kLogical) return fields::ReadLogical(f[0]) == fields::Logical::kTrue;
  // Any other field is true when its number is nonzero: an N field holding "  3.00" or a filled
  // date both give true.
  return DecodeNumber(def, f) != 0;
}

void DecodeText(const FieldDef& def, const char* f, std::string* out) {
  const Storage storage = StorageOf(def);
  switch (storage) {
    case Storage::kInt32: case Storage::kCurrency: case Storage::kDouble: {
      char buf[64];
      double v = DecodeNumber(def, f);
      // Int32 prints as a whole number; currency gets 4 fixed decimals and double 6, so currency
      // 12.5 gives "12.5000".
      auto res = storage == Storage::kInt32
                     ? std::to_chars(buf, buf + sizeof buf, int64_t(v))
                     : std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed,
                                     storage == Storage::kCurrency ? 4 : 6);
      // A value like 1e300 needs more than 64 bytes in fixed notation with 6 decimals, so it falls
      // back to the shortest form "1e+300".
      if (res.ec != std::errc()) res = std::to_chars(buf, buf + sizeof buf, v);  // too long in fixed notation
      out->assign(buf, res.ptr);
      return;
    }
    case Storage::kDateTime: {
      char d[8];
      // Only the day is shown, as PutDate's 8 bytes; the time part is dropped.
      fields::PutDate(d, DecodeJulian(def, f));
      out->assign(d, 8);
      return;
    }
    default:
      out->assign(f, def.width);
  }
}

void EncodeText(const FieldDef& def, std::string_view text, char* out) {
  const Storage storage = StorageOf(def);
  switch (storage) {
    case Storage::kText:
      fields::PutText(out, def.width, text);
      return;
    case Storage::kNumberText: case Storage::kInt32: case Storage::kCurrency: case Storage::kDouble: {
      // Blank text empties a number: spaces in a text number, zero bytes in a binary one.
      if (fields::AllBlank(text)) {
        if (storage == Storage::kNumberText) std::memset(out, ' ', def.width);
        else std::memset(out, 0, def.width);
        return;
      }
      // The text must be a number.
      size_t b = 0, e = text.size();
      while (b < e && text[b] == ' ') ++b;
      while (e > b && text[e - 1] == ' ') --e;
      std::string_view t = text.substr(b, e - b);
      // std::from_chars takes no leading '+', so " +12.5 " is trimmed and stripped to "12.5".
      if (!t.empty() && t[0] == '+') t.remove_prefix(1);
      double v = 0;
      auto res = std::from_chars(t.data(), t.data() + t.size(), v);
      // The whole trimmed text must be the number: "12abc" stops early and throws Mismatch.
      if (res.ec != std::errc() || res.ptr != t.data() + t.size()) throw Mismatch(def);
      EncodeNumber(def, v, out);
      return;
    }
    case Storage::kDateText: case Storage::kDateTime: {
      // Blank text stores Julian 0, the empty date.
      if (fields::AllBlank(text)) { EncodeJulian(def, 0, out); return; }
      int32_t j = ParseDateText(text);
      if (j == 0) throw EngineError(kErrTypeMismatch, "Invalid date", "field " + def.name + ": " + std::string(text));
      EncodeJulian(def, j, out);
      return;
    }
    case Storage::kLogical: {
      size_t b = 0;
      while (b < text.size() && text[b] == ' ') ++b;
      // All-blank text stores ' ', the unset logical.
      if (b == text.size()) { out[0] = ' '; return; }
      char c = text[b];
      // The dotted forms ".T." and ".f." are judged by the letter after the dot.
      if (c == '.' && b + 1 < text.size()) c = text[b + 1];
      if (std::strchr("TtYy", c)) out[0] = 'T';
      else if (std::strchr("FfNn", c)) out[0] = 'F';
      else throw Mismatch(def);
      return;
    }
    default:
      throw Mismatch(def);
  }
}

void EncodeNumber(const FieldDef& def, double v, char* out) {
  switch (StorageOf(def)) {
    case Storage::kNumberText:
      // FormatNumber fails when the integer part does not fit, e.g. 12345 into width 4.
      if (!FormatNumber(v, def.width, def.decimals, out)) throw OutOfBounds(def);
      return;
    case Storage::kText: {
      // A number into a text field goes in as its shortest round-trip text through EncodeText's
      // text path.
      char buf[400];
      auto res = std::to_chars(buf, buf + sizeof buf, v);
      EncodeText(def, std::string_view(buf, size_t(res.ptr - buf)), out);
      return;
    }
    case Storage::kInt32: {
      // nearbyint rounds in the current rounding mode, by default half to even (2.5 gives 2); NaN
      // fails both comparisons and is out of bounds.
      double r = std::nearbyint(v);
      if (def.width != 4 || !(r >= -2147483648.0 && r <= 2147483647.0)) throw OutOfBounds(def);
      fields::PutInt32(out, int32_t(r));
      return;
    }
    case Storage::kCurrency:
      if (def.width != 8 || !fields::PutCurrency(out, v)) throw OutOfBounds(def);
      return;
    case Storage::kDouble:
      // A double field of another width is a type mismatch, not an out-of-bounds value.
      if (def.width != 8) throw Mismatch(def);
      fields::PutDouble(out, v);
      return;
    case Storage::kLogical: fields::PutLogical(out, v != 0 ? fields::Logical::kTrue : fields::Logical::kFalse); return;
    // The conversion truncates toward zero, so 2451545.7 stores day 2451545; a negative value is
    // refused by EncodeJulian.
    case Storage::kDateText: case Storage::kDateTime: EncodeJulian(def, int32_t(v), out); return;
    default: throw Mismatch(def);
  }
}

void EncodeJulian(const FieldDef& def, int32_t julian, char* out) {
  // A negative day is refused for every storage class, before the class is chosen.
  if (julian < 0) throw OutOfBounds(def);
  switch (StorageOf(def)) {
    case Storage::kDateText:
      // Day 0 is the empty date and skips the year check.
      if (julian != 0) {
        int y, m, d;
        YmdFromJulian(julian, &y, &m, &d);
        if (y < 1 || y > 9999) throw OutOfBounds(def);
      }
      fields::PutDate(out, julian);
      return;
    case Storage::kDateTime:
      // A date into a date-time stores time 0 with the day.
      fields::PutDateTime(out, julian, 0);
      return;
    case Storage::kText: {
      char d[8];
      fields::PutDate(d, julian);
      // A text field gets PutDate's 8 bytes, fitted to its width by EncodeText.
      EncodeText(def, std::string_view(d, 8), out);
      return;
    }
    default: throw Mismatch(def);
  }
}

void EncodeLogical(const FieldDef& def, bool v, char* out) {
  switch (StorageOf(def)) {
    case Storage::kLogical: fields::PutLogical(out, v ? fields::Logical::kTrue : fields::Logical::kFalse); return;
    case Storage::kText: EncodeText(def, v ? "T" : "F", out); return;
    default: throw Mismatch(def);
  }
}

}  // namespace trv::storage
