// Parses an expression text and builds its typed operation tree.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "common/record_source.h"
#include "expr/node.h"
#include "expr/ops.h"

namespace trv::expr {

struct CompiledTree {
  std::vector<std::unique_ptr<Op>> ops;  // every operation of the tree; root last
  Op* root = nullptr;
  // Expression::SetExactStrings: read by every string comparison of the tree
  // (on the heap so that it stays where they point when the tree moves).
  std::unique_ptr<bool> exact_strings = std::make_unique<bool>(false);
};

// Deepest nesting of parentheses, calls and unary operators that compiles.
constexpr int kMaxNesting = 200;
// Longest chain of operations (A+B+C+... is a chain as long as its terms):
// evaluation recurses along it.  Long enough for the OR lists that SQL filters build.
constexpr int kMaxTreeHeight = 2000;
// Longest text that compiles.
constexpr size_t kMaxExpressionLength = 65535;

// Throws EngineError: kErrSyntax, kErrUnknownField, kErrUnknownFunction,
// kErrExprType, kErrExprArgument, with the position in detail().
CompiledTree CompileTree(std::string_view text, FieldResolver& resolver);

// The detail text of an error at `position` (0-based) of `text`.
std::string PositionDetail(int position, std::string_view text);

}  // namespace trv::expr
