#pragma once

// The colours of an affair list (the affairs window, the incoming-call screen) under the colour
// bar: worked out for every row when the list is filled or the bar changes, and only looked up
// when the list repaints. Installs itself as the list's row style; it must outlive the list's
// repaints, so keep it beside the list in the same owner.
//
//   m_colours(m_list, stateColumn, createdColumn)   // once
//   m_colours.recolour();                            // after filling the list
//   m_list->removeListRow(row); m_colours.removeRow(row);

#include "common/rules/AffairColours.h"

#include <QVector>

namespace qv {

class MasterListModel;

class AffairListColours {
public:
    // stateColumn and createdColumn: the model columns of C_CLQK and D_CJRQ.
    AffairListColours(MasterListModel *list, int stateColumn, int createdColumn);
    AffairListColours(const AffairListColours &) = delete;
    AffairListColours &operator=(const AffairListColours &) = delete;

    const AffairColourBar &bar() const { return m_bar; }
    // Takes a new bar, recolours every row and repaints the list.
    void setBar(const AffairColourBar &bar);
    void recolour();
    void removeRow(int row);
    // Several rows in one step, as MasterListModel::removeListRows takes them.
    void removeRows(const QVector<int> &rows);
    AffairRowColour at(int row) const { return m_colours.value(row); }

private:
    MasterListModel *m_list;
    int m_stateColumn;
    int m_createdColumn;
    AffairColourBar m_bar;
    QVector<AffairRowColour> m_colours;
};

} // namespace qv
