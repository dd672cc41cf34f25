#include "index/direct_key.h"

#include <atomic>
#include <cctype>
#include <cstring>
#include <string>

#include "common/julian.h"
#include "expr/number_text.h"
#include "trv_field_types.h"

namespace trv::index {
namespace {

namespace fields = trv::fields;

std::atomic<bool> g_direct_keys{true};
std::atomic<uint32_t> g_parallel_keys_from{200000};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The field named by `name` (an identifier as the canonical text writes it) in `source`.
bool FieldOf(std::string_view name, FieldResolver& resolver, const RecordSource& source, FieldBinding* out) {
  if (name.empty() || !(std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_')) return false;
  for (char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
  return resolver.ResolveField({}, name, out) && out->source == &source;
}

// "FN(ARG)" -> ARG when the text is a call of `fn` with one plain argument.
bool CallOf(std::string_view text, std::string_view fn, std::string_view* arg) {
  if (text.size() < fn.size() + 2 || text.substr(0, fn.size()) != fn || text[fn.size()] != '(' ||
      text.back() != ')')
    return false;
  *arg = text.substr(fn.size() + 1, text.size() - fn.size() - 2);
  return true;
}

// A number stored as its text (N F), which keys are read from directly.
bool NumericType(char t) {
  const fields::FieldType* type = fields::FieldTypeOf(t, 0);
  return type != nullptr && type->storage == fields::Storage::kNumberText;
}

// A date field's day as the evaluator gives it: 0 outside the years 1-9999.
int32_t FieldDay(const char* p, int width) {
  static const int32_t first = JulianFromYmd(1, 1, 1), last = JulianFromYmd(9999, 12, 31);
  int32_t j = JulianFromDbfDate(std::string_view(p, size_t(width)));
  return j >= first && j <= last ? j : 0;
}

}  // namespace

void SetDirectKeys(bool on) { g_direct_keys = on; }
bool DirectKeysOn() { return g_direct_keys; }
void SetParallelKeysFrom(uint32_t records) { g_parallel_keys_from = records; }
uint32_t ParallelKeysFrom() { return g_parallel_keys_from; }

DirectKey DirectKey::For(std::string_view canonical, KeyFamily family, char key_type, int key_length,
                         int decimals, FieldResolver& resolver, const RecordSource& source) {
  DirectKey d;
  if (!DirectKeysOn()) return d;
  FieldBinding f;
  std::string_view arg;
  Kind kind = Kind::kNone;
  if (FieldOf(canonical, resolver, source, &f)) {
    if (f.type == 'C' && key_type == 'C' && key_length == f.width) {
      kind = Kind::kCopy;
    } else if (NumericType(f.type) && key_type == 'N') {
      if (family == KeyFamily::kBinary && key_length == 8) kind = Kind::kBinaryNumber;
      else if (family == KeyFamily::kText && key_length == f.width) kind = Kind::kNtxNumber;
    } else if (f.type == 'D' && key_type == 'D' && key_length == 8) {
      kind = family == KeyFamily::kText ? Kind::kNtxDate : Kind::kBinaryDate;
    }
  } else if (CallOf(canonical, "UPPER", &arg) && FieldOf(arg, resolver, source, &f)) {
    if (f.type == 'C' && key_type == 'C' && key_length == f.width) kind = Kind::kUpper;
  } else if (CallOf(canonical, "STR", &arg) && FieldOf(arg, resolver, source, &f)) {
    // STR() of a field is as wide as the field, with its decimals.
    if (NumericType(f.type) && key_type == 'C' && key_length == f.width) {
      kind = Kind::kStr;
      decimals = f.decimals;
    }
  } else if (CallOf(canonical, "DTOS", &arg) && FieldOf(arg, resolver, source, &f)) {
    if (f.type == 'D' && f.width >= 8 && key_type == 'C' && key_length == 8) kind = Kind::kDtos;
  }
  if (kind == Kind::kNone || f.width == 0) return d;
  d.kind_ = kind;
  d.offset_ = f.offset;
  d.width_ = f.width;
  d.decimals_ = decimals;
  return d;
}

bool DirectKey::IsStrText(const char* p, int width, int decimals) {
  int i = 0;
  while (i < width && p[i] == ' ') ++i;
  bool negative = false;
  if (i < width && p[i] == '-') {
    negative = true;
    ++i;
  }
  const int whole_from = i;
  while (i < width && IsDigit(p[i])) ++i;
  const int whole = i - whole_from;
  if (whole == 0 || (whole > 1 && p[whole_from] == '0')) return false;
  int fraction = 0;
  if (decimals > 0) {
    if (i >= width || p[i] != '.') return false;
    const int fraction_from = ++i;
    while (i < width && IsDigit(p[i])) ++i;
    fraction = i - fraction_from;
    if (fraction != decimals) return false;
  }
  if (i != width || whole + fraction > 15) return false;
  if (negative) {
    // STR() writes no sign before zero.
    bool nonzero = false;
    for (int k = whole_from; k < width; ++k) nonzero = nonzero || (p[k] >= '1' && p[k] <= '9');
    if (!nonzero) return false;
  }
  return true;
}

bool DirectKey::Encode(const char* record, char* out) const {
  const char* p = record + offset_;
  switch (kind_) {
    case Kind::kNone:
      return false;
    case Kind::kCopy:
      std::memcpy(out, p, width_);
      return true;
    case Kind::kUpper:
      // UPPER() changes a-z only, whatever the code page.
      for (int i = 0; i < width_; ++i) {
        char c = p[i];
        out[i] = c >= 'a' && c <= 'z' ? char(c - 32) : c;
      }
      return true;
    case Kind::kStr:
      if (!IsStrText(p, width_, decimals_)) return false;
      std::memcpy(out, p, width_);
      return true;
    case Kind::kNtxNumber: {
      if (!IsStrText(p, width_, decimals_)) return false;
      // As NtxNumberKey: blanks and the sign become "0"; a negative number's
      // characters are mirrored so that it sorts before the positive ones.
      bool negative = false;
      for (int i = 0; i < width_ && !negative; ++i) negative = p[i] == '-';
      for (int i = 0; i < width_; ++i) {
        char c = p[i] == ' ' || p[i] == '-' ? '0' : p[i];
        out[i] = negative ? char(0x5C - static_cast<unsigned char>(c)) : c;
      }
      return true;
    }
    case Kind::kBinaryNumber:
      BinaryNumberKey(expr::ParseFieldNumber(p, width_), out);
      return true;
    case Kind::kNtxDate:
      DbfDateFromJulian(FieldDay(p, width_), out);
      return true;
    case Kind::kBinaryDate:
      BinaryNumberKey(double(FieldDay(p, width_)), out);
      return true;
    case Kind::kDtos:
      // As DTOS(): a date's own bytes when they hold a date, else its Julian day written back.
      if (JulianFromDbfDate(std::string_view(p, 8)) != 0) {
        std::memcpy(out, p, 8);
      } else {
        DbfDateFromJulian(JulianFromDbfDate(std::string_view(p, width_)), out);
      }
      return true;
  }
  return false;
}

}  // namespace trv::index
