#pragma once

// The plug-in return flag: key DLLFanHui (and FanHuiID) in section QVKJ_xtgsbl of
// QVRJ_xtpz.ini in the working directory. A caller resets it to "0" before a call whose
// answer matters; the plug-in writes its answer word; the caller reads it afterwards.
// Nothing here creates the file: without it every write answers false.

#include <QString>

namespace qv::ReturnFlag {

QString settingsPath();
bool settingsExist();
bool reset();                                             // DLLFanHui := "0"
bool write(const QString &word);                          // DLLFanHui := word
bool writeChoice(const QString &word, const QString &id); // and FanHuiID := id
QString word();
QString id();

} // namespace qv::ReturnFlag
