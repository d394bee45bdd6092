#pragma once

// The bulk-SMS window's account poll: reads the SMS account row, unscrambles the gateway
// password and asks the gateway for the balance until one arrives.
//
//   auto *poll = new SmsBalancePoll(link, this);
//   connect(poll, &SmsBalancePoll::linesChanged, this, &Window::showAccountLines);
//   connect(poll, &SmsBalancePoll::companyRead, this, &Window::takeCompany);
//   poll->start();                 // the first request follows one interval later
//   ...  "更新":  poll->refresh();
//
// The request is asynchronous and never blocks the window: one request at a time, each with an
// overall deadline (a gateway that drips bytes is cut off too), and while the gateway fails the
// wait between requests doubles up to a minute. The account row is read when polling starts,
// on "更新" and while it is missing, not every second. Nothing is ever shown in a message box,
// and the password appears in no text the poll shows or writes: Qt's error strings carry the
// whole URL, so they are never used.

#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

class QNetworkAccessManager;
class QTimer;

namespace qv {

class LinkClient;

class SmsBalancePoll : public QObject {
    Q_OBJECT

public:
    static constexpr int IntervalMs = 1000;       // first wait, and the wait after "更新"
    static constexpr int DeadlineMs = 10000;      // one request, from sending to the last byte
    static constexpr int LongestWaitMs = 60000;   // back-off ceiling while the gateway fails
    static constexpr qsizetype BodyCap = 4096;    // a balance is a few characters
    static constexpr int GatewayPort = 8009;
    static inline const QString GatewayPath = QStringLiteral("/webservice/public/remoney.asp");

    explicit SmsBalancePoll(LinkClient &link, QObject *parent = nullptr);
    ~SmsBalancePoll() override;

    // "http://<host>:8009": the build's gateway host, or QV_SMS_GATEWAY ("host", "host:port"
    // or "http://host:port").
    static QUrl gatewayBase();
    // The balance URL; account and password trimmed and percent-encoded, so no character of
    // theirs can add or change a query key.
    static QUrl balanceUrl(const QUrl &base, const QString &account, const QString &password);

    // What line 4 becomes for a reply (trimmed, and empty for a failed transfer or a status
    // other than 200). A balance only when the reply is a decimal number.
    struct Verdict {
        QString line;
        bool balance = false;
    };
    static Verdict judge(const QString &reply);

    void start();
    // "更新": reads the account row again; when the poll had stopped it starts again, the next
    // request one interval later. While polling, the running schedule stays as it is.
    void refresh();

    bool isPolling() const { return m_polling; }
    bool requestInFlight() const { return m_reply != nullptr; }
    int requestsSent() const { return m_sent; }
    // The wait before the next request (ms), or -1 when none is due.
    int nextWaitMs() const;
    QStringList lines() const { return m_lines; }

    // Replaces the gateway base (tests); empty restores gatewayBase().
    void setGatewayBase(const QUrl &base) { m_base = base; }
    // A shorter deadline for tests of gateways that hold the answer back.
    void setDeadlineMs(int ms) { m_deadlineMs = ms; }

signals:
    void linesChanged(const QStringList &lines);
    // GSXX and GSDH, on every read of the account row.
    void companyRead(const QString &name, const QString &phone);
    // After each request has ended (answered, failed or cut off).
    void requestEnded();

private:
    void readAccount();
    void tick();
    void send();
    void finish();
    void failedOnce();
    void setLines(const QStringList &lines);
    void setLine4(const QString &line);

    LinkClient &m_link;
    QNetworkAccessManager *m_manager;
    QTimer *m_timer;
    QTimer *m_deadline;
    QPointer<QNetworkReply> m_reply;
    QByteArray m_body;
    bool m_tooLong = false;

    QUrl m_base;
    bool m_polling = false;
    bool m_haveAccount = false;
    QString m_account;
    QString m_password;
    int m_wait = IntervalMs;
    int m_deadlineMs = DeadlineMs;
    int m_sent = 0;
    QStringList m_lines;
};

} // namespace qv
