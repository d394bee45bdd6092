// The caller of the plug-in protocol against real libraries built for this test.

#include "common/widgets/Prompter.h"
#include "common/rules/ReturnFlag.h"
#include "common/desktop/PluginCaller.h"
#include "plugins/protocol/PluginWindow.h"
#include "qvsettings.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <dlfcn.h>
#include <unistd.h>

#include <functional>

namespace {

// The library and export built for these tests. Other tests reuse its exportName with a different
// library name.
const qv::PluginTarget TestTarget{QStringLiteral("testwindow"), QByteArrayLiteral("ShowTestWindow")};

// RTLD_NOLOAD gives a handle only when the library is already mapped in the process. dlclose then
// drops the reference this check added, so the check itself keeps nothing loaded.
bool isLoaded(const QString &library)
{
    void *handle = ::dlopen(QFile::encodeName(qv::pluginPath(library)).constData(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle)
        return false;
    ::dlclose(handle);
    return true;
}

// Closes each plug-in window, once it runs modally, the given way.
void closeWindowsBy(std::function<void(qv::PluginWindow *)> close)
{
    // Unlike a driver with a fallback, the callback alone must end the window; a callback that
    // does not close it leaves the call waiting.
    qv::plugin::setWindowObserver([close](qv::PluginWindow *window) {
        QTimer::singleShot(0, window, [window, close] { close(window); });
    });
}

// Truncates any earlier content. A failed open records the failure and returns from this helper
// only.
void writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(data);
}

} // namespace

class TestPluginCaller : public QObject {
    Q_OBJECT

private slots:
    // The build puts the test libraries in QV_TEST_PLUGIN_DIR; without the test window library, no
    // later test can call anything.
    void initTestCase()
    {
        qv::setPluginFolder(QStringLiteral(QV_TEST_PLUGIN_DIR));
        QVERIFY(QFile::exists(qv::pluginPath(TestTarget.library)));
        m_oldDir = QDir::currentPath();
        // The member temporary folder serves as current folder for the whole run, so the settings
        // file each test writes lands there.
        QVERIFY(QDir::setCurrent(m_dir.path()));
    }

    void cleanupTestCase()
    {
        QDir::setCurrent(m_oldDir);
        qv::setPluginFolder(QString());
    }

    void init()
    {
        // Each test starts with no settings file unless it writes one.
        QFile::remove(QStringLiteral("QVRJ_xtpz.ini"));
        qv::plugin::setWindowObserver({});
    }

    void defaultFolderBesideTheProgram()
    {
        // An empty folder selects the default: Win32 beside the program, with ".so" appended to
        // the library name.
        qv::setPluginFolder(QString());
        QCOMPARE(qv::pluginPath(QStringLiteral("custcard")),
                 QCoreApplication::applicationDirPath() + QStringLiteral("/Win32/custcard.so"));
        // A relative folder is ignored, leaving the default in place.
        qv::setPluginFolder(QStringLiteral("relative/Win32")); // not taken
        QCOMPARE(qv::pluginFolder(), QCoreApplication::applicationDirPath() + QStringLiteral("/Win32"));
        // Restores the test folder for the tests that follow.
        qv::setPluginFolder(QStringLiteral(QV_TEST_PLUGIN_DIR));
    }

    void missingLibrary_data()
    {
        QTest::addColumn<QString>("library");
        QTest::newRow("absent") << "nosuchplugin";
        // A name climbing out of the folder is treated as missing, even though the library it
        // points to exists.
        QTest::newRow("outside the folder") << "../Win32/testwindow";
        // An empty name is also reported as a missing library.
        QTest::newRow("empty") << "";
        // A file that exists but cannot be loaded gives the same status and prompt as an absent
        // one.
        QTest::newRow("not a library") << "notalibrary";
    }

    void missingLibrary()
    {
        QFETCH(QString, library);
        // Written before every row so the "not a library" row finds a plain text file with the
        // library suffix.
        writeFile(QDir(QStringLiteral(QV_TEST_PLUGIN_DIR)).filePath(QStringLiteral("notalibrary.so")), "text");
        qv::ScriptedPrompter prompter;
        bool opened = false;
        // Set only if a window is created; a missing library must stop the call before that.
        qv::plugin::setWindowObserver([&](qv::PluginWindow *) { opened = true; });
        const qv::PluginResult r = qv::callPlugin({library, TestTarget.exportName}, {});
        QCOMPARE(r.status, qv::PluginResult::LibraryMissing);
        QVERIFY(!r.returned);
        QVERIFY(!r.input);
        QVERIFY(!opened);
        // Exactly one warning, with this text, caption and icon.
        QCOMPARE(prompter.texts(), QStringList{QStringLiteral("系统文件不存在，问题#004")});
        QCOMPARE(prompter.last().caption, QStringLiteral("您好"));
        QCOMPARE(prompter.last().icon, qv::Prompter::Warning);
    }

