#pragma once

// The work of the telephone-box window TForm1, without a screen: the box, the per-channel
// call state, the events, the dial and record commands and the call-record step.
//
//   TelephoneBoxController box;
//   box.setDatabase(&mainWindow->Bdata);      // where call records go
//   box.opendev();                            // events now arrive as Qt events, in order
//   connect(&box, &TelephoneBoxController::callerNumber, screen, ...);
//
// Each opened channel has its own call state (code, number, time, kind, record due, line in
// use, recording) and its own notes: hang-up and missed call store and stop the state of the
// event's channel. The window's commands and the notes tab act on the selected channel.
//
// The box calls its sinks on a thread of its own; the sink only copies the 652-byte record
// and posts it here, where it is handled to its end before the next one. Nothing modal is
// shown while an event is handled: a database error is shown once the handler returned.

#include "common/rules/CallRecords.h"
#include "common/desktop/DialRequest.h"

#include <QDate>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTime>

#include <array>
#include <memory>

struct TBriEvent_Data;

namespace qv {

class Database;

// The notes tab's inputs for one channel's call. Business item, summary, processing and the
// reminder describe that call and start afresh after it; importance and the pickers are the
// operator's habit and carry over to the channel's next call.
struct CallNotes {
    QString business; // ComboBox2
    QString summary;  // Memo1
    QString importance = QStringLiteral("普通事务"); // ComboBox3
    bool processed = false; // "处理完成"
    QDate date;   // set from the one clock
    QTime time;
    bool remind = false;
};

// One slot of ChannelStatus: the library's handles and the call of that channel.
struct TChannel_Data {
    int PlayHandle = -1;
    int RecordHandle = -1;

    QString bohao;    // "1" while the line is in use
    QString bianHao;  // call code
    QString WeiZhi;   // recording file of this call, only once recording started
    QString QingKuan; // 拨入, 拨出, 未接
    QString DengJi;   // "1": a record is due at the end of the call
    QString number;   // this call's number
    QString time;     // this call's time, yyyy年MM月dd日 HH点mm分
    bool cameIn = false; // it rang: keys and dial requests on this call are not a new call
    CallNotes notes;  // typed while this channel was selected

    void clearCall();
};

class TelephoneBoxController : public QObject, public TelephoneDialer {
    Q_OBJECT
public:
    static constexpr int MaxChannelNumber = 16;
    static constexpr int MaxLogLines = 5000;
    static inline const QString Hello = QStringLiteral("您好");
    static inline const QString InitDoneText = QStringLiteral("初始化通道参数完成");
    static inline const QString IdleStatusText = QStringLiteral("初始化通道参数完成，监视待机中。。。。");
    static inline const QString EmptyDialText = QStringLiteral("请输入号码,一个逗号可以延迟1秒");
    static inline const QString PlayFilter = QStringLiteral("wave (*.wav *.wave *.pcm);;all files (*.*)");
    static const QStringList &recordFormats();

    explicit TelephoneBoxController(QObject *parent = nullptr);
    ~TelephoneBoxController() override;

    void setDatabase(Database *bdata) { m_bdata = bdata; }

    // Device.
    void InitDevice();
    void opendev();   // close all channels, then InitDevice
    void closedev();  // close all channels, empty the channel list, log "设备已关闭"
    bool isOpen() const { return m_open; }
    QStringList channellist() const { return m_channels; }
    int selectedChannel() const { return m_selected; }
    void selectChannel(int index); // index in the channel list
    const TChannel_Data &ChannelStatus(int ch) const { return m_slots[size_t(ch)]; }

    // The selected channel's call (empty when none is selected).
    QString bohao() const { return selectedCall().bohao; }
    QString bianHao() const { return selectedCall().bianHao; }
    QString WeiZhi() const { return selectedCall().WeiZhi; }
    QString QingKuan() const { return selectedCall().QingKuan; }
    QString DengJi() const { return selectedCall().DengJi; }
    QString LuYin;

    // Texts the window shows.
    QString ComboBox1;  // number entry
    QString pstncode;   // dial number
    QString Label5;     // number (full view; the strip's Label9 shows the same)
    QString Label6;     // time (full view)
    QString Label10;    // time (strip)
    QString Label7 = QStringLiteral("监视情况"); // status (full view)
    QString Label8 = QStringLiteral("监视情况"); // status (strip)
    QString Edit1;
    QStringList lbmsg;  // phone log, the last MaxLogLines lines
    quint64 logCount = 0; // lines ever logged, so a view appends only the new ones
    int micGain = 0;
    int speakerGain = 0;

    // The notes tab: the selected channel's notes (a spare set while none is selected).
    CallNotes &notes();
    // The line the notes tab and the record command act on, with its call's number and state,
    // e.g. "通道2 · 13800138000 · 通话中": the number display shows the last event's line.
    QString selectedLineText() const;

    // Hidden options of the record command.
    int recordFormat = 0;
    bool echoCancel = false;
    bool autoGain = false;

    // Window operations.
    void ShowMsg(const QString &text);
    void ProcDevErr(int code);
    void StopchannelRecfile(int ch);
    void StopchannelPlayfile(int ch);
    void dial();               // dials pstncode on the selected channel
    void recfile();            // records the selected channel's line
    void recordImageClicked(); // "录音"
    void dialImageClicked();   // "拨号"
    void keypadKey(const QString &key);
    void hookFlash(bool flashCommand = false); // hang-up image, or "拍插簧"
    void numberTyped(const QString &text);
    void refuseCall();
    void playFile(QWidget *parent = nullptr);
    void setCheckControl(unsigned control, bool ticked);
    void setSpeakerSource(int index); // 0 "播放的语音到喇叭", 1 "线路语音到喇叭"
    void setSpeakerGain(int value);
    void setMicGain(int value);
    void startSpeech();
    void stopSpeech();

    // Call-record step of the channel: stops its recording, stores a due record, clears it.
    void CL_GuiJiChuShi(int ch);

    // TelephoneDialer: dial requests of other windows.
    bool canDial() const override;
    void dialRequested(const QString &number, const QString &callCode) override;

    // One event record, as the sink posts it (tests may call it directly).
    void MyMsgProc(const TBriEvent_Data &event);

signals:
    void changed();                            // texts or state changed: the window refreshes
    void callerNumber(const QString &number);  // a caller number arrived
    void callStored(const QString &number);    // a finished call's record is in Bdata

protected:
    bool event(QEvent *event) override;

private:
    static void sink(void *context, const TBriEvent_Data *event);
    static bool validChannel(int ch) { return ch >= 0 && ch <= MaxChannelNumber; }
    TChannel_Data &slot(int ch) { return m_slots[size_t(ch)]; }
    const TChannel_Data &selectedCall() const;
    void closeAllChannels();
    bool startDial(); // dials pstncode on the selected channel: true when the box started
    bool isIncoming(int ch) const; // ringing, or its caller number arrived
    void storeRecord(const TChannel_Data &call);
    QString now() const;

    Database *m_bdata = nullptr;
    bool m_open = false;
    quint64 m_generation = 0; // events of an older opening are void
    QStringList m_channels;
    QVector<int> m_channelIds;
    int m_selected = -1;
    std::array<TChannel_Data, MaxChannelNumber + 1> m_slots;
    CallNotes m_spareNotes;
};

} // namespace qv
