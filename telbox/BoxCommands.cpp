// The commands that drive the simulated line, for qnvsimctl and in-process tests.

#include "Box.h"
#include "BoxChannel.h"

#include <QRegularExpression>

namespace qnvsim {

namespace {
// Anchored at both ends, so the whole word must be 1 to 64 characters from 0-9, * and #: "12*#"
// matches, while "+49", "12a" and a 65-digit word do not. Being a function-local static, it is
// built once and shared by every command.
const QRegularExpression &numberPattern()
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9*#]{1,64}$"));
    return pattern;
}
} // namespace

// Passes no Wait, so a "wait" on a busy channel fails at once instead of being held back. ok may
// be null. The reply text is returned whether the command succeeded or not.
QString Box::command(const QString &line, bool *ok)
{
    bool done = false;
    const QString reply = perform(line, &done, nullptr);
    if (ok)
        *ok = done;
    return reply;
}

// Holds m_mutex for the whole command and calls sync() first, so the command sees the box as it is
// at "now". Splitting on runs of whitespace and dropping empty pieces turns "  ring   0 " into
// ["ring", "0"]. *ok is cleared before the early return, so callers can always read it.
QString Box::perform(const QString &line, bool *ok, Wait *wait)
{
    std::lock_guard lock(m_mutex);
    *ok = false;
    if (!m_open)
        return QStringLiteral("error: the box is not open");
    sync();
    return execute(line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts), ok, wait);
}

