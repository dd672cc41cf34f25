#include "lib/query_session.h"

#include "tableaccess/trv60_binding.h"

namespace sqlengine {

TQuerySession::~TQuerySession() = default;

tableaccess::TEngineSession& TQuerySession::Engine() {
  if (!engine_) {
    engine_ = std::make_unique<tableaccess::TEngineSession>();
    engine_->Engine().SetErrorFunc(&TQuerySession::RecordError, this);
    engine_->Engine().ErrorLevel(1);
  }
  return *engine_;
}

void TQuerySession::RecordError(const TQ_ERROR* error) {
  if (error == nullptr || error->user_data == nullptr) return;
  TQuerySession* session = static_cast<TQuerySession*>(error->user_data);
  ++session->errors_.Count;
  session->errors_.Last = error->message;
  if (error->detail[0] != '\0') session->errors_.Last += std::string(": ") + error->detail;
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
