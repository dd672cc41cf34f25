// TMainCore: the logic of the main window without the window, and what its
// pages share.  It owns the table the window shows (DBFTable) with its data
// source, the engine environment (ZorvanEnv1), the view-state table
// (SystemTable) and the registry (FRegIni); it opens, reopens and closes
// tables with their view state, keeps the toolbar toggles, the status and
// mode texts, the gauge and the enabling of the commands, and carries out the
// commands that change the whole table (pack, zap, reindex, encryption, OEM
// conversion).  It is the TMainContext of the parts it assembles:
//   TMainOrders   the table's orders (index list, choosing, search)
//   TMainRecords  deleted flags, record locks, going to a record
//   TDataPage     the grid's column layout
//   TFormulasPage, TFieldsPage, TIndexesPage, THexPage, TMemosPage
//                 the state and commands of one page each.
//
// The window is a TMainView: the core reads from it what only the window
// knows (the active page, the search edit, the grid's columns and selection)
// and tells it which parts to redraw.  Questions and messages go through the
// prompt service (shell/prompt_service.h) and the open prompts, so tests
// answer them without a box.
//
// The definitions live in one file per concern: main_core.cc (components,
// start-up and shut-down, toggles, what the pages share), main_core_open.cc
// (opening, reopening and closing with the view state), main_core_pages.cc
// (enabling, mode and status texts, page changes) and main_core_commands.cc
// (zap, pack, reindex, encryption, OEM conversion).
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
#include "shell/app/data_page.h"
#include "shell/app/fields_page.h"
#include "shell/app/formulas_page.h"
#include "shell/app/hex_page.h"
#include "shell/app/indexes_page.h"
#include "shell/app/main_context.h"
#include "shell/app/main_orders.h"
#include "shell/app/main_records.h"
#include "shell/app/main_view.h"
#include "shell/app/memos_page.h"
#include "shell/view_arrays.h"
#include "shell/view_state.h"
#include "tableaccess/zorvan_env.h"
#include "tableaccess/zorvan_table.h"

namespace app {

class TMainCore : private TMainContext {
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
  bool ViewDeletedDown() const override { return view_deleted_down_; }
  void SetViewDeleted(bool down) override;
  bool EditDown() const { return edit_down_; }
  void SetEditMode(bool down);
  bool OemDown() const { return oem_down_; }
  void SetOemTranslation(bool down);
  bool EncryptedDown() const { return encrypted_down_; }

  // ---- the parts it assembles ----
  TMainOrders& Orders() { return *orders_; }
  TMainRecords& Records() { return *records_; }
  TDataPage& DataPage() { return *data_page_; }
  TFormulasPage& FormulasPage() { return *formulas_page_; }
  TFieldsPage& FieldsPage() { return *fields_page_; }
  TIndexesPage& IndexesPage() { return *indexes_page_; }
  THexPage& HexPage() { return *hex_page_; }
  TMemosPage& MemosPage() { return *memos_page_; }

  // ---- what the pages share ----
  void UpdateControlStates(bool open);
  // Enabled (or shown) state of each command and control by its component
  // name, as UpdateControlStates computed it.
  const std::map<std::string, bool>& ControlStates() const { return control_states_; }
  bool Enabled(const std::string& name) const;
  void UpdateModeDisplay();
  void ShowTablePath();
  void UpdateRecordStatus() override;
  // The record pages (Memos, then Hex) read the current record again.
  void UpdateHexView();
  // The memo tabs of the open table's blob fields.
  void BuildMemoPages();
  // The page shown changed / the current record changed.
  void PageChanged();
  void RowChanged();

  const std::string& PathPanelText() const { return path_panel_; }
  const std::string& ModeText() const { return mode_text_; }
  const std::string& StatusText(int panel) const { return status_[panel]; }
  void SetStatusText(int panel, const std::string& text);
  bool GaugeVisible() const { return gauge_visible_; }
  int GaugePosition() const { return gauge_position_; }
  int GaugeMax() const { return gauge_max_; }

  // ---- commands on the whole table ----
  void ZapTable();
  void PackTable();
  void ReindexTable();
  void EncryptDecryptTable();
  void ConvertTableOemToAnsi();

  // The engine's progress while a long command runs.
  void GaugeProgress(int percent);

  // The password that unlocked the table open now (kept for reopening it);
  // empty when no table is open.
  const std::string& LastTablePassword() const { return last_password_; }

 private:
  // ---- TMainContext ----
  TZorvanTable& Table() override { return *table_; }
  tableaccess::TZorvanEnv& Env() override { return *env_; }
  settings::TRegIniFile& Settings() override;
  TMainView& View() override { return view_; }
  void Notify(unsigned parts) override;
  void ShowGauge(bool visible, int max = 100) override;
  void StepGauge(int position) override;

  class TExclusiveBracket;
  friend class TExclusiveBracket;

  void RestoreViewState(const std::optional<shell::TViewState>& found, bool reopen, int32_t kept_order);
  bool SelectTableType();
  void OpenFailed(const std::string& path, const std::string& reason);
  // OpenTable's steps: the path checked (a .dbf file that exists); the open
  // attempt as a whole (settings, the file, the password, the view state);
  // the file opened (table type, memo, exclusive or read-only fallbacks);
  // an encrypted table's password asked for and proved.  Each tells its own
  // failure and answers false (AttemptOpen leaves the table closed).
  bool OpenablePath(const std::string& path);
  void AttemptOpen(const std::string& path, bool reopen, bool& completed, bool& controls_disabled);
  bool OpenTableFile(const std::string& path);
  bool ProvePassword(const std::string& path, bool reopen);
  // Drops the password of the table that was open (the kept one and the
  // component's); called when the table closes or another opens.
  void ForgetPassword();
  void SetGaugeHook(bool on);
  bool RunExclusive(const std::function<void()>& operation, bool with_gauge);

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
  bool gauge_visible_ = false;
  int gauge_position_ = 0, gauge_max_ = 100;

  std::unique_ptr<TMainOrders> orders_;
  std::unique_ptr<TMainRecords> records_;
  std::unique_ptr<TDataPage> data_page_;
  std::unique_ptr<TFormulasPage> formulas_page_;
  std::unique_ptr<TFieldsPage> fields_page_;
  std::unique_ptr<TIndexesPage> indexes_page_;
  std::unique_ptr<THexPage> hex_page_;
  std::unique_ptr<TMemosPage> memos_page_;
};

// The command names UpdateControlStates gives a state to.
const std::vector<std::string>& ControlledNames();

}  // namespace app

#endif  // TABULIX_SHELL_APP_MAIN_CORE_H_
