// Binding of the table engine library libTRV60.so: it is loaded by name from
// the program folder (the folder of the running executable, never through the
// system's library search), once per process, and each of its functions is
// bound by name into a process-wide pointer.  A function the library does not
// export stays empty; calls go through Bound(), which raises instead of
// calling an empty pointer.  Nothing here ends the process: a failed load is
// reported through the load-failure handler and LoadEngine returns false.
#ifndef TABULIX_TABLEACCESS_TRV60_BINDING_H_
#define TABULIX_TABLEACCESS_TRV60_BINDING_H_

#include <functional>
#include <string>

#include "rtl/exceptions.h"
#include "trv60.h"

namespace tableaccess {

// The table layer's error class.
class EZorvanError : public rtl::Exception {
 public:
  using rtl::Exception::Exception;
};

// File name of the engine library in the program folder.
inline constexpr const char kEngineLibraryName[] = "libTRV60.so";

// Every function of the engine's C interface.
#define TRV60_FUNCTIONS(X) \
  X(tq_UseEx) \
  X(tq_Use) \
  X(tq_Close) \
  X(tq_CloseAll) \
  X(tq_Select) \
  X(tq_WorkArea) \
  X(tq_Alias) \
  X(tq_BaseName) \
  X(tq_OpenMode) \
  X(tq_MemoMissing) \
  X(tq_SetHandles) \
  X(tq_FinalizeSession) \
  X(tq_SessionNew) \
  X(tq_SessionSelect) \
  X(tq_SessionCurrent) \
  X(tq_SessionFree) \
  X(tq_CreateNew) \
  X(tq_CreateNewEx) \
  X(tq_CreateField) \
  X(tq_CreateFieldFlags) \
  X(tq_CreateExec) \
  X(tq_CopyStructure) \
  X(tq_CopyStructureExtended) \
  X(tq_CreateFrom) \
  X(tq_CopyFile) \
  X(tq_CopyFileText) \
  X(tq_AppendFrom) \
  X(tq_Go) \
  X(tq_GoTop) \
  X(tq_GoBottom) \
  X(tq_Skip) \
  X(tq_Bof) \
  X(tq_Eof) \
  X(tq_Found) \
  X(tq_RecNo) \
  X(tq_RecCount) \
  X(tq_Count) \
  X(tq_Seek) \
  X(tq_SeekBin) \
  X(tq_Locate) \
  X(tq_OrderPosGet) \
  X(tq_OrderPosSet) \
  X(tq_OrderRecNo) \
  X(tq_OrderRangeRecNos) \
  X(tq_OrderHoldsEntry) \
  X(tq_OrderDistinctKeys) \
  X(tq_ReadOnward) \
  X(tq_ReadRecNos) \
  X(tq_ScanSnapshot) \
  X(tq_ReadSnapshot) \
  X(tq_AppendBlank) \
  X(tq_AppendBlankEx) \
  X(tq_Append) \
  X(tq_AppendEx) \
  X(tq_Replace) \
  X(tq_PutRecord) \
  X(tq_GetRecord) \
  X(tq_Delete) \
  X(tq_Deleted) \
  X(tq_Recall) \
  X(tq_Commit) \
  X(tq_Pack) \
  X(tq_Zap) \
  X(tq_RecSize) \
  X(tq_FieldCount) \
  X(tq_FieldName) \
  X(tq_FieldNum) \
  X(tq_FieldType) \
  X(tq_FieldWidth) \
  X(tq_FieldDecimals) \
  X(tq_FieldOffset) \
  X(tq_FieldNullBits) \
  X(tq_GetString) \
  X(tq_GetTrimString) \
  X(tq_GetInteger) \
  X(tq_GetLong) \
  X(tq_GetDouble) \
  X(tq_GetLogical) \
  X(tq_GetByte) \
  X(tq_GetDateString) \
  X(tq_GetDateJulian) \
  X(tq_IsNull) \
  X(tq_Empty) \
  X(tq_GetMemo) \
  X(tq_GetBlob) \
  X(tq_GetBlobLength) \
  X(tq_PutBlob) \
  X(tq_BlobToFile) \
  X(tq_Index) \
  X(tq_IndexTag) \
  X(tq_IndexOpen) \
  X(tq_IndexClose) \
  X(tq_CloseIndexes) \
  X(tq_IndexOrd) \
  X(tq_IndexName) \
  X(tq_IndexKey) \
  X(tq_IndexKeyField) \
  X(tq_IndexCondition) \
  X(tq_IndexType) \
  X(tq_IndexFlip) \
  X(tq_SetOrder) \
  X(tq_TagArea) \
  X(tq_TagName) \
  X(tq_Reindex) \
  X(tq_SetScope) \
  X(tq_GetScope) \
  X(tq_TagDelete) \
  X(tq_Descend) \
  X(tq_KeyAdd) \
  X(tq_KeyDrop) \
  X(tq_KeyData) \
  X(tq_KeyLength) \
  X(tq_Query) \
  X(tq_QueryRecCount) \
  X(tq_QueryTest) \
  X(tq_SetQueryBit) \
  X(tq_GetQueryBit) \
  X(tq_QuerySetExact) \
  X(tq_DBFilter) \
  X(tq_SetFilter) \
  X(tq_FilterAlias) \
  X(tq_FilterDlg) \
  X(tq_RYOFilterCreate) \
  X(tq_RYOFilterCopy) \
  X(tq_RYOFilterDestroy) \
  X(tq_RYOFilterActivate) \
  X(tq_RYOFilterGetBit) \
  X(tq_RYOFilterSetBit) \
  X(tq_RYOFilterSave) \
  X(tq_RYOFilterRestore) \
  X(tq_RYOKeyAdd) \
  X(tq_RYOKeyDrop) \
  X(tq_SetRelation) \
  X(tq_EvalLogical) \
  X(tq_EvalNumeric) \
  X(tq_EvalString) \
  X(tq_EvalTest) \
  X(tq_Calculate) \
  X(tq_ReplaceEval) \
  X(tq_Rlock) \
  X(tq_Flock) \
  X(tq_Unlock) \
  X(tq_Locked) \
  X(tq_LockCount) \
  X(tq_DBRlockList) \
  X(tq_SetLockTimeout) \
  X(tq_SetPassword) \
  X(tq_DbfEncrypt) \
  X(tq_DbfDecrypt) \
  X(tq_IsEncrypted) \
  X(tq_Encrypt) \
  X(tq_Decrypt) \
  X(tq_SetCentury) \
  X(tq_SetDateFormat) \
  X(tq_GetDateFormat) \
  X(tq_SetDeleted) \
  X(tq_SetEpoch) \
  X(tq_SetExact) \
  X(tq_SetSoftSeek) \
  X(tq_SetMemoBlockSize) \
  X(tq_SetTranslate) \
  X(tq_SetTurboRead) \
  X(tq_SetStringType) \
  X(tq_SysProp) \
  X(tq_CommitLevel) \
  X(tq_GetCommitLevel) \
  X(tq_BaseDate) \
  X(tq_SetCollationRule) \
  X(tq_SetSystemCollation) \
  X(tq_SetMachineCollation) \
  X(tq_AddDudenCollation) \
  X(tq_AddEtecCollation) \
  X(tq_GetSystemCharOrder) \
  X(tq_GetSystemLocale) \
  X(tq_SetUDFPath) \
  X(tq_GetUDFPath) \
  X(tq_SetUserDelimiter) \
  X(tq_ErrorLevel) \
  X(tq_LastError) \
  X(tq_SetErrorFunc) \
  X(tq_SetGaugeHook) \
  X(tq_SetGaugeFunc) \
  X(tq_MemAlloc) \
  X(tq_MemRealloc) \
  X(tq_MemDealloc) \
  X(tq_Version)

// One pointer per engine function, empty until bound.
struct TRVFunctions {
#define TRV60_DECLARE_POINTER(name) decltype(&::name) name = nullptr;
  TRV60_FUNCTIONS(TRV60_DECLARE_POINTER)
#undef TRV60_DECLARE_POINTER
};

// The process-wide bound functions.
TRVFunctions& TRV();

// Returns the bound pointer, or raises EZorvanError when the engine is not
// loaded ("Unable to load required Zorvan DLL: libTRV60.so") or does not
// export the function ("Unable to find function tq_X in libTRV60.so").
template <class F>
F Bound(F pointer, const char* name);

// The folder of the running executable (from /proc/self/exe), ending in "/".
std::string ProgramFolder();

class TTRVEngine {
 public:
  TTRVEngine() = default;
  ~TTRVEngine();
  TTRVEngine(const TTRVEngine&) = delete;
  TTRVEngine& operator=(const TTRVEngine&) = delete;

