#include "sql_parser.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>
#include <tuple>

#include "messages.h"
#include "rtl/date_time.h"
#include "rtl/float_text.h"
#include "sql_grammar.tab.hh"
#include "sql_ast.h"
#include "sql_text.h"

namespace sqlengine {
namespace {

// The scanner and the grammar agree on the token numbers.
constexpr bool SameToken(int grammar, int scanner) { return grammar == scanner; }
static_assert(SameToken(TOK_IDENTIFIER, kSqlIdentifier) && SameToken(TOK_NUMERIC, kSqlNumeric) &&
              SameToken(TOK_STRING, kSqlString) && SameToken(TOK_OR, kSqlOr) &&
              SameToken(TOK_AND, kSqlAnd) && SameToken(TOK_PLUS, kSqlPlus) &&
              SameToken(TOK_CARET, kSqlCaret) && SameToken(TOK_NOT, kSqlNot) &&
              SameToken(TOK_ILLEGAL, kSqlIllegal) && SameToken(TOK_LINE_END, kSqlLineEnd) &&
              SameToken(TOK_SELECT, kSqlSelect) && SameToken(TOK_WHERE, kSqlWhere) &&
              SameToken(TOK_ORDER, kSqlOrder) && SameToken(TOK_GROUP, kSqlGroup) &&
              SameToken(TOK_PIVOT, kSqlPivot));
static_assert(TOK_CHAR == 343 && TOK_INTEGER == 344 && TOK_BOOLEAN == 345 && TOK_DATE == 346 &&
              TOK_TIME == 347 && TOK_DATETIME == 348 && TOK_FLOAT == 349 && TOK_SMALLINT == 354 &&
              TOK_MONEY == 355 && TOK_AUTOINC == 356 && TOK_BLOB == 359 && TOK_TO == 384);

// The value of a grammar symbol: a token's text, or an expression node whose
// text (ToText) is made when a rule asks for it.
struct Sym {
  std::string text;
  TSqlNodePtr node;
  bool rendered = true;  // `text` holds the node's text
  bool is_list = false;  // an argument list being collected in node->args
  int line = 0, column = 0;
};

struct PendingAggregate {
  std::string text;
  TSqlNodePtr argument;  // none for COUNT(*)
  uint8_t kind;
  bool distinct;
};

// What the parser collects for one analyser while its clauses are read.
struct Frame {
  explicit Frame(TSqlAnalizer* a) : analyser(a) {}
  TSqlAnalizer* analyser;
  std::vector<PendingAggregate> aggregates;
  bool aggregate_distinct = false;
  std::vector<std::unique_ptr<TSqlAnalizer>> subqueries;
  std::optional<std::string> alias;
  int cast_type = 0;
  int cast_length = 0;
  bool cast_any_length = false;  // TEXT, VARCHAR: no length
  int trim_side = 0;
  int extract_part = 0;
  std::string for_value;
  TSqlNodePtr escape_node;
  // Reading a WHERE condition, UPDATE's SET values or INSERT's VALUES: a
  // subquery of a CASE inside them is one of the statement's subqueries,
  // not a column's.
  bool in_where = false;
  // The windows being read (OVER (...)), innermost last: their PARTITION BY
  // and ORDER BY expressions, and one letter per ORDER BY key, A or D.
  struct PendingWindow {
    std::vector<TSqlNodePtr> partition, order;
    std::string directions;
  };
  std::vector<PendingWindow> windows;
  bool set_operand = false;  // a SELECT after the first of a compound SELECT
};

}  // namespace

struct TzvParser::Impl {
  Impl(TSqlAnalizer& root, std::string_view text, SqlParseOptions options)
      : root(root), lexer(text, options.DateFormat), options(std::move(options)) {
    syms.reserve(std::max<size_t>(64, text.size() / 2));
    syms.emplace_back();  // handle 0: the empty text
    frames.emplace_back(&root);
  }

  TSqlAnalizer& root;
  TzvLexer lexer;
  SqlParseOptions options;
  std::vector<Sym> syms;
  std::vector<Frame> frames;  // innermost last
  bool parsed = false;
  // A token read ahead (after LIMIT, OFFSET or TOP), with its value.
  std::optional<std::pair<int, int>> pending;
  // Words that close an open construct (NextToken): the AND of a BETWEEN,
  // the IN of POSITION( and of PIVOT, each at the bracket and CASE depth
  // where it must stand.  Innermost last.
  struct Awaited {
    int token;        // TOK_AND or TOK_IN
    int becomes;      // TOK_BETWEEN_AND, TOK_POSITION_IN or TOK_PIVOT_IN
    int brackets;     // bracket depth where it counts
    int cases;        // CASE depth where it counts
  };
  std::vector<Awaited> awaited;
  int brackets = 0;  // open brackets of the tokens delivered so far
  int cases = 0;     // open CASEs of the tokens delivered so far
  // Tracks brackets and CASEs and tells the closing words from the operators.
  int Classify(int token) {
    switch (token) {
      case TOK_LPAREN: ++brackets; break;
      case TOK_RPAREN:
        --brackets;
        // An unclosed construct inside the bracket just closed waits no more.
        while (!awaited.empty() && awaited.back().brackets > brackets) awaited.pop_back();
        break;
      case TOK_CASE: ++cases; break;
      case TOK_END:
        --cases;
        while (!awaited.empty() && awaited.back().cases > cases) awaited.pop_back();
        break;
      case TOK_BETWEEN: awaited.push_back({TOK_AND, TOK_BETWEEN_AND, brackets, cases}); break;
      // The bracket after POSITION follows at once (NextToken sees it).
      case TOK_POSITION: awaited.push_back({TOK_IN, TOK_POSITION_IN, brackets + 1, cases}); break;
      case TOK_PIVOT: awaited.push_back({TOK_IN, TOK_PIVOT_IN, brackets, cases}); break;
      case TOK_AND:
      case TOK_IN:
        if (!awaited.empty()) {
          const Awaited& a = awaited.back();
          if (a.token == token && a.brackets == brackets && a.cases == cases) {
            const int becomes = a.becomes;
            awaited.pop_back();
            return becomes;
          }
        }
        break;
      default: break;
    }
    return token;
  }
  // A tree deeper than the executor reads safely, and where it was met.
  static constexpr uint32_t kMaxTreeDepth = 10000;
  bool too_deep = false;
  int deep_line = 0, deep_column = 0;
  std::string deep_token;

  // The column names of the derived table being read.
  std::vector<std::string> derived_columns;

  // The join entry being built.
  uint8_t join_kind = 0;
  std::vector<std::string> using_fields;

  // Counters of statement lists and the field being defined.
  int insert_index = 0;
  bool insert_quoted = false;
  int alter_index = 0;
  int create_index = 0;
  int field_type = 0, field_precision = 0, field_scale = 0, field_size = 0, blob_type = 0;
  bool field_not_null = false;

  Frame& frame() { return frames.back(); }
  TSqlAnalizer& current() { return *frames.back().analyser; }
  Sym& at(int handle) { return syms[static_cast<size_t>(handle)]; }
  // The text of a symbol (a node's text is made when first asked for).
  const std::string& text(int handle) {
    Sym& sym = at(handle);
    if (!sym.rendered) {
      sym.text = sym.node->ToText();
      sym.rendered = true;
    }
    return sym.text;
  }
  // The expression node of a symbol; a token without one becomes a field
  // reference (an identifier) or a literal.
  TSqlNodePtr node(int handle) {
    Sym& sym = at(handle);
    if (!sym.node) sym.node = MakeSqlLiteral(TSqlLiteralKind::String, sym.text);
    return sym.node;
  }
  // A symbol holding `node`; too deep a tree ends the parse.
  int AddNode(TSqlNodePtr node, int line = 0, int column = 0) {
    uint32_t depth = 1;
    for (const TSqlNodePtr& child : node->args) {
      if (child && child->depth + 1 > depth) depth = child->depth + 1;
    }
    node->depth = depth;
    if (depth > kMaxTreeDepth && !too_deep) {
      too_deep = true;
      deep_line = lexer.TokenLine();
      deep_column = lexer.TokenColumn();
      deep_token = std::string(lexer.TokenSource());
    }
    Sym sym;
    sym.node = std::move(node);
    sym.rendered = false;
    sym.line = line;
    sym.column = column;
    return Add(std::move(sym));
  }

  int Add(Sym sym) {
    syms.push_back(std::move(sym));
    return static_cast<int>(syms.size() - 1);
  }
  int Add(std::string text) {
    Sym sym;
    sym.text = std::move(text);
    return Add(std::move(sym));
  }

