// Parsing a 1 KB SELECT with joins, grouping and ordering into the statement
// model.  Target: at most 50 microseconds per statement.
#include <benchmark/benchmark.h>

#include <string>

#include "sql_parser.h"

namespace {

// Returns a function-local static string that is built on the first call and kept for the whole
// run, so building the statement text is never part of the timed loop.
const std::string& Statement() {
  static const std::string sql =
      "SELECT c.cust_no, c.company_name AS company, c.city, c.state, SUM(o.amount_paid) AS paid, "
      "COUNT(*), AVG(o.items_total) AS average_total, MAX(o.sale_date) AS last_sale, "
      "MIN(o.sale_date) AS first_sale, UPPER(c.contact_last) AS contact, "
      "SUBSTRING(c.phone FROM 1 FOR 3) AS area, TRIM(BOTH ' ' FROM c.addr1) AS street "
      "FROM customer c INNER JOIN orders o ON c.cust_no = o.cust_no "
      "LEFT OUTER JOIN employee e ON o.emp_no = e.emp_no AND o.dept_no >= e.dept_no "
      "LEFT JOIN items i ON o.order_no = i.order_no "
      "WHERE o.sale_date >= #01/01/1999# AND o.sale_date <= #12/31/2001# "
      "AND c.state IN ('CA', 'NY', 'TX', 'FL', 'WA') "
      "AND (o.amount_paid > 1000 OR o.items_total BETWEEN 500 AND 5000) "
      "AND c.company_name LIKE 'A%' AND NOT o.ship_via = 'UPS' AND e.last_name IS NOT NULL "
      "AND o.terms <> 'COD' AND i.qty * i.price > 100 "
      "GROUP BY c.cust_no, c.company_name, c.city, c.state, c.contact_last, c.phone, c.addr1 "
      "HAVING SUM(o.amount_paid) > 10000 "
      "ORDER BY 5 DESC, c.company_name, c.city ASC, c.state DESC";
  return sql;
}

void BM_ParseSelect(benchmark::State& state) {
  const std::string& sql = Statement();
  for (auto _ : state) {
    // A new TSqlAnalizer on every iteration, so each parse starts from an empty statement model,
    // and its construction and destruction are timed together with the parse.
    sqlengine::TSqlAnalizer root;
    bool ok = sqlengine::ParseSql(sql, root);
    benchmark::DoNotOptimize(ok);
    // A parse failure marks the run as an error, so a statement that no longer parses is not
    // reported as a valid time.
    if (!ok) state.SkipWithError("the statement did not parse");
  }
  // The byte rate is the statement length times the iterations. The casts keep the product in 64
  // bits; for example, 1,000 bytes over 20,000 iterations gives 20,000,000 bytes.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(sql.size()));
  state.counters["bytes"] = static_cast<double>(sql.size());
}
BENCHMARK(BM_ParseSelect)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
