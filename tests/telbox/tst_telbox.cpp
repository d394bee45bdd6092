// The simulated telephone box through its real library: the calls the telephone-box window
// makes, the events it reads, recordings, playback and the commands that drive the line.
// The box runs on a manual clock here, so simulated time moves only when a test says.

#include "BoxEvents.h"

#include "telbox/Simulator.h"
#include "telbox/qnviccub.h"

#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <sndfile.h>

using qnvsim::Simulator;

namespace {

// Result of readWav: valid becomes true only when a data chunk reaching the end of the file
// follows a fmt chunk with nonzero bits. Otherwise why holds the reason. samples is the data byte
// count divided by bytes per sample.
struct WavInfo {
    bool valid = false;
    QString why;
    int format = 0;
    int channels = 0;
    int rate = 0;
    int bits = 0;
    qint64 samples = 0;
    QByteArray data;
};

// Reads the RIFF header as a player would and checks its sizes against the file.
WavInfo readWav(const QString &path)
{
    WavInfo info;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        info.why = QStringLiteral("cannot open");
        return info;
    }
    // The whole file is read at once, so every header field and the data are checked against the
    // file's real size rather than against what the header claims.
    const QByteArray all = file.readAll();
    // Both lambdas read a little-endian value at a byte offset from the start of the whole file,
    // not from the current chunk.
    const auto u32 = [&](qsizetype at) { return qFromLittleEndian<quint32>(all.constData() + at); };
    const auto u16 = [&](qsizetype at) { return qFromLittleEndian<quint16>(all.constData() + at); };
    // 44 bytes is the smallest header with RIFF, fmt and data chunks; "RIFF" must sit at offset 0
    // and "WAVE" at offset 8.
    if (all.size() < 44 || !all.startsWith("RIFF") || all.mid(8, 4) != "WAVE") {
        info.why = QStringLiteral("no RIFF/WAVE header");
        return info;
    }
    // The RIFF size counts everything after its own first 8 bytes, so a 1044-byte file must say
    // 1036. A writer that never updates the header fails here.
    if (u32(4) != quint32(all.size() - 8)) {
        info.why = QStringLiteral("RIFF size %1, file %2").arg(u32(4)).arg(all.size());
        return info;
    }
    // Chunks start after the 12-byte RIFF/WAVE preamble; each has a 4-byte id and a 4-byte size.
    qsizetype at = 12;
    while (at + 8 <= all.size()) {
        const QByteArray id = all.mid(at, 4);
        const quint32 size = u32(at + 4);
        // Offsets from the chunk start: format tag at +8, channels at +10, sample rate at +12,
        // bits per sample at +22 (byte rate and block align lie between and are not read).
        if (id == "fmt ") {
            info.format = u16(at + 8);
            info.channels = u16(at + 10);
            info.rate = int(u32(at + 12));
            info.bits = u16(at + 22);
        } else if (id == "data") {
            // The data chunk must end exactly at the end of the file, so a data size left stale
            // while recording is reported. Reading stops at the first data chunk.
            if (at + 8 + qsizetype(size) != all.size()) {
                info.why = QStringLiteral("data size %1 does not reach the end").arg(size);
                return info;
            }
            info.data = all.mid(at + 8, size);
            // 48000 bytes at 16 bits give 24000 samples, and at 8 bits 48000. With no fmt chunk
            // before data, bits stays 0, samples is 0 and the file is not valid.
            info.samples = info.bits ? qint64(size) / (info.bits / 8) : 0;
            info.valid = info.bits > 0;
            return info;
        }
        // Chunks are padded to an even length: a 5-byte chunk advances 8 + 5 + 1 = 14 bytes.
        at += 8 + size + (size & 1);
    }
    info.why = QStringLiteral("no data chunk");
    return info;
}

// A plain 8 kHz mono 16-bit file of the given length, for playback.
void writeWav(const QString &path, int ms)
{
    // 8000 samples a second at 2 bytes each is 16 bytes per millisecond, so 2000 ms gives 32000
    // data bytes.
    const quint32 bytes = quint32(ms) * 16;
    QByteArray h(44, '\0');
    memcpy(h.data(), "RIFF", 4);
    // The RIFF size is the 36 header bytes after the first 8 plus the data.
    qToLittleEndian<quint32>(36 + bytes, h.data() + 4);
    memcpy(h.data() + 8, "WAVEfmt ", 8);
    // fmt chunk of 16 bytes: PCM (1), one channel, 8000 Hz, 16000 bytes a second, 2-byte blocks,
    // 16 bits.
    qToLittleEndian<quint32>(16, h.data() + 16);
    qToLittleEndian<quint16>(1, h.data() + 20);
    qToLittleEndian<quint16>(1, h.data() + 22);
    qToLittleEndian<quint32>(8000, h.data() + 24);
    qToLittleEndian<quint32>(16000, h.data() + 28);
    qToLittleEndian<quint16>(2, h.data() + 32);
    qToLittleEndian<quint16>(16, h.data() + 34);
    memcpy(h.data() + 36, "data", 4);
    qToLittleEndian<quint32>(bytes, h.data() + 40);
    QFile file(path);
    // On failure QVERIFY records it and returns from this helper only; the calling test carries
    // on.
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The data is all zero bytes, i.e. silence, of the requested length.
    file.write(h + QByteArray(bytes, '\0'));
}

// Sends one control line to the simulator. On success it returns "ok", so tests compare against a
// single literal. On failure it returns the reply text and logs the line with its reply.
QString run(const QString &line)
{
    bool ok = false;
    const QString reply = Simulator::command(line, &ok);
    if (!ok)
        qWarning("%s -> %s", qPrintable(line), qPrintable(reply));
    return ok ? QStringLiteral("ok") : reply;
}

// The path's bytes in the local 8-bit file-name encoding, as the library's char * calls and
// libsndfile take them.
QByteArray local(const QString &path) { return QFile::encodeName(path); }

} // namespace

