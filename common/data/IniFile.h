#pragma once

// The suite's INI files with the semantics of the Windows profile functions: sections and keys
// without regard to letter case, a missing file or key reads as the default, and a write never
// creates a file. Files are UTF-8 (an optional byte-order mark is kept).
//
// Every call reads the file afresh, since other windows, plug-ins and clients sharing the
// working directory write the same files.

#include <QString>

namespace qv {

class IniFile {
public:
    explicit IniFile(QString path); // relative to the working directory
    QString path() const { return m_path; }
    bool exists() const;

    // Section and key without regard to case; a missing file or key yields defaultValue. A
    // value in a pair of quotes ("..." or '...') reads without them.
    QString readString(const QString &section, const QString &key,
                       const QString &defaultValue = QString()) const;

    // Changes only the key's own line: every other byte of the file stays as it was. A missing
    // key is added to its section, a missing section at the end of the file. Only when the file
    // exists (it is never created); written atomically. False when the file is missing or
    // cannot be written, or when a text holds a line break (it would forge other lines).
    bool writeString(const QString &section, const QString &key, const QString &value);

private:
    QString m_path;
};

} // namespace qv
