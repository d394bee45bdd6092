// Listing, processing and deleting call records: the queries of the call records window.

#include "common/rules/CallRecords.h"
#include "common/rules/RecordingDeletion.h"
#include "common/rules/TickedDelete.h"

namespace qv {

const QStringList &CallRecordStore::listColumns()
{
    static const QStringList columns{
        QStringLiteral("ID"),     QStringLiteral("C_LYDZ"), QStringLiteral("I_LDHM"), QStringLiteral("T_LDSJ"),
        QStringLiteral("C_ZYDJ"), QStringLiteral("C_YWSX"), QStringLiteral("C_ZY"),   QStringLiteral("C_CLSM"),
        QStringLiteral("C_CLQK"), QStringLiteral("C_HFQK"), QStringLiteral("C_HXQK"), QStringLiteral("C_CLFS"),
        QStringLiteral("D_FSRQ")};
    return columns;
}

namespace {

QString selectList()
{
    return QStringLiteral("SELECT %1 FROM %2").arg(CallRecordStore::listColumns().join(QLatin1Char(',')),
                                                   CallRecordStore::Table);
}

} // namespace

ListRows CallRecordStore::list(const SqlCondition &where) const
{
    QString sql = selectList();
    if (!where.sql.isEmpty())
        sql += QStringLiteral(" WHERE ") + where.sql;
    sql += QStringLiteral(" ORDER BY ID");
    return queryListRows(m_db, sql, where.params);
}

ResultSet CallRecordStore::read(const QString &id) const
{
    return m_db.query(selectList() + QStringLiteral(" WHERE ID = ?"), QVariantList{id.trimmed()});
}

qint64 CallRecordStore::process(const QString &id, bool callBackDone, bool replyDone, bool processed,
                                const QString &note)
{
    const auto flag = [](bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); };
    Transaction tx(m_db);
    const qint64 changed = m_db.exec(
        QStringLiteral("UPDATE %1 SET C_HFQK = ?, C_HXQK = ?, C_CLFS = ?, C_CLSM = ? WHERE ID = ?").arg(Table),
        QVariantList{flag(callBackDone), flag(replyDone), flag(processed), note.trimmed(), id.trimmed()});
    if (changed > 0)
        tx.commit();
    return changed;
}

CallRecordStore::Removal CallRecordStore::removeWithRecordings(const QStringList &ids, const QString &recordingFolder)
{
    Removal removal;
    QStringList recordings;
    const QString read = QStringLiteral("SELECT C_LYDZ FROM %1 WHERE ID IN (%2)").arg(Table);
    const QString remove = QStringLiteral("DELETE FROM %1 WHERE ID IN (%2)").arg(Table);
    removal.done = TickedDelete::run(ids, [&](const QVariantList &slice, const QString &marks) {
        Transaction tx(m_db);
        const ResultSet paths = m_db.query(read.arg(marks), slice);
        const qint64 gone = m_db.exec(remove.arg(marks), slice);
        tx.commit();
        // Read in the same transaction as the delete: exactly the rows this batch removed.
        for (const Row &row : paths.rows)
            recordings << row.value(0).toString();
        return gone;
    });
    // The rows are gone for good; now the files, each only when it may go. Should the remaining
    // paths not be readable, every file stays: a file left behind does no harm.
    QStringList remaining;
    try {
        const ResultSet named = m_db.query(
            QStringLiteral("SELECT C_LYDZ FROM %1 WHERE IFNULL(C_LYDZ,'') <> ''").arg(Table));
        remaining.reserve(named.rows.size());
        for (const Row &row : named.rows)
            remaining << row.value(0).toString();
    } catch (const DatabaseError &) {
        for (const QString &path : recordings)
            if (!path.trimmed().isEmpty())
                removal.keptFiles << path.trimmed();
        return removal;
    }
    const RecordingDeletion files = deleteRecordings(recordingFolder, recordings, remaining);
    removal.recordings = files.deleted;
    removal.keptFiles = files.kept;
    return removal;
}

} // namespace qv
