/*
 * Asks before a list's ticked rows are printed; with none ticked it warns instead and answers
 * false.
 */
#include "common/widgets/PrintQuestion.h"

#include "common/rules/MasterList.h"
#include "common/widgets/Prompter.h"

namespace qv {

bool askToPrintTicked(const MasterListModel &list, const QString &what, const QString &caption, QWidget *parent)
{
    if (list.tickedCount() == 0) {
        Prompter::warn(QStringLiteral("请勾选要打印的") + what, caption, parent);
        return false;
    }
    // True only on Yes.
    return Prompter::askYesNo(QStringLiteral("是否打印当前选择") + what, caption, Prompter::Question, parent);
}

} // namespace qv
