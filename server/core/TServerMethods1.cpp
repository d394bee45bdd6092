#include "server/core/TServerMethods1.h"

#include "common/data/LinkProtocol.h"
#include "server/core/ConnectionPool.h"
#include "server/core/GroupWriter.h"
#include "server/core/HeapCeiling.h"

#include "qvsettings.h"

#include <QCborArray>
#include <QtEndian>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTextBoundaryFinder>

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace qv::server {

using namespace link;

namespace {

// The table's own spelling of a column, or empty when the table has no such column.
QString tableColumn(const QStringList &columns, const QString &name)
{
    for (const QString &c : columns)
        if (c.compare(name, Qt::CaseInsensitive) == 0)
            return c;
    return QString();
}

// The statement of one change: an insert of the named columns, or an update of them that finds
// its row by the columns in where (null-safe).
QString changeStatement(const QString &table, const QString &kind, const QStringList &names, const QStringList &where)
{
    QStringList quoted;
    for (const QString &n : names)
        quoted << Database::quoteIdentifier(n);
    if (kind == KindInsert) {
        if (names.isEmpty())
            return QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(Database::quoteIdentifier(table));
        return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
            .arg(Database::quoteIdentifier(table), quoted.join(QLatin1Char(',')),
                 QStringList(names.size(), QStringLiteral("?")).join(QLatin1Char(',')));
    }
    QStringList sets, found;
    for (const QString &n : quoted)
        sets << n + QStringLiteral(" = ?");
    for (const QString &w : where)
        found << Database::quoteIdentifier(w) + QStringLiteral(" IS ?");
    return QStringLiteral("UPDATE %1 SET %2 WHERE %3")
        .arg(Database::quoteIdentifier(table), sets.join(QStringLiteral(", ")), found.join(QStringLiteral(" AND ")));
}

// Writes to the file run on the writer's connection, where no session's scratch tables are.
const QString ScratchInWrite = QStringLiteral("a write to the database that reads a scratch table");

// What opening a connection takes at most of SQLite's heap: the key's context, the schema.
constexpr qint64 ConnectionBytes = 1024 * 1024;

// Room made at first for a query's answer; it grows as rows come.
constexpr qsizetype SmallAnswer = 4 * 1024;
// Room kept in a frame being built past its last cell: a row's head and null cells (one byte
// each, at most SQLITE_LIMIT_COLUMN of them) and the frame's closing bytes, written unchecked.
constexpr qint64 FrameMargin = 4 * 1024;

// Every few thousand steps of a statement: nonzero stops it.
int watchStatement(void *context)
{
    auto &watch = *static_cast<StatementWatch *>(context);
    if (watch.stopping && watch.stopping->load()) {
        watch.reason = StatementWatch::ServerEnding;
        return 1;
    }
    if (!watch.armed)
        return 0;
    const auto now = StatementWatch::Clock::now();
    if (now >= watch.deadline) {
        watch.reason = StatementWatch::OutOfTime;
        return 1;
    }
    if (now >= watch.nextPeerCheck && watch.peerGone) {
        watch.nextPeerCheck = now + std::chrono::milliseconds(200);
        if (watch.peerGone()) {
            watch.reason = StatementWatch::PeerLeft;
            return 1;
        }
    }
    return 0;
}

// What SQLite says when an allocation fails, here because the heap ceiling is reached.
// A bound value that could not be copied says so after the parameter's number.
bool outOfMemory(const QString &message)
{
    const QString words = QString::fromUtf8(sqlite3_errstr(SQLITE_NOMEM));
    // The scratch tables' database is in memory: SQLite names it a file that could not be opened.
    return message == words || message == QLatin1String("unable to open a temporary database file for storing temporary tables")
           || (message.startsWith(QLatin1String("Cannot bind parameter")) && message.endsWith(QLatin1String(": ") + words));
}

// Writes one cell; its size in the answer (about) is checked before anything is copied.
// The cell's value is read through sqlite3_column_value once, instead of a column call (each
// with its connection lock and checks) for its kind, its bytes and its size; the statement lives
// on this session's thread alone.
template <typename Check>
void writeCell(FrameWriter &out, sqlite3_stmt *stmt, int i, Check &&fits)
{
    sqlite3_value *value = sqlite3_column_value(stmt, i);
    switch (sqlite3_value_type(value)) {
    case SQLITE_INTEGER:
        fits(9);
        out.integer(qint64(sqlite3_value_int64(value)));
        break;
    case SQLITE_FLOAT:
        fits(9);
        out.real(sqlite3_value_double(value));
        break;
    case SQLITE_TEXT: {
        const char *text = reinterpret_cast<const char *>(sqlite3_value_text(value));
        const int bytes = sqlite3_value_bytes(value);
        fits(qint64(bytes) + 9);
        out.string(3, text, bytes);
        break;
    }
    case SQLITE_BLOB: {
        const void *blob = sqlite3_value_blob(value);
        const int bytes = sqlite3_value_bytes(value);
        fits(qint64(bytes) + 9);
        out.string(2, static_cast<const char *>(blob), bytes);
        break;
    }
    default:
        out.null();
    }
}

} // namespace

TServerMethods1::TServerMethods1(SessionConfig config) : m_config(std::move(config))
{
    if (m_config.maxAnswer <= 0)
        m_config.maxAnswer = settings::LinkMaxFrame;
    if (m_config.maxWholeAnswer <= 0)
        m_config.maxWholeAnswer = m_config.maxAnswer * 8;
    m_config.chunkBytes = qBound<qint64>(1024, m_config.chunkBytes, m_config.maxAnswer / 2);
}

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

Database TServerMethods1::openConnection(const SessionConfig &config)
{
    // Opened whole or not at all (CeilingWaived): with no room left the statement that needs
    // it fails as any other that needs more memory.
    if (!HeapCeiling::fits(ConnectionBytes))
        throw DatabaseError(QString::fromUtf8(sqlite3_errstr(SQLITE_NOMEM)));
    const CeilingWaived opening;
    // A connection is used by one thread at a time.
    Database db = Database::open(config.databasePath, config.databasePassword, 10000, Database::Threads::OneAtATime);
    // Every connection of the server runs in WAL mode; a file found without it (a restored
    // backup) is switched when nothing else holds it (ServerContainer says so at start).
    db.useWriteAheadLog(0);
    // Only what the suite sends runs here; no value may outgrow an answer.
    db.restrictToClientStatements(config.maxAnswer > 0 ? config.maxAnswer : settings::LinkMaxFrame);
    db.keepFreeSpace(DiskReserve::fromEnvironment());
    if (config.pageCacheKiB > 0)
        db.setCacheSize(config.pageCacheKiB);
    {
        // Scratch tables and sorts stay in memory, under the server's heap ceiling.
        OwnStatements own(db);
        db.exec(QStringLiteral("PRAGMA temp_store = MEMORY"));
    }
    return db;
}

Database &TServerMethods1::connection()
{
    if (!m_db) {
        m_db.emplace(m_config.connections ? m_config.connections->take(m_lastConnection) : openConnection(m_config));
        m_lastConnection = m_db->handle();
        m_watch.stopping = m_config.stopping;
        m_db->watchStatements(watchStatement, &m_watch, 10000);
    }
    return *m_db;
}

void TServerMethods1::releaseConnection()
{
    if (!m_config.connections || !m_db || m_keptConnection)
        return;
    if (m_db->holdsScratchTables()) {
        m_keptConnection = true; // closed with the session
        m_config.connections->keep();
        return;
    }
    m_config.connections->giveBack(std::move(*m_db));
    m_db.reset();
}

void TServerMethods1::handle(const QCborMap &request, const Send &send, Savepoints savepoints,
                             const PreparedApply *prepared)
{
    const QString operation = request.value(key::Op).toString();
    const auto release = qScopeGuard([this] { releaseConnection(); });
    // The last frame of an answer goes out after the connection is given back: another
    // session may use it while this one's peer wakes to read.
    auto answer = [&](const QByteArray &frame) {
        releaseConnection();
        send(frame);
    };
    QString failure;
    m_watch.reason = StatementWatch::Running;
    m_failed = false;
    m_neededSavepoints = false;
    try {
        if (operation == op::Call)
            return answer(call(request));
        if (operation != op::Query && operation != op::Exec && operation != op::Apply)
            throw DatabaseError(QStringLiteral("Unknown request \"%1\"").arg(operation));
        const QString provider = request.value(key::Provider).toString();
        if (!isProvider(provider))
            throw DatabaseError(QStringLiteral("Provider \"%1\" not found").arg(provider));
        // Writes to the file go to the file's one writer; scratch TEMP tables stay the session's.
        // An apply is made ready here first, side by side with the other sessions.
        if (m_config.writer && operation == op::Apply) {
            const std::optional<PreparedApply> ready = prepareApply(request);
            releaseConnection(); // not held while the writer runs the apply
            const QByteArray written = m_config.writer->write(request, ready ? &*ready : nullptr, m_watch.peerGone);
            if (ready && ready->outdated)
                m_schemaVersion = -1; // asked again at the next apply
            return answer(written);
        }
        if (m_config.writer && operation == op::Exec && connection().writesFile(request.value(key::Sql).toString())) {
            // The writer's connection does not hold this session's scratch tables.
            if (m_db->holdsScratchTables() && m_db->usesScratchTables(request.value(key::Sql).toString()))
                throw DatabaseError(QStringLiteral("The data server does not run this statement (%1)").arg(ScratchInWrite));
            releaseConnection();
            return answer(m_config.writer->write(request, nullptr, m_watch.peerGone));
        }
        if (operation == op::Apply)
            return answer(apply(request, savepoints, prepared)); // its statements are the server's own
        // The statement the client sent runs against the clock and while its client is there.
        // A write run by the file's writer has the write limit, counted from its arrival, and a
        // moment to run at least: the writer is held no longer by any one write, and slow writes
        // ahead of one hold it only about that long.
        const auto now = StatementWatch::Clock::now();
        const bool write = m_startedAt.has_value();
        const auto limit = std::chrono::milliseconds(write ? m_config.writeLimitMs : m_config.statementLimitMs);
        m_watch.deadline = now + limit;
        if (write) {
            constexpr auto Moment = std::chrono::milliseconds(100);
            m_watch.deadline = std::max(*m_startedAt + limit, now + std::min<std::chrono::milliseconds>(limit, Moment));
        }
        m_watch.nextPeerCheck = now + std::chrono::milliseconds(200);
        m_watch.armed = true;
        const auto disarm = qScopeGuard([this] { m_watch.armed = false; });
        if (operation == op::Query)
            return answer(query(request, send));
        return answer(exec(request));
    } catch (const PeerGone &) {
        throw;
    } catch (const DatabaseError &e) {
        if (m_watch.reason == StatementWatch::PeerLeft)
            throw PeerGone{}; // nobody is left to answer: the session ends at once
        if (m_watch.reason == StatementWatch::OutOfTime && m_startedAt)
            failure = QStringLiteral("The write ran longer than the data server allows writes (%1 seconds) and was stopped; nothing of it was saved")
                          .arg(m_config.writeLimitMs / 1000.0);
        else if (m_watch.reason == StatementWatch::OutOfTime)
            failure = QStringLiteral("The statement ran longer than the data server allows (%1 seconds) and was stopped")
                          .arg(m_config.statementLimitMs / 1000.0);
        else if (outOfMemory(e.message()))
            failure = QStringLiteral("The statement needs more memory than the data server allows (%1 MiB)")
                          .arg(HeapCeiling::ceiling() / (1024 * 1024));
        else
            failure = forPeer(e.message());
    } catch (const std::bad_alloc &) {
        failure = QStringLiteral("The data server has no memory left for this request");
    } catch (const std::exception &e) {
        failure = forPeer(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        failure = QStringLiteral("The data server could not serve this request");
    }
    // Also ends a query whose first frames went out already.
    m_failed = true;
    answer(encodeFrame(errorAnswer(failure)));
}

QString TServerMethods1::forPeer(const QString &message) const
{
    QString text = message;
    const QFileInfo file(m_config.databasePath);
    const QString name = file.fileName();
    for (const QString &path : {QDir::cleanPath(file.absoluteFilePath()), m_config.databasePath})
        if (!path.isEmpty())
            text.replace(path, name);
    const QString folder = QDir::cleanPath(file.absolutePath());
    if (folder.size() > 1)
        text.replace(folder + QLatin1Char('/'), QString());
    return text;
}

QByteArray TServerMethods1::query(const QCborMap &request, const Send &send)
{
    Database &db = connection();
    Database::Statement stmt(db, request.value(key::Sql).toString(),
                             paramsFromCbor(request.value(key::Params)));
    const int width = stmt.columnCount();
    sqlite3_stmt *raw = stmt.handle();
    // Rows are written straight from the statement into frames, each sent as soon as it is
    // full, so encoding, transfer and the client's decoding overlap. The first frame holds about
    // chunkBytes, so that the client starts early; each next one twice the one before, up to four
    // times that, so that a long answer costs fewer writes and wake-ups. No frame outgrows the
    // frame limit, and the frames of one answer stop at the whole-answer limit.
    const qint64 frameLimit = m_config.maxAnswer;
    const qint64 largestChunk = qMin(4 * m_config.chunkBytes, frameLimit / 2);
    qint64 chunk = m_config.chunkBytes;
    qint64 sent = 0;
    bool first = true;
    bool more = stmt.next();
    auto tooLarge = [](qint64 limit) {
        return DatabaseError(QStringLiteral("The answer is larger than the data-service link allows (%1 bytes)").arg(limit));
    };
    do {
        // The first frame starts small, as most answers are a row or a few (a reservation as
        // large as a whole chunk grows and shrinks the heap at every lookup); later frames of
        // a long answer seldom grow past their reservation. A frame counts against the memory
        // ceiling while it is built and sent, its growth for a large cell before it is made.
        FrameWriter payload(first ? SmallAnswer : chunk + 64 * 1024);
        HeapShare building(payload.capacity());
        if (!building.granted())
            throw DatabaseError(QString::fromUtf8(sqlite3_errstr(SQLITE_NOMEM)));
        // Room left in this frame, and in the whole answer; a cell is checked against the smaller.
        const qint64 room = qMin(frameLimit, m_config.maxWholeAnswer - sent) - 16;
        const qint64 limit = frameLimit <= m_config.maxWholeAnswer - sent ? frameLimit : m_config.maxWholeAnswer;
        payload.startIndefinite(5); // map
        payload.text(key::Ok);
        payload.boolean(true);
        if (first) {
            payload.text(key::Columns);
            payload.head(4, quint64(width));
            for (int i = 0; i < width; ++i)
                payload.text(stmt.columnName(i));
            first = false;
        }
        payload.text(key::Rows);
        payload.startIndefinite(4); // array
        while (more && payload.size() < chunk) {
            payload.head(4, quint64(width));
            for (int i = 0; i < width; ++i)
                writeCell(payload, raw, i, [&](qint64 bytes) {
                    if (payload.size() + bytes > room) [[unlikely]]
                        throw tooLarge(limit);
                    // Room for the cell, and for the heads and null cells of a row that follow it.
                    const qint64 needed = payload.size() + bytes + FrameMargin;
                    if (needed > payload.capacity()) [[unlikely]] {
                        const qint64 grown = qMax(needed, 2 * qint64(payload.capacity()));
                        if (!building.grow(grown - payload.capacity()))
                            throw DatabaseError(QString::fromUtf8(sqlite3_errstr(SQLITE_NOMEM)));
                        payload.reserve(grown);
                    }
                });
            more = stmt.next();
        }
        payload.endIndefinite();
        payload.text(key::More);
        payload.boolean(more);
        payload.endIndefinite();
        if (!more)
            return payload.takeFrame(); // the last, sent by the caller
        sent += payload.size();
        // Never waits for the peer: what the socket does not take waits in the session's window
        // or spool, so the statement's read ends as soon as its rows are stepped.
        send(payload.takeFrame());
        // Large cells are few steps of the statement for a lot of work: the watch looks between
        // frames too, so that a long answer does not hold up the server's end or outrun its limit.
        if (watchStatement(&m_watch)) [[unlikely]]
            throw DatabaseError(QString::fromUtf8(sqlite3_errstr(SQLITE_INTERRUPT)));
        chunk = qMax(chunk, qMin(2 * chunk, largestChunk));
    } while (true);
}

QByteArray TServerMethods1::exec(const QCborMap &request)
{
    const qint64 affected = connection().exec(request.value(key::Sql).toString(),
                                              paramsFromCbor(request.value(key::Params)));
    QCborMap answer = okAnswer();
    answer.insert(key::Affected, affected);
    return encodeFrame(answer);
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
// with. Table and column names are taken from the database, never from the request. Every
// change runs under a savepoint of its own, undone when it fails, so only changes that
// succeeded remain; all of them are kept while the errors stay within the tolerance (a
// negative tolerance has no limit), otherwise the whole apply is rolled back.
QByteArray TServerMethods1::apply(const QCborMap &request, Savepoints savepoints, const PreparedApply *prepared)
{
    Database &db = connection();

    static const char *const Whole = "qv_apply";
    static const char *const Change = "qv_change";
    int errors = 0;
    QCborArray messages;
    QCborArray written;
    const qint64 tolerance = request.value(key::MaxErrors).toInteger();
    // Inside the writer's shared transaction the apply is a savepoint of its own, or none at
    // all while every change succeeds; alone it is a transaction that takes the write lock at once.
    const bool alone = sqlite3_get_autocommit(db.handle());
    const bool marked = alone || savepoints == Savepoints::Own;
    if (alone)
        db.begin();
    else if (marked)
        db.savepoint(Whole);
    auto undo = [&] { alone ? db.rollback() : db.rollbackToSavepoint(Whole); };
    // A failure that ended SQLite's whole transaction leaves nothing to go back to.
    auto inTransaction = [&db] { return !sqlite3_get_autocommit(db.handle()); };
    try {
        // Made or checked inside the transaction: the schema cannot change under it.
        std::optional<PreparedApply> own;
        if (prepared && prepared->schemaVersion != schemaVersion(db))
            prepared->outdated = true;
        if (!prepared || prepared->outdated)
            prepared = &own.emplace(prepareApply(db, request));
        if (!prepared->tableFound) {
            if (marked)
                undo();
            m_failed = true;
            return encodeFrame(errorAnswer(
                QStringLiteral("Unable to find the table to update (\"%1\")").arg(prepared->table)));
        }
        for (qsizetype index = 0; index < prepared->changes.size(); ++index) {
            const PreparedApply::Change &change = prepared->changes.at(index);
            if (!marked) {
                try {
                    runChange(db, change);
                } catch (const DatabaseError &) {
                    if (!inTransaction())
                        throw;
                    m_neededSavepoints = true; // the opener undoes it all and asks again
                    return QByteArray();
                }
                written.append(index);
                continue;
            }
            db.savepoint(Change);
            try {
                runChange(db, change);
                db.releaseSavepoint(Change);
                written.append(index);
            } catch (const DatabaseError &e) {
                if (!inTransaction())
                    throw;
                db.rollbackToSavepoint(Change);
                ++errors;
                messages.append(forPeer(e.message()));
            }
        }
        if (tolerance >= 0 && errors > tolerance) {
            undo();
            written = QCborArray();
        } else if (marked) {
            alone ? db.commit() : db.releaseSavepoint(Whole);
        }
    } catch (...) {
        if (marked && inTransaction())
            undo();
        throw;
    }

    QCborMap answer = okAnswer();
    answer.insert(key::ErrorCount, errors);
    answer.insert(key::Messages, messages);
    answer.insert(key::Written, written);
    return encodeFrame(answer);
}

AppliedTable *TServerMethods1::appliedTable(Database &db, const QString &named, qint64 version)
{
    // Another program (an administrator's sqlcipher) may have changed the schema since.
    if (version != m_schemaVersion) {
        m_tables.clear();
        m_schemaVersion = version;
    }
    auto kept = m_tables.find(named);
    if (kept == m_tables.end()) {
        QString name;
        for (const QString &t : db.tableNames())
            if (t.compare(named, Qt::CaseInsensitive) == 0)
                name = t;
        if (name.isEmpty())
            return nullptr;
        kept = m_tables.insert(named, AppliedTable{name, db.columnNames(name), {}});
    }
    return &kept.value();
}

// The statement of one shape of change. Table and column names are the table's own; a value
// for a field the table lacks fails the change.
static ChangeShape shapeOf(const AppliedTable &table, const QString &kind, const QCborMap &values,
                           const QCborMap &original)
{
    ChangeShape shape;
    QStringList names;
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        const QString field = it.key().toString();
        const QString column = tableColumn(table.columns, field);
        if (column.isEmpty())
            throw DatabaseError(QStringLiteral("Field \"%1\" not found in %2").arg(field, table.name));
        const bool assigned = column.compare(QLatin1String("ID"), Qt::CaseInsensitive) == 0; // by the database
        shape.valueBound << !assigned;
        if (!assigned)
            names << column;
    }
    if (kind == KindInsert) {
        shape.sql = changeStatement(table.name, kind, names, {});
        return shape;
    }
    // The row is found by every value it had when read, pictures included, so a concurrent
    // change of any field makes this one fail instead of being overwritten.
    QStringList where;
    for (auto it = original.constBegin(); it != original.constEnd(); ++it) {
        const QString column = tableColumn(table.columns, it.key().toString());
        shape.originalBound << !column.isEmpty();
        if (!column.isEmpty())
            where << column;
    }
    if (names.isEmpty())
        return shape; // nothing to change
    if (where.isEmpty())
        throw DatabaseError(QStringLiteral("The changed row cannot be identified"));
    shape.sql = changeStatement(table.name, kind, names, where);
    return shape;
}

qint64 TServerMethods1::schemaVersion(Database &db)
{
    OwnStatements own(db);
    Database::Statement stmt(db, QStringLiteral("PRAGMA schema_version"));
    return stmt.next() ? stmt.value(0).toLongLong() : 0;
}

std::optional<PreparedApply> TServerMethods1::prepareApply(const QCborMap &request)
{
    try {
        // Against the schema this session last read: asking the file each time would cost
        // its connection a fresh read of the file's first page after every other write. The
        // writer checks the version, and a plan made against an older one makes this session
        // ask again.
        PreparedApply ready = prepareApply(connection(), request, m_schemaVersion >= 0);
        if (!ready.tableFound)
            return std::nullopt; // the writer says so, against its own view of the file
        return ready;
    } catch (const DatabaseError &) {
        return std::nullopt; // the writer meets the same trouble and answers it
    }
}

PreparedApply TServerMethods1::prepareApply(Database &db, const QCborMap &request, bool knownSchema)
{
    // A dataset sends the same select with each apply.
    const QString select = request.value(key::Sql).toString();
    if (select != m_lastSelect) {
        m_lastSelectTable = tableOfSelect(select);
        m_lastSelect = select;
    }
    PreparedApply ready;
    ready.table = m_lastSelectTable;
    // The version is read before the table's columns: a plan never claims a newer schema
    // than the one it was made from.
    ready.schemaVersion = knownSchema ? m_schemaVersion : schemaVersion(db);
    AppliedTable *table = appliedTable(db, m_lastSelectTable, ready.schemaVersion);
    if (!table)
        return ready;
    ready.tableFound = true;
    const QCborArray changes = request.value(key::Changes).toArray();
    ready.changes.reserve(changes.size());
    for (const QCborValue &change : changes)
        ready.changes.append(prepareChange(*table, change.toMap()));
    return ready;
}

PreparedApply::Change TServerMethods1::prepareChange(AppliedTable &table, const QCborMap &change)
{
    PreparedApply::Change ready;
    try {
        const QString kind = change.value(key::Kind).toString();
        if (kind != KindInsert && kind != KindUpdate)
            throw DatabaseError(QStringLiteral("Unknown kind of change \"%1\"").arg(kind));
        const QCborMap values = change.value(key::Values).toMap();
        const QCborMap original = kind == KindUpdate ? change.value(key::Original).toMap() : QCborMap();
        // The same shape of change is the same statement: it is made once. Each name goes into
        // the key after its length, so no two lists of names make the same key.
        QString sent = kind;
        for (const QCborMap *fields : {&values, &original}) {
            sent += QLatin1Char('|') + QString::number(fields->size());
            for (auto it = fields->constBegin(); it != fields->constEnd(); ++it) {
                const QString name = it.key().toString();
                sent += QLatin1Char('|') + QString::number(name.size()) + QLatin1Char(':') + name;
            }
        }
        auto found = table.shapes.constFind(sent);
        if (found == table.shapes.constEnd())
            found = table.shapes.insert(sent, shapeOf(table, kind, values, original));
        const ChangeShape &shape = found.value();
        ready.sql = shape.sql;
        ready.update = kind == KindUpdate;
        if (shape.sql.isEmpty())
            return ready;
        ready.params.reserve(values.size() + original.size());
        qsizetype i = 0;
        for (auto it = values.constBegin(); it != values.constEnd(); ++it)
            if (shape.valueBound.at(i++))
                ready.params << fromCbor(it.value());
        i = 0;
        for (auto it = original.constBegin(); it != original.constEnd(); ++it)
            if (shape.originalBound.at(i++))
                ready.params << fromCbor(it.value());
    } catch (const DatabaseError &e) {
        ready.error = e.message();
    }
    return ready;
}

void TServerMethods1::runChange(Database &db, const PreparedApply::Change &change)
{
    if (!change.error.isEmpty())
        throw DatabaseError(change.error);
    if (change.sql.isEmpty())
        return;
    const qint64 changed = db.exec(change.sql, change.params);
    if (!change.update)
        return;
    if (changed == 0)
        throw DatabaseError(QStringLiteral("Record not found or changed by another user"));
    if (changed > 1)
        throw DatabaseError(QStringLiteral("More than one record changed"));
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
        return encodeFrame(errorAnswer(QStringLiteral("Server method \"%1\" not found").arg(method)));
    return encodeFrame(answer);
}

} // namespace qv::server
