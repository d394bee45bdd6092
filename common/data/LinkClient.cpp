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

// A connection that answered within this time is not asked whether the server has left it.
constexpr int FreshAnswerMs = 100;

// A statement request written straight into its frame: op, provider, sql and params, then
// the extra entries that addMore writes.
template <typename More>
QByteArray statementFrame(const QString &operation, const QString &provider, const QString &sql, const Params &params,
                          qsizetype extraEntries, More &&addMore)
{
    FrameWriter frame(256 + sql.size() * 3);
    frame.startMap(4 + extraEntries);
    frame.text(key::Op);
    frame.text(operation);
    frame.text(key::Provider);
    frame.text(provider);
    frame.text(key::Sql);
    frame.text(sql);
    frame.text(key::Params);
    frame.params(params);
    addMore(frame);
    return frame.takeFrame();
}

QByteArray statementFrame(const QString &operation, const QString &provider, const QString &sql, const Params &params)
{
    return statementFrame(operation, provider, sql, params, 0, [](FrameWriter &) {});
}
} // namespace

LinkClient::LinkClient()
    : m_serverClass(QString::fromUtf8(settings::ServerClass)), m_answerWaitMs(settings::LinkRequestTimeoutMs)
{
}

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

    m_answerWaitMs = settings::LinkRequestTimeoutMs; // until this server says otherwise
    QCborMap hello;
    hello.insert(key::Op, op::Hello);
    hello.insert(key::Class, m_serverClass);
    hello.insert(key::Key, QString::fromUtf8(settings::LinkKey));
    try {
        const QCborMap accepted = decodeAnswer(exchange(encodeFrame(hello)));
        // Within reason: a day at most, never less than the build setting.
        const qint64 seconds = accepted.value(key::AnswerSeconds).toInteger();
        m_answerWaitMs = int(qBound(qint64(settings::LinkRequestTimeoutMs / 1000), seconds, qint64(24 * 3600)) * 1000);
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

void LinkClient::send(const QByteArray &frame)
{
    if (frame.size() - HeaderSize > settings::LinkMaxFrame)
        throw LinkError(QStringLiteral("The request is too large for the data-service link"));
    if (!m_socket.sendAll(frame, QDeadlineTimer(settings::LinkRequestTimeoutMs)))
        fail(QStringLiteral("The data server connection was lost: %1").arg(m_socket.lastError()));
}

QByteArray LinkClient::receive(Kind kind)
{
    const QDeadlineTimer deadline(m_answerWaitMs);
    auto read = [&](char *to, qint64 size, bool awaited = false) {
        if (m_socket.readExactly(to, size, deadline, awaited))
            return;
        const bool late = m_socket.lastFailure() == LinkSocket::OutOfTime;
        if (kind == Kind::Write)
            fail(late ? QStringLiteral("The data server did not answer in time; whether the change was made is not known")
                      : QStringLiteral("The data server closed the connection before it answered; whether the change was made is not known"));
        fail(late ? QStringLiteral("The data server did not answer in time") : QStringLiteral("The data server closed the connection"));
    };
    char header[HeaderSize];
    read(header, HeaderSize, true);
    const quint32 length = frameLength(header);
    if (qint64(length) > settings::LinkMaxFrame)
        fail(QStringLiteral("The data server's answer is too large"));
    QByteArray payload(qsizetype(length), Qt::Uninitialized);
    read(payload.data(), length);
    m_lastAnswer.setRemainingTime(FreshAnswerMs);
    return payload;
}

QByteArray LinkClient::exchange(const QByteArray &frame, Kind kind)
{
    send(frame);
    return receive(kind);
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

bool LinkClient::needsOpening() const
{
    // One the server has closed since (its idle limit, a restart) opens again; a connection
    // answered a moment ago is taken as it is.
    return !isConnected() || (m_lastAnswer.hasExpired() && m_socket.peerHasLeft());
}

QByteArray LinkClient::request(const QByteArray &frame, Kind kind)
{
    // The connection opens on the first request and stays open.
    if (needsOpening())
        open();
    return exchange(frame, kind);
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
    if (needsOpening())
        open();
    send(statementFrame(op::Query, provider, sql, params));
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
    const QCborValue affected =
        decodeAnswer(request(statementFrame(op::Exec, provider, sql, params), Kind::Write)).value(key::Affected);
    if (!affected.isInteger())
        fail(unreadableAnswer());
    return affected.toInteger();
}

ApplyResult LinkClient::apply(const QString &provider, const QString &sql, const Params &params,
                              const QVector<RecordChange> &changes, int maxErrors)
{
    const QByteArray frame = statementFrame(op::Apply, provider, sql, params, 2, [&](FrameWriter &more) {
        more.text(key::Changes);
        more.startArray(changes.size());
        for (const RecordChange &change : changes) {
            const bool update = change.kind == RecordChange::Update;
            more.startMap(update ? 3 : 2);
            more.text(key::Kind);
            more.text(update ? KindUpdate : KindInsert);
            more.text(key::Values);
            more.params(change.values);
            if (update) {
                more.text(key::Original);
                more.params(change.original);
            }
        }
        more.text(key::MaxErrors);
        more.integer(maxErrors);
    });
    const QCborMap answer = decodeAnswer(request(frame, Kind::Write));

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
    return decodeAnswer(request(encodeFrame(message), Kind::Read)).value(key::Result).toString();
}

} // namespace qv
