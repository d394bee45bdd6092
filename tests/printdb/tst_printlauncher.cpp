// Starting the print programs: by absolute path beside the client, detached, no arguments;
// a missing or unstartable program is reported; a failed staging starts nothing.

#include "common/data/Database.h"
#include "common/desktop/PrintLauncher.h"
#include "common/rules/PrintStaging.h"
#include "common/widgets/Prompter.h"
#include "qvsettings.h"
#include "tests/support/ShellScript.h"
#include "tests/support/TestServer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using qv::PrintLauncher;
using Program = qv::PrintLauncher::Program;
// Lets Program serve as a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(qv::PrintLauncher::Program)

namespace {

// A stand-in print program: notes how it was started in started.txt beside itself.
void writeProgram(const QString &path, bool executable = true)
{
    // The script writes its argument count and $0 to a temporary file and then renames it to
    // <path>.started, so once the marker exists it holds both lines.
    QVERIFY(qv::test::writeShellScript(path,
                                   "printf '%s\\n%s\\n' \"$#\" \"$0\" > \"$0.started.tmp\"\n"
                                   "mv \"$0.started.tmp\" \"$0.started\"\n",
                                   executable));
}

} // namespace

class TstPrintLauncher : public QObject {
    Q_OBJECT

private slots:
    void programs_data();
    void programs();
    // Reuses the two program rows of programs_data.
    void missingProgramIsReported_data() { programs_data(); }
    void missingProgramIsReported();
    void unstartableProgramIsReported_data();
    void unstartableProgramIsReported();
    void startsDetachedWithoutArguments_data() { programs_data(); }
    void startsDetachedWithoutArguments();
    void printStagesThenStarts();
    void failedStagingStartsNothing();
};

void TstPrintLauncher::programs_data()
{
    QTest::addColumn<Program>("program");
    QTest::addColumn<QString>("name");
    QTest::newRow("ordinary") << Program::Plain << "plainprint";
    QTest::newRow("triplicate") << Program::Triple << "tripleprint";
}

void TstPrintLauncher::programs()
{
    QFETCH(Program, program);
    QFETCH(QString, name);
    // Beside the running program by default, always as an absolute path.
    const PrintLauncher beside;
    // With no folder given, the launcher looks beside the running test executable.
    QCOMPARE(beside.programPath(program), QDir(QCoreApplication::applicationDirPath()).filePath(name));
    const PrintLauncher relative(QStringLiteral("some/where"));
    // A relative folder still yields an absolute path that ends in the program's name.
    QVERIFY(QDir::isAbsolutePath(relative.programPath(program)));
    QCOMPARE(QFileInfo(relative.programPath(program)).fileName(), name);
}

void TstPrintLauncher::missingProgramIsReported()
{
    QFETCH(Program, program);
    QFETCH(QString, name);
    QTemporaryDir dir;
    qv::ScriptedPrompter prompter;
    const PrintLauncher launcher(dir.path());
    // In an empty folder start fails and reports once, naming the full path it looked for.
    QVERIFY(!launcher.start(program));
    QCOMPARE(prompter.shown().size(), 1);
    QVERIFY2(prompter.last().text.contains(QStringLiteral("打印程序不存在")), qPrintable(prompter.last().text));
    QVERIFY(prompter.last().text.contains(QDir(dir.path()).filePath(name)));
    QCOMPARE(prompter.last().icon, qv::Prompter::Warning);

    // The test program's own folder holds no print program either.
    prompter.clear();
    // A default launcher resolves to the test's own folder, where no print program exists, so it
    // also fails with one prompt.
    QVERIFY(!PrintLauncher().start(program));
    QCOMPARE(prompter.shown().size(), 1);
}

void TstPrintLauncher::unstartableProgramIsReported_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("not executable") << "file";
    QTest::newRow("a folder") << "folder";
    QTest::newRow("bad interpreter") << "interpreter";
}

