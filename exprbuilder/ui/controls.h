// The expression builder's controls: the list box with tab stops, the hint
// window, the list and combo boxes of a builder's saved expressions, and the
// expression edit with its ellipsis button that runs the builder.
#ifndef TABULIX_EXPRBUILDER_UI_CONTROLS_H_
#define TABULIX_EXPRBUILDER_UI_CONTROLS_H_

#include <QColor>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QToolButton>
#include <functional>
#include <string>
#include <vector>

#include "rtl/exceptions.h"

namespace exprbuilder {
class TZelDBFExpressionBuilderDialog;
}

namespace exprbuilder::ui {

// Raised by the controls (a list refreshed without a builder).
class EZelDBFExpressionError : public rtl::Exception {
 public:
  using rtl::Exception::Exception;
};

// Table bytes (the main window's table's code page, widgets::MainTableCodec)
// <-> text.
QString T(const std::string& bytes);
std::string B(const QString& text);

// A list whose rows are tab-separated columns placed at tab stops given in
// characters; with a horizontal scroll bar over HorzExtent pixels.
class TZelTabListBox : public QListWidget {
  Q_OBJECT

 public:
  explicit TZelTabListBox(QWidget* parent = nullptr);
  // Up to 100 stops, in characters (kept in dialog units, characters x 4).
  void SetTabStops(const std::vector<int>& stops);
  const std::vector<int>& TabStops() const { return stops_; }
  int HorzExtent() const { return horz_extent_; }
  void SetHorzExtent(int pixels);
  bool HorzScrollBar() const { return horz_scroll_bar_; }
  void SetHorzScrollBar(bool value);
  // The x position (pixels) of the column after `tab` tabs.
  int TabPosition(int tab) const;

 private:
  class TTabDelegate;
  std::vector<int> stops_;  // dialog units
  int horz_extent_ = 0;
  bool horz_scroll_bar_ = true;
};

// A hint window: a small frame with a raised edge showing one text.
class TZelDBFExpressionHintWindow : public QFrame {
  Q_OBJECT

 public:
  explicit TZelDBFExpressionHintWindow(const QColor& color, QWidget* parent = nullptr);
  // Shows `text` with its top left corner at `global` (pixels), at most
  // `max_width` wide.
  void ActivateHint(const QPoint& global, const QString& text, int max_width);
  QString Text() const;

 private:
  QLabel* label_;
};

// What the list box and the combo box share: the bound builder, the names
// of its saved expressions as items and their expressions beside them.
class TExpressionListBinding {
 public:
  explicit TExpressionListBinding(const char* class_name) : class_name_(class_name) {}
  ~TExpressionListBinding();
  TZelDBFExpressionBuilderDialog* DBFDialog() const { return dialog_; }
  // The names and expressions of the builder's ExpressionList.
  std::vector<std::pair<std::string, std::string>> Entries() const;
  void Bind(TZelDBFExpressionBuilderDialog* dialog, std::function<void()> refresh);
  void CheckBound() const;

 private:
  const char* class_name_;
  TZelDBFExpressionBuilderDialog* dialog_ = nullptr;
  int listener_ = 0;
};

// The saved expressions of a builder as a list; the expression of the
// selected item shows in a hint window while the list has the focus.
class TZelDBFExpressionListBox : public QListWidget {
  Q_OBJECT

 public:
  explicit TZelDBFExpressionListBox(QWidget* parent = nullptr);
  ~TZelDBFExpressionListBox() override;
  TZelDBFExpressionBuilderDialog* DBFDialog() const { return binding_.DBFDialog(); }
  // Binding another builder refreshes the list.
  void SetDBFDialog(TZelDBFExpressionBuilderDialog* dialog);
  QColor HintColor() const { return hint_color_; }
  void SetHintColor(const QColor& color) { hint_color_ = color; }
  bool ShowExpressionHint() const { return show_hint_; }
  void SetShowExpressionHint(bool value) { show_hint_ = value; }
  // Raises EZelDBFExpressionError without a builder.
  void Refresh();
  const std::vector<std::string>& Expressions() const { return expressions_; }
  // The expression of the selected item ("" when none).
  const std::string& Expression() const { return expression_; }
  TZelDBFExpressionHintWindow* HintWindow() const { return hint_; }

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void SelectionChanged();
  void ShowHint();
  void ReleaseHint();

