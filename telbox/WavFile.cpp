#include "WavFile.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace qnvsim {

namespace {
constexpr int SampleRate = 8000;
constexpr int HeaderSize = 44;
constexpr qint64 BlockSamples = 8000;

void putLe32(char *p, quint32 v) { qToLittleEndian<quint32>(v, p); }
void putLe16(char *p, quint16 v) { qToLittleEndian<quint16>(v, p); }
} // namespace

WavWriter::WavWriter(const QString &path, int bitsPerSample) : m_file(path), m_bits(bitsPerSample) {}

bool WavWriter::open()
{
    // The folder must exist already: the box creates files, never folders.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return writeHeader();
}

bool WavWriter::writeHeader()
{
    const quint32 dataBytes = quint32(m_samples * (m_bits / 8));
    char h[HeaderSize];
    memcpy(h, "RIFF", 4);
    putLe32(h + 4, 36 + dataBytes);
    memcpy(h + 8, "WAVEfmt ", 8);
    putLe32(h + 16, 16);
    putLe16(h + 20, 1); // PCM
    putLe16(h + 22, 1); // mono
    putLe32(h + 24, SampleRate);
    putLe32(h + 28, SampleRate * (m_bits / 8));
    putLe16(h + 32, quint16(m_bits / 8));
    putLe16(h + 34, quint16(m_bits));
    memcpy(h + 36, "data", 4);
    putLe32(h + 40, dataBytes);
    const qint64 end = m_file.pos();
    if (!m_file.seek(0) || m_file.write(h, HeaderSize) != HeaderSize)
        return false;
    if (end > HeaderSize && !m_file.seek(end))
        return false;
    // Out of the process's buffers, so the file is whole even if the program ends now.
    return m_file.flush();
}

bool WavWriter::writeSamples(qint64 count, bool tone)
{
    if (!m_file.isOpen())
        return false;
    const int width = m_bits / 8;
    QByteArray block;
    while (count > 0) {
        const qint64 n = std::min(count, BlockSamples);
        block.resize(n * width);
        char *p = block.data();
        for (qint64 i = 0; i < n; ++i, ++m_phase) {
            // 440 Hz at about -20 dB while someone is on the line.
            const double v = tone ? 0.1 * std::sin(2 * std::numbers::pi * 440.0 * double(m_phase) / SampleRate)
                                  : 0.0;
            if (width == 2)
                putLe16(p + i * 2, quint16(qint16(std::lround(v * 32767))));
            else
                p[i] = char(quint8(128 + std::lround(v * 127)));
        }
        if (m_file.write(block) != block.size())
            return false;
        m_samples += n;
        count -= n;
    }
    return writeHeader();
}

void WavWriter::close()
{
    if (m_file.isOpen()) {
        writeHeader();
        m_file.close();
    }
}

qint64 soundDurationMs(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray head = file.read(12);
    if (head.size() == 12 && head.startsWith("RIFF") && head.mid(8, 4) == "WAVE") {
        quint32 byteRate = 0;
        qint64 dataBytes = -1;
        // Walk the chunks: fmt gives the byte rate, data its length.
        while (!file.atEnd()) {
            const QByteArray chunk = file.read(8);
            if (chunk.size() < 8)
                break;
            const quint32 size = qFromLittleEndian<quint32>(chunk.constData() + 4);
            const QByteArray id = chunk.left(4);
            if (id == "fmt ") {
                const QByteArray fmt = file.read(size);
                if (fmt.size() >= 16)
                    byteRate = qFromLittleEndian<quint32>(fmt.constData() + 8);
                if (size & 1)
                    file.read(1);
            } else if (id == "data") {
                dataBytes = std::min<qint64>(size, file.size() - file.pos());
                break;
            } else if (!file.seek(file.pos() + size + (size & 1))) {
                break;
            }
        }
        if (byteRate == 0 || dataBytes < 0)
            return -1;
        return dataBytes * 1000 / byteRate;
    }
    return file.size() * 1000 / (SampleRate * 2);
}

} // namespace qnvsim
