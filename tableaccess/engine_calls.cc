/*
 * Wraps a backend with checks and cached table state. Operations that return nothing are followed
 * by Check, which raises EZorvanError when the backend's LastCallError is not empty, turning
 * silent failures into exceptions. Moves, order changes, locks, appends and queries also update
 * state_: the current record number, the logical position and whether it is known, the current
 * order, the visible count and the lock-list staleness flag. Server connections are first
 * positioned on state_.current_recno for record-bound reads. On creation they receive the database
 * and the bare file name instead of the path and alias.
 */
#include "tableaccess/engine_calls.h"

#include <filesystem>

#include "tableaccess/trv60_binding.h"

namespace tableaccess {

void TEngineCalls::Check() {
  // Must run right after the backend call it checks, since the message belongs to the last call
  // made.
  std::string error = Backend().LastCallError();
  if (!error.empty()) throw EZorvanError(error);
}

void TEngineCalls::PutRecord(const char* record) {
  Backend().PutRecord(record);
  Check();
}

void TEngineCalls::Replace(const char* field, int16_t type_code, const void* data) {
  Backend().Replace(field, type_code, data);
  Check();
}

int16_t TEngineCalls::ReplaceEval(const char* field, const char* expression) {
  const int16_t outcome = Backend().ReplaceEval(field, expression);
  // -1 is a failure: Check raises the engine's message when there is one, and the generic text
  // covers a backend that gives none; 0, 1 and -2 are returned unchanged.
  if (outcome == -1) {
    Check();
    throw EZorvanError("Engine error");
  }
  return outcome;
}

int32_t TEngineCalls::PutBlob(const char* field, const void* data, int32_t length) {
  int32_t written = Backend().PutBlob(field, data, length);
  Check();
  return written;
}

void TEngineCalls::Commit() {
  Backend().Commit();
  Check();
}

void TEngineCalls::Delete() {
  Backend().Delete();
  Check();
}

void TEngineCalls::Recall() {
  Backend().Recall();
  Check();
}

void TEngineCalls::Pack() {
  Backend().Pack();
  Check();
}

void TEngineCalls::Zap() {
  Backend().Zap();
  Check();
}

void TEngineCalls::Reindex() {
  Backend().Reindex();
  Check();
}

void TEngineCalls::CloseIndexes() {
  Backend().CloseIndexes();
  Check();
}

void TEngineCalls::CreateField(const char* name, const char* type, int16_t width, int16_t decimals) {
  Backend().CreateField(name, type, width, decimals);
  Check();
}

void TEngineCalls::CreateFieldFlags(const char* name, const char* type, int16_t width, int16_t decimals,
                                    int16_t flags) {
  // A false answer means the backend cannot serve the call, and it is raised with its own message
  // before Check looks for an engine failure.
  if (!Backend().CreateFieldFlags(name, type, width, decimals, flags))
    throw EZorvanError("This connection cannot create a later FoxPro table");
  Check();
}

void TEngineCalls::Close() {
  Backend().Close();
  Check();
}

void TEngineCalls::Go(int32_t recno) {
  int32_t position = Backend().Go(recno);
  state_.current_recno = recno;
  if (Server()) {
    // The server reports the logical position with every move.
    state_.logical_position = position;
    state_.logical_position_known = true;
  } else if (!index_active_ || !index_active_()) {
    state_.logical_position = recno;
    state_.logical_position_known = true;
  } else {
    state_.logical_position_known = false;
  }
}

void TEngineCalls::GoTop() {
  Backend().GoTop();
  // The top of an order, or of a table with deleted or filtered records, is
  // not record 1: ask the engine where it stands.
  state_.current_recno = Backend().RecNo();
}

bool TEngineCalls::Calculate(const char* expression, int16_t scope, int32_t scope_value, const char* for_condition,
                             const char* while_condition, TQ_GAUGE_FUNC gauge, void* user_data,
                             TQ_CALC_RESULT& result, std::string& error) {
  // The current record is taken from result.stopped_at even when the call fails.
  const bool ok = Backend().Calculate(expression, scope, scope_value, for_condition, while_condition, gauge, user_data,
                                      result, error);
  // The walk moved the engine: to the record it stopped on, or to the end (0).
  state_.current_recno = result.stopped_at;
  // The logical position is dropped on every outcome because the walk moved the engine.
  state_.logical_position_known = false;
  return ok;
}

int32_t TEngineCalls::RecNo() {
  state_.current_recno = Backend().RecNo();
  return state_.current_recno;
}

void TEngineCalls::AppendBlank() {
  Backend().AppendBlank();
  Check();
  // Check runs first, so a failed append raises before the cached record number and count are
  // updated; both are then read back from the engine.
  state_.current_recno = Backend().RecNo();
  state_.visible_count = Backend().RecCount();
}

int16_t TEngineCalls::Index(const char* file, const char* key, int16_t option, int16_t descending,
                            const char* condition) {
  // The order is cached before Check, so it is recorded even when Check then raises.
  state_.current_order = Backend().Index(file, key, option, descending, condition);
  Check();
  return state_.current_order;
}

int16_t TEngineCalls::IndexTag(const char* file, const char* tag, const char* key, int16_t option,
                               int16_t descending, const char* condition) {
  state_.current_order = Backend().IndexTag(file, tag, key, option, descending, condition);
  Check();
  return state_.current_order;
}

int16_t TEngineCalls::IndexOpen(const char* file) {
  state_.current_order = Backend().IndexOpen(file);
  return state_.current_order;
}

int16_t TEngineCalls::IndexOrd() {
  state_.current_order = Backend().IndexOrd();
  return state_.current_order;
}

int16_t TEngineCalls::SetOrder(int16_t order) {
  int16_t result = Backend().SetOrder(order);
  // Caches the requested order, not the engine's answer.
  state_.current_order = order;
  return result;
}

void TEngineCalls::IndexClose() {
  Backend().IndexClose();
  // Cleared before Check, so the cache shows no order even when the close reports a failure.
  state_.current_order = 0;
  Check();
}

std::string TEngineCalls::IndexCondition() {
  state_.last_index_condition = Backend().IndexCondition();
  return state_.last_index_condition;
}

int16_t TEngineCalls::Rlock(int32_t recno) {
  int16_t result = Truth(Backend().Rlock(recno));
  // Any lock or unlock marks the cached lock list stale, so it is read again when needed.
  state_.lock_list_stale = true;
  return result;
}

void TEngineCalls::Unlock(int32_t recno) {
  Backend().Unlock(recno);
  state_.lock_list_stale = true;
}

int32_t TEngineCalls::Query(const std::string& condition) {
  // An empty condition is passed as null; the visible count comes from QueryRecCount only when
  // QueryTest accepts the condition, otherwise from RecCount.
  const char* text = condition.empty() ? nullptr : condition.c_str();
  int32_t matches = Backend().Query(text);
  if (text != nullptr && Backend().QueryTest(text) >= 1) {
    state_.visible_count = Backend().QueryRecCount();
  } else {
    state_.visible_count = Backend().RecCount();
  }
  return matches;
}

int32_t TEngineCalls::SysProp(int16_t property, int32_t value) {
  // The local library is loaded before the call; a server connection skips this.
  if (!Server()) EnsureEngineLoaded();
  return Backend().SysProp(property, value);
}

int16_t TEngineCalls::CreateNew(const std::string& path, const std::string& alias, int16_t driver,
                                int16_t field_count, const std::string& database) {
  if (Server()) {
    // A server gets the database and the bare file name, so "/data/sales.dbf" becomes "sales.dbf",
    // and the alias is not passed.
    std::string name = std::filesystem::path(path).filename().string();
    return Backend().CreateNew(database.c_str(), name.c_str(), driver, field_count);
  }
  return Backend().CreateNew(path.c_str(), alias.c_str(), driver, field_count);
}

bool TEngineCalls::FileExists(const std::string& database, const std::string& path) {
  if (Server()) return Backend().FileExists(database, path);
  std::error_code ec;
  // Locally a table exists when the path is a regular file; filesystem errors count as absent.
  return std::filesystem::is_regular_file(path, ec);
}

int16_t TEngineCalls::Deleted() {
  // A server is positioned on the cached record first, because its deletion flag is read for the
  // record it stands on.
  if (Server()) Backend().PositionOn(state_.current_recno);
  return Truth(Backend().Deleted());
}

std::string TEngineCalls::GetMemo(const char* name) {
  if (Server()) Backend().PositionOn(state_.current_recno);
  return Backend().GetMemo(name);
}

void TEngineCalls::CloseOnDestroy(int16_t& work_area) {
  // A work area of zero or less means nothing is open; after a close attempt the area is set to 0,
  // so a second call does nothing.
  if (work_area <= 0) return;
  try {
    Backend().Select(work_area);
    Close();
  } catch (...) {
    // A destructor cannot report; a Close called before it reports the same failure.
  }
  work_area = 0;
}

std::string TEngineCalls::Record() {
  // The buffer is RecSize spaces, filled in place by GetRecord.
  std::string raw(static_cast<size_t>(Backend().RecSize()), ' ');
  Backend().GetRecord(raw.data());
  return raw;
}

int16_t TEngineCalls::BlobToFile(const char* name, const char* file) {
  if (Server()) Backend().PositionOn(state_.current_recno);
  return Truth(Backend().BlobToFile(name, file));
}

}  // namespace tableaccess
