#pragma once

// Client side of the data-service link: one LinkClient is one session on the data server.
// A window or plug-in that has "its own connection" makes its own LinkClient.
//
// Every call blocks the calling thread until the answer arrives or the timeout runs out; no
// event loop is spun meanwhile, so a timer can never start a second request on the same
// connection. The timeout is what the server said at the hello it may take to answer, at
// least the build setting, so a statement it stops at a limit is told in its own words; a write
// whose answer does not come at all is reported as of unknown outcome (the server saves nothing
// for a client that has gone). Failures raise LinkError, whose message is the one to show the user.

#include "common/data/Database.h"
#include "common/data/LinkProtocol.h"
#include "common/data/LinkSocket.h"

#include <QCborMap>
#include <QDeadlineTimer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <memory>
#include <stdexcept>

namespace qv {

class LinkError : public std::runtime_error {
public:
    explicit LinkError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    QString message() const { return m_message; }

private:
    QString m_message;
};

// One posted change of a client dataset, as apply sends it.
struct RecordChange {
    enum Kind { Insert, Update };
    Kind kind = Insert;
    QVariantMap original; // the row as read (updates only)
    QVariantMap values;   // the assigned fields
};

struct ApplyResult {
    int errorCount = 0;
    QStringList messages;
    QVector<int> written; // indexes of the changes the server kept
};

class LinkClient {
public:
    LinkClient();
    LinkClient(const QString &host, const QString &port);
    ~LinkClient();
    LinkClient(const LinkClient &) = delete;
    LinkClient &operator=(const LinkClient &) = delete;

    // HostName and port of the connection; a change takes effect at the next connect.
    void setServer(const QString &host, const QString &port);
    QString host() const { return m_host; }
    QString port() const { return m_port; }

    // Opens the connection and introduces this client to the server class; raises on failure.
    void open();
    // Closes, then opens again: answers whether the server took the connection.
    bool reconnect(QString *error = nullptr);
    void close();
    bool isConnected() const;

    ResultSet query(const QString &provider, const QString &sql, const Params &params = {});
    // The same, with the rows kept in one compact block (a value becomes a QVariant when read).
    void query(const QString &provider, const QString &sql, const Params &params, QStringList &columns,
               link::RowBlock &rows);
    qint64 exec(const QString &provider, const QString &sql, const Params &params = {});
    ApplyResult apply(const QString &provider, const QString &sql, const Params &params,
                      const QVector<RecordChange> &changes, int maxErrors);
    QString call(const QString &method, const QString &arg);

    // The server class name sent in the hello; the server compares it without regard to case.
    void setServerClass(const QString &name) { m_serverClass = name; }

private:
    // Whether a request may change the database: when its answer never comes, the user is told
    // that its outcome is not known, never that it failed.
    enum class Kind { Read, Write };
    // Sends one frame and answers the payload of the reply; request() first opens the
    // connection when it is not open.
    QByteArray exchange(const QByteArray &frame, Kind kind = Kind::Read);
    void send(const QByteArray &frame);
    QByteArray receive(Kind kind = Kind::Read); // the payload of the next frame
    QByteArray request(const QByteArray &frame, Kind kind);
    bool needsOpening() const;
    QCborMap decodeAnswer(const QByteArray &payload);
    static LinkError refusal(const QString &error);
    [[noreturn]] void fail(const QString &message);

    QString m_host;
    QString m_port;
    QString m_serverClass;
    LinkSocket m_socket;
    QDeadlineTimer m_lastAnswer; // expires a moment after the last answer came
    // How long an answer is waited for: as long as the server says it may take (its time limits
    // and a write's wait for its turn), so that a stopped statement is told in its own words.
    int m_answerWaitMs;
};

} // namespace qv
