// qnvsimctl: drives a running simulated telephone box through its control socket.

#include "SocketPath.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QLocalSocket>
#include <QTextStream>

namespace {

const char *const Commands =
    "commands (channels count from 0):\n"
    "  ring CH [NUMBER]            ring until answered or stopped; NUMBER comes after the first ring\n"
    "  cid CH NUMBER               caller number of the ringing call\n"
    "  pickup CH                   handset off hook (answers a ringing call)\n"
    "  hangup CH                   handset on hook\n"
    "  keys CH DIGITS              keys pressed on the handset (0-9 * #)\n"
    "  stopring CH                 the caller gives up: missed call\n"
    "  remote busy CH              busy tone from the far end\n"
    "  call CH NUMBER answer SECS  ring, caller number, pick up, talk SECS seconds, hang up\n"
    "  miss CH NUMBER [RINGS]      ring RINGS times (default 2) with caller number, then missed\n"
    "  status                      state of every channel\n"
    "\n"
    "The box listens while a program has it open. Options go before the command.\n"
    "Environment of the program that opens the box: QV_TELBOX_CHANNELS (1-64, default 2),\n"
    "QV_TELBOX_NONE=1 (no box), QV_TELBOX_SOCKET (control socket path).\n";

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qnvsimctl"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Drives a running simulated telephone box.\n\n")
                                     + QString::fromLatin1(Commands));
    parser.addHelpOption();
    const QCommandLineOption socketOption(
        QStringLiteral("socket"),
        QStringLiteral("Control socket of the box (default: QV_TELBOX_SOCKET or the per-user socket)."),
        QStringLiteral("path"));
    const QCommandLineOption timeoutOption(QStringLiteral("timeout"),
                                           QStringLiteral("Seconds to wait for the box's answer (default 5)."),
                                           QStringLiteral("seconds"), QStringLiteral("5"));
    parser.addOption(socketOption);
    parser.addOption(timeoutOption);
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("A command and its arguments."),
                                 QStringLiteral("COMMAND [ARGS...]"));
    // "keys 0 *#" and the like are arguments, whatever they look like.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    parser.process(app);

    QTextStream out(stdout);
    QTextStream err(stderr);
    const QStringList words = parser.positionalArguments();
    if (words.isEmpty()) {
        err << parser.helpText();
        return 2;
    }
    const QString path = parser.isSet(socketOption) ? parser.value(socketOption) : qnvsim::controlSocketPath();
    const int timeoutMs = qBound(1, parser.value(timeoutOption).toInt(), 600) * 1000;

    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(timeoutMs)) {
        if (socket.error() == QLocalSocket::ServerNotFoundError || socket.error() == QLocalSocket::ConnectionRefusedError) {
            // Nothing listens there: no program has the box open (a stale socket file refuses).
            err << QStringLiteral("qnvsimctl: no telephone box is open (nothing listens at %1).\n"
                                  "Start the client (QVWORKS) and open its telephone-box window (button \"开启电话监视\" "
                                  "of the main window), or name the box's socket with --socket.\n")
                       .arg(path);
        } else {
            err << "qnvsimctl: cannot reach the telephone box at " << path << " (" << socket.errorString() << ")\n";
        }
        return 2;
    }
    socket.write(words.join(QLatin1Char(' ')).toUtf8() + '\n');
    socket.flush();
    // The box answers and closes the connection.
    QByteArray reply;
    while (socket.state() == QLocalSocket::ConnectedState && socket.waitForReadyRead(timeoutMs))
        reply += socket.readAll();
    reply += socket.readAll();
    const QString text = QString::fromUtf8(reply).trimmed();
    if (text.isEmpty()) {
        err << "qnvsimctl: the box did not answer\n";
        return 2;
    }
    if (text.startsWith(QLatin1String("ok"))) {
        out << text << '\n';
        return 0;
    }
    err << text << '\n';
    return 1;
}
