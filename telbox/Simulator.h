#pragma once

// In-process control of the simulated telephone box, for tests (link libqnviccub.so).
//
//   qnvsim::Simulator::setManualClock(true);   // before QNV_OpenDevice
//   QNV_OpenDevice(ODT_LBRIDGE, 0, nullptr);
//   qnvsim::Simulator::command("call 0 13800138000 answer 3");
//   qnvsim::Simulator::advance(10000);         // every event due by then has reached its sinks
//
// The commands are those of qnvsimctl.

#include <QString>

#if defined(QNVICCUB_BUILD)
#define QNVSIM_EXPORT __attribute__((visibility("default")))
#else
#define QNVSIM_EXPORT
#endif

namespace qnvsim {

class QNVSIM_EXPORT Simulator {
public:
    // Manual clock: simulated time moves only through advance(). Takes effect at the next open.
    static void setManualClock(bool on);
    // Manual clock only: moves time on, runs what falls due and returns once the events have
    // been delivered. False when the box is closed or runs on the real clock.
    static bool advance(qint64 ms);
    // Returns once every event queued so far has been delivered.
    static void settle();
    // Milliseconds since the box opened.
    static qint64 now();
    // Runs a qnvsimctl command; the answer starts with "ok" or "error:".
    static QString command(const QString &line, bool *ok = nullptr);
    // The control socket the open box listens on; empty when none.
    static QString socketPath();
};

} // namespace qnvsim
