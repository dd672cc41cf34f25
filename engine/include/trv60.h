/* libTRV60.so: the table engine's C interface.
 *
 * Conventions of every function:
 *  - Every call works on the calling thread's current engine session (see
 *    "engine sessions" below): its work areas, settings, error record and
 *    callbacks.  A program that creates no session has one engine per
 *    process.  A session keeps one current work area; every table operation
 *    applies to it.  tq_Select makes a work area current.
 *  - Truth values are 16-bit: -1 true, 0 false (callers test for nonzero).
 *  - Work areas, orders, field positions, widths and decimals are 16-bit;
 *    record numbers and counts are 32-bit.
 *  - Texts are NUL-terminated 8-bit strings in the table's code page (CP1252
 *    in the caller when OEM translation is on).  A text returned by the
 *    engine stays valid until the same function is called again (at least
 *    until one of the next seven text-returning calls); copy it to keep it.
 *  - No call throws or aborts: a failure returns the failure value given
 *    below (0, false, an empty text) and becomes the current error, which is
 *    handed to the error callback (tq_SetErrorFunc) while the error level is
 *    above 0, and which tq_LastError reports until the next call.
 *  - An argument no caller can mean (a null text where one is needed, an
 *    option or size outside those listed, a record number past the table, NaN)
 *    is error 203 (or the number that names the fault) and changes nothing.
 *    Two answers stay as xBase programs give them, because callers rely on
 *    them: tq_Go to a record number past the last record moves to the end
 *    (tq_Eof true), and a lock another open holds makes tq_Rlock / tq_Flock
 *    return false; neither is an error.
 *  - Index files are read through memory mappings.  Another program that
 *    truncates an index file under a mapping makes the read raise SIGBUS; the
 *    engine installs a SIGBUS handler at its first index read, reads such a
 *    page from the file instead (a page past the end is error 600) and hands
 *    every other SIGBUS to the handler that was installed before it.  A host that installs its own SIGBUS handler
 *    after that must hand the signals it does not expect to the handler its
 *    sigaction call returns as the old one (install it before the first
 *    index is opened to need nothing of the kind); otherwise a truncated
 *    index ends the program.
 */
#ifndef TRV60_H_
#define TRV60_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(TRV_BUILDING_ENGINE)
#define TQ_API __attribute__((visibility("default")))
#else
#define TQ_API
#endif

typedef int16_t TQ_BOOL;  /* -1 true, 0 false */
typedef int16_t TQ_AREA;  /* work area, 1 and up; 0 none */
typedef int16_t TQ_SHORT; /* orders, field positions, widths, settings */
typedef int32_t TQ_LONG;  /* record numbers and counts */
typedef int32_t TQ_SESSION; /* engine session; 0 the default session */

#define TQ_TRUE ((TQ_BOOL)-1)
#define TQ_FALSE ((TQ_BOOL)0)

/* Open modes of tq_Use / tq_UseEx. */
#define TQ_OPEN_SHARED 0
#define TQ_OPEN_READONLY 1
#define TQ_OPEN_EXCLUSIVE 2
/* Or'ed with a mode: a table whose memo file is missing opens all the same,
 * read-only (whatever the mode), its memo reads failing with error 107;
 * tq_MemoMissing tells.  Without it such a table does not open (error 107). */
#define TQ_OPEN_WITHOUT_MEMO 16

/* Drivers (table flavours). */
#define TQ_DRIVER_NTX 1      /* Clipper: DBF + DBT + NTX */
#define TQ_DRIVER_FOX 2      /* FoxPro: DBF + FPT + CDX/IDX */
#define TQ_DRIVER_QTX 3      /* Quenta: DBF + QMO + QTX */
#define TQ_DRIVER_QTX_DBT 4  /* Quenta with DBT memos */

/* Commit levels of tq_UseEx / tq_CommitLevel. */
#define TQ_COMMIT_FULL 0    /* every changing call is written and synced to disk (data, memo) before it returns */
#define TQ_COMMIT_NORMAL 1  /* a changed record is written when the work area moves off it; appended
                               records go out in batches; tq_Commit writes everything; synced at close */
#define TQ_COMMIT_NONE 2    /* as NORMAL, without the sync at close */

/* Data type codes of tq_Replace: what `data` points to. */
#define TQ_REPLACE_SHORT 1      /* 32-bit integer (whole number) */
#define TQ_REPLACE_LONG 2       /* 32-bit integer (whole number) */
#define TQ_REPLACE_DOUBLE 8     /* double */
#define TQ_REPLACE_JULIAN 32    /* 32-bit Julian day number; 0 is the empty date */
#define TQ_REPLACE_LOGICAL 128  /* one byte, nonzero true */
#define TQ_REPLACE_STRING 1024  /* NUL-terminated text */
#define TQ_REPLACE_STRING2 1025 /* NUL-terminated text */
#define TQ_REPLACE_DATETEXT 1056 /* date text: YYYYMMDD, or the current date format */
#define TQ_REPLACE_MEMO 3072    /* NUL-terminated text for a memo field */
#define TQ_REPLACE_FILE 8192    /* NUL-terminated file name whose bytes go into a memo/blob field; a file
                                   longer than a memo holds (2 GB) is error 208, read no further, and
                                   so is a device (/dev/zero), which declares no length: nothing is read */

