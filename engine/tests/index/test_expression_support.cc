/*
 * Parses an expression by recursive descent into a tree of TNode, then evaluates that tree against
 * the record buffers its fields point into. Precedence runs from .OR. (lowest) through .AND.,
 * prefix .NOT., a single comparison and "+" chains, down to primaries. Each node owns its operands
 * in kids and also lists the same nodes, in the same order, in the base Node's children, which is
 * what callers walking root() see. TestExpression holds the parsed root with the source text, and
 * CompileForTest is the entry point. Syntax errors throw EngineError with kErrSyntax and
 * unresolved names throw kErrUnknownField.
 */
#include <cmath>
#include <cstring>

#include "common/error.h"
#include "common/settings.h"
#include "index/key_codec.h"
#include "test_expression.h"

namespace trv::index::testing {
namespace {

using expr::CompareOp;
using expr::Node;
using expr::NodeKind;

// fn picks the branch Eval takes. kids owns the operands, while Node::children keeps raw pointers
// to them, so the two must stay in step. width and decimals give the result size used by STR and
// result_width.
struct TNode : Node {
  enum Fn { kField, kConst, kUpper, kDtos, kStod, kStr, kPlus, kCmp, kAnd, kOr, kNot } fn = kConst;
  FieldBinding field;
  Value value;  // constants
  std::vector<std::unique_ptr<TNode>> kids;
  int width = 0, decimals = 0;
};

class Parser {
 public:
  Parser(std::string_view text, FieldResolver& r) : s_(text), r_(r) {}
  // The whole text must be consumed: anything left after the top-level expression, such as an
  // unmatched ")", is a syntax error.
  std::unique_ptr<TNode> Parse() {
    auto n = Or();
    Skip();
    if (p_ != s_.size()) Fail("unexpected text");
    return n;
  }

