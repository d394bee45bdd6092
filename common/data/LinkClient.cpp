#include "common/data/LinkClient.h"

#include "common/data/LinkProtocol.h"
#include "qvsettings.h"

#include <QCborArray>
#include <QDeadlineTimer>

namespace qv {

using namespace link;

namespace {
// All frames of one answer together, as the server limits them: beyond it the client stops
// reading and disconnects.
constexpr qint64 MaxWholeAnswer = qint64(8) * settings::LinkMaxFrame;

QString unreadableAnswer() { return QStringLiteral("The data server's answer could not be read"); }

QCborMap statementMessage(const QString &operation, const QString &provider, const QString &sql, const Params &params)
{
    QCborMap message;
    message.insert(key::Op, operation);
    message.insert(key::Provider, provider);
    message.insert(key::Sql, sql);
    message.insert(key::Params, paramsToCbor(params));
    return message;
}
} // namespace

LinkClient::LinkClient() : m_serverClass(QString::fromUtf8(settings::ServerClass)) {}

LinkClient::LinkClient(const QString &host, const QString &port) : LinkClient()
{
    setServer(host, port);
}

LinkClient::~LinkClient() { close(); }

void LinkClient::setServer(const QString &host, const QString &port)
{
    m_host = host.trimmed();
    m_port = port.trimmed();
}

bool LinkClient::isConnected() const
{
    return m_socket.isOpen();
}

void LinkClient::close()
{
    m_socket.close();
}

void LinkClient::fail(const QString &message)
{
    close();
    throw LinkError(message);
}

void LinkClient::open()
{
    close();
    bool portOk = false;
    const uint port = m_port.toUInt(&portOk);
    if (m_host.isEmpty() || !portOk || port == 0 || port > 65535)
        throw LinkError(QStringLiteral("No data server is configured (host \"%1\", port \"%2\")").arg(m_host, m_port));

    QString error;
    if (!m_socket.connectTo(m_host, quint16(port), settings::LinkConnectTimeoutMs, &error))
        fail(QStringLiteral("Cannot connect to the data server %1:%2: %3").arg(m_host, m_port, error));

    QCborMap hello;
    hello.insert(key::Op, op::Hello);
    hello.insert(key::Class, m_serverClass);
    hello.insert(key::Key, QString::fromUtf8(settings::LinkKey));
    try {
        decodeAnswer(exchange(hello));
    } catch (const LinkError &) {
        close(); // a refused hello leaves no half-open session behind
        throw;
    }
}

bool LinkClient::reconnect(QString *error)
{
    try {
        open();
        return true;
    } catch (const LinkError &e) {
        if (error)
            *error = e.message();
        return false;
    }
}

void LinkClient::send(const QCborMap &message)
{
    const QByteArray frame = encodeFrame(message);
    if (frame.size() - HeaderSize > settings::LinkMaxFrame)
        throw LinkError(QStringLiteral("The request is too large for the data-service link"));
    if (!m_socket.sendAll(frame, QDeadlineTimer(settings::LinkRequestTimeoutMs)))
        fail(QStringLiteral("The data server connection was lost: %1").arg(m_socket.lastError()));
}

QByteArray LinkClient::receive()
{
    const QDeadlineTimer deadline(settings::LinkRequestTimeoutMs);
    auto read = [&](char *to, qint64 size) {
        if (m_socket.readExactly(to, size, deadline))
            return;
        if (m_socket.lastFailure() == LinkSocket::OutOfTime)
            fail(QStringLiteral("The data server did not answer in time"));
        fail(QStringLiteral("The data server closed the connection"));
    };
    char header[HeaderSize];
    read(header, HeaderSize);
    const quint32 length = frameLength(header);
    if (qint64(length) > settings::LinkMaxFrame)
        fail(QStringLiteral("The data server's answer is too large"));
    QByteArray payload(qsizetype(length), Qt::Uninitialized);
    read(payload.data(), length);
    return payload;
}

QByteArray LinkClient::exchange(const QCborMap &message)
{
    send(message);
    return receive();
}

QCborMap LinkClient::decodeAnswer(const QByteArray &payload)
{
    const std::optional<QCborMap> answer = readFrame(payload);
    if (!answer || !answer->value(key::Ok).isBool())
        fail(unreadableAnswer());
    const QCborMap &map = *answer;
    if (!map.value(key::Ok).toBool())
        throw refusal(map.value(key::Error).toString());
    return map;
}

LinkError LinkClient::refusal(const QString &error)
{
    return LinkError(error.isEmpty() ? QStringLiteral("The data server refused the request") : error);
}

QByteArray LinkClient::request(const QCborMap &message)
{
    // The connection opens on the first request and stays open; one the server has closed
    // since (its idle limit, a restart) opens again.
    if (!isConnected() || m_socket.peerHasLeft())
        open();
    return exchange(message);
}

ResultSet LinkClient::query(const QString &provider, const QString &sql, const Params &params)
{
    ResultSet result;
    RowBlock rows;
    query(provider, sql, params, result.columns, rows);
    result.rows.reserve(rows.rowCount());
    for (int r = 0; r < rows.rowCount(); ++r)
        result.rows.push_back(rows.row(r));
    return result;
}

void LinkClient::query(const QString &provider, const QString &sql, const Params &params, QStringList &columns,
                       RowBlock &rows)
{
    // The rows arrive in several frames while the server steps the statement; each frame is
    // decoded while the next ones are on their way.
    if (!isConnected() || m_socket.peerHasLeft())
        open();
    send(statementMessage(op::Query, provider, sql, params));
    QueryBlockAnswer answer;
    qint64 received = 0;
    do {
        const QByteArray payload = receive();
        received += payload.size();
        if (!readQueryBlock(payload, answer))
            fail(unreadableAnswer());
        if (!answer.ok)
            throw refusal(answer.error); // the last frame of this answer
        // An answer without its columns or rows is unreadable, never "no rows": a window
        // would take a link failure for a missing record.
        if (!answer.hasColumns || !answer.hasRows)
            fail(unreadableAnswer());
        if (received > MaxWholeAnswer && answer.more)
            fail(QStringLiteral("The data server's answer is too large"));
    } while (answer.more);
    columns = std::move(answer.columns);
    rows = std::move(answer.rows);
    rows.squeeze();
}

qint64 LinkClient::exec(const QString &provider, const QString &sql, const Params &params)
{
    const QCborValue affected = decodeAnswer(request(statementMessage(op::Exec, provider, sql, params))).value(key::Affected);
    if (!affected.isInteger())
        fail(unreadableAnswer());
    return affected.toInteger();
}

ApplyResult LinkClient::apply(const QString &provider, const QString &sql, const Params &params,
                              const QVector<RecordChange> &changes, int maxErrors)
{
    QCborArray list;
    for (const RecordChange &change : changes) {
        QCborMap c;
        c.insert(key::Kind, change.kind == RecordChange::Insert ? KindInsert : KindUpdate);
        c.insert(key::Values, paramsToCbor(change.values));
        if (change.kind == RecordChange::Update)
            c.insert(key::Original, paramsToCbor(change.original));
        list.append(c);
    }
    QCborMap message = statementMessage(op::Apply, provider, sql, params);
    message.insert(key::Changes, list);
    message.insert(key::MaxErrors, maxErrors);
    const QCborMap answer = decodeAnswer(request(message));

    // An answer without its count is never taken for "no errors".
    if (!answer.value(key::ErrorCount).isInteger())
        fail(unreadableAnswer());
    ApplyResult result;
    result.errorCount = int(answer.value(key::ErrorCount).toInteger());
    for (const QCborValue &m : answer.value(key::Messages).toArray())
        result.messages << m.toString();
    for (const QCborValue &w : answer.value(key::Written).toArray())
        result.written << int(w.toInteger());
    return result;
}

QString LinkClient::call(const QString &method, const QString &arg)
{
    QCborMap message;
    message.insert(key::Op, op::Call);
    message.insert(key::Method, method);
    message.insert(key::Arg, arg);
    return decodeAnswer(request(message)).value(key::Result).toString();
}

} // namespace qv
