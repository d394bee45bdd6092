// Every list window after a change shows what a fresh fill of the same filter shows: the same
// rows in the same order, 序号 running 1, 2, 3 ..., the same count line, the select-all box as a
// fill leaves it, the record commands as a fill sets them. A fill that the data server stops
// (its answer limit) or that the local database refuses leaves no row of the answer before and
// a count line that claims no answer. The windows' widgets offscreen over the real data server
// and a qvsetup database, the plug-ins through the real caller, every box scripted.

#include "tests/customers/CustomerFixture.h"

#include "client/comms/CallRecordsController.h"
#include "client/comms/SmsLogController.h"
#include "client/comms/SmsQueryPage.h"
#include "client/comms/TDHPT_DHJL.h"
#include "client/comms/TDXPT_DXFSGL.h"
#include "client/comms/TDXPT_KHQFPT.h"
#include "client/comms/TTXPT_LDDP.h"
#include "client/comms/TXPT_LDDP.h"
#include "client/records/KHZL_KHZLGL.h"
#include "client/records/SWGL_GSSWGL.h"
#include "client/records/TKHZL_KHZLGL.h"
#include "client/records/TSWGL_GSSWGL.h"
#include "common/data/Database.h"
#include "common/rules/CallRecords.h"
#include "common/rules/MasterList.h"
#include "common/widgets/MasterListView.h"
#include "common/widgets/Prompter.h"
#include "common/widgets/StandardError.h"
#include "qvsettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTreeWidget>

#include <memory>
#include <utility>

using namespace qv;
using namespace qv::test;