// Runs under m_mutex. The verb is matched case-insensitively. Apart from "status", every verb
// needs a valid channel number before its own arguments are checked. Because of that, an unknown
// verb without a usable channel reports the channel error rather than "unknown command". Each
// branch validates first and sets *ok only once it has acted.
QString Box::execute(const QStringList &words, bool *ok, Wait *wait)
{
    *ok = false;
    const auto fail = [](const QString &why) { return QStringLiteral("error: ") + why; };
    if (words.isEmpty())
        return fail(QStringLiteral("no command"));
    const QString verb = words[0].toLower();
    if (verb == QLatin1String("status")) {
        *ok = true;
        return status();
    }

    // "remote busy CH": the channel comes after the second word.
    const qsizetype chAt = verb == QLatin1String("remote") ? 2 : 1;
    // "remote" must be followed by "busy" in any case. Otherwise the usage error comes before any
    // channel parsing.
    if (verb == QLatin1String("remote") && (words.size() < 2 || words[1].toLower() != QLatin1String("busy")))
        return fail(QStringLiteral("usage: remote busy CH"));
    if (words.size() <= chAt)
        return fail(QStringLiteral("%1: channel missing").arg(verb));
    bool isNumber = false;
    const int ch = words[chAt].toInt(&isNumber);
    // A word that is not an integer, or a number channel() rejects, leaves c null, and the error
    // names the channel count.
    Channel *c = isNumber ? channel(ch) : nullptr;
    if (!c)
        return fail(QStringLiteral("no channel %1 (the box has %2)").arg(words[chAt]).arg(m_channels.size()));
    const QStringList args = words.mid(chAt + 1);
    // An empty result means "invalid". This cannot clash with a real number because the pattern
    // needs at least one character.
    const auto number = [](const QString &text) {
        return numberPattern().match(text).hasMatch() ? text.toLatin1() : QByteArray();
    };
    // Yields an empty string only for exactly n arguments. Otherwise it yields the usage error
    // that the branches return through if-with-initializer.
    const auto needArgs = [&](qsizetype n, const char *usage) {
        return args.size() == n ? QString() : fail(QStringLiteral("usage: %1").arg(QLatin1String(usage)));
    };
    QString error;

    // The number is optional. The command is refused while the line rings or is in use. Bumping
    // scenario voids the pending steps of any older call/miss script, since those steps compare
    // it.
    if (verb == QLatin1String("ring")) {
        if (args.size() > 1)
            return fail(QStringLiteral("usage: ring CH [NUMBER]"));
        const QByteArray caller = args.isEmpty() ? QByteArray() : number(args[0]);
        if (!args.isEmpty() && caller.isEmpty())
            return fail(QStringLiteral("not a telephone number: %1").arg(args[0]));
        if (c->ringing || lineInUse(*c))
            return fail(busyText(ch));
        ++c->scenario;
        startRinging(ch, caller);
        *ok = true;
        return QStringLiteral("ok: channel %1 rings").arg(ch);
    }
    // Before the first pause, or while a number is still pending, the new number replaces the
    // pending one. Otherwise it is delivered at once through callerNumber.
    if (verb == QLatin1String("cid")) {
        if (const QString e = needArgs(1, "cid CH NUMBER"); !e.isEmpty())
            return e;
        const QByteArray caller = number(args[0]);
        if (caller.isEmpty())
            return fail(QStringLiteral("not a telephone number: %1").arg(args[0]));
        if (!c->ringing)
            return fail(QStringLiteral("channel %1 is not ringing").arg(ch));
        // Before or during the first ring the number waits for the pause; later it comes now.
        if (!c->firstPauseReached || !c->pendingNumber.isEmpty())
            c->pendingNumber = caller;
        else
            callerNumber(ch, caller);
        *ok = true;
        return QStringLiteral("ok: caller number %1 on channel %2").arg(QString::fromLatin1(caller)).arg(ch);
    }
    // scenario is bumped even when pickUp or hangUp then fails, so a running call/miss script
    // stops acting either way.
    if (verb == QLatin1String("pickup") || verb == QLatin1String("hangup")) {
        if (const QString e = needArgs(0, "pickup|hangup CH"); !e.isEmpty())
            return e;
        ++c->scenario;
        if (!(verb == QLatin1String("pickup") ? pickUp(ch, &error) : hangUp(ch, &error)))
            return fail(error);
        *ok = true;
        return QStringLiteral("ok: handset of channel %1 %2").arg(ch).arg(
            verb == QLatin1String("pickup") ? QStringLiteral("off hook") : QStringLiteral("on hook"));
    }
    // Digits accumulate while the handset stays off hook. If handsetDigits is "1" and the keys are
    // "23", the events carry "12" and then "123", and the reply says "dialled 123".
    if (verb == QLatin1String("keys")) {
        if (const QString e = needArgs(1, "keys CH DIGITS"); !e.isEmpty())
            return e;
        const QByteArray digits = number(args[0]);
        if (digits.isEmpty())
            return fail(QStringLiteral("keys are 0-9, * and #: %1").arg(args[0]));
        if (!c->handsetOffHook)
            return fail(QStringLiteral("handset of channel %1 is on hook").arg(ch));
        // One event per key, each with all keys since the handset went off hook.
        for (char key : digits) {
            c->handsetDigits.append(key);
            emitEvent(ch, BriEvent_PhoneDial, c->handsetDigits);
        }
        tell(*c, QStringLiteral("keys %1").arg(QString::fromLatin1(digits)));
        *ok = true;
        return QStringLiteral("ok: dialled %1 on channel %2").arg(QString::fromLatin1(c->handsetDigits)).arg(ch);
    }
    if (verb == QLatin1String("stopring")) {
        if (const QString e = needArgs(0, "stopring CH"); !e.isEmpty())
            return e;
        if (!c->ringing)
            return fail(QStringLiteral("channel %1 is not ringing").arg(ch));
        ++c->scenario;
        // missed = true, so this counts as a missed call rather than a quiet stop.
        stopRinging(ch, true);
        *ok = true;
        return QStringLiteral("ok: missed call on channel %1").arg(ch);
    }
    if (verb == QLatin1String("remote")) {
        if (const QString e = needArgs(0, "remote busy CH"); !e.isEmpty())
            return e;
        // A busy tone is only meaningful while the line is in use. It is sent as an event and also
        // added to the call's story.
        if (!lineInUse(*c))
            return fail(QStringLiteral("line of channel %1 is idle").arg(ch));
        emitEvent(ch, BriEvent_Busy);
        tell(*c, QStringLiteral("busy tone"));
        *ok = true;
        return QStringLiteral("ok: busy tone on channel %1").arg(ch);
    }
    // Expects NUMBER, the word "answer", and 0 to 86400 seconds. scriptEndsAt is when the whole
    // script finishes: with secs = 30 it is m_now + CallAnswered + 30000. The scenario and ring
    // generation captured here let each later step check that this exact call is still the one
    // running.
    if (verb == QLatin1String("call")) {
        bool secsOk = false;
        const int secs = args.size() == 3 ? args[2].toInt(&secsOk) : -1;
        if (args.size() != 3 || args[1].toLower() != QLatin1String("answer") || !secsOk || secs < 0 || secs > 86400)
            return fail(QStringLiteral("usage: call CH NUMBER answer SECONDS"));
        const QByteArray caller = number(args[0]);
        if (caller.isEmpty())
            return fail(QStringLiteral("not a telephone number: %1").arg(args[0]));
        if (c->ringing || lineInUse(*c))
            return fail(busyText(ch));
        const quint64 scenario = ++c->scenario;
        startRinging(ch, caller);
        const quint64 ringing = c->ringGeneration;
        c->scriptScenario = scenario;
        c->scriptEndsAt = m_now + timing::CallAnswered + qint64(secs) * 1000;
        // Runs later from the timeline, so it looks the channel up again by number. It answers
        // only if the same scenario is still ringing with the same ring generation. If pickUp
        // fails, no hang-up is scheduled.
        schedule(timing::CallAnswered, [this, ch, scenario, ringing, secs] {
            Channel *d = channel(ch);
            QString ignored;
            if (!d || d->scenario != scenario || !d->ringing || d->ringGeneration != ringing || !pickUp(ch, &ignored))
                return;
            // Only scenario is checked here. Any later ring, pickup or hangup command bumps it and
            // cancels this hang-up.
            schedule(qint64(secs) * 1000, [this, ch, scenario] {
                Channel *e = channel(ch);
                QString ignored2;
                if (e && e->scenario == scenario)
                    hangUp(ch, &ignored2);
            });
        });
        *ok = true;
        // Said before it happens: what the script will do, and how to wait for it.
        return QStringLiteral("ok: call from %1 on channel %2 started: it is to be answered %3 ms from now and hung "
                              "up %4 s after that; \"qnvsimctl wait %2\" waits for its end")
            .arg(QString::fromLatin1(caller))
            .arg(ch)
            .arg(timing::CallAnswered)
            .arg(secs);
    }
    // RINGS defaults to 2 and must be 1 to 20. ringsOk starts true so that omitting RINGS counts
    // as valid. The script ends when timing::missedAfter(rings) has passed.
    if (verb == QLatin1String("miss")) {
        bool ringsOk = true;
        const int rings = args.size() == 2 ? args[1].toInt(&ringsOk) : 2;
        if (args.isEmpty() || args.size() > 2 || !ringsOk || rings < 1 || rings > 20)
            return fail(QStringLiteral("usage: miss CH NUMBER [RINGS 1-20]"));
        const QByteArray caller = number(args[0]);
        if (caller.isEmpty())
            return fail(QStringLiteral("not a telephone number: %1").arg(args[0]));
        if (c->ringing || lineInUse(*c))
            return fail(busyText(ch));
        const quint64 scenario = ++c->scenario;
        startRinging(ch, caller);
        const quint64 ringing = c->ringGeneration;
        // The box calls it missed when the next ring fails to come.
        const qint64 missedAt = timing::missedAfter(rings);
        c->scriptScenario = scenario;
        c->scriptEndsAt = m_now + missedAt;
        // Ends the ringing as missed only if neither a new command nor a new ringing has replaced
        // this one.
        schedule(missedAt, [this, ch, scenario, ringing] {
            Channel *d = channel(ch);
            if (d && d->scenario == scenario && d->ringing && d->ringGeneration == ringing)
                stopRinging(ch, true);
        });
        *ok = true;
        return QStringLiteral("ok: %1 ring(s) from %2 on channel %3 started: it is to be missed %4 ms from now; "
                              "\"qnvsimctl wait %3\" waits for its end")
            .arg(rings)
            .arg(QString::fromLatin1(caller))
            .arg(ch)
            .arg(missedAt);
    }
    // SECONDS defaults to DefaultWaitSeconds and must be between 1 and MaxWaitSeconds. An idle
    // channel is answered at once with the story of its latest call.
    if (verb == QLatin1String("wait")) {
        bool secondsOk = true;
        const qint64 seconds = args.size() == 1 ? args[0].toLongLong(&secondsOk) : timing::DefaultWaitSeconds;
        if (args.size() > 1 || !secondsOk || seconds < 1 || seconds > timing::MaxWaitSeconds)
            return fail(QStringLiteral("usage: wait CH [SECONDS 1-%1]").arg(timing::MaxWaitSeconds));
        if (isIdle(*c)) {
            *ok = true;
            return QStringLiteral("ok: channel %1 idle: %2").arg(ch).arg(storyText(*c));
        }
        // Only the control socket can hold its answer back; a caller in this process drives
        // the clock itself.
        if (!wait)
            return fail(busyText(ch));
        *wait = {ch, seconds};
        *ok = true;
        // An empty reply with ok set tells the socket side to hold its answer back until the
        // filled-in Wait completes.
        return QString();
    }
    // Echoes the verb as typed, not lowercased.
    return fail(QStringLiteral("unknown command: %1").arg(words[0]));
}

