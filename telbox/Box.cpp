/*
 * Simulates a telephone box whose library calls act on per-channel line state under m_mutex and
 * return the device's integer results. Time is a millisecond count since open, m_now, moved by
 * sync() from the steady clock or, with the manual clock, only by advance(). Timed actions wait in
 * m_timeline ordered by due time, and runDue() runs them while moveTo() writes recording samples.
 * Events go both to each channel's pop queue and to m_outbox, and the box's thread run() hands the
 * outbox to the registered sinks outside m_mutex, then polls the wake eventfd and the control
 * socket. Every call but open needs an open box, and close from a sink returns -1.
 */
#include "Box.h"
#include "BoxChannel.h"

#include "SocketPath.h"
#include "WavFile.h"

#include <QFile>
#include <QRegularExpression>
#include <QtGlobal>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace qnvsim {

namespace {
// Caps QV_TELBOX_CHANNELS; any value outside 1..64 falls back to two channels.
constexpr int MaxChannels = 64;
// A channel's pop queue keeps at most this many records, and the oldest is dropped when one more
// arrives.
constexpr size_t PopQueueLimit = 1024;
// A recording is owed (elapsed ms × 8) samples. For example, 250 ms after its start it should hold
// 2000 samples.
constexpr qint64 SamplesPerMs = 8;

// Serialises open, close and socketPath() apart from m_mutex, so the socket listen and thread
// start/stop never overlap. It is a function-local static, made on first use.
std::mutex &lifecycleMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Two by default; the telephone-box window names channel 0 "通道1".
int channelsFromEnvironment()
{
    // For example, "abc" or "0" gives 2 and "64" gives 64.
    bool ok = false;
    const int n = qEnvironmentVariable("QV_TELBOX_CHANNELS").toInt(&ok);
    return ok && n >= 1 && n <= MaxChannels ? n : 2;
}

QString closedBeforeIdle(int ch)
{
    return QStringLiteral("error: the box was closed before channel %1 was idle (the program that had it open "
                          "closed it)")
        .arg(ch);
}

// Any non-empty value but "0", after trimming, disables the box. " 0 " keeps it available.
bool noBoxFromEnvironment()
{
    const QString value = qEnvironmentVariable("QV_TELBOX_NONE").trimmed();
    return !value.isEmpty() && value != QLatin1String("0");
}

} // namespace

Box &Box::instance()
{
    static Box box;
    return box;
}

