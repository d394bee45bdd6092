/*
 * Makes the exit dialog's backup. The target is built from the ini prefix and the current minute.
 * The source and the target folder are checked with access() so the failure can be named. The
 * database is copied under a temporary name, checked, and then renamed over the target. Each
 * failure goes through fail(), which records the reason in m_lastError, writes it to the log and
 * shows it.
 */
#include "client/shell/ExitBackup.h"

#include "common/data/DateTimeText.h"
#include "common/data/Database.h"
#include "common/data/ErrorWords.h"
#include "common/data/IniFile.h"
#include "common/widgets/Prompter.h"
#include "qvsettings.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace qv {

namespace {
const QString Hello = QStringLiteral("您好");
const QString FailedText = QStringLiteral("系统数据备份失败！，请选择直接退出");
const QString ErrorText = QStringLiteral("出现某种错误，无法还原数据");

// A step of the copy that failed, its reason already in words.
struct BackupFailure {
    QString reason;
};

// SQLite can leave -wal, -shm and -journal files next to a database, so these are removed together
// with the file itself.
void removeWithCompanions(const QString &path)
{
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")})
        QFile::remove(path + suffix);
}

QString native(const QString &path) { return QDir::toNativeSeparators(path); }

QString systemReason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// A database error of the copy, in words: a full disk is the backup folder's.
QString copyReason(const DatabaseError &e, const QString &folder)
{
    // The full-disk case is found by looking for SQLite's message text; any other message goes to
    // errorInWords.
    if (e.message().contains(QLatin1String("database or disk is full"), Qt::CaseInsensitive))
        return QStringLiteral("备份文件夹所在的磁盘空间不足，备份没有写完：%1").arg(native(folder));
    return errorInWords(e.message());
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
    // The stamp is added straight after the prefix, so the folder depends on a trailing slash:
    // with WeiZhi=/data/bak/ the file goes into /data/bak, but with WeiZhi=/data/bak the file goes
    // into /data and its name begins with "bak".
    return weiZhi + DateTimeText::backupStamp(Clock::now()) + QStringLiteral(".bak");
}

QString ExitBackup::whereTheSettingLives() const
{
    return QStringLiteral("备份位置由配置文件 %1 的 [DbBeiFen] 节中的 WeiZhi 设置（现为 WeiZhi=%2）。")
        .arg(native(QFileInfo(m_iniPath).absoluteFilePath()), prefix());
}

QString ExitBackup::sourceProblem() const
{
    const QByteArray source = QFile::encodeName(m_sourcePath);
    // F_OK is tested before R_OK, so a missing file is told apart from one that cannot be read.
    if (::access(source.constData(), F_OK) != 0)
        return QStringLiteral("要备份的数据库文件不存在：%1").arg(native(m_sourcePath));
    if (::access(source.constData(), R_OK) != 0)
        return QStringLiteral("没有读取数据库文件的权限：%1").arg(native(m_sourcePath));
    return QString();
}

QString ExitBackup::folderProblem(const QString &target) const
{
    const QFileInfo targetInfo(target);
    const QString folder = targetInfo.absolutePath();
    const QByteArray path = QFile::encodeName(folder);
    QString problem;
    // errno is read straight after the failing access(): ENOTDIR means some part of the path is a
    // file, and anything else is reported as a missing folder.
    if (::access(path.constData(), F_OK) != 0) {
        problem = errno == ENOTDIR ? QStringLiteral("备份文件夹的路径中有一段不是文件夹：%1")
                                   : QStringLiteral("备份文件夹不存在：%1");
        problem = problem.arg(native(folder)) + QStringLiteral("\n请先建立这个文件夹（只允许本人读写），或把 WeiZhi 改为已有的文件夹。");
    } else if (!QFileInfo(folder).isDir()) {
        problem = QStringLiteral("备份位置不是文件夹：%1").arg(native(folder));
    } else if (::access(path.constData(), W_OK | X_OK) != 0) {
        problem = errno == EROFS ? QStringLiteral("备份文件夹所在的磁盘只读，不能写入：%1")
                                 : QStringLiteral("没有在备份文件夹中写入文件的权限：%1");
        problem = problem.arg(native(folder));
    } else if (targetInfo.isDir()) {
        problem = QStringLiteral("备份文件的名字已被一个文件夹占用：%1").arg(native(target));
    }
    // Only a problem gets the note on where WeiZhi is set; an empty result still means that
    // nothing was found.
    return problem.isEmpty() ? problem : problem + QLatin1Char('\n') + whereTheSettingLives();
}

void ExitBackup::copyTo(const QString &target)
{
    const QFileInfo targetInfo(target);
    const QString folder = targetInfo.absolutePath();
    // The temporary copy lives beside the target, so the final rename never crosses a file system.
    const QString temporary = targetInfo.absoluteDir().filePath(
        QStringLiteral(".%1.%2.part").arg(targetInfo.fileName(), QUuid::createUuid().toString(QUuid::Id128)));
    // The outer catch removes the temporary copy on every failure, including the BackupFailure
    // made from a DatabaseError, and then rethrows it for run().
    try {
        try {
            {
                // The source handle is scoped to this block, so it goes out of scope before the
                // copy is opened again.
                const Database source = Database::open(m_sourcePath, m_key);
                source.backupTo(temporary);
            }
            // Reopened with its key; the copy must read back whole before it counts.
            Database copy = Database::open(temporary, m_key);
            const ResultSet check = copy.query(QStringLiteral("PRAGMA quick_check"));
            // quick_check returns exactly one row holding "ok" when it finds nothing wrong;
            // anything else counts as an unusable copy.
            if (check.rows.size() != 1 || check.rows.first().value(0).toString() != QLatin1String("ok"))
                throw BackupFailure{QStringLiteral("备份文件读回检查没有通过，备份不可用")};
            // Everything into the main file, so the renamed copy stands on its own.
            copy.query(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
            copy.query(QStringLiteral("PRAGMA journal_mode=DELETE"));
        } catch (const DatabaseError &e) {
            throw BackupFailure{copyReason(e, folder)};
        }
        // rename() replaces an existing target in one step: the same minute replaces.
        if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(target).constData()) != 0)
            throw BackupFailure{QStringLiteral("备份文件无法改名为 %1（%2）").arg(native(target), systemReason(errno))};
        // After the rename the temporary name has no main file left, so this removes only
        // companion files that may remain.
        removeWithCompanions(temporary);
    } catch (...) {
        removeWithCompanions(temporary);
        throw;
    }
}

