// Pieces the main window's files share (internal to shell/app's window):
// the text codec shortcuts, the toolbar pictures, the record view's colours,
// the grid's columns as the layout routines see them, and a memo tab's
// widgets.
#ifndef TABULIX_SHELL_APP_MAIN_WINDOW_PARTS_H_
#define TABULIX_SHELL_APP_MAIN_WINDOW_PARTS_H_

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QString>
#include <algorithm>
#include <string>
#include <vector>

#include "rtl/strings.h"
#include "shell/view_arrays.h"
#include "widgets/db_grid.h"
#include "widgets/text_codec.h"

class QLabel;
class QPlainTextEdit;
class QToolButton;
class QWidget;

namespace app {

namespace main_window_parts {

inline const widgets::TTableTextCodec kAnsi;

inline QString T(const std::string& bytes) { return kAnsi.ToText(bytes); }
inline std::string B(const QString& text) { return kAnsi.ToBytes(text); }
inline QString P(const std::string& path) { return QString::fromStdString(path); }

// A small picture with a few letters for a toolbar button.
QIcon LetterIcon(const QString& letters, const QColor& color);
// A bitmap resource of the program as an icon (its magenta mask colour
// transparent); `fallback` when there is no such bitmap.
QIcon ResourceIcon(const char* name, const QIcon& fallback);
// Edit and memo controls of the record view: yellow for a deleted record.
void ColorControl(QWidget* control, bool deleted);
// The fixed-pitch font of the hex views.
QFont HexFont();
// The headings over a hex view's columns ("00000000: ", 16 bytes of "XX "
// with a blank after the eighth, two blanks, the text), in bold letters as
// wide as the view's plain ones, starting where the view's text does.
void SetHexHeadings(QLabel* head, QPlainTextEdit* view);

}  // namespace main_window_parts

// The data grid as the column-layout routines see it.  The column order is
// kept here as well as in the grid, so that the layout can be read and set
// while the grid does not show the table yet (during an open the table's
// controls are disabled).
class TMainGridColumns : public shell::TGridColumns {
 public:
  explicit TMainGridColumns(widgets::TwwDBGrid& grid, db::TDataSource& source) : grid_(grid), source_(source) {}

  db::TDataSet* DataSet() override {
    db::TDataSet* ds = source_.DataSet();
    return ds != nullptr && ds->Active() ? ds : nullptr;
  }
  std::vector<std::string> ColumnFieldNames() override {
    db::TDataSet* ds = DataSet();
    std::vector<std::string> names;
    if (ds == nullptr) return names;
    for (const std::string& name : order_) {
      db::TField* f = ds->FindField(name);
      if (f != nullptr && f->Visible()) names.push_back(f->FieldName());
    }
    for (int i = 0; i < ds->Fields().Count(); ++i) {
      db::TField* f = ds->Fields()[i];
      if (f->Visible() && std::find(names.begin(), names.end(), f->FieldName()) == names.end()) {
        names.push_back(f->FieldName());
      }
    }
    return names;
  }
  void MoveColumn(const std::string& field_name, int position) override {
    std::vector<std::string> names = ColumnFieldNames();
    auto it = std::find_if(names.begin(), names.end(), [&](const std::string& n) { return rtl::SameText(n, field_name); });
    if (it == names.end()) return;
    std::string name = *it;
    names.erase(it);
    position = std::clamp(position, 0, static_cast<int>(names.size()));
    names.insert(names.begin() + position, name);
    SetOrder(names);
  }
  void SetCheckBoxColumn(const std::string& field_name, bool check_box) override {
    grid_.SetControlType(field_name, check_box ? widgets::TColumnControl::CheckBox : widgets::TColumnControl::Default);
  }
  void SetOrder(const std::vector<std::string>& names) {
    order_ = names;
    grid_.SetColumnOrder(order_);
  }
  // After the user dragged a column in the grid.
  void TakeGridOrder() { order_ = grid_.ColumnFieldNames(); }
  void Reset() { SetOrder({}); }
  // Shows the fields' Visible flags and labels.
  void Rebuild() { grid_.SetColumnOrder(order_); }

 private:
  widgets::TwwDBGrid& grid_;
  db::TDataSource& source_;
  std::vector<std::string> order_;
};

}  // namespace app

#endif  // TABULIX_SHELL_APP_MAIN_WINDOW_PARTS_H_
