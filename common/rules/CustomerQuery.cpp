/*
 * Builds the customer list statements from one fixed column list: ID, the thirteen list fields,
 * then the region, category and two numeric columns, with the photo column left out. Every filter
 * wraps a TextSearch condition through where(), which appends the WHERE clause and ORDER BY ID and
 * carries the condition's parameters in a SqlStatement. The picker and search field lists are cut
 * from listFields by position or by removal, so reordering listFields moves them together. Count
 * sentences, export headings and print staging rows use the same list column order.
 */
#include "common/rules/CustomerQuery.h"

#include "common/rules/ExportHeadings.h"
#include "common/rules/MasterList.h"
#include "common/rules/PrintStaging.h"

namespace qv::CustomerQuery {

QStringList listFields()
{
    return {QStringLiteral("C_BianHaoID"),      QStringLiteral("C_KeHuMingCheng"), QStringLiteral("C_ZhulianXiRen"),
            QStringLiteral("I_DianHua"),        QStringLiteral("I_ChuanZhen"),     QStringLiteral("I_ShouJi"),
            QStringLiteral("I_QQ"),             QStringLiteral("I_MSN"),           QStringLiteral("C_Email"),
            QStringLiteral("C_YouZhengBianMa"), QStringLiteral("C_XiangXiDiZhi"),  QStringLiteral("D_ChuangJianRiQi"),
            QStringLiteral("C_BeiZhu")};
}

QStringList listHeadings()
{
    return {QStringLiteral("编号"), QStringLiteral("客户名称"), QStringLiteral("主要联系人"), QStringLiteral("电话"),
            QStringLiteral("传真"), QStringLiteral("手机"),     QStringLiteral("QQ"),         QStringLiteral("MSN"),
            QStringLiteral("电子信箱"), QStringLiteral("邮政编码"), QStringLiteral("详细地址"), QStringLiteral("创建日期"),
            QStringLiteral("备注")};
}

// The first eleven entries, 编号 through 详细地址, dropping 创建日期 and 备注. Fields and headings are cut the
// same way and must stay in step.
QStringList pickerFields() { return listFields().mid(0, 11); }
QStringList pickerHeadings() { return listHeadings().mid(0, 11); }

QStringList columns()
{
    QStringList c{QStringLiteral("ID")};
    c << listFields();
    // These four columns are fetched but are not list fields, so the master list does not show
    // them.
    c << QStringLiteral("C_QuYuID") << QStringLiteral("C_LeiBieID") << QStringLiteral("I_KMJF")
      << QStringLiteral("I_YCJE");
    return c;
}

QString selectList()
{
    return QStringLiteral("SELECT ") + columns().join(QStringLiteral(", ")) + QStringLiteral(" FROM ") + Table;
}

QStringList containsFields()
{
    QStringList f = listFields();
    // Thirteen list fields less the date leaves twelve. A date is searched through day() and
    // range() instead.
    f.removeAll(QStringLiteral("D_ChuangJianRiQi"));
    return f; // twelve, in list order
}

QStringList exactFields()
{
    QStringList f = containsFields();
    // Twelve less MSN leaves the eleven the exact search compares.
    f.removeAll(QStringLiteral("I_MSN"));
    return f;
}

namespace {
const QString OrderById = QStringLiteral(" ORDER BY ID");
}

SqlStatement all() { return {selectList() + OrderById, {}}; }

SqlStatement where(const SqlCondition &condition)
{
    // where() always writes WHERE, so the condition must not be empty; all() is the unfiltered
    // statement.
    return {selectList() + QStringLiteral(" WHERE ") + condition.sql + OrderById, condition.params};
}

SqlStatement day(const QDate &d) { return where(TextSearch::day(QStringLiteral("D_ChuangJianRiQi"), d)); }

// When TextSearch::dateRange gives no condition there is no statement at all, and the caller runs
// nothing.
std::optional<SqlStatement> range(const QDate &start, const QDate &end)
{
    const auto c = TextSearch::dateRange(QStringLiteral("D_ChuangJianRiQi"), start, end);
    if (!c)
        return std::nullopt;
    return where(*c);
}

SqlStatement contains(const QString &typed) { return where(TextSearch::contains(containsFields(), typed)); }
SqlStatement exact(const QString &typed) { return where(TextSearch::exact(exactFields(), typed)); }
SqlStatement region(const QString &regionId)
{
    // Stored IDs are compared with the typed text trimmed, so " 12 " finds the row whose C_QuYuID
    // is "12".
    return where(TextSearch::equals(QStringLiteral("C_QuYuID"), regionId.trimmed()));
}
SqlStatement category(const QString &categoryId)
{
    return where(TextSearch::equals(QStringLiteral("C_LeiBieID"), categoryId.trimmed()));
}
SqlStatement byId(const QString &id) { return where(TextSearch::equals(QStringLiteral("ID"), id.trimmed())); }
SqlStatement byNumber(const QString &number)
{
    return where(TextSearch::equals(QStringLiteral("C_BianHaoID"), number.trimmed()));
}

QString daySentence(const QDate &d, qint64 n)
{
    return TextSearch::daySentence(d, QStringLiteral("日共登记 "), n, QStringLiteral(" 位客户资料"));
}

QString rangeSentence(const QDate &start, const QDate &end, qint64 n)
{
    return TextSearch::rangeSentence(start, end, QStringLiteral("日共登记 "), n, QStringLiteral(" 位客户资料。"));
}

QString searchSentence(qint64 n) { return countSentence(QStringLiteral("系统共查询到 %1 位客户资料。"), n); }
QString regionSentence(qint64 n) { return countSentence(QStringLiteral("当前区域共有 %1 位客户资料。"), n); }
QString categorySentence(qint64 n) { return countSentence(QStringLiteral("当前类别共有 %1 位客户资料。"), n); }

QStringList exportHeadings() { return ExportHeadings::Customers.headings; }

// Index i feeds 字段(i+1), and each value is a master list column. For example, 字段9 takes column 11,
// which is C_Email since list columns 3 to 15 follow listFields. 字段8 gets -1.
QVector<int> printColumnMap()
{
    // 字段1..字段11: number, name, main contact, telephone, fax, mobile, QQ, (MSN not staged),
    // mail, postcode, address.
    return {3, 4, 5, 6, 7, 8, 9, -1, 11, 12, 13};
}

QVector<PrintListRow> printRows(const MasterListModel &list)
{
    const QVector<int> map = printColumnMap();
    QVector<PrintListRow> rows;
    rows.reserve(list.count());
    for (int r = 0; r < list.count(); ++r) {
        PrintListRow row;
        row.ticked = list.isTicked(r);
        for (int column : map)
            row.fields << (column < 0 ? QString() : list.text(r, column));
        rows << row;
    }
    return rows;
}

} // namespace qv::CustomerQuery
