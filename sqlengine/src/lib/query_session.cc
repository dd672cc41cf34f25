#include "lib/query_session.h"

namespace sqlengine {

TQuerySession::~TQuerySession() = default;

TQuerySession::TScope::TScope(TQuerySession& session) : session_(session) {
  ++session_.depth_;
  entered_ = true;
}

TQuerySession::TScope::~TScope() {
  if (entered_) --session_.depth_;
}

}  // namespace sqlengine
