#pragma once

// The session module: one per client connection, with the two command-text providers "GOSQL"
// and "SQL". It turns one decoded request into the encoded answer on a connection to the
// database file, its own or one lent by the server's pool for that request; it knows nothing
// of sockets or threads.

#include "common/data/Database.h"

#include <QByteArray>
#include <QCborMap>
#include <QHash>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>

namespace qv::server {

class ConnectionPool;
class GroupWriter;

struct SessionConfig {
    QString databasePath;
    QString databasePassword;
    qint64 maxAnswer = 0;                      // largest answer payload; 0: the build setting
    const std::atomic<bool> *stopping = nullptr; // set when the server ends: running statements stop
    int pageCacheKiB = 0;                      // decrypted pages the session keeps; 0: the wrapper's own
    qint64 maxWholeAnswer = 0;                 // all frames of one answer together; 0: 8 times maxAnswer
    qint64 chunkBytes = 64 * 1024;             // a query's first frame holds about this much; later ones up to 4 times it
    int statementLimitMs = 60000;              // a client's statement running longer is stopped
    int writeLimitMs = 5000;                   // a write holds the file's writer no longer, from its arrival
    // The time within which every request is answered: the longer limit, and room for a write's
    // wait for the file's writer (other writes' last moments, another program's lock).
    int answerWithinMs() const { return qMax(statementLimitMs, writeLimitMs) + 30000; }
    GroupWriter *writer = nullptr;             // runs the writes to the file; none: the session runs them
    ConnectionPool *connections = nullptr;     // lends a connection for each request; none: the session opens its own
};

// Watches a running statement of a client from SQLite's progress handler: the server ending,
// the time limit and the peer going away each stop it.
struct StatementWatch {
    enum Reason { Running, ServerEnding, OutOfTime, PeerLeft };
    using Clock = std::chrono::steady_clock;
    const std::atomic<bool> *stopping = nullptr;
    std::function<bool()> peerGone;
    bool armed = false; // only the statements a client sends are watched
    Clock::time_point deadline;
    Clock::time_point nextPeerCheck;
    Reason reason = Running;
};

// Raised by a sender when the peer no longer takes the answer: the connection ends.
struct PeerGone {};

// One shape of change as a peer sends it (its kind and the field names of its values and of
// its original values, in the order sent): the statement it runs and which of the sent values
// it binds (not the key, which the database assigns; not an original field the table lacks).
struct ChangeShape {
    QString sql;                // empty: an update that changes nothing
    QList<bool> valueBound;     // for each sent value
    QList<bool> originalBound;  // for each sent original value
};

// What an apply learned of one table, kept by the session until the schema changes: the
// table's own name, its columns, and each shape of change made.
struct AppliedTable {
    QString name;
    QStringList columns;
    QHash<QString, ChangeShape> shapes; // by kind and field names as sent
};

// An apply request made ready to run: each change's statement and values, or why it fails.
// A session makes it on its own thread against its own view of the schema, so that the
// file's one writer only runs the statements; the writer takes it only while the schema is
// the one it was made against.
struct PreparedApply {
    struct Change {
        QString sql;          // empty with no error: an update that changes nothing
        QVariantList params;
        bool update = false;  // must change exactly one row
        QString error;        // the change fails with this
    };
    qint64 schemaVersion = -1;
    QString table;            // as the select names it
    bool tableFound = false;
    QList<Change> changes;
    // Set by the writer when the schema is no longer the one it was made against; read by its
    // session once the writer has answered.
    mutable bool outdated = false;
};

class TServerMethods1 {
public:
    explicit TServerMethods1(SessionConfig config);

    // Sends one whole frame (its length, then its payload) to the peer.
    using Send = std::function<void(const QByteArray &frame)>;
    // Whether an apply inside a transaction that others share undoes its changes through
    // savepoints of its own (Own), or makes none and stops at its first failing change (None):
    // the one who opened the transaction then undoes all of it and runs the apply again with
    // Own (see neededSavepoints()). An apply that is its own transaction always has them.
    enum class Savepoints { Own, None };
    // Answers one request (after the hello). A query's rows go out in several frames while the
    // statement is stepped, each with "more" until the last; every other answer is one frame.
    void handle(const QCborMap &request, const Send &send, Savepoints savepoints = Savepoints::Own,
                const PreparedApply *prepared = nullptr);

    // Server methods; no client calls them, but they answer.
    static QString EchoString(const QString &value) { return value; }
    static QString ReverseString(const QString &value);

    static bool isProvider(const QString &name);
    const SessionConfig &config() const { return m_config; }

    // Answers whether the peer has gone; asked now and then while a statement runs.
    void setPeerCheck(std::function<bool()> peerGone) { m_watch.peerGone = std::move(peerGone); }
    const std::function<bool()> &peerCheck() const { return m_watch.peerGone; }
    // When the next requests arrived, when not at their handling (a write that waited for the
    // writer): their time limit counts from then; none: from their handling.
    void setStartedAt(std::optional<StatementWatch::Clock::time_point> at) { m_startedAt = at; }
    // Whether the last request was answered with an error.
    bool lastFailed() const { return m_failed; }
    // Whether the last request was an apply under Savepoints::None that stopped at a failing
    // change: its answer does not count, and the transaction it ran in must be undone.
    bool neededSavepoints() const { return m_neededSavepoints; }
    // The session's connection, opened (or lent) when it has none.
    Database &database() { return connection(); }
    // A connection as a session uses it: limited to what a peer may run, with the settings
    // of config.
    static Database openConnection(const SessionConfig &config);

private:
    Database &connection();
    // Gives a lent connection back after a request, unless it holds the peer's scratch tables.
    void releaseConnection();
    // Sends the answer's frames but the last, which it answers.
    QByteArray query(const QCborMap &request, const Send &send);
    QByteArray exec(const QCborMap &request);
    QByteArray apply(const QCborMap &request, Savepoints savepoints, const PreparedApply *prepared);
    // The apply made ready on this session's connection, against the schema it knows; nothing
    // when it cannot be made here.
    std::optional<PreparedApply> prepareApply(const QCborMap &request);
    // The apply made ready against the schema as it is now (or as this session last knew it).
    PreparedApply prepareApply(Database &db, const QCborMap &request, bool knownSchema = false);
    static qint64 schemaVersion(Database &db);
    QByteArray call(const QCborMap &request);
    // The table an apply names, as the database spells it; null when there is none.
    AppliedTable *appliedTable(Database &db, const QString &named, qint64 version);
    PreparedApply::Change prepareChange(AppliedTable &table, const QCborMap &change);
    static void runChange(Database &db, const PreparedApply::Change &change);
    // A message for the peer: the database file is named without its folder.
    QString forPeer(const QString &message) const;

    SessionConfig m_config;
    StatementWatch m_watch;
    std::optional<StatementWatch::Clock::time_point> m_startedAt;
    bool m_failed = false;
    bool m_neededSavepoints = false;
    std::optional<Database> m_db; // opened or lent at the first request that needs it
    const sqlite3 *m_lastConnection = nullptr; // the one lent last, asked for again (only compared)
    bool m_keptConnection = false; // m_db holds the peer's scratch tables: kept for the session
    QHash<QString, AppliedTable> m_tables; // by the name as the select spells it
    qint64 m_schemaVersion = -1;           // of the database when m_tables was filled
    QString m_lastSelect;                  // the select of the last apply, and its table
    QString m_lastSelectTable;
};

// The one table after FROM in a select, or empty when there is none.
QString tableOfSelect(const QString &sql);

} // namespace qv::server
