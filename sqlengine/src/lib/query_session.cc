#include "lib/query_session.h"

#include "tableaccess/trv60_binding.h"

namespace sqlengine {

TQuerySession::~TQuerySession() = default;

tableaccess::TEngineSession& TQuerySession::Engine() {
  if (!engine_) engine_ = std::make_unique<tableaccess::TEngineSession>();
  return *engine_;
}

TQuerySession::TScope::TScope(TQuerySession& session) : session_(session) {
  if (!tableaccess::EnsureEngineLoaded()) return;
  tableaccess::TRVFunctions& f = tableaccess::TRV();
  if (f.tq_SessionCurrent == nullptr || f.tq_SessionSelect == nullptr) return;
  previous_ = f.tq_SessionCurrent();
  selected_ = f.tq_SessionSelect(session_.Engine().Handle()) != 0;
}

TQuerySession::TScope::~TScope() {
  if (!selected_) return;
  tableaccess::TRVFunctions& f = tableaccess::TRV();
  if (f.tq_SessionSelect != nullptr) f.tq_SessionSelect(previous_);
}

}  // namespace sqlengine
