#pragma once

// The colour rule of affair lists (the affairs window and the incoming-call screen share one
// colour bar): the text colour follows the handling state, and a waiting affair created N days
// ago (or N days ago or earlier, with "大于等于" ticked) gets the third colour as background.
// Ages come from the parsed creation date (yyyy-MM-dd), never from comparing texts; a date that
// does not parse gets no background. Compute it when a list is filled, not at each repaint.
//
//   qv::AffairColourBar bar{...from the colour bar...};
//   const qv::AffairRowColour c = qv::affairRowColour(bar, row.C_CLQK, row.D_CJRQ, qv::Clock::today());
//   if (c.background) ...

#include <QColor>
#include <QDate>
#include <QString>

#include <optional>

namespace qv {

struct AffairColourBar {
    QColor done = QColor(0x00, 0xFF, 0x00);    // "完成处理颜色" (lime)
    QColor waiting = QColor(0x00, 0x00, 0x00); // "等待处理颜色" (black)
    QColor overdue = QColor(0xFF, 0x00, 0x00); // N "天未处理颜色" (red)
    int days = 3;                              // N
    bool orMore = false;                       // "大于等于"
};

struct AffairRowColour {
    QColor text;
    std::optional<QColor> background; // none: the list's own background
};

AffairRowColour affairRowColour(const AffairColourBar &bar, const QString &state, const QString &createdDate,
                                const QDate &today);

// The tooltip of the third colour: N + "天未处理颜色".
QString overdueColourHint(int days);

} // namespace qv
