#include "client/comms/SmsBalancePoll.h"

#include "common/data/ClientDataSet.h"
#include "common/data/LinkClient.h"
#include "common/data/Scrambler.h"

#include "qvsettings.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>

namespace qv {

namespace {

const QString Querying = QStringLiteral("正在查询中。。。。");
const QString NoAccount = QStringLiteral("账户不存在或其它错误！");
const QString NetworkFailed = QStringLiteral("账户信息：网络连接失败或其它错误");
const QString OtherError = QStringLiteral("账户信息：其它错误！");
const QString BadPassword = QStringLiteral("账户信息：短信账户密码读取错误！请与超级管理员联系");

} // namespace

SmsBalancePoll::SmsBalancePoll(LinkClient &link, QObject *parent)
    : QObject(parent), m_link(link), m_manager(new QNetworkAccessManager(this)), m_timer(new QTimer(this)),
      m_deadline(new QTimer(this))
{
    m_timer->setSingleShot(true);
    m_deadline->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &SmsBalancePoll::tick);
    connect(m_deadline, &QTimer::timeout, this, [this] {
        if (m_reply)
            m_reply->abort(); // finish() follows
    });
    m_lines = {QStringLiteral("登陆账号：") + Querying, QStringLiteral("公司名称：") + Querying,
               QStringLiteral("公司电话：") + Querying, QStringLiteral("账户金额：") + Querying};
}

SmsBalancePoll::~SmsBalancePoll()
{
    // A pending request ends quietly with the window.
    if (m_reply) {
        // Disconnecting first keeps the abort's finished signal from reaching finish while the
        // object is being destroyed.
        disconnect(m_reply, nullptr, this, nullptr);
        m_reply->abort();
        delete m_reply;
    }
}

QUrl SmsBalancePoll::gatewayBase()
{
    QString address = qEnvironmentVariable("QV_SMS_GATEWAY").trimmed();
    if (address.isEmpty())
        address = QString::fromUtf8(settings::SmsGatewayHost);
    if (!address.contains(QLatin1String("://")))
        address.prepend(QLatin1String("http://"));
    QUrl base(address, QUrl::StrictMode);
    if (base.port() < 0)
        base.setPort(GatewayPort);
    // Only scheme, host and port survive, so balanceUrl can set its own path and query.
    base.setPath(QString());
    base.setQuery(QString());
    base.setFragment(QString());
    return base;
}

QUrl SmsBalancePoll::balanceUrl(const QUrl &base, const QString &account, const QString &password)
{
    QUrl url = base;
    url.setPath(GatewayPath);
    const QByteArray query = "uid=" + QUrl::toPercentEncoding(account.trimmed()) + "&pwd="
                             + QUrl::toPercentEncoding(password.trimmed());
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    return url;
}

SmsBalancePoll::Verdict SmsBalancePoll::judge(const QString &reply)
{
    // "12" and "12.50" match; "12.", ".5" and "-1" do not.
    static const QRegularExpression decimal(QStringLiteral("^[0-9]+(\\.[0-9]+)?$"));
    const QString text = reply.trimmed();
    if (text == QLatin1String("-01"))
        return {QStringLiteral("账户信息：当前账号余额不足！请充值")};
    if (text == QLatin1String("-02"))
        return {QStringLiteral("账户信息：当前用户账户错误！请输入正确的账户")};
    if (text == QLatin1String("-03"))
        return {QStringLiteral("账户信息：当前密码错误！请输入正确的密码")};
    if (text == QLatin1String("-04"))
        return {QStringLiteral("账户信息：参数不够或参数内容的类型错误")};
    if (text == QLatin1String("-12"))
        return {OtherError};
    if (text.isEmpty())
        return {NetworkFailed};
    if (decimal.match(text).hasMatch())
        return {QStringLiteral("账户金额：") + text + QStringLiteral("元"), true};
    // An error page sent with status 200, or anything else: no balance.
    return {OtherError};
}

void SmsBalancePoll::start()
{
    m_polling = true;
    m_wait = IntervalMs;
    readAccount();
    // readAccount can turn polling off (password unreadable), and then no first request is
    // scheduled.
    if (m_polling)
        m_timer->start(IntervalMs);
}

void SmsBalancePoll::refresh()
{
    if (m_polling) {
        readAccount();
        // The reread found the password unreadable, so the pending request is cancelled.
        if (!m_polling)
            m_timer->stop();
        return;
    }
    start();
}

int SmsBalancePoll::nextWaitMs() const
{
    return m_timer->isActive() ? m_timer->interval() : -1;
}

