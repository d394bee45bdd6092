#pragma once

// The client's long-lived objects, made at start-up in this order: the main window TQV, the
// login dialog TXTMK_XTDL, the data module TTdata, then the long-lived windows of the other
// pieces. start() shows the main window, whose first show runs the login.

#include <QString>

#include <memory>

namespace qv {

class TQV;
class TTdata;
class TXTMK_XTDL;

class ClientShell {
public:
    // The application's settings and icon, before the shell is made. No display name is set: the
    // desktop would append it to every caption ("您好 — ...").
    static void prepareApplication();

    ClientShell();
    ~ClientShell();
    ClientShell(const ClientShell &) = delete;
    ClientShell &operator=(const ClientShell &) = delete;

    TQV *QV() const { return m_main.get(); }
    TXTMK_XTDL *XTMK_XTDL() const { return m_login.get(); }
    TTdata *Tdata() const { return m_data.get(); }

    // Shows the main window maximised; the login follows at once.
    void start();

private:
    std::unique_ptr<TQV> m_main;
    std::unique_ptr<TXTMK_XTDL> m_login;
    std::unique_ptr<TTdata> m_data;
};

// The working windows and long-lived windows of the client, and the exit dialog's backup.
// Each piece adds its own lines here.
void registerWorkingWindows(ClientShell &shell);

} // namespace qv
