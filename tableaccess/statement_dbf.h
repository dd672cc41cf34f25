// TStatementDbf: the table dataset of SQL statements.  One DBF table opened
// by its full file name through the local engine, in the engine session of
// the statement's query, with what a statement needs and nothing more: the
// fields the executor reads, Append/Edit/Post/Delete for INSERT, UPDATE and
// DELETE, memo and blob values, and TStatementTable (raw records and
// batches, key ranges, orders, seeks, the engine's query, a second cursor).
// What it shares with TZorvanTable (the open area, buffers, orders, moves,
// the edit lock) is TEngineTable's (engine_table.h); this class adds the
// open by file name and the record conversion.
//
// The settings that belong to a session (SET DELETED, EXACT, dates, memo
// block size) are the session's: the query that owns the session sets them
// once, the table does not.  Records are read and written through the
// record codec (field_codec.h, engine/include/trv_record.h), as the table
// dataset TZorvanTable reads and writes them; the SQL library links this
// table instead of that one, so it holds one copy of the table layer's state.
#ifndef TABULIX_TABLEACCESS_STATEMENT_DBF_H_
#define TABULIX_TABLEACCESS_STATEMENT_DBF_H_

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dataset/dataset.h"
#include "tableaccess/engine_table.h"

namespace tableaccess {

class TEngineSession;

// What a table read of an open area's table through the engine: its fields
// and, once asked for, its orders.  An open area keeps the header and the
// index files it was opened with, so this holds as long as the area stays
// open; a later table that takes the area up reads none of it again.
struct TAreaLayout {
  std::vector<TFieldInfo> field_infos;  // as read, before any buffer offsets
  int32_t null_flags_offset = -1;
  bool has_index_defs = false;
  std::vector<db::TIndexDef> index_defs;
};

// Where a closing table may leave its open work area for a later table of the
// same file and open settings to take up, instead of closing it (the SQL
// library keeps the tables of its statements open between statements).  A
// kept area stands at no order, scope, query or lock.
class TOpenAreaKeeper {
 public:
  virtual ~TOpenAreaKeeper() = default;
  // A kept work area open on the file and settings `key`, made current in
  // the engine session and its read caches dropped, and the layout it was
  // kept with in `layout` (nullptr when none); 0 when none, or when the
  // table file (or a file beside it) is no longer the one the area was kept
  // with: an area taken answers for the table file's existence.
  virtual int16_t TakeArea(const std::string& key, const std::string& file, std::shared_ptr<TAreaLayout>& layout) = 0;
  // Keeps `area` (open on `file` with the settings `key`) with what was read
  // of its table (`layout`, may be nullptr); false when the keeper will not,
  // and the table closes it.
  virtual bool KeepArea(const std::string& key, const std::string& file, int16_t area,
                        std::shared_ptr<TAreaLayout> layout) = 0;
};

class TStatementDbf : public TEngineTable {
 public:
  TStatementDbf();
  ~TStatementDbf() override;

  // ---- settings (while closed) ----
  // The engine session the table works in (nullptr: the default session);
  // it must outlive the table's open.
  void SetEngineSession(TEngineSession* session);
  // The table file's full name, spelled as it is on disk.
  const std::string& FileName() const { return file_name_; }
  void SetFileName(const std::string& path);
  void SetTableType(TZorvanTableType value);
  // The password of an encrypted table; one the engine refuses is not kept.
  void SetPassword(const std::string& value);
  // Asked for and the open table carries no code-page mark (a marked table's
  // text stays in its own page).
  bool OEMTranslate() const override { return oem_translate_ && !marked_; }
  void SetOEMTranslate(bool value);
  void SetReadOnly(bool value);
  void SetCommitLevel(TZorvanCommitLevel value);
  // Index files opened beside the structural index (full names).
  void SetExtraIndexes(const std::vector<std::string>& files);
  // Where the table leaves its open work area when it closes and finds one
  // when it opens (nullptr: it opens and closes the table itself).  A
  // read-only table opens and closes on its own.  Settable while open: a
  // statement that changed the table clears it before the close, so that
  // the table's close writes everything through.
  void SetAreaKeeper(TOpenAreaKeeper* keeper) { keeper_ = keeper; }
  // Whether the closed table keeps its default fields for its next open: it
  // takes them up again when it opens on the layout they were made from (a
  // kept area whose files are unchanged), else makes them anew.
  void SetKeepsFields(bool value);
  // Closed and carrying nothing a statement leaves on an open table (an
  // order, a filter, handlers, a pending edit, the speed mode, an error): a
  // later statement may take the table up as a new one.
  bool Reusable() const;

  // ---- TStatementTable ----
  bool LocalAccess() const override { return true; }
  bool ReadsRaw() override;
  std::string GetFullFileName() override { return file_name_; }
  std::unique_ptr<db::TDataSet> NewReadingCursor() override;
  int32_t RecCount() override;
  void SetSpeedMode(bool value) override;
  db::TIndexDefs& IndexDefs() override;
  void SetIndexName(const std::string& value) override;
  int32_t SysProp(int16_t property, int32_t value) override;

 protected:
  db::TGetResult GetRecord(db::TRecordBuffer buffer, db::TGetMode mode, bool do_check) override;
  void InternalOpen() override;
  void InternalClose() override;
  void InternalInitFieldDefs() override;
  void InternalFirst() override;
  void InternalGotoBookmark(const db::TBookmark& bookmark) override;
  int GetRecordCount() override;
  int GetRecNo() override;
  bool IsSequenced() override { return false; }

 private:
  std::string DataFolder() override;
  std::string MakeAlias();
  void OpenEngine();
  // The open area's translation, password and index files; a kept area
  // taken up has its password and index files already.
  void SetUpOpenArea(bool taken);
  // Closes the area of an open that failed after the engine opened it.
  void CloseFailedOpen();
  // The file and open settings a kept area must have been opened with.
  std::string KeeperKey() const;
  // Leaves the open `area` to the keeper, else closes it.
  void CloseArea(int16_t area);
  void ReadFieldInfos();
  // The default fields kept at the last close, when they were made from the
  // layout the table opened on now; false (and none kept) otherwise.
  bool TakeKeptFields();
  void ReopenIndexFiles();
  // An index file opened on the area changes its orders: the layout's
  // orders are read again.
  void IndexFilesChanged() override;

  std::string file_name_;
  bool marked_ = false;  // the open table's header names its code page
  TOpenAreaKeeper* keeper_ = nullptr;
  std::string keeper_key_;  // KeeperKey() of the open table
  // What was read of the open area's table, taken from the keeper with a
  // kept area or read now; it goes back to the keeper with the area.
  std::shared_ptr<TAreaLayout> layout_;
  bool keeps_fields_ = false;
  // The default fields of the last open and the layout they were made from.
  std::vector<std::unique_ptr<db::TField>> kept_fields_;
  std::shared_ptr<TAreaLayout> kept_fields_layout_;
};

}  // namespace tableaccess

#endif  // TABULIX_TABLEACCESS_STATEMENT_DBF_H_
