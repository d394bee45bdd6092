#include "common/data/DiskReserve.h"

#include <QFile>

#include <sys/statvfs.h>

namespace qv {

DiskReserve DiskReserve::fromEnvironment()
{
    bool ok = false;
    const qint64 mib = qEnvironmentVariable("QV_SERVER_MIN_FREE_MB").trimmed().toLongLong(&ok);
    if (!ok || mib < 0 || mib > 1024 * 1024)
        return DiskReserve(DefaultMiB * 1024 * 1024);
    return DiskReserve(mib * 1024 * 1024);
}

qint64 DiskReserve::allowance(const QString &path) const
{
    struct statvfs fs{};
    if (::statvfs(QFile::encodeName(path).constData(), &fs) != 0)
        return -1;
    const qint64 available = qint64(fs.f_bavail) * qint64(fs.f_frsize);
    return qMax<qint64>(0, available - m_bytes);
}

QString DiskReserve::refusal() const
{
    return QStringLiteral("数据库所在磁盘的剩余空间不足 %1 MB，数据暂时不能保存（查询不受影响）。"
                          "请清理磁盘空间后再试。")
        .arg(m_bytes / (1024 * 1024));
}

} // namespace qv
