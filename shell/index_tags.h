// The index tags of a table: the list that describes them, and rebuilding,
// dropping and creating tags.
//
// Rebuilds never leave a table without its indexes half-way: the tags of the
// structural index (CDX, QTX) are built into a new compound file beside the
// table, which replaces the structural index by rename only once it is built;
// a separate index file (NTX, IDX) is rebuilt by the engine, which writes a
// new file and renames it over the old one.
#ifndef TABULIX_SHELL_INDEX_TAGS_H_
#define TABULIX_SHELL_INDEX_TAGS_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "shell/progress.h"
#include "tableaccess/index_list.h"

namespace shell {

// The process-wide list the index routines fill and read.
tableaccess::TIndexTagList& IndexTagList();

// The engine's index option for creating the tag: 1 unique, else 2 when
// Option2, else 0.
int16_t IndexOptionOf(const tableaccess::TIndexRec& rec);

// Fills `list` (or IndexTagList()) with one record per index of the table,
// opening the table for the time it takes.  True unless reading raised.
// The table's state is restored (a failure shows "Error restoring state for
// table <BASE>").
bool CollectIndexList(tableaccess::TZorvanTable& table, tableaccess::TIndexTagList& list);
bool CollectIndexList(tableaccess::TZorvanTable& table);

// Deletes the table's structural index file when present.
void DeleteIndexFiles(tableaccess::TZorvanTable& table);

// Drops the index at 0-based `position` of the list CollectIndexList makes:
// a tag by rebuilding the structural index without it, a separate index file
// by closing and deleting it.  The table's state is restored (without the
// dropped index when it was the active one).  False on failure.
bool DeleteIndexTag(tableaccess::TZorvanTable& table, int position);

// Rebuilds every index of the table, using `changed` in place of the index
// numbered `tag_number` (1-based).  Each index that fails shows "Error
// rebuilding index tag <name>" and the rest go on; given `failures`, no
// message is shown and each failed index adds a line "<name>: <reason>" for
// the caller's one message.  Runs with the table exclusive; afterwards the
// table is as it was (open or closed, shared or exclusive).  False when the
// rebuild could not run or an index failed.
bool RebuildIndexesWithChangedTag(tableaccess::TZorvanTable& table, int tag_number,
                                  const tableaccess::TIndexRec& changed, std::string* failures = nullptr);

// Creates the indexes of IndexTagList() on the table (open; the caller makes
// it exclusive): with `skip_existing` those whose name the table already
// has are left alone.  With `show_progress` the progress window shows
// "Creating indexes..." over the number of indexes; with `report_errors` a
// failure shows "Error rebuilding index tag <name>".  Returns whether every
// index was created.
bool CreateIndexesWithProgress(tableaccess::TZorvanTable& table, bool skip_existing, bool show_progress,
                               bool report_errors);

// Creates one index of the open table: a tag of `compound_file` (empty: the
// table's structural index) or a separate index file.  No engine box is
// shown; on failure `error` (when given) gets the engine's reason.
bool CreateIndexOf(tableaccess::TZorvanTable& table, const tableaccess::TIndexRec& rec,
                   const std::string& compound_file, std::string* error);
// True when the index's key and FOR condition evaluate on the open table's
// fields (false for a key on a field the table does not have).
bool IndexKeyFits(tableaccess::TZorvanTable& table, const tableaccess::TIndexRec& rec);

// The index files of the open table that are out of date (a writer was
// killed in the middle of a change), each once; the table's order and record
// are put back.
std::vector<std::string> StaleIndexFiles(tableaccess::TZorvanTable& table);
// Tells the out-of-date index files of the open table in one question, with
// what to do, and offers the rebuild: on Yes `reindex` runs (true when it
// rebuilt them).  Until a rebuild the engine's further reports of those
// files are not shown.  `also`: files the engine reported out of date while
// the table was opened (TStaleIndexReportsHeld), told in the same question.
// Returns whether a rebuild ran and succeeded.
bool OfferStaleIndexRebuild(tableaccess::TZorvanTable& table, const std::function<bool()>& reindex,
                            const std::vector<std::string>& also = {});

// The 1-based position of the first index whose name (or, for a separate
// file, file name) equals `name` without regard to case; 0 when none.
int FindIndexTagByName(tableaccess::TZorvanTable& table, const std::string& name);
// The 1-based position of the first index whose key, with every "UPPER",
// "(" and ")" and the blanks around removed, is the field name (without
// regard to case); 0 when none.
int FindIndexOnField(tableaccess::TZorvanTable& table, const std::string& field_name);
}  // namespace shell

#endif  // TABULIX_SHELL_INDEX_TAGS_H_
