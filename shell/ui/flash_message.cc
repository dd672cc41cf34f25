/*
 * A frameless tool window on top of the others, 428 × 65 and framed by a gray border from its
 * style sheet, holds one centred, bold, navy label. SetMessage changes the text.
 */
#include "shell/ui/flash_message.h"

#include <QFont>
#include <QLabel>
#include <QVBoxLayout>

namespace shell::ui {

TFrmFlashMsg::TFrmFlashMsg(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("FrmFlashMsg"));
  setWindowTitle(QStringLiteral("One moment please..."));
  setFixedSize(428, 65);
  setAutoFillBackground(true);
  label_ = new QLabel(this);
  label_->setObjectName(QStringLiteral("LblMessage"));
  label_->setAlignment(Qt::AlignCenter);
  QFont font(QStringLiteral("Arial"));
  font.setBold(true);
  font.setPointSize(10);
  label_->setFont(font);
  label_->setStyleSheet(QStringLiteral("color: navy;"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label_);
  // A frame round the borderless window.
  setAttribute(Qt::WA_StyledBackground, true);
  setStyleSheet(QStringLiteral("#FrmFlashMsg { border: 1px solid gray; }"));
}

void TFrmFlashMsg::SetMessage(const QString& text) {
  label_->setText(text);
  // repaint paints at once, unlike update, so the text shows even while the user-interface thread
  // stays busy afterwards.
  repaint();
}

}  // namespace shell::ui
