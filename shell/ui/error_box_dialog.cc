/*
 * Builds the program's error box from a TEngineErrorBoxContent and shows it. The constructor puts
 * the code in a red, bold, selectable monospace label and the message lines in a read-only box
 * that wraps. That box is sized for five lines, with a scroll bar when the content asks for one.
 * The dialog has one default Close button that accepts it. ShowEngineErrorDialog builds the
 * content from code, message and detail, centres the dialog on the primary screen, runs it modally
 * and destroys it on return, since it lives on the stack.
 */
#include "shell/ui/error_box_dialog.h"

#include <QFont>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace shell::ui {

namespace {

// The typewriter style hint makes Qt fall back to a monospace font where Courier New is not
// installed.
QFont CourierNew(bool bold) {
  QFont font(QStringLiteral("Courier New"));
  font.setStyleHint(QFont::TypeWriter);
  font.setBold(bold);
  return font;
}

}  // namespace

TFrmZorvanError::TFrmZorvanError(const TEngineErrorBoxContent& content, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("FrmZorvanError"));
  setWindowTitle(QString::fromUtf8(kEngineErrorCaption));
  auto* number_caption = new QLabel(QStringLiteral("Error #:"), this);
  lbl_error_no_ = new QLabel(QString::fromUtf8(content.code.c_str()), this);
  lbl_error_no_->setObjectName(QStringLiteral("lblErrorNo"));
  lbl_error_no_->setFont(CourierNew(true));
  lbl_error_no_->setStyleSheet(QStringLiteral("color: red;"));
  // Selectable by mouse, so the user can copy the code.
  lbl_error_no_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* message_caption = new QLabel(QStringLiteral("Error Message:"), this);
  memo_error_msg_ = new QPlainTextEdit(this);
  memo_error_msg_->setObjectName(QStringLiteral("MemoErrorMsg"));
  memo_error_msg_->setReadOnly(true);
  memo_error_msg_->setFont(CourierNew(false));
  // Long lines (a path, the engine's detail) wrap at the box's width, at a
  // word break where there is one, so that no part hides to the right.
  memo_error_msg_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  memo_error_msg_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  memo_error_msg_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  QStringList lines;
  for (const std::string& line : content.lines) lines << QString::fromUtf8(line.c_str());
  // The content's lines become one text, joined by newlines.
  memo_error_msg_->setPlainText(lines.join(QLatin1Char('\n')));
  // A short message that wraps beyond the five lines still scrolls.
  memo_error_msg_->setVerticalScrollBarPolicy(content.vertical_scroll_bar ? Qt::ScrollBarAlwaysOn
                                                                         : Qt::ScrollBarAsNeeded);
  // Five lines show without scrolling.
  const int line_height = memo_error_msg_->fontMetrics().lineSpacing();
  // For example, a line spacing of 15 and a frame width of 1 give 5 × 15 + 2 + 10 = 87 pixels.
  memo_error_msg_->setFixedHeight(line_height * 5 + 2 * memo_error_msg_->frameWidth() + 10);
  btn_close_ = new QPushButton(QStringLiteral("Close"), this);
  btn_close_->setObjectName(QStringLiteral("BtnClose"));
  // Default, so Enter closes the box.
  btn_close_->setDefault(true);
  connect(btn_close_, &QPushButton::clicked, this, &QDialog::accept);

  auto* number_row = new QHBoxLayout;
  number_row->addWidget(number_caption);
  number_row->addWidget(lbl_error_no_, 1);
  auto* button_row = new QHBoxLayout;
  button_row->addStretch(1);
  button_row->addWidget(btn_close_);
  button_row->addStretch(1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(number_row);
  layout->addWidget(message_caption);
  layout->addWidget(memo_error_msg_);
  layout->addLayout(button_row);
  // The width is fixed at 460, and the height comes from the layout's hint.
  resize(460, sizeHint().height());
}

void ShowEngineErrorDialog(const std::string& code, const std::string& message, const std::string& detail,
                           QWidget* parent) {
  TFrmZorvanError dialog(EngineErrorBoxContent(code, message, detail), parent);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    // The dialog's centre is put on the centre of the available area. Without a primary screen,
    // Qt's own placement stands.
    dialog.move(screen->availableGeometry().center() - dialog.rect().center());
  }
  dialog.exec();
}

}  // namespace shell::ui
