#pragma once

// The plain side of operator rights: module names, refusal texts and the flag rule. The check
// that asks the server and shows a refusal is QuanXian (common/widgets/QuanXian.h).

#include <QString>

namespace qv {

struct Rights {
    // Module names (C_CaoZuoMingCheng).
    static inline const QString KeHuZiLiao = QStringLiteral("客户资料管理");
    static inline const QString GongSiShiWu = QStringLiteral("公司事务管理");
    static inline const QString KeHuQunFa = QStringLiteral("客户群发平台");
    static inline const QString DuanXinFaSong = QStringLiteral("短信发送管理");

    static inline const QString RefusalText = QStringLiteral("您没有当前权限，请与超级管理员联系");
    // The customer card's text when the flag is not set.
    static inline const QString CardRefusalText = QStringLiteral("您没有当前管理权限，请与超级管理员联系");

    // Whether the flag string holds "1" at the function code's position.
    static bool flagSet(const QString &flags, const QString &gongNeng);
};

} // namespace qv
