// A burst of 4,000 handset-key events on 17 channels of the simulated box, through the real
// path (sink, posted event, handler). Prints events per second and checks that every channel's
// events were handled in the order the box sent them.

#include "client/comms/TelephoneBoxController.h"
#include "telbox/Simulator.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QTextStream>

using namespace qv;
using qnvsim::Simulator;

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QV_TELBOX_CHANNELS", "17");
    QApplication app(argc, argv);
    QTextStream out(stdout);
    const int channels = 17;
    const int total = 4000;
    const QString marker = QStringLiteral("本地话机拨号:");

    Simulator::setManualClock(true);
    TelephoneBoxController box;
    box.opendev();
    if (box.channellist().size() != channels) {
        out << "the box opened " << box.channellist().size() << " channels, not " << channels << Qt::endl;
        return 1;
    }
    for (int ch = 0; ch < channels; ++ch)
        Simulator::command(QStringLiteral("pickup %1").arg(ch));
    Simulator::settle();
    QCoreApplication::sendPostedEvents();
    const quint64 before = box.logCount;

    // Each channel's keys start with its own two digits, so its lines can be told apart.
    QElapsedTimer timer;
    timer.start();
    int sent = 0;
    QHash<int, int> perChannel;
    for (int round = 0; sent < total; ++round) {
        for (int ch = 0; ch < channels && sent < total; ++ch) {
            QString keys = round == 0 ? QStringLiteral("%1").arg(ch, 2, 10, QLatin1Char('0')) : QString();
            const int n = qMin(40 - int(keys.size()), total - sent);
            for (int i = 0; i < n; ++i)
                keys += QChar(u'0' + (i % 10));
            Simulator::command(QStringLiteral("keys %1 %2").arg(ch).arg(keys));
            sent += int(keys.size());
            perChannel[ch] += int(keys.size());
        }
    }
    Simulator::settle();
    QCoreApplication::sendPostedEvents();
    const qint64 ns = timer.nsecsElapsed();

    const quint64 handled = box.logCount - before;
    // In order: per channel the texts grow by one key at a time.
    QHash<QString, int> lastLength;
    bool inOrder = true;
    int dialLines = 0;
    for (const QString &line : box.lbmsg) {
        if (!line.startsWith(marker))
            continue;
        ++dialLines;
        const QString keys = line.mid(marker.size());
        if (keys.size() < 2)
            continue;
        const QString channel = keys.left(2);
        if (lastLength.contains(channel) && keys.size() != lastLength[channel] + 1)
            inOrder = false;
        lastLength[channel] = int(keys.size());
    }
    out << "events sent: " << sent << " on " << channels << " channels; handled: " << handled << Qt::endl;
    out << "in order: " << (inOrder && dialLines == total ? "yes" : "NO") << Qt::endl;
    out << "events per second: " << QString::number(double(handled) / (double(ns) / 1e9), 'f', 0) << Qt::endl;
    box.closedev();
    return inOrder && handled == quint64(total) ? 0 : 1;
}
