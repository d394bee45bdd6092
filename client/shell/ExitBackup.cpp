#include "client/shell/ExitBackup.h"

#include "common/data/DateTimeText.h"
#include "common/data/Database.h"
#include "common/data/IniFile.h"
#include "common/widgets/Prompter.h"
#include "qvsettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cstdio>

namespace qv {

namespace {
const QString Hello = QStringLiteral("您好");

void removeWithCompanions(const QString &path)
{
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")})
        QFile::remove(path + suffix);
}
} // namespace

ExitBackup::ExitBackup(QString iniPath, QString sourcePath, QString key)
    : m_iniPath(std::move(iniPath)), m_sourcePath(std::move(sourcePath)), m_key(std::move(key))
{
}

ExitBackup ExitBackup::standard()
{
    return ExitBackup(QStringLiteral("QVRJ_xtpz.ini"),
                      QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Data/Adata.db")),
                      QString::fromUtf8(settings::AdataPassword));
}

QString ExitBackup::prefix() const
{
    return IniFile(m_iniPath).readString(QStringLiteral("DbBeiFen"), QStringLiteral("WeiZhi"));
}

QString ExitBackup::targetPath() const
{
    const QString weiZhi = prefix();
    if (weiZhi.isEmpty())
        return QString();
    return weiZhi + DateTimeText::backupStamp(Clock::now()) + QStringLiteral(".bak");
}

void ExitBackup::copyTo(const QString &target)
{
    const QFileInfo targetInfo(target);
    if (!targetInfo.absoluteDir().exists())
        throw DatabaseError(QStringLiteral("The backup folder does not exist"));
    // The temporary copy lives beside the target, so the final rename never crosses a file system.
    const QString temporary = targetInfo.absoluteDir().filePath(
        QStringLiteral(".%1.%2.part").arg(targetInfo.fileName(), QUuid::createUuid().toString(QUuid::Id128)));
    try {
        {
            const Database source = Database::open(m_sourcePath, m_key);
            source.backupTo(temporary);
        }
        {
            // Reopened with its key; the copy must read back whole before it counts.
            Database copy = Database::open(temporary, m_key);
            const ResultSet check = copy.query(QStringLiteral("PRAGMA quick_check"));
            if (check.rows.size() != 1 || check.rows.first().value(0).toString() != QLatin1String("ok"))
                throw DatabaseError(QStringLiteral("The backup copy does not pass its check"));
            // Everything into the main file, so the renamed copy stands on its own.
            copy.query(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
            copy.query(QStringLiteral("PRAGMA journal_mode=DELETE"));
        }
        // rename() replaces an existing target in one step: the same minute replaces.
        if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(target).constData()) != 0)
            throw DatabaseError(QStringLiteral("The backup copy cannot be moved into place"));
        removeWithCompanions(temporary);
    } catch (...) {
        removeWithCompanions(temporary);
        throw;
    }
}

ExitBackup::Outcome ExitBackup::run(QWidget *parent)
{
    m_lastError.clear();
    const QString target = targetPath();
    if (target.isEmpty()) {
        // The shipped settings name no location: say where it is set, the client stays open.
        Prompter::inform(QStringLiteral("没有设置数据备份位置，无法备份。\n请在配置文件 %1 的 [DbBeiFen] 节中，"
                                        "把 WeiZhi 设为备份文件夹（以 / 结尾，例如 WeiZhi=/home/用户/备份/），"
                                        "再选择“备份退出”。")
                             .arg(QDir::toNativeSeparators(QFileInfo(m_iniPath).absoluteFilePath())),
                         Hello, Prompter::Information, parent);
        return NothingToDo;
    }
    const QString failed = QStringLiteral("系统数据备份失败！，请选择直接退出");
    if (!QFileInfo(m_sourcePath).isFile()) {
        m_lastError = QStringLiteral("source missing");
        Prompter::inform(failed, Hello, Prompter::Information, parent);
        return Failed;
    }
    try {
        copyTo(target);
    } catch (const DatabaseError &e) {
        m_lastError = e.message();
        Prompter::inform(failed, Hello, Prompter::Information, parent);
        return Failed;
    } catch (const std::exception &e) {
        m_lastError = QString::fromLocal8Bit(e.what());
        Prompter::show(QStringLiteral("出现某种错误，无法还原数据"), Hello, Prompter::Warning, QMessageBox::Ok,
                       QMessageBox::NoButton, parent);
        return Error;
    }
    Prompter::inform(QStringLiteral("系统数据备份成功！"), Hello, Prompter::Information, parent);
    return Done;
}

} // namespace qv
