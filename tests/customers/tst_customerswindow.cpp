// The customers window, offscreen, over the demo database on the real data server, with the
// real plug-ins loaded by the real caller.

#include "CustomerFixture.h"

#include "client/records/TKHZL_KHZLGL.h"
#include "common/desktop/DialRequest.h"
#include "common/rules/MasterList.h"
#include "common/widgets/MasterListView.h"
#include "common/widgets/Prompter.h"
#include "common/widgets/QuanXian.h"
#include "common/rules/ReturnFlag.h"
#include "common/data/DateTimeText.h"
#include "common/data/Database.h"
#include "qvsettings.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QScreen>
#include <QTableView>
#include <QTemporaryDir>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QLineEdit>
#include <QTreeWidget>

#include <memory>

using namespace qv;
using namespace qv::test;

namespace {

// Records every requested number and call code in the order they arrive, and always says it can
// dial, so dialing tests need no real telephony.
class FakeDialer : public TelephoneDialer {
public:
    bool canDial() const override { return true; }
    void dialRequested(const QString &number, const QString &callCode) override
    {
        numbers << number;
        codes << callCode;
    }
    QStringList numbers;
    QStringList codes;
};

} // namespace

// Runs the real customers window against the demo database. m_server, m_link, m_trace, m_tmp and
// m_folder come from PluginTestCase, and m_other is a second connection for counting and changing
// rows behind the window's back.
class tst_CustomersWindow : public PluginTestCase {
    Q_OBJECT

    // m_link is the window's shared connection.
    std::unique_ptr<LinkClient> m_other; // another operator
    std::unique_ptr<TKHZL_KHZLGL> m_window;
    FakeDialer m_dialer;

    KHZL_KHZLGL &work() { return m_window->work(); }
    MasterListModel &master() { return *m_window->masterList()->model(); }

    // Linear search of text column 3, which holds the customer number. Returns -1 when the number
    // is not listed.
    int rowOf(const QString &number)
    {
        for (int r = 0; r < master().count(); ++r)
            if (master().text(r, 3) == number)
                return r;
        return -1;
    }

    // Reopens the full list first, so a filter left by an earlier test cannot hide the row.
    // Selecting the row must make it the window's current customer. A failed QVERIFY here only
    // leaves this helper, and the test is still recorded as failed.
    void select(const QString &number)
    {
        work().CL_DaKaiSQL();
        const int row = rowOf(number);
        QVERIFY(row >= 0);
        m_window->masterList()->selectRow(row);
        QCOMPARE(work().ShuJuIDSQL, number);
    }

    // Counting through m_other reads what the server has stored, not what the window's own data
    // set holds.
    qint64 count(const QString &sql, const QVariantList &params = {}) { return countRows(*m_other, sql, params); }