namespace {

const QString Operator = QString::fromUtf8(settings::SuperAdminId);
// Each bulky row carries this much text: a few dozen of them pass the small server's answer
// limit many times over, while the narrow filters' answers stay far below it.
const QString Bulk(2000, QChar(0x5BBD));
constexpr int BulkyRows = 40;
constexpr qint64 AnswerLimit = 64 * 1024;
// The caller whose affairs and calls the incoming-call screen lists, and one whose affairs are
// too many for the small server.
const QString NarrowCaller = QStringLiteral("02150009999");
const QString BulkyCaller = QStringLiteral("02150008888");
// A customer whose photo alone passes the small server's limit, and two affairs of his.
const QString PhotoCaller = QStringLiteral("02150007777");

void exec(LinkClient &link, const QString &sql, const QVariantList &params = {})
{
    ClientDataSet(link).execute(sql, params);
}

// The rows the filters list, as each case starts from them (a customer's delete takes its
// contacts with it).
void seedNarrow(LinkClient &link)
{
    exec(link, QStringLiteral("DELETE FROM KHZL_KeHuZiLiaoXiangXi_SJB WHERE C_BianHaoID = 'LB-NEW'"));
    for (int i = 1; i <= 4; ++i)
        addCustomer(link, QStringLiteral("LB-%1").arg(i), QStringLiteral("列表测试客户%1").arg(i));
    addCustomer(link, QStringLiteral("LB-C"), QStringLiteral("联系测试甲"));
    addCustomer(link, QStringLiteral("LB-P"), QStringLiteral("来电测试客户"), QStringLiteral("2"), QStringLiteral("3"),
                NarrowCaller);
    for (int i = 1; i <= 7; ++i)
        exec(link, QStringLiteral("INSERT INTO KHZL_KehuLianXiRenXiangXi_SJB (C_BianHaoID, C_XingMing, C_BeiZhu) "
                                  "VALUES ('LB-C', ?, '')"),
             {QStringLiteral("联系人%1").arg(i)});
    addCustomer(link, QStringLiteral("LB-X"), QStringLiteral("自定测试客户"));
    for (int i = 1; i <= 5; ++i)
        exec(link, QStringLiteral("INSERT INTO KHZL_KeHuZiDingXinXi_SJB (C_BianHaoID, C_LeiBie, C_MingCheng, C_FangShi, "
                                  "C_ShuoMing) VALUES ('LB-X', '通信类别', ?, '', '')"),
             {QStringLiteral("自定%1").arg(i)});
    exec(link, QStringLiteral("DELETE FROM SWGL_GongSiShiWuXiangXi_SJB WHERE C_SWBH LIKE 'LBSW%'"));
    exec(link, QStringLiteral("DELETE FROM DXPT_DuanXinFaSongQingKugng_SJB WHERE C_DXNR LIKE '列表测试短信%'"));
    for (int i = 1; i <= 5; ++i) {
        exec(link, QStringLiteral("INSERT INTO SWGL_GongSiShiWuXiangXi_SJB (C_SWBH, C_SWMC, C_SWFS, C_SY, C_CLQK, "
                                  "D_CJRQ) VALUES (?, ?, ?, '', '等待处理', '2026-05-01')"),
             {QStringLiteral("LBSW%1").arg(i), QStringLiteral("列表测试事务%1").arg(i), NarrowCaller});
        exec(link, QStringLiteral("INSERT INTO DXPT_DuanXinFaSongQingKugng_SJB (C_DXLB, C_DXNR, I_FSHM, C_FSQK, "
                                  "T_FSSJ, C_CZYG, D_CJRQ) VALUES ('通知', ?, '139', '成功', '', '', '2026-05-01')"),
             {QStringLiteral("列表测试短信%1").arg(i)});
    }
}

// Rows that only the small server refuses to send, together far beyond its limit.
void seedBulky(LinkClient &link)
{
    addCustomer(link, QStringLiteral("KW-C"), QStringLiteral("联系测试乙"));
    addCustomer(link, QStringLiteral("KW-X"), QStringLiteral("宽泛自定客户"));
    for (const char *name : {"甲项一", "甲项二"})
        exec(link, QStringLiteral("INSERT INTO KHZL_KeHuZiDingXinXi_SJB (C_BianHaoID, C_LeiBie, C_MingCheng, C_FangShi, "
                                  "C_ShuoMing) VALUES ('KW-X', '通信类别', ?, '', '')"),
             {QString::fromUtf8(name)});
    for (int i = 1; i <= BulkyRows; ++i) {
        exec(link, QStringLiteral("INSERT INTO KHZL_KeHuZiDingXinXi_SJB (C_BianHaoID, C_LeiBie, C_MingCheng, C_FangShi, "
                                  "C_ShuoMing) VALUES ('KW-X', '账户类别', ?, '', ?)"),
             {QStringLiteral("宽泛%1").arg(i), Bulk});
        addCustomer(link, QStringLiteral("KW-%1").arg(i), QStringLiteral("宽泛客户%1").arg(i));
        exec(link, QStringLiteral("UPDATE KHZL_KeHuZiLiaoXiangXi_SJB SET C_BeiZhu = ? WHERE C_BianHaoID = ?"),
             {Bulk, QStringLiteral("KW-%1").arg(i)});
        exec(link, QStringLiteral("INSERT INTO KHZL_KehuLianXiRenXiangXi_SJB (C_BianHaoID, C_XingMing, C_BeiZhu) "
                                  "VALUES ('KW-C', ?, ?)"),
             {QStringLiteral("宽泛联系人%1").arg(i), Bulk});
        exec(link, QStringLiteral("INSERT INTO SWGL_GongSiShiWuXiangXi_SJB (C_SWBH, C_SWMC, C_SWFS, C_SY, C_CLQK, "
                                  "D_CJRQ) VALUES (?, ?, ?, ?, '等待处理', '2026-05-01')"),
             {QStringLiteral("KWSW%1").arg(i), QStringLiteral("宽泛事务%1").arg(i), BulkyCaller, Bulk});
        exec(link, QStringLiteral("INSERT INTO DXPT_DuanXinFaSongQingKugng_SJB (C_DXLB, C_DXNR, I_FSHM, C_FSQK, "
                                  "T_FSSJ, C_CZYG, D_CJRQ) VALUES ('通知', ?, '139', '成功', '', '', '2026-05-01')"),
             {QStringLiteral("宽泛短信") + Bulk});
    }
    addCustomer(link, QStringLiteral("KW-P"), QStringLiteral("大相片客户"), QStringLiteral("2"), QStringLiteral("3"),
                PhotoCaller);
    exec(link, QStringLiteral("UPDATE KHZL_KeHuZiLiaoXiangXi_SJB SET V_XiangPian = ? WHERE C_BianHaoID = 'KW-P'"),
         {QByteArray(2 * AnswerLimit, 'j')});
    for (const char *number : {"KWSWP1", "KWSWP2"})
        exec(link, QStringLiteral("INSERT INTO SWGL_GongSiShiWuXiangXi_SJB (C_SWBH, C_SWMC, C_SWFS, C_SY, C_CLQK, "
                                  "D_CJRQ) VALUES (?, '大相片客户来电', ?, '', '等待处理', '2026-05-01')"),
             {QString::fromLatin1(number), PhotoCaller});
}

LoginContext loginTo(const TestServer &server)
{
    LoginContext context;
    context.IP = server.host();
    context.Port = server.portText();
    context.CaoZuoYuanID = Operator;
    return context;
}

// What a list shows: its records in order, its numbers, its count line, its select-all box and
// whether its record commands are on.
struct Shown {
    QStringList ids;
    QStringList numbers;
    QString countLine;
    bool selectAll = false;
    bool commands = false;
};

// One list window as the table drives it, over the server given.
class ListUnderTest {
public:
    virtual ~ListUnderTest() = default;
    virtual MasterListView *view() const = 0;
    // Where the window shows the list's count sentence.
    virtual QString countLine() const { return view()->countLine()->text(); }
    // The filter whose rows the changes work on.
    virtual void open() = 0;
    // The filter in force after the window's card saved (the customers and bulk-SMS windows
    // list everyone again).
    virtual void openAfterCard() { open(); }
    virtual void deleteTicked() { QFAIL("this window deletes nothing"); }
    // Adds a record the window's own way (its card); false where the window adds none.
    virtual bool add() { return false; }
    // Changes the first listed record through the customer card, which saves it; false where
    // the window has no such card.
    virtual bool saveCard() { return false; }
    // A fill whose answer is refused (the small server's limit, or the local table gone).
    virtual void failingFill() = 0;
    // A region chosen in the window's tree while the server cannot be reached, so that the
    // lookup of the node's own row fails before any list is asked for.
    virtual void regionLookupFails() { QFAIL("this window has no region tree"); }

