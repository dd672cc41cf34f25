#include "sql_parser.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "messages.h"
#include "sql_grammar.tab.hh"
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

// How tightly a text binds, loosest first.  In the expression language AND and
// OR share one level and group to the left, so an AND under an OR needs its
// own parentheses there; NOT binds tightest and is always written with its
// operand in parentheses.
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

// A comparison that is a conjunct of its condition: the WHERE clause turns
// these into optimisation entries and equality pairs.  Comparisons under OR or
// NOT, or inside any other expression, are no conjuncts: an index range or an
// implicit join made from them would change the statement's result.
struct Conjunct {
  std::string left;
  std::string right;
  std::string start;
  std::string end;
  uint8_t code = 0;
  bool equality = false;
};

// The value of a grammar symbol.
struct Sym {
  std::string text;
  Level level = kLevelAtom;
  int param = -1;      // parameter index when the text is a parameter
  int conjuncts = -1;  // index of its conjunct list in the parser's store, or none
};

struct OperatorInfo {
  const char* text;
  Level level;
  bool right_assoc;
};

constexpr OperatorInfo kOperators[] = {
    {" + ", kLevelAdd, false},       {" - ", kLevelAdd, false},
    {" * ", kLevelMultiply, false},  {" / ", kLevelMultiply, false},
    {" ^ ", kLevelPower, true},      {" MOD ", kLevelMultiply, false},
    {" DIV ", kLevelMultiply, false}, {" SHL ", kLevelMultiply, false},
    {" SHR ", kLevelMultiply, false}, {" > ", kLevelCompare, false},
    {" < ", kLevelCompare, false},   {" <> ", kLevelCompare, false},
    {" >= ", kLevelCompare, false},  {" <= ", kLevelCompare, false},
    {" = ", kLevelCompare, false},   {" AND ", kLevelAnd, false},
    {" OR ", kLevelOr, false},
};

struct PendingAggregate {
  std::string text;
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
  int trim_side = 0;
  int extract_part = 0;
  std::string for_value;
  std::string escape;
  std::vector<std::string> in_list;
  bool not_in = false;
};

std::string Wrap(const Sym& sym, bool wrap) {
  return wrap ? "(" + sym.text + ")" : sym.text;
}

