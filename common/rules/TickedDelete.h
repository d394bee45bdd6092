#pragma once

// Deleting a list's ticked rows by their IDs, in bounded batches: each batch is one statement
// "DELETE FROM <table> WHERE ID IN (?,?,...)" of at most BatchSize bound IDs, sent as a request
// of its own, so each is a short write of its own. The work costs in proportion to the rows,
// other operators' saves go in between the batches, and a failure stops the work after the
// batches already done: what they deleted stays deleted and is counted.
//
//   const QStringList ids = TickedDelete::tickedIds(list);           // last list row first
//   const TickedDelete::Outcome done = TickedDelete::overLink(gosql, table, ids);
//   list.removeListRows(TickedDelete::handledRows(list, done));
//   if (done.complete())
//       Prompter::inform(TickedDelete::doneText("短信删除完成", done.deleted), ...);
//   else
//       Prompter::warn(TickedDelete::stoppedText("短信", done), ...);
//
// A local database deletes the same way, each batch in a transaction of its own, through run().

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVector>

#include <functional>

namespace qv {

class ClientDataSet;
class MasterListModel;

namespace TickedDelete {

// Well under SQLite's 999 bound parameters a statement; a batch of these is a few milliseconds
// of writing, so a save queued behind one hardly waits.
inline constexpr int BatchSize = 500;

struct Outcome {
    qint64 deleted = 0; // rows the batches deleted (rows gone already are not counted)
    int handled = 0;    // the leading IDs whose batch ran through
    int total = 0;      // the IDs asked for
    QString failure;    // what stopped the work, in words; empty when every batch ran
    bool complete() const { return failure.isEmpty(); }
    int left() const { return total - handled; }
};

// The IDs of the ticked rows, trimmed, from the last list row to the first.
QStringList tickedIds(const MasterListModel &list);
// The list rows of the ticked IDs that were handled, last list row first (as tickedIds gave them).
QVector<int> handledRows(const MasterListModel &list, const Outcome &outcome);

// "?,?,?" for n values.
QString placeholders(int n);

// Runs `batch` over the IDs in order, at most BatchSize at a time. `batch` gets the slice's IDs
// as bound values (numbers; an ID that is no number cannot name a row and is left out, a slice
// of none is not run) and "?,?,..." to put in its statement, and answers the rows it deleted; it
// raises LinkError or DatabaseError to stop the work, which is then said in `failure`.
using Batch = std::function<qint64(const QVariantList &ids, const QString &placeholders)>;
Outcome run(const QStringList &ids, const Batch &batch);

// "DELETE FROM <table> WHERE ID IN (...)" through the data set, one request a batch.
Outcome overLink(ClientDataSet &dataSet, const QString &table, const QStringList &ids);

// The window's own "done" text with the count: "短信删除完成，共删除 3 条".
QString doneText(const QString &done, qint64 deleted);
// The work stopped part-way: "短信删除没有全部完成：已删除 500 条，其余 700 条没有删除。" and the
// reason on the next line.
QString stoppedText(const QString &what, const Outcome &outcome);

} // namespace TickedDelete
} // namespace qv
