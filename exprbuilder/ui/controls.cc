/*
 * Provides the small controls around the expression builder. There is a list box that draws
 * tab-separated columns at tab stops, a frameless hint popup, and list and combo controls that
 * mirror a builder dialog's named expressions. There is also a line edit whose ellipsis button
 * runs the builder. TExpressionListBinding subscribes a control to the dialog's refresh listeners.
 * Each refresh pulls name/expression pairs, shows the names through T and keeps the expressions in
 * a parallel vector indexed by row. Selecting or highlighting a row then shows that expression in
 * a hint window owned by the control.
 */
#include "exprbuilder/ui/controls.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <algorithm>

#include "exprbuilder/builder.h"
#include "shell/prompt_service.h"
#include "widgets/text_codec.h"

namespace exprbuilder::ui {

namespace {

// Pale background shared by the hint windows, the expression list and combo, and the enabled edit.
const QColor kInfoBackground(0xFF, 0xFF, 0xE1);

}  // namespace

// Expressions and their values are texts of the main window's table.
QString T(const std::string& bytes) { return widgets::MainTableCodec().ToText(bytes); }
// Inverse of T: both go through the main table codec, so names and expressions round-trip between
// table bytes and QString.
std::string B(const QString& text) { return widgets::MainTableCodec().ToBytes(text); }

// ---- TZelTabListBox ----

class TZelTabListBox::TTabDelegate : public QStyledItemDelegate {
 public:
  explicit TTabDelegate(TZelTabListBox* list) : QStyledItemDelegate(list), list_(list) {}

