#pragma once

// Thin RAII wrapper over one SQLCipher database file. Every database of the suite goes
// through it: the server's Adata.db, the client's Bdata.db and the two print databases.
//
// Values are QVariant: null, QString (text), qint64 (integer), double (real) or QByteArray
// (blob). Parameters bind positionally ("?") from a QVariantList or by name (":name") from a
// QVariantMap; values never become part of the statement text.

#include "common/data/DatabaseFunctions.h"
#include "common/data/DiskReserve.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>

struct sqlite3;
struct sqlite3_stmt;

namespace qv {

class DatabaseError : public std::runtime_error {
public:
    explicit DatabaseError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    QString message() const { return m_message; }

private:
    QString m_message;
};

using Row = QVector<QVariant>;

// The columns and all rows of one select.
struct ResultSet {
    QStringList columns;
    QVector<Row> rows;

    int columnIndex(const QString &name) const; // without regard to letter case; -1 when absent
};

// Parameters of one statement: a list for "?" placeholders or a map for ":name" ones.
using Params = QVariant;

// How a value is stored and carried: every other QVariant type goes as its text.
enum class ValueKind { Null, Blob, Integer, Real, Text };
ValueKind valueKind(const QVariant &value);

class Database {
public:
    Database() = default;
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;
    Database(Database &&other) noexcept;
    Database &operator=(Database &&other) noexcept;

    // Opens an existing file read-write, sets the key and proves it with a read.
    // A missing file or a wrong key throws; a new empty database is never made.
    // A connection used by one thread at a time at most may skip SQLite's per-call locking.
    enum class Threads { Any, OneAtATime };
    static Database open(const QString &path, const QString &key, int busyTimeoutMs = 10000,
                         Threads threads = Threads::Any);
    // Creates a new keyed database; throws if the file already exists. For the set-up tool.
    static Database create(const QString &path, const QString &key);

    bool isOpen() const { return m_db != nullptr; }
    QString path() const { return m_path; }
    void close();

    ResultSet query(const QString &sql, const Params &params = {}) const;
    // Runs one statement that returns no rows; answers the number of rows changed.
    qint64 exec(const QString &sql, const Params &params = {});
    // Runs every statement of a script in order; named parameters that a statement uses are
    // taken from the map. For schema and shipped-row files.
    void execScript(const QString &sql, const QVariantMap &params = {});

    QStringList tableNames() const;
    QStringList columnNames(const QString &table) const; // empty when there is no such table
    // An identifier in double quotes, for names taken from the database itself.
    static QString quoteIdentifier(const QString &name);

    // Writes every change the -wal holds into the file itself and empties the -wal, waiting
    // (the busy timeout) for other connections' reads and writes to end: afterwards the file
    // alone holds every committed write. Answers false when another connection kept it from
    // finishing; nothing is lost then, the -wal keeps it.
    bool checkpoint();

    // Puts the file in WAL mode (readers and the writer do not wait for each other) unless it
    // is already; a copy that stands alone, as the exit backup writes it, comes in
    // rollback-journal mode. Another program in the middle of a transaction on the file keeps
    // it from changing: this waits up to waitMs for it. Answers whether the file is in WAL
    // mode now.
    bool useWriteAheadLog(int waitMs);

    // Copies the whole database into a new file with the same key, through SQLite's online
    // backup, so a copy taken while others write is consistent.
    void backupTo(const QString &targetPath) const;

    void begin();
    void commit();
    void rollback();
    // A savepoint inside the open transaction: one change that can be undone on its own.
    void savepoint(const char *name);
    void releaseSavepoint(const char *name);
    void rollbackToSavepoint(const char *name); // and releases it

    // Limits this connection to what a peer of the data server may run: reading, INSERT,
    // UPDATE and DELETE on the tables, scratch TEMP tables and the plain built-in functions.
    // Pragmas, ATTACH, schema changes, transaction control and every other function are
    // refused when the statement is prepared. A text or blob longer than maxValueBytes fails.
    // Statements the wrapper makes itself (column checks, savepoints) are not limited.
    // The engine's limits are lowered to what the suite needs (clientLimits()), and instr, like
    // and trim are the suite's own (DatabaseFunctions.h).
    void restrictToClientStatements(qint64 maxValueBytes);
    // The largest text or blob a client statement may make or bind.
    static constexpr qint64 ClientValueBytes = 16 * 1024 * 1024;
    struct ClientLimit {
        int id;
        const char *name;
        int value;
    };
    static const QVector<ClientLimit> &clientLimits();
    // Asks check(context) every `steps` steps of a statement, and as often inside the suite's
    // own long functions: nonzero stops the statement ("interrupted").
    void watchStatements(int (*check)(void *), void *context, int steps);
    bool isRestricted() const { return m_guard != nullptr; }
    // Whether a statement writes to the database file itself, not only to the connection's
    // scratch TEMP tables; false for a statement that does not prepare. Always true on a
    // connection that is not limited to client statements.
    bool writesFile(const QString &sql) const;
    // Whether a statement reads or writes a table of the connection's own TEMP schema (its
    // program opens one): such a statement can run on this connection only.
    bool usesScratchTables(const QString &sql) const;
    // Whether a client statement made a scratch TEMP table here: the connection holds a
    // peer's own state.
    bool holdsScratchTables() const { return m_guard && m_guard->scratchTables; }

