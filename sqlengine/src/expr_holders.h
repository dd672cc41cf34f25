// The executor's side of the expression language: its extra functions
// (SQLTRIM, ROUNDDEC, TRUNCDEC, ISNULL, STRTODATE, user functions) and the two
// holders that compile texts with them:
//   TMainExpr    an expression over the data sets of a statement,
//   TFilterExpr  an expression over one data set.
// Names the hooks resolve are compared exactly (they arrive upper case).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "expr_fields.h"
#include "expr_parser.h"
#include "expr_tree.h"
#include "sql_ast.h"
#include "sql_statement.h"

namespace sqlengine {

// The value a user function gives: none (null), a text, a float, an integer or
// a logical.
using TExprVariant = std::variant<std::monostate, std::string, double, int32_t, bool>;

// One user function of the query component.
struct TExFunctionItem {
  std::string Name;
  TExprType ResultType = ttString;
  int MaxWidth = 0;  // widest text, for the size probe
};

// The query component's user functions and their events.
struct TUserFunctions {
  std::vector<TExFunctionItem> ExFunctions;
  // Asked when a text uses a user function: may refuse it (Accept starts true).
  std::function<void(const std::string& identifier, TParameterList* params, bool& accept)> OnFunctionCheck;
  // Gives the function's value for the current row.
  std::function<void(const std::string& identifier, TParameterList* params, TExprVariant& value)> OnFunctionSolve;

  // The item named `name`, compared without regard to case; none when absent.
  const TExFunctionItem* Find(std::string_view name) const;
};

// STRTODATE(text): the text read with the system's short date format.
class TStrToDateExpr final : public TFunction {
 public:
  explicit TStrToDateExpr(TParamListPtr params);
  double AsFloat() const override;
  TExprType ExprType() const override { return ttFloat; }
};

// SQLTRIM(character, value, side): the character removed repeatedly from the
// value's start (side 0), end (1) or both ends (2).
class TSQLTrimExpr final : public TFunction {
 public:
  explicit TSQLTrimExpr(TParamListPtr params);
  std::string_view ReadString(std::string& scratch) const override;
  TExprType ExprType() const override { return ttString; }

 private:
  mutable std::string ch_;
};

// ROUNDDEC(value, n) / TRUNCDEC(value, n): value * 10^n, plus 0.5 when
// rounding, cut toward zero, divided by 10^n.
class TRoundDecExpr final : public TFunction {
 public:
  TRoundDecExpr(TParamListPtr params, bool round);
  double AsFloat() const override;
  TExprType ExprType() const override { return ttFloat; }

 private:
  bool round_;
};

// ISNULL(value, expected): whether the value is null when expected is true,
// whether it is not when false.
class TISNULLExpr final : public TFunction {
 public:
  explicit TISNULLExpr(TParamListPtr params);
  bool AsBoolean() const override;
  TExprType ExprType() const override { return ttBoolean; }
};

// A user function: every read asks OnFunctionSolve.  A null value reads as
// empty text, 0 or false.  With the size probe set, a text read gives MaxWidth
// blanks without asking.
class TExfunctionsExpr final : public TFunction {
 public:
  // `functions` and `size_probe` (may be none) must outlive the node.
  TExfunctionsExpr(TParamListPtr params, const TUserFunctions* functions, const TExFunctionItem& item,
                   const bool* size_probe);
  std::string_view ReadString(std::string& scratch) const override;
  double AsFloat() const override;
  int32_t AsInteger() const override;
  bool AsBoolean() const override;
  TExprType ExprType() const override { return result_type_; }

 private:
  void Solve() const;
  const TUserFunctions* functions_;
  std::string name_;
  TExprType result_type_;
  int max_width_;
  const bool* size_probe_;
  mutable TExprVariant value_;
};

class TMainExpr;

// What a statement offers to its expressions.
class TMainExprContext {
 public:
  virtual ~TMainExprContext() = default;
  // A qualified name without arguments (QUALIFIER.NAME, upper case): the
  // result-set field when the statement reads its joined result, else the field
  // of the data set the qualifier names.  Raises "Table %s does not exist" or
  // "Field Name %s not found".  Sets `dataset` to the data set the field belongs
  // to (none for a result-set field).  The node may read `owner`'s size probe.
  virtual TExprPtr ResolveField(const std::string& qualifier, const std::string& name, TMainExpr& owner,
                                const void*& dataset) = 0;
  // The query component's user functions; none when it has none.
  virtual const TUserFunctions* UserFunctions() const { return nullptr; }
  // The statement's parameters, which Parameter nodes refer to by index; none
  // when the statement has none.
  virtual const std::vector<TSqlParam>* Params() const { return nullptr; }
  // The qualifier and name (upper case) a Field node of the tree stands for;
  // or a node to bind in its place (a column alias), which the binder asks
  // for only while `aliases` is true.  Raises for a name that is no field.
  // Base: the node's own qualifier and name.
  virtual const TSqlNode* QualifyField(const TSqlNode& field, bool aliases, std::string& qualifier,
                                       std::string& name);
  // Aggregate and Subquery nodes: the executor's values; none refuses them.
  virtual TExprPtr BindValue(const TSqlNode& node, TMainExpr& owner) { return nullptr; }
  // `tested` op ANY / ALL (subquery): none refuses it.
  virtual TExprPtr BindSubqueryCompare(const TSqlNode& subquery, TOperator op, TExprPtr tested,
                                       TMainExpr& owner) {
    return nullptr;
  }
  // Names of the executor's own (aggregate values, subquery values), asked
  // after fields and parameters and before the built-ins; none leaves the name
  // to them.  Takes the parameter list like the parser's hook.
  virtual TExprPtr ResolveIdentifier(const std::string& qualifier, const std::string& name,
                                     TParamListPtr& params, TMainExpr& owner) {
    return nullptr;
  }
};

// An expression over the data sets of a statement.
class TMainExpr {
 public:
  // `main_dataset` identifies the statement's main data set (as ResolveField
  // reports data sets).  The context must outlive the holder.
  TMainExpr(TMainExprContext& context, const void* main_dataset);
  TMainExpr(const TMainExpr&) = delete;
  TMainExpr& operator=(const TMainExpr&) = delete;

