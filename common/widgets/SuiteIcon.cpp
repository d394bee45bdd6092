#include "common/widgets/SuiteIcon.h"

#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace qv {

namespace {

// A blue tile in the banner's colours with a white ring (the "Q" of the product) and an orange
// handset dot: readable from 16 pixels up.
QPixmap drawSuiteIcon(int side)
{
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(side / 64.0, side / 64.0);

    QLinearGradient tile(0, 0, 0, 64);
    tile.setColorAt(0, QColor(0x17, 0x4e, 0x96));
    tile.setColorAt(1, QColor(0x3f, 0x86, 0xd0));
    p.setPen(QPen(QColor(0x0f, 0x35, 0x6a), 2));
    p.setBrush(tile);
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);

    p.setPen(QPen(Qt::white, 8, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(13, 12, 34, 34), 30 * 16, 300 * 16);
    p.drawLine(QPointF(38, 38), QPointF(49, 50));

    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xff, 0x9f, 0x1c));
    p.drawEllipse(QPointF(30, 29), 6, 6);
    return pixmap;
}

} // namespace

QIcon suiteIcon()
{
    QIcon icon;
    for (int side : {16, 24, 32, 48, 64, 128})
        icon.addPixmap(drawSuiteIcon(side));
    return icon;
}

void useSuiteIcon() { QGuiApplication::setWindowIcon(suiteIcon()); }

} // namespace qv
