/*
 * Creates a local engine session, loading the engine first and raising EZorvanError when it will
 * not load or returns a zero handle; the destructor frees the session only while the engine stays
 * loaded.
 */
#include "tableaccess/engine_session.h"

#include "tableaccess/trv60_binding.h"

namespace tableaccess {

TQ_SESSION TEngineSession::Create() {
  if (!EnsureEngineLoaded()) throw EZorvanError(std::string("Unable to load required Zorvan DLL: ") + kEngineLibraryName);
  TQ_SESSION handle = Bound(TRV().tq_SessionNew, "tq_SessionNew")();
  if (handle == 0) throw EZorvanError("Unable to create an engine session");
  return handle;
}

TEngineSession::TEngineSession() : backend_(Create()) {
  backend_.SetStringType(1);  // as the binding sets it in the default session
}

TEngineSession::~TEngineSession() {
  if (EngineLoaded() && TRV().tq_SessionFree != nullptr) TRV().tq_SessionFree(backend_.Session());
}

}  // namespace tableaccess