  TInsertItem& insert_entry() {
    TInsertList& list = current().InsertList;
    while (list.Count() <= insert_index) list.Add();
    return list.Items(insert_index);
  }
  TCreateTableItem& table_entry(TCreateTableList& list, int index) {
    while (list.Count() <= index) list.Add();
    return list.Items(index);
  }
  void ResetField() {
    field_type = field_precision = field_scale = field_size = blob_type = 0;
    field_not_null = false;
  }

  // The text of a parameter's value, as a range or pivot value takes it.
  std::string ParamValueText(int index) {
    const TSqlParam& param = root.Params[static_cast<size_t>(index)];
    if (!param.Bound) return {};
    const auto& value = param.Value.Value;
    if (auto* s = std::get_if<std::string>(&value)) return *s;
    if (auto* i = std::get_if<int64_t>(&value)) return std::to_string(*i);
    if (auto* b = std::get_if<bool>(&value)) return *b ? "TRUE" : "FALSE";
    if (auto* d = std::get_if<double>(&value)) {
      char buffer[32];
      auto result = std::to_chars(std::begin(buffer), std::end(buffer), *d);
      return std::string(buffer, result.ptr);
    }
    return {};
  }
  // A constant's text as data: quotes removed, a parameter replaced by its value.
  std::string ConstantValue(const TSqlNode& node) {
    if (node.kind == TSqlNodeKind::Parameter) return ParamValueText(node.index);
    return RemoveStrDelim(node.ToText());
  }
  std::string ConstantValue(int handle) {
    const Sym& sym = at(handle);
    if (sym.node) return ConstantValue(*sym.node);
    return RemoveStrDelim(sym.text);
  }

  void AddColumnTo(TColumnList& list, int handle, bool with_subqueries) {
    Frame& f = frame();
    TColumnItem& column = list.Add();
    column.ColumnExpr = text(handle);
    column.Expr = node(handle);
    if (f.cast_type == 0 && column.Expr->kind == TSqlNodeKind::Cast && column.Expr->parens == 0 &&
        !column.Expr->any_length) {
      // CAST(x AS type) as the whole column: the column's own type.
      f.cast_type = column.Expr->cast_type;
      f.cast_length = column.Expr->cast_length;
      column.Expr = column.Expr->args[0];
      column.ColumnExpr = column.Expr->ToText();
    }
    if (f.cast_type != 0) {
      TSqlNodePtr cast = MakeSqlNode(TSqlNodeKind::Cast);
      cast->args.push_back(column.Expr);
      cast->cast_type = static_cast<int16_t>(f.cast_type);
      cast->cast_length = static_cast<int16_t>(std::clamp(f.cast_length, 1, 32767));
      cast->depth = column.Expr->depth + 1;
      cast->column_cast = true;
      column.Expr = cast;
    }
    for (const PendingAggregate& pending : f.aggregates) {
      TAggregateItem& aggregate = column.AggregateList.Add();
      aggregate.AggregateStr = pending.text;
      aggregate.Argument = pending.argument;
      aggregate.Aggregate = pending.kind;
      aggregate.IsDistinct = pending.distinct;
    }
    f.aggregates.clear();
    bool had_subqueries = !f.subqueries.empty();
    if (with_subqueries) {
      for (auto& subquery : f.subqueries) column.SubqueryList.push_back(std::move(subquery));
      f.subqueries.clear();
    }
    column.CastType = static_cast<int16_t>(f.cast_type);
    column.CastLen = static_cast<int16_t>(std::clamp(f.cast_length, 1, 32767));
    if (f.alias) {
      column.AsAlias = *f.alias;
      column.IsAsExplicit = true;
    } else {
      column.IsAsExplicit = false;
      column.AsAlias = column.Expr->ToText(false);
      if (with_subqueries && had_subqueries) column.AsAlias = "Subquery";
      if (column.AggregateList.Count() > 0) {
        const TAggregateItem& first = column.AggregateList.Items(0);
        static constexpr int kPrefix[] = {kMsgSumOf, kMsgAvgOf, kMsgStdevOf, kMsgMinOf, kMsgMaxOf};
        if (first.Aggregate < 5)
          column.AsAlias = std::string(LoadStr(kPrefix[first.Aggregate])) +
                           (first.Argument ? first.Argument->ToText(false) : RemoveFieldMarkers(first.AggregateStr));
        else if (first.Aggregate == kAggCount)
          column.AsAlias = std::string(LoadStr(kMsgCountStar));
      }
    }
    f.alias.reset();
    f.cast_type = 0;
    f.cast_length = 0;
  }

