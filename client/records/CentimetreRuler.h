#pragma once

// The two centimetre rulers along the top and left edges of a designer's page area. They are
// decoration: drawn at 96 dpi with nought at the page's top-left corner as the area first shows
// it, they neither scroll with the page nor follow the mouse.

#include <QScrollArea>

namespace qv {

class CentimetreRuler : public QWidget {
public:
    static constexpr int Thickness = 20;

    // zeroAt: the pixel, from the ruler's start, where nought stands.
    CentimetreRuler(Qt::Orientation orientation, int zeroAt, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Qt::Orientation m_orientation;
    int m_zeroAt;
};

// A scroll area with a ruler in a margin along its top and one along its left.
class RuledScrollArea : public QScrollArea {
public:
    // zeroAt: where, in the scrolled widget, the page (nought on both rulers) begins.
    explicit RuledScrollArea(int zeroAt, QWidget *parent = nullptr);

    CentimetreRuler *horizontalRuler() const { return m_top; }
    CentimetreRuler *verticalRuler() const { return m_left; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    CentimetreRuler *m_top;
    CentimetreRuler *m_left;
    QWidget *m_corner;
};

} // namespace qv
