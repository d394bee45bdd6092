#include "common/widgets/PaneOpening.h"

#include <QEvent>
#include <QHeaderView>
#include <QTimer>

#include <algorithm>

namespace qv {

int paneOpeningHeight(int paneHeight, int listViewportHeight, int rowHeight, int listRows, int readable, int least)
{
    const int spare = listViewportHeight - listRows * std::max(1, rowHeight);
    return std::max(least, std::min(readable, paneHeight + spare));
}

int lackForLines(const QPlainTextEdit *box, int lines)
{
    const int wanted = lines * box->fontMetrics().lineSpacing() + 2 * int(box->document()->documentMargin());
    return std::max(0, wanted - box->viewport()->height());
}

int lackForRows(const QTableView *table, int rows)
{
    return std::max(0, rows * table->verticalHeader()->defaultSectionSize() - table->viewport()->height());
}

PaneOpener::PaneOpener(QWidget *window, QTableView *list, PaneSizing sizing)
    : QObject(window), m_list(list), m_sizing(std::move(sizing))
{
    window->installEventFilter(this);
}

bool PaneOpener::eventFilter(QObject *, QEvent *event)
{
    // After the window's layout has placed the list at its new size.
    if (m_following && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        QTimer::singleShot(0, this, [this] { fit(MaxSteps); });
    return false;
}

void PaneOpener::fit(int stepsLeft)
{
    if (!m_following || !m_list || !m_list->isVisible() || stepsLeft <= 0)
        return;
    const int now = m_sizing.height();
    const int wanted = paneOpeningHeight(now, m_list->viewport()->height(), m_list->verticalHeader()->defaultSectionSize(),
                                         m_sizing.listRows, m_sizing.readable(), m_sizing.least);
    if (wanted == now)
        return;
    m_sizing.setHeight(wanted);
    // A pane squeezed below its contents' least sizes tells too little of what they lack:
    // measure again once the layout has placed them.
    QTimer::singleShot(0, this, [this, stepsLeft] { fit(stepsLeft - 1); });
}

} // namespace qv
