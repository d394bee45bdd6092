// A data server in a process of its own, so a test can watch its memory and descriptors:
//   qv_linkhost <database file>   prints "port <n>" once it listens on loopback.

#include "server/core/ServerContainer.h"
#include "qvsettings.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    qv::server::ServerConfig config;
    config.databasePath = QString::fromLocal8Bit(argv[1]);
    config.databasePassword = QString::fromUtf8(qv::settings::AdataPassword);
    config.address = QHostAddress::LocalHost;
    qv::server::ServerContainer::limitsFromEnvironment(config);
    qv::server::ServerContainer container(config);
    QString error;
    if (!container.start(&error)) {
        QTextStream(stderr) << error << Qt::endl;
        return 1;
    }
    QTextStream(stdout) << "port " << container.port() << Qt::endl;
    return app.exec();
}
