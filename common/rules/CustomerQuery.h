#pragma once

// The customer list query shared by every window that lists customers (customers window,
// customer picker, bulk SMS, incoming-call lookup): the statement names its columns and never
// fetches the photo, and the filters are the shared text-search helpers.
//
//   const auto q = qv::CustomerQuery::contains(typed);
//   sql.open(q.sql, q.params);
//   list->model()->fill(sql, qv::CustomerQuery::listFields());

#include "common/rules/TextSearch.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVector>

#include <optional>

namespace qv {

class MasterListModel;
struct PrintListRow;

struct SqlStatement {
    QString sql;
    QVariantList params;
};

namespace CustomerQuery {

inline const QString Table = QStringLiteral("KHZL_KeHuZiLiaoXiangXi_SJB");
inline const QString PhotoColumn = QStringLiteral("V_XiangPian");

// Every column but the photo, ID first.
QStringList columns();
// "SELECT <columns> FROM KHZL_KeHuZiLiaoXiangXi_SJB"
QString selectList();

// The master list's fields (list columns 3 to 15) and headings.
QStringList listFields();
QStringList listHeadings();
// The picker's list: 编号 to 详细地址.
QStringList pickerFields();
QStringList pickerHeadings();

// The twelve fields of the fuzzy search, in their joining order, and the eleven of the exact
// search (MSN is not compared).
QStringList containsFields();
QStringList exactFields();

// Statements, each ordered by ID.
SqlStatement all();
SqlStatement where(const SqlCondition &condition);
SqlStatement day(const QDate &d);
std::optional<SqlStatement> range(const QDate &start, const QDate &end);
SqlStatement contains(const QString &typed);
SqlStatement exact(const QString &typed);
SqlStatement region(const QString &regionId);
SqlStatement category(const QString &categoryId);
SqlStatement byId(const QString &id);
SqlStatement byNumber(const QString &number);

// Count sentences of the customers window.
QString daySentence(const QDate &d, qint64 n);
QString rangeSentence(const QDate &start, const QDate &end, qint64 n);
QString searchSentence(qint64 n);
QString regionSentence(qint64 n);
QString categorySentence(qint64 n);

// Export: list columns 3 to 15 under these headings.
QStringList exportHeadings();
inline constexpr int ExportFirstListColumn = 3;

// Print: the master list column staged into 字段1, 字段2, ... (-1: not staged).
QVector<int> printColumnMap();
// The list's rows as the staging wants them (every row, with its tick).
QVector<PrintListRow> printRows(const MasterListModel &list);

} // namespace CustomerQuery
} // namespace qv
