/*
 * Writes a statement analyser as indented text, one line per fact, with two spaces per nesting
 * level. DumpStatement makes a Dumper and calls Analyser. Analyser prints the statement's parts in
 * a fixed order: columns, tables, joins, WHERE and ranges, grouping, ordering, changes, DDL, pivot
 * and parameters. Empty parts are skipped. It recurses one level deeper into each nested analyser:
 * derived tables, column and statement subqueries, the merge partner, set operands and WITH items.
 * All output accumulates in the single out string, which DumpStatement returns.
 */
#include "sql_dump.h"

namespace sqlengine {
namespace {

class Dumper {
 public:
  // Every Line appends here, so nested calls write in the same order as they run.
  std::string out;

  // indent counts levels: indent 3 puts six spaces before the text.
  void Line(int indent, const std::string& text) {
    out.append(static_cast<size_t>(indent) * 2, ' ');
    out += text;
    out.push_back('\n');
  }

  // Text items are separated by | so items containing commas stay readable: {a, b} gives [a|b].
  static std::string Join(const std::vector<std::string>& items) {
    std::string s = "[";
    for (size_t i = 0; i < items.size(); ++i) s += (i ? "|" : "") + items[i];
    return s + "]";
  }
  // Byte items print as numbers separated by commas: {1, 4} gives [1,4].
  static std::string Join(const std::vector<uint8_t>& items) {
    std::string s = "[";
    for (size_t i = 0; i < items.size(); ++i) s += (i ? "," : "") + std::to_string(items[i]);
    return s + "]";
  }

  // One line per column gives its expression, alias and flags. Below it, one level deeper, come
  // its aggregates and then its own subqueries, each dumped in full.
  void Columns(int indent, const char* name, const TColumnList& list) {
    for (int i = 0; i < list.Count(); ++i) {
      const TColumnItem& c = list.Items(i);
      std::string line = std::string(name) + " " + std::to_string(i) + ": " + c.ColumnExpr +
                         " AS " + c.AsAlias + (c.IsAsExplicit ? " (explicit)" : "");
      // A zero CastType means no cast, so nothing is printed for it.
      if (c.CastType) line += " cast " + std::to_string(c.CastType) + "/" + std::to_string(c.CastLen);
      if (c.IsHavingCol) line += " having";
      Line(indent, line);
      for (int a = 0; a < c.AggregateList.Count(); ++a) {
        const TAggregateItem& g = c.AggregateList.Items(a);
        Line(indent + 1, "aggregate " + std::to_string(a) + ": kind " + std::to_string(g.Aggregate) +
                             (g.IsDistinct ? " distinct" : "") + " of " + g.AggregateStr);
      }
      for (size_t s = 0; s < c.SubqueryList.size(); ++s) {
        Line(indent + 1, "column subquery " + std::to_string(s) + ":");
        Analyser(indent + 2, *c.SubqueryList[s]);
      }
    }
  }

  // A key with a non-negative ColIndex names the column by number; otherwise it is shown by its
  // alias.
  void Order(int indent, const char* name, const TOrderByList& list) {
    for (int i = 0; i < list.Count(); ++i) {
      const TOrderByItem& o = list.Items(i);
      Line(indent, std::string(name) + " " + std::to_string(i) + ": " +
                       (o.ColIndex >= 0 ? "column " + std::to_string(o.ColIndex) : o.Alias) +
                       (o.Desc ? " desc" : ""));
    }
  }

  // Used for both CREATE and ALTER lists; the key is printed only when the table has one.
  void Tables(int indent, const char* name, const TCreateTableList& list) {
    for (int i = 0; i < list.Count(); ++i) {
      const TCreateTableItem& t = list.Items(i);
      Line(indent, std::string(name) + " " + std::to_string(i) + ": " + t.TableName +
                       (t.PrimaryKey.empty() ? "" : " key " + Join(t.PrimaryKey)));
      for (int f = 0; f < t.Fields.Count(); ++f) {
        const TCreateField* d = t.Fields.Items(f);
        Line(indent + 1, "field " + d->FieldName + " type " + std::to_string(d->FieldType) +
                             " size " + std::to_string(d->Size) + " precision " +
                             std::to_string(d->Precision) + " scale " + std::to_string(d->Scale) +
                             " blob " + std::to_string(d->BlobType) + (d->MustDrop ? " drop" : ""));
      }
    }
  }

