#include "lib/query_registry.h"

#include <vector>

#include "lib/session_pool.h"
#include "messages.h"
#include "tableaccess/trv60_binding.h"

namespace sqlengine {
namespace {

struct TRegistry {
  TRegistry() {
    // The engine binding is made first so that it is still there when the
    // registry frees its queries at the library's unloading.
    tableaccess::TRVEngine();
    // So are the engine's default session and its registry of sessions:
    // statics are torn down in the reverse order of their making, and a
    // caller that exits with queries still prepared has this registry free
    // their sessions (tq_SessionFree) while the process ends.  Made after
    // this one, the engine's registry would be gone by then.
    if (tableaccess::EnsureEngineLoaded()) {
      tableaccess::TRVFunctions& f = tableaccess::TRV();
      if (f.tq_SessionCurrent != nullptr) f.tq_SessionCurrent();
      if (f.tq_SessionNew != nullptr && f.tq_SessionFree != nullptr) {
        if (TQ_SESSION made = f.tq_SessionNew(); made != 0) f.tq_SessionFree(made);
      }
    }
  }
  ~TRegistry() {
    // The pool's thread stops first; the sessions of the queries freed below
    // are freed with them, not pooled.
    ShutDownSessionPool();
    FreeAll();
  }

  void FreeAll() {
    while (!queries.empty()) {
      std::unique_ptr<TSQLObj> query = std::move(queries.back());
      queries.pop_back();
      try {
        TQuerySession::TScope scope(query->Session());
        query->Close();
      } catch (...) {
        // Freeing goes on for the rest; the engine's error callback has reported this one.
      }
      query.reset();
    }
  }

  std::vector<std::unique_ptr<TSQLObj>> queries;
  int32_t last_id = 0;
  std::string text;
};

TRegistry& Registry() {
  static TRegistry registry;
  return registry;
}

}  // namespace

int32_t RegisterQuery(std::unique_ptr<TSQLObj> query, int32_t last_id) {
  TRegistry& r = Registry();
  int32_t id = r.last_id;
  int64_t tried = 0;
  do {
    id = id >= last_id || id < 0 ? 1 : id + 1;
    if (++tried > last_id) throw ENimbraError("Too many prepared queries");
  } while (FindPreparedQuery(id) != nullptr);
  r.last_id = id;
  query->SetSQLId(id);
  r.queries.push_back(std::move(query));
  return id;
}

TSQLObj* FindPreparedQuery(int32_t id) {
  if (id < 1) return nullptr;
  for (const auto& q : Registry().queries) {
    if (q->SQLId() == id) return q.get();
  }
  return nullptr;
}

std::string UnregisterQuery(int32_t id) {
  TRegistry& r = Registry();
  for (auto it = r.queries.begin(); it != r.queries.end(); ++it) {
    if ((*it)->SQLId() != id) continue;
    std::unique_ptr<TSQLObj> query = std::move(*it);
    r.queries.erase(it);
    std::string failure;
    {
      TQuerySession::TScope scope(query->Session());
      try {
        query->Params().Clear();
        query->Close();
      } catch (const std::exception& e) {
        failure = e.what();
      } catch (...) {
        failure = "sql_UnPrepareSQL";
      }
    }
    query.reset();
    return failure;
  }
  return {};
}

void ReleaseKeptTablesOfAllQueries() {
  for (const auto& q : Registry().queries) {
    try {
      q->Session().ReleaseKeptTables();
    } catch (...) {
      // The rest are closed all the same; the session recorded the engine's error.
    }
  }
}

size_t PreparedQueryCount() { return Registry().queries.size(); }

void FreePreparedQueries() { Registry().FreeAll(); }

const char* ReturnText(std::string text) {
  std::string& kept = Registry().text;
  kept = std::move(text);
  return kept.empty() ? nullptr : kept.c_str();
}

}  // namespace sqlengine
