// The engine operations a table uses, as one interface: the local engine
// (TLocalEngineBackend, through the bound functions of libTRV60.so) or a
// database server connection implements it.  Truth values are the engine's
// 16-bit values; texts are copied out of the engine at once.
#ifndef TABULIX_TABLEACCESS_ENGINE_BACKEND_H_
#define TABULIX_TABLEACCESS_ENGINE_BACKEND_H_

#include <cstdint>
#include <string>
#include <vector>

#include "tableaccess/zr_common.h"
#include "trv60.h"

namespace tableaccess {

// Operations that return a value: X(result, name, (parameters), (arguments)).
#define TRV_BACKEND_VALUE_CALLS(X) \
  X(int16_t, UseEx, (const char* file, const char* alias, int16_t mode, int16_t driver, int16_t commit_level), (file, alias, mode, driver, commit_level)) \
  X(int16_t, WorkArea, (const char* alias), (alias)) \
  X(std::string, Alias, (int16_t area), (area)) \
  X(std::string, BaseName, (), ()) \
  X(int16_t, CreateNew, (const char* file, const char* alias, int16_t driver, int16_t field_count), (file, alias, driver, field_count)) \
  X(int16_t, CreateExec, (), ()) \
  X(int16_t, CopyStructure, (const char* file, const char* alias), (file, alias)) \
  X(int16_t, CopyFile, (const char* file), (file)) \
  X(int16_t, CopyFileText, (const char* file, int16_t format), (file, format)) \
  X(int16_t, AppendFrom, (const char* file, int16_t source_type, const char* condition), (file, source_type, condition)) \
  X(int16_t, Bof, (), ()) \
  X(int16_t, Eof, (), ()) \
  X(int16_t, Found, (), ()) \
  X(int32_t, RecNo, (), ()) \
  X(int32_t, RecCount, (), ()) \
  X(int32_t, Count, (), ()) \
  X(int16_t, Seek, (const char* key), (key)) \
  X(int16_t, Locate, (const char* condition, int16_t from_top), (condition, from_top)) \
  X(double, OrderPosGet, (), ()) \
  X(int16_t, Deleted, (), ()) \
  X(int32_t, RecSize, (), ()) \
  X(int16_t, FieldCount, (), ()) \
  X(std::string, FieldName, (int16_t position), (position)) \
  X(int16_t, FieldNum, (const char* name), (name)) \
  X(std::string, FieldType, (const char* name), (name)) \
  X(int16_t, FieldWidth, (const char* name), (name)) \
  X(int16_t, FieldDecimals, (const char* name), (name)) \
  X(int16_t, FieldOffset, (const char* name), (name)) \
  X(std::string, GetTrimString, (const char* name), (name)) \
  X(int16_t, GetInteger, (const char* name), (name)) \
  X(double, GetDouble, (const char* name), (name)) \
  X(std::string, GetDateString, (const char* name), (name)) \
  X(int32_t, GetBlob, (const char* name, void* buffer), (name, buffer)) \
  X(int32_t, GetBlobLength, (const char* name), (name)) \
  X(int32_t, PutBlob, (const char* name, const void* data, int32_t length), (name, data, length)) \
  X(int16_t, BlobToFile, (const char* name, const char* file), (name, file)) \
  X(int16_t, Index, (const char* file, const char* key, int16_t option, int16_t descending, const char* condition), (file, key, option, descending, condition)) \
  X(int16_t, IndexTag, (const char* file, const char* tag, const char* key, int16_t option, int16_t descending, const char* condition), (file, tag, key, option, descending, condition)) \
  X(int16_t, IndexOpen, (const char* file), (file)) \
  X(int16_t, IndexOrd, (), ()) \
  X(std::string, IndexName, (int16_t order), (order)) \
  X(std::string, IndexKey, (), ()) \
  X(std::string, IndexKeyField, (), ()) \
  X(std::string, IndexCondition, (), ()) \
  X(int16_t, IndexType, (), ()) \
  X(int16_t, IndexFlip, (), ()) \
  X(int16_t, SetOrder, (int16_t order), (order)) \
  X(int16_t, TagArea, (const char* tag), (tag)) \
  X(std::string, TagName, (int16_t order), (order)) \
  X(int16_t, SetScope, (const char* low, const char* high), (low, high)) \
  X(std::string, GetScope, (int16_t which), (which)) \
  X(int32_t, Query, (const char* condition), (condition)) \
  X(int32_t, QueryRecCount, (), ()) \
  X(int16_t, QueryTest, (const char* condition), (condition)) \
  X(std::string, DBFilter, (), ()) \
  X(int16_t, EvalLogical, (const char* expression), (expression)) \
  X(double, EvalNumeric, (const char* expression), (expression)) \
  X(std::string, EvalString, (const char* expression), (expression)) \
  X(int16_t, EvalTest, (const char* expression), (expression)) \
  X(int16_t, Rlock, (int32_t recno), (recno)) \
  X(int16_t, Flock, (), ()) \
  X(int16_t, Locked, (int32_t recno), (recno)) \
  X(int32_t, LockCount, (), ()) \
  X(int16_t, DbfEncrypt, (), ()) \
  X(int16_t, DbfDecrypt, (), ()) \
  X(int16_t, IsEncrypted, (int16_t area), (area)) \
  X(int32_t, SysProp, (int16_t property, int32_t value), (property, value)) \
  X(int16_t, ErrorLevel, (int16_t level), (level)) \
  X(int32_t, SetErrorFunc, (TQ_ERROR_FUNC callback, void* user_data), (callback, user_data)) \
  X(std::string, Version, (), ())

// Operations without a result.
#define TRV_BACKEND_VOID_CALLS(X) \
  X(void, Close, (), ()) \
  X(void, Select, (int16_t area), (area)) \
  X(void, CreateField, (const char* name, const char* type, int16_t width, int16_t decimals), (name, type, width, decimals)) \
  X(void, GoTop, (), ()) \
  X(void, GoBottom, (), ()) \
  X(void, Skip, (int32_t count), (count)) \
  X(void, OrderPosSet, (double fraction), (fraction)) \
  X(void, AppendBlank, (), ()) \
  X(void, Replace, (const char* field, int16_t type_code, const void* data), (field, type_code, data)) \
  X(void, PutRecord, (const char* record), (record)) \
  X(void, GetRecord, (char* record), (record)) \
  X(void, Delete, (), ()) \
  X(void, Recall, (), ()) \
  X(void, Commit, (), ()) \
  X(void, Pack, (), ()) \
  X(void, Zap, (), ()) \
  X(void, IndexClose, (), ()) \
  X(void, CloseIndexes, (), ()) \
  X(void, Reindex, (), ()) \
  X(void, SetQueryBit, (int32_t recno, int16_t on), (recno, on)) \
  X(void, Unlock, (int32_t recno), (recno)) \
  X(void, DBRlockList, (int32_t* list), (list)) \
  X(void, SetLockTimeout, (int32_t seconds), (seconds)) \
  X(void, SetPassword, (const char* password), (password)) \
  X(void, SetCentury, (int16_t on), (on)) \
  X(void, SetDateFormat, (int16_t code), (code)) \
  X(void, SetDeleted, (int16_t on), (on)) \
  X(void, SetEpoch, (int16_t year), (year)) \
  X(void, SetExact, (int16_t on), (on)) \
  X(void, SetSoftSeek, (int16_t on), (on)) \
  X(void, SetMemoBlockSize, (int16_t size), (size)) \
  X(void, SetTranslate, (int16_t on), (on)) \
  X(void, SetTurboRead, (int16_t on), (on)) \
  X(void, SetStringType, (int16_t type), (type)) \
  X(void, SetGaugeHook, (TQ_GAUGE_FUNC callback, void* user_data), (callback, user_data))

class TEngineBackend {
 public:
  virtual ~TEngineBackend() = default;
#define TRV_BACKEND_DECLARE(result, name, params, args) virtual result name params = 0;
  TRV_BACKEND_VALUE_CALLS(TRV_BACKEND_DECLARE)
  TRV_BACKEND_VOID_CALLS(TRV_BACKEND_DECLARE)
#undef TRV_BACKEND_DECLARE
  // Moves to a record.  A server connection answers the logical position of
  // the record in the active order; the local engine answers 0.
  virtual int32_t Go(int32_t recno) = 0;
  // The memo as text of its full length (zero bytes included).
  virtual std::string GetMemo(const char* name) = 0;
  // Whether a table file exists (server: in `database`).
  virtual bool FileExists(const std::string& database, const std::string& file) = 0;
  // Server connections position themselves on a record before reading its
  // deletion flag, memo or blob; the local engine already stands there.
  virtual void PositionOn(int32_t recno) {}
  // CALCULATE's walk in one call (tq_Calculate): the aggregates of a numeric
  // expression over the records of a scope, FOR and WHILE, with the gauge
  // asked at each percent (a nonzero answer stops the walk).  False when the
  // backend cannot serve it (an engine without the call, an expression it
  // cannot take) or the walk failed on a record: then `error` holds the
  // engine's message, and result.stopped_at names the record (0 when the
  // walk did not begin).  Nothing is reported through the error callback.
  virtual bool Calculate(const char* expression, int16_t scope, int32_t scope_value, const char* for_condition,
                         const char* while_condition, TQ_GAUGE_FUNC gauge, void* user_data, TQ_CALC_RESULT& result,
                         std::string& error) {
    return false;
  }
  // REPLACE field WITH expression on the current record in one call
  // (tq_ReplaceEval, N and F fields): 1 changed, 0 the field held the value,
  // -1 failed (LastCallError says why), -2 not served (the caller evaluates,
  // compares and replaces itself).
  virtual int16_t ReplaceEval(const char* field, const char* expression) { return -2; }
  // The record numbers of the active order's keys from `low` through `high`
  // in one call (tq_OrderRangeRecNos), in the order's sequence; the record
  // position does not move.  False when the backend cannot serve it (an
  // engine without the call, a server connection) or the call failed: the
  // caller then walks the order itself.
  virtual bool OrderRangeRecNos(const char* low, const char* high, std::vector<int32_t>& out) { return false; }
  // Whether the active order holds an entry of `key` (a character key, its
  // whole width) for record `recno` (tq_OrderHoldsEntry): 1 yes, 0 no, -1
  // when the backend cannot tell in one call (the caller looks another way).
  virtual int OrderHoldsEntry(const char* key, int32_t recno) { return -1; }
  // The different keys of the active order from `low` through `high` that a
  // record navigation shows has, each once, in the order's sequence
  // (tq_OrderDistinctKeys): `width` bytes each one after another in `keys`.
  // False when the backend cannot serve it or the call failed.
  virtual bool OrderDistinctKeys(const char* low, const char* high, std::string& keys, int32_t& width) {
    return false;
  }
  // Records onward from the current one in navigation order, in one call
  // (tq_ReadOnward): up to `count` raw records of RecSize bytes to `records`
  // and their numbers to `recnos`; the position then stands after the last
  // one.  How many were read (0 at the end), or -1 when the backend cannot
  // serve it or the call failed (the caller then walks record by record,
  // which reports the failure).  Nothing is reported through the error
  // callback.
  virtual int32_t ReadOnward(int32_t count, char* records, int32_t* recnos) { return -1; }
  // The raw records of the given numbers in one call (tq_ReadRecNos); the
  // record position does not move.  False when not served or failed, as
  // ReadOnward.
  virtual bool ReadRecNos(const int32_t* recnos, int32_t count, char* records) { return false; }
  // Where the current table's records lie, for reading them on several
  // threads (tq_ScanSnapshot); false when not served, refused (an order, a
  // query, a filter ...) or failed: the caller reads with ReadOnward.
  virtual bool ScanSnapshot(TScanSnapshot& snapshot) { return false; }
  // Records [first, first + count) of a snapshot (tq_ReadSnapshot); may be
  // called on any number of threads at once.  False when not served or the
  // read failed.
  virtual bool ReadSnapshot(const TScanSnapshot& snapshot, int32_t first, int32_t count, char* records) const {
    return false;
  }
  // The field's bits in the hidden null flags of a later FoxPro table
  // (tq_FieldNullBits): -1 for none; returns where the null flags stand
  // (1-based as FieldOffset), 0 without them or when not served.
  virtual int16_t FieldNullBits(const char* name, int16_t* null_bit, int16_t* length_bit) {
    *null_bit = *length_bit = -1;
    return 0;
  }
  // Defines a field with FoxPro field flags (tq_CreateFieldFlags): the table
  // being defined becomes a later FoxPro table.  False when not served.
  virtual bool CreateFieldFlags(const char* name, const char* type, int16_t width, int16_t decimals, int16_t flags) {
    return false;
  }
  // True for a server connection.
  virtual bool IsServer() const { return false; }
  // Asked right after an operation that returns nothing (PutRecord, Commit,
  // Replace ...): the message of its failure, empty when it succeeded.  A
  // backend that reports failures otherwise (by raising) keeps the default.
  virtual std::string LastCallError() { return {}; }
};

// The local engine: every call goes to the bound function of libTRV60.so
// (loading the library first when needed); a function the library lacks
// raises EZorvanError instead of being called.  Each backend works in one
// engine session (0: the default session) and selects it on the calling
// thread before every call, so tables of different sessions can take turns
// on one thread.
class TLocalEngineBackend : public TEngineBackend {
 public:
  explicit TLocalEngineBackend(TQ_SESSION session = 0) : session_(session) {}
  TQ_SESSION Session() const { return session_; }
#define TRV_BACKEND_OVERRIDE(result, name, params, args) result name params override;
  TRV_BACKEND_VALUE_CALLS(TRV_BACKEND_OVERRIDE)
  TRV_BACKEND_VOID_CALLS(TRV_BACKEND_OVERRIDE)
#undef TRV_BACKEND_OVERRIDE
  int32_t Go(int32_t recno) override;
  std::string GetMemo(const char* name) override;
  bool FileExists(const std::string& database, const std::string& file) override;
  bool Calculate(const char* expression, int16_t scope, int32_t scope_value, const char* for_condition,
                 const char* while_condition, TQ_GAUGE_FUNC gauge, void* user_data, TQ_CALC_RESULT& result,
                 std::string& error) override;
  int16_t ReplaceEval(const char* field, const char* expression) override;
  bool OrderRangeRecNos(const char* low, const char* high, std::vector<int32_t>& out) override;
  int OrderHoldsEntry(const char* key, int32_t recno) override;
  bool OrderDistinctKeys(const char* low, const char* high, std::string& keys, int32_t& width) override;
  int32_t ReadOnward(int32_t count, char* records, int32_t* recnos) override;
  bool ReadRecNos(const int32_t* recnos, int32_t count, char* records) override;
  bool ScanSnapshot(TScanSnapshot& snapshot) override;
  bool ReadSnapshot(const TScanSnapshot& snapshot, int32_t first, int32_t count, char* records) const override;
  int16_t FieldNullBits(const char* name, int16_t* null_bit, int16_t* length_bit) override;
  bool CreateFieldFlags(const char* name, const char* type, int16_t width, int16_t decimals, int16_t flags) override;
  // tq_LastError of the backend's session (the session is still selected:
  // the call just made selected it).
  std::string LastCallError() override;

 private:
  // Makes the backend's session current; raises EZorvanError when the engine
  // refuses (the session is current on another thread, or was freed).
  void Enter();
  TQ_SESSION session_;
};

// The process-wide local backend, in the default engine session.
TLocalEngineBackend& LocalEngine();

}  // namespace tableaccess

#endif  // TABULIX_TABLEACCESS_ENGINE_BACKEND_H_
