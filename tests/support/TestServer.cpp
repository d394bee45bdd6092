/*
 * Helpers that run the built programs of the ready folder, and the in-process data server that
 * tests connect to. runTool starts a program from distDir and returns its exit code. Both
 * startServerProgram and the TestServer constructor call it so that qvsetup makes the databases
 * before anything serves them. TestServer creates a ServerContainer, moves it to a thread of its
 * own and then reaches it through blocking queued calls, so start, stop, deletion and waitingCount
 * run on that thread while the caller waits. RefusedWrites adds a trigger to the database when it
 * is built and drops it when it is destroyed.
 */
#include "tests/support/TestServer.h"

#include "common/data/Database.h"
#include "qvsettings.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <unistd.h>

namespace qv::test {

QString distDir()
{
    // A set, non-empty QV_DIST_DIR wins; otherwise the path compiled in as QV_DIST_DIR_DEFAULT is
    // used.
    const QByteArray fromEnv = qgetenv("QV_DIST_DIR");
    return fromEnv.isEmpty() ? QStringLiteral(QV_DIST_DIR_DEFAULT) : QString::fromLocal8Bit(fromEnv);
}

// Standard error is merged into standard output, so *output holds both in the order written. The
// result is -1 both after the two-minute timeout and when the program crashed; otherwise it is the
// program's exit code.
int runTool(const QString &program, const QStringList &arguments, QString *output, const QString &workingDir)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (!workingDir.isEmpty())
        process.setWorkingDirectory(workingDir);
    // qvsetup takes the operators' password from its environment only, never from its command
    // line: tests name it as "--password PW" and it is handed over in QV_ADMIN_PASSWORD.
    QStringList args = arguments;
    // Only the first "--password" is moved, and only for qvsetup when a value follows it;
    // otherwise the arguments pass unchanged. Example: {dir, "--password", X} becomes {dir}, with
    // X in QV_ADMIN_PASSWORD.
    const qsizetype password = args.indexOf(QStringLiteral("--password"));
    if (program == QLatin1String("qvsetup") && password >= 0 && password + 1 < args.size()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QV_ADMIN_PASSWORD"), args.at(password + 1));
        process.setProcessEnvironment(env);
        args.remove(password, 2);
    }
    process.start(QDir(distDir()).filePath(program), args);
    // The second wait after kill reaps the process before returning, so no child is left running
    // past this call.
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        if (output)
            *output = QStringLiteral("timed out");
        return -1;
    }
    if (output)
        *output = QString::fromUtf8(process.readAll());
    // A crash gives -1 rather than whatever exitCode() reports, so callers that compare with 0
    // count it as a failure.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

