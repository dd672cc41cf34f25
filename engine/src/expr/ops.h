// The compiled form of an expression: a tree of typed operations.  Each
// operation is a Node (the structure the optimiser reads) with a typed
// evaluation method; children are evaluated through the method of their type,
// so a record's evaluation copies no strings it does not have to and
// allocates only when a string result outgrows the buffer of an earlier record.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/record_source.h"
#include "common/value.h"
#include "expr/node.h"

namespace trv::expr {

// Binding strength of the operators, for parsing and for the parentheses that
// the canonical texts need.
enum Precedence : int {
  kPrecOr = 1, kPrecAnd, kPrecNot, kPrecRelation, kPrecAdd, kPrecMultiply, kPrecPower,
  kPrecUnary, kPrecPrimary,
};

// Longest string any operation builds; longer results are an error, not a
// memory exhaustion (SPACE(1E9)).
constexpr size_t kMaxStringLength = 1 << 20;

class Op : public Node {
 public:
  virtual ~Op() = default;
  int position = 0;       // 0-based position of the operation in the text
  int precedence = kPrecPrimary;
  int height = 1;         // operations on the longest path down from here
  // Numeric results: display width and decimals (operations over values whose
  // decimals vary, VAL() for one, update them as they evaluate).  Character
  // results: the fixed width when every record gives the same length, else 0.
  int16_t width = 0;
  int16_t decimals = 0;

  // The evaluation of each type; only the one of `type` is ever called.
  virtual bool Bool() { return false; }
  virtual double Num() { return 0; }
  virtual int32_t Jul() { return 0; }
  // Valid until this operation or the record changes.
  virtual std::string_view Str() { return {}; }

  // Date fields: the record's 8 bytes "YYYYMMDD" (DTOS() copies them when they
  // spell a date instead of converting twice); nullptr for everything else.
  virtual const char* DtosBytes() { return nullptr; }

  // Evaluates into a Value of the operation's type.
  void Fill(Value* out);

  [[noreturn]] void Fail(int code, const std::string& message) const;
};

// The work-area questions of ALIAS(), SELECT(), ORDER(), INDEXKEY(), QKEYVAL(),
// DELETED(), RECNO() and RECCOUNT(); the context may be null.
struct FunctionEnv {
  WorkAreaContext* context = nullptr;
  RecordSource* default_source = nullptr;
};

class FuncOp;

// One function of the catalogue.
struct FunctionDef {
  const char* name;
  int min_args;
  int max_args;
  // One letter per argument: C character, N numeric, D date, L logical,
  // A any type.  Missing letters repeat the last one.
  const char* arg_types;
  ValueType result;  // kInvalid: decided by `setup` (IIF, DESCEND, ...)
  bool record_free;  // depends on no record or moment: may be a constant
  // Compile-time: result type (when kInvalid), widths, argument checks.
  void (*setup)(FuncOp& op);
  void (*eval)(FuncOp& op);
};

// Looks a function up by name, without regard to case; a name of four or more
// letters also finds the shortest catalogue name it begins (SUBS -> SUBSTR).
const FunctionDef* FindFunction(std::string_view name);

class FuncOp final : public Op {
 public:
  const FunctionDef* def = nullptr;
  std::vector<Op*> args;
  FunctionEnv env;
  // Results; `view` points into `buffer`, into an argument or into a literal.
  double number = 0;
  bool logical = false;
  int32_t julian = 0;
  std::string buffer;
  std::string scratch;  // a second buffer for the argument's text (PADx, TRANSFORM)
  std::string_view view;

  bool Bool() override { def->eval(*this); return logical; }
  double Num() override { def->eval(*this); return number; }
  int32_t Jul() override { def->eval(*this); return julian; }
  std::string_view Str() override { def->eval(*this); return view; }

  // Helpers for the implementations.
  bool ConstantArg(size_t i) const { return i < args.size() && args[i]->constant; }
  void SetBuffer() { view = buffer; }
};

// Constructs the operation of a call: REQUIRES the arguments typed.  Throws
// the errors of wrong argument counts and types.
std::unique_ptr<FuncOp> MakeCall(const FunctionDef& def, std::vector<Op*> args, int position,
                                 FunctionEnv env);

// xBase string comparison: -1, 0, 1.  Without `exact` only the length of the
// right operand counts ("ABC" = "AB" is true); with it trailing blanks are ignored.
int CompareStrings(std::string_view a, std::string_view b, bool exact);

}  // namespace trv::expr
