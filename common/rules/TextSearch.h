#pragma once

// The searches that every list window offers, written once: a contains-search over several
// fields joined together, an exact search over several fields, and the day and date-range
// filters over a date text column, each as a condition with its bound values.
//
//   const auto where = qv::TextSearch::contains({"C_BianHaoID", "C_KeHuMingCheng"}, typed);
//   ds.open("SELECT ... FROM T WHERE " + where.sql, where.params);
//
// Column names always come from the program, never from the user. A contains-search finds a
// row with a NULL field (each field is wrapped in IFNULL) and takes a typed % or _ literally.
// Dates are bound as yyyy-MM-dd texts, the form in which every date column is stored, so text
// comparison agrees with date order.

#include <QDate>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <optional>

namespace qv {

// A WHERE condition (without the word WHERE) and the values bound to its placeholders.
struct SqlCondition {
    QString sql;
    QVariantList params;
};

namespace TextSearch {

inline const QString NothingToSearch = QStringLiteral("请输入要查询的信息");
inline const QString StartAfterEnd = QStringLiteral("您输入的开始日期大于结束日期");

// The text with \, % and _ escaped by a backslash, for LIKE ... ESCAPE '\'.
QString escapeLike(const QString &text);
// "%" + escapeLike(text) + "%": the bound value of a contains-search.
QString containsPattern(const QString &text);
// IFNULL(f,'')||IFNULL(g,'')||... in the order given.
QString joinFields(const QStringList &fields);

// The joined fields contain the text as typed (not trimmed). The window refuses an empty text
// before it asks (needsText).
SqlCondition contains(const QStringList &fields, const QString &typed);
// Any one of the fields, trimmed, equals the trimmed text. A text of blanks only is refused
// like an empty one (needsExactText).
SqlCondition exact(const QStringList &fields, const QString &typed);
// Whether the typed text is empty for a contains-search / an exact search.
inline bool needsText(const QString &typed) { return typed.isEmpty(); }
inline bool needsExactText(const QString &typed) { return typed.trimmed().isEmpty(); }

// The column equals one value (a code, a number, an ID), bound as given.
SqlCondition equals(const QString &column, const QString &value);

// The date column equals the day.
SqlCondition day(const QString &column, const QDate &day);
// The date column lies between the two days, both included; none when the start lies after
// the end (the window says StartAfterEnd and leaves its list as it is).
std::optional<SqlCondition> dateRange(const QString &column, const QDate &start, const QDate &end);

// The yyyy-MM-dd text the filters bind and the count sentences show.
QString dateText(const QDate &day);

// "系统提示：" + date + middle + n + tail, e.g. daySentence(d, "日共登记 ", n, " 位客户资料").
QString daySentence(const QDate &day, const QString &middle, qint64 count, const QString &tail);
// "系统提示：从" + start + "到" + end + middle + n + tail.
QString rangeSentence(const QDate &start, const QDate &end, const QString &middle, qint64 count,
                      const QString &tail);

} // namespace TextSearch
} // namespace qv
