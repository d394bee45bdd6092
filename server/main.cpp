// QVServer: hosts the data service for the whole network.

#include "common/data/DatabaseFileCheck.h"
#include "common/data/StopSignals.h"
#include "common/widgets/Prompter.h"
#include "common/widgets/QtTranslations.h"
#include "common/widgets/SuiteIcon.h"
#include "server/TQV.h"
#include "server/core/ServerContainer.h"
#include "qvsettings.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>

#include <memory>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace qv;
using namespace qv::server;

namespace {

// True when the local X server of DISPLAY (":N" or "unix:N") answers on its socket.
bool localXServerAnswers(const QByteArray &display)
{
    int colon = display.lastIndexOf(':');
    const QByteArray host = display.left(colon);
    if (colon < 0 || !(host.isEmpty() || host == "unix"))
        return true; // a remote display: let Qt try it
    const QByteArray number = display.mid(colon + 1).split('.').value(0);
    const QByteArray path = "/tmp/.X11-unix/X" + number;
    // The file-system socket, then Linux's abstract one of the same name.
    for (bool abstract : {false, true}) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const int offset = abstract ? 1 : 0;
        if (path.size() + offset >= int(sizeof(address.sun_path)))
            return false;
        memcpy(address.sun_path + offset, path.constData(), size_t(path.size()));
        const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + offset + path.size());
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        const bool answered = ::connect(fd, reinterpret_cast<sockaddr *>(&address), length) == 0;
        ::close(fd);
        if (answered)
            return true;
    }
    return false;
}

// Decided before any application object exists: without a desktop QApplication would abort,
// and a data server often runs on a machine that has none.
bool desktopReachable()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && !platform.startsWith("xcb"))
        return true; // offscreen, wayland, vnc...: chosen on purpose
    if (!qgetenv("WAYLAND_DISPLAY").isEmpty() && platform.isEmpty())
        return true;
    const QByteArray display = qgetenv("DISPLAY");
    return !display.isEmpty() && localXServerAnswers(display);
}

bool hasWindows() { return qobject_cast<QApplication *>(QCoreApplication::instance()) != nullptr; }

// A problem at start-up: the reason on standard error (for the run command and the terminal),
// then in a box, unless the platform has no screen where anyone could answer it.
void showProblem(const QString &message)
{
    QTextStream(stderr) << message << Qt::endl;
    if (!hasWindows())
        return;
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
    std::unique_ptr<QCoreApplication> app;
    if (desktopReachable())
        app = std::make_unique<QApplication>(argc, argv);
    else
        app = std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("QVServer"));
    // SIGTERM, Ctrl+C and a closed terminal end the server as its window's exit does: sessions
    // end, the -wal goes into Adata.db and every connection closes.
    StopSignals stopSignals;
    loadQtTranslations(*app);
    QTextStream err(stderr);

    std::unique_ptr<TQV> window;
    if (hasWindows()) {
        useSuiteIcon();
        QString styleError;
        if (!applySapphireKamri(&styleError))
            showProblem(styleError);
        window = std::make_unique<TQV>();
    }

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
    const QString file = QFileInfo(config.databasePath).fileName();
    if (!problem.isEmpty())
        showProblem(QStringLiteral("警告：") + problem);
    else if (!container.writeAheadLog())
        showProblem(QStringLiteral("警告：数据库文件 %1 是回滚日志模式（例如刚恢复的备份），另一个程序正在使用它，暂时无法切换到 WAL 模式；"
                                   "切换之前，保存数据要等正在进行的查询结束。请关闭正在使用这个数据库的程序（例如 sqlcipher），"
                                   "数据服务器随后会自动切换")
                        .arg(file));
    QObject::connect(&container, &ServerContainer::writeAheadLogOn, [file] {
        QTextStream(stderr) << QStringLiteral("数据库文件 %1 已切换到 WAL 模式").arg(file) << Qt::endl;
    });
    QTextStream(stdout) << "QVServer listening on port " << container.port() << Qt::endl;

    if (window)
        window->show();
    else
        err << QStringLiteral("没有可用的图形桌面：数据服务器在后台提供服务，不显示窗口和托盘图标（按 Ctrl+C 结束）") << Qt::endl;
    return app->exec();
}
