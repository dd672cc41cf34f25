/*
 * Compiles an expression text into a tree of Op nodes that evaluate against the current record of
 * a RecordSource. The Parser tokenizes the text, then descends by precedence (OR, AND, NOT,
 * relations, additive, multiplicative, power, unary, primary). It checks operand types at compile
 * time and picks one Op subclass per operation and field storage, so evaluation does no type
 * dispatch. The CompiledTree's ops list owns every node; children are raw pointers into it. While
 * each node is built it also gets a canonical text, a constant flag, a height, and the width and
 * decimals that Fill copies into a Value.
 */
#include "expr/compiler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/error.h"
#include "common/settings.h"
#include "common/date_text.h"
#include "common/julian.h"
#include "expr/lexer.h"
#include "expr/number_text.h"
#include "trv_field_types.h"
#include "trv_record.h"
#include "rtl/strings.h"

namespace trv::expr {

namespace fields = trv::fields;

// Parser positions are 0-based; the detail shows them 1-based, so an error at the first character
// reads "position 1 in: ..." followed by the whole text.
std::string PositionDetail(int position, std::string_view text) {
  return "position " + std::to_string(position + 1) + " in: " + std::string(text);
}

// Calls the accessor that matches the node's type and copies its result into `out`. A numeric node
// with no width of its own gets the default width for its value and decimals.
void Op::Fill(Value* out) {
  out->type = type;
  switch (type) {
    case ValueType::kCharacter: {
      std::string_view s = Str();
      out->text.assign(s.data(), s.size());
      break;
    }
    case ValueType::kNumeric:
      out->number = Num();
      out->decimals = decimals;
      out->width = width > 0 ? width : static_cast<int16_t>(DefaultNumberWidth(out->number, decimals));
      break;
    case ValueType::kLogical:
      out->logical = Bool();
      break;
    case ValueType::kDate: {
      int32_t j = Jul();
      // A day number outside 1 Jan 1 .. 31 Dec 9999 becomes the empty date 0, so a Value never
      // holds a date that cannot be shown.
      out->julian = j >= JulianFromYmd(1, 1, 1) && j <= JulianFromYmd(9999, 12, 31) ? j : 0;
      break;
    }
    default:
      break;
  }
}

// Errors raised during evaluation carry only the node's 1-based position, without the expression
// text that compile errors show.
void Op::Fail(int code, const std::string& message) const {
  throw EngineError(code, message, "position " + std::to_string(position + 1));
}

// Returns -1, 0 or 1. The common prefix is compared bytewise first; when it is equal, the lengths
// decide. With exact, the longer side's extra bytes must all be blanks to compare equal. Otherwise
// its first non-blank decides by whether it sorts below a blank: "AB" against "AB" plus a tab
// gives 1.
int CompareStrings(std::string_view a, std::string_view b, bool exact) {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  int c = n ? std::memcmp(a.data(), b.data(), n) : 0;
  if (c != 0) return c < 0 ? -1 : 1;
  if (a.size() == b.size()) return 0;
  if (exact) {
    // Trailing blanks do not count.
    if (a.size() > b.size()) {
      for (size_t i = n; i < a.size(); ++i)
        if (a[i] != ' ') return static_cast<unsigned char>(a[i]) < ' ' ? -1 : 1;
    } else {
      for (size_t i = n; i < b.size(); ++i)
        if (b[i] != ' ') return static_cast<unsigned char>(b[i]) < ' ' ? 1 : -1;
    }
    return 0;
  }
  // Only the right operand's length counts: "ABC" = "AB"; "AB" < "ABC".
  return a.size() > b.size() ? 0 : -1;
}

namespace {

// ---- literals --------------------------------------------------------------

class NumberLiteral final : public Op {
 public:
  double value = 0;
  double Num() override { return value; }
};

class StringLiteral final : public Op {
 public:
  std::string value;
  std::string_view Str() override { return value; }
};

class LogicalLiteral final : public Op {
 public:
  bool value = false;
  bool Bool() override { return value; }
};

// ---- fields ----------------------------------------------------------------

class FieldOp : public Op {
 public:
  FieldBinding field;
  // Reads through the source on every call, so the node follows whichever record the source points
  // at now.
  const char* Bytes() const { return field.source->RecordBuffer() + field.offset; }
};

class CharField final : public FieldOp {
 public:
  // The whole fixed width, trailing blanks included. The view points into the record buffer and
  // lasts only until the record moves.
  std::string_view Str() override { return {Bytes(), field.width}; }
};

// A V or Q field: a value shorter than the field counts its bytes in the
// field's last byte, its length bit set.
class VarCharField final : public FieldOp {
 public:
  // The length bit lives in the record's null-flag bytes. A count that does not fit the field is
  // reported as corruption, naming the record and the 1-based field number, instead of being read
  // past the field.
  std::string_view Str() override {
    const char* record = field.source->RecordBuffer();
    const bool short_value = fields::FlagBit(record + field.flags_offset, field.flags_width, field.length_bit);
    const std::string_view bytes(record + field.offset, field.width);
    if (!fields::VarCountFits(bytes, short_value))
      throw EngineError(kErrCorruptMemo, "Corrupt record: a length past the end of a variable-length field",
                        "record " + std::to_string(field.source->RecNo()) + ", field " +
                            std::to_string(field.field_index + 1));
    return fields::VarBytes(bytes, short_value);
  }
};

class MemoField final : public FieldOp {
 public:
  std::string buffer;
  // Reads the memo again on every call into the node's own buffer. The returned view lasts until
  // this node is evaluated again.
  std::string_view Str() override {
    field.source->ReadMemo(field, &buffer);
    return buffer;
  }
};

class NumericField final : public FieldOp {
 public:
  // Parses the number text of the field's full width on every evaluation.
  double Num() override { return ParseFieldNumber(Bytes(), field.width); }
};

// The binary types read through the one definition of their bytes (trv_fields.h).
class IntegerField final : public FieldOp {  // I and +
 public:
  double Num() override { return fields::GetInt32(Bytes()); }
};

class DoubleField final : public FieldOp {  // B (8 bytes) and O
 public:
  double Num() override { return fields::GetDouble(Bytes()); }
};

class CurrencyField final : public FieldOp {  // Y
 public:
  double Num() override { return fields::GetCurrency(Bytes()); }
};

class DateField final : public FieldOp {
 public:
  int32_t Jul() override { return fields::ReadDate(std::string_view(Bytes(), field.width)); }
  // Gives the stored bytes only when the field is at least 8 wide; otherwise nullptr.
  const char* DtosBytes() override { return field.width >= 8 ? Bytes() : nullptr; }
};

class DateTimeField final : public FieldOp {  // T and @: the day (the time of day is not part of a date value)
 public:
  int32_t Jul() override { return fields::GetDateTimeDay(Bytes()); }
};

class LogicalField final : public FieldOp {
 public:
  // Anything that ReadLogical does not read as kTrue gives .F.
  bool Bool() override { return fields::ReadLogical(*Bytes()) == fields::Logical::kTrue; }
};

// ---- operators -------------------------------------------------------------

class Negate final : public Op {
 public:
  Op* a = nullptr;
  // Copies the operand's decimals at each evaluation, because an Arithmetic operand sets its
  // decimals only when it computes.
  double Num() override {
    double v = -a->Num();
    decimals = a->decimals;
    return v;
  }
};

class NotOp final : public Op {
 public:
  Op* a = nullptr;
  bool Bool() override { return !a->Bool(); }
};

class AndOp final : public Op {
 public:
  Op *a = nullptr, *b = nullptr;
  // Short-circuits: when a is false, b is never evaluated, so a division by zero or memo read
  // inside b does not happen.
  bool Bool() override { return a->Bool() && b->Bool(); }
};

class OrOp final : public Op {
 public:
  Op *a = nullptr, *b = nullptr;
  // Short-circuits: when a is true, b is never evaluated.
  bool Bool() override { return a->Bool() || b->Bool(); }
};

// Decimals a quotient shows (SET DECIMALS; the engine keeps the default).
constexpr int16_t kQuotientDecimals = 2;

class Arithmetic final : public Op {
 public:
  Op *a = nullptr, *b = nullptr;
  // kPlus, kMinus, kStar, kSlash or kPercent; any other token is computed as a power.
  Tok op = Tok::kPlus;
  // Both operands are number literals and operators on them: a quotient that
  // comes out whole shows no decimals, as if it had been written as a literal.
  bool literal_operands = false;
  // Decimals are recomputed from the operands at each evaluation. Sums and remainders keep the
  // larger decimals, products add them with a cap of 15, and powers always show 2. Example: 1.5 *
  // 2.25 shows 1 + 2 = 3 decimals.
  double Num() override {
    double x = a->Num();
    double y = b->Num();
    int da = a->decimals, db = b->decimals;
    switch (op) {
      case Tok::kPlus: decimals = static_cast<int16_t>(da > db ? da : db); return x + y;
      case Tok::kMinus: decimals = static_cast<int16_t>(da > db ? da : db); return x - y;
      case Tok::kStar: decimals = static_cast<int16_t>(da + db > 15 ? 15 : da + db); return x * y;
      case Tok::kSlash: {
        if (y == 0) Fail(kErrDivideByZero, "Division by zero");
        double q = x / y;
        // A quotient shows the SET DECIMALS decimals even when it is whole
        // (AGE / 3 of 9 is 3.00); only literals that divide evenly stay whole (10 / 2 is 5).
        bool whole = literal_operands && x == std::trunc(x) && y == std::trunc(y) && q == std::trunc(q) &&
                     std::fabs(x) < 9e15;
        decimals = whole ? 0 : kQuotientDecimals;
        return q;
      }
      case Tok::kPercent: {
        if (y == 0) Fail(kErrDivideByZero, "Division by zero");
        decimals = static_cast<int16_t>(da > db ? da : db);
        return std::fmod(x, y);
      }
      default: {
        decimals = 2;
        double r = std::pow(x, y);
        // A NaN also fails this test, so (-8) ^ 0.5 reports "Numeric overflow".
        if (!std::isfinite(r)) Fail(kErrExprArgument, "Numeric overflow");
        return r;
      }
    }
  }
};

class Concat final : public Op {
 public:
  Op *a = nullptr, *b = nullptr;
  bool move_blanks = false;  // the "-" of strings: trailing blanks of the left go to the end
  std::string buffer;
  // In the minus form the left side's trailing blanks are cut and appended after the right side:
  // "AB  " - "CD" gives "ABCD  ". The length limit counts the moved blanks.
  std::string_view Str() override {
    std::string_view x = a->Str();
    size_t blanks = 0;
    if (move_blanks)
      while (blanks < x.size() && x[x.size() - 1 - blanks] == ' ') ++blanks;
    buffer.assign(x.data(), x.size() - blanks);
    std::string_view y = b->Str();
    if (buffer.size() + y.size() + blanks > kMaxStringLength) Fail(kErrExprArgument, "String too long");
    buffer.append(y.data(), y.size());
    buffer.append(blanks, ' ');
    return buffer;
  }
};

class DateArithmetic final : public Op {  // date + days, days + date, date - days
 public:
  Op *date = nullptr, *days = nullptr;
  bool subtract = false;
  // Days are truncated toward zero, so date + 1.9 adds 1. The days operand is evaluated even for
  // an empty date, so its errors still surface.
  int32_t Jul() override {
    int32_t j = date->Jul();
    double d = days->Num();
    if (j == 0) return 0;  // the empty date stays empty
    double r = subtract ? j - std::trunc(d) : j + std::trunc(d);
    if (r < 1 || r > 5373484) return 0;  // beyond 31 Dec 9999
    return static_cast<int32_t>(r);
  }
};

class DateDifference final : public Op {
 public:
  Op *a = nullptr, *b = nullptr;
  // The number of days between the dates. An empty date takes part as 0.
  double Num() override { return static_cast<double>(a->Jul()) - b->Jul(); }
};

class Comparison : public Op {
 public:
  Op *a = nullptr, *b = nullptr;
 protected:
  // Maps a three-way result to the node's relation; default covers kGe. A $ relation never reaches
  // here, because it builds a Contains node instead.
  bool Verdict(int c) const {
    switch (op) {
      case CompareOp::kEq:
      case CompareOp::kExactEq: return c == 0;
      case CompareOp::kNe: return c != 0;
      case CompareOp::kLt: return c < 0;
      case CompareOp::kLe: return c <= 0;
      case CompareOp::kGt: return c > 0;
      default: return c >= 0;
    }
  }
};

class CompareStrings final : public Comparison {
 public:
  const bool* exact_strings = nullptr;  // the expression's flag: compare as under SET EXACT ON
  // == compares the two views byte for byte, blanks included. Other relations use the exact rule
  // when the expression's flag or the current session's SET EXACT is on. Both are read at every
  // evaluation, so changing the setting needs no recompile.
  bool Bool() override {
    std::string_view x = a->Str();
    std::string_view y = b->Str();
    if (op == CompareOp::kExactEq) return x == y;
    return Verdict(expr::CompareStrings(x, y, *exact_strings || CurrentSettings().exact));
  }
};

class CompareNumbers final : public Comparison {
 public:
  bool Bool() override {
    double x = a->Num(), y = b->Num();
    return Verdict(x < y ? -1 : x > y ? 1 : 0);
  }
};

class CompareDates final : public Comparison {
 public:
  bool Bool() override {
    int32_t x = a->Jul(), y = b->Jul();
    return Verdict(x < y ? -1 : x > y ? 1 : 0);
  }
};

class CompareLogicals final : public Comparison {
 public:
  bool Bool() override {
    int x = a->Bool(), y = b->Bool();
    // Counts .T. as 1 and .F. as 0, so .T. > .F.
    return Verdict(x - y);
  }
};

class Contains final : public Op {  // a $ b: a occurs in b
 public:
  Op *a = nullptr, *b = nullptr;
  bool Bool() override {
    std::string_view x = a->Str();
    std::string_view y = b->Str();
    // An empty left string is never contained: "" $ "ABC" is .F.
    return !x.empty() && y.find(x) != std::string_view::npos;
  }
};

// ---- the parser ------------------------------------------------------------

const char* TypeName(ValueType t) {
  switch (t) {
    case ValueType::kCharacter: return "character";
    case ValueType::kNumeric: return "numeric";
    case ValueType::kLogical: return "logical";
    case ValueType::kDate: return "date";
    default: return "invalid";
  }
}

// `b` must be upper case: only ASCII lower-case letters of `a` are folded.
bool SameWord(std::string_view a, const char* b) {
  size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    char c = a[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (c != b[i]) return false;
  }
  return true;
}

// Uses the first delimiter the text does not contain: double quotes, then single quotes, then
// brackets.
std::string QuoteLiteral(std::string_view s) {
  if (s.find('"') == std::string_view::npos) return "\"" + std::string(s) + "\"";
  if (s.find('\'') == std::string_view::npos) return "'" + std::string(s) + "'";
  return "[" + std::string(s) + "]";
}

// ASCII letters, digits and underscores, not starting with a digit.
bool IsIdentifierText(std::string_view s) {
  if (s.empty()) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    if (!letter && !(i > 0 && c >= '0' && c <= '9')) return false;
  }
  return true;
}

class Parser {
 public:
  Parser(std::string_view text, FieldResolver& resolver)
      : text_(text), resolver_(resolver) {
    // A resolver that is also a WorkAreaContext supplies the default table that functions use.
    env_.context = dynamic_cast<WorkAreaContext*>(&resolver);
    if (env_.context) env_.default_source = env_.context->DefaultSource();
    // A work area that resolves its own names is also the record source of DELETED().
    if (env_.default_source == nullptr) env_.default_source = dynamic_cast<RecordSource*>(&resolver);
  }

