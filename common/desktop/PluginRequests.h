#pragma once

// The arguments of the plug-in calls that several windows make in the same way.

#include "common/desktop/PluginCaller.h"

namespace qv {

// The login values every plug-in call carries.
struct CallerLogin {
    QString Port;
    QString IP;
    QString CaoZuoYuanID;
};

PluginArgs loginArgs(const CallerLogin &login);

// The customer card: gongNeng "0" shows, "1" adds, "2" modifies; yinYong is its caption.
PluginArgs customerCardArgs(const CallerLogin &login, const QString &gongNeng, const QString &yinYong,
                            const QString &shuJuID, const QString &linShi);

// The on-line SMS sender, opened on one number.
PluginArgs onlineSmsArgs(const CallerLogin &login, const QString &number);

} // namespace qv
