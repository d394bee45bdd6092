#pragma once

// The affair reminder's poll, behind the main window's Timer1: once per tick it asks the data
// server for the affairs whose reminder (T_JSSJ date, T_TXSJ time, C_SFTX "True") fell due
// since the last poll, and queues each of them once.
//
//   AffairReminder reminder(tdata->SQLConnection1());
//   connect(timer, &QTimer::timeout, &reminder, &AffairReminder::poll);
//   connect(&reminder, &AffairReminder::due, popup, ...);   // then reminder.takeNext()
//
// The window asked for is (last poll, now], so no second is missed and none counted twice;
// after a clock jump (the wall clock moved further than the time really lived, as a monotonic
// timer tells) it is capped at a minute; after the server was gone it reaches back to the last
// poll that was answered, and it is split at midnight. An affair reminds
// once per (ID, date, time): editing its reminder time makes it remind again. The handling
// state is not looked at. While the server cannot be reached the poll backs off (5 s, doubling
// up to 5 min) and says so through statusChanged; it never shows a box.

#include "common/rules/AffairRecord.h"

#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QString>

#include <QElapsedTimer>

#include <deque>
#include <functional>

namespace qv {

class LinkClient;

class AffairReminder : public QObject {
    Q_OBJECT
public:
    static constexpr int MaxWindowSecs = 60;
    static constexpr int FirstBackOffSecs = 5;
    static constexpr int MaxBackOffSecs = 300;
    static constexpr int ClockSlackSecs = 2; // whole seconds on both clocks

    explicit AffairReminder(LinkClient &link, QObject *parent = nullptr);

    // On: affairs due from this second on remind; those due before do not. Off: no polls.
    void setEnabled(bool on);
    bool isEnabled() const { return m_enabled; }

    // One poll (a timer tick). Ignored while a poll runs, while off and while backing off.
    void poll();

    bool hasPending() const { return !m_queue.empty(); }
    int pendingCount() const { return int(m_queue.size()); }
    AffairRecord takeNext();

    // Backing off: the seconds waited before the next attempt (0 when the server answers).
    int backOffSecs() const { return m_backOff; }
    QDateTime nextAttempt() const { return m_retryAt; }
    int failedAttempts() const { return m_failures; }

    static QString unreachableText(int seconds);

    // Tests: the monotonic milliseconds the reminder reads; empty restores its own timer.
    void setElapsedSource(std::function<qint64()> msecs) { m_elapsedSource = std::move(msecs); }

signals:
    // New affairs were queued by this poll.
    void due();
    // The text for the status bar; empty when the server answers again.
    void statusChanged(const QString &text);

private:
    void ask(const QDate &day, const QString &afterTime, const QString &untilTime, bool fromStartOfDay);
    qint64 elapsedMsecs() const { return m_elapsedSource ? m_elapsedSource() : m_timer.elapsed(); }

    LinkClient &m_link;
    bool m_enabled = false;
    bool m_polling = false;
    QDateTime m_last; // the last second covered
    qint64 m_lastElapsed = 0; // the monotonic time of m_last
    QElapsedTimer m_timer;
    std::function<qint64()> m_elapsedSource;
    QSet<QString> m_reminded;
    std::deque<AffairRecord> m_queue;
    int m_backOff = 0;
    int m_failures = 0;
    QDateTime m_retryAt;
    int m_added = 0;
};

} // namespace qv
