#pragma once

// Recording files of the simulated box: RIFF/WAVE, 8 kHz mono PCM. The header's sizes are
// rewritten after every block, so a file cut off by a crash or a killed program still plays.

#include <QFile>
#include <QString>

namespace qnvsim {

class WavWriter {
public:
    // bitsPerSample: 16 (signed) or 8 (unsigned).
    WavWriter(const QString &path, int bitsPerSample);
    bool open();
    // Appends samples of a soft tone (line in use) or silence, then fixes the header.
    bool writeSamples(qint64 count, bool tone);
    void close();
    qint64 samplesWritten() const { return m_samples; }

private:
    bool writeHeader();

    QFile m_file;
    int m_bits;
    qint64 m_samples = 0;
    qint64 m_phase = 0;
};

// Playing time of a sound file in milliseconds: from the WAVE header, or as raw 8 kHz 16-bit
// samples when it has none; -1 when it cannot be read.
qint64 soundDurationMs(const QString &path);

} // namespace qnvsim
