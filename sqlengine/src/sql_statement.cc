#include "sql_statement.h"

namespace sqlengine {

// A select column owns the analysers of the subqueries in its expression, and
// an analyser owns its columns: the column is made and destroyed here, where
// the analyser it owns is a complete type.
TColumnItem::TColumnItem(TColumnList* owner) : Owner(owner) {}
TColumnItem::~TColumnItem() = default;

}  // namespace sqlengine
