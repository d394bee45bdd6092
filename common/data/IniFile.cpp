#include "common/data/IniFile.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

// UTF-8 in, UTF-8 out: the narrow class needs no conversion library.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION // Debian keeps the template bodies behind this switch
#include <SimpleIni.h>

#include <optional>
#include <vector>

namespace qv {

namespace {

const QByteArray Utf8Bom("\xEF\xBB\xBF");

bool readAll(const QString &path, QByteArray *data)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    *data = file.readAll();
    return file.error() == QFileDevice::NoError;
}

// SimpleIni compares names folding ASCII letters only; the line editor must agree with it.
QByteArray foldAscii(QByteArray text)
{
    for (char &c : text) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return text;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// One line of the file: [start, contentEnd) is its text, [contentEnd, end) its line break.
struct Line {
    qsizetype start = 0;
    qsizetype contentEnd = 0;
    qsizetype end = 0;
};

std::vector<Line> splitLines(const QByteArray &data, qsizetype from)
{
    std::vector<Line> lines;
    qsizetype pos = from;
    while (pos < data.size()) {
        Line line;
        line.start = pos;
        while (pos < data.size() && data[pos] != '\n' && data[pos] != '\r')
            ++pos;
        line.contentEnd = pos;
        if (pos < data.size()) // "\r\n", "\n" or a lone "\r", as SimpleIni reads them
            pos += (data[pos] == '\r' && pos + 1 < data.size() && data[pos + 1] == '\n') ? 2 : 1;
        line.end = pos;
        lines.push_back(line);
    }
    return lines;
}

QByteArray trimmedBlanks(const QByteArray &text)
{
    qsizetype b = 0, e = text.size();
    while (b < e && isBlank(text[b]))
        ++b;
    while (e > b && isBlank(text[e - 1]))
        --e;
    return text.mid(b, e - b);
}

// What SimpleIni makes of one line.
struct Parsed {
    enum Kind { Other, Section, BrokenSection, Entry } kind = Other;
    QByteArray name;          // section name or key, folded
    qsizetype valueStart = 0; // entries: the value without its surrounding blanks
    qsizetype valueEnd = 0;
};

Parsed parseLine(const QByteArray &data, const Line &line)
{
    Parsed parsed;
    qsizetype pos = line.start;
    while (pos < line.contentEnd && isBlank(data[pos]))
        ++pos;
    if (pos == line.contentEnd || data[pos] == ';' || data[pos] == '#')
        return parsed;
    const QByteArray text = data.mid(pos, line.contentEnd - pos);
    if (text.startsWith('[')) {
        const qsizetype close = text.indexOf(']');
        if (close < 0) {
            // Not a section line, yet SimpleIni files the entries after it under a section
            // named from the following text: none that a writer asks for.
            parsed.kind = Parsed::BrokenSection;
            return parsed;
        }
        parsed.kind = Parsed::Section;
        parsed.name = foldAscii(trimmedBlanks(text.mid(1, close - 1)));
        return parsed;
    }
    const qsizetype equals = text.indexOf('=');
    if (equals <= 0)
        return parsed; // no value, or an empty key: SimpleIni skips it
    parsed.kind = Parsed::Entry;
    parsed.name = foldAscii(trimmedBlanks(text.left(equals)));
    qsizetype valueStart = pos + equals + 1;
    while (valueStart < line.contentEnd && isBlank(data[valueStart]))
        ++valueStart;
    qsizetype valueEnd = line.contentEnd;
    while (valueEnd > valueStart && isBlank(data[valueEnd - 1]))
        --valueEnd;
    parsed.valueStart = valueStart;
    parsed.valueEnd = valueEnd;
    return parsed;
}

bool hasLineBreak(const QByteArray &text)
{
    return text.contains('\n') || text.contains('\r') || text.contains('\0');
}

// Names that would read back as something else once written into a line.
bool storable(const QByteArray &section, const QByteArray &key, const QByteArray &value)
{
    if (hasLineBreak(section) || hasLineBreak(key) || hasLineBreak(value))
        return false;
    const QByteArray s = trimmedBlanks(section);
    const QByteArray k = trimmedBlanks(key);
    if (s.isEmpty() || s != section || section.contains(']'))
        return false;
    if (k.isEmpty() || k != key || key.contains('=') || key.startsWith('[') || key.startsWith(';')
        || key.startsWith('#'))
        return false;
    return true;
}

} // namespace

IniFile::IniFile(QString path)
    : m_path(std::move(path))
{
}

bool IniFile::exists() const
{
    return QFileInfo(m_path).isFile();
}

QString IniFile::readString(const QString &section, const QString &key, const QString &defaultValue) const
{
    QByteArray data;
    if (!readAll(m_path, &data))
        return defaultValue;
    // Multi-key mode so that a repeated key reads as its first occurrence, as Windows does.
    CSimpleIniA ini(/*utf8*/ true, /*multiKey*/ true, /*multiLine*/ false);
    if (ini.LoadData(data.constData(), size_t(data.size())) < 0)
        return defaultValue;
    const char *value = ini.GetValue(section.toUtf8().constData(), key.toUtf8().constData(), nullptr);
    if (!value)
        return defaultValue;
    // As the Windows profile functions do: one pair of surrounding quotes (double or single)
    // is dropped; quotes inside the value stay.
    QString text = QString::fromUtf8(value);
    if (text.size() >= 2 && (text.front() == u'"' || text.front() == u'\'') && text.back() == text.front())
        text = text.mid(1, text.size() - 2);
    return text;
}

bool IniFile::writeString(const QString &section, const QString &key, const QString &value)
{
    const QByteArray sectionText = section.toUtf8();
    const QByteArray keyText = key.toUtf8();
    const QByteArray valueText = value.toUtf8();
    if (!storable(sectionText, keyText, valueText))
        return false;
    if (!exists())
        return false;
    QByteArray data;
    if (!readAll(m_path, &data))
        return false;

    const qsizetype bodyStart = data.startsWith(Utf8Bom) ? Utf8Bom.size() : 0;
    const std::vector<Line> lines = splitLines(data, bodyStart);
    QByteArray eol("\n");
    for (const Line &line : lines) {
        if (line.end > line.contentEnd) {
            eol = data.mid(line.contentEnd, line.end - line.contentEnd);
            break;
        }
    }

    const QByteArray wantedSection = foldAscii(sectionText);
    const QByteArray wantedKey = foldAscii(keyText);
    bool inSection = false;
    bool seenSection = false;
    bool inFirstBlock = false;
    std::optional<size_t> insertAfter; // last entry (or the header) of the section's first block
    QByteArray result;
    for (size_t i = 0; i < lines.size(); ++i) {
        const Parsed parsed = parseLine(data, lines[i]);
        if (parsed.kind == Parsed::Section) {
            inSection = parsed.name == wantedSection;
            inFirstBlock = inSection && !seenSection;
            if (inFirstBlock) {
                seenSection = true;
                insertAfter = i;
            }
        } else if (parsed.kind == Parsed::BrokenSection) {
            inSection = false;
            inFirstBlock = false;
        } else if (parsed.kind == Parsed::Entry && inSection) {
            if (parsed.name == wantedKey) {
                result = data;
                result.replace(parsed.valueStart, parsed.valueEnd - parsed.valueStart, valueText);
                break;
            }
            if (inFirstBlock)
                insertAfter = i;
        }
    }

    if (result.isNull()) {
        const QByteArray entry = keyText + '=' + valueText;
        result = data;
        if (insertAfter) {
            const Line &line = lines[*insertAfter];
            if (line.end == line.contentEnd) // the file's last line had no line break
                result.insert(line.end, eol + entry);
            else
                result.insert(line.end, entry + eol);
        } else {
            if (result.size() > bodyStart && !result.endsWith('\n') && !result.endsWith('\r'))
                result += eol;
            result += '[' + sectionText + ']' + eol + entry + eol;
        }
    }
    if (result == data)
        return true;

    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(result) != result.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace qv
