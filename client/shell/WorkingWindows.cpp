#include "client/shell/ClientShell.h"

#include "client/shell/TQV.h"
#include "client/shell/TTdata.h"
#include "client/records/TKHZL_KHZLGL.h"
#include "client/shell/AffairReminderShell.h"
#include "client/records/TSWGL_GSSWGL.h"

#include "client/comms/TForm1.h"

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
    Q_UNUSED(shell);
    shell.QV()->windows().registerWindow(TQV::KHZL_KHZLGL, [&shell] {
        return new TKHZL_KHZLGL(shell.Tdata()->SQLConnection1());
    });

    // The affair reminder: poll on Timer1, sound and pop-up.
    installAffairReminder(shell);
    shell.QV()->windows().registerWindow(TQV::SWGL_GSSWGL, [&shell] {
        return new TSWGL_GSSWGL(shell.Tdata()->SQLConnection1());
    });

    // The telephone-box window lives from start-up to the end of the main window.
    auto *form1 = new TForm1;
    form1->box().setDatabase(&shell.QV()->Bdata);
    shell.QV()->windows().adopt(TQV::Form1, form1);
    QObject::connect(shell.QV(), &QObject::destroyed, form1, [form1] { delete form1; });
}

} // namespace qv
