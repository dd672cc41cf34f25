// The sessions of freed queries, with the tables they keep open, for the next
// query over the same data folder and settings to take up: a stream of
// statements, each prepared, run and freed by its caller, then opens each
// table once.
//
// A table kept open holds its shared open, which refuses another program's
// exclusive open of it.  So tables stay open only while statements follow
// each other: the pool's own thread frees a pooled session left unused for
// `kIdleRelease`, and closes the kept tables of a live query's session left
// unused as long (taking the session's lock, which every call into the query
// holds), whether or not the caller calls the library again.  Changes of a table's files (DROP, ALTER, PACK, ZAP, index
// creation or removal) free every pooled session first (ReleasePooledTables).
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "lib/query_session.h"

namespace sqlengine {

// How long a pooled session and its tables stay open unused.
inline constexpr std::chrono::milliseconds kIdleRelease{250};

// Hands a freed query's session (its kept tables with it) to the pool under
// `key` (the data folder and the query's settings).
void PoolSession(const std::string& key, std::unique_ptr<TQuerySession> session);
// A pooled session of `key`, or nullptr when there is none.
std::unique_ptr<TQuerySession> TakePooledSession(const std::string& key);
// Frees every pooled session (closing its tables).
void ReleasePooledTables();
// Frees every pooled session and stops the pool's thread (the library's unloading).
void ShutDownSessionPool();

// Every query session, pooled or not, is known to the pool's thread from its
// making to its freeing.
void RegisterLiveSession(TQuerySession* session);
void UnregisterLiveSession(TQuerySession* session);
// A session began to keep tables: the pool's thread looks at it.
void WakeSessionPool();

}  // namespace sqlengine