/* Lock schemes (tq_SysProp 1012/1013): where record, file and append locks
 * lie, as the xBase programs of each table family place them
 * (docs/formats/storage.md).  BY_TABLE, the default, takes the table's own
 * family: Clipper for NTX tables, Quenta for Quenta tables, and for FoxPro
 * tables FOX_NUMBER when the header marks a structural CDX, else FOX_OFFSET. */
#define TQ_LOCK_BY_TABLE 0
#define TQ_LOCK_CLIPPER 1    /* record n at 1,000,000,000 + n */
#define TQ_LOCK_FOX_OFFSET 2 /* record at 0x40000000 + its offset in the file */
#define TQ_LOCK_FOX_NUMBER 3 /* record n at 0x7FFFFFFE - n */
#define TQ_LOCK_QUENTA 4     /* record n at 4,000,000,000 + n */

/* Text formats of tq_CopyFileText and source types of tq_AppendFrom. */
#define TQ_TEXT_DELIMITED 21 /* comma-separated, character fields in double quotes */
#define TQ_TEXT_SDF 22       /* fixed columns as stored */
#define TQ_TEXT_TAB 23       /* tab-separated */
#define TQ_TEXT_BLANK 24     /* blank-separated */

/* The error record handed to the error callback.  It belongs to the engine
 * and stays valid until the next failing call. */
typedef struct TQ_ERROR {
  int32_t number;     /* engine error number (see engine/README.md) */
  char message[256];  /* what went wrong, NUL-terminated */
  char detail[512];   /* the file, field or position concerned, NUL-terminated */
  void* user_data;    /* the pointer given to tq_SetErrorFunc */
} TQ_ERROR;

typedef void (*TQ_ERROR_FUNC)(const TQ_ERROR* error);

/* Progress of long operations (pack, copy, append, encryption, index builds):
 * called with 0..100.  Return nonzero to ask the engine to cancel; the
 * operation then stops cleanly and fails with the "cancelled" error. */
typedef TQ_BOOL (*TQ_GAUGE_FUNC)(TQ_SHORT percent, void* user_data);

/* ---- open and work areas ---------------------------------------------- */
/* Opens a table; returns its work area (1 and up, now current), or 0. */
TQ_API TQ_AREA tq_UseEx(const char* file, const char* alias, TQ_SHORT mode, TQ_SHORT driver, TQ_SHORT commit_level);
TQ_API TQ_AREA tq_Use(const char* file, const char* alias, TQ_SHORT mode, TQ_SHORT driver);
TQ_API void tq_Close(void);
TQ_API void tq_CloseAll(void);
TQ_API void tq_Select(TQ_AREA area);
TQ_API TQ_AREA tq_WorkArea(const char* alias);   /* 0 when no work area uses the alias */
TQ_API const char* tq_Alias(TQ_AREA area);        /* empty when the area is not in use */
TQ_API const char* tq_BaseName(void);             /* full path of the current table */
TQ_API TQ_SHORT tq_OpenMode(void);                /* 0 shared, 1 read-only, 2 exclusive; -1 none */
TQ_API TQ_BOOL tq_MemoMissing(void);              /* opened by TQ_OPEN_WITHOUT_MEMO without its memo file */
TQ_API TQ_SHORT tq_SetHandles(TQ_SHORT count);    /* returns the number of work areas available */
TQ_API void tq_FinalizeSession(void);             /* closes the current session's tables, resets its settings */

/* ---- engine sessions ----------------------------------------------------
 * A session keeps its own work areas (and current work area), settings
 * (tq_Set*, tq_SysProp), error level, error record and callback, gauge
 * callback, returned texts and roll-your-own filters.  Every thread starts on
 * the default session (0), which all threads share; a thread that selects
 * another session works on it until it selects again.  A session other than
 * the default one is current on at most one thread at a time.  The session
 * calls may be made by any thread at any time; a failing one is reported in
 * the calling thread's current session.  Locks work
 * between sessions as between processes: a table locked or opened exclusively
 * in one session is refused to the others. */
/* Creates a session with the default settings, no tables and no callbacks;
 * returns its handle (never 0, never reused), or 0. */
TQ_API TQ_SESSION tq_SessionNew(void);
/* Makes `session` current on the calling thread (0: the default session).
 * False, with the thread's session unchanged, for an unknown handle or a
 * session current on another thread. */
