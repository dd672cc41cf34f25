// TRANSFORM ... PIVOT: the statement is grouped by its row headings and the
// pivot value (one group per cell), and the grouped rows are then spread
// into one output row per row heading and one column per pivot value and
// TRANSFORM column.  Pivot values that differ only in case share a column.
#include "exec/op_crosstab.h"

#include <algorithm>
#include <map>

#include "exec/nimbra.h"
#include "exec/sql_executor.h"
#include "messages.h"
#include "rtl/strings.h"
#include "sql_text.h"

namespace sqlengine {

// Lays out the columns BuildCrosstab reads: the GROUP BY and any ORDER BY items must be the
// leading select columns in order (item i at column i), then the pivot column goes at index
// row_headings_ (the column count before it), then one column per TRANSFORM column. Example: three
// select columns and two TRANSFORM columns give the pivot at 3 and the cells at 4 and 5.
void TSqlExecutor::PrepareCrosstab() {
  TColumnList& columns = analizer_.ColumnList;
  const TOrderByList& group = analizer_.GroupByList;
  const TOrderByList& order = analizer_.OrderByList;
  if (columns.Count() < group.Count()) throw ENimbraError(kMsgSelectGroupByCount, {});
  for (int i = 0; i < group.Count(); ++i) {
    if (group.Items(i).ColIndex != i) throw ENimbraError(kMsgGroupByColumnOrder, {});
  }
  if (order.Count() > 0) {
    if (columns.Count() < order.Count()) throw ENimbraError(kMsgSelectOrderByCount, {});
    for (int i = 0; i < order.Count(); ++i) {
      if (order.Items(i).ColIndex != i) throw ENimbraError(kMsgOrderByColumnOrder, {});
    }
  }
  row_headings_ = columns.Count();
  pivot_column_ = row_headings_;
  TColumnItem& pivot = columns.Add();
  pivot.ColumnExpr = analizer_.PivotStr;
  pivot.Expr = analizer_.Pivot;
  // The pivot column's name is its bound expression's text, else the pivot text with field markers
  // removed.
  pivot.AsAlias = analizer_.Pivot ? analizer_.Pivot->ToText(false) : RemoveFieldMarkers(analizer_.PivotStr);
  pivot.CastType = 0;
  pivot.CastLen = 1;
  for (int t = 0; t < analizer_.TransformColumnList.Count(); ++t) {
    const TColumnItem& source = analizer_.TransformColumnList.Items(t);
    TColumnItem& col = columns.Add();
    col.ColumnExpr = source.ColumnExpr;
    col.Expr = source.Expr;
    col.AsAlias = !source.AsAlias.empty() ? source.AsAlias
                  : source.Expr       ? source.Expr->ToText(false)
                                      : RemoveFieldMarkers(source.ColumnExpr);
    col.IsAsExplicit = source.IsAsExplicit;
    col.AggregateList.Assign(source.AggregateList);
    col.IsHavingCol = source.IsHavingCol;
    col.CastType = source.CastType;
    col.CastLen = source.CastLen;
  }
}

// Rebuilds the result from the grouped rows: P heading columns, then T cell columns per pivot
// value. It does nothing when there is no pivot, no result, or PrepareCrosstab has not run.
void TSqlExecutor::BuildCrosstab() {
  if (analizer_.PivotStr.empty() || result_set_ == nullptr || pivot_column_ < 0) return;
  TResultSet& grouped = *result_set_;
  const int P = row_headings_;
  const int T = static_cast<int>(columns_.size()) - P - 1;
  TzvField* pivot_field = columns_[static_cast<size_t>(pivot_column_)].field;

  // The pivot values, in the order the statement asks for.
  std::vector<std::string> values;
  // A subquery's first column gives the values in row order, else the IN list as written; only
  // without either are they taken from the data.
  if (analizer_.PivotInSubquery && !subqueries_.empty() && subqueries_.back() &&
      subqueries_.back()->ResultSet() != nullptr && subqueries_.back()->ResultSet()->Fields().Count() > 0) {
    TResultSet* rs = subqueries_.back()->ResultSet();
    for (int32_t r = 1; r <= rs->RecordCount(); ++r) {
      rs->SetRecNo(r);
      values.push_back(rs->Fields().Items(0)->AsString());
    }
  } else if (!analizer_.PivotInList.empty()) {
    values = analizer_.PivotInList;
  } else {
    for (int32_t r = 1; r <= grouped.RecordCount(); ++r) {
      grouped.SetRecNo(r);
      std::string v = pivot_field->AsString();
      // Values equal up to case count once, in the spelling met first, then sort
      // case-insensitively.
      bool known = std::any_of(values.begin(), values.end(), [&](const std::string& x) { return rtl::SameText(x, v); });
      if (!known) values.push_back(v);
    }
    std::stable_sort(values.begin(), values.end(),
                     [](const std::string& a, const std::string& b) { return rtl::CompareText(a, b) < 0; });
  }
  std::map<std::string, int> index_of;
  // Upper-cased keys make the lookup ignore case; emplace keeps the first index when two listed
  // values differ only in case.
  for (size_t i = 0; i < values.size(); ++i) index_of.emplace(rtl::UpperCase(values[i]), static_cast<int>(i));

  // Cell column for value index v and TRANSFORM column t is P + v * T + t: with P = 2 and T = 3,
  // value 1 and column 2 land at 2 + 3 + 2 = 7.
  auto crosstab = std::make_unique<TMemResultSet>();
  crosstab->SetKeepsRecordNumbers(false);
  crosstab->SetSourceDataSet(grouped.SourceDataSet());
  for (int i = 0; i < P; ++i) {
    const TzvField* f = columns_[static_cast<size_t>(i)].field;
    crosstab->AddField(f->FieldName(), f->ColumnName(), f->UseDisplayLabel(), f->CastLen(), 0,
                       f->OutsideMainTable(), f->SourceField(), f->DataWidth(), f->DataType());
  }
  for (const std::string& v : values) {
    for (int t = 0; t < T; ++t) {
      const TzvField* f = columns_[static_cast<size_t>(P + 1 + t)].field;
      crosstab->AddField(v, v, false, f->CastLen(), 0, true, nullptr, f->DataWidth(), f->DataType());
    }
  }

  // Rows come grouped by headings and pivot: a new heading starts a row.
  std::string previous;
  bool have_row = false;
  for (int32_t r = 1; r <= grouped.RecordCount(); ++r) {
    grouped.SetRecNo(r);
    std::string heading;
    for (int i = 0; i < P; ++i) {
      const TzvField* f = columns_[static_cast<size_t>(i)].field;
      // Null is written as a zero byte and a value as a one byte before its text, each heading
      // closed by a two byte, so a null differs from empty text and ("a","bc") differs from
      // ("ab","c").
      heading += f->IsNull() ? std::string(1, '\0') : "\1" + f->AsString();
      heading.push_back('\2');
    }
    // A new row starts whenever the heading changes, so equal headings must be adjacent; Step
    // sorts before this runs.
    if (!have_row || heading != previous) {
      crosstab->AppendRow();
      for (int i = 0; i < P; ++i) {
        TzvField* source = columns_[static_cast<size_t>(i)].field;
        TzvField* target = crosstab->Fields().Items(i);
        // A null heading leaves the new row's field unset.
        if (source->IsNull()) continue;
        switch (source->DataType()) {
          case kRfText: target->SetAsString(source->StringView()); break;
          case kRfReal: target->SetAsFloat(source->AsFloat()); break;
          case kRfInteger: target->SetAsInteger(source->AsInteger()); break;
          case kRfLogical: target->SetAsBoolean(source->AsBoolean()); break;
        }
      }
      previous = heading;
      have_row = true;
    }
    auto it = index_of.find(rtl::UpperCase(pivot_field->AsString()));
    // The heading's row has already been made, so it stays even if none of its pivot values is
    // listed.
    if (it == index_of.end()) continue;  // a value the IN list does not name
    for (int t = 0; t < T; ++t) {
      TzvField* source = columns_[static_cast<size_t>(P + 1 + t)].field;
      if (source->IsNull()) continue;
      // A later grouped row that maps to the same cell overwrites it.
      TzvField* target = crosstab->Fields().Items(P + it->second * T + t);
      switch (source->DataType()) {
        case kRfText: target->SetAsString(source->StringView()); break;
        case kRfReal: target->SetAsFloat(source->AsFloat()); break;
        case kRfInteger: target->SetAsInteger(source->AsInteger()); break;
        case kRfLogical: target->SetAsBoolean(source->AsBoolean()); break;
      }
    }
  }
  result_set_ = std::move(crosstab);
  // The columns' fields belonged to the grouped result just replaced.
  for (TExecColumn& col : columns_) col.field = nullptr;
}

// ---------------------------------------------------------------------------
// The plan's steps of this family
std::string TCrosstabOp::Describe() const {
  return "crosstab of " + std::to_string(exec_.row_headings_) + " row headings by pivot value";
}

// Sorts by columns 0 through the pivot column so that each heading's cells are adjacent, then by
// the ORDER BY items, which PrepareCrosstab requires to be the leading columns.
void TCrosstabOp::Step() {
  // Cells come grouped by heading, then pivot value.
  TOrderByList cells;
  for (int c = 0; c <= exec_.pivot_column_; ++c) cells.Add().ColIndex = c;
  exec_.SortResult(cells);
  exec_.SortResult(exec_.analizer_.OrderByList);
  exec_.BuildCrosstab();
}


}  // namespace sqlengine
