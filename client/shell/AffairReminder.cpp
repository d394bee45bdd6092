#include "client/shell/AffairReminder.h"

#include "common/ClientDataSet.h"
#include "common/DateTimeText.h"
#include "common/LinkClient.h"

namespace qv {

namespace {

QDateTime toSecond(const QDateTime &moment)
{
    QDateTime s = moment;
    s.setTime(QTime(moment.time().hour(), moment.time().minute(), moment.time().second()));
    return s;
}

} // namespace

AffairReminder::AffairReminder(LinkClient &link, QObject *parent) : QObject(parent), m_link(link) {}

void AffairReminder::setEnabled(bool on)
{
    if (on == m_enabled)
        return;
    m_enabled = on;
    // The second the option comes on is the first one covered.
    m_last = on ? toSecond(Clock::now()).addSecs(-1) : QDateTime();
    m_backOff = 0;
    m_failures = 0;
    m_retryAt = QDateTime();
}

QString AffairReminder::unreachableText(int seconds)
{
    return QStringLiteral("公司事务提醒：无法连接数据服务器，%1 秒后重试").arg(seconds);
}

AffairRecord AffairReminder::takeNext()
{
    if (m_queue.empty())
        return {};
    AffairRecord next = m_queue.front();
    m_queue.pop_front();
    return next;
}

void AffairReminder::ask(const QDate &day, const QString &afterTime, const QString &untilTime, bool fromStartOfDay)
{
    ClientDataSet ds(m_link);
    const QString condition = fromStartOfDay
        ? QStringLiteral("T_JSSJ = ? AND C_SFTX = 'True' AND T_TXSJ >= ? AND T_TXSJ <= ?")
        : QStringLiteral("T_JSSJ = ? AND C_SFTX = 'True' AND T_TXSJ > ? AND T_TXSJ <= ?");
    ds.open(QStringLiteral("SELECT ") + Affair::selectList() + QStringLiteral(" FROM ") + Affair::Table +
                QStringLiteral(" WHERE ") + condition + QStringLiteral(" ORDER BY T_TXSJ, ID"),
            QVariantList{DateTimeText::date(day), afterTime, untilTime});
    for (ds.first(); !ds.eof(); ds.next()) {
        const AffairRecord affair = AffairRecord::fromDataSet(ds);
        const QString key = affair.ID + QLatin1Char('|') + affair.T_JSSJ + QLatin1Char('|') + affair.T_TXSJ;
        if (m_reminded.contains(key))
            continue;
        m_reminded.insert(key);
        m_queue.push_back(affair);
        ++m_added;
    }
}

void AffairReminder::poll()
{
    if (!m_enabled || m_polling)
        return;
    const QDateTime now = toSecond(Clock::now());
    if (m_retryAt.isValid() && now < m_retryAt && now >= m_retryAt.addSecs(-m_backOff))
        return;

    QDateTime from = m_last;
    if (!from.isValid() || now < from)
        from = now.addSecs(-1); // the clock went back: this second only; what was shown stays shown
    if (now == from)
        return;
    if (from.secsTo(now) > MaxWindowSecs)
        from = now.addSecs(-MaxWindowSecs);

    m_polling = true;
    m_added = 0;
    try {
        if (from.date() == now.date()) {
            ask(now.date(), DateTimeText::time(from.time()), DateTimeText::time(now.time()), false);
        } else {
            // Split at midnight: the rest of the earlier day, then the new day up to now.
            ask(from.date(), DateTimeText::time(from.time()), QStringLiteral("23:59:59"), false);
            ask(now.date(), QStringLiteral("00:00:00"), DateTimeText::time(now.time()), true);
        }
    } catch (const LinkError &) {
        m_polling = false;
        ++m_failures;
        m_backOff = m_backOff == 0 ? FirstBackOffSecs : qMin(m_backOff * 2, MaxBackOffSecs);
        m_retryAt = now.addSecs(m_backOff);
        emit statusChanged(unreachableText(m_backOff));
        return;
    }
    m_polling = false;
    m_last = now;
    if (m_backOff != 0 || m_failures != 0) {
        m_backOff = 0;
        m_failures = 0;
        m_retryAt = QDateTime();
        emit statusChanged(QString());
    }
    // Keys of days long gone are no longer asked for.
    if (m_reminded.size() > 4096) {
        const QString keep = DateTimeText::date(now.date().addDays(-1));
        for (auto it = m_reminded.begin(); it != m_reminded.end();) {
            if (it->section(QLatin1Char('|'), 1, 1) < keep)
                it = m_reminded.erase(it);
            else
                ++it;
        }
    }
    if (m_added > 0)
        emit due();
}

} // namespace qv
