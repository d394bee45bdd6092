#pragma once

// A scripted HTTP gateway for tests, on 127.0.0.1 port 0. Each connection takes the next
// answer of the script (the last one repeats) and every request line is recorded, so a test
// can check what the client asked and how often.
//
//   qv::test::StandInGateway gateway;
//   gateway.script({StandInGateway::Answer::body("12.5")});
//   qputenv("QV_SMS_GATEWAY", gateway.address().toUtf8());
//   ...
//   QCOMPARE(gateway.requestLines().size(), 1);

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVector>

class QTcpServer;
class QTcpSocket;

namespace qv::test {

class StandInGateway : public QObject {
    Q_OBJECT

public:
    struct Answer {
        enum class Kind { Full, Silent, CloseMidAnswer };
        Kind kind = Kind::Full;
        int status = 200;
        QByteArray payload;
        int delayMs = 0;      // wait before the first byte
        int dripEveryMs = 0;  // > 0: one byte at a time, this far apart
        bool announceLength = true;

        static Answer body(const QByteArray &text, int status = 200)
        {
            Answer a;
            a.payload = text;
            a.status = status;
            return a;
        }
        static Answer slow(const QByteArray &text, int delayMs)
        {
            Answer a = body(text);
            a.delayMs = delayMs;
            return a;
        }
        static Answer drip(const QByteArray &text, int everyMs)
        {
            Answer a = body(text);
            a.dripEveryMs = everyMs;
            return a;
        }
        static Answer silent()
        {
            Answer a;
            a.kind = Kind::Silent;
            return a;
        }
        // Sends the head announcing the whole body and half of it, then closes.
        static Answer closeMidAnswer(const QByteArray &text)
        {
            Answer a = body(text);
            a.kind = Kind::CloseMidAnswer;
            return a;
        }
    };

    explicit StandInGateway(QObject *parent = nullptr);
    ~StandInGateway() override;

    quint16 port() const;
    // "127.0.0.1:<port>", as QV_SMS_GATEWAY takes it.
    QString address() const;

    void script(const QVector<Answer> &answers);
    // Request lines ("GET /path?query HTTP/1.1") in arrival order.
    QStringList requestLines() const { return m_lines; }
    int openConnections() const;
    // Most connections open at the same time since the gateway started.
    int mostAtOnce() const { return m_mostAtOnce; }
    // Stops listening: later connections are refused.
    void close();

signals:
    void requestSeen(const QString &line);

private:
    void accept();
    void serve(QTcpSocket *socket, const Answer &answer);

    QTcpServer *m_server;
    QVector<Answer> m_script;
    int m_next = 0;
    QStringList m_lines;
    QVector<QPointer<QTcpSocket>> m_sockets;
    int m_mostAtOnce = 0;
};

} // namespace qv::test
