#pragma once

// The data server as an office runs it, for the benchmarks: the QVServer program of this build
// in a ready folder of its own (databases made by qvsetup), a process apart from its clients,
// in a session of its own. `prepare` fills Data/Adata.db before the server opens it.
//
//   bench::ServerProcess server([](const QString &adata) { fillCustomers(adata, 10000); });
//   LinkClient link(server.host(), server.port());

#include "tests/support/TestServer.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QString>
#include <QTemporaryDir>

#include <functional>

#include <unistd.h>

namespace qv::bench {

class ServerProcess {
public:
    explicit ServerProcess(const std::function<void(const QString &adataPath)> &prepare)
    {
        const QDir dist(test::distDir());
        const QDir here(m_dir.path());
        for (const QString &file : dist.entryList({QStringLiteral("QVServer"), QStringLiteral("*.so")}, QDir::Files))
            if (!QFile::copy(dist.filePath(file), here.filePath(file)))
                qFatal("cannot copy %s", qPrintable(file));
        QString output;
        if (test::runTool(QStringLiteral("qvsetup"), {m_dir.path(), QStringLiteral("--password"), test::OperatorPassword},
                          &output) != 0)
            qFatal("qvsetup failed: %s", qPrintable(output));
        prepare(here.filePath(QStringLiteral("Data/Adata.db")));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QV_SERVER_PORT"), QStringLiteral("0"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // A session of its own, as a data server started on its own runs (and as PostgreSQL's
        // server does): the scheduler weighs it apart from its clients, not as one of them.
        m_process.setChildProcessModifier([] { ::setsid(); });
        m_process.start(here.filePath(QStringLiteral("QVServer")), {});
        QByteArray said;
        const QRegularExpression listening(QStringLiteral("listening on port (\\d+)"));
        for (QDeadlineTimer deadline(30000); m_port.isEmpty() && !deadline.hasExpired()
                                             && m_process.waitForReadyRead(int(deadline.remainingTime()));) {
            said += m_process.readAllStandardOutput();
            const QRegularExpressionMatch m = listening.match(QString::fromUtf8(said));
            if (m.hasMatch())
                m_port = m.captured(1);
        }
        if (m_port.isEmpty())
            qFatal("QVServer did not start listening");
    }
    ~ServerProcess()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    ServerProcess(const ServerProcess &) = delete;
    ServerProcess &operator=(const ServerProcess &) = delete;

    QString host() const { return QStringLiteral("127.0.0.1"); }
    QString port() const { return m_port; }
    qint64 pid() const { return m_process.processId(); }
    QString databasePath() const { return QDir(m_dir.path()).filePath(QStringLiteral("Data/Adata.db")); }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_port;
};

} // namespace qv::bench
