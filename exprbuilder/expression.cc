/*
 * Evaluates builder expressions on a table through the engine and turns the results into display
 * text. Evaluate asks the table for the expression's type code with EvalTest, then calls the typed
 * evaluation for that code and checks the engine's last error after it. A run-time failure
 * therefore becomes code 0, with the engine's details in LastError. TQuietEngineErrors sets the
 * engine's error level to 0 for its scope and restores the old level when it is destroyed. Numbers
 * and dates are formatted with DecimalPlaces, DateStyle and Century.
 */
#include "exprbuilder/expression.h"

#include <cmath>
#include <cstdint>

#include "exprbuilder/expression_info.h"
#include "rtl/date_time.h"
#include "rtl/float_text.h"
#include "shell/small_routines.h"
#include "tableaccess/engine_backend.h"
#include "tableaccess/trv60_binding.h"

namespace exprbuilder {

namespace {

struct EEvaluationFailed {};

// Returns null when the engine cannot be loaded or has no tq_LastError, so both cases count as no
// error.
const TQ_ERROR* EngineLastError() {
  if (!tableaccess::EnsureEngineLoaded()) return nullptr;
  auto last_error = tableaccess::TRV().tq_LastError;
  return last_error != nullptr ? last_error() : nullptr;
}

// Whether the engine call just made failed.
bool EngineCallFailed() { return EngineLastError() != nullptr; }

// The error is filled only when the engine reports one; otherwise it is left as it was.
void TakeEngineError(TEvaluationError& error) {
  if (const TQ_ERROR* e = EngineLastError(); e != nullptr) {
    error.Number = e->number;
    error.Message = e->message;
    error.Detail = e->detail;
  }
}

}  // namespace

TQuietEngineErrors::TQuietEngineErrors() {
  // With no engine loaded, active_ stays false and the destructor restores nothing.
  if (!tableaccess::EnsureEngineLoaded()) return;
  old_level_ = tableaccess::LocalEngine().ErrorLevel(0);
  active_ = true;
}

TQuietEngineErrors::~TQuietEngineErrors() {
  if (active_) tableaccess::LocalEngine().ErrorLevel(old_level_);
}

std::string TZELDBFExpression::StripBrackets(const std::string& text) { return StripExpressionBrackets(text); }

int TZELDBFExpression::Evaluate(tableaccess::TZorvanTable& table, std::string& value, std::string& type,
                                const std::string& expression) {
  // Cleared first, so a successful evaluation leaves LastError empty.
  last_error_ = TEvaluationError();
  TQuietEngineErrors quiet;
  int code = 0;
  try {
    const std::string x = StripBrackets(expression);
    const std::string trimmed = shell::AllTrimSpaces(x);
    // Blank text is code 1 (Character) without asking the engine; "*" is code 11, shown below as a
    // Numeric "*".
    if (trimmed.empty()) {
      code = 1;
    } else if (trimmed == "*") {
      code = 11;
    } else {
      code = table.EvalTest(x);
    }
    // An evaluation the engine refuses at run time (a division by zero, an
    // argument out of range) is an error, not the value it returns for it.
    // Blanks only are a text of blanks, whatever the engine makes of them.
    const bool blank = trimmed.empty();
    auto evaluated = [&](auto value_of) {
      auto value_now = value_of();
      // The throw is caught below as EEvaluationFailed, which turns the code into 0 and takes the
      // engine's error.
      if (!blank && EngineCallFailed()) throw EEvaluationFailed();
      return value_now;
    };
    switch (code) {
      case 1:
        type = "Character";
        value = evaluated([&] { return table.EvalString(x); });
        break;
      case 2: {
        type = "Numeric";
        const double number = evaluated([&] { return table.EvalNumeric(x); });
        // Example: DecimalPlaces 2 and a value of 3.14159 give "3.14".
        value = FormatNumber(DecimalPlaces, number);
        break;
      }
      case 3:
        type = "Logical";
        value = evaluated([&] { return table.EvalLogical(x); }) ? "TRUE" : "FALSE";
        break;
      case 4: {
        type = "DateString";
        std::string text = evaluated([&] { return table.EvalString(x); });
        // Only an 8-character engine text is reformatted; an invalid date, such as one with month
        // 13, becomes "".
        if (text.size() == 8) text = FormatDateString(text);
        value = text;
        break;
      }
      case 11:
        type = "Numeric";
        value = "*";
        break;
      default:
        break;
    }
    // EvalTest gave 0. The engine's details are taken only when the table is open, since a closed
    // table already explains the failure.
    if (code == 0) {
      last_error_.Message = table.Active() ? "The expression is not valid" : "The table is not open";
      if (table.Active()) TakeEngineError(last_error_);
    }
  } catch (const EEvaluationFailed&) {
    code = 0;
    TakeEngineError(last_error_);
  } catch (const std::exception& e) {
    code = 0;
    last_error_.Message = e.what();
  }
  return code;
}

std::string TZELDBFExpression::FormatNumber(int decimals, double number) {
  if (!std::isfinite(number)) throw rtl::EConvertError("The value is not a number that can be shown");
  // Decimals are clamped to 0..18: -1 becomes 0 and 25 becomes 18.
  if (decimals < 0) decimals = 0;
  if (decimals > 18) decimals = 18;
  return rtl::FloatToStrF(number, rtl::ffFixed, 18, decimals);
}

std::string TZELDBFExpression::DatePicture() const {
  std::string picture;
  switch (DateStyle) {
    case 1:
      picture = "yyyy.mm.dd";
      break;
    case 2:
    case 3:
      picture = "dd/mm/yyyy";
      break;
    case 4:
      picture = "dd.mm.yyyy";
      break;
    case 5:
    case 6:
      picture = "dd-mm-yyyy";
      break;
    // DateStyle 0, or any unlisted value, uses "mm/dd/yyyy"; without Century, style 4 becomes
    // "dd.mm.yy".
    default:
      picture = "mm/dd/yyyy";
      break;
  }
  if (!Century) picture = shell::ReplaceAll(picture, "yyyy", "yy");
  return picture;
}

std::string TZELDBFExpression::FormatDateString(const std::string& text) const {
  try {
    // The engine's text is always YYYYMMDD; without the century the year is
    // read from its first two characters, as the stored text was read then.
    const int year = Century ? DigitsToInt(text, 1, 4) : DigitsToInt(text, 1, 2);
    const int month = DigitsToInt(text, 5, 2);
    // The day is read from the last two characters; for 8-character text that is positions 7–8,
    // after the month at 5–6.
    const int day = DigitsToInt(text, static_cast<int>(text.size()) - 1, 2);
    rtl::TDateTime date;
    // A date that does not exist gives an empty text rather than an error.
    if (!rtl::TryEncodeDate(year, month, day, date)) return std::string();
    return rtl::FormatDateTime(DatePicture(), date);
  } catch (const std::exception&) {
    return std::string();
  }
}

int TZELDBFExpression::DigitsToInt(const std::string& text, int position, int count) {
  // Positions are 1-based. Example: DigitsToInt("AB12", 3, 2) is 12; a range past the end, or any
  // non-digit in the range, throws EConvertError.
  if (count <= 0 || position < 1 || position + count - 1 > static_cast<int>(text.size())) {
    throw rtl::EConvertError("Invalid Integer");
  }
  int16_t value = 0;
  for (int i = position - 1; i < position - 1 + count; ++i) {
    const char c = text[static_cast<std::size_t>(i)];
    if (c < '0' || c > '9') throw rtl::EConvertError("Invalid Integer");
    value = static_cast<int16_t>(value * 10 + (c - '0'));
  }
  return value;
}

}  // namespace exprbuilder
