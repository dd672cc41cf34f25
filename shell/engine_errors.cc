#include "shell/engine_errors.h"

#include <algorithm>
#include <set>

#include "shell/prompt_service.h"
#include "tableaccess/engine_backend.h"
#include "tableaccess/trv60_binding.h"

namespace shell {
namespace {

TEngineErrorRecord g_last;
uint64_t g_count = 0;
bool g_handler_installed = false;
int g_watches_installed = 0;
int g_quiet_installed = 0;
// The out-of-date index files already told to the user.
std::set<std::string> g_stale_reported;
constexpr int32_t kIndexStale = 605;
// Out-of-date index reports held back by TStaleIndexReportsHeld.
int g_stale_holds = 0;
std::vector<std::string> g_stale_held;

void Record(const TQ_ERROR* error) {
  if (error == nullptr) return;
  g_last.number = error->number;
  g_last.message = error->message;
  g_last.detail = error->detail;
  ++g_count;
}

void SilentCallback(const TQ_ERROR* error) { Record(error); }

// The callback that holds when a quiet scope or a probe ends.
void RestoreCallback(tableaccess::TLocalEngineBackend& engine) {
  if (g_quiet_installed > 0) engine.SetErrorFunc(SilentCallback, nullptr);
  else if (g_handler_installed) engine.SetErrorFunc(EngineErrorCallback, &g_last);
  else if (g_watches_installed > 0) engine.SetErrorFunc(SilentCallback, nullptr);
  else engine.SetErrorFunc(nullptr, nullptr);
}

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
  if (error == nullptr) return;
  // A table component puts its environment's callback back as it works: a
  // quiet scope is honoured here too.
  if (g_quiet_installed > 0) {
    Record(error);
    return;
  }
  if (error->number == kIndexStale && g_stale_holds > 0) {
    Record(error);
    if (std::find(g_stale_held.begin(), g_stale_held.end(), error->detail) == g_stale_held.end())
      g_stale_held.push_back(error->detail);
    g_stale_reported.insert(error->detail);
    return;
  }
  if (error->number == kIndexStale) {
    // Every move through an out-of-date index reports it again: the user
    // hears of each file once, with what to do.
    if (!g_stale_reported.insert(error->detail).second) return;
    Record(error);
    MessageDlg(StaleIndexText(error->detail), mtWarning, mbOK);
    return;
  }
  Record(error);
  ShowEngineErrorBox(std::to_string(error->number), error->message, error->detail);
}

std::string StaleIndexText(const std::string& file) {
  return "The index file " + file +
         " is out of date: a program stopped in the middle of a change.\n\nRebuild the index with REINDEX.";
}

bool MarkStaleIndexReported(const std::string& file) { return g_stale_reported.insert(file).second; }

void ForgetStaleIndexReports() { g_stale_reported.clear(); }

TStaleIndexReportsHeld::TStaleIndexReportsHeld() {
  if (g_stale_holds++ == 0) g_stale_held.clear();
}

TStaleIndexReportsHeld::~TStaleIndexReportsHeld() {
  if (--g_stale_holds > 0) return;
  // Held and never told: told when next met.
  for (const std::string& file : g_stale_held) g_stale_reported.erase(file);
  g_stale_held.clear();
}

std::vector<std::string> TStaleIndexReportsHeld::Take() {
  std::vector<std::string> files;
  files.swap(g_stale_held);
  return files;
}

TEngineErrorWatch::TEngineErrorWatch(bool quiet) : start_count_(g_count) {
  if (quiet) {
    // Held like a quiet scope: neither the program's handler nor a table
    // component's callback shows anything until the watch ends.
    if (!tableaccess::EnsureEngineLoaded()) return;
    ++g_quiet_installed;
    tableaccess::LocalEngine().SetErrorFunc(SilentCallback, nullptr);
    old_level_ = tableaccess::LocalEngine().ErrorLevel(1);
    hushed_ = true;
    return;
  }
  if (g_handler_installed || g_watches_installed > 0 || g_quiet_installed > 0 || !tableaccess::EnsureEngineLoaded()) return;
  tableaccess::LocalEngine().SetErrorFunc(SilentCallback, nullptr);
  old_level_ = tableaccess::LocalEngine().ErrorLevel(1);
  installed_ = true;
  ++g_watches_installed;
}

TEngineErrorWatch::~TEngineErrorWatch() {
  if (hushed_) {
    --g_quiet_installed;
    RestoreCallback(tableaccess::LocalEngine());
    tableaccess::LocalEngine().ErrorLevel(old_level_);
    return;
  }
  if (!installed_) return;
  --g_watches_installed;
  RestoreCallback(tableaccess::LocalEngine());
  tableaccess::LocalEngine().ErrorLevel(old_level_);
}

TQuietEngineErrors::TQuietEngineErrors() : start_count_(g_count) {
  if (!tableaccess::EnsureEngineLoaded()) return;
  ++g_quiet_installed;
  tableaccess::LocalEngine().SetErrorFunc(SilentCallback, nullptr);
  old_level_ = tableaccess::LocalEngine().ErrorLevel(1);
  installed_ = true;
}

TQuietEngineErrors::~TQuietEngineErrors() {
  if (!installed_) return;
  --g_quiet_installed;
  RestoreCallback(tableaccess::LocalEngine());
  tableaccess::LocalEngine().ErrorLevel(old_level_);
}

std::string TQuietEngineErrors::Text() const {
  if (!Failed()) return std::string();
  return g_last.detail.empty() ? g_last.message : g_last.message + " (" + g_last.detail + ")";
}

int32_t ProbeTableOpen(const std::string& path, int16_t driver, std::string* text) {
  if (!tableaccess::EnsureEngineLoaded()) return -1;
  tableaccess::TLocalEngineBackend& engine = tableaccess::LocalEngine();
  // A silent callback for the probe; the program's handler comes back after.
  engine.SetErrorFunc(SilentCallback, nullptr);
  const int16_t old_level = engine.ErrorLevel(1);
  const uint64_t before = g_count;
  std::string alias = "TBXPROBE";
  for (int n = 1; engine.WorkArea(alias.c_str()) != 0; ++n) alias = "TBXPRB" + std::to_string(n);
  const int16_t area = engine.UseEx(path.c_str(), alias.c_str(), 1, driver, 1);
  if (area > 0) {
    engine.Select(area);
    engine.Close();
  }
  const int32_t result = area > 0 ? 0 : g_count != before ? g_last.number : -1;
  if (text != nullptr) {
    text->clear();
    if (result > 0) {
      *text = g_last.message;
      if (!g_last.detail.empty() && g_last.detail != g_last.message) {
        *text = text->empty() ? g_last.detail : *text + " (" + g_last.detail + ")";
      }
    }
  }
  // A probe's failure is an answer, not an error of the operation around it.
  g_count = before;
  engine.ErrorLevel(old_level);
  RestoreCallback(engine);
  return result;
}

std::string TEngineErrorWatch::Text() const {
  if (!Failed()) return std::string();
  return g_last.detail.empty() ? g_last.message : g_last.message + " (" + g_last.detail + ")";
}

std::string TEngineErrorWatch::Message() const { return Failed() ? g_last.message : std::string(); }

}  // namespace shell