  // Checks in this order: the length limit, tokenizing, one expression, then the end token.
  // Trailing text such as "A B" is therefore a syntax error. The tree is moved out, so each Parser
  // runs once.
  CompiledTree Run() {
    if (text_.size() > kMaxExpressionLength) Error(kErrSyntax, "Expression too long", 0);
    tokens_ = Tokenize(text_);
    if (tokens_.front().kind == Tok::kEnd) Error(kErrSyntax, "Empty expression", 0);
    Op* root = ParseExpression();
    if (Peek().kind != Tok::kEnd) Error(kErrSyntax, "Syntax error", Peek().position);
    tree_.root = root;
    return std::move(tree_);
  }

 private:
  [[noreturn]] void Error(int code, const std::string& message, int position) {
    throw EngineError(code, message, PositionDetail(position, text_));
  }

  // Past the end it returns the last token, so lookahead never runs off the list.
  const Token& Peek(size_t ahead = 0) const {
    size_t i = index_ + ahead;
    return i < tokens_.size() ? tokens_[i] : tokens_.back();
  }
  // Never moves past the last token, so repeated Takes at the end keep returning it.
  const Token& Take() {
    const Token& t = tokens_[index_];
    if (index_ + 1 < tokens_.size()) ++index_;
    return t;
  }
  bool PeekWord(const char* word) const {
    return Peek().kind == Tok::kIdent && SameWord(Peek().text, word);
  }

