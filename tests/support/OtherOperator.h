#pragma once

// Another operator's change made by a second program over the same database file: the
// sqlcipher shell, as an administrator runs it beside the data server. The data server's
// sessions see it as they see any other writer.
//
//   QVERIFY2(changeInAnotherProcess(server.databasePath(), "UPDATE ... SET ..."), "...");

#include "qvsettings.h"

#include <QProcess>
#include <QString>

namespace qv::test {

// Runs the statements in the sqlcipher shell; answers whether they ran without an error.
inline bool changeInAnotherProcess(const QString &databasePath, const QString &sql, QString *output = nullptr)
{
    QProcess shell;
    shell.setProcessChannelMode(QProcess::MergedChannels);
    shell.start(QStringLiteral("sqlcipher"), {QStringLiteral("-bail"), databasePath});
    if (!shell.waitForStarted(10000))
        return false;
    shell.write(QStringLiteral("PRAGMA key = '%1';\n.timeout 10000\n%2;\n.quit\n")
                    .arg(QString::fromUtf8(settings::AdataPassword), sql)
                    .toUtf8());
    shell.closeWriteChannel();
    const bool finished = shell.waitForFinished(60000);
    const QString text = QString::fromUtf8(shell.readAll());
    if (output)
        *output = text;
    return finished && shell.exitCode() == 0 && !text.contains(QLatin1String("rror"));
}

} // namespace qv::test
