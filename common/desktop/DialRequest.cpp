/*
 * Checks a dial request step by step, ending at the first step that fails with its own
 * DialOutcome, and passes a number to the dialling plug-in through its ini file. The registered
 * TelephoneDialer sits in a file-local pointer: setTelephoneDialer sets it, and runDialRequest
 * reads it only at the moment of dialling.
 */
#include "common/desktop/DialRequest.h"

#include "common/data/DateTimeText.h"
#include "common/data/IniFile.h"
#include "common/widgets/Prompter.h"

namespace qv {

namespace {
// Not owned; while it is null, every dial ends at NoDevice after the off-hook question.
TelephoneDialer *g_dialer = nullptr;
const QString Hello = QStringLiteral("您好");
} // namespace

void setTelephoneDialer(TelephoneDialer *dialer) { g_dialer = dialer; }
TelephoneDialer *telephoneDialer() { return g_dialer; }

QString makeCallCode(const QString &prefix, const QString &suffix)
{
    // Only the suffix is trimmed: prefix "DL" and suffix " 138 " give "DL", the stamp, then
    // "_138".
    return prefix + DateTimeText::nowStamp() + QLatin1Char('_') + suffix.trimmed();
}

DialOutcome runDialRequest(const DialRequest &request, QWidget *parent)
{
    // An empty rightsCheck lets the dial through; a refusing one ends it here with no message from
    // this function.
    if (request.rightsCheck && !request.rightsCheck())
        return DialOutcome::Refused;
    if (!request.hasSelection) {
        Prompter::warn(request.noSelectionMessage, Hello, parent);
        return DialOutcome::NoSelection;
    }
    // Tested untrimmed: a cell of blanks goes on and reaches the dial command empty.
    if (request.numberCell.isEmpty()) {
        Prompter::warn(request.emptyNumberMessage, Hello, parent);
        return DialOutcome::EmptyNumber;
    }
    // The question comes before the device check, so a missing device is reported only after the
    // user answered yes.
    if (!Prompter::askYesNo(OffHookQuestion, QString(), Prompter::Warning, parent))
        return DialOutcome::NotConfirmed;
    TelephoneDialer *dialer = telephoneDialer();
    if (!dialer || !dialer->canDial()) {
        Prompter::warn(NoDeviceMessage, Hello, parent);
        return DialOutcome::NoDevice;
    }
    // The number is trimmed only here, after the emptiness test above.
    dialer->dialRequested(request.numberCell.trimmed(), makeCallCode(request.prefix, request.suffixCell));
    return DialOutcome::Dialled;
}

QString dialInfoPath(DialInfoFile file)
{
    return file == DialInfoFile::DH ? QStringLiteral("DH/QVWORKSID.ini") : QStringLiteral("QVWORKSID.ini");
}

bool handOverToDialInfo(const QString &number, DialInfoFile file, const PluginArgs &args, QWidget *parent)
{
    IniFile ini(dialInfoPath(file));
    const QString section = QStringLiteral("QiWeiJK");
    // The file must already exist. A failed exists check or a failed write shows the same message
    // and calls no plug-in.
    if (!ini.exists() || !ini.writeString(section, QStringLiteral("KaiQi"), QStringLiteral("Yes"))
        || !ini.writeString(section, QStringLiteral("HaoMa"), number.trimmed())) {
        Prompter::warn(QStringLiteral("配置文件不存在"), Hello, parent);
        return false;
    }
    // True when the export was found and called; the export's own answer is not looked at.
    return callPlugin(Plugins::DialInfo, args).called();
}

} // namespace qv