TQ_API TQ_BOOL tq_SessionSelect(TQ_SESSION session);
TQ_API TQ_SESSION tq_SessionCurrent(void);  /* the calling thread's current session */
/* Closes the session's tables and frees it; a thread that had it selected is
 * back on the default session.  False for 0, an unknown handle, or a session
 * current on another thread (it stays as it was then).  A write error while
 * closing is reported, and the session is freed anyway. */
TQ_API TQ_BOOL tq_SessionFree(TQ_SESSION session);

/* ---- create and copy ---------------------------------------------------- */
/* Starts the definition of a new table; returns the definition's work area. */
TQ_API TQ_AREA tq_CreateNew(const char* file, const char* alias, TQ_SHORT driver, TQ_SHORT field_count);
/* As tq_CreateNew with the memo block size of FPT and QMO memo files: 1..32
 * that many 512-byte units, above 32 bytes; 0 or less is error 203 (tq_CreateNew
 * takes the current tq_SetMemoBlockSize). */
TQ_API TQ_AREA tq_CreateNewEx(const char* file, const char* alias, TQ_SHORT driver, TQ_SHORT field_count,
                              TQ_SHORT memo_block_size);
TQ_API void tq_CreateField(const char* name, const char* type, TQ_SHORT width, TQ_SHORT decimals);
/* As tq_CreateField with the FoxPro field flags (0x02 may hold no value, 0x0C
 * autoincrement on an I field, from 1 by 1); a FoxPro definition with a field
 * made this way becomes a later FoxPro table (signature 0x30, 0x31 with an
 * autoincrement field, 0x32 with a V or Q field; the 263-byte area after the
 * fields; the hidden null flags when a field may hold no value or is V or Q).
 * The types V, Q (1..254 bytes), W, Y and T need such a table; B of width 8
 * made this way is a binary double (decimals 0..18). */
TQ_API void tq_CreateFieldFlags(const char* name, const char* type, TQ_SHORT width, TQ_SHORT decimals, TQ_SHORT flags);
/* Writes the defined table and opens it exclusively in the definition's work area. */
TQ_API TQ_BOOL tq_CreateExec(void);
TQ_API TQ_BOOL tq_CopyStructure(const char* file, const char* alias);
TQ_API TQ_BOOL tq_CopyStructureExtended(const char* file);
/* Creates `file` from a structure table (FIELD_NAME, FIELD_TYPE, FIELD_LEN,
 * FIELD_DEC) and opens it exclusively as the current work area, or 0. */
TQ_API TQ_AREA tq_CreateFrom(const char* file, const char* alias, const char* structure_file, TQ_SHORT driver);
TQ_API TQ_BOOL tq_CopyFile(const char* file);
TQ_API TQ_BOOL tq_CopyFileText(const char* file, TQ_SHORT format);
/* Appends the records of a table (source type 1-4: its driver) or a text file
 * (21-23) whose FOR condition (empty or NULL: all) holds. */
TQ_API TQ_BOOL tq_AppendFrom(const char* file, TQ_SHORT source_type, const char* condition);

/* ---- navigation ---------------------------------------------------------
 * The record number, tq_Bof, tq_Eof and tq_Found after each move are those
 * of the Clipper runtimes (engine/README.md, Navigation).  Past the end stands
 * the phantom record, numbered tq_RecCount() + 1, with blank fields. */
/* Goes to record `recno`, shown or not.  0, or past the last record: the
 * phantom record with tq_Bof and tq_Eof both true; no error. */
TQ_API void tq_Go(TQ_LONG recno);
TQ_API void tq_GoTop(void);    /* nothing to show: the phantom record, tq_Bof and tq_Eof true */
TQ_API void tq_GoBottom(void);
/* Moves `count` records (0: reads the current record again, the flags stay).
 * Forward past the last record: the phantom record, tq_Eof.  Back before the
 * first: the first record shown, tq_Bof; with nothing to show, the phantom
 * record with tq_Bof true and tq_Eof false.  From a record the active order
 * leaves out (its FOR condition, its scope) the NTX driver goes to the end
 * (forward) or to the first record with tq_Bof (back); the FoxPro and Quenta
 * drivers step from where the record's key stands in the order, and back to
 * the first record with tq_Bof when nothing the order shows stands after it. */
TQ_API void tq_Skip(TQ_LONG count);
/* ORDSKIPUNIQUE: to the first record of the next key of the active order
 * (`direction` >= 0), or to the last record of the previous one (the first
 * met going back); past the last key: the end (tq_Eof), before the first:
 * the first record with tq_Bof.  A record the order leaves out moves as
 * tq_Skip moves from it.  Without an active order one record, as tq_Skip(1)
 * or tq_Skip(-1).  True when the step was made (at the ends too), false with
 * the current error (no table). */
