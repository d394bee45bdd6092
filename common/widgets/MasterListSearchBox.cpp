/*
 * A line edit that re-emits Enter as searchRequested and, unless this is turned off, clears itself
 * on double-click instead of selecting a word.
 */
#include "common/widgets/MasterListSearchBox.h"

namespace qv {

MasterListSearchBox::MasterListSearchBox(QWidget *parent) : QLineEdit(parent)
{
    setPlaceholderText(QStringLiteral("请输入查询信息"));
    setToolTip(QStringLiteral("提示：双击可清除输入信息"));
    connect(this, &QLineEdit::returnPressed, this, &MasterListSearchBox::searchRequested);
}

void MasterListSearchBox::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (m_clearsOnDoubleClick)
        clear();
    else
        QLineEdit::mouseDoubleClickEvent(event);
}

} // namespace qv