    // The number of key derivations this process has made (each costs tens of milliseconds);
    // later opens of the same file with the same password use the derived raw key.
    static int keyDerivations();
    bool openedWithRawKey() const { return m_rawKey; }
    // For the benchmark: derive the key at every open, as a plain passphrase open does.
    static void setKeyReuse(bool enabled);

    // From now on the first statement that writes in each transaction (each statement, outside
    // one) checks the free space of the file's file system: below the reserve it is refused with
    // the reserve's message; otherwise the file may grow only by what leaves the reserve free (a
    // bigger write fails with that message). The limit set then stays on the safe side while
    // this connection's writes grow the file, so a check that passed holds for 50 milliseconds.
    void keepFreeSpace(const DiskReserve &reserve) { m_reserve = reserve; }

    // Page cache of this connection, in KiB of decrypted pages.
    void setCacheSize(int kib);

    sqlite3 *handle() const { return m_db; }

    // Walks a prepared statement; used where rows are streamed rather than collected.
    class Statement {
    public:
        Statement(const Database &db, const QString &sql, const Params &params = {});
        ~Statement();
        Statement(const Statement &) = delete;
        Statement &operator=(const Statement &) = delete;

        bool next(); // true while there is a row
        int columnCount() const;
        QString columnName(int i) const;
        QVariant value(int i) const;
        sqlite3_stmt *handle() const { return m_stmt; }

    private:
        static QString failure(const Database &db);
        const Database &m_db;
        sqlite3_stmt *m_stmt = nullptr;
        QByteArray m_cacheKey; // what it is kept under for its next use
    };

    // Limits state of restrictToClientStatements().
    struct Guard {
        int own = 0;     // > 0 while the wrapper runs its own statements
        QString refusal; // what the last refused statement tried
        bool writesFile = false; // a statement prepared since it was cleared writes to the file
        bool scratchTables = false; // a client statement made a scratch TEMP table
        bool stepping = false;      // a statement runs: what the engine prepares now is its own doing
        sqlfunctions::LongWork work; // asked inside the own functions' long work
    };

private:
    Database(sqlite3 *db, QString path, QByteArray key)
        : m_db(db), m_path(std::move(path)), m_key(std::move(key)) {}
    static sqlite3 *openHandle(const QString &path, const QByteArray &key, int flags);
    void checkFreeSpace() const;
    friend class OwnStatements;

    sqlite3 *m_db = nullptr;
    QString m_path;
    QByteArray m_key; // the backup copy is keyed alike
    std::unique_ptr<Guard> m_guard; // set when limited to client statements
    bool m_rawKey = false;
    int m_busyTimeoutMs = 0;
    DiskReserve m_reserve;
    // The free space was checked for the transaction open now (set while one is open, or by
    // the statement that opens it); any statement made outside a transaction clears it.
    mutable bool m_spaceChecked = false;
    mutable qint64 m_pageSize = 0; // of the file, once asked
    // When the last check of the free space passed; none after a refusal or a full disk.
    mutable std::optional<std::chrono::steady_clock::time_point> m_spacePassedAt;
    bool m_opening = false;        // begin() runs the statement that opens a transaction
    // Prepared statements kept for their next use, by text; a statement in use is not here.
    mutable QHash<QByteArray, sqlite3_stmt *> m_prepared;
};

// While alive, statements of the connection are the wrapper's own and pass the limits of
// restrictToClientStatements().
class OwnStatements {
public:
    explicit OwnStatements(const Database &db);
    ~OwnStatements();
    OwnStatements(const OwnStatements &) = delete;
    OwnStatements &operator=(const OwnStatements &) = delete;

private:
    Database::Guard *m_guard;
};

// Begins on construction, rolls back on destruction unless committed.
class Transaction {
public:
    explicit Transaction(Database &db) : m_db(db) { m_db.begin(); }
    ~Transaction();
    void commit();

private:
    Database &m_db;
    bool m_done = false;
};

} // namespace qv