TQ_API TQ_BOOL tq_SkipUnique(TQ_LONG direction);
TQ_API TQ_BOOL tq_Bof(void);
TQ_API TQ_BOOL tq_Eof(void);
TQ_API TQ_BOOL tq_Found(void);
TQ_API TQ_LONG tq_RecNo(void);
TQ_API TQ_LONG tq_RecCount(void);
TQ_API TQ_LONG tq_Count(void);  /* records visible under SET DELETED, query and filter */
/* Seeks `key` (not NULL) in the active order; in a date order a text that is
 * no date is error 203.  Found: the key's first record shown, tq_Found true.
 * Not found: under tq_SetSoftSeek the next record shown after where the key
 * would stand, else (and when there is none) the end, tq_Eof; in an empty
 * table tq_Bof too. */
TQ_API TQ_BOOL tq_Seek(const char* key);
/* SEEK LAST (DBSEEK(key, soft, .T.)): as tq_Seek, to the key's last record
 * shown.  Not found under tq_SetSoftSeek: the record before where the key
 * would stand when it is shown, else the next record shown after that place
 * (none before that place: the record there when shown, else the end); not
 * found otherwise: the end. */
TQ_API TQ_BOOL tq_SeekLast(const char* key);
TQ_API TQ_BOOL tq_SeekBin(const char* key, TQ_SHORT length);
/* Searches forward from the current record (from the top when `from_top`)
 * for the next visible record where `condition` holds. */
TQ_API TQ_BOOL tq_Locate(const char* condition, TQ_BOOL from_top);
TQ_API double tq_OrderPosGet(void);
TQ_API void tq_OrderPosSet(double fraction);  /* clamped to 0..1; NaN is error 203 */
TQ_API TQ_LONG tq_OrderRecNo(void);
/* Writes to `recnos` (room for `capacity`, which may be 0) the record numbers
 * of the active order's entries whose key lies from `low` through `high`
 * (texts as tq_Seek takes them, each compared over its own length: equal texts
 * give the records of one key), in the order's sequence, leaving out the
 * records navigation passes over (scope, query, SET DELETED, filter).  Answers
 * how many there are (more than `capacity`: only the first `capacity` were
 * written), or -1 with the current error (no active order, a missing text).
 * The record position does not move. */
TQ_API TQ_LONG tq_OrderRangeRecNos(const char* low, const char* high, TQ_LONG* recnos, TQ_LONG capacity);
/* Whether the active order holds an entry of the character key `key` (the
 * key's whole width, as tq_Seek takes it) for record `recno`, whatever
 * navigation shows (scope, query, SET DELETED, filter): one look-up, no record
 * read: 1 when it does, 0 when not, -1 with the current error (no active
 * order, a missing key).  The record position does not move. */
TQ_API TQ_SHORT tq_OrderHoldsEntry(const char* key, TQ_LONG recno);
/* Writes to `keys` (room for `capacity` keys of tq_KeyLength bytes each, a
 * shorter one filled with blanks; `capacity` may be 0) the different keys of
 * the active order from `low` through `high` (as tq_OrderRangeRecNos takes
 * them; "" through "" is the whole order) that at least one record has which
 * navigation does not pass over (scope, query, SET DELETED, filter), each
 * once, in the order's sequence, as the index holds it (in the table's
 * character set).  Of the entries of one key only those up to the first such
 * record are looked at, in the order's sequence (under SET DELETED about one
 * record per key, read in blocks with its neighbours; without SET DELETED and
 * a filter no record is read).
 * Answers how many keys there are (more than `capacity`: only the first
 * `capacity` were written), or -1 with the current error (no active order, a
 * missing text).  The record position does not move. */
TQ_API TQ_LONG tq_OrderDistinctKeys(const char* low, const char* high, char* keys, TQ_LONG capacity);
/* Copies the current record and up to `count` - 1 of the records navigation
 * meets after it (as tq_Skip(1) moves: the active order, SET DELETED, query
 * and filter honoured) to `records`, tq_RecSize bytes each as tq_GetRecord
 * gives them, one after another, and their numbers to `recnos`; the work area
 * then stands on the record after the last one copied (the end when none is
 * left).  Answers how many were copied (0 at the end), or -1 with the current
 * error. */
TQ_API TQ_LONG tq_ReadOnward(TQ_LONG count, char* records, TQ_LONG* recnos);
/* Copies the records numbered `recnos` (whatever their visibility, as tq_Go
 * reaches them) to `records`, tq_RecSize bytes each as tq_GetRecord gives
 * them, one after another.  The record position does not move.  Answers
 * `count`, or -1 with the current error (a number out of range). */
TQ_API TQ_LONG tq_ReadRecNos(const TQ_LONG* recnos, TQ_LONG count, char* records);
/* Where the records of a work area lie, for reading them on several threads
 * at once (tq_ScanSnapshot, tq_ReadSnapshot). */