  // The optimisation entries and equality pairs of a WHERE condition: from
  // the comparisons with a constant and the BETWEENs of constants that are
  // conjuncts of it.  Comparisons under OR or NOT, or inside any other
  // expression, are none: an index range or an implicit join made from them
  // would change the statement's result.
  void AddConjuncts(TSqlAnalizer& analyser, const TSqlNodePtr& condition) {
    for (const TSqlNodePtr& c : SqlConjuncts(condition)) {
      // A comparison with NULL is unknown for every row: no index range
      // or narrowing may be made from it.
      auto constant = [](const TSqlNode& n) {
        return (n.kind == TSqlNodeKind::Literal && !IsSqlNull(n)) || n.kind == TSqlNodeKind::Parameter;
      };
      auto is_date = [](const TSqlNode& n) {
        return n.kind == TSqlNodeKind::Literal && n.literal == TSqlLiteralKind::Date;
      };
      std::string left, start, end;
      uint8_t code = 0;
      bool dates = false;
      TSqlNodePtr start_node, end_node;
      if (c->kind == TSqlNodeKind::Binary && IsComparison(c->op)) {
        switch (c->op) {
          case TSqlOp::Equal: code = kRelEq; break;
          case TSqlOp::Greater: code = kRelGT; break;
          case TSqlOp::GreaterEqual: code = kRelGE; break;
          case TSqlOp::Less: code = kRelLT; break;
          case TSqlOp::LessEqual: code = kRelLE; break;
          default: code = kRelNE; break;
        }
        left = c->args[0]->ToText();
        start = end = ConstantValue(*c->args[1]);
        start_node = end_node = c->args[1];
        dates = is_date(*c->args[1]);
        if (code == kRelEq) {
          analyser.LeftEqualities.push_back(left);
          analyser.RightEqualities.push_back(c->args[1]->ToText());
        }
      } else if (c->kind == TSqlNodeKind::Between && constant(*c->args[1]) && constant(*c->args[2])) {
        left = c->args[0]->ToText();
        start = ConstantValue(*c->args[1]);
        end = ConstantValue(*c->args[2]);
        start_node = c->args[1];
        end_node = c->args[2];
        dates = is_date(*c->args[1]) && is_date(*c->args[2]);
      } else {
        continue;
      }
      // Each comparison is an entry of its own (a range's two bounds too):
      // whatever stands between them, every bound holds.
      TWhereOptimizeList& list = analyser.WhereOptimizeList;
      TWhereOptimizeItem& item = list.Add();
      item.FieldName = left;
      item.RangeStart = start;
      item.RangeEnd = end;
      item.RelOperator = code;
      item.CanOptimize = false;
      item.Field = c->args[0];
      item.StartExpr = start_node;
      item.EndExpr = end_node;
      item.IsDate = dates;
    }
  }
};

TzvParser::TzvParser(TSqlAnalizer& root, std::string_view text, SqlParseOptions options)
    : impl_(std::make_unique<Impl>(root, text, std::move(options))) {}

TzvParser::~TzvParser() = default;

int TzvParser::Parse() {
  if (impl_->parsed) return failure_.message.empty() ? 0 : 1;
  impl_->parsed = true;
  int result = zvsql_parse(*this);
  if (result != 0 && failure_.message.empty()) SyntaxError("syntax error");
  if (result == 0 && !failure_.message.empty()) result = 1;  // a literal the grammar took but refused
  if (impl_->too_deep) {
    // The tree of an expression is deeper than its evaluation may go (the
    // parse stopped there).
    failure_.message = kTextParseStackOverflow;
    failure_.line = impl_->deep_line;
    failure_.column = impl_->deep_column;
    failure_.token = impl_->deep_token;
    result = 1;
  }
  return result == 0 ? 0 : 1;
}

std::string TzvParser::ErrorText() const { return failure_.Describe(kMsgSqlSyntaxPosition); }

int TzvParser::NextToken(int* value) {
  int token = 0;
  // Too deep a tree ends the statement where it is: nothing more is built
  // on it, and Parse refuses it.
  if (impl_->too_deep) return TOK_ILLEGAL;
  if (impl_->pending) {
    std::tie(token, *value) = *impl_->pending;
    impl_->pending.reset();
  } else {
    token = ReadToken(value);
  }
  if (token != TOK_IDENTIFIER) return impl_->Classify(token);
  // LIMIT, OFFSET and TOP are words of the statement only before a whole
  // number, where a name could not stand: a field or table of that name
  // keeps its meaning everywhere else.
  // UNION, INTERSECT and EXCEPT are words only before SELECT (UNION also
  // before ALL), POSITION only before a bracket.
  const std::string& word = impl_->at(*value).text;
  // OVER and EXISTS are ones only before "(", PARTITION only before BY, for
  // the same reason.
  int keyword = SameText(word, "LIMIT")       ? TOK_LIMIT
                : SameText(word, "OFFSET")    ? TOK_OFFSET
                : SameText(word, "TOP")       ? TOK_TOP
                : SameText(word, "OVER")      ? TOK_OVER
                : SameText(word, "PARTITION") ? TOK_PARTITION
                : SameText(word, "EXISTS")    ? TOK_EXISTS
                : SameText(word, "UNION")     ? TOK_UNION
                : SameText(word, "INTERSECT") ? TOK_INTERSECT
                : SameText(word, "EXCEPT")    ? TOK_EXCEPT
                : SameText(word, "POSITION")  ? TOK_POSITION
                : SameText(word, "NATURAL")   ? TOK_NATURAL
                : SameText(word, "CROSS")     ? TOK_CROSS
                                              : 0;
  if (keyword == 0) return token;
  int next_value = 0;
  int next = ReadToken(&next_value);
  impl_->pending.emplace(next, next_value);
  switch (keyword) {
    case TOK_POSITION: return next == TOK_LPAREN ? impl_->Classify(keyword) : token;
    case TOK_OVER:
    case TOK_EXISTS: return next == TOK_LPAREN ? keyword : token;
    case TOK_PARTITION: return next == TOK_BY ? keyword : token;
    case TOK_UNION: return next == TOK_SELECT || next == TOK_ALL ? keyword : token;
    case TOK_NATURAL:
      return next == TOK_JOIN || next == TOK_INNER || next == TOK_LEFT || next == TOK_RIGHT || next == TOK_FULL ||
                     next == TOK_OUTER
                 ? keyword
                 : token;
    case TOK_CROSS: return next == TOK_JOIN ? keyword : token;
    case TOK_INTERSECT:
    case TOK_EXCEPT: return next == TOK_SELECT ? keyword : token;
    default: return next == TOK_UNSIGNED_INTEGER ? keyword : token;
  }
}

int TzvParser::ReadToken(int* value) {
  TzvLexer& lexer = impl_->lexer;
  for (;;) {
    int token = lexer.Lex();
    if (token >= kSqlComment && token <= kSqlLineEnd) continue;
    Sym sym;
    sym.text = lexer.TakeTokenValue();
    sym.line = lexer.TokenLine();
    sym.column = lexer.TokenColumn();
    // Constants are literal nodes from the start.
    std::optional<TSqlLiteralKind> literal;
    switch (token) {
      case TOK_UNSIGNED_INTEGER:
      case TOK_SIGNED_INTEGER: literal = TSqlLiteralKind::Integer; break;
      case TOK_NUMERIC:
        literal = lexer.TokenIsDate() ? TSqlLiteralKind::Date : TSqlLiteralKind::Number;
        break;
      case TOK_STRING: literal = TSqlLiteralKind::String; break;
      case TOK_TRUE:
      case TOK_FALSE: literal = TSqlLiteralKind::Boolean; break;
      case TOK_NOW: literal = TSqlLiteralKind::Now; break;
      case TOK_NULL: literal = TSqlLiteralKind::Null; break;
      default: break;
    }
    if (literal) {
      sym.node = MakeSqlLiteral(*literal, sym.text);
      sym.node->line = sym.line;
      sym.node->column = sym.column;
    }
    *value = impl_->Add(std::move(sym));
    return token;
  }
}

void TzvParser::SyntaxError(const char* message) {
  if (!failure_.message.empty()) return;
  const TzvLexer& lexer = impl_->lexer;
  std::string_view text = message;
  if (text == "memory exhausted")
    failure_.message = kTextParseStackOverflow;
  else if (!lexer.ScanError().empty())
    failure_.message = lexer.ScanError();
  else
    failure_.message = text;
  failure_.line = lexer.TokenLine();
  failure_.column = lexer.TokenColumn();
  failure_.token = std::string(lexer.TokenSource());
}

// ---- Texts and expression nodes ----

int TzvParser::Text(std::string_view text) { return impl_->Add(std::string(text)); }

int TzvParser::Unquoted(int value) { return impl_->Add(RemoveStrDelim(impl_->text(value))); }

int TzvParser::Words(std::initializer_list<int> values) {
  std::string out;
  bool first = true;
  for (int value : values) {
    if (!first) out.push_back(' ');
    out += impl_->text(value);
    first = false;
  }
  return impl_->Add(std::move(out));
}

int TzvParser::List(int first, int second) {
  Sym& f = impl_->at(first);
  if (f.is_list) {
    f.node->args.push_back(impl_->node(second));
    return first;
  }
  TSqlNodePtr list = MakeSqlNode(TSqlNodeKind::Call);
  list->args = {impl_->node(first), impl_->node(second)};
  int handle = impl_->AddNode(list);
  impl_->at(handle).is_list = true;
  return handle;
}

int TzvParser::Call(int name, int arguments) {
  const Sym& n = impl_->at(name);
  TSqlNodePtr call = MakeSqlNode(TSqlNodeKind::Call);
  call->text = n.text;
  call->line = n.line;
  call->column = n.column;
  if (arguments > 0) {
    const Sym& a = impl_->at(arguments);
    if (a.is_list) {
      call->args = a.node->args;
    } else if (!a.node && a.text == "*") {
      call->star = true;
    } else {
      call->args.push_back(impl_->node(arguments));
    }
  }
  return impl_->AddNode(call, n.line, n.column);
}

int TzvParser::Parenthesised(int inner) {
  Sym& i = impl_->at(inner);
  Sym sym;
  sym.node = impl_->node(inner);
  ++sym.node->parens;
  sym.line = i.line;
  sym.column = i.column;
  if (i.rendered) {
    // Join conditions and tokens carry their text already.
    sym.text = "(" + i.text + ")";
  } else {
    sym.rendered = false;
  }
  return impl_->Add(std::move(sym));
}

namespace {

TSqlOp OpOf(SqlBinaryOp op) { return static_cast<TSqlOp>(static_cast<int>(op)); }

TSqlOp OpOfCode(uint8_t code) {
  switch (code) {
    case kRelEq: return TSqlOp::Equal;
    case kRelGT: return TSqlOp::Greater;
    case kRelGE: return TSqlOp::GreaterEqual;
    case kRelLT: return TSqlOp::Less;
    case kRelLE: return TSqlOp::LessEqual;
    default: return TSqlOp::NotEqual;
  }
}

}  // namespace

namespace {

// A chain of one connective (AND or OR) without brackets around it, as the
// grammar builds it from the left.
bool IsChainOf(const TSqlNode& n, TSqlOp op) {
  return n.kind == TSqlNodeKind::Binary && n.op == op && n.parens == 0 && n.args.size() == 2;
}

TSqlNodePtr JoinNodes(TSqlNodePtr a, TSqlOp op, TSqlNodePtr b) {
  TSqlNodePtr node = MakeSqlNode(TSqlNodeKind::Binary);
  node->op = op;
  node->depth = std::max(a->depth, b->depth) + 1;
  node->args = {std::move(a), std::move(b)};
  return node;
}

// `b` appended to the chain `a` as to a binary counter: the last tree of the
// chain that is not deeper than `b` joins it, and so on leftwards, so that a
// chain of n conditions is some log2(n) deep instead of n.  AND and OR are
// associative, so the order of the conditions is all that counts.
TSqlNodePtr AppendBalanced(TSqlNodePtr a, TSqlOp op, TSqlNodePtr b) {
  while (IsChainOf(*a, op) && a->args[1]->depth <= b->depth) {
    b = JoinNodes(a->args[1], op, std::move(b));
    a = a->args[0];
  }
  return JoinNodes(std::move(a), op, std::move(b));
}

// Conditions joined by one connective keep the grammar's tree (and its
// texts) up to this depth; a longer chain is balanced.
constexpr uint32_t kBalanceDepth = 48;

}  // namespace

int TzvParser::Binary(int left, SqlBinaryOp op, int right) {
  TSqlOp sql_op = OpOf(op);
  TSqlNodePtr l = impl_->node(left), r = impl_->node(right);
  if ((sql_op == TSqlOp::And || sql_op == TSqlOp::Or) && l->depth >= kBalanceDepth && IsChainOf(*l, sql_op)) {
    // The chain grown from the left since it was last balanced: its
    // conditions in order, then each appended as to a counter.
    std::vector<TSqlNodePtr> parts;
    TSqlNodePtr n = l;
    while (IsChainOf(*n, sql_op)) {
      parts.push_back(n->args[1]);
      n = n->args[0];
    }
    TSqlNodePtr chain = n;
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) chain = AppendBalanced(chain, sql_op, *it);
    return impl_->AddNode(AppendBalanced(chain, sql_op, r));
  }
  TSqlNodePtr node = MakeSqlNode(TSqlNodeKind::Binary);
  node->op = sql_op;
  node->args = {std::move(l), std::move(r)};
  return impl_->AddNode(node);
}

