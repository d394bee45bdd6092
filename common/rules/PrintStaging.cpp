/*
 * Writes the sheet a window wants printed into the staging database. Each stager first builds its
 * column names and bound values and checks the counts, and only then opens the file. It then
 * writes within one transaction that is committed only after every write succeeds. The header row
 * and the triplicate row are edited in place, or inserted when the table is empty. An ordinary
 * staging also clears the detail lines and re-inserts them in stagedOrder.
 */
#include "common/rules/PrintStaging.h"

#include "common/data/Database.h"
#include "common/data/DateTimeText.h"
#include "qvsettings.h"

#include <QCoreApplication>
#include <QDir>

namespace qv {

namespace {

const QString HeaderTable = QStringLiteral("标题打印临时数据表");
const QString LinesTable = QStringLiteral("普通单详细打印临时数据表");
const QString TripleTable = QStringLiteral("三联单打印临时数据表");

// Empty texts are stored as '', never NULL.
QVariant textValue(const QString &text) { return text.isNull() ? QVariant(QStringLiteral("")) : QVariant(text); }

// The texts of a numbered group of columns ("标题1" ... "标题N"), missing ones empty.
void addNumbered(QStringList &columns, QVariantList &values, const QString &stem, int count,
                 const QStringList &texts, const QString &what)
{
    // This check runs while building the values, before any connection is opened, so an oversized
    // list leaves the file untouched.
    if (texts.size() > count)
        throw DatabaseError(QStringLiteral("A sheet has %1 %2, not %3").arg(count).arg(what).arg(texts.size()));
    // With stem "标题", count 5 and two texts, this yields columns 标题1 to 标题5 and values t1, t2, '',
    // '', ''. texts.value(i) gives a null string past the end, which textValue stores as ''.
    for (int i = 0; i < count; ++i) {
        columns << stem + QString::number(i + 1);
        values << textValue(texts.value(i));
    }
}

// placeholders(3) gives "?,?,?"; a count of 0 gives "".
QString placeholders(int count)
{
    QStringList marks;
    for (int i = 0; i < count; ++i)
        marks << QStringLiteral("?");
    return marks.join(QLatin1Char(','));
}

// Edits the first row of a one-row table, or inserts it into an empty table. The table and
// column names are this file's own constants; the values are bound.
void writeSingleRow(Database &db, const QString &table, const QStringList &columns, const QVariantList &values)
{
    QStringList assignments;
    for (const QString &column : columns)
        assignments << column + QStringLiteral(" = ?");
    // The UPDATE touches only the row with the lowest rowid, so in a table holding several rows
    // only the first is rewritten.
    const qint64 changed = db.exec(QStringLiteral("UPDATE %1 SET %2 WHERE rowid = (SELECT min(rowid) FROM %1)")
                                       .arg(table, assignments.join(QStringLiteral(", "))),
                                   values);
    // No row changed means the table is empty. The same values are then inserted in the same
    // column order as the assignments.
    if (changed == 0)
        db.exec(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                    .arg(table, columns.join(QStringLiteral(", ")), placeholders(int(columns.size()))),
                values);
}

Database openStaging(const QString &path)
{
    return Database::open(path, QString::fromUtf8(settings::PrintDbPassword));
}

} // namespace

PrintStaging::PrintStaging() : m_path(defaultDatabasePath()) {}

PrintStaging::PrintStaging(QString databasePath) : m_path(std::move(databasePath)) {}

QString PrintStaging::defaultDatabasePath()
{
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("Data/LSsjdb.db"));
}

// For rows A (ticked), B (not ticked) and C (ticked), this returns {C, A}.
QVector<QStringList> PrintStaging::stagedOrder(const QVector<PrintListRow> &rows)
{
    QVector<QStringList> order;
    for (auto it = rows.crbegin(); it != rows.crend(); ++it)
        if (it->ticked)
            order << it->fields;
    return order;
}

void PrintStaging::stagePlain(const PlainSheet &sheet) const
{
    QStringList headerColumns{QStringLiteral("打印模板名称"), QStringLiteral("编号"), QStringLiteral("日期")};
    QVariantList headerValues{textValue(sheet.templateName), textValue(sheet.number), textValue(sheet.date)};
    addNumbered(headerColumns, headerValues, QStringLiteral("标题"), PlainHeaderLines, sheet.headerLines,
                QStringLiteral("header lines"));

    // With replaceLines off, lines stays empty, so no line is checked or written and only the
    // header row changes.
    const QVector<QStringList> lines = sheet.replaceLines ? stagedOrder(sheet.rows) : QVector<QStringList>{};
    QStringList lineColumns;
    for (int i = 1; i <= PlainFields; ++i)
        lineColumns << QStringLiteral("字段%1").arg(i);
    // Every line is checked before the database opens, so a line that is too wide writes nothing
    // at all.
    for (const QStringList &fields : lines)
        if (fields.size() > PlainFields)
            throw DatabaseError(QStringLiteral("A sheet line has %1 columns, more than %2").arg(fields.size()).arg(PlainFields));
    const QString insertLine = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                   .arg(LinesTable, lineColumns.join(QStringLiteral(", ")), placeholders(PlainFields));

    Database db = openStaging(m_path);
    // commit is reached only after the header and every line were written; any exec that throws
    // skips it.
    Transaction tx(db);
    writeSingleRow(db, HeaderTable, headerColumns, headerValues);
    if (sheet.replaceLines) {
        db.exec(QStringLiteral("DELETE FROM %1").arg(LinesTable));
        for (const QStringList &fields : lines) {
            QVariantList values;
            // Each line binds exactly PlainFields values, and shorter field lists are padded with
            // ''.
            for (int i = 0; i < PlainFields; ++i)
                values << textValue(fields.value(i));
            db.exec(insertLine, values);
        }
    }
    tx.commit();
}

void PrintStaging::stageTriple(const TripleSheet &sheet) const
{
    QStringList columns{QStringLiteral("模块名称")};
    QVariantList values{textValue(sheet.templateName)};
    // Without a sheetTitle, 总标题名称 stays out of the column list, so an in-place update leaves the
    // stored title as it was.
    if (sheet.sheetTitle) {
        columns << QStringLiteral("总标题名称");
        values << textValue(*sheet.sheetTitle);
    }
    columns << QStringLiteral("单号") << QStringLiteral("操作员") << QStringLiteral("日期");
    values << textValue(sheet.number) << textValue(sheet.operatorText) << textValue(sheet.date);
    addNumbered(columns, values, QStringLiteral("标题"), TripleHeaderLines, sheet.headerLines,
                QStringLiteral("header lines"));
    addNumbered(columns, values, QStringLiteral("内容"), TripleContents, sheet.contents, QStringLiteral("contents"));
    addNumbered(columns, values, QStringLiteral("备注"), TripleRemarks, sheet.remarks, QStringLiteral("remarks"));

    Database db = openStaging(m_path);
    Transaction tx(db);
    writeSingleRow(db, TripleTable, columns, values);
    tx.commit();
}

// The prefix comes first, then the current time stamp, e.g. "编号：" followed by the stamp.
QString PrintStaging::stampNumber(const QString &prefix) { return prefix + DateTimeText::nowStamp(); }

QString PrintStaging::dateText() { return QStringLiteral("日期：") + DateTimeText::today(); }

} // namespace qv
