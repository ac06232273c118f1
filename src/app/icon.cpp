// SPDX-License-Identifier: MIT
#include "app/icon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace brevoly::app {
namespace {

// Draws on a 64 x 64 grid: a navy tile, a white envelope, an orange badge with "< >".
QPixmap Paint(int size) {
  QPixmap pixmap(size, size);
  // A new QPixmap starts with undefined pixels, so without this fill the area outside the tile's
  // rounded corners could show garbage.
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  // Dividing by 64.0 keeps the fraction: at size 16 a grid unit is 0.25 pixel and the 3-unit pen
  // 0.75. Integer division would give 0 for the sizes below 64.
  p.scale(size / 64.0, size / 64.0);

  const QColor navy(0x1d, 0x3f, 0x8f);
  p.setPen(Qt::NoPen);
  p.setBrush(navy);
  p.drawRoundedRect(QRectF(4, 4, 56, 56), 10, 10);

  p.setBrush(Qt::white);
  p.drawRect(QRectF(12, 16, 40, 28));
  p.setPen(QPen(navy, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  p.drawPolyline(QPolygonF({QPointF(12, 16), QPointF(32, 32), QPointF(52, 16)}));

  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xf3, 0x9c, 0x12));
  p.drawEllipse(QPointF(46, 46), 11, 11);
  p.setPen(QPen(Qt::white, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPolyline(QPolygonF({QPointF(43, 41), QPointF(39, 46), QPointF(43, 51)}));
  p.drawPolyline(QPolygonF({QPointF(49, 41), QPointF(53, 46), QPointF(49, 51)}));
  return pixmap;
}

}  // namespace

// Paints each size anew from the same shapes, so small icons are not shrunk from a larger bitmap.
// QPixmap needs a running QGuiApplication first.
QIcon BrevolyIcon() {
  QIcon icon;
  for (int size : {16, 24, 32, 48, 64, 128}) icon.addPixmap(Paint(size));
  return icon;
}

}  // namespace brevoly::app
