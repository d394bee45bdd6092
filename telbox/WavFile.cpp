/*
 * Writes mono 8 kHz recordings through libsndfile and measures how long sound files play. A
 * WavWriter maps the box's format code when it is constructed. open() creates the file and
 * attaches libsndfile to it, writeSamples() appends tone or silence in blocks of up to one second,
 * and close() finishes the file. soundDurationMs() reads a file's length through libsndfile and
 * falls back to treating it as raw 16-bit samples.
 */
#include "WavFile.h"

#include "qnviccub.h"

#include <QFile>

#include <sndfile.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace qnvsim {

namespace {
constexpr int SampleRate = 8000;
constexpr qint64 BlockSamples = 8000;
} // namespace

// Formats without a case, such as the MP3 and TM codes, map to 0, which makes open() fail before
// any file is touched.
int WavWriter::sndfileFormat(int briFormat)
{
    switch (briFormat) {
    case BRI_WAV_FORMAT_DEFAULT:
    case BRI_WAV_FORMAT_PCM8K16B:
        return SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    case BRI_WAV_FORMAT_PCM8K8B:
        return SF_FORMAT_WAV | SF_FORMAT_PCM_U8;
    case BRI_WAV_FORMAT_ALAW8K:
        return SF_FORMAT_WAV | SF_FORMAT_ALAW;
    case BRI_WAV_FORMAT_ULAW8K:
        return SF_FORMAT_WAV | SF_FORMAT_ULAW;
    case BRI_WAV_FORMAT_IMAADPCM8K4B:
        return SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM;
    case BRI_WAV_FORMAT_GSM6108K:
        return SF_FORMAT_WAV | SF_FORMAT_GSM610;
    default:
        return 0;
    }
}

WavWriter::WavWriter(const QString &path, int briFormat) : m_path(path), m_format(sndfileFormat(briFormat)) {}

WavWriter::~WavWriter() { close(); }

bool WavWriter::open()
{
    if (m_format == 0)
        return false;
    // The folder must exist already: the box creates files, never folders.
    SF_INFO info{};
    info.samplerate = SampleRate;
    info.channels = 1;
    info.format = m_format;
    // A recording is a private conversation: readable by its owner only.
    const int fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    m_file = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
    if (!m_file) {
        ::close(fd);
        return false;
    }
    // Sizes in the header follow every write.
    sf_command(m_file, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
    return true;
}

bool WavWriter::writeSamples(qint64 count, bool tone)
{
    if (!m_file)
        return false;
    std::vector<short> block;
    while (count > 0) {
        // Each write holds at most one second of sound: 20000 samples go out as 8000, 8000 and
        // 4000.
        const qint64 n = std::min(count, BlockSamples);
        block.resize(size_t(n));
        // m_phase carries on across calls, so a tone split over several writes continues without a
        // jump.
        for (qint64 i = 0; i < n; ++i, ++m_phase) {
            // 440 Hz at about -20 dB while someone is on the line.
            const double v = tone ? 0.1 * std::sin(2 * std::numbers::pi * 440.0 * double(m_phase) / SampleRate) : 0.0;
            // The peak is 0.1 of full scale, about 3277.
            block[size_t(i)] = short(std::lround(v * 32767));
        }
        // On a short write this returns false, and m_samples counts only the whole blocks written
        // before it.
        if (sf_writef_short(m_file, block.data(), n) != n)
            return false;
        m_samples += n;
        count -= n;
    }
    sf_write_sync(m_file);
    return true;
}

void WavWriter::close()
{
    if (m_file) {
        sf_close(m_file);
        m_file = nullptr;
    }
}

qint64 soundDurationMs(const QString &path)
{
    SF_INFO info{};
    if (SNDFILE *sf = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info)) {
        sf_close(sf);
        // 16000 frames at 8000 Hz give 2000 ms; a sample rate of zero gives -1.
        return info.samplerate > 0 ? qint64(info.frames) * 1000 / info.samplerate : -1;
    }
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return -1;
    // The file size is divided by 16000 bytes per second, so 32000 bytes give 2000 ms.
    return file.size() * 1000 / (SampleRate * 2);
}

} // namespace qnvsim
