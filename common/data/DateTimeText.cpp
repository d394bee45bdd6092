/*
 * Formats and parses dates and times with fixed patterns in the C locale, so no text depends on
 * the machine's locale. "Now" comes from one replaceable function, which Clock::now calls when it
 * is set and otherwise falls back to the system clock. The now* texts all go through Clock, so a
 * moment given to setFixed shows in each of them until reset.
 */
#include "common/data/DateTimeText.h"

#include <QLocale>

namespace qv {

namespace {
std::function<QDateTime()> &source()
{
    // Empty until setFixed or setSource fills it; reset empties it again.
    static std::function<QDateTime()> s;
    return s;
}

QString format(const QDateTime &dt, const QString &pattern) { return QLocale::c().toString(dt, pattern); }
} // namespace

// An empty function passed to setSource also falls back to the system clock.
QDateTime Clock::now() { return source() ? source()() : QDateTime::currentDateTime(); }

void Clock::setFixed(const QDateTime &moment)
{
    // The moment is captured by value, so every later call answers that same instant.
    source() = [moment] { return moment; };
}

void Clock::setSource(std::function<QDateTime()> s) { source() = std::move(s); }

void Clock::reset() { source() = nullptr; }

namespace DateTimeText {

QString date(const QDate &d) { return QLocale::c().toString(d, QStringLiteral("yyyy-MM-dd")); }
QString time(const QTime &t) { return QLocale::c().toString(t, QStringLiteral("HH:mm:ss")); }
QString dateTime(const QDateTime &dt) { return format(dt, QStringLiteral("yyyy-MM-dd HH:mm:ss")); }
QString stamp(const QDateTime &dt) { return format(dt, QStringLiteral("yyyyMMddHHmmss")); }
QString callTime(const QDateTime &dt) { return format(dt, QStringLiteral("yyyy年MM月dd日 HH点mm分")); }
QString backupStamp(const QDateTime &dt) { return format(dt, QStringLiteral("yyyy年MM月dd日HH时mm分")); }

QString today() { return date(Clock::today()); }
QString nowTime() { return time(Clock::now().time()); }
QString nowDateTime() { return dateTime(Clock::now()); }
QString nowStamp() { return stamp(Clock::now()); }

// Surrounding whitespace is trimmed first, so " 2024-01-05 " still parses.
QDate parseDate(const QString &text) { return QLocale::c().toDate(text.trimmed(), QStringLiteral("yyyy-MM-dd")); }
QTime parseTime(const QString &text) { return QLocale::c().toTime(text.trimmed(), QStringLiteral("HH:mm:ss")); }
QDateTime parseDateTime(const QString &text)
{
    return QLocale::c().toDateTime(text.trimmed(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace DateTimeText

} // namespace qv
