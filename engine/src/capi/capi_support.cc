/*
 * Turns engine failures into the session's error record and callback, hands texts back to C
 * callers, and resolves table file names. ReportCurrentException sorts the exception in flight
 * into a code and ReportError records it, calling the callback only when the level is above zero.
 * ReturnText keeps returned strings alive in a ring of slots in the current session.
 */
#include "capi/capi_support.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace trv::capi {

namespace fs = std::filesystem;

void ReportError(int code, const std::string& message, const std::string& detail) {
  ErrorState& s = Errors();
  s.record.number = code;
  // The "%s" form cuts messages longer than the fixed buffer and still ends them with a NUL.
  std::snprintf(s.record.message, sizeof s.record.message, "%s", message.c_str());
  std::snprintf(s.record.detail, sizeof s.record.detail, "%s", detail.c_str());
  s.record.user_data = s.user_data;
  s.last_call_failed = true;
  if (s.level > 0 && s.callback) {
    try {
      s.callback(&s.record);
    } catch (...) {
      // An exception must not cross the C interface; the error stays recorded for the next error query.
    }
  }
}

void ReportStaleIndexes(storage::WorkArea& area) {
  for (const auto& name : area.orders().StaleOrders())
    ReportError(kErrIndexStale,
                "Index is out of date: a program stopped in the middle of a change; rebuild it (reindex)", name);
}

// Call only inside a catch handler: the bare throw rethrows the active exception, and with none in
// flight the program terminates.
void ReportCurrentException() {
  try {
    throw;
  } catch (const EngineError& e) {
    ReportError(e.code(), e.what(), e.detail());
  } catch (const std::bad_alloc&) {
    ReportError(kErrOutOfMemory, "Out of memory", "");
  } catch (const std::exception& e) {
    ReportError(kErrInternal, "Internal error", e.what());
  } catch (...) {
    ReportError(kErrInternal, "Internal error", "");
  }
}

const char* ReturnText(std::string text) {
  EngineSession& session = CurrentSession();
  // next_text only counts up, so a returned pointer stays valid until texts.size() more texts are
  // returned in this session.
  std::string& slot = session.texts[session.next_text++ % session.texts.size()];
  slot = std::move(text);
  return slot.c_str();
}

fs::path TablePath(std::string_view name) {
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
  if (name.empty()) throw EngineError(kErrBadArgument, "Missing file name");
  fs::path p(name);
  std::error_code ec;
  if (!p.has_extension()) {
    // Checked before adding ".dbf", so an existing extensionless file wins over a same-named .dbf.
    if (fs::is_regular_file(p, ec)) return p;  // a table file named without an extension
    p += ".dbf";
  }
  if (fs::exists(p, ec)) return p;
  // Names written on systems that ignore case.
  fs::path dir = p.parent_path();
  std::string want = p.filename().string();
  for (auto& c : want) c = char(std::tolower((unsigned char)c));
  // With ec set on failure, an unreadable directory yields no entries and p comes back unchanged.
  for (const auto& entry : fs::directory_iterator(dir.empty() ? fs::path(".") : dir, ec)) {
    std::string have = entry.path().filename().string();
    for (auto& c : have) c = char(std::tolower((unsigned char)c));
    if (have == want) return dir.empty() ? entry.path().filename() : entry.path();
  }
  return p;
}

void NotSupported(const char* function) {
  throw EngineError(kErrNotSupported, std::string(function) + " is not supported by this engine", function);
}

}  // namespace trv::capi
