// The xBase expression language: compile once, evaluate per record.
//
// Used by index keys and FOR conditions (index/), filters and queries (index/),
// AppendFrom FOR (storage/) and tq_Eval* (capi/).  An evaluation of a compiled
// expression reads fields straight from the record buffer and allocates nothing
// in the common case (the Value's text buffer is reused).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/record_source.h"
#include "common/settings.h"
#include "common/value.h"
#include "expr/node.h"

namespace trv::expr {

class Expression {
 public:
  // Compiles `text`.  Throws EngineError (kErrSyntax, kErrUnknownField,
  // kErrUnknownFunction, kErrExprType ...) with the position in detail().
  // The settings are read at evaluation time, not copied.
  static std::unique_ptr<Expression> Compile(std::string_view text, FieldResolver& resolver);

  virtual ~Expression() = default;
  virtual ValueType type() const = 0;
  // For character results: the fixed width the result has (key length); for
  // numeric results: the width and decimals; 0 when not fixed.
  virtual int result_width() const = 0;
  virtual int result_decimals() const = 0;
  virtual const std::string& text() const = 0;

  // Evaluate on the current records of the bound tables.  Throws EngineError on
  // run-time errors (division by zero is an error, type errors are caught at compile time).
  virtual void Evaluate(Value* out) = 0;
  virtual bool EvaluateLogical() = 0;  // REQUIRES: type() == kLogical
  // With `on`, "=" and the other comparisons of strings compare whole values
  // (trailing blanks ignored) as under SET EXACT ON, whatever the setting;
  // off (the default), the current SET EXACT decides.
  virtual void SetExactStrings(bool on) = 0;

  // Structure for the optimiser; the nodes live as long as the expression.
  virtual const Node& root() const = 0;
  // Evaluates a constant subtree (node.constant is true).
  virtual void EvaluateNode(const Node& node, Value* out) = 0;
};

// The DTOC form of a Julian day under the current date format and century, and back.
std::string DateToText(int32_t julian);
int32_t TextToDate(std::string_view text);  // 0 for an empty or invalid date

}  // namespace trv::expr