    void missingExport()
    {
        qv::ScriptedPrompter prompter;
        // A library that exists but lacks the export.
        const qv::PluginResult r = qv::callPlugin({QStringLiteral("noexport"), TestTarget.exportName}, {});
        QCOMPARE(r.status, qv::PluginResult::ExportMissing);
        QVERIFY(!r.returned);
        QCOMPARE(prompter.texts(), QStringList{QStringLiteral("函数不正确，问题#003")});
        QCOMPARE(prompter.last().caption, QStringLiteral("您好"));
        QCOMPARE(prompter.last().icon, qv::Prompter::Warning);
        // A failed lookup also unloads the library.
        QVERIFY(!isLoaded(QStringLiteral("noexport")));
    }

    void okSetsInput()
    {
        qv::ScriptedPrompter prompter;
        closeWindowsBy([](qv::PluginWindow *w) { w->accept(); });
        // Two rounds, to show the second call also starts from a freshly loaded library.
        for (int round = 0; round < 2; ++round) {
            const qv::PluginResult r = qv::callPlugin(TestTarget, {.ShuJuID = QStringLiteral("客户42")});
            QCOMPARE(r.status, qv::PluginResult::Called);
            QVERIFY(r.returned);
            QVERIFY(r.input);
            // "1": the library was loaded afresh, its variables started empty.
            QCOMPARE(*r.input, QStringLiteral("1|客户42"));
            // The caller unloads the library after every call.
            QVERIFY(!isLoaded(TestTarget.library));
        }
        QVERIFY(prompter.shown().isEmpty());
    }

