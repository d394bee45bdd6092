#include "common/data/Database.h"

#include "common/data/DatabaseFunctions.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QPasswordDigestor>
#include <QScopeGuard>

#include <sqlite3.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace qv {

namespace {

int refuse(Database::Guard *guard, const QString &what)
{
    guard->refusal = what;
    return SQLITE_DENY;
}

int authorize(void *data, int action, const char *arg1, const char *arg2, const char *dbName, const char *inside)
{
    auto *guard = static_cast<Database::Guard *>(data);
    if (guard->own > 0)
        return SQLITE_OK;
    const QLatin1String database(dbName ? dbName : "");
    switch (action) {
    case SQLITE_SELECT:
    case SQLITE_READ:
    case SQLITE_RECURSIVE:
        return SQLITE_OK;
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
        // The session's own scratch tables, and what the schema's triggers do.
        if (database == QLatin1String("temp"))
            return SQLITE_OK;
        guard->writesFile = true;
        if (inside)
            return SQLITE_OK;
        if (arg1 && qstrnicmp(arg1, "sqlite_", 7) == 0)
            return refuse(guard, QStringLiteral("writing %1").arg(QString::fromUtf8(arg1)));
        return SQLITE_OK;
    case SQLITE_FUNCTION:
        if (sqlfunctions::allowed(arg2))
            return SQLITE_OK;
        return refuse(guard, QStringLiteral("the function %1").arg(QString::fromUtf8(arg2 ? arg2 : "")));
    case SQLITE_CREATE_TEMP_TABLE:
        guard->scratchTables = true;
        return SQLITE_OK;
    case SQLITE_DROP_TEMP_TABLE:
        return SQLITE_OK;
    case SQLITE_PRAGMA:
        return refuse(guard, QStringLiteral("PRAGMA %1").arg(QString::fromUtf8(arg1 ? arg1 : "")));
    case SQLITE_ATTACH:
        // The engine attaches a file of its own while it runs a VACUUM: name what was sent.
        return refuse(guard, guard->stepping ? QStringLiteral("VACUUM") : QStringLiteral("ATTACH"));
    case SQLITE_DETACH:
        return refuse(guard, QStringLiteral("DETACH"));
    case SQLITE_TRANSACTION:
    case SQLITE_SAVEPOINT:
        return refuse(guard, QStringLiteral("transaction control"));
    default:
        return refuse(guard, QStringLiteral("a change of the schema"));
    }
}

// SQLCipher's key derivation (PBKDF2-HMAC-SHA1, 64,000 rounds, 32 bytes, the file's first 16
// bytes as salt) costs tens of milliseconds a connection. It is made once per file and
// password; later connections open with the raw key.
struct DerivedKeys {
    QMutex mutex;
    QHash<QByteArray, QByteArray> keys; // empty value: the raw key did not open the file
};
DerivedKeys &derivedKeys()
{
    static DerivedKeys keys;
    return keys;
}
std::atomic<int> derivations{0};
std::atomic<bool> keyReuse{true};

constexpr int SaltSize = 16;

// The salt is read through SQLite's own handle of the file. Opening and closing the file
// with a descriptor of our own would drop every POSIX lock this process holds on it (closing
// any descriptor of a file does that on Linux), and the next program to close the database
// would then take itself for the last user and delete the live -wal and -shm.
QByteArray fileSalt(sqlite3 *db)
{
    sqlite3_file *file = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file
        || !file->pMethods)
        return QByteArray();
    QByteArray salt(SaltSize, '\0');
    if (file->pMethods->xRead(file, salt.data(), SaltSize, 0) != SQLITE_OK)
        return QByteArray();
    return salt;
}

QByteArray cacheName(const QByteArray &passphrase, const QByteArray &salt)
{
    return QCryptographicHash::hash(salt + '\0' + passphrase, QCryptographicHash::Sha256);
}

