#pragma once

// "备份退出" of the exit dialog: copies the shared database to the prefix in key WeiZhi of
// section DbBeiFen, followed by the minute ("yyyy年MM月dd日HH时mm分") and ".bak".
//
//   qv::ExitBackup backup(QStringLiteral("QVRJ_xtpz.ini"), sourcePath, key);
//   if (backup.run(dialog) == qv::ExitBackup::Done) leave();
//
// The source is Data/Adata.db beside the client program (in the ready folder that is the data
// server's own file). The copy goes through SQLite's online backup, so it is consistent while
// the server writes, keeps the source's key, is made under a temporary name in the target
// folder and is renamed over the target only after it reopened with its key and passed a
// quick check: a failed backup never leaves a partial file, and success is never claimed for
// a copy that cannot be read.
//
// Every failure says why after the message of the exit dialog (a missing or unwritable backup
// folder with where WeiZhi is set, a full disk, a database error in words), and writes the
// same on standard error. A missing folder is not made: a mistyped WeiZhi, or a backup disk
// that is not mounted, would otherwise put the copy somewhere nobody looks for it.

#include <QString>

class QWidget;

namespace qv {

class ExitBackup {
public:
    enum Outcome {
        NothingToDo,  // no prefix (or no settings file): where to set one is shown, the dialog stays
        Done,         // "系统数据备份成功！" shown, the client may end
        Failed,       // source missing or copy failed: "系统数据备份失败！，请选择直接退出" and why
        Error,        // anything else: "出现某种错误，无法还原数据" and why
    };

    ExitBackup(QString iniPath, QString sourcePath, QString key);
    // The client's own: QVRJ_xtpz.ini in the working directory, Data/Adata.db beside the program.
    static ExitBackup standard();

    Outcome run(QWidget *parent = nullptr);

    // The target of a backup made now (empty without a prefix).
    QString targetPath() const;
    // Why the last backup failed, in words (as shown after the dialog's message); empty after
    // a success.
    QString lastError() const { return m_lastError; }

private:
    QString prefix() const;
    // Why nothing can be copied from the source or written into the target's folder; empty
    // when both look usable.
    QString sourceProblem() const;
    QString folderProblem(const QString &target) const;
    QString whereTheSettingLives() const;
    void copyTo(const QString &target);
    Outcome fail(Outcome outcome, const QString &reason, QWidget *parent);

    QString m_iniPath;
    QString m_sourcePath;
    QString m_key;
    QString m_lastError;
};

} // namespace qv
