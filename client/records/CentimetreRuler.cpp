/*
 * Draws millimetre rulers and frames a scroll area with them. Each CentimetreRuler paints ticks
 * outward from a fixed nought offset until it passes its own length. RuledScrollArea reserves a
 * Thickness-wide margin along its top and left. On every resize it places the two rulers and a
 * blank corner square in that margin, against the viewport.
 */
#include "client/records/CentimetreRuler.h"

#include <QPainter>

#include <cmath>

namespace qv {

namespace {
// 96 pixels per inch over 25.4 millimetres per inch gives about 3.78 pixels per millimetre.
constexpr double PixelsPerMillimetre = 96.0 / 25.4;
} // namespace

CentimetreRuler::CentimetreRuler(Qt::Orientation orientation, int zeroAt, QWidget *parent)
    : QWidget(parent), m_orientation(orientation), m_zeroAt(zeroAt)
{
    if (orientation == Qt::Horizontal)
        setFixedHeight(Thickness);
    else
        setFixedWidth(Thickness);
}

void CentimetreRuler::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Base));
    painter.setPen(palette().color(QPalette::Text));
    QFont font = painter.font();
    font.setPixelSize(9);
    painter.setFont(font);

    const bool across = m_orientation == Qt::Horizontal;
    const int length = across ? width() : height();
    // The edge towards the page, where the ticks stand.
    if (across)
        painter.drawLine(0, Thickness - 1, length, Thickness - 1);
    else
        painter.drawLine(Thickness - 1, 0, Thickness - 1, length);
    for (int mm = 0;; ++mm) {
        // Each position is rounded from the exact product rather than stepped by a rounded
        // millimetre, so error never builds up: mm 10 lands at zeroAt+38, mm 20 at zeroAt+76.
        const int at = m_zeroAt + int(std::lround(mm * PixelsPerMillimetre));
        if (at > length)
            break;
        // Whole centimetres get 8 pixels, half centimetres 5, the rest 3: mm 20 gives 8, mm 15
        // gives 5, mm 17 gives 3.
        const int tick = mm % 10 == 0 ? 8 : mm % 5 == 0 ? 5 : 3;
        if (across)
            painter.drawLine(at, Thickness - 1 - tick, at, Thickness - 1);
        else
            painter.drawLine(Thickness - 1 - tick, at, Thickness - 1, at);
        // Only whole centimetres after nought are numbered, e.g. "2" beside the tick of mm 20.
        if (mm % 10 != 0 || mm == 0)
            continue;
        const QString number = QString::number(mm / 10);
        if (across) {
            painter.drawText(QRect(at + 2, 0, 24, Thickness - 8), Qt::AlignLeft | Qt::AlignVCenter, number);
        } else {
            painter.drawText(QRect(0, at + 1, Thickness - 8, 12), Qt::AlignHCenter | Qt::AlignTop, number);
        }
    }
}

RuledScrollArea::RuledScrollArea(int zeroAt, QWidget *parent)
    : QScrollArea(parent), m_top(new CentimetreRuler(Qt::Horizontal, zeroAt, this)),
      m_left(new CentimetreRuler(Qt::Vertical, zeroAt, this)), m_corner(new QWidget(this))
{
    m_corner->setAutoFillBackground(true);
    m_corner->setBackgroundRole(QPalette::Base);
    setViewportMargins(CentimetreRuler::Thickness, CentimetreRuler::Thickness, 0, 0);
}

void RuledScrollArea::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    const QRect view = viewport()->geometry();
    const int t = CentimetreRuler::Thickness;
    // The viewport's geometry is read after the base class has laid it out, so the rulers match
    // its current width and height.
    m_top->setGeometry(view.left(), view.top() - t, view.width(), t);
    m_left->setGeometry(view.left() - t, view.top(), t, view.height());
    m_corner->setGeometry(view.left() - t, view.top() - t, t, t);
}

} // namespace qv