// Whether an operand of `op_level` needs parentheses to keep its grouping in
// the expression language.
bool WrapLeft(const Sym& operand, Level op_level, bool right_assoc) {
  if (op_level == kLevelOr) return operand.level == kLevelAnd;
  return right_assoc ? operand.level <= op_level : operand.level < op_level;
}
bool WrapRight(const Sym& operand, Level op_level, bool right_assoc) {
  if (op_level == kLevelOr) return operand.level <= kLevelAnd;
  return right_assoc ? operand.level < op_level : operand.level <= op_level;
}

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
  std::vector<std::vector<Conjunct>> conjunct_lists;
  std::vector<Frame> frames;  // innermost last
  bool parsed = false;

  // The join entry being built.
  uint8_t join_kind = 0;
  std::vector<std::string> join_left_tables, join_left_fields, join_right_tables, join_right_fields;
  std::vector<uint8_t> join_operators, join_connectives;

  // Counters of statement lists and the field being defined.
  int insert_index = 0;
  bool insert_quoted = false;
  int alter_index = 0;
  int create_index = 0;
  int field_type = 0, field_precision = 0, field_scale = 0, field_size = 0, blob_type = 0;

  Frame& frame() { return frames.back(); }
  TSqlAnalizer& current() { return *frames.back().analyser; }
  Sym& at(int handle) { return syms[static_cast<size_t>(handle)]; }
  // A new conjunct list holding `conjunct`.
  int NewConjuncts(Conjunct conjunct) {
    conjunct_lists.emplace_back();
    conjunct_lists.back().push_back(std::move(conjunct));
    return static_cast<int>(conjunct_lists.size() - 1);
  }
  // The conjuncts of both operands of an AND, in order.
  int JoinConjuncts(int left, int right) {
    if (left < 0) return right;
    if (right < 0) return left;
    auto& target = conjunct_lists[static_cast<size_t>(left)];
    for (Conjunct& c : conjunct_lists[static_cast<size_t>(right)]) target.push_back(std::move(c));
    return left;
  }
  const std::string& text(int handle) { return at(handle).text; }
  // Moves the text out of a value that the reduction consumes, so that long
  // left-grouped chains (a + b + c ...) grow one text instead of copying it.
  std::string take(int handle) { return handle == 0 ? std::string() : std::move(at(handle).text); }

  int Add(Sym sym) {
    syms.push_back(std::move(sym));
    return static_cast<int>(syms.size() - 1);
  }
  int Add(std::string text, Level level = kLevelAtom) {
    Sym sym;
    sym.text = std::move(text);
    sym.level = level;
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
  void ResetField() { field_type = field_precision = field_scale = field_size = blob_type = 0; }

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
  std::string ConstantValue(int handle) {
    const Sym& sym = at(handle);
    if (sym.param >= 0) return ParamValueText(sym.param);
    return RemoveStrDelim(sym.text);
  }

  void AddColumnTo(TColumnList& list, int handle, bool with_subqueries) {
    Frame& f = frame();
    TColumnItem& column = list.Add();
    column.ColumnExpr = text(handle);
    for (const PendingAggregate& pending : f.aggregates) {
      TAggregateItem& aggregate = column.AggregateList.Add();
      aggregate.AggregateStr = pending.text;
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
      column.AsAlias = RemoveFieldMarkers(column.ColumnExpr);
      if (with_subqueries && had_subqueries) column.AsAlias = "Subquery";
      if (column.AggregateList.Count() > 0) {
        const TAggregateItem& first = column.AggregateList.Items(0);
        static constexpr int kPrefix[] = {kMsgSumOf, kMsgAvgOf, kMsgStdevOf, kMsgMinOf, kMsgMaxOf};
        if (first.Aggregate < 5)
          column.AsAlias = std::string(LoadStr(kPrefix[first.Aggregate])) +
                           RemoveFieldMarkers(first.AggregateStr);
        else if (first.Aggregate == kAggCount)
          column.AsAlias = std::string(LoadStr(kMsgCountStar));
      }
    }
    f.alias.reset();
    f.cast_type = 0;
    f.cast_length = 0;
  }

  // Applies the optimisation rules to the conjuncts of a WHERE condition.
  void AddConjuncts(TSqlAnalizer& analyser, int list) {
    if (list < 0) return;
    for (const Conjunct& c : conjunct_lists[static_cast<size_t>(list)]) {
      if (c.equality) {
        analyser.LeftEqualities.push_back(c.left);
        analyser.RightEqualities.push_back(c.right);
      }
      TWhereOptimizeList& list = analyser.WhereOptimizeList;
      bool is_range = c.code >= kRelGT && c.code <= kRelLE;
      if (is_range && list.Count() >= 2) {
        // The entry before the last one may close a range with this comparison.
        TWhereOptimizeItem& earlier = list.Items(list.Count() - 2);
        bool upper = c.code == kRelLT || c.code == kRelLE;
        bool earlier_lower = earlier.RelOperator == kRelGT || earlier.RelOperator == kRelGE;
        bool earlier_upper = earlier.RelOperator == kRelLT || earlier.RelOperator == kRelLE;
        if (((upper && earlier_lower) || (!upper && earlier_upper)) &&
            SameText(earlier.FieldName, c.left)) {
          earlier.RangeEnd = c.start;
          earlier.RelOperator = 0;
          continue;
        }
      }
      TWhereOptimizeItem& item = list.Add();
      item.FieldName = c.left;
      item.RangeStart = c.start;
      item.RangeEnd = c.end;
      item.RelOperator = c.code;
      item.CanOptimize = false;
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
  return result == 0 ? 0 : 1;
}

std::string TzvParser::ErrorText() const { return failure_.Describe(kMsgSqlSyntaxPosition); }

int TzvParser::NextToken(int* value) {
  TzvLexer& lexer = impl_->lexer;
  for (;;) {
    int token = lexer.Lex();
    if (token >= kSqlComment && token <= kSqlLineEnd) continue;
    Sym sym;
    sym.text = lexer.TakeTokenValue();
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

// ---- Texts ----

int TzvParser::Text(std::string_view text) { return impl_->Add(std::string(text)); }

int TzvParser::Unquoted(int value) { return impl_->Add(RemoveStrDelim(impl_->text(value))); }

int TzvParser::Words(std::initializer_list<int> values) {
  std::string out;
  bool first = true;
  for (int value : values) {
    if (first) {
      out = impl_->take(value);
    } else {
      out.push_back(' ');
      out += impl_->text(value);
    }
    first = false;
  }
  return impl_->Add(std::move(out));
}

int TzvParser::List(int first, int second) {
  std::string out = impl_->take(first);
  out += ", ";
  out += impl_->text(second);
  return impl_->Add(std::move(out));
}

int TzvParser::Call(int name, int arguments) {
  return impl_->Add(impl_->text(name) + "(" + impl_->text(arguments) + ")");
}

int TzvParser::Parenthesised(int inner) {
  Sym sym;
  sym.text = "(" + impl_->text(inner) + ")";
  sym.conjuncts = impl_->at(inner).conjuncts;
  return impl_->Add(std::move(sym));
}

int TzvParser::Binary(int left, SqlBinaryOp op, int right) {
  const OperatorInfo& info = kOperators[op];
  Sym& l = impl_->at(left);
  Sym& r = impl_->at(right);
  Sym sym;
  sym.text = WrapLeft(l, info.level, info.right_assoc) ? Wrap(l, true) : impl_->take(left);
  sym.text += info.text;
  sym.text += Wrap(r, WrapRight(r, info.level, info.right_assoc));
  sym.level = info.level;
  if (op == kOpAnd) sym.conjuncts = impl_->JoinConjuncts(l.conjuncts, r.conjuncts);
  return impl_->Add(std::move(sym));
}

int TzvParser::Compare(int left, int op, int right, uint8_t code) {
  Sym& l = impl_->at(left);
  Sym& r = impl_->at(right);
  Sym sym;
  sym.text = Wrap(l, l.level < kLevelCompare) + " " + impl_->text(op) + " " +
             Wrap(r, r.level <= kLevelCompare);
  sym.level = kLevelCompare;
  Conjunct c;
  c.left = l.text;
  c.right = r.text;
  c.start = c.end = impl_->ConstantValue(right);
  c.code = code;
  c.equality = code == kRelEq;
  sym.conjuncts = impl_->NewConjuncts(std::move(c));
  return impl_->Add(std::move(sym));
}

int TzvParser::Sign(int sign, int operand) {
  const Sym& o = impl_->at(operand);
  return impl_->Add(impl_->text(sign) + Wrap(o, o.level != kLevelAtom), kLevelUnary);
}

int TzvParser::Not(int operand) {
  const Sym& o = impl_->at(operand);
  return impl_->Add("NOT " + Wrap(o, o.level != kLevelAtom));
}

int TzvParser::FieldRef(int name) { return impl_->Add(MarkField(impl_->text(name))); }

int TzvParser::QualifiedField(int table, int field) {
  return impl_->Add(MarkField(impl_->text(table) + "." + impl_->text(field)));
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
  Sym sym;
  sym.text = "SQLPARAM(" + std::to_string(index) + ")";
  sym.param = index;
  return impl_->Add(std::move(sym));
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

void TzvParser::SetCast(int type, int length) {
  Frame& f = impl_->frame();
  f.cast_type = type;
  if (length >= 0) {
    int value = 0;
    f.cast_length = TryStrToInt(impl_->text(length), value) ? value : 32767;
  }
}

int TzvParser::Aggregate(SqlAggregateKind kind, int argument) {
  Frame& f = impl_->frame();
  f.aggregates.push_back({impl_->text(argument), kind, f.aggregate_distinct});
  f.aggregate_distinct = false;
  return impl_->Add("{Aggregate " + std::to_string(f.aggregates.size() - 1) + "}");
}

int TzvParser::CountAll() {
  int zero = impl_->Add(std::string("0"));
  return Aggregate(kAggCount, zero);
}

void TzvParser::SetAggregateDistinct() { impl_->frame().aggregate_distinct = true; }

int TzvParser::ColumnSubquery() {
  // The subquery just closed belongs to the column being read, not to the
  // analyser's list of WHERE subqueries.
  Frame& f = impl_->frame();
  auto& list = impl_->current().SubqueryList;
  if (list.empty()) return impl_->Add(std::string("{Subquery}"));
  f.subqueries.push_back(std::move(list.back()));
  list.pop_back();
  return impl_->Add("{Subquery " + std::to_string(f.subqueries.size() - 1) + "}");
}

// ---- TRIM, EXTRACT, SUBSTRING ----

int TzvParser::Trim(int characters, int operand) {
  return impl_->Add("SQLTRIM(" + impl_->text(characters) + ", " + impl_->text(operand) + ", " +
                    std::to_string(impl_->frame().trim_side) + ")");
}

void TzvParser::SetTrimSide(int side) { impl_->frame().trim_side = side; }

int TzvParser::Extract(int operand) {
  static constexpr const char* kParts[] = {"YEAR", "MONTH", "DAY", "HOUR", "MIN", "SEC"};
  return impl_->Add(std::string(kParts[impl_->frame().extract_part]) + "(" +
                    impl_->text(operand) + ")");
}

void TzvParser::SetExtractPart(int part) { impl_->frame().extract_part = part; }

int TzvParser::Substring(int operand, int start) {
  Frame& f = impl_->frame();
  const std::string& e = impl_->text(operand);
  const std::string& s = impl_->text(start);
  std::string out;
  // FROM takes an unsigned integer: a start of 0 is the one position before
  // the first character, which counts against the length as in SQL
  // (SUBSTRING(x FROM 0 FOR 3) is the first 2 characters).
  bool before_first = !s.empty() && s.find_first_not_of('0') == std::string::npos;
  if (f.for_value.empty()) {
    out = "COPY(" + e + "," + (before_first ? std::string("1") : s) + ",LENGTH(" + e + "))";
  } else if (before_first) {
    // FOR takes an unsigned integer too: the shortened count is written out.
    long long count = 0;
    for (char c : f.for_value) {
      if (c >= '0' && c <= '9' && count < 1000000000) count = count * 10 + (c - '0');
    }
    out = "COPY(" + e + ",1," + std::to_string(count > 0 ? count - 1 : 0) + ")";
  } else {
    out = "COPY(" + e + "," + s + "," + f.for_value + ")";
  }
  f.for_value.clear();
  return impl_->Add(std::move(out));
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

void TzvParser::SetFromSubquery() {
  Frame& f = impl_->frame();
  TSqlAnalizer& a = impl_->current();
  a.IsFromSubquery = true;
  a.FromSubqueryAlias = f.alias.value_or(std::string());
  f.alias.reset();
}

void TzvParser::SetJoinKind(uint8_t kind) { impl_->join_kind = kind; }

int TzvParser::JoinSide(bool left, int table, int field) {
  std::string qualifier = table >= 0 ? impl_->text(table) : std::string();
  const std::string& name = impl_->text(field);
  (left ? impl_->join_left_tables : impl_->join_right_tables).push_back(qualifier);
  (left ? impl_->join_left_fields : impl_->join_right_fields).push_back(name);
  return impl_->Add(table >= 0 ? qualifier + "." + name : "[dummy]." + name);
}

int TzvParser::JoinCompare(int left, int op, int right, uint8_t code) {
  impl_->join_operators.push_back(code);
  return impl_->Add(impl_->text(left) + impl_->text(op) + impl_->text(right));
}

int TzvParser::JoinConnective(int left, int connective, int right, uint8_t code) {
  impl_->join_connectives.push_back(code);
  // ON texts are compiled by the expression language too: an AND under an OR
  // keeps its own parentheses there.
  const Sym& l = impl_->at(left);
  const Sym& r = impl_->at(right);
  Level level = code == 0 ? kLevelAnd : kLevelOr;
  std::string out = Wrap(l, WrapLeft(l, level, false)) + " " + impl_->text(connective) + " " +
                    Wrap(r, WrapRight(r, level, false));
  return impl_->Add(std::move(out), level);
}

void TzvParser::AddJoin(int condition) {
  Impl& s = *impl_;
  TJoinOnItem& join = s.current().JoinList.Add();
  join.JoinAction = s.join_kind;
  join.JoinExpression = s.text(condition);
  join.LeftRefTables = std::move(s.join_left_tables);
  join.LeftRefFields = std::move(s.join_left_fields);
  join.RightRefTables = std::move(s.join_right_tables);
  join.RightRefFields = std::move(s.join_right_fields);
  join.RelOperators = std::move(s.join_operators);
  join.AndOr = std::move(s.join_connectives);
  s.join_kind = 0;
  s.join_left_tables.clear();
  s.join_left_fields.clear();
  s.join_right_tables.clear();
  s.join_right_fields.clear();
  s.join_operators.clear();
  s.join_connectives.clear();
}

// ---- WHERE ----

int TzvParser::Between(int tested, int low, int high, bool constants) {
  const Sym& t = impl_->at(tested);
  std::string tested_text = Wrap(t, t.level <= kLevelCompare);
  Sym sym;
  sym.text = "((" + tested_text + " >= " + impl_->text(low) + ") AND (" + tested_text +
             " <= " + impl_->text(high) + "))";
  if (constants) {
    Conjunct c;
    c.left = t.text;
    c.start = impl_->ConstantValue(low);
    c.end = impl_->ConstantValue(high);
    c.code = 0;
    sym.conjuncts = impl_->NewConjuncts(std::move(c));
  }
  return impl_->Add(std::move(sym));
}

void TzvParser::SetNotIn(bool not_in) { impl_->frame().not_in = not_in; }

void TzvParser::AddInValue(int constant) { impl_->frame().in_list.push_back(impl_->text(constant)); }

int TzvParser::InList(int tested) {
  Frame& f = impl_->frame();
  const Sym& t = impl_->at(tested);
  std::string tested_text = Wrap(t, t.level <= kLevelCompare);
  std::string pieces;
  for (size_t i = 0; i < f.in_list.size(); ++i) {
    if (i > 0) pieces += " OR ";
    pieces += "(" + tested_text + " = " + f.in_list[i] + ")";
  }
  f.in_list.clear();
  return impl_->Add((f.not_in ? "NOT ( " : "( ") + pieces + " )");
}

int TzvParser::InSubquery(int tested) {
  const Sym& t = impl_->at(tested);
  int index = static_cast<int>(impl_->current().SubqueryList.size()) - 1;
  // NOT IN holds when the value differs from every row: "<> ALL".
  std::vector<uint8_t>& kinds = impl_->current().SubqueryKindList;
  if (impl_->frame().not_in && !kinds.empty()) kinds.back() = 1;
  return impl_->Add("(" + Wrap(t, t.level <= kLevelCompare) +
                    (impl_->frame().not_in ? " <> " : " = ") + "(subquery " +
                    std::to_string(index) + "))");
}

int TzvParser::Like(int tested, int pattern, bool negated) {
  Frame& f = impl_->frame();
  std::string escape = f.escape.empty() ? "''" : f.escape;
  f.escape.clear();
  return impl_->Add((negated ? "SQLNOTLIKE(" : "SQLLIKE(") + impl_->text(tested) + ", " +
                    impl_->text(pattern) + ", " + escape + ")");
}

void TzvParser::SetEscape(int escape) {
  impl_->frame().escape = escape >= 0 ? impl_->text(escape) : std::string();
}

int TzvParser::IsNull(int field, bool is_null) {
  return impl_->Add("ISNULL(" + impl_->text(field) + (is_null ? ",TRUE)" : ",FALSE)"));
}

int TzvParser::SubqueryRef() {
  int index = static_cast<int>(impl_->current().SubqueryList.size()) - 1;
  return impl_->Add("(subquery " + std::to_string(index) + ")");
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

void TzvParser::SetWhere(int condition) {
  TSqlAnalizer& a = impl_->current();
  a.WhereStr = impl_->text(condition);
  impl_->AddConjuncts(a, impl_->at(condition).conjuncts);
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

static void FillOrderItem(TOrderByItem& item, const std::string& text) {
  int number = 0;
  if (TryStrToInt(text, number)) {
    item.ColIndex = number - 1;
    item.Alias.clear();
  } else {
    item.ColIndex = -1;
    item.Alias = text;
  }
}

void TzvParser::AddGroupBy(int item) {
  FillOrderItem(impl_->current().GroupByList.Add(), impl_->text(item));
}

void TzvParser::AddOrderBy(int item, bool descending) {
  TOrderByItem& entry = impl_->current().OrderByList.Add();
  FillOrderItem(entry, impl_->text(item));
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
}

void TzvParser::SetUpdateSubquery() {
  // The subquery after "=" is the one no clause refers to: WHERE and SET
  // values name theirs as "(subquery n)".
  TSqlAnalizer& a = impl_->current();
  for (size_t n = 0; n < a.SubqueryList.size(); ++n) {
    std::string ref = "(subquery " + std::to_string(n) + ")";
    bool used = a.WhereStr.find(ref) != std::string::npos;
    for (int i = 0; i < a.UpdateList.Count() && !used; ++i) used = a.UpdateList.Items(i).ColExpr.find(ref) != std::string::npos;
    if (!used) {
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
  impl_->insert_entry().ExprList.push_back(impl_->text(value));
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

void TzvParser::SetPivot(int expression) { impl_->current().PivotStr = impl_->text(expression); }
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