  template <typename T>
  T* Make(ValueType type, int position, int precedence) {
    auto op = std::make_unique<T>();
    T* raw = op.get();
    raw->type = type;
    raw->position = position;
    raw->precedence = precedence;
    raw->constant = true;
    tree_.ops.push_back(std::move(op));
    return raw;
  }

  // Finishes an operation over `children`: constant flag, structure, canonical text.
  void Link(Op* op, std::initializer_list<Op*> children) {
    for (Op* c : children) {
      op->children.push_back(c);
      op->constant = op->constant && c->constant;
      // Height is one more than the deepest child. It is checked on every link, so a long chain
      // such as A+A+A... fails at compile time instead of recursing too deeply when evaluated.
      op->height = std::max(op->height, c->height + 1);
    }
    CheckHeight(op);
    // Only a node still marked kOther becomes kConstant; compare, AND, OR and NOT nodes keep their
    // kind even when constant.
    if (op->kind == NodeKind::kOther && op->constant) op->kind = NodeKind::kConstant;
  }

  void CheckHeight(const Op* op) {
    if (op->height > kMaxTreeHeight) Error(kErrSyntax, "Expression too complex", op->position);
  }

  // Parenthesises a child that binds more loosely than its parent, and a right child of equal
  // precedence, because the operators group to the left. A-(B-C) keeps its parentheses; (A-B)-C
  // prints as A-B-C.
  static std::string Wrap(const Op* child, int precedence, bool right) {
    bool parens = child->precedence < precedence || (right && child->precedence == precedence);
    return parens ? "(" + child->canonical + ")" : child->canonical;
  }

