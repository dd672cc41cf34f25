/* libZorvanSQL60.so: the SQL engine library's C interface, shared by the
 * library and every caller (the main program's SQL dataset, the database
 * server).
 *
 * Conventions of every export:
 *  - C linkage; nothing crosses the boundary but the plain types, texts and
 *    the two small interfaces below.  No exception ever leaves an export:
 *    every failure comes back as a non-zero error code and a message text.
 *  - Texts are NUL-terminated 8-bit strings.  A text an export returns stays
 *    valid until the next call into the library; copy it at once.  NULL
 *    means "no text".
 *  - SQL identifiers, counts, record sizes and row numbers are 32-bit.
 *  - Everything runs on the caller's one thread; the library starts none.
 *  - The caller's streams and owner are used, never freed or kept beyond the
 *    call (the owner is remembered as the prepared query's owner only).
 *
 * Error codes (out parameter `error_code` of the query exports):
 *   0  success
 *   1  the statement or one of its steps failed
 *   2  no prepared query has the SQL identifier; at preparation: a listed
 *      table could not be bound to the query
 *   3  at preparation: a listed table file does not exist
 *   4  at preparation: setting up a listed table failed
 */
#ifndef ZORVANSQL60_H_
#define ZORVANSQL60_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(ZSQL_BUILDING_LIBRARY)
#define ZSQL_API __attribute__((visibility("default")))
#else
#define ZSQL_API
#endif

/* File name of the library in the program folder. */
#define ZSQL_LIBRARY_NAME "libZorvanSQL60.so"

#define ZSQL_OK 0
#define ZSQL_ERR_STATEMENT 1
#define ZSQL_ERR_UNKNOWN_ID 2
#define ZSQL_ERR_NO_TABLE 3
#define ZSQL_ERR_TABLE_SETUP 4

/* The text of code 2 for an SQL identifier that no prepared query has. */
#define ZSQL_TEXT_SQLID_NOT_FOUND "SQLID not found"

/* ---- the caller's growable memory stream ----------------------------------
 * Every function receives `context` as its first argument and must not throw
 * or longjmp.  The library empties a result stream and loads its content in
 * one piece; it reads a parameter stream from offset 0 to its size and sets
 * its position back to 0 afterwards. */
typedef struct ZSQL_STREAM {
  void* context;
  /* Empties the stream (size 0, position 0).  Returns 0, or non-zero on failure. */
  int32_t (*clear)(void* context);
  /* Replaces the whole content by `size` bytes and sets the position to 0.
   * Returns 0, or non-zero when the content could not be stored. */
  int32_t (*load)(void* context, const void* data, int64_t size);
  /* The number of bytes of the content. */
  int64_t (*size)(void* context);
  /* Copies up to `count` bytes from `offset` into `buffer` without moving the
   * position; returns the number of bytes copied (0 at or past the end). */
  int64_t (*read)(void* context, int64_t offset, void* buffer, int64_t count);
  /* Sets the position.  Returns 0, or non-zero on failure. */
  int32_t (*set_position)(void* context, int64_t position);
} ZSQL_STREAM;

/* ---- the caller's component that owns a prepared query --------------------
 * The library records it with the prepared query; it never calls into it and
 * never frees it.  A query that failed to prepare is freed by the library. */
typedef struct ZSQL_OWNER {
  void* context;
} ZSQL_OWNER;

/* Progress of a statement's row scan: status 0 start, 1 progress, 2 end.
 * Must not throw. */
typedef void (*ZSQL_PROGRESS_FUNC)(void* data, int32_t status, int32_t min, int32_t max, int32_t position);

/* ---- field-type ordinals of the streams ------------------------------------
 * Line 2 of the structure stream and the data type of a parameter-stream
 * entry carry these ordinals. */