void TstPrintLauncher::unstartableProgramIsReported()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("plainprint"));
    if (kind == QLatin1String("file")) {
        // Exists but lacks the execute permission.
        writeProgram(path, false);
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("plainprint")));
    } else {
        // An executable file whose interpreter line names a path that does not exist: the program
        // is there but cannot run.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#!/nonexistent/interpreter\n");
        file.close();
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    qv::ScriptedPrompter prompter;
    // Each of the three cases must fail with the "cannot start" message and the program's path,
    // not with the "does not exist" one.
    QVERIFY(!PrintLauncher(dir.path()).start(Program::Plain));
    QCOMPARE(prompter.shown().size(), 1);
    QVERIFY2(prompter.last().text.contains(QStringLiteral("打印程序无法启动")), qPrintable(prompter.last().text));
    QVERIFY(prompter.last().text.contains(path));
}

void TstPrintLauncher::startsDetachedWithoutArguments()
{
    QFETCH(Program, program);
    QFETCH(QString, name);
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(name);
    writeProgram(path);
    qv::ScriptedPrompter prompter;
    QVERIFY(PrintLauncher(dir.path()).start(program));
    QVERIFY(prompter.shown().isEmpty());
    // The program runs detached, so the test polls for its marker file for up to 10 s.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(path + QStringLiteral(".started")), 10000);
    QFile started(path + QStringLiteral(".started"));
    QVERIFY(started.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(started.readAll()).split(QLatin1Char('\n'));
    QCOMPARE(lines.value(0), QStringLiteral("0")); // no arguments
    QCOMPARE(lines.value(1), path);                // by its absolute path
}

void TstPrintLauncher::printStagesThenStarts()
{
    QTemporaryDir dir;
    // A folder set up by qvsetup supplies Data/LSsjdb.db for the staging step.
    QCOMPARE(qv::test::runTool(QStringLiteral("qvsetup"), {dir.path(), QStringLiteral("--password"), qv::test::OperatorPassword}),
             0);
    const QString program = QDir(dir.path()).filePath(QStringLiteral("tripleprint"));
    writeProgram(program);
    const qv::PrintStaging staging(QDir(dir.path()).filePath(QStringLiteral("Data/LSsjdb.db")));
    qv::TripleSheet sheet;
    sheet.templateName = qv::PrintTemplate::AffairTriple;
    sheet.number = QStringLiteral("事务编号：SW7");

    qv::ScriptedPrompter prompter;
    // print stages the sheet first and then starts tripleprint from dir, with no prompt on
    // success.
    QVERIFY(PrintLauncher(dir.path()).print(staging, sheet));
    QVERIFY(prompter.shown().isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(program + QStringLiteral(".started")), 10000);
    const qv::Database db = qv::Database::open(staging.databasePath(), QString::fromUtf8(qv::settings::PrintDbPassword));
    // The staged number is found in the triple staging table, so staging really took place.
    QCOMPARE(db.query(QStringLiteral("SELECT 单号 FROM 三联单打印临时数据表")).rows.value(0).value(0).toString(),
             QStringLiteral("事务编号：SW7"));
}

void TstPrintLauncher::failedStagingStartsNothing()
{
    QTemporaryDir dir;
    const QString program = QDir(dir.path()).filePath(QStringLiteral("plainprint"));
    writeProgram(program);
    // No Data/LSsjdb.db in this folder.
    const qv::PrintStaging staging(QDir(dir.path()).filePath(QStringLiteral("Data/LSsjdb.db")));
    qv::ScriptedPrompter prompter;
    // Staging fails, so print returns false with one critical prompt that names the database file.
    QVERIFY(!PrintLauncher(dir.path()).print(staging, qv::PlainSheet{qv::PrintTemplate::Customers}));
    QCOMPARE(prompter.shown().size(), 1);
    QCOMPARE(prompter.last().icon, qv::Prompter::Critical);
    QVERIFY2(prompter.last().text.contains(QLatin1String("LSsjdb.db")), qPrintable(prompter.last().text));
    // A short wait, so that a program started by mistake would have had time to leave its marker.
    QTest::qWait(300);
    QVERIFY(!QFile::exists(program + QStringLiteral(".started")));
}

QTEST_GUILESS_MAIN(TstPrintLauncher)
#include "tst_printlauncher.moc"
