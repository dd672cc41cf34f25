/*
 * Draws each navigator glyph with QPainter paths and rectangles on a 16 by 16 coordinate grid and
 * turns the drawing into an icon. GlyphIcon renders the same drawing into transparent 16 and 32
 * pixel pixmaps by scaling the painter, so the shapes stay sharp at both sizes. Most shapes use
 * the dark ink colour; green and red set apart the insert, delete, post, cancel and bookmark
 * glyphs.
 */
#include "widgets/nav_glyphs.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace widgets {

namespace {

const QColor kInk(20, 60, 140);
const QColor kGreen(20, 130, 40);
const QColor kRed(190, 30, 30);

// Fills a triangle in the box at (x, y), w wide and h high; right puts the point on the right edge
// at mid-height, otherwise on the left. For example, Next at x 4.5 and w 7 spans 4.5 to 11.5,
// centred on the 16-unit grid.
void Triangle(QPainter& p, double x, double y, double w, double h, bool right) {
  QPainterPath path;
  if (right) {
    path.moveTo(x, y);
    path.lineTo(x + w, y + h / 2);
    path.lineTo(x, y + h);
  } else {
    path.moveTo(x + w, y);
    path.lineTo(x, y + h / 2);
    path.lineTo(x + w, y + h);
  }
  path.closeSubpath();
  p.fillPath(path, kInk);
}

void Draw(QPainter& p, TGlyph glyph) {
  // Drawn on a 16 x 16 grid.
  p.setRenderHint(QPainter::Antialiasing);
  // Only Refresh uses this pen; the other cases set their own.
  QPen pen(kInk, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  switch (glyph) {
    case TGlyph::First:
      // A bar from x 3 to 5, then a left-pointing triangle from 6 to 13; Last mirrors this with
      // the bar on the right.
      p.fillRect(QRectF(3, 3, 2, 10), kInk);
      Triangle(p, 6, 3, 7, 10, false);
      break;
    case TGlyph::Prior: Triangle(p, 4.5, 3, 7, 10, false); break;
    case TGlyph::Next: Triangle(p, 4.5, 3, 7, 10, true); break;
    case TGlyph::Last:
      Triangle(p, 3, 3, 7, 10, true);
      p.fillRect(QRectF(11, 3, 2, 10), kInk);
      break;
    case TGlyph::PriorPage:
      // The page glyphs use two narrower triangles, 6 units wide, side by side: 1.5 to 7.5 and 8
      // to 14.
      Triangle(p, 1.5, 3, 6, 10, false);
      Triangle(p, 8, 3, 6, 10, false);
      break;
    case TGlyph::NextPage:
      Triangle(p, 2, 3, 6, 10, true);
      Triangle(p, 8.5, 3, 6, 10, true);
      break;
    case TGlyph::Insert:
      p.fillRect(QRectF(7, 2.5, 2, 11), kGreen);
      p.fillRect(QRectF(2.5, 7, 11, 2), kGreen);
      break;
    case TGlyph::Delete: p.fillRect(QRectF(2.5, 7, 11, 2), kRed); break;
    case TGlyph::Edit: {
      QPainterPath pencil;
      pencil.moveTo(3, 13);
      pencil.lineTo(4, 10);
      pencil.lineTo(11, 3);
      pencil.lineTo(13, 5);
      pencil.lineTo(6, 12);
      pencil.closeSubpath();
      p.fillPath(pencil, QColor(230, 170, 40));
      p.setPen(QPen(kInk, 1));
      p.drawPath(pencil);
      break;
    }
    case TGlyph::Post:
      p.setPen(QPen(kGreen, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.drawPolyline(QPolygonF({QPointF(3, 8.5), QPointF(6.5, 12), QPointF(13, 4)}));
      break;
    case TGlyph::Cancel:
      p.setPen(QPen(kRed, 2.2, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(4, 4), QPointF(12, 12));
      p.drawLine(QPointF(12, 4), QPointF(4, 12));
      break;
    case TGlyph::Refresh: {
      p.setPen(pen);
      // Qt angles are in sixteenths of a degree: the arc starts at 60 degrees and sweeps 280,
      // leaving an 80-degree gap at the upper right where the arrow head is filled.
      p.drawArc(QRectF(3, 3, 10, 10), 60 * 16, 280 * 16);
      QPainterPath head;
      head.moveTo(10.5, 1.5);
      head.lineTo(13.5, 4.5);
      head.lineTo(9.5, 5.8);
      head.closeSubpath();
      p.fillPath(head, kInk);
      break;
    }
    case TGlyph::SaveBookmark:
    case TGlyph::RestoreBookmark: {
      QPainterPath mark;
      mark.moveTo(4, 2);
      mark.lineTo(12, 2);
      mark.lineTo(12, 14);
      mark.lineTo(8, 10.5);
      mark.lineTo(4, 14);
      mark.closeSubpath();
      // Save and restore share the ribbon shape; the colour tells them apart, and restore also
      // gets a white line across.
      p.fillPath(mark, glyph == TGlyph::SaveBookmark ? kRed : kGreen);
      if (glyph == TGlyph::RestoreBookmark) {
        p.setPen(QPen(Qt::white, 1.4));
        p.drawLine(QPointF(6, 6), QPointF(10, 6));
      }
      break;
    }
    case TGlyph::RecordView:
      p.setPen(QPen(kInk, 1));
      p.drawRect(QRectF(2.5, 2.5, 11, 11));
      // Three rows at y 5, 8 and 11, each an ink block and a grey block inside the 11-unit frame.
      for (int y : {5, 8, 11}) {
        p.fillRect(QRectF(4, y, 3, 1.2), kInk);
        p.fillRect(QRectF(8, y, 4, 1.2), QColor(120, 120, 120));
      }
      break;
    case TGlyph::Locate:
    case TGlyph::Search:
      p.setPen(QPen(kInk, 1.8));
      p.drawEllipse(QRectF(2.5, 2.5, 7.5, 7.5));
      p.setPen(QPen(kInk, 2.4, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(9.5, 9.5), QPointF(13.5, 13.5));
      // Locate and Search share the magnifier; Search adds a short line inside the lens.
      if (glyph == TGlyph::Search) {
        p.setPen(QPen(kInk, 1.2));
        p.drawLine(QPointF(4.5, 6.3), QPointF(8, 6.3));
      }
      break;
    case TGlyph::Filter: {
      QPainterPath funnel;
      funnel.moveTo(2, 3);
      funnel.lineTo(14, 3);
      funnel.lineTo(9.3, 8.5);
      funnel.lineTo(9.3, 13.5);
      funnel.lineTo(6.7, 12);
      funnel.lineTo(6.7, 8.5);
      funnel.closeSubpath();
      p.fillPath(funnel, kInk);
      break;
    }
    case TGlyph::Print:
      p.setPen(QPen(kInk, 1));
      p.drawRect(QRectF(4.5, 1.5, 7, 5));
      p.fillRect(QRectF(1.5, 6.5, 13, 5), QColor(150, 150, 150));
      p.drawRect(QRectF(1.5, 6.5, 13, 5));
      // The white sheet is filled after the grey body, so it covers the body where the two overlap
      // before its outline is drawn.
      p.fillRect(QRectF(4.5, 9.5, 7, 5), Qt::white);
      p.drawRect(QRectF(4.5, 9.5, 7, 5));
      break;
  }
}

}  // namespace

QIcon GlyphIcon(TGlyph glyph) {
  QIcon icon;
  // Both sizes go into one icon so Qt can pick the closer one, such as the 32-pixel image on
  // high-density screens.
  for (int size : {16, 32}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    // The scale maps the 16-unit drawing onto the pixmap: a factor of 1 at 16 pixels and 2 at 32.
    p.scale(size / 16.0, size / 16.0);
    Draw(p, glyph);
    // The painter is ended before the pixmap is added, so the icon receives the finished drawing.
    p.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

}  // namespace widgets