  struct Depth {
    // Counts recursion through ParseExpression, NOT, unary signs and calls. Beyond kMaxNesting,
    // compilation fails instead of exhausting the stack on deeply nested parentheses.
    explicit Depth(Parser* p) : parser(p) {
      if (++parser->depth_ > kMaxNesting)
        parser->Error(kErrSyntax, "Expression nested too deeply", parser->Peek().position);
    }
    ~Depth() { --parser->depth_; }
    Parser* parser;
  };

  Op* ParseExpression() {
    Depth guard(this);
    return ParseOr();
  }

  // Accepts both the dotted operators and the bare words OR and AND, in any case.
  bool AtOr() const { return Peek().kind == Tok::kOr || PeekWord("OR"); }
  bool AtAnd() const { return Peek().kind == Tok::kAnd || PeekWord("AND"); }

  Op* ParseOr() {
    Op* left = ParseAnd();
    while (AtOr()) {
      int position = Take().position;
      Op* right = ParseAnd();
      RequireLogical(left, right, position, ".OR.");
      auto* op = Make<OrOp>(ValueType::kLogical, position, kPrecOr);
      op->a = left;
      op->b = right;
      op->kind = NodeKind::kOr;
      Link(op, {left, right});
      op->canonical = Wrap(left, kPrecOr, false) + ".OR." + Wrap(right, kPrecOr, true);
      left = op;
    }
    return left;
  }

  Op* ParseAnd() {
    Op* left = ParseNot();
    while (AtAnd()) {
      int position = Take().position;
      Op* right = ParseNot();
      RequireLogical(left, right, position, ".AND.");
      auto* op = Make<AndOp>(ValueType::kLogical, position, kPrecAnd);
      op->a = left;
      op->b = right;
      op->kind = NodeKind::kAnd;
      Link(op, {left, right});
      op->canonical = Wrap(left, kPrecAnd, false) + ".AND." + Wrap(right, kPrecAnd, true);
      left = op;
    }
    return left;
  }

  // NOT written as a word is an operator only where an operand follows it.
  bool AtNot() const {
    // This keeps a field named NOT readable: in NOT = 1 the word is followed by =, so it parses as
    // a name.
    if (Peek().kind == Tok::kNot) return true;
    if (!PeekWord("NOT")) return false;
    Tok next = Peek(1).kind;
    return next == Tok::kIdent || next == Tok::kNumber || next == Tok::kString ||
           next == Tok::kLParen || next == Tok::kTrue || next == Tok::kFalse ||
           next == Tok::kNot || next == Tok::kMinus || next == Tok::kPlus;
  }

  Op* ParseNot() {
    if (!AtNot()) return ParseRelation();
    Depth guard(this);
    int position = Take().position;
    // Recursion lets .NOT. .NOT. X compile. The operand is a whole relation, so .NOT. A = B means
    // .NOT. (A = B).
    Op* operand = ParseNot();
    if (operand->type != ValueType::kLogical)
      Error(kErrExprType, "Type mismatch: .NOT. needs a logical operand", position);
    auto* op = Make<NotOp>(ValueType::kLogical, position, kPrecNot);
    op->a = operand;
    op->kind = NodeKind::kNot;
    Link(op, {operand});
    op->canonical = ".NOT." + Wrap(operand, kPrecNot, false);
    return op;
  }

  void RequireLogical(Op* a, Op* b, int position, const char* name) {
    if (a->type != ValueType::kLogical || b->type != ValueType::kLogical)
      Error(kErrExprType, std::string("Type mismatch: ") + name + " needs logical operands",
            position);
  }

