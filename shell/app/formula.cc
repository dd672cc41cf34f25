/*
 * Evaluates an expression on the current record through the table's engine calls: EvalTest picks
 * the kind of result, then the matching Eval call produces its text. Square brackets are stripped
 * first, eight-digit date text is reformatted with the picture DatePicture chooses, and any
 * rtl::Exception becomes the error result with no value.
 */
#include "shell/app/formula.h"

#include "rtl/date_time.h"
#include "rtl/exceptions.h"
#include "rtl/float_text.h"
#include "shell/small_routines.h"

namespace app {

namespace {

// Styles 2 and 3, and 5 and 6, share a picture; every other value, 0 and 7 among them, gives the
// month-first picture.
std::string DatePicture(int style) {
  switch (style) {
    case 1: return "yyyy.mm.dd";
    case 2:
    case 3: return "dd/mm/yyyy";
    case 4: return "dd.mm.yyyy";
    case 5:
    case 6: return "dd-mm-yyyy";
    default: return "mm/dd/yyyy";
  }
}

bool Digits(const std::string& text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  // An empty text is not counted as digits.
  return !text.empty();
}

}  // namespace

TFormulaResult EvaluateFormula(tableaccess::TZorvanTable& table, const std::string& expression, int date_style) {
  TFormulaResult result;
  // Every '[' and ']' is removed, so "[NAME]" evaluates as NAME.
  std::string x = shell::ReplaceAll(shell::ReplaceAll(expression, "[", ""), "]", "");
  // With no active table both Value and Type stay empty.
  if (!table.Active()) return result;
  try {
    // A blank expression is evaluated as a string and typed Character.
    if (shell::AllTrimSpaces(x).empty()) {
      result.Type = "Character";
      result.Value = table.EvalString(x);
      return result;
    }
    // A lone "*" gives Value "*" and Type "Numeric" (the member order of TFormulaResult) without
    // asking the engine.
    if (shell::AllTrimSpaces(x) == "*") return {"*", "Numeric"};
    switch (table.EvalTest(x)) {
      case 1:
        result.Type = "Character";
        result.Value = table.EvalString(x);
        break;
      case 2:
        result.Type = "Numeric";
        // Fixed format with 0 decimals and a precision of 18.
        result.Value = rtl::FloatToStrF(table.EvalNumeric(x), rtl::ffFixed, 18, 0);
        break;
      case 3:
        result.Type = "Logical";
        result.Value = table.EvalLogical(x) ? "TRUE" : "FALSE";
        break;
      case 4: {
        result.Type = "DateString";
        std::string text = table.EvalString(x);
        // Only an 8-character result is parsed; text of any other length is shown as it came. The
        // digits split 4/2/2 into year, month and day, and an impossible date or a non-digit gives
        // an empty value.
        if (text.size() == 8) {
          if (!Digits(text)) {
            text.clear();
          } else {
            int y = std::stoi(text.substr(0, 4)), m = std::stoi(text.substr(4, 2)), d = std::stoi(text.substr(6, 2));
            rtl::TDateTime date;
            text = rtl::TryEncodeDate(y, m, d, date) ? rtl::FormatDateTime(DatePicture(date_style), date) : "";
          }
        }
        result.Value = text;
        break;
      }
      default:
        result.Type = "Error in expression";
        break;
    }
  } catch (const rtl::Exception&) {
    result.Type = "Error in expression";
    result.Value.clear();
  }
  return result;
}

}  // namespace app
