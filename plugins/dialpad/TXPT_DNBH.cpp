#include "TXPT_DNBH.h"

#include "common/desktop/DialRequest.h"
#include "common/widgets/Prompter.h"
#include "common/desktop/PluginCaller.h"
#include "qvsettings.h"

QString TXPT_DNBH::pressKey(const QString &key)
{
    m_number += key;
    return m_number;
}

bool TXPT_DNBH::dial(const QString &boxText, QWidget *parent)
{
    if (boxText.isEmpty()) {
        qv::Prompter::warn(QStringLiteral("电话不能为空"), QStringLiteral("您好"), parent);
        return false;
    }
    if (!qv::Prompter::askYesNo(qv::OffHookQuestion, QString(), qv::Prompter::Warning, parent))
        return false;
    // Only what dialinfo needs: never what an earlier "登记" set.
    const qv::PluginArgs args{.Port = Var_Port, .IP = Var_IP, .CaoZuoYuanID = Var_CaoZuoYuanID, .ShuJuID = boxText};
    return qv::handOverToDialInfo(boxText, qv::DialInfoFile::WorkingDir, args, parent);
}

void TXPT_DNBH::registerAffair(const QString &boxText, const QString &note, QWidget *parent)
{
    Q_UNUSED(parent)
    // The card's quick-note mode ("3") opens an add card that shows the number and the note;
    // a card that does not know it opens an empty add card, as for mode "1".
    const qv::PluginArgs args{.Port = Var_Port,
                              .IP = Var_IP,
                              .CaoZuoYuanID = Var_CaoZuoYuanID,
                              .MoKuaiID = QString::fromUtf8(qv::settings::TokenAffairInfo),
                              .GongNeng = QStringLiteral("3"),
                              .YinYong = QStringLiteral("公司事务"),
                              .ShuJuID = boxText,
                              .LinShi = note.trimmed()};
    qv::callPlugin(qv::Plugins::AffairInfo, args, qv::FlagReset::Warn);
}
