#pragma once

// The caller side of a plug-in call. A window fills the arguments and makes one call:
//
//   qv::PluginArgs args{.Port = m_port, .IP = m_ip, .CaoZuoYuanID = m_operator,
//                       .MoKuaiID = qv::settings::TokenCustExtra, .GongNeng = "1", ...};
//   if (qv::callPlugin(qv::Plugins::CustExtra, args, qv::FlagReset::Quiet).answered("KHZDXX"))
//       reload();
//
// The library <program folder>/Win32/<name>.so is loaded by absolute path for this one call,
// its export called (it returns when the plug-in's modal window has closed) and the library
// unloaded again. A missing library or export is reported to the user here.

#include <QByteArray>
#include <QString>

#include <optional>

namespace qv {

// The nine by-value texts of a call; empty texts travel as null pointers.
struct PluginArgs {
    QString Text{};
    QString Port{};
    QString IP{};
    QString CaoZuoYuanID{};
    QString MoKuaiID{};
    QString GongNeng{};
    QString YinYong{};
    QString ShuJuID{};
    QString LinShi{};
};

struct PluginTarget {
    QString library;      // file name without folder and suffix
    QByteArray exportName;
};

namespace Plugins {
inline const PluginTarget CustCard{QStringLiteral("custcard"), QByteArrayLiteral("ShowQVKHZZLS304")};
inline const PluginTarget CustPick{QStringLiteral("custpick"), QByteArrayLiteral("ShowKHZLXLSDIue06")};
inline const PluginTarget AffairInfo{QStringLiteral("affairinfo"), QByteArrayLiteral("GSSWXDIEKEJFi03")};
inline const PluginTarget Contacts{QStringLiteral("contacts"), QByteArrayLiteral("ShowQVKHXGLTRXDU07")};
inline const PluginTarget DialPad{QStringLiteral("dialpad"), QByteArrayLiteral("ShowQVdnbhBH001")};
inline const PluginTarget CustExtra{QStringLiteral("custextra"), QByteArrayLiteral("ShowQVKHZSXX0D05")};
inline const PluginTarget WebSms{QStringLiteral("websms"), QByteArrayLiteral("ShowQVdsoSIEF02")};
inline const PluginTarget DialInfo{QStringLiteral("dialinfo"), QByteArrayLiteral("ShowQVdNBHXXDUei01")};
} // namespace Plugins

// What a caller does with the return flag before the call.
enum class FlagReset {
    None,  // leave it
    Warn,  // write "0"; without QVRJ_xtpz.ini show "系统错误#002" and go on
    Quiet, // write "0"; without the file go on silently
};

struct PluginResult {
    enum Status { Called, LibraryMissing, ExportMissing };
    Status status = LibraryMissing;
    bool returned = false;         // the export's own answer
    std::optional<QString> input;  // set only when the window closed with OK
    QString word;                  // DLLFanHui right after the call ("" without the file, or
                                   // when the flag was to be cleared and could not be)
    QString id;                    // FanHuiID right after the call

    bool called() const { return status == Called; }
    // The answer word of the target, and only that, counts.
    bool answered(const QString &expected) const { return called() && word == expected; }
};

PluginResult callPlugin(const PluginTarget &target, const PluginArgs &args,
                        FlagReset reset = FlagReset::None);

// Step one of a call on its own, for callers that reset the flag elsewhere. False when the
// settings file is missing (after the warning, with Warn).
bool resetReturnFlag(FlagReset reset);

// The folder the libraries are loaded from: Win32/ beside the program.
QString pluginFolder();
QString pluginPath(const QString &library);
// Tests load their own libraries from elsewhere; an empty text restores the default. Only an
// absolute folder is taken.
void setPluginFolder(const QString &absoluteFolder);

} // namespace qv
