// TMainCore: the logic of the main window without the window.  It owns the
// table the window shows (DBFTable) with its data source, the engine
// environment (ZorvanEnv1), the view-state table (SystemTable) and the
// registry (FRegIni), and carries out every command of the window: opening,
// reopening and closing tables with their view state, the pages' contents
// (fields, index list, hex dump, memo pages, formulas), the status texts, the
// enabling of the commands, and the commands that change a table (pack, zap,
// reindex, encryption, OEM conversion, deleted flags, locks, index files,
// blobs).
//
// The window is a TMainView: the core reads from it what only the window
// knows (the active page, the search edit, the grid's columns and selection)
// and tells it which parts to redraw.  Questions and messages go through the
// prompt service (shell/prompt_service.h) and the open prompts, so tests
// answer them without a box.
//
// The definitions live in one file per concern: main_core.cc (components,
// start-up and shut-down, toggles, column layout), main_core_open.cc
// (opening, reopening and closing with the view state), main_core_pages.cc
// (what the pages and panels show), main_core_orders.cc (orders, search and
// index files), main_core_commands.cc (zap, pack, reindex, encryption, OEM
// conversion) and main_core_records.cc (deleted flags, locks, blobs).
#ifndef TABULIX_SHELL_APP_MAIN_CORE_H_
#define TABULIX_SHELL_APP_MAIN_CORE_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dataset/component.h"
#include "dataset/data_source.h"
#include "settings/reg_ini_file.h"
#include "shell/view_arrays.h"
#include "shell/view_state.h"
#include "tableaccess/zorvan_env.h"
#include "tableaccess/zorvan_table.h"

namespace app {

using tableaccess::TZorvanTable;

// Pages of the main window, in order (the view state's ACTIVEPAGE).
enum TMainPage { kPageData = 0, kPageFormulas, kPageFields, kPageIndexes, kPageHex, kPageMemos, kPageCount };

// Parts of the window a change concerns (combined with "|").
enum TMainPart : unsigned {
  kPartPathPanel = 1u << 0,
  kPartStatus = 1u << 1,
  kPartFields = 1u << 2,
  kPartIndexes = 1u << 3,
  kPartHex = 1u << 4,
  kPartMemos = 1u << 5,
  kPartFormulas = 1u << 6,
  kPartControls = 1u << 7,  // enabling, toggles, mode
  kPartGrid = 1u << 8,      // repaint, read-only, title colours
  kPartGauge = 1u << 9,
  kPartSearch = 1u << 10,   // the search edit's colour
  kPartAll = 0xFFFFu,
};

// What only the window knows, and how the core asks it to redraw.
class TMainView {
 public:
  virtual ~TMainView() = default;
  virtual void Refresh(unsigned parts) = 0;
  virtual int ActivePage() = 0;
  virtual void SetActivePage(int page) = 0;
  // The incremental-search edit's text as table bytes, and its CAPS box.
  virtual std::string SearchText() = 0;
  virtual void SetSearchText(const std::string& text) = 0;
  virtual bool Caps() = 0;
  virtual void SetCaps(bool value) = 0;
  virtual int FixedCols() = 0;
  virtual void SetFixedCols(int count) = 0;
  // The data grid's columns (nullptr: no grid).
  virtual shell::TGridColumns* GridColumns() = 0;
  // Bookmarks of the grid's selected rows, in selection order.
  virtual std::vector<db::TBookmark> SelectedRows() = 0;
  virtual void ClearSelection() = 0;
  // True when the table-path panel's text fits the window.
  virtual bool PathFits(const std::string& text) = 0;
  // Lets pending user-interface events run during a long command.
  virtual void ProcessEvents() = 0;
};

// One line of the Fields page.
struct TFieldRow {
  int Number = 0;
  std::string Name;
  char Type = 'C';
  int Width = 0;
  int Decimals = 0;
  int Offset = 0;  // 1-based position in the record (after the deletion flag)
};

// One tab of the Memos page.
struct TMemoPage {
  std::string FieldName;
  char Type = 'M';
  int64_t Size = 0;        // the blob's length
  int64_t Lines = 0;       // lines shown
  int64_t Pages = 1;
  int64_t Page = 1;        // from 1
  std::string Text;        // the hex dump
  bool Readable = true;    // false: the blob could not be read whole
};

// One of the ten formulas.
struct TFormula {
  std::string Expression;
  std::string Value;
  std::string Type;
};

// Index direction button.
enum class TIndexDirection { Hidden, Ascending, Descending };

class TMainCore {
 public:
  explicit TMainCore(TMainView& view);
  ~TMainCore();
  TMainCore(const TMainCore&) = delete;
  TMainCore& operator=(const TMainCore&) = delete;