    MasterListModel &model() const { return *view()->model(); }
    Shown shown() const { return shownBy(view(), countLine()); }

    static Shown shownBy(const MasterListView *view, const QString &countLine)
    {
        Shown s;
        for (int r = 0; r < view->model()->count(); ++r) {
            s.ids << view->model()->recordId(r);
            s.numbers << view->model()->text(r, MasterListModel::NumberColumn);
        }
        s.countLine = countLine;
        s.selectAll = view->selectAllBox()->isChecked();
        s.commands = view->model()->recordCommandsEnabled();
        return s;
    }

protected:
    // Points the window's link at a port where no server listens, from its next request on.
    static void cutOff(LinkClient &link)
    {
        link.close();
        link.setServer(QStringLiteral("127.0.0.1"), QStringLiteral("1"));
    }
};

class CustomersList : public ListUnderTest {
public:
    explicit CustomersList(const TestServer &server) : m_link(server.host(), server.portText()), m_window(m_link)
    {
        m_window.takeLogin(loginTo(server));
    }
    MasterListView *view() const override { return m_window.masterList(); }
    void open() override { m_window.work().search(QStringLiteral("列表测试客户"), false); }
    void openAfterCard() override { m_window.work().CL_DaKaiSQL(); }
    void deleteTicked() override
    {
        // The window deletes the customer selected, one at a time; the ticks say which.
        for (int row : model().tickedRowsLastToFirst()) {
            view()->selectRow(row);
            m_window.work().deleteCurrent();
        }
    }
    bool add() override
    {
        driveWindows([](PluginWindow *card) {
            child<QLineEdit>(card, "Edit_BianHao")->setText(QStringLiteral("LB-NEW"));
            child<QLineEdit>(card, "Edit_MingCheng")->setText(QStringLiteral("列表测试客户新"));
            for (auto [button, panel, caption] : {std::tuple{"BtnLeiBie", "Panel_LeiBie", u"大型企业"},
                                                  std::tuple{"BtnQuYu", "Panel_QuYu", u"上海市"}}) {
                child<QPushButton>(card, button)->click();
                auto *tree = child<QWidget>(card, panel)->findChild<QTreeWidget *>();
                tree->setCurrentItem(tree->findItems(QString::fromUtf16(caption), Qt::MatchExactly | Qt::MatchRecursive).value(0));
                child<QWidget>(card, panel)->findChild<QPushButton *>(QStringLiteral("BtnXuanZe"))->click();
            }
            child<QPushButton>(card, "BtnQueDing")->click();
            // Saved, and nothing typed since: 关闭 closes without asking.
            child<QPushButton>(card, "BtnGuanBi")->click();
            QVERIFY2(!card->isVisible(), "关闭 after a saved add closes the card");
        });
        m_window.work().callCard(QStringLiteral("1"));
        return true;
    }
    void failingFill() override { m_window.work().search(QStringLiteral("宽泛客户"), false); }
    void regionLookupFails() override
    {
        cutOff(m_link);
        QTreeWidgetItem node(QStringList{QStringLiteral("上海市")});
        m_window.work().showRegion(&node);
    }

protected:
    LinkClient m_link;
    mutable TKHZL_KHZLGL m_window;
};

// The contact pane of the customer 联系测试甲 with its seven contacts.
class ContactsList : public CustomersList {
public:
    using CustomersList::CustomersList;
    MasterListView *view() const override { return m_window.contactList(); }
    void open() override { showContactsOf(QStringLiteral("LB-C")); }
    void openAfterCard() override { open(); }
    void deleteTicked() override { m_window.work().deleteTickedContacts(); }
    bool add() override
    {
        driveWindows([](PluginWindow *card) {
            child<QLineEdit>(card, "Edit_XingMing")->setText(QStringLiteral("联系人新"));
            child<QPushButton>(card, "BtnQueDing")->click();
        });
        m_window.work().callContactCard(QStringLiteral("1"));
        return true;
    }
    // The other customer of the same search has contacts too many for the small server.
    void failingFill() override { showContactsOf(QStringLiteral("KW-C")); }

private:
    void showContactsOf(const QString &number)
    {
        MasterListView *customers = m_window.masterList();
        if (customers->model()->count() == 0)
            m_window.work().search(QStringLiteral("联系测试"), false);
        for (int r = 0; r < customers->model()->count(); ++r)
            if (customers->model()->text(r, MasterListModel::FirstFieldColumn) == number)
                customers->selectRow(r); // as a click: the window's slot loads the panes
    }
};

class AffairsList : public ListUnderTest {
public:
    explicit AffairsList(const TestServer &server)
        : m_link(server.host(), server.portText()), m_other(server.host(), server.portText()), m_window(m_link)
    {
        m_window.takeLogin(loginTo(server));
    }
    MasterListView *view() const override { return m_window.listView(); }
    QString countLine() const override { return m_window.statusText(); }
    void open() override { m_window.work().search(QStringLiteral("列表测试事务"), false); }
    void deleteTicked() override { m_window.work().remove(); }
    bool add() override
    {
        // The card saves a new affair (its own tests show how); the window lists what it saved.
        driveWindows([this](PluginWindow *) {
            exec(m_other, QStringLiteral("INSERT INTO SWGL_GongSiShiWuXiangXi_SJB (C_SWBH, C_SWMC, C_SY, C_CLQK, "
                                         "D_CJRQ) VALUES ('LBSW9', '列表测试事务新', '', '等待处理', '2026-05-02')"));
        });
        m_window.work().callCard(SWGL_GSSWGL::CardMode::Add);
        return true;
    }
    void failingFill() override { m_window.work().search(QStringLiteral("宽泛事务"), false); }

private:
    LinkClient m_link;
    LinkClient m_other;
    mutable TSWGL_GSSWGL m_window;
};

class SmsLogList : public ListUnderTest {
public:
    explicit SmsLogList(const TestServer &server) : m_link(server.host(), server.portText()), m_window(m_link)
    {
        m_window.takeLogin(loginTo(server));
    }
    MasterListView *view() const override { return m_window.ListView1; }
    void open() override { m_window.work().textSearch(QStringLiteral("列表测试短信"), true); }
    void deleteTicked() override { m_window.work().deleteTicked(); }
    void failingFill() override { m_window.work().textSearch(QStringLiteral("宽泛短信"), true); }

private:
    LinkClient m_link;
    mutable TDXPT_DXFSGL m_window;
};

// This workstation's calls in its own Bdata.db.
class CallRecordsList : public ListUnderTest {
public:
    CallRecordsList(Database &bdata, const QString &recordings) : m_bdata(bdata), m_window(bdata)
    {
        m_window.controller()->recordingFolder = recordings;
    }
    MasterListView *view() const override { return m_window.list(); }
    QString countLine() const override { return m_window.statusPanel()->text(); }
    void open() override { m_window.controller()->searchNumber(QStringLiteral("0215"), false); }
    void deleteTicked() override { m_window.controller()->deleteTicked(); }
    void failingFill() override
    {
        // The table is out of reach for the one fill (as a damaged or replaced file would be).
        m_bdata.exec(QStringLiteral("ALTER TABLE DHPT_KehuLaiDianXiangXi_SJB RENAME TO gone"));
        const auto back = qScopeGuard(
            [this] { m_bdata.exec(QStringLiteral("ALTER TABLE gone RENAME TO DHPT_KehuLaiDianXiangXi_SJB")); });
        m_window.controller()->searchNumber(QStringLiteral("02"), false);
    }

private:
    Database &m_bdata;
    mutable TDHPT_DHJL m_window;
};

// The bulk-SMS window driven through its own controls (each runs as a click does: a refused
// answer is shown in a box and the window goes on).
class BulkSmsList : public ListUnderTest {
public:
    explicit BulkSmsList(const TestServer &server) : m_link(server.host(), server.portText()), m_window(m_link)
    {
        m_window.takeLogin(loginTo(server));
    }
    MasterListView *view() const override { return m_window.ListView1; }
    void open() override { search(QStringLiteral("列表测试客户")); }
    void openAfterCard() override { m_window.actGengXin->trigger(); }
    bool saveCard() override
    {
        view()->selectRow(0);
        driveWindows([](PluginWindow *card) {
            auto *name = child<QLineEdit>(card, "Edit_MingCheng");
            name->setText(name->text() + QStringLiteral("改"));
            child<QPushButton>(card, "BtnQueDing")->click();
        });
        m_window.actXiuGai->trigger();
        return true;
    }
    void failingFill() override { search(QStringLiteral("宽泛客户")); }
    void regionLookupFails() override
    {
        cutOff(m_link);
        QTreeWidgetItem node(QStringList{QStringLiteral("上海市")});
        m_window.work().regionChosen(&node);
    }

protected:
    void search(const QString &text)
    {
        m_window.queryPage()->Edit1->setText(text);
        m_window.queryPage()->searchButton->click();
    }
    void selectCustomer(const QString &text)
    {
        search(text);
        QCOMPARE(m_window.ListView1->model()->count(), 1);
        m_window.ListView1->selectRow(0); // as a click: the window's slot loads the rows
    }