// Each private slot is one Qt Test case. init and cleanup wrap every case, and each _data slot
// feeds rows to the slot of the same name.
class TestTelbox : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void openAndChannels_data();
    void openAndChannels();
    void answeredCall_data();
    void answeredCall();
    void missedCallScript();
    void ringCallerNumberAndStop();
    void handsetDialling();
    void boxDialling();
    void hookFlash();
    void refusal();
    void recording_data();
    void recording();
    void recordingRefused_data();
    void recordingRefused();
    void closingFinishesRecording();
    void recordingCompressed_data();
    void recordingCompressed();
    void playback();
    void eventsComeFromTheBoxThread();
    void libraryCallsDoNotWaitForSinks();
    void popQueue();
    void unregisterStopsDelivery();
    void controlsAndGains();
    void waitTellsTheLatestCall();
    void commandErrors_data();
    void commandErrors();
    void status();

private:
    // Opens a box with the given channel count and registers m_events as its sink.
    void openBox(int channels = 1);

    // Lives for the whole run: it holds the box's socket and every recording and playback file.
    QTemporaryDir m_dir;
    // Collects the events the box delivers to the registered sink; take() returns and clears them.
    BoxEvents m_events;
};

void TestTelbox::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The socket goes into the temporary folder, so a run never shares a socket with another
    // process.
    qputenv("QV_TELBOX_SOCKET", local(m_dir.filePath(QStringLiteral("box.sock"))));
    // Set before any box opens, so simulated time moves only through Simulator::advance.
    Simulator::setManualClock(true);
}

void TestTelbox::init()
{
    // Rows of openAndChannels set these variables; clearing them lets each test start from the
    // defaults.
    qunsetenv("QV_TELBOX_NONE");
    qunsetenv("QV_TELBOX_CHANNELS");
    m_events.popInSink = false;
    // Drains anything left over so each test sees only its own events.
    m_events.take();
}

void TestTelbox::cleanup()
{
    // Every test ends with all boxes closed, even the "no box" row where nothing opened; close is
    // expected to return 1 there too. No channels remain for the next test.
    QCOMPARE(QNV_CloseDevice(ODT_ALL, 0), 1);
    QCOMPARE(QNV_DevInfo(0, QNV_DEVINFO_GETCHANNELS), 0);
}

void TestTelbox::openBox(int channels)
{
    // The channel count is set before the open.
    qputenv("QV_TELBOX_CHANNELS", QByteArray::number(channels));
    // Any result of 1 or more counts as opened.
    QVERIFY(QNV_OpenDevice(ODT_LBRIDGE, 0, nullptr) >= 1);
    QCOMPARE(QNV_DevInfo(0, QNV_DEVINFO_GETCHANNELS), channels);
    m_events.registerAll();
}

// An empty cell leaves the variable unset. "many" is no number and falls back to the default of
// two. QV_TELBOX_NONE "1" prevents the open, while "0" does not.
void TestTelbox::openAndChannels_data()
{
    QTest::addColumn<QByteArray>("channels");
    QTest::addColumn<QByteArray>("none");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<int>("count");
    QTest::newRow("default two channels") << QByteArray() << QByteArray() << true << 2;
    QTest::newRow("one channel") << QByteArray("1") << QByteArray() << true << 1;
    QTest::newRow("four channels") << QByteArray("4") << QByteArray() << true << 4;
    QTest::newRow("nonsense count") << QByteArray("many") << QByteArray() << true << 2;
    QTest::newRow("no box") << QByteArray("2") << QByteArray("1") << false << 0;
    QTest::newRow("no box off") << QByteArray("2") << QByteArray("0") << true << 2;
}

void TestTelbox::openAndChannels()
{
    QFETCH(QByteArray, channels);
    QFETCH(QByteArray, none);
    QFETCH(bool, opens);
    QFETCH(int, count);
    if (!channels.isEmpty())
        qputenv("QV_TELBOX_CHANNELS", channels);
    if (!none.isEmpty())
        qputenv("QV_TELBOX_NONE", none);
    const int result = QNV_OpenDevice(ODT_LBRIDGE, 0, nullptr);
    QCOMPARE(result >= 1, opens);
    QCOMPARE(QNV_DevInfo(0, QNV_DEVINFO_GETCHANNELS), count);
    // The telephone-box window speaks on channel 1: it answers whenever the box has it.
    const char *digits = "零,一,二,三,四,五,六,七,八,九";
    // Both speech calls succeed only with two or more channels; the one-channel row expects them
    // to fail.
    QCOMPARE(QNV_Speech(1, QNV_SPEECH_CONTENTLIST, 0, digits) > 0, count >= 2);
    QCOMPARE(QNV_Speech(1, QNV_SPEECH_STARTSPEECH, 0, nullptr) > 0, count >= 2);
    if (!opens) {
        // Nothing answers on a box that is not there.
        QVERIFY(QNV_RecordFile(0, QNV_RECORD_FILE_START, 0, 0, "/tmp/x.wav") < 1);
        QCOMPARE(QNV_General(0, QNV_GENERAL_STARTDIAL, 0, "123"), 0);
    }
}

void TestTelbox::answeredCall_data()
{
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("channel");
    QTest::newRow("single channel") << 1 << 0;
    QTest::newRow("third of three") << 3 << 2;
}

