/*
 * Stages a sheet into the print database, then starts the matching print program detached, by
 * absolute path, from one folder fixed at construction. Both print overloads keep this order: a
 * staging that throws DatabaseError is shown in the error box and no program starts.
 */
#include "common/desktop/PrintLauncher.h"

#include "common/data/Database.h"
#include "common/rules/PrintStaging.h"
#include "common/widgets/Prompter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace qv {

namespace {
const QString Caption = QStringLiteral("您好");
}

// The program's folder is read once here; the launcher keeps that folder afterwards.
PrintLauncher::PrintLauncher() : PrintLauncher(QCoreApplication::applicationDirPath()) {}

// A relative folder is made absolute against the current directory at construction, so later
// directory changes do not move it.
PrintLauncher::PrintLauncher(const QString &programDir) : m_dir(QDir(programDir).absolutePath()) {}

QString PrintLauncher::programName(Program program)
{
    return program == Program::Plain ? QStringLiteral("plainprint") : QStringLiteral("tripleprint");
}

QString PrintLauncher::programPath(Program program) const { return QDir(m_dir).absoluteFilePath(programName(program)); }

bool PrintLauncher::start(Program program) const
{
    const QString path = programPath(program);
    const QFileInfo info(path);
    // A missing path gets its own message; a folder or non-executable file gets the fixed reason
    // text; only a real executable that fails to start shows QProcess's error string.
    if (!info.exists()) {
        Prompter::warn(QStringLiteral("打印程序不存在，无法打印：%1").arg(QDir::toNativeSeparators(path)), Caption);
        return false;
    }
    QProcess process;
    process.setProgram(path);
    process.setArguments({});
    // startDetached does not wait, so true means only that the program started.
    if (!info.isFile() || !info.isExecutable() || !process.startDetached()) {
        const QString reason = info.isFile() && info.isExecutable() ? process.errorString()
                                                                    : QStringLiteral("不是可执行的程序");
        Prompter::warn(QStringLiteral("打印程序无法启动：%1\n%2").arg(QDir::toNativeSeparators(path), reason), Caption);
        return false;
    }
    return true;
}

bool PrintLauncher::print(const PrintStaging &staging, const PlainSheet &sheet) const
{
    try {
        // Only DatabaseError is caught here; any other exception leaves print() uncaught.
        staging.stagePlain(sheet);
    } catch (const DatabaseError &e) {
        Prompter::error(e.message());
        return false;
    }
    return start(Program::Plain);
}

bool PrintLauncher::print(const PrintStaging &staging, const TripleSheet &sheet) const
{
    try {
        staging.stageTriple(sheet);
    } catch (const DatabaseError &e) {
        Prompter::error(e.message());
        return false;
    }
    return start(Program::Triple);
}

} // namespace qv
