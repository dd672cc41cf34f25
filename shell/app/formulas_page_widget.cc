// TFormulasPageWidget: the Formulas page.
#include "shell/app/formulas_page_widget.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "shell/app/main_window_parts.h"
#include "widgets/prompts.h"

namespace app {

using namespace main_window_parts;

// Three splitter panels (expression, result, type) each take a bold heading and then one row per
// formula. Every row has the same fixed height, so formula n lines up across the three columns.
TFormulasPageWidget::TFormulasPageWidget(TMainCore& core, TPageFrame& frame, QWidget* parent)
    : QWidget(parent), core_(core), frame_(frame) {
  setObjectName("TabSheetExpressions");
  auto* layout = new QVBoxLayout(this);
  splitter_ = new QSplitter(Qt::Horizontal, this);
  splitter_->setObjectName("Splitter1");
  const char* const kPanels[] = {"PanelExpression", "PanelResult", "PanelResultType"};
  const char* const kHeads[] = {"Expression Formula", "Result", "Type"};
  QVBoxLayout* columns[3];
  for (int c = 0; c < 3; ++c) {
    auto* panel = new QWidget(splitter_);
    panel->setObjectName(kPanels[c]);
    panel->setMinimumWidth(c == 0 ? kFormulaColumnMinimum : c == 1 ? kResultColumnMinimum : 0);
    columns[c] = new QVBoxLayout(panel);
    columns[c]->setContentsMargins(4, 2, 4, 2);
    columns[c]->setSpacing(4);
    auto* head = new QLabel(kHeads[c], panel);
    QFont bold = head->font();
    bold.setBold(true);
    head->setFont(bold);
    head->setFixedHeight(22);
    columns[c]->addWidget(head);
    splitter_->addWidget(panel);
  }
  for (int n = 1; n <= 10; ++n) {
    auto* row = new QWidget;
    auto* row_layout = new QHBoxLayout(row);
    row_layout->setContentsMargins(0, 0, 0, 0);
    row_layout->setSpacing(0);
    auto* edit = new QLineEdit(row);
    edit->setObjectName(QString("ZelDBFExpressionEditDlg%1").arg(n));
    edit->setStyleSheet("QLineEdit { background: #FFFFE1; }");
    auto* button = new QToolButton(row);
    button->setObjectName(QString("ZelDBFExpressionEditDlg%1Button").arg(n));
    button->setText("...");
    button->setFixedWidth(22);
    row_layout->addWidget(edit, 1);
    row_layout->addWidget(button);
    row->setFixedHeight(26);
    columns[0]->addWidget(row);
    auto* value = new QLabel(splitter_->widget(1));
    value->setObjectName(QString("lblExprValue%1").arg(n));
    value->setFixedHeight(26);
    value->setFrameShape(QFrame::StyledPanel);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    columns[1]->addWidget(value);
    auto* type = new QLabel(splitter_->widget(2));
    type->setObjectName(QString("lblExprResultType%1").arg(n));
    type->setFixedHeight(26);
    columns[2]->addWidget(type);
    edits_.push_back(edit);
    buttons_.push_back(button);
    values_.push_back(value);
    types_.push_back(type);
    const int index = n - 1;
    // An edit that finishes while the frame is refreshing is ignored. Otherwise the text is turned
    // into table bytes and passed to SetFormula, and Guarded handles anything it throws.
    connect(edit, &QLineEdit::editingFinished, this, [this, index] {
      if (frame_.Refreshing()) return;
      widgets::Guarded(window(), [&] { core_.FormulasPage().SetFormula(index, TableCodec(core_).ToBytes(edits_[index]->text())); });
    });
    // The builder works on the edit's text; when it returns true only its expression is kept,
    // because SetFormula evaluates the value and type again.
    connect(button, &QToolButton::clicked, this, [this, index] {
      shell::TEntryRoutines& entries = frame_.Entries();
      if (!entries.RunFormulaBuilder) return;
      std::string expression = TableCodec(core_).ToBytes(edits_[index]->text()), value, type;
      if (entries.RunFormulaBuilder(expression, value, type)) {
        core_.FormulasPage().SetFormula(index, expression);
      }
    });
  }
  for (QVBoxLayout* c : columns) c->addStretch(1);
  splitter_->setStretchFactor(0, 1);
  splitter_->setChildrenCollapsible(false);
  splitter_->installEventFilter(this);
  layout->addWidget(splitter_);
}

bool TFormulasPageWidget::eventFilter(QObject* watched, QEvent* event) {
  // The fit waits for a zero-delay timer, so it runs after the show. laid_out_ marks that the
  // splitter sizes are real; until then ColumnWidths returns an empty list.
  if (watched == splitter_ && event->type() == QEvent::Show) {
    // Laid out once the show has been handled.
    QTimer::singleShot(0, this, [this] {
      if (!splitter_->isVisible()) return;
      laid_out_ = true;
      FitColumns();
    });
  }
  return QWidget::eventFilter(watched, event);
}

void TFormulasPageWidget::SetColumnWidths(int formula, int result) {
  QList<int> sizes = splitter_->sizes();
  // Applied only when all three panels exist; the type column keeps at least 75.
  if (sizes.size() == 3) splitter_->setSizes({formula, result, std::max(75, sizes[2])});
}

QList<int> TFormulasPageWidget::ColumnWidths() const { return laid_out_ ? splitter_->sizes() : QList<int>(); }

void TFormulasPageWidget::Refresh() {
  const std::vector<TFormula>& formulas = core_.FormulasPage().Formulas();
  const bool open = core_.TableOpen();
  for (std::size_t n = 0; n < edits_.size() && n < formulas.size(); ++n) {
    const widgets::TTableTextCodec codec = TableCodec(core_);
    const QString expression = codec.ToText(formulas[n].Expression);
    // An edit that has focus is not overwritten, so text being typed is not replaced.
    if (edits_[n]->text() != expression && !edits_[n]->hasFocus()) edits_[n]->setText(expression);
    values_[n]->setText(codec.ToText(formulas[n].Value));
    types_[n]->setText(T(formulas[n].Type));
    edits_[n]->setEnabled(open);
    buttons_[n]->setEnabled(open && bool(frame_.Entries().RunFormulaBuilder));
    // With no table open the edits are cleared after being set.
    if (!open) edits_[n]->clear();
  }
  if (laid_out_ && splitter_->isVisible()) FitColumns();
}

// The result column needs the widest value label's hint plus the panel's margins, at least
// kResultColumnMinimum. Width comes out of the formula column down to its minimum. Example: sizes
// {400,100,80}, a formula minimum of 200 and 150 needed give a spare of 200 and 50 taken, so
// {350,150,80}.
void TFormulasPageWidget::FitColumns() {
  QList<int> sizes = splitter_->sizes();
  if (sizes.size() != 3) return;
  const QWidget* panel = splitter_->widget(1);
  const QMargins margins = panel->layout() != nullptr ? panel->layout()->contentsMargins() : QMargins();
  int needed = kResultColumnMinimum;
  for (const QLabel* value : values_) {
    needed = std::max(needed, value->sizeHint().width() + margins.left() + margins.right());
  }
  if (sizes[1] >= needed) return;
  const int spare = std::max(0, sizes[0] - kFormulaColumnMinimum);
  const int taken = std::min(spare, needed - sizes[1]);
  sizes[0] -= taken;
  sizes[1] += taken;
  if (sizes[1] < needed) sizes[1] = needed;  // the splitter gives way on the right
  splitter_->setSizes(sizes);
}

}  // namespace app
