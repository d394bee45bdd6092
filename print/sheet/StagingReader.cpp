/*
 * Reads the data one print job has staged in the temporary print database: a plain sheet's header
 * and detail rows, or a triple sheet's single row. Each reader method opens the database anew
 * through snapshot and reads inside one transaction. Failures to open or read, and missing
 * columns, all surface as TemplateError.
 */
#include "print/sheet/Sheet.h"

#include "common/data/Database.h"
#include "common/data/ErrorWords.h"
#include "qvsettings.h"

#include <QCoreApplication>
#include <QDir>

namespace qv::sheet {

namespace {

// A DatabaseError from opening becomes a TemplateError that names the native path and the error in
// words.
Database openStaging(const QString &path)
{
    try {
        return Database::open(path, QString::fromUtf8(settings::PrintDbPassword));
    } catch (const DatabaseError &e) {
        throw TemplateError(QStringLiteral("打印临时数据库无法打开：%1\n%2").arg(QDir::toNativeSeparators(path), errorInWords(e.message())));
    }
}

// A missing column throws even when the table has no rows. With no rows every present column reads
// as an empty string, so an empty header table gives empty fields rather than an error.
QString value(const ResultSet &set, const QString &column)
{
    const int i = set.columnIndex(column);
    if (i < 0)
        throw TemplateError(QStringLiteral("打印临时数据有误：缺少列“%1”").arg(column));
    return set.rows.isEmpty() ? QString() : set.rows.first().at(i).toString();
}

// Reads stem1 to stemcount in order. For example, stem 标题 with count 5 reads 标题1 through 标题5.
QStringList numbered(const ResultSet &set, const QString &stem, int count)
{
    QStringList texts;
    for (int i = 1; i <= count; ++i)
        texts << value(set, stem + QString::number(i));
    return texts;
}

// Reads inside one transaction, so a staging that commits meanwhile is seen whole or not at all.
template <typename Fn>
auto snapshot(const QString &path, Fn read)
{
    // Opened outside the try, because openStaging already throws its own TemplateError, and this
    // catch only handles DatabaseError.
    Database db = openStaging(path);
    try {
        Transaction tx(db);
        auto result = read(db);
        tx.commit();
        return result;
    } catch (const DatabaseError &e) {
        throw TemplateError(QStringLiteral("打印临时数据读取失败：%1").arg(errorInWords(e.message())));
    }
}

} // namespace

// Only the path is kept; nothing is opened until plain() or triple() reads.
StagingReader::StagingReader(QString lssjdbPath) : m_path(std::move(lssjdbPath)) {}

QString StagingReader::defaultPath()
{
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("Data/LSsjdb.db"));
}

StagedPlain StagingReader::plain() const
{
    return snapshot(m_path, [](const Database &db) {
        StagedPlain staged;
        // Only the first row inserted (lowest rowid) is the header; any later rows are ignored.
        const ResultSet header = db.query(QStringLiteral("SELECT * FROM 标题打印临时数据表 ORDER BY rowid LIMIT 1"));
        staged.templateName = value(header, QStringLiteral("打印模板名称"));
        staged.number = value(header, QStringLiteral("编号"));
        staged.date = value(header, QStringLiteral("日期"));
        staged.headers = numbered(header, QStringLiteral("标题"), 5);
        QStringList columns;
        for (int i = 1; i <= 16; ++i)
            columns << QStringLiteral("字段%1").arg(i);
        // No order is asked for: the rows print as the stager wrote them.
        Database::Statement rows(db, QStringLiteral("SELECT %1 FROM 普通单详细打印临时数据表").arg(columns.join(QLatin1Char(','))));
        while (rows.next()) {
            QStringList fields;
            // Positions 0 to 15 follow the SELECT list, so fields[i] is 字段(i+1).
            for (int i = 0; i < 16; ++i)
                fields << rows.value(i).toString();
            staged.rows << fields;
        }
        return staged;
    });
}

StagedTriple StagingReader::triple() const
{
    return snapshot(m_path, [](const Database &db) {
        StagedTriple staged;
        // As with the plain header, only the lowest-rowid row is read.
        const ResultSet row = db.query(QStringLiteral("SELECT * FROM 三联单打印临时数据表 ORDER BY rowid LIMIT 1"));
        staged.templateName = value(row, QStringLiteral("模块名称"));
        staged.number = value(row, QStringLiteral("单号"));
        staged.operatorText = value(row, QStringLiteral("操作员"));
        staged.date = value(row, QStringLiteral("日期"));
        staged.headers = numbered(row, QStringLiteral("标题"), 4);
        staged.contents = numbered(row, QStringLiteral("内容"), 9);
        staged.remarks = numbered(row, QStringLiteral("备注"), 2);
        return staged;
    });
}

} // namespace qv::sheet