  // ---- components ----
  TZorvanTable& DBFTable() { return *table_; }
  db::TDataSource& DBFDataSource() { return source_; }
  tableaccess::TZorvanEnv& ZorvanEnv1() { return *env_; }
  shell::TViewStateTable& SystemTable() { return *system_; }
  settings::TRegIniFile& RegIni() { return *reg_; }
  db::TComponent& Form() { return form_; }

  // ---- start-up and shut-down ----
  // Steps of the deferred start-up that need no window: the engine-error
  // handler, the view-state table, the registry.  Returns the table to open
  // (from the command line, or the last one when the settings ask for it);
  // empty for none.
  std::string StartupPrepare(const std::string& command_line_table);
  // The first open at start-up, then the environment's date settings.
  void StartupOpen(const std::string& table);
  // Closes the table (saving its view state) or clears the last-table values,
  // stores the formula panel widths and the history.
  void CloseTableOnExit(int formula_width, int result_width);
  bool Started() const { return started_; }
  bool Exiting() const { return exiting_; }

  // ---- opening and closing ----
  // Opens the table at `path`; with `reopen` opens the open table again in
  // place.  True when a table is open afterwards.
  bool OpenTable(const std::string& path, bool reopen);
  void CloseTable();
  void ReopenTable();
  bool TableOpen() { return table_->Active(); }
  const std::string& LastFileName() const { return last_file_name_; }
  const std::string& LastFilePath() const { return last_file_path_; }
  bool ReadOnlyMode() const { return read_only_mode_; }
  bool TypeFromHeader() const { return type_from_header_; }
  // Writes the open table's state into the view-state record of `path`;
  // table type 0: the open table's type.
  bool SaveSession(const std::string& path, int32_t table_type);
  // The full path of the open table ("" when none).
  std::string TablePath();

  // ---- toolbar toggles ----
  bool ExclusiveDown() const { return exclusive_down_; }
  void SetExclusive(bool down);  // presses / releases and reopens
  bool ViewDeletedDown() const { return view_deleted_down_; }
  void SetViewDeleted(bool down);
  bool EditDown() const { return edit_down_; }
  void SetEditMode(bool down);
  bool OemDown() const { return oem_down_; }
  void SetOemTranslation(bool down);
  bool EncryptedDown() const { return encrypted_down_; }

  // ---- pages and panels ----
  void UpdateControlStates(bool open);
  // Enabled (or shown) state of each command and control by its component
  // name, as UpdateControlStates computed it.
  const std::map<std::string, bool>& ControlStates() const { return control_states_; }
  bool Enabled(const std::string& name) const;
  void UpdateModeDisplay();
  void ShowTablePath();
  void UpdateRecordStatus();
  void FillFieldsPage();
  void BuildIndexList();
  void UpdateHexView();
  void BuildMemoPages();
  void UpdateMemoPages();
  void NextMemoPage(int tab);
  void PriorMemoPage(int tab);
  void RecalculateFormulas();
  void StoreFormulas();
  void ShowFormulas();
  void ClearFormulas();
  // A formula editor's text changed.
  void SetFormula(int index, const std::string& expression);
  // The page shown changed / the current record changed.
  void PageChanged();
  void RowChanged();

  const std::string& PathPanelText() const { return path_panel_; }
  const std::string& ModeText() const { return mode_text_; }
  const std::string& StatusText(int panel) const { return status_[panel]; }
  void SetStatusText(int panel, const std::string& text);
  const std::vector<TFieldRow>& FieldRows() const { return field_rows_; }
  int FieldCount() const { return field_count_; }
  int RecordSize() const { return record_size_; }
  const std::vector<std::string>& IndexLines() const { return index_lines_; }
  int SelectedIndexLine() const { return selected_index_line_; }
  TIndexDirection IndexDirection() const { return index_direction_; }
  const std::string& TableTypeText() const { return table_type_text_; }
  int TableTypeCode() const { return table_type_code_; }
  const std::string& HexText() const { return hex_text_; }
  const std::vector<TMemoPage>& MemoPages() const { return memo_pages_; }
  const std::vector<TFormula>& Formulas() const { return formulas_; }
  bool GaugeVisible() const { return gauge_visible_; }
  int GaugePosition() const { return gauge_position_; }
  int GaugeMax() const { return gauge_max_; }