// The first line gives the channel count, m_now in ms, the clock kind, and the number of pending
// waits, read from the atomic since the waiter list belongs to the box's thread. Each channel line
// lists lineState, then recordings, playbacks and sinks, prefixed "idle, " when the line neither
// rings nor is in use.
QString Box::status()
{
    QStringList lines;
    lines << QStringLiteral("ok: %1 channel(s), %2 ms since open, %3 clock%4")
                 .arg(m_channels.size())
                 .arg(m_now)
                 .arg(m_manualClock ? QStringLiteral("manual") : QStringLiteral("real"))
                 .arg(m_waiting > 0 ? QStringLiteral(", %1 wait(s) pending").arg(m_waiting.load()) : QString());
    for (size_t ch = 0; ch < m_channels.size(); ++ch) {
        const Channel &c = *m_channels[ch];
        QStringList state = lineState(c);
        if (!c.recordings.empty())
            state << QStringLiteral("recording %1 file(s)").arg(c.recordings.size());
        if (!c.playbacks.empty())
            state << QStringLiteral("playing %1 file(s)").arg(c.playbacks.size());
        state << QStringLiteral("%1 sink(s)").arg(c.sinks.size());
        lines << QStringLiteral("channel %1: %2").arg(ch).arg(
                     (c.ringing || lineInUse(c) ? QString() : QStringLiteral("idle, ")) + state.join(QStringLiteral(", ")));
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace qnvsim
