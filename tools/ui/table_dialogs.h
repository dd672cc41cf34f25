// "Modify Table Structure", "Create an Index" and "High Speed Text
// Search...": thin shells over TStructureEditor, TCreateIndex and
// TFastSearch.
#ifndef TABULIX_TOOLS_UI_TABLE_DIALOGS_H_
#define TABULIX_TOOLS_UI_TABLE_DIALOGS_H_

#include <QDialog>
#include <memory>

#include "tools/fast_search.h"
#include "tools/index_dialog.h"
#include "tools/structure_editor.h"
#include "tools/ui/tool_ui.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStatusBar;
class QTableWidget;

namespace widgets {
class TwwDBGrid;
}

namespace tools::ui {

class TFrmCreateIndex : public QDialog {
  Q_OBJECT
 public:
  TFrmCreateIndex(const TToolContext& context, const std::string& mode, const std::string& field);
  TCreateIndex& Core() { return core_; }
  void Create();
  // A single-order file made by Create, to add to the table's index list.
  std::function<void(const std::string& file)> OnIndexFile;

 private:
  void ToCore();
  void FromCore();
  TToolContext context_;
  TCreateIndex core_;
  QLineEdit* name_ = nullptr;
  QLabel* name_label_ = nullptr;
  QLineEdit* expression_ = nullptr;
  QComboBox* option_ = nullptr;
  QLineEdit* condition_ = nullptr;
  QCheckBox* descending_ = nullptr;
  QRadioButton* compound_ = nullptr;
  QRadioButton* single_ = nullptr;
  QLineEdit* path_ = nullptr;
  QPushButton* create_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QProgressBar* gauge_ = nullptr;
  QStatusBar* status_ = nullptr;
};

class TFrmModStru : public QDialog {
  Q_OBJECT
 public:
  // The table type choices: Clipper, FoxPro, Quenta by their type codes (1..3),
  // and the later FoxPro tables.
  static constexpr int kLaterFoxChoice = 5;
  // `table_path` empty with `new_table`: a new table.
  TFrmModStru(const TToolContext& context, const std::string& table_path, bool new_table);
  TStructureEditor& Core() { return core_; }
  QTableWidget* Grid() const { return grid_; }
  void Save();
  void SaveAs();
  void InsertField();
  void DeleteField();
  // A blank CHARACTER 10 row after the last (Down on the last row).
  void AppendField();
  // Closes / reopens the main table around a save (the program: the main
  // window's Close Table and OpenTable).
  std::function<void()> CloseMainTable;
  std::function<void(const std::string& path)> OpenMainTable;
  // A table made by Save As: its type is kept with its view state, so that it
  // opens with that type without asking.
  std::function<void(const std::string& path, int32_t table_type)> RememberTableType;
  // The grid's column layout changed (shell::ViewArrays()): the main window
  // applies it and keeps it with the table's view state.
  std::function<void(const std::string& path)> ColumnsChanged;
  // "&Print": the stored structure of the table.
  std::function<void(const std::string& path)> PrintStructure;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FillGrid();
  void FillRow(int row);
  void ReadRow(int row);
  bool Validate();
  void CellEntered(int row, int column);
  void UpdateCount();
  // The chosen table type into the core; false when none is chosen.
  void ReadTableType();
  // The columns of the later FoxPro tables shown for that type only.
  void ShowLaterColumns();
  TToolContext context_;
  TStructureEditor core_;
  std::string path_;
  bool new_table_;
  int start_type_ = 2;
  bool start_later_ = false;
  bool filling_ = false;
  QTableWidget* grid_ = nullptr;
  QLabel* status_ = nullptr;
  QLabel* count_ = nullptr;
  QLabel* table_name_ = nullptr;
  QButtonGroup* types_ = nullptr;
  QPushButton* save_ = nullptr;
};

class TFrmFastIndex : public QDialog {
  Q_OBJECT
 public:
  explicit TFrmFastIndex(const TToolContext& context);
  ~TFrmFastIndex() override;
  bool Ready() const { return table_ != nullptr; }
  TFastSearch* Core() { return search_.get(); }
  tableaccess::TZorvanTable* ResultTable() { return table_.get(); }
  void BuildIndex();
  void Begin();
  void Select();
  // Prints the results (the window's table) under the table's full file
  // name; "&Print" is enabled while a search can be begun.
  void Print();
  std::function<void(db::TDataSet& results, const std::string& table_name)> PrintResults;
  QLineEdit* Keywords() const { return keywords_; }

 private:
  void ShowStatus();
  TToolContext context_;
  std::unique_ptr<tableaccess::TZorvanTable> table_;
  std::unique_ptr<db::TDataSource> source_;
  std::unique_ptr<TFastSearch> search_;
  QLineEdit* keywords_ = nullptr;
  QLabel* status_ = nullptr;
  QLabel* time_ = nullptr;
  QLabel* count_ = nullptr;
  QProgressBar* gauge_ = nullptr;
  QPushButton* begin_ = nullptr;
  QPushButton* build_ = nullptr;
  QPushButton* print_ = nullptr;
  widgets::TwwDBGrid* grid_ = nullptr;
  int32_t hits_ = 0;
};

}  // namespace tools::ui

#endif  // TABULIX_TOOLS_UI_TABLE_DIALOGS_H_
