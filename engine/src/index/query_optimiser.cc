#include "index/query_optimiser.h"

#include <string_view>
#include <utility>

#include "common/settings.h"
#include "index/key_codec.h"

namespace trv::index {

// An order whose key is the canonical text `canonical` and that holds every record.
Order* QueryOptimiser::OrderForKey(const std::string& canonical) {
  if (canonical.empty()) return nullptr;
  for (auto& o : orders_)
    if (!o->info.unique && !o->info.roll_your_own && o->info.condition.empty() && o->canonical == canonical &&
        !o->Stale())
      return o.get();
  return nullptr;
}

Optimised QueryOptimiser::Optimise(const expr::Node& node, expr::Expression& expr, bool scan) {
  Optimised out;
  switch (node.kind) {
    case expr::NodeKind::kAnd: {
      if (OptimiseRange(node, expr, scan, &out)) return out;
      Optimised a = Optimise(*node.children.at(0), expr, scan);
      Optimised b = Optimise(*node.children.at(1), expr, scan);
      if (a.has && b.has) {
        if (scan) a.bits.And(b.bits);
        a.exact = a.exact && b.exact;
        return a;
      }
      if (a.has) a.exact = false;
      if (b.has) b.exact = false;
      return a.has ? std::move(a) : std::move(b);
    }
    case expr::NodeKind::kOr: {
      Optimised a = Optimise(*node.children.at(0), expr, scan);
      Optimised b = Optimise(*node.children.at(1), expr, scan);
      if (!a.has || !b.has) return out;
      if (scan) a.bits.Or(b.bits);
      a.exact = a.exact && b.exact;
      return a;
    }
    case expr::NodeKind::kNot: {
      Optimised a = Optimise(*node.children.at(0), expr, scan);
      if (!a.has || !a.exact) return out;
      if (scan) a.bits.Not();
      return a;
    }
    case expr::NodeKind::kCompare:
      return OptimiseCompare(node, expr, scan);
    default:
      return out;
  }
}

// One comparison of an order's key with a constant, as the optimiser scans it.
struct QueryOptimiser::RangeTerm {
  Order* order = nullptr;
  expr::CompareOp op = expr::CompareOp::kEq;
  std::string key;
  bool exact = true;
};

Optimised QueryOptimiser::OptimiseCompare(const expr::Node& node, expr::Expression& expr, bool scan) {
  Optimised out;
  RangeTerm term;
  if (!CompareTerm(node, expr, &term)) return out;
  out.has = true;
  out.exact = term.exact;
  if (!scan) return out;
  out.bits = Bitmap(table_.RecCount());
  ScanRange(*term.order, {&term}, &out.bits);
  return out;
}

// Recognises "key op constant" (or "constant op key") on an order holding
// every record; false when the comparison cannot use an order.
bool QueryOptimiser::CompareTerm(const expr::Node& node, expr::Expression& expr, RangeTerm* term) {
  if (node.kind != expr::NodeKind::kCompare || node.children.size() != 2) return false;
  const expr::Node* side = node.children[0];
  const expr::Node* constant = node.children[1];
  expr::CompareOp op = node.op;
  if (side->constant && !constant->constant) {
    std::swap(side, constant);
    switch (op) {
      case expr::CompareOp::kLt: op = expr::CompareOp::kGt; break;
      case expr::CompareOp::kLe: op = expr::CompareOp::kGe; break;
      case expr::CompareOp::kGt: op = expr::CompareOp::kLt; break;
      case expr::CompareOp::kGe: op = expr::CompareOp::kLe; break;
      case expr::CompareOp::kEq:
        if (side->type == ValueType::kCharacter) return false;  // "c = key" tests whether c begins with key
        break;
      default: break;
    }
  }
  if (!constant->constant || side->constant || op == expr::CompareOp::kContains) return false;
  Order* o = OrderForKey(side->canonical);
  if (!o) return false;
  Value v;
  expr.EvaluateNode(*constant, &v);
  char t = o->info.key_type;
  bool type_ok = (t == 'C' && v.type == ValueType::kCharacter) || (t == 'N' && v.type == ValueType::kNumeric) ||
                 (t == 'D' && v.type == ValueType::kDate) || (t == 'L' && v.type == ValueType::kLogical);
  if (!type_ok) return false;
  std::string key;
  bool exact = true;
  if (t == 'C') {
    key = v.text;
    bool exact_compare = CurrentSettings().exact || query_exact_;
    if (exact_compare && (op == expr::CompareOp::kEq || op == expr::CompareOp::kNe)) {
      // Whole values compare with trailing blanks ignored.
      std::string trimmed = key;
      while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
      if (int(trimmed.size()) > o->info.key_length) {
        key = std::string(size_t(o->info.key_length), '\xFF');  // matches nothing
        exact = false;
      } else {
        key = trimmed;
        key.resize(size_t(o->info.key_length), ' ');
      }
    } else if (op == expr::CompareOp::kExactEq) {
      if (int(key.size()) != o->info.key_length) exact = false;
      key.resize(std::min(key.size(), size_t(o->info.key_length)));
    } else if (op != expr::CompareOp::kEq && op != expr::CompareOp::kNe) {
      exact = false;  // relational string comparisons: candidates only
      if (int(key.size()) > o->info.key_length) key.resize(size_t(o->info.key_length));
    } else if (int(key.size()) > o->info.key_length) {
      // "=" with a text longer than the key: the key can equal its start only.
      exact = false;
      key.resize(size_t(o->info.key_length));
    }
  } else {
    EncodeKey(o->family, t, v, o->info.key_length, o->decimals, &key);
    if (t == 'N' && o->family == KeyFamily::kText) {
      // Keys hold the number rounded to the key's decimals.
      double back = 0;
      std::string text = StrText(v.number, o->info.key_length, o->decimals);
      try {
        back = std::stod(text);
      } catch (...) {
        exact = false;
      }
      if (back != v.number) exact = false;
    }
  }
  if (op == expr::CompareOp::kExactEq) op = expr::CompareOp::kEq;
  term->order = o;
  term->op = op;
  term->key = std::move(key);
  term->exact = exact;
  return true;
}

// "a AND b" where both compare the same order's key with constants, one from
// below and one from above (AGE >= 40 .AND. AGE <= 41): one scan of the key
// range instead of two half-order scans.
bool QueryOptimiser::OptimiseRange(const expr::Node& node, expr::Expression& expr, bool scan,
                                   Optimised* out) {
  using Op = expr::CompareOp;
  RangeTerm a, b;
  if (!CompareTerm(*node.children.at(0), expr, &a) || !CompareTerm(*node.children.at(1), expr, &b)) return false;
  if (a.order != b.order) return false;
  auto lower = [](Op op) { return op == Op::kGt || op == Op::kGe; };
  auto upper = [](Op op) { return op == Op::kLt || op == Op::kLe; };
  if (!((lower(a.op) && upper(b.op)) || (upper(a.op) && lower(b.op)))) return false;
  out->has = true;
  out->exact = a.exact && b.exact;
  if (!scan) return true;
  out->bits = Bitmap(table_.RecCount());
  ScanRange(*a.order, {&a, &b}, &out->bits);
  return true;
}

// Marks the records whose key prefix compares with every term's key as the
// term's operator says.  With an inexact comparison the boundary keys are
// included (candidates).  The walk starts at the first possible match and
// stops where no match can follow.
void QueryOptimiser::ScanRange(Order& o, std::initializer_list<const RangeTerm*> terms, Bitmap* bits) {
  using Op = expr::CompareOp;
  locked_read_(o, [&] {
    bool desc = o.tree->StoresDescending();
    auto compare = [](const std::string& stored, const std::string& key) {
      int c = std::string_view(stored).substr(0, key.size()).compare(key);
      return c < 0 ? -1 : (c > 0 ? 1 : 0);
    };
    auto matches = [](const RangeTerm& t, int c) {  // c: ascending comparison of the key prefix with t.key
      switch (t.op) {
        case Op::kEq: return c == 0;
        case Op::kNe: return c != 0 || !t.exact;
        case Op::kLt: return c < 0 || (!t.exact && c == 0);
        case Op::kLe: return c <= 0;
        case Op::kGt: return c > 0 || (!t.exact && c == 0);
        case Op::kGe: return c >= 0;
        default: return true;
      }
    };
    auto seeks_low = [](Op op) { return op == Op::kEq || op == Op::kGt || op == Op::kGe; };   // matches: larger keys
    auto seeks_high = [](Op op) { return op == Op::kEq || op == Op::kLt || op == Op::kLe; };  // matches: smaller keys
    // Where the first match can be in stored order.
    const RangeTerm* start = nullptr;
    for (const RangeTerm* t : terms)
      if (!desc ? seeks_low(t->op) : seeks_high(t->op)) start = t;
    Cursor c;
    if (start) o.tree->SeekPrefix(&c, start->key, false);
    else o.tree->First(&c);
    for (; c.valid; o.tree->Next(&c)) {
      bool all = true, past = false;
      for (const RangeTerm* t : terms) {
        int cmp = compare(c.key, t->key);
        if ((!desc && seeks_high(t->op) && cmp > 0) || (desc && seeks_low(t->op) && cmp < 0)) past = true;
        if (!matches(*t, cmp)) all = false;
      }
      if (past) break;
      if (all) bits->Set(c.recno);
    }
  });
}

}  // namespace trv::index