  static bool RelationToken(Tok t, CompareOp* op) {
    switch (t) {
      case Tok::kEq: *op = CompareOp::kEq; return true;
      case Tok::kExactEq: *op = CompareOp::kExactEq; return true;
      case Tok::kNe: *op = CompareOp::kNe; return true;
      case Tok::kLt: *op = CompareOp::kLt; return true;
      case Tok::kLe: *op = CompareOp::kLe; return true;
      case Tok::kGt: *op = CompareOp::kGt; return true;
      case Tok::kGe: *op = CompareOp::kGe; return true;
      case Tok::kDollar: *op = CompareOp::kContains; return true;
      default: return false;
    }
  }

  static const char* RelationText(CompareOp op) {
    switch (op) {
      case CompareOp::kEq: return "=";
      case CompareOp::kExactEq: return "==";
      case CompareOp::kNe: return "<>";
      case CompareOp::kLt: return "<";
      case CompareOp::kLe: return "<=";
      case CompareOp::kGt: return ">";
      case CompareOp::kGe: return ">=";
      default: return "$";
    }
  }

  Op* ParseRelation() {
    Op* left = ParseAdditive();
    CompareOp relation;
    // Relations chain left to right. Since each result is logical, A < B < C compiles only when C
    // is logical too.
    while (RelationToken(Peek().kind, &relation)) {
      int position = Take().position;
      Op* right = ParseAdditive();
      left = MakeComparison(relation, left, right, position);
    }
    return left;
  }

  Op* MakeComparison(CompareOp relation, Op* left, Op* right, int position) {
    // There is no conversion between types: both sides must already have the same type.
    if (left->type != right->type)
      Error(kErrExprType,
            std::string("Type mismatch: ") + TypeName(left->type) + " " + RelationText(relation) +
                " " + TypeName(right->type),
            position);
    Op* result = nullptr;
    // $ shares the relation precedence but builds a Contains node, not a Comparison.
    if (relation == CompareOp::kContains) {
      if (left->type != ValueType::kCharacter)
        Error(kErrExprType, "Type mismatch: $ needs character operands", position);
      auto* op = Make<Contains>(ValueType::kLogical, position, kPrecRelation);
      op->a = left;
      op->b = right;
      result = op;
    } else {
      Comparison* op = nullptr;
      switch (left->type) {
        case ValueType::kCharacter: {
          auto* strings = Make<CompareStrings>(ValueType::kLogical, position, kPrecRelation);
          // Every string comparison in the tree points at the one exact_strings flag that the tree
          // owns.
          strings->exact_strings = tree_.exact_strings.get();
          op = strings;
          break;
        }
        case ValueType::kNumeric: op = Make<CompareNumbers>(ValueType::kLogical, position, kPrecRelation); break;
        case ValueType::kDate: op = Make<CompareDates>(ValueType::kLogical, position, kPrecRelation); break;
        default: op = Make<CompareLogicals>(ValueType::kLogical, position, kPrecRelation); break;
      }
      op->a = left;
      op->b = right;
      result = op;
    }
    result->kind = NodeKind::kCompare;
    result->op = relation;
    Link(result, {left, right});
    result->canonical = Wrap(left, kPrecRelation, false) + RelationText(relation) +
                        Wrap(right, kPrecRelation, true);
    return result;
  }

  Op* ParseAdditive() {
    Op* left = ParseMultiplicative();
    while (Peek().kind == Tok::kPlus || Peek().kind == Tok::kMinus) {
      const Token& t = Take();
      Op* right = ParseMultiplicative();
      left = MakeAdditive(t.kind, left, right, t.position);
    }
    return left;
  }

  Op* MakeAdditive(Tok kind, Op* left, Op* right, int position) {
    bool minus = kind == Tok::kMinus;
    Op* result = nullptr;
    ValueType lt = left->type, rt = right->type;
    // The pair of types picks the node. Numbers add, and strings concatenate (minus moves the
    // blanks). Date plus or minus days and days plus date shift the date, and date minus date
    // gives a number of days. Days minus date, and every other pair, is a type error.
    if (lt == ValueType::kNumeric && rt == ValueType::kNumeric) {
      auto* op = Make<Arithmetic>(ValueType::kNumeric, position, kPrecAdd);
      op->a = left;
      op->b = right;
      op->op = kind;
      // Decimals are also set at compile time, so FoldedWidth and callers see them before any
      // evaluation.
      op->decimals = std::max(left->decimals, right->decimals);
      op->literal_operands = IsLiteralArithmetic(left) && IsLiteralArithmetic(right);
      FoldedWidth(op);
      result = op;
    } else if (lt == ValueType::kCharacter && rt == ValueType::kCharacter) {
      auto* op = Make<Concat>(ValueType::kCharacter, position, kPrecAdd);
      op->a = left;
      op->b = right;
      op->move_blanks = minus;
      // A concatenation has a known width only when both parts do; it is capped at 32767.
      if (left->width > 0 && right->width > 0)
        op->width = static_cast<int16_t>(std::min(left->width + right->width, 32767));
      result = op;
    } else if (lt == ValueType::kDate && rt == ValueType::kNumeric) {
      auto* op = Make<DateArithmetic>(ValueType::kDate, position, kPrecAdd);
      op->date = left;
      op->days = right;
      op->subtract = minus;
      result = op;
    } else if (lt == ValueType::kNumeric && rt == ValueType::kDate && !minus) {
      auto* op = Make<DateArithmetic>(ValueType::kDate, position, kPrecAdd);
      op->date = right;
      op->days = left;
      result = op;
    } else if (lt == ValueType::kDate && rt == ValueType::kDate && minus) {
      auto* op = Make<DateDifference>(ValueType::kNumeric, position, kPrecAdd);
      op->a = left;
      op->b = right;
      result = op;
    } else {
      Error(kErrExprType,
            std::string("Type mismatch: ") + TypeName(lt) + (minus ? " - " : " + ") + TypeName(rt),
            position);
    }
    Link(result, {left, right});
    result->canonical = Wrap(left, kPrecAdd, false) + (minus ? "-" : "+") + Wrap(right, kPrecAdd, true);
    return result;
  }