    // Each call hands the window a new login for the same server, so switching the operator is how
    // the rights tests change what is allowed.
    void setOperator(const QString &id)
    {
        LoginContext context;
        context.IP = m_server->host();
        context.Port = m_server->portText();
        context.CaoZuoYuanID = id;
        m_window->takeLogin(context);
    }


private slots:
    void initTestCase()
    {
        startServer(TestServer::Options{true, QString()});
        m_other = std::make_unique<LinkClient>(m_server->host(), m_server->portText());
        setTelephoneDialer(&m_dialer);
        // Any plugin window a test opens is rejected at once, so calling a card never blocks the
        // test. screenshots replaces this handler for a while.
        driveWindows([](PluginWindow *w) { w->done(QDialog::Rejected); });
        // The window shares m_link. Its size is fixed so the pane widths checked later are stable.
        m_window = std::make_unique<TKHZL_KHZLGL>(*m_link);
        setOperator(QStringLiteral("0001"));
        m_window->resize(1366, 700);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void cleanupTestCase()
    {
        // The dialer is detached before the window goes away, and the server is stopped last
        // because both connections need it until they are destroyed.
        setTelephoneDialer(nullptr);
        m_window.reset();
        m_other.reset();
        stopServer();
    }

    // Runs before every test: operator 0001 again, an empty plugin trace so traced() sees only
    // this test's calls, and no numbers left from an earlier dial.
    void init()
    {
        setOperator(QStringLiteral("0001"));
        QFile::remove(m_trace);
        m_dialer.numbers.clear();
        m_dialer.codes.clear();
    }

    void openingListsEveryCustomerAndBuildsTheTrees()
    {
        const qint64 all = count(QStringLiteral("SELECT COUNT(*) FROM KHZL_KeHuZiLiaoXiangXi_SJB"));
        QVERIFY(all > 40);
        // The list must show every stored customer and no current row until one is selected. The
        // two tree widgets are looked up by object name and must not be empty.
        QCOMPARE(qint64(master().count()), all);
        QVERIFY(m_window->findChild<QTreeWidget *>(QStringLiteral("TreeView_QuYu"))->topLevelItemCount() > 0);
        QVERIFY(m_window->findChild<QTreeWidget *>(QStringLiteral("TreeView_LeiBie"))->topLevelItemCount() > 0);
        QVERIFY(m_window->findChild<QAction *>(QStringLiteral("Tool_修改"))->isEnabled());
        QCOMPARE(work().ShuJuIDSQL, QString()); // nothing current until a row is selected
    }

    void filtersAndTheirSentences_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("day") << "day" << "2026-12-03" << QStringList{"KH20261203090000"}
                             << "系统提示：2026-12-03日共登记 1 位客户资料";
        // The range runs from the argument to a fixed end of 2026-12-10. A fuzzy "100%" must find
        // only the customer whose text holds it literally.
        QTest::newRow("range") << "range" << "2026-12-09" << QStringList{"KH20261209090000", "KH20261210090000"}
                               << "系统提示：从2026-12-09到2026-12-10日共登记 2 位客户资料。";
        QTest::newRow("fuzzy, %") << "fuzzy" << "100%" << QStringList{"KH20261209090000"}
                                  << "系统提示：系统共查询到 1 位客户资料。";
        QTest::newRow("fuzzy, NULL fields") << "fuzzy" << "港联" << QStringList{"KH20261210090000"}
                                            << "系统提示：系统共查询到 1 位客户资料。";
        QTest::newRow("exact") << "exact" << " 华东联合物流 " << QStringList{"KH20261202090000"}
                               << "系统提示：系统共查询到 1 位客户资料。";
        QTest::newRow("region") << "region" << "华北地区" << QStringList{"KH20261205090000"}
                                << "系统提示：当前区域共有 1 位客户资料。";
        QTest::newRow("category") << "category" << "合作伙伴" << QStringList{"KH20261203090000", "KH20261206090000"}
                                  << "系统提示：当前类别共有 2 位客户资料。";
    }

    void filtersAndTheirSentences()
    {
        QFETCH(QString, filter);
        QFETCH(QString, argument);
        QFETCH(QStringList, expected);
        QFETCH(QString, sentence);
        ScriptedPrompter prompter;
        // Each filter is applied through the work object, or for region and category by making a
        // tree node current. No prompt may appear for any of them.
        if (filter == QLatin1String("day"))
            work().showDay(DateTimeText::parseDate(argument));
        else if (filter == QLatin1String("range"))
            QVERIFY(work().showRange(DateTimeText::parseDate(argument), QDate(2026, 12, 10)));
        else if (filter == QLatin1String("fuzzy") || filter == QLatin1String("exact"))
            QVERIFY(work().search(argument, filter == QLatin1String("exact")));
        else {
            auto *tree = m_window->findChild<QTreeWidget *>(filter == QLatin1String("region") ? QStringLiteral("TreeView_QuYu")
                                                                                              : QStringLiteral("TreeView_LeiBie"));
            // Clearing the current item first makes the next setCurrentItem a real change, so the
            // tree's change signal fires even if that node was already current.
            tree->setCurrentItem(nullptr);
            tree->setCurrentItem(tree->findItems(argument, Qt::MatchExactly | Qt::MatchRecursive).first());
        }
        QStringList shown;
        for (int r = 0; r < master().count(); ++r)
            shown << master().text(r, 3);
        QCOMPARE(shown, expected);
        QCOMPARE(m_window->masterList()->countLine()->text(), sentence);
        QVERIFY(prompter.texts().isEmpty());
    }

