#pragma once

// A client dataset bound to one provider ("GOSQL" or "SQL") of a LinkClient session: the
// three kinds of request every window makes.
//
//   Query:       ds.open("SELECT ... WHERE C_BianHaoID = ?", {number});
//                if (ds.recordCount() > 0) name = ds.fieldByName("C_KeHuMingCheng").asString();
//   Command:     ds.execute("DELETE FROM ... WHERE ID = ?", {id});
//   Record edit: ds.open("SELECT * FROM KHZL_KeHuZiLiaoXiangXi_SJB WHERE ID = ?", {id});
//                ds.edit();  (or ds.append())
//                ds.setValue("C_KeHuMingCheng", name);
//                ds.post();
//                if (ds.applyUpdates(0) == 0) ...success...
//
// Field names are matched without regard to letter case. Failures raise LinkError.

#include "common/data/LinkClient.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <memory>

namespace qv {

// The value of one field of the current row.
class DataField {
public:
    DataField() = default;
    explicit DataField(QVariant value) : m_value(std::move(value)) {}
    QVariant value() const { return m_value; }
    bool isNull() const { return !m_value.isValid() || m_value.isNull(); }
    QString asString() const; // null reads as ""
    QByteArray asBytes() const;
    qint64 asInteger() const; // text that is no number reads as 0

private:
    QVariant m_value;
};

class ClientDataSet {
public:
    enum State { Inactive, Browse, Insert, Edit };

    ClientDataSet(LinkClient &link, QString providerName = QStringLiteral("GOSQL"));

    QString providerName() const { return m_provider; }
    LinkClient &link() const { return m_link; }

    QString commandText() const { return m_commandText; }
    void setCommandText(const QString &sql) { m_commandText = sql; }
    void setParams(const Params &params) { m_params = params; }

    // Query: runs the command text and holds all rows; the first row is current.
    void open();
    void open(const QString &sql, const Params &params = {});
    void close();
    bool isOpen() const { return m_state != Inactive; }
    State state() const { return m_state; }

    // Command: runs the command text; answers the rows it changed.
    qint64 execute();
    qint64 execute(const QString &sql, const Params &params = {});

    int recordCount() const { return int(m_rows.size()); }
    const QStringList &fieldNames() const { return m_columns; }
    bool hasField(const QString &name) const { return columnIndex(name) >= 0; }

    // Navigation over the rows; recNo() is 0-based.
    void first() { m_current = 0; }
    void next() { if (m_current < recordCount()) ++m_current; }
    bool eof() const { return m_current >= recordCount(); }
    int recNo() const { return m_current; }
    void setRecNo(int row) { m_current = qBound(0, row, recordCount()); }

    // The field of the current row (or of the row being appended or edited).
    DataField fieldByName(const QString &name) const;
    DataField field(int row, const QString &name) const;
    // By position, for loops that resolve their field names once: fieldIndex() is -1 when absent.
    int fieldIndex(const QString &name) const { return columnIndex(name); }
    DataField field(int row, int column) const;
    const Row &row(int index) const;

    // The rows as they came from the server, shared rather than copied (a list shows them
    // through this); null while closed or once a row was edited or appended here, when only
    // field() reads what the dataset holds.
    std::shared_ptr<const link::RowBlock> fetchedRows() const;

    // Record edit. append() starts a new empty row; edit() changes the current one.
    void append();
    void edit();
    void setValue(const QString &name, const QVariant &value);
    void post();
    void cancel();
    // Sends the posted changes; answers the error count. When it is within the tolerance (a
    // negative tolerance has no limit) the changes that succeeded are kept and leave the change
    // log, the failed ones stay in it; otherwise nothing is written and the log stays as it was.
    int applyUpdates(int maxErrors);
    QStringList lastApplyMessages() const { return m_applyMessages; }

private:
    int columnIndex(const QString &name) const;
    int requireColumn(const QString &name) const;
    [[noreturn]] void fail(const QString &message) const;

    LinkClient &m_link;
    QString m_provider;
    QString m_commandText;
    Params m_params;

    // The select the rows came from, kept for apply.
    QString m_openedText;
    Params m_openedParams;

    QVariant cell(int row, int column) const;

    State m_state = Inactive;
    QStringList m_columns;
    // The rows as they came, in one compact block that never changes once fetched (lists
    // share it); a row that is read whole, edited or appended is held in m_rows instead (an
    // empty entry: still in the block).
    std::shared_ptr<link::RowBlock> m_block;
    mutable QVector<Row> m_rows;
    bool m_changedHere = false; // a row was posted: m_rows and the block may differ
    QVector<int> m_changeOfRow; // per row: index into m_changes, or -1
    int m_current = 0;

    Row m_buffer;                 // the row being appended or edited
    QVector<bool> m_assigned;     // which fields of the buffer were set
    QVector<RecordChange> m_changes;
    QStringList m_applyMessages;
};

} // namespace qv