  // Prints the facts of one analyser and recurses into each nested analyser, one level deeper.
  void Analyser(int indent, const TSqlAnalizer& a) {
    // Only the outermost analyser, the one with no Parent, prints the statement kind.
    if (!a.Parent) Line(indent, "kind " + std::to_string(a.StatementKind));
    if (a.IsDistinct) Line(indent, "distinct");
    if (a.DoSelectAll) Line(indent, "select *");
    if (!a.TableAllFields.empty()) Line(indent, "all fields of " + Join(a.TableAllFields));
    Columns(indent, "column", a.ColumnList);
    Columns(indent, "transform", a.TransformColumnList);
    for (int i = 0; i < a.TableList.Count(); ++i) {
      const TTableItem& t = a.TableList.Items(i);
      Line(indent, "table " + std::to_string(i) + ": " + t.TableName + " alias " + t.Alias +
                       (t.IsQuoted ? " quoted" : "") + (t.Derived ? " derived" : "") +
                       (t.DerivedColumns.empty() ? "" : " columns " + Join(t.DerivedColumns)));
      if (t.Derived) Analyser(indent + 1, *t.Derived);
    }
    for (int i = 0; i < a.JoinList.Count(); ++i) {
      const TJoinOnItem& j = a.JoinList.Items(i);
      Line(indent, "join " + std::to_string(i) + ": kind " + std::to_string(j.JoinAction) + " on " +
                       j.JoinExpression + " left " + Join(j.LeftRefTables) + Join(j.LeftRefFields) +
                       " right " + Join(j.RightRefTables) + Join(j.RightRefFields) + " ops " +
                       Join(j.RelOperators) + " andor " + Join(j.AndOr) +
                       (j.OtherConditions ? " other conditions, table " + std::to_string(j.TableIndex) : ""));
    }
    if (!a.WhereStr.empty()) Line(indent, "where " + a.WhereStr);
    for (int i = 0; i < a.WhereOptimizeList.Count(); ++i) {
      const TWhereOptimizeItem& w = a.WhereOptimizeList.Items(i);
      Line(indent, "optimize " + std::to_string(i) + ": " + w.FieldName + " op " +
                       std::to_string(w.RelOperator) + " from " + w.RangeStart + " to " + w.RangeEnd);
    }
    // The two equality lists are paired by position, up to the shorter one.
    for (size_t i = 0; i < a.LeftEqualities.size() && i < a.RightEqualities.size(); ++i)
      Line(indent, "equality " + a.LeftEqualities[i] + " = " + a.RightEqualities[i]);
    const TUserDefinedRange& r = a.UserDefinedRange;
    // A range is printed when it names an index or has range fields.
    if (!r.IndexName.empty() || !r.RangeFields.empty())
      Line(indent, "range " + Join(r.RangeFields) + " from " + Join(r.RangeStartValues) + " to " +
                       Join(r.RangeEndValues) + " index " + r.IndexName);
    Order(indent, "group", a.GroupByList);
    if (a.HavingCol >= 0) Line(indent, "having column " + std::to_string(a.HavingCol));
    Order(indent, "order", a.OrderByList);
    if (!a.IntoTable.empty()) Line(indent, "into " + a.IntoTable);
    for (int i = 0; i < a.UpdateList.Count(); ++i)
      Line(indent, "set " + a.UpdateList.Items(i).ColName + " = " + a.UpdateList.Items(i).ColExpr);
    if (a.UpdateSubquery >= 0) Line(indent, "set from subquery " + std::to_string(a.UpdateSubquery));
    for (int i = 0; i < a.InsertList.Count(); ++i) {
      const TInsertItem& n = a.InsertList.Items(i);
      Line(indent, "insert " + std::to_string(i) + ": " + n.TableName + (n.IsQuoted ? " quoted" : "") +
                       " fields " + Join(n.FieldNames) + " values " + Join(n.ExprList));
    }
    Tables(indent, "create", a.CreateTableList);
    Tables(indent, "alter", a.AlterTableList);
    if (!a.IndexName.empty() || !a.IndexTable.empty() || !a.IndexColumnList.empty())
      Line(indent, "index " + a.IndexName + " on " + a.IndexTable + " " + Join(a.IndexColumnList) +
                       (a.IndexUnique ? " unique" : "") + (a.IndexDescending ? " desc" : ""));
    if (!a.PivotStr.empty()) Line(indent, "pivot " + a.PivotStr);
    if (!a.PivotInList.empty()) Line(indent, "pivot in " + Join(a.PivotInList));
    if (a.PivotInSubquery) Line(indent, "pivot in subquery");
    for (size_t i = 0; i < a.Params.size(); ++i)
      Line(indent, "param " + std::to_string(i) + ": " + a.Params[i].Name +
                       (a.Params[i].Bound ? " bound" : " unbound"));
    if (!a.SubqueryKindList.empty()) Line(indent, "subquery kinds " + Join(a.SubqueryKindList));
    for (size_t i = 0; i < a.SubqueryList.size(); ++i) {
      Line(indent, "subquery " + std::to_string(i) + ":");
      Analyser(indent + 1, *a.SubqueryList[i]);
    }
    if (a.MergeAnalizer) {
      Line(indent, "merge with:");
      Analyser(indent + 1, *a.MergeAnalizer);
    }
    // The low two bits of Operation pick one of the four names, so the index always stays inside
    // this table.
    static const char* const kSetOperations[] = {"union", "union all", "intersect", "except"};
    for (const TSetOperand& operand : a.SetOperands) {
      Line(indent, std::string(kSetOperations[operand.Operation & 3]) + ":");
      Analyser(indent + 1, *operand.Select);
    }
    for (const TWithItem& item : a.WithList) {
      Line(indent, "with " + item.Name + (item.Columns.empty() ? "" : " " + Join(item.Columns)) + ":");
      Analyser(indent + 1, *item.Select);
    }
  }
};

}  // namespace

// Builds the text in one pass; each call starts from an empty Dumper.
std::string DumpStatement(const TSqlAnalizer& analyser) {
  Dumper d;
  d.Analyser(0, analyser);
  return d.out;
}

}  // namespace sqlengine
