#include "common/data/DatabaseFileCheck.h"

#include "common/data/Database.h"
#include "common/data/ErrorWords.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace qv {

namespace {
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
    const QString folderProblem = databaseFolderProblem(file.absolutePath());
    if (!folderProblem.isEmpty())
        return folderProblem;
    if (!file.exists())
        return QStringLiteral("数据库文件不存在：%1").arg(shown);
    if (!file.isFile())
        return QStringLiteral("不是数据库文件：%1").arg(shown);
    if (!allowed(path, R_OK | W_OK))
        return QStringLiteral("数据库文件无法读写（没有权限）：%1").arg(shown);
    for (const QString &suffix : {QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        const QString companion = path + suffix;
        if (QFileInfo::exists(companion) && !allowed(companion, R_OK | W_OK))
            return QStringLiteral("数据库的附属文件只读，数据库无法使用：%1").arg(QDir::toNativeSeparators(companion));
    }
    // SQLite makes the -wal and -shm beside the file.
    if (!allowed(file.absolutePath(), W_OK))
        return QStringLiteral("数据库文件夹不可写入，数据库无法使用：%1").arg(folder);
    try {
        Database::open(path, key);
    } catch (const DatabaseError &e) {
        return errorInWords(e.message());
    }
    return QString();
}

} // namespace qv
