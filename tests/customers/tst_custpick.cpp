// The customer picker loaded through the real plug-in caller, against the real data server.

#include "CustomerFixture.h"

#include "common/widgets/Prompter.h"
#include "common/rules/ReturnFlag.h"
#include "qvsettings.h"

#include <QAbstractItemView>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <memory>

using namespace qv;
using namespace qv::test;

namespace {

// Tests the customer picker plugin end to end. Each slot seeds or edits customer rows on the
// server, installs a driveWindows callback that acts on each plugin window as it opens, then calls
// the plugin and checks what the callback saw, what ScriptedPrompter captured and what the plugin
// returned. Three customers are added once in initTestCase and shared by every slot, so slots that
// add or delete rows use their own records. The helpers in the anonymous namespace find widgets by
// object name and read column 3 of the customer list as the customer number.
bool isPicker(QWidget *w) { return QByteArray(w->metaObject()->className()) == "TKHZL_KHZLXZ"; }

QAbstractItemView *listOf(QWidget *w)
{
    return w->findChild<QWidget *>(QStringLiteral("ListView_KeHu"))->findChild<QAbstractItemView *>();
}

QStringList numbersShown(QWidget *w)
{
    QStringList out;
    auto *view = listOf(w);
    // Reads column 3 of every row in model order, so comparing against an expected list also
    // checks the order.
    for (int r = 0; r < view->model()->rowCount(); ++r)
        out << own(view->model()->index(r, 3).data().toString());
    return out;
}

void search(QWidget *w, const QString &text)
{
    // The text is set unchanged before the query button is clicked, so leading blanks reach the
    // search.
    child<QLineEdit>(w, "Edit_ChaXun")->setText(text);
    child<QPushButton>(w, "BtnChaXun")->click();
}

void selectRow(QWidget *w, int row)
{
    auto *view = listOf(w);
    // Sets the current index, which the later choose and card button clicks in these slots rely on
    // to pick the row.
    view->setCurrentIndex(view->model()->index(row, 3));
}

} // namespace

class tst_CustPick : public PluginTestCase {
    Q_OBJECT

    QString m_id1;

    // Runs the picker as operator 0001 with the picker token. It first resets the return flag and
    // blanks the FanHuiID answer so a result left by an earlier slot cannot be read as this
    // call's.
    PluginResult call()
    {
        resetReturnFlag();
        m_folder->setIniValue(SettingsIni, AnswerSection, QStringLiteral("FanHuiID"), QString());
        return callPlugin(Plugins::CustPick, callArgs(QStringLiteral("0001"), QString::fromLatin1(settings::TokenCustPick)));
    }

private slots:
    void initTestCase()
    {
        startServer();
        // Only the first id is kept; it is expected back from choosing P001 and is passed to the
        // card as LinShi.
        m_id1 = addCustomer(*m_link, QStringLiteral("P001"), QStringLiteral("东方 贸易"), QStringLiteral("2"));
        addCustomer(*m_link, QStringLiteral("P002"), QStringLiteral("西方贸易"), QStringLiteral("1"));
        addCustomer(*m_link, QStringLiteral("P003"), QStringLiteral("南方 科技"), QString());
    }

    // Clears the window observer so a callback from one slot is not run for windows opened in the
    // next.
    void cleanup() { plugin::setWindowObserver({}); }

    void cleanupTestCase() { stopServer(); }

