#pragma once

// A real data server for tests: a fresh folder with Data/Adata.db made by the real qvsetup,
// served by the real server container on loopback, port 0. The container runs on a thread of
// its own, since the client under test blocks the main thread while it waits for answers.
//
//   TestServer server;               // creates the database and starts listening
//   qv::LinkClient link(server.host(), server.portText());

#include "server/core/ServerContainer.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <QThread>

class QProcess;

#include <functional>
#include <memory>

namespace qv::test {

// The ready folder of this build (programs, Win32/, ...).
QString distDir();
// Runs a program of the ready folder; answers its exit code, its output in *output.
int runTool(const QString &program, const QStringList &arguments, QString *output = nullptr,
            const QString &workingDir = QString());

// Copies a database file through SQLite's online backup into a new file with the same key, never
// by opening the file outside SQLite: closing such a descriptor would drop this process's locks
// on it. Answers false when the copy cannot be made.
bool copyDatabase(const QString &from, const QString &to, const QString &key);

// Files below the folder that this process still holds open although they were deleted (a
// live -wal or -shm unlinked under its connection shows here).
QStringList deletedFilesHeld(const QString &folder);

// The real QVServer program in a ready folder of its own (dir), its databases made by qvsetup,
// without a desktop or on Qt's offscreen platform; prepare runs before it starts (to change
// what is in dir's Data/). Answers the port it listens on, empty when it does not; *said gets
// what it wrote to standard error by then.
QString startServerProgram(const QTemporaryDir &dir, QProcess &process, bool desktop, QString *said,
                           const std::function<void()> &prepare = {});

// The README's steps that restore a backup ("Restore a backup"), as one shell script to run in
// the ready folder, with the README's example backup file replaced by backup; empty when the
// README no longer has them.
QString readmeRestoreSteps(const QString &backup);

// While it lives, the server's database refuses every new row (Write::Insert) or every change
// (Write::Update) of one table, through a trigger made in the file itself, as a constraint or
// another program's rule would: a write a peer sends fails there with "refused".
class RefusedWrites {
public:
    enum Write { Insert, Update };
    RefusedWrites(const QString &databasePath, const QString &table, Write write);
    ~RefusedWrites();
    RefusedWrites(const RefusedWrites &) = delete;
    RefusedWrites &operator=(const RefusedWrites &) = delete;

private:
    QString m_databasePath;
};

// The shipped operators' password that test databases are made with.
inline const QString OperatorPassword = QStringLiteral("test-secret");

class TestServer {
public:
    struct Options {
        bool demo = false;
        QString databasePassword; // empty: the build setting (as the real server)
        std::function<void(qv::server::ServerConfig &)> configure; // changes limits before the start
    };
    TestServer();
    explicit TestServer(Options options);
    ~TestServer();

    QString dir() const { return m_dir.path(); }          // the ready folder of this server
    QString databasePath() const;
    QString host() const { return QStringLiteral("127.0.0.1"); }
    quint16 port() const { return m_port; }
    QString portText() const { return QString::number(port()); }
    // Stops listening and ends every session, as closing QVServer does.
    void stop();
    int sessionCount() const;
    int waitingCount() const; // connections before their hello

private:
    QTemporaryDir m_dir;
    QThread m_thread;
    qv::server::ServerContainer *m_container = nullptr; // lives on m_thread
    quint16 m_port = 0;
};

} // namespace qv::test