QString startServerProgram(const QTemporaryDir &dir, QProcess &process, bool desktop, QString *said,
                           const std::function<void()> &prepare)
{
    // QFile::copy refuses to overwrite, so an existing file of the same name in dir also ends the
    // start with an empty port before anything runs.
    for (const QString &file : {QStringLiteral("QVServer"), QStringLiteral("libqvdata.so"), QStringLiteral("libqvrules.so"), QStringLiteral("libqvwidgets.so")})
        if (!QFile::copy(QDir(distDir()).filePath(file), QDir(dir.path()).filePath(file)))
            return QString();
    // Owner read, write and execute only; the result is not checked.
    QFile::setPermissions(QDir(dir.path()).filePath(QStringLiteral("QVServer")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // qvsetup has to succeed before prepare runs, so prepare sees and can change the files it
    // made.
    if (runTool(QStringLiteral("qvsetup"), {dir.path(), QStringLiteral("--password"), QStringLiteral("pw")}) != 0)
        return QString();
    if (prepare)
        prepare();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Port 0 lets the system pick a free port; the chosen one is read back from the program's
    // output below.
    env.insert(QStringLiteral("QV_SERVER_PORT"), QStringLiteral("0"));
    // With desktop the offscreen platform is forced; without it the display variables are removed,
    // so the program sees no window system at all.
    if (desktop) {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    } else {
        for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            env.remove(QString::fromLatin1(name));
    }
    process.setProcessEnvironment(env);
    process.start(QDir(dir.path()).filePath(QStringLiteral("QVServer")), {});
    if (!process.waitForStarted())
        return QString();
    QString port;
    // Reads standard output until "listening on port N" appears, the 20 s deadline passes, or no
    // output arrives in the time left.
    QDeadlineTimer deadline(20000);
    while (port.isEmpty() && !deadline.hasExpired() && process.waitForReadyRead(int(deadline.remainingTime()))) {
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("listening on port (\\d+)")).match(QString::fromUtf8(process.readAllStandardOutput()));
        if (m.hasMatch())
            port = m.captured(1);
    }
    // Read before the caller's check: its message is built whether or not the check fails.
    *said = QString::fromUtf8(process.readAllStandardError());
    // Empty when no port line came in time.
    return port;
}

QString readmeRestoreSteps(const QString &backup)
{
    QFile readme(QStringLiteral(QV_SOURCE_DIR "/README.md"));
    if (!readme.open(QIODevice::ReadOnly))
        return QString();
    QStringList steps;
    // Only lines starting with the loop over Adata.db or with "install -m 600" are kept. Anything
    // other than exactly two such lines gives an empty string, so a reworded README shows up as an
    // empty script.
    for (const QString &line : QString::fromUtf8(readme.readAll()).split(QLatin1Char('\n'))) {
        const QString step = line.trimmed();
        if (step.startsWith(QLatin1String("for f in Adata.db")) || step.startsWith(QLatin1String("install -m 600")))
            steps << step;
    }
    if (steps.size() != 2)
        return QString();
    // Only the second step, the install line, gets the README's example backup path replaced.
    steps[1].replace(QStringLiteral("/home/me/backup/2026年12月15日17时30分.bak"), backup);
    return steps.join(QLatin1Char('\n'));
}

bool copyDatabase(const QString &from, const QString &to, const QString &key)
{
    // Any DatabaseError, from either open, the backup or the checkpoint, becomes false instead of
    // an exception.
    try {
        Database::open(from, key).backupTo(to);
        // The copy stands on its own, without a -wal beside it.
        Database copy = Database::open(to, key);
        // A TRUNCATE checkpoint writes the log back into the main file and cuts the log to zero
        // bytes.
        copy.query(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        return true;
    } catch (const DatabaseError &) {
        return false;
    }
}

// The trigger name is fixed and the destructor drops it by that name, so one RefusedWrites per
// database file is meant to live at a time. RAISE(ABORT) aborts the writing statement with the
// message "refused".
RefusedWrites::RefusedWrites(const QString &databasePath, const QString &table, Write write)
    : m_databasePath(databasePath)
{
    // Table names come from the tests; quoted all the same.
    Database::open(m_databasePath, QString::fromUtf8(settings::AdataPassword))
        .exec(QStringLiteral("CREATE TRIGGER qv_test_refused BEFORE %1 ON %2 BEGIN SELECT RAISE(ABORT, 'refused'); END")
                  .arg(write == Insert ? QStringLiteral("INSERT") : QStringLiteral("UPDATE"), Database::quoteIdentifier(table)));
}

RefusedWrites::~RefusedWrites()
{
    // Errors are swallowed so the destructor never throws; IF EXISTS makes an already missing
    // trigger no error.
    try {
        Database::open(m_databasePath, QString::fromUtf8(settings::AdataPassword))
            .exec(QStringLiteral("DROP TRIGGER IF EXISTS qv_test_refused"));
    } catch (const DatabaseError &) {
    }
}

QStringList deletedFilesHeld(const QString &folder)
{
    QStringList found;
    // /proc/self/fd is Linux-specific. The kernel shows a deleted file's link target as its old
    // path followed by " (deleted)".
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &fd : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        char buffer[4096];
        // readlink writes no terminating zero, so the length n bounds the string; a failed
        // readlink gives -1 and an empty link that matches nothing.
        const ssize_t n = ::readlink(QFile::encodeName(fds.filePath(fd)).constData(), buffer, sizeof buffer - 1);
        const QString link = n > 0 ? QString::fromLocal8Bit(buffer, int(n)) : QString();
        if (link.startsWith(folder) && link.endsWith(QLatin1String(" (deleted)")))
            found << link;
    }
    return found;
}

TestServer::TestServer() : TestServer(Options{}) {}

TestServer::TestServer(Options options)
{
    QStringList args{m_dir.path(), QStringLiteral("--password"), OperatorPassword};
    if (options.demo)
        args << QStringLiteral("--demo");
    QString output;
    const int rc = runTool(QStringLiteral("qvsetup"), args, &output);
    // qFatal ends the whole test run, so no test goes on without a server.
    if (rc != 0)
        qFatal("qvsetup failed (%d): %s", rc, qPrintable(output));

    qv::server::ServerConfig config;
    config.databasePath = databasePath();
    config.databasePassword = options.databasePassword.isEmpty() ? QString::fromUtf8(settings::AdataPassword)
                                                                 : options.databasePassword;
    config.address = QHostAddress::LocalHost;
    config.port = 0;
    // configure runs last, so it can override the loopback address and port 0 set above.
    if (options.configure)
        options.configure(config);
    m_thread.start();
    // The container is created without a parent, which moveToThread requires, and the thread is
    // already running to serve the queued calls.
    m_container = new qv::server::ServerContainer(config);
    m_container->moveToThread(&m_thread);
    QString error;
    bool started = false;
    // A blocking queued call runs the lambda on m_thread and waits for it, so started, error and
    // m_port, captured by reference, are set once invokeMethod returns.
    QMetaObject::invokeMethod(
        m_container, [&] { started = m_container->start(&error); m_port = m_container->port(); },
        Qt::BlockingQueuedConnection);
    if (!started)
        qFatal("test server cannot listen: %s", qPrintable(error));
}

TestServer::~TestServer()
{
    // Stop and delete run on the container's thread while its event loop still runs; quitting the
    // thread first would leave these blocking calls with no loop to run them.
    stop();
    QMetaObject::invokeMethod(m_container, [this] { delete m_container; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

// qvsetup puts the database at Data/Adata.db inside the temporary folder.
QString TestServer::databasePath() const { return QDir(m_dir.path()).filePath(QStringLiteral("Data/Adata.db")); }

void TestServer::stop()
{
    QMetaObject::invokeMethod(m_container, [this] { m_container->stop(); }, Qt::BlockingQueuedConnection);
}

} // namespace qv::test

namespace qv::test {

int TestServer::sessionCount() const { return m_container->sessionCount(); }

int TestServer::waitingCount() const
{
    int count = 0;
    // Same blocking hop as stop(): count is written on the server thread before invokeMethod
    // returns.
    QMetaObject::invokeMethod(m_container, [&] { count = m_container->waitingCount(); }, Qt::BlockingQueuedConnection);
    return count;
}

} // namespace qv::test
