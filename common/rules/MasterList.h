#pragma once

// The master list that the record windows share: a tick box per row, a running number, the
// record's ID in a hidden column, then the window's fields, all as text.
//
// MasterListModel holds the ticks and the enabling rule and needs no screen; MasterListView
// (MasterListView.h) shows it. The rows stay in the answer's compact block, shared with the
// dataset they came from: a cell's text is made only when it is painted or read.
//
//   list->model()->setHeadings({"编号", "客户名称", ...});
//   list->model()->setCountSentence(countedBy("系统共查询到 %1 位客户资料。"));
//   list->model()->fetch([&] { sql.open("select * from KHZL_KeHuZiLiaoXiangXi_SJB"); });
//   list->model()->fill(sql, {"C_BianHaoID", "C_KeHuMingCheng", ...});
//   for (int row : list->model()->tickedRowsLastToFirst()) ...   // bulk actions
//
// Whatever changes the list, it shows what a fresh fill of the same answer would: rows removed
// after a delete take their numbers with them (序号 runs 1, 2, 3 ... in list order), the count
// line counts the rows left, the record commands go off with the last row, and a view's
// select-all box is ticked only while every row is. A fetch that fails leaves no old row standing
// as the new answer: the list empties and its count line says the query did not finish.
//
// A local database's list goes the same way without a cell per value on the way:
//   list->model()->fill(queryListRows(bdata, "SELECT ID, ... FROM ..."), fields);

#include "common/data/Database.h"
#include "common/data/ListRows.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <utility>

namespace qv {

class ClientDataSet;

// One record as the list shows it: the ID and the fields after it (hidden ones included).
struct MasterListRow {
    QString id;
    QStringList cells;
};

// "系统提示：" followed by `rest` with its %1 replaced by the count, e.g.
// countSentence("系统共查询到 %1 位客户资料。", 7).
QString countSentence(const QString &rest, qint64 count);

// A list's count line for the number of rows it shows.
using CountSentence = std::function<QString(qint64 count)>;
// countSentence(rest, n) for each n.
CountSentence countedBy(const QString &rest);

class MasterListModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { TickColumn = 0, NumberColumn = 1, IdColumn = 2, FirstFieldColumn = 3 };

    explicit MasterListModel(QObject *parent = nullptr);

    // The window's headings of column 3 and on.
    void setHeadings(const QStringList &fieldHeadings);
    QStringList fieldHeadings() const { return m_headings; }

    // Fill: empties the list, adds one row per record in the order given, numbered from 1,
    // then sets the enabling rule: record commands are enabled when rows were added.
    void fill(const QVector<MasterListRow> &rows);
    // Each dataset row from the first: its ID, then the named fields.
    void fill(const ClientDataSet &dataset, const QStringList &fields);
    void fill(const ResultSet &result, const QStringList &fields);
    void fill(const ListRows &rows, const QStringList &fields);
    static MasterListRow rowOf(const ClientDataSet &dataset, int row, const QStringList &fields);
    static MasterListRow rowOf(const ResultSet &result, int row, const QStringList &fields);

    // Whether the commands that need a record are enabled: after a fill that found rows, until
    // the last of them is removed.
    bool recordCommandsEnabled() const { return m_commandsEnabled; }

    // The count line: the window's sentence for its current answer, counting the rows the list
    // shows, after every fill and every removal. Without a sentence the list has no count line.
    void setCountSentence(CountSentence sentence);
    QString countText() const { return m_countText; }

    // Runs `fetch`, which gets the list's next answer; when it throws (the server's limit, a lost
    // link, a local database error) the list shows no answer (fillFailed) and the error goes on to
    // the caller, which shows it.
    template <typename Fetch>
    decltype(auto) fetch(Fetch &&fetch)
    {
        try {
            return std::forward<Fetch>(fetch)();
        } catch (...) {
            fillFailed();
            throw;
        }
    }
    // A fill whose answer could not be had: the list empties as a fill of none does, and its
    // count line says so (FillFailedText) until the next fill.
    void fillFailed();
    bool fillHasFailed() const { return m_failed; }
    static const QString FillFailedText;

    // How a field column shows its stored text: as it is, or "√" for a flag "1", or "√" for
    // any text (e.g. a recording's path). The stored text stays what rows and setRecord give.
    enum class Shown { AsStored, TickWhenOne, TickWhenFilled };
    void setShown(int column, Shown shown);
    // Or by the name of its stored code (e.g. 处理情况 "1" as 处理完成); a code without a name
    // shows as stored.
    void setShownNames(int column, QHash<QString, QString> names);

    int count() const { return int(m_rows.size()); }
    // The text of a list column as shown (0 is the tick column and reads empty).
    QString text(int row, int column) const;
    // The text of a field column as stored, whatever it shows (print staging takes these).
    QString storedText(int row, int column) const;
    // The row's ID, trimmed, as the windows keep it.
    QString recordId(int row) const;
    // Rewrites the row's ID and fields (as stored) in place; its number and tick stay.
    void setRecord(int row, const MasterListRow &record);
    // Removes one list row; the rows below move up and are numbered by their new place.
    void removeListRow(int row);
    // Removes many list rows in one step (however long the list); the others keep their ticks and
    // are numbered by their new place. The view loses its selection, unless only one row goes (as
    // removeListRow).
    void removeListRows(const QVector<int> &rows);

    bool isTicked(int row) const;
    void setTicked(int row, bool ticked);
    void setAllTicked(bool ticked);
    int tickedCount() const;
    // Rows listed and every one of them ticked: what a select-all box shows.
    bool allTicked() const;
    // Bulk actions visit the ticked rows from the last list row to the first, so removing a
    // visited row never moves one still to come.
    QVector<int> tickedRowsLastToFirst() const;

    // Optional colours (or other roles) per row, asked at each repaint, e.g. a row background
    // that follows a state cell. Answer an invalid QVariant for the list's default.
    using RowStyle = std::function<QVariant(const MasterListModel &list, int row, int role)>;
    void setRowStyle(RowStyle style);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

signals:
    // After every fill, with the enabling rule's answer.
    void filled(bool recordCommandsEnabled);
    // The enabling rule's answer changed: by a fill, or by removing the last row.
    void recordCommandsChanged(bool enabled);
    void countTextChanged(const QString &text);
    // Rows were removed (one step, however many went).
    void listRowsRemoved();
    void tickChanged(int row, bool ticked);

private:
    // A list row: where it is in the block (its running number is that plus one) and its tick.
    struct Entry {
        int source = 0;
        bool ticked = false;
    };

    void show(ListRows rows, QVector<int> fieldColumns, int idColumn);
    QString storedText(const Entry &e, int column) const;
    void afterRemoval();
    void recount();

    QStringList m_headings;
    QVector<Shown> m_shown; // by field, AsStored when absent
    QHash<int, QHash<QString, QString>> m_shownNames; // by field: names of stored codes
    ListRows m_source;
    int m_idColumn = -1;
    QVector<int> m_fieldColumns; // block column of each field, -1: none
    QVector<Entry> m_rows;
    QHash<int, MasterListRow> m_rewritten; // by block row: records rewritten by setRecord
    bool m_commandsEnabled = false;
    CountSentence m_sentence;
    QString m_countText;
    bool m_failed = false;
    RowStyle m_rowStyle;
};

} // namespace qv
