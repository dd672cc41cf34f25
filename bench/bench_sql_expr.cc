// The SQL engine's expression language: a compiled WHERE condition of five
// comparisons (integer, float, text, integer, float fields against constants)
// evaluated over 1,000,000 rows held in memory, as the executor's row scan
// reads it.  Target on an 8-core machine: <= 0.2 s for the whole scan.
// Links sqlengine_core.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "expr_fields.h"
#include "expr_parser.h"

namespace {

using namespace sqlengine;

constexpr int kRows = 1000000;

struct Row {
  int32_t qty;
  double price;
  std::string city;
  int32_t status;
  double discount;
};

struct Table {
  std::vector<Row> rows;
  size_t current = 0;
};

Table& BenchTable() {
  static Table table = [] {
    Table t;
    t.rows.reserve(kRows);
    for (int i = 0; i < kRows; ++i) {
      t.rows.push_back({i % 1000, i * 0.25, "City " + std::to_string(i % 50), i % 7, (i % 20) / 100.0});
    }
    return t;
  }();
  return table;
}

// One column of the table as the expression nodes read it.
template <typename Read>
class Column final : public TExprField {
 public:
  Column(TExprType type, Read read) : type_(type), read_(read) {}
  TExprType ExprType() const override { return type_; }
  bool IsNull() const override { return false; }
  std::string_view ReadString(std::string&) const override { return Row().city; }
  double AsFloat() const override { return read_(Row()); }
  int32_t AsInteger() const override { return static_cast<int32_t>(read_(Row())); }
  bool AsBoolean() const override { return false; }

 private:
  static const ::Row& Row() { return BenchTable().rows[BenchTable().current]; }
  TExprType type_;
  Read read_;
};

template <typename Read>
Column<Read>* MakeColumn(TExprType type, Read read) {
  return new Column<Read>(type, read);
}

void BM_CompiledWhereOverOneMillionRows(benchmark::State& state) {
  Table& table = BenchTable();
  static TExprField* qty = MakeColumn(ttInteger, [](const Row& r) { return static_cast<double>(r.qty); });
  static TExprField* price = MakeColumn(ttFloat, [](const Row& r) { return r.price; });
  static TExprField* city = MakeColumn(ttString, [](const Row&) { return 0.0; });
  static TExprField* status = MakeColumn(ttInteger, [](const Row& r) { return static_cast<double>(r.status); });
  static TExprField* discount = MakeColumn(ttFloat, [](const Row& r) { return r.discount; });
  bool size_probe = false;
  TIdentifierHook hook = [&](const std::string& q, const std::string& n, TParamListPtr&) -> TExprPtr {
    TExprField* field = n == "QTY" ? qty : n == "PRICE" ? price : n == "CITY" ? city : n == "STATUS" ? status
                                                                                                  : discount;
    return std::make_unique<TFieldExpr>(field, nullptr, &size_probe, q, n);
  };
  // Every comparison holds for most rows, so that all five are evaluated.
  TExprPtr where = CompileExpression(
      "ORDERS.QTY >= 1 AND ORDERS.PRICE < 250000.5 AND ORDERS.CITY <> 'Nowhere' AND ORDERS.STATUS <> 9 "
      "AND ORDERS.DISCOUNT >= 0",
      hook);
  int64_t matches = 0;
  for (auto _ : state) {
    matches = 0;
    for (table.current = 0; table.current < table.rows.size(); ++table.current) matches += where->AsBoolean();
    benchmark::DoNotOptimize(matches);
  }
  state.counters["matches"] = static_cast<double>(matches);
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_CompiledWhereOverOneMillionRows)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
