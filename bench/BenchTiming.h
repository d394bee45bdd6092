#pragma once

// Timing of the benchmarks: a piece of work run several times, in milliseconds.

#include <QElapsedTimer>

#include <algorithm>
#include <vector>

namespace qv::bench {

// The median run.
template <typename F>
double medianOf(int runs, F &&work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        work();
        times.push_back(t.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The fastest run.
template <typename F>
double bestOf(int runs, F &&work)
{
    double best = 1e18;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        work();
        best = std::min(best, t.nsecsElapsed() / 1e6);
    }
    return best;
}

} // namespace qv::bench
