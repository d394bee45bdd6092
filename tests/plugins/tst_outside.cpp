// The three outside plug-in stand-ins, loaded from the ready folder by the real caller, and
// their work classes driven directly; custextra against the real data server.

#include "common/data/ClientDataSet.h"
#include "common/data/IniFile.h"
#include "common/data/LinkClient.h"
#include "common/widgets/Prompter.h"
#include "common/rules/ReturnFlag.h"
#include "outside/custextra/KHZL_KHZSXX.h"
#include "outside/dialinfo/TXPT_BHXX.h"
#include "outside/websms/DXPT_ZXDXFS.h"
#include "common/desktop/PluginCaller.h"
#include "plugins/protocol/PluginWindow.h"
#include "qvsettings.h"
#include "tests/support/TestServer.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// Customer id sent as ShuJuID by custextraArgs and expected back in C_BianHaoID; the add test pads
// it with spaces and still expects this exact value stored.
const QString Customer = QStringLiteral("KH20260202100713");

// Truncates any earlier content. A failed open makes QVERIFY record the failure and return from
// this helper only, so the calling test goes on.
void writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(data);
}

// Gives an empty array when the file cannot be opened, so a missing trace file parses to an empty
// JSON object whose values all read as null.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Drives each plug-in window once it runs modally; the window must close itself.
void driveWindows(std::function<void(qv::PluginWindow *)> drive)
{
    // The observer is process-wide. It stays in force for every later plug-in window until init or
    // cleanup clears it, so one test's driver never acts on the next test's windows.
    qv::plugin::setWindowObserver([drive](qv::PluginWindow *window) {
        // A zero-delay timer runs the driver only once the event loop turns, which is inside the
        // window's modal loop. Using the window as context drops the call if the window is
        // destroyed first.
        QTimer::singleShot(0, window, [window, drive] {
            drive(window);
            // A hidden window has already finished, so reject is sent only to a window the driver
            // left open.
            if (window->isVisible()) // a test that forgot to close must not hang
                window->reject();
        });
    });
}

using Prompter = qv::ScriptedPrompter;

// Looks the widget up by object name. When it is absent, it warns and returns nullptr, and the
// callers below dereference the result directly.
template <class T>
T *child(QWidget *window, const char *name)
{
    T *widget = window->findChild<T *>(QString::fromLatin1(name));
    if (!widget)
        qWarning("no child %s", name);
    return widget;
}

} // namespace

