/* A C caller of libZorvanSQL60.so that leaves a query prepared and open when
 * it exits, as a program may: the library then frees it while the process
 * ends, after the engine it was loaded beside, and must not crash doing so.
 *
 *   exit_with_prepared_query LIBRARY DATA_FOLDER
 *
 * Makes a small table in DATA_FOLDER (which must exist and end with "/"),
 * prepares a query, opens a SELECT on it and returns from main without
 * closing or unpreparing anything.  Exits 0 when everything up to there
 * worked, 2 and a message on the first failure. */
#include <dlfcn.h>
#include <stdio.h>

#include "zorvansql60.h"

static int Fail(const char* what, const char* text) {
  fprintf(stderr, "%s: %s\n", what, text != NULL ? text : "(no text)");
  return 2;
}

int main(int argc, char** argv) {
  if (argc != 3) return Fail("usage", "exit_with_prepared_query LIBRARY DATA_FOLDER");
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) return Fail("dlopen", dlerror());
  ZSQL_PREPARE_FN prepare = (ZSQL_PREPARE_FN)dlsym(library, "dll_sql_Prepare");
  ZSQL_EXECSQL_FN exec_sql = (ZSQL_EXECSQL_FN)dlsym(library, "dll_sql_ExecSQL");
  ZSQL_OPENSQL_FN open_sql = (ZSQL_OPENSQL_FN)dlsym(library, "dll_sql_OpenSQL");
  if (prepare == NULL || exec_sql == NULL || open_sql == NULL) return Fail("dlsym", "an export is missing");

  /* An export asked about a query that does not exist, before any was
   * prepared: the library's own state comes to life before the engine's. */
  int32_t records = 0, fields = 0, size = 0, code = 0;
  open_sql(12345, "SELECT 1", &records, &fields, &size, &code);
  if (code != ZSQL_ERR_UNKNOWN_ID) return Fail("dll_sql_OpenSQL", "an unknown id was not refused");

  static int owner_context;
  ZSQL_OWNER owner = {&owner_context};
  int32_t id = 0;
  const char* text = prepare(&owner, &id, NULL, NULL, 2, "", 0, 0, "", argv[2], 1, 1, 64, "m/d/yyyy", NULL, 0, 1,
                             &code);
  if (code != 0 || id <= 0) return Fail("dll_sql_Prepare", text);
  const char* statements[] = {"CREATE TABLE 'PEOPLE.DBF' (ID INTEGER, NAME CHAR(10))",
                              "INSERT INTO PEOPLE (ID, NAME) VALUES (1, 'Ann')",
                              "INSERT INTO PEOPLE (ID, NAME) VALUES (2, 'Bob')"};
  for (size_t i = 0; i < sizeof statements / sizeof statements[0]; ++i) {
    text = exec_sql(id, statements[i], NULL, &code);
    if (code != 0) return Fail(statements[i], text);
  }
  /* A second query, prepared after the first one's statements ran. */
  int32_t second = 0;
  text = prepare(&owner, &second, NULL, NULL, 2, "", 0, 0, "", argv[2], 1, 1, 64, "m/d/yyyy", NULL, 0, 1, &code);
  if (code != 0 || second <= 0) return Fail("dll_sql_Prepare", text);
  for (int32_t q = 0; q < 2; ++q) {
    text = open_sql(q == 0 ? id : second, "SELECT ID, NAME FROM PEOPLE WHERE ID > 0", &records, &fields, &size, &code);
    if (code != 0) return Fail("dll_sql_OpenSQL", text);
    if (records != 2) return Fail("dll_sql_OpenSQL", "expected 2 rows");
  }
  /* Both queries stay prepared and open; the library is not closed. */
  return 0;
}