void TestTelbox::answeredCall()
{
    QFETCH(int, channels);
    QFETCH(int, channel);
    openBox(channels);
    // The scripted call answers after 3 s of the call; the timeline below checks each step on the
    // exact millisecond.
    QCOMPARE(run(QStringLiteral("call %1 13800138000 answer 3").arg(channel)), QStringLiteral("ok"));
    Simulator::settle();
    QVERIFY(QNV_GetDevCtrl(BRIINT16(channel), QNV_CTRL_RINGTIMES) > 0);

    // Answered 2.5 s in (ring, pause with the number, a second more), on hook 3 s later.
    QVERIFY(Simulator::advance(2499));
    QCOMPARE(QNV_GetDevCtrl(BRIINT16(channel), QNV_CTRL_PHONE), 0);
    QVERIFY(Simulator::advance(1));
    QCOMPARE(QNV_GetDevCtrl(BRIINT16(channel), QNV_CTRL_PHONE), 1);
    // Answering clears the ring count.
    QCOMPARE(QNV_GetDevCtrl(BRIINT16(channel), QNV_CTRL_RINGTIMES), 0);
    // Answered at 2500 ms, the call hangs up at exactly 5500 ms.
    QVERIFY(Simulator::advance(2999));
    QCOMPARE(QNV_GetDevCtrl(BRIINT16(channel), QNV_CTRL_PHONE), 1);
    QVERIFY(Simulator::advance(1));
    QCOMPARE(QNV_GetDevCtrl(BRIINT16(channel), QNV_CTRL_PHONE), 0);
    // Twenty more seconds show that nothing follows the hang-up.
    QVERIFY(Simulator::advance(20000));

    const QList<SeenEvent> seen = m_events.take();
    // Each entry is "type:data". "1:" and "2:" are the entries pickup and hangup produce in
    // handsetDialling, and "4:" carries the caller number.
    QCOMPARE(BoxEvents::brief(seen), (QStringList{QStringLiteral("3:0"), QStringLiteral("3:1"),
                                                  QStringLiteral("4:13800138000"), QStringLiteral("1:"),
                                                  QStringLiteral("2:")}));
    // Every event carries the scripted channel, including the third channel of three.
    for (const SeenEvent &e : seen)
        QCOMPARE(e.channel, channel);
}

void TestTelbox::missedCallScript()
{
    openBox();
    QCOMPARE(run(QStringLiteral("miss 0 02088886666")), QStringLiteral("ok"));
    // With no ring count given, this script rings twice: RINGTIMES reads 2 at 5000 ms and drops to
    // 0 exactly at 10000 ms.
    QVERIFY(Simulator::advance(5000));
    QCOMPARE(QNV_GetDevCtrl(0, QNV_CTRL_RINGTIMES), 2);
    QVERIFY(Simulator::advance(4999));
    QVERIFY(QNV_GetDevCtrl(0, QNV_CTRL_RINGTIMES) > 0);
    QVERIFY(Simulator::advance(1));
    QCOMPARE(QNV_GetDevCtrl(0, QNV_CTRL_RINGTIMES), 0);
    QVERIFY(Simulator::advance(30000));
    // The ring pattern appears twice; the number comes once, after the first ring, and "5:" ends
    // the missed call.
    QCOMPARE(BoxEvents::brief(m_events.take()),
             (QStringList{QStringLiteral("3:0"), QStringLiteral("3:1"), QStringLiteral("4:02088886666"),
                          QStringLiteral("3:0"), QStringLiteral("3:1"), QStringLiteral("5:")}));
}

void TestTelbox::ringCallerNumberAndStop()
{
    openBox();
    QCOMPARE(run(QStringLiteral("ring 0")), QStringLiteral("ok"));
    // Given during the first ring, the number waits for the pause after it.
    QCOMPARE(run(QStringLiteral("cid 0 075512345678")), QStringLiteral("ok"));
    // The number arrives exactly at 1500 ms, the end of the first ring.
    QVERIFY(Simulator::advance(1499));
    QCOMPARE(BoxEvents::brief(m_events.take()), (QStringList{QStringLiteral("3:0"), QStringLiteral("3:1")}));
    QVERIFY(Simulator::advance(1));
    QCOMPARE(BoxEvents::brief(m_events.take()), QStringList{QStringLiteral("4:075512345678")});
    // A second number for the same ring comes at once.
    QCOMPARE(run(QStringLiteral("cid 0 110")), QStringLiteral("ok"));
    // 1500 + 3500 = 5000 ms: the second number appears at once, and the second ring begins.
    QVERIFY(Simulator::advance(3500));
    QCOMPARE(BoxEvents::brief(m_events.take()), (QStringList{QStringLiteral("4:110"), QStringLiteral("3:0")}));
    QCOMPARE(run(QStringLiteral("stopring 0")), QStringLiteral("ok"));
    QVERIFY(Simulator::advance(20000));
    // Stopping the ring counts as a missed call: "5:" follows.
    QCOMPARE(BoxEvents::brief(m_events.take()), QStringList{QStringLiteral("5:")});
    QCOMPARE(QNV_GetDevCtrl(0, QNV_CTRL_RINGTIMES), 0);
}

void TestTelbox::handsetDialling()
{
    openBox();
    QCOMPARE(run(QStringLiteral("pickup 0")), QStringLiteral("ok"));
    QCOMPARE(QNV_GetDevCtrl(0, QNV_CTRL_PHONE), 1);
    QCOMPARE(run(QStringLiteral("keys 0 5551")), QStringLiteral("ok"));
    QCOMPARE(run(QStringLiteral("keys 0 *#")), QStringLiteral("ok"));
    QCOMPARE(run(QStringLiteral("hangup 0")), QStringLiteral("ok"));
    QCOMPARE(QNV_GetDevCtrl(0, QNV_CTRL_PHONE), 0);
    Simulator::settle();
    // Each key event carries the whole number so far, e.g. "20:5551*" after the fifth key. Pickup
    // and hangup give "1:" and "2:".
    QCOMPARE(BoxEvents::brief(m_events.take()),
             (QStringList{QStringLiteral("1:"), QStringLiteral("20:5"), QStringLiteral("20:55"),
                          QStringLiteral("20:555"), QStringLiteral("20:5551"), QStringLiteral("20:5551*"),
                          QStringLiteral("20:5551*#"), QStringLiteral("2:")}));
    // Keys need the handset off hook; a new pick-up starts a new number.
    QVERIFY(run(QStringLiteral("keys 0 1")).startsWith(QLatin1String("error:")));
    QCOMPARE(run(QStringLiteral("pickup 0")), QStringLiteral("ok"));
    QCOMPARE(run(QStringLiteral("keys 0 9")), QStringLiteral("ok"));
    Simulator::settle();
    // The number starts again after a new pickup: "9", not "5551*#9".
    QCOMPARE(BoxEvents::brief(m_events.take()), (QStringList{QStringLiteral("1:"), QStringLiteral("20:9")}));
}

