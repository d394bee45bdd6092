/*
 * Holds a flat list for a table view: a tick column, a running number and the record id, followed
 * by one column per heading. fill() replaces every row, either from prepared rows or by pulling
 * named fields from a ClientDataSet or ResultSet, and reports through filled() whether any rows
 * exist. Tick state lives in each entry and changes through setTicked, setAllTicked or the view's
 * check box; each change is announced by tickChanged. Roles other than display and check state are
 * answered by an optional row-style callback.
 */
#include "common/MasterList.h"

#include "common/ClientDataSet.h"

#include <algorithm>

namespace qv {

// rest must hold a %1 marker, which receives count; the fixed prefix goes before it.
QString countSentence(const QString &rest, qint64 count)
{
    return QStringLiteral("系统提示：") + rest.arg(count);
}

MasterListModel::MasterListModel(QObject *parent) : QAbstractTableModel(parent) {}

void MasterListModel::setHeadings(const QStringList &fieldHeadings)
{
    beginResetModel();
    m_headings = fieldHeadings;
    endResetModel();
}

void MasterListModel::fill(const QVector<MasterListRow> &rows)
{
    beginResetModel();
    m_rows.clear();
    m_rows.reserve(rows.size());
    for (const MasterListRow &row : rows)
        m_rows.push_back(Entry{QString::number(m_rows.size() + 1), row.id, row.cells, false});
    // Only fill() updates this flag; removing rows down to none does not clear it.
    m_commandsEnabled = !m_rows.isEmpty();
    endResetModel();
    emit filled(m_commandsEnabled);
}

MasterListRow MasterListModel::rowOf(const ClientDataSet &dataset, int row, const QStringList &fields)
{
    MasterListRow record;
    record.id = dataset.field(row, QStringLiteral("ID")).asString();
    for (const QString &name : fields)
        record.cells << dataset.field(row, name).asString();
    return record;
}

MasterListRow MasterListModel::rowOf(const ResultSet &result, int row, const QStringList &fields)
{
    auto cell = [&](const QString &name) {
        const int column = result.columnIndex(name);
        // A column missing from the result gives an empty cell instead of failing.
        return column < 0 ? QString() : DataField(result.rows.at(row).value(column)).asString();
    };
    MasterListRow record;
    record.id = cell(QStringLiteral("ID"));
    for (const QString &name : fields)
        record.cells << cell(name);
    return record;
}

void MasterListModel::fill(const ClientDataSet &dataset, const QStringList &fields)
{
    QVector<MasterListRow> rows;
    rows.reserve(dataset.recordCount());
    // Field names are resolved once for the whole list; an unknown one fails as rowOf() does.
    const int id = dataset.fieldIndex(QStringLiteral("ID"));
    QVector<int> columns;
    for (const QString &name : fields)
        columns << dataset.fieldIndex(name);
    if (id < 0 || columns.contains(-1)) {
        for (int r = 0; r < dataset.recordCount(); ++r)
            rows.push_back(rowOf(dataset, r, fields));
    } else {
        for (int r = 0; r < dataset.recordCount(); ++r) {
            MasterListRow record;
            record.id = dataset.field(r, id).asString();
            record.cells.reserve(columns.size());
            for (int column : std::as_const(columns))
                record.cells << dataset.field(r, column).asString();
            rows.push_back(std::move(record));
        }
    }
    fill(rows);
}

void MasterListModel::fill(const ResultSet &result, const QStringList &fields)
{
    QVector<MasterListRow> rows;
    rows.reserve(result.rows.size());
    for (int r = 0; r < result.rows.size(); ++r)
        rows.push_back(rowOf(result, r, fields));
    fill(rows);
}

QString MasterListModel::text(int row, int column) const
{
    if (row < 0 || row >= m_rows.size())
        return QString();
    const Entry &e = m_rows.at(row);
    switch (column) {
    case TickColumn: return QString();
    case NumberColumn: return e.number;
    case IdColumn: return e.id;
    // cells.value gives an empty string for a column past the row's cells.
    default: return e.cells.value(column - FirstFieldColumn);
    }
}

// Trimmed, so any padding around a stored id does not reach callers.
QString MasterListModel::recordId(int row) const { return text(row, IdColumn).trimmed(); }

// Keeps the row's number and tick; only the number column through the last column are repainted.
void MasterListModel::setRecord(int row, const MasterListRow &record)
{
    if (row < 0 || row >= m_rows.size())
        return;
    m_rows[row].id = record.id;
    m_rows[row].cells = record.cells;
    emit dataChanged(index(row, NumberColumn), index(row, columnCount() - 1));
}

void MasterListModel::removeListRow(int row)
{
    if (row < 0 || row >= m_rows.size())
        return;
    beginRemoveRows(QModelIndex(), row, row);
    m_rows.removeAt(row);
    endRemoveRows();
}

// Out-of-range and repeated indexes are ignored. A model reset replaces row-by-row removal, which
// would shift the indexes still to be removed.
void MasterListModel::removeListRows(const QVector<int> &rows)
{
    QVector<bool> gone(m_rows.size(), false);
    bool any = false;
    for (int row : rows) {
        if (row >= 0 && row < m_rows.size()) {
            gone[row] = true;
            any = true;
        }
    }
    if (!any)
        return;
    beginResetModel();
    QVector<Entry> kept;
    kept.reserve(m_rows.size());
    for (int r = 0; r < m_rows.size(); ++r)
        if (!gone.at(r))
            kept.push_back(std::move(m_rows[r]));
    m_rows = std::move(kept);
    endResetModel();
}

bool MasterListModel::isTicked(int row) const
{
    return row >= 0 && row < m_rows.size() && m_rows.at(row).ticked;
}

void MasterListModel::setTicked(int row, bool ticked)
{
    if (row < 0 || row >= m_rows.size() || m_rows.at(row).ticked == ticked)
        return;
    m_rows[row].ticked = ticked;
    const QModelIndex cell = index(row, TickColumn);
    emit dataChanged(cell, cell, {Qt::CheckStateRole});
    emit tickChanged(row, ticked);
}

void MasterListModel::setAllTicked(bool ticked)
{
    QVector<int> changed;
    for (int r = 0; r < m_rows.size(); ++r) {
        if (m_rows.at(r).ticked != ticked) {
            m_rows[r].ticked = ticked;
            changed.push_back(r);
        }
    }
    if (changed.isEmpty())
        return;
    // One repaint for the whole column, however long the list.
    emit dataChanged(index(changed.first(), TickColumn), index(changed.last(), TickColumn), {Qt::CheckStateRole});
    for (int r : changed)
        emit tickChanged(r, ticked);
}

int MasterListModel::tickedCount() const
{
    return int(std::count_if(m_rows.cbegin(), m_rows.cend(), [](const Entry &e) { return e.ticked; }));
}

// Highest index first, so removing rows one at a time in this order keeps the indexes still to
// come valid.
QVector<int> MasterListModel::tickedRowsLastToFirst() const
{
    QVector<int> rows;
    for (int r = int(m_rows.size()) - 1; r >= 0; --r)
        if (m_rows.at(r).ticked)
            rows.push_back(r);
    return rows;
}

void MasterListModel::setRowStyle(RowStyle style)
{
    m_rowStyle = std::move(style);
    if (!m_rows.isEmpty())
        emit dataChanged(index(0, 0), index(count() - 1, columnCount() - 1));
}

int MasterListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

int MasterListModel::columnCount(const QModelIndex &parent) const
{
    // The width follows the headings, not the rows: extra cells in a row are kept but not shown,
    // and missing ones show empty.
    return parent.isValid() ? 0 : FirstFieldColumn + int(m_headings.size());
}

QVariant MasterListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return index.column() == TickColumn ? QVariant() : QVariant(text(index.row(), index.column()));
    case Qt::CheckStateRole:
        if (index.column() == TickColumn)
            return m_rows.at(index.row()).ticked ? Qt::Checked : Qt::Unchecked;
        return QVariant();
    default:
        // Any other role, such as colours or fonts, comes from the row-style callback; without a
        // callback the answer is empty.
        return m_rowStyle ? m_rowStyle(*this, index.row(), role) : QVariant();
    }
}

bool MasterListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || index.column() != TickColumn || role != Qt::CheckStateRole)
        return false;
    // Only Qt::Checked ticks the row; Qt::PartiallyChecked counts as unticked.
    setTicked(index.row(), value.toInt() == Qt::Checked);
    return true;
}

Qt::ItemFlags MasterListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == TickColumn)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant MasterListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    switch (section) {
    case TickColumn: return QString();
    case NumberColumn: return QStringLiteral("序号");
    case IdColumn: return QStringLiteral("ID");
    default: return m_headings.value(section - FirstFieldColumn);
    }
}

} // namespace qv