// One server serves the whole run. Every test runs in its own temporary current folder, because
// the settings file and the DH folder are looked up by relative path.
class TestOutside : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The demo option is passed to the server that every custextra call and rowCount/lastRow
        // query below talks to.
        m_server = std::make_unique<qv::test::TestServer>(qv::test::TestServer::Options{.demo = true});
        qv::setPluginFolder(qv::test::distDir() + QStringLiteral("/Win32"));
        // Saved before any test changes folder so that cleanup can always return to it.
        m_oldDir = QDir::currentPath();
    }

    // Undoes initTestCase in reverse order: folder, plug-in folder, then the server.
    void cleanupTestCase()
    {
        QDir::setCurrent(m_oldDir);
        qv::setPluginFolder(QString());
        m_server.reset();
    }

    void init()
    {
        // Replacing the pointer deletes the previous test's temporary folder along with its
        // settings, trace and DH files.
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir::setCurrent(m_dir->path()));
        // Seeds the flag word with "0" and an empty FanHuiID using CRLF line ends. A refused save
        // leaves this "0" in place, which the refusal tests compare against.
        writeFile(QStringLiteral("QVRJ_xtpz.ini"), "[QVKJ_xtgsbl]\r\nDLLFanHui=0\r\nFanHuiID=\r\n");
        qv::plugin::setWindowObserver({});
    }

    void cleanup()
    {
        // Clears the observer before leaving the folder so that no late timer drives a window with
        // a stale lambda.
        qv::plugin::setWindowObserver({});
        QDir::setCurrent(m_oldDir);
    }

    // ---- custextra through the caller --------------------------------------------------

    void custextraAddModifyView()
    {
        // The scripted prompter records each message instead of showing it. The tests check that
        // the normal paths raise none.
        Prompter prompter;
        // GongNeng "1" with LinShi "0" opens the add path; "2" and "0" with a row id are used
        // below to modify and view.
        qv::PluginArgs args = custextraArgs(QStringLiteral("1"), QStringLiteral("0"));
        // The padded id must be trimmed before storing, since the stored C_BianHaoID is compared
        // with the bare Customer.
        args.ShuJuID = QStringLiteral(" ") + Customer + QStringLiteral(" ");
        driveWindows([](qv::PluginWindow *w) {
            child<QComboBox>(w, "C_LeiBie")->setCurrentText(QStringLiteral("通信类别"));
            child<QLineEdit>(w, "C_MingCheng")->setText(QStringLiteral("企业QQ"));
            child<QLineEdit>(w, "C_FangShi")->setText(QStringLiteral("0800123"));
            child<QLineEdit>(w, "C_ShuoMing")->setText(QStringLiteral("白天"));
            child<QPushButton>(w, "BtnBaoCun")->click();
        });
        // Counted through a fresh connection before the call, so the +1 check sees only this save.
        const int before = rowCount();
        // Quiet resets the flag to "0" before the window opens, so a word read afterwards was
        // written by this call's save.
        qv::PluginResult r = qv::callPlugin(qv::Plugins::CustExtra, args, qv::FlagReset::Quiet);
        QVERIFY(r.called());
        // Saving answers only through the flag word: there is no returned OK and no input text.
        QVERIFY(!r.returned);
        QVERIFY(!r.input);
        QVERIFY(r.answered(QStringLiteral("KHZDXX")));
        QCOMPARE(rowCount(), before + 1);
        // The new row's ID becomes LinShi for the modify and view calls.
        const QString id = lastRow(QStringLiteral("ID"));
        QCOMPARE(lastRow(QStringLiteral("C_BianHaoID")), Customer);
        QCOMPARE(lastRow(QStringLiteral("C_MingCheng")), QStringLiteral("企业QQ"));
        QCOMPARE(lastRow(QStringLiteral("C_FangShi")), QStringLiteral("0800123")); // leading zero kept
        QVERIFY(prompter.shown().isEmpty());

        // Modify: the window shows the stored row and changes that row only.
        QStringList shown;
        // Records what the window loaded before the field is changed, so the check proves the
        // stored row was read back.
        driveWindows([&shown](qv::PluginWindow *w) {
            shown = {child<QComboBox>(w, "C_LeiBie")->currentText(), child<QLineEdit>(w, "C_MingCheng")->text()};
            child<QLineEdit>(w, "C_MingCheng")->setText(QStringLiteral("微信号"));
            child<QPushButton>(w, "BtnBaoCun")->click();
        });
        // Modify is GongNeng "2" with LinShi naming the row just added.
        r = qv::callPlugin(qv::Plugins::CustExtra, custextraArgs(QStringLiteral("2"), id), qv::FlagReset::Quiet);
        QCOMPARE(shown, (QStringList{QStringLiteral("通信类别"), QStringLiteral("企业QQ")}));
        QVERIFY(r.answered(QStringLiteral("KHZDXX")));
        QVERIFY(!r.returned);
        // The count is unchanged, so the row was updated in place rather than added again.
        QCOMPARE(rowCount(), before + 1);
        QCOMPARE(lastRow(QStringLiteral("C_MingCheng")), QStringLiteral("微信号"));
        // C_ShuoMing was not touched by this driver and keeps the value stored by the add.
        QCOMPARE(lastRow(QStringLiteral("C_ShuoMing")), QStringLiteral("白天"));

        // View: read-only, no save button, no answer.
        bool saveVisible = true, readOnly = false;
        // Captures by reference: the flags and the list are read after callPlugin returns.
        driveWindows([&](qv::PluginWindow *w) {
            saveVisible = child<QPushButton>(w, "BtnBaoCun")->isVisible();
            readOnly = child<QLineEdit>(w, "C_MingCheng")->isReadOnly();
            shown = {child<QLineEdit>(w, "C_MingCheng")->text()};
            // View has no save button, so the window is closed with BtnGuanBi.
            child<QPushButton>(w, "BtnGuanBi")->click();
        });
        r = qv::callPlugin(qv::Plugins::CustExtra, custextraArgs(QStringLiteral("0"), id), qv::FlagReset::Quiet);
        QVERIFY(!saveVisible);
        QVERIFY(readOnly);
        QCOMPARE(shown, QStringList{QStringLiteral("微信号")});
        // The "0" left by the Quiet reset stays, because a view never writes the flag.
        QCOMPARE(r.word, QStringLiteral("0"));
        QVERIFY(prompter.shown().isEmpty());
    }

    void custextraWithoutSettingsFileWritesNoFlag()
    {
        // Removes the file init wrote, so there is no flag file for the call to read or reset.
        QVERIFY(QFile::remove(QStringLiteral("QVRJ_xtpz.ini")));
        Prompter prompter;
        driveWindows([](qv::PluginWindow *w) {
            child<QLineEdit>(w, "C_MingCheng")->setText(QStringLiteral("开户银行"));
            child<QPushButton>(w, "BtnBaoCun")->click();
        });
        const int before = rowCount();
        // With Quiet, a missing file raises no prompt (see the flagReset table in the caller
        // tests), and the save still goes ahead.
        const qv::PluginResult r = qv::callPlugin(qv::Plugins::CustExtra, custextraArgs(QStringLiteral("1"), QStringLiteral("0")),
                                                  qv::FlagReset::Quiet);
        QVERIFY(r.called());
        QCOMPARE(rowCount(), before + 1); // saved all the same
        // No file to read gives an empty word rather than "0".
        QCOMPARE(r.word, QString());
        // Neither the reset nor the save creates the settings file.
        QVERIFY(!QFile::exists(QStringLiteral("QVRJ_xtpz.ini")));
        QVERIFY(prompter.shown().isEmpty());
    }

    void custextraTracesItsArguments()
    {
        const QString trace = m_dir->filePath(QStringLiteral("trace.jsonl"));
        // The trace variable is set only around this one call. Unsetting it right after keeps
        // later calls from appending lines.
        qputenv("QV_PLUGIN_TRACE", QFile::encodeName(trace));
        // Rejecting at once is enough: only the arguments written before the window opens are
        // checked.
        driveWindows([](qv::PluginWindow *w) { w->reject(); });
        const qv::PluginArgs args = custextraArgs(QStringLiteral("0"), QStringLiteral("1"));
        // Called with the default flag reset, since no answer is checked here.
        qv::callPlugin(qv::Plugins::CustExtra, args);
        qunsetenv("QV_PLUGIN_TRACE");
        // Parsing the whole file as one document works because the folder is fresh and this one
        // call writes a single line.
        const QJsonObject line = QJsonDocument::fromJson(readFile(trace)).object();
        QCOMPARE(line.value("export").toString(), QStringLiteral("ShowQVKHZSXX0D05"));
        QCOMPARE(line.value("Port").toString(), m_server->portText());
        QCOMPARE(line.value("IP").toString(), m_server->host());
        // MoKuaiID must carry the UTF-8 token from qvsettings byte for byte.
        QCOMPARE(line.value("MoKuaiID").toString(), QString::fromUtf8(qv::settings::TokenCustExtra));
        QCOMPARE(line.value("YinYong").toString(), QStringLiteral("客户自定信息管理"));
        QCOMPARE(line.value("ShuJuID").toString(), Customer);
        // LinShi carries the rowId argument "1" as text.
        QCOMPARE(line.value("LinShi").toString(), QStringLiteral("1"));
        // No text value was supplied, so the Text field is traced as null rather than as an empty
        // string.
        QVERIFY(line.value("Text").isNull());
    }

    // ---- custextra's work, directly ----------------------------------------------------

    void custextraRefusals_data()
    {
        // Each row opens the work class with a mode, customer and row id, then tries to save with
        // the given name and expects exactly the message, or no message when the column is empty.
        QTest::addColumn<QString>("gongNeng");
        QTest::addColumn<QString>("customer");
        QTest::addColumn<QString>("rowId");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        // A name of two spaces counts as empty.
        QTest::newRow("empty name") << "1" << Customer << "0" << "  " << "请输入名称";
        // A customer of one space counts as no customer on the add path.
        QTest::newRow("add without customer") << "1" << " " << "0" << "名称" << "没有指定客户，不能添加自定信息";
        // Saving from a view fails silently: nothing stored, nothing prompted.
        QTest::newRow("view saves nothing") << "0" << Customer << "1" << "名称" << "";
        // A mode other than "1" or "2" behaves like the view in the row above.
        QTest::newRow("unknown mode is a view") << "3" << Customer << "1" << "名称" << "";
        // Row id 999999 is not in the table, so the modify save reports the row as not found.
        QTest::newRow("modify of a missing row") << "2" << Customer << "999999" << "名称" << "没有找到这条自定信息";
    }

    void custextraRefusals()
    {
        QFETCH(QString, gongNeng);
        QFETCH(QString, customer);
        QFETCH(QString, rowId);
        QFETCH(QString, name);
        QFETCH(QString, message);
        Prompter prompter;
        // The work class is driven directly over a LinkClient, without the plug-in window or the
        // caller.
        qv::LinkClient link(m_server->host(), m_server->portText());
        KHZL_KHZSXX work(link);
        // open succeeds in every row, even for the missing row, so each refusal comes from save.
        QVERIFY(work.open(gongNeng, customer, rowId));
        const int before = rowCount();
        // The record is filled in its aggregate order: kind, then name, then two empty fields.
        QVERIFY(!work.save({QStringLiteral("其它类别"), name, QString(), QString()}));
        QCOMPARE(rowCount(), before);
        // The flag stays at the "0" init wrote, so a refused save writes no answer.
        QCOMPARE(qv::ReturnFlag::word(), QStringLiteral("0"));
        QCOMPARE(prompter.texts(), message.isEmpty() ? QStringList() : QStringList{message});
    }

    // The database refuses the row (here a trigger does): the apply answers one error, and the
    // save fails with the reason in words, stores nothing and answers nothing.
    void custextraSaveRefusedByTheDatabase()
    {
        // The helper makes inserts into this table fail for as long as it lives, which is the rest
        // of this test.
        const qv::test::RefusedWrites refused(m_server->databasePath(), QStringLiteral("KHZL_KeHuZiDingXinXi_SJB"), qv::test::RefusedWrites::Insert);
        Prompter prompter;
        qv::LinkClient link(m_server->host(), m_server->portText());
        KHZL_KHZSXX work(link);
        QVERIFY(work.open(QStringLiteral("1"), Customer, QStringLiteral("0")));
        const int before = rowCount();
        QVERIFY(!work.save({QStringLiteral("其它类别"), QStringLiteral("名称"), QString(), QString()}));
        QCOMPARE(rowCount(), before);
        QCOMPARE(qv::ReturnFlag::word(), QStringLiteral("0"));
        // Exactly one prompt: the database error is reported once, not again by the save.
        QCOMPARE(prompter.shown().size(), 1);
        // QVERIFY2 prints the prompt text when the reason is missing.
        QVERIFY2(prompter.last().text.contains(QStringLiteral("refused")), qPrintable(prompter.last().text));
    }

    void custextraServerUnreachable()
    {
        Prompter prompter;
        // Port 1 on the loopback address, where the connection is expected to fail.
        qv::LinkClient link(QStringLiteral("127.0.0.1"), QStringLiteral("1")); // nobody listens
        KHZL_KHZSXX work(link);
        // Modify must load the row from the server, so open fails, prompts once and leaves the
        // work unable to save.
        QVERIFY(!work.open(QStringLiteral("2"), Customer, QStringLiteral("1")));
        QVERIFY(!work.canSave());
        QCOMPARE(prompter.shown().size(), 1);

        KHZL_KHZSXX adding(link);
        // Add needs no row, so open succeeds offline and the failure shows up first at save, as a
        // second prompt.
        QVERIFY(adding.open(QStringLiteral("1"), Customer, QStringLiteral("0")));
        // The kind is empty here, which the save does not refuse before it reaches the server.
        QVERIFY(!adding.save({QString(), QStringLiteral("名称"), QString(), QString()}));
        QCOMPARE(prompter.shown().size(), 2);
        QCOMPARE(qv::ReturnFlag::word(), QStringLiteral("0"));
    }

    void custextraKeepsQuotesAndSqlAsText()
    {
        Prompter prompter;
        qv::LinkClient link(m_server->host(), m_server->portText());
        KHZL_KHZSXX work(link);
        QVERIFY(work.open(QStringLiteral("1"), Customer, QStringLiteral("0")));
        // The name holds quotes, a statement terminator and a comment marker, and the third field
        // holds the LIKE wildcards "%" and "_". All must be stored as literal text.
        const KHZL_KHZSXX::Record record{QStringLiteral("其它类别"), QStringLiteral("x'); DROP TABLE KHZL_KeHuZiDingXinXi_SJB; --"),
                                         QStringLiteral("%_"), QString()};
        QVERIFY(work.save(record));
        // Comparing the stored name proves the text was bound as a value. The query succeeding at
        // all shows the table still exists.
        QCOMPARE(lastRow(QStringLiteral("C_MingCheng")), record.C_MingCheng);
        QCOMPARE(lastRow(QStringLiteral("C_ShuoMing")), QString()); // empty is stored as ''
        // A successful save writes KHZDXX as the flag word, the same word the caller-level test
        // expects.
        QCOMPARE(qv::ReturnFlag::word(), QStringLiteral("KHZDXX"));
        // kinds() lists the three kinds in this order. Its first entry is the one chosen in the
        // add test.
        QCOMPARE(KHZL_KHZSXX::kinds(), (QStringList{QStringLiteral("通信类别"), QStringLiteral("账户类别"), QStringLiteral("其它类别")}));
    }

    // ---- websms ------------------------------------------------------------------------

    void websmsShowsButNeverSends()
    {
        // The window is checked for the recipient and text it was handed, and for refusing to
        // send.
        Prompter prompter;
        QString recipient, text;
        driveWindows([&](qv::PluginWindow *w) {
            recipient = child<QLineEdit>(w, "ShouJianRen")->text();
            text = child<QPlainTextEdit>(w, "NeiRong")->toPlainText();
            // Send is clicked before closing: it must raise the unavailable prompt and send
            // nothing.
            child<QPushButton>(w, "BtnFaSong")->click();
            child<QPushButton>(w, "BtnGuanBi")->click();
        });
        // The recipient travels in ShuJuID and the message text in LinShi.
        const qv::PluginArgs args{.Port = m_server->portText(), .IP = m_server->host(), .CaoZuoYuanID = QStringLiteral("1002"),
                                  .GongNeng = QStringLiteral("0"), .YinYong = QStringLiteral("在线短信发送"),
                                  .ShuJuID = QStringLiteral("13800138000"), .LinShi = QStringLiteral("明天上午十点到访")};
        const qv::PluginResult r = qv::callPlugin(qv::Plugins::WebSms, args);
        QVERIFY(r.called());
        QVERIFY(!r.returned);
        QVERIFY(!r.input);
        QCOMPARE(recipient, args.ShuJuID);
        QCOMPARE(text, args.LinShi);
        // Exactly one prompt, equal to the text the work class exposes.
        QCOMPARE(prompter.texts(), QStringList{DXPT_ZXDXFS::unavailableText()});
        // The "0" init wrote stays, so sending writes no flag word.
        QCOMPARE(r.word, QStringLiteral("0")); // no answer word

        DXPT_ZXDXFS work;
        // open trims the recipient; the empty second argument is the text.
        work.open(QStringLiteral(" 139 "), QString());
        QCOMPARE(work.recipient(), QStringLiteral("139"));
        // send reports failure even with a recipient and text.
        QVERIFY(!work.send(QStringLiteral("139"), QStringLiteral("hi")));
    }

    // ---- dialinfo ----------------------------------------------------------------------

    void dialinfoTakesTheRequest_data()
    {
        QTest::addColumn<QByteArray>("dh");     // DH/QVWORKSID.ini, empty: absent
        QTest::addColumn<QByteArray>("local");  // QVWORKSID.ini, empty: absent
        QTest::addColumn<QString>("older");     // the file written an hour before the other
        // handed is the ShuJuID given to the call, and shown is the number expected in the
        // window's HaoMa label.
        QTest::addColumn<QString>("handed");
        QTest::addColumn<QString>("shown");

        // The spaces around HaoMa must be trimmed in the shown number.
        const QByteArray dhRequest("[QiWeiJK]\nKaiQi=Yes\nHaoMa= 01088886666 \n");
        const QByteArray padRequest("[QiWeiJK]\nKaiQi=Yes\nHaoMa=02100000000\n");
        // A request left by a call that never reached the plug-in is not dialled in place of the new one.
        QTest::newRow("client window request, pad leftover") << dhRequest << padRequest << "QVWORKSID.ini"
                                                             << "" << "01088886666";
        // Both files hold a request and the DH file is the older one, so the newer local file's
        // number is shown.
        QTest::newRow("dial pad request, client leftover") << dhRequest << padRequest << "DH/QVWORKSID.ini"
                                                           << "02100000000" << "02100000000";
        // The DH file is not a request (KaiQi=No). The local file's lower-case section and key
        // names are still read, so its number is shown.
        QTest::newRow("dial pad request") << QByteArray("[QiWeiJK]\nKaiQi=No\nHaoMa=1\n")
                                          << QByteArray("[DianHuaJianShi]\nBianHao=\n[qiweijk]\nkaiqi=Yes\nhaoma=8001\n")
                                          << "" << "8001" << "8001";
        // Without a DH folder the local file alone supplies the request.
        QTest::newRow("no DH folder") << QByteArray() << QByteArray("[QiWeiJK]\nKaiQi=Yes\nHaoMa=114\n")
                                      << "" << "" << "114";
        // Neither an empty KaiQi nor the lower-case "yes" counts as a request, so the handed
        // number is used, trimmed.
        QTest::newRow("no request: the handed number") << QByteArray("[QiWeiJK]\nKaiQi=\nHaoMa=1\n")
                                                       << QByteArray("[QiWeiJK]\nKaiQi=yes\nHaoMa=2\n")
                                                       << "" << " 95555 " << "95555";
        // No files and no handed number show an empty label.
        QTest::newRow("nothing at all") << QByteArray() << QByteArray() << "" << "" << "";
    }

    void dialinfoTakesTheRequest()
    {
        QFETCH(QByteArray, dh);
        QFETCH(QByteArray, local);
        QFETCH(QString, older);
        QFETCH(QString, handed);
        QFETCH(QString, shown);
        // QMap iterates keys in sorted order, so "DH/QVWORKSID.ini" is written and checked before
        // "QVWORKSID.ini".
        const QMap<QString, QByteArray> files{{QStringLiteral("DH/QVWORKSID.ini"), dh}, {QStringLiteral("QVWORKSID.ini"), local}};
        // The DH folder is created only when the row has DH content, so the row with no DH file
        // runs without the folder.
        if (!dh.isEmpty())
            QVERIFY(QDir().mkpath(QStringLiteral("DH")));
        QStringList pending;
        for (auto it = files.cbegin(); it != files.cend(); ++it) {
            if (it.value().isEmpty())
                continue;
            writeFile(it.key(), it.value());
            // Marked as pending only when KaiQi reads exactly "Yes", the same test the check after
            // the call relies on.
            if (qv::IniFile(it.key()).readString(QStringLiteral("QiWeiJK"), QStringLiteral("KaiQi")) == QLatin1String("Yes"))
                pending << it.key();
        }
        // Backdating by an hour makes the other file clearly newer for the plug-in's choice. QFile
        // needs an open file to set its time.
        if (!older.isEmpty()) {
            QFile file(older);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
        }

        Prompter prompter;
        QString number;
        driveWindows([&number](qv::PluginWindow *w) {
            number = child<QLabel>(w, "HaoMa")->text();
            child<QPushButton>(w, "BtnGuanBi")->click();
        });
        // Only connection and ShuJuID are passed; the request files are found through the current
        // folder.
        const qv::PluginArgs args{.Port = m_server->portText(), .IP = m_server->host(), .ShuJuID = handed};
        qv::PluginResult r = qv::callPlugin(qv::Plugins::DialInfo, args);
        QVERIFY(r.called());
        QVERIFY(!r.returned);
        QCOMPARE(number, shown);
        // Neither a request nor its absence raises a prompt.
        QVERIFY(prompter.shown().isEmpty());
        // Every pending request is cleared; a file without one keeps every byte.
        for (auto it = files.cbegin(); it != files.cend(); ++it) {
            if (pending.contains(it.key()))
                QCOMPARE(qv::IniFile(it.key()).readString(QStringLiteral("QiWeiJK"), QStringLiteral("KaiQi")), QStringLiteral("No"));
            else if (!it.value().isEmpty())
                QCOMPARE(readFile(it.key()), it.value());
        }

        // A request is taken once: a second call shows what it is handed.
        r = qv::callPlugin(qv::Plugins::DialInfo, {.ShuJuID = QStringLiteral("10086")});
        // The same observer is still installed and overwrites number with what this call's window
        // shows.
        QCOMPARE(number, QStringLiteral("10086"));
    }

    void dialinfoStatusTexts()
    {
        // Before open, with no number, it gives the no-number text.
        TXPT_BHXX work;
        QCOMPARE(work.statusText(), QStringLiteral("没有要拨打的号码"));
        // Opening with a number does not take any file request; the fresh folder holds none
        // anyway.
        work.open(QStringLiteral("10010"));
        QVERIFY(!work.request().taken());
        QVERIFY(work.statusText().contains(QStringLiteral("10010")));
        // Taking clears the request in its file.
        QVERIFY(QDir().mkpath(QStringLiteral("DH")));
        // A pending request in the DH file, which take() reads through the current folder.
        writeFile(QStringLiteral("DH/QVWORKSID.ini"), "[QiWeiJK]\nKaiQi=Yes\nHaoMa=1\n");
        // take() is static. The first call finds and clears the request, so the second finds
        // nothing.
        QVERIFY(TXPT_BHXX::take().taken());
        QVERIFY(!TXPT_BHXX::take().taken());
    }

    // ---- the libraries of the ready folder ------------------------------------------------

    void librariesShowOnlyTheirExport()
    {
        // Uses the nm found on PATH; without it there is no way to list the exports.
        const QString nm = QStandardPaths::findExecutable(QStringLiteral("nm"));
        if (nm.isEmpty())
            QSKIP("nm is not installed");
        // Symbols the linker adds to every shared object. They are dropped so that only the
        // plug-in's own exports are compared.
        const QSet<QString> linkerMarks{QStringLiteral("__bss_start"), QStringLiteral("_edata"), QStringLiteral("_end"),
                                        QStringLiteral("_init"), QStringLiteral("_fini")};
        int checked = 0;
        // Every plug-in target's library is checked. Ones not present in the folder are skipped.
        for (const qv::PluginTarget &target : {qv::Plugins::CustCard, qv::Plugins::CustPick, qv::Plugins::AffairInfo,
                                               qv::Plugins::Contacts, qv::Plugins::DialPad, qv::Plugins::CustExtra,
                                               qv::Plugins::WebSms, qv::Plugins::DialInfo}) {
            const QString path = qv::pluginPath(target.library);
            if (!QFile::exists(path))
                continue; // built by a later piece
            QProcess process;
            // -D lists the dynamic table, --defined-only drops imports, and POSIX format puts the
            // symbol name first on each line.
            process.start(nm, {QStringLiteral("-D"), QStringLiteral("--defined-only"), QStringLiteral("--format=posix"), path});
            QVERIFY(process.waitForFinished());
            QSet<QString> names;
            for (const QByteArray &line : process.readAllStandardOutput().split('\n')) {
                // The first space-separated field is the symbol name; the trailing empty line
                // gives an empty name and is skipped.
                const QString name = QString::fromLatin1(line.split(' ').value(0));
                if (!name.isEmpty() && !linkerMarks.contains(name))
                    names.insert(name);
            }
            // Exactly one exported name, the target's exportName.
            QCOMPARE(names, QSet<QString>{QString::fromLatin1(target.exportName)});
            ++checked;
        }
        // The custextra, websms and dialinfo libraries must always be among those checked.
        QVERIFY(checked >= 3); // at least the three stand-ins
    }

