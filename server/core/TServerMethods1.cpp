#include "server/core/TServerMethods1.h"

#include "common/LinkProtocol.h"

#include <QCborArray>
#include <QCborStreamWriter>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <sqlite3.h>

#include <algorithm>

namespace qv::server {

using namespace link;

namespace {

QByteArray encoded(const QCborMap &map) { return map.toCborValue().toCbor(); }

// The table's own spelling of a column, or empty when the table has no such column.
QString tableColumn(const QStringList &columns, const QString &name)
{
    for (const QString &c : columns)
        if (c.compare(name, Qt::CaseInsensitive) == 0)
            return c;
    return QString();
}

void writeCell(QCborStreamWriter &writer, sqlite3_stmt *stmt, int i)
{
    switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_INTEGER:
        writer.append(qint64(sqlite3_column_int64(stmt, i)));
        break;
    case SQLITE_FLOAT:
        writer.append(sqlite3_column_double(stmt, i));
        break;
    case SQLITE_TEXT: {
        const char *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, i));
        writer.appendTextString(text, sqlite3_column_bytes(stmt, i));
        break;
    }
    case SQLITE_BLOB: {
        const void *blob = sqlite3_column_blob(stmt, i);
        writer.appendByteString(static_cast<const char *>(blob), sqlite3_column_bytes(stmt, i));
        break;
    }
    default:
        writer.append(nullptr);
    }
}

} // namespace

TServerMethods1::TServerMethods1(SessionConfig config) : m_config(std::move(config)) {}

// By characters as a reader sees them: a surrogate pair or a letter with its accents stays whole.
QString TServerMethods1::ReverseString(const QString &value)
{
    QString reversed;
    reversed.reserve(value.size());
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, value);
    characters.toEnd();
    for (qsizetype end = value.size(); end > 0;) {
        const qsizetype start = std::max<qsizetype>(0, characters.toPreviousBoundary());
        reversed += QStringView(value).sliced(start, end - start);
        end = start;
    }
    return reversed;
}

bool TServerMethods1::isProvider(const QString &name)
{
    return name == QLatin1String("GOSQL") || name == QLatin1String("SQL");
}

Database &TServerMethods1::connection()
{
    if (!m_db)
        m_db.emplace(Database::open(m_config.databasePath, m_config.databasePassword));
    return *m_db;
}

QByteArray TServerMethods1::handle(const QCborMap &request)
{
    const QString operation = request.value(key::Op).toString();
    try {
        if (operation == op::Call)
            return call(request);
        if (operation != op::Query && operation != op::Exec && operation != op::Apply)
            return encoded(errorAnswer(QStringLiteral("Unknown request \"%1\"").arg(operation)));
        const QString provider = request.value(key::Provider).toString();
        if (!isProvider(provider))
            return encoded(errorAnswer(QStringLiteral("Provider \"%1\" not found").arg(provider)));
        if (operation == op::Query)
            return query(request);
        if (operation == op::Exec)
            return exec(request);
        return apply(request);
    } catch (const DatabaseError &e) {
        return encoded(errorAnswer(e.message()));
    }
}

QByteArray TServerMethods1::query(const QCborMap &request)
{
    Database &db = connection();
    Database::Statement stmt(db, request.value(key::Sql).toString(),
                             paramsFromCbor(request.value(key::Params)));
    // Rows are written straight from the statement into the answer, without copies between.
    QByteArray payload;
    QCborStreamWriter writer(&payload);
    writer.startMap(3);
    writer.append(key::Ok);
    writer.append(true);
    const int width = stmt.columnCount();
    writer.append(key::Columns);
    writer.startArray(width);
    for (int i = 0; i < width; ++i)
        writer.append(stmt.columnName(i));
    writer.endArray();
    writer.append(key::Rows);
    writer.startArray();
    sqlite3_stmt *raw = stmt.handle();
    while (stmt.next()) {
        writer.startArray(width);
        for (int i = 0; i < width; ++i)
            writeCell(writer, raw, i);
        writer.endArray();
    }
    writer.endArray();
    writer.endMap();
    return payload;
}

QByteArray TServerMethods1::exec(const QCborMap &request)
{
    const qint64 affected = connection().exec(request.value(key::Sql).toString(),
                                              paramsFromCbor(request.value(key::Params)));
    QCborMap answer = okAnswer();
    answer.insert(key::Affected, affected);
    return encoded(answer);
}

