// TZELDBFExpression: evaluates one xBase expression on the current record of
// a table and gives its type and its value as display text.
//
// Result codes of Evaluate:
//   0  invalid, or the evaluation failed (type and value as on entry)
//   1  "Character"   the string value
//   2  "Numeric"     fixed notation, DecimalPlaces decimals
//   3  "Logical"     "TRUE" / "FALSE"
//   4  "DateString"  the date in the DateStyle picture; empty for a blank date
//  11  "Numeric"     "*" (the expression is "*")
#ifndef TABULIX_EXPRBUILDER_EXPRESSION_H_
#define TABULIX_EXPRBUILDER_EXPRESSION_H_

#include <string>

#include "rtl/exceptions.h"
#include "tableaccess/zorvan_table.h"

namespace exprbuilder {

// What the engine said about the last failed evaluation.
struct TEvaluationError {
  int32_t Number = 0;
  std::string Message;
  std::string Detail;
};

// Keeps the engine's error callback quiet while it lives (error level 0) and
// puts the previous level back afterwards: a builder re-tests on every key
// the user types, and a half-typed expression is no reason for a message box.
class TQuietEngineErrors {
 public:
  TQuietEngineErrors();
  ~TQuietEngineErrors();
  TQuietEngineErrors(const TQuietEngineErrors&) = delete;
  TQuietEngineErrors& operator=(const TQuietEngineErrors&) = delete;

 private:
  bool active_ = false;
  int16_t old_level_ = 0;
};

class TZELDBFExpression {
 public:
  int DecimalPlaces = 0;  // digits after the point in numeric results
  int DateStyle = 0;      // 0..7, the ordinal of the environment's date format
  bool Century = true;    // four-digit years

  // Evaluates `expression` (brackets removed first) on the table's current
  // record.  Never raises; a failure gives 0 and leaves `value` and `type`
  // as they were, with the engine's error in LastError().
  int Evaluate(tableaccess::TZorvanTable& table, std::string& value, std::string& type, const std::string& expression);

  // Fixed notation, 18 significant digits, `decimals` decimals.  A value
  // that has no such text (not a number, infinite) raises rtl::EConvertError.
  static std::string FormatNumber(int decimals, double number);
  // An engine date text YYYYMMDD in the DateStyle picture; empty when it is
  // not a calendar date.
  std::string FormatDateString(const std::string& text) const;
  // The integer of `count` digits at 1-based `position`; raises "Invalid
  // Integer" for anything else.  Accumulated in 16 bits.
  static int DigitsToInt(const std::string& text, int position, int count);
  // Every "[" and "]" removed.
  static std::string StripBrackets(const std::string& text);
  // The picture of a date style ("mm/dd/yyyy" ...), with two-digit years
  // when Century is off.
  std::string DatePicture() const;

  const TEvaluationError& LastError() const { return last_error_; }

 private:
  TEvaluationError last_error_;
};

}  // namespace exprbuilder

#endif  // TABULIX_EXPRBUILDER_EXPRESSION_H_
