#pragma once

// The session module: one per client connection, owning that session's own connection to the
// database file and the two command-text providers "GOSQL" and "SQL". It turns one decoded
// request into the encoded answer; it knows nothing of sockets or threads.

#include "common/Database.h"

#include <QByteArray>
#include <QCborMap>
#include <QString>

#include <atomic>
#include <optional>

namespace qv::server {

struct SessionConfig {
    QString databasePath;
    QString databasePassword;
    qint64 maxAnswer = 0;                      // largest answer payload; 0: the build setting
    const std::atomic<bool> *stopping = nullptr; // set when the server ends: running statements stop
    int pageCacheKiB = 0;                      // decrypted pages the session keeps; 0: the wrapper's own
};

class TServerMethods1 {
public:
    explicit TServerMethods1(SessionConfig config);

    // Answers one request (after the hello) as the CBOR payload of a frame.
    QByteArray handle(const QCborMap &request);

    // Server methods; no client calls them, but they answer.
    static QString EchoString(const QString &value) { return value; }
    static QString ReverseString(const QString &value);

    static bool isProvider(const QString &name);

private:
    Database &connection();
    QByteArray query(const QCborMap &request);
    QByteArray exec(const QCborMap &request);
    QByteArray apply(const QCborMap &request);
    QByteArray call(const QCborMap &request);
    void applyChange(Database &db, const QString &table, const QStringList &columns, const QCborMap &change);
    // A message for the peer: the database file is named without its folder.
    QString forPeer(const QString &message) const;

    SessionConfig m_config;
    std::optional<Database> m_db; // opened at the first request that needs it
};

// The one table after FROM in a select, or empty when there is none.
QString tableOfSelect(const QString &sql);

} // namespace qv::server
