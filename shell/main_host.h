// TMainHost: what the features (the table tools, the data exchange, the
// expression builder, the SQL window) need of the main window.  The main
// window implements it, and the program's start-up hands it to each feature's
// installer, which sets the window's entry routines.  So the features know the
// main window only through this interface, and the main window knows none of
// them.  The prompt service is not the window's: the features reach it as
// everything else does (shell/prompt_service.h).
#ifndef TABULIX_SHELL_MAIN_HOST_H_
#define TABULIX_SHELL_MAIN_HOST_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dataset/db_common.h"
#include "shell/expression_runner.h"
#include "shell/quick_export_kind.h"

class QWidget;

namespace db {
class TDataSource;
}
namespace settings {
class TRegIniFile;
}
namespace tableaccess {
class TZorvanEnv;
class TZorvanTable;
}  // namespace tableaccess
namespace widgets {
class TwwDBGrid;
}

namespace shell {

// The entry routines of the pieces the main window opens.  Each is called
// with the window; an empty one leaves its commands disabled.
struct TEntryRoutines {
  std::function<void(const std::string& table_path, bool new_table)> ModifyTableStructure;
  std::function<void(const std::string& mode, const std::string& field)> ShowCreateIndexDialog;
  std::function<void()> ShowUpdateWithForDialog;
  std::function<void(const std::string& field)> ShowDeleteWithForDialog;
  std::function<void()> ShowCalculateDialog;
  std::function<void()> ShowHighSpeedSearch;
  std::function<void()> ShowExpressionEvaluator;
  std::function<void()> ShowQueryFilterDialog;
  std::function<void()> ShowSQLQueryAnalyzer;
  std::function<void()> ShowImportDialog;
  std::function<void()> ShowExportDialog;
  std::function<void()> ShowGridExportForm;
  std::function<void()> ShowExportWithForForm;
  std::function<void(TQuickExportKind kind)> QuickExportGrid;
  std::function<void()> ShowSourceCodeGenerator;
  std::function<void()> PrintData;
  std::function<void()> PrintRecord;
  std::function<void(const std::string& table_path)> PrintTableStructure;
  std::function<void()> PrintSetup;
  // The expression builder as the tools run it (see shell/expression_runner.h).
  TExpressionBuilderRunner RunExpressionBuilder;
  // The expression builder on a formula: in/out expression, out value and type.
  std::function<bool(std::string& expression, std::string& value, std::string& type)> RunFormulaBuilder;
  std::function<void()> ShowAboutBox;
  std::function<void(const std::string& topic)> ShowHelpTopic;
};

class TMainHost {
 public:
  virtual ~TMainHost() = default;

  // The window the features' dialogs open in front of (and own what lives
  // as long as the window).
  virtual QWidget* Window() = 0;
  // The window's entry routines; EntriesChanged enables the commands of
  // those set since.
  virtual TEntryRoutines& Entries() = 0;
  virtual void EntriesChanged() = 0;
  // The window shows the table's changes (grid, status, pages).
  virtual void RefreshAll() = 0;
  // The window brings its Data page (the grid) to the front.
  virtual void ShowDataPage() = 0;

  // The table the window shows, its data source (the grid's), the engine
  // environment and the registry.
  virtual tableaccess::TZorvanTable& Table() = 0;
  virtual db::TDataSource& DataSource() = 0;
  virtual tableaccess::TZorvanEnv& Env() = 0;
  virtual settings::TRegIniFile& RegIni() = 0;
  virtual bool TableOpen() = 0;
  virtual std::string TablePath() = 0;
  // Opens the table at `path` in the window / closes the window's table.
  virtual bool OpenTable(const std::string& path) = 0;
  virtual void CloseTable() = 0;
  // The window's exclusive toggle; setting it reopens the table.
  virtual bool Exclusive() const = 0;
  virtual void SetExclusive(bool exclusive) = 0;
  // Index files opened beside the table's own.
  virtual void OpenSingleIndexes(const std::vector<std::string>& files) = 0;
  // The Indexes page: the line of order `line` selected / the list built anew.
  virtual void SelectIndexLine(int line) = 0;
  virtual void BuildIndexList() = 0;
  // The grid's columns laid out for the table's fields again, and the view
  // state of the table at `path` saved.
  virtual void ApplyColumnLayout() = 0;
  virtual void SaveSession(const std::string& path) = 0;
  // The table type the table at `path` opens with from now on, kept with its
  // view state so that its next open asks no "Table Type?" question.
  virtual void RememberTableType(const std::string& path, int32_t table_type) = 0;

  // The data grid (null while there is none) and its selected rows.
  virtual widgets::TwwDBGrid* DataGrid() const = 0;
  virtual std::vector<db::TBookmark> SelectedRows() = 0;
  // The type letter the Fields page shows for the field; ' ' when it lists
  // no such field.
  virtual char FieldTypeLetter(const std::string& field_name) = 0;
};

}  // namespace shell

#endif  // TABULIX_SHELL_MAIN_HOST_H_
