// One client session prints twenty times in a row: list sheets, triplicate sheets and the two
// designers' previews in turn, with the real print programs writing PDFs (QV_PRINT_PDF), while
// a window of the client keeps its own connections to both print databases (as the affair card
// does). Every print makes its PDF, nothing is reported, no print database file is deleted
// under the client, and the designer saves its template afterwards.

#include "client/records/TemplateDesigner.h"
#include "common/data/Database.h"
#include "common/desktop/PrintLauncher.h"
#include "common/rules/PrintStaging.h"
#include "common/widgets/Prompter.h"
#include "tests/print/PrintFixture.h"
#include "tests/support/TestServer.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QtTest>

#include <csignal>

#include <unistd.h>

using namespace qv;
using namespace qv::test;

namespace {

// A print program of this folder that is still running (one left waiting on a box): ended by
// its process id, since it was started detached.
void endLeftPrograms(const QString &folder)
{
    const QDir proc(QStringLiteral("/proc"));
    for (const QString &pid : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const int id = pid.toInt(&number);
        if (number && QFile::symLinkTarget(proc.filePath(pid + QStringLiteral("/exe"))).startsWith(folder))
            ::kill(id, SIGKILL);
    }
}

PlainSheet listSheet(int n)
{
    PlainSheet sheet;
    sheet.templateName = PrintTemplate::Customers;
    sheet.number = PrintStaging::stampNumber();
    sheet.date = PrintStaging::dateText();
    for (int row = 0; row < 3; ++row)
        sheet.rows << PrintListRow{true, {QStringLiteral("KH%1-%2").arg(n).arg(row), QStringLiteral("客户%1").arg(row)}};
    return sheet;
}

TripleSheet affairSheet(int n)
{
    TripleSheet sheet;
    sheet.templateName = PrintTemplate::AffairTriple;
    sheet.number = QStringLiteral("事务编号：GS%1").arg(n);
    sheet.operatorText = QStringLiteral("操作员：1001");
    sheet.date = PrintStaging::dateText();
    return sheet;
}

} // namespace

class TstPrintSession : public QObject {
    Q_OBJECT

private slots:
    void twentyPrintsInARow();
};

void TstPrintSession::twentyPrintsInARow()
{
    PrintFolder folder;
    QVERIFY(folder.ok());
    // Printed straight to the PDF: a preview window would wait for a person.
    folder.setTemplateColumn(sheet::Kind::Plain, QStringLiteral("打印方式"), QStringLiteral("1"));
    folder.setTemplateColumn(sheet::Kind::Triple, QStringLiteral("打印方式"), QStringLiteral("1"));
    const Database keptTemplates = folder.open(folder.dypzdb());
    Database keptStaging = folder.open(folder.lssjdb());

    const PrintLauncher launcher(folder.dir());
    const PrintStaging staging(folder.lssjdb());
    TemplateDesigner plainDesigner(sheet::Kind::Plain, folder.dypzdb(), folder.lssjdb(), folder.dir());
    TemplateDesigner tripleDesigner(sheet::Kind::Triple, folder.dypzdb(), folder.lssjdb(), folder.dir());
    ScriptedPrompter prompter;
    QVERIFY(plainDesigner.select(PrintTemplate::Customers));
    QVERIFY(tripleDesigner.select(PrintTemplate::AffairTriple));

    const QByteArray before = qgetenv("QV_PRINT_PDF");
    for (int n = 1; n <= 20; ++n) {
        const QString pdf = QDir(folder.dir()).filePath(QStringLiteral("print-%1.pdf").arg(n));
        qputenv("QV_PRINT_PDF", QFile::encodeName(pdf)); // the program started next inherits it
        bool started = false;
        switch (n % 4) {
        case 1: started = launcher.print(staging, listSheet(n)); break;
        case 2: started = launcher.print(staging, affairSheet(n)); break;
        case 3: prompter.answer(QMessageBox::Yes); started = plainDesigner.preview(); break;
        default: prompter.answer(QMessageBox::Yes); started = tripleDesigner.preview(); break;
        }
        QVERIFY2(started, qPrintable(QStringLiteral("print %1: %2").arg(n).arg(prompter.texts().join(QLatin1Char('|')))));
        const bool made = QTest::qWaitFor([&] { return QFile::exists(pdf) && pdfPages(pdf) >= 1; }, 60000);
        if (!made)
            endLeftPrograms(folder.dir());
        QVERIFY2(made, qPrintable(QStringLiteral("print %1 made no PDF").arg(n)));
        QVERIFY2(deletedFilesHeld(folder.dir()).isEmpty(), qPrintable(deletedFilesHeld(folder.dir()).join(QLatin1Char('\n'))));
        // The client's own connection still reads and writes the staging file.
        QVERIFY(keptStaging.exec(QStringLiteral("UPDATE 标题打印临时数据表 SET 标题5 = ?"), QVariantList{QString::number(n)}) >= 0);
    }
    qputenv("QV_PRINT_PDF", before);
    // Only the questions before the previews were shown; no error of any print.
    for (const Prompter::Message &m : prompter.shown())
        QCOMPARE(m.text, QStringLiteral("是否预览当前打印单"));
    QCOMPARE(prompter.shown().size(), 10);

    // The designer still saves its template.
    prompter.clear();
    TemplateDesigner::Settings settings;
    settings.printDirectly = true;
    settings.pageWidth = QString::number(plainDesigner.current().pageWidthMm);
    settings.pageHeight = QString::number(plainDesigner.current().pageHeightMm);
    settings.title = plainDesigner.current().title;
    settings.note = QStringLiteral("第二十次打印之后");
    prompter.answer(QMessageBox::Yes);
    QVERIFY2(plainDesigner.save(settings), qPrintable(prompter.texts().join(QLatin1Char('|'))));
    QVERIFY(prompter.texts().contains(QStringLiteral("打印模板修改成功！")));
    QCOMPARE(keptTemplates.query(QStringLiteral("PRAGMA integrity_check")).rows.value(0).value(0).toString(),
             QStringLiteral("ok"));
}

QTEST_MAIN(TstPrintSession)
#include "tst_printsession.moc"
