#pragma once

// Collects what the telephone box delivers to a registered sink, for tests.

#include "telbox/qnviccub.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>

struct SeenEvent {
    int channel = -1;
    int type = 0;
    QByteArray text;
    int handle = 0;
    int result = 0;
    Qt::HANDLE thread = nullptr;
    bool poppedSame = false; // the sink's own pop returned this very record
};

class BoxEvents {
public:
    // Registers for every channel of the open box.
    void registerAll()
    {
        const int channels = QNV_DevInfo(0, QNV_DEVINFO_GETCHANNELS);
        for (int ch = 0; ch < channels; ++ch)
            QNV_Event(BRIINT16(ch), QNV_EVENT_REGWND, sinkHandle(), nullptr, nullptr, 0);
    }
    BRIINTPTR sinkHandle() const { return reinterpret_cast<BRIINTPTR>(&m_sink); }

    QList<SeenEvent> take()
    {
        QMutexLocker lock(&m_mutex);
        return std::exchange(m_seen, {});
    }
    qsizetype count()
    {
        QMutexLocker lock(&m_mutex);
        return m_seen.size();
    }
    // Type and text of each event, as "type:text", for compact comparisons.
    static QStringList brief(const QList<SeenEvent> &events)
    {
        QStringList out;
        for (const SeenEvent &e : events)
            out << QStringLiteral("%1:%2").arg(e.type).arg(QString::fromLatin1(e.text));
        return out;
    }

    // When set, the sink pops the event's channel as the telephone-box window does.
    bool popInSink = false;

private:
    static void sink(void *context, const TBriEvent_Data *event)
    {
        auto *self = static_cast<BoxEvents *>(context);
        SeenEvent seen;
        seen.channel = event->uChannelID;
        seen.type = event->lEventType;
        seen.text = QByteArray(event->szData);
        seen.handle = event->lEventHandle;
        seen.result = event->lResult;
        seen.thread = QThread::currentThreadId();
        if (self->popInSink) {
            TBriEvent_Data popped;
            const int got = QNV_Event(BRIINT16(event->uChannelID), QNV_EVENT_POP, 0, nullptr,
                                      reinterpret_cast<char *>(&popped), sizeof popped);
            seen.poppedSame = got == 1 && memcmp(&popped, event, sizeof popped) == 0;
        }
        QMutexLocker lock(&self->m_mutex);
        self->m_seen << seen;
    }

    QMutex m_mutex;
    QList<SeenEvent> m_seen;
    TBriEventSink m_sink{&BoxEvents::sink, this};
};
