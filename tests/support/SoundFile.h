#pragma once

// Sound files for tests, written with libsndfile (a test using this links PkgConfig::SNDFILE).

#include <QFile>
#include <QString>
#include <QVector>

#include <sndfile.h>

namespace qv::test {

// Writes the samples as an 8 kHz mono file in the given libsndfile format. False when the file
// cannot be made or not every sample is written.
inline bool writeSoundFile(const QString &path, const QVector<short> &samples,
                           int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16)
{
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = 1;
    info.format = format;
    SNDFILE *sf = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!sf)
        return false;
    const sf_count_t written = sf_writef_short(sf, samples.data(), samples.size());
    sf_close(sf);
    return written == samples.size();
}

} // namespace qv::test
