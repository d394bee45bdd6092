#include "client/shell/ClientShell.h"

#include "client/shell/ExitBackup.h"
#include "client/shell/TQV.h"
#include "client/shell/TTdata.h"
#include "client/records/TKHZL_KHZLGL.h"
#include "client/shell/AffairReminderShell.h"
#include "client/records/TSWGL_GSSWGL.h"

#include "client/comms/TForm1.h"
#include "client/comms/TTXPT_LDDP.h"

#include <QCheckBox>

namespace qv {

void registerWorkingWindows(ClientShell &shell)
{
    // Each window's piece adds its line here. A working window is made on first use (the
    // registry hands it the login values through LoginFields), for example
    //
    //   shell.QV()->windows().registerWindow(TQV::KHZL_KHZLGL, [&shell] {
    //       return new TKHZL_KHZLGL(shell.Tdata()->SQLConnection1());
    //   });
    //
    // a long-lived window is made here, at start-up, and adopted:
    //
    //   shell.QV()->windows().adopt(TQV::Form1, telephoneBoxWindow);
    //
    // and the exit dialog's backup is set with shell.QV()->setBackup(...).
    shell.QV()->setBackup([&shell] { return ExitBackup::standard().run(shell.QV()) == ExitBackup::Done; });

    // The telephone-box window lives from start-up to the end of the main window.
    auto *form1 = new TForm1;
    form1->box().setDatabase(&shell.QV()->Bdata);
    shell.QV()->windows().adopt(TQV::Form1, form1);
    QObject::connect(shell.QV(), &QObject::destroyed, form1, [form1] { delete form1; });

    shell.QV()->windows().registerWindow(TQV::KHZL_KHZLGL, [&shell] {
        return new TKHZL_KHZLGL(shell.Tdata()->SQLConnection1());
    });

    // The affair reminder: poll on Timer1, sound and pop-up.
    installAffairReminder(shell);
    shell.QV()->windows().registerWindow(TQV::SWGL_GSSWGL, [&shell] {
        return new TSWGL_GSSWGL(shell.Tdata()->SQLConnection1());
    });

    // The incoming-call screen, from start-up to the end of the main window: a caller number
    // pops it up while "客户来电弹屏" is ticked; the affair chosen on it feeds "事务速记".
    auto *screen = new TTXPT_LDDP(&shell.QV()->Bdata);
    shell.QV()->windows().adopt(TQV::TXPT_LDDP, screen);
    QObject::connect(shell.QV(), &QObject::destroyed, screen, [screen] { delete screen; });
    QObject::connect(form1, &TForm1::callerNumber, screen, [&shell, screen](const QString &number) {
        if (!shell.QV()->CheckBox4()->isChecked())
            return;
        screen->takeCaller(number);
        shell.QV()->windows().show(TQV::TXPT_LDDP);
    });
    QObject::connect(&form1->box(), &TelephoneBoxController::callStored, screen, &TTXPT_LDDP::callStored);
    QObject::connect(&screen->work(), &TXPT_LDDP::affairChosen, shell.QV(),
                     [&shell](const QString &number) { shell.QV()->LDDP_XuanZeShiWu = number; });
}

} // namespace qv