void SmsBalancePoll::readAccount()
{
    // Cleared first so every early return leaves tick rereading the row before the next request.
    m_haveAccount = false;
    QString account, scrambled, name, phone;
    try {
        ClientDataSet GOSQL(m_link, QStringLiteral("GOSQL"));
        GOSQL.open(QStringLiteral("select * from  DXPT_DuanXinZhangHuXiangXiXinXi_SJB"));
        if (GOSQL.recordCount() == 0) {
            setLines({QStringLiteral("短信账户：") + NoAccount, QStringLiteral("公司名称：") + NoAccount,
                      QStringLiteral("公司电话：") + NoAccount, QStringLiteral("账户信息：") + NoAccount});
            return;
        }
        GOSQL.first();
        account = GOSQL.fieldByName(QStringLiteral("C_DLZH")).asString();
        scrambled = GOSQL.fieldByName(QStringLiteral("C_DLMM")).asString();
        name = GOSQL.fieldByName(QStringLiteral("C_DWMC")).asString();
        phone = GOSQL.fieldByName(QStringLiteral("I_DH")).asString();
    } catch (const LinkError &) {
        // The server is away: said in the lines like a missing row, tried again later.
        setLines({QStringLiteral("短信账户：") + NoAccount, QStringLiteral("公司名称：") + NoAccount,
                  QStringLiteral("公司电话：") + NoAccount, QStringLiteral("账户信息：") + NoAccount});
        return;
    }
    emit companyRead(name, phone);
    QStringList lines{QStringLiteral("短信账户：") + account, QStringLiteral("公司名称：") + name,
                      QStringLiteral("公司电话：") + phone, m_lines.value(3)};
    // No value means the stored text could not be unscrambled; polling stops so the message is not
    // repeated.
    const std::optional<QString> password = Scrambler::smsKeyTable().Dec(scrambled);
    if (!password) {
        // Said once; asking again every second would only repeat it.
        lines[3] = BadPassword;
        setLines(lines);
        m_polling = false;
        return;
    }
    setLines(lines);
    m_account = account;
    m_password = *password;
    m_haveAccount = true;
}

void SmsBalancePoll::tick()
{
    // A request still in flight means this tick is skipped; finish schedules the next one.
    if (!m_polling || m_reply)
        return;
    if (!m_haveAccount) {
        readAccount();
        if (!m_polling)
            return;
        // A still missing row counts as a failure, so rereads back off like failed requests.
        if (!m_haveAccount) {
            failedOnce();
            return;
        }
    }
    send();
}

void SmsBalancePoll::send()
{
    QNetworkRequest request(balanceUrl(m_base.isEmpty() ? gatewayBase() : m_base, m_account, m_password));
    // Redirects are not followed, so a 3xx status is judged as a failure instead of being fetched
    // elsewhere.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // The transfer timeout only catches a stalled transfer; the deadline timer below caps the
    // whole request, cutting off a gateway that keeps sending a byte at a time.
    request.setTransferTimeout(m_deadlineMs);
    m_body.clear();
    m_tooLong = false;
    m_reply = m_manager->get(request);
    ++m_sent;
    connect(m_reply, &QNetworkReply::readyRead, this, [this] {
        if (!m_reply || m_tooLong)
            return;
        m_body += m_reply->readAll();
        // A body past the cap is dropped and aborted; m_tooLong keeps finish from reading the
        // rest.
        if (m_body.size() > BodyCap) {
            m_tooLong = true;
            m_body.clear();
            m_reply->abort();
        }
    });
    connect(m_reply, &QNetworkReply::finished, this, &SmsBalancePoll::finish);
    m_deadline->start(m_deadlineMs);
}

void SmsBalancePoll::finish()
{
    m_deadline->stop();
    // A second finished signal, after m_reply was cleared, returns here without effect.
    QNetworkReply *reply = m_reply;
    if (!reply)
        return;
    m_reply = nullptr;
    QString text;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() == QNetworkReply::NoError && status == 200 && !m_tooLong) {
        m_body += reply->readAll();
        // The remaining bytes can still push the body over the cap, which leaves the text empty.
        if (m_body.size() <= BodyCap)
            text = QString::fromUtf8(m_body);
    }
    reply->deleteLater();
    m_body.clear();

    const Verdict verdict = judge(text);
    setLine4(verdict.line);
    if (verdict.balance) {
        m_polling = false;
        m_wait = IntervalMs;
    } else if (m_polling) {
        failedOnce();
    }
    emit requestEnded();
}

void SmsBalancePoll::failedOnce()
{
    // The current wait is used, then doubled: 1000, 2000, 4000 … 32000, then 64000 is capped to
    // 60000, which repeats from then on.
    m_timer->start(m_wait);
    m_wait = qMin(m_wait * 2, LongestWaitMs);
}

void SmsBalancePoll::setLines(const QStringList &lines)
{
    if (lines == m_lines)
        return;
    m_lines = lines;
    emit linesChanged(m_lines);
}

void SmsBalancePoll::setLine4(const QString &line)
{
    // m_lines always holds four entries: the constructor sets four and every setLines call passes
    // four.
    QStringList lines = m_lines;
    lines[3] = line;
    setLines(lines);
}

} // namespace qv