typedef struct TQ_SCAN_SNAPSHOT {
  TQ_LONG records;      /* the records a scan from the top reads: 1 .. records */
  TQ_LONG record_size;  /* bytes of a record, deletion flag first (tq_RecSize) */
  TQ_LONG header_size;  /* bytes of the file before record 1 */
  TQ_LONG file;         /* the table file's descriptor */
  TQ_BOOL hide_deleted; /* SET DELETED is on: the reader passes over records flagged deleted */
} TQ_SCAN_SNAPSHOT;
/* Fills `snapshot` for the current work area: its record count as tq_GoTop
 * reads it (records other programs append later are not among them, nor is
 * a record whose bytes are not all in the file yet) and where its records
 * lie in the file; records rewritten in memory are written to the file
 * first.  Answers TQ_TRUE, or TQ_FALSE when its records cannot be read that
 * way (an active order, a query, a filter, translated texts, an encrypted
 * table, appended records still in memory; the caller reads with
 * tq_ReadOnward) or with the current error.  The record position does not
 * move. */
TQ_API TQ_BOOL tq_ScanSnapshot(TQ_SCAN_SNAPSHOT* snapshot);
/* Copies records `first` .. `first` + `count` - 1 of a snapshot to `records`,
 * record_size bytes each as the file holds them (the deletion flag left for
 * the caller to test).  Touches no session, work area or error state: any
 * number of threads may call it at once, also while one thread makes other
 * calls, as long as the table stays open and this process writes nothing to
 * it.  Answers `count`, or -1 (records outside the snapshot, a failed or short
 * read; no error is reported). */
TQ_API TQ_LONG tq_ReadSnapshot(const TQ_SCAN_SNAPSHOT* snapshot, TQ_LONG first, TQ_LONG count, char* records);

/* ---- records ------------------------------------------------------------ */
/* Appends a blank record and positions on it.  In a shared open the new record
 * is locked and stays locked (tq_Unlock releases it); while another open holds
 * the file lock the append is refused at once (error 300). */
TQ_API void tq_AppendBlank(void);
/* Appends `count` blank records and positions on the last.  A count the table
 * (4,294,967,294 records) or the free disk space cannot hold appends nothing
 * (error 203 / 104). */
TQ_API void tq_AppendBlankEx(TQ_LONG count);
TQ_API void tq_Append(void);                   /* appends a blank record (as tq_AppendBlank) */
TQ_API void tq_AppendEx(const char* record);   /* appends a raw record of tq_RecSize bytes */
TQ_API void tq_Replace(const char* field, TQ_SHORT type_code, const void* data);
TQ_API void tq_PutRecord(const char* record);  /* tq_RecSize bytes, deletion flag first */
TQ_API void tq_GetRecord(char* record);        /* fills tq_RecSize bytes */
TQ_API void tq_Delete(void);
TQ_API TQ_BOOL tq_Deleted(void);
TQ_API void tq_Recall(void);
TQ_API void tq_Commit(void);
TQ_API void tq_Pack(void);
TQ_API void tq_Zap(void);
TQ_API TQ_LONG tq_RecSize(void);

/* ---- fields --------------------------------------------------------------- */
TQ_API TQ_SHORT tq_FieldCount(void);
TQ_API const char* tq_FieldName(TQ_SHORT position);  /* from 1 */
TQ_API TQ_SHORT tq_FieldNum(const char* name);       /* 0 when there is no such field */
TQ_API const char* tq_FieldType(const char* name);   /* one letter */
TQ_API TQ_SHORT tq_FieldWidth(const char* name);
TQ_API TQ_SHORT tq_FieldDecimals(const char* name);
TQ_API TQ_SHORT tq_FieldOffset(const char* name);    /* the deletion flag is position 1 */
/* The field's bits in the hidden null flags of a later FoxPro table: the bit
 * set when it holds no value, and for V and Q fields the bit set when the value
 * is shorter than the field (its length then in the field's last byte); -1 for
 * none.  Returns where the null flags stand in the record (as tq_FieldOffset),
 * 0 when the table has none. */
TQ_API TQ_SHORT tq_FieldNullBits(const char* name, TQ_SHORT* null_bit, TQ_SHORT* length_bit);
TQ_API const char* tq_GetString(const char* name);   /* the field's text as stored, full width */
TQ_API const char* tq_GetTrimString(const char* name);
TQ_API TQ_SHORT tq_GetInteger(const char* name);
TQ_API TQ_LONG tq_GetLong(const char* name);
TQ_API double tq_GetDouble(const char* name);
TQ_API TQ_BOOL tq_GetLogical(const char* name);
TQ_API TQ_SHORT tq_GetByte(const char* name);         /* first byte of the field, 0..255 */
TQ_API const char* tq_GetDateString(const char* name); /* in the current date format */
TQ_API TQ_LONG tq_GetDateJulian(const char* name);
TQ_API TQ_BOOL tq_IsNull(const char* name);            /* blank field / empty memo */
TQ_API TQ_BOOL tq_Empty(const char* name);             /* xBase EMPTY() */
/* The memo as a NUL-terminated text allocated by the engine; release it with
 * tq_MemDealloc.  `line_width` is ignored (0). */
