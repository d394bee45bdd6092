// QVServer: hosts the data service for the whole network.

#include "common/DatabaseFileCheck.h"
#include "common/Prompter.h"
#include "common/QtTranslations.h"
#include "server/TQV.h"
#include "server/core/ServerContainer.h"
#include "qvsettings.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>

#include <sys/resource.h>
#include <unistd.h>

using namespace qv;
using namespace qv::server;

namespace {

// A problem at start-up: the reason on standard error (for the run command and the terminal),
// then in a box, unless the platform has no screen where anyone could answer it.
void showProblem(const QString &message)
{
    QTextStream(stderr) << message << Qt::endl;
    const QString platform = QGuiApplication::platformName();
    if (platform != QLatin1String("offscreen") && platform != QLatin1String("minimal"))
        Prompter::show(message, QStringLiteral("您好"), Prompter::Critical);
}

// Ports below 1024 are reserved for root on Linux: say what to do instead.
QString bindReason(const QString &error, quint16 port)
{
    if (port == 0 || port >= 1024 || ::geteuid() == 0)
        return error;
    return QStringLiteral("%1。端口 %2 只有 root 用户才能使用：请以 root 身份运行，或用环境变量 QV_SERVER_PORT "
                          "指定 1024 以上的端口（0 表示由系统选择空闲端口）")
        .arg(error)
        .arg(port);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("QVServer"));
    loadQtTranslations(app);
    QTextStream err(stderr);

    QString styleError;
    if (!applySapphireKamri(&styleError))
        showProblem(styleError);

    TQV window;

    bool portOk = false;
    const quint16 port = ServerContainer::portFromEnvironment(&portOk);
    if (!portOk) {
        showProblem(QStringLiteral("数据服务器端口设置不正确：QV_SERVER_PORT=%1 不是端口号（0-65535）")
                         .arg(QString::fromLocal8Bit(qgetenv("QV_SERVER_PORT"))));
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
        showProblem(QStringLiteral("数据服务器无法在端口 %1 上启动：%2").arg(port).arg(bindReason(error, port)));
        return 1;
    }
    // Said at once, not at every client's first request.
    const QString problem = databaseFileProblem(config.databasePath, config.databasePassword);
    if (!problem.isEmpty())
        showProblem(QStringLiteral("警告：") + problem);
    QTextStream(stdout) << "QVServer listening on port " << container.port() << Qt::endl;

    window.show();
    return app.exec();
}
