/*
 * Shows query results as a checkable table model: fixed tick, running number and ID columns come
 * first, then one column per heading. Every fill ends in show(), which installs a shared ListRows
 * source, a map from field columns to source columns, and one Entry per row. An Entry holds a
 * source index and a tick, so ticking and removal touch only the entries and never the source.
 * text() reads through the map and lays setRecord() rewrites and the per-column display rules over
 * it. After each fill or removal the count line is rebuilt and sent through countTextChanged.
 * fillFailed() shows an empty list with a failure line instead of a count.
 */
#include "common/rules/MasterList.h"

#include "common/data/ClientDataSet.h"
#include "common/data/LinkProtocol.h"

#include <algorithm>

namespace qv {

QString countSentence(const QString &rest, qint64 count)
{
    // `rest` must carry %1. For example, "当前区域共有 %1 位客户资料。" with 5 gives "系统提示：当前区域共有 5 位客户资料。".
    return QStringLiteral("系统提示：") + rest.arg(count);
}

CountSentence countedBy(const QString &rest)
{
    // The lambda holds its own copy of `rest`, so the caller's string need not outlive it.
    return [rest](qint64 count) { return countSentence(rest, count); };
}

const QString MasterListModel::FillFailedText = QStringLiteral("系统提示：查询没有完成，列表中没有记录。");

namespace {

// Rows given as texts, into a block of their own: ID, then the fields.
ListRows blockOf(const QVector<MasterListRow> &records, int width)
{
    // Each record writes width+1 texts, ID first, and value(c) pads short records. With width 3, a
    // record of two cells writes its ID, both cells and one empty text.
    auto block = std::make_shared<link::RowBlock>();
    block->setWidth(width + 1);
    const auto put = [&](const QString &text) {
        const QByteArray utf8 = text.toUtf8();
        block->appendString(link::RowBlock::Text, utf8.constData(), utf8.size());
    };
    for (const MasterListRow &record : records) {
        put(record.id);
        for (int c = 0; c < width; ++c)
            put(record.cells.value(c));
    }
    block->squeeze();
    ListRows rows;
    rows.block = std::move(block);
    return rows;
}

QString shownText(MasterListModel::Shown shown, const QString &stored)
{
    static const QString Tick = QStringLiteral("√");
    switch (shown) {
    // Only the exact text "1" shows a tick, so " 1" or "2" shows nothing. TickWhenFilled ticks any
    // non-blank text.
    case MasterListModel::Shown::TickWhenOne: return stored == QLatin1String("1") ? Tick : QString();
    case MasterListModel::Shown::TickWhenFilled: return stored.trimmed().isEmpty() ? QString() : Tick;
    default: return stored;
    }
}

} // namespace

MasterListModel::MasterListModel(QObject *parent) : QAbstractTableModel(parent) {}

void MasterListModel::setHeadings(const QStringList &fieldHeadings)
{
    beginResetModel();
    m_headings = fieldHeadings;
    endResetModel();
}

void MasterListModel::setShown(int column, Shown shown)
{
    // Columns before the first field column are ignored. Growing the vector fills the gap with
    // AsStored, so skipped columns keep their stored text.
    const int field = column - FirstFieldColumn;
    if (field < 0)
        return;
    if (m_shown.size() <= field)
        m_shown.resize(field + 1, Shown::AsStored);
    m_shown[field] = shown;
}

void MasterListModel::setShownNames(int column, QHash<QString, QString> names)
{
    const int field = column - FirstFieldColumn;
    // A name map wins over setShown() for its column: text() looks in the map first.
    if (field >= 0)
        m_shownNames.insert(field, std::move(names));
}

// Every row starts unticked and points at its own source row. Rewrites are cleared because they
// are keyed by the old source indexes. filled and recordCommandsChanged are sent on every show,
// even when nothing changed. recount() runs last, so it counts the new rows.
void MasterListModel::show(ListRows rows, QVector<int> fieldColumns, int idColumn)
{
    beginResetModel();
    m_source = std::move(rows);
    m_fieldColumns = std::move(fieldColumns);
    m_idColumn = idColumn;
    m_rewritten.clear();
    const int n = m_source.count();
    m_rows = QVector<Entry>(n);
    for (int r = 0; r < n; ++r)
        m_rows[r].source = r;
    m_commandsEnabled = n > 0;
    endResetModel();
    emit filled(m_commandsEnabled);
    emit recordCommandsChanged(m_commandsEnabled);
    recount();
}

void MasterListModel::setCountSentence(CountSentence sentence)
{
    m_sentence = std::move(sentence);
    recount();
}

void MasterListModel::recount()
{
    QString text;
    // The failure line comes first, then the sentence. With no sentence the window owns the line,
    // unless the line still reads the failure text. In that case `text` stays empty, and the line
    // is cleared below.
    if (m_failed)
        text = FillFailedText;
    else if (m_sentence)
        text = m_sentence(count());
    else if (m_countText != FillFailedText)
        return; // the window keeps the line itself
    if (text == m_countText)
        return;
    m_countText = text;
    emit countTextChanged(m_countText);
}

void MasterListModel::fillFailed()
{
    // Counted, the empty list would read as the answer; the sentence waits for the next fill.
    m_failed = true;
    // m_failed is set before show(), so the recount inside show() sends the failure line and not
    // "0".
    show(ListRows{}, {}, -1);
}

void MasterListModel::fill(const QVector<MasterListRow> &rows)
{
    m_failed = false;
    // The widest record sets the field count. Field c reads block column c+1, because block column
    // 0 holds the ID.
    int width = 0;
    for (const MasterListRow &row : rows)
        width = std::max(width, int(row.cells.size()));
    QVector<int> fieldColumns(width);
    for (int c = 0; c < width; ++c)
        fieldColumns[c] = c + 1;
    show(blockOf(rows, width), std::move(fieldColumns), 0);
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
    m_failed = false;
    ListRows rows{dataset.fieldNames(), dataset.fetchedRows()};
    // The fetched block is used directly only when it has every row the dataset counts. If the
    // counts differ, the rows were changed in the dataset and must be read through it.
    if (rows.block && rows.count() == dataset.recordCount()) {
        // An unknown field name fails here as rowOf() does, before the list changes.
        const int id = dataset.fieldIndex(QStringLiteral("ID"));
        QVector<int> columns;
        for (const QString &name : fields)
            columns << dataset.fieldIndex(name);
        // When the ID or any named field is missing, the fallback below reads through rowOf().
        if (id >= 0 && !columns.contains(-1)) {
            show(std::move(rows), std::move(columns), id);
            return;
        }
    }
    // Rows changed here, or a field that is not there: through the dataset's own reading.
    QVector<MasterListRow> records;
    records.reserve(dataset.recordCount());
    for (int r = 0; r < dataset.recordCount(); ++r)
        records.push_back(rowOf(dataset, r, fields));
    fill(records);
}

void MasterListModel::fill(const ResultSet &result, const QStringList &fields)
{
    QVector<MasterListRow> records;
    records.reserve(result.rows.size());
    for (int r = 0; r < result.rows.size(); ++r)
        records.push_back(rowOf(result, r, fields));
    fill(records);
}

void MasterListModel::fill(const ListRows &rows, const QStringList &fields)
{
    m_failed = false;
    QVector<int> columns;
    for (const QString &name : fields)
        columns << rows.columnIndex(name);
    // There is no check or fallback here: a name the rows lack gives -1 as its source column.
    show(rows, std::move(columns), rows.columnIndex(QStringLiteral("ID")));
}

QString MasterListModel::storedText(const Entry &e, int column) const
{
    // A rewrite is keyed by source row, not list place, so it stays with its record when rows
    // above are removed.
    if (column == IdColumn || column >= FirstFieldColumn) {
        const auto rewritten = m_rewritten.constFind(e.source);
        if (rewritten != m_rewritten.cend())
            return column == IdColumn ? rewritten->id : rewritten->cells.value(column - FirstFieldColumn);
    }
    if (column == IdColumn)
        return m_source.text(e.source, m_idColumn);
    // A field column beyond the map asks the source for column -1.
    return m_source.text(e.source, m_fieldColumns.value(column - FirstFieldColumn, -1));
}

QString MasterListModel::text(int row, int column) const
{
    if (row < 0 || row >= m_rows.size())
        return QString();
    const Entry &e = m_rows.at(row);
    switch (column) {
    case TickColumn: return QString();
    // The number is the place in the list, so the rows below a removed row take lower numbers.
    case NumberColumn: return QString::number(row + 1); // by place, as a fresh fill numbers
    case IdColumn: return storedText(e, column);
    default:
        if (column < FirstFieldColumn)
            return QString();
        const int field = column - FirstFieldColumn;
        const QString stored = storedText(e, column);
        if (const auto names = m_shownNames.constFind(field); names != m_shownNames.cend())
            return names->value(stored, stored);
        return shownText(m_shown.value(field, Shown::AsStored), stored);
    }
}

QString MasterListModel::storedText(int row, int column) const
{
    if (row < 0 || row >= m_rows.size() || column < FirstFieldColumn)
        return QString();
    return storedText(m_rows.at(row), column);
}

QString MasterListModel::recordId(int row) const { return text(row, IdColumn).trimmed(); }

void MasterListModel::setRecord(int row, const MasterListRow &record)
{
    if (row < 0 || row >= m_rows.size())
        return;
    // A rewritten record replaces both the ID and every field of that row. Its cells are indexed
    // from the first field column.
    m_rewritten.insert(m_rows.at(row).source, record);
    emit dataChanged(index(row, NumberColumn), index(row, columnCount() - 1));
}

void MasterListModel::removeListRow(int row)
{
    if (row < 0 || row >= m_rows.size())
        return;
    beginRemoveRows(QModelIndex(), row, row);
    m_rewritten.remove(m_rows.at(row).source);
    m_rows.removeAt(row);
    endRemoveRows();
    // The rows below took new numbers.
    if (row < m_rows.size())
        emit dataChanged(index(row, NumberColumn), index(count() - 1, NumberColumn), {Qt::DisplayRole});
    afterRemoval();
}

void MasterListModel::afterRemoval()
{
    // Commands are switched off once, when the last row goes. Only a new fill with rows turns them
    // back on.
    if (m_commandsEnabled && m_rows.isEmpty()) {
        m_commandsEnabled = false;
        emit recordCommandsChanged(false);
    }
    emit listRowsRemoved();
    recount();
}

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
    // One row goes as a removal, so a view keeps its selection; many in one reset, as row by
    // row would cost rows x list.
    if (std::count(gone.cbegin(), gone.cend(), true) == 1)
        return removeListRow(int(std::find(gone.cbegin(), gone.cend(), true) - gone.cbegin()));
    beginResetModel();
    QVector<Entry> kept;
    kept.reserve(m_rows.size());
    for (int r = 0; r < m_rows.size(); ++r) {
        if (!gone.at(r))
            kept.push_back(m_rows.at(r));
        else
            m_rewritten.remove(m_rows.at(r).source);
    }
    m_rows = std::move(kept);
    endResetModel();
    afterRemoval();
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

bool MasterListModel::allTicked() const
{
    // An empty list never counts as all ticked.
    return !m_rows.isEmpty() && tickedCount() == count();
}

// Rows come from highest to lowest, so removing them one at a time never shifts an index still to
// come.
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
    // The number of field columns shown comes from the headings, not from the field map.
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
        // Every role except text and tick goes to the row style, which may colour or font a row.
        return m_rowStyle ? m_rowStyle(*this, index.row(), role) : QVariant();
    }
}

bool MasterListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || index.column() != TickColumn || role != Qt::CheckStateRole)
        return false;
    // Only a check-state change in the tick column is accepted, and it goes through setTicked() to
    // send tickChanged.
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