    LinkClient m_link;
    mutable TDXPT_KHQFPT m_window;
};

// The bulk-SMS window's self-defined rows of the selected customer: five, then a customer's
// whose rows the small server refuses. The list shows no count line; its model's is read.
class BulkSmsExtrasList : public BulkSmsList {
public:
    using BulkSmsList::BulkSmsList;
    MasterListView *view() const override { return m_window.ListView3; }
    QString countLine() const override { return model().countText(); }
    void open() override { selectCustomer(QStringLiteral("自定测试客户")); }
    void failingFill() override { selectCustomer(QStringLiteral("宽泛自定客户")); }
};

// The incoming-call screen's affairs of a caller (his contact way), from a caller's arrival.
class IncomingAffairsList : public ListUnderTest {
public:
    IncomingAffairsList(const TestServer &server, Database &bdata)
        : m_other(server.host(), server.portText()), m_window(&bdata)
    {
        m_window.takeLogin(loginTo(server));
    }
    MasterListView *view() const override { return m_window.affairList(); }
    QString countLine() const override { return m_window.affairStatus()->text(); }
    void open() override { caller(NarrowCaller); }
    bool add() override
    {
        driveWindows([this](PluginWindow *) {
            exec(m_other, QStringLiteral("INSERT INTO SWGL_GongSiShiWuXiangXi_SJB (C_SWBH, C_SWMC, C_SWFS, C_SY, "
                                         "C_CLQK, D_CJRQ) VALUES ('LBSW9', '列表测试事务新', ?, '', '等待处理', "
                                         "'2026-05-02')"),
                 {NarrowCaller});
        });
        m_window.work().addAffair();
        return true;
    }
    void failingFill() override { caller(BulkyCaller); }

protected:
    // A caller number arrives and the screen shows what it holds for it.
    void caller(const QString &number)
    {
        m_window.work().takeCaller(number);
        m_window.work().refresh();
    }

