// The typed value that expressions produce and index keys are built from.
#pragma once

#include <cstdint>
#include <string>

namespace trv {

// Result types; the numbers are the codes tq_EvalTest reports (memo evaluates as character).
enum class ValueType : int16_t {
  kInvalid = 0,
  kCharacter = 1,
  kNumeric = 2,
  kLogical = 3,
  kDate = 4,
};

// One value of an expression.  `text` is reused between evaluations so that a
// compiled expression evaluated once per record allocates nothing after the first.
struct Value {
  ValueType type = ValueType::kInvalid;
  std::string text;     // kCharacter: the bytes, in the table's code page
  double number = 0;    // kNumeric
  bool logical = false; // kLogical
  int32_t julian = 0;   // kDate: Julian day number; 0 is the empty date
  // kNumeric only: the display width and decimals xBase gives the result
  // (field widths carry through, STR() and key building use them).
  int16_t width = 0;
  int16_t decimals = 0;
};

}  // namespace trv
