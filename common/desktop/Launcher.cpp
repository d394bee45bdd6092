/*
 * Starts outside desktop programs and answers whether one started, warning through the Prompter
 * under one caption on every failure. The calculator is tried name by name in calculatorNames
 * order; links and the help file go to the desktop's URL handler.
 */
#include "common/desktop/Launcher.h"

#include "common/widgets/Prompter.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace qv::Launcher {

namespace {
const QString Caption = QStringLiteral("您好");
}

QStringList calculatorNames()
{
    return {QStringLiteral("gnome-calculator"), QStringLiteral("kcalc"), QStringLiteral("mate-calc"),
            QStringLiteral("galculator"), QStringLiteral("qalculate-gtk"), QStringLiteral("xcalc")};
}

bool calculator(QWidget *parent)
{
    // The first name found on PATH that also starts wins; a found program that fails to start lets
    // the next name be tried.
    for (const QString &name : calculatorNames()) {
        // Started by absolute path only.
        const QString program = QStandardPaths::findExecutable(name);
        if (!program.isEmpty() && QProcess::startDetached(program, {}))
            return true;
    }
    Prompter::warn(QStringLiteral("无法启动计算器，请确认系统中已安装计算器程序"), Caption, parent);
    return false;
}

bool openLink(const QString &link, QWidget *parent)
{
    // StrictMode plus a required scheme refuses text such as a bare host name; the warning shows
    // the link as given, untrimmed.
    const QUrl url(link.trimmed(), QUrl::StrictMode);
    if (url.isValid() && !url.scheme().isEmpty() && QDesktopServices::openUrl(url))
        return true;
    Prompter::warn(QStringLiteral("无法打开链接：%1").arg(link), Caption, parent);
    return false;
}

QString helpFilePath()
{
    // Taken beside the executable, not from the working directory, so the path is the same
    // wherever the program was started.
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("帮助.html"));
}

bool openHelp(QWidget *parent)
{
    const QString path = helpFilePath();
    // isFile also refuses a folder with that name.
    if (!QFileInfo(path).isFile()) {
        Prompter::warn(QStringLiteral("系统帮助文件不存在"), Caption, parent);
        return false;
    }
    if (QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        return true;
    // Without a browser the guide can still be opened by hand: say where it is.
    Prompter::warn(QStringLiteral("无法打开系统帮助文件，请确认系统中已安装网页浏览器。\n帮助文件：%1")
                       .arg(QDir::toNativeSeparators(path)),
                   Caption, parent);
    return false;
}

} // namespace qv::Launcher
