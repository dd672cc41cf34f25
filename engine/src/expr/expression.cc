/*
 * Wraps the compiled operator tree of an expression behind the Expression interface. Compile
 * passes the text and resolver to CompileTree and keeps the tree together with the source text.
 * Type, width and decimals come from the root operator. Each evaluation calls the root, or a
 * constant operator found in the tree's list, and catches EngineError so that Rethrow can add the
 * text. DateToText and TextToDate read the current settings on every call.
 */
#include "expr/expression.h"

#include <algorithm>

#include "common/error.h"
#include "common/date_text.h"
#include "common/julian.h"
#include "expr/compiler.h"
#include "expr/ops.h"

namespace trv::expr {

namespace {

class CompiledExpression final : public Expression {
 public:
  CompiledExpression(std::string text, CompiledTree tree)
      : text_(std::move(text)), tree_(std::move(tree)) {}

  ValueType type() const override { return tree_.root->type; }
  int result_width() const override { return tree_.root->width; }
  int result_decimals() const override { return tree_.root->decimals; }
  const std::string& text() const override { return text_; }

  void Evaluate(Value* out) override {
    try {
      tree_.root->Fill(out);
    } catch (const EngineError& e) {
      Rethrow(e);
    }
  }

  bool EvaluateLogical() override {
    // The type is checked before Bool() is called, so a non-logical tree is rejected without being
    // evaluated.
    if (tree_.root->type != ValueType::kLogical)
      throw EngineError(kErrExprType, "Type mismatch: the expression is not logical", text_);
    try {
      return tree_.root->Bool();
    } catch (const EngineError& e) {
      Rethrow(e);
    }
  }

  void SetExactStrings(bool on) override { *tree_.exact_strings = on; }

  const Node& root() const override { return *tree_.root; }

  void EvaluateNode(const Node& node, Value* out) override {
    // The node is looked up by address among the operators the tree owns, so a Node that belongs
    // to another expression is refused.
    auto it = std::find_if(tree_.ops.begin(), tree_.ops.end(),
                           [&](const std::unique_ptr<Op>& op) { return op.get() == &node; });
    if (it == tree_.ops.end())
      throw EngineError(kErrBadArgument, "The node is not part of the expression", text_);
    if (!node.constant)
      throw EngineError(kErrBadArgument, "The node depends on the record: " + node.canonical, text_);
    try {
      (*it)->Fill(out);
    } catch (const EngineError& e) {
      Rethrow(e);
    }
  }

 private:
  // Run-time errors carry the position; the text is added here.
  [[noreturn]] void Rethrow(const EngineError& e) const {
    // Only a detail that starts with "position " and has no " in: " yet gets the text appended, so
    // it is added once however often the error is rethrown; any other error passes through
    // unchanged.
    if (e.detail().rfind("position ", 0) == 0 && e.detail().find(" in: ") == std::string::npos)
      throw EngineError(e.code(), e.what(), e.detail() + " in: " + text_);
    throw e;
  }

  std::string text_;
  CompiledTree tree_;
};

}  // namespace

std::unique_ptr<Expression> Expression::Compile(std::string_view text, FieldResolver& resolver) {
  CompiledTree tree = CompileTree(text, resolver);
  return std::make_unique<CompiledExpression>(std::string(text), std::move(tree));
}

std::string DateToText(int32_t julian) { return DateToTextWith(julian, CurrentSettings()); }

int32_t TextToDate(std::string_view text) { return TextToDateWith(text, CurrentSettings()); }

}  // namespace trv::expr