void TestTelbox::boxDialling()
{
    openBox();
    // A non-digit such as 'a', an empty string and a null pointer are all refused, and nothing
    // starts dialling.
    QCOMPARE(QNV_General(0, QNV_GENERAL_STARTDIAL, 0, "12a"), 0);
    QCOMPARE(QNV_General(0, QNV_GENERAL_STARTDIAL, 0, ""), 0);
    QCOMPARE(QNV_General(0, QNV_GENERAL_STARTDIAL, 0, nullptr), 0);
    QCOMPARE(QNV_General(0, QNV_GENERAL_ISDIALING, 0, nullptr), 0);

    // Three keys and a one-second comma: 3 x 200 ms + 1000 ms.
    QCOMPARE(QNV_General(0, QNV_GENERAL_STARTDIAL, 0, "12,3"), 1);
    QVERIFY(QNV_General(0, QNV_GENERAL_ISDIALING, 0, nullptr) != 0);
    // While dialling, the box holds the line (DOHOOK reads 1).
    QCOMPARE(QNV_GetDevCtrl(0, QNV_CTRL_DOHOOK), 1);
    QCOMPARE(QNV_General(0, QNV_GENERAL_STARTDIAL, 0, "4"), 0); // one number at a time
    // 1599 ms is one short of 3 × 200 + 1000; dialling must still be busy with no events yet.
    QVERIFY(Simulator::advance(1599));
    QVERIFY(QNV_General(0, QNV_GENERAL_ISDIALING, 0, nullptr) != 0);
    QCOMPARE(m_events.count(), 0);
    QVERIFY(Simulator::advance(1));
    QCOMPARE(QNV_General(0, QNV_GENERAL_ISDIALING, 0, nullptr), 0);
    // Exactly at 1600 ms dialling ends with a single "6:" event.
    QCOMPARE(BoxEvents::brief(m_events.take()), QStringList{QStringLiteral("6:")});
    // The window releases the line once the handset is found off hook.
    QCOMPARE(QNV_SetDevCtrl(0, QNV_CTRL_DOHOOK, 0), 1);
    QCOMPARE(QNV_GetDevCtrl(0, QNV_CTRL_DOHOOK), 0);
}

void TestTelbox::hookFlash()
{
    openBox();
    // A flash on an idle line is refused.
    QVERIFY(QNV_General(0, QNV_GENERAL_STARTFLASH, FT_ALL, "") < 1); // idle line
    QCOMPARE(run(QStringLiteral("pickup 0")), QStringLiteral("ok"));
    QCOMPARE(QNV_General(0, QNV_GENERAL_STARTFLASH, FT_ALL, ""), 1);
    QVERIFY(Simulator::advance(600));
    // 600 ms is enough for the flash to finish; "24:" follows the pickup's "1:".
    QCOMPARE(BoxEvents::brief(m_events.take()), (QStringList{QStringLiteral("1:"), QStringLiteral("24:")}));

    // The box holding the line is enough.
    QCOMPARE(run(QStringLiteral("hangup 0")), QStringLiteral("ok"));
    // The box takes the line itself after the handset hangs up, and the flash is accepted again.
    QCOMPARE(QNV_SetDevCtrl(0, QNV_CTRL_DOHOOK, 1), 1);
    QCOMPARE(QNV_General(0, QNV_GENERAL_STARTFLASH, FT_ALL, ""), 1);
    QVERIFY(Simulator::advance(600));
    QCOMPARE(BoxEvents::brief(m_events.take()), (QStringList{QStringLiteral("2:"), QStringLiteral("24:")}));
}

void TestTelbox::refusal()
{
    openBox();
    // Refusing is refused when nothing rings.
    QVERIFY(QNV_General(0, QNV_GENERAL_STARTREFUSE, 0, nullptr) < 1); // nothing rings
    QCOMPARE(run(QStringLiteral("ring 0 13912345678")), QStringLiteral("ok"));
    // At 2000 ms the line is still ringing, so the refusal below has a call to end.
    QVERIFY(Simulator::advance(2000));
    QVERIFY(QNV_GetDevCtrl(0, QNV_CTRL_RINGTIMES) > 0);
    QCOMPARE(QNV_General(0, QNV_GENERAL_STARTREFUSE, 0, nullptr), 1);
    // Refusing clears the ring count at once, without advancing the clock.
    QCOMPARE(QNV_GetDevCtrl(0, QNV_CTRL_RINGTIMES), 0);
    QVERIFY(Simulator::advance(30000));
    // Refused is not missed: no missed-call event, and the ringing does not come back.
    QCOMPARE(BoxEvents::brief(m_events.take()),
             (QStringList{QStringLiteral("3:0"), QStringLiteral("3:1"), QStringLiteral("4:13912345678"),
                          QStringLiteral("25:")}));
}

void TestTelbox::recording_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("bits");
    // The default format records 16-bit samples, like PCM 16-bit.
    QTest::newRow("default") << BRI_WAV_FORMAT_DEFAULT << 16;
    QTest::newRow("pcm 16 bit") << BRI_WAV_FORMAT_PCM8K16B << 16;
    QTest::newRow("pcm 8 bit") << BRI_WAV_FORMAT_PCM8K8B << 8;
}

