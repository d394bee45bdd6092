// The dial pad, loaded from the ready folder by the real caller: keypad, "拨号" through the
// dial request in ./QVWORKSID.ini and the real dialinfo, and "登记" through the affair card.

#include "common/widgets/Prompter.h"
#include "common/desktop/PluginCaller.h"
#include "plugins/protocol/PluginWindow.h"
#include "qvsettings.h"
#include "tests/support/TestServer.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// Drives the dial pad plug-in through the real caller. A window observer queues a callback for
// each window the call shows, and the callback clicks through the pad or the windows it opens.
// Each test runs in a fresh temporary working folder that holds a settings file, and the caller's
// trace goes to a JSON-lines file in that folder, one line per plug-in call. Checks compare the
// prompter's texts, the trace lines and the dial file's bytes. This constant is the dial file as
// shipped; it seeds the file and is also the bytes expected when nothing may be written.
const QByteArray ShippedDialFile = "[QiWeiJK]\r\nKaiQi=No\r\nHaoMa=\r\n";

// QVERIFY returns only from this helper on failure: the test is marked failed but the caller
// carries on.
void writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(data);
}

// A missing file gives an empty array, so a trace file that was never written reads as zero calls.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The trailing newline leaves an empty last piece, which is skipped. A line that is not valid JSON
// becomes an empty object but still counts as a call.
QList<QJsonObject> traceLines(const QString &path)
{
    QList<QJsonObject> lines;
    for (const QByteArray &line : readFile(path).split('\n'))
        if (!line.isEmpty())
            lines << QJsonDocument::fromJson(line).object();
    return lines;
}

// The pad is driven by `drive`; every other window (dialinfo, the affair card) by `other`.
void driveWindows(std::function<void(qv::PluginWindow *)> drive,
                  std::function<void(qv::PluginWindow *)> other = {})
{
    // Deferring with a zero-length timer runs the driving from the event loop after the observer
    // returns, not inside the code that announced the window.
    qv::plugin::setWindowObserver([drive, other](qv::PluginWindow *window) {
        QTimer::singleShot(0, window, [window, drive, other] {
            // The pad is told apart from the windows it opens by its object name.
            if (window->objectName() == QLatin1String("TXPT_DNBH"))
                drive(window);
            else if (other)
                other(window);
            // If the drive left the window open, rejecting it ends the call, so callPlugin can
            // return.
            if (window->isVisible()) // a window left open must not hang the test
                window->reject();
        });
    });
}

// The match is on visible text, e.g. "拨号", and the first match wins.
QPushButton *button(QWidget *window, const QString &text)
{
    for (QPushButton *b : window->findChildren<QPushButton *>())
        if (b->text() == text)
            return b;
    qWarning("no button %s", qPrintable(text));
    return nullptr;
}

} // namespace

class TestDialPad : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The ready plug-ins are loaded from the dist folder's Win32 subfolder. The start folder
        // is saved so cleanupTestCase can return to it.
        qv::setPluginFolder(qv::test::distDir() + QStringLiteral("/Win32"));
        m_oldDir = QDir::currentPath();
    }
    void cleanupTestCase()
    {
        qv::setPluginFolder(QString());
        QDir::setCurrent(m_oldDir);
    }
    void init()
    {
        // init runs before every data row, so each row gets a new folder; replacing the pointer
        // deletes the previous one. The pad's files are named relative to the working folder,
        // which is why the folder is switched.
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir::setCurrent(m_dir->path()));
        // The settings file holding the return flag is seeded, because writes of the return flag
        // only go into an existing file.
        writeFile(QStringLiteral("QVRJ_xtpz.ini"), "[QVKJ_xtgsbl]\r\nDLLFanHui=0\r\nFanHuiID=\r\n");
        m_trace = m_dir->filePath(QStringLiteral("trace.jsonl"));
        // With this variable set, each call through the caller appends one line to m_trace, and
        // the tests count those lines.
        qputenv("QV_PLUGIN_TRACE", QFile::encodeName(m_trace));
    }
    void cleanup()
    {
        qunsetenv("QV_PLUGIN_TRACE");
        // The lambdas capture test locals by reference. Clearing the observer keeps a later window
        // from running them after those locals are gone.
        qv::plugin::setWindowObserver({});
        QDir::setCurrent(m_oldDir);
    }

    void dial_data();
    void dial();
    void doubleClickEmptiesTheNumber();
    void registerCallsTheAffairCard();

