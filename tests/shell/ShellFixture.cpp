/*
 * Builds a client working folder for shell tests and reads back what the client did. ClientFolder
 * copies the dist-files tree into its folder, points the copied ini at the test server, and makes
 * that folder the current directory until its destructor restores the previous one. Its helpers
 * read and write files relative to the folder, and stop the process on a failed write. logRows
 * reads the operator log table through the server's database, and onNextModal waits for the next
 * modal window and runs an action on it once.
 */
#include "tests/shell/ShellFixture.h"

#include "common/data/Database.h"
#include "common/data/IniFile.h"
#include "qvsettings.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <QtTest>

namespace qv::test {

// m_previous is taken before the constructor changes directory, so the destructor can return to
// it.
ClientFolder::ClientFolder(const TestServer &server) : m_previous(QDir::currentPath())
{
    const QString source = QStringLiteral(QV_SOURCE_DIR "/dist-files");
    QDirIterator it(source, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString target = path(QDir(source).relativeFilePath(file));
        // The parent directories are made first because QFile::copy does not create them.
        QDir().mkpath(QFileInfo(target).absolutePath());
        if (!QFile::copy(file, target))
            qFatal("cannot copy %s", qPrintable(file));
    }
    // The ini is written after the copy, so the server's host and port replace whatever the copied
    // ini held.
    setIniValue(QStringLiteral("QVRJ_xtpz.ini"), QStringLiteral("DataIP"), QStringLiteral("HostNane"), server.host());
    setIniValue(QStringLiteral("QVRJ_xtpz.ini"), QStringLiteral("DataIP"), QStringLiteral("Port"), server.portText());
    // The folder becomes current only at the end; paths built by path() are already based on the
    // folder.
    QDir::setCurrent(m_dir.path());
}

ClientFolder::~ClientFolder() { QDir::setCurrent(m_previous); }

QString ClientFolder::path(const QString &relative) const
{
    // An empty relative path gives the folder itself; "a/b.ini" gives the folder's a/b.ini.
    return relative.isEmpty() ? m_dir.path() : QDir(m_dir.path()).filePath(relative);
}

bool ClientFolder::exists(const QString &relative) const { return QFileInfo::exists(path(relative)); }

void ClientFolder::remove(const QString &relative) const { QFile::remove(path(relative)); }

void ClientFolder::write(const QString &relative, const QByteArray &content) const
{
    QFile file(path(relative));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(relative));
    file.write(content);
}

QByteArray ClientFolder::read(const QString &relative) const
{
    QFile file(path(relative));
    // A missing or unreadable file reads as an empty array, just like an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString ClientFolder::iniValue(const QString &file, const QString &section, const QString &key) const
{
    return IniFile(path(file)).readString(section, key);
}

void ClientFolder::setIniValue(const QString &file, const QString &section, const QString &key,
                               const QString &value) const
{
    if (!IniFile(path(file)).writeString(section, key, value))
        qFatal("cannot write %s", qPrintable(file));
}

QVector<QStringList> logRows(const TestServer &server)
{
    const Database db = Database::open(server.databasePath(), QString::fromUtf8(settings::AdataPassword));
    const ResultSet rows = db.query(QStringLiteral(
        "SELECT C_YuanGongID, C_CaoZuoLeiBie, C_CaoZuoQingKuang, C_ChuLiJieGuo, T_FaShengShiJian, D_DengJiRiQi, "
        "C_BeiZhu FROM CZYGGL_CaoZuoYuanGongCaoZuoJiLu_SJB ORDER BY ID"));
    // The rows come in ID order, and each field is turned into a string, so a null field becomes
    // "".
    QVector<QStringList> result;
    for (const Row &row : rows.rows) {
        QStringList fields;
        for (const QVariant &value : row)
            fields << value.toString();
        result << fields;
    }
    return result;
}

void onNextModal(std::function<void(QWidget *)> action)
{
    // The timer has no parent and is deleted only once a modal appears; until then it polls every
    // 10 ms.
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            // The timer is stopped before the action, so the action runs only once even if it
            // spins an event loop.
            timer->stop();
            timer->deleteLater();
            // A QPointer is used because the action may close and delete the window.
            const QPointer<QWidget> guard(modal);
            action(modal);
            // A check that failed inside the action must not leave the window waiting for ever.
            if (guard && guard->isVisible()) {
                qWarning("onNextModal: %s was left open and is closed", qPrintable(guard->objectName()));
                guard->close();
            }
        }
    });
    timer->start();
}

} // namespace qv::test
