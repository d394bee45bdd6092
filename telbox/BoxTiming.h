#pragma once

// Simulated timings of the box, in milliseconds; qnvsimctl reads them too, to know how long a
// scripted call lasts.

#include <QtGlobal>

namespace qnvsim::timing {
constexpr qint64 RingOn = 1000;     // one ring burst
constexpr qint64 RingOff = 4000;    // the pause after it
constexpr qint64 CallerId = 500;    // caller number, this long into the first pause
constexpr qint64 Answer = 1000;     // "call ... answer": pick up this long after the number
constexpr qint64 Digit = 200;       // dialling: tone and gap of one key
constexpr qint64 Comma = 1000;      // dialling: a comma waits one second
constexpr qint64 Flash = 600;
constexpr qint64 Refuse = 800;
constexpr qint64 RecordTick = 100;  // real clock: recordings grow in steps this long

// "call CH NUMBER answer SECS" is picked up this long after it starts.
constexpr qint64 CallAnswered = RingOn + CallerId + Answer;
// "miss CH NUMBER RINGS" is missed this long after it starts.
constexpr qint64 missedAfter(int rings) { return rings * (RingOn + RingOff); }

// "wait CH [SECONDS]": how long it waits for the channel to be idle, by default and at most.
constexpr qint64 DefaultWaitSeconds = 60;
constexpr qint64 MaxWaitSeconds = 90000;
} // namespace qnvsim::timing
