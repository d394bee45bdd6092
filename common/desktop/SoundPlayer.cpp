/*
 * Decodes a WAV file whole into 16-bit samples with libsndfile and plays it through one of two
 * backends behind SoundPlayer. The audio backend exists only with QV_HAVE_MULTIMEDIA and a default
 * output device, and feeds the samples to a QAudioSink from an in-memory buffer. Otherwise the
 * silent backend only keeps time with a clock, so states, position and finished behave alike
 * without a sound card. SoundPlayer owns the decoded sound, hands the backend a pointer to it
 * after each load, and forwards the backend's stateChanged and finished.
 */
#include "common/desktop/SoundPlayer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <sndfile.h>

#ifdef QV_HAVE_MULTIMEDIA
#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QMediaDevices>
#endif

namespace qv {

bool decodeWavFile(const QString &path, DecodedSound *sound, QString *error)
{
    // Each failure stores its text when an error pointer was given and leaves *sound untouched.
    const auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    QFile file(path);
    // Existence and size are checked before libsndfile so each case gets its own message.
    if (!file.exists())
        return fail(QStringLiteral("文件不存在: %1").arg(path));
    if (file.size() == 0)
        return fail(QStringLiteral("文件是空的: %1").arg(path));
    SF_INFO info{};
    SNDFILE *sf = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!sf)
        return fail(QStringLiteral("不能读取声音文件: %1 (%2)").arg(path, QString::fromLocal8Bit(sf_strerror(nullptr))));
    const int type = info.format & SF_FORMAT_TYPEMASK;
    // Other formats libsndfile can read are refused, and so is a header with no channels or no
    // rate, which the block size and duration depend on.
    if ((type != SF_FORMAT_WAV && type != SF_FORMAT_WAVEX) || info.channels < 1 || info.samplerate < 1) {
        sf_close(sf);
        return fail(QStringLiteral("不是WAV声音文件: %1").arg(path));
    }
    DecodedSound out;
    out.sampleRate = info.samplerate;
    out.channels = info.channels;
    // Frames are read in blocks: a header cut short by a killed recorder may claim more or
    // fewer than the file holds.
    QVector<qint16> block(4096 * info.channels);
    for (;;) {
        // sf_readf_short converts any sample format to 16-bit and counts frames, not samples: a
        // last block of 1000 stereo frames appends 2000 values.
        const sf_count_t got = sf_readf_short(sf, block.data(), 4096);
        if (got <= 0)
            break;
        out.samples.append(QVector<qint16>(block.constBegin(), block.constBegin() + qsizetype(got) * info.channels));
        out.frames += got;
    }
    sf_close(sf);
    // With a null sound a caller only learns whether the file decodes.
    if (sound)
        *sound = std::move(out);
    return true;
}

// ---------------------------------------------------------------------------------------------

class SoundBackend : public QObject {
    Q_OBJECT
public:
    virtual void setSound(const DecodedSound *sound) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    virtual SoundPlayer::State state() const = 0;
    virtual qint64 position() const = 0;
    virtual bool silent() const = 0;
signals:
    void stateChanged(qv::SoundPlayer::State state);
    void finished();
};

