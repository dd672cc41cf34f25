/*
 * Compiles expression text by running the generated grammar expryyparse, which calls back into
 * Lex, SyntaxError and Action. Lex keeps each token's text in values_ and gives the grammar an
 * index into it. Action builds the tree bottom-up on stack_, popping operand nodes and pushing the
 * new one, while identifiers_ holds names until Resolve learns whether they took arguments. An
 * exception thrown while building is stored and rethrown by Parse once the grammar has returned.
 */
#include "expr_parser.h"

#include <algorithm>
#include <cstring>

#include "expr_convert.h"
#include "expr_functions.h"
#include "expr_grammar.tab.hh"
#include "messages.h"
#include "rtl/strings.h"

namespace sqlengine {

TExprParser::TExprParser(std::string_view text, std::string date_format) : lexer_(text, std::move(date_format)) {}

TExprParser::~TExprParser() = default;

int TExprParser::Parse() {
  // A repeated call reports the first outcome without reading the text again.
  if (parsed_) return error_message_.empty() ? 0 : 1;
  parsed_ = true;
  int result = expryyparse(*this);
  if (pending_exception_) {
    // The partial nodes are freed before the exception leaves.
    stack_.clear();
    std::rethrow_exception(pending_exception_);
  }
  if (result != 0) {
    // The grammar failed but neither SyntaxError nor Fail recorded a reason, so a generic syntax
    // error is placed at the current token.
    if (error_message_.empty()) {
      RecordPosition();
      error_message_ = kTextSyntaxError;
    }
    stack_.clear();
    return 1;
  }
  return 0;
}

TExprPtr TExprParser::TakeExpression() {
  // A successful parse leaves exactly one node. Any other count, including a second call after the
  // tree was taken, yields null.
  if (stack_.size() != 1) return nullptr;
  TExprPtr root = std::move(stack_.back());
  stack_.clear();
  return root;
}

int TExprParser::Lex(int* value) {
  int token = lexer_.Next();
  *value = -1;
  if (token == tkIdentifier || token == tkUnsignedInteger || token == tkSignedInteger || token == tkNumeric ||
      token == tkString) {
    // values_ only grows during the parse, so the index stays valid when Action later reads
    // values_[a].
    values_.push_back(lexer_.Value());
    *value = static_cast<int>(values_.size()) - 1;
  }
  return token;
}

void TExprParser::RecordPosition() {
  error_line_ = lexer_.Line();
  error_column_ = lexer_.Column();
  error_token_.assign(lexer_.TokenText());
}

void TExprParser::SyntaxError(const char* message) {
  // Only the first error is kept, along with its position.
  if (!error_message_.empty()) return;
  RecordPosition();
  // A conversion failure that the lexer met while reading a literal wins over the grammar's
  // message.
  if (!lexer_.ConversionError().empty()) {
    error_message_ = lexer_.ConversionError();
  } else if (std::strcmp(message, "memory exhausted") == 0) {
    error_message_ = kTextParseStackOverflow;
  } else {
    error_message_ = kTextSyntaxError;
  }
}

void TExprParser::Fail(std::string message) {
  RecordPosition();
  error_message_ = std::move(message);
}

TExprPtr TExprParser::Pop() {
  TExprPtr top = std::move(stack_.back());
  stack_.pop_back();
  return top;
}

TParamListPtr TExprParser::PopList(int count) {
  auto list = std::make_unique<TParameterList>();
  // A negative count takes nothing, and a count above the stack size takes the whole stack.
  count = std::clamp(count, 0, static_cast<int>(stack_.size()));
  // Order runs from lower to upper: with stack x, y, z and count 2, the list is (y, z).
  for (size_t i = stack_.size() - count; i < stack_.size(); ++i) list->Add(std::move(stack_[i]));
  stack_.resize(stack_.size() - count);
  return list;
}

void TExprParser::Push(TExprPtr expression) {
  stack_.push_back(std::move(expression));
}

// An argument_count of -1 means the name had no parentheses, so params stays null. A count of zero
// or more pops that many arguments.
bool TExprParser::Resolve(int argument_count) {
  PendingIdentifier id = std::move(identifiers_.back());
  identifiers_.pop_back();
  TParamListPtr params;
  if (argument_count >= 0) params = PopList(argument_count);
  const bool has_arguments = argument_count >= 0;
  if (hook_) {
    TExprPtr resolved = hook_(id.qualifier, id.name, params);
    if (resolved) {
      // Only a qualified name without arguments counts as a field reference. A qualified call is
      // neither recorded nor marked complex, while any unqualified name the hook resolves marks
      // the expression complex.
      if (!id.qualifier.empty()) {
        if (!has_arguments) field_references_.push_back(id.qualifier + "." + id.name);
      } else {
        complex_ = true;
      }
      Push(std::move(resolved));
      return true;
    }
  }
  if (id.qualifier.empty()) {
    TExprPtr builtin = MakeBuiltinFunction(id.name, params);
    if (builtin) {
      complex_ = true;
      Push(std::move(builtin));
      return true;
    }
  }
  // The message uses the name as written, not its upper-cased lookup form.
  Fail(FormatText(kTextUnknownIdentifier, {id.written}));
  return false;
}

bool TExprParser::Action(int rule, int a, int b) {
  try {
    switch (rule) {
      case 2:
        if (!Resolve(a)) return false;
        break;
      case 3: case 5: case 7: case 9: {
        // (rule - 3) / 2 maps rules 3, 5, 7 and 9 to 0..3, so rule 7 casts to ttInteger.
        static constexpr TExprType kTarget[] = {ttString, ttFloat, ttInteger, ttBoolean};
        Push(std::make_unique<TTypeCast>(PopList(1), kTarget[(rule - 3) / 2]));
        complex_ = true;
        break;
      }
      case 4: case 6: case 8: {
        static constexpr TExprType kTarget[] = {ttFloat, ttInteger, ttBoolean};
        // Rules 4, 6 and 8 map to 0..2. Here a is the argument count, with a negative count
        // treated as zero; TTypeCast raises unless exactly one argument is given.
        Push(std::make_unique<TTypeCast>(PopList(std::max(a, 0)), kTarget[(rule - 4) / 2]));
        complex_ = true;
        break;
      }
      case 10:
        Push(std::make_unique<TConditional>(PopList(std::max(a, 0))));
        complex_ = true;
        break;
      case 11: {
        // The WHEN parts lie on the stack as condition, result pairs, then the ELSE part.
        const int whens = a / 2;
        // An odd count means an ELSE part is present; it lies on top, so it is popped first. An a
        // of 5 gives two WHEN pairs plus the ELSE.
        TExprPtr else_expr = (a % 2) ? Pop() : nullptr;
        auto conditions = std::make_unique<TParameterList>();
        auto results = std::make_unique<TParameterList>();
        // With 6 entries left and two WHENs, base is 2: conditions sit at 2 and 4, results at 3
        // and 5.
        const size_t base = stack_.size() - 2 * static_cast<size_t>(whens);
        for (int i = 0; i < whens; ++i) {
          conditions->Add(std::move(stack_[base + 2 * i]));
          results->Add(std::move(stack_[base + 2 * i + 1]));
        }
        stack_.resize(base);
        Push(std::make_unique<TCaseWhenElseExpr>(std::move(conditions), std::move(results), std::move(else_expr)));
        complex_ = true;
        break;
      }
      case 12: case 13:
        Push(std::make_unique<TBetweenExpr>(PopList(3), rule == 13));
        complex_ = true;
        break;
      case 14: case 15:
        // The tested value lies below its list.
        Push(std::make_unique<TSQLInPredicateExpr>(PopList(std::max(a, 0) + 1), rule == 15));
        complex_ = true;
        break;
      case 16: case 17:
        Push(std::make_unique<TSQLLikeExpr>(PopList(3), rule == 17));
        complex_ = true;
        break;
      case 18: case 19: case 20: {
        static constexpr TOperator kOp[] = {opMinus, opPlus, opNot};
        Push(std::make_unique<TUnaryOp>(kOp[rule - 18], Pop()));
        complex_ = true;
        break;
      }
      case 21: case 22: case 23: case 24: case 25: case 26: case 27: case 28: case 29:
      case 36: case 37: case 38: {
        static constexpr TOperator kOp[] = {opPlus, opMinus, opMult, opDivide, opDiv, opExp, opMod, opShl, opShr};
        // Rules 21 to 29 index the table (rule 24 gives opDivide); rules 36, 37 and 38 give AND,
        // OR and XOR.
        TOperator op = rule <= 29 ? kOp[rule - 21] : (rule == 36 ? opAnd : (rule == 37 ? opOr : opXor));
        // The right operand was pushed last, so it comes off first.
        TExprPtr right = Pop();
        TExprPtr left = Pop();
        Push(std::make_unique<TBinaryOp>(op, std::move(left), std::move(right)));
        complex_ = true;
        break;
      }
      case 30: case 31: case 32: case 33: case 34: case 35: {
        static constexpr TOperator kOp[] = {opGTE, opLTE, opGT, opLT, opEq, opNEQ};
        TExprPtr right = Pop();
        TExprPtr left = Pop();
        Push(std::make_unique<TRelationalOp>(kOp[rule - 30], std::move(left), std::move(right)));
        complex_ = true;
        break;
      }
      case 39:
        complex_ = true;
        break;
      case 52:
        identifiers_.push_back({std::string(), rtl::UpperCase(values_[a]), values_[a]});
        break;
      case 53:
        identifiers_.push_back({rtl::UpperCase(values_[a]), rtl::UpperCase(values_[b]), values_[b]});
        break;
      case 54: case 55: {
        int32_t value = 0;
        // Integers beyond 32 bits are read as floats rather than failing.
        if (TryTextToInteger(values_[a], value)) {
          Push(std::make_unique<TIntegerLiteral>(value));
        } else {
          Push(std::make_unique<TFloatLiteral>(TextToFloat(values_[a])));
        }
        break;
      }
      case 56: {
        double value = 0;
        if (!TryTextToFloat(values_[a], value)) {
          Fail(std::string("'") + values_[a] + "' is not a valid floating point value");
          return false;
        }
        Push(std::make_unique<TFloatLiteral>(value));
        break;
      }
      case 57:
        Push(std::make_unique<TStringLiteral>(values_[a]));
        break;
      case 58: case 59:
        Push(std::make_unique<TBooleanLiteral>(rule == 58));
        break;
      case 60:
        Push(std::make_unique<TStringLiteral>(std::string()));
        break;
      case 61:
        Push(std::make_unique<TStringLiteral>(values_[a]));
        break;
      default:
        // Rules 1, 40-51: the values carry the counts; nothing to build.
        break;
    }
  } catch (...) {
    // Parse rethrows the kept exception later; returning false makes the grammar abort.
    pending_exception_ = std::current_exception();
    return false;
  }
  // This check runs after every action on the node now on top, so the first node past
  // kMaxTreeDepth stops the parse before anything deeper is built.
  if (!stack_.empty() && stack_.back() && stack_.back()->Depth() > kMaxTreeDepth) {
    Fail(kTextParseStackOverflow);
    return false;
  }
  return true;
}

TExprPtr CompileExpression(std::string_view text, const TIdentifierHook& hook,
                           std::vector<std::string>* field_references, bool* complex) {
  TExprParser parser(text);
  parser.SetIdentifierHook(hook);
  if (parser.Parse() != 0) {
    throw ENimbraError(kMsgExprSyntaxPosition,
                       {parser.ErrorMessage(), static_cast<long long>(parser.ErrorLine()),
                        static_cast<long long>(parser.ErrorColumn()), parser.ErrorToken()});
  }
  if (field_references) *field_references = parser.FieldReferences();
  if (complex) *complex = parser.Complex();
  return parser.TakeExpression();
}

}  // namespace sqlengine
