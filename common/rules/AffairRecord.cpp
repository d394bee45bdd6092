/*
 * Gathers the company-affair table's fixed knowledge: its columns, list columns, category and
 * importance names, and the SQL that lists or reads affairs. The list helpers all derive from
 * listColumns(), so headings and fields stay paired. readAffairById and readAffairByNumber open
 * the caller's dataset and leave it on the found row, which fromDataSet turns into an
 * AffairRecord; freeAffairNumber probes numbers second by second with a dataset, replacing its
 * content.
 */
#include "common/rules/AffairRecord.h"

#include "common/data/ClientDataSet.h"
#include "common/data/DateTimeText.h"
#include "common/rules/ExportHeadings.h"
#include "common/rules/MasterList.h"
#include "common/rules/PrintStaging.h"

namespace qv {

namespace Affair {

QStringList kinds()
{
    return {QStringLiteral("产品订购"), QStringLiteral("公司通知"), QStringLiteral("意见反馈"),
            QStringLiteral("客户投拆"), QStringLiteral("客户约定")};
}

QStringList importances()
{
    return {QStringLiteral("普通事务"), QStringLiteral("重要事务"), QStringLiteral("紧急事务"),
            QStringLiteral("私人事务")};
}

QStringList fields()
{
    // Order matches the table; listSelect puts ID ahead of these.
    return {QStringLiteral("C_SWBH"), QStringLiteral("C_SWLB"), QStringLiteral("C_ZYDJ"), QStringLiteral("C_KHID"),
            QStringLiteral("C_SWMC"), QStringLiteral("C_SWFS"), QStringLiteral("C_SY"),   QStringLiteral("C_ZY"),
            QStringLiteral("T_KSSJ"), QStringLiteral("T_JSSJ"), QStringLiteral("T_TXSJ"), QStringLiteral("T_FSSJ"),
            QStringLiteral("C_SFTX"), QStringLiteral("C_CZY"),  QStringLiteral("C_CLQK"), QStringLiteral("C_CLSM"),
            QStringLiteral("D_CJRQ")};
}

QString listSelect(const QString &where, const QString &orderBy)
{
    // Example: listSelect("C_CLQK = ?") yields "SELECT ID, C_SWBH, ..., D_CJRQ FROM
    // SWGL_GongSiShiWuXiangXi_SJB WHERE C_CLQK = ? ORDER BY ID".
    QString sql = QStringLiteral("SELECT ID, ") + fields().join(QStringLiteral(", ")) + QStringLiteral(" FROM ") + Table;
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + where;
    return sql + QStringLiteral(" ORDER BY ") + orderBy;
}

const QVector<ListColumn> &listColumns()
{
    // Built once on first use: twelve heading-field pairs, a subset of fields() in a different
    // order (T_FSSJ before T_TXSJ), leaving out C_KHID, T_KSSJ, T_JSSJ, C_SFTX and C_CLSM.
    static const QVector<ListColumn> columns{
        {QStringLiteral("事务编号"), QStringLiteral("C_SWBH")}, {QStringLiteral("事务类别"), QStringLiteral("C_SWLB")},
        {QStringLiteral("重要等级"), QStringLiteral("C_ZYDJ")}, {QStringLiteral("事务名称"), QStringLiteral("C_SWMC")},
        {QStringLiteral("联系方式"), QStringLiteral("C_SWFS")}, {QStringLiteral("事由"), QStringLiteral("C_SY")},
        {QStringLiteral("摘要"), QStringLiteral("C_ZY")},       {QStringLiteral("发生时间"), QStringLiteral("T_FSSJ")},
        {QStringLiteral("提醒时间"), QStringLiteral("T_TXSJ")}, {QStringLiteral("处理情况"), QStringLiteral("C_CLQK")},
        {QStringLiteral("操作员"), QStringLiteral("C_CZY")},    {QStringLiteral("创建日期"), QStringLiteral("D_CJRQ")},
    };
    return columns;
}

QStringList listHeadings()
{
    // Headings and fields come from the same table, so index i of each names the same column.
    QStringList out;
    for (const ListColumn &c : listColumns())
        out << c.heading;
    return out;
}

QStringList listFields()
{
    QStringList out;
    for (const ListColumn &c : listColumns())
        out << c.field;
    return out;
}

QStringList exportHeadings() { return ExportHeadings::Affairs.headings; }

QString numberAt(const QDateTime &moment) { return QStringLiteral("GS") + DateTimeText::stamp(moment); }

PlainSheet listSheet(const MasterListModel &list, const QStringList &fields)
{
    // The affair fields staged into 字段1 ... 字段12 ("" = not staged).
    static const QStringList staged{QStringLiteral("C_SWBH"), QStringLiteral("C_SWLB"), QStringLiteral("C_ZYDJ"),
                                    QStringLiteral("C_SWMC"), QStringLiteral("C_SWFS"), QStringLiteral("C_SY"),
                                    QStringLiteral("C_ZY"),   QString(), QString(), QString(), QString(),
                                    QStringLiteral("D_CJRQ")};
    PlainSheet sheet;
    sheet.templateName = PrintTemplate::Affairs;
    // The number and date are taken at call time, so each sheet is numbered when it is built.
    sheet.number = PrintStaging::stampNumber();
    sheet.date = PrintStaging::dateText();
    // Each row yields twelve fields, one per staged slot; unnamed slots stay blank, the others
    // read the list column where that field stands in fields, counted from FirstFieldColumn.
    // Example: with fields = listFields(), C_SWMC has index 3, so slot 4 reads column
    // FirstFieldColumn + 3.
    for (int row = 0; row < list.count(); ++row) {
        PrintListRow line;
        line.ticked = list.isTicked(row);
        for (const QString &field : staged)
            line.fields << (field.isEmpty() ? QString()
                                            : list.text(row, MasterListModel::FirstFieldColumn + int(fields.indexOf(field))));
        sheet.rows << line;
    }
    return sheet;
}

} // namespace Affair

QString AffairRecord::value(const QString &field) const
{
    // Upper-casing the name once makes the match ignore letter case, since every literal below is
    // upper case.
    const QString f = field.toUpper();
    if (f == QLatin1String("ID")) return ID;
    if (f == QLatin1String("C_SWBH")) return C_SWBH;
    if (f == QLatin1String("C_SWLB")) return C_SWLB;
    if (f == QLatin1String("C_ZYDJ")) return C_ZYDJ;
    if (f == QLatin1String("C_KHID")) return C_KHID;
    if (f == QLatin1String("C_SWMC")) return C_SWMC;
    if (f == QLatin1String("C_SWFS")) return C_SWFS;
    if (f == QLatin1String("C_SY")) return C_SY;
    if (f == QLatin1String("C_ZY")) return C_ZY;
    if (f == QLatin1String("T_KSSJ")) return T_KSSJ;
    if (f == QLatin1String("T_JSSJ")) return T_JSSJ;
    if (f == QLatin1String("T_TXSJ")) return T_TXSJ;
    if (f == QLatin1String("T_FSSJ")) return T_FSSJ;
    if (f == QLatin1String("C_SFTX")) return C_SFTX;
    if (f == QLatin1String("C_CZY")) return C_CZY;
    if (f == QLatin1String("C_CLQK")) return C_CLQK;
    if (f == QLatin1String("C_CLSM")) return C_CLSM;
    if (f == QLatin1String("D_CJRQ")) return D_CJRQ;
    return {};
}

AffairRecord AffairRecord::fromDataSet(const ClientDataSet &ds)
{
    // A missing column reads as empty text rather than failing, so a dataset with fewer columns
    // still yields a record.
    auto f = [&ds](const char *name) {
        const QString n = QString::fromLatin1(name);
        return ds.hasField(n) ? ds.fieldByName(n).asString() : QString();
    };
    AffairRecord r;
    r.ID = f("ID");
    r.C_SWBH = f("C_SWBH"); r.C_SWLB = f("C_SWLB"); r.C_ZYDJ = f("C_ZYDJ"); r.C_KHID = f("C_KHID");
    r.C_SWMC = f("C_SWMC"); r.C_SWFS = f("C_SWFS"); r.C_SY = f("C_SY");     r.C_ZY = f("C_ZY");
    r.T_KSSJ = f("T_KSSJ"); r.T_JSSJ = f("T_JSSJ"); r.T_TXSJ = f("T_TXSJ"); r.T_FSSJ = f("T_FSSJ");
    r.C_SFTX = f("C_SFTX"); r.C_CZY = f("C_CZY");   r.C_CLQK = f("C_CLQK"); r.C_CLSM = f("C_CLSM");
    r.D_CJRQ = f("D_CJRQ");
    return r;
}

std::optional<AffairRecord> readAffairById(ClientDataSet &ds, const QString &id)
{
    bool ok = false;
    // Trimmed first, so " 42 " reads as 42; any non-integer text, empty included, sets ok to
    // false.
    const qint64 number = id.trimmed().toLongLong(&ok);
    // An ID that is no number matches nothing; the select still runs so the dataset is empty.
    ds.open(QStringLiteral("SELECT * FROM SWGL_GongSiShiWuXiangXi_SJB WHERE ID = ?"),
            QVariantList{ok ? QVariant(number) : QVariant(qint64(-1))});
    // Checking ok here means a non-number answers none even if a row with ID -1 exists.
    if (!ok || ds.recordCount() == 0)
        return std::nullopt;
    // first() puts the dataset on the row that fromDataSet reads and that a later edit applies to.
    ds.first();
    return AffairRecord::fromDataSet(ds);
}

std::optional<AffairRecord> readAffairByNumber(ClientDataSet &ds, const QString &number)
{
    ds.open(QStringLiteral("SELECT * FROM SWGL_GongSiShiWuXiangXi_SJB WHERE C_SWBH = ?"),
            QVariantList{number.trimmed()});
    if (ds.recordCount() == 0)
        return std::nullopt;
    ds.first();
    return AffairRecord::fromDataSet(ds);
}

QString freeAffairNumber(ClientDataSet &ds, const QDateTime &moment)
{
    QDateTime at = moment;
    // Each held number moves the candidate one second on: if the numbers of t and t+1s are both
    // held, the number of t+2s is answered.
    for (;;) {
        const QString number = Affair::numberAt(at);
        ds.open(QStringLiteral("SELECT COUNT(*) AS N FROM SWGL_GongSiShiWuXiangXi_SJB WHERE C_SWBH = ?"),
                QVariantList{number});
        // COUNT(*) without GROUP BY returns exactly one row, so N is read without checking
        // recordCount.
        if (ds.fieldByName(QStringLiteral("N")).asInteger() == 0)
            return number;
        at = at.addSecs(1);
    }
}

} // namespace qv
