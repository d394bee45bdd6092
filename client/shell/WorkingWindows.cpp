#include "client/shell/ClientShell.h"

#include "client/shell/ExitBackup.h"
#include "client/shell/TQV.h"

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
}

} // namespace qv
