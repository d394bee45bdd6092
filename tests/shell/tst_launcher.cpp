// The desktop launcher: calculator from PATH, links through the desktop's URL handlers, help.

#include "common/desktop/Launcher.h"
#include "common/widgets/Prompter.h"
#include "tests/shell/ShellFixture.h"
#include "tests/support/ShellScript.h"
#include "tests/support/TestServer.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

using namespace qv;

// Several tests replace PATH; init saves it and cleanup restores it so later tests see the usual
// search path.
class TestLauncher : public QObject {
    Q_OBJECT

private slots:
    void init() { m_path = qgetenv("PATH"); }
    void cleanup() { qputenv("PATH", m_path); }

    // A shell script with the calculator's program name is the only thing on PATH; it writes a
    // marker file when started, and QTRY waits since the program runs apart from the test.
    void startsTheCalculatorFoundOnPath()
    {
        QTemporaryDir bin;
        const QString marker = bin.filePath(QStringLiteral("started"));
        const QString program = bin.filePath(QStringLiteral("galculator"));
        QVERIFY(test::writeShellScript(program, QStringLiteral("echo started > '%1'\n").arg(marker).toUtf8()));
        qputenv("PATH", QFile::encodeName(bin.path()));

        ScriptedPrompter prompter;
        QVERIFY(Launcher::calculator());
        QTRY_VERIFY(QFile::exists(marker));
        QVERIFY(prompter.shown().isEmpty());
    }

    // With an empty folder as the whole PATH no calculator is found: calculator returns false and
    // one warning is shown.
    void reportsAMissingCalculator()
    {
        QTemporaryDir empty;
        qputenv("PATH", QFile::encodeName(empty.path()));
        ScriptedPrompter prompter;
        QVERIFY(!Launcher::calculator());
        QCOMPARE(prompter.shown().size(), 1);
        QCOMPARE(prompter.last().caption, QStringLiteral("您好"));
        QCOMPARE(prompter.last().icon, Prompter::Warning);
    }

    void opensLinksThroughTheDesktop_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<QString>("link");
        QTest::newRow("web") << "https" << "https://www.qiwei.example/";
        QTest::newRow("mail") << "mailto" << "mailto:support@qiwei.example";
    }
    // UrlCatcher takes the scheme's links instead of the desktop; the handler is removed before
    // the checks so a failed comparison does not leave it set.
    void opensLinksThroughTheDesktop()
    {
        QFETCH(QString, scheme);
        QFETCH(QString, link);
        test::UrlCatcher catcher;
        QDesktopServices::setUrlHandler(scheme, &catcher, "open");
        ScriptedPrompter prompter;
        QVERIFY(Launcher::openLink(link));
        QDesktopServices::unsetUrlHandler(scheme);
        QCOMPARE(catcher.urls, QList<QUrl>{QUrl(link)});
        QVERIFY(prompter.shown().isEmpty());
    }

    // A text that is no link is refused and the message quotes it.
    void reportsALinkThatIsNoLink()
    {
        ScriptedPrompter prompter;
        QVERIFY(!Launcher::openLink(QStringLiteral("not a link")));
        QCOMPARE(prompter.shown().size(), 1);
        QVERIFY(prompter.last().text.contains(QStringLiteral("not a link")));
    }

    // The help file sits next to the program; removed first, it is reported missing, then an empty
    // one is created and opened as a file URL; it is removed again before the checks so none is
    // left behind.
    void helpFileBesideTheProgram()
    {
        QCOMPARE(Launcher::helpFilePath(), QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("帮助.html")));
        QFile::remove(Launcher::helpFilePath());
        ScriptedPrompter prompter;
        QVERIFY(!Launcher::openHelp());
        QCOMPARE(prompter.texts(), QStringList{QStringLiteral("系统帮助文件不存在")});

        QFile help(Launcher::helpFilePath());
        QVERIFY(help.open(QIODevice::WriteOnly));
        help.close();
        test::UrlCatcher catcher;
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
        const bool opened = Launcher::openHelp();
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        QFile::remove(Launcher::helpFilePath());
        QVERIFY(opened);
        QCOMPARE(catcher.urls, QList<QUrl>{QUrl::fromLocalFile(Launcher::helpFilePath())});
    }

    // Each img src found in the guide must load as an image from the ready folder, and the guide
    // must show at least four.
    void readyFolderShipsTheGuide()
    {
        // The guide and every picture it shows are in the ready folder.
        const QDir dist(test::distDir());
        QFile guide(dist.filePath(QStringLiteral("帮助.html")));
        QVERIFY2(guide.open(QIODevice::ReadOnly), qPrintable(guide.fileName()));
        const QString html = QString::fromUtf8(guide.readAll());
        QVERIFY(html.contains(QStringLiteral("祁蔚客户信息管理系统")));
        QRegularExpressionMatchIterator pictures = QRegularExpression(QStringLiteral("<img src=\"([^\"]+)\"")).globalMatch(html);
        int count = 0;
        for (; pictures.hasNext(); ++count) {
            const QString picture = pictures.next().captured(1);
            QVERIFY2(!QImage(dist.filePath(picture)).isNull(), qPrintable(picture));
        }
        QVERIFY(count >= 4);
    }

private:
    QByteArray m_path;
};

QTEST_MAIN(TestLauncher)
#include "tst_launcher.moc"
