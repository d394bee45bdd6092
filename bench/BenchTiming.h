#pragma once

// Timing of the benchmarks: a piece of work run several times, in milliseconds; and the
// memory the process holds.

#include "tests/support/ProcessStatus.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QString>

#include <algorithm>
#include <utility>
#include <vector>

#include <malloc.h>
#include <unistd.h>

namespace qv::bench {

// Several runs: their median and range.
struct Runs {
    double median = 0, fastest = 0, slowest = 0;
    QString text() const
    {
        return QStringLiteral("%1 ms (%2–%3)").arg(median, 0, 'f', 1).arg(fastest, 0, 'f', 1).arg(slowest, 0, 'f', 1);
    }
};

template <typename F>
Runs runsOf(int runs, F &&work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        work();
        times.push_back(t.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    return Runs{times[times.size() / 2], times.front(), times.back()};
}

// The median run.
template <typename F>
double medianOf(int runs, F &&work)
{
    return runsOf(runs, std::forward<F>(work)).median;
}

// The fastest run.
template <typename F>
double bestOf(int runs, F &&work)
{
    return runsOf(runs, std::forward<F>(work)).fastest;
}

// The row counts named on the command line, or the defaults.
inline QList<int> countsFromArguments(int argc, char **argv, const QList<int> &defaults)
{
    QList<int> counts;
    for (int i = 1; i < argc; ++i)
        counts << QString::fromLocal8Bit(argv[i]).toInt();
    return counts.isEmpty() ? defaults : counts;
}

// A field of /proc/self/status in bytes ("VmRSS:", "VmHWM:"), -1 when unreadable.
inline qint64 statusBytes(const char *field = "VmRSS:") { return test::processStatusBytes(::getpid(), field); }

// Memory the process holds: its resident pages once every free page went back to the system
// (a dataset's large blocks are pages of their own, which malloc's counters do not see).
inline qint64 memoryInUse()
{
    malloc_trim(0);
    return statusBytes();
}

// Starts the resident peak ("VmHWM:") again from now.
inline void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

} // namespace qv::bench
