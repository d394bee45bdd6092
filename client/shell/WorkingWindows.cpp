#include "client/shell/ClientShell.h"

#include "client/comms/TDHPT_DHJL.h"
#include "client/comms/TDXPT_DXFSGL.h"
#include "client/comms/TDXPT_KHQFPT.h"
#include "client/comms/TForm1.h"
#include "client/records/TDYPZ_PTDDYSZ.h"
#include "client/records/TDYPZ_SLDDYSZ.h"
#include "client/records/TKHZL_KHZLGL.h"
#include "client/shell/TQV.h"
#include "client/shell/TTdata.h"
#include "client/shell/AffairReminderShell.h"
#include "client/records/TSWGL_GSSWGL.h"

namespace qv {

void registerWorkingWindows(ClientShell &shell)
{
    // Each window's piece adds its line here. A working window is made on first use (the
    // registry hands it the login values through LoginFields); a long-lived window is made
    // here, at start-up, and adopted; the exit dialog's backup is set with setBackup(...).
    shell.QV()->windows().registerWindow(TQV::KHZL_KHZLGL, [&shell] {
        return new TKHZL_KHZLGL(shell.Tdata()->SQLConnection1());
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

    // The print-template designers work on the main window's print databases.
    shell.QV()->windows().registerWindow(TQV::DYPZ_PTDDYSZ, [&shell] {
        return new TDYPZ_PTDDYSZ(shell.QV()->DYpzdb.path(), shell.QV()->LSsjdb.path());
    });
    shell.QV()->windows().registerWindow(TQV::DYPZ_SLDDYSZ, [&shell] {
        return new TDYPZ_SLDDYSZ(shell.QV()->DYpzdb.path(), shell.QV()->LSsjdb.path());
    });
}

} // namespace qv