  Op* ParseMultiplicative() {
    Op* left = ParsePower();
    while (Peek().kind == Tok::kStar || Peek().kind == Tok::kSlash || Peek().kind == Tok::kPercent) {
      const Token& t = Take();
      Op* right = ParsePower();
      left = MakeArithmetic(t.kind, left, right, t.position, kPrecMultiply);
    }
    return left;
  }

  Op* ParsePower() {
    Op* left = ParseUnary();
    while (Peek().kind == Tok::kPower) {
      const Token& t = Take();
      Op* right = ParseUnary();
      left = MakeArithmetic(Tok::kPower, left, right, t.position, kPrecPower);
    }
    return left;
  }

  Op* MakeArithmetic(Tok kind, Op* left, Op* right, int position, int precedence) {
    static const char* const kTexts[] = {"*", "/", "%", "^"};
    // Any token other than *, / and % is shown as ^.
    const char* text = kind == Tok::kStar ? kTexts[0] : kind == Tok::kSlash ? kTexts[1]
                       : kind == Tok::kPercent ? kTexts[2] : kTexts[3];
    if (left->type != ValueType::kNumeric || right->type != ValueType::kNumeric)
      Error(kErrExprType,
            std::string("Type mismatch: ") + TypeName(left->type) + " " + text + " " +
                TypeName(right->type),
            position);
    auto* op = Make<Arithmetic>(ValueType::kNumeric, position, precedence);
    op->a = left;
    op->b = right;
    op->op = kind;
    switch (kind) {
      case Tok::kStar: op->decimals = static_cast<int16_t>(std::min(left->decimals + right->decimals, 15)); break;
      case Tok::kPercent: op->decimals = std::max(left->decimals, right->decimals); break;
      // Quotients and powers start at kQuotientDecimals. When evaluated, a whole quotient of
      // literals drops to 0 decimals and a power stays at 2.
      default: op->decimals = kQuotientDecimals; break;
    }
    op->literal_operands = IsLiteralArithmetic(left) && IsLiteralArithmetic(right);
    FoldedWidth(op);
    Link(op, {left, right});
    op->canonical = Wrap(left, precedence, false) + text + Wrap(right, precedence, true);
    return op;
  }

  // Arithmetic over literals only is one constant to an xBase compiler, and
  // shows as wide as a literal of its value (1000000000000000 + 1 is 17
  // wide); a value that is not a whole, non-negative number of ten or more
  // digits keeps the width of a computed value.
  static void FoldedWidth(Arithmetic* op) {
    if (!op->literal_operands) return;
    double v = 0;
    try {
      // Computes the fold at compile time, which literals allow because they need no record.
      v = op->Num();
    } catch (...) {
      return;  // division by zero and the like fail when evaluated
    }
    // Only whole results of a billion or more get a literal width. Other results keep width 0, and
    // Fill derives their width from the value.
    if (op->decimals == 0 && v >= 1e9 && std::isfinite(v))
      op->width = static_cast<int16_t>(LiteralNumberWidth(v, 0));
  }

  // A number literal, or signs and arithmetic operators over number literals
  // only: what an xBase compiler folds into one constant.
  static bool IsLiteralArithmetic(Op* op) {
    if (dynamic_cast<NumberLiteral*>(op)) return true;
    if (auto* n = dynamic_cast<Negate*>(op)) return IsLiteralArithmetic(n->a);
    // Reads the flag stored when that node was built instead of walking its children again.
    if (auto* a = dynamic_cast<Arithmetic*>(op)) return a->literal_operands;
    return false;
  }

  Op* ParseUnary() {
    // Signs recurse: --5 folds to the literal 5. A unary + checks that its operand is numeric,
    // then returns the operand without a node.
    if (Peek().kind != Tok::kMinus && Peek().kind != Tok::kPlus) return ParsePrimary();
    Depth guard(this);
    const Token& t = Take();
    Op* operand = ParseUnary();
    if (operand->type != ValueType::kNumeric)
      Error(kErrExprType, "Type mismatch: unary minus needs a numeric operand", t.position);
    if (t.kind == Tok::kPlus) return operand;
    if (auto* literal = dynamic_cast<NumberLiteral*>(operand)) {
      // A signed literal is one number, as wide as its text with the sign.
      literal->value = -literal->value;
      literal->width = static_cast<int16_t>(DefaultNumberWidth(literal->value, literal->decimals));
      literal->canonical = "-" + literal->canonical;
      literal->position = t.position;
      return literal;
    }
    auto* op = Make<Negate>(ValueType::kNumeric, t.position, kPrecUnary);
    op->a = operand;
    // A negated fold of literals is as wide as a computed value.
    op->width = IsLiteralArithmetic(operand) ? 0 : operand->width;
    op->decimals = operand->decimals;
    Link(op, {operand});
    op->canonical = "-" + Wrap(operand, kPrecUnary, false);
    return op;
  }

