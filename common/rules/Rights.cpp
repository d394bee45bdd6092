/*
 * Tests one position of an operator's flag string of "0"/"1" characters.
 */
#include "common/rules/Rights.h"

namespace qv {

bool Rights::flagSet(const QString &flags, const QString &gongNeng)
{
    bool ok = false;
    // The code is 1-based: "3" looks at flags[2]; a code that is no number, is below 1 or lies
    // past the end answers false.
    const int position = gongNeng.trimmed().toInt(&ok);
    if (!ok || position < 1 || position > flags.size())
        return false;
    return flags.at(position - 1) == QLatin1Char('1');
}

} // namespace qv
