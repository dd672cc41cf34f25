// TFormulasPageWidget: the main window's Formulas page (TabSheetExpressions):
// ten formula editors, each with a button to the expression builder, their
// values and types as TFormulasPage holds them, in three columns a splitter
// divides (the formula column wider than 135 pixels, the result column
// wider than 50, the result column widened to its widest value once the page
// is laid out).
#ifndef TABULIX_SHELL_APP_FORMULAS_PAGE_WIDGET_H_
#define TABULIX_SHELL_APP_FORMULAS_PAGE_WIDGET_H_

#include <QList>
#include <QWidget>
#include <vector>

#include "shell/app/main_core.h"
#include "shell/app/page_frame.h"

class QLabel;
class QLineEdit;
class QSplitter;
class QToolButton;

namespace app {

// The Formulas page keeps its formula column wider than 135 pixels and its
// result column wider than 50.
inline constexpr int kFormulaColumnMinimum = 136;
inline constexpr int kResultColumnMinimum = 51;

class TFormulasPageWidget : public QWidget {
 public:
  TFormulasPageWidget(TMainCore& core, TPageFrame& frame, QWidget* parent = nullptr);
  void Refresh();
  // The widths of the formula and result columns saved by an earlier run.
  void SetColumnWidths(int formula, int result);
  // The splitter's widths; empty while the page has never been laid out (a
  // splitter never shown reports sizes of its own).
  QList<int> ColumnWidths() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Widens the Result column to its widest value (taken from the formula
  // column, which keeps its own minimum) once the page is laid out.
  void FitColumns();

  TMainCore& core_;
  TPageFrame& frame_;
  QSplitter* splitter_ = nullptr;
  std::vector<QLineEdit*> edits_;
  std::vector<QToolButton*> buttons_;
  std::vector<QLabel*> values_;
  std::vector<QLabel*> types_;
  // The page has been shown: its column widths are real ones.
  bool laid_out_ = false;
};

}  // namespace app

#endif  // TABULIX_SHELL_APP_FORMULAS_PAGE_WIDGET_H_
