/*
 * Drives the telephone box through the QNV calls and keeps, in one slot per channel, the state of
 * the call on that line until it is stored in the local database. The box's thread reports each
 * event through sink, which only copies the record into a BoxEvent posted to this object. event()
 * then runs MyMsgProc on the GUI thread, which updates the slot, the status texts and the log, and
 * emits changed and callerNumber. A call ends in CL_GuiJiChuShi, which stops its recording, stores
 * a CallRecord when DengJi is "1", and clears the slot for the next call. Commands act on the
 * selected channel, and a global generation counter, raised at every close, makes events posted
 * before that close be dropped.
 */
#include "client/comms/TelephoneBoxController.h"

#include "common/data/Database.h"
#include "common/data/DateTimeText.h"
#include "common/widgets/Prompter.h"
#include "telbox/qnviccub.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QTimer>

#include <atomic>
#include <cstring>

namespace qv {

namespace {

// The type is offset from QEvent::User so that event() can tell box events apart from Qt's own
// events.
const QEvent::Type BoxEventType = QEvent::Type(QEvent::User + BRI_EVENT_MESSAGE);

// closeAllChannels raises this counter. Each posted event carries the value that was current when
// the box sent it, and event() drops any event whose value no longer matches, so events queued by
// a closed device never reach MyMsgProc. It is atomic because sink reads it on the box's thread.
std::atomic<quint64> g_generation{0};

// One copied event record, posted from the box's thread to the GUI thread.
class BoxEvent : public QEvent {
public:
    // The record is held by value, so the event does not depend on the memory that sink was given
    // once it is handled later on the GUI thread.
    BoxEvent(const TBriEvent_Data &data, quint64 generation)
        : QEvent(BoxEventType), record(data), generation(generation) {}
    TBriEvent_Data record;
    quint64 generation;
};

QString eventText(const TBriEvent_Data &e)
{
    // strnlen bounds the length by the buffer's size, so text without a terminating zero stops at
    // the buffer's end. The bytes are read in the local 8-bit encoding; for example, "0215"
    // followed by a zero gives a 4-character string.
    return QString::fromLocal8Bit(e.szData, qsizetype(strnlen(e.szData, sizeof e.szData)));
}

// The number as the box dials it: no separators, blanks or brackets.
QString dialable(const QString &number)
{
    QString out;
    // For example, "(021) 5888-0001" becomes "02158880001", and full-width brackets are dropped
    // like ASCII ones. Letters and other characters pass through, so only input that is empty
    // after stripping counts as nothing to dial.
    for (const QChar c : number) {
        if (c.isSpace() || QStringLiteral("-()（）[]").contains(c))
            continue;
        out += c;
    }
    return out;
}

} // namespace

// Only the call's own fields are reset. The play and record handles stay with the slot, and so do
// the notes; CL_GuiJiChuShi clears the notes' business and summary itself.
void TChannel_Data::clearCall()
{
    bohao.clear();
    bianHao.clear();
    WeiZhi.clear();
    QingKuan.clear();
    DengJi.clear();
    number.clear();
    time.clear();
    cameIn = false;
}

const QStringList &TelephoneBoxController::recordFormats()
{
    // Built once on first use and shared by every caller; the entries are display texts and are
    // not parsed here.
    static const QStringList formats{
        QStringLiteral("BRI_WAV_FORMAT_DEFAULT (BRI_AUDIO_FORMAT_PCM8K16B)"),
        QStringLiteral("BRI_WAV_FORMAT_ALAW8K (8k/s)"),
        QStringLiteral("BRI_WAV_FORMAT_ULAW8K (8k/s)"),
        QStringLiteral("BRI_WAV_FORMAT_IMAADPCM8K4B (4k/s)"),
        QStringLiteral("BRI_WAV_FORMAT_PCM8K8B (8k/s)"),
        QStringLiteral("BRI_WAV_FORMAT_PCM8K16B (16k/s)"),
        QStringLiteral("BRI_WAV_FORMAT_MP38K8B (1.2k/s)"),
        QStringLiteral("BRI_WAV_FORMAT_MP38K16B( 2.4k/s)"),
        QStringLiteral("BRI_WAV_FORMAT_TM8K1B (1.5k/s)"),
        QStringLiteral("BRI_WAV_FORMAT_GSM6108K(2.2k/s)")};
    return formats;
}

TelephoneBoxController::TelephoneBoxController(QObject *parent) : QObject(parent)
{
    // Every slot's notes, and the spare notes, start with the construction moment as their date
    // and time. A record stored before anyone edits the notes therefore carries that moment in
    // T_KSRQ and T_TXSJ.
    const QDateTime now = Clock::now();
    const auto start = [&now](CallNotes &n) {
        n.date = now.date();
        n.time = now.time();
    };
    for (TChannel_Data &c : m_slots)
        start(c.notes);
    start(m_spareNotes);
}

TelephoneBoxController::~TelephoneBoxController()
{
    // The global dialer is cleared only if it still points at this object, so another registered
    // dialer is left alone.
    if (telephoneDialer() == this)
        setTelephoneDialer(nullptr);
    // The sinks point here: the box must be closed before this object goes.
    if (m_open)
        closeAllChannels();
}

QString TelephoneBoxController::now() const { return DateTimeText::callTime(Clock::now()); }

CallNotes &TelephoneBoxController::notes()
{
    // With no valid selected channel, edits go to m_spareNotes, which storeRecord never reads.
    return validChannel(m_selected) ? slot(m_selected).notes : m_spareNotes;
}

QString TelephoneBoxController::selectedLineText() const
{
    if (!validChannel(m_selected))
        return QStringLiteral("未选择通道");
    const TChannel_Data &c = selectedCall();
    QString number = c.number;
    // The state is chosen in order: bohao "1" (off-hook) wins over a ringing call, which wins over
    // DengJi "1" for a dialled call. For example, channel 0 ringing with a withheld number gives
    // "通道1 · 未显示号码 · 来电响铃".
    if (number.isEmpty() && c.cameIn)
        number = QStringLiteral("未显示号码");
    QString state = QStringLiteral("空闲");
    if (c.bohao == QLatin1String("1"))
        state = QStringLiteral("通话中");
    else if (c.cameIn)
        state = QStringLiteral("来电响铃");
    else if (c.DengJi == QLatin1String("1"))
        state = QStringLiteral("拨出");
    QStringList parts{QStringLiteral("通道") + QString::number(m_selected + 1)};
    if (!number.isEmpty())
        parts << number;
    parts << state;
    return parts.join(QStringLiteral(" · "));
}

const TChannel_Data &TelephoneBoxController::selectedCall() const
{
    // When nothing is selected, a default TChannel_Data local to this function is returned, so
    // callers always get a valid reference.
    static const TChannel_Data none;
    return validChannel(m_selected) ? m_slots[size_t(m_selected)] : none;
}

void TelephoneBoxController::ShowMsg(const QString &text)
{
    lbmsg.append(text);
    ++logCount;
    // The log keeps at most MaxLogLines entries and drops the oldest first. logCount counts every
    // message, so it can exceed the list's size.
    while (lbmsg.size() > MaxLogLines)
        lbmsg.removeFirst();
    Label7 = text;
    Label8 = text;
    Edit1 = text;
    // After the init-done message, Label7 shows the idle status text instead, while Label8 and
    // Edit1 keep the message itself.
    if (Edit1 == InitDoneText)
        Label7 = IdleStatusText;
    emit changed();
}

void TelephoneBoxController::ProcDevErr(int code)
{
    static const QStringList texts{QStringLiteral("读取数据错误"), QStringLiteral("写入数据错误"),
                                   QStringLiteral("数据帧ID丢失,可能是CPU太忙"), QStringLiteral("设备已经被拔掉"),
                                   QStringLiteral("序列号冲突")};
    // Codes 0 to 4 index the texts; any other code, negative ones included, gives "未知错误".
    ShowMsg(code >= 0 && code < texts.size() ? texts[code] : QStringLiteral("未知错误"));
}

void TelephoneBoxController::StopchannelRecfile(int ch)
{
    if (!validChannel(ch))
        return;
    TChannel_Data &c = slot(ch);
    // A handle below 1 means no recording is running. Setting it to -1 after the stop makes a
    // second call do nothing and log nothing.
    if (c.RecordHandle >= 1) {
        QNV_RecordFile(BRIINT16(ch), QNV_RECORD_FILE_STOP, c.RecordHandle, 0, nullptr);
        c.RecordHandle = -1;
        ShowMsg(QStringLiteral("停止"));
    }
}

void TelephoneBoxController::StopchannelPlayfile(int ch)
{
    if (!validChannel(ch))
        return;
    TChannel_Data &c = slot(ch);
    if (c.PlayHandle >= 1) {
        QNV_PlayFile(BRIINT16(ch), QNV_PLAY_FILE_STOP, c.PlayHandle, 0, nullptr);
        c.PlayHandle = -1;
        ShowMsg(QStringLiteral("停止播放"));
    }
}

// ---- device ---------------------------------------------------------------------------------

void TelephoneBoxController::sink(void *context, const TBriEvent_Data *event)
{
    // The box's thread: copy and hand over, nothing else.
    QCoreApplication::postEvent(static_cast<TelephoneBoxController *>(context),
                                new BoxEvent(*event, g_generation.load()));
}

void TelephoneBoxController::InitDevice()
{
    // The lists and the selection are cleared before the open, so a failed open leaves no channels
    // listed and canDial false.
    m_channels.clear();
    m_channelIds.clear();
    m_selected = -1;
    if (QNV_OpenDevice(ODT_LBRIDGE, 0, nullptr) < 1) {
        m_open = false;
        ShowMsg(QStringLiteral("打开设备失败,请检查设备是否已经插入并安装了驱动."));
        return;
    }
    m_open = true;
    const int count = QNV_DevInfo(0, QNV_DEVINFO_GETCHANNELS);
    ShowMsg(QStringLiteral("初始化设备成功,总共通道：") + QString::number(count));
    for (int ch = 0; ch < count; ++ch) {
        if (!validChannel(ch))
            continue; // 17 slots only
        QNV_SetDevCtrl(BRIINT16(ch), QNV_CTRL_WATCHDOG, 0);
        // The gains are read per channel inside the loop, so micGain and speakerGain end up
        // holding the values of the last channel opened.
        micGain = QNV_GetParam(BRIINT16(ch), QNV_PARAM_AM_MIC);
        speakerGain = QNV_GetParam(BRIINT16(ch), QNV_PARAM_AM_SPKOUT);
        TChannel_Data &c = slot(ch);
        c.PlayHandle = -1;
        c.RecordHandle = -1;
        // This object is registered as the sink's context, and sink casts it back to post each
        // event here.
        TBriEventSink sinkData{&TelephoneBoxController::sink, this};
        QNV_Event(BRIINT16(ch), QNV_EVENT_REGWND, reinterpret_cast<BRIINTPTR>(&sinkData), nullptr, nullptr, 0);
        m_channels << QStringLiteral("通道") + QString::number(ch + 1);
        // m_channelIds maps each position in m_channels to its channel number; selectChannel
        // relies on the two lists matching by position.
        m_channelIds << ch;
    }
    // The first opened channel is selected, so commands work right after a successful open.
    if (!m_channels.isEmpty())
        m_selected = m_channelIds.first();
    ShowMsg(InitDoneText);
}

void TelephoneBoxController::closeAllChannels()
{
    // A recording ends with its call: stop it and keep the record before the box goes.
    for (int ch : std::as_const(m_channelIds)) {
        StopchannelPlayfile(ch);
        const TChannel_Data &c = slot(ch);
        // A call is handed to CL_GuiJiChuShi when it is recording, registered, off-hook or has a
        // code. Only registered calls (DengJi "1") are actually written as records.
        if (c.RecordHandle >= 1 || c.DengJi == QLatin1String("1") || c.bohao == QLatin1String("1") || !c.bianHao.isEmpty())
            CL_GuiJiChuShi(ch);
    }
    QNV_CloseDevice(ODT_ALL, 0);
    // Raising the generation right after the close makes event() ignore everything the box posted
    // before it.
    ++g_generation;
    m_open = false;
    // Every slot loses its handles, not only the opened channels, so stop calls made after the
    // close find nothing to stop.
    for (TChannel_Data &c : m_slots) {
        c.PlayHandle = -1;
        c.RecordHandle = -1;
    }
}

void TelephoneBoxController::opendev()
{
    // Closing first stores any calls in progress and invalidates pending events before the device
    // is opened again.
    closeAllChannels();
    InitDevice();
}

void TelephoneBoxController::closedev()
{
    closeAllChannels();
    m_channels.clear();
    m_channelIds.clear();
    m_selected = -1;
    ShowMsg(QStringLiteral("设备已关闭"));
}

void TelephoneBoxController::selectChannel(int index)
{
    // index is a position in the channel list, not a channel number; a value out of range selects
    // no channel (-1).
    m_selected = index >= 0 && index < m_channelIds.size() ? m_channelIds[index] : -1;
    emit changed();
}

// ---- events ---------------------------------------------------------------------------------

bool TelephoneBoxController::event(QEvent *e)
{
    if (e->type() != BoxEventType)
        return QObject::event(e);
    auto *box = static_cast<BoxEvent *>(e);
    // Events from an older generation, or arriving while the device is closed, are still accepted
    // (true is returned) but not handled.
    if (box->generation == g_generation.load() && m_open)
        MyMsgProc(box->record);
    return true;
}

void TelephoneBoxController::MyMsgProc(const TBriEvent_Data &e)
{
    // The channel comes from the posted copy, and a channel beyond the slots is ignored before
    // anything is popped. The copy e, not the popped record, drives the handling below.
    const int ch = e.uChannelID;
    if (!validChannel(ch))
        return;
    TBriEvent_Data popped;
    QNV_Event(BRIINT16(ch), QNV_EVENT_POP, 0, nullptr, reinterpret_cast<char *>(&popped), sizeof popped);
    const QString text = eventText(e);
    TChannel_Data &c = slot(ch);
    const QString channelText = QStringLiteral("通道") + QString::number(ch + 1) + QStringLiteral(": ");

    switch (e.lEventType) {
    case BriEvent_PhoneHook:
        ShowMsg(QStringLiteral("本地话机摘机"));
        // While the box reports it is dialling, the hook is left alone. Otherwise DOHOOK is set to
        // 0 and the call is marked off-hook (bohao "1"), with its start time.
        if (QNV_General(BRIINT16(ch), QNV_GENERAL_ISDIALING, 0, nullptr) != 0)
            break;
        QNV_SetDevCtrl(BRIINT16(ch), QNV_CTRL_DOHOOK, 0);
        ShowMsg(QStringLiteral("本地话机已摘机，正在通话中。。。"));
        c.time = Label6 = now();
        c.bohao = QStringLiteral("1");
        emit changed();
        break;
    case BriEvent_PhoneHang:
        // Hanging up ends the call: it is stored if registered, and the slot is then cleared.
        CL_GuiJiChuShi(ch);
        ShowMsg(QStringLiteral("本地话机挂机"));
        break;
    case BriEvent_CallIn:
        ShowMsg(text.startsWith(QLatin1Char('0')) ? QStringLiteral("来电响铃开始") : QStringLiteral("来电响铃静音"));
        // Every call that rings is stored, also when no caller number comes (withheld, or
        // answered before it arrived); the number, when it comes, completes the call.
        if (!c.cameIn && c.bohao != QLatin1String("1") && c.DengJi != QLatin1String("1")) {
            // The guard lets only the first ring register the call. Later rings, or rings on a
            // line that is already off-hook or has a registered dialled call, change nothing.
            c.cameIn = true;
            c.number.clear();
            c.QingKuan = QStringLiteral("拨入");
            c.DengJi = QStringLiteral("1");
            c.time = now();
            emit changed();
        }
        break;
    case BriEvent_GetCallID:
        ShowMsg(channelText + QStringLiteral("获取到来电号码 ") + text);
        // The number may arrive after the ring or not at all. When it comes, it sets the call code
        // and the number, moves the time to its arrival, and callerNumber passes it on for lookup.
        c.bianHao = makeCallCode(QStringLiteral("来电"), text);
        c.number = text;
        ComboBox1 = pstncode = Label5 = text;
        c.time = Label6 = Label10 = now();
        c.QingKuan = QStringLiteral("拨入");
        c.DengJi = QStringLiteral("1");
        c.cameIn = true;
        emit changed();
        emit callerNumber(text);
        break;
    case BriEvent_StopCallIn:
        // A ring that stops unanswered is stored as missed. The time of the first ring is kept if
        // one was set.
        c.QingKuan = QStringLiteral("未接");
        c.DengJi = QStringLiteral("1");
        if (c.time.isEmpty())
            c.time = now();
        CL_GuiJiChuShi(ch);
        ShowMsg(QStringLiteral("您有一个未接电话，请注意查看 "));
        break;
    case BriEvent_DialEnd:
        ShowMsg(QStringLiteral("拨号结束"));
        // When the handset reports off-hook at the end of dialling, DOHOOK is set to 0 and the
        // call's time restarts at that moment.
        if (QNV_GetDevCtrl(BRIINT16(ch), QNV_CTRL_PHONE) > 0) {
            QNV_SetDevCtrl(BRIINT16(ch), QNV_CTRL_DOHOOK, 0);
            ShowMsg(QStringLiteral("检测到电话机已摘着,自动软挂机。"));
            c.time = Label6 = Label10 = now();
            emit changed();
        }
        break;
    case BriEvent_PlayFileEnd:
        ShowMsg(QStringLiteral("播放文件结束"));
        break;
    case BriEvent_PlayMultiFileEnd:
        ShowMsg(QStringLiteral("多文件连播结束"));
        break;
    case BriEvent_GetDTMFChar:
        ShowMsg(QStringLiteral("检测到按键:") + text);
        break;
    case BriEvent_RemoteHook:
        ShowMsg(QStringLiteral("检测到对方摘机"));
        break;
    case BriEvent_RemoteHang:
        ShowMsg(QStringLiteral("检测到对方挂机"));
        break;
    case BriEvent_Busy:
        ShowMsg(channelText + QStringLiteral("检测到忙音信号/可能未通或者通话已结束"));
        ShowMsg(QStringLiteral("检测到忙音信号/可能未通或者通话已结束"));
        break;
    case BriEvent_DialTone:
        ShowMsg(QStringLiteral("检测到拨号音"));
        break;
    case BriEvent_PhoneDial:
        // Keys pressed during an incoming call are not a new outgoing call.
        if (!c.cameIn) {
            ComboBox1 = Label5 = text;
            c.number = text;
            c.QingKuan = QStringLiteral("拨出");
            c.DengJi = QStringLiteral("1");
        }
        ShowMsg(QStringLiteral("本地话机拨号:") + text);
        break;
    case BriEvent_RingBack:
        ShowMsg(QStringLiteral("电话已接通，等待对方应答。。"));
        break;
    case BriEvent_FlashEnd:
        ShowMsg(QStringLiteral("拍插簧完成"));
        break;
    case BriEvent_RefuseEnd:
        ShowMsg(QStringLiteral("拒接完成"));
        // A refused call was not answered: it is stored as missed, not left for the next hang-up.
        if (c.cameIn && c.bohao != QLatin1String("1")) {
            // A refused call that was already answered (bohao "1") is left to be stored at its
            // hang-up.
            c.QingKuan = QStringLiteral("未接");
            CL_GuiJiChuShi(ch);
        }
        break;
    case BriEvent_SpeechResult:
        ShowMsg(QStringLiteral("语音识别结果:") + text);
        // Recognition is restarted after each result, so the next spoken digit is reported too.
        QNV_Speech(BRIINT16(ch), QNV_SPEECH_STARTSPEECH, 0, nullptr);
        ShowMsg(QStringLiteral("重新开始识别"));
        break;
    case BriEvent_DevErr:
        ProcDevErr(e.lResult);
        break;
    default:
        break;
    }
}

// ---- call record ----------------------------------------------------------------------------

void TelephoneBoxController::CL_GuiJiChuShi(int ch)
{
    if (!validChannel(ch))
        return;
    StopchannelRecfile(ch);
    TChannel_Data &c = slot(ch);
    CallNotes &notes = c.notes;
    // Only registered calls are stored, so lifting and replacing the handset with nothing dialled
    // or ringing leaves no record.
    if (c.DengJi == QLatin1String("1")) {
        storeRecord(c);
        // Handled and remind were said of that call, not of the next one on this line.
        notes.processed = false;
        notes.remind = false;
    }
    // Importance, date and time are not cleared here, so they carry over into the next call on
    // this line.
    c.clearCall();
    notes.business.clear();
    notes.summary.clear();
    emit changed();
}

void TelephoneBoxController::storeRecord(const TChannel_Data &c)
{
    CallRecord r;
    r.C_LDBM = c.bianHao;
    r.I_LDHM = c.number;
    r.T_LDSJ = c.time;
    r.D_FSRQ = DateTimeText::today();
    r.C_CLQK = c.QingKuan;
    const CallNotes &n = c.notes;
    // Nobody has dealt with a missed call yet, whatever the previous call was set to.
    const bool missed = c.QingKuan == QStringLiteral("未接");
    r.C_YWSX = n.business;
    r.C_ZY = n.summary;
    r.C_ZYDJ = n.importance;
    // For example, processed set to true on a missed call still stores "0".
    r.C_CLFS = n.processed && !missed ? QStringLiteral("1") : QStringLiteral("0");
    r.T_KSRQ = DateTimeText::date(n.date);
    r.T_TXSJ = DateTimeText::time(n.time);
    r.C_SFTX = n.remind && !missed ? QStringLiteral("1") : QStringLiteral("0");
    r.C_LYDZ = c.WeiZhi;
    QString error;
    // When the database is not open, or insert throws DatabaseError, the record is described in
    // the log and the error is prompted. callStored is emitted only after a successful insert.
    if (!m_bdata || !m_bdata->isOpen()) {
        error = QStringLiteral("本地数据库未打开");
    } else {
        try {
            CallRecordStore(*m_bdata).insert(r);
            emit callStored(r.I_LDHM);
            return;
        } catch (const DatabaseError &e) {
            error = e.message();
        }
    }
    // The call is kept in the log, and the error shown once the event has been handled.
    ShowMsg(QStringLiteral("通话记录保存失败: ") + r.describe());
    QTimer::singleShot(0, this, [error] { Prompter::error(error); });
}

// ---- commands -------------------------------------------------------------------------------

bool TelephoneBoxController::canDial() const { return m_open && validChannel(m_selected); }

void TelephoneBoxController::dialRequested(const QString &number, const QString &callCode)
{
    // Nothing to dial leaves the window and the channel's call as they were.
    if (dialable(number).isEmpty()) {
        Prompter::show(EmptyDialText, QStringLiteral("警告"), Prompter::Warning);
        return;
    }
    // pstncode is set before startDial, which dials its dialable form. ch is taken first so that
    // the call's fields land on the channel that dialled.
    ComboBox1 = Label5 = pstncode = number;
    emit changed();
    const int ch = m_selected;
    if (!startDial())
        return;
    // A request-dialled call is stored at its hang-up like a handset-dialled one; keys sent
    // into an incoming call leave that call, its number and its code alone.
    TChannel_Data &c = slot(ch);
    if (!isIncoming(ch)) {
        c.bianHao = callCode;
        c.bohao = QStringLiteral("1");
        c.DengJi = QStringLiteral("1");
        c.QingKuan = QStringLiteral("拨出");
        c.number = number;
        c.time = Label6 = Label10 = now();
    }
    emit changed();
}

bool TelephoneBoxController::isIncoming(int ch) const
{
    // A ring that MyMsgProc has not yet handled still counts as incoming through the box's ring
    // count.
    return validChannel(ch)
        && (m_slots[size_t(ch)].cameIn || QNV_GetDevCtrl(BRIINT16(ch), QNV_CTRL_RINGTIMES) > 0);
}

bool TelephoneBoxController::startDial()
{
    // For example, "021-5888 0001" dials "02158880001". The empty check comes before the channel
    // check, so the warning appears even while the device is closed.
    const QString number = dialable(pstncode);
    if (number.isEmpty()) {
        Prompter::show(EmptyDialText, QStringLiteral("警告"), Prompter::Warning);
        return false;
    }
    if (!validChannel(m_selected) || !m_open)
        return false;
    if (QNV_General(BRIINT16(m_selected), QNV_GENERAL_STARTDIAL, 0, number.toLocal8Bit().constData()) < 1) {
        ShowMsg(QStringLiteral("拨号失败"));
        return false;
    }
    return true;
}

void TelephoneBoxController::dial()
{
    const int ch = m_selected;
    // isIncoming runs only after a successful start, and startDial succeeds only with a valid
    // selection, so slot(ch) is in range.
    if (startDial() && !isIncoming(ch))
        slot(ch).QingKuan = QStringLiteral("拨出");
    emit changed();
}

void TelephoneBoxController::recfile()
{
    const int ch = m_selected;
    if (!validChannel(ch) || !m_open)
        return;
    TChannel_Data &c = slot(ch);
    const QString channel = QStringLiteral("通道") + QString::number(ch);
    if (c.RecordHandle >= 1) {
        ShowMsg(channel + QStringLiteral("正在录音"));
        return;
    }
    // The echo and gain flags are added together; with both off, the mask is 0.
    const int mask = (echoCancel ? RECORD_MASK_ECHO : 0) + (autoGain ? RECORD_MASK_AGC : 0);
    // A call that rang without a caller number is named as a call that came in.
    if (c.bianHao.isEmpty())
        c.bianHao = c.cameIn ? makeCallCode(QStringLiteral("来电"), c.number) : makeCallCode(QStringLiteral("去电"), ComboBox1);
    QString why;
    int handle = -1;
    QString path;
    // If the folder cannot be ensured, no file is started; handle stays -1 and the error is
    // logged.
    if (RecordingFolder::ensure(&why)) {
        path = RecordingFolder::newFilePath(c.bianHao);
        handle = QNV_RecordFile(BRIINT16(ch), QNV_RECORD_FILE_START, recordFormat, mask,
                                QFile::encodeName(path).constData());
    }
    if (handle > 0) {
        c.RecordHandle = handle;
        c.WeiZhi = path; // only a file that is being written is ever named in a record
        ShowMsg(channel + QStringLiteral("开始文件录音"));
    } else {
        ShowMsg(channel + QStringLiteral("文件录音出错"));
    }
}

void TelephoneBoxController::recordImageClicked()
{
    // Recording is refused unless bohao() is "1".
    if (bohao() != QLatin1String("1")) {
        Prompter::warn(QStringLiteral("电话在桂机状态，不能录音"), Hello);
        return;
    }
    LuYin = QStringLiteral("1");
    recfile();
}

void TelephoneBoxController::dialImageClicked()
{
    Prompter::warn(NoDeviceMessage, Hello);
}

void TelephoneBoxController::keypadKey(const QString &key)
{
    // Before going off-hook, keys build up the number in ComboBox1; during a call, each key is
    // dialled on its own. For example, "1" then "2" before the hook gives "12", while "5" during a
    // call dials just "5".
    if (bohao() != QLatin1String("1")) {
        ComboBox1 += key;
        Label5 = ComboBox1;
        emit changed();
        return;
    }
    pstncode = key;
    dial();
}

void TelephoneBoxController::numberTyped(const QString &text)
{
    // Unchanged text emits nothing, so the view echoing back the same text does not start a loop.
    if (ComboBox1 == text && Label5 == text && pstncode == text)
        return;
    ComboBox1 = Label5 = pstncode = text;
    emit changed();
}

void TelephoneBoxController::hookFlash(bool flashCommand)
{
    const int ch = m_selected;
    if (!validChannel(ch))
        return;
    // A flash needs either the box's hook or the handset to be off-hook. flashCommand only picks
    // the wording of the failure messages.
    if (!(QNV_GetDevCtrl(BRIINT16(ch), QNV_CTRL_DOHOOK) > 0) && !(QNV_GetDevCtrl(BRIINT16(ch), QNV_CTRL_PHONE) > 0)) {
        Prompter::show(flashCommand ? QStringLiteral("没有摘机状态/PSTN空闲状态，桂机失败")
                                    : QStringLiteral("没有摘机状态/PSTN空闲状态，挂机失败"),
                       QStringLiteral("错误"), Prompter::Critical);
        return;
    }
    if (QNV_General(BRIINT16(ch), QNV_GENERAL_STARTFLASH, FT_ALL, "") < 1)
        Prompter::show(flashCommand ? QStringLiteral("桂机失败") : QStringLiteral("挂机失败"),
                       QStringLiteral("失败"), Prompter::Critical);
}

void TelephoneBoxController::refuseCall()
{
    const int ch = m_selected;
    if (!validChannel(ch))
        return;
    // Refusing works only while the line is ringing; the call itself is stored when the box
    // reports RefuseEnd.
    if (QNV_GetDevCtrl(BRIINT16(ch), QNV_CTRL_RINGTIMES) > 0)
        QNV_General(BRIINT16(ch), QNV_GENERAL_STARTREFUSE, 0, nullptr);
    else
        Prompter::show(QStringLiteral("没有来电，无效的拒接"), QStringLiteral("错误"), Prompter::Critical);
}

void TelephoneBoxController::playFile(QWidget *parent)
{
    const int ch = m_selected;
    if (!validChannel(ch))
        return;
    const QString path = Prompter::openFileName(QString(), QString(), PlayFilter, parent);
    if (path.isEmpty())
        return;
    // A file already playing on the channel is stopped first, and the new one repeats until it is
    // stopped. A negative handle is reported as an error.
    StopchannelPlayfile(ch);
    TChannel_Data &c = slot(ch);
    c.PlayHandle = QNV_PlayFile(BRIINT16(ch), QNV_PLAY_FILE_START, 0, PLAYFILE_MASK_REPEAT,
                                QFile::encodeName(path).constData());
    ShowMsg(QStringLiteral("通道") + QString::number(ch)
            + (c.PlayHandle < 0 ? QStringLiteral("播放文件出错") : QStringLiteral("开始播放文件")));
}

void TelephoneBoxController::setCheckControl(unsigned control, bool ticked)
{
    if (!validChannel(m_selected))
        return;
    // "断开电话机" disconnects when ticked.
    const int value = control == QNV_CTRL_DOPHONE ? (ticked ? 0 : 1) : (ticked ? 1 : 0);
    // For example, ticking DOPHONE sends 0, while ticking any other control sends 1.
    QNV_SetDevCtrl(BRIINT16(m_selected), control, value);
}

void TelephoneBoxController::setSpeakerSource(int index)
{
    if (validChannel(m_selected))
        QNV_SetDevCtrl(BRIINT16(m_selected), QNV_CTRL_PLAYMUX, index == 0 ? 2 : 1);
}

void TelephoneBoxController::setSpeakerGain(int value)
{
    // The value is kept even when no channel is selected, in which case nothing is applied to the
    // device.
    speakerGain = value;
    if (validChannel(m_selected))
        QNV_SetParam(BRIINT16(m_selected), QNV_PARAM_AM_SPKOUT, value);
}

void TelephoneBoxController::setMicGain(int value)
{
    micGain = value;
    if (validChannel(m_selected))
        QNV_SetParam(BRIINT16(m_selected), QNV_PARAM_AM_MIC, value);
}

void TelephoneBoxController::startSpeech()
{
    // The speech calls use channel argument 1 whatever channel is selected. stopSpeech sets
    // DOPHONE back to 1 after stopping.
    QNV_SetDevCtrl(1, QNV_CTRL_DOPHONE, 0);
    QNV_Speech(1, QNV_SPEECH_CONTENTLIST, 0, QStringLiteral("零,一,二,三,四,五,六,七,八,九").toLocal8Bit().constData());
    if (QNV_Speech(1, QNV_SPEECH_STARTSPEECH, 0, nullptr) > 0)
        ShowMsg(QStringLiteral("开始话机说话识别数字0-9，请拿起话机说"));
    else
        ShowMsg(QStringLiteral("启动语音识别失败"));
}

void TelephoneBoxController::stopSpeech()
{
    QNV_Speech(1, QNV_SPEECH_STOPSPEECH, 0, nullptr);
    QNV_SetDevCtrl(1, QNV_CTRL_DOPHONE, 1);
}

} // namespace qv