void TestTelbox::recording()
{
    QFETCH(int, format);
    QFETCH(int, bits);
    openBox();
    const QString path = m_dir.filePath(QStringLiteral("来电20261214101500_13800138000.wav"));
    // The handset is off hook, so the line carries sound and the recording is not silence.
    QCOMPARE(run(QStringLiteral("pickup 0")), QStringLiteral("ok"));
    // The file name contains non-ASCII text; local() hands the library its encoded bytes.
    const int handle = QNV_RecordFile(0, QNV_RECORD_FILE_START, format, 0, local(path).constData());
    QVERIFY(handle > 0);
    // 1250 ms at 8000 samples a second is 10000 samples.
    QVERIFY(Simulator::advance(1250));

    // Mid-call the file is already whole: a program ending now leaves a playable file.
    WavInfo partial = readWav(path);
    QVERIFY2(partial.valid, qPrintable(partial.why));
    QCOMPARE(partial.samples, 10000);

    // 1250 + 1750 = 3000 ms in all, i.e. 24000 samples.
    QVERIFY(Simulator::advance(1750));
    QCOMPARE(QNV_RecordFile(0, QNV_RECORD_FILE_STOP, handle, 0, nullptr), 1);
    // A second stop on the same handle returns 0, since that recording has already ended.
    QCOMPARE(QNV_RecordFile(0, QNV_RECORD_FILE_STOP, handle, 0, nullptr), 0);
    QVERIFY(Simulator::advance(5000)); // nothing more is written after the stop

    const WavInfo wav = readWav(path);
    QVERIFY2(wav.valid, qPrintable(wav.why));
    QCOMPARE(wav.format, 1);
    QCOMPARE(wav.channels, 1);
    QCOMPARE(wav.rate, 8000);
    QCOMPARE(wav.bits, bits);
    QCOMPARE(wav.samples, 24000);
    // Someone is on the line, so the recording is not silence.
    const char silence = bits == 8 ? char(128) : char(0);
    QVERIFY(wav.data.count(silence) < wav.data.size() / 2);
}

void TestTelbox::recordingCompressed_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("subtype");
    // Each row pairs a box format with the libsndfile subtype it must produce; libsndfile reads
    // the file independently of readWav.
    QTest::newRow("a-law") << int(BRI_WAV_FORMAT_ALAW8K) << int(SF_FORMAT_ALAW);
    QTest::newRow("u-law") << int(BRI_WAV_FORMAT_ULAW8K) << int(SF_FORMAT_ULAW);
    QTest::newRow("ima adpcm") << int(BRI_WAV_FORMAT_IMAADPCM8K4B) << int(SF_FORMAT_IMA_ADPCM);
    QTest::newRow("gsm 6.10") << int(BRI_WAV_FORMAT_GSM6108K) << int(SF_FORMAT_GSM610);
}

void TestTelbox::recordingCompressed()
{
    QFETCH(int, format);
    QFETCH(int, subtype);
    openBox();
    const QString path = m_dir.filePath(QStringLiteral("compressed-%1.wav").arg(format));
    QCOMPARE(run(QStringLiteral("pickup 0")), QStringLiteral("ok"));
    const int handle = QNV_RecordFile(0, QNV_RECORD_FILE_START, format, 0, local(path).constData());
    QVERIFY(handle > 0);
    QVERIFY(Simulator::advance(3000));
    QCOMPARE(QNV_RecordFile(0, QNV_RECORD_FILE_STOP, handle, 0, nullptr), 1);

    SF_INFO info{};
    // sf_open fills info with the format, rate, channels and frame count; the file is closed at
    // once, since only info is checked.
    SNDFILE *sf = sf_open(local(path).constData(), SFM_READ, &info);
    QVERIFY2(sf, sf_strerror(nullptr));
    sf_close(sf);
    QCOMPARE(info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_WAV);
    QCOMPARE(info.format & SF_FORMAT_SUBMASK, subtype);
    QCOMPARE(info.samplerate, 8000);
    QCOMPARE(info.channels, 1);
    // Block codecs end on a whole block.
    QVERIFY2(info.frames >= 24000 && info.frames < 24000 + 1024, qPrintable(QString::number(info.frames)));
}

void TestTelbox::recordingRefused_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("file");
    // Each row must be refused. A missing folder, the MP3 and TM formats, channel 1 on a
    // one-channel box and no path are the cases tried.
    QTest::newRow("missing folder") << 0 << 0 << QStringLiteral("no-such-folder/x.wav");
    QTest::newRow("mp3 format") << 0 << int(BRI_WAV_FORMAT_MP38K8B) << QStringLiteral("x.wav");
    QTest::newRow("tm format") << 0 << int(BRI_WAV_FORMAT_TM8K1B) << QStringLiteral("x.wav");
    QTest::newRow("no such channel") << 1 << 0 << QStringLiteral("x.wav");
    QTest::newRow("no path") << 0 << 0 << QString();
}

void TestTelbox::recordingRefused()
{
    QFETCH(int, channel);
    QFETCH(int, format);
    QFETCH(QString, file);
    openBox();
    const QByteArray path = file.isEmpty() ? QByteArray() : local(m_dir.filePath(file));
    QVERIFY(QNV_RecordFile(BRIINT16(channel), QNV_RECORD_FILE_START, format, 0, path.constData()) < 1);
    // A refused start must not create the folder it was given.
    QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("no-such-folder"))));
}

void TestTelbox::closingFinishesRecording()
{
    openBox();
    const QString path = m_dir.filePath(QStringLiteral("closed.wav"));
    // Nobody is on the line, so the box records an idle line.
    QVERIFY(QNV_RecordFile(0, QNV_RECORD_FILE_START, 0, 0, local(path).constData()) > 0);
    QVERIFY(Simulator::advance(1000));
    // Closing the box while recording must finish the file: 1000 ms gives a valid header with 8000
    // samples.
    QCOMPARE(QNV_CloseDevice(ODT_ALL, 0), 1);
    const WavInfo wav = readWav(path);
    QVERIFY2(wav.valid, qPrintable(wav.why));
    QCOMPARE(wav.samples, 8000);
    QCOMPARE(wav.data.count('\0'), wav.data.size()); // idle line: silence
}

