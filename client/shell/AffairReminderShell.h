#pragma once

// The affair reminder in the running client: the poll on the main window's Timer1 (once a
// second, while "公司事务提醒" is on), the sound, and the pop-up that shows the reminded
// affairs one after the other.

#include "client/shell/AffairReminder.h"
#include "client/shell/TXTGN_XTTX.h"

#include <QObject>

#include <functional>
#include <memory>

namespace qv {

class ClientShell;
class SoundPlayer;
class TQV;
class TTdata;

class AffairReminderShell : public QObject {
    Q_OBJECT
public:
    static inline const QString SoundFile = QStringLiteral("Wav/事务.wav");
    static constexpr int PollIntervalMs = 1000;

    // Wires itself to the main window's Timer1 and option box; a child of the main window.
    AffairReminderShell(TQV *main, TTdata *data);
    ~AffairReminderShell() override;

    AffairReminder &reminder() { return m_reminder; }
    TXTGN_XTTX *popup() const { return m_popup.get(); }

    // Plays the reminder sound without waiting; by default through the suite's sound player,
    // and a beep when the file is missing or cannot be played.
    using Sound = std::function<void(const QString &path)>;
    void setSound(Sound sound) { m_sound = std::move(sound); }
    void playSound(const QString &path);

    // Shows the next reminded affair; false when none waits.
    bool showNext();

private:
    void onDue();

    TQV *m_main;
    AffairReminder m_reminder;
    std::unique_ptr<TXTGN_XTTX> m_popup;
    Sound m_sound;
    SoundPlayer *m_player;
};

// Makes the reminder of the client (called once at start-up).
AffairReminderShell *installAffairReminder(ClientShell &shell);

} // namespace qv
