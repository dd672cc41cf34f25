// How the main program's tools run the expression builder.  The tools (UPDATE,
// DELETE, CALCULATE, the query filter, the index dialog, EXPORT) are handed a
// runner; the main window makes it from its own builder component, whose
// source table is the main window's table.  A tool given an empty runner
// hides its builder buttons and keeps its edit fields.
#ifndef TABULIX_SHELL_EXPRESSION_RUNNER_H_
#define TABULIX_SHELL_EXPRESSION_RUNNER_H_

#include <functional>
#include <string>

namespace shell {

// The result type asked of the expression builder; the ordinals 0..4 are the
// values stored with saved expressions.  FOR, WHILE and query conditions ask
// for rtLogical with the type forced.
enum class TReturnFieldType { rtAny = 0, rtCharacter = 1, rtNumeric = 2, rtDate = 3, rtLogical = 4 };

// Runs the builder under `group_name` (the caller's caption, under which the
// builder saves expressions) starting from `start_expression`.  Returns the
// expression the user accepted, or `start_expression` when cancelled.  The
// builder's type forcing is off again after every call.
using TExpressionBuilderRunner =
    std::function<std::string(const std::string& group_name, const std::string& start_expression,
                              TReturnFieldType field_type, bool force_field_type)>;

}  // namespace shell

#endif  // TABULIX_SHELL_EXPRESSION_RUNNER_H_
