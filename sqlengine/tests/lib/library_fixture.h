// Helpers of the tests that load libZorvanSQL60.so the way its callers do:
// the library opened with dlopen from the program folder, its exports bound
// by name, memory streams handed over as ZSQL_STREAM, and small tables
// written through the engine in a scratch folder.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "dataset/blob_stream.h"
#include "tableaccess/sql_engine_binding.h"
#include "tableaccess/sql_table_descriptor.h"
#include "tableaccess/trv60_binding.h"
#include "zorvansql60.h"

namespace sqlengine::testing {

namespace fs = std::filesystem;

inline std::string LibraryPath() { return std::string(TABULIX_PROGRAM_DIR) + "/" + ZSQL_LIBRARY_NAME; }

// The library's exports, bound from one dlopen handle.
struct TLibrary {
  TLibrary() {
    handle = dlopen(LibraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return;
#define BIND(name, type) name = reinterpret_cast<type>(dlsym(handle, #name));
    BIND(dll_sql_Prepare, ZSQL_PREPARE_FN)
    BIND(dll_sql_OpenSQL, ZSQL_OPENSQL_FN)
    BIND(dll_sql_ExecSQL, ZSQL_EXECSQL_FN)
    BIND(dll_sql_GetStructure, ZSQL_GETSTRUCTURE_FN)
    BIND(dll_sql_GetRecord, ZSQL_GETRECORD_FN)
    BIND(dll_sql_ReadBlobData, ZSQL_READBLOBDATA_FN)
    BIND(dll_sql_CloseSQL, ZSQL_CLOSESQL_FN)
    BIND(dll_sql_UnPrepareSQL, ZSQL_UNPREPARESQL_FN)
    BIND(dll_sql_Refresh, ZSQL_REFRESH_FN)
    BIND(dll_sql_RecCount, ZSQL_RECCOUNT_FN)
    BIND(dll_sql_SetSystemCollation, ZSQL_COLLATION_FN)
    BIND(dll_sql_SetMachineCollation, ZSQL_COLLATION_FN)
    BIND(dll_sql_AddDudenCollation, ZSQL_COLLATION_FN)
    BIND(dll_sql_AddEtecCollation, ZSQL_COLLATION_FN)
    BIND(CheckIntParams, ZSQL_CHECKINTPARAMS_FN)
    BIND(dll_sql_SetNullFlags, ZSQL_SETNULLFLAGS_FN)
    BIND(dll_sql_SetServerSession, ZSQL_SETSERVERSESSION_FN)
#undef BIND
  }
  ~TLibrary() {
    if (handle != nullptr) dlclose(handle);
  }
  TLibrary(const TLibrary&) = delete;
  TLibrary& operator=(const TLibrary&) = delete;

  void* handle = nullptr;
  ZSQL_PREPARE_FN dll_sql_Prepare = nullptr;
  ZSQL_OPENSQL_FN dll_sql_OpenSQL = nullptr;
  ZSQL_EXECSQL_FN dll_sql_ExecSQL = nullptr;
  ZSQL_GETSTRUCTURE_FN dll_sql_GetStructure = nullptr;
  ZSQL_GETRECORD_FN dll_sql_GetRecord = nullptr;
  ZSQL_READBLOBDATA_FN dll_sql_ReadBlobData = nullptr;
  ZSQL_CLOSESQL_FN dll_sql_CloseSQL = nullptr;
  ZSQL_UNPREPARESQL_FN dll_sql_UnPrepareSQL = nullptr;
  ZSQL_REFRESH_FN dll_sql_Refresh = nullptr;
  ZSQL_RECCOUNT_FN dll_sql_RecCount = nullptr;
  ZSQL_COLLATION_FN dll_sql_SetSystemCollation = nullptr;
  ZSQL_COLLATION_FN dll_sql_SetMachineCollation = nullptr;
  ZSQL_COLLATION_FN dll_sql_AddDudenCollation = nullptr;
  ZSQL_COLLATION_FN dll_sql_AddEtecCollation = nullptr;
  ZSQL_CHECKINTPARAMS_FN CheckIntParams = nullptr;
  ZSQL_SETNULLFLAGS_FN dll_sql_SetNullFlags = nullptr;
  ZSQL_SETSERVERSESSION_FN dll_sql_SetServerSession = nullptr;
};

// A fresh folder, removed afterwards.
class TScratchFolder {
 public:
  TScratchFolder() {
    static int counter = 0;
    path_ = fs::temp_directory_path() / ("tabulix-sqllib-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TScratchFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  std::string Path() const { return path_.string() + "/"; }

 private:
  fs::path path_;
};

#define TQX(name) (::tableaccess::Bound(::tableaccess::TRV().name, #name))

// CUST.DBF (FoxPro, with memo and production index) of `count` records:
// ID N 6 (1..count), NAME C 20 ("Name i"), CITY C 10 (cycling through four
// cities), AMOUNT N 10 2 (i * 1.5), BORN D (2000-01-01 + i days), NOTE M
// ("note i" for odd records, empty for even ones); tags ID and NAME.
inline void WriteCustomers(const std::string& folder, int count, const std::string& name = "CUST.DBF") {
  ASSERT_TRUE(tableaccess::EnsureEngineLoaded());
  static const char* const kCities[] = {"Berlin", "Paris", "Rome", "Oslo"};
  std::string path = folder + name;
  ASSERT_GT(TQX(tq_CreateNew)(path.c_str(), "FIXTURE", 2, 6), 0);
  TQX(tq_CreateField)("ID", "N", 6, 0);
  TQX(tq_CreateField)("NAME", "C", 20, 0);
  TQX(tq_CreateField)("CITY", "C", 10, 0);
  TQX(tq_CreateField)("AMOUNT", "N", 10, 2);
  TQX(tq_CreateField)("BORN", "D", 8, 0);
  TQX(tq_CreateField)("NOTE", "M", 10, 0);
  ASSERT_NE(TQX(tq_CreateExec)(), 0);
  for (int i = 1; i <= count; ++i) {
    TQX(tq_AppendBlank)();
    int32_t id = i;
    TQX(tq_Replace)("ID", TQ_REPLACE_LONG, &id);
    std::string text = "Name " + std::to_string(i);
    TQX(tq_Replace)("NAME", TQ_REPLACE_STRING, text.c_str());
    TQX(tq_Replace)("CITY", TQ_REPLACE_STRING, kCities[i % 4]);
    double amount = i * 1.5;
    TQX(tq_Replace)("AMOUNT", TQ_REPLACE_DOUBLE, &amount);
    int32_t born = 2451545 + i;  // Julian day of 2000-01-01 plus i
    TQX(tq_Replace)("BORN", TQ_REPLACE_JULIAN, &born);
    if (i % 2 == 1) {
      std::string note = "note " + std::to_string(i);
      TQX(tq_Replace)("NOTE", TQ_REPLACE_MEMO, note.c_str());
    }
  }
  ASSERT_NE(TQX(tq_IndexTag)("", "ID", "ID", 0, TQ_FALSE, ""), 0);
  ASSERT_NE(TQX(tq_IndexTag)("", "NAME", "NAME", 0, TQ_FALSE, ""), 0);
  TQX(tq_Close)();
}

// A memory stream with its ZSQL_STREAM.
struct TStream {
  db::TMemoryStream memory;
  tableaccess::TSqlStreamAdapter adapter{memory};
  ZSQL_STREAM* Get() { return adapter.Get(); }
  std::string Bytes() const { return memory.Data(); }
  void Put(const std::string& bytes) {
    memory.Clear();
    if (!bytes.empty()) memory.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    memory.SetPosition(0);
  }
};

inline std::string Descriptor(const std::string& table, const std::string& alias, int type = 2,
                              const std::string& password = {}) {
  tableaccess::TSqlTableDescriptor d;
  d.TableName = table;
  d.Alias = alias;
  d.TableType = type;
  d.Password = password;
  return tableaccess::WriteTableDescriptor(d);
}

inline std::string Text(const char* text) { return text == nullptr ? std::string() : std::string(text); }

}  // namespace sqlengine::testing