 private:
  [[noreturn]] void Fail(const char* what) { throw EngineError(kErrSyntax, what, std::string(s_)); }
  void Skip() {
    while (p_ < s_.size() && s_[p_] == ' ') ++p_;
  }
  // Matching ignores case against the token, so every token passed in must be written in upper
  // case. Only spaces are skipped, not tabs. On a mismatch p_ still points past the skipped
  // spaces, which is harmless because every caller skips them again.
  bool Eat(std::string_view tok) {
    Skip();
    if (s_.size() - p_ >= tok.size()) {
      for (size_t i = 0; i < tok.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(s_[p_ + i])) != tok[i]) return false;
      p_ += tok.size();
      return true;
    }
    return false;
  }
  // A node is constant only when all its operands are. Its canonical text is the first operand's;
  // Sum replaces it with the joined text afterwards.
  std::unique_ptr<TNode> Make(TNode::Fn fn, NodeKind kind, std::unique_ptr<TNode> a, std::unique_ptr<TNode> b) {
    auto n = std::make_unique<TNode>();
    n->fn = fn;
    n->kind = kind;
    n->constant = a->constant && (!b || b->constant);
    n->canonical = a->canonical;
    n->children.push_back(a.get());
    n->kids.push_back(std::move(a));
    if (b) {
      n->children.push_back(b.get());
      n->kids.push_back(std::move(b));
    }
    return n;
  }
  std::unique_ptr<TNode> Or() {
    auto a = And();
    while (Eat(".OR.")) {
      auto n = Make(TNode::kOr, NodeKind::kOr, std::move(a), And());
      n->type = ValueType::kLogical;
      a = std::move(n);
    }
    return a;
  }
  std::unique_ptr<TNode> And() {
    auto a = Not();
    while (Eat(".AND.")) {
      auto n = Make(TNode::kAnd, NodeKind::kAnd, std::move(a), Not());
      n->type = ValueType::kLogical;
      a = std::move(n);
    }
    return a;
  }
  std::unique_ptr<TNode> Not() {
    // A leading "!" means .NOT. here. This only happens where an operand starts, so "!=" between
    // operands is still read by Cmp.
    if (Eat(".NOT.") || Eat("!")) {
      auto n = Make(TNode::kNot, NodeKind::kNot, Not(), nullptr);
      n->type = ValueType::kLogical;
      return n;
    }
    return Cmp();
  }
  // At most one comparison is taken, so "A<B<C" fails as unexpected text. In the table,
  // two-character tokens come before their one-character prefixes: "A<=B" matches "<=" before "<"
  // could leave "=B" behind, and "==" is tried before "=".
  std::unique_ptr<TNode> Cmp() {
    auto a = Sum();
    static const std::pair<const char*, CompareOp> ops[] = {
        {"==", CompareOp::kExactEq}, {"<>", CompareOp::kNe}, {"!=", CompareOp::kNe}, {"#", CompareOp::kNe},
        {"<=", CompareOp::kLe},      {">=", CompareOp::kGe}, {"=", CompareOp::kEq},   {"<", CompareOp::kLt},
        {">", CompareOp::kGt},       {"$", CompareOp::kContains}};
    for (auto& [tok, op] : ops) {
      if (Eat(tok)) {
        auto n = Make(TNode::kCmp, NodeKind::kCompare, std::move(a), Sum());
        n->op = op;
        n->type = ValueType::kLogical;
        return n;
      }
    }
    return a;
  }
  // "+" always yields a character value whose width is the sum of its operands. For example, NAME
  // of width 20 plus DTOS(D) gives width 28 and canonical "NAME+DTOS(D)".
  std::unique_ptr<TNode> Sum() {
    auto a = Primary();
    while (Eat("+")) {
      auto b = Primary();
      std::string canon = a->canonical + "+" + b->canonical;
      int w = a->width + b->width;
      auto n = Make(TNode::kPlus, NodeKind::kOther, std::move(a), std::move(b));
      n->type = ValueType::kCharacter;
      n->canonical = canon;
      n->width = w;
      a = std::move(n);
    }
    return a;
  }
  std::unique_ptr<TNode> Primary() {
    Skip();
    if (p_ >= s_.size()) Fail("missing operand");
    char c = s_[p_];
    auto n = std::make_unique<TNode>();
    n->constant = true;
    n->kind = NodeKind::kConstant;
    // A parenthesised expression returns the inner node itself, so its canonical text drops the
    // parentheses.
    if (c == '(') {
      ++p_;
      auto inner = Or();
      if (!Eat(")")) Fail("missing )");
      return inner;
    }
    if (c == '"' || c == '\'') {
      size_t end = s_.find(c, p_ + 1);
      if (end == std::string_view::npos) Fail("unterminated string");
      n->value.type = n->type = ValueType::kCharacter;
      n->value.text = std::string(s_.substr(p_ + 1, end - p_ - 1));
      n->canonical = std::string(s_.substr(p_, end - p_ + 1));
      p_ = end + 1;
      return n;
    }
    if (Eat(".T.") || Eat(".F.")) {
      n->value.type = n->type = ValueType::kLogical;
      // Eat has already moved p_ past the three characters, so s_[p_ - 2] is the T or F.
      n->value.logical = std::toupper(static_cast<unsigned char>(s_[p_ - 2])) == 'T';
      n->canonical = n->value.logical ? ".T." : ".F.";
      return n;
    }
    // A number may start with "-" or ".", and later characters are digits and dots only. For
    // example, "-12.5" gives 12.5 negated, with canonical "-12.5".
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '.') {
      size_t end = p_ + 1;
      while (end < s_.size() && (std::isdigit(static_cast<unsigned char>(s_[end])) || s_[end] == '.')) ++end;
      n->value.type = n->type = ValueType::kNumeric;
      n->value.number = std::stod(std::string(s_.substr(p_, end - p_)));
      n->canonical = std::string(s_.substr(p_, end - p_));
      p_ = end;
      return n;
    }
    size_t end = p_;
    while (end < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[end])) || s_[end] == '_')) ++end;
    if (end == p_) Fail("unexpected character");
    std::string name(s_.substr(p_, end - p_));
    for (char& ch : name) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    p_ = end;
    // A name followed by "(" is a function call and needs at least one argument. The canonical
    // text is rebuilt from the uppercased name and the arguments' canonical texts, so spacing in
    // the source does not matter.
    if (Eat("(")) {
      std::vector<std::unique_ptr<TNode>> args;
      if (!Eat(")")) {
        do args.push_back(Or());
        while (Eat(","));
        if (!Eat(")")) Fail("missing )");
      }
      if (args.empty()) Fail("missing argument");
      std::string canon = name + "(";
      for (size_t i = 0; i < args.size(); ++i) canon += (i ? "," : "") + args[i]->canonical;
      canon += ")";
      TNode::Fn fn;
      ValueType type = ValueType::kCharacter;
      // UPPER keeps its argument's width, DTOS is 8 wide, and STR takes its width from the second
      // argument (10 without one) and its decimals from the third. STR(PRICE,8,2) therefore gives
      // width 8 and decimals 2.
      int width = args[0]->width;
      if (name == "UPPER") fn = TNode::kUpper;
      else if (name == "DTOS") fn = TNode::kDtos, width = 8;
      else if (name == "STOD") fn = TNode::kStod, type = ValueType::kDate;
      else if (name == "STR") fn = TNode::kStr, width = args.size() > 1 ? int(args[1]->value.number) : 10;
      else Fail("unknown function");
      auto f = std::make_unique<TNode>();
      f->fn = fn;
      f->kind = NodeKind::kOther;
      f->type = type;
      f->width = width;
      f->decimals = args.size() > 2 ? int(args[2]->value.number) : 0;
      f->constant = true;
      for (auto& a : args) {
        f->constant = f->constant && a->constant;
        f->children.push_back(a.get());
        f->kids.push_back(std::move(a));
      }
      f->canonical = canon;
      return f;
    }
    // Any other name is a field, resolved with an empty alias. Field type letters N and F map to
    // numeric, D to date, L to logical and everything else to character.
    FieldBinding b;
    if (!r_.ResolveField("", name, &b)) throw EngineError(kErrUnknownField, "Unknown field", name);
    n->fn = TNode::kField;
    n->kind = NodeKind::kField;
    n->constant = false;
    n->field = b;
    n->canonical = name;
    n->width = b.width;
    n->decimals = b.decimals;
    switch (b.type) {
      case 'N': case 'F': n->type = ValueType::kNumeric; break;
      case 'D': n->type = ValueType::kDate; break;
      case 'L': n->type = ValueType::kLogical; break;
      default: n->type = ValueType::kCharacter;
    }
    return n;
  }

  std::string_view s_;
  FieldResolver& r_;
  size_t p_ = 0;
};