    LinkClient m_other;
    mutable TTXPT_LDDP m_window;
};

// The same screen's calls of the caller, from this workstation's Bdata.db.
class IncomingCallsList : public IncomingAffairsList {
public:
    IncomingCallsList(const TestServer &server, Database &bdata) : IncomingAffairsList(server, bdata), m_bdata(bdata) {}
    MasterListView *view() const override { return m_window.callList(); }
    QString countLine() const override { return m_window.callStatus()->text(); }
    bool add() override { return false; }
    void failingFill() override
    {
        // The next caller's calls are out of reach (a damaged or replaced file).
        m_bdata.exec(QStringLiteral("ALTER TABLE DHPT_KehuLaiDianXiangXi_SJB RENAME TO gone"));
        const auto back = qScopeGuard(
            [this] { m_bdata.exec(QStringLiteral("ALTER TABLE gone RENAME TO DHPT_KehuLaiDianXiangXi_SJB")); });
        caller(QStringLiteral("02150001"));
    }

private:
    Database &m_bdata;
};

// The shown list against what a fresh fill shows; each row of the data table names both.
void compareShown(const Shown &after, const Shown &fresh)
{
    QCOMPARE(after.ids, fresh.ids);
    QStringList oneToN;
    for (int n = 1; n <= after.numbers.size(); ++n)
        oneToN << QString::number(n);
    QCOMPARE(after.numbers, oneToN);
    QCOMPARE(after.countLine, fresh.countLine);
    QCOMPARE(after.selectAll, fresh.selectAll);
    QCOMPARE(after.commands, fresh.commands);
}

} // namespace

class tst_ListsAfterChange : public PluginTestCase {
    Q_OBJECT

    std::unique_ptr<TestServer> m_small; // a server whose answers stop at AnswerLimit
    Database m_bdata;
    QTemporaryDir m_recordings;

    std::unique_ptr<ListUnderTest> make(const QString &window, bool small)
    {
        const TestServer &server = small ? *m_small : *m_server;
        if (window == QStringLiteral("客户"))
            return std::make_unique<CustomersList>(server);
        if (window == QStringLiteral("联系人"))
            return std::make_unique<ContactsList>(server);
        if (window == QStringLiteral("事务"))
            return std::make_unique<AffairsList>(server);
        if (window == QStringLiteral("短信"))
            return std::make_unique<SmsLogList>(server);
        if (window == QStringLiteral("群发"))
            return std::make_unique<BulkSmsList>(server);
        if (window == QStringLiteral("群发自定"))
            return std::make_unique<BulkSmsExtrasList>(server);
        if (window == QStringLiteral("来电事务"))
            return std::make_unique<IncomingAffairsList>(server, m_bdata);
        if (window == QStringLiteral("来电电话"))
            return std::make_unique<IncomingCallsList>(server, m_bdata);
        return std::make_unique<CallRecordsList>(m_bdata, m_recordings.path());
    }

    void addCalls()
    {
        m_bdata.exec(QStringLiteral("DELETE FROM DHPT_KehuLaiDianXiangXi_SJB"));
        for (int i = 1; i <= 6; ++i)
            m_bdata.exec(QStringLiteral("INSERT INTO DHPT_KehuLaiDianXiangXi_SJB (I_LDHM, C_CLQK, C_ZYDJ, D_FSRQ, "
                                        "C_LYDZ) VALUES (?, '拨入', '普通事务', '2026-05-01', '')"),
                         QVariantList{QStringLiteral("0215000%1").arg(i)});
        // The incoming-call screen's caller called five times.
        for (int i = 1; i <= 5; ++i)
            m_bdata.exec(QStringLiteral("INSERT INTO DHPT_KehuLaiDianXiangXi_SJB (I_LDHM, C_CLQK, C_ZYDJ, D_FSRQ, "
                                        "C_LYDZ) VALUES (?, '来电', '普通事务', '2026-05-0%1', '')")
                             .arg(i),
                         QVariantList{NarrowCaller});
    }

private slots:
    void initTestCase()
    {
        // The bulk-SMS window's balance poll asks a gateway that refuses at once, on this machine.
        qputenv("QV_SMS_GATEWAY", "http://127.0.0.1:1");
        startServer();
        seedBulky(*m_link);
        m_small = std::make_unique<TestServer>(
            TestServer::Options{.configure = [](server::ServerConfig &c) { c.maxWholeAnswer = AnswerLimit; }});
        LinkClient small(m_small->host(), m_small->portText());
        seedBulky(small);
        seedNarrow(small);
        m_bdata = Database::open(m_server->dir() + QStringLiteral("/Data/Bdata.db"),
                                 QString::fromUtf8(settings::BdataPassword));
    }