void TestTelbox::playback()
{
    openBox();
    const QString path = m_dir.filePath(QStringLiteral("two-seconds.wav"));
    writeWav(path, 2000);
    // A file that does not exist is refused with a negative result.
    QVERIFY(QNV_PlayFile(0, QNV_PLAY_FILE_START, 0, 0, local(m_dir.filePath("missing.wav")).constData()) < 0);

    const int once = QNV_PlayFile(0, QNV_PLAY_FILE_START, 0, 0, local(path).constData());
    QVERIFY(once >= 1);
    QVERIFY(Simulator::advance(1999));
    // No event yet at 1999 ms; the two-second file ends exactly at 2000 ms.
    QCOMPARE(m_events.count(), 0);
    QVERIFY(Simulator::advance(1));
    const QList<SeenEvent> ended = m_events.take();
    QCOMPARE(BoxEvents::brief(ended), QStringList{QStringLiteral("7:")});
    // The end event carries the playback handle it belongs to.
    QCOMPARE(ended[0].handle, once);
    // Stopping a playback that already ended returns 0.
    QCOMPARE(QNV_PlayFile(0, QNV_PLAY_FILE_STOP, once, 0, nullptr), 0); // already over

    const int repeating = QNV_PlayFile(0, QNV_PLAY_FILE_START, 0, PLAYFILE_MASK_REPEAT, local(path).constData());
    QVERIFY(repeating >= 1);
    QVERIFY(repeating != once);
    // Repeating playback loops over the two-second file for a minute without one end event.
    QVERIFY(Simulator::advance(60000));
    QCOMPARE(m_events.count(), 0);
    QCOMPARE(QNV_PlayFile(0, QNV_PLAY_FILE_STOP, repeating, 0, nullptr), 1);

    // Stopped before its end: no end event.
    const int stopped = QNV_PlayFile(0, QNV_PLAY_FILE_START, 0, 0, local(path).constData());
    QVERIFY(Simulator::advance(500));
    // Stopped at 500 ms, before its end; the five seconds after it show that no end event comes.
    QCOMPARE(QNV_PlayFile(0, QNV_PLAY_FILE_STOP, stopped, 0, nullptr), 1);
    QVERIFY(Simulator::advance(5000));
    QCOMPARE(m_events.count(), 0);
}

void TestTelbox::eventsComeFromTheBoxThread()
{
    openBox(2);
    // With popInSink set, the sink pops the queue from inside its own callback and records whether
    // it got the record it was handed.
    m_events.popInSink = true;
    QCOMPARE(run(QStringLiteral("call 1 13800138000 answer 1")), QStringLiteral("ok"));
    // Channel 0 dials while channel 1 takes its scripted call, so events come from both channels.
    QCOMPARE(QNV_General(0, QNV_GENERAL_STARTDIAL, 0, "8"), 1);
    QVERIFY(Simulator::advance(10000));
    const QList<SeenEvent> seen = m_events.take();
    QCOMPARE(seen.size(), 6);
    for (const SeenEvent &e : seen) {
        // Never on the caller's thread, so never inside a library call it is making; the sink
        // may call the library back, and its pop gives the very record it was handed.
        QVERIFY(e.thread != QThread::currentThreadId());
        QVERIFY(e.poppedSame);
    }
    TBriEvent_Data left;
    // Every event was already popped inside the sink, so both queues are empty.
    QCOMPARE(QNV_Event(0, QNV_EVENT_POP, 0, nullptr, reinterpret_cast<char *>(&left), sizeof left), 0);
    QCOMPARE(QNV_Event(1, QNV_EVENT_POP, 0, nullptr, reinterpret_cast<char *>(&left), sizeof left), 0);
}

void TestTelbox::libraryCallsDoNotWaitForSinks()
{
    openBox();
    // A sink that is slow to return holds up neither the caller nor later library calls.
    struct Gate {
        QSemaphore entered;
        QSemaphore release;
    } gate;
    // The sink is a callback with a context pointer; the context here is the gate.
    TBriEventSink slow{[](void *context, const TBriEvent_Data *) {
                           auto *g = static_cast<Gate *>(context);
                           g->entered.release();
                           g->release.acquire();
                       },
                       &gate};
    QCOMPARE(QNV_Event(0, QNV_EVENT_REGWND, reinterpret_cast<BRIINTPTR>(&slow), nullptr, nullptr, 0), 1);
    QCOMPARE(run(QStringLiteral("pickup 0")), QStringLiteral("ok"));
    // Waits up to 5 s for the sink to be entered, so a delivery is surely blocked during the next
    // calls.
    QVERIFY(gate.entered.tryAcquire(1, 5000));
    // The library and control commands still answer while the sink is blocked.
    QCOMPARE(QNV_GetDevCtrl(0, QNV_CTRL_PHONE), 1);
    QCOMPARE(QNV_General(0, QNV_GENERAL_STARTDIAL, 0, "1"), 1);
    QCOMPARE(run(QStringLiteral("hangup 0")), QStringLiteral("ok"));
    // Ten permits, so each delivery blocked by these steps can return.
    gate.release.release(10);
    Simulator::settle();
    QCOMPARE(QNV_Event(0, QNV_EVENT_UNREGWND, reinterpret_cast<BRIINTPTR>(&slow), nullptr, nullptr, 0), 1);
}