TQ_API char* tq_GetMemo(const char* name, TQ_SHORT line_width);

/* ---- blobs ------------------------------------------------------------------ */
/* tq_GetBlob copies the memo and returns its length; after tq_GetBlobLength of
 * the same field and record (and no write of a memo by this work area since), no
 * more than that length, also when another program wrote a longer memo between
 * the two calls. */
TQ_API TQ_LONG tq_GetBlob(const char* name, void* buffer);
TQ_API TQ_LONG tq_GetBlobLength(const char* name);
TQ_API TQ_LONG tq_PutBlob(const char* name, const void* data, TQ_LONG length);  /* bytes written */
TQ_API TQ_BOOL tq_BlobToFile(const char* name, const char* file);

/* ---- indexes ------------------------------------------------------------------ */
/* option: 0 none, 1 unique, 2 roll-your-own (others: error 203); descending:
 * truth value.  A file named with an index extension the table's driver does
 * not write (.cdx under the NTX driver) is error 203; without an extension
 * the driver's own is added.  tq_IndexTag under the FoxPro driver puts a tag
 * named without an extension into the compound file `<file>.cdx` (beside the
 * table's other tags there; a tag of the same name is replaced); a single-
 * order IDX only when `file` ends in .idx. */
TQ_API TQ_SHORT tq_Index(const char* file, const char* key, TQ_SHORT option, TQ_BOOL descending,
                         const char* condition);
TQ_API TQ_SHORT tq_IndexTag(const char* file, const char* tag, const char* key, TQ_SHORT option,
                            TQ_BOOL descending, const char* condition);
TQ_API TQ_SHORT tq_IndexOpen(const char* file);
TQ_API void tq_IndexClose(void);
TQ_API void tq_CloseIndexes(void);
TQ_API TQ_SHORT tq_IndexOrd(void);
TQ_API const char* tq_IndexName(TQ_SHORT order);
TQ_API const char* tq_IndexKey(void);
TQ_API const char* tq_IndexKeyField(void);
TQ_API const char* tq_IndexCondition(void);
TQ_API TQ_SHORT tq_IndexType(void);
TQ_API TQ_BOOL tq_IndexFlip(void);
TQ_API TQ_SHORT tq_SetOrder(TQ_SHORT order);
TQ_API TQ_SHORT tq_TagArea(const char* tag);
TQ_API const char* tq_TagName(TQ_SHORT order);
TQ_API void tq_Reindex(void);
/* The scope of the active order (NULL: no bound on that side); each order
 * keeps its own, a new order has none.  False with no active order. */
TQ_API TQ_BOOL tq_SetScope(const char* low, const char* high);
TQ_API const char* tq_GetScope(TQ_SHORT which);  /* 0 low, 1 high, of the active order; empty: none */
TQ_API TQ_BOOL tq_TagDelete(const char* tag);
TQ_API TQ_BOOL tq_Descend(TQ_BOOL descending);
/* Add / drop the current record's key in the active order (none: error 604). */
TQ_API TQ_BOOL tq_KeyAdd(void);
TQ_API TQ_BOOL tq_KeyDrop(void);
TQ_API const char* tq_KeyData(void);
TQ_API TQ_SHORT tq_KeyLength(void);

/* ---- query and filter ------------------------------------------------------------ */
TQ_API TQ_LONG tq_Query(const char* condition);  /* NULL or empty clears; returns the matches */
TQ_API TQ_LONG tq_QueryRecCount(void);
TQ_API TQ_SHORT tq_QueryTest(const char* condition);
TQ_API void tq_SetQueryBit(TQ_LONG recno, TQ_BOOL on);  /* 1..tq_RecCount, else error 206 */
TQ_API TQ_BOOL tq_GetQueryBit(TQ_LONG recno);
TQ_API void tq_QuerySetExact(TQ_BOOL exact);
TQ_API const char* tq_DBFilter(void);
TQ_API TQ_BOOL tq_SetFilter(const char* condition);
TQ_API TQ_BOOL tq_FilterAlias(const char* alias, const char* condition);
TQ_API TQ_BOOL tq_FilterDlg(void* parent, const char* title);
TQ_API TQ_SHORT tq_RYOFilterCreate(void);
TQ_API TQ_SHORT tq_RYOFilterCopy(void);
TQ_API TQ_BOOL tq_RYOFilterDestroy(TQ_SHORT filter);
TQ_API TQ_BOOL tq_RYOFilterActivate(TQ_SHORT filter, TQ_SHORT mode);
TQ_API TQ_BOOL tq_RYOFilterGetBit(TQ_SHORT filter, TQ_LONG recno);
TQ_API TQ_BOOL tq_RYOFilterSetBit(TQ_SHORT filter, TQ_LONG recno, TQ_BOOL on);
TQ_API TQ_BOOL tq_RYOFilterSave(TQ_SHORT filter, const char* file);
TQ_API TQ_SHORT tq_RYOFilterRestore(const char* file);
/* Add / drop `key` (not NULL) for the current record in `order`, a roll-your-own
 * order (tq_Index option 2); an order the engine maintains is error 203, no
 * such order error 604. */