int TzvParser::Compare(int left, int op, int right, uint8_t code) {
  TSqlNodePtr node = MakeSqlNode(TSqlNodeKind::Binary);
  node->op = OpOfCode(code);
  node->text = impl_->text(op);
  node->args = {impl_->node(left), impl_->node(right)};
  return impl_->AddNode(node);
}

int TzvParser::Sign(int sign, int operand) {
  TSqlNodePtr node = MakeSqlNode(TSqlNodeKind::Unary);
  node->op = impl_->text(sign) == "-" ? TSqlOp::Negate : TSqlOp::Plus;
  node->args = {impl_->node(operand)};
  return impl_->AddNode(node);
}

int TzvParser::Not(int operand) {
  TSqlNodePtr node = MakeSqlNode(TSqlNodeKind::Unary);
  node->op = TSqlOp::Not;
  node->args = {impl_->node(operand)};
  return impl_->AddNode(node);
}

int TzvParser::FieldRef(int name) {
  const Sym& n = impl_->at(name);
  TSqlNodePtr node = MakeSqlField(std::string(), n.text);
  node->line = n.line;
  node->column = n.column;
  return impl_->AddNode(node);
}

int TzvParser::QualifiedField(int table, int field) {
  const Sym& t = impl_->at(table);
  TSqlNodePtr node = MakeSqlField(t.text, impl_->text(field));
  node->line = t.line;
  node->column = t.column;
  return impl_->AddNode(node);
}

int TzvParser::Parameter(int name) {
  std::vector<TSqlParam>& params = impl_->root.Params;
  const std::string& written = impl_->text(name);
  int index = -1;
  for (size_t i = 0; i < params.size(); ++i)
    if (SameText(params[i].Name, written)) index = static_cast<int>(i);
  if (index < 0) {
    TSqlParam param;
    param.Name = written;
    for (const TSqlParamValue& value : impl_->options.Params) {
      if (SameText(value.Name, written) && value.DataType != TSqlParamType::Unknown &&
          !std::holds_alternative<std::monostate>(value.Value)) {
        param.Bound = true;
        param.Value = value;
        break;
      }
    }
    params.push_back(std::move(param));
    index = static_cast<int>(params.size() - 1);
  }
  TSqlNodePtr node = MakeSqlNode(TSqlNodeKind::Parameter);
  node->index = index;
  node->text = written;
  return impl_->AddNode(node);
}

// ---- Columns ----

void TzvParser::SetKind(uint8_t kind) { impl_->root.StatementKind = kind; }
void TzvParser::SelectAll() { impl_->current().DoSelectAll = true; }
void TzvParser::SelectDistinct() { impl_->current().IsDistinct = true; }
void TzvParser::SetIntoTable(int name) { impl_->current().IntoTable = impl_->text(name); }

void TzvParser::AddColumn(int expression) {
  impl_->AddColumnTo(impl_->current().ColumnList, expression, true);
}

void TzvParser::AddTransformColumn(int expression) {
  impl_->AddColumnTo(impl_->current().TransformColumnList, expression, true);
}

void TzvParser::AddTableAllFields(int table) {
  impl_->current().TableAllFields.push_back(impl_->text(table));
}

void TzvParser::SetPendingAlias(int alias) { impl_->frame().alias = impl_->text(alias); }

void TzvParser::SetLimit(int count, int offset) {
  TSqlAnalizer& a = impl_->current();
  int value = 0;
  a.Limit = TryStrToInt(impl_->text(count), value) ? value : std::numeric_limits<int32_t>::max();
  if (offset >= 0) a.Offset = TryStrToInt(impl_->text(offset), value) ? value : std::numeric_limits<int32_t>::max();
}

void TzvParser::SetCast(int type, int length) {
  Frame& f = impl_->frame();
  f.cast_type = type;
  if (length >= 0) {
    int value = 0;
    f.cast_length = TryStrToInt(impl_->text(length), value) ? value : 32767;
  }
}

bool TzvParser::SetCastNamed(int name, int second, int length, int scale) {
  const std::string& word = impl_->text(name);
  const std::string next = second >= 0 ? impl_->text(second) : std::string();
  int type = 0;
  if (scale >= 0) {
    // DECIMAL(n, m) and the like round to m decimals in SQL: not the dialect's.
  } else if (length >= 0) {
    if (SameText(word, "VARCHAR")) type = TOK_CHAR;
  } else if (second >= 0) {
    if (SameText(word, "DOUBLE") && SameText(next, "PRECISION")) type = TOK_FLOAT;
  } else if (SameText(word, "TEXT") || SameText(word, "VARCHAR")) {
    impl_->frame().cast_any_length = true;
    type = TOK_CHAR;
  } else if (SameText(word, "INT")) {
    type = TOK_INTEGER;
  } else if (SameText(word, "REAL") || SameText(word, "DOUBLE")) {
    type = TOK_FLOAT;
  }
  if (type == 0) {
    std::string written = word + (second >= 0 ? " " + next : std::string()) +
                          (length >= 0 ? "(" + impl_->text(length) +
                                             (scale >= 0 ? ", " + impl_->text(scale) : std::string()) + ")"
                                       : std::string());
    SyntaxError(FormatMessage(kMsgCastType, {written}).c_str());
    return false;
  }
  SetCast(type, length);
  return true;
}

int TzvParser::Aggregate(SqlAggregateKind kind, int argument) {
  Frame& f = impl_->frame();
  TSqlNodePtr node = MakeSqlNode(TSqlNodeKind::Aggregate);
  node->aggregate = kind;
  node->distinct = f.aggregate_distinct;
  node->index = static_cast<int>(f.aggregates.size());
  if (argument >= 0) {
    node->args.push_back(impl_->node(argument));
    f.aggregates.push_back({impl_->text(argument), node->args[0], kind, f.aggregate_distinct});
  } else {
    node->count_all = true;
    f.aggregates.push_back({"0", nullptr, kind, f.aggregate_distinct});
  }
  f.aggregate_distinct = false;
  return impl_->AddNode(node);
}

int TzvParser::CountAll() { return Aggregate(kAggCount, -1); }

void TzvParser::OpenWindow() { impl_->frame().windows.emplace_back(); }

void TzvParser::AddWindowPartition(int expression) {
  Frame& f = impl_->frame();
  if (!f.windows.empty()) f.windows.back().partition.push_back(impl_->node(expression));
}

void TzvParser::AddWindowOrder(int expression, bool descending) {
  Frame& f = impl_->frame();
  if (f.windows.empty()) return;
  f.windows.back().order.push_back(impl_->node(expression));
  f.windows.back().directions.push_back(descending ? 'D' : 'A');
}

int TzvParser::Window(int function) {
  Frame& f = impl_->frame();
  TSqlNodePtr node = MakeSqlNode(TSqlNodeKind::Window);
  TSqlNodePtr call = impl_->node(function);
  node->args.push_back(call);
  if (call->kind == TSqlNodeKind::Aggregate && call->index >= 0 &&
      static_cast<size_t>(call->index) < f.aggregates.size()) {
    // The aggregate is the window's, not the column's: it does not group rows.
    f.aggregates.erase(f.aggregates.begin() + call->index);
    // Aggregates read after it (in the window's PARTITION BY and ORDER BY,
    // `SUM(SUM(a)) OVER (ORDER BY MAX(b))`) move down one place in the list.
    if (!f.windows.empty()) {
      const int erased = call->index;
      auto renumber = [erased](const TSqlNodePtr& n) {
        if (n->kind == TSqlNodeKind::Aggregate && n->index > erased) --n->index;
      };
      for (const TSqlNodePtr& p : f.windows.back().partition) ForEachSqlNode(p, renumber);
      for (const TSqlNodePtr& o : f.windows.back().order) ForEachSqlNode(o, renumber);
    }
  }
  if (!f.windows.empty()) {
    Frame::PendingWindow& w = f.windows.back();
    node->index = static_cast<int>(w.partition.size());
    for (TSqlNodePtr& p : w.partition) node->args.push_back(std::move(p));
    for (TSqlNodePtr& o : w.order) node->args.push_back(std::move(o));
    node->text = std::move(w.directions);
    f.windows.pop_back();
  } else {
    node->index = 0;
  }
  return impl_->AddNode(node);
}