  TExpressionListBinding binding_{"ZelDBFExpressionListBox"};
  QColor hint_color_;
  bool show_hint_ = true;
  std::vector<std::string> expressions_;
  std::string expression_;
  QPointer<TZelDBFExpressionHintWindow> hint_;
  QString hint_text_;
};

// The same as a combo box: the hint shows while the list is dropped down.
class TZelDBFExpressionComboBox : public QComboBox {
  Q_OBJECT

 public:
  explicit TZelDBFExpressionComboBox(QWidget* parent = nullptr);
  ~TZelDBFExpressionComboBox() override;
  TZelDBFExpressionBuilderDialog* DBFDialog() const { return binding_.DBFDialog(); }
  void SetDBFDialog(TZelDBFExpressionBuilderDialog* dialog);
  QColor HintColor() const { return hint_color_; }
  void SetHintColor(const QColor& color) { hint_color_ = color; }
  bool ShowExpressionHint() const { return show_hint_; }
  void SetShowExpressionHint(bool value) { show_hint_ = value; }
  void Refresh();
  const std::vector<std::string>& Expressions() const { return expressions_; }
  TZelDBFExpressionHintWindow* HintWindow() const { return hint_; }
  // After the list closed.
  std::function<void()> OnCloseUp;

  void showPopup() override;
  void hidePopup() override;

 private:
  void Highlighted(int index);
  void ReleaseHint();

  TExpressionListBinding binding_{"ZelDBFExpressionComboBox"};
  QColor hint_color_;
  bool show_hint_ = true;
  bool dropped_ = false;
  std::vector<std::string> expressions_;
  QPointer<TZelDBFExpressionHintWindow> hint_;
};

// The ellipsis button: three dots.
class TEllipsisSpeedButton : public QToolButton {
  Q_OBJECT

 public:
  explicit TEllipsisSpeedButton(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// An edit for an expression with an ellipsis button that runs the bound
// builder on the edit's text.  Every change of the text fires OnCloseDialog.
class TZelDBFExpressionEditDlg : public QLineEdit {
  Q_OBJECT

 public:
  explicit TZelDBFExpressionEditDlg(QWidget* parent = nullptr);
  TZelDBFExpressionBuilderDialog* DBFDialog() const { return dialog_; }
  void SetDBFDialog(TZelDBFExpressionBuilderDialog* dialog) { dialog_ = dialog; }
  TEllipsisSpeedButton* Button() const { return button_; }
  // Runs the builder: OnClickDialog, the builder on the text, the text from
  // its result, OnCloseDialog.  Without a builder: "Dialog property has not
  // been set."  The builder's decimals are what they were before afterwards.
  void EllipsisClick();
  const std::string& ResultText() const { return result_text_; }
  const std::string& ResultType() const { return result_type_; }
  int OptimizationLevel() const { return optimization_level_; }
  void SetResult(const std::string& text, const std::string& type) {
    result_text_ = text;
    result_type_ = type;
  }

  std::function<void()> OnClickDialog;
  std::function<void()> OnCloseDialog;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void Recolour();

  TZelDBFExpressionBuilderDialog* dialog_ = nullptr;
  TEllipsisSpeedButton* button_;
  std::string result_text_;
  std::string result_type_;
  int optimization_level_ = 0;
  bool running_ = false;
};

}  // namespace exprbuilder::ui

#endif  // TABULIX_EXPRBUILDER_UI_CONTROLS_H_
