#pragma once

// Texts of dates and times, always in the C locale and never the machine's: zero-padded and
// year-first, so that texts compare in date order. "Now" comes from one Clock that tests replace.

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

#include <functional>

namespace qv {

class Clock {
public:
    static QDateTime now();
    static QDate today() { return now().date(); }
    // Tests: a fixed moment, or a function; reset() returns to the system clock.
    static void setFixed(const QDateTime &moment);
    static void setSource(std::function<QDateTime()> source);
    static void reset();
};

namespace DateTimeText {

QString date(const QDate &d);            // yyyy-MM-dd
QString time(const QTime &t);            // HH:mm:ss
QString dateTime(const QDateTime &dt);   // yyyy-MM-dd HH:mm:ss
QString stamp(const QDateTime &dt);      // yyyyMMddHHmmss (record numbers, call codes)
QString callTime(const QDateTime &dt);   // yyyy年MM月dd日 HH点mm分
QString backupStamp(const QDateTime &dt); // yyyy年MM月dd日HH时mm分

// The same texts of Clock::now().
QString today();
QString nowTime();
QString nowDateTime();
QString nowStamp();

// Parsing; an invalid text gives an invalid value.
QDate parseDate(const QString &text);
QTime parseTime(const QString &text);
QDateTime parseDateTime(const QString &text);

} // namespace DateTimeText

} // namespace qv
