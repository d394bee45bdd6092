#pragma once

// The simulated telephone box: the state of its channels, a timeline of what the line does
// next, and the thread that delivers events and serves the control socket.
//
// Time: real (milliseconds since the box opened) or manual, where it moves only through
// advance(). Every library call first brings the box up to "now", so a recording always holds
// exactly the samples of the time that passed.
//
// Events are queued under the state lock and handed to the sinks by the box's thread, outside
// any library call and outside the lock, so a sink may call the library back.

#include "qnviccub.h"

#include "BoxTiming.h"
#include "ControlSocket.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace qnvsim {

class WavWriter;


class Box {
public:
    static Box &instance();
    ~Box();

    // The library's calls (see qnviccub.h).
    int open(quint32 type);
    int close();
    int channelCount();
    int setControl(int ch, quint32 control, qint32 value);
    int control(int ch, quint32 control);
    int param(int ch, quint32 param);
    int setParam(int ch, quint32 param, qint32 value);
    int general(int ch, quint32 op, qint32 value, const char *text);
    int recordFile(int ch, quint32 op, qint32 value, qint32 valueEx, const char *text);
    int playFile(int ch, quint32 op, qint32 value, qint32 valueEx, const char *text);
    int speech(int ch, quint32 op, qint32 value, const char *text);
    int event(int ch, quint32 op, BRIINTPTR value, char *out, qint32 size);

    // Driving the box as the outside world (qnvsimctl and tests).
    QString command(const QString &line, bool *ok);
    void setManualClock(bool on);
    bool advance(qint64 ms);
    void settle();
    qint64 now();
    QString socketPath();

private:
    struct Channel;
    struct Recording;
    struct Playback;
    struct Outgoing {
        TBriEvent_Data record;
    };

    Box();
    Channel *channel(int ch);
    bool onBoxThread() const;

    // All below run under m_mutex.
    void sync();
    void runDue(qint64 until);
    void moveTo(qint64 t);
    qint64 realNow() const;
    void schedule(qint64 delay, std::function<void()> action);
    void emitEvent(int ch, int type, const QByteArray &text = {}, int handle = 0, int result = 0);
    void wake();
    void closeLocked();
    bool lineInUse(const Channel &c) const;

    void startRinging(int ch, const QByteArray &number);
    void ringBurst(int ch, quint64 generation);
    void ringPause(int ch, quint64 generation);
    void stopRinging(int ch, bool missed);
    void callerNumber(int ch, const QByteArray &number);
    bool pickUp(int ch, QString *error);
    bool hangUp(int ch, QString *error);

    // A "wait" that must wait: its channel and how long at most.
    struct Wait {
        int ch = -1;
        qint64 seconds = 0;
    };
    // wait == nullptr: a wait is answered at once (in-process commands cannot wait).
    QString perform(const QString &line, bool *ok, Wait *wait);
    QString execute(const QStringList &words, bool *ok, Wait *wait = nullptr);
    QString status();
    static QStringList lineState(const Channel &c);
    QString busyText(int ch);
    bool isIdle(const Channel &c) const;
    void beginStory(Channel &c, const QByteArray &caller);
    void tell(Channel &c, const QString &step);
    static QString storyText(const Channel &c);

    // The control socket's waiting clients (the box's thread only).
    struct Waiter {
        quint64 client = 0;
        int ch = -1;
        qint64 deadlineNs = 0; // steady clock
    };
    std::optional<QString> serveLine(const QString &line, quint64 client);
    std::vector<std::pair<quint64, QString>> dueWaiters(); // under m_mutex
    qint64 steadyNs() const;

    // The box's thread: delivery, timeline (real clock) and control socket.
    void run();
    void startThread();
    void stopThread();

    std::mutex m_mutex;
    std::condition_variable m_settled;
    std::mutex m_deliveryMutex; // held while sinks are being called
    bool m_open = false;
    bool m_manualClock = false;
    bool m_manualClockNext = false;
    qint64 m_now = 0;
    qint64 m_openedAtNs = 0;
    std::vector<std::unique_ptr<Channel>> m_channels;
    std::multimap<qint64, std::function<void()>> m_timeline;
    std::deque<Outgoing> m_outbox;
    bool m_delivering = false;
    int m_nextHandle = 1;
    int m_eventNumber = 0;

    std::thread m_thread;
    std::atomic<std::thread::id> m_threadId;
    bool m_stopThread = false;
    int m_wakeFd = -1;
    ControlSocket m_socket; // used by the box's thread only, and by open/close while it is stopped
    std::vector<Waiter> m_waiters; // the box's thread only
    std::atomic<int> m_waiting{0}; // its size, for "status"
};

} // namespace qnvsim