    // Each refused call returns false after its own prompt, and the list keeps the rows it showed
    // before.
    void refusedSearches()
    {
        ScriptedPrompter prompter;
        work().CL_DaKaiSQL();
        const int all = master().count();
        QVERIFY(!work().search(QString(), false));
        QVERIFY(!work().search(QStringLiteral("   "), true));
        QVERIFY(!work().showRange(QDate(2026, 2, 2), QDate(2026, 2, 1)));
        QCOMPARE(prompter.texts(), (QStringList{"请输入要查询的信息", "请输入要查询的信息", "您输入的开始日期大于结束日期"}));
        QCOMPARE(master().count(), all); // the list stays as it was
    }

    // Before the search the customer has two contacts and two extra rows, and the extra pane is
    // 288 wide. A search with no hits must clear the current ids, empty the contact list with a
    // zero count line and fold the pane to 1. deleteCurrent then has no target and must not ask
    // anything.
    void aFilterDropsTheCurrentCustomer()
    {
        select(QStringLiteral("KH20261201090000"));
        QCOMPARE(m_window->contactList()->model()->count(), 2);
        QCOMPARE(m_window->extraList()->model()->count(), 2);
        QCOMPARE(m_window->extraList()->width(), 288);
        ScriptedPrompter prompter;
        QVERIFY(work().search(QStringLiteral("没有这样的客户"), false));
        QCOMPARE(work().ShuJuIDSQL, QString());
        QCOMPARE(work().LinShiSQL, QString());
        QCOMPARE(m_window->contactList()->model()->count(), 0);
        QCOMPARE(m_window->contactList()->countLine()->text(), QStringLiteral("系统提示：共查询到 0 条客户联系人。"));
        QCOMPARE(m_window->extraList()->width(), 1);
        work().deleteCurrent(); // nothing current: nothing asked, nothing deleted
        QVERIFY(prompter.texts().isEmpty());
    }

