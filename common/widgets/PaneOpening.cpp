/*
 * Sizes a detail pane under a master list. Free helpers measure the heights. PaneOpener filters
 * the window's resize and show events and queues fit(), which sets the pane to paneOpeningHeight
 * until the height stops changing or four rounds pass. After stop(), events queue nothing and
 * fit() returns at once.
 */
#include "common/widgets/PaneOpening.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHeaderView>
#include <QTimer>

#include <algorithm>

namespace qv {

int paneOpeningHeight(int paneHeight, int listViewportHeight, int rowHeight, int listRows, int readable, int least)
{
    // Spare is the viewport's room beyond listRows whole rows. For example, viewport 300, row
    // height 25 and 11 rows give a spare of 25, so a 100 pane may grow to 125 if readable allows.
    // A negative spare shrinks the pane, down to least.
    const int spare = listViewportHeight - listRows * std::max(1, rowHeight);
    return std::max(least, std::min(readable, paneHeight + spare));
}

int heightForLines(const QPlainTextEdit *box, int lines)
{
    return lines * box->fontMetrics().lineSpacing() + 2 * int(box->document()->documentMargin()) + 2 * box->frameWidth();
}

int heightForRows(const QTableView *table, int rows)
{
    const int heading = table->horizontalHeader()->isVisible() ? table->horizontalHeader()->sizeHint().height() : 0;
    return heading + rows * table->verticalHeader()->defaultSectionSize() + 2 * table->frameWidth();
}

int readablePaneHeight(const QWidget *pane, const QWidget *detail, int detailHeight)
{
    const int detailLeast = std::max(detail->minimumSizeHint().height(), detail->minimumHeight());
    return pane->minimumSizeHint().height() + std::max(0, detailHeight - detailLeast);
}

PaneOpener::PaneOpener(QWidget *window, QTableView *list, PaneSizing sizing)
    : QObject(window), m_list(list), m_sizing(std::move(sizing))
{
    window->installEventFilter(this);
}

bool PaneOpener::eventFilter(QObject *, QEvent *event)
{
    // After the window's own handling of the event.
    if (m_following && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        QTimer::singleShot(0, this, [this] { fit(); });
    // Returns false so the window still handles every event itself.
    return false;
}

void PaneOpener::fit()
{
    if (!m_following || !m_list || !m_list->isVisible())
        return;
    // Each height is measured with the layouts placed: a pane squeezed below its contents'
    // least sizes tells too little at first, so a few rounds settle it.
    for (int round = 0; round < 4; ++round) {
        // Handles posted layout requests first, so the viewport height reflects the last
        // setHeight.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const int now = m_sizing.height();
        const int wanted = paneOpeningHeight(now, m_list->viewport()->height(),
                                             m_list->verticalHeader()->defaultSectionSize(), m_sizing.listRows,
                                             m_sizing.readable(), m_sizing.least);
        if (wanted == now)
            return;
        m_sizing.setHeight(wanted);
    }
}

} // namespace qv