    void init()
    {
        try {
            seedNarrow(*m_link);
            addCalls();
        } catch (const DatabaseError &e) {
            QFAIL(qPrintable(e.message()));
        } catch (const LinkError &e) {
            QFAIL(qPrintable(e.message()));
        }
    }

    void cleanup() { plugin::setWindowObserver({}); }

    void cleanupTestCase()
    {
        m_bdata = Database();
        m_small.reset();
        stopServer();
    }

    void changes_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("change");
        // The changes each window makes itself: the SMS log and the call records add nothing;
        // bulk SMS only lists again after the customer card saved; the incoming-call screen
        // deletes nothing.
        const std::pair<const char *, QList<const char *>> windows[] = {
            {"客户", {"删除部分", "全部删除", "添加"}},
            {"联系人", {"删除部分", "全部删除", "添加"}},
            {"事务", {"删除部分", "全部删除", "添加"}},
            {"短信", {"删除部分", "全部删除"}},
            {"电话", {"删除部分", "全部删除"}},
            {"群发", {"卡片保存"}},
            {"来电事务", {"添加"}},
        };
        for (const auto &[window, changes] : windows)
            for (const char *change : changes)
                QTest::addRow("%s %s", window, change) << QString::fromUtf8(window) << QString::fromUtf8(change);
    }

    // Delete some (the first and the third), delete all (ticked by the select-all box), add
    // through the window's card, or save a record in the customer card: the list then equals a
    // fresh window's list under the filter then in force.
    void changes()
    {
        QFETCH(QString, window);
        QFETCH(QString, change);
        ScriptedPrompter prompter;
        auto list = make(window, false);
        list->open();
        QVERIFY2(list->model().count() >= 4, qPrintable(list->countLine()));
        const Shown before = list->shown();
        const bool byCard = change == QStringLiteral("添加") || change == QStringLiteral("卡片保存");
        if (change == QStringLiteral("添加")) {
            QVERIFY(list->add());
            QVERIFY2(!prompter.texts().join(QLatin1Char('|')).contains(QStringLiteral("是否退出")),
                     qPrintable(prompter.texts().join(QLatin1Char('|'))));
        } else if (change == QStringLiteral("卡片保存")) {
            // Ticked before: a list read again leaves the box as a fresh fill does.
            list->view()->selectAllBox()->click();
            QVERIFY(list->saveCard());
            QVERIFY2(prompter.texts().contains(QStringLiteral("是否修改当前客户")),
                     qPrintable(prompter.texts().join(QLatin1Char('|'))));
            QVERIFY2(list->model().count() > before.ids.size(), "the whole list after the card saved");
        } else {
            if (change == QStringLiteral("全部删除")) {
                QCheckBox *all = list->view()->selectAllBox();
                all->click();
                QVERIFY(all->isChecked());
            } else {
                list->model().setTicked(0, true);
                list->model().setTicked(2, true);
            }
            list->deleteTicked();
        }
        const Shown after = list->shown();
        if (change == QStringLiteral("全部删除")) {
            QVERIFY(after.ids.isEmpty());
            QVERIFY2(!after.selectAll, "the select-all box is not left ticked over an emptied list");
            QVERIFY(!after.commands);
        } else if (change == QStringLiteral("删除部分")) {
            QCOMPARE(after.ids.size(), before.ids.size() - 2);
        }

        auto fresh = make(window, false);
        if (byCard)
            fresh->openAfterCard();
        else
            fresh->open();
        compareShown(after, fresh->shown());
    }

    void failingFill_data()
    {
        QTest::addColumn<QString>("window");
        for (const char *window : {"客户", "联系人", "事务", "短信", "电话", "群发", "群发自定", "来电事务", "来电电话"})
            QTest::newRow(window) << QString::fromUtf8(window);
    }

    // A fill whose answer is refused after one that listed rows: none of those rows stays under
    // the new filter, the count line says the query did not finish, the box and the commands are
    // as for an empty list, and the reason is shown.
    void failingFill()
    {
        QFETCH(QString, window);
        ScriptedPrompter prompter;
        auto list = make(window, true);
        list->open();
        QVERIFY2(list->model().count() >= 4, qPrintable(list->countLine()));
        list->view()->selectAllBox()->click();
        QVERIFY(list->model().allTicked());
        const QString answered = list->countLine();

        runShowingErrors([&] { list->failingFill(); });
        const Shown after = list->shown();
        QVERIFY2(after.ids.isEmpty(), qPrintable(after.ids.join(QLatin1Char(','))));
        QCOMPARE(after.countLine, MasterListModel::FillFailedText);
        QVERIFY(after.countLine != answered);
        QVERIFY(!after.selectAll);
        QVERIFY(!after.commands);
        QCOMPARE(prompter.shown().size(), 1);
        QCOMPARE(prompter.last().icon, Prompter::Critical);

        // The next answer counts again.
        list->open();
        QVERIFY(list->model().count() >= 4);
        QCOMPARE(list->countLine(), answered);
    }

    void regionLookupFails_data()
    {
        QTest::addColumn<QString>("window");
        for (const char *window : {"客户", "群发"})
            QTest::newRow(window) << QString::fromUtf8(window);
    }

    // A region clicked while the server is out of reach: the lookup of the node's row fails, so
    // the rows listed before are not left standing as the region's customers.
    void regionLookupFails()
    {
        QFETCH(QString, window);
        ScriptedPrompter prompter;
        auto list = make(window, false);
        list->open();
        QVERIFY2(list->model().count() >= 4, qPrintable(list->countLine()));

        runShowingErrors([&] { list->regionLookupFails(); });
        const Shown after = list->shown();
        QVERIFY2(after.ids.isEmpty(), qPrintable(after.ids.join(QLatin1Char(','))));
        QCOMPARE(after.countLine, MasterListModel::FillFailedText);
        QVERIFY(!after.commands);
        QCOMPARE(prompter.shown().size(), 1);
        QCOMPARE(prompter.last().icon, Prompter::Critical);
    }

    // The customer picker, a plug-in window opened through the real caller: a search the small
    // server refuses after one that listed rows leaves no row, no selected customer and no
    // record button on; the next search lists again.
    void pickerFailingFill()
    {
        ScriptedPrompter prompter;
        int listed = 0;
        int selectedAfter = 0;
        int listedAgain = 0;
        bool chooseAfter = true;
        Shown after;
        QVector<Prompter::Message> boxes;
        driveWindows([&](PluginWindow *picker) {
            auto *view = picker->findChild<MasterListView *>(QStringLiteral("ListView_KeHu"));
            QVERIFY(view);
            const auto search = [picker](const QString &text) {
                child<QLineEdit>(picker, "Edit_ChaXun")->setText(text);
                child<QPushButton>(picker, "BtnChaXun")->click();
            };
            search(QStringLiteral("列表测试客户"));
            listed = view->model()->count();
            view->selectRow(0);
            search(QStringLiteral("宽泛客户"));
            after = ListUnderTest::shownBy(view, QString());
            selectedAfter = view->selectedRow();
            chooseAfter = child<QPushButton>(picker, "BtnXuanZe")->isEnabled();
            boxes = prompter.shown();
            search(QStringLiteral("列表测试客户"));
            listedAgain = view->model()->count();
        });
        PluginArgs args = callArgs(Operator, QString::fromLatin1(settings::TokenCustPick));
        args.IP = m_small->host();
        args.Port = m_small->portText();
        callPlugin(Plugins::CustPick, args);
        QCOMPARE(listed, 4);
        QVERIFY2(after.ids.isEmpty(), qPrintable(after.ids.join(QLatin1Char(','))));
        QCOMPARE(selectedAfter, -1);
        QVERIFY2(!after.commands && !chooseAfter, "选择, 修改 and 详细 are off over the emptied list");
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes.first().icon, Prompter::Critical);
        QCOMPARE(listedAgain, 4);
    }

    // A new caller whose card the small server refuses (his photo is too big): the screen shows
    // no card rather than the caller's before, and still lists the new caller's affairs and
    // calls; the refusal is shown once.
    void incomingCallerWhoseCardIsRefused()
    {
        ScriptedPrompter prompter;
        TTXPT_LDDP screen(&m_bdata);
        screen.takeLogin(loginTo(*m_small));
        screen.work().takeCaller(NarrowCaller);
        screen.work().refresh();
        QCOMPARE(screen.cardBox(QStringLiteral("C_KeHuMingCheng"))->text(), QStringLiteral("来电测试客户"));
        QCOMPARE(screen.affairList()->model()->count(), 5);
        QCOMPARE(screen.callList()->model()->count(), 5);
        QVERIFY(prompter.shown().isEmpty());

        screen.work().takeCaller(PhotoCaller);
        runShowingErrors([&] { screen.work().refresh(); });
        QCOMPARE(prompter.shown().size(), 1);
        QCOMPARE(prompter.last().icon, Prompter::Critical);
        QCOMPARE(screen.cardBox(QStringLiteral("C_KeHuMingCheng"))->text(), QString());
        QCOMPARE(screen.cardBox(QStringLiteral("I_DianHua"))->text(), QString());
        QCOMPARE(screen.work().C_KHID, QString());
        QCOMPARE(screen.affairList()->model()->count(), 2);
        QCOMPARE(screen.affairStatus()->text(), QStringLiteral("系统提示：当前客户共登记 2 条事务。"));
        QCOMPARE(screen.callList()->model()->count(), 0);
        QCOMPARE(screen.callStatus()->text(), QStringLiteral("系统提示：当前客户共有 0 条电话信息。"));
    }

    void cardSelfDefinedRows_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("删除部分") << "删除部分";
        QTest::newRow("全部删除") << "全部删除";
        QTest::newRow("更新失败") << "更新失败";
    }

    // The customer card's self-defined rows follow the same rule inside the plug-in's window: a
    // delete leaves what its 更新 then shows; a refused 更新 leaves none of the rows before.
    void cardSelfDefinedRows()
    {
        QFETCH(QString, change);
        const bool failing = change == QStringLiteral("更新失败");
        const TestServer &server = failing ? *m_small : *m_server;
        ScriptedPrompter prompter;
        Shown after, fresh;
        QString hint;
        int listedBefore = 0;
        driveWindows([&](PluginWindow *card) {
            auto *view = card->findChild<MasterListView *>(QStringLiteral("ListView_ZiDing"));
            QVERIFY(view);
            child<QTabWidget>(card, "PageControl1")->setCurrentIndex(1);
            if (failing) {
                // All of this customer's rows are refused; the two found by a search are not.
                child<QComboBox>(card, "Combo_ZiDingChaXun")->setCurrentText(QStringLiteral("甲项"));
                child<QPushButton>(card, "BtnZiDingChaXun")->click();
            }
            hint = own(view->countLine()->text());
            listedBefore = view->model()->count();
            if (change == QStringLiteral("删除部分")) {
                view->model()->setTicked(0, true);
                view->model()->setTicked(2, true);
            } else {
                view->selectAllBox()->click();
            }
            if (!failing)
                child<QPushButton>(card, "BtnZiDingShanChu")->click();
            else
                child<QPushButton>(card, "BtnZiDingGengXin")->click();
            after = ListUnderTest::shownBy(view, own(view->countLine()->text()));
            child<QPushButton>(card, "BtnZiDingGengXin")->click();
            fresh = ListUnderTest::shownBy(view, own(view->countLine()->text()));
        });
        PluginArgs args = callArgs(Operator, QString::fromLatin1(settings::TokenCustCard));
        args.IP = server.host();
        args.Port = server.portText();
        args.GongNeng = QStringLiteral("0");
        args.ShuJuID = failing ? QStringLiteral("KW-X") : QStringLiteral("LB-X");
        QVERIFY(callPlugin(Plugins::CustCard, args).called());
        QVERIFY2(hint.startsWith(QStringLiteral("系统提示：如您添加")), qPrintable(hint));
        if (failing) {
            QCOMPARE(listedBefore, 2);
            QVERIFY2(after.ids.isEmpty(), qPrintable(after.ids.join(QLatin1Char(','))));
            QCOMPARE(after.countLine, MasterListModel::FillFailedText);
            QVERIFY(!after.selectAll);
            QVERIFY(!after.commands);
            // The tab's own fill and both 更新 were refused, each shown once.
            QCOMPARE(prompter.shown().size(), 3);
            return;
        }
        QCOMPARE(listedBefore, 5);
        QCOMPARE(after.ids.size(), change == QStringLiteral("全部删除") ? 0 : 3);
        QCOMPARE(after.countLine, hint);
        compareShown(after, fresh);
    }

    void customersSidePaneAfterTheCard_data()
    {
        QTest::addColumn<QString>("gongNeng");
        QTest::newRow("详细") << "0";
        QTest::newRow("修改") << "2";
    }

    // The card deletes every self-defined row of the customer and closes: the customers window's
    // pane beside the list shows what it shows for that customer afresh (nothing).
    void customersSidePaneAfterTheCard()
    {
        QFETCH(QString, gongNeng);
        ScriptedPrompter prompter;
        LinkClient link(m_server->host(), m_server->portText());
        TKHZL_KHZLGL window(link);
        window.takeLogin(loginTo(*m_server));
        window.work().search(QStringLiteral("自定测试客户"), false);
        QCOMPARE(window.masterList()->model()->count(), 1);
        window.masterList()->selectRow(0);
        QCOMPARE(window.extraList()->model()->count(), 5);
        driveWindows([](PluginWindow *card) {
            child<QTabWidget>(card, "PageControl1")->setCurrentIndex(1);
            card->findChild<MasterListView *>(QStringLiteral("ListView_ZiDing"))->selectAllBox()->click();
            child<QPushButton>(card, "BtnZiDingShanChu")->click();
        });
        window.work().callCard(gongNeng);
        QVERIFY(prompter.texts().contains(QStringLiteral("信息删除完成，共删除 5 条")));
        QCOMPARE(window.extraList()->model()->count(), 0);
        QCOMPARE(window.work().ShuJuIDSQL, QStringLiteral("LB-X")); // still the current customer
    }
};

QTEST_MAIN(tst_ListsAfterChange)
#include "tst_listsafterchange.moc"
