#pragma once

// Company affairs (SWGL_GongSiShiWuXiangXi_SJB): the columns, the list columns the affair lists
// share, and the reads of one affair. Inside a window an affair is found by its ID; the affair
// number C_SWBH is what plug-in calls carry, and it is unique (index in the schema).
//
//   qv::ClientDataSet gosql(link);
//   if (auto affair = qv::readAffairById(gosql, id)) {   // gosql now holds the row for an edit
//       gosql.edit();
//       gosql.setValue("C_CLQK", qv::Affair::Done);
//       ...
//   }
//   sql.open(qv::Affair::listSelect("C_CLQK = ?"), QVariantList{qv::Affair::Waiting});
//   list->model()->fill(sql, qv::Affair::listFields());

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

namespace qv {

class ClientDataSet;
class MasterListModel;
struct PlainSheet;

namespace Affair {

inline const QString Table = QStringLiteral("SWGL_GongSiShiWuXiangXi_SJB");

// Handling states (C_CLQK).
inline const QString Waiting = QStringLiteral("等待处理");
inline const QString Done = QStringLiteral("完成处理");

// Categories (C_SWLB) and importance levels (C_ZYDJ), in the order the windows show them.
QStringList kinds();
QStringList importances();

// Every column but ID, in table order.
QStringList fields();
// "SELECT <every column> FROM SWGL_GongSiShiWuXiangXi_SJB WHERE " + where (a fixed text with
// "?" placeholders) + " ORDER BY " + orderBy (fixed column names); an empty where selects every
// affair.
QString listSelect(const QString &where, const QString &orderBy = QStringLiteral("ID"));

// The list columns after the tick box, running number and hidden ID: heading and field.
struct ListColumn {
    QString heading;
    QString field;
};
const QVector<ListColumn> &listColumns();
QStringList listHeadings();
QStringList listFields();
// The headings of the spreadsheet export (the list headings, in the same order).
QStringList exportHeadings();

// The affair number for a moment: "GS" + yyyyMMddHHmmss.
QString numberAt(const QDateTime &moment);

// The ordinary sheet of an affair list (template "公司事务详细打印模块", numbered now): every
// row with its tick, 字段1 ... 字段12 taken from a list that shows `fields`.
PlainSheet listSheet(const MasterListModel &list, const QStringList &fields);

} // namespace Affair

// One affair as read.
struct AffairRecord {
    QString ID;
    QString C_SWBH, C_SWLB, C_ZYDJ, C_KHID, C_SWMC, C_SWFS, C_SY, C_ZY;
    QString T_KSSJ, T_JSSJ, T_TXSJ, T_FSSJ, C_SFTX, C_CZY, C_CLQK, C_CLSM, D_CJRQ;

    // The value of a column by name (letter case ignored); "" for an unknown name.
    QString value(const QString &field) const;
    // The current row of an open dataset.
    static AffairRecord fromDataSet(const ClientDataSet &dataSet);
};

// Opens the dataset on the affair of that ID (trimmed; compared as a number) and answers it,
// or none when there is no such row (also for an ID that is no number). The dataset stays
// open on the row, so a window can edit and apply against what it read.
std::optional<AffairRecord> readAffairById(ClientDataSet &dataSet, const QString &id);
// The same by affair number (trimmed).
std::optional<AffairRecord> readAffairByNumber(ClientDataSet &dataSet, const QString &number);

// A free affair number from `moment` on: the number of that second, moved on one second while
// an affair holds it. Uses the dataset for its lookups (its content is replaced).
QString freeAffairNumber(ClientDataSet &dataSet, const QDateTime &moment);

} // namespace qv
