/* libFTS32.so: the full-text index of a table, kept in one file beside it
 * (TABLE.IA).  The caller adds the text of every physical record in record
 * number order, then searches for keywords and verifies each candidate
 * against the record's own text.  The file format is in docs/formats/ia.md.
 *
 * Texts are the table's bytes (CP1252); a record's text runs to its first
 * zero byte.  Words are runs of letters and digits; letters are compared
 * without regard to case or accents.  A keyword matches a word of the
 * record that begins with it; a search delivers the records that hold every
 * keyword.
 *
 * Handles are small positive numbers; every function is safe to call with a
 * handle that is not open (it fails).  Calls may come from several threads;
 * one handle is used by one thread at a time. */
#ifndef TABULIX_FTS_FTS32_H_
#define TABULIX_FTS_FTS32_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define FTS_API __attribute__((visibility("default")))

/* Error results (below 0). */
#define FTS_ERR_BAD_HANDLE -1   /* the handle is not open */
#define FTS_ERR_OPEN -2         /* the index file cannot be opened or is not an index */
#define FTS_ERR_CREATE -3       /* the index file cannot be created */
#define FTS_ERR_WRITE -4        /* writing the index failed (disk full ...) */
#define FTS_ERR_READ_ONLY -5    /* adding to an index opened for searching */
#define FTS_ERR_ARGUMENT -6     /* a missing text or a name longer than 255 characters */
#define FTS_ERR_SEARCH -7       /* the search failed */
#define FTS_ERR_NO_KEYS -13     /* the keywords hold no word to search for */

/* Creates a new, empty index that will be `file` once closed: it is built in
 * a temporary file beside it and renamed over `file` by FtsClose, so an
 * existing index stays whole until the new one is complete.  The numbers
 * are the caller's layout options (stored, not interpreted).  Returns the
 * handle, or an error below 0. */
FTS_API int32_t FtsCreate(const char* file, int32_t max_word, int32_t a, int32_t b, int32_t c);
/* Opens an existing index for searching; the handle or an error. */
FTS_API int32_t FtsOpen(const char* file, int32_t max_word, int32_t mode);
/* Adds the next record's text (zero-terminated); returns its number in the
 * index (1, 2, ... in the order of adding), or an error. */
FTS_API int32_t FtsAdd(int32_t handle, const char* record);
/* Sets up a search for the keywords: 1 when a search was set up (it may
 * deliver no record), 0 when the text is empty, FTS_ERR_NO_KEYS when it holds
 * no word, another error below 0 on failure. */
FTS_API int32_t FtsSet(int32_t handle, const char* keywords);
/* The number of candidate records the search set up delivers. */
FTS_API int32_t FtsNumRecs(int32_t handle);
/* The next candidate record number, ascending; 0 when there is none. */
FTS_API int32_t FtsNextRec(int32_t handle);
/* 1 when the record's text holds every keyword, 0 when not, an error below 0. */
FTS_API int32_t FtsVerify(int32_t handle, const char* record, const char* keywords, int32_t mode);
/* Closes the handle; an index being built is completed and put in place.
 * Returns 0, or an error when the index could not be completed (the file
 * named at FtsCreate is then left as it was). */
FTS_API int32_t FtsClose(int32_t handle);
/* Closes the handle; an index being built is dropped and the file named at
 * FtsCreate left as it was (a build that was cancelled or failed). */
FTS_API int32_t FtsDiscard(int32_t handle);
#ifdef __cplusplus
}
#endif

#endif /* TABULIX_FTS_FTS32_H_ */