  Op* ParsePrimary() {
    const Token& t = Peek();
    switch (t.kind) {
      case Tok::kNumber: {
        Take();
        auto* op = Make<NumberLiteral>(ValueType::kNumeric, t.position, kPrecPrimary);
        int decimals = 0;
        // The decimals come from ParseVal and are capped at 15.
        op->value = ParseVal(t.text, &decimals);
        op->decimals = static_cast<int16_t>(std::min(decimals, 15));
        op->width = static_cast<int16_t>(LiteralNumberWidth(op->value, op->decimals));
        op->kind = NodeKind::kConstant;
        // The canonical text keeps the literal exactly as written.
        op->canonical = std::string(t.text);
        return op;
      }
      case Tok::kString: {
        Take();
        // A bracket string that names a field of the default table reads that field; any other
        // bracket text is a string literal.
        if (t.quote == '[') {
          if (Op* field = BracketField(t)) return field;
        }
        auto* op = Make<StringLiteral>(ValueType::kCharacter, t.position, kPrecPrimary);
        op->value = std::string(t.text);
        op->width = static_cast<int16_t>(std::min<size_t>(t.text.size(), 32767));
        op->kind = NodeKind::kConstant;
        op->canonical = QuoteLiteral(t.text);
        return op;
      }
      case Tok::kTrue:
      case Tok::kFalse:
        Take();
        return MakeLogical(t.kind == Tok::kTrue, t.position);
      case Tok::kLParen: {
        Take();
        Op* inner = ParseExpression();
        // Parentheses add no node. The inner node's precedence lets Wrap restore them in the
        // canonical text where they are needed.
        if (Peek().kind != Tok::kRParen) Error(kErrSyntax, "Missing )", Peek().position);
        Take();
        return inner;
      }
      case Tok::kIdent:
        return ParseName();
      case Tok::kEnd:
        Error(kErrSyntax, "Unexpected end of expression", t.position);
      default:
        Error(kErrSyntax, "Syntax error", t.position);
    }
  }

  Op* MakeLogical(bool value, int position) {
    auto* op = Make<LogicalLiteral>(ValueType::kLogical, position, kPrecPrimary);
    op->value = value;
    op->kind = NodeKind::kConstant;
    op->canonical = value ? ".T." : ".F.";
    return op;
  }

  // [NAME] names a field when the brackets hold a field name; otherwise it is a string.
  Op* BracketField(const Token& t) {
    std::string_view name = t.text;
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    // Blanks around the name are dropped first, so [ NAME ] names the field, while [A B] stays a
    // string.
    if (!IsIdentifierText(name)) return nullptr;
    FieldBinding binding;
    if (!resolver_.ResolveField({}, name, &binding)) return nullptr;
    return MakeField(binding, {}, name, t.position);
  }

  Op* ParseName() {
    const Token& name = Take();
    // A name followed by ( is a call. NAME->FIELD, and NAME.FIELD with no blanks around the dot,
    // give an alias. FIELD-> and _FIELD-> mean the default table.
    if (Peek().kind == Tok::kLParen) return ParseCall(name);
    std::string_view alias;
    const Token* field = &name;
    if (Peek().kind == Tok::kArrow) {
      Take();
      if (Peek().kind != Tok::kIdent) Error(kErrSyntax, "Field name expected after ->", Peek().position);
      alias = name.text;
      field = &Take();
    } else if (Peek().kind == Tok::kDot && !Peek().spaced_before && Peek(1).kind == Tok::kIdent &&
               !Peek(1).spaced_before) {
      Take();
      alias = name.text;
      field = &Take();
    }
    if (SameWord(alias, "FIELD") || SameWord(alias, "_FIELD")) alias = {};
    FieldBinding binding;
    if (resolver_.ResolveField(alias, field->text, &binding))
      return MakeField(binding, alias, field->text, name.position);
    // A field named TRUE or FALSE takes precedence; only when no field resolves do these words
    // become logical literals.
    if (alias.empty()) {
      if (SameWord(field->text, "TRUE")) return MakeLogical(true, name.position);
      if (SameWord(field->text, "FALSE")) return MakeLogical(false, name.position);
    }
    std::string shown = alias.empty() ? std::string(field->text)
                                      : std::string(alias) + "->" + std::string(field->text);
    Error(kErrUnknownField, "Unknown field: " + rtl::UpperCase(shown), name.position);
  }