private:
    qv::PluginArgs padArgs() const
    {
        // Every field has its own value, so the trace shows which fields the pad hands on and
        // which it leaves null.
        return {.Text = QStringLiteral("Acc"), .Port = QStringLiteral("4211"), .IP = QStringLiteral("10.0.0.9"),
                .CaoZuoYuanID = QStringLiteral("1002"), .MoKuaiID = QStringLiteral("token"),
                .GongNeng = QStringLiteral("3"), .YinYong = QStringLiteral("外部"), .ShuJuID = QStringLiteral("x"),
                .LinShi = QStringLiteral("y")};
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_oldDir;
    QString m_trace;
};

void TestDialPad::dial_data()
{
    QTest::addColumn<bool>("fileExists");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QString>("dialled"); // HaoMa handed over; null: nothing written, nothing called

    const QString question = QStringLiteral("您是否确定电话已摘机，如没有摘机将不能拨出电话");
    // The typed text keeps its blanks when it goes to dialinfo as ShuJuID, while HaoMa gets the
    // trimmed "138 0013".
    QTest::newRow("yes, trimmed") << true << QStringLiteral(" 138 0013 ") << QString() << true
                                  << QStringList{question} << QStringLiteral("138 0013");
    // Keypad keys append to what was typed: "010" plus "5#*" gives "0105#*".
    QTest::newRow("keys append to typed text") << true << QStringLiteral("010") << QStringLiteral("5#*") << true
                                               << QStringList{question} << QStringLiteral("0105#*");
    QTest::newRow("no leaves everything") << true << QStringLiteral("13800138000") << QString() << false
                                          << QStringList{question} << QString();
    // The question comes before the file check: after Yes, the missing file gets its own message
    // and nothing is dialled.
    QTest::newRow("file missing") << false << QStringLiteral("13800138000") << QString() << true
                                  << QStringList{question, QStringLiteral("配置文件不存在")} << QString();
    // An empty number is refused before the question is asked.
    QTest::newRow("empty number") << true << QString() << QString() << true
                                  << QStringList{QStringLiteral("电话不能为空")} << QString();
}

void TestDialPad::dial()
{
    QFETCH(bool, fileExists);
    QFETCH(QString, typed);
    QFETCH(QString, keys);
    QFETCH(bool, yes);
    QFETCH(QStringList, shown);
    QFETCH(QString, dialled);

    if (fileExists)
        writeFile(QStringLiteral("QVWORKSID.ini"), ShippedDialFile);
    qv::ScriptedPrompter prompter;
    // The scripted prompter answers with this button instead of showing a box.
    prompter.answer(yes ? QMessageBox::Yes : QMessageBox::No);
    QString boxText;
    driveWindows([&](qv::PluginWindow *pad) {
        auto *box = pad->findChild<QLineEdit *>(QStringLiteral("Edit1"));
        box->setText(typed);
        // Each key is a button named "Key" plus its character, e.g. Key5, Key# or Key*.
        for (const QChar key : keys)
            pad->findChild<QPushButton *>(QStringLiteral("Key") + key)->click();
        boxText = box->text();
        // After a key click, focus is on the memo. The check is skipped when no keys were clicked.
        QVERIFY(keys.isEmpty() || pad->focusWidget() == pad->findChild<QPlainTextEdit *>(QStringLiteral("Memo1")));
        // "关闭" closes the pad after dialling, so the call returns with the pad as the first trace
        // line.
        button(pad, QStringLiteral("拨号"))->click();
        button(pad, QStringLiteral("关闭"))->click();
    });
    const qv::PluginResult result = qv::callPlugin(qv::Plugins::DialPad, padArgs());
    QVERIFY(result.called());
    QCOMPARE(prompter.texts(), shown);

    const QList<QJsonObject> calls = traceLines(m_trace);
    if (dialled.isNull()) {
        // A null dialled means a single trace line, from the pad itself. An existing dial file
        // must also be byte-for-byte as shipped.
        QCOMPARE(calls.size(), 1); // the pad itself, nothing after it
        if (fileExists)
            QCOMPARE(readFile(QStringLiteral("QVWORKSID.ini")), ShippedDialFile);
        return;
    }
    QCOMPARE(boxText, typed + keys);
    QCOMPARE(calls.size(), 2);
    const QJsonObject dialInfo = calls.at(1);
    // The second trace line is the dialinfo call, identified by its export name.
    QCOMPARE(dialInfo.value("export").toString(), QStringLiteral("ShowQVdNBHXXDUei01"));
    QCOMPARE(dialInfo.value("Port").toString(), QStringLiteral("4211"));
    QCOMPARE(dialInfo.value("IP").toString(), QStringLiteral("10.0.0.9"));
    QCOMPARE(dialInfo.value("CaoZuoYuanID").toString(), QStringLiteral("1002"));
    QCOMPARE(dialInfo.value("ShuJuID").toString(), boxText);
    // Fields the pad does not pass on show up as null in the trace, not as empty strings.
    for (const char *unset : {"Text", "MoKuaiID", "GongNeng", "YinYong", "LinShi"})
        QVERIFY2(dialInfo.value(QLatin1String(unset)).isNull(), unset);
    const QString written = QString::fromUtf8(readFile(QStringLiteral("QVWORKSID.ini")));
    // Only the HaoMa line is checked, e.g. "HaoMa=138 0013", with the number trimmed.
    QVERIFY2(written.contains(QStringLiteral("HaoMa=") + dialled), qPrintable(written));
}

