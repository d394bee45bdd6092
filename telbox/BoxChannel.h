#pragma once

// The state of one channel of the simulated box; shared by Box.cpp and BoxCommands.cpp.

#include "Box.h"
#include "WavFile.h"

#include <map>
#include <memory>

namespace qnvsim {

struct Box::Recording {
    int handle = 0;
    std::unique_ptr<WavWriter> writer;
    qint64 startedAt = 0;
};

struct Box::Playback {
    int handle = 0;
    QString path;
};

struct Box::Channel {
    // The line as the world drives it.
    bool ringing = false;
    int ringTimes = 0;
    quint64 ringGeneration = 0; // ring cadence steps of an older ringing are void
    bool firstPauseReached = false;
    QByteArray pendingNumber;   // caller number still to come in the first pause
    bool handsetOffHook = false;
    QByteArray handsetDigits;
    quint64 scenario = 0;       // steps of an older call/miss script are void
    qint64 scriptEndsAt = -1;   // a call/miss script of scenario scriptScenario ends then
    quint64 scriptScenario = 0;

    // What the line did in its latest call, for "wait": who called, since when, each step.
    struct Story {
        QByteArray caller;
        qint64 begun = -1;
        int rings = 0;
        QStringList steps;
    } story;

    // The box's own side.
    bool boxHook = false;
    bool dialing = false;
    quint64 dialGeneration = 0;
    int mic = 3;
    int speaker = 8;
    std::map<quint32, int> controls{{QNV_CTRL_DOPHONE, 1}, {QNV_CTRL_WATCHDOG, 1}, {QNV_CTRL_PLAYMUX, 2}};
    bool speechList = false;
    std::vector<Recording> recordings;
    std::vector<Playback> playbacks;

    std::deque<TBriEvent_Data> popQueue;
    std::vector<TBriEventSink> sinks;
};

} // namespace qnvsim