  // ---- index order and search ----
  // Entry 0 natural order, n the n-th index.
  void SelectIndexLine(int line);
  void FlipIndex();
  // The text of the search edit changed: seeks it in the current order.
  void IncrementalSearch(const std::string& text);
  // A click on a column title: selects the field's order, flips it on a
  // second click; false when the field has no index.
  bool TitleButtonClick(const std::string& field_name);
  // The grid's colours of a cell of `field_name` (the index's key field).
  bool FieldInSelectedIndex(const std::string& field_name) const;

  // ---- commands ----
  void ZapTable();
  void PackTable();
  void ReindexTable();
  void EncryptDecryptTable();
  void ConvertTableOemToAnsi();
  // Flips the deleted flags of the selected rows (the current record when
  // none is selected); `shift` only recalls.
  void FlipDeletedFlags(bool shift);
  // The record lock of "&Lock": true locks the current record.
  void LockRecord(bool lock);
  bool CurrentRecordLocked();
  void ClearAllLocks();
  int LockCount();
  // Adds index files to the table ("&OPEN single order index").
  void OpenSingleIndexes(const std::vector<std::string>& files);
  // "&Close this index...": line n of the index list.
  void CloseIndexLine(int line);
  // "&Delete this index tag...": line n of the index list.
  void DeleteIndexLine(int line);
  bool IndexLineIsFile(int line);
  // Blobs of the Memos page.
  void LoadBlobFromFile(const std::string& field_name, const std::string& file_name);
  bool SaveBlobToFile(const std::string& field_name, const std::string& file_name);
  void ClearBlob(const std::string& field_name);
  // Record numbers for "&GoTo".
  void GoToRecord(int32_t recno);
  // Applies the column layout to the grid (after the options dialog or the
  // fields editor).
  void ApplyColumnLayout();
  // The column layout after the user moved or resized a column.
  void CaptureColumnLayout();
  // Locks held before the record view opened; those it took are released
  // when it closes.
  std::vector<int32_t> LockList();
  void ReleaseLocksNotIn(const std::vector<int32_t>& kept);

  // The engine's progress while a long command runs.
  void GaugeProgress(int percent);

  // The password that unlocked the table open now (kept for reopening it);
  // empty when no table is open.
  const std::string& LastTablePassword() const { return last_password_; }

 private:
  void ChangeIndexFiles(const std::function<void()>& change);
  class TExclusiveBracket;
  friend class TExclusiveBracket;

  void RestoreViewState(const std::optional<shell::TViewState>& found, bool reopen, int32_t kept_order);
  bool SelectTableType();
  void OpenFailed(const std::string& path, const std::string& reason);
  // Drops the password of the table that was open (the kept one and the
  // component's); called when the table closes or another opens.
  void ForgetPassword();
  void ShowGauge(bool visible, int max = 100);
  void SetGaugeHook(bool on);
  bool RunExclusive(const std::function<void()>& operation, bool with_gauge);
  void Notify(unsigned parts);
  std::string IndexLineOf(int definition);

  TMainView& view_;
  db::TComponent form_;
  tableaccess::TZorvanEnv* env_;
  TZorvanTable* table_;
  db::TDataSource source_;
  std::unique_ptr<shell::TViewStateTable> system_;
  std::unique_ptr<settings::TRegIniFile> reg_;

  std::string last_file_name_, last_file_path_;
  bool started_ = false;
  bool exiting_ = false;
  int32_t chosen_table_type_ = 0;
  bool type_from_header_ = false;
  bool read_only_mode_ = false;
  bool logical_as_check_box_ = false;
  std::string last_password_;

  bool exclusive_down_ = false;
  bool view_deleted_down_ = true;
  bool edit_down_ = false;
  bool oem_down_ = false;
  bool encrypted_down_ = false;

  std::map<std::string, bool> control_states_;
  std::string path_panel_, mode_text_;
  std::string status_[3];
  std::vector<TFieldRow> field_rows_;
  int field_count_ = 0, record_size_ = 0;
  std::vector<std::string> index_lines_;
  int selected_index_line_ = 0;
  TIndexDirection index_direction_ = TIndexDirection::Hidden;
  std::string table_type_text_ = "UnKnown";
  int table_type_code_ = 0;
  std::string hex_text_;
  std::vector<TMemoPage> memo_pages_;
  std::vector<TFormula> formulas_;
  bool gauge_visible_ = false;
  int gauge_position_ = 0, gauge_max_ = 100;
};

// The command names UpdateControlStates gives a state to.
const std::vector<std::string>& ControlledNames();

}  // namespace app

#endif  // TABULIX_SHELL_APP_MAIN_CORE_H_
