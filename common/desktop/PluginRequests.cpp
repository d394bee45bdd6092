/*
 * Builds the PluginArgs that several windows send in the same way. Each starts from the three
 * login values and fills only the fields its call reads; the rest stay empty and travel as null
 * pointers.
 */
#include "common/desktop/PluginRequests.h"

#include "qvsettings.h"

namespace qv {

PluginArgs loginArgs(const CallerLogin &login)
{
    PluginArgs args;
    args.Port = login.Port;
    args.IP = login.IP;
    args.CaoZuoYuanID = login.CaoZuoYuanID;
    return args;
}

PluginArgs customerCardArgs(const CallerLogin &login, const QString &gongNeng, const QString &yinYong,
                            const QString &shuJuID, const QString &linShi)
{
    PluginArgs args = loginArgs(login);
    // The module token is a settings constant, read as Latin-1.
    args.MoKuaiID = QString::fromLatin1(settings::TokenCustCard);
    args.GongNeng = gongNeng;
    args.YinYong = yinYong;
    args.ShuJuID = shuJuID;
    args.LinShi = linShi;
    return args;
}

PluginArgs onlineSmsArgs(const CallerLogin &login, const QString &number)
{
    PluginArgs args = loginArgs(login);
    // Text and MoKuaiID stay empty for this call.
    args.GongNeng = QStringLiteral("0");
    args.YinYong = QStringLiteral("在线短信发送");
    args.ShuJuID = number;
    return args;
}

} // namespace qv