QByteArray rawKeyFor(const QByteArray &passphrase, const QByteArray &salt)
{
    DerivedKeys &cache = derivedKeys();
    const QByteArray name = cacheName(passphrase, salt);
    QMutexLocker lock(&cache.mutex);
    auto it = cache.keys.constFind(name);
    if (it != cache.keys.constEnd())
        return it.value();
    lock.unlock();
    const QByteArray key = QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha1, passphrase, salt, 64000, 32);
    ++derivations;
    const QByteArray raw = "x'" + key.toHex() + "'";
    lock.relock();
    cache.keys.insert(name, raw);
    return raw;
}

void forgetRawKey(const QByteArray &passphrase, const QByteArray &salt)
{
    DerivedKeys &cache = derivedKeys();
    QMutexLocker lock(&cache.mutex);
    cache.keys.insert(cacheName(passphrase, salt), QByteArray());
}

bool probe(sqlite3 *db)
{
    return sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) == SQLITE_OK;
}

QString sqliteMessage(sqlite3 *db)
{
    return db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
}

void bindValue(sqlite3_stmt *stmt, int index, const QVariant &value)
{
    int rc = SQLITE_OK;
    switch (valueKind(value)) {
    case ValueKind::Null:
        rc = sqlite3_bind_null(stmt, index);
        break;
    case ValueKind::Blob: {
        const QByteArray bytes = value.toByteArray();
        rc = sqlite3_bind_blob64(stmt, index, bytes.constData(), bytes.size(), SQLITE_TRANSIENT);
        break;
    }
    case ValueKind::Integer:
        rc = sqlite3_bind_int64(stmt, index, value.toLongLong());
        break;
    case ValueKind::Real:
        rc = sqlite3_bind_double(stmt, index, value.toDouble());
        break;
    case ValueKind::Text: {
        const QByteArray text = value.toString().toUtf8();
        rc = sqlite3_bind_text64(stmt, index, text.constData(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    }
    if (rc != SQLITE_OK)
        throw DatabaseError(QStringLiteral("Cannot bind parameter %1: %2")
                                .arg(index)
                                .arg(QString::fromUtf8(sqlite3_errstr(rc))));
}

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
            if (!raw)
                throw DatabaseError(QStringLiteral("Parameter %1 has no name").arg(i));
            const QString name = QString::fromUtf8(raw + 1); // drop the ':', '@' or '$'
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

ValueKind valueKind(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return ValueKind::Null;
    switch (value.typeId()) {
    case QMetaType::QByteArray:
        return ValueKind::Blob;
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return ValueKind::Integer;
    case QMetaType::Double:
    case QMetaType::Float:
        return ValueKind::Real;
    default:
        return ValueKind::Text;
    }
}

int ResultSet::columnIndex(const QString &name) const
{
    for (int i = 0; i < columns.size(); ++i)
        if (columns.at(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

Database::~Database() { close(); }

Database::Database(Database &&other) noexcept
    : m_db(other.m_db), m_path(std::move(other.m_path)), m_key(std::move(other.m_key)),
      m_guard(std::move(other.m_guard)), m_rawKey(other.m_rawKey), m_busyTimeoutMs(other.m_busyTimeoutMs),
      m_reserve(other.m_reserve),
      m_prepared(std::move(other.m_prepared))
{
    other.m_prepared.clear();
    other.m_db = nullptr;
}

Database &Database::operator=(Database &&other) noexcept
{
    if (this != &other) {
        close();
        m_db = other.m_db;
        m_path = std::move(other.m_path);
        m_key = std::move(other.m_key);
        m_guard = std::move(other.m_guard);
        m_rawKey = other.m_rawKey;
        m_busyTimeoutMs = other.m_busyTimeoutMs;
        m_reserve = other.m_reserve;
        m_prepared = std::move(other.m_prepared);
        other.m_prepared.clear();
        other.m_db = nullptr;
    }
    return *this;
}

void Database::close()
{
    for (sqlite3_stmt *stmt : std::as_const(m_prepared))
        sqlite3_finalize(stmt);
    m_prepared.clear();
    if (m_db) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

namespace {

void setKey(sqlite3 *db, const QString &path, const QByteArray &secret)
{
    if (sqlite3_key(db, secret.constData(), int(secret.size())) != SQLITE_OK) {
        const QString message = sqliteMessage(db);
        sqlite3_close_v2(db);
        throw DatabaseError(QStringLiteral("Cannot set the key of database %1: %2").arg(path, message));
    }
}

// A file of no bytes is no database (SQLite would take it for an empty one), unless its
// pages still wait in the -wal.
bool emptyFile(const QString &path)
{
    const QFileInfo wal(path + QStringLiteral("-wal"));
    return QFileInfo(path).size() == 0 && !(wal.isFile() && wal.size() > 0);
}

} // namespace

sqlite3 *Database::openHandle(const QString &path, const QByteArray &secret, int flags)
{
    // SQLite's memory statistics take one process-wide lock at every allocation; sessions
    // on many threads would queue on it. Off before the first connection opens.
    static const bool statisticsOff = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
    Q_UNUSED(statisticsOff);
    sqlite3 *db = nullptr;
    const QByteArray file = path.toUtf8();
    if (sqlite3_open_v2(file.constData(), &db, flags, nullptr) != SQLITE_OK) {
        const QString message = sqliteMessage(db);
        sqlite3_close_v2(db);
        throw DatabaseError(QStringLiteral("Cannot open database %1: %2").arg(path, message));
    }
    if (!secret.isNull())
        setKey(db, path, secret);
    return db;
}

Database Database::open(const QString &path, const QString &key, int busyTimeoutMs, Threads threads)
{
    const int flags = SQLITE_OPEN_READWRITE | (threads == Threads::OneAtATime ? SQLITE_OPEN_NOMUTEX : 0);
    if (!QFileInfo(path).isFile())
        throw DatabaseError(QStringLiteral("Database file not found: %1").arg(path));
    if (emptyFile(path))
        throw DatabaseError(QStringLiteral("Not a database (the file is empty): %1").arg(path));
    const QByteArray passphrase = key.toUtf8();
    // Opened without a key first, so the salt can be read through SQLite's own handle.
    sqlite3 *db = openHandle(path, QByteArray(), flags);
    bool keyed = false;
    bool raw = false;
    const QByteArray salt = keyReuse ? fileSalt(db) : QByteArray();
    if (!salt.isEmpty()) {
        const QByteArray rawKey = rawKeyFor(passphrase, salt);
        if (!rawKey.isEmpty()) {
            setKey(db, path, rawKey);
            keyed = raw = true;
            sqlite3_busy_timeout(db, busyTimeoutMs);
            if (!probe(db)) {
                // Not derived as this file was keyed (or a wrong password): the passphrase decides.
                const bool notKey = sqlite3_extended_errcode(db) == SQLITE_NOTADB;
                sqlite3_close_v2(db);
                db = openHandle(path, QByteArray(), flags);
                keyed = raw = false;
                if (notKey)
                    forgetRawKey(passphrase, salt);
            }
        }
    }
    if (!keyed) {
        setKey(db, path, passphrase.isNull() ? QByteArray("") : passphrase);
        sqlite3_busy_timeout(db, busyTimeoutMs);
    }
    // A wrong key shows only at the first read.
    if (!probe(db)) {
        const int code = sqlite3_extended_errcode(db);
        const QString message = sqliteMessage(db);
        sqlite3_close_v2(db);
        if (code == SQLITE_NOTADB)
            throw DatabaseError(QStringLiteral("Wrong database password, or not a database: %1").arg(path));
        throw DatabaseError(QStringLiteral("Cannot read database %1: %2").arg(path, message));
    }
    // Whole lists are read at a time: keep their decrypted pages at hand.
    sqlite3_exec(db, "PRAGMA cache_size = -32768", nullptr, nullptr, nullptr);
    Database result(db, path, key.toUtf8());
    result.m_rawKey = raw;
    result.m_busyTimeoutMs = busyTimeoutMs;
    return result;
}

Database Database::create(const QString &path, const QString &key)
{
    if (QFileInfo::exists(path))
        throw DatabaseError(QStringLiteral("Database file already exists: %1").arg(path));
    // Made owner-only before SQLite writes to it; its -wal and -shm files take the same mode.
    const QByteArray file = QFile::encodeName(path);
    const int fd = ::open(file.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0)
        throw DatabaseError(QStringLiteral("Cannot create database %1: %2").arg(path, QString::fromLocal8Bit(strerror(errno))));
    ::close(fd);
    sqlite3 *db = openHandle(path, key.toUtf8(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    Database result(db, path, key.toUtf8());
    // Readers never wait for a writer; sessions of the server write side by side.
    result.exec(QStringLiteral("PRAGMA journal_mode = WAL"));
    result.m_busyTimeoutMs = 10000;
    sqlite3_busy_timeout(db, result.m_busyTimeoutMs);
    return result;
}

namespace {
constexpr int PreparedKept = 48;
}

Database::Statement::Statement(const Database &db, const QString &sql, const Params &params) : m_db(db)
{
    if (!db.m_db)
        throw DatabaseError(QStringLiteral("The database is not open"));
    const QByteArray text = sql.toUtf8();
    if (db.m_guard)
        db.m_guard->refusal.clear();
    // The wrapper's own statements passed the limits only because they were its own: they are
    // kept apart, under a key no statement text has (UTF-8 never holds the byte 0xFF).
    const QByteArray key = db.m_guard && db.m_guard->own > 0 ? QByteArray("\xff") + text : text;
    const auto kept = db.m_prepared.constFind(key);
    if (kept != db.m_prepared.constEnd()) {
        m_stmt = kept.value();
        db.m_prepared.erase(kept);
    }
    if (!m_stmt) {
        const char *tail = nullptr;
        if (sqlite3_prepare_v2(db.m_db, text.constData(), int(text.size()), &m_stmt, &tail) != SQLITE_OK)
            throw DatabaseError(failure(db));
        if (!m_stmt)
            throw DatabaseError(QStringLiteral("The statement text is empty"));
        // One statement per request: whatever follows may only be blanks, semicolons or comments.
        if (tail && *tail) {
            sqlite3_stmt *next = nullptr;
            const char *rest = nullptr;
            const int rc = sqlite3_prepare_v2(db.m_db, tail, -1, &next, &rest);
            const bool another = rc != SQLITE_OK || next != nullptr;
            sqlite3_finalize(next);
            if (another) {
                sqlite3_finalize(m_stmt);
                m_stmt = nullptr;
                throw DatabaseError(QStringLiteral("Only one statement may be run at a time"));
            }
        }
    }
    try {
        bindParams(m_stmt, params);
        if (db.m_reserve.isSet()) {
            // Once per transaction, at its first write: the limit set then bounds all of it.
            // The statement that opens a transaction writes nothing itself.
            if (sqlite3_get_autocommit(db.m_db))
                db.m_spaceChecked = false;
            if (!db.m_spaceChecked && !db.m_opening && !sqlite3_stmt_readonly(m_stmt)) {
                db.checkFreeSpace();
                db.m_spaceChecked = true;
            }
        }
    } catch (...) {
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
        throw;
    }
    m_cacheKey = key;
}

Database::Statement::~Statement()
{
    if (!m_stmt)
        return;
    if (m_cacheKey.isEmpty() || !m_db.m_db || m_db.m_prepared.contains(m_cacheKey)) {
        sqlite3_finalize(m_stmt);
        return;
    }
    sqlite3_reset(m_stmt); // ends its read, so it holds no lock while kept
    sqlite3_clear_bindings(m_stmt);
    if (m_db.m_prepared.size() >= PreparedKept) {
        const auto oldest = m_db.m_prepared.begin();
        sqlite3_finalize(oldest.value());
        m_db.m_prepared.erase(oldest);
    }
    m_db.m_prepared.insert(m_cacheKey, m_stmt);
}

bool Database::Statement::next()
{
    Guard *guard = m_db.m_guard.get();
    if (guard)
        guard->stepping = true;
    const int rc = sqlite3_step(m_stmt);
    if (guard)
        guard->stepping = false;
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    throw DatabaseError(failure(m_db));
}

QString Database::Statement::failure(const Database &db)
{
    if (db.m_reserve.isSet() && sqlite3_errcode(db.m_db) == SQLITE_FULL) {
        db.m_spacePassedAt.reset(); // the next write asks the file system again
        return db.m_reserve.refusal();
    }
    if (db.m_guard && !db.m_guard->refusal.isEmpty())
        return QStringLiteral("The data server does not run this statement (%1)").arg(db.m_guard->refusal);
    return sqliteMessage(db.m_db);
}

int Database::Statement::columnCount() const { return sqlite3_column_count(m_stmt); }

QString Database::Statement::columnName(int i) const
{
    return QString::fromUtf8(sqlite3_column_name(m_stmt, i));
}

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

qint64 Database::exec(const QString &sql, const Params &params)
{
    // sqlite3_changes() keeps the count of the last INSERT, UPDATE or DELETE: a statement that
    // changes no rows (a select, a drop) would answer the count of the one before it.
    const int before = sqlite3_total_changes(m_db);
    Statement stmt(*this, sql, params);
    while (stmt.next()) {
    }
    return sqlite3_total_changes(m_db) == before ? 0 : sqlite3_changes(m_db);
}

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
    OwnStatements own(*this);
    QStringList names;
    const ResultSet rs = query(QStringLiteral(
        "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name"));
    for (const Row &row : rs.rows)
        names << row.at(0).toString();
    return names;
}

bool Database::writesFile(const QString &sql) const
{
    if (!m_guard)
        return true;
    // The authorizer sees, while the statement is prepared, which tables it writes.
    const QByteArray text = sql.toUtf8();
    m_guard->writesFile = false;
    sqlite3_stmt *stmt = nullptr;
    const bool prepared = sqlite3_prepare_v2(m_db, text.constData(), int(text.size()), &stmt, nullptr) == SQLITE_OK;
    sqlite3_finalize(stmt);
    return prepared && m_guard->writesFile;
}

bool Database::usesScratchTables(const QString &sql) const
{
    // The program tells for certain, where the authorizer names a table only when a column
    // of it is read: each opening of a table names its schema (1: TEMP) in P3.
    Statement explain(*this, QStringLiteral("EXPLAIN ") + sql);
    const int opcode = 1, p3 = 4;
    while (explain.next()) {
        const QString op = explain.value(opcode).toString();
        if ((op == QLatin1String("OpenRead") || op == QLatin1String("OpenWrite") || op == QLatin1String("ReopenIdx"))
            && explain.value(p3).toLongLong() == 1)
            return true;
    }
    return false;
}

QString Database::quoteIdentifier(const QString &name)
{
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

QStringList Database::columnNames(const QString &table) const
{
    OwnStatements own(*this);
    QStringList names;
    // A pragma takes no parameters: the name is quoted as an identifier, never spliced raw.
    const ResultSet rs = query(QStringLiteral("PRAGMA table_info(%1)").arg(quoteIdentifier(table)));
    const int name = rs.columnIndex(QStringLiteral("name"));
    for (const Row &row : rs.rows)
        names << row.at(name).toString();
    return names;
}

void Database::backupTo(const QString &targetPath) const
{
    if (!m_db)
        throw DatabaseError(QStringLiteral("The database is not open"));
    sqlite3 *target = nullptr;
    const QByteArray file = targetPath.toUtf8();
    // A new copy is the owner's only, as the database files are.
    const int fd = ::open(QFile::encodeName(targetPath).constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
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
        rc = sqlite3_backup_step(backup, 256);
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
            sqlite3_sleep(20);
    } while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
    sqlite3_backup_finish(backup);
    const QString message = sqliteMessage(target);
    sqlite3_close_v2(target);
    if (rc != SQLITE_DONE)
        throw DatabaseError(QStringLiteral("Backup to %1 failed: %2").arg(targetPath, message));
}

bool Database::checkpoint()
{
    if (!m_db)
        return false;
    OwnStatements own(*this);
    try {
        // One row: busy (1 when it could not finish), frames in the -wal, frames written back.
        const ResultSet result = query(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        return !result.rows.isEmpty() && result.rows.first().value(0).toLongLong() == 0;
    } catch (const DatabaseError &) {
        return false;
    }
}

bool Database::useWriteAheadLog(int waitMs)
{
    if (!m_db)
        return false;
    OwnStatements own(*this);
    auto mode = [this](const QString &pragma) {
        Statement stmt(*this, pragma);
        return stmt.next() ? stmt.value(0).toString().toLower() : QString();
    };
    try {
        if (mode(QStringLiteral("PRAGMA journal_mode")) == QLatin1String("wal"))
            return true;
        // The change needs the file to itself for a moment.
        sqlite3_busy_timeout(m_db, waitMs);
        const auto restore = qScopeGuard([this] { sqlite3_busy_timeout(m_db, m_busyTimeoutMs); });
        return mode(QStringLiteral("PRAGMA journal_mode = WAL")) == QLatin1String("wal");
    } catch (const DatabaseError &) {
        return false; // busy, or no room on the disk for the -wal: it stays as it is
    }
}

void Database::begin()
{
    OwnStatements own(*this);
    m_opening = true;
    const auto opened = qScopeGuard([this] { m_opening = false; });
    exec(QStringLiteral("BEGIN IMMEDIATE"));
}

void Database::commit()
{
    OwnStatements own(*this);
    exec(QStringLiteral("COMMIT"));
}

void Database::rollback()
{
    OwnStatements own(*this);
    if (m_db && !sqlite3_get_autocommit(m_db))
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

void Database::savepoint(const char *name)
{
    OwnStatements own(*this);
    exec(QStringLiteral("SAVEPOINT ") + quoteIdentifier(QString::fromLatin1(name)));
}

void Database::releaseSavepoint(const char *name)
{
    OwnStatements own(*this);
    exec(QStringLiteral("RELEASE ") + quoteIdentifier(QString::fromLatin1(name)));
}

void Database::rollbackToSavepoint(const char *name)
{
    OwnStatements own(*this);
    const QString quoted = quoteIdentifier(QString::fromLatin1(name));
    exec(QStringLiteral("ROLLBACK TO ") + quoted);
    exec(QStringLiteral("RELEASE ") + quoted);
}

void Database::restrictToClientStatements(qint64 maxValueBytes)
{
    if (!m_db)
        throw DatabaseError(QStringLiteral("The database is not open"));
    if (!m_guard)
        m_guard = std::make_unique<Guard>();
    sqlite3_set_authorizer(m_db, authorize, m_guard.get());
    for (const ClientLimit &limit : clientLimits())
        sqlite3_limit(m_db, limit.id, limit.value);
    sqlite3_limit(m_db, SQLITE_LIMIT_LENGTH, int(qBound<qint64>(1, maxValueBytes, ClientValueBytes)));
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, nullptr);
    // Every function a peer may not call is replaced by one that refuses, and this SQLite's
    // instr, like and trim (which can read outside their values or run unwatched) by the
    // suite's own. A connection that could not be fenced is not used.
    if (!sqlfunctions::install(m_db, &m_guard->work)) {
        close();
        throw DatabaseError(QStringLiteral("Cannot limit the functions of database %1").arg(m_path));
    }
}

void Database::watchStatements(int (*check)(void *), void *context, int steps)
{
    if (!m_db)
        return;
    sqlite3_progress_handler(m_db, steps, check, context);
    if (m_guard)
        m_guard->work = sqlfunctions::LongWork{check, context};
}

const QVector<Database::ClientLimit> &Database::clientLimits()
{
    // What the suite's statements need, with room: its longest statement is a few KiB, its
    // deepest expression a search over twelve joined fields, its widest table 25 columns.
    static const QVector<ClientLimit> limits{
        {SQLITE_LIMIT_LENGTH, "SQLITE_LIMIT_LENGTH", int(ClientValueBytes)},
        {SQLITE_LIMIT_SQL_LENGTH, "SQLITE_LIMIT_SQL_LENGTH", 1000000},
        {SQLITE_LIMIT_COLUMN, "SQLITE_LIMIT_COLUMN", 200},
        {SQLITE_LIMIT_EXPR_DEPTH, "SQLITE_LIMIT_EXPR_DEPTH", 100},
        {SQLITE_LIMIT_COMPOUND_SELECT, "SQLITE_LIMIT_COMPOUND_SELECT", 8},
        {SQLITE_LIMIT_VDBE_OP, "SQLITE_LIMIT_VDBE_OP", 25000},
        {SQLITE_LIMIT_FUNCTION_ARG, "SQLITE_LIMIT_FUNCTION_ARG", 8},
        {SQLITE_LIMIT_ATTACHED, "SQLITE_LIMIT_ATTACHED", 0},
        {SQLITE_LIMIT_LIKE_PATTERN_LENGTH, "SQLITE_LIMIT_LIKE_PATTERN_LENGTH", 4096},
        {SQLITE_LIMIT_VARIABLE_NUMBER, "SQLITE_LIMIT_VARIABLE_NUMBER", 999},
        {SQLITE_LIMIT_TRIGGER_DEPTH, "SQLITE_LIMIT_TRIGGER_DEPTH", 10},
    };
    return limits;
}

int Database::keyDerivations() { return derivations.load(); }

void Database::setCacheSize(int kib)
{
    OwnStatements own(*this);
    exec(QStringLiteral("PRAGMA cache_size = %1").arg(-qMax(1, kib)));
}

void Database::checkFreeSpace() const
{
    // A limit set shortly before still holds: this connection's own writes since then only
    // make a new one looser. Another program's are seen at the next check.
    constexpr auto Fresh = std::chrono::milliseconds(50);
    const auto now = std::chrono::steady_clock::now();
    if (m_spacePassedAt && now - *m_spacePassedAt < Fresh)
        return;
    m_spacePassedAt.reset();
    const qint64 allowance = m_reserve.allowance(m_path);
    if (allowance < 0)
        return; // the file system cannot be asked: SQLite reports a full disk itself
    auto number = [this](const QString &pragma) {
        Statement stmt(*this, pragma); // kept for the next check
        return stmt.next() ? qint64(sqlite3_column_int64(stmt.handle(), 0)) : qint64(-1);
    };
    OwnStatements own(*this);
    if (m_pageSize <= 0)
        m_pageSize = number(QStringLiteral("PRAGMA page_size")); // fixed once the file is made
    const qint64 pageSize = m_pageSize;
    const qint64 pages = number(QStringLiteral("PRAGMA page_count"));
    // A page written goes to the -wal first and to the file again at the checkpoint.
    const qint64 growth = pageSize > 0 ? allowance / (2 * pageSize) : 0;
    if (growth < 1 || pages < 0)
        throw DatabaseError(m_reserve.refusal());
    const QByteArray limit = "PRAGMA max_page_count = " + QByteArray::number(pages + growth);
    sqlite3_exec(m_db, limit.constData(), nullptr, nullptr, nullptr);
    m_spacePassedAt = now;
}

void Database::setKeyReuse(bool enabled) { keyReuse = enabled; }

OwnStatements::OwnStatements(const Database &db) : m_guard(db.m_guard.get())
{
    if (m_guard)
        ++m_guard->own;
}

OwnStatements::~OwnStatements()
{
    if (m_guard)
        --m_guard->own;
}

Transaction::~Transaction()
{
    if (!m_done)
        m_db.rollback();
}

void Transaction::commit()
{
    m_db.commit();
    m_done = true;
}

} // namespace qv
