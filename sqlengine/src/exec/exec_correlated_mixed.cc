// Correlated subqueries run once, grouped by their `=` key, whose other
// conditions with the outer row are tested on the key's rows.
#include "exec/exec_correlated_mixed.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "exec/exec_correlated.h"
#include "exec/result_set.h"
#include "expr_convert.h"

namespace sqlengine {

namespace {

// Answers are kept by outer values only while at least one outer row in
// kKeepShare brings values seen before: checked after kKeepProbe rows.
constexpr int64_t kKeepProbe = 4096;
// With a probe of 4096 and a share of 8, keeping goes on only if at least 512 of the first 4096
// lookups were hits; the check is made once, when lookups_ reaches the probe.
constexpr int64_t kKeepShare = 8;

// An outer value as part of the key of a kept answer: texts whole (the
// residue may tell trailing blanks apart).
void AppendOuterValue(std::string& key, const TExpression* e, std::string& scratch) {
  if (e == nullptr || (e->MayBeNull() && e->IsNull())) {
    key.push_back('\x00');
    return;
  }
  // Unlike the key's AppendText, trailing blanks stay, so outer texts differing only in them get
  // separate answers.
  if (e->ExprType() == ttString) {
    std::string_view text = e->ReadString(scratch);
    const uint32_t size = static_cast<uint32_t>(text.size());
    key.push_back('\x02');
    key.append(reinterpret_cast<const char*>(&size), sizeof size);
    key.append(text);
    return;
  }
  // Truth values are keyed as 1 or 0, and -0.0 is folded into 0.0 below.
  double v = e->ExprType() == ttBoolean ? (e->AsBoolean() ? 1.0 : 0.0) : e->AsFloat();
  if (v == 0) v = 0.0;
  key.push_back('\x01');
  key.append(reinterpret_cast<const char*>(&v), sizeof v);
}

}  // namespace

// ---------------------------------------------------------------------------
// The outer row's answer

bool TMixedCorrelation::OuterKey() {
  if (!keys_.OuterKey(key_, scratch_)) {
    key_.clear();
    memo_.assign(1, '\xfe');  // no key: apart from every key, which starts with its kind
    return false;
  }
  // The memo is the key, a 0xff separator, then the residue's outer values, so two outer rows
  // share an answer only when all of these match.
  memo_.assign(key_);
  memo_.push_back('\xff');
  for (const auto& v : outer_values) AppendOuterValue(memo_, v->Expression(), scratch_);
  return true;
}

void TMixedCorrelation::Prepare() {
  // One state and one DISTINCT set per aggregate, indexed like `aggregates`.
  states_.assign(aggregates.size(), TMixedState());
  distinct_seen_.assign(aggregates.size(), {});
  if (sort_column >= 0) PrepareSorted();
}

bool TMixedCorrelation::Passes(int32_t row) {
  // Set first: the residue's TMixedColumnExpr nodes read their values at Candidate().
  candidate_ = row;
  for (const auto& r : residue) {
    const TExpression* e = r->Expression();
    // A null (unknown) condition rejects the row, as WHERE does.
    if (e->MayBeNull() && e->IsNull()) return false;
    if (!e->AsBoolean()) return false;
  }
  return true;
}

void TMixedCorrelation::Accumulate(int32_t row) {
  for (size_t a = 0; a < aggregates.size(); ++a) {
    const TMixedAggregate& agg = aggregates[a];
    TMixedState& s = states_[a];
    // rows counts every passing row (COUNT(*) reads it); count below counts only non-null and,
    // with DISTINCT, not yet seen values.
    ++s.rows;
    if (agg.count_all) continue;
    const TMixedColumn& c = columns[static_cast<size_t>(agg.column)];
    const size_t r = static_cast<size_t>(row);
    if (c.nulls[r] != 0) continue;
    // DISTINCT keys a value by its text, or by the number's bytes with -0.0 folded into 0.0; a
    // value already seen for this aggregate is skipped.
    if (agg.distinct) {
      distinct_key_.clear();
      if (c.type == ttString) {
        distinct_key_.assign(c.texts[r]);
      } else {
        double v = c.numbers[r];
        if (v == 0) v = 0.0;
        distinct_key_.assign(reinterpret_cast<const char*>(&v), sizeof v);
      }
      if (!distinct_seen_[a].insert(distinct_key_).second) continue;
    }
    ++s.count;
    // COUNT needs only the count.
    if (agg.kind == 5) continue;
    // MIN and MAX of texts compare bytes and keep copies of the strings; texts under the other
    // kinds are read as numbers below.
    if (c.type == ttString && (agg.kind == 3 || agg.kind == 4)) {
      const std::string& v = c.texts[r];
      if (!s.has) {
        s.smin = v;
        s.smax = v;
      } else {
        if (CompareBytes(v, s.smin) < 0) s.smin = v;
        if (CompareBytes(v, s.smax) > 0) s.smax = v;
      }
      s.has = true;
      continue;
    }
    const double v = c.type == ttString ? TextToFloat(c.texts[r]) : c.numbers[r];
    s.sum += v;
    s.sumsq += v * v;
    if (!s.has || v < s.min) s.min = v;
    if (!s.has || v > s.max) s.max = v;
    s.has = true;
  }
}

void TMixedCorrelation::Compute(TAnswer& answer) {
  // States and DISTINCT sets start empty for each answer, since one TMixedCorrelation serves every
  // outer row.
  for (TMixedState& s : states_) s = TMixedState();
  for (auto& seen : distinct_seen_) seen.clear();
  // A negative number means no run row has this key: the answer stays empty, and an aggregate is
  // stored over no rows.
  const int32_t number = keys.Find(key_);
  if (number >= 0) {
    const TRange& range = ranges[static_cast<size_t>(number)];
    // The sorted road answers an aggregate from running totals, or a plain subquery only when
    // EXISTS is all that is asked, since sorting loses the run's order and it sets no first row.
    if (sort_column >= 0 && (aggregate ? running_ok_ : exists_only)) {
      // Sorted road: the rows that pass are one span of the key's rows.
      int32_t from = 0, to = 0;
      SortedSpan(range, from, to);
      answer.any = from < to;
      if (aggregate) AccumulateSorted(from, to);
    } else {
      for (int32_t p = range.begin; p < range.end; ++p) {
        const int32_t row = order[static_cast<size_t>(p)];
        if (!Passes(row)) continue;
        // first is stored from 1, so that 0 can stand for null in ValueRow.
        if (!answer.any) answer.first = row + 1;
        answer.any = true;
        if (!aggregate) break;  // a plain value is the first row's
        Accumulate(row);
      }
    }
  }
  // Every aggregate answer, including one over no passing rows, gets its value computed now.
  if (aggregate) StoreValue(answer);
}

const TMixedCorrelation::TAnswer& TMixedCorrelation::Current() {
  // The memo is rebuilt on every call; an outer row with the same memo as the last takes the last
  // answer without recomputing.
  keyed_ = OuterKey();
  if (has_last_ && memo_ == last_memo_) return last_;
  last_memo_ = memo_;
  has_last_ = true;
  // A new answer makes the collected IN values and the value written into value_rows stale.
  values_valid_ = false;
  written_ = false;
  if (!keyed_) {
    // A null key meets no row: the answer over no rows.
    last_ = TAnswer();
    // States are cleared so that the value node evaluated by StoreValue sees no rows.
    for (TMixedState& s : states_) s = TMixedState();
    if (aggregate) StoreValue(last_);
    return last_;
  }
  if (keep_answers_) {
    ++lookups_;
    auto it = kept_.find(memo_);
    if (it != kept_.end()) {
      ++hits_;
      last_ = it->second;
      return last_;
    }
    // E.g. 500 hits in 4096 lookups: 500 × 8 = 4000 < 4096, so keeping stops; 512 hits give 4096,
    // not less, and keeping goes on.
    if (lookups_ == kKeepProbe && hits_ * kKeepShare < lookups_) {
      // Outer rows rarely repeat their values: keeping answers costs more
      // than it saves.
      keep_answers_ = false;
      kept_.clear();
    }
  }
  last_ = TAnswer();
  Compute(last_);
  // Answers are kept by memo only while keeping is on.
  if (keep_answers_) kept_.emplace(memo_, last_);
  return last_;
}

bool TMixedCorrelation::Exists() {
  if (aggregate) return true;  // an aggregate gives a row even over no rows
  return Current().any;
}

int32_t TMixedCorrelation::ValueRow() {
  const TAnswer& answer = Current();
  if (!aggregate) return answer.any ? answer.first : 0;
  // The value is written into value_rows once per answer; Current() clears written_ whenever it
  // takes a new answer.
  if (!written_) WriteValue(answer);
  written_ = true;
  return value_row;
}

const TSubqueryValues& TMixedCorrelation::Values() {
  // The values themselves are not kept per outer values: a new set of outer
  // values collects them again.
  Current();
  // Values are collected at most once per answer: Current() clears values_valid_ when the outer
  // values change.
  if (values_valid_) return values_;
  values_valid_ = true;
  values_.texts.clear();
  values_.numbers.clear();
  values_.nulls.clear();
  values_.has_null = false;
  values_.text_set.clear();
  values_.number_set.clear();
  values_.type = values_type;
  if (!keyed_) return values_;  // a null key: no rows
  const int32_t number = keys.Find(key_);
  // A key no run row has: no values.
  if (number < 0) return values_;
  const TRange& range = ranges[static_cast<size_t>(number)];
  const TMixedColumn& c = columns[0];
  for (int32_t p = range.begin; p < range.end; ++p) {
    const int32_t row = order[static_cast<size_t>(p)];
    if (!Passes(row)) continue;
    const size_t r = static_cast<size_t>(row);
    const bool null = c.nulls[r] != 0;
    values_.nulls.push_back(null);
    values_.has_null = values_.has_null || null;
    if (values_.type == ttString) {
      // texts, numbers and nulls stay parallel, one entry per passing row, so a text row gets a 0
      // number and a number row an empty text.
      values_.texts.push_back(null ? std::string() : c.texts[r]);
      values_.numbers.push_back(0);
      if (!null) values_.text_set.insert(values_.texts.back());
    } else {
      values_.texts.emplace_back();
      double v = null ? 0.0 : c.numbers[r];
      // Folds -0.0 into 0.0 so the number set holds one zero.
      if (v == 0) v = 0.0;
      values_.numbers.push_back(v);
      if (!null) values_.number_set.insert(v);
    }
  }
  return values_;
}

// ---------------------------------------------------------------------------
// The aggregate's value, written where TSubqueryValueExpr reads it

void TMixedCorrelation::StoreValue(TAnswer& answer) {
  const TExpression* e = value->Expression();
  // The value node is evaluated over the states just accumulated (or cleared).
  answer.null = e == nullptr || (e->MayBeNull() && e->IsNull());
  answer.number = 0;
  answer.text.clear();
  if (answer.null) return;
  switch (e->ExprType()) {
    case ttString: answer.text.assign(e->ReadString(scratch_)); break;
    case ttFloat: answer.number = e->AsFloat(); break;
    case ttInteger: answer.number = e->AsInteger(); break;
    case ttBoolean: answer.number = e->AsBoolean() ? 1.0 : 0.0; break;
  }
  // As the result field of the subquery's column holds it.
  switch (value_rows->Fields().Items(0)->DataType()) {
    case kRfText:
      if (e->ExprType() != ttString) {
        if (e->ExprType() == ttFloat) {
          // A number bound for a text column is written out as its text.
          AppendFloatText(answer.text, answer.number);
        } else if (e->ExprType() == ttInteger) {
          AppendIntegerText(answer.text, static_cast<int64_t>(answer.number));
        } else {
          // A truth value bound for a text column becomes "T" or "F".
          answer.text = answer.number != 0 ? "T" : "F";
        }
      }
      break;
    case kRfInteger:
      // An integer column gets the number rounded, or a text's numeric reading.
      answer.number = e->ExprType() == ttString ? TextToFloat(answer.text) : RoundToInt32(answer.number);
      break;
    case kRfReal:
      if (e->ExprType() == ttString) answer.number = TextToFloat(answer.text);
      break;
    case kRfLogical:
      if (e->ExprType() == ttString) {
        // A text counts as true when it starts with T or Y in either case.
        answer.number = !answer.text.empty() && (answer.text[0] == 'T' || answer.text[0] == 't' ||
                                                 answer.text[0] == 'Y' || answer.text[0] == 'y');
      }
      // Every logical value ends as 1 or 0.
      answer.number = answer.number != 0 ? 1.0 : 0.0;
      break;
  }
}

void TMixedCorrelation::WriteValue(const TAnswer& answer) {
  // The field written is the one of row value_row, so the record is set first.
  value_rows->SetRecNo(value_row);
  TzvField* f = value_rows->Fields().Items(0);
  if (answer.null) {
    f->SetNull();
    return;
  }
  switch (f->DataType()) {
    case kRfText: f->SetAsString(answer.text); break;
    case kRfReal: f->SetAsFloat(answer.number); break;
    case kRfInteger: f->SetAsInteger(static_cast<int32_t>(answer.number)); break;
    case kRfLogical: f->SetAsBoolean(answer.number != 0); break;
  }
}

// ---------------------------------------------------------------------------
// The sorted road

void TMixedCorrelation::PrepareSorted() {
  const TMixedColumn& c = columns[static_cast<size_t>(sort_column)];
  // sort_values_ is indexed by position in `order`, so it lines up with the ranges.
  sort_values_.assign(order.size(), 0.0);
  for (TRange& range : ranges) {
    auto first = order.begin() + range.begin, last = order.begin() + range.end;
    // Rows whose value is null never pass: they go behind the others.
    auto valued = std::partition(first, last, [&](int32_t r) { return c.nulls[static_cast<size_t>(r)] == 0; });
    // Ties go by row number, so equal values keep the run's order and the sort is the same on
    // every run.
    std::sort(first, valued, [&](int32_t a, int32_t b) {
      const double x = c.numbers[static_cast<size_t>(a)], y = c.numbers[static_cast<size_t>(b)];
      return x < y || (x == y && a < b);
    });
    // valued is the position where the null-valued rows begin.
    range.valued = static_cast<int32_t>(valued - order.begin());
    for (int32_t p = range.begin; p < range.valued; ++p) {
      sort_values_[static_cast<size_t>(p)] = c.numbers[static_cast<size_t>(order[static_cast<size_t>(p)])];
    }
  }
  // Running totals serve aggregates without DISTINCT over numbers: per
  // position, the totals from the key's first row to it (for < and <=) or
  // from it to the key's last valued row (> and >=), only those the
  // aggregate needs.
  running_ok_ = aggregate;
  for (const TMixedAggregate& a : aggregates) {
    // DISTINCT or a text argument can't be read from running totals: such aggregates send the
    // whole subquery row by row.
    if (a.distinct || (!a.count_all && columns[static_cast<size_t>(a.column)].type == ttString)) running_ok_ = false;
  }
  if (!running_ok_) return;
  // front: < and <= pass a span from the key's smallest value up; > and >= pass a span up to its
  // largest.
  const bool front = sort_op == opLT || sort_op == opLTE;
  running_.assign(aggregates.size(), TRunning());
  for (size_t a = 0; a < aggregates.size(); ++a) {
    const TMixedAggregate& agg = aggregates[a];
    if (agg.count_all) continue;  // the rows of a span are its length
    const TMixedColumn& arg = columns[static_cast<size_t>(agg.column)];
    TRunning& run = running_[a];
    // SUM, AVG and STDEV read sums, STDEV also the squares, MIN and MAX an extreme.
    const bool sums = agg.kind == 0 || agg.kind == 1 || agg.kind == 2;
    run.count.assign(order.size(), 0);
    if (sums) run.sum.assign(order.size(), 0.0);
    if (agg.kind == 2) run.sumsq.assign(order.size(), 0.0);
    if (agg.kind == 3 || agg.kind == 4) run.extreme.assign(order.size(), 0.0);
    for (const TRange& range : ranges) {
      int32_t count = 0;
      double sum = 0, sumsq = 0, extreme = 0;
      // add folds position p into the totals and stores them at p, so each entry includes its own
      // row; a null argument adds nothing but still stores the totals reached.
      auto add = [&](int32_t p) {
        const size_t r = static_cast<size_t>(order[static_cast<size_t>(p)]);
        if (arg.nulls[r] == 0) {
          const double v = arg.numbers[r];
          sum += v;
          sumsq += v * v;
          // For MIN (kind 3) the extreme only falls, for MAX it only rises; the first non-null
          // value starts it.
          if (count == 0 || (agg.kind == 3 ? v < extreme : v > extreme)) extreme = v;
          ++count;
        }
        const size_t at = static_cast<size_t>(p);
        run.count[at] = count;
        if (sums) run.sum[at] = sum;
        if (agg.kind == 2) run.sumsq[at] = sumsq;
        if (agg.kind == 3 || agg.kind == 4) run.extreme[at] = extreme;
      };
      if (front) {
        for (int32_t p = range.begin; p < range.valued; ++p) add(p);
      } else {
        // Going backwards, the entry at p holds the totals from p to the key's last valued row.
        for (int32_t p = range.valued - 1; p >= range.begin; --p) add(p);
      }
    }
  }
}

void TMixedCorrelation::SortedSpan(const TRange& range, int32_t& from, int32_t& to) const {
  // The span starts empty; a null outer value leaves it so, as no comparison with null passes.
  from = to = range.begin;
  if (sort_outer == nullptr || (sort_outer->MayBeNull() && sort_outer->IsNull())) return;
  const double v = sort_outer->ExprType() == ttBoolean ? (sort_outer->AsBoolean() ? 1.0 : 0.0) : sort_outer->AsFloat();
  auto first = sort_values_.begin() + range.begin, last = sort_values_.begin() + range.valued;
  // E.g. sort values [1,3,3,5] from begin and v = 3: lower = begin+1, upper = begin+3; < passes
  // [1], <= [1,3,3], > [5], >= [3,3,5].
  const int32_t lower = static_cast<int32_t>(std::lower_bound(first, last, v) - sort_values_.begin());
  const int32_t upper = static_cast<int32_t>(std::upper_bound(first, last, v) - sort_values_.begin());
  switch (sort_op) {
    case opLT: to = lower; break;
    case opLTE: to = upper; break;
    case opGT: from = upper, to = range.valued; break;
    case opGTE: from = lower, to = range.valued; break;
    // Any other operator leaves the span empty.
    default: break;
  }
}

void TMixedCorrelation::AccumulateSorted(int32_t from, int32_t to) {
  if (from >= to) return;
  const bool front = sort_op == opLT || sort_op == opLTE;
  // Front totals run from begin, so the span's last position holds the totals of the whole span;
  // back totals run to valued, so its first position does.
  const size_t p = static_cast<size_t>(front ? to - 1 : from);
  for (size_t a = 0; a < aggregates.size(); ++a) {
    const TRunning& r = running_[a];
    TMixedState& s = states_[a];
    // rows is the span's length; count comes from the running counts, which skip null arguments.
    s.rows = to - from;
    if (aggregates[a].count_all) continue;
    s.count = r.count[p];
    if (!r.sum.empty()) s.sum = r.sum[p];
    if (!r.sumsq.empty()) s.sumsq = r.sumsq[p];
    // Only the extreme of this aggregate's kind was kept, so both min and max take it; the kind
    // reads just the one it needs.
    if (!r.extreme.empty()) s.min = s.max = r.extreme[p];
    s.has = s.count > 0;
  }
}

// ---------------------------------------------------------------------------
// Nodes

TMixedColumnExpr::TMixedColumnExpr(const TMixedCorrelation& m, int column)
    : m_(m), column_(m.columns[static_cast<size_t>(column)]) {
  SetMayBeNull();
}

std::string_view TMixedColumnExpr::ReadString(std::string& scratch) const {
  // Values come from the row the residue is testing now, set by Passes.
  if (column_.type == ttString) return column_.texts[static_cast<size_t>(m_.Candidate())];
  return TExpression::ReadString(scratch);
}

double TMixedColumnExpr::AsFloat() const {
  if (column_.type == ttString) return TextToFloat(column_.texts[static_cast<size_t>(m_.Candidate())]);
  return column_.numbers[static_cast<size_t>(m_.Candidate())];
}

int32_t TMixedColumnExpr::AsInteger() const {
  // Floats and texts round to an integer; other kinds already hold whole numbers.
  if (column_.type == ttFloat || column_.type == ttString) return RoundToInt32(AsFloat());
  return static_cast<int32_t>(column_.numbers[static_cast<size_t>(m_.Candidate())]);
}

TMixedAggregateExpr::TMixedAggregateExpr(const TMixedCorrelation& m, int index) : m_(m), index_(index) {
  const TMixedAggregate& a = m.Aggregate(index);
  // COUNT is an integer, MIN or MAX of texts a text, every other aggregate a float.
  if (a.kind == 5) {
    type_ = ttInteger;
  } else if ((a.kind == 3 || a.kind == 4) && a.type == ttString) {
    type_ = ttString;
  } else {
    type_ = ttFloat;
  }
  SetMayBeNull();
}

bool TMixedAggregateExpr::IsNull() const {
  if (m_.Aggregate(index_).kind == 5) return false;
  // COUNT is never null; the others are null over no counted values.
  return m_.State(index_).count == 0;
}

std::string_view TMixedAggregateExpr::ReadString(std::string& scratch) const {
  if (type_ == ttString) {
    const TMixedState& s = m_.State(index_);
    // No values: an empty view, whose null IsNull reports.
    if (s.count == 0) return {};
    return m_.Aggregate(index_).kind == 3 ? std::string_view(s.smin) : std::string_view(s.smax);
  }
  scratch.clear();
  if (type_ == ttInteger) {
    AppendIntegerText(scratch, AsInteger());
  } else {
    AppendFloatText(scratch, AsFloat());
  }
  return scratch;
}

double TMixedAggregateExpr::AsFloat() const {
  const TMixedAggregate& a = m_.Aggregate(index_);
  return AggregateStateValue(a.kind, a.count_all, m_.State(index_), type_);
}

int32_t TMixedAggregateExpr::AsInteger() const {
  const TMixedAggregate& a = m_.Aggregate(index_);
  if (a.kind == 5) {
    const TMixedState& s = m_.State(index_);
    // COUNT(*) reads every passing row, COUNT(x) only those whose value was counted.
    return static_cast<int32_t>(a.count_all ? s.rows : s.count);
  }
  return RoundToInt32(AsFloat());
}

TMixedCompareExpr::TMixedCompareExpr(TMixedCorrelation& m, std::unique_ptr<TSubqueryCompareExpr> compare)
    : m_(m), compare_(std::move(compare)) {
  NoteChild(compare_.get());
  SetMayBeNull();
}

bool TMixedCompareExpr::AsBoolean() const {
  // The comparison is pointed at the passing rows' values for the current outer row before every
  // evaluation.
  compare_->SetValues(&m_.Values());
  return compare_->AsBoolean();
}

bool TMixedCompareExpr::IsNull() const {
  compare_->SetValues(&m_.Values());
  return compare_->IsNull();
}

}  // namespace sqlengine