ExitBackup::Outcome ExitBackup::fail(Outcome outcome, const QString &reason, QWidget *parent)
{
    m_lastError = reason;
    // Also where whoever started the client from a terminal looks.
    qWarning().noquote() << QStringLiteral("备份退出失败：%1").arg(QString(reason).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    // Error puts ErrorText before the reason and shows a warning; Failed puts FailedText before it
    // and shows an information box.
    const QString text = (outcome == Error ? ErrorText : FailedText) + QStringLiteral("\n\n原因：") + reason;
    if (outcome == Error)
        Prompter::show(text, Hello, Prompter::Warning, QMessageBox::Ok, QMessageBox::NoButton, parent);
    else
        Prompter::inform(text, Hello, Prompter::Information, parent);
    return outcome;
}

ExitBackup::Outcome ExitBackup::run(QWidget *parent)
{
    // Cleared first, so lastError() describes only this run.
    m_lastError.clear();
    const QString target = targetPath();
    if (target.isEmpty()) {
        // The shipped settings name no location: say where it is set, the client stays open.
        Prompter::inform(QStringLiteral("没有设置数据备份位置，无法备份。\n请在配置文件 %1 的 [DbBeiFen] 节中，"
                                        "把 WeiZhi 设为备份文件夹（以 / 结尾，例如 WeiZhi=/home/用户/备份/），"
                                        "再选择“备份退出”。")
                             .arg(native(QFileInfo(m_iniPath).absoluteFilePath())),
                         Hello, Prompter::Information, parent);
        return NothingToDo;
    }
    // The checks run in order: no prefix, then the source, then the folder, and only then the
    // copy, which can take time.
    if (const QString problem = sourceProblem(); !problem.isEmpty())
        return fail(Failed, problem, parent);
    if (const QString problem = folderProblem(target); !problem.isEmpty())
        return fail(Failed, problem, parent);
    try {
        copyTo(target);
    } catch (const BackupFailure &e) {
        return fail(Failed, e.reason, parent);
    } catch (const std::bad_alloc &) {
        return fail(Error, QStringLiteral("内存不足"), parent);
    } catch (const std::exception &e) {
        return fail(Error, QString::fromLocal8Bit(e.what()), parent);
    }
    Prompter::inform(QStringLiteral("系统数据备份成功！"), Hello, Prompter::Information, parent);
    return Done;
}

} // namespace qv
