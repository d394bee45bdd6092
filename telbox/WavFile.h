#pragma once

// Recording files of the simulated box: WAVE, 8 kHz mono, written through libsndfile in the
// box's recording formats. The header is brought up to date after every block, so a file
// cut off by a crash or a killed program still plays.

#include <QString>

typedef struct sf_private_tag SNDFILE;

namespace qnvsim {

class WavWriter {
public:
    // The libsndfile format of a recording format code (BRI_WAV_FORMAT_*), 0 when the box has
    // no coder for it (the MP3 and TM formats).
    static int sndfileFormat(int briFormat);

    WavWriter(const QString &path, int briFormat);
    ~WavWriter();
    bool open();
    // Appends samples of a soft tone (line in use) or silence.
    bool writeSamples(qint64 count, bool tone);
    void close();
    qint64 samplesWritten() const { return m_samples; }

private:
    QString m_path;
    int m_format;
    SNDFILE *m_file = nullptr;
    qint64 m_samples = 0;
    qint64 m_phase = 0;
};

// Playing time of a sound file in milliseconds: from the WAVE file, or as raw 8 kHz 16-bit
// samples when it is none; -1 when it cannot be read.
qint64 soundDurationMs(const QString &path);

} // namespace qnvsim
