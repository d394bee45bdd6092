#pragma once

// Pop-ups that sit in the lower right corner of the screen, just above a task bar: the
// screen's available area already leaves the panels out.
//
//   popup->move(qv::cornerPosition(popup->screen()->availableGeometry(), popup->frameGeometry().size()));
//   qv::placeInCorner(popup);   // the same, on the screen the pop-up is on

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace qv {

// Top-left point of a window of that (frame) size whose lower right corner meets the area's.
// A window larger than the area keeps its top-left corner inside it.
QPoint cornerPosition(const QRect &available, const QSize &frameSize);

// Moves the window into the lower right corner of its screen's available area.
void placeInCorner(QWidget *window);

} // namespace qv
