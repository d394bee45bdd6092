#include "client/shell/ClientShell.h"

#include "client/shell/TQV.h"
#include "client/shell/TTdata.h"
#include "client/shell/TXTMK_XTDL.h"
#include "common/widgets/SuiteIcon.h"

#include <QApplication>

namespace qv {

void ClientShell::prepareApplication()
{
    QApplication::setApplicationName(QStringLiteral("QVWORKS"));
    // Hidden long-lived windows must not keep the program alive, nor end it when they close.
    QApplication::setQuitOnLastWindowClosed(false);
    // Its windows, boxes, MDI children and plug-in windows carry the suite's picture.
    useSuiteIcon();
}

ClientShell::ClientShell()
{
    m_main = std::make_unique<TQV>();
    m_login = std::make_unique<TXTMK_XTDL>();
    m_data = std::make_unique<TTdata>();
    m_login->setTargets(m_main.get(), m_data.get());
    m_main->setLoginDialog(m_login.get());
    registerWorkingWindows(*this);
}

ClientShell::~ClientShell()
{
    // Working windows go with the main window; the dialog must not outlive its targets' use.
    m_login.reset();
    // Closed first, so what ends with it (the telephone box's calls) still finds its databases.
    m_main->close();
    m_main.reset();
    m_data.reset();
}

void ClientShell::start() { m_main->showMaximized(); }

} // namespace qv
