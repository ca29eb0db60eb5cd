/*
 * Builds two icons from painted vector shapes rather than image files. Each function paints one
 * figure onto transparent square pixmaps of three sizes and adds every pixmap to a single QIcon,
 * so Qt can choose the size closest to the one it needs. All coordinates are fractions of the
 * side, so each size shows the same figure scaled.
 */
#include "editor/WindowIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace brackwen {

QIcon programIcon()
{
    QIcon icon;
    for (const int side : {16, 32, 64}) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x2e, 0x5c, 0x8a));
        // The half-pixel inset with a width of side−1 keeps the antialiased edge inside the
        // pixmap. The corner radius is a sixth of the side, so 32 gives about 5.3 px.
        p.drawRoundedRect(QRectF(0.5, 0.5, side - 1.0, side - 1.0), side / 6.0, side / 6.0);
        // A head and shoulders: an account.
        p.setBrush(QColor(0xf2, 0xf2, 0xf2));
        const double s = side;
        p.drawEllipse(QPointF(s / 2, s * 0.36), s * 0.17, s * 0.17);
        QPainterPath shoulders;
        shoulders.moveTo(s * 0.2, s * 0.86);
        // The control points at 0.56 of the height lift the curve between (0.2, 0.86) and (0.8,
        // 0.86) into a dome. closeSubpath then draws the flat base back.
        shoulders.cubicTo(s * 0.2, s * 0.56, s * 0.8, s * 0.56, s * 0.8, s * 0.86);
        shoulders.closeSubpath();
        p.drawPath(shoulders);
        icon.addPixmap(pixmap);
    }
    return icon;
}

QIcon revealIcon()
{
    QIcon icon;
    for (const int side : {16, 24, 32}) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        const double s = side;
        QPen pen(QColor(0x40, 0x40, 0x40));
        // The stroke scales with the side, so 24 gives a 2 px pen.
        pen.setWidthF(s / 12.0);
        p.setPen(pen);
        QPainterPath eye;
        eye.moveTo(s * 0.06, s * 0.5);
        // This curve and the next run from the left corner to the right and back. The first bulges
        // up toward 0.08 and the second down toward 0.92, forming the almond outline.
        eye.quadTo(s * 0.5, s * 0.08, s * 0.94, s * 0.5);
        eye.quadTo(s * 0.5, s * 0.92, s * 0.06, s * 0.5);
        p.drawPath(eye);
        p.setBrush(QColor(0x40, 0x40, 0x40));
        p.drawEllipse(QPointF(s / 2, s / 2), s * 0.14, s * 0.14);
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace brackwen
