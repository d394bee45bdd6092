#pragma once

// The question before a list sheet, shared by every list window that prints its ticked rows:
//
//   if (!qv::askToPrintTicked(list, QStringLiteral("客户"), Caption, parent))
//       return;   // nothing ticked (said so), or No
//
// asks "是否打印当前选择" + what. A list sheet holds the ticked rows only, so with none ticked
// the window says "请勾选要打印的" + what instead of asking, and no empty sheet is printed.

#include <QString>

class QWidget;

namespace qv {

class MasterListModel;

bool askToPrintTicked(const MasterListModel &list, const QString &what, const QString &caption, QWidget *parent);

} // namespace qv