private:
    // Connection and module data shared by every custextra call. Only GongNeng and the LinShi row
    // id vary.
    qv::PluginArgs custextraArgs(const QString &gongNeng, const QString &rowId) const
    {
        return {.Port = m_server->portText(), .IP = m_server->host(), .CaoZuoYuanID = QStringLiteral("1002"),
                .MoKuaiID = QString::fromUtf8(qv::settings::TokenCustExtra), .GongNeng = gongNeng,
                .YinYong = QStringLiteral("客户自定信息管理"), .ShuJuID = Customer, .LinShi = rowId};
    }

    // Counts rows over a fresh connection each time, so the count reflects what the server has
    // committed.
    int rowCount() const
    {
        qv::LinkClient link(m_server->host(), m_server->portText());
        qv::ClientDataSet ds(link);
        ds.open(QStringLiteral("SELECT COUNT(*) AS N FROM KHZL_KeHuZiDingXinXi_SJB"));
        // Reads the count through its alias N.
        return int(ds.fieldByName(QStringLiteral("N")).asInteger());
    }

    // Reads one field of the row with the highest ID. The tests rely on the newest row having the
    // highest ID.
    QString lastRow(const QString &field) const
    {
        qv::LinkClient link(m_server->host(), m_server->portText());
        qv::ClientDataSet ds(link);
        ds.open(QStringLiteral("SELECT * FROM KHZL_KeHuZiDingXinXi_SJB ORDER BY ID DESC LIMIT 1"));
        return ds.fieldByName(field).asString();
    }

    // Lives from initTestCase to cleanupTestCase; every connection in the tests points at it.
    std::unique_ptr<qv::test::TestServer> m_server;
    // Recreated by each init. Its folder is the current folder while the test runs.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Captured once in initTestCase and restored after every test.
    QString m_oldDir;
};

QTEST_MAIN(TestOutside)
#include "tst_outside.moc"
