/*
 * Finds the first reason a database file cannot be used and returns it as one sentence for the
 * user, or an empty string when the file opens with its key. The checks run cheapest first: the
 * folder, then the file, its -wal and -shm companions and the folder's write access. Only then
 * does it try a real open through Database::open, whose failure is put into words.
 */
#include "common/data/DatabaseFileCheck.h"

#include "common/data/Database.h"
#include "common/data/DiskReserve.h"
#include "common/data/ErrorWords.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace qv {

namespace {
// POSIX access() succeeds only when every permission bit in mode is granted to the process.
bool allowed(const QString &path, int mode) { return ::access(QFile::encodeName(path).constData(), mode) == 0; }
} // namespace

QString databaseFolderProblem(const QString &folder)
{
    const QString shown = QDir::toNativeSeparators(QDir(folder).absolutePath());
    if (!QFileInfo(folder).isDir())
        return QStringLiteral("数据库文件夹不存在：%1").arg(shown);
    if (!allowed(folder, R_OK | X_OK))
        return QStringLiteral("数据库文件夹无法读取（没有权限）：%1").arg(shown);
    return QString();
}

QString databaseFileProblem(const QString &path, const QString &key)
{
    const QFileInfo file(path);
    const QString folder = QDir::toNativeSeparators(file.absolutePath());
    const QString shown = QDir::toNativeSeparators(file.absoluteFilePath());
    // The folder goes first, because an unreadable folder makes the file itself look missing.
    const QString folderProblem = databaseFolderProblem(file.absolutePath());
    if (!folderProblem.isEmpty())
        return folderProblem;
    if (!file.exists())
        return QStringLiteral("数据库文件不存在：%1").arg(shown);
    if (!file.isFile())
        return QStringLiteral("不是数据库文件：%1").arg(shown);
    if (!allowed(path, R_OK | W_OK))
        return QStringLiteral("数据库文件无法读写（没有权限）：%1").arg(shown);
    // A companion file matters only when it exists; if it is not writable, SQLite cannot use the
    // database.
    for (const QString &suffix : {QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        const QString companion = path + suffix;
        if (QFileInfo::exists(companion) && !allowed(companion, R_OK | W_OK))
            return QStringLiteral("数据库的附属文件只读，数据库无法使用：%1").arg(QDir::toNativeSeparators(companion));
    }
    // SQLite makes the -wal and -shm beside the file.
    if (!allowed(file.absolutePath(), W_OK))
        return QStringLiteral("数据库文件夹不可写入，数据库无法使用：%1").arg(folder);
    // On a full disk the probe must not map a -shm that has no room.
    DiskReserve::guardSharedMemory();
    try {
        // The opened connection is dropped at once; only whether the open throws matters.
        Database::open(path, key);
    } catch (const DatabaseError &e) {
        // Opening needs a little room (SQLite's -shm): on a full disk say what to free.
        const DiskReserve reserve = DiskReserve::fromEnvironment();
        constexpr qint64 MiB = 1024 * 1024;
        // The disk counts as full when the engine says so or when less than 1 MiB is free. The
        // advice asks for the reserve plus one, so a 64 MiB reserve asks for 65 MB.
        if (e.message().endsWith(QLatin1String("database or disk is full")) || !DiskReserve::roomFor(path, MiB))
            return QStringLiteral("数据库所在的磁盘已满，数据库暂时无法打开：%1。请清理这个磁盘（删除不需要的文件），"
                                  "至少腾出 %2 MB；空间腾出后即可继续使用，正在运行的数据服务器不必重新启动")
                .arg(folder)
                .arg(reserve.bytes() / MiB + 1);
        // Any other failure, such as a wrong key, is put into words by errorInWords.
        return errorInWords(e.message());
    }
    return QString();
}

} // namespace qv
