/*
 * Deletes ticked list rows by ID in slices of at most BatchSize. tickedIds() and handledRows()
 * both read the ticked rows last to first, so the rows and IDs line up by index. run() feeds each
 * slice to a caller-supplied batch and stops at the first LinkError or DatabaseError. overLink()
 * supplies a batch that runs a DELETE through a ClientDataSet.
 */
#include "common/rules/TickedDelete.h"

#include "common/data/ClientDataSet.h"
#include "common/data/Database.h"
#include "common/data/ErrorWords.h"
#include "common/data/LinkClient.h"
#include "common/rules/MasterList.h"

namespace qv::TickedDelete {

QStringList tickedIds(const MasterListModel &list)
{
    QStringList ids;
    const QVector<int> rows = list.tickedRowsLastToFirst();
    ids.reserve(rows.size());
    for (int row : rows)
        ids << list.recordId(row);
    return ids;
}

QVector<int> handledRows(const MasterListModel &list, const Outcome &outcome)
{
    // The first `handled` ticked rows, in the same order as the IDs; this matches only while the
    // ticks are unchanged since tickedIds().
    return list.tickedRowsLastToFirst().mid(0, outcome.handled);
}

QString placeholders(int n)
{
    QString marks;
    marks.reserve(2 * n);
    for (int i = 0; i < n; ++i) {
        if (i > 0)
            marks += QLatin1Char(',');
        marks += QLatin1Char('?');
    }
    return marks;
}

Outcome run(const QStringList &ids, const Batch &batch)
{
    Outcome outcome;
    outcome.total = int(ids.size());
    // For 1200 IDs the slices are 0–499, 500–999 and 1000–1199.
    for (int start = 0; start < ids.size(); start += BatchSize) {
        const int end = qMin(start + BatchSize, int(ids.size()));
        QVariantList slice;
        slice.reserve(end - start);
        for (int i = start; i < end; ++i) {
            bool ok = false;
            const qint64 id = ids.at(i).trimmed().toLongLong(&ok);
            // IDs that are no number are dropped, so a slice can be shorter than end − start, yet
            // `handled` still advances to `end`.
            if (ok)
                slice << id;
        }
        try {
            if (!slice.isEmpty())
                outcome.deleted += batch(slice, placeholders(int(slice.size())));
        } catch (const LinkError &e) {
            outcome.failure = errorInWords(e.message());
        } catch (const DatabaseError &e) {
            outcome.failure = errorInWords(e.message());
        }
        // On a failure `handled` stays at the previous slice's end. With 1200 IDs failing in the
        // second slice, handled is 500 and left() is 700.
        if (!outcome.complete())
            break;
        outcome.handled = end;
    }
    return outcome;
}

Outcome overLink(ClientDataSet &dataSet, const QString &table, const QStringList &ids)
{
    // Only %1 is filled here; %2 stays for each slice's placeholders.
    const QString statement = QStringLiteral("DELETE FROM %1 WHERE ID IN (%2)").arg(table);
    return run(ids, [&](const QVariantList &slice, const QString &marks) {
        return dataSet.execute(statement.arg(marks), slice);
    });
}

QString doneText(const QString &done, qint64 deleted)
{
    return QStringLiteral("%1，共删除 %2 条").arg(done).arg(deleted);
}

QString stoppedText(const QString &what, const Outcome &outcome)
{
    return QStringLiteral("%1删除没有全部完成：已删除 %2 条，其余 %3 条没有删除。\n%4")
        .arg(what)
        .arg(outcome.deleted)
        .arg(outcome.left())
        .arg(outcome.failure);
}

} // namespace qv::TickedDelete
