// TRecordFilter: a WHERE (or a list of conditions that must all hold) tested
// on a table's raw records.  Its conjuncts that compare one field of the
// table with a constant (=, <>, <, <=, >, >=; BETWEEN binds to two of them)
// or look it up among constants (IN) are tested straight on the field's bytes, typed once for the field: texts
// as the blank-trimmed bytes, N and F fields as the number their digits
// read, whole numbers, binary numbers, dates and logicals as their values.
// Every other conjunct is evaluated by its expression, in its place among
// the others (the first that fails ends the test, as AND does).
//
// Each byte test gives the answer the expression gives for every value a
// field can hold (blank, unreadable, signed, damaged): it decodes the bytes
// as the table source does and compares as the comparison node does, only
// without the nodes' calls per record.  A field with null flags or a length
// byte (later FoxPro tables) keeps the expression.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "expr_tree.h"

namespace sqlengine {

class TTableSource;
class TSourceField;

class TRecordFilter {
 public:
  TRecordFilter() = default;
  // Adds the conjuncts of `condition` (a truth value whose fields are those
  // of `source`, a source on the raw road); nullptr adds nothing.
  void Add(const TExpression* condition, const TTableSource& source);
  bool Empty() const { return steps_.empty(); }
  // How many conjuncts are tested on the bytes.
  int ByteTests() const;

  // Whether the record holds every condition.  The source must stand on
  // `raw` (UseRaw): the conjuncts evaluated by their expressions read it
  // there, and an N or F field tested on its bytes keeps the number it
  // read there for them.
  bool Holds(std::string_view raw) const {
    for (const TStep& s : steps_) {
      if (!Passes(s, raw)) return false;
    }
    return true;
  }

  // Tests turn the byte tests off to compare them with the expressions.
  static void SetByteTestsForTests(bool enabled);

 private:
  // How a step reads its field; kExpression: no field, the expression.
  // kTextEquals: a text field = (or <>) a constant without NULs that does not
  // end in a blank, tested on the field's bytes against the constant padded
  // with blanks (`text`), without trimming them first.
  enum class TRead : uint8_t {
    kExpression,
    kText,
    kTextEquals,
    kNumber,
    kWhole,
    kSmallWhole,
    kInt32,
    kBinary,
    kDate,
    kLogical
  };
  struct TStep {
    TRead read = TRead::kExpression;
    TOperator op = opEq;
    int32_t offset = 0;
    int32_t width = 0;
    int32_t text_width = 0;
    char type = 'C';          // binary numbers: the engine's type letter
    double number = 0;        // the constant of a number, date or logical test
    std::string text;         // the constant of a text test
    int32_t text_length = 0;  // kTextEquals: the constant's bytes ahead of the blanks
    const TExpression* expression = nullptr;
    // N and F fields: the field, which keeps the number read for the
    // expressions after the test (the aggregates' arguments).
    const TSourceField* field = nullptr;
    // IN: the list whose constants the value is looked up among (as
    // integers when `integers`), instead of `op` and the constant.
    const TInListExpr* in = nullptr;
    bool integers = false;
  };
  static bool Passes(const TStep& s, std::string_view raw);
  static bool PassesBytes(const TStep& s, std::string_view field);
  // How a step reads `field` when it compares in `common`, and where the
  // field's bytes lie; false when no byte reading gives what the field's
  // expression reads.
  static bool ReadAs(const TSourceField& field, TExprType common, TStep& step);
  // The byte test for `field <op> constant`; false when it has none.
  static bool Compile(const TSourceField& field, TOperator op, const TExpression& constant, TStep& step);
  // The byte test for `field IN (constants)`; false when it has none.
  static bool CompileIn(const TSourceField& field, const TInListExpr& in, TStep& step);
  // A value read from the field's bytes against the step's constant or list.
  static bool Matches(const TStep& s, double value);
  static bool Matches(const TStep& s, std::string_view text);
  // kTextEquals: whether the field's text is the constant.
  static bool TextEquals(const TStep& s, std::string_view field);
  std::vector<TStep> steps_;
};

}  // namespace sqlengine
