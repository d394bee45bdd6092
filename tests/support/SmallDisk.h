#pragma once

// A small file system mounted at a folder for as long as the object lives, for tests of a full
// disk (root only; mounted() is false elsewhere, and the test skips).
//
//   qv::test::SmallDisk disk(folder, 4);
//   if (!disk.mounted()) QSKIP("needs root");

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <unistd.h>

namespace qv::test {

inline int runQuietly(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// A small file system at the folder for as long as it lives: a tmpfs, or an ext4 image with
// blocks of 1 KiB, smaller than a memory page (where a -shm mapped without room is SIGBUS).
class SmallDisk {
public:
    enum Kind { Tmpfs, Ext4 };
    SmallDisk(const QString &at, int mib, Kind kind = Tmpfs) : m_at(at)
    {
        if (::geteuid() != 0)
            return;
        if (kind == Tmpfs) {
            m_mounted = runQuietly(QStringLiteral("mount"),
                                   {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                    QStringLiteral("size=%1m,mode=0700").arg(mib), QStringLiteral("tmpfs"), at})
                        == 0;
            return;
        }
        const QString image = at + QStringLiteral(".img");
        m_mounted =
            runQuietly(QStringLiteral("truncate"), {QStringLiteral("-s"), QStringLiteral("%1M").arg(mib), image}) == 0
            && runQuietly(QStringLiteral("mkfs.ext4"),
                          {QStringLiteral("-q"), QStringLiteral("-F"), QStringLiteral("-b"), QStringLiteral("1024"), image})
                   == 0
            && runQuietly(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("loop"), image, at}) == 0;
        if (m_mounted)
            QFile::setPermissions(at, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    ~SmallDisk()
    {
        if (m_mounted)
            runQuietly(QStringLiteral("umount"), {QStringLiteral("-l"), m_at});
    }
    bool mounted() const { return m_mounted; }

private:
    QString m_at;
    bool m_mounted = false;
};

} // namespace qv::test