void TestDialPad::doubleClickEmptiesTheNumber()
{
    // The sentinel shows whether the drive ran at all.
    QString after = QStringLiteral("unset");
    driveWindows([&](qv::PluginWindow *pad) {
        auto *box = pad->findChild<QLineEdit *>(QStringLiteral("Edit1"));
        box->setText(QStringLiteral("123"));
        // A double-click empties the box, so Key9 then gives "9" rather than "1239".
        QTest::mouseDClick(box, Qt::LeftButton);
        pad->findChild<QPushButton *>(QStringLiteral("Key9"))->click();
        after = box->text();
        pad->reject();
    });
    qv::callPlugin(qv::Plugins::DialPad, padArgs());
    QCOMPARE(after, QStringLiteral("9"));
}

// "登记" opens the affair card as a nested call while the pad stays up. The second lambda reads what
// the card shows before rejecting it.
void TestDialPad::registerCallsTheAffairCard()
{
    qv::ScriptedPrompter prompter;
    QString cardCaption, cardWay, cardSummary;
    driveWindows(
        [&](qv::PluginWindow *pad) {
            pad->findChild<QLineEdit *>(QStringLiteral("Edit1"))->setText(QStringLiteral(" 020-1234 "));
            pad->findChild<QPlainTextEdit *>(QStringLiteral("Memo1"))->setPlainText(QStringLiteral("  回电报价  "));
            button(pad, QStringLiteral("登记"))->click();
            // The card call has returned by the time the click returns, so rejecting here ends the
            // outer call.
            pad->reject();
        },
        [&](qv::PluginWindow *card) {
            cardCaption = card->windowTitle();
            cardWay = card->findChild<QLineEdit *>(QStringLiteral("Edit_SWFS"))->text();
            cardSummary = card->findChild<QPlainTextEdit *>(QStringLiteral("Memo_ZY"))->toPlainText();
            card->reject();
        });
    qv::callPlugin(qv::Plugins::DialPad, padArgs());

    const QList<QJsonObject> calls = traceLines(m_trace);
    QCOMPARE(calls.size(), 2);
    const QJsonObject card = calls.at(1);
    QCOMPARE(card.value("export").toString(), QStringLiteral("GSSWXDIEKEJFi03"));
    QCOMPARE(card.value("MoKuaiID").toString(), QString::fromUtf8(qv::settings::TokenAffairInfo));
    QCOMPARE(card.value("GongNeng").toString(), QStringLiteral("3")); // the card's quick note
    QCOMPARE(card.value("YinYong").toString(), QStringLiteral("公司事务"));
    // ShuJuID keeps the blanks around the number while LinShi has the memo trimmed. The card
    // itself shows the trimmed number in its way-of-contact field.
    QCOMPARE(card.value("ShuJuID").toString(), QStringLiteral(" 020-1234 "));
    QCOMPARE(card.value("LinShi").toString(), QStringLiteral("回电报价"));
    QCOMPARE(card.value("Port").toString(), QStringLiteral("4211"));
    QVERIFY(card.value("Text").isNull());
    QCOMPARE(cardCaption, QStringLiteral("公司事务添加"));
    // The note is registered for the number: the card opens with both.
    QCOMPARE(cardWay, QStringLiteral("020-1234"));
    QCOMPARE(cardSummary, QStringLiteral("回电报价"));
}

// A full application object is needed because the plug-ins show widgets.
QTEST_MAIN(TestDialPad)
#include "tst_dialpad.moc"