enum {
  ZSQL_FT_UNKNOWN = 0,
  ZSQL_FT_STRING = 1,
  ZSQL_FT_SMALLINT = 2,
  ZSQL_FT_INTEGER = 3,
  ZSQL_FT_WORD = 4,
  ZSQL_FT_BOOLEAN = 5,
  ZSQL_FT_FLOAT = 6,
  ZSQL_FT_CURRENCY = 7,
  ZSQL_FT_BCD = 8,
  ZSQL_FT_DATE = 9,
  ZSQL_FT_TIME = 10,
  ZSQL_FT_DATETIME = 11,
  ZSQL_FT_BYTES = 12,
  ZSQL_FT_VARBYTES = 13,
  ZSQL_FT_AUTOINC = 14,
  ZSQL_FT_BLOB = 15,
  ZSQL_FT_MEMO = 16,
  ZSQL_FT_GRAPHIC = 17,
  ZSQL_FT_FMTMEMO = 18,
  ZSQL_FT_PARADOXOLE = 19,
  ZSQL_FT_DBASEOLE = 20,
  ZSQL_FT_TYPEDBINARY = 21,
  ZSQL_FT_CURSOR = 22,
  ZSQL_FT_FIXEDCHAR = 23,
  ZSQL_FT_WIDESTRING = 24,
  ZSQL_FT_LARGEINT = 25,
  ZSQL_FT_ADT = 26,
  ZSQL_FT_ARRAY = 27,
  ZSQL_FT_REFERENCE = 28,
  ZSQL_FT_DATASET = 29,
  ZSQL_FT_ORABLOB = 30,
  ZSQL_FT_ORACLOB = 31,
  ZSQL_FT_VARIANT = 32,
  ZSQL_FT_INTERFACE = 33,
  ZSQL_FT_IDISPATCH = 34,
  ZSQL_FT_GUID = 35,
  ZSQL_FT_TIMESTAMP = 36,
  ZSQL_FT_FMTBCD = 37
};

/* Stream formats (all hexadecimal numbers upper-case ASCII):
 *
 * Parameter stream (in): per parameter, 8 hex digits value size L, 2 hex
 *   digits data type (ZSQL_FT_*), 2 hex digits parameter type (0 unknown,
 *   1 input, 2 output, 3 input/output, 4 result), the name blank-padded to 20
 *   characters, then L bytes of the value in its binary form.
 * Table descriptors (in, dll_sql_Prepare): per table, the file name relative
 *   to the data folder blank-padded to 64, the alias blank-padded to 64, the
 *   table type as 1 hex digit, the password blank-padded to 8, "Y" for OEM
 *   translation, the length L of the extra-index text as 8 hex digits, L
 *   characters of index file names one per line, the commit level as 1 hex
 *   digit.
 * Structure stream (out, dll_sql_GetStructure): per result column five lines
 *   ended by CR LF: name; data type (ZSQL_FT_*); data size; offset of the
 *   value in a row; "Y" or "N" (required).  Numbers have at least 4 digits.
 * Record stream (out, dll_sql_GetRecord): 8 hex digits row count N, then per
 *   row 8 hex digits record number (FFFFFFFF when the result keeps none) and
 *   the row buffer of `record_size` bytes.
 *   A query that dll_sql_SetNullFlags switched on appends, after the last
 *   row, the null bitmaps of the N rows one after the other: per row
 *   (column count + 7) / 8 bytes, bit (i % 8) (value 1 << (i % 8)) of byte
 *   i / 8 set when column i (from 0) has no value (SQL NULL).  The first
 *   8 + N(8 + record_size) bytes are the same either way, so a caller that
 *   reads the rows by their count never sees the bitmaps.
 * Blob stream (out, dll_sql_ReadBlobData): the raw bytes of the value. */

/* ---- the exports --------------------------------------------------------- */

/* Creates and registers a prepared query over the tables of `data_folder`
 * (ends with "/").  `tables` holds `table_count` descriptors; `params` (may be
 * NULL) a parameter stream; `deleted` and `century` are truth values;
 * `table_type` and `commit_level` the ordinals of the table access layer.
 * Writes the new SQL identifier (0 on failure). */
ZSQL_API const char* dll_sql_Prepare(ZSQL_OWNER* owner, int32_t* sql_id, ZSQL_PROGRESS_FUNC progress,
                                     void* progress_data, uint8_t table_type, const char* password,
                                     uint8_t oem_translate, int32_t table_count, const char* tables,
                                     const char* data_folder, int32_t deleted, int32_t century,
                                     int32_t memo_block_size, const char* date_format, ZSQL_STREAM* params,
                                     uint8_t read_only, uint8_t commit_level, int32_t* error_code);
/* Runs a SELECT; on success writes the result's row count, column count and
 * row size. */
ZSQL_API const char* dll_sql_OpenSQL(int32_t sql_id, const char* sql, int32_t* record_count, int32_t* field_count,
                                     int32_t* record_size, int32_t* error_code);
/* Runs a statement without result (INSERT, UPDATE, DELETE, definition and
 * maintenance statements) with the parameter values of `params`. */
ZSQL_API const char* dll_sql_ExecSQL(int32_t sql_id, const char* sql, ZSQL_STREAM* params, int32_t* error_code);
/* Fills `stream` with the structure stream of the open result. */
ZSQL_API const char* dll_sql_GetStructure(int32_t sql_id, ZSQL_STREAM* stream, int32_t* error_code);
/* Fills `stream` with up to `count` rows from row `start_row` (from 1). */
ZSQL_API const char* dll_sql_GetRecord(int32_t sql_id, ZSQL_STREAM* stream, int32_t start_row, int32_t count,
                                       int32_t* rows_read, int32_t* error_code);
