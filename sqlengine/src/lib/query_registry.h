// The registry of prepared queries: every query the library prepared, under
// its SQL id, in the order of preparation; and the text the last export
// returned (valid until the next call into the library).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "lib/query_object.h"

namespace sqlengine {

// Registers `query` under the next SQL id: one more than the last one given,
// back to 1 after `last_id`, skipping ids still in use.  Returns the id.
int32_t RegisterQuery(std::unique_ptr<TSQLObj> query, int32_t last_id);
// The query registered under `id`; nullptr for ids below 1 and unknown ids.
TSQLObj* FindPreparedQuery(int32_t id);
// Clears the query's parameters, closes it, removes it from the registry and
// frees it.  Returns the text of a failure while closing (the query is freed
// all the same), empty when none.
std::string UnregisterQuery(int32_t id);
// Closes the tables every registered query's session keeps open (before a
// statement changes a table's files).  Leaves some session current: the
// caller selects its own again.
void ReleaseKeptTablesOfAllQueries();
// The number of registered queries.
size_t PreparedQueryCount();
// Closes and frees every registered query (the library's unloading).
void FreePreparedQueries();

// Keeps `text` as the library's returned text and returns it (nullptr for an
// empty text).
const char* ReturnText(std::string text);

}  // namespace sqlengine
