// Binding of the SQL engine library libZorvanSQL60.so: loaded by name from the
// program folder at the first local SQL statement, once per process, its
// exports bound by name.  A library that cannot be loaded, or an export it
// lacks, is an error of the statement that needed it (EZorvanError with the
// message below); the program goes on and the next statement tries again.
//
// Also the C stream the library fills: a db::TMemoryStream behind the
// ZSQL_STREAM interface of zorvansql60.h.
#ifndef TABULIX_TABLEACCESS_SQL_ENGINE_BINDING_H_
#define TABULIX_TABLEACCESS_SQL_ENGINE_BINDING_H_

#include <string>

#include "dataset/blob_stream.h"
#include "zorvansql60.h"

namespace tableaccess {

// The exports the callers use, in binding order (CheckIntParams is not bound).
// dll_sql_SetNullFlags is optional: a library without it gives rows without
// null bitmaps, and its callers then see every value as present.
// dll_sql_SetServerSession is only for the database server, which does not
// serve SQL through a library without it.
#define ZSQL_BOUND_EXPORTS(X)                               \
  X(dll_sql_Prepare, ZSQL_PREPARE_FN)                       \
  X(dll_sql_OpenSQL, ZSQL_OPENSQL_FN)                       \
  X(dll_sql_GetStructure, ZSQL_GETSTRUCTURE_FN)             \
  X(dll_sql_GetRecord, ZSQL_GETRECORD_FN)                   \
  X(dll_sql_ExecSQL, ZSQL_EXECSQL_FN)                       \
  X(dll_sql_CloseSQL, ZSQL_CLOSESQL_FN)                     \
  X(dll_sql_UnPrepareSQL, ZSQL_UNPREPARESQL_FN)             \
  X(dll_sql_ReadBlobData, ZSQL_READBLOBDATA_FN)             \
  X(dll_sql_RecCount, ZSQL_RECCOUNT_FN)                     \
  X(dll_sql_Refresh, ZSQL_REFRESH_FN)                       \
  X(dll_sql_SetSystemCollation, ZSQL_COLLATION_FN)          \
  X(dll_sql_SetMachineCollation, ZSQL_COLLATION_FN)         \
  X(dll_sql_AddDudenCollation, ZSQL_COLLATION_FN)           \
  X(dll_sql_AddEtecCollation, ZSQL_COLLATION_FN)            \
  X(dll_sql_SetNullFlags, ZSQL_SETNULLFLAGS_FN)             \
  X(dll_sql_SetServerSession, ZSQL_SETSERVERSESSION_FN)

// One pointer per bound export, empty until bound.
struct TSqlEngineFunctions {
#define ZSQL_DECLARE_POINTER(name, type) type name = nullptr;
  ZSQL_BOUND_EXPORTS(ZSQL_DECLARE_POINTER)
#undef ZSQL_DECLARE_POINTER
};

// The process-wide bound exports.
const TSqlEngineFunctions& SqlEngine();
// True once the library is loaded and bound.
bool SQLEngineLoaded();
// Makes sure the library is loaded and bound.  Raises EZorvanError with
// kSqlLibraryMissingMessage (and the loader's reason) when it cannot be.
void LoadSQLEngine();
// Frees the library (every prepared query still registered goes with it).
void UnloadSQLEngine();
// The file LoadSQLEngine opens: by default the program folder's
// libZorvanSQL60.so; tests point it elsewhere (absolute paths only).
void SetSqlLibraryPath(std::string path);
std::string SqlLibraryPath();

// The beginning of the message of a library that cannot be loaded.
inline constexpr const char kSqlLibraryMissingMessage[] =
    "Missing required " ZSQL_LIBRARY_NAME ".\r\rZorvan SQL is a SQL add-on engine for Zorvan.\r"
    "It is installed with the program, in the program folder.";

// Returns `pointer`, or raises EZorvanError "Unable to find function <name>
// in libZorvanSQL60.so" when the library lacks the export.
template <class F>
F SqlBound(F pointer, const char* name);
[[noreturn]] void RaiseSqlUnbound(const char* name);
template <class F>
F SqlBound(F pointer, const char* name) {
  if (pointer == nullptr) RaiseSqlUnbound(name);
  return pointer;
}

// A memory stream as the library's ZSQL_STREAM.  The adapter must outlive
// every call it is passed to; it never throws across the interface.
class TSqlStreamAdapter {
 public:
  explicit TSqlStreamAdapter(db::TMemoryStream& stream);
  TSqlStreamAdapter(const TSqlStreamAdapter&) = delete;
  TSqlStreamAdapter& operator=(const TSqlStreamAdapter&) = delete;
  ZSQL_STREAM* Get() { return &interface_; }

 private:
  ZSQL_STREAM interface_{};
};

}  // namespace tableaccess

#endif  // TABULIX_TABLEACCESS_SQL_ENGINE_BINDING_H_
