/*
 * Implements a dataset that fetches rows through a LinkClient, lets the caller browse them, and
 * keeps a log of appended and edited rows that applyUpdates sends back. open() fills one shared
 * block of fetched rows. A row is copied into m_rows only when it is read whole, edited or
 * appended, and cell() reads m_rows first, then the block. edit() or append() fills a buffer,
 * setValue() marks the fields it sets, and post() turns the buffer into an Insert or Update
 * change. m_changeOfRow links each row to its pending change.
 */
#include "common/data/ClientDataSet.h"

namespace qv {

QString DataField::asString() const
{
    if (isNull())
        return QString();
    // Byte arrays are read as UTF-8 text; every other type uses QVariant's own conversion to text.
    if (m_value.typeId() == QMetaType::QByteArray)
        return QString::fromUtf8(m_value.toByteArray());
    return m_value.toString();
}

QByteArray DataField::asBytes() const
{
    if (isNull())
        return QByteArray();
    if (m_value.typeId() == QMetaType::QByteArray)
        return m_value.toByteArray();
    return m_value.toString().toUtf8();
}

qint64 DataField::asInteger() const
{
    if (isNull())
        return 0;
    bool ok = false;
    // Goes through text, so " 42 " reads as 42, while a double such as 3.7 becomes "3.7", fails
    // toLongLong and reads as 0.
    const qint64 n = m_value.toString().trimmed().toLongLong(&ok);
    return ok ? n : 0;
}

ClientDataSet::ClientDataSet(LinkClient &link, QString providerName)
    : m_link(link), m_provider(std::move(providerName))
{
}

void ClientDataSet::fail(const QString &message) const { throw LinkError(message); }

int ClientDataSet::columnIndex(const QString &name) const
{
    for (int i = 0; i < m_columns.size(); ++i)
        if (m_columns.at(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

int ClientDataSet::requireColumn(const QString &name) const
{
    const int i = columnIndex(name);
    if (i < 0)
        fail(QStringLiteral("Field '%1' not found").arg(name));
    return i;
}

void ClientDataSet::close()
{
    m_state = Inactive;
    m_columns.clear();
    m_block.reset();
    m_rows.clear();
    m_changedHere = false;
    m_changeOfRow.clear();
    m_changes.clear();
    m_buffer.clear();
    m_assigned.clear();
    m_current = 0;
}

void ClientDataSet::open()
{
    // Clearing first means a query that throws leaves the dataset Inactive; the state turns Browse
    // only after the query returned.
    close();
    auto block = std::make_shared<link::RowBlock>();
    m_link.query(m_provider, m_commandText, m_params, m_columns, *block);
    m_block = std::move(block);
    // Every held row starts empty, meaning it is still only in the block, and every row starts
    // with no pending change (-1).
    m_rows = QVector<Row>(m_block->rowCount());
    m_changeOfRow = QVector<int>(m_rows.size(), -1);
    // Kept apart from m_commandText, which execute() may later replace, so applyUpdates still
    // names the select these rows came from.
    m_openedText = m_commandText;
    m_openedParams = m_params;
    m_state = Browse;
}

void ClientDataSet::open(const QString &sql, const Params &params)
{
    setCommandText(sql);
    setParams(params);
    open();
}

qint64 ClientDataSet::execute() { return m_link.exec(m_provider, m_commandText, m_params); }

qint64 ClientDataSet::execute(const QString &sql, const Params &params)
{
    setCommandText(sql);
    setParams(params);
    return execute();
}

DataField ClientDataSet::fieldByName(const QString &name) const
{
    if (m_state == Inactive)
        fail(QStringLiteral("The dataset is not open"));
    const int column = requireColumn(name);
    if (m_state == Insert || m_state == Edit)
        return DataField(m_buffer.at(column));
    // Past the last row a field reads as null instead of failing.
    if (eof())
        return DataField();
    return DataField(cell(m_current, column));
}

DataField ClientDataSet::field(int row, const QString &name) const
{
    return field(row, requireColumn(name));
}

DataField ClientDataSet::field(int row, int column) const
{
    if (row < 0 || row >= recordCount())
        fail(QStringLiteral("Row %1 is out of range").arg(row));
    if (column < 0 || column >= m_columns.size())
        fail(QStringLiteral("Field %1 is out of range").arg(column));
    return DataField(cell(row, column));
}

QVariant ClientDataSet::cell(int row, int column) const
{
    const Row &held = m_rows.at(row);
    return held.isEmpty() ? m_block->value(row, column) : held.at(column);
}

const Row &ClientDataSet::row(int index) const
{
    Row &held = m_rows[index];
    // The first whole read copies the row out of the block, so later reads and edits see the copy;
    // appended rows lie beyond the block, hence the bound check.
    if (held.isEmpty() && m_block && index < m_block->rowCount())
        held = m_block->row(index);
    return held;
}

std::shared_ptr<const link::RowBlock> ClientDataSet::fetchedRows() const
{
    // Once a row was posted here the block no longer matches the dataset's rows.
    if (m_state == Inactive || m_changedHere || !m_block)
        return nullptr;
    return m_block;
}

void ClientDataSet::append()
{
    if (m_state == Inactive)
        fail(QStringLiteral("The dataset is not open"));
    // A pending append or edit is posted first, so starting a new row does not drop it.
    if (m_state != Browse)
        post();
    m_buffer = Row(m_columns.size());
    m_assigned = QVector<bool>(m_columns.size(), false);
    m_state = Insert;
}

void ClientDataSet::edit()
{
    if (m_state == Inactive)
        fail(QStringLiteral("The dataset is not open"));
    // Calling edit() again keeps the current buffer and the fields already assigned.
    if (m_state == Edit || m_state == Insert)
        return;
    if (eof())
        fail(QStringLiteral("There is no current record to edit"));
    m_buffer = row(m_current);
    m_assigned = QVector<bool>(m_columns.size(), false);
    m_state = Edit;
}

void ClientDataSet::setValue(const QString &name, const QVariant &value)
{
    if (m_state != Insert && m_state != Edit)
        fail(QStringLiteral("The dataset is not in edit or insert mode"));
    const int column = requireColumn(name);
    m_buffer[column] = value;
    // Only assigned fields go into the change, so a field never set is not sent.
    m_assigned[column] = true;
}

void ClientDataSet::cancel()
{
    if (m_state == Insert || m_state == Edit)
        m_state = Browse;
    m_buffer.clear();
    m_assigned.clear();
}

void ClientDataSet::post()
{
    if (m_state != Insert && m_state != Edit)
        return;
    // Set before the change is built, so fetchedRows() answers null from here on.
    m_changedHere = true;
    QVariantMap assigned;
    for (int i = 0; i < m_columns.size(); ++i)
        if (m_assigned.at(i))
            assigned.insert(m_columns.at(i), m_buffer.at(i));

    if (m_state == Insert) {
        RecordChange change;
        change.kind = RecordChange::Insert;
        change.values = assigned;
        m_changes.push_back(change);
        m_rows.push_back(m_buffer);
        m_changeOfRow.push_back(int(m_changes.size()) - 1);
        m_current = int(m_rows.size()) - 1;
    } else {
        // A row with a pending change, an appended one or one edited before, merges the newly
        // assigned fields into that change, later values winning. An edit that assigned nothing to
        // an unchanged row adds no change but still stores the buffer.
        const int pending = m_changeOfRow.at(m_current);
        if (pending >= 0) {
            // A row changed twice before apply: one change, from the values first read.
            for (auto it = assigned.constBegin(); it != assigned.constEnd(); ++it)
                m_changes[pending].values.insert(it.key(), it.value());
        } else if (!assigned.isEmpty()) {
            RecordChange change;
            change.kind = RecordChange::Update;
            // Read before m_rows[m_current] is overwritten below, so original holds the values
            // first read.
            const Row &read = row(m_current);
            for (int i = 0; i < m_columns.size(); ++i)
                change.original.insert(m_columns.at(i), read.at(i));
            change.values = assigned;
            m_changes.push_back(change);
            m_changeOfRow[m_current] = int(m_changes.size()) - 1;
        }
        m_rows[m_current] = m_buffer;
    }
    m_state = Browse;
    m_buffer.clear();
    m_assigned.clear();
}

int ClientDataSet::applyUpdates(int maxErrors)
{
    // A pending append or edit is posted first, so it is part of what is sent.
    post();
    m_applyMessages.clear();
    if (m_changes.isEmpty())
        return 0;
    const ApplyResult result = m_link.apply(m_provider, m_openedText, m_openedParams, m_changes, maxErrors);
    m_applyMessages = result.messages;
    // Changes the server kept leave the log; failed ones stay for another try.
    QVector<int> newIndex(m_changes.size(), -1);
    QVector<RecordChange> kept;
    QVector<bool> written(m_changes.size(), false);
    // Indices outside the log are ignored.
    for (int index : result.written)
        if (index >= 0 && index < written.size())
            written[index] = true;
    // Example: with changes 0, 1, 2 and written {0, 2}, only change 1 is kept and becomes index 0;
    // newIndex is then {-1, 0, -1}.
    for (int i = 0; i < m_changes.size(); ++i) {
        if (!written.at(i)) {
            newIndex[i] = int(kept.size());
            kept.push_back(m_changes.at(i));
        }
    }
    m_changes = std::move(kept);
    // Rows whose change was written get -1; the others follow their change to its new index.
    for (int &change : m_changeOfRow)
        if (change >= 0)
            change = newIndex.at(change);
    return result.errorCount;
}

} // namespace qv