  Op* MakeField(const FieldBinding& binding, std::string_view alias, std::string_view name,
                int position) {
    if (binding.source == nullptr) Error(kErrUnknownField, "Field without a table: " + rtl::UpperCase(name), position);
    FieldOp* op = nullptr;
    ValueType type = ValueType::kCharacter;
    // The field type table decides how the bytes are read; an unknown type letter is read as text.
    const fields::FieldType* kind = fields::FieldTypeOf(binding.type, binding.width);
    const fields::Storage storage = kind != nullptr ? kind->storage : fields::Storage::kText;
    switch (storage) {
      case fields::Storage::kNumberText:
        op = Make<NumericField>(ValueType::kNumeric, position, kPrecPrimary);
        type = ValueType::kNumeric;
        break;
      case fields::Storage::kInt32:
        // A binary field narrower than its value's bytes falls through to a character field over
        // its raw bytes; the same holds for the width checks below.
        if (binding.width < 4) break;
        op = Make<IntegerField>(ValueType::kNumeric, position, kPrecPrimary);
        type = ValueType::kNumeric;
        break;
      case fields::Storage::kDouble:
        if (binding.width != 8) break;
        op = Make<DoubleField>(ValueType::kNumeric, position, kPrecPrimary);
        type = ValueType::kNumeric;
        break;
      case fields::Storage::kCurrency:
        if (binding.width < 8) break;
        op = Make<CurrencyField>(ValueType::kNumeric, position, kPrecPrimary);
        type = ValueType::kNumeric;
        break;
      case fields::Storage::kDateText:
        op = Make<DateField>(ValueType::kDate, position, kPrecPrimary);
        type = ValueType::kDate;
        break;
      case fields::Storage::kDateTime:
        if (binding.width < 4) break;
        op = Make<DateTimeField>(ValueType::kDate, position, kPrecPrimary);
        type = ValueType::kDate;
        break;
      case fields::Storage::kLogical:
        op = Make<LogicalField>(ValueType::kLogical, position, kPrecPrimary);
        type = ValueType::kLogical;
        break;
      default:
        break;
    }
    if (op == nullptr) {
      // Memo references read the memo text and get no fixed width. Fields with a length bit (V and
      // Q) read their counted bytes; everything else reads its fixed character bytes.
      const bool memo = storage == fields::Storage::kMemoRef;
      if (memo) op = Make<MemoField>(ValueType::kCharacter, position, kPrecPrimary);
      else if (binding.length_bit >= 0) op = Make<VarCharField>(ValueType::kCharacter, position, kPrecPrimary);
      else op = Make<CharField>(ValueType::kCharacter, position, kPrecPrimary);
      if (!memo) op->width = static_cast<int16_t>(binding.width);
    }
    op->field = binding;
    op->constant = false;
    op->kind = NodeKind::kField;
    if (type == ValueType::kNumeric) {
      // A number text shows its width and decimals; currency has 4 places;
      // an integer none; a double the decimals of its descriptor.
      const bool text_number = storage == fields::Storage::kNumberText;
      // Only number text carries a fixed width. Binary numbers get width 0, and Fill derives it
      // from the value.
      op->width = text_number ? static_cast<int16_t>(binding.width) : 0;
      op->decimals = static_cast<int16_t>(storage == fields::Storage::kCurrency ? 4 : binding.decimals);
      if (storage == fields::Storage::kInt32) op->decimals = 0;
    }
    // An alias that names the default table adds nothing to the canonical text.
    bool keep_alias = false;
    // Resolves the name again without the alias. The alias is dropped when that finds the same
    // table and offset, so ORDERS->NAME and NAME compile to one canonical text when ORDERS is the
    // default table.
    if (!alias.empty()) {
      FieldBinding plain;
      keep_alias = !(resolver_.ResolveField({}, name, &plain) && plain.source == binding.source &&
                     plain.offset == binding.offset);
    }
    op->canonical = keep_alias ? rtl::UpperCase(alias) + "->" + rtl::UpperCase(name) : rtl::UpperCase(name);
    // With no default table from the resolver, the table of the latest field named without an
    // alias becomes the default for calls finished after it, including a call whose own arguments
    // name that field.
    if (!keep_alias && env_.default_source == nullptr) fallback_source_ = binding.source;
    return op;
  }

  Op* ParseCall(const Token& name) {
    // The function is looked up before the ( is consumed, so an unknown name is reported at its
    // own position.
    const FunctionDef* def = FindFunction(name.text);
    if (def == nullptr) Error(kErrUnknownFunction, "Unknown function: " + rtl::UpperCase(name.text), name.position);
    Depth guard(this);
    Take();  // (
    std::vector<Op*> args;
    if (Peek().kind != Tok::kRParen) {
      while (true) {
        // An empty argument, as in F(,1) or F(1,), is a syntax error; F() passes no arguments.
        if (Peek().kind == Tok::kComma || Peek().kind == Tok::kRParen)
          Error(kErrSyntax, "Argument expected", Peek().position);
        args.push_back(ParseExpression());
        if (Peek().kind == Tok::kComma) {
          Take();
          continue;
        }
        break;
      }
    }
    if (Peek().kind != Tok::kRParen) Error(kErrSyntax, "Missing ) after the arguments of " + std::string(def->name), Peek().position);
    Take();
    FunctionEnv env = env_;
    if (env.default_source == nullptr) env.default_source = fallback_source_;
    std::unique_ptr<FuncOp> op;
    // Errors from MakeCall are raised again with the call's position and the expression text.
    try {
      op = MakeCall(*def, args, name.position, env);
    } catch (const EngineError& e) {
      Error(e.code(), e.what(), name.position);
    }
    op->precedence = kPrecPrimary;
    Op* raw = op.get();
    tree_.ops.push_back(std::move(op));
    std::string canonical = std::string(def->name) + "(";
    // A call is constant only when its definition does not depend on the record and every argument
    // is constant.
    raw->constant = def->record_free;
    for (size_t i = 0; i < args.size(); ++i) {
      if (i) canonical += ",";
      canonical += args[i]->canonical;
      raw->children.push_back(args[i]);
      raw->constant = raw->constant && args[i]->constant;
      raw->height = std::max(raw->height, args[i]->height + 1);
    }
    CheckHeight(raw);
    raw->canonical = canonical + ")";
    raw->kind = raw->constant ? NodeKind::kConstant : NodeKind::kOther;
    return raw;
  }

  // A view: the caller's text must outlive the Parser.
  std::string_view text_;
  FieldResolver& resolver_;
  FunctionEnv env_;
  RecordSource* fallback_source_ = nullptr;
  std::vector<Token> tokens_;
  // Index of the next token in tokens_.
  size_t index_ = 0;
  int depth_ = 0;
  CompiledTree tree_;
};

}  // namespace

CompiledTree CompileTree(std::string_view text, FieldResolver& resolver) {
  // The resolver is used only while compiling; the tree's field nodes keep their RecordSource
  // pointers for evaluation.
  return Parser(text, resolver).Run();
}

}  // namespace trv::expr