    // The counts for other customers are taken before the delete, so the check proves that only
    // this customer's contacts and self-defined rows went, along with the customer itself.
    void deleteTakesContactsAndSelfDefinedRows()
    {
        const QString number = QStringLiteral("KH20261201090000");
        const qint64 customers = count(QStringLiteral("SELECT COUNT(*) FROM KHZL_KeHuZiLiaoXiangXi_SJB"));
        const qint64 otherContacts = count(QStringLiteral("SELECT COUNT(*) FROM KHZL_KehuLianXiRenXiangXi_SJB WHERE C_BianHaoID <> ?"), {number});
        const qint64 otherExtra = count(QStringLiteral("SELECT COUNT(*) FROM KHZL_KeHuZiDingXinXi_SJB WHERE C_BianHaoID <> ?"), {number});
        const auto logsBefore = logRows(*m_server).size();
        select(number);
        ScriptedPrompter prompter;
        work().deleteCurrent();
        QCOMPARE(prompter.texts(), (QStringList{"是否删除当前客户", "客户资料删除成功"}));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM KHZL_KeHuZiLiaoXiangXi_SJB")), customers - 1);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM KHZL_KehuLianXiRenXiangXi_SJB WHERE C_BianHaoID = ?"), {number}), 0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM KHZL_KeHuZiDingXinXi_SJB WHERE C_BianHaoID = ?"), {number}), 0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM KHZL_KehuLianXiRenXiangXi_SJB")), otherContacts);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM KHZL_KeHuZiDingXinXi_SJB")), otherExtra);
        const auto logs = logRows(*m_server);
        QCOMPARE(logs.size(), logsBefore + 1);
        // The new log row starts with operator, module, action and result, and its seventh column
        // names the deleted number.
        QCOMPARE(logs.last().mid(0, 4), (QStringList{"0001", "客户资料管理", "删除客户资料", "删除成功"}));
        QCOMPARE(logs.last().at(6), QStringLiteral("编号:") + number);
        QCOMPARE(qint64(master().count()), customers - 1);
    }

    void aFailingDeleteChangesNothing()
    {
        const QString number = QStringLiteral("KH20261207090000");
        // The server runs no schema change for a peer: the trigger goes through the file itself.
        Database direct = Database::open(m_server->databasePath(), QString::fromUtf8(settings::AdataPassword));
        direct.exec(QStringLiteral(
            "CREATE TRIGGER test_refuse BEFORE DELETE ON KHZL_KeHuZiDingXinXi_SJB BEGIN SELECT RAISE(ABORT, 'refused'); END"));
        const qint64 customers = count(QStringLiteral("SELECT COUNT(*) FROM KHZL_KeHuZiLiaoXiangXi_SJB"));
        const qint64 contacts = count(QStringLiteral("SELECT COUNT(*) FROM KHZL_KehuLianXiRenXiangXi_SJB"));
        const qint64 extra = count(QStringLiteral("SELECT COUNT(*) FROM KHZL_KeHuZiDingXinXi_SJB"));
        const auto logsBefore = logRows(*m_server).size();
        select(number);
        ScriptedPrompter prompter;
        bool raised = false;
        try {
            work().deleteCurrent();
        } catch (const LinkError &) {
            raised = true; // the window shows it in the standard error box
        }
        // The trigger is dropped before any check, because a failing QVERIFY returns at once and
        // would otherwise leave it in place for the later tests.
        direct.exec(QStringLiteral("DROP TRIGGER test_refuse"));
        QVERIFY(raised);
        // After the failure all three tables keep their counts and no log row is written.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM KHZL_KeHuZiLiaoXiangXi_SJB")), customers);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM KHZL_KehuLianXiRenXiangXi_SJB")), contacts);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM KHZL_KeHuZiDingXinXi_SJB")), extra);
        QCOMPARE(logRows(*m_server).size(), logsBefore);
    }

    void deletingWhatAnotherSessionDeleted()
    {
        const QString number = QStringLiteral("KH20261208090000");
        select(number);
        // Another session deletes the customer while the window still shows it as current.
        ClientDataSet(*m_other).execute(QStringLiteral("DELETE FROM KHZL_KeHuZiLiaoXiangXi_SJB WHERE C_BianHaoID = ?"),
                                        QVariantList{number});
        const auto logsBefore = logRows(*m_server).size();
        ScriptedPrompter prompter;
        work().deleteCurrent();
        // The confirmation is still asked. The server then reports no such row, so no log is
        // written and the reloaded list no longer holds the number.
        QCOMPARE(prompter.texts(), (QStringList{"是否删除当前客户", "当前数据不存在或已处理"}));
        QCOMPARE(logRows(*m_server).size(), logsBefore);
        QCOMPARE(rowOf(number), -1); // reloaded
    }

    void rights_data()
    {
        QTest::addColumn<QString>("flags");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("allowed");
        // Each right is one character of a nine-character flag string, where position code-1 holds
        // the flag. For code 3, "001000000" allows the action and "110111111" refuses it.
        for (int code = 1; code <= 9; ++code) {
            QString only(9, QLatin1Char('0'));
            only[code - 1] = QLatin1Char('1');
            QString allBut(9, QLatin1Char('1'));
            allBut[code - 1] = QLatin1Char('0');
            QTest::addRow("code %d set", code) << only << code << true;
            QTest::addRow("code %d unset", code) << allBut << code << false;
        }
        // A string too short to reach the position, and an operator with no rights row, are both
        // refused.
        QTest::addRow("short string") << QStringLiteral("11") << 3 << false;
        QTest::addRow("no rights row") << QString() << 1 << false;
    }

    void rights()
    {
        QFETCH(QString, flags);
        QFETCH(int, code);
        QFETCH(bool, allowed);
        // The target customer, contact and extra row are selected while operator 0001 is logged
        // in, and only then does the login switch to 7777. This way each action has something to
        // act on and only its right decides the outcome.
        setCustomerRights(*m_other, QStringLiteral("7777"), flags);
        select(QStringLiteral("KH20261205090000"));
        m_window->contactList()->selectRow(0);
        m_window->extraList()->model()->fill(QVector<MasterListRow>{{QStringLiteral("1"), {"a", "b", "c", "d"}}});
        work().selectExtra(0);
        setOperator(QStringLiteral("7777"));
        const qint64 customers = count(QStringLiteral("SELECT COUNT(*) FROM KHZL_KeHuZiLiaoXiangXi_SJB"));
        ScriptedPrompter prompter;
        // Declining every question means an allowed delete or dial stops at its question, so the
        // customer count stays the same in every row.
        prompter.answer(QMessageBox::No); // a question that comes is declined
        switch (code) {
        case 1: work().callCard(QStringLiteral("1")); break;
        case 2: work().callCard(QStringLiteral("2")); break;
        case 3: work().deleteCurrent(); break;
        case 4: work().callCard(QStringLiteral("0")); break;
        case 5: work().dial(KHZL_KHZLGL::Dial::Telephone); break;
        case 6: work().exportTicked(); break;
        case 7: work().printTicked(); break;
        case 8: work().callContactCard(QStringLiteral("2")); break;
        case 9: work().showExtra(); break;
        }
        const bool refused = prompter.texts().contains(QuanXian::RefusalText);
        QCOMPARE(refused, !allowed);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM KHZL_KeHuZiLiaoXiangXi_SJB")), customers);
        // A refusal must be the only prompt, with no plugin call, file dialog or dial.
        if (!allowed) {
            QCOMPARE(prompter.texts(), QStringList{QuanXian::RefusalText});
            QVERIFY(traced(m_trace).isEmpty());
            QVERIFY(prompter.fileRequests().isEmpty());
            QVERIFY(m_dialer.numbers.isEmpty());
        } else if (code == 1 || code == 2 || code == 4 || code == 8 || code == 9) {
            QCOMPARE(traced(m_trace).size(), 1);
        } else if (code == 6) {
            QCOMPARE(prompter.fileRequests().size(), 1);
        } else {
            QCOMPARE(prompter.texts().size(), 1); // its question
        }
    }

    void pluginArguments_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("exportName");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("gongNeng");
        QTest::addColumn<QString>("yinYong");
        // Each row also names whose id the plugin gets in LinShi. Contact add is opened with the
        // customer-card token and the customer's id.
        QTest::addColumn<QString>("linShi"); // "customer", "contact", "extra"
        const QString card = QString::fromLatin1(settings::TokenCustCard);
        const QString contacts = QString::fromLatin1(settings::TokenContacts);
        QTest::newRow("add") << "add" << "ShowQVKHZZLS304" << card << "1" << "客户资料添加" << "customer";
        QTest::newRow("modify") << "modify" << "ShowQVKHZZLS304" << card << "2" << "客户资料修改" << "customer";
        QTest::newRow("detail") << "detail" << "ShowQVKHZZLS304" << card << "0" << "客户资料详细" << "customer";
        QTest::newRow("contact add") << "contact add" << "ShowQVKHXGLTRXDU07" << card << "1" << "联系人添加" << "customer";
        QTest::newRow("contact modify") << "contact modify" << "ShowQVKHXGLTRXDU07" << contacts << "2" << "联系人修改" << "contact";
        QTest::newRow("contact detail") << "contact detail" << "ShowQVKHXGLTRXDU07" << contacts << "0" << "联系人详细" << "contact";
        QTest::newRow("custextra") << "custextra" << "ShowQVKHZSXX0D05" << QString::fromLatin1(settings::TokenCustExtra) << "0"
                                   << "客户自定信息管理" << "extra";
    }

    void pluginArguments()
    {
        QFETCH(QString, action);
        QFETCH(QString, exportName);
        QFETCH(QString, token);
        QFETCH(QString, gongNeng);
        QFETCH(QString, yinYong);
        QFETCH(QString, linShi);
        const QString number = QStringLiteral("KH20261205090000");
        select(number);
        m_window->contactList()->selectRow(0);
        m_window->extraList()->selectRow(0);
        // The ids are read before the plugin call. The extra id may still be empty when the
        // customer had no self-defined row selected.
        const QString customerId = work().LinShiSQL;
        const QString contactId = work().LinShiSQL_b;
        const QString extraId = work().LinShiSQL_a;
        QVERIFY(!contactId.isEmpty());
        // A temporary self-defined row named '临时' makes sure the customer has an extra row. If
        // none was selected, the extra list is read again and its first row is selected.
        ClientDataSet(*m_other).execute(QStringLiteral("INSERT INTO KHZL_KeHuZiDingXinXi_SJB (C_BianHaoID, C_MingCheng) VALUES (?, '临时')"),
                                        QVariantList{number});
        if (extraId.isEmpty()) {
            work().CL_XianShiSQL_a();
            m_window->extraList()->selectRow(0);
        }
        ScriptedPrompter prompter;
        if (action == QLatin1String("add"))
            work().callCard(QStringLiteral("1"));
        else if (action == QLatin1String("modify"))
            work().callCard(QStringLiteral("2"));
        else if (action == QLatin1String("detail"))
            work().callCard(QStringLiteral("0"));
        else if (action == QLatin1String("contact add"))
            work().callContactCard(QStringLiteral("1"));
        else if (action == QLatin1String("contact modify"))
            work().callContactCard(QStringLiteral("2"));
        else if (action == QLatin1String("contact detail"))
            work().callContactCard(QStringLiteral("0"));
        else
            work().showExtra();
        const auto calls = traced(m_trace);
        QCOMPARE(calls.size(), 1);
        const QJsonObject c = calls.first();
        QCOMPARE(c.value("export").toString(), exportName);
        // Each call must carry the server address, operator 0001, the module token, the GongNeng
        // and YinYong texts and the customer number, with Text left null.
        QVERIFY(c.value("Text").isNull());
        QCOMPARE(c.value("Port").toString(), m_server->portText());
        QCOMPARE(c.value("IP").toString(), m_server->host());
        QCOMPARE(c.value("CaoZuoYuanID").toString(), QStringLiteral("0001"));
        QCOMPARE(c.value("MoKuaiID").toString(), token);
        QCOMPARE(c.value("GongNeng").toString(), gongNeng);
        QCOMPARE(c.value("YinYong").toString(), yinYong);
        QCOMPARE(c.value("ShuJuID").toString(), number);
        const QString expectedLinShi = linShi == QLatin1String("customer") ? customerId
                                       : linShi == QLatin1String("contact") ? contactId
                                                                            : work().LinShiSQL_a;
        QCOMPARE(c.value("LinShi").toString(), expectedLinShi);
        // Removes every row named '临时', so later tests see the demo data unchanged.
        ClientDataSet(*m_other).execute(QStringLiteral("DELETE FROM KHZL_KeHuZiDingXinXi_SJB WHERE C_MingCheng = '临时'"));
    }

    void dialingACustomer_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("number");
        QTest::newRow("telephone") << int(KHZL_KHZLGL::Dial::Telephone) << "01088880041";
        QTest::newRow("fax") << int(KHZL_KHZLGL::Dial::Fax) << "01088880042";
        QTest::newRow("mobile") << int(KHZL_KHZLGL::Dial::Mobile) << "13800000041";
    }

    void dialingACustomer()
    {
        QFETCH(int, kind);
        QFETCH(QString, number);
        select(QStringLiteral("KH20261205090000"));
        // With the clock fixed at 2026-12-14 09:08:07, the call code becomes
        // DL20261214090807_01088880041. That is the date and time followed by the customer's
        // telephone number, and every kind of dial expects it. The clock is reset before any check
        // can return early.
        Clock::setFixed(QDateTime(QDate(2026, 12, 14), QTime(9, 8, 7)));
        ScriptedPrompter prompter;
        work().dial(KHZL_KHZLGL::Dial(kind));
        Clock::reset();
        QCOMPARE(prompter.texts(), QStringList{OffHookQuestion});
        QCOMPARE(m_dialer.numbers, QStringList{number});
        QCOMPARE(m_dialer.codes, QStringList{"DL20261214090807_01088880041"});
    }

    void dialingAContactHandsTheNumberToDialInfo()
    {
        select(QStringLiteral("KH20261205090000"));
        m_window->contactList()->selectRow(0);
        ScriptedPrompter prompter;
        // Dialing a contact asks the off-hook question, writes the number into the INI file under
        // the plugin folder and opens the dial plugin once.
        work().dialContact(KHZL_KHZLGL::Dial::Mobile);
        QCOMPARE(prompter.texts(), QStringList{OffHookQuestion});
        QCOMPARE(m_folder->iniValue(QStringLiteral("DH/QVWORKSID.ini"), QStringLiteral("QiWeiJK"), QStringLiteral("HaoMa")),
                 QStringLiteral("13900000041"));
        const auto calls = traced(m_trace);
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls.first().value("export").toString(), QStringLiteral("ShowQVdNBHXXDUei01"));
        QCOMPARE(calls.first().value("Port").toString(), m_server->portText());
    }

    void bulkContactDeleteNeedsTicks()
    {
        select(QStringLiteral("KH20261205090000"));
        const qint64 contacts = count(QStringLiteral("SELECT COUNT(*) FROM KHZL_KehuLianXiRenXiangXi_SJB"));
        ScriptedPrompter prompter;
        // Without a tick the window only asks for one. After one contact is ticked, the second
        // call deletes exactly one row.
        work().deleteTickedContacts();
        QCOMPARE(prompter.texts(), QStringList{"请勾选要删除的联系人"});
        m_window->contactList()->model()->setTicked(0, true);
        work().deleteTickedContacts();
        QCOMPARE(prompter.texts().last(), QStringLiteral("联系人删除完成，共删除 1 条"));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM KHZL_KehuLianXiRenXiangXi_SJB")), contacts - 1);
    }

    void exportWritesTheTickedCustomers()
    {
        work().CL_DaKaiSQL();
        // Rows 0 and 2 are ticked and the save path is answered ahead of time. The ticks are
        // cleared at the end so later tests start with nothing ticked.
        master().setTicked(0, true);
        master().setTicked(2, true);
        const QString path = m_tmp.filePath(QStringLiteral("customers.xlsx"));
        ScriptedPrompter prompter;
        prompter.answerFile(path);
        work().exportTicked();
        QCOMPARE(prompter.texts(), QStringList{"数据导出完成"});
        QVERIFY(QFileInfo(path).size() > 0);
        master().setAllTicked(false);
    }

    // A folded pane leaves no blank room: the customer list takes it, and gives it back.
    void foldStripsHandTheirRoomToTheList()
    {
        // A few passes of the event loop let the layout apply the new pane widths before they are
        // measured.
        const auto settle = [] {
            for (int i = 0; i < 3; ++i)
                QCoreApplication::processEvents();
        };
        auto *extraStrip = m_window->findChild<QToolButton *>(QStringLiteral("Strip_ZiDing"));
        auto *leftStrip = m_window->findChild<QToolButton *>(QStringLiteral("Strip_ZuoCe"));
        QVERIFY(extraStrip && leftStrip);
        QWidget *list = m_window->masterList();
        QWidget *extra = m_window->extraList();
        // The extra pane is folded first if needed, so the checks always start from the folded
        // state. It is restored at the end.
        const bool extraWasOpen = extra->width() > 1;
        if (extraWasOpen) {
            extraStrip->click();
            settle();
        }
        QCOMPARE(extra->width(), 1);
        QCOMPARE(extraStrip->arrowType(), Qt::LeftArrow);
        // A folded extra pane keeps 1 pixel, so the list fills the row minus the strip button and
        // that pixel. When the pane is unfolded, the 288 pixels come back out of the list.
        const int row = list->parentWidget()->width();
        QCOMPARE(list->width(), row - extraStrip->width() - 1);

        extraStrip->click();
        settle();
        QCOMPARE(extra->width(), 288);
        QCOMPARE(extraStrip->arrowType(), Qt::RightArrow);
        QCOMPARE(list->width(), row - extraStrip->width() - 288);

        const int before = list->width();
        leftStrip->click();
        settle();
        QCOMPARE(leftStrip->arrowType(), Qt::RightArrow);
        // Folding the left pane must give the list exactly 287 more pixels, and unfolding must
        // return it to its former width.
        QCOMPARE(list->width(), before + 287);
        leftStrip->click();
        settle();
        QCOMPARE(leftStrip->arrowType(), Qt::LeftArrow);
        QCOMPARE(list->width(), before);

        if (!extraWasOpen) {
            extraStrip->click();
            settle();
        }
    }

    // A delete reads the list again under the filter in force, and the count line counts what
    // the list then shows. Typed and clicked as a user does; the filters leave the rows that
    // other tests use alone.
    void deleteKeepsTheFilterAndItsCount_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("sentence");
        // %1 is filled with the number of rows the list shows, before and after the delete.
        QTest::newRow("fuzzy search") << "search" << "鼎盛科技" << "系统提示：系统共查询到 %1 位客户资料。";
        QTest::newRow("category") << "TreeView_LeiBie" << "普通客户" << "系统提示：当前类别共有 %1 位客户资料。";
        QTest::newRow("region") << "TreeView_QuYu" << "天津市" << "系统提示：当前区域共有 %1 位客户资料。";
    }

    void deleteKeepsTheFilterAndItsCount()
    {
        QFETCH(QString, filter);
        QFETCH(QString, argument);
        QFETCH(QString, sentence);
        ScriptedPrompter prompter;
        work().CL_DaKaiSQL();
        auto *tabs = m_window->findChild<QTabWidget *>(QStringLiteral("PageControl_ZuoCe"));
        // The filter is applied the way a user does it: text typed into the search box and
        // confirmed with Return, or a click on the node in the tree's tab.
        if (filter == QLatin1String("search")) {
            tabs->setCurrentIndex(0);
            auto *box = m_window->findChild<QLineEdit *>(QStringLiteral("Edit_ChaXun"));
            box->clear();
            typeChinese(box, argument);
            QTest::keyClick(box, Qt::Key_Return);
        } else {
            auto *tree = m_window->findChild<QTreeWidget *>(filter);
            tabs->setCurrentWidget(tree);
            tree->setCurrentItem(nullptr);
            const auto node = tree->findItems(argument, Qt::MatchExactly | Qt::MatchRecursive);
            QVERIFY(!node.isEmpty());
            tree->scrollToItem(node.first());
            QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(node.first()).center());
        }
        const int before = master().count();
        // At least two rows are needed so that one stays after the delete. The rows after the
        // first are what the list must show afterwards.
        QVERIFY2(before >= 2, qPrintable(QString::number(before)));
        QCOMPARE(m_window->masterList()->countLine()->text(), QString(sentence).arg(before));
        QStringList kept;
        for (int r = 1; r < before; ++r)
            kept << master().text(r, 3);

        QTableView *table = m_window->masterList()->table();
        // Clicking a cell of the first row makes it current. The delete is then pressed on the
        // toolbar button that shows the delete action.
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                          table->visualRect(master().index(0, MasterListModel::FirstFieldColumn + 1)).center());
        QCOMPARE(work().ShuJuIDSQL, master().text(0, 3));
        auto *toolbar = m_window->findChild<QToolBar *>(QStringLiteral("ToolBar1"));
        QWidget *deleteButton = toolbar->widgetForAction(m_window->findChild<QAction *>(QStringLiteral("Tool_删除")));
        QTest::mouseClick(deleteButton, Qt::LeftButton, {}, deleteButton->rect().center());

        QCOMPARE(prompter.texts(), (QStringList{"是否删除当前客户", "客户资料删除成功"}));
        QStringList shown;
        for (int r = 0; r < master().count(); ++r)
            shown << master().text(r, 3);
        // The list is read again under the same filter. For example, with 3 rows before, the two
        // kept rows remain and the sentence shows 2.
        QCOMPARE(shown, kept);
        QCOMPARE(m_window->masterList()->countLine()->text(), QString(sentence).arg(before - 1));
    }

    void screenshots()
    {
        // Runs only when the environment variable names a folder for the images.
        const QString dir = qEnvironmentVariable("QV_SCREENSHOT_DIR");
        if (dir.isEmpty())
            QSKIP("QV_SCREENSHOT_DIR not set");
        // As the main window shows it: a maximized MDI child under the menus and toolbar.
        {
            QMdiArea area;
            // A second window inside an MDI area shows the layout as a maximized child. The area
            // is its parent, so it is destroyed with the area at the end of the block.
            auto *window = new TKHZL_KHZLGL(*m_link);
            LoginContext context;
            context.IP = m_server->host();
            context.Port = m_server->portText();
            context.CaoZuoYuanID = QStringLiteral("0001");
            window->takeLogin(context);
            area.addSubWindow(window);
            area.resize(1366, 640);
            area.show();
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(&area));
            window->masterList()->selectRow(0);
            // The short waits give the window time to paint before it is grabbed.
            QTest::qWait(200);
            QVERIFY(area.grab().save(QDir(dir).filePath(QStringLiteral("customers-mdi.png"))));
        }
        work().CL_DaKaiSQL();
        m_window->resize(1366, 740);
        select(QStringLiteral("KH20260202100713"));
        QTest::qWait(200);
        QVERIFY(m_window->grab().save(QDir(dir).filePath(QStringLiteral("customers-window.png"))));
        // While this handler is set, the opened detail card is saved as an image and then
        // rejected. The rejecting handler is put back afterwards.
        driveWindows([dir](PluginWindow *w) {
            QTest::qWait(200);
            w->grab().save(QDir(dir).filePath(QStringLiteral("customer-card.png")));
            w->done(QDialog::Rejected);
        });
        ScriptedPrompter prompter;
        work().callCard(QStringLiteral("0"));
        driveWindows([](PluginWindow *w) { w->done(QDialog::Rejected); });
    }
};

QTEST_MAIN(tst_CustomersWindow)
#include "tst_customerswindow.moc"