    void searches_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("contains") << "贸易" << QStringList{"P001", "P002"};
        // The leading blank is matched literally: only 东方 贸易 has a space before 贸易.
        QTest::newRow("blank kept as typed") << " 贸易" << QStringList{"P001"};
        // Text spanning the number and the name still finds P003, so number followed by name is
        // searched as one string.
        QTest::newRow("across number and name") << "P003南" << QStringList{"P003"};
        // A percent sign finds nothing, so it is not taken as a wildcard.
        QTest::newRow("percent literal") << "%" << QStringList{};
    }

    void searches()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, expected);
        ScriptedPrompter prompter;
        QStringList shown;
        driveWindows([&](PluginWindow *w) {
            search(w, typed);
            shown = numbersShown(w);
        });
        call();
        QCOMPARE(shown, expected);
        // A search that lists results must raise no prompt at all.
        QVERIFY(prompter.texts().isEmpty());
    }

    void emptySearchIsRefused()
    {
        ScriptedPrompter prompter;
        driveWindows([&](PluginWindow *w) { search(w, QString()); });
        call();
        // An empty query must raise exactly this one prompt.
        QCOMPARE(prompter.texts(), QStringList{"请输入要查询的信息"});
    }

    void categoryNodeListsThatCategoryOnly()
    {
        ScriptedPrompter prompter;
        QStringList shown;
        driveWindows([&](PluginWindow *w) {
            auto *tree = child<QTreeWidget>(w, "TreeView_LeiBie");
            // Finds the category node by exact text at any depth; first() expects the node to
            // exist.
            tree->setCurrentItem(tree->findItems(QStringLiteral("大型企业"), Qt::MatchExactly | Qt::MatchRecursive).first());
            shown = numbersShown(w);
        });
        call();
        // Only P001 belongs here, so neither P002 nor the uncategorised P003 may be listed.
        QCOMPARE(shown, QStringList{"P001"});
    }

    void choosingAnswers()
    {
        ScriptedPrompter prompter;
        driveWindows([&](PluginWindow *w) {
            search(w, QStringLiteral("P001"));
            selectRow(w, 0);
            child<QPushButton>(w, "BtnXuanZe")->click();
        });
        const auto result = call();
        // Choosing raises exactly one confirmation prompt, and the result carries word KHZLXZ with
        // the chosen customer's id.
        QCOMPARE(prompter.texts(), QStringList{"是否选择当前客户"});
        QCOMPARE(result.word, QStringLiteral("KHZLXZ"));
        QCOMPARE(result.id, m_id1);
    }

    void choosingADeletedCustomer()
    {
        const QString gone = addCustomer(*m_link, QStringLiteral("P-GONE"), QStringLiteral("将被删除"));
        ScriptedPrompter prompter;
        bool stayedOpen = false;
        driveWindows([&](PluginWindow *w) {
            search(w, QStringLiteral("P-GONE"));
            selectRow(w, 0);
            // The row is deleted after it is listed and selected but before choosing, so the
            // picker must recheck the record when the choose button is clicked.
            ClientDataSet(*m_link).execute(QStringLiteral("DELETE FROM KHZL_KeHuZiLiaoXiangXi_SJB WHERE ID = ?"),
                                           QVariantList{gone});
            child<QPushButton>(w, "BtnXuanZe")->click();
            // Read inside the callback, right after the click, to show the picker did not close on
            // the failed choice.
            stayedOpen = w->isVisible();
        });
        const auto result = call();
        QVERIFY(stayedOpen);
        QCOMPARE(prompter.texts().last(), QStringLiteral("当前客户资料不存在或已删除，请重新选择"));
        // Word "0" and no input mean nothing was chosen.
        QCOMPARE(result.word, QStringLiteral("0"));
        QVERIFY(!result.input);
    }

    void rights_data()
    {
        QTest::addColumn<QString>("flags"); // null: no rights row
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("allowed");
        // Per these rows, the first flag character governs add, the second modify and the fourth
        // detail, and a string too short to reach a position refuses that button.
        QTest::newRow("add allowed") << "1" << "BtnTianJia" << true;
        QTest::newRow("add refused") << "0111" << "BtnTianJia" << false;
        QTest::newRow("modify allowed") << "01" << "BtnXiuGai" << true;
        QTest::newRow("modify refused") << "1011" << "BtnXiuGai" << false;
        QTest::newRow("detail allowed") << "0001" << "BtnXiangXi" << true;
        QTest::newRow("detail refused") << "111" << "BtnXiangXi" << false;
        // With no rights row at all, add is refused.
        QTest::newRow("no rights row") << QString() << "BtnTianJia" << false;
    }

    void rights()
    {
        QFETCH(QString, flags);
        QFETCH(QString, button);
        QFETCH(bool, allowed);
        setCustomerRights(*m_link, QStringLiteral("7777"), flags);
        // The trace file is removed so the count below covers only this call.
        QFile::remove(m_trace);
        ScriptedPrompter prompter;
        driveWindows([&](PluginWindow *w) {
            if (!isPicker(w))
                return;
            search(w, QStringLiteral("P001"));
            selectRow(w, 0);
            child<QPushButton>(w, button.toLatin1().constData())->click();
        });
        // Unlike call(), this runs as operator 7777, whose rights were just set, with an empty
        // token and without clearing FanHuiID.
        resetReturnFlag();
        callPlugin(Plugins::CustPick, callArgs(QStringLiteral("7777"), QString()));
        // One traced call is the picker itself; a second appears only when the button was allowed
        // to open the card.
        QCOMPARE(traced(m_trace).size(), allowed ? 2 : 1);
        QCOMPARE(prompter.texts().contains(QStringLiteral("您没有当前权限，请与超级管理员联系")), !allowed);
    }

    void cardArguments_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("gongNeng");
        QTest::addColumn<QString>("yinYong");
        QTest::newRow("add") << "BtnTianJia" << "1" << "客户资料添加";
        QTest::newRow("modify") << "BtnXiuGai" << "2" << "客户资料修改";
        QTest::newRow("detail") << "BtnXiangXi" << "0" << "客户资料详细";
    }

    void cardArguments()
    {
        QFETCH(QString, button);
        QFETCH(QString, gongNeng);
        QFETCH(QString, yinYong);
        QFile::remove(m_trace);
        ScriptedPrompter prompter;
        driveWindows([&](PluginWindow *w) {
            if (!isPicker(w))
                return; // the card: closed as it opens
            search(w, QStringLiteral("P001"));
            selectRow(w, 0);
            child<QPushButton>(w, button.toLatin1().constData())->click();
        });
        call();
        const auto calls = traced(m_trace);
        QCOMPARE(calls.size(), 2);
        // The second traced call is the card opened from the picker.
        const QJsonObject c = calls.at(1);
        QCOMPARE(c.value("export").toString(), QStringLiteral("ShowQVKHZZLS304"));
        QVERIFY(c.value("Text").isNull());
        // The card gets the same server port and host the test server is running on.
        QCOMPARE(c.value("Port").toString(), m_server->portText());
        QCOMPARE(c.value("IP").toString(), m_server->host());
        QCOMPARE(c.value("CaoZuoYuanID").toString(), QStringLiteral("0001"));
        QCOMPARE(c.value("MoKuaiID").toString(), QString::fromLatin1(settings::TokenCustCard));
        QCOMPARE(c.value("GongNeng").toString(), gongNeng);
        QCOMPARE(c.value("YinYong").toString(), yinYong);
        // ShuJuID carries the selected customer number, while LinShi carries that customer's id.
        QCOMPARE(c.value("ShuJuID").toString(), QStringLiteral("P001"));
        QCOMPARE(c.value("LinShi").toString(), m_id1);
    }
};

QTEST_MAIN(tst_CustPick)
#include "tst_custpick.moc"
