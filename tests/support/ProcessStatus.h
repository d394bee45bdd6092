#pragma once

// What /proc tells of another process, for tests and benchmarks that run the data server in a
// process of its own: its resident memory (VmRSS), the peak of it (VmHWM), its processor time,
// and a wait until it is quiet.
//
//   const qint64 peak = processStatusBytes(pid, "VmHWM:");

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <chrono>
#include <thread>

#include <unistd.h>

namespace qv::test {

// A field of /proc/<pid>/status in bytes ("VmRSS:", "VmHWM:"); -1 when unreadable.
inline qint64 processStatusBytes(qint64 pid, const char *field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray name(field);
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(name))
            return line.mid(name.size()).trimmed().split(' ').first().toLongLong() * 1024;
    return -1;
}

// The processor time a process has used so far, user and system, in seconds.
inline double processCpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    // The fields after the command's closing parenthesis: state is the first, utime the 12th.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 12 ? (fields.at(11).toDouble() + fields.at(12).toDouble()) / double(::sysconf(_SC_CLK_TCK)) : 0;
}

// Waits until the process's processor time stands still for half a second (its threads all
// wait), at most timeoutMs; answers whether it did.
inline bool waitUntilQuiet(qint64 pid, int timeoutMs = 60000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    double before = processCpuSeconds(pid);
    while (std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const double now = processCpuSeconds(pid);
        if (now - before < 0.01)
            return true;
        before = now;
    }
    return false;
}

} // namespace qv::test
