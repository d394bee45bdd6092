// qvsetup as an administrator runs it: passwords never on its command line, and the folders it
// makes its owner's only whatever the umask.

#include "common/data/Database.h"
#include "common/data/Scrambler.h"
#include "tests/support/TestServer.h"
#include "qvsettings.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace qv;
using namespace qv::test;

namespace {

// Runs the qvsetup tool as a child process with a chosen environment, standard input and umask,
// then checks its exit code, its merged output, the SMS password it stored and the modes of the
// folders it made. The anonymous helpers return a Run, read a path's permission bits, and decode
// the password stored in Data/Adata.db. The three test cases cover a refused password on the
// command line, the accepted routes through the environment and standard input, and folder modes
// under umask 000.
struct Run {
    int code = -1;
    QString output;
};

// qvsetup with these arguments, environment additions, standard input and umask.
Run qvsetup(const QStringList &arguments, const QMap<QString, QString> &environment, const QByteArray &input = {},
            mode_t mask = 022)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The three variables are removed before the caller's are inserted, so a value set in the
    // runner's own environment cannot reach a case that leaves one unset.
    env.remove(QStringLiteral("QV_ADMIN_PASSWORD"));
    env.remove(QStringLiteral("QV_SMS_PASSWORD"));
    env.remove(QStringLiteral("QV_RECORDING_DIR"));
    for (auto it = environment.constBegin(); it != environment.constEnd(); ++it)
        env.insert(it.key(), it.value());
    process.setProcessEnvironment(env);
    // The modifier runs in the child between fork and exec, so the umask applies to qvsetup only
    // and never to the test process.
    process.setChildProcessModifier([mask] { ::umask(mask); });
    process.start(QDir(distDir()).filePath(QStringLiteral("qvsetup")), arguments);
    // Input is written and the channel closed before waiting, so a qvsetup reading standard input
    // sees end of file rather than blocking until the 120 s timeout.
    process.write(input);
    process.closeWriteChannel();
    Run run;
    // On a timeout or crash, code stays -1, so comparisons with 0 or 2 fail while output still
    // shows what was printed.
    if (process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit)
        run.code = process.exitCode();
    run.output = QString::fromUtf8(process.readAll());
    return run;
}

int modeOf(const QString &path)
{
    struct stat st {};
    // Only the 0777 permission bits are kept; a missing path gives -1, which fails any 0700
    // comparison.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

QString storedSmsPassword(const QString &dir)
{
    const Database db = Database::open(QDir(dir).filePath(QStringLiteral("Data/Adata.db")), QString::fromUtf8(settings::AdataPassword));
    const QString stored = db.query(QStringLiteral("SELECT C_DLMM FROM DXPT_DuanXinZhangHuXiangXiXinXi_SJB")).rows.value(0).value(0).toString();
    // Without a stored row the value is empty; a failed decode gives "(unreadable)", so either
    // case shows up as a mismatch in QCOMPARE.
    return Scrambler::smsKeyTable().Dec(stored).value_or(QStringLiteral("(unreadable)"));
}

} // namespace

class tst_QvSetup : public QObject {
    Q_OBJECT

private slots:
    void smsPasswordNeverOnTheCommandLine()
    {
        QTemporaryDir dir;
        const Run refused = qvsetup({dir.path(), QStringLiteral("--sms-password"), QStringLiteral("geheim")},
                                    {{QStringLiteral("QV_ADMIN_PASSWORD"), OperatorPassword}});
        QCOMPARE(refused.code, 2);
        QVERIFY2(refused.output.contains(QStringLiteral("QV_SMS_PASSWORD")) && refused.output.contains(QStringLiteral("--sms-password-stdin")),
                 qPrintable(refused.output));
        QVERIFY(!refused.output.contains(QStringLiteral("geheim")));
        // No Data folder means the refusal came before anything was created.
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("Data"))));
    }

    void smsPasswordFromTheEnvironmentOrStandardInput_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("environment");
        QTest::newRow("environment") << QStringList{} << QByteArray() << QStringLiteral("sms-pw-1");
        QTest::newRow("standard input") << QStringList{QStringLiteral("--sms-password-stdin")} << QByteArray("sms-pw-2\n") << QString();
        QTest::newRow("after the operators' password")
            << QStringList{QStringLiteral("--password-stdin"), QStringLiteral("--sms-password-stdin")}
            << (OperatorPassword.toUtf8() + "\r\nsms-pw-3\n") << QString();
    }

    void smsPasswordFromTheEnvironmentOrStandardInput()
    {
        QFETCH(QStringList, options);
        QFETCH(QByteArray, input);
        QFETCH(QString, environment);
        QTemporaryDir dir;
        QMap<QString, QString> env;
        // The operator password comes from the environment only when --password-stdin is not among
        // the options.
        if (!options.contains(QStringLiteral("--password-stdin")))
            env.insert(QStringLiteral("QV_ADMIN_PASSWORD"), OperatorPassword);
        if (!environment.isEmpty())
            env.insert(QStringLiteral("QV_SMS_PASSWORD"), environment);
        const Run run = qvsetup(QStringList{dir.path()} + options, env, input);
        QCOMPARE(run.code, 0);
        // The expected password is the line before the final newline: "pw\r\nsms-pw-3\n" has 2
        // newlines and splits into "pw\r", "sms-pw-3", "", so index 1 gives "sms-pw-3".
        const QString expected = environment.isEmpty() ? QString::fromUtf8(input.split('\n').at(input.count('\n') - 1)) : environment;
        QCOMPARE(storedSmsPassword(dir.path()), expected);
    }

    // Under umask 000 too: Data/ and the recording folder's missing parents are 0700.
    void foldersAreTheOwnersOnly()
    {
        QTemporaryDir dir;
        const QString ready = dir.filePath(QStringLiteral("ready"));
        const QString recordings = dir.filePath(QStringLiteral("calls/2026/录音"));
        const Run run = qvsetup({ready, QStringLiteral("--demo")},
                                {{QStringLiteral("QV_ADMIN_PASSWORD"), OperatorPassword}, {QStringLiteral("QV_RECORDING_DIR"), recordings}},
                                {}, 0);
        QVERIFY2(run.code == 0, qPrintable(run.output));
        for (const QString &folder : {ready, ready + QStringLiteral("/Data"), dir.filePath(QStringLiteral("calls")),
                                      dir.filePath(QStringLiteral("calls/2026")), recordings})
            QVERIFY2(modeOf(folder) == 0700, qPrintable(folder + QStringLiteral(" ") + QString::number(modeOf(folder), 8)));
        // The --demo run must leave at least one .wav file in the recording folder.
        QVERIFY(!QDir(recordings).entryList({QStringLiteral("*.wav")}).isEmpty());
        QCOMPARE(modeOf(dir.path()), 0700); // an existing folder is left as it is (QTemporaryDir's own)
    }
};

QTEST_GUILESS_MAIN(tst_QvSetup)
#include "tst_qvsetup.moc"
