#pragma once

// The pictures of the working windows' tool bars, from one place so that a command looks the
// same in every window, and the tool bar those windows share: icon above text.

#include <QIcon>

class QAction;
class QObject;
class QToolBar;
class QWidget;

namespace qv {

enum class ToolIcon {
    Refresh,  // 更新
    Add,      // 添加
    Modify,   // 修改
    Remove,   // 删除
    Details,  // 详细
    Dial,     // 通信, 拨打…
    Sms,      // 短信
    SendOne,  // 单发
    SendMany, // 群发
    Export,   // 导出
    Print,    // 打印
    Quit,     // 退出
    Search,   // 查询
};

QIcon toolIcon(ToolIcon which);

// A command with its picture, named for finding it (tests, menus).
QAction *makeToolAction(ToolIcon icon, const QString &caption, const char *name, QObject *parent);

// A tool bar with the shared look: 24-pixel icons with their texts beneath.
QToolBar *makeToolBar(QWidget *parent);

} // namespace qv