TQ_API TQ_BOOL tq_RYOKeyAdd(TQ_SHORT order, const char* key);
TQ_API TQ_BOOL tq_RYOKeyDrop(TQ_SHORT order, const char* key);
TQ_API TQ_BOOL tq_SetRelation(const char* child_alias, const char* key);

/* ---- expressions ------------------------------------------------------------------ */
TQ_API TQ_BOOL tq_EvalLogical(const char* expression);
TQ_API double tq_EvalNumeric(const char* expression);
TQ_API const char* tq_EvalString(const char* expression);
TQ_API TQ_SHORT tq_EvalTest(const char* expression);  /* 0 invalid, 1 C, 2 N, 3 L, 4 D */
/* REPLACE field WITH expression on the current record, for an N or F field and
 * a numeric expression: the value goes in as tq_Replace stores a double, unless
 * the field already holds it (a blank field holds none).  1 when the record
 * changed, 0 when the field already held the value, -1 on a failure (the
 * current error: no such field, another type, a value that does not fit). */
TQ_API TQ_SHORT tq_ReplaceEval(const char* field, const char* expression);

/* ---- aggregates over a scope ------------------------------------------------------------ */
/* Scopes of tq_Calculate: ALL from the first record; NEXT n records from the
 * current one (n <= 0: none); REST from the current record to the end; RECORD
 * n: record n alone, when navigation shows it. */
#define TQ_SCOPE_ALL 0
#define TQ_SCOPE_NEXT 1
#define TQ_SCOPE_REST 2
#define TQ_SCOPE_RECORD 3

/* What tq_Calculate found. */
typedef struct TQ_CALC_RESULT {
  TQ_LONG visited;   /* records the walk reached (WHILE held on each) */
  TQ_LONG count;     /* records among them where FOR held */
  double sum;        /* of the expression over the counted records, in walk order */
  double min, max;   /* 0 when nothing was counted or there is no expression */
  TQ_BOOL cancelled; /* the gauge asked to stop: the figures cover the records up to there */
  TQ_LONG stopped_at; /* the record the walk ended on (the WHILE failure, the last visited); 0 at the end */
} TQ_CALC_RESULT;

/* Walks the records of a scope of the current work area in navigation order
 * (the active order, SET DELETED, query and filter honoured, as tq_Skip moves)
 * and aggregates a numeric `expression` (NULL or empty: records are only
 * counted) over the records where `for_condition` holds (NULL or empty: all);
 * the walk stops at the first record where `while_condition` is false.  The
 * gauge (NULL: the session's, tq_SetGaugeHook) is called with 0..100 each
 * time the percentage of the scope's records changes; a nonzero answer stops
 * the walk (result->cancelled), which is no failure.  Records are read in the
 * table's large blocks.  The work area stays on result->stopped_at (the end
 * when 0).  False, with the current error, when an expression does not compile
 * or has the wrong type, or when no table is open (result->stopped_at 0), and
 * when evaluating fails on a record: result->stopped_at names it, visited and
 * count include it. */
TQ_API TQ_BOOL tq_Calculate(const char* expression, TQ_SHORT scope, TQ_LONG scope_value, const char* for_condition,
                            const char* while_condition, TQ_GAUGE_FUNC gauge, void* user_data,
                            TQ_CALC_RESULT* result);

/* ---- locks ------------------------------------------------------------------------- */
/* Lock requests keep trying for tq_SetLockTimeout seconds; a lock another open
 * holds then gives false, which is no error. */
TQ_API TQ_BOOL tq_Rlock(TQ_LONG recno);     /* adds a record lock */
TQ_API TQ_BOOL tq_Flock(void);
TQ_API void tq_Unlock(TQ_LONG recno);       /* 0: every lock of the work area */
TQ_API TQ_BOOL tq_Locked(TQ_LONG recno);    /* locked by this work area (0: the file lock) */
TQ_API TQ_LONG tq_LockCount(void);
TQ_API void tq_DBRlockList(TQ_LONG* list);  /* tq_LockCount record numbers, ascending */
TQ_API void tq_SetLockTimeout(TQ_LONG seconds);