QString tableOfSelect(const QString &sql)
{
    static const QRegularExpression from(
        QStringLiteral(R"re(\bFROM\s+(?:\[([^\]]+)\]|"([^"]+)"|`([^`]+)`|([A-Za-z_][A-Za-z0-9_]*)))re"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = from.match(sql);
    if (!m.hasMatch())
        return QString();
    for (int i = 1; i <= 4; ++i)
        if (!m.captured(i).isEmpty())
            return m.captured(i);
    return QString();
}

// Resolves the posted changes against the one table of the select the dataset was opened
// with. Table and column names are taken from the database, never from the request. All
// changes run in one transaction, kept only while the errors stay within the tolerance.
QByteArray TServerMethods1::apply(const QCborMap &request)
{
    Database &db = connection();
    const QString named = tableOfSelect(request.value(key::Sql).toString());
    QString table;
    for (const QString &t : db.tableNames())
        if (t.compare(named, Qt::CaseInsensitive) == 0)
            table = t;
    if (table.isEmpty())
        return encoded(errorAnswer(QStringLiteral("Unable to find the table to update (\"%1\")").arg(named)));
    const QStringList columns = db.columnNames(table);

    int errors = 0;
    QCborArray messages;
    const qint64 tolerance = request.value(key::MaxErrors).toInteger();
    db.begin();
    try {
        for (const QCborValue &item : request.value(key::Changes).toArray()) {
            const QCborMap change = item.toMap();
            const QVariantMap values = paramsFromCbor(change.value(key::Values)).toMap();
            try {
                QStringList names;
                QVariantList params;
                for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
                    const QString column = tableColumn(columns, it.key());
                    if (column.isEmpty())
                        throw DatabaseError(QStringLiteral("Field \"%1\" not found in %2").arg(it.key(), table));
                    if (column.compare(QLatin1String("ID"), Qt::CaseInsensitive) == 0)
                        continue; // the database assigns the key
                    names << column;
                    params << it.value();
                }
                const QString kind = change.value(key::Kind).toString();
                if (kind != KindInsert && kind != KindUpdate)
                    throw DatabaseError(QStringLiteral("Unknown kind of change \"%1\"").arg(kind));
                if (kind == KindInsert) {
                    QString sql;
                    if (names.isEmpty()) {
                        sql = QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(Database::quoteIdentifier(table));
                    } else {
                        QStringList quotedNames, marks;
                        for (const QString &n : names) {
                            quotedNames << Database::quoteIdentifier(n);
                            marks << QStringLiteral("?");
                        }
                        sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                  .arg(Database::quoteIdentifier(table), quotedNames.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
                    }
                    db.exec(sql, params);
                } else {
                    if (names.isEmpty())
                        continue;
                    QStringList sets, where;
                    for (const QString &n : names)
                        sets << Database::quoteIdentifier(n) + QStringLiteral(" = ?");
                    // The row is found by every value it had when read (pictures aside).
                    const QVariantMap original = paramsFromCbor(change.value(key::Original)).toMap();
                    for (auto it = original.constBegin(); it != original.constEnd(); ++it) {
                        const QString column = tableColumn(columns, it.key());
                        if (column.isEmpty() || it.value().typeId() == QMetaType::QByteArray)
                            continue;
                        where << Database::quoteIdentifier(column) + QStringLiteral(" IS ?");
                        params << it.value();
                    }
                    if (where.isEmpty())
                        throw DatabaseError(QStringLiteral("The changed row cannot be identified"));
                    const QString sql = QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                                            .arg(Database::quoteIdentifier(table), sets.join(QStringLiteral(", ")),
                                                 where.join(QStringLiteral(" AND ")));
                    const qint64 changed = db.exec(sql, params);
                    if (changed == 0)
                        throw DatabaseError(QStringLiteral("Record not found or changed by another user"));
                    if (changed > 1)
                        throw DatabaseError(QStringLiteral("More than one record changed"));
                }
            } catch (const DatabaseError &e) {
                ++errors;
                messages.append(e.message());
            }
        }
        if (errors > tolerance)
            db.rollback();
        else
            db.commit();
    } catch (...) {
        db.rollback();
        throw;
    }

    QCborMap answer = okAnswer();
    answer.insert(key::ErrorCount, errors);
    answer.insert(key::Messages, messages);
    return encoded(answer);
}

QByteArray TServerMethods1::call(const QCborMap &request)
{
    const QString method = request.value(key::Method).toString();
    const QString arg = request.value(key::Arg).toString();
    QCborMap answer = okAnswer();
    if (method.compare(QLatin1String("EchoString"), Qt::CaseInsensitive) == 0)
        answer.insert(key::Result, EchoString(arg));
    else if (method.compare(QLatin1String("ReverseString"), Qt::CaseInsensitive) == 0)
        answer.insert(key::Result, ReverseString(arg));
    else
        return encoded(errorAnswer(QStringLiteral("Server method \"%1\" not found").arg(method)));
    return encoded(answer);
}

} // namespace qv::server