  // Binds the syntax tree `node` into an evaluation tree, replacing the
  // previous one: names resolved through the context, functions and operators
  // checked for their arguments' number and types, and each node's result
  // type recorded.  None changes nothing.  Errors raise ENimbraError or
  // EExpression with the dialect's messages.
  void Bind(const TSqlNodePtr& node);

  // Compiles `text`, replacing the previous tree; an empty text changes
  // nothing.  A rejected text raises ENimbraError " %s at line: %d, Column: %d,
  // token: %s"; errors of the hooks pass through.
  void ParseExpression(std::string_view text);
  // As ParseExpression, without keeping the field references; true when the
  // text refers to a field of the main data set.
  bool CheckExpression(std::string_view text);

  TExpression* Expression() const { return expression_.get(); }

  // "TABLE.FIELD" of every field reference, in the order met.
  const std::vector<std::string>& FieldReferences() const { return field_references_; }
  // Set when the text uses operators or functions beyond plain field references.
  bool UsesFunctions() const { return uses_functions_; }

  // The size-probe flag that field and user-function nodes of this holder read.
  bool SizeProbe() const { return size_probe_; }
  void SetSizeProbe(bool value) { size_probe_ = value; }
  const bool* SizeProbeFlag() const { return &size_probe_; }

  struct TReferencedDataset {
    const void* dataset;
    int count;
  };
  // Every data set the text refers to, with the number of references.
  const std::vector<TReferencedDataset>& ReferencedDatasets() const { return referenced_; }
  // Number of field references; the first 10 field nodes; the first field
  // node of the main data set (none when absent).
  int FieldCount() const { return field_count_; }
  const std::vector<TExpression*>& Fields() const { return fields_; }
  TExpression* MainDatasetField() const { return main_field_; }

 private:
  TExprPtr Resolve(const std::string& qualifier, const std::string& name, TParamListPtr& params);
  void Compile(std::string_view text, bool keep_references);
  void Reset();
  TExprPtr BindNode(const TSqlNode& node);
  // BindNode of each node kind.
  TExprPtr BindLiteral(const TSqlNode& node);
  TExprPtr BindField(const TSqlNode& node);
  TExprPtr BindParameter(const TSqlNode& node);
  TExprPtr BindUnary(const TSqlNode& node);
  TExprPtr BindBinary(const TSqlNode& node);
  TExprPtr BindCase(const TSqlNode& node);
  TExprPtr BindBetween(const TSqlNode& node);
  TExprPtr BindIn(const TSqlNode& node);
  TExprPtr BindLike(const TSqlNode& node);
  TExprPtr BindCast(const TSqlNode& node);
  // An operand compared with `other`: an ISO date text against a date field
  // becomes the date's serial, anything else binds as it is.
  TExprPtr BindCompared(const TSqlNode& operand, const TExpression* other);
  // `node` bound, where NULL written as a value takes the type `type`.
  TExprPtr BindTyped(const TSqlNode& node, TExprType type);
  // The nodes bound in order, where those that are NULL take the common type
  // of the others (a text when every one is NULL).
  std::vector<TExprPtr> BindUnified(const std::vector<const TSqlNode*>& nodes);
  TExprPtr BindCall(const TSqlNode& node);
  // The call with its NULL arguments of the type `null_type`.
  TExprPtr BindCallAs(const TSqlNode& node, TExprType null_type);
  int alias_depth_ = 0;

  TMainExprContext& context_;
  const void* main_dataset_;
  TExprPtr expression_;
  std::vector<std::string> field_references_;
  std::vector<TReferencedDataset> referenced_;
  std::vector<TExpression*> fields_;
  TExpression* main_field_ = nullptr;
  int field_count_ = 0;
  bool uses_functions_ = false;
  bool size_probe_ = false;
};

// An expression over one data set.
class TFilterExpr {
 public:
  // `find_field` gives the data set's field named `name` (upper case), or none.
  explicit TFilterExpr(std::function<TExprField*(const std::string& name)> find_field);
  TFilterExpr(const TFilterExpr&) = delete;
  TFilterExpr& operator=(const TFilterExpr&) = delete;

  // Compiles `text`, replacing the previous tree; errors as TMainExpr.
  void ParseExpression(std::string_view text);
  TExpression* Expression() const { return expression_.get(); }

 private:
  TExprPtr Resolve(const std::string& name, TParamListPtr& params);
  std::function<TExprField*(const std::string& name)> find_field_;
  TExprPtr expression_;
};

}  // namespace sqlengine