Box::Box()
{
    // Non-blocking, so wake() never blocks and the thread's read only drains the counter. A
    // negative result leaves wake() doing nothing.
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

Box::~Box()
{
    {
        // State is cleared under the lock first. The thread is stopped only after the lock is
        // released, because run() takes m_mutex itself.
        std::lock_guard lock(m_mutex);
        closeLocked();
    }
    stopThread();
    m_socket.close();
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

// ---- library calls -------------------------------------------------------------------------

int Box::open(quint32 type)
{
    // Any other device type, or the box disabled from the environment, opens nothing and returns
    // 0.
    if (type != ODT_LBRIDGE && type != ODT_ALL)
        return 0;
    if (noBoxFromEnvironment())
        return 0;
    std::lock_guard lifecycle(lifecycleMutex());
    {
        std::lock_guard lock(m_mutex);
        // A second open keeps the existing channels and time, and returns 1.
        if (m_open)
            return 1;
        m_channels.clear();
        const int count = channelsFromEnvironment();
        for (int i = 0; i < count; ++i)
            m_channels.push_back(std::make_unique<Channel>());
        // The manual-clock choice made by setManualClock() takes effect only here, at open.
        m_manualClock = m_manualClockNext;
        m_now = 0;
        // Baseline for realNow(), so the real clock also starts at 0 ms.
        m_openedAtNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count();
        m_open = true;
    }
    QString error;
    // Without the control socket the box still opens and returns 1; only a warning is printed.
    if (!m_socket.listen(controlSocketPath(), &error))
        qWarning("telephone box: no control socket (%s)", qPrintable(error));
    // Started after m_mutex is released, since the new thread locks it at once.
    startThread();
    return 1;
}

int Box::close()
{
    // A sink runs on the box's thread, and stopThread() would otherwise join itself.
    if (onBoxThread())
        return -1; // from a sink: the thread cannot wait for itself
    std::lock_guard lifecycle(lifecycleMutex());
    {
        std::lock_guard lock(m_mutex);
        if (!m_open)
            return 1;
        // stopThread() must run outside m_mutex: it locks m_mutex and joins a thread that also
        // needs it.
        closeLocked();
    }
    // The thread finishes the delivery in hand; after this no sink is called.
    stopThread();
    m_socket.close();
    return 1;
}

void Box::closeLocked()
{
    if (!m_open)
        return;
    // Due actions and sample writes catch up to now before the writers close, so recordings end at
    // the moment of closing.
    sync();
    for (auto &c : m_channels) {
        for (Recording &r : c->recordings)
            r.writer->close();
    }
    m_channels.clear();
    m_timeline.clear();
    m_outbox.clear();
    m_open = false;
    // Wakes settle() callers, whose condition also accepts a closed box.
    m_settled.notify_all();
}

int Box::channelCount()
{
    std::lock_guard lock(m_mutex);
    return m_open ? int(m_channels.size()) : 0;
}

int Box::setControl(int ch, quint32 control, qint32 value)
{
    std::lock_guard lock(m_mutex);
    Channel *c = channel(ch);
    if (!c)
        return 0;
    // Brings timed state (ringing, dialing) up to date before it is read or changed.
    sync();
    if (control == QNV_CTRL_DOHOOK) {
        c->boxHook = value != 0;
        // The box taking the line answers a ringing call.
        if (c->boxHook && c->ringing) {
            tell(*c, QStringLiteral("answered by the box"));
            stopRinging(ch, false);
        }
    } else {
        // Controls other than DOHOOK are only stored, and control() reads them back, with 0 for
        // one never set.
        c->controls[control] = value;
    }
    return 1;
}

int Box::control(int ch, quint32 control)
{
    std::lock_guard lock(m_mutex);
    Channel *c = channel(ch);
    if (!c)
        return -1;
    sync();
    switch (control) {
    case QNV_CTRL_DOHOOK:
        return c->boxHook ? 1 : 0;
    case QNV_CTRL_PHONE:
        return c->handsetOffHook ? 1 : 0;
    case QNV_CTRL_RINGTIMES:
        // Counts ring bursts only while ringing. Once answered, refused or missed it reads 0.
        return c->ringing ? c->ringTimes : 0;
    default: {
        const auto it = c->controls.find(control);
        return it == c->controls.end() ? 0 : it->second;
    }
    }
}

int Box::param(int ch, quint32 param)
{
    std::lock_guard lock(m_mutex);
    Channel *c = channel(ch);
    if (!c)
        return -1;
    if (param == QNV_PARAM_AM_MIC)
        return c->mic;
    if (param == QNV_PARAM_AM_SPKOUT)
        return c->speaker;
    return -1;
}

int Box::setParam(int ch, quint32 param, qint32 value)
{
    std::lock_guard lock(m_mutex);
    Channel *c = channel(ch);
    if (!c)
        return 0;
    // The microphone takes 0..7 and the speaker 0..15. Out-of-range values return 0 and leave the
    // setting unchanged.
    if (param == QNV_PARAM_AM_MIC && value >= 0 && value <= 7) {
        c->mic = value;
        return 1;
    }
    if (param == QNV_PARAM_AM_SPKOUT && value >= 0 && value <= 15) {
        c->speaker = value;
        return 1;
    }
    return 0;
}

int Box::general(int ch, quint32 op, qint32 /*value*/, const char *text)
{
    std::lock_guard lock(m_mutex);
    Channel *c = channel(ch);
    if (!c)
        return 0;
    sync();
    switch (op) {
    case QNV_GENERAL_STARTDIAL: {
        const QByteArray number = text ? QByteArray(text) : QByteArray();
        static const QRegularExpression dialable(QStringLiteral("^[0-9*#,]{1,128}$"));
        // The number must be 1 to 128 of the characters 0-9 * # and comma, and no dial may be in
        // progress.
        if (c->dialing || !dialable.match(QString::fromLatin1(number)).hasMatch())
            return 0;
        qint64 busy = 0;
        // Busy time is the sum over the keys. For example, "12,3" takes three timing::Digit and
        // one timing::Comma.
        for (char k : number)
            busy += k == ',' ? timing::Comma : timing::Digit;
        c->dialing = true;
        c->boxHook = true; // the box takes the line to send the keys
        // The scheduled end acts only if this dial is still the channel's current one; otherwise
        // it does nothing.
        const quint64 generation = ++c->dialGeneration;
        schedule(busy, [this, ch, generation] {
            Channel *d = channel(ch);
            if (!d || !d->dialing || d->dialGeneration != generation)
                return;
            d->dialing = false;
            emitEvent(ch, BriEvent_DialEnd);
        });
        return 1;
    }
    case QNV_GENERAL_ISDIALING:
        return c->dialing ? 1 : 0;
    case QNV_GENERAL_STARTFLASH:
        // Flash needs the line in use, by handset or box. Its end event comes after timing::Flash
        // if the channel still exists then.
        if (!lineInUse(*c))
            return 0;
        schedule(timing::Flash, [this, ch] {
            if (channel(ch))
                emitEvent(ch, BriEvent_FlashEnd);
        });
        return 1;
    case QNV_GENERAL_STARTREFUSE:
        if (!c->ringing)
            return 0;
        // Refused, not missed: the ringing ends without a missed-call event.
        tell(*c, QStringLiteral("refused"));
        stopRinging(ch, false);
        // Changing the scenario makes busyText() stop reporting the remaining time of a scripted
        // call.
        ++c->scenario;
        schedule(timing::Refuse, [this, ch] {
            if (channel(ch))
                emitEvent(ch, BriEvent_RefuseEnd);
        });
        return 1;
    default:
        return 0;
    }
}

int Box::recordFile(int ch, quint32 op, qint32 value, qint32 /*valueEx*/, const char *text)
{
    std::lock_guard lock(m_mutex);
    Channel *c = channel(ch);
    // An unknown channel gives -1 for a start and 0 for any other operation.
    if (!c)
        return op == QNV_RECORD_FILE_START ? -1 : 0;
    sync();
    if (op == QNV_RECORD_FILE_START) {
        // Every format with a coder in libsndfile; echo and gain masks change nothing in a
        // simulated line.
        if (WavWriter::sndfileFormat(value) == 0 || !text || !*text)
            return -1;
        auto writer = std::make_unique<WavWriter>(QFile::decodeName(QByteArray(text)), value);
        if (!writer->open())
            return -1;
        // Recordings and playbacks draw handles from one counter, so a handle never names both.
        const int handle = m_nextHandle++;
        // Samples are owed from m_now on. moveTo() writes them as time passes.
        c->recordings.push_back({handle, std::move(writer), m_now});
        wake(); // the thread writes the samples as time passes
        return handle;
    }
    if (op == QNV_RECORD_FILE_STOP) {
        auto it = std::find_if(c->recordings.begin(), c->recordings.end(),
                               [value](const Recording &r) { return r.handle == value; });
        if (it == c->recordings.end())
            return 0;
        // Samples up to the sync() just above are written before the file closes.
        it->writer->close();
        c->recordings.erase(it);
        return 1;
    }
    return 0;
}

int Box::playFile(int ch, quint32 op, qint32 value, qint32 valueEx, const char *text)
{
    std::lock_guard lock(m_mutex);
    Channel *c = channel(ch);
    if (!c)
        return op == QNV_PLAY_FILE_START ? -1 : 0;
    sync();
    if (op == QNV_PLAY_FILE_START) {
        if (!text || !*text)
            return -1;
        const QString path = QFile::decodeName(QByteArray(text));
        // A negative duration means the file cannot be played, and the start fails with -1.
        const qint64 duration = soundDurationMs(path);
        if (duration < 0)
            return -1;
        const int handle = m_nextHandle++;
        c->playbacks.push_back({handle, path});
        // A repeating playback never ends by itself; only QNV_PLAY_FILE_STOP removes it.
        if (!(valueEx & PLAYFILE_MASK_REPEAT)) {
            schedule(duration, [this, ch, handle] {
                Channel *p = channel(ch);
                if (!p)
                    return;
                auto it = std::find_if(p->playbacks.begin(), p->playbacks.end(),
                                       [handle](const Playback &b) { return b.handle == handle; });
                // A playback already stopped produces no PlayFileEnd event.
                if (it == p->playbacks.end())
                    return;
                p->playbacks.erase(it);
                emitEvent(ch, BriEvent_PlayFileEnd, {}, handle);
            });
        }
        return handle;
    }
    if (op == QNV_PLAY_FILE_STOP) {
        auto it = std::find_if(c->playbacks.begin(), c->playbacks.end(),
                               [value](const Playback &b) { return b.handle == value; });
        if (it == c->playbacks.end())
            return 0;
        c->playbacks.erase(it);
        return 1;
    }
    return 0;
}

int Box::speech(int ch, quint32 op, qint32 /*value*/, const char *text)
{
    std::lock_guard lock(m_mutex);
    Channel *c = channel(ch);
    if (!c)
        return 0;
    // Recognition is accepted but never hears anything: the simulated handset does not speak.
    switch (op) {
    case QNV_SPEECH_CONTENTLIST:
        // A non-empty content list is required before recognition can start.
        c->speechList = text && *text;
        return c->speechList ? 1 : 0;
    case QNV_SPEECH_STARTSPEECH:
        return c->speechList ? 1 : 0;
    case QNV_SPEECH_STOPSPEECH:
        return 1;
    default:
        return 0;
    }
}

int Box::event(int ch, quint32 op, BRIINTPTR value, char *out, qint32 size)
{
    if (op == QNV_EVENT_REGWND || op == QNV_EVENT_UNREGWND) {
        // For these operations value carries a pointer to a sink. The sink is copied, so the
        // caller's struct need not outlive the call.
        const auto *given = reinterpret_cast<const TBriEventSink *>(value);
        if (!given || !given->callback)
            return 0;
        const TBriEventSink sink = *given;
        bool removed = false;
        {
            std::lock_guard lock(m_mutex);
            Channel *c = channel(ch);
            if (!c)
                return 0;
            const auto same = [&sink](const TBriEventSink &s) {
                return s.callback == sink.callback && s.context == sink.context;
            };
            const auto it = std::find_if(c->sinks.begin(), c->sinks.end(), same);
            if (op == QNV_EVENT_REGWND) {
                // Sinks are identified by callback and context together. A repeated registration
                // returns 1 without adding a second copy.
                if (it == c->sinks.end())
                    c->sinks.push_back(sink);
                return 1;
            }
            if (it != c->sinks.end()) {
                c->sinks.erase(it);
                removed = true;
            }
        }
        // Wait out a delivery that may still be calling this sink.
        if (removed && !onBoxThread()) {
            std::lock_guard delivery(m_deliveryMutex);
        }
        return removed ? 1 : 0;
    }
    if (op == QNV_EVENT_POP) {
        std::lock_guard lock(m_mutex);
        Channel *c = channel(ch);
        // The caller's buffer must hold a whole record. An empty queue or a short buffer returns 0
        // and removes nothing.
        if (!c || !out || size < qint32(sizeof(TBriEvent_Data)) || c->popQueue.empty())
            return 0;
        memcpy(out, &c->popQueue.front(), sizeof(TBriEvent_Data));
        c->popQueue.pop_front();
        return 1;
    }
    return 0;
}

// ---- time and events -----------------------------------------------------------------------

Box::Channel *Box::channel(int ch)
{
    // Null when the box is closed or ch is out of range. Every library call and every scheduled
    // action checks this before touching a channel.
    if (!m_open || ch < 0 || ch >= int(m_channels.size()))
        return nullptr;
    return m_channels[size_t(ch)].get();
}

bool Box::onBoxThread() const
{
    return std::this_thread::get_id() == m_threadId;
}

bool Box::lineInUse(const Channel &c) const
{
    return c.handsetOffHook || c.boxHook;
}

qint64 Box::realNow() const
{
    const qint64 ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count();
    // Whole milliseconds since open, truncated.
    return (ns - m_openedAtNs) / 1000000;
}

void Box::sync()
{
    // With the manual clock time moves only through advance(), so a call does not move it.
    if (m_open && !m_manualClock)
        runDue(realNow());
}

void Box::runDue(qint64 until)
{
    // Each action is taken out of the timeline before it runs, so it may schedule more. Those due
    // by until are run in this same loop, and an action that closes the box ends the loop.
    while (m_open && !m_timeline.empty() && m_timeline.begin()->first <= until) {
        auto node = m_timeline.extract(m_timeline.begin());
        // Time moves to the action's own due time first, so what it schedules counts from then and
        // samples are written up to it.
        moveTo(node.key());
        node.mapped()();
    }
    moveTo(until);
}

void Box::moveTo(qint64 t)
{
    // Time never runs backwards, and an equal time writes nothing.
    if (t <= m_now)
        return;
    for (size_t ch = 0; ch < m_channels.size(); ++ch) {
        Channel &c = *m_channels[ch];
        for (auto it = c.recordings.begin(); it != c.recordings.end();) {
            // For example, starting at 100 ms with 400 samples written, moving to 200 ms owes
            // (200−100)×8−400 = 400 samples.
            const qint64 due = (t - it->startedAt) * SamplesPerMs - it->writer->samplesWritten();
            if (due > 0 && !it->writer->writeSamples(due, lineInUse(c))) {
                // A full or vanished disk ends the recording and says so.
                it->writer->close();
                it = c.recordings.erase(it);
                emitEvent(int(ch), BriEvent_DevErr, {}, 0, DERR_WRITEERR);
                continue;
            }
            ++it;
        }
    }
    m_now = t;
}

void Box::schedule(qint64 delay, std::function<void()> action)
{
    // A negative delay becomes 0. The wake makes the thread recompute its poll timeout for the new
    // action.
    m_timeline.emplace(m_now + std::max<qint64>(0, delay), std::move(action));
    wake();
}

void Box::emitEvent(int ch, int type, const QByteArray &text, int handle, int result)
{
    Channel *c = channel(ch);
    if (!c)
        return;
    TBriEvent_Data record;
    memset(&record, 0, sizeof record);
    record.uVersion = 1;
    record.uChannelID = quint16(ch);
    record.lEventType = type;
    // A playback's end carries its handle. Other events get the next number of a running count.
    record.lEventHandle = handle ? handle : ++m_eventNumber;
    record.lResult = result;
    // At most size−1 bytes are copied, so the zeroed record keeps a terminating zero.
    memcpy(record.szData, text.constData(), std::min<size_t>(size_t(text.size()), sizeof record.szData - 1));
    c->popQueue.push_back(record);
    if (c->popQueue.size() > PopQueueLimit)
        c->popQueue.pop_front();
    // Sent to the sinks by run(); the pop queue copy is separate and is kept even after delivery.
    m_outbox.push_back({record});
    wake();
}

void Box::wake()
{
    const quint64 one = 1;
    if (m_wakeFd >= 0)
        [[maybe_unused]] const auto n = ::write(m_wakeFd, &one, sizeof one);
}

// ---- the line as the world drives it -------------------------------------------------------

void Box::startRinging(int ch, const QByteArray &number)
{
    // Requires a valid channel, since the result is dereferenced. The new ring generation makes
    // the bursts and pauses of any earlier ringing do nothing.
    Channel &c = *channel(ch);
    beginStory(c, number);
    c.ringing = true;
    c.ringTimes = 0;
    c.firstPauseReached = false;
    c.pendingNumber = number;
    ringBurst(ch, ++c.ringGeneration);
}

// Ringing cycles as a CallIn "0" at a burst, then after timing::RingOn a CallIn "1" in the pause,
// then after timing::RingOff the next burst. stopRinging() breaks the cycle by changing the
// generation.
void Box::ringBurst(int ch, quint64 generation)
{
    Channel *c = channel(ch);
    if (!c || !c->ringing || c->ringGeneration != generation)
        return;
    ++c->ringTimes;
    ++c->story.rings;
    emitEvent(ch, BriEvent_CallIn, "0");
    schedule(timing::RingOn, [this, ch, generation] { ringPause(ch, generation); });
}

void Box::ringPause(int ch, quint64 generation)
{
    Channel *c = channel(ch);
    if (!c || !c->ringing || c->ringGeneration != generation)
        return;
    emitEvent(ch, BriEvent_CallIn, "1");
    if (!c->firstPauseReached) {
        c->firstPauseReached = true;
        // The caller number comes once, in the pause after the first ring.
        if (!c->pendingNumber.isEmpty()) {
            schedule(timing::CallerId, [this, ch, generation] {
                Channel *d = channel(ch);
                if (!d || !d->ringing || d->ringGeneration != generation || d->pendingNumber.isEmpty())
                    return;
                // Taking the number out clears it, so it is announced at most once.
                callerNumber(ch, std::exchange(d->pendingNumber, {}));
            });
        }
    }
    schedule(timing::RingOff, [this, ch, generation] { ringBurst(ch, generation); });
}

// Only a missed call emits StopCallIn. An answered or refused call ends quietly.
void Box::stopRinging(int ch, bool missed)
{
    Channel &c = *channel(ch);
    c.ringing = false;
    c.ringTimes = 0;
    ++c.ringGeneration;
    c.pendingNumber.clear();
    if (missed) {
        tell(c, QStringLiteral("missed"));
        emitEvent(ch, BriEvent_StopCallIn);
    }
}

void Box::callerNumber(int ch, const QByteArray &number)
{
    Channel &c = *channel(ch);
    c.story.caller = number;
    tell(c, QStringLiteral("caller number %1").arg(QString::fromLatin1(number)));
    emitEvent(ch, BriEvent_GetCallID, number);
}

bool Box::pickUp(int ch, QString *error)
{
    Channel &c = *channel(ch);
    if (c.handsetOffHook) {
        *error = QStringLiteral("handset of channel %1 is already off hook").arg(ch);
        return false;
    }
    if (c.ringing) {
        tell(c, QStringLiteral("answered"));
    } else {
        // Lifting the handset on an idle line starts a new story with no caller. On a line already
        // held by the box, it continues the current one.
        if (!lineInUse(c))
            beginStory(c, {});
        tell(c, QStringLiteral("handset off hook"));
    }
    c.handsetOffHook = true;
    c.handsetDigits.clear();
    // PhoneHook goes out before the ringing stops, and stopRinging(…, false) adds no StopCallIn.
    emitEvent(ch, BriEvent_PhoneHook);
    if (c.ringing)
        stopRinging(ch, false); // answered
    return true;
}

bool Box::hangUp(int ch, QString *error)
{
    Channel &c = *channel(ch);
    if (!c.handsetOffHook) {
        *error = QStringLiteral("handset of channel %1 is on hook").arg(ch);
        return false;
    }
    c.handsetOffHook = false;
    tell(c, QStringLiteral("hung up"));
    emitEvent(ch, BriEvent_PhoneHang);
    return true;
}

// ---- what the line did, for "wait" ---------------------------------------------------------

void Box::beginStory(Channel &c, const QByteArray &caller)
{
    // begun becomes m_now, and storyText() treats a negative begun as no call yet.
    c.story = {caller, m_now, 0, {}};
}

void Box::tell(Channel &c, const QString &step)
{
    // Steps are kept only once a story has begun, each with its time relative to that start.
    if (c.story.begun >= 0)
        c.story.steps << QStringLiteral("%1 at %2 ms").arg(step).arg(m_now - c.story.begun);
}

QString Box::storyText(const Channel &c)
{
    const Channel::Story &s = c.story;
    if (s.begun < 0)
        return QStringLiteral("no call since the box opened");
    // For example: "call from 123, rang 2 time(s), caller number 123 at 5000 ms, answered at 9000
    // ms".
    QStringList parts{s.caller.isEmpty() ? QStringLiteral("call") : QStringLiteral("call from ") + QString::fromLatin1(s.caller)};
    if (s.rings > 0)
        parts << QStringLiteral("rang %1 time(s)").arg(s.rings);
    return (parts + s.steps).join(QStringLiteral(", "));
}

bool Box::isIdle(const Channel &c) const
{
    // Idle means not ringing, no hook held by handset or box, and not dialing.
    return !c.ringing && !lineInUse(c) && !c.dialing;
}

QStringList Box::lineState(const Channel &c)
{
    QStringList state;
    if (c.ringing)
        state << QStringLiteral("ringing (%1 rings)").arg(c.ringTimes);
    if (c.handsetOffHook)
        state << QStringLiteral("handset off hook");
    if (c.boxHook)
        state << QStringLiteral("box holds the line");
    if (c.dialing)
        state << QStringLiteral("dialling");
    return state;
}

QString Box::busyText(int ch)
{
    const Channel &c = *channel(ch);
    QStringList state = lineState(c);
    // A scripted call's remaining time is reported only while no refusal has changed the scenario
    // and its end is still ahead.
    if (c.scriptScenario == c.scenario && c.scriptEndsAt > m_now)
        state << QStringLiteral("its scripted call ends in about %1 ms").arg(c.scriptEndsAt - m_now);
    return QStringLiteral("channel %1 is busy (%2); \"qnvsimctl wait %1\" waits until it is idle")
        .arg(ch)
        .arg(state.join(QStringLiteral(", ")));
}

qint64 Box::steadyNs() const
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::optional<QString> Box::serveLine(const QString &line, quint64 client)
{
    Wait wait;
    bool ok = false;
    const QString reply = perform(line, &ok, &wait);
    // A line that asked to wait sets wait.ch. Its answer is deferred to dueWaiters(), with a
    // deadline wait.seconds from now.
    if (wait.ch < 0)
        return reply;
    m_waiters.push_back({client, wait.ch, steadyNs() + wait.seconds * 1000000000});
    m_waiting = int(m_waiters.size());
    return std::nullopt;
}

std::vector<std::pair<quint64, QString>> Box::dueWaiters()
{
    std::vector<std::pair<quint64, QString>> due;
    const qint64 nowNs = steadyNs();
    for (auto it = m_waiters.begin(); it != m_waiters.end();) {
        // A waiter is answered once its channel is gone (box closed), idle, or past its deadline.
        // Otherwise it stays in the list.
        const Channel *c = channel(it->ch);
        if (!c) {
            due.emplace_back(it->client, closedBeforeIdle(it->ch));
        } else if (isIdle(*c)) {
            due.emplace_back(it->client, QStringLiteral("ok: channel %1 idle: %2").arg(it->ch).arg(storyText(*c)));
        } else if (nowNs >= it->deadlineNs) {
            due.emplace_back(it->client, QStringLiteral("error: channel %1 is still busy (%2): %3")
                                             .arg(it->ch)
                                             .arg(lineState(*c).join(QStringLiteral(", ")), storyText(*c)));
        } else {
            ++it;
            continue;
        }
        it = m_waiters.erase(it);
    }
    m_waiting = int(m_waiters.size());
    return due;
}

// ---- test controls -------------------------------------------------------------------------

void Box::setManualClock(bool on)
{
    std::lock_guard lock(m_mutex);
    // Applies from the next open; the clock of an open box does not change.
    m_manualClockNext = on;
}

bool Box::advance(qint64 ms)
{
    {
        std::lock_guard lock(m_mutex);
        // Fails when closed, on the real clock, or for negative ms. advance(0) still runs actions
        // due now.
        if (!m_open || !m_manualClock || ms < 0)
            return false;
        runDue(m_now + ms);
    }
    // The wake and settle() make the thread deliver every event just emitted before advance()
    // returns.
    wake();
    settle();
    return true;
}

void Box::settle()
{
    // On the box's thread this would wait for its own deliveries.
    if (onBoxThread())
        return;
    std::unique_lock lock(m_mutex);
    m_settled.wait(lock, [this] { return !m_open || (m_outbox.empty() && !m_delivering); });
}

qint64 Box::now()
{
    std::lock_guard lock(m_mutex);
    sync();
    return m_now;
}

QString Box::socketPath()
{
    std::lock_guard lifecycle(lifecycleMutex());
    return m_socket.path();
}

// ---- the box's thread ----------------------------------------------------------------------

void Box::startThread()
{
    m_stopThread = false;
    m_thread = std::thread([this] { run(); });
    m_threadId = m_thread.get_id();
}

void Box::stopThread()
{
    // Nothing to do when the thread was never started or was already stopped.
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard lock(m_mutex);
        m_stopThread = true;
    }
    wake();
    // Called from the box's thread, the thread cannot join itself, so it is detached and ends on
    // its own after seeing the flag.
    if (onBoxThread())
        m_thread.detach();
    else
        m_thread.join();
    m_threadId = std::thread::id();
}

void Box::run()
{
    std::vector<pollfd> fds;
    for (;;) {
        std::deque<Outgoing> batch;
        std::vector<std::pair<quint64, QString>> answers;
        int timeout = -1;
        {
            std::lock_guard lock(m_mutex);
            if (m_stopThread)
                break;
            sync();
            // Pending events are taken as a whole batch, and m_delivering keeps settle() waiting
            // until they are delivered.
            if (!m_outbox.empty()) {
                batch.swap(m_outbox);
                m_delivering = true;
            } else {
                m_settled.notify_all();
                // A waiting qnvsimctl hears of its channel only once every event is delivered.
                answers = dueWaiters();
                qint64 wait = -1;
                if (m_open && !m_manualClock) {
                    // The poll timeout is the time until the next timed action, capped at
                    // timing::RecordTick while anything records so samples keep flowing. Without
                    // either it is -1, waiting for a wake.
                    wait = m_timeline.empty() ? -1 : std::max<qint64>(0, m_timeline.begin()->first - realNow());
                    const bool recording = std::any_of(m_channels.begin(), m_channels.end(),
                                                       [](const auto &c) { return !c->recordings.empty(); });
                    if (recording)
                        wait = wait < 0 ? timing::RecordTick : std::min(wait, timing::RecordTick);
                }
                for (const Waiter &w : m_waiters) {
                    // Adds the nearest waiter's deadline, rounded up by 1 ms so the deadline has
                    // passed when the poll returns.
                    const qint64 left = std::max<qint64>(0, (w.deadlineNs - steadyNs()) / 1000000 + 1);
                    wait = wait < 0 ? left : std::min(wait, left);
                }
                timeout = int(std::min<qint64>(wait, INT_MAX));
            }
        }
        // Sent outside m_mutex.
        for (const auto &[client, text] : answers)
            m_socket.answer(client, text);
        if (!batch.empty()) {
            {
                std::lock_guard delivery(m_deliveryMutex);
                for (const Outgoing &out : batch) {
                    std::vector<TBriEventSink> sinks;
                    {
                        // Sinks are copied under m_mutex and called without it, so a sink may call
                        // the library. Events of a channel closed meanwhile find no sinks.
                        std::lock_guard lock(m_mutex);
                        if (m_stopThread)
                            break;
                        if (Channel *c = channel(out.record.uChannelID))
                            sinks = c->sinks;
                    }
                    for (const TBriEventSink &sink : sinks) {
                        TBriEvent_Data copy = out.record;
                        sink.callback(sink.context, &copy);
                    }
                }
            }
            std::lock_guard lock(m_mutex);
            m_delivering = false;
            m_settled.notify_all();
            // Loops at once, because the sinks may have emitted further events.
            continue;
        }
        fds.clear();
        // The wake fd is always first, and the socket's fds follow from index 1, which serve() is
        // told.
        fds.push_back({m_wakeFd, POLLIN, 0});
        m_socket.addPollFds(fds);
        // A failed poll, interrupted for example, just starts the loop again.
        if (::poll(fds.data(), fds.size(), timeout) < 0)
            continue;
        if (fds[0].revents & POLLIN) {
            quint64 count;
            // Reading resets the eventfd counter, so the next poll blocks again.
            [[maybe_unused]] const auto n = ::read(m_wakeFd, &count, sizeof count);
        }
        m_socket.serve(fds, 1, [this](const QString &line, quint64 client) { return serveLine(line, client); });
    }
    // Whoever still waits hears why the answer will not come.
    for (const Waiter &w : std::exchange(m_waiters, {}))
        m_socket.answer(w.client, closedBeforeIdle(w.ch));
    m_waiting = 0;
    std::lock_guard lock(m_mutex);
    m_delivering = false;
    m_settled.notify_all();
}

} // namespace qnvsim
