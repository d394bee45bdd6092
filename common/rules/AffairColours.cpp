/*
 * Computes one affair row's colours from the bar: the text follows the handling state, and only a
 * waiting affair whose age fits the day rule gets a background.
 */
#include "common/rules/AffairColours.h"

#include "common/rules/AffairRecord.h"
#include "common/data/DateTimeText.h"

namespace qv {

AffairRowColour affairRowColour(const AffairColourBar &bar, const QString &state, const QString &createdDate,
                                const QDate &today)
{
    AffairRowColour out;
    // Any state but "完成处理" is drawn as waiting.
    out.text = state == Affair::Done ? bar.done : bar.waiting;
    if (state != Affair::Waiting)
        return out;
    const QDate created = DateTimeText::parseDate(createdDate.trimmed());
    // An unparsable date leaves only the text colour.
    if (!created.isValid() || !today.isValid())
        return out;
    const qint64 age = created.daysTo(today);
    // Example: with days 3, an age of 4 is marked only with orMore.
    const bool marked = bar.orMore ? age >= bar.days : age == bar.days;
    if (marked)
        out.background = bar.overdue;
    return out;
}

QString overdueColourHint(int days) { return QString::number(days) + QStringLiteral("天未处理颜色"); }

} // namespace qv
