#include "common/data/StopSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qv {

namespace {

// The handler only writes the signal's number into a socket: all else happens on the event
// loop, where it is safe.
int wakeFds[2] = {-1, -1};
std::atomic<int> receivedSignal{0};
constexpr int Handled[] = {SIGTERM, SIGINT, SIGHUP};

void onSignal(int number)
{
    const int saved = errno;
    const char byte = char(number);
    [[maybe_unused]] const ssize_t written = ::write(wakeFds[0], &byte, 1);
    errno = saved;
}

} // namespace

StopSignals::StopSignals(QObject *parent) : QObject(parent)
{
    if (wakeFds[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, wakeFds) != 0)
        return; // the defaults stay: the program ends at once, as before
    m_notifier = new QSocketNotifier(wakeFds[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        char byte = 0;
        while (::read(wakeFds[1], &byte, 1) == 1) {
            if (receivedSignal.exchange(byte) != 0)
                continue; // one stop is enough
            emit stopping(byte);
            // exit(), not quit(): a stop from outside asks no window whether it may close (a
            // question nobody may be there to answer).
            QCoreApplication::exit(0);
        }
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : Handled)
        ::sigaction(number, &action, nullptr);
}

StopSignals::~StopSignals()
{
    // Past the loop a signal ends the program as it would without this.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int number : Handled)
        ::sigaction(number, &action, nullptr);
}

int StopSignals::received() { return receivedSignal.load(); }

} // namespace qv
