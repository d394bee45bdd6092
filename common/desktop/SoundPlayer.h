#pragma once

// Plays one WAV file: the recording player and the affair reminder use it.
//
//   qv::SoundPlayer player;                 // audio output when the machine has one, else silent
//   if (!player.load(QStringLiteral("Wav/事务.wav")))
//       qv::Prompter::warn(player.errorString(), ...);
//   player.play();
//   ... player.position() / player.duration() in milliseconds, player.pause(), player.stop()
//
// Files are decoded through libsndfile (PCM 8/16-bit, A-law, u-law, IMA ADPCM, GSM 6.10, ...)
// into 16-bit samples, then played through QAudioSink. Without an audio output the silent
// backend keeps the same states and a position timed by a clock that tests replace.
// Not QMediaPlayer: Debian 12's Qt Multimedia crashes in it when there is no audio device.

#include <QObject>
#include <QString>
#include <QVector>

#include <functional>
#include <memory>

namespace qv {

// A decoded sound: interleaved 16-bit samples.
struct DecodedSound {
    int sampleRate = 0;
    int channels = 0;
    qint64 frames = 0;
    QVector<qint16> samples;
    qint64 durationMs() const { return sampleRate > 0 ? frames * 1000 / sampleRate : 0; }
};

// Reads a RIFF/WAVE file of any codec libsndfile knows. False with a reason for a missing,
// empty, unreadable or non-WAVE file.
bool decodeWavFile(const QString &path, DecodedSound *sound, QString *error);

class SoundBackend;

class SoundPlayer : public QObject {
    Q_OBJECT
public:
    enum class Output { Automatic, Audio, Silent };
    enum class State { Stopped, Playing, Paused };

    explicit SoundPlayer(QObject *parent = nullptr, Output output = Output::Automatic);
    ~SoundPlayer() override;

    // True when the machine has an audio output.
    static bool audioOutputAvailable();
    // The silent backend's clock in milliseconds (monotonic); nullptr restores the real one.
    static void setSilentClock(std::function<qint64()> clock);

    // Loads a file, stopping what played; false (and errorString()) when it cannot be decoded.
    bool load(const QString &path);
    QString fileName() const { return m_path; }
    QString errorString() const { return m_error; }
    bool isSilent() const;

    void play();   // from the start, or on from a pause
    void pause();
    void stop();   // back to the start

    State state() const;
    qint64 position() const; // ms
    qint64 duration() const;  // ms; 0 when nothing is loaded

signals:
    void stateChanged(qv::SoundPlayer::State state);
    void finished(); // played to its end

private:
    void backendFinished();

    std::unique_ptr<SoundBackend> m_backend;
    QString m_path;
    QString m_error;
    DecodedSound m_sound;
};

} // namespace qv