void TzvParser::SetAggregateDistinct() { impl_->frame().aggregate_distinct = true; }

int TzvParser::ColumnSubquery() {
  Frame& f = impl_->frame();
  if (f.in_where) {
    AddSubqueryKind(0);
    return SubqueryRef();
  }
  // The subquery just closed belongs to the column being read, not to the
  // analyser's list of WHERE subqueries.
  auto& list = impl_->current().SubqueryList;
  TSqlNodePtr node = MakeSqlNode(TSqlNodeKind::Subquery);
  node->column_subquery = true;
  if (!list.empty()) {
    f.subqueries.push_back(std::move(list.back()));
    list.pop_back();
    node->index = static_cast<int>(f.subqueries.size() - 1);
  }
  return impl_->AddNode(node);
}

int TzvParser::ColumnExists() {
  if (impl_->frame().in_where) {
    AddSubqueryKind(2);
    return Exists();
  }
  const int at = ColumnSubquery();
  impl_->node(at)->exists = true;
  return at;
}

int TzvParser::When(int condition, int result) {
  TSqlNodePtr node = MakeSqlNode(TSqlNodeKind::Case);
  node->args = {impl_->node(condition), impl_->node(result)};
  return impl_->AddNode(node);
}

int TzvParser::MoreWhen(int whens, int when) {
  TSqlNodePtr node = impl_->node(whens);
  for (const TSqlNodePtr& part : impl_->node(when)->args) node->args.push_back(part);
  return impl_->AddNode(node);
}

int TzvParser::Case(int whens, int else_value) {
  TSqlNodePtr node = MakeSqlNode(TSqlNodeKind::Case);
  node->args = impl_->node(whens)->args;
  if (else_value > 0) {
    node->args.push_back(impl_->node(else_value));
    node->has_else = true;
  }
  return impl_->AddNode(node);
}

int TzvParser::SimpleCase(int tested, int whens, int else_value) {
  TSqlNodePtr subject = impl_->node(tested);
  TSqlNodePtr list = impl_->node(whens);
  TSqlNodePtr node = MakeSqlNode(TSqlNodeKind::Case);
  for (size_t i = 0; i + 1 < list->args.size(); i += 2) {
    TSqlNodePtr equal = MakeSqlNode(TSqlNodeKind::Binary);
    equal->op = TSqlOp::Equal;
    equal->text = "=";
    equal->args = {subject, list->args[i]};
    equal->depth = std::max(subject->depth, list->args[i]->depth) + 1;
    node->args.push_back(equal);
    node->args.push_back(list->args[i + 1]);
  }
  if (else_value > 0) {
    node->args.push_back(impl_->node(else_value));
    node->has_else = true;
  }
  return impl_->AddNode(node);
}

int TzvParser::DateLiteral(int text) {
  const Sym& sym = impl_->at(text);
  std::string value = RemoveStrDelim(sym.text);
  rtl::TDateTime date = 0;
  int y = 0, m = 0, d = 0;
  bool valid = value.size() == 10 && value[4] == '-' && value[7] == '-' && TryStrToInt(value.substr(0, 4), y) &&
               TryStrToInt(value.substr(5, 2), m) && TryStrToInt(value.substr(8, 2), d) &&
               value.find_first_not_of("0123456789-") == std::string::npos && rtl::TryEncodeDate(y, m, d, date);
  if (!valid && failure_.message.empty()) {
    failure_.message = "'" + value + "' is not a valid date";
    failure_.line = sym.line;
    failure_.column = sym.column;
    failure_.token = sym.text;
  }
  TSqlNodePtr node = MakeSqlLiteral(TSqlLiteralKind::Date, rtl::FloatToStr(date, rtl::InvariantFormatSettings()));
  node->line = sym.line;
  node->column = sym.column;
  return impl_->AddNode(node, sym.line, sym.column);
}

int TzvParser::CastNode(int operand) {
  Frame& f = impl_->frame();
  TSqlNodePtr inner = impl_->node(operand);
  TSqlNodePtr cast = MakeSqlNode(TSqlNodeKind::Cast);
  cast->args.push_back(inner);
  cast->cast_type = static_cast<int16_t>(f.cast_type);
  cast->cast_length = static_cast<int16_t>(std::clamp(f.cast_length, 1, 32767));
  // A text of any length converts inside the expression; as a whole column
  // it is a computed text column, as wide as its widest value.
  cast->any_length = f.cast_any_length;
  if (cast->any_length) cast->cast_length = 32767;
  cast->depth = inner->depth + 1;
  f.cast_type = 0;
  f.cast_length = 0;
  f.cast_any_length = false;
  return impl_->AddNode(cast);
}

// ---- TRIM, EXTRACT, SUBSTRING ----

namespace {

TSqlNodePtr CallNode(std::string name, std::vector<TSqlNodePtr> args, bool compact) {
  TSqlNodePtr node = MakeSqlNode(TSqlNodeKind::Call);
  node->text = std::move(name);
  node->args = std::move(args);
  node->compact = compact;
  return node;
}

TSqlNodePtr IntegerNode(std::string text) { return MakeSqlLiteral(TSqlLiteralKind::Integer, std::move(text)); }

}  // namespace

int TzvParser::Trim(int characters, int operand) {
  return impl_->AddNode(CallNode(
      "SQLTRIM",
      {impl_->node(characters), impl_->node(operand), IntegerNode(std::to_string(impl_->frame().trim_side))},
      false));
}

void TzvParser::SetTrimSide(int side) { impl_->frame().trim_side = side; }

int TzvParser::Extract(int operand) {
  static constexpr const char* kParts[] = {"YEAR", "MONTH", "DAY", "HOUR", "MIN", "SEC"};
  return impl_->AddNode(CallNode(kParts[impl_->frame().extract_part], {impl_->node(operand)}, false));
}

void TzvParser::SetExtractPart(int part) { impl_->frame().extract_part = part; }

int TzvParser::Substring(int operand, int start) {
  Frame& f = impl_->frame();
  TSqlNodePtr e = impl_->node(operand);
  const std::string& s = impl_->text(start);
  TSqlNodePtr out;
  // FROM takes an unsigned integer: a start of 0 is the one position before
  // the first character, which counts against the length as in SQL
  // (SUBSTRING(x FROM 0 FOR 3) is the first 2 characters).
  bool before_first = !s.empty() && s.find_first_not_of('0') == std::string::npos;
  if (f.for_value.empty()) {
    out = CallNode("COPY", {e, IntegerNode(before_first ? std::string("1") : s), CallNode("LENGTH", {e}, true)},
                   true);
  } else if (before_first) {
    // FOR takes an unsigned integer too: the shortened count is written out.
    long long count = 0;
    for (char c : f.for_value) {
      if (c >= '0' && c <= '9' && count < 1000000000) count = count * 10 + (c - '0');
    }
    out = CallNode("COPY", {e, IntegerNode("1"), IntegerNode(std::to_string(count > 0 ? count - 1 : 0))}, true);
  } else {
    out = CallNode("COPY", {e, IntegerNode(s), IntegerNode(f.for_value)}, true);
  }
  f.for_value.clear();
  return impl_->AddNode(out);
}

void TzvParser::SetForValue(int count) { impl_->frame().for_value = impl_->text(count); }

// ---- FROM and JOIN ----

void TzvParser::AddTable(int name, int alias, bool quoted) {
  TTableItem& table = impl_->current().TableList.Add();
  const std::string& written = impl_->text(name);
  table.IsQuoted = quoted;
  table.TableName = quoted ? written.substr(1, written.size() - 2) : written;
  if (alias >= 0) {
    table.Alias = impl_->text(alias);
  } else if (!quoted) {
    table.Alias = table.TableName;
  } else {
    // A file name: its name part without folder and extension.
    std::string_view file = table.TableName;
    size_t slash = file.find_last_of("/\\");
    if (slash != std::string_view::npos) file.remove_prefix(slash + 1);
    size_t dot = file.rfind('.');
    if (dot != std::string_view::npos) file = file.substr(0, dot);
    table.Alias = std::string(file);
  }
}

void TzvParser::AddDerivedTable(int alias) {
  TSqlAnalizer& a = impl_->current();
  std::vector<std::string> columns = std::move(impl_->derived_columns);
  impl_->derived_columns.clear();
  if (a.SubqueryList.empty()) return;
  TTableItem& table = a.TableList.Add();
  table.Derived = std::shared_ptr<TSqlAnalizer>(std::move(a.SubqueryList.back()));
  a.SubqueryList.pop_back();
  table.DerivedColumns = std::move(columns);
  if (alias >= 0) table.Alias = impl_->text(alias);
  table.TableName = table.Alias;
}

