/*
 * Connects an AffairReminder to the running client: the main window's Timer1 drives its polls, the
 * option box turns it on and off, and its status text goes to the main window's hint. When a poll
 * queues affairs, the sound plays and the pop-up shows one affair at a time. Each later affair is
 * taken from the queue through the pop-up's next-reminder callback.
 */
#include "client/shell/AffairReminderShell.h"

#include "client/shell/ClientShell.h"
#include "client/shell/TQV.h"
#include "client/shell/TTdata.h"
#include "common/desktop/SoundPlayer.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QTimer>

namespace qv {

// The shell is a QObject child of the main window, so the main window deletes it, including the
// pointer that installAffairReminder returns.
AffairReminderShell::AffairReminderShell(TQV *main, TTdata *data)
    : QObject(main), m_main(main), m_reminder(data->SQLConnection1()), m_popup(std::make_unique<TXTGN_XTTX>()),
      m_player(new SoundPlayer(this))
{
    // The default sound is playSound; setSound can replace it, and onDue skips the sound when the
    // function is left empty.
    m_sound = [this](const QString &path) { playSound(path); };
    // Once a second is enough to see every second: the poll asks for all that fell due since
    // the last one.
    main->Timer1()->setInterval(PollIntervalMs);
    connect(main->Timer1(), &QTimer::timeout, &m_reminder, &AffairReminder::poll);
    connect(main->CheckBox2(), &QCheckBox::toggled, &m_reminder, &AffairReminder::setEnabled);
    // toggled fires only on a change, so the box's state at start-up is copied here once.
    m_reminder.setEnabled(main->CheckBox2()->isChecked());
    connect(&m_reminder, &AffairReminder::due, this, &AffairReminderShell::onDue);
    connect(&m_reminder, &AffairReminder::statusChanged, m_main, &TQV::showSystemHint);
    // When the pop-up asks for the next affair it gets showNext, which returns false once the
    // queue is empty.
    m_popup->setNextReminder([this] { return showNext(); });
}

AffairReminderShell::~AffairReminderShell() = default;

void AffairReminderShell::playSound(const QString &path)
{
    // A missing file or one the player cannot load gives a beep instead.
    if (!QFileInfo(path).isFile() || !m_player->load(path)) {
        QApplication::beep();
        return;
    }
    m_player->play();
}

bool AffairReminderShell::showNext()
{
    if (!m_reminder.hasPending())
        return false;
    // The login details are copied into the pop-up before each affair, so an affair shown after a
    // new login uses the current server and operator.
    const LoginContext &login = m_main->loginContext();
    m_popup->Port = login.Port;
    m_popup->IP = login.IP;
    m_popup->Var_CaoZuoYuanID = login.CaoZuoYuanID;
    m_popup->showAffair(m_reminder.takeNext());
    return true;
}

void AffairReminderShell::onDue()
{
    if (m_sound)
        m_sound(SoundFile);
    // A pop-up already showing an affair keeps it; "关闭" shows the next.
    if (!m_popup->isVisible())
        showNext();
}

AffairReminderShell *installAffairReminder(ClientShell &shell)
{
    return new AffairReminderShell(shell.QV(), shell.Tdata());
}

} // namespace qv
