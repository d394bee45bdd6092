/*
 * Builds parameterised WHERE fragments and the prompt sentences that report counts. contains()
 * escapes the typed text for LIKE and matches it against the fields joined by joinFields().
 * exact() ORs one trimmed comparison per field. The date filters bind dateText() values.
 */
#include "common/rules/TextSearch.h"

#include "common/data/DateTimeText.h"

namespace qv::TextSearch {

QString escapeLike(const QString &text)
{
    QString out;
    out.reserve(text.size() + 4);
    for (const QChar c : text) {
        // The backslash is escaped too, so a typed one cannot escape the next character: "5%_\"
        // becomes "5\%\_\\".
        if (c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('_'))
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

QString containsPattern(const QString &text)
{
    return QLatin1Char('%') + escapeLike(text) + QLatin1Char('%');
}

QString joinFields(const QStringList &fields)
{
    QStringList wrapped;
    wrapped.reserve(fields.size());
    for (const QString &f : fields)
        wrapped << QStringLiteral("IFNULL(%1,'')").arg(f);
    return wrapped.join(QStringLiteral("||"));
}

SqlCondition contains(const QStringList &fields, const QString &typed)
{
    // The C++ "\\" is a single backslash in SQL, matching the escape character escapeLike() uses.
    return {joinFields(fields) + QStringLiteral(" LIKE ? ESCAPE '\\'"), {containsPattern(typed)}};
}

SqlCondition exact(const QStringList &fields, const QString &typed)
{
    const QString text = typed.trimmed();
    QStringList terms;
    QVariantList params;
    for (const QString &f : fields) {
        terms << QStringLiteral("TRIM(IFNULL(%1,'')) = ?").arg(f);
        // Each field has its own placeholder, so the same trimmed text is bound once per field.
        params << text;
    }
    return {QLatin1Char('(') + terms.join(QStringLiteral(" OR ")) + QLatin1Char(')'), params};
}

SqlCondition equals(const QString &column, const QString &value)
{
    return {column + QStringLiteral(" = ?"), {value}};
}

QString dateText(const QDate &d)
{
    return DateTimeText::date(d);
}

SqlCondition day(const QString &column, const QDate &d)
{
    return {column + QStringLiteral(" = ?"), {dateText(d)}};
}

std::optional<SqlCondition> dateRange(const QString &column, const QDate &start, const QDate &end)
{
    // An equal start and end is allowed and matches that single day.
    if (start > end)
        return std::nullopt;
    // Both %1 are replaced by the column, giving "col >= ? AND col <= ?".
    return SqlCondition{QStringLiteral("%1 >= ? AND %1 <= ?").arg(column), {dateText(start), dateText(end)}};
}

QString daySentence(const QDate &d, const QString &middle, qint64 count, const QString &tail)
{
    return QStringLiteral("系统提示：") + dateText(d) + middle + QString::number(count) + tail;
}

QString rangeSentence(const QDate &start, const QDate &end, const QString &middle, qint64 count,
                      const QString &tail)
{
    return QStringLiteral("系统提示：从") + dateText(start) + QStringLiteral("到") + dateText(end) + middle +
           QString::number(count) + tail;
}

} // namespace qv::TextSearch