void TzvParser::AddDerivedColumn(int name) { impl_->derived_columns.push_back(impl_->text(name)); }

void TzvParser::SetJoinKind(uint8_t kind) { impl_->join_kind = kind; }

namespace {

uint8_t RelCodeOf(TSqlOp op) {
  switch (op) {
    case TSqlOp::Greater: return kRelGT;
    case TSqlOp::GreaterEqual: return kRelGE;
    case TSqlOp::Less: return kRelLT;
    case TSqlOp::LessEqual: return kRelLE;
    case TSqlOp::NotEqual: return kRelNE;
    default: return kRelEq;
  }
}

bool IsJoinField(const TSqlNode& n) { return n.kind == TSqlNodeKind::Field && n.parens == 0; }

// A comparison of two fields written without brackets around them.
bool IsFieldComparison(const TSqlNode& n) {
  return n.kind == TSqlNodeKind::Binary && IsComparison(n.op) && n.args.size() == 2 && IsJoinField(*n.args[0]) &&
         IsJoinField(*n.args[1]);
}

bool IsFieldBetween(const TSqlNode& n) {
  return n.kind == TSqlNodeKind::Between && n.args.size() == 3 && IsJoinField(*n.args[0]) &&
         IsJoinField(*n.args[1]) && IsJoinField(*n.args[2]);
}

// The comparisons of fields of an ON condition, which the executor's join
// keys and narrowing read: per comparison its two sides and operator, per
// connective AND (0) or OR (1).
struct TJoinLists {
  std::vector<std::string> left_tables, left_fields, right_tables, right_fields;
  std::vector<uint8_t> operators, connectives;

  void Add(const TSqlNode& left, const TSqlNode& right, uint8_t code) {
    left_tables.push_back(left.qualifier);
    left_fields.push_back(left.text);
    right_tables.push_back(right.qualifier);
    right_fields.push_back(right.text);
    operators.push_back(code);
  }
};

std::string JoinSideText(const TSqlNode& field) {
  return (field.qualifier.empty() ? std::string("[dummy]") : field.qualifier) + "." + field.text;
}

// An ON condition made only of comparisons of fields ([NOT] BETWEEN of fields
// included) joined by AND and OR: every comparison goes to the lists, the
// connectives in the order they close, and `text` is the condition as the
// dump shows it ("a.x=b.y", an unqualified side as "[dummy].y").  False for
// any other condition.
bool CollectFieldConditions(const TSqlNode& n, TJoinLists& lists, std::string& text) {
  std::string own;
  if (IsFieldComparison(n)) {
    lists.Add(*n.args[0], *n.args[1], RelCodeOf(n.op));
    own = JoinSideText(*n.args[0]) + n.text + JoinSideText(*n.args[1]);
  } else if (IsFieldBetween(n) || (n.kind == TSqlNodeKind::Unary && n.op == TSqlOp::Not && n.args.size() == 1 &&
                                   n.args[0]->parens == 0 && IsFieldBetween(*n.args[0]))) {
    // Two comparisons of the tested field, one with each bound, joined by AND
    // (BETWEEN) or OR (NOT BETWEEN: below the low bound or above the high one).
    const bool negated = n.kind == TSqlNodeKind::Unary;
    const TSqlNode& between = negated ? *n.args[0] : n;
    lists.Add(*between.args[0], *between.args[1], negated ? kRelLT : kRelGE);
    lists.Add(*between.args[0], *between.args[2], negated ? kRelGT : kRelLE);
    lists.connectives.push_back(negated ? 1 : 0);
    own = "(" + JoinSideText(*between.args[0]) + (negated ? " NOT" : "") + " BETWEEN " +
          JoinSideText(*between.args[1]) + " AND " + JoinSideText(*between.args[2]) + ")";
  } else if (n.kind == TSqlNodeKind::Binary && (n.op == TSqlOp::And || n.op == TSqlOp::Or) && n.args.size() == 2) {
    std::string left, right;
    if (!CollectFieldConditions(*n.args[0], lists, left) || !CollectFieldConditions(*n.args[1], lists, right)) {
      return false;
    }
    const bool is_and = n.op == TSqlOp::And;
    lists.connectives.push_back(is_and ? 0 : 1);
    // The text keeps the brackets an AND under an OR needs.
    auto level = [](const TSqlNode& side) {
      if (side.parens > 0 || side.kind != TSqlNodeKind::Binary) return 8;
      return side.op == TSqlOp::Or ? 1 : (side.op == TSqlOp::And ? 2 : 3);
    };
    int l = level(*n.args[0]), r = level(*n.args[1]);
    bool wrap_left = is_and ? l < 2 : l == 2;
    bool wrap_right = r <= 2;
    auto wrap = [](const std::string& t, bool w) { return w ? "(" + t + ")" : t; };
    own = wrap(left, wrap_left) + (is_and ? " AND " : " OR ") + wrap(right, wrap_right);
  } else {
    return false;
  }
  for (int i = 0; i < n.parens; ++i) own = "(" + own + ")";
  text = std::move(own);
  return true;
}

// The comparisons of two fields among the conjuncts of an ON condition that
// holds other conditions too: each is necessary for a match, so the
// executor may take its key from them.
void CollectFieldConjuncts(const TSqlNode& n, TJoinLists& lists) {
  if (n.kind == TSqlNodeKind::Binary && n.op == TSqlOp::And && n.args.size() == 2) {
    CollectFieldConjuncts(*n.args[0], lists);
    CollectFieldConjuncts(*n.args[1], lists);
  } else if (IsFieldComparison(n)) {
    if (!lists.operators.empty()) lists.connectives.push_back(0);
    lists.Add(*n.args[0], *n.args[1], RelCodeOf(n.op));
  }
}

}  // namespace

void TzvParser::AddJoin(int condition) {
  Impl& s = *impl_;
  TSqlAnalizer& a = s.current();
  const TSqlNodePtr on = s.node(condition);
  bool refused = false;
  ForEachSqlNode(on, [&refused](const TSqlNodePtr& n) {
    refused = refused || n->kind == TSqlNodeKind::Subquery || n->kind == TSqlNodeKind::Window ||
              n->kind == TSqlNodeKind::Aggregate;
  });
  if (refused) {
    SyntaxError(LoadStr(kMsgJoinOnSubquery).data());
    return;
  }
  TJoinOnItem& join = a.JoinList.Add();
  join.JoinAction = s.join_kind;
  join.On = on;
  join.TableIndex = a.TableList.Count() - 1;
  TJoinLists lists;
  std::string text;
  if (CollectFieldConditions(*on, lists, text)) {
    join.JoinExpression = std::move(text);
  } else {
    lists = TJoinLists{};
    CollectFieldConjuncts(*on, lists);
    join.JoinExpression = on->ToText(false);
    join.OtherConditions = true;
  }
  join.LeftRefTables = std::move(lists.left_tables);
  join.LeftRefFields = std::move(lists.left_fields);
  join.RightRefTables = std::move(lists.right_tables);
  join.RightRefFields = std::move(lists.right_fields);
  join.RelOperators = std::move(lists.operators);
  join.AndOr = std::move(lists.connectives);
  s.join_kind = 0;
}

void TzvParser::AddUsingField(int name) { impl_->using_fields.push_back(impl_->text(name)); }

void TzvParser::AddJoinUsing(bool natural) {
  Impl& s = *impl_;
  TJoinOnItem& join = s.current().JoinList.Add();
  join.JoinAction = s.join_kind;
  join.TableIndex = s.current().TableList.Count() - 1;
  join.Natural = natural;
  join.UsingFields = std::move(s.using_fields);
  s.using_fields.clear();
  s.join_kind = 0;
}

// ---- WHERE ----

int TzvParser::Between(int tested, int low, int high) {
  TSqlNodePtr node = MakeSqlNode(TSqlNodeKind::Between);
  node->args = {impl_->node(tested), impl_->node(low), impl_->node(high)};
  return impl_->AddNode(node);
}

int TzvParser::InValues(int tested, int values, bool negated) {
  TSqlNodePtr node = MakeSqlNode(TSqlNodeKind::In);
  node->negated = negated;
  node->args.push_back(impl_->node(tested));
  const Sym& list = impl_->at(values);
  if (list.is_list) {
    for (const TSqlNodePtr& value : list.node->args) node->args.push_back(value);
  } else {
    node->args.push_back(impl_->node(values));
  }
  return impl_->AddNode(node);
}