  // Draws the normal item background with the text blanked, then paints each tab-separated column
  // itself, starting at its tab position and clipped 2 px short of the next one.
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QString text = opt.text;
    opt.text.clear();
    QStyle* style = opt.widget != nullptr ? opt.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
    painter->save();
    // Pen follows the selection state so column text stays readable on the highlight.
    painter->setPen(opt.palette.color(opt.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
    const QStringList columns = text.split('\t');
    for (int c = 0; c < columns.size(); ++c) {
      const int x = opt.rect.left() + 2 + list_->TabPosition(c);
      const int next =
          c + 1 < columns.size() ? opt.rect.left() + 2 + list_->TabPosition(c + 1) : opt.rect.right() + 2000;
      QRect cell(x, opt.rect.top(), std::max(0, next - x - 2), opt.rect.height());
      painter->drawText(cell, Qt::AlignLeft | Qt::AlignVCenter, columns[c]);
    }
    painter->restore();
  }

 private:
  TZelTabListBox* list_;
};

TZelTabListBox::TZelTabListBox(QWidget* parent) : QListWidget(parent) {
  // The delegate is parented to the list, so it is deleted with it.
  setItemDelegate(new TTabDelegate(this));
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
}

void TZelTabListBox::SetTabStops(const std::vector<int>& stops) {
  stops_.clear();
  // Keeps at most 100 stops, each stored times four; TabPosition divides by four again, so a stop
  // counts whole average characters.
  for (std::size_t i = 0; i < stops.size() && i < 100; ++i) stops_.push_back(stops[i] * 4);
  viewport()->update();
}

int TZelTabListBox::TabPosition(int tab) const {
  // Column 0 always starts at the row's left edge, whatever the stops.
  if (tab <= 0) return 0;
  // A character is the average width of the alphabet, as dialog units count it.
  const int average =
      QFontMetrics(font()).horizontalAdvance(QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ")) /
          52 +
      1;
  // Example: stop 10 is stored as 40; with an average of 8 px, tab 1 lands at 40*8/4 = 80 px.
  if (tab <= static_cast<int>(stops_.size())) return stops_[static_cast<std::size_t>(tab - 1)] * average / 4;
  // Beyond the stops: every eight characters, as a list without stops does.
  const int last = stops_.empty() ? 0 : stops_.back() * average / 4;
  // Continuing the example with one stop: tab 3 lands at 80 + 2*8*8 = 208 px.
  return last + (tab - static_cast<int>(stops_.size())) * 8 * average;
}

void TZelTabListBox::SetHorzExtent(int pixels) {
  horz_extent_ = pixels;
  // The rows are as wide as the extent, so the scroll bar reaches it.
  for (int i = 0; i < count(); ++i) item(i)->setSizeHint(QSize(pixels, sizeHintForRow(i)));
  // Uniform sizes are switched off so the per-row width hints set above are honoured.
  setUniformItemSizes(false);
  viewport()->update();
}

void TZelTabListBox::SetHorzScrollBar(bool value) {
  horz_scroll_bar_ = value;
  setHorizontalScrollBarPolicy(value ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}

// ---- TZelDBFExpressionHintWindow ----

TZelDBFExpressionHintWindow::TZelDBFExpressionHintWindow(const QColor& color, QWidget* parent)
    : QFrame(parent, Qt::ToolTip | Qt::FramelessWindowHint) {
  // The ToolTip and frameless flags make the hint float as its own borderless window above the
  // list or combo.
  setObjectName("ZelDBFExpressionHintWindow");
  setFrameStyle(QFrame::Panel | QFrame::Raised);
  setLineWidth(1);
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, color);
  setPalette(p);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(4, 2, 4, 2);
  label_ = new QLabel(this);
  label_->setObjectName("lblHint");
  layout->addWidget(label_);
}

void TZelDBFExpressionHintWindow::ActivateHint(const QPoint& global, const QString& text, int max_width) {
  label_->setText(text);
  const QFontMetrics metrics(label_->font());
  // Width is the text width plus 18 px of padding, capped at max_width but never below a cap of
  // 40. For example, text of 300 px with max_width 150 gives 150; height adds the layout's 2+2
  // margins and frame.
  const int width = std::min(metrics.horizontalAdvance(text) + 10 + 8, std::max(max_width, 40));
  resize(width, metrics.height() + 4 + 4);
  move(global);
  show();
  raise();
}

QString TZelDBFExpressionHintWindow::Text() const { return label_->text(); }

// ---- the binding ----

TExpressionListBinding::~TExpressionListBinding() {
  // Unregisters the listener so the dialog stops calling a destroyed control.
  if (dialog_ != nullptr) dialog_->RemoveRefreshListener(listener_);
}

void TExpressionListBinding::Bind(TZelDBFExpressionBuilderDialog* dialog, std::function<void()> refresh) {
  // Rebinding the same dialog is a no-op, so a control never registers twice. Binding nullptr only
  // unregisters and leaves listener_ at 0.
  if (dialog == dialog_) return;
  if (dialog_ != nullptr) dialog_->RemoveRefreshListener(listener_);
  dialog_ = dialog;
  listener_ = 0;
  if (dialog_ != nullptr) {
    listener_ = dialog_->AddRefreshListener(refresh);
    // Refreshes at once so the control shows the list as soon as it is bound.
    refresh();
  }
}

void TExpressionListBinding::CheckBound() const {
  // Every Entries call goes through this, so refreshing an unbound control throws.
  if (dialog_ == nullptr) throw EZelDBFExpressionError(std::string(class_name_) + " DBFDialog property not set.");
}

std::vector<std::pair<std::string, std::string>> TExpressionListBinding::Entries() const {
  std::vector<std::pair<std::string, std::string>> entries;
  CheckBound();
  for (const TExpressionInfo& info : dialog_->ExpressionList()) entries.emplace_back(info.Name(), info.Expression());
  return entries;
}

// ---- TZelDBFExpressionListBox ----

TZelDBFExpressionListBox::TZelDBFExpressionListBox(QWidget* parent)
    : QListWidget(parent), hint_color_(kInfoBackground) {
  QPalette p = palette();
  p.setColor(QPalette::Base, kInfoBackground);
  setPalette(p);
  setUniformItemSizes(true);
  viewport()->setCursor(Qt::PointingHandCursor);
  connect(this, &QListWidget::currentRowChanged, this, [this](int) { SelectionChanged(); });
}

TZelDBFExpressionListBox::~TZelDBFExpressionListBox() { ReleaseHint(); }

void TZelDBFExpressionListBox::SetDBFDialog(TZelDBFExpressionBuilderDialog* dialog) {
  binding_.Bind(dialog, [this] { Refresh(); });
}

void TZelDBFExpressionListBox::Refresh() {
  // Entries is fetched before clearing, so if it throws the old rows and expressions stay intact.
  auto entries = binding_.Entries();
  clear();
  expressions_.clear();
  for (const auto& [name, expression] : entries) {
    addItem(T(name));
    expressions_.push_back(expression);
    // Leaves the first row selected whenever the list is non-empty; an empty list has no current
    // row.
    setCurrentRow(0);
  }
  // Called explicitly so expression_ is reset even when the row does not change, e.g. to empty for
  // an empty list.
  SelectionChanged();
}

void TZelDBFExpressionListBox::SelectionChanged() {
  const int row = currentRow();
  // A row outside the parallel vector, including -1, yields an empty expression.
  expression_ = row >= 0 && row < static_cast<int>(expressions_.size()) ? expressions_[static_cast<std::size_t>(row)]
                                                                        : std::string();
  // Hints appear only while the list has focus; focusInEvent shows one later.
  if (hasFocus()) ShowHint();
}

void TZelDBFExpressionListBox::ShowHint() {
  if (!show_hint_) return;
  const int row = currentRow();
  if (row < 0 || row >= static_cast<int>(expressions_.size())) {
    ReleaseHint();
    return;
  }
  const QString text = T(expressions_[static_cast<std::size_t>(row)]);
  // The same text already on screen keeps the existing window instead of recreating it.
  if (hint_ != nullptr && text == hint_text_) return;
  ReleaseHint();
  hint_ = new TZelDBFExpressionHintWindow(hint_color_, this);
  hint_text_ = text;
  const QRect item_rect = visualItemRect(item(row));
  const QPoint origin = mapToGlobal(QPoint(0, 0));
  const int thumb = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  // The hint starts halfway across the list less the scroll bar width and may stretch to the right
  // edge. With width 200 and thumb 16, it starts 92 px in and is at most 108 px wide.
  const int left = origin.x() + (width() - thumb) / 2;
  // Placed 20 px below the selected row so it does not cover it.
  const int top = origin.y() + item_rect.bottom() + 20;
  hint_->ActivateHint(QPoint(left, top), text, origin.x() + width() - left);
}

void TZelDBFExpressionListBox::ReleaseHint() {
  if (hint_ != nullptr) {
    hint_->hide();
    // deleteLater, because this runs inside focus and selection handlers of the same event loop.
    hint_->deleteLater();
  }
  hint_ = nullptr;
  hint_text_.clear();
}

void TZelDBFExpressionListBox::focusInEvent(QFocusEvent* event) {
  QListWidget::focusInEvent(event);
  ShowHint();
}

void TZelDBFExpressionListBox::focusOutEvent(QFocusEvent* event) {
  QListWidget::focusOutEvent(event);
  ReleaseHint();
}

// ---- TZelDBFExpressionComboBox ----

TZelDBFExpressionComboBox::TZelDBFExpressionComboBox(QWidget* parent)
    : QComboBox(parent), hint_color_(kInfoBackground) {
  QPalette p = palette();
  p.setColor(QPalette::Base, kInfoBackground);
  setPalette(p);
  // Highlighting a row of the open popup shows that row's expression as a hint.
  connect(this, &QComboBox::highlighted, this, [this](int index) { Highlighted(index); });
}

TZelDBFExpressionComboBox::~TZelDBFExpressionComboBox() { ReleaseHint(); }

void TZelDBFExpressionComboBox::SetDBFDialog(TZelDBFExpressionBuilderDialog* dialog) {
  binding_.Bind(dialog, [this] { Refresh(); });
}

void TZelDBFExpressionComboBox::Refresh() {
  auto entries = binding_.Entries();
  clear();
  expressions_.clear();
  for (const auto& [name, expression] : entries) {
    addItem(T(name));
    expressions_.push_back(expression);
    // As in the list box, the first entry ends up current when there is one.
    setCurrentIndex(0);
  }
}

void TZelDBFExpressionComboBox::showPopup() {
  // dropped_ pairs the override cursor push here with the single restore in hidePopup, and lets
  // Highlighted act only while the list is open.
  dropped_ = true;
  QApplication::setOverrideCursor(Qt::PointingHandCursor);
  QComboBox::showPopup();
  // Shows the hint for the current entry as soon as the list opens, before any mouse move.
  Highlighted(currentIndex());
}

void TZelDBFExpressionComboBox::hidePopup() {
  QComboBox::hidePopup();
  // hidePopup can run without a matching showPopup, so the cursor is restored only after a real
  // drop-down.
  if (!dropped_) return;
  dropped_ = false;
  QApplication::restoreOverrideCursor();
  // The close-up is reported once the list has gone.
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (OnCloseUp) OnCloseUp();
        ReleaseHint();
      },
      Qt::QueuedConnection);
}

void TZelDBFExpressionComboBox::Highlighted(int index) {
  if (!show_hint_ || !dropped_ || index < 0 || index >= static_cast<int>(expressions_.size())) return;
  const QString text = T(expressions_[static_cast<std::size_t>(index)]);
  if (hint_ != nullptr && hint_->Text() == text) return;
  ReleaseHint();
  hint_ = new TZelDBFExpressionHintWindow(hint_color_, this);
  const QPoint origin = mapToGlobal(QPoint(0, 0));
  const int h = fontMetrics().height();
  const int thumb = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  const int left = origin.x() + (width() - thumb) / 2;
  // Estimates the highlighted row's position below the combo: one font height per row, capped at
  // the visible rows, plus 40 px. With h 15 and index 2, that is height() + 45 + 40 below the top.
  const int top = origin.y() + height() + h * std::min(maxVisibleItems(), index + 1) + 40;
  hint_->ActivateHint(QPoint(left, top), text, origin.x() + width() - left);
}

void TZelDBFExpressionComboBox::ReleaseHint() {
  if (hint_ != nullptr) {
    hint_->hide();
    hint_->deleteLater();
  }
  hint_ = nullptr;
}

// ---- TEllipsisSpeedButton ----

TEllipsisSpeedButton::TEllipsisSpeedButton(QWidget* parent) : QToolButton(parent) {
  setObjectName("EllipsisButton");
  // Fixed 17 px width, which the line edit reserves as its right text margin.
  setFixedWidth(17);
  setCursor(Qt::ArrowCursor);
  setFocusPolicy(Qt::NoFocus);
  setToolTip("Expression Builder...");
}

void TEllipsisSpeedButton::paintEvent(QPaintEvent* event) {
  QToolButton::paintEvent(event);
  QPainter painter(this);
  // The dot size scales with the width, 2 px for a 17 px button. Three dots sit 2w apart around
  // the centre, drawn 1 px up-left when not pressed so a press appears to sink.
  const int w = std::max(1, (width() + 1) / 8);
  const bool down = isDown();
  const int cx = width() / 2 - (down ? 0 : 1);
  const int cy = height() / 2 - (down ? 0 : 1);
  for (int dx : {-2 * w, 0, 2 * w}) painter.fillRect(cx + dx - w / 2, cy - w / 2, w, w, Qt::black);
}

// ---- TZelDBFExpressionEditDlg ----

TZelDBFExpressionEditDlg::TZelDBFExpressionEditDlg(QWidget* parent) : QLineEdit(parent) {
  button_ = new TEllipsisSpeedButton(this);
  // Reserves room on the right so typed text does not run under the button.
  setTextMargins(0, 0, button_->width() + 1, 0);
  setMinimumHeight(17);
  Recolour();
  connect(button_, &QToolButton::clicked, this, [this] { EllipsisClick(); });
  connect(this, &QLineEdit::textChanged, this, [this](const QString&) {
    // Every user edit reports OnCloseDialog. running_ silences the programmatic setText after
    // Execute, so that run reports it once, at the end.
    if (!running_ && OnCloseDialog) OnCloseDialog();
  });
}

void TZelDBFExpressionEditDlg::EllipsisClick() {
  // Without a dialog the user is told and OnCloseDialog still fires, so callers always get the
  // closing call.
  if (dialog_ == nullptr) {
    shell::ShowMessage("Dialog property has not been set.");
    if (OnCloseDialog) OnCloseDialog();
    return;
  }
  // A caller may set the builder's decimals for its own field: they are put
  // back once the builder has closed.
  const int decimals = dialog_->Evaluator().DecimalPlaces;
  if (OnClickDialog) OnClickDialog();
  // The edit's text seeds the builder; after Execute, the final expression, result, result type
  // and optimization level are copied back.
  dialog_->SetExpression(B(text()));
  dialog_->Execute();
  running_ = true;
  setText(T(dialog_->FinalExpression()));
  running_ = false;
  result_text_ = dialog_->ResultText();
  result_type_ = dialog_->ResultType();
  optimization_level_ = dialog_->OptimizationLevel();
  if (OnCloseDialog) OnCloseDialog();
  // Put back last, after OnCloseDialog, so that handler still sees the decimals used during the
  // run.
  dialog_->Evaluator().DecimalPlaces = decimals;
}

void TZelDBFExpressionEditDlg::resizeEvent(QResizeEvent* event) {
  QLineEdit::resizeEvent(event);
  const int inset = hasFrame() ? 2 : 0;
  // Pins the button to the right edge, inset by 2 px inside a frame and filling the height.
  button_->setGeometry(width() - button_->width() - inset, inset, button_->width(), height() - 2 * inset);
}

void TZelDBFExpressionEditDlg::changeEvent(QEvent* event) {
  QLineEdit::changeEvent(event);
  // Recolours on every enable change: info background when enabled, grey when disabled.
  if (event->type() == QEvent::EnabledChange) Recolour();
}

void TZelDBFExpressionEditDlg::Recolour() {
  QPalette p = palette();
  p.setColor(QPalette::Base, isEnabled() ? kInfoBackground : QColor(0xC0, 0xC0, 0xC0));
  setPalette(p);
}

}  // namespace exprbuilder::ui
