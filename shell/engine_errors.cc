#include "shell/engine_errors.h"

#include "shell/prompt_service.h"
#include "tableaccess/engine_backend.h"
#include "tableaccess/trv60_binding.h"

namespace shell {
namespace {

TEngineErrorRecord g_last;
uint64_t g_count = 0;
bool g_handler_installed = false;
int g_watches_installed = 0;

void Record(const TQ_ERROR* error) {
  if (error == nullptr) return;
  g_last.number = error->number;
  g_last.message = error->message;
  g_last.detail = error->detail;
  ++g_count;
}

void SilentCallback(const TQ_ERROR* error) { Record(error); }

}  // namespace

const TEngineErrorRecord& LastEngineError() { return g_last; }

uint64_t EngineErrorCount() { return g_count; }

void InstallEngineErrorHandler(tableaccess::TZorvanEnv& env) {
  g_last = TEngineErrorRecord();
  env.SetErrorLevel(1);
  env.SetErrorFunc(EngineErrorCallback, &g_last);
  g_handler_installed = true;
}

void EngineErrorCallback(const TQ_ERROR* error) {
  Record(error);
  if (error != nullptr) ShowEngineErrorBox(std::to_string(error->number), error->message, error->detail);
}

TEngineErrorWatch::TEngineErrorWatch() : start_count_(g_count) {
  if (g_handler_installed || g_watches_installed > 0 || !tableaccess::EnsureEngineLoaded()) return;
  tableaccess::LocalEngine().SetErrorFunc(SilentCallback, nullptr);
  old_level_ = tableaccess::LocalEngine().ErrorLevel(1);
  installed_ = true;
  ++g_watches_installed;
}

TEngineErrorWatch::~TEngineErrorWatch() {
  if (!installed_) return;
  --g_watches_installed;
  tableaccess::LocalEngine().SetErrorFunc(nullptr, nullptr);
  tableaccess::LocalEngine().ErrorLevel(old_level_);
}

std::string TEngineErrorWatch::Text() const {
  if (!Failed()) return std::string();
  return g_last.detail.empty() ? g_last.message : g_last.message + " (" + g_last.detail + ")";
}

}  // namespace shell
