// QVWORKS: the client program.

#include "client/shell/ClientShell.h"
#include "client/shell/TQV.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("QVWORKS"));
    QApplication::setApplicationDisplayName(QStringLiteral("祁蔚客户信息管理系统"));
    // Hidden long-lived windows must not keep the program alive, nor end it when they close.
    QApplication::setQuitOnLastWindowClosed(false);

    qv::ClientShell shell;
    QObject::connect(shell.QV(), &qv::TQV::closed, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    shell.start();
    return app.exec();
}
