/*
 * Caches one colour pair per row of a master list so repaints only look them up: the constructor
 * installs the lookup as the row style, recolour() rebuilds the cache from the state and creation
 * columns, and the remove calls keep it row-aligned.
 */
#include "common/rules/AffairListColours.h"

#include "common/data/DateTimeText.h"
#include "common/rules/MasterList.h"

namespace qv {

AffairListColours::AffairListColours(MasterListModel *list, int stateColumn, int createdColumn)
    : m_list(list), m_stateColumn(stateColumn), m_createdColumn(createdColumn)
{
    // Captures this; rows outside the cache, as after a fill without recolour, fall back to the
    // list's defaults.
    m_list->setRowStyle([this](const MasterListModel &, int row, int role) -> QVariant {
        if (row < 0 || row >= m_colours.size())
            return {};
        const AffairRowColour &c = m_colours.at(row);
        if (role == Qt::ForegroundRole)
            return c.text;
        if (role == Qt::BackgroundRole && c.background)
            return *c.background;
        return {};
    });
}

void AffairListColours::setBar(const AffairColourBar &bar)
{
    m_bar = bar;
    recolour();
    if (m_list->count() > 0)
        emit m_list->dataChanged(m_list->index(0, 0), m_list->index(m_list->count() - 1, m_list->columnCount() - 1));
}

void AffairListColours::recolour()
{
    const QDate today = Clock::today();
    m_colours.resize(m_list->count());
    for (int row = 0; row < m_list->count(); ++row)
        m_colours[row] = affairRowColour(m_bar, m_list->text(row, m_stateColumn), m_list->text(row, m_createdColumn), today);
}

void AffairListColours::removeRow(int row)
{
    if (row >= 0 && row < m_colours.size())
        m_colours.remove(row);
}

void AffairListColours::removeRows(const QVector<int> &rows)
{
    // Marking before copying lets the indices come in any order or repeat, each one meaning a row
    // as it was before removal.
    QVector<bool> gone(m_colours.size(), false);
    for (int row : rows)
        if (row >= 0 && row < m_colours.size())
            gone[row] = true;
    QVector<AffairRowColour> kept;
    kept.reserve(m_colours.size());
    for (int row = 0; row < m_colours.size(); ++row)
        if (!gone.at(row))
            kept.push_back(m_colours.at(row));
    m_colours = std::move(kept);
}

} // namespace qv
