/*
 * Turns SQL expression trees into text of the expression language and offers helpers for building
 * nodes and splitting conditions. Render wraps RenderBare: RenderBare builds a node's text from
 * its children's Rendered results and uses each child's binding level to decide on brackets.
 * Render then adds the brackets written in the statement, which turns the result into an atom.
 * BETWEEN, IN and LIKE are spelled out as comparisons, OR chains or SQLLIKE calls. SqlConjuncts
 * and RemoveSqlConjunct walk the top AND chain; removal copies the nodes along the path and never
 * changes the given tree.
 */
#include "sql_ast.h"

#include <algorithm>

#include "sql_text.h"

namespace sqlengine {
namespace {

// How tightly a text binds, loosest first.  In the expression language AND and
// OR share one level and group to the left, so an AND under an OR keeps its
// own brackets in the text; NOT is written with its operand in brackets.
enum Level : int8_t {
  kLevelOr = 1,
  kLevelAnd = 2,
  kLevelCompare = 3,
  kLevelAdd = 4,
  kLevelMultiply = 5,
  kLevelUnary = 6,
  kLevelPower = 7,
  kLevelAtom = 8,
};

struct OperatorInfo {
  const char* text;
  Level level;
  bool right_assoc;
};

// Indexed by the operator's ordinal, so the rows must stay in TSqlOp's declaration order: Subtract
// is row 1 and Negate is row 17.
const OperatorInfo& Info(TSqlOp op) {
  static constexpr OperatorInfo kOperators[] = {
      {"+", kLevelAdd, false},       {"-", kLevelAdd, false},
      {"*", kLevelMultiply, false},  {"/", kLevelMultiply, false},
      {"^", kLevelPower, true},      {"MOD", kLevelMultiply, false},
      {"DIV", kLevelMultiply, false}, {"SHL", kLevelMultiply, false},
      {"SHR", kLevelMultiply, false}, {">", kLevelCompare, false},
      {"<", kLevelCompare, false},   {"<>", kLevelCompare, false},
      {">=", kLevelCompare, false},  {"<=", kLevelCompare, false},
      {"=", kLevelCompare, false},   {"AND", kLevelAnd, false},
      {"OR", kLevelOr, false},       {"-", kLevelUnary, false},
      {"+", kLevelUnary, false},     {"NOT", kLevelAtom, false},
  };
  return kOperators[static_cast<int>(op)];
}

// A node's text with the level at which it binds. A parent compares that level with its own to
// decide on brackets; leaves and fully bracketed forms keep the atom level.
struct Rendered {
  std::string text;
  Level level = kLevelAtom;
};

std::string Wrap(const Rendered& r, bool wrap) { return wrap ? "(" + r.text + ")" : r.text; }

// Under OR only an AND on the left is bracketed. Elsewhere a looser operand is bracketed, and so
// is an equal one for the right-associative ^. So (a + b) * c keeps its brackets, while a - b - c
// needs none on the left.
bool WrapLeft(const Rendered& operand, Level op_level, bool right_assoc) {
  if (op_level == kLevelOr) return operand.level == kLevelAnd;
  return right_assoc ? operand.level <= op_level : operand.level < op_level;
}
// On the right, OR brackets both AND and OR. Left-associative operators bracket an operand of
// equal level too, so Subtract over a and the node b - c gives a - (b - c), while 2 ^ 3 ^ 4 needs
// none.
bool WrapRight(const Rendered& operand, Level op_level, bool right_assoc) {
  if (op_level == kLevelOr) return operand.level <= kLevelAnd;
  return right_assoc ? operand.level < op_level : operand.level <= op_level;
}

Rendered Render(const TSqlNode& node, bool marked);

// The range is clamped to the arguments that exist, so a range past the end just yields fewer
// items.
std::string Arguments(const TSqlNode& node, size_t from, size_t to, const char* separator, bool marked) {
  std::string out;
  for (size_t i = from; i < to && i < node.args.size(); ++i) {
    if (i > from) out += separator;
    out += Render(*node.args[i], marked).text;
  }
  return out;
}

Rendered RenderBare(const TSqlNode& node, bool marked) {
  Rendered r;
  switch (node.kind) {
    case TSqlNodeKind::Literal:
      r.text = node.text;
      break;
    case TSqlNodeKind::Field:
      r.text = node.qualifier.empty() ? node.text : node.qualifier + "." + node.text;
      if (marked) r.text = MarkField(r.text);
      break;
    case TSqlNodeKind::Parameter:
      r.text = ":" + node.text;
      break;
    case TSqlNodeKind::Unary: {
      Rendered o = Render(*node.args[0], marked);
      if (node.op == TSqlOp::Not) {
        r.text = "NOT " + Wrap(o, o.level != kLevelAtom);
      } else {
        // Any operand that is not an atom is bracketed, even another unary or a power: -(-x), -(a
        // ^ b). NOT, by contrast, keeps the atom level, so no parent brackets it.
        r.text = std::string(Info(node.op).text) + Wrap(o, o.level != kLevelAtom);
        r.level = kLevelUnary;
      }
      break;
    }
    case TSqlNodeKind::Binary: {
      const OperatorInfo& info = Info(node.op);
      Rendered l = Render(*node.args[0], marked);
      Rendered rr = Render(*node.args[1], marked);
      // Operator text stored on the node takes precedence over the table's spelling.
      std::string op = node.text.empty() ? info.text : node.text;
      r.text = Wrap(l, WrapLeft(l, info.level, info.right_assoc)) + " " + op + " " +
               Wrap(rr, WrapRight(rr, info.level, info.right_assoc));
      r.level = info.level;
      break;
    }
    case TSqlNodeKind::Call:
      r.text = node.text + "(" + (node.star ? std::string("*") : Arguments(node, 0, node.args.size(), node.compact ? "," : ", ", marked)) + ")";
      break;
    case TSqlNodeKind::Aggregate:
      r.text = "{Aggregate " + std::to_string(node.index) + "}";
      break;
    case TSqlNodeKind::Subquery:
      r.text = node.column_subquery ? "{Subquery " + std::to_string(node.index) + "}"
                                    : "(subquery " + std::to_string(node.index) + ")";
      if (node.exists) r.text = "EXISTS " + r.text;
      break;
    case TSqlNodeKind::Case: {
      r.text = "CASE";
      // The arguments are when, then pairs followed by an optional else. With 5 arguments and an
      // else, (5 - 1) / 2 = 2 pairs, and the else is at index 4.
      size_t pairs = (node.args.size() - (node.has_else ? 1 : 0)) / 2;
      for (size_t i = 0; i < pairs; ++i) {
        r.text += " WHEN " + Render(*node.args[2 * i], marked).text + " THEN " + Render(*node.args[2 * i + 1], marked).text;
      }
      if (node.has_else) r.text += " ELSE " + Render(*node.args.back(), marked).text;
      r.text += " END";
      break;
    }
    case TSqlNodeKind::Between: {
      Rendered t = Render(*node.args[0], marked);
      // The tested value is written twice and bracketed when it is an OR, AND or comparison, so x
      // BETWEEN 1 AND 2 becomes ((x >= 1) AND (x <= 2)).
      std::string tested = Wrap(t, t.level <= kLevelCompare);
      r.text = "((" + tested + " >= " + Render(*node.args[1], marked).text + ") AND (" + tested + " <= " +
               Render(*node.args[2], marked).text + "))";
      break;
    }
    case TSqlNodeKind::In: {
      Rendered t = Render(*node.args[0], marked);
      std::string tested = Wrap(t, t.level <= kLevelCompare);
      // A lone subquery operand becomes one comparison, with <> for NOT IN. A list becomes one
      // equality per value joined by OR, so x IN (1, 2) gives ( (x = 1) OR (x = 2) ).
      if (node.args.size() == 2 && node.args[1]->kind == TSqlNodeKind::Subquery) {
        r.text = "(" + tested + (node.negated ? " <> " : " = ") + Render(*node.args[1], marked).text + ")";
        break;
      }
      std::string pieces;
      for (size_t i = 1; i < node.args.size(); ++i) {
        if (i > 1) pieces += " OR ";
        pieces += "(" + tested + " = " + Render(*node.args[i], marked).text + ")";
      }
      r.text = (node.negated ? "NOT ( " : "( ") + pieces + " )";
      break;
    }
    case TSqlNodeKind::Like:
      r.text = std::string(node.negated ? "SQLNOTLIKE(" : "SQLLIKE(") + Arguments(node, 0, 3, ", ", marked) + ")";
      break;
    case TSqlNodeKind::Cast: {
      // A cast adds nothing to the text; it takes its operand's text and level unchanged.
      r = Render(*node.args[0], marked);
      break;
    }
    case TSqlNodeKind::Window: {
      const TSqlNode& f = *node.args[0];
      if (f.kind == TSqlNodeKind::Aggregate) {
        static constexpr const char* kNames[] = {"SUM", "AVG", "STDEV", "MIN", "MAX", "COUNT"};
        r.text = std::string(f.aggregate < 6 ? kNames[f.aggregate] : "?") + "(" + (f.distinct ? "DISTINCT " : "") +
                 (f.count_all || f.args.empty() ? std::string("*") : Render(*f.args[0], marked).text) + ")";
      } else {
        r.text = Render(f, marked).text;
      }
      // index counts the PARTITION BY expressions after the function, and a negative value means
      // none. With index 1, arguments f, p, o1, o2 and text AD, p is partitioned on, o1 stays
      // ascending and o2 gets DESC.
      const size_t partition = static_cast<size_t>(std::max(node.index, 0));
      std::string spec;
      if (partition > 0) spec = "PARTITION BY " + Arguments(node, 1, 1 + partition, ", ", marked);
      for (size_t i = 1 + partition; i < node.args.size(); ++i) {
        spec += i == 1 + partition ? (spec.empty() ? "ORDER BY " : " ORDER BY ") : ", ";
        spec += Render(*node.args[i], marked).text;
        const size_t key = i - 1 - partition;
        if (key < node.text.size() && node.text[key] == 'D') spec += " DESC";
      }
      r.text += " OVER (" + spec + ")";
      break;
    }
  }
  return r;
}

// Brackets written around a node make it an atom, so its parent adds none. Cast is skipped because
// its text is the operand's, which already carries the operand's brackets.
Rendered Render(const TSqlNode& node, bool marked) {
  Rendered r = RenderBare(node, marked);
  if (node.parens > 0 && node.kind != TSqlNodeKind::Cast) {
    r.text = std::string(static_cast<size_t>(node.parens), '(') + r.text +
             std::string(static_cast<size_t>(node.parens), ')');
    r.level = kLevelAtom;
  }
  return r;
}

// Brackets are a count on the node rather than a node of their own, so the walk also goes through
// bracketed ANDs; conjuncts come out left to right.
void CollectConjuncts(const TSqlNodePtr& node, std::vector<TSqlNodePtr>& out) {
  if (node->kind == TSqlNodeKind::Binary && node->op == TSqlOp::And) {
    CollectConjuncts(node->args[0], out);
    CollectConjuncts(node->args[1], out);
    return;
  }
  out.push_back(node);
}

}  // namespace

// Relies on the comparisons being declared contiguously from Greater to Equal.
bool IsComparison(TSqlOp op) { return op >= TSqlOp::Greater && op <= TSqlOp::Equal; }

std::string TSqlNode::ToText(bool marked) const { return Render(*this, marked).text; }

TSqlNodePtr MakeSqlNode(TSqlNodeKind kind) {
  auto node = std::make_shared<TSqlNode>();
  node->kind = kind;
  return node;
}

TSqlNodePtr MakeSqlLiteral(TSqlLiteralKind literal, std::string text) {
  auto node = MakeSqlNode(TSqlNodeKind::Literal);
  node->literal = literal;
  node->text = std::move(text);
  return node;
}

TSqlNodePtr MakeSqlField(std::string qualifier, std::string name) {
  auto node = MakeSqlNode(TSqlNodeKind::Field);
  node->qualifier = std::move(qualifier);
  node->text = std::move(name);
  return node;
}

bool IsBareField(const TSqlNode& node) { return node.kind == TSqlNodeKind::Field && node.parens == 0; }

bool IsSqlConstant(const TSqlNode* node) {
  return node != nullptr && ((node->kind == TSqlNodeKind::Literal && !IsSqlNull(*node)) ||
                             node->kind == TSqlNodeKind::Parameter);
}

// parens is not checked, so a bracketed NULL counts as well.
bool IsSqlNull(const TSqlNode& node) {
  return node.kind == TSqlNodeKind::Literal && node.literal == TSqlLiteralKind::Null;
}

std::vector<TSqlNodePtr> SqlConjuncts(const TSqlNodePtr& condition) {
  std::vector<TSqlNodePtr> out;
  if (condition) CollectConjuncts(condition, out);
  return out;
}

TSqlNodePtr RemoveSqlConjunct(const TSqlNodePtr& condition, const TSqlNode* conjunct) {
  // Matching is by node identity. A condition that is neither the conjunct nor an AND is returned
  // as it is.
  if (!condition || condition.get() == conjunct) return nullptr;
  if (condition->kind != TSqlNodeKind::Binary || condition->op != TSqlOp::And) return condition;
  TSqlNodePtr left = RemoveSqlConjunct(condition->args[0], conjunct);
  TSqlNodePtr right = RemoveSqlConjunct(condition->args[1], conjunct);
  // When nothing was removed below, the same pointer comes back, so callers can tell a change by
  // comparing pointers.
  if (left == condition->args[0] && right == condition->args[1]) return condition;
  // When one operand vanished, the other replaces the AND. Removing B from (A AND B) AND C yields
  // A for the inner AND, then a copy of the outer AND with A and C.
  TSqlNodePtr kept = !left ? right : (!right ? left : nullptr);
  if (kept) {
    if (condition->parens > 0) {
      // The brackets around the AND stay around what is left of it.
      auto copy = std::make_shared<TSqlNode>(*kept);
      copy->parens += condition->parens;
      return copy;
    }
    return kept;
  }
  // When both operands stay but one of them changed, a copy of this AND points at the new operands
  // and the original node is left untouched.
  auto copy = std::make_shared<TSqlNode>(*condition);
  copy->args = {left, right};
  return copy;
}

}  // namespace sqlengine
