#include "client/shell/ClientShell.h"

#include "client/comms/TDHPT_DHJL.h"
#include "client/comms/TDXPT_DXFSGL.h"
#include "client/comms/TDXPT_KHQFPT.h"
#include "client/comms/TForm1.h"
#include "client/comms/TTXPT_LDDP.h"
#include "client/records/TDYPZ_PTDDYSZ.h"
#include "client/records/TDYPZ_SLDDYSZ.h"
#include "client/records/TKHZL_KHZLGL.h"
#include "client/records/TSWGL_GSSWGL.h"
#include "client/shell/AffairReminderShell.h"
#include "client/shell/ExitBackup.h"
#include "client/shell/TQV.h"
#include "client/shell/TTdata.h"

#include <QCheckBox>
#include <QStatusBar>

namespace qv {

void registerWorkingWindows(ClientShell &shell)
{
    // A working window is made on first use (the registry hands it the login values through
    // LoginFields); a long-lived window is made here, at start-up, and adopted.
    shell.QV()->setBackup([&shell] { return ExitBackup::standard().run(shell.QV()) == ExitBackup::Done; });

    shell.QV()->windows().registerWindow(TQV::KHZL_KHZLGL, [&shell] {
        return new TKHZL_KHZLGL(shell.Tdata()->SQLConnection1());
    });
    shell.QV()->windows().registerWindow(TQV::SWGL_GSSWGL, [&shell] {
        return new TSWGL_GSSWGL(shell.Tdata()->SQLConnection1());
    });
    shell.QV()->windows().registerWindow(TQV::DXPT_KHQFPT, [&shell] {
        return new TDXPT_KHQFPT(shell.Tdata()->SQLConnection1());
    });
    shell.QV()->windows().registerWindow(TQV::DXPT_DXFSGL, [&shell] {
        return new TDXPT_DXFSGL(shell.Tdata()->SQLConnection1());
    });

    // 通话记录: the selected record is what the main window's quick affair entry hands on.
    shell.QV()->windows().registerWindow(TQV::DHPT_DHJL, [&shell] {
        TQV *main = shell.QV();
        auto *window = new TDHPT_DHJL(main->Bdata);
        window->setPlayerCentre(main);
        QObject::connect(window->controller(), &CallRecordsController::selectedRecordChanged, main,
                         [main](const QString &id) { main->DHJL_XuanZeJiLu = id; });
        return window;
    });

    // The print-template designers work on the main window's print databases.
    shell.QV()->windows().registerWindow(TQV::DYPZ_PTDDYSZ, [&shell] {
        return new TDYPZ_PTDDYSZ(shell.QV()->DYpzdb.path(), shell.QV()->LSsjdb.path());
    });
    shell.QV()->windows().registerWindow(TQV::DYPZ_SLDDYSZ, [&shell] {
        return new TDYPZ_SLDDYSZ(shell.QV()->DYpzdb.path(), shell.QV()->LSsjdb.path());
    });

    // The affair reminder: poll on Timer1, sound and pop-up.
    installAffairReminder(shell);

    // The telephone-box window lives from start-up to the end of the main window.
    auto *form1 = new TForm1;
    form1->box().setDatabase(&shell.QV()->Bdata);
    shell.QV()->windows().adopt(TQV::Form1, form1);
    // Its corner lies above the main window's status and option bars.
    form1->setCornerFloor(shell.QV()->findChild<QStatusBar *>(QStringLiteral("StatusBar1")));
    // The device closes with the main window, while Bdata is still open: a call in progress is
    // stored and its recording ended. By the time the main window is destroyed its Bdata is gone.
    QObject::connect(shell.QV(), &TQV::closed, form1, [form1] {
        if (form1->box().isOpen())
            form1->box().closedev();
    });
    // "开启来电监视" says whether the box is watched: it follows the window's show and close.
    QObject::connect(
        form1, &TForm1::monitoringChanged, shell.QV(),
        [&shell](bool on) {
            if (shell.QV()->CheckBox3()->isChecked() != on)
                shell.QV()->CheckBox3()->setChecked(on);
        },
        Qt::QueuedConnection);
    QObject::connect(shell.QV(), &QObject::destroyed, form1, [form1] {
        form1->box().setDatabase(nullptr);
        delete form1;
    });

    // The incoming-call screen, from start-up to the end of the main window: a caller number
    // pops it up while "客户来电弹屏" is ticked; the affair chosen on it feeds "事务速记".
    auto *screen = new TTXPT_LDDP(&shell.QV()->Bdata);
    shell.QV()->windows().adopt(TQV::TXPT_LDDP, screen);
    QObject::connect(shell.QV(), &QObject::destroyed, screen, [screen] { delete screen; });
    // Queued: the lookup, its two list queries and any error box run after the box's event
    // has been handled, never inside it.
    QObject::connect(
        form1, &TForm1::callerNumber, screen,
        [&shell, screen](const QString &number) {
            // The screen always holds the newest caller, so "最新来电" shows him without the pop-up.
            screen->takeCaller(number);
            if (shell.QV()->CheckBox4()->isChecked())
                shell.QV()->windows().show(TQV::TXPT_LDDP);
            else
                screen->refreshIfShown();
        },
        Qt::QueuedConnection);
    QObject::connect(&form1->box(), &TelephoneBoxController::callStored, screen, &TTXPT_LDDP::callStored);
    QObject::connect(&screen->work(), &TXPT_LDDP::affairChosen, shell.QV(),
                     [&shell](const QString &number) { shell.QV()->LDDP_XuanZeShiWu = number; });
}

} // namespace qv