// Fields read the source's current record buffer each time Eval runs, so one compiled tree
// evaluates whatever record the source holds at that moment.
void Eval(const TNode& n, Value* out) {
  switch (n.fn) {
    case TNode::kConst:
      *out = n.value;
      return;
    case TNode::kField: {
      const char* p = n.field.source->RecordBuffer() + n.field.offset;
      std::string raw(p, n.field.width);
      out->type = n.type;
      // A logical field is true only when its raw text is exactly T, t, Y or y.
      if (n.type == ValueType::kCharacter) out->text = raw;
      else if (n.type == ValueType::kNumeric) {
        // Leading blanks are skipped, and an all-blank numeric field counts as 0. The field's
        // width and decimals travel with the value.
        size_t a = raw.find_first_not_of(' ');
        out->number = a == std::string::npos ? 0 : std::atof(raw.c_str() + a);
        out->width = int16_t(n.field.width);
        out->decimals = int16_t(n.field.decimals);
      } else if (n.type == ValueType::kDate) out->julian = JulianFromDtos(raw);
      else out->logical = raw == "T" || raw == "t" || raw == "Y" || raw == "y";
      return;
    }
    case TNode::kUpper:
      Eval(*n.kids[0], out);
      for (char& c : out->text) c = char(std::toupper(static_cast<unsigned char>(c)));
      return;
    case TNode::kDtos: {
      Value d;
      Eval(*n.kids[0], &d);
      out->type = ValueType::kCharacter;
      out->text = DtosText(d.julian);
      return;
    }
    case TNode::kStod: {
      Value t;
      Eval(*n.kids[0], &t);
      out->type = ValueType::kDate;
      out->julian = JulianFromDtos(t.text);
      return;
    }
    case TNode::kStr: {
      Value v;
      Eval(*n.kids[0], &v);
      out->type = ValueType::kCharacter;
      out->text = StrText(v.number, n.width, n.decimals);
      return;
    }
    case TNode::kPlus: {
      Value a, b;
      Eval(*n.kids[0], &a);
      Eval(*n.kids[1], &b);
      out->type = ValueType::kCharacter;
      out->text = a.text + b.text;
      return;
    }
    // .AND. and .OR. short-circuit: the second operand is evaluated only when the first does not
    // already decide the result.
    case TNode::kAnd: case TNode::kOr: case TNode::kNot: {
      Value a;
      Eval(*n.kids[0], &a);
      out->type = ValueType::kLogical;
      if (n.fn == TNode::kNot) { out->logical = !a.logical; return; }
      if (n.fn == TNode::kAnd && !a.logical) { out->logical = false; return; }
      if (n.fn == TNode::kOr && a.logical) { out->logical = true; return; }
      Eval(*n.kids[1], &a);
      out->logical = a.logical;
      return;
    }
    // The left operand's type decides how both sides are compared.
    case TNode::kCmp: {
      Value a, b;
      Eval(*n.kids[0], &a);
      Eval(*n.kids[1], &b);
      int c = 0;
      // With EXACT set, trailing spaces are trimmed from both sides before comparing, so "AB " =
      // "AB" is true.
      bool exact = GlobalSettings().exact;
      if (a.type == ValueType::kCharacter) {
        std::string x = a.text, y = b.text;
        // "$" asks whether the left text occurs in the right: "AB" $ "CABD" is true.
        if (n.op == CompareOp::kContains) {
          out->type = ValueType::kLogical;
          out->logical = y.find(x) != std::string::npos;
          return;
        }
        if (n.op == CompareOp::kExactEq) {
          // "==" compares whole strings, trailing spaces included, whatever EXACT is set to. It
          // only ever yields 0 or 1, which is enough for equality.
          c = x == y ? 0 : 1;
        } else if (exact) {
          while (!x.empty() && x.back() == ' ') x.pop_back();
          while (!y.empty() && y.back() == ' ') y.pop_back();
          c = x.compare(y);
        } else {
          // Without EXACT the left side compares on the length of the right.
          c = std::string_view(x).substr(0, y.size()).compare(y);
          // Without EXACT, a left side shorter than the right counts as less. "SMITH" = "SM" is
          // true, but "SM" = "SMITH" gets c = -1 and is false.
          if (c == 0 && x.size() < y.size()) c = -1;
        }
      } else if (a.type == ValueType::kNumeric) {
        c = a.number < b.number ? -1 : (a.number > b.number ? 1 : 0);
      } else if (a.type == ValueType::kDate) {
        c = a.julian < b.julian ? -1 : (a.julian > b.julian ? 1 : 0);
      } else {
        c = int(a.logical) - int(b.logical);
      }
      bool r = false;
      switch (n.op) {
        case CompareOp::kEq: case CompareOp::kExactEq: r = c == 0; break;
        case CompareOp::kNe: r = c != 0; break;
        case CompareOp::kLt: r = c < 0; break;
        case CompareOp::kLe: r = c <= 0; break;
        case CompareOp::kGt: r = c > 0; break;
        case CompareOp::kGe: r = c >= 0; break;
        // "$" on non-character operands reaches this default and yields false.
        default: break;
      }
      out->type = ValueType::kLogical;
      out->logical = r;
      return;
    }
  }
}

