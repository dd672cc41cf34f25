/*
 * TScope counts nested entries into a session: constructing one raises the session's depth and
 * destroying it lowers it again.
 */
#include "lib/engine_session.h"

namespace sqlengine {

TEngineSession::~TEngineSession() = default;

TEngineSession::TScope::TScope(TEngineSession& session) : session_(session) {
  ++session_.depth_;
  entered_ = true;
}

TEngineSession::TScope::~TScope() {
  if (entered_) --session_.depth_;
}

}  // namespace sqlengine