namespace {

// One static clock for every silent backend, set through SoundPlayer::setSilentClock; while it is
// empty the real timer below is used.
std::function<qint64()> &silentClock()
{
    static std::function<qint64()> clock;
    return clock;
}

qint64 silentNow()
{
    if (silentClock())
        return silentClock()();
    // Started on first use; only differences of its readings are used, so its origin does not
    // matter.
    static QElapsedTimer timer;
    if (!timer.isValid())
        timer.start();
    return timer.elapsed();
}

// Keeps the states and a timed position, without a sound card.
class SilentBackend final : public SoundBackend {
public:
    SilentBackend()
    {
        // Polled every 50 ms, so finished comes up to about one interval after the end.
        m_poll.setInterval(50);
        connect(&m_poll, &QTimer::timeout, this, [this] { checkEnd(); });
    }
    void setSound(const DecodedSound *sound) override
    {
        // Stopping first sets the position back to 0; a null sound gives duration 0, so a play
        // ends at the first poll.
        stop();
        m_duration = sound ? sound->durationMs() : 0;
    }
    void play() override
    {
        if (m_state == SoundPlayer::State::Playing)
            return;
        // From Stopped the time starts at 0; from Paused m_done keeps the time already played.
        if (m_state == SoundPlayer::State::Stopped)
            m_done = 0;
        m_startedAt = silentNow();
        setState(SoundPlayer::State::Playing);
        m_poll.start();
    }
    void pause() override
    {
        if (m_state != SoundPlayer::State::Playing)
            return;
        // The running position is taken while the state is still Playing.
        m_done = position();
        setState(SoundPlayer::State::Paused);
        m_poll.stop();
    }
    void stop() override
    {
        m_poll.stop();
        m_done = 0;
        setState(SoundPlayer::State::Stopped);
    }
    SoundPlayer::State state() const override
    {
        // Between the end and the next poll, state already reads Stopped and position 0, as after
        // stop().
        if (m_state == SoundPlayer::State::Playing && reachedEnd())
            return SoundPlayer::State::Stopped;
        return m_state;
    }
    qint64 position() const override
    {
        if (m_state == SoundPlayer::State::Playing) {
            if (reachedEnd())
                return 0;
            return m_done + (silentNow() - m_startedAt);
        }
        return m_done;
    }
    bool silent() const override { return true; }

private:
    // Example: paused at 300 ms, resumed at clock 1000, duration 500: at clock 1200 it is 300 +
    // 200 = 500, the end.
    bool reachedEnd() const { return m_done + (silentNow() - m_startedAt) >= m_duration; }
    void checkEnd()
    {
        if (m_state == SoundPlayer::State::Playing && reachedEnd()) {
            stop();
            emit finished();
        }
    }
    void setState(SoundPlayer::State s)
    {
        if (s == m_state)
            return;
        m_state = s;
        emit stateChanged(s);
    }

    QTimer m_poll;
    SoundPlayer::State m_state = SoundPlayer::State::Stopped;
    qint64 m_duration = 0;
    // m_done is the time played before the current run; m_startedAt is the clock reading at the
    // last play.
    qint64 m_done = 0;
    qint64 m_startedAt = 0;
};

#ifdef QV_HAVE_MULTIMEDIA
class AudioBackend final : public SoundBackend {
public:
    explicit AudioBackend(const QAudioDevice &device) : m_device(device) {}
    ~AudioBackend() override { release(); }

    void setSound(const DecodedSound *sound) override
    {
        release();
        if (!sound || sound->sampleRate <= 0)
            return;
        // The interleaved 16-bit samples are copied into bytes that m_buffer serves, matching the
        // Int16 format set below.
        m_bytes = QByteArray(reinterpret_cast<const char *>(sound->samples.constData()),
                             sound->samples.size() * qsizetype(sizeof(qint16)));
        m_buffer.setData(m_bytes);
        QAudioFormat format;
        format.setSampleRate(sound->sampleRate);
        format.setChannelCount(sound->channels);
        format.setSampleFormat(QAudioFormat::Int16);
        m_sink = new QAudioSink(m_device, format, this);
        connect(m_sink, &QAudioSink::stateChanged, this, [this](QAudio::State s) {
            // Idle can also mean the sink ran short of data; only idle with the buffer read to its
            // end counts as the end.
            if (s == QAudio::IdleState && m_buffer.atEnd()) {
                stop();
                emit finished();
            }
        });
    }
    void play() override
    {
        if (!m_sink || m_state == SoundPlayer::State::Playing)
            return;
        // Resume keeps the place; otherwise the buffer is opened and rewound so each new play
        // starts at the beginning.
        if (m_state == SoundPlayer::State::Paused) {
            m_sink->resume();
        } else {
            m_buffer.open(QIODevice::ReadOnly);
            m_buffer.seek(0);
            m_sink->start(&m_buffer);
        }
        setState(SoundPlayer::State::Playing);
    }
    void pause() override
    {
        if (!m_sink || m_state != SoundPlayer::State::Playing)
            return;
        m_sink->suspend();
        setState(SoundPlayer::State::Paused);
    }
    void stop() override
    {
        if (m_sink)
            m_sink->stop();
        m_buffer.close();
        setState(SoundPlayer::State::Stopped);
    }
    SoundPlayer::State state() const override { return m_state; }
    qint64 position() const override
    {
        if (!m_sink || m_state == SoundPlayer::State::Stopped)
            return 0;
        // Microseconds the sink has processed, turned into ms; SoundPlayer caps the result at the
        // duration.
        return m_sink->processedUSecs() / 1000;
    }
    bool silent() const override { return false; }

private:
    void release()
    {
        if (m_sink) {
            m_sink->stop();
            delete m_sink;
            m_sink = nullptr;
        }
        m_buffer.close();
        // Set without emitting stateChanged, unlike stop().
        m_state = SoundPlayer::State::Stopped;
    }
    void setState(SoundPlayer::State s)
    {
        if (s == m_state)
            return;
        m_state = s;
        emit stateChanged(s);
    }