class TestExpression final : public expr::Expression {
 public:
  TestExpression(std::string text, std::unique_ptr<TNode> root) : text_(std::move(text)), root_(std::move(root)) {}
  ValueType type() const override { return root_->type; }
  // Dates and logicals report width 0, and only character and numeric results carry the root's
  // width.
  int result_width() const override {
    return root_->type == ValueType::kCharacter || root_->type == ValueType::kNumeric ? root_->width : 0;
  }
  int result_decimals() const override { return root_->decimals; }
  const std::string& text() const override { return text_; }
  void Evaluate(Value* out) override { Eval(*root_, out); }
  bool EvaluateLogical() override {
    Value v;
    Eval(*root_, &v);
    return v.logical;
  }
  const Node& root() const override { return *root_; }
  // The node must come from this expression's tree, since it is cast straight to TNode.
  void EvaluateNode(const Node& node, Value* out) override { Eval(static_cast<const TNode&>(node), out); }

 private:
  std::string text_;
  std::unique_ptr<TNode> root_;
};

}  // namespace

// Parse errors propagate out of here as EngineError, and the text is kept exactly as it was given.
std::unique_ptr<expr::Expression> CompileForTest(std::string_view text, FieldResolver& resolver) {
  Parser p(text, resolver);
  return std::make_unique<TestExpression>(std::string(text), p.Parse());
}

}  // namespace trv::index::testing
