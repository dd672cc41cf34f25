#include "exec/op_crosstab.h"

#include "exec/sql_executor.h"

namespace sqlengine {

std::string TCrosstabOp::Describe() const {
  return "crosstab of " + std::to_string(exec_.row_headings_) + " row headings by pivot value";
}

void TCrosstabOp::Step() {
  // Cells come grouped by heading, then pivot value.
  TOrderByList cells;
  for (int c = 0; c <= exec_.pivot_column_; ++c) cells.Add().ColIndex = c;
  exec_.SortResult(cells);
  exec_.SortResult(exec_.analizer_.OrderByList);
  exec_.BuildCrosstab();
}

}  // namespace sqlengine
