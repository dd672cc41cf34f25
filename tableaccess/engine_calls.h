// The engine-call layer of a table: every engine operation a table makes goes
// through here, to the table's backend (the local engine, or the server
// connection in server access), and keeps the table's cached engine state in
// step: the current record number, the logical position, the current order,
// the last index condition, the lock list's freshness and the visible count.
// Truth values come back normalised to -1 / 0.
#ifndef TABULIX_TABLEACCESS_ENGINE_CALLS_H_
#define TABULIX_TABLEACCESS_ENGINE_CALLS_H_

#include <cstdint>
#include <functional>
#include <string>

#include "tableaccess/engine_backend.h"

namespace tableaccess {

// What a table remembers of the engine's state between calls.
struct TEngineState {
  int32_t current_recno = 0;
  int32_t logical_position = 0;
  bool logical_position_known = false;
  int16_t current_order = 0;
  std::string last_index_condition;
  bool lock_list_stale = true;
  int32_t visible_count = -1;
};

class TEngineCalls {
 public:
  explicit TEngineCalls(TEngineState& state) : state_(state) {}

  // The backend the calls go to; the local engine unless set.
  TEngineBackend& Backend() const { return backend_ != nullptr ? *backend_ : LocalEngine(); }
  void SetBackend(TEngineBackend* backend) { backend_ = backend; }
  bool Server() const { return Backend().IsServer(); }
  // Tells the layer whether the table has an active index (IndexName set):
  // without one, a local tq_Go knows the logical position at once.
  void SetIndexActive(std::function<bool()> index_active) { index_active_ = std::move(index_active); }

  // Calls that change files: a failure the backend reports (a write error,
  // a lost lock, a full disk) raises EZorvanError with the engine's message,
  // whether or not an engine error callback is installed.
  void PutRecord(const char* record);
  void Replace(const char* field, int16_t type_code, const void* data);
  // The backend's ReplaceEval; a failure raises as Replace's does.  1 changed,
  // 0 unchanged, -2 not served.
  int16_t ReplaceEval(const char* field, const char* expression);
  int32_t PutBlob(const char* field, const void* data, int32_t length);
  void Commit();
  void Delete();
  void Recall();
  void Pack();
  void Zap();
  void Reindex();
  void CloseIndexes();
  void CreateField(const char* name, const char* type, int16_t width, int16_t decimals);
  // Raises when the backend cannot define fields with flags.
  void CreateFieldFlags(const char* name, const char* type, int16_t width, int16_t decimals, int16_t flags);
  void Close();
  // Closes the table in `work_area` (nothing when 0) for a table's
  // destructor, which cannot report: a failure is swallowed, as a Close
  // called before it reports the same one.  `work_area` is 0 after.
  void CloseOnDestroy(int16_t& work_area);

  // Calls with side effects on the cached state (AppendBlank, Index,
  // IndexTag and IndexClose change files too and are checked the same way).
  void Go(int32_t recno);
  void GoTop();  // the current record number := the engine's after the move
  int32_t RecNo();
  void AppendBlank();
  int16_t Index(const char* file, const char* key, int16_t option, int16_t descending, const char* condition);
  int16_t IndexTag(const char* file, const char* tag, const char* key, int16_t option, int16_t descending,
                   const char* condition);
  int16_t IndexOpen(const char* file);
  int16_t IndexOrd();
  int16_t SetOrder(int16_t order);
  void IndexClose();
  std::string IndexCondition();
  int16_t Rlock(int32_t recno);
  void Unlock(int32_t recno);
  // Runs (or, with an empty condition, clears) the engine query; then the
  // visible count is the query's count when the engine optimises the
  // condition, else the record count.  Returns the number of matches.
  int32_t Query(const std::string& condition);
  int32_t SysProp(int16_t property, int32_t value);
  // Server access names the table by its database and bare file name.
  int16_t CreateNew(const std::string& path, const std::string& alias, int16_t driver, int16_t field_count,
                    const std::string& database);
  // Local: the file system's test; server: the connection's, in `database`.
  bool FileExists(const std::string& database, const std::string& path);
  int16_t Deleted();
  // The backend's CALCULATE walk; the engine then stands where the walk stopped.
  bool Calculate(const char* expression, int16_t scope, int32_t scope_value, const char* for_condition,
                 const char* while_condition, TQ_GAUGE_FUNC gauge, void* user_data, TQ_CALC_RESULT& result,
                 std::string& error);
  std::string GetMemo(const char* name);
  // The current record's raw bytes (RecSize() of them, the deletion flag first).
  std::string Record();
  int16_t BlobToFile(const char* name, const char* file);

  // Truth-valued calls, normalised.
  int16_t Bof() { return Truth(Backend().Bof()); }
  int16_t Eof() { return Truth(Backend().Eof()); }
  int16_t Found() { return Truth(Backend().Found()); }
  int16_t Seek(const char* key) { return Truth(Backend().Seek(key)); }
  int16_t CreateExec() { return Truth(Backend().CreateExec()); }
  int16_t CopyStructure(const char* file, const char* alias) { return Truth(Backend().CopyStructure(file, alias)); }
  int16_t CopyFile(const char* file) { return Truth(Backend().CopyFile(file)); }
  int16_t CopyFileText(const char* file, int16_t format) { return Truth(Backend().CopyFileText(file, format)); }
  int16_t AppendFrom(const char* file, int16_t type, const char* condition) {
    return Truth(Backend().AppendFrom(file, type, condition));
  }
  int16_t IndexFlip() { return Truth(Backend().IndexFlip()); }
  int16_t SetScope(const char* low, const char* high) { return Truth(Backend().SetScope(low, high)); }
  int16_t EvalLogical(const char* e) { return Truth(Backend().EvalLogical(e)); }
  int16_t Flock() { return Truth(Backend().Flock()); }
  int16_t Locked(int32_t recno) { return Truth(Backend().Locked(recno)); }
  int16_t DbfEncrypt() { return Truth(Backend().DbfEncrypt()); }
  int16_t DbfDecrypt() { return Truth(Backend().DbfDecrypt()); }
  int16_t IsEncrypted(int16_t area) { return Truth(Backend().IsEncrypted(area)); }
  int16_t BlobToFileRaw(const char* name, const char* file) { return Truth(Backend().BlobToFile(name, file)); }

  // Everything else passes straight through.
  TEngineBackend* operator->() const { return &Backend(); }

  static int16_t Truth(int16_t value) { return value != 0 ? -1 : 0; }

 private:
  // Raises EZorvanError when the call just made failed.
  void Check();
  TEngineState& state_;
  TEngineBackend* backend_ = nullptr;
  std::function<bool()> index_active_;
};

}  // namespace tableaccess

#endif  // TABULIX_TABLEACCESS_ENGINE_CALLS_H_
