// THexPageWidget: the Hex page.
#include "shell/app/hex_page_widget.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "shell/app/main_window_parts.h"

namespace app {

using namespace main_window_parts;

THexPageWidget::THexPageWidget(THexPage& model, QWidget* parent) : QWidget(parent), model_(model) {
  setObjectName("TabSheetHexView");
  auto* layout = new QVBoxLayout(this);
  auto* head = new QLabel(this);
  head->setObjectName("LblHexHeadings");
  view_ = new QPlainTextEdit(this);
  view_->setObjectName("HexDataRichEdit");
  view_->setReadOnly(true);
  view_->setFont(HexFont());
  view_->setLineWrapMode(QPlainTextEdit::NoWrap);
  SetHexHeadings(head, view_);
  layout->addWidget(head);
  // The stretch factor of 1 gives the dump all the height the headings leave.
  layout->addWidget(view_, 1);
}

void THexPageWidget::Refresh() {
  const QString text = T(model_.Text());
  // Comparing first keeps the scroll position when a refresh brings the same dump; only a changed
  // dump replaces the text and returns to its start.
  if (view_->toPlainText() != text) {
    view_->setPlainText(text);
    view_->moveCursor(QTextCursor::Start);
  }
}

}  // namespace app
