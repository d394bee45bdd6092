#include "client/shell/StatusPanels.h"

#include <QEvent>

#include <algorithm>

namespace qv {

namespace {
const int Gap = 4; // between two panels
} // namespace

StatusPanels::StatusPanels(const QVector<Panel> &panels, QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    for (const Panel &p : panels) {
        auto *label = new ElidedLabel(p.text, this);
        label->setVisible(p.width > 0);
        m_labels << label;
        m_designed << p.width;
    }
}

QSize StatusPanels::sizeHint() const
{
    int width = 0, shown = 0;
    for (int w : m_designed) {
        width += w;
        shown += w > 0 ? 1 : 0;
    }
    const int height = m_labels.isEmpty() ? 0 : m_labels.first()->sizeHint().height();
    return QSize(width + Gap * std::max(0, shown - 1), height);
}

QSize StatusPanels::minimumSizeHint() const { return QSize(0, sizeHint().height()); }

QVector<int> StatusPanels::sharedWidths(const QVector<int> &designed, int available)
{
    available = std::max(0, available);
    long total = 0;
    for (int w : designed)
        total += std::max(0, w);
    if (total <= available)
        return designed;
    // The cap grows from 0 over the designed widths in ascending order until the room is used.
    QVector<int> sorted;
    for (int w : designed)
        sorted << std::max(0, w);
    std::sort(sorted.begin(), sorted.end());
    long used = 0; // by the panels below the cap
    int cap = 0;
    for (qsizetype i = 0; i < sorted.size(); ++i) {
        const long rest = sorted.size() - i;
        if (used + sorted[i] * rest >= available) {
            cap = int((available - used) / rest);
            break;
        }
        used += sorted[i];
    }
    QVector<int> widths;
    long sum = 0;
    for (int w : designed) {
        widths << std::min(std::max(0, w), cap);
        sum += widths.last();
    }
    // The pixels lost to rounding go to the widest panels, left to right.
    for (qsizetype i = 0; i < widths.size() && sum < available; ++i) {
        if (widths[i] == cap && designed[i] > cap) {
            ++widths[i];
            ++sum;
        }
    }
    return widths;
}

void StatusPanels::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placePanels();
}

bool StatusPanels::event(QEvent *event)
{
    // A panel's new text asks for room: what the texts need decides the places again.
    if (event->type() == QEvent::LayoutRequest)
        placePanels();
    return QWidget::event(event);
}

void StatusPanels::placePanels()
{
    QVector<int> shownWidths, neededWidths;
    int designedSum = 0;
    for (qsizetype i = 0; i < m_labels.size(); ++i) {
        if (m_designed[i] <= 0)
            continue;
        shownWidths << m_designed[i];
        neededWidths << std::min(m_designed[i], m_labels[i]->wholeTextWidth());
        designedSum += m_designed[i];
    }
    const int gaps = Gap * std::max<qsizetype>(0, shownWidths.size() - 1);
    const int room = std::max(0, width() - gaps);
    // Short of room, a panel first gives up what its text leaves empty; the room left over
    // goes to the last panel, the system hint.
    QVector<int> widths = designedSum <= room ? shownWidths : sharedWidths(neededWidths, room);
    int used = 0;
    for (int w : widths)
        used += w;
    if (!widths.isEmpty() && used < room && designedSum > room)
        widths.last() += room - used;
    int x = 0;
    qsizetype next = 0;
    for (qsizetype i = 0; i < m_labels.size(); ++i) {
        if (m_designed[i] <= 0)
            continue;
        const int w = widths[next++];
        m_labels[i]->setGeometry(x, 0, w, height());
        x += w + Gap;
    }
}

} // namespace qv
