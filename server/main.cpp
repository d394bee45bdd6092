// QVServer: hosts the data service for the whole network.

#include "common/Prompter.h"
#include "server/TQV.h"
#include "server/core/ServerContainer.h"
#include "qvsettings.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>

#include <sys/resource.h>

using namespace qv;
using namespace qv::server;

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("QVServer"));
    QTextStream err(stderr);

    QString styleError;
    if (!applySapphireKamri(&styleError))
        Prompter::error(styleError);

    TQV window;

    bool portOk = false;
    const quint16 port = ServerContainer::portFromEnvironment(&portOk);
    if (!portOk) {
        const QString message = QStringLiteral("QV_SERVER_PORT is not a port number: %1")
                                    .arg(QString::fromLocal8Bit(qgetenv("QV_SERVER_PORT")));
        err << message << Qt::endl;
        Prompter::error(message);
        return 2;
    }

    ServerConfig config;
    config.databasePath = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Data/Adata.db"));
    config.databasePassword = QString::fromUtf8(settings::AdataPassword);
    config.port = port;
    ServerContainer::limitsFromEnvironment(config);
    // Every session holds a socket, an event loop and the database's three files.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = std::max(files.rlim_cur, std::min<rlim_t>(files.rlim_max, rlim_t(config.maxConnections) * 8 + 256));
        setrlimit(RLIMIT_NOFILE, &files);
    }
    ServerContainer container(config);
    QString error;
    if (!container.start(&error)) {
        const QString message = QStringLiteral("The data server cannot listen on port %1: %2").arg(port).arg(error);
        err << message << Qt::endl;
        Prompter::error(message);
        return 1;
    }
    if (!QFileInfo::exists(config.databasePath))
        err << "Warning: database file not found: " << config.databasePath << Qt::endl;
    QTextStream(stdout) << "QVServer listening on port " << container.port() << Qt::endl;

    window.show();
    return app.exec();
}
