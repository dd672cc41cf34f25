/*
 * Implements Variant's conversions over a std::variant whose alternative index serves as its Kind.
 * Each As method switches on the kind, converts text through the text_convert routines in the
 * process formats, and throws rtl::EConvertError for arrays. AsDateTime reuses AsFloat for every
 * kind except null, text and array.
 */
#include "dataset/variant.h"

#include <cmath>

#include "dataset/text_convert.h"
#include "rtl/exceptions.h"

namespace db {

Variant Variant::FromDateTime(double serial) {
  Variant v;
  v.value_ = DateValue{serial};
  return v;
}

// This relies on the Kind enumerators being in the same order as the alternatives of value_.
Variant::Kind Variant::kind() const { return static_cast<Kind>(value_.index()); }

const std::vector<Variant>& Variant::Items() const { return std::get<std::vector<Variant>>(value_); }

size_t Variant::Count() const {
  if (IsArray()) return Items().size();
  return IsNull() ? 0 : 1;
}

const Variant& Variant::Item(size_t i) const {
  // A single shared null is returned for any index out of range.
  static const Variant kNull;
  if (IsArray()) return i < Items().size() ? Items()[i] : kNull;
  return i == 0 ? *this : kNull;
}

std::string Variant::AsString() const {
  switch (kind()) {
    case vkNull: return "";
    case vkBoolean: return std::get<bool>(value_) ? "True" : "False";
    case vkInteger: return std::to_string(std::get<int64_t>(value_));
    case vkFloat: return FloatToText(std::get<double>(value_));
    case vkString: return std::get<std::string>(value_);
    case vkDate: return DateTimeToText(std::get<DateValue>(value_).serial);
    case vkArray: break;
  }
  throw rtl::EConvertError("Could not convert variant of type (Array) into type (String)");
}

int64_t Variant::AsInteger() const {
  switch (kind()) {
    case vkNull: return 0;
    case vkBoolean: return std::get<bool>(value_) ? -1 : 0;
    case vkInteger: return std::get<int64_t>(value_);
    // llround rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
    case vkFloat: return std::llround(std::get<double>(value_));
    case vkString: {
      int64_t n = 0;
      if (TryTextToInteger(std::get<std::string>(value_), n)) return n;
      // Text that is not an integer is read as a float and rounded, so "2.5" gives 3. Text that is
      // not a number either makes TextToFloat raise.
      return std::llround(TextToFloat(std::get<std::string>(value_)));
    }
    // Takes the floor of the serial, which is its day part: -0.5 gives -1.
    case vkDate: return static_cast<int64_t>(std::floor(std::get<DateValue>(value_).serial));
    case vkArray: break;
  }
  throw rtl::EConvertError("Could not convert variant of type (Array) into type (Integer)");
}

double Variant::AsFloat() const {
  switch (kind()) {
    case vkNull: return 0;
    case vkBoolean: return std::get<bool>(value_) ? -1 : 0;
    case vkInteger: return static_cast<double>(std::get<int64_t>(value_));
    case vkFloat: return std::get<double>(value_);
    case vkString: return TextToFloat(std::get<std::string>(value_));
    case vkDate: return std::get<DateValue>(value_).serial;
    case vkArray: break;
  }
  throw rtl::EConvertError("Could not convert variant of type (Array) into type (Double)");
}

bool Variant::AsBoolean() const {
  switch (kind()) {
    case vkNull: return false;
    case vkBoolean: return std::get<bool>(value_);
    case vkInteger: return std::get<int64_t>(value_) != 0;
    case vkFloat: return std::get<double>(value_) != 0;
    case vkString: {
      const std::string& s = std::get<std::string>(value_);
      // Only these three spellings of each word are recognised. Any other text must read as a
      // number, so "yes" raises.
      if (s == "True" || s == "true" || s == "TRUE") return true;
      if (s == "False" || s == "false" || s == "FALSE") return false;
      return TextToFloat(s) != 0;
    }
    case vkDate: return std::get<DateValue>(value_).serial != 0;
    case vkArray: break;
  }
  throw rtl::EConvertError("Could not convert variant of type (Array) into type (Boolean)");
}

double Variant::AsDateTime() const {
  switch (kind()) {
    case vkNull: return 0;
    case vkString: return TextToDateTime(std::get<std::string>(value_));
    case vkArray:
      throw rtl::EConvertError("Could not convert variant of type (Array) into type (Date)");
    // Booleans, whole numbers, floats and dates convert through AsFloat, so true gives -1.
    default: return AsFloat();
  }
}

// Compares kind and value together, so the integer 1 and the float 1.0 are not equal.
bool Variant::operator==(const Variant& other) const { return value_ == other.value_; }

}  // namespace db