void TestTelbox::popQueue()
{
    // No openBox here, so no sink is registered; events reach the queue only.
    qputenv("QV_TELBOX_CHANNELS", "2");
    QVERIFY(QNV_OpenDevice(ODT_LBRIDGE, 0, nullptr) >= 1); // no sink: pop alone must do
    QCOMPARE(run(QStringLiteral("ring 1 555")), QStringLiteral("ok"));
    QVERIFY(Simulator::advance(1500));
    TBriEvent_Data record;
    char *buffer = reinterpret_cast<char *>(&record);
    // A buffer one byte short is refused without taking the record: the loop below still gets all
    // three.
    QCOMPARE(QNV_Event(1, QNV_EVENT_POP, 0, nullptr, buffer, sizeof record - 1), 0); // too small
    // Channel 0 has no events; queues are per channel.
    QCOMPARE(QNV_Event(0, QNV_EVENT_POP, 0, nullptr, buffer, sizeof record), 0);     // other channel
    QStringList popped;
    // Pops until the queue is empty, in delivery order.
    while (QNV_Event(1, QNV_EVENT_POP, 0, nullptr, buffer, sizeof record) == 1) {
        QCOMPARE(record.uChannelID, 1);
        popped << QStringLiteral("%1:%2").arg(record.lEventType).arg(QString::fromLatin1(record.szData));
    }
    QCOMPARE(popped, (QStringList{QStringLiteral("3:0"), QStringLiteral("3:1"), QStringLiteral("4:555")}));
}

void TestTelbox::unregisterStopsDelivery()
{
    openBox();
    QCOMPARE(run(QStringLiteral("pickup 0")), QStringLiteral("ok"));
    Simulator::settle();
    QCOMPARE(m_events.count(), 1);
    // Registering twice does not double the events.
    QCOMPARE(QNV_Event(0, QNV_EVENT_REGWND, m_events.sinkHandle(), nullptr, nullptr, 0), 1);
    QCOMPARE(run(QStringLiteral("hangup 0")), QStringLiteral("ok"));
    Simulator::settle();
    QCOMPARE(m_events.count(), 2);
    QCOMPARE(QNV_Event(0, QNV_EVENT_UNREGWND, m_events.sinkHandle(), nullptr, nullptr, 0), 1);
    // A second unregister finds nothing and returns 0; later events no longer reach m_events.
    QCOMPARE(QNV_Event(0, QNV_EVENT_UNREGWND, m_events.sinkHandle(), nullptr, nullptr, 0), 0);
    QCOMPARE(run(QStringLiteral("pickup 0")), QStringLiteral("ok"));
    Simulator::settle();
    QCOMPARE(m_events.count(), 2);
    // A null sink is refused.
    QCOMPARE(QNV_Event(0, QNV_EVENT_REGWND, 0, nullptr, nullptr, 0), 0);
}

void TestTelbox::controlsAndGains()
{
    openBox();
    const int mic = QNV_GetParam(0, QNV_PARAM_AM_MIC);
    const int speaker = QNV_GetParam(0, QNV_PARAM_AM_SPKOUT);
    // Microphone gain runs from 0 to 7 and speaker gain from 0 to 15.
    QVERIFY(mic >= 0 && mic <= 7);
    QVERIFY(speaker >= 0 && speaker <= 15);
    QCOMPARE(QNV_SetParam(0, QNV_PARAM_AM_MIC, 7), 1);
    // Out-of-range values return 0 and leave the gains set at the line before, as the reads show.
    QCOMPARE(QNV_SetParam(0, QNV_PARAM_AM_MIC, 8), 0);
    QCOMPARE(QNV_SetParam(0, QNV_PARAM_AM_SPKOUT, 15), 1);
    QCOMPARE(QNV_SetParam(0, QNV_PARAM_AM_SPKOUT, -1), 0);
    QCOMPARE(QNV_GetParam(0, QNV_PARAM_AM_MIC), 7);
    QCOMPARE(QNV_GetParam(0, QNV_PARAM_AM_SPKOUT), 15);
    // Channel 3 does not exist on a one-channel box.
    QCOMPARE(QNV_SetParam(3, QNV_PARAM_AM_MIC, 1), 0);

    QCOMPARE(QNV_SetDevCtrl(0, QNV_CTRL_WATCHDOG, 0), 1);
    QCOMPARE(QNV_GetDevCtrl(0, QNV_CTRL_WATCHDOG), 0);
    // DOPHONE starts at 1 on a freshly opened box.
    QCOMPARE(QNV_GetDevCtrl(0, QNV_CTRL_DOPHONE), 1);
    QCOMPARE(QNV_SetDevCtrl(0, QNV_CTRL_DOPHONE, 0), 1);
    QCOMPARE(QNV_GetDevCtrl(0, QNV_CTRL_DOPHONE), 0);
    QCOMPARE(QNV_SetDevCtrl(0, QNV_CTRL_PLAYMUX, 1), 1);
    QCOMPARE(QNV_GetDevCtrl(0, QNV_CTRL_PLAYMUX), 1);

    // The box taking the line answers a ringing call: no missed call follows.
    QCOMPARE(run(QStringLiteral("ring 0")), QStringLiteral("ok"));
    QCOMPARE(QNV_SetDevCtrl(0, QNV_CTRL_DOHOOK, 1), 1);
    QCOMPARE(QNV_GetDevCtrl(0, QNV_CTRL_RINGTIMES), 0);
    QVERIFY(Simulator::advance(30000));
    // Only the first ring event appears: no number and no "5:".
    QCOMPARE(BoxEvents::brief(m_events.take()), QStringList{QStringLiteral("3:0")});

    // Speech on channel 1 fails on a one-channel box; channel 0 takes a list and then speaks.
    QCOMPARE(QNV_Speech(1, QNV_SPEECH_STARTSPEECH, 0, nullptr), 0); // one channel only
    QCOMPARE(QNV_Speech(0, QNV_SPEECH_CONTENTLIST, 0, "0,1,2"), 1);
    QVERIFY(QNV_Speech(0, QNV_SPEECH_STARTSPEECH, 0, nullptr) > 0);
}

