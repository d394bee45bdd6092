/*
 * Reads and writes the return-flag keys through IniFile, opening a fresh IniFile on settingsPath()
 * for every call. writeChoice() writes the ID before the word.
 */
#include "common/rules/ReturnFlag.h"

#include "common/data/IniFile.h"

#include <QDir>

namespace qv::ReturnFlag {

namespace {
const QString Section = QStringLiteral("QVKJ_xtgsbl");
const QString WordKey = QStringLiteral("DLLFanHui");
const QString IdKey = QStringLiteral("FanHuiID");

IniFile settings() { return IniFile(settingsPath()); }
} // namespace

QString settingsPath()
{
    // Resolved against the working directory at each call, so a change of directory changes which
    // file is used.
    return QDir::current().absoluteFilePath(QStringLiteral("QVRJ_xtpz.ini"));
}

bool settingsExist() { return settings().exists(); }

bool reset() { return write(QStringLiteral("0")); }

bool write(const QString &word) { return settings().writeString(Section, WordKey, word); }

bool writeChoice(const QString &word, const QString &id)
{
    // The id first: a reader that sees the word must find the id of this choice.
    IniFile ini = settings();
    // The && stops after a failed ID write, so the word is then left as it was.
    return ini.writeString(Section, IdKey, id) && ini.writeString(Section, WordKey, word);
}

QString word() { return settings().readString(Section, WordKey); }

QString id() { return settings().readString(Section, IdKey); }

} // namespace qv::ReturnFlag
