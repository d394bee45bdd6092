#include "client/shell/AffairReminder.h"

#include "common/data/ClientDataSet.h"
#include "common/data/DateTimeText.h"
#include "common/data/LinkClient.h"

namespace qv {

namespace {

QDateTime toSecond(const QDateTime &moment)
{
    QDateTime s = moment;
    s.setTime(QTime(moment.time().hour(), moment.time().minute(), moment.time().second()));
    return s;
}

} // namespace

AffairReminder::AffairReminder(LinkClient &link, QObject *parent) : QObject(parent), m_link(link)
{
    m_timer.start();
}

void AffairReminder::setEnabled(bool on)
{
    if (on == m_enabled)
        return;
    m_enabled = on;
    // The second the option comes on is the first one covered.
    m_last = on ? toSecond(Clock::now()).addSecs(-1) : QDateTime();
    m_lastElapsed = elapsedMsecs() - 1000;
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
    ds.open(Affair::listSelect(condition, QStringLiteral("T_TXSJ, ID")),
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
    // A window longer than a minute is only trusted when that much time was really lived (a
    // server outage); a clock set forward covers the time lived, a minute at least.
    const qint64 wall = from.secsTo(now);
    const qint64 lived = (elapsedMsecs() - m_lastElapsed + 999) / 1000;
    if (wall > MaxWindowSecs && wall > lived + ClockSlackSecs)
        from = now.addSecs(-qMax<qint64>(MaxWindowSecs, lived));
    const qint64 elapsedNow = elapsedMsecs();

    m_polling = true;
    m_added = 0;
    try {
        // Split at midnight: the rest of the first day, whole days between, the last day up to now.
        for (QDate day = from.date(); day <= now.date(); day = day.addDays(1)) {
            const bool firstDay = day == from.date();
            ask(day, firstDay ? DateTimeText::time(from.time()) : QStringLiteral("00:00:00"),
                day == now.date() ? DateTimeText::time(now.time()) : QStringLiteral("23:59:59"), !firstDay);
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
    m_lastElapsed = elapsedNow;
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
