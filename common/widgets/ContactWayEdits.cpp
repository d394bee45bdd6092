/*
 * Calls namedLineEdit with each edit's fixed object name and the shared parent, filling all six
 * fields that show() dereferences unchecked.
 */
#include "common/widgets/ContactWayEdits.h"

#include "common/widgets/NamedWidgets.h"

namespace qv {

ContactWayEdits ContactWayEdits::make(QWidget *parent)
{
    ContactWayEdits edits;
    edits.phone = namedLineEdit("Edit_DianHua", parent);
    edits.fax = namedLineEdit("Edit_ChuanZhen", parent);
    edits.mobile = namedLineEdit("Edit_ShouJi", parent);
    edits.qq = namedLineEdit("Edit_QQ", parent);
    edits.msn = namedLineEdit("Edit_MSN", parent);
    edits.email = namedLineEdit("Edit_Email", parent);
    return edits;
}

} // namespace qv