  bool Loaded() const { return loaded_; }
  void* Handle() const { return handle_; }
  // Loads the library from the program folder and binds its functions; then
  // tq_SetStringType(1).  True when loaded (also when it already was).  On
  // failure reports "Unable to load required Zorvan DLL: libTRV60.so" (with
  // the loader's reason) through the load-failure handler and returns false.
  bool LoadEngine();
  // Unbinds and frees the library.
  void UnloadEngine();
  // The file LoadEngine opens; by default ProgramFolder() + kEngineLibraryName.
  // Tests point it elsewhere (an absolute path only: no search is made).
  void SetLibraryPath(std::string path) { library_path_ = std::move(path); }
  std::string LibraryPath() const;

 private:
  bool loaded_ = false;
  void* handle_ = nullptr;
  std::string library_path_;
};

// The process-wide engine object.
TTRVEngine& TRVEngine();
// True once the library has been loaded and bound.
bool EngineLoaded();
// Loads the engine unless loaded; returns EngineLoaded().  A failed load is
// reported each time it is attempted.
bool EnsureEngineLoaded();

// Receives the message of a failed load.  The default writes it to standard
// error; the main program installs its message box.
using TEngineLoadFailureHandler = std::function<void(const std::string& message)>;
void SetEngineLoadFailureHandler(TEngineLoadFailureHandler handler);

// ---- implementation of the template ----
[[noreturn]] void RaiseUnbound(const char* name);

template <class F>
F Bound(F pointer, const char* name) {
  if (pointer == nullptr) RaiseUnbound(name);
  return pointer;
}

}  // namespace tableaccess

#endif  // TABULIX_TABLEACCESS_TRV60_BINDING_H_