// "wait" in this process answers at once: the line's latest call step by step on the box's
// clock, or why the channel is still busy.
void TestTelbox::waitTellsTheLatestCall()
{
    openBox(2);
    bool ok = false;
    // Before any call the channel is reported idle, with ok set.
    QCOMPARE(Simulator::command(QStringLiteral("wait 1"), &ok), QStringLiteral("ok: channel 1 idle: no call since the box opened"));
    QVERIFY(ok);
    QCOMPARE(run(QStringLiteral("call 1 13800138000 answer 2")), QStringLiteral("ok"));
    QVERIFY(Simulator::advance(3000));
    // 3000 ms into a call that hangs up at 4500 ms, so 1500 ms remain, as the reply says.
    const QString busy = Simulator::command(QStringLiteral("wait 1"), &ok);
    QVERIFY(!ok);
    QCOMPARE(busy, QStringLiteral("error: channel 1 is busy (handset off hook, its scripted call ends in about 1500 ms); "
                                  "\"qnvsimctl wait 1\" waits until it is idle"));
    // Another scripted call on the busy channel is refused with the same words.
    QCOMPARE(Simulator::command(QStringLiteral("miss 1 110"), &ok), busy);
    // At 4500 ms the call has ended, and the report gives each step's time on the box clock.
    QVERIFY(Simulator::advance(1500));
    QCOMPARE(Simulator::command(QStringLiteral("wait 1"), &ok),
             QStringLiteral("ok: channel 1 idle: call from 13800138000, rang 1 time(s), caller number 13800138000 at "
                            "1500 ms, answered at 2500 ms, hung up at 4500 ms"));
    // A handset call of its own: keys and the far end's busy tone are told too.
    QCOMPARE(run(QStringLiteral("pickup 1")), QStringLiteral("ok"));
    QVERIFY(Simulator::advance(200));
    QCOMPARE(run(QStringLiteral("keys 1 12")), QStringLiteral("ok"));
    QCOMPARE(run(QStringLiteral("remote busy 1")), QStringLiteral("ok"));
    QVERIFY(Simulator::advance(300));
    QCOMPARE(run(QStringLiteral("hangup 1")), QStringLiteral("ok"));
    // Times in this report run from the pickup (0 ms): keys and the busy tone at 200 ms, the
    // hang-up at 500 ms.
    QCOMPARE(Simulator::command(QStringLiteral("wait 1"), &ok),
             QStringLiteral("ok: channel 1 idle: call, handset off hook at 0 ms, keys 12 at 200 ms, busy tone at 200 ms, "
                            "hung up at 500 ms"));
    Simulator::settle();
    // Discards this test's events so none is left for the next test.
    m_events.take();
}

void TestTelbox::commandErrors_data()
{
    QTest::addColumn<QString>("line");
    QTest::newRow("empty") << QString();
    QTest::newRow("unknown") << QStringLiteral("explode 0");
    QTest::newRow("no channel") << QStringLiteral("ring");
    QTest::newRow("channel not a number") << QStringLiteral("ring x");
    // Out of range because openBox opens a single channel.
    QTest::newRow("channel out of range") << QStringLiteral("ring 1");
    QTest::newRow("negative channel") << QStringLiteral("pickup -1");
    QTest::newRow("bad caller number") << QStringLiteral("ring 0 12ab");
    // These rows are well formed but refused because of the line's state: no ring, handset on
    // hook, or idle line.
    QTest::newRow("cid while idle") << QStringLiteral("cid 0 123");
    QTest::newRow("hangup on hook") << QStringLiteral("hangup 0");
    QTest::newRow("stopring while idle") << QStringLiteral("stopring 0");
    QTest::newRow("busy on idle line") << QStringLiteral("remote busy 0");
    QTest::newRow("remote what") << QStringLiteral("remote hang 0");
    QTest::newRow("call without answer") << QStringLiteral("call 0 123");
    QTest::newRow("call negative seconds") << QStringLiteral("call 0 123 answer -1");
    QTest::newRow("call wrong word") << QStringLiteral("call 0 123 ignore 3");
    QTest::newRow("miss zero rings") << QStringLiteral("miss 0 123 0");
    QTest::newRow("keys extra") << QStringLiteral("keys 0 1 2");
    QTest::newRow("wait zero seconds") << QStringLiteral("wait 0 0");
    QTest::newRow("wait what") << QStringLiteral("wait 0 soon");
}

void TestTelbox::commandErrors()
{
    QFETCH(QString, line);
    openBox();
    // ok starts true, so the test proves that command sets it false.
    bool ok = true;
    const QString reply = Simulator::command(line, &ok);
    QVERIFY(!ok);
    QVERIFY2(reply.startsWith(QLatin1String("error: ")), qPrintable(reply));
    QVERIFY(Simulator::advance(20000));
    // A refused command must leave nothing scheduled: twenty seconds later no event has appeared.
    QCOMPARE(m_events.count(), 0);
}

void TestTelbox::status()
{
    bool ok = true;
    // Status is an error while no box is open.
    QVERIFY(Simulator::command(QStringLiteral("status"), &ok).startsWith(QLatin1String("error:")));
    QVERIFY(!ok);
    openBox(2);
    QCOMPARE(run(QStringLiteral("ring 1")), QStringLiteral("ok"));
    QCOMPARE(run(QStringLiteral("pickup 0")), QStringLiteral("ok"));
    QCOMPARE(run(QStringLiteral("remote busy 0")), QStringLiteral("ok"));
    const QString text = Simulator::command(QStringLiteral("status"), &ok);
    QVERIFY(ok);
    QVERIFY2(text.contains(QLatin1String("channel 0: handset off hook")), qPrintable(text));
    QVERIFY2(text.contains(QLatin1String("channel 1: ringing (1 rings)")), qPrintable(text));
    Simulator::settle();
    QCOMPARE(BoxEvents::brief(m_events.take()),
             (QStringList{QStringLiteral("3:0"), QStringLiteral("1:"), QStringLiteral("18:")}));
}

// Builds main without a GUI application; the moc include is needed because the Q_OBJECT class is
// declared in this .cpp.
QTEST_GUILESS_MAIN(TestTelbox)
#include "tst_telbox.moc"