/* Fills `stream` with the value of column `field_index` (from 0) of row `row`
 * (from 1). */
ZSQL_API const char* dll_sql_ReadBlobData(int32_t sql_id, ZSQL_STREAM* stream, int32_t row, int32_t field_index,
                                          int32_t* error_code);
/* Closes the result and the statement's tables. */
ZSQL_API const char* dll_sql_CloseSQL(int32_t sql_id, int32_t* error_code);
/* Closes and frees the prepared query. */
ZSQL_API const char* dll_sql_UnPrepareSQL(int32_t sql_id, int32_t* error_code);
/* Closes and reopens the result. */
ZSQL_API const char* dll_sql_Refresh(int32_t sql_id, int32_t* error_code);
/* The open result's row count. */
ZSQL_API const char* dll_sql_RecCount(int32_t sql_id, int32_t* record_count, int32_t* error_code);
/* The table engine's collation functions (the engine is loaded first): the
 * engine function's result, 0 when the engine cannot be loaded. */
ZSQL_API int32_t dll_sql_SetSystemCollation(void);
ZSQL_API int32_t dll_sql_SetMachineCollation(void);
ZSQL_API int32_t dll_sql_AddDudenCollation(void);
ZSQL_API int32_t dll_sql_AddEtecCollation(void);
/* Makes sure the table engine is loaded. */
ZSQL_API void CheckIntParams(void);
/* Switches the null bitmaps of the record stream on (`enabled` non-zero) or
 * off for the prepared query `sql_id`; a query starts with them off.  Called
 * after dll_sql_Prepare by callers that read them. */
ZSQL_API const char* dll_sql_SetNullFlags(int32_t sql_id, int32_t enabled, int32_t* error_code);

/* Called with the exact cause of a refusal that a server session's queries
 * answer as for a table that does not exist.  Must not throw. */
typedef void (*ZSQL_NOTE_FUNC)(void* data, const char* cause);
/* Marks `owner` as a database server's session (`enabled` non-zero) or not;
 * an owner starts unmarked.  The queries it prepares from then on read no
 * table through a symbolic link that leads out of their data folder: such a
 * table is answered as one that does not exist ("No such TableName: ..."),
 * and `note` (may be NULL) gets the exact cause.  Writing through such a link
 * is refused for every caller; a program's own queries (unmarked) follow
 * links for reading. */
ZSQL_API const char* dll_sql_SetServerSession(ZSQL_OWNER* owner, int32_t enabled, ZSQL_NOTE_FUNC note,
                                              void* note_data, int32_t* error_code);

/* Pointer types of the exports, for callers that bind them with dlsym. */
typedef const char* (*ZSQL_PREPARE_FN)(ZSQL_OWNER*, int32_t*, ZSQL_PROGRESS_FUNC, void*, uint8_t, const char*,
                                       uint8_t, int32_t, const char*, const char*, int32_t, int32_t, int32_t,
                                       const char*, ZSQL_STREAM*, uint8_t, uint8_t, int32_t*);
typedef const char* (*ZSQL_OPENSQL_FN)(int32_t, const char*, int32_t*, int32_t*, int32_t*, int32_t*);
typedef const char* (*ZSQL_EXECSQL_FN)(int32_t, const char*, ZSQL_STREAM*, int32_t*);
typedef const char* (*ZSQL_GETSTRUCTURE_FN)(int32_t, ZSQL_STREAM*, int32_t*);
typedef const char* (*ZSQL_GETRECORD_FN)(int32_t, ZSQL_STREAM*, int32_t, int32_t, int32_t*, int32_t*);
typedef const char* (*ZSQL_READBLOBDATA_FN)(int32_t, ZSQL_STREAM*, int32_t, int32_t, int32_t*);
typedef const char* (*ZSQL_CLOSESQL_FN)(int32_t, int32_t*);
typedef const char* (*ZSQL_UNPREPARESQL_FN)(int32_t, int32_t*);
typedef const char* (*ZSQL_REFRESH_FN)(int32_t, int32_t*);
typedef const char* (*ZSQL_SETSERVERSESSION_FN)(ZSQL_OWNER*, int32_t, ZSQL_NOTE_FUNC, void*, int32_t*);
typedef const char* (*ZSQL_RECCOUNT_FN)(int32_t, int32_t*, int32_t*);
typedef int32_t (*ZSQL_COLLATION_FN)(void);
typedef void (*ZSQL_CHECKINTPARAMS_FN)(void);
typedef const char* (*ZSQL_SETNULLFLAGS_FN)(int32_t, int32_t, int32_t*);

#ifdef __cplusplus
}
#endif

#endif /* ZORVANSQL60_H_ */
