/*
 * Wraps one encrypted SQLite connection. open() and create() return a keyed Database, and
 * Statement prepares exactly one statement and binds Qt values to it. query(), exec() and
 * execScript() build on Statement to read rows, run a change or run many statements. Parameters
 * come either as a QVariantMap matched to named placeholders or as a QVariantList matched by
 * position, and every failure becomes a DatabaseError carrying SQLite's message. The key is kept
 * so backupTo() can encrypt a copy the same way, and Transaction rolls back on scope exit unless
 * commit() ran.
 */
#include "common/Database.h"

#include <QFileInfo>

#include <sqlite3.h>

namespace qv {

namespace {

// A null handle means SQLite could not even allocate the connection, so there is no handle to ask
// for a message.
QString sqliteMessage(sqlite3 *db)
{
    return db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
}

// Invalid or null values become NULL, byte arrays become blobs, bools and integers become 64-bit
// integers and floats become doubles. Anything else is bound as its string form in UTF-8. Throws
// if SQLite rejects the bind.
void bindValue(sqlite3_stmt *stmt, int index, const QVariant &value)
{
    int rc = SQLITE_OK;
    if (!value.isValid() || value.isNull()) {
        rc = sqlite3_bind_null(stmt, index);
    } else {
        switch (value.typeId()) {
        case QMetaType::QByteArray: {
            const QByteArray bytes = value.toByteArray();
            // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because bytes is
            // destroyed when this block ends, before the statement runs.
            rc = sqlite3_bind_blob64(stmt, index, bytes.constData(), bytes.size(), SQLITE_TRANSIENT);
            break;
        }
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            rc = sqlite3_bind_int64(stmt, index, value.toLongLong());
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            rc = sqlite3_bind_double(stmt, index, value.toDouble());
            break;
        default: {
            const QByteArray text = value.toString().toUtf8();
            rc = sqlite3_bind_text64(stmt, index, text.constData(), text.size(), SQLITE_TRANSIENT,
                                     SQLITE_UTF8);
        }
        }
    }
    if (rc != SQLITE_OK)
        throw DatabaseError(QStringLiteral("Cannot bind parameter %1: %2")
                                .arg(index)
                                .arg(QString::fromUtf8(sqlite3_errstr(rc))));
}

// A map binds by name and a list by position. An invalid or null params value is accepted only
// when the statement has no placeholders. Extra map entries are ignored, but a list must match
// exactly: "WHERE a = ? AND b = ?" needs two values.
void bindParams(sqlite3_stmt *stmt, const Params &params)
{
    const int count = sqlite3_bind_parameter_count(stmt);
    if (!params.isValid() || params.isNull()) {
        if (count > 0)
            throw DatabaseError(QStringLiteral("The statement expects %1 parameter(s) and got none").arg(count));
        return;
    }
    if (params.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = params.toMap();
        for (int i = 1; i <= count; ++i) {
            const char *raw = sqlite3_bind_parameter_name(stmt, i);
            // Positional "?" placeholders have no name, so a map cannot serve a statement that
            // uses them.
            if (!raw)
                throw DatabaseError(QStringLiteral("Parameter %1 has no name").arg(i));
            const QString name = QString::fromUtf8(raw + 1); // drop the ':', '@' or '$'
            // An exact match is tried first; only then is the map scanned case-insensitively, and
            // the first matching key is taken.
            auto it = map.constFind(name);
            if (it == map.constEnd()) {
                // Parameter names are matched without regard to case, as field names are.
                for (auto j = map.constBegin(); j != map.constEnd(); ++j)
                    if (j.key().compare(name, Qt::CaseInsensitive) == 0) { it = j; break; }
            }
            if (it == map.constEnd())
                throw DatabaseError(QStringLiteral("Parameter :%1 has no value").arg(name));
            bindValue(stmt, i, it.value());
        }
        return;
    }
    const QVariantList list = params.toList();
    if (list.size() != count)
        throw DatabaseError(QStringLiteral("The statement expects %1 parameter(s) and got %2")
                                .arg(count)
                                .arg(list.size()));
    for (int i = 0; i < count; ++i)
        bindValue(stmt, i + 1, list.at(i));
}

} // namespace

// Case-insensitive, and the first match wins; returns -1 when no column has the name.
int ResultSet::columnIndex(const QString &name) const
{
    for (int i = 0; i < columns.size(); ++i)
        if (columns.at(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

Database::~Database() { close(); }

Database::Database(Database &&other) noexcept
    : m_db(other.m_db), m_path(std::move(other.m_path)), m_key(std::move(other.m_key))
{
    // Nulling the moved-from handle makes that object's destructor close nothing.
    other.m_db = nullptr;
}

Database &Database::operator=(Database &&other) noexcept
{
    if (this != &other) {
        // The current connection is closed first so the overwrite does not leak it.
        close();
        m_db = other.m_db;
        m_path = std::move(other.m_path);
        m_key = std::move(other.m_key);
        other.m_db = nullptr;
    }
    return *this;
}

void Database::close()
{
    if (m_db) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

// On any failure the handle is closed before throwing, because sqlite3_open_v2 can hand back a
// connection even when it fails.
sqlite3 *Database::openHandle(const QString &path, const QString &key, int flags)
{
    sqlite3 *db = nullptr;
    const QByteArray file = path.toUtf8();
    if (sqlite3_open_v2(file.constData(), &db, flags, nullptr) != SQLITE_OK) {
        const QString message = sqliteMessage(db);
        sqlite3_close_v2(db);
        throw DatabaseError(QStringLiteral("Cannot open database %1: %2").arg(path, message));
    }
    const QByteArray secret = key.toUtf8();
    // sqlite3_key, from an encryption-enabled SQLite build, only sets the key. This is why open()
    // checks it with a real read.
    if (sqlite3_key(db, secret.constData(), int(secret.size())) != SQLITE_OK) {
        const QString message = sqliteMessage(db);
        sqlite3_close_v2(db);
        throw DatabaseError(QStringLiteral("Cannot set the key of database %1: %2").arg(path, message));
    }
    return db;
}

Database Database::open(const QString &path, const QString &key, int busyTimeoutMs)
{
    // Checking first gives a clear "not found" error; isFile also rejects a directory at that
    // path.
    if (!QFileInfo(path).isFile())
        throw DatabaseError(QStringLiteral("Database file not found: %1").arg(path));
    sqlite3 *db = openHandle(path, key, SQLITE_OPEN_READWRITE);
    // Waits up to busyTimeoutMs while another connection holds a lock, instead of failing at once
    // with SQLITE_BUSY.
    sqlite3_busy_timeout(db, busyTimeoutMs);
    // A wrong key shows only at the first read.
    if (sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) != SQLITE_OK) {
        const int code = sqlite3_extended_errcode(db);
        const QString message = sqliteMessage(db);
        sqlite3_close_v2(db);
        // SQLITE_NOTADB covers both a wrong key and a file that is not a database, and the two
        // cannot be told apart here.
        if (code == SQLITE_NOTADB)
            throw DatabaseError(QStringLiteral("Wrong database password, or not a database: %1").arg(path));
        throw DatabaseError(QStringLiteral("Cannot read database %1: %2").arg(path, message));
    }
    // Whole lists are read at a time: keep their decrypted pages at hand.
    sqlite3_exec(db, "PRAGMA cache_size = -32768", nullptr, nullptr, nullptr);
    return Database(db, path, key.toUtf8());
}

Database Database::create(const QString &path, const QString &key)
{
    // Refuses to overwrite an existing file; the key is applied right after the handle is opened,
    // before the first statement runs.
    if (QFileInfo::exists(path))
        throw DatabaseError(QStringLiteral("Database file already exists: %1").arg(path));
    sqlite3 *db = openHandle(path, key, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    Database result(db, path, key.toUtf8());
    // Readers never wait for a writer; sessions of the server write side by side.
    result.exec(QStringLiteral("PRAGMA journal_mode = WAL"));
    sqlite3_busy_timeout(db, 10000);
    return result;
}

Database::Statement::Statement(const Database &db, const QString &sql, const Params &params) : m_db(db)
{
    if (!db.m_db)
        throw DatabaseError(QStringLiteral("The database is not open"));
    const QByteArray text = sql.toUtf8();
    const char *tail = nullptr;
    if (sqlite3_prepare_v2(db.m_db, text.constData(), int(text.size()), &m_stmt, &tail) != SQLITE_OK)
        throw DatabaseError(sqliteMessage(db.m_db));
    // SQLite returns SQLITE_OK with a null statement when the text holds only blanks or comments.
    if (!m_stmt)
        throw DatabaseError(QStringLiteral("The statement text is empty"));
    // One statement per request: whatever follows may only be blanks, semicolons or comments.
    if (tail && *tail) {
        sqlite3_stmt *next = nullptr;
        const char *rest = nullptr;
        // Preparing the rest is only a test. next stays null when nothing but blanks, semicolons
        // or comments follow, and it is finalized at once either way.
        const int rc = sqlite3_prepare_v2(db.m_db, tail, -1, &next, &rest);
        const bool another = rc != SQLITE_OK || next != nullptr;
        sqlite3_finalize(next);
        if (another) {
            sqlite3_finalize(m_stmt);
            m_stmt = nullptr;
            throw DatabaseError(QStringLiteral("Only one statement may be run at a time"));
        }
    }
    // A constructor that throws never runs the destructor, so the statement must be finalized here
    // before rethrowing.
    try {
        bindParams(m_stmt, params);
    } catch (...) {
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
        throw;
    }
}

Database::Statement::~Statement() { sqlite3_finalize(m_stmt); }

bool Database::Statement::next()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    throw DatabaseError(sqliteMessage(m_db.m_db));
}

int Database::Statement::columnCount() const { return sqlite3_column_count(m_stmt); }

QString Database::Statement::columnName(int i) const
{
    return QString::fromUtf8(sqlite3_column_name(m_stmt, i));
}

// The type comes from the value stored in the current row. Integers always come back as qint64, so
// a bound bool reads back as 0 or 1, and NULL gives an invalid QVariant.
QVariant Database::Statement::value(int i) const
{
    switch (sqlite3_column_type(m_stmt, i)) {
    case SQLITE_INTEGER:
        return QVariant(qint64(sqlite3_column_int64(m_stmt, i)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(m_stmt, i));
    case SQLITE_TEXT:
        return QVariant(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, i)),
                                          sqlite3_column_bytes(m_stmt, i)));
    case SQLITE_BLOB:
        return QVariant(QByteArray(static_cast<const char *>(sqlite3_column_blob(m_stmt, i)),
                                   sqlite3_column_bytes(m_stmt, i)));
    default:
        return QVariant();
    }
}

// Column names are taken before stepping, so an empty result still lists its columns. All rows are
// held in memory.
ResultSet Database::query(const QString &sql, const Params &params) const
{
    Statement stmt(*this, sql, params);
    ResultSet result;
    const int n = stmt.columnCount();
    result.columns.reserve(n);
    for (int i = 0; i < n; ++i)
        result.columns << stmt.columnName(i);
    while (stmt.next()) {
        Row row(n);
        for (int i = 0; i < n; ++i)
            row[i] = stmt.value(i);
        result.rows.push_back(std::move(row));
    }
    return result;
}

// Steps to the end and discards any rows. sqlite3_changes counts rows touched by the last
// completed INSERT, UPDATE or DELETE, so after any other statement it can report an earlier count.
qint64 Database::exec(const QString &sql, const Params &params)
{
    Statement stmt(*this, sql, params);
    while (stmt.next()) {
    }
    return sqlite3_changes(m_db);
}

// The same map serves every statement, and statements without placeholders skip binding. A name
// therefore only has to be present where a statement uses it. Statements that already ran stay
// applied if a later one fails, unless a transaction surrounds the call.
void Database::execScript(const QString &sql, const QVariantMap &params)
{
    if (!m_db)
        throw DatabaseError(QStringLiteral("The database is not open"));
    const QByteArray text = sql.toUtf8();
    const char *cursor = text.constData();
    while (cursor && *cursor) {
        sqlite3_stmt *stmt = nullptr;
        const char *tail = nullptr;
        if (sqlite3_prepare_v2(m_db, cursor, -1, &stmt, &tail) != SQLITE_OK)
            throw DatabaseError(sqliteMessage(m_db) + QStringLiteral(" in: ")
                                + QString::fromUtf8(cursor).left(120));
        cursor = tail;
        // A trailing blank or comment prepares to no statement; the cursor has already moved past
        // it.
        if (!stmt)
            continue;
        try {
            if (sqlite3_bind_parameter_count(stmt) > 0)
                bindParams(stmt, params);
        } catch (...) {
            sqlite3_finalize(stmt);
            throw;
        }
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        }
        sqlite3_finalize(stmt);
        if (rc != SQLITE_DONE)
            throw DatabaseError(sqliteMessage(m_db));
    }
}

QStringList Database::tableNames() const
{
    QStringList names;
    const ResultSet rs = query(QStringLiteral(
        "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name"));
    for (const Row &row : rs.rows)
        names << row.at(0).toString();
    return names;
}

QString Database::quoteIdentifier(const QString &name)
{
    // Embedded quotes are doubled: a"b becomes "a""b".
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

QStringList Database::columnNames(const QString &table) const
{
    QStringList names;
    // A pragma takes no parameters: the name is quoted as an identifier, never spliced raw.
    const ResultSet rs = query(QStringLiteral("PRAGMA table_info(%1)").arg(quoteIdentifier(table)));
    // For an unknown table, table_info returns no rows and the list is empty.
    const int name = rs.columnIndex(QStringLiteral("name"));
    for (const Row &row : rs.rows)
        names << row.at(name).toString();
    return names;
}

// Copies the open database into targetPath, which is created if missing, and encrypts the copy
// with this connection's key.
void Database::backupTo(const QString &targetPath) const
{
    if (!m_db)
        throw DatabaseError(QStringLiteral("The database is not open"));
    sqlite3 *target = nullptr;
    const QByteArray file = targetPath.toUtf8();
    if (sqlite3_open_v2(file.constData(), &target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        const QString message = sqliteMessage(target);
        sqlite3_close_v2(target);
        throw DatabaseError(QStringLiteral("Cannot create backup %1: %2").arg(targetPath, message));
    }
    const QByteArray key = m_key;
    sqlite3_key(target, key.constData(), int(key.size()));
    sqlite3_backup *backup = sqlite3_backup_init(target, "main", m_db, "main");
    if (!backup) {
        const QString message = sqliteMessage(target);
        sqlite3_close_v2(target);
        throw DatabaseError(QStringLiteral("Cannot start backup to %1: %2").arg(targetPath, message));
    }
    int rc;
    do {
        // Copies 256 pages per step. BUSY or LOCKED waits 20 ms and retries, and any code other
        // than OK ends the loop.
        rc = sqlite3_backup_step(backup, 256);
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
            sqlite3_sleep(20);
    } while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
    sqlite3_backup_finish(backup);
    // The message is read before the target is closed, because closing frees the handle the
    // message comes from.
    const QString message = sqliteMessage(target);
    sqlite3_close_v2(target);
    if (rc != SQLITE_DONE)
        throw DatabaseError(QStringLiteral("Backup to %1 failed: %2").arg(targetPath, message));
}

// IMMEDIATE takes the write lock at once, so a competing writer waits on the busy timeout here
// rather than failing at its first write.
void Database::begin() { exec(QStringLiteral("BEGIN IMMEDIATE")); }
void Database::commit() { exec(QStringLiteral("COMMIT")); }
// Does nothing unless a transaction is open, and ignores errors, so it never throws and can run
// from a destructor.
void Database::rollback()
{
    if (m_db && !sqlite3_get_autocommit(m_db))
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

Transaction::~Transaction()
{
    if (!m_done)
        m_db.rollback();
}

void Transaction::commit()
{
    // m_done is set only after COMMIT returns; if COMMIT throws, the destructor still rolls back.
    m_db.commit();
    m_done = true;
}

} // namespace qv
