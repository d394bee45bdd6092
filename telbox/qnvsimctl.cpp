// qnvsimctl: drives a running simulated telephone box through its control socket.

#include "BoxTiming.h"
#include "SocketPath.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QTextStream>

#include <climits>
#include <optional>

namespace {

const char *const Commands =
    "Channels count from 0: channel 0 is the line the telephone-box window lists as\n"
    "\"通道1\", channel 1 its \"通道2\", and so on.\n"
    "\n"
    "commands:\n"
    "  ring CH [NUMBER]            ring until answered or stopped; NUMBER comes after the first ring\n"
    "  cid CH NUMBER               caller number of the ringing call\n"
    "  pickup CH                   handset off hook (answers a ringing call)\n"
    "  hangup CH                   handset on hook\n"
    "  keys CH DIGITS              keys pressed on the handset (0-9 * #)\n"
    "  stopring CH                 the caller gives up: missed call\n"
    "  remote busy CH              busy tone from the far end\n"
    "  call CH NUMBER answer SECS  ring, caller number, pick up, talk SECS seconds, hang up;\n"
    "                              returns once the call is over and says what happened\n"
    "  miss CH NUMBER [RINGS]      ring RINGS times (default 2) with caller number, then missed;\n"
    "                              returns once the call is over and says what happened\n"
    "  wait CH [SECS]              wait until the channel is idle (at most SECS seconds, default 60)\n"
    "                              and say what its latest call did\n"
    "  status                      state of every channel\n"
    "\n"
    "A command for a channel that is still busy with a call is refused and says so; \"wait CH\"\n"
    "waits for it. The box listens while a program has it open. Options go before the command.\n"
    "Environment of the program that opens the box: QV_TELBOX_CHANNELS (1-64, default 2),\n"
    "QV_TELBOX_NONE=1 (no box), QV_TELBOX_SOCKET (control socket path).\n";

// Process exit codes: Ok when the box's answer starts with "ok", Refused for any other answer
// (printed on standard error), NoAnswer when no answer came or no command was given.
enum Exit { Ok = 0, Refused = 1, NoAnswer = 2 };

// Sends one command line and reads the box's answer; nullopt when the box cannot be reached
// or does not answer in time (the reason is on standard error).
std::optional<QString> ask(const QString &path, const QString &line, int connectMs, qint64 answerMs, QTextStream &err)
{
    // The socket lives only for this call, so each command opens its own connection; a "call"
    // followed by its automatic "wait" makes two connections.
    QLocalSocket socket;
    socket.connectToServer(path);
    // connectMs bounds only the connect; main passes the whole --timeout here, 5000 ms for the
    // default of 5 seconds.
    if (!socket.waitForConnected(connectMs)) {
        if (socket.error() == QLocalSocket::ServerNotFoundError || socket.error() == QLocalSocket::ConnectionRefusedError) {
            // Nothing listens there: no program has the box open (a stale socket file refuses).
            err << QStringLiteral("qnvsimctl: no telephone box is open (nothing listens at %1).\n"
                                  "Start the client (QVWORKS) and open its telephone-box window (button \"开启电话监视\" "
                                  "of the main window), or name the box's socket with --socket.\n")
                       .arg(path);
        } else {
            err << "qnvsimctl: cannot reach the telephone box at " << path << " (" << socket.errorString() << ")\n";
        }
        return std::nullopt;
    }
    // The command goes out as one UTF-8 line ended by a newline; flush pushes it out before the
    // blocking reads begin.
    socket.write(line.toUtf8() + '\n');
    socket.flush();
    // The box answers and closes the connection.
    QByteArray reply;
    // One deadline covers all the reads together, so a box that trickles bytes cannot stretch the
    // wait past answerMs.
    const QDeadlineTimer deadline(answerMs);
    // Reads until the box closes, the deadline passes or a wait returns nothing; each
    // waitForReadyRead gets only the time left, capped at INT_MAX because it takes an int while
    // remainingTime is a qint64.
    while (socket.state() == QLocalSocket::ConnectedState && !deadline.hasExpired()
           && socket.waitForReadyRead(int(qMin<qint64>(deadline.remainingTime(), INT_MAX))))
        reply += socket.readAll();
    // A last readAll picks up bytes still buffered when the loop stopped because the box
    // disconnected.
    reply += socket.readAll();
    // Trimming drops the trailing newline, so an answer of only whitespace counts as no answer.
    const QString text = QString::fromUtf8(reply).trimmed();
    if (text.isEmpty()) {
        // Still connected means the deadline ran out; the seconds are rounded up, so an answerMs
        // of 5500 is reported as 6 s.
        err << (socket.state() == QLocalSocket::ConnectedState
                    ? QStringLiteral("qnvsimctl: the box did not answer within %1 s\n").arg((answerMs + 999) / 1000)
                    : QStringLiteral("qnvsimctl: the box closed the connection without an answer\n"));
        return std::nullopt;
    }
    return text;
}

// How long the scripted call that "call"/"miss" started lasts, in whole seconds rounded up;
// nullopt for any other command.
std::optional<qint64> scriptSeconds(const QStringList &words)
{
    // value(0) gives an empty string for an empty list, so no command simply matches nothing here.
    const QString verb = words.value(0).toLower();
    if (verb == QLatin1String("call") && words.size() == 5)
        return (qnvsim::timing::CallAnswered + 999) / 1000 + words[4].toLongLong();
    if (verb == QLatin1String("miss") && (words.size() == 3 || words.size() == 4))
        return (qnvsim::timing::missedAfter(words.size() == 4 ? words[3].toInt() : 2) + 999) / 1000;
    return std::nullopt;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qnvsimctl"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Drives a running simulated telephone box.\n\n")
                                     + QString::fromUtf8(Commands));
    parser.addHelpOption();
    const QCommandLineOption socketOption(
        QStringLiteral("socket"),
        QStringLiteral("Control socket of the box (default: QV_TELBOX_SOCKET or the per-user socket)."),
        QStringLiteral("path"));
    const QCommandLineOption timeoutOption(
        QStringLiteral("timeout"),
        QStringLiteral("Seconds to wait for the box's answer, beyond the length of a call waited for (default 5)."),
        QStringLiteral("seconds"), QStringLiteral("5"));
    const QCommandLineOption noWaitOption(
        QStringLiteral("no-wait"),
        QStringLiteral("\"call\" and \"miss\" return as soon as the call started, not once it is over."));
    parser.addOption(socketOption);
    parser.addOption(timeoutOption);
    parser.addOption(noWaitOption);
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("A command and its arguments."),
                                 QStringLiteral("COMMAND [ARGS...]"));
    // "keys 0 *#" and the like are arguments, whatever they look like.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    // process handles --help and unknown options itself and ends the program there.
    parser.process(app);

    QTextStream out(stdout);
    QTextStream err(stderr);
    const QStringList words = parser.positionalArguments();
    if (words.isEmpty()) {
        err << parser.helpText();
        // With no command the help goes to standard error and the exit code is NoAnswer (2), so
        // scripts can tell it from a real answer.
        return NoAnswer;
    }
    // An explicit --socket wins over the default path controlSocketPath returns.
    const QString path = parser.isSet(socketOption) ? parser.value(socketOption) : qnvsim::controlSocketPath();
    // --timeout is clamped to 1..600 seconds; a value that is not a number reads as 0 and becomes
    // 1, so "--timeout x" waits 1 s, not 5.
    const qint64 timeoutMs = qBound(1, parser.value(timeoutOption).toInt(), 600) * 1000;
    const int connectMs = int(timeoutMs);
    // A wait is answered when the channel is idle or its own limit passed: give it that long.
    const auto waitAnswerMs = [&](const QStringList &wait) {
        bool ok = false;
        // Only "wait CH SECS" with exactly three words reads SECS; a missing or non-numeric SECS
        // falls back to DefaultWaitSeconds, a number is clamped to 1..MaxWaitSeconds, and
        // --timeout is added on top: "wait 0 30" with the default timeout gives 35000 ms when
        // MaxWaitSeconds is at least 30.
        const qint64 seconds = wait.size() == 3 ? wait[2].toLongLong(&ok) : 0;
        return (ok ? qBound<qint64>(1, seconds, qnvsim::timing::MaxWaitSeconds) : qnvsim::timing::DefaultWaitSeconds)
                   * 1000
               + timeoutMs;
    };
    const bool isWait = words.value(0).toLower() == QLatin1String("wait");
    // The arguments travel as one line joined by single spaces, so spacing inside an argument such
    // as DIGITS is not kept apart.
    std::optional<QString> reply =
        ask(path, words.join(QLatin1Char(' ')), connectMs, isWait ? waitAnswerMs(words) : timeoutMs, err);

    // A scripted call is waited for: the next command then finds its channel idle.
    const std::optional<qint64> script = scriptSeconds(words);
    // The follow-up wait runs only when the box accepted the command, the command is a scripted
    // call or miss of the right length, and --no-wait is absent.
    if (reply && reply->startsWith(QLatin1String("ok")) && script && !parser.isSet(noWaitOption)) {
        // The wait's own limit is the script length plus the timeout; for a script of 14 s with
        // the default timeout that is 19 s, and waitAnswerMs adds 5 s more, so the answer may take
        // 24000 ms.
        const QStringList wait{QStringLiteral("wait"), words[1], QString::number(*script + timeoutMs / 1000)};
        // The wait's answer replaces the first one, so a wait that gets no answer ends in NoAnswer
        // even though the call did start.
        reply = ask(path, wait.join(QLatin1Char(' ')), connectMs, waitAnswerMs(wait), err);
    }
    if (!reply)
        return NoAnswer;
    // Accepted answers go to standard output with exit code 0.
    if (reply->startsWith(QLatin1String("ok"))) {
        out << *reply << '\n';
        return Ok;
    }
    // Any other answer is the box's refusal text, sent to standard error with exit code 1.
    err << *reply << '\n';
    return Refused;
}