    QAudioDevice m_device;
    QAudioSink *m_sink = nullptr;
    QByteArray m_bytes;
    QBuffer m_buffer;
    SoundPlayer::State m_state = SoundPlayer::State::Stopped;
};
#endif

} // namespace

bool SoundPlayer::audioOutputAvailable()
{
#ifdef QV_HAVE_MULTIMEDIA
    // Only reports whether a default device exists; the constructor looks again and falls back to
    // silence without one.
    return !QMediaDevices::defaultAudioOutput().isNull();
#else
    return false;
#endif
}

void SoundPlayer::setSilentClock(std::function<qint64()> clock) { silentClock() = std::move(clock); }

SoundPlayer::SoundPlayer(QObject *parent, Output output) : QObject(parent)
{
#ifdef QV_HAVE_MULTIMEDIA
    // Output::Silent forces the silent backend even when a device exists.
    if (output != Output::Silent) {
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (!device.isNull())
            m_backend = std::make_unique<AudioBackend>(device);
    }
#else
    Q_UNUSED(output);
#endif
    // The silent backend is the fallback, so m_backend is never null after construction.
    if (!m_backend)
        m_backend = std::make_unique<SilentBackend>();
    connect(m_backend.get(), &SoundBackend::stateChanged, this, &SoundPlayer::stateChanged);
    connect(m_backend.get(), &SoundBackend::finished, this, &SoundPlayer::backendFinished);
}

SoundPlayer::~SoundPlayer() = default;

bool SoundPlayer::load(const QString &path)
{
    // The backend drops its pointer before m_sound is replaced. A failed load leaves the path
    // empty, so play() then does nothing and duration() is 0.
    m_backend->setSound(nullptr);
    m_sound = {};
    m_path.clear();
    m_error.clear();
    DecodedSound sound;
    if (!decodeWavFile(path, &sound, &m_error))
        return false;
    m_sound = std::move(sound);
    m_path = path;
    m_backend->setSound(&m_sound);
    return true;
}

bool SoundPlayer::isSilent() const { return m_backend->silent(); }

void SoundPlayer::play()
{
    if (!m_path.isEmpty())
        m_backend->play();
}

void SoundPlayer::pause() { m_backend->pause(); }
void SoundPlayer::stop() { m_backend->stop(); }
SoundPlayer::State SoundPlayer::state() const { return m_backend->state(); }
// Capped so a backend clock that runs past the end never reports more than the duration.
qint64 SoundPlayer::position() const { return qMin(m_backend->position(), duration()); }
qint64 SoundPlayer::duration() const { return m_path.isEmpty() ? 0 : m_sound.durationMs(); }

// Relays the backend's end, which both backends emit right after stopping.
void SoundPlayer::backendFinished() { emit finished(); }

} // namespace qv

#include "SoundPlayer.moc"
