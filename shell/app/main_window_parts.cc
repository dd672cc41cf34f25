// The pieces the main window's files and pages share.
#include "shell/app/main_window_parts.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextDocument>

#include "shell/app/main_core.h"
#include "widgets/dataset_adapter.h"
#include "widgets/resources.h"

namespace app {

namespace main_window_parts {

// A small picture with a few letters for a toolbar button.
QIcon LetterIcon(const QString& letters, const QColor& color) {
  QPixmap pixmap(24, 24);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(color);
  p.setPen(color.darker(140));
  p.drawRoundedRect(QRectF(1.5, 1.5, 21, 21), 4, 4);
  QFont font = p.font();
  font.setBold(true);
  font.setPixelSize(letters.size() > 2 ? 8 : letters.size() > 1 ? 10 : 13);
  p.setFont(font);
  p.setPen(Qt::white);
  p.drawText(QRect(0, 0, 24, 24), Qt::AlignCenter, letters);
  return QIcon(pixmap);
}

// A bitmap resource of the program as an icon (its magenta mask colour
// transparent); `fallback` when there is no such bitmap.
QIcon ResourceIcon(const char* name, const QIcon& fallback) {
  QPixmap pixmap = widgets::TBitmapDIB().GetBitmap(name);
  if (pixmap.isNull()) return fallback;
  pixmap.setMask(pixmap.createMaskFromColor(QColor(255, 0, 255)));
  return QIcon(pixmap);
}

QFont HexFont() {
  QFont mono("Courier New");
  mono.setStyleHint(QFont::Monospace);
  mono.setFixedPitch(true);
  return mono;
}

void SetHexHeadings(QLabel* head, QPlainTextEdit* view) {
  const QFont mono = HexFont();
  QFont bold = mono;
  bold.setBold(true);
  bold.setLetterSpacing(QFont::AbsoluteSpacing, QFontMetricsF(mono).horizontalAdvance(QLatin1Char('0')) -
                                                    QFontMetricsF(bold).horizontalAdvance(QLatin1Char('0')));
  head->setFont(bold);
  head->setText(QString("OFFSET").leftJustified(10) + QString("HEX").leftJustified(51) + "ASCII");
  head->setContentsMargins(view->frameWidth() + static_cast<int>(view->document()->documentMargin()), 0, 0, 0);
}

widgets::TTableTextCodec TableCodec(TMainCore& core) { return widgets::DataSetCodec(core.DBFDataSource().DataSet()); }

}  // namespace main_window_parts

}  // namespace app
