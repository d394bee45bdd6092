#include "TXPT_BHXX.h"

#include "common/data/IniFile.h"

#include <QDateTime>
#include <QFileInfo>

namespace {
const QString Section = QStringLiteral("QiWeiJK");
}

TXPT_BHXX::Request TXPT_BHXX::take(const QString &dhFile, const QString &localFile)
{
    // A caller writes its request right before it calls, so the newest pending request is this
    // call's; an older one was left by a call that never got here and must not be dialled later.
    Request newest;
    QDateTime newestWritten;
    for (const QString &path : {dhFile, localFile}) {
        qv::IniFile ini(path);
        if (ini.readString(Section, QStringLiteral("KaiQi")) != QLatin1String("Yes"))
            continue;
        const Request request{ini.readString(Section, QStringLiteral("HaoMa")).trimmed(), path};
        const QDateTime written = QFileInfo(path).lastModified();
        // A request that cannot be cleared would be taken again at the next call.
        if (!ini.writeString(Section, QStringLiteral("KaiQi"), QStringLiteral("No")))
            continue;
        if (!newest.taken() || written > newestWritten) {
            newest = request;
            newestWritten = written;
        }
    }
    return newest;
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