int TzvParser::InSubquery(int tested, bool negated) {
  int index = static_cast<int>(impl_->current().SubqueryList.size()) - 1;
  // NOT IN holds when the value differs from every row: "<> ALL".
  std::vector<uint8_t>& kinds = impl_->current().SubqueryKindList;
  if (negated && !kinds.empty()) kinds.back() = 1;
  TSqlNodePtr subquery = MakeSqlNode(TSqlNodeKind::Subquery);
  subquery->index = index;
  subquery->all = !kinds.empty() && kinds.back() == 1;
  TSqlNodePtr node = MakeSqlNode(TSqlNodeKind::In);
  node->negated = negated;
  node->args = {impl_->node(tested), subquery};
  return impl_->AddNode(node);
}

int TzvParser::ColumnInSubquery(int tested, bool negated) {
  if (impl_->frame().in_where) {
    AddSubqueryKind(0);
    return InSubquery(tested, negated);
  }
  TSqlNodePtr subquery = impl_->node(ColumnSubquery());
  subquery->all = negated;
  TSqlNodePtr node = MakeSqlNode(TSqlNodeKind::In);
  node->negated = negated;
  node->args = {impl_->node(tested), subquery};
  return impl_->AddNode(node);
}

int TzvParser::IsDistinct(int left, int right, bool distinct) {
  // a IS NOT DISTINCT FROM b: true where both are null or both equal, false
  // otherwise, never unknown.  IS DISTINCT FROM is its negation.
  TSqlNodePtr a = impl_->node(left), b = impl_->node(right);
  auto is_null = [](const TSqlNodePtr& x) {
    return CallNode("ISNULL", {x, MakeSqlLiteral(TSqlLiteralKind::Boolean, "TRUE")}, true);
  };
  TSqlNodePtr equal = MakeSqlNode(TSqlNodeKind::Binary);
  equal->op = TSqlOp::Equal;
  equal->args = {a, b};
  TSqlNodePtr same = MakeSqlNode(TSqlNodeKind::Case);
  same->args = {is_null(a), is_null(b), is_null(b), MakeSqlLiteral(TSqlLiteralKind::Boolean, "FALSE"), equal};
  same->has_else = true;
  same->parens = 1;
  if (!distinct) return impl_->AddNode(same);
  TSqlNodePtr node = MakeSqlNode(TSqlNodeKind::Unary);
  node->op = TSqlOp::Not;
  node->args = {same};
  return impl_->AddNode(node);
}

int TzvParser::Like(int tested, int pattern, bool negated) {
  Frame& f = impl_->frame();
  TSqlNodePtr escape = f.escape_node ? f.escape_node : MakeSqlLiteral(TSqlLiteralKind::String, "''");
  f.escape_node.reset();
  TSqlNodePtr node = MakeSqlNode(TSqlNodeKind::Like);
  node->negated = negated;
  node->args = {impl_->node(tested), impl_->node(pattern), escape};
  return impl_->AddNode(node);
}

void TzvParser::SetEscape(int escape) {
  impl_->frame().escape_node = escape >= 0 ? impl_->node(escape) : nullptr;
}

int TzvParser::IsNull(int operand, bool is_null) {
  return impl_->AddNode(CallNode(
      "ISNULL", {impl_->node(operand), MakeSqlLiteral(TSqlLiteralKind::Boolean, is_null ? "TRUE" : "FALSE")}, true));
}

int TzvParser::SubqueryRef() {
  const TSqlAnalizer& a = impl_->current();
  TSqlNodePtr node = MakeSqlNode(TSqlNodeKind::Subquery);
  node->index = static_cast<int>(a.SubqueryList.size()) - 1;
  node->all = !a.SubqueryKindList.empty() && a.SubqueryKindList.back() == 1;
  return impl_->AddNode(node);
}

int TzvParser::Exists() {
  TSqlNodePtr node = MakeSqlNode(TSqlNodeKind::Subquery);
  node->index = static_cast<int>(impl_->current().SubqueryList.size()) - 1;
  node->exists = true;
  return impl_->AddNode(node);
}

void TzvParser::AddSubqueryKind(uint8_t kind) { impl_->current().SubqueryKindList.push_back(kind); }

void TzvParser::OpenSubquery() {
  TSqlAnalizer& parent = impl_->current();
  parent.SubqueryList.push_back(std::make_unique<TSqlAnalizer>(&parent));
  impl_->frames.emplace_back(parent.SubqueryList.back().get());
}

void TzvParser::CloseSubquery() {
  if (impl_->frames.size() > 1) impl_->frames.pop_back();
}

void TzvParser::OpenMerge() {
  impl_->root.MergeAnalizer = std::make_unique<TSqlAnalizer>();
  impl_->frames.emplace_back(impl_->root.MergeAnalizer.get());
}

void TzvParser::OpenSetOperand(uint8_t operation) {
  // The SELECT before (when it was an operand too) is complete; the new one
  // belongs to the analyser of the first SELECT.
  if (impl_->frame().set_operand) impl_->frames.pop_back();
  TSqlAnalizer& owner = impl_->current();
  TSetOperand& operand = owner.SetOperands.emplace_back();
  operand.Operation = operation;
  operand.Select = std::make_unique<TSqlAnalizer>(&owner);
  impl_->frames.emplace_back(operand.Select.get());
  impl_->frame().set_operand = true;
}

void TzvParser::CloseSetOperands() {
  if (impl_->frame().set_operand) impl_->frames.pop_back();
}

void TzvParser::OpenWith(int name) {
  TWithItem& item = impl_->root.WithList.emplace_back();
  item.Name = impl_->text(name);
  item.Select = std::make_unique<TSqlAnalizer>(&impl_->root);
  impl_->frames.emplace_back(item.Select.get());
}

void TzvParser::AddWithColumn(int name) {
  if (!impl_->root.WithList.empty()) impl_->root.WithList.back().Columns.push_back(impl_->text(name));
}

void TzvParser::CloseWith() {
  if (impl_->frames.size() > 1) impl_->frames.pop_back();
}

void TzvParser::RefuseRecursiveWith(int word) {
  SyntaxError(SameText(impl_->text(word), "RECURSIVE") ? LoadStr(kMsgWithRecursive).data()
                                                       : kTextSyntaxError);
}

int TzvParser::Position(int sought, int text) {
  return impl_->AddNode(CallNode("POSITION", {impl_->node(sought), impl_->node(text)}, false));
}

void TzvParser::OpenWhere() { impl_->frame().in_where = true; }

void TzvParser::SetWhere(int condition) {
  impl_->frame().in_where = false;
  TSqlAnalizer& a = impl_->current();
  a.Where = impl_->node(condition);
  a.WhereStr = impl_->text(condition);
  impl_->AddConjuncts(a, a.Where);
}

// ---- SET RANGE ----

void TzvParser::SetRangeIndex(int name) {
  impl_->current().UserDefinedRange.IndexName = RemoveStrDelim(impl_->text(name));
}
void TzvParser::AddRangeField(int name) {
  impl_->current().UserDefinedRange.RangeFields.push_back(RemoveStrDelim(impl_->text(name)));
}
void TzvParser::AddRangeStart(int value) {
  impl_->current().UserDefinedRange.RangeStartValues.push_back(impl_->text(value));
}
void TzvParser::AddRangeEnd(int value) {
  impl_->current().UserDefinedRange.RangeEndValues.push_back(impl_->text(value));
}

// ---- GROUP BY, ORDER BY, HAVING ----

void TzvParser::FillOrderItem(TOrderByItem& item, int handle) {
  const std::string& text = impl_->text(handle);
  const TSqlNodePtr& node = impl_->at(handle).node;
  int number = 0;
  if (TryStrToInt(text, number) && (!node || node->kind == TSqlNodeKind::Literal)) {
    item.ColIndex = number - 1;
    item.Alias.clear();
    return;
  }
  item.ColIndex = -1;
  item.Alias = text;
  if (node && node->kind == TSqlNodeKind::Field) {
    item.Field = node;
    return;
  }
  // Any other expression: the column that computes it takes its aggregates
  // and subqueries.
  Frame& f = impl_->frame();
  f.alias.reset();
  f.cast_type = 0;
  f.cast_length = 0;
  item.Computed = std::make_unique<TColumnList>();
  impl_->AddColumnTo(*item.Computed, handle, true);
  TColumnItem& column = item.Computed->Items(0);
  column.IsHavingCol = true;
  column.AsAlias = RemoveFieldMarkers(text);
}

void TzvParser::AddGroupBy(int item) { FillOrderItem(impl_->current().GroupByList.Add(), item); }

void TzvParser::AddOrderBy(int item, bool descending) {
  TOrderByItem& entry = impl_->current().OrderByList.Add();
  FillOrderItem(entry, item);
  entry.Desc = descending;
}

