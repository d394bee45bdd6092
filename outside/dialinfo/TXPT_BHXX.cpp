#include "TXPT_BHXX.h"

#include "common/IniFile.h"

namespace {
const QString Section = QStringLiteral("QiWeiJK");
}

TXPT_BHXX::Request TXPT_BHXX::take(const QString &dhFile, const QString &localFile)
{
    for (const QString &path : {dhFile, localFile}) {
        qv::IniFile ini(path);
        if (ini.readString(Section, QStringLiteral("KaiQi")) != QLatin1String("Yes"))
            continue;
        Request request{ini.readString(Section, QStringLiteral("HaoMa")).trimmed(), path};
        // A request that cannot be cleared would be taken again at the next call.
        if (!ini.writeString(Section, QStringLiteral("KaiQi"), QStringLiteral("No")))
            continue;
        return request;
    }
    return {};
}

void TXPT_BHXX::open(const QString &handedNumber)
{
    m_request = take();
    m_number = m_request.taken() ? m_request.number : handedNumber.trimmed();
}

QString TXPT_BHXX::statusText() const
{
    if (m_number.isEmpty())
        return QStringLiteral("没有要拨打的号码");
    return QStringLiteral("请拨打：%1（本窗口不打开电话盒）").arg(m_number);
}
