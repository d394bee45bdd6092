#pragma once
// The one dial request of the suite: every window that dials through the telephone box calls
// runDialRequest, and every window that dials through the outside dialling plug-in calls
// handOverToDialInfo.
//
//   qv::DialRequest request;
//   request.rightsCheck = [&] { return rights.allows(QStringLiteral("5")); };
//   request.hasSelection = list.currentRow() >= 0;
//   request.noSelectionMessage = QStringLiteral("请选择客户信息");
//   request.numberCell = row.value(QStringLiteral("I_DianHua"));
//   request.prefix = QStringLiteral("DL");
//   request.suffixCell = row.value(QStringLiteral("I_DianHua"));
//   qv::runDialRequest(request, this);
//
// The telephone-box window owns the device; it registers itself as the TelephoneDialer at
// start-up (common/ never depends on a window).
#include "common/desktop/PluginCaller.h"

#include <QString>
#include <functional>

class QWidget;

namespace qv {

// What the telephone-box window offers to a dial request.
class TelephoneDialer {
public:
    virtual ~TelephoneDialer() = default;
    // Whether the device is open and a channel is selected.
    virtual bool canDial() const = 0;
    // Steps 5 to 8: the number into the window's number fields, the call code, bohao = "1",
    // then the window's dial command. Once the box started dialling the call is stored as "拨出"
    // at its hang-up; keys sent into a ringing or incoming call leave that call as it was.
    virtual void dialRequested(const QString &number, const QString &callCode) = 0;
};

// The registered dialer (not owned), or nullptr.
void setTelephoneDialer(TelephoneDialer *dialer);
TelephoneDialer *telephoneDialer();

struct DialRequest {
    std::function<bool()> rightsCheck;  // empty: no rights code guards this dial; shows its refusal
    bool hasSelection = false;
    QString noSelectionMessage;         // "请选择客户信息", ...
    QString numberCell;                 // the number cell as stored (tested untrimmed)
    QString emptyNumberMessage = QStringLiteral("电话不能为空");
    QString prefix;                     // "DL", "拨出"
    QString suffixCell;                 // the suffix column's text (trimmed here)
};

enum class DialOutcome { Refused, NoSelection, EmptyNumber, NotConfirmed, NoDevice, Dialled };

inline const QString OffHookQuestion = QStringLiteral("您是否确定电话已摘机，如没有摘机将不能拨出电话");
inline const QString NoDeviceMessage = QStringLiteral("连接硬件出错，请连接祁蔚听澜语音盒");

// Steps 1 to 8 of a dial request; messages go through the Prompter.
DialOutcome runDialRequest(const DialRequest &request, QWidget *parent = nullptr);

// prefix + yyyyMMddHHmmss (from the one clock) + "_" + suffix trimmed.
QString makeCallCode(const QString &prefix, const QString &suffix);

// The dial-request files of the outside dialling plug-in.
enum class DialInfoFile {
    DH,         // DH/QVWORKSID.ini: contacts, SMS log
    WorkingDir, // ./QVWORKSID.ini: the dial pad
};
QString dialInfoPath(DialInfoFile file);

// Writes KaiQi = "Yes" and HaoMa = number trimmed into section QiWeiJK of the file, then calls
// dialinfo with args. A missing file shows "配置文件不存在" and calls nothing. True when the
// plug-in was called.
bool handOverToDialInfo(const QString &number, DialInfoFile file, const PluginArgs &args,
                        QWidget *parent = nullptr);

} // namespace qv