    void otherClosesLeaveInput_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("cancel") << "cancel";
        QTest::newRow("close") << "close";
        QTest::newRow("escape") << "escape";
        QTest::newRow("hide") << "hide";
    }

    void otherClosesLeaveInput()
    {
        QFETCH(QString, how);
        // KHXXZL is placed first, so the check below sees the word written during this call.
        writeFile(QStringLiteral("QVRJ_xtpz.ini"), "[QVKJ_xtgsbl]\nDLLFanHui=KHXXZL\n");
        closeWindowsBy([how](qv::PluginWindow *w) {
            if (how == QLatin1String("cancel"))
                w->reject();
            else if (how == QLatin1String("close"))
                w->close();
            else if (how == QLatin1String("hide"))
                w->hide();
            else
                QTest::keyClick(w, Qt::Key_Escape);
        });
        // With GongNeng "flag" the window writes a word into the flag file as it finishes. Warn
        // resets the present file first.
        const qv::PluginResult r = qv::callPlugin(TestTarget, {.GongNeng = QStringLiteral("flag")}, qv::FlagReset::Warn);
        QCOMPARE(r.status, qv::PluginResult::Called);
        QVERIFY(!r.returned);
        QVERIFY(!r.input);
        // Each way of closing passed through done(), once, with the result cancel.
        QCOMPARE(r.word, QStringLiteral("CLOSED0"));
        // The library is unloaded whichever way the window closed.
        QVERIFY(!isLoaded(TestTarget.library));
    }

    void closeFromShowHandler_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("returned");
        // The mode is sent as GongNeng, and the test window closes itself that way while it is
        // being shown.
        QTest::newRow("accept") << "accept at show" << true;
        QTest::newRow("reject") << "reject at show" << false;
        QTest::newRow("hide") << "hide at show" << false;
    }

    void closeFromShowHandler()
    {
        // The window closes itself before its modal loop runs: the call must still come back.
        QFETCH(QString, mode);
        QFETCH(bool, returned);
        // No observer is set, so only the window's own show handler closes it.
        const qv::PluginResult r = qv::callPlugin(TestTarget, {.GongNeng = mode, .ShuJuID = QStringLiteral("5")});
        QVERIFY(r.called());
        QCOMPARE(r.returned, returned);
        QCOMPARE(r.input.has_value(), returned);
        if (returned)
            QCOMPARE(*r.input, QStringLiteral("1|5"));
        QVERIFY(!isLoaded(TestTarget.library));
        // No modal widget is left behind after the call returns.
        QVERIFY(!QApplication::activeModalWidget());
    }

    void observerClosesAtOnce()
    {
        // The observer accepts synchronously, before the window is ever shown.
        qv::plugin::setWindowObserver([](qv::PluginWindow *w) { w->accept(); });
        qv::PluginResult r = qv::callPlugin(TestTarget, {.ShuJuID = QStringLiteral("6")});
        QVERIFY(r.returned);
        QVERIFY(r.input);
        // The observer's accept still counts as OK, so returned is set and input is present.
        QCOMPARE(*r.input, QString()); // never shown, so never prepared
        qv::plugin::setWindowObserver([](qv::PluginWindow *w) { w->reject(); });
        r = qv::callPlugin(TestTarget, {});
        QVERIFY(r.called());
        QVERIFY(!r.returned);
        QVERIFY(!isLoaded(TestTarget.library));
    }

    void argumentsArrive()
    {
        const QString trace = m_dir.filePath(QStringLiteral("trace.jsonl"));
        // Removes any trace left by an earlier call, so the file holds this call's line alone.
        QFile::remove(trace);
        qputenv("QV_PLUGIN_TRACE", QFile::encodeName(trace));
        QStringList seen;
        qv::plugin::setWindowObserver([&](qv::PluginWindow *w) {
            // Captured at the observer, which runs before the window is shown.
            seen = {w->Var_BanBen, w->Var_Port, w->Var_IP, w->Var_CaoZuoYuanID, w->Var_MoKuaiID,
                    w->Var_GongNeng, w->Var_YinYong, w->Var_ShuJuID, w->Var_LinShi, w->Var_FanHui};
            // Deferred so that the window enters its modal loop before being rejected.
            QTimer::singleShot(0, w, &QDialog::reject);
        });
        const qv::PluginArgs args{.Port = QStringLiteral("211"), .IP = QStringLiteral("127.0.0.1"),
                                  .CaoZuoYuanID = QStringLiteral("1002"),
                                  .MoKuaiID = QString::fromUtf8(qv::settings::TokenCustExtra),
                                  .GongNeng = QStringLiteral("1"), .YinYong = QStringLiteral("客户自定信息管理"),
                                  .ShuJuID = QStringLiteral("\u00A0KH 01\uFEFF"), .LinShi = QString()};
        const qv::PluginResult r = qv::callPlugin(TestTarget, args);
        qunsetenv("QV_PLUGIN_TRACE");
        QVERIFY(r.called());
        // Var_BanBen and Var_FanHui are never filled from PluginArgs, and the empty LinShi arrives
        // as an empty string.
        QCOMPARE(seen, (QStringList{QString(), args.Port, args.IP, args.CaoZuoYuanID, args.MoKuaiID, args.GongNeng,
                                    args.YinYong, args.ShuJuID, QString(), QString()}));

        QFile file(trace);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Only the first line is parsed; atEnd then proves that nothing else was written.
        const QJsonObject line = QJsonDocument::fromJson(file.readLine()).object();
        QCOMPARE(line.value("export").toString(), QStringLiteral("ShowTestWindow"));
        QVERIFY(line.value("Text").isNull());    // empty text travels as a null pointer
        QVERIFY(line.value("LinShi").isNull());
        QVERIFY(line.value("Input").isNull());
        QCOMPARE(line.value("YinYong").toString(), args.YinYong);
        QCOMPARE(line.value("ShuJuID").toString(), args.ShuJuID);
        QCOMPARE(line.value("CaoZuoYuanID").toString(), args.CaoZuoYuanID);
        QVERIFY(file.atEnd());
    }

    void flagReset_data()
    {
        QTest::addColumn<bool>("fileExists");
        QTest::addColumn<int>("reset");
        QTest::addColumn<bool>("warned");
        QTest::addColumn<QString>("wordAfter");
        // When the file exists, Warn and Quiet reset the word to "0"; None leaves KHXXZL for the
        // call to read.
        QTest::newRow("warn, file present") << true << int(qv::FlagReset::Warn) << false << "0";
        QTest::newRow("quiet, file present") << true << int(qv::FlagReset::Quiet) << false << "0";
        QTest::newRow("none, file present") << true << int(qv::FlagReset::None) << false << "KHXXZL";
        // When the file is missing, the word is empty in every mode, and only Warn raises a
        // prompt.
        QTest::newRow("warn, file missing") << false << int(qv::FlagReset::Warn) << true << "";
        QTest::newRow("quiet, file missing") << false << int(qv::FlagReset::Quiet) << false << "";
        QTest::newRow("none, file missing") << false << int(qv::FlagReset::None) << false << "";
    }

    void flagReset()
    {
        QFETCH(bool, fileExists);
        QFETCH(int, reset);
        QFETCH(bool, warned);
        QFETCH(QString, wordAfter);
        // Written with CRLF line ends, the same format init uses in the outside tests.
        if (fileExists)
            writeFile(QStringLiteral("QVRJ_xtpz.ini"), "[QVKJ_xtgsbl]\r\nDLLFanHui=KHXXZL\r\n");
        qv::ScriptedPrompter prompter;
        bool opened = false;
        qv::plugin::setWindowObserver([&](qv::PluginWindow *w) {
            opened = true;
            QTimer::singleShot(0, w, &QDialog::reject);
        });
        // The table stores the mode as int; the cast restores the enum.
        const qv::PluginResult r = qv::callPlugin(TestTarget, {}, qv::FlagReset(reset));
        QVERIFY(opened); // the call goes on in every case
        QCOMPARE(r.word, wordAfter);
        // Resetting never creates a missing file or removes one that exists.
        QCOMPARE(QFile::exists(QStringLiteral("QVRJ_xtpz.ini")), fileExists);
        if (warned) {
            QCOMPARE(prompter.shown().size(), 1);
            const qv::Prompter::Message m = prompter.last();
            QCOMPARE(m.caption, QStringLiteral("您好，请谅解"));
            QCOMPARE(m.icon, qv::Prompter::Warning);
            // The warning begins with this text and includes the supplier lines taken from
            // qvsettings.
            QVERIFY(m.text.startsWith(QStringLiteral("系统错误#002，请与我们联系:")));
            QVERIFY(m.text.contains(QString::fromUtf8(qv::settings::SupplierLine1)));
            QVERIFY(m.text.contains(QString::fromUtf8(qv::settings::SupplierLine3)));
        } else {
            QVERIFY(prompter.shown().isEmpty());
        }
    }

    void answerOnlyFromExpectedWord()
    {
        writeFile(QStringLiteral("QVRJ_xtpz.ini"), "[QVKJ_xtgsbl]\nDLLFanHui=0\n");
        closeWindowsBy([](qv::PluginWindow *w) { w->reject(); });
        const qv::PluginResult r = qv::callPlugin(TestTarget, {.GongNeng = QStringLiteral("flag")}, qv::FlagReset::Quiet);
        // answered is true only when the word read after the call matches the one asked for.
        QVERIFY(r.answered(QStringLiteral("CLOSED0")));
        QVERIFY(!r.answered(QStringLiteral("KHXXZL")));
        // A default-constructed result stands for no call at all.
        qv::PluginResult missing;
        missing.word = QStringLiteral("CLOSED0");
        QVERIFY(!missing.answered(QStringLiteral("CLOSED0"))); // no call, no answer
    }

    void flagThatCannotBeClearedIsNoAnswer()
    {
        // Root ignores permission bits, so the file could be written anyway and the test would not
        // hold.
        if (::geteuid() == 0)
            QSKIP("root writes anywhere");
        // An earlier choice stays in a file the caller cannot write: it is not this call's answer.
        writeFile(QStringLiteral("QVRJ_xtpz.ini"), "[QVKJ_xtgsbl]\nDLLFanHui=KHZLXZ\nFanHuiID=7\n");
        // Owner read only, so the Quiet reset cannot write "0" over KHZLXZ.
        QVERIFY(QFile::setPermissions(QStringLiteral("QVRJ_xtpz.ini"), QFile::ReadOwner));
        closeWindowsBy([](qv::PluginWindow *w) { w->reject(); });
        qv::ScriptedPrompter prompter;
        const qv::PluginResult r = qv::callPlugin(TestTarget, {}, qv::FlagReset::Quiet);
        // Restores write permission right after the call, so that the following checks and later
        // tests can rewrite the file.
        QFile::setPermissions(QStringLiteral("QVRJ_xtpz.ini"), QFile::ReadOwner | QFile::WriteOwner);
        QVERIFY(r.called());
        // A word the call could not reset is not counted as its answer, and FanHuiID=7 is not
        // reported as its id.
        QVERIFY(!r.answered(QStringLiteral("KHZLXZ")));
        QCOMPARE(r.id, QString());
        // ReturnFlag::word reads the file directly, and it still holds the older word.
        QCOMPARE(qv::ReturnFlag::word(), QStringLiteral("KHZLXZ")); // the file itself is untouched
    }

    void nestedCall()
    {
        writeFile(QStringLiteral("QVRJ_xtpz.ini"), "[QVKJ_xtgsbl]\nDLLFanHui=KHXXZL\n");
        QStringList innerArgs;
        closeWindowsBy([&innerArgs](qv::PluginWindow *w) {
            // Only the inner call is given GongNeng "flag", which is how the two windows are told
            // apart.
            if (w->Var_GongNeng == QLatin1String("flag")) { // the inner window
                innerArgs = {w->Var_Port, w->Var_IP, w->Var_CaoZuoYuanID};
                // The outer library stays loaded while the inner call runs.
                QVERIFY(isLoaded(QStringLiteral("testwindow")));
                w->reject();
                return;
            }
            // The "nest" button makes the outer window call the testinner library. Once the click
            // returns, that library must be unloaded again.
            w->findChild<QPushButton *>(QStringLiteral("nest"))->click();
            QVERIFY(!isLoaded(QStringLiteral("testinner")));
            // Accepting lets the outer window return its input, which records what the inner call
            // answered.
            w->accept();
        });
        const qv::PluginResult r = qv::callPlugin(
            TestTarget, {.Port = QStringLiteral("211"), .IP = QStringLiteral("10.0.0.5"), .CaoZuoYuanID = QStringLiteral("1003"),
                         .GongNeng = QStringLiteral("nest")},
            qv::FlagReset::Quiet);
        // The inner call received the outer call's Port, IP and CaoZuoYuanID.
        QCOMPARE(innerArgs, (QStringList{QStringLiteral("211"), QStringLiteral("10.0.0.5"), QStringLiteral("1003")}));
        // The inner call cleared the flag, its window answered, and the outer caller reads that.
        QCOMPARE(r.input.value_or(QString()), QStringLiteral("inner:CLOSED0"));
        // The outer call reads the word the inner window wrote; no reset of its own came later.
        QCOMPARE(r.word, QStringLiteral("CLOSED0"));
        QVERIFY(!isLoaded(TestTarget.library));
    }

    void realModalCallClosedByTimer()
    {
        // No observer: the window runs its own modal loop until its OK button is clicked.
        QTimer timer;
        int clicks = 0;
        // Polls for the active modal dialog and clicks its "ok" button.
        connect(&timer, &QTimer::timeout, this, [&] {
            auto *window = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            // Ticks before the window is visible, or after it has closed, do nothing.
            if (!window || !window->isVisible())
                return;
            if (auto *ok = window->findChild<QPushButton *>(QStringLiteral("ok"))) {
                ++clicks;
                ok->click();
            }
        });
        // A 20 ms interval fires repeatedly while callPlugin blocks in the window's own modal
        // loop.
        timer.start(20);
        const qv::PluginResult r = qv::callPlugin(TestTarget, {.ShuJuID = QStringLiteral("7")});
        timer.stop();
        // Exactly one click: once the window closes, later ticks find no modal dialog.
        QCOMPARE(clicks, 1);
        QVERIFY(r.returned);
        QCOMPARE(r.input.value_or(QString()), QStringLiteral("1|7"));
        QVERIFY(!isLoaded(TestTarget.library));
    }

    void nullInputPointerIsTolerated()
    {
        // A caller that passes no text variable still gets the answer "true" without a crash.
        void *handle = ::dlopen(QFile::encodeName(qv::pluginPath(TestTarget.library)).constData(), RTLD_NOW);
        QVERIFY(handle);
        // QvPluginEntry is the entry signature, taking ten pointer arguments.
        auto entry = reinterpret_cast<QvPluginEntry>(::dlsym(handle, "ShowTestWindow"));
        QVERIFY(entry);
        closeWindowsBy([](qv::PluginWindow *w) { w->accept(); });
        // Every argument is nullptr, and the entry still returns 1 once the window is accepted.
        QCOMPARE(int(entry(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)), 1);
        ::dlclose(handle);
    }

private:
    QTemporaryDir m_dir;
    QString m_oldDir;
};

QTEST_MAIN(TestPluginCaller)
#include "tst_plugincaller.moc"
