#include "platform/WindowIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QSvgRenderer>

namespace brackwen {

QIcon programIcon()
{
    // The installed icon file, rendered here by the SVG module itself rather
    // than through an icon-engine plugin, so that nothing is missing at run time.
    QSvgRenderer renderer(QStringLiteral(":/icons/brackwen.svg"));
    QIcon icon;
    for (const int side : kProgramIconSizes) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        renderer.render(&p);
        p.end();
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
        pen.setWidthF(s / 12.0);
        p.setPen(pen);
        QPainterPath eye;
        eye.moveTo(s * 0.06, s * 0.5);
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
