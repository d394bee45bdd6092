// QVWORKS: the client program.

#include "client/shell/ClientShell.h"
#include "client/shell/TQV.h"
#include "common/data/StopSignals.h"
#include "common/widgets/QtTranslations.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    qv::ClientShell::prepareApplication();
    qv::loadQtTranslations(app);

    // Told to stop from outside (Ctrl+C in the run command's terminal, its end), the client ends
    // as when its window closes, closing its local databases whole.
    qv::StopSignals stopSignals;
    qv::ClientShell shell;
    QObject::connect(shell.QV(), &qv::TQV::closed, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    shell.start();
    return app.exec();
}
