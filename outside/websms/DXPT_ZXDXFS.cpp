/*
 * Keeps the recipient, trimmed, and the text as handed; send stores them the same way and only
 * shows the unavailable warning, answering false.
 */
#include "DXPT_ZXDXFS.h"

#include "common/widgets/Prompter.h"

void DXPT_ZXDXFS::open(const QString &recipient, const QString &text)
{
    m_recipient = recipient.trimmed();
    m_text = text;
}

QString DXPT_ZXDXFS::unavailableText()
{
    return QStringLiteral("本机没有连接短信网关，不能在线发送短信");
}

bool DXPT_ZXDXFS::send(const QString &recipient, const QString &text)
{
    m_recipient = recipient.trimmed();
    m_text = text;
    qv::Prompter::inform(unavailableText(), QStringLiteral("您好"), qv::Prompter::Warning);
    return false;
}
