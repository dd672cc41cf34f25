// Derived tables: FROM (SELECT ...) [AS] alias [(columns)], anywhere a table
// may stand in FROM (alone, in a list, on either side of any JOIN).
//
// A derived table's SELECT (a compound SELECT, a join or an aggregate
// included) runs once, before the statement's tables are bound, into a
// result of its own; a query dataset over that result becomes the table the
// statement reads, as a WITH name's rows do.  Its columns take the names
// written after the alias, else the names its result gives them (a field's
// own name, A.ID as ID).  The datasets go with the statement.
#include <algorithm>
#include <memory>
#include <string>

#include "exec/nimbra.h"
#include "exec/sql_executor.h"
#include "messages.h"
#include "rtl/strings.h"

namespace sqlengine {

void TSqlExecutor::BindDerivedTables() {
  TxDataSets& sets = query_.DataSets();
  auto used = [&](const std::string& name) {
    if (sets.IndexOfAlias(name) >= 0) return true;
    for (int i = 0; i < sets.Count(); ++i) {
      db::TDataSet* ds = sets.Items(i).DataSet();
      if (ds != nullptr && rtl::SameText(ds->Name(), name)) return true;
    }
    for (int i = 0; i < analizer_.TableList.Count(); ++i) {
      if (rtl::SameText(rtl::Trim(analizer_.TableList.Items(i).Alias), name)) return true;
    }
    return false;
  };
  for (int i = 0; i < analizer_.TableList.Count(); ++i) {
    TTableItem& item = analizer_.TableList.Items(i);
    if (!item.Derived) continue;
    bool bound = false;
    for (const TTableItem* done : derived_bound_) bound = bound || done == &item;
    if (bound) continue;
    derived_bound_.push_back(&item);
    // The SELECT sees the statement's WITH names; a name of the statement's
    // other tables inside it is refused as a reference to the outer statement.
    TSqlExecutor sub(query_, *item.Derived, this);
    ExecuteNested(sub);
    input_plans_.emplace_back("derived table " + rtl::Trim(item.Alias), sub.PlanText());
    sub.ApplyLimit();
    std::unique_ptr<TResultSet> rows = sub.TakeResultSet();
    if (rows == nullptr) {
      if (query_.InMemResultSet()) {
        rows = std::make_unique<TMemResultSet>();
      } else {
        rows = std::make_unique<TFileResultSet>(static_cast<uint64_t>(std::max(query_.MapFileSize(), 4096)));
      }
    }
    // The dataset's name: Nimbra1, Nimbra2, ... (the alias of a derived
    // table written without one).
    int n = 1;
    while (used("Nimbra" + std::to_string(n))) ++n;
    const std::string name = "Nimbra" + std::to_string(n);
    std::string alias = rtl::Trim(item.Alias);
    if (alias.empty()) alias = name;
    const int count = rows->Fields().Count();
    if (!item.DerivedColumns.empty() && static_cast<int>(item.DerivedColumns.size()) != count) {
      throw ENimbraError(kMsgDerivedColumnCount,
                         {alias, static_cast<long long>(item.DerivedColumns.size()), static_cast<long long>(count)});
    }
    for (int k = 0; k < count && !item.DerivedColumns.empty(); ++k) {
      TzvField* f = rows->Fields().Items(k);
      f->SetFieldName(item.DerivedColumns[static_cast<size_t>(k)]);
      f->SetColumnName(item.DerivedColumns[static_cast<size_t>(k)]);
    }
    auto table = std::make_unique<TNimbra>();
    table->SetName(name);
    table->SetInMemResultSet(query_.InMemResultSet());
    table->SetMapFileSize(query_.MapFileSize());
    table->SetResultSet(std::move(rows));
    table->SetReadRowsInPlace(true);
    std::string unique = "~" + alias;
    for (int k = 1; sets.IndexOfAlias(unique) >= 0; ++k) unique = "~" + alias + std::to_string(k);
    TNimbra* raw = table.release();
    sets.Add(raw, unique, true);
    raw->Open();
    item.Alias = alias;
    item.TableName = unique;
  }
}

}  // namespace sqlengine
