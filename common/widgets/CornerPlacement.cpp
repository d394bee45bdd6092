#include "common/widgets/CornerPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace qv {

QPoint cornerPosition(const QRect &available, const QSize &frameSize)
{
    const int x = available.x() + available.width() - frameSize.width();
    const int y = available.y() + available.height() - frameSize.height();
    return {qMax(available.x(), x), qMax(available.y(), y)};
}

void placeInCorner(QWidget *window)
{
    if (!window)
        return;
    QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // Before the first show the frame is not known yet: a borderless window has none.
    const QSize frame = window->isVisible() ? window->frameGeometry().size() : window->size();
    window->move(cornerPosition(screen->availableGeometry(), frame));
}

} // namespace qv
