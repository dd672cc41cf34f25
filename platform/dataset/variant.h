// Variant: the loosely typed value that passes key values into Locate and
// Lookup, carries parameter values and field values by value.  Null, Boolean,
// whole number, floating-point number, text, date-time (a day serial counted
// from 1899-12-30 with the time as fraction) or an array of variants.
#ifndef TABULIX_DATASET_VARIANT_H_
#define TABULIX_DATASET_VARIANT_H_

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace db {

class Variant {
 public:
  enum Kind { vkNull, vkBoolean, vkInteger, vkFloat, vkString, vkDate, vkArray };

  Variant() = default;  // null
  Variant(bool value) : value_(value) {}
  Variant(int value) : value_(static_cast<int64_t>(value)) {}
  Variant(int64_t value) : value_(value) {}
  Variant(double value) : value_(value) {}
  Variant(const char* value) : value_(std::string(value)) {}
  Variant(std::string value) : value_(std::move(value)) {}
  Variant(std::vector<Variant> items) : value_(std::move(items)) {}
  // A date-time value (day serial from 1899-12-30, fraction = time of day).
  static Variant FromDateTime(double serial);

  Kind kind() const;
  bool IsNull() const { return kind() == vkNull; }
  bool IsArray() const { return kind() == vkArray; }
  // REQUIRES: IsArray().
  const std::vector<Variant>& Items() const;
  // Number of items of an array; 1 for a single value, 0 for null.
  size_t Count() const;
  // Item i of an array, or the value itself for i == 0 of a single value.
  const Variant& Item(size_t i) const;

  // Conversions.  Null converts to "", 0, false.  Texts that do not read as
  // the asked type raise rtl::EConvertError.  Floats and dates become text in
  // the process formats.
  std::string AsString() const;
  int64_t AsInteger() const;
  double AsFloat() const;
  bool AsBoolean() const;
  double AsDateTime() const;

  bool operator==(const Variant& other) const;

 private:
  struct DateValue {
    double serial;
    bool operator==(const DateValue&) const = default;
  };
  std::variant<std::monostate, bool, int64_t, double, std::string, DateValue, std::vector<Variant>> value_;
};

}  // namespace db

#endif  // TABULIX_DATASET_VARIANT_H_