/* ---- encryption ---------------------------------------------------------------------- */
TQ_API void tq_SetPassword(const char* password);
TQ_API TQ_BOOL tq_DbfEncrypt(void);
TQ_API TQ_BOOL tq_DbfDecrypt(void);
TQ_API TQ_BOOL tq_IsEncrypted(TQ_SHORT area);  /* 0: the current work area */
/* Encrypts a text with a password into printable text, and back (NULL on failure). */
TQ_API const char* tq_Encrypt(const char* text, const char* password);
TQ_API const char* tq_Decrypt(const char* text, const char* password);

/* ---- settings -------------------------------------------------------------------------- */
TQ_API void tq_SetCentury(TQ_BOOL on);
TQ_API void tq_SetDateFormat(TQ_SHORT code);
TQ_API TQ_SHORT tq_GetDateFormat(void);
TQ_API void tq_SetDeleted(TQ_BOOL on);
TQ_API void tq_SetEpoch(TQ_SHORT year);
TQ_API void tq_SetExact(TQ_BOOL on);
TQ_API void tq_SetSoftSeek(TQ_BOOL on);
TQ_API void tq_SetMemoBlockSize(TQ_SHORT size);
TQ_API void tq_SetTranslate(TQ_BOOL on);
TQ_API void tq_SetTurboRead(TQ_BOOL on);
TQ_API void tq_SetStringType(TQ_SHORT type);
/* System properties: 1002/1003 read/set whole-key seeks, 1006 SET DELETED,
 * 1008/1009 read/set optimistic buffering, 1010/1011 read/set the current
 * table's code-page mark (header byte 29: 0x01 DOS CP437, 0x03 Windows CP1252;
 * set returns the old mark), 1012/1013 read/set the lock scheme of the
 * tables opened next (set returns the old one; TQ_LOCK_* below), 1014 the lock
 * scheme of the current table (1..4), 1015/1016 read/set the memory in MB an
 * index build may hold (default 56; a build that needs more sorts
 * its keys in parts through a work file beside the index; set returns the
 * old value), 3000 the number of orders, 3002 whether the active order
 * descends.  A new table is marked CP437 under OEM translation,
 * CP1252 otherwise; copies keep their source's mark. */
TQ_API TQ_LONG tq_SysProp(TQ_SHORT property, TQ_LONG value);
TQ_API void tq_CommitLevel(TQ_SHORT level);
TQ_API TQ_SHORT tq_GetCommitLevel(void);
TQ_API TQ_LONG tq_BaseDate(const char* date_text);  /* Julian day number of a date text; 0 invalid */
TQ_API TQ_LONG tq_SetCollationRule(const char* rule);
TQ_API TQ_LONG tq_SetSystemCollation(void);
TQ_API TQ_LONG tq_SetMachineCollation(void);
TQ_API TQ_LONG tq_AddDudenCollation(void);
TQ_API TQ_LONG tq_AddEtecCollation(void);
TQ_API TQ_LONG tq_GetSystemCharOrder(unsigned char* order);  /* fills 256 bytes: the sort rank of each byte */
TQ_API TQ_LONG tq_GetSystemLocale(void);
TQ_API void tq_SetUDFPath(const char* path);
TQ_API const char* tq_GetUDFPath(void);
TQ_API void tq_SetUserDelimiter(const char* delimiter);

/* ---- errors, progress, memory, version ------------------------------------------------------ */
/* Sets the error level (0: the callback is not called); returns the previous level. */
TQ_API TQ_SHORT tq_ErrorLevel(TQ_SHORT level);
/* The outcome of the last call in the current session that can report an
 * error: its error record, or NULL when it succeeded.  Calls that cannot fail
 * (tq_SetExact, tq_ErrorLevel, tq_Version and the like), and session calls
 * that succeed, leave it as it was.
 * Whatever the error level and callback, so that a caller can check the calls
 * that return nothing (tq_PutRecord, tq_Commit, tq_Replace ...). */
TQ_API const TQ_ERROR* tq_LastError(void);
/* Installs the error callback (NULL removes it); returns 1 when installed, 0 when removed. */
TQ_API TQ_LONG tq_SetErrorFunc(TQ_ERROR_FUNC callback, void* user_data);
TQ_API void tq_SetGaugeHook(TQ_GAUGE_FUNC callback, void* user_data);
TQ_API void tq_SetGaugeFunc(TQ_GAUGE_FUNC callback, void* user_data);
TQ_API void* tq_MemAlloc(TQ_LONG size);
TQ_API void* tq_MemRealloc(void* memory, TQ_LONG size);
TQ_API void tq_MemDealloc(void* memory);
TQ_API const char* tq_Version(void);

#ifdef __cplusplus
}
#endif

#endif /* TRV60_H_ */