void TzvParser::SetHaving(int condition) {
  Frame& f = impl_->frame();
  TSqlAnalizer& a = impl_->current();
  // The HAVING column takes the aggregates and subqueries of its condition.
  f.alias.reset();
  f.cast_type = 0;
  f.cast_length = 0;
  impl_->AddColumnTo(a.ColumnList, condition, true);
  TColumnItem& column = a.ColumnList.Items(a.ColumnList.Count() - 1);
  column.IsHavingCol = true;
  column.AsAlias.clear();
  column.IsAsExplicit = false;
  a.HavingCol = a.ColumnList.Count() - 1;
}

// ---- UPDATE, INSERT ----

void TzvParser::AddUpdate(int column, int value) {
  TUpdateItem& item = impl_->current().UpdateList.Add();
  item.ColName = impl_->text(column);
  item.ColExpr = impl_->text(value);
  item.Value = impl_->node(value);
}

void TzvParser::SetUpdateSubquery() {
  // The subquery after "=" is the one no clause refers to.
  TSqlAnalizer& a = impl_->current();
  std::vector<bool> used(a.SubqueryList.size(), false);
  auto mark = [&](const TSqlNodePtr& node) {
    if (node->kind == TSqlNodeKind::Subquery && !node->column_subquery && node->index >= 0 &&
        static_cast<size_t>(node->index) < used.size()) {
      used[static_cast<size_t>(node->index)] = true;
    }
  };
  ForEachSqlNode(a.Where, mark);
  for (int i = 0; i < a.UpdateList.Count(); ++i) ForEachSqlNode(a.UpdateList.Items(i).Value, mark);
  for (size_t n = 0; n < a.SubqueryList.size(); ++n) {
    if (!used[n]) {
      a.UpdateSubquery = static_cast<int32_t>(n);
      return;
    }
  }
}

void TzvParser::NextInsert() { ++impl_->insert_index; }
void TzvParser::SetInsertQuoted(bool quoted) { impl_->insert_quoted = quoted; }

void TzvParser::SetInsertTable(int name) {
  TInsertItem& entry = impl_->insert_entry();
  entry.IsQuoted = impl_->insert_quoted;
  const std::string& written = impl_->text(name);
  entry.TableName = entry.IsQuoted ? RemoveStrDelim(written) : written;
}

void TzvParser::AddInsertField(int name) {
  impl_->insert_entry().FieldNames.push_back(impl_->text(name));
}

void TzvParser::AddInsertValue(int value) {
  TInsertItem& entry = impl_->insert_entry();
  entry.ExprList.push_back(impl_->text(value));
  entry.Values.push_back(impl_->node(value));
}

// ---- CREATE TABLE, ALTER TABLE ----

void TzvParser::NextAlter() { ++impl_->alter_index; }

void TzvParser::SetAlterTable(int name) {
  impl_->table_entry(impl_->current().AlterTableList, impl_->alter_index).TableName =
      RemoveStrDelim(impl_->text(name));
}

void TzvParser::NextCreate() { ++impl_->create_index; }

void TzvParser::SetCreateTable(int name) {
  impl_->table_entry(impl_->current().CreateTableList, impl_->create_index).TableName =
      RemoveStrDelim(impl_->text(name));
}

static bool AddFieldTo(TCreateTableItem& entry, const std::string& name, bool drop,
                       bool alter, int type, int precision, int scale, int size, int blob_type,
                       std::string& error) {
  for (int i = 0; i < entry.Fields.Count(); ++i) {
    const TCreateField* field = entry.Fields.Items(i);
    if ((!alter || field->MustDrop == drop) && SameText(field->FieldName, name)) {
      error = std::string(LoadStr(kMsgDuplicateFieldName));
      return false;
    }
  }
  if (type == TOK_BLOB && (blob_type < 1 || blob_type > 5)) {
    error = std::string(LoadStr(kMsgBlobFieldType));
    return false;
  }
  entry.Fields.AddField(name, type, drop, blob_type, size, scale, precision);
  return true;
}

bool TzvParser::AddAlterField(int name, bool drop) {
  Impl& s = *impl_;
  TCreateTableItem& entry = s.table_entry(s.current().AlterTableList, s.alter_index);
  std::string error;
  bool ok = AddFieldTo(entry, s.text(name), drop, true, drop ? 0 : s.field_type,
                       s.field_precision, s.field_scale, s.field_size, s.blob_type, error);
  s.ResetField();
  if (!ok) SyntaxError(error.c_str());
  return ok;
}

bool TzvParser::AddCreateField(int name) {
  Impl& s = *impl_;
  TCreateTableItem& entry = s.table_entry(s.current().CreateTableList, s.create_index);
  std::string error;
  bool ok = AddFieldTo(entry, s.text(name), false, false, s.field_type, s.field_precision,
                       s.field_scale, s.field_size, s.blob_type, error);
  if (ok) entry.Fields.Items(entry.Fields.Count() - 1)->NotNull = s.field_not_null;
  s.ResetField();
  if (!ok) SyntaxError(error.c_str());
  return ok;
}

bool TzvParser::AddPrimaryKey(int name) {
  Impl& s = *impl_;
  TCreateTableItem& entry = s.table_entry(s.current().CreateTableList, s.create_index);
  const std::string& key = s.text(name);
  for (int i = 0; i < entry.Fields.Count(); ++i) {
    if (SameText(entry.Fields.Items(i)->FieldName, key)) {
      entry.PrimaryKey.push_back(key);
      return true;
    }
  }
  SyntaxError(std::string(LoadStr(kMsgPrimaryKeyField)).c_str());
  return false;
}

static int NumberOf(const std::string& text) {
  int value = 0;
  return TryStrToInt(text, value) ? value : -1;
}

void TzvParser::SetFieldType(int type) { impl_->field_type = type; }
void TzvParser::SetFieldSize(int size) { impl_->field_size = NumberOf(impl_->text(size)); }
void TzvParser::SetFieldPrecision(int precision, int scale) {
  impl_->field_precision = NumberOf(impl_->text(precision));
  if (scale >= 0) impl_->field_scale = NumberOf(impl_->text(scale));
}
void TzvParser::SetBlobType(int blob_type) { impl_->blob_type = NumberOf(impl_->text(blob_type)); }

bool TzvParser::SetFieldTypeNamed(int name, int size, int scale) {
  const std::string& word = impl_->text(name);
  if (SameText(word, "MEMO") && size < 0) {
    // A memo field (a blob of the first kind).
    impl_->field_type = TOK_BLOB;
    impl_->blob_type = 1;
    return true;
  }
  if (SameText(word, "NUMERIC") || SameText(word, "DECIMAL")) {
    impl_->field_type = TOK_FLOAT;
    if (size >= 0) SetFieldPrecision(size, scale);
    return true;
  }
  if (SameText(word, "VARCHAR") && size >= 0 && scale < 0) {
    impl_->field_type = TOK_CHAR;
    SetFieldSize(size);
    return true;
  }
  SyntaxError("syntax error");
  return false;
}
void TzvParser::SetFieldNotNull(bool not_null) { impl_->field_not_null = not_null; }

// ---- CREATE INDEX, DROP ----

void TzvParser::SetCreateIndex(int index, int table) {
  TSqlAnalizer& a = impl_->current();
  a.IndexName = impl_->text(index);
  a.IndexTable = RemoveStrDelim(impl_->text(table));
}
void TzvParser::SetIndexUnique() { impl_->current().IndexUnique = true; }
void TzvParser::SetIndexDescending() { impl_->current().IndexDescending = true; }
void TzvParser::AddIndexField(int name) {
  impl_->current().IndexColumnList.push_back(impl_->text(name));
}
void TzvParser::SetDropTable(int table) {
  impl_->current().IndexTable = RemoveStrDelim(impl_->text(table));
}
void TzvParser::SetDropIndex(int table, int index) {
  TSqlAnalizer& a = impl_->current();
  a.IndexTable = RemoveStrDelim(impl_->text(table));
  a.IndexName = impl_->text(index);
}

// ---- TRANSFORM ... PIVOT ----

void TzvParser::SetPivot(int expression) {
  impl_->current().PivotStr = impl_->text(expression);
  impl_->current().Pivot = impl_->node(expression);
}
void TzvParser::SetPivotInSubquery() { impl_->current().PivotInSubquery = true; }
void TzvParser::AddPivotValue(int constant) {
  impl_->current().PivotInList.push_back(impl_->ConstantValue(constant));
}

bool ParseSql(std::string_view text, TSqlAnalizer& root, ParseFailure* failure,
              const SqlParseOptions& options) {
  TzvParser parser(root, text, options);
  if (parser.Parse() == 0) return true;
  if (failure) *failure = parser.Failure();
  return false;
}

}  // namespace sqlengine
