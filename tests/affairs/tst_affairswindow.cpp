// The affairs window's work against the real server: the filter tree and its sentences, the
// searches and date ranges, the colours at fill, the handling by ID, delete, the rights of an
// ordinary operator, the list sheet, and the card's modify re-running the list.

#include "client/records/SWGL_GSSWGL.h"
#include "client/records/TSWGL_GSSWGL.h"

#include "common/data/ClientDataSet.h"
#include "common/data/Database.h"
#include "common/data/DateTimeText.h"
#include "common/data/LinkClient.h"
#include "common/widgets/MasterListView.h"
#include "common/widgets/Prompter.h"
#include "common/widgets/QuanXian.h"
#include "common/desktop/PluginCaller.h"
#include "plugins/protocol/PluginWindow.h"
#include "qvsettings.h"
#include "tests/support/ShellScript.h"
#include "tests/support/TestServer.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

using namespace qv;

namespace {

// Fixed day that every date in the fixture is measured from: Fixture freezes the clock at noon on
// it, so 2026-03-09 counts as yesterday, 2026-03-10 as today and 2026-03-11 as tomorrow.
const QDate Today(2026, 3, 10);

// number, kind, level, name, way, cause, summary, T_KSSJ, state, note, created
struct Row {
    // Fields are in the order of the fixture insert's placeholders. kindDate feeds T_KSSJ, which
    // the date nodes filter on. created feeds D_CJRQ, which the date ranges and colour ages use.
    const char *number, *kind, *level, *name, *way, *cause, *summary, *kindDate, *state, *note, *created;
};

// Three rows are waiting (GS1, GS3, GS4), GS5 has a third state, and GS2 and GS6 are done. The odd
// values serve the searches: a percent sign in GS1's summary, an underscore in GS2's name, an
// empty way on GS5, a two-blank summary on GS6, and a slash-written created date on GS6 that the
// date ranges do not match.
const Row Rows[] = {
    {"GS1", "产品订购", "普通事务", "甲公司", "0211", "新品订购", "100%满意", "2026-03-09", "等待处理", "", "2026-03-07"},
    {"GS2", "公司通知", "重要事务", "乙_公司", "0212", "会议通知", "通知", "2026-03-10", "完成处理", "已处理好", "2026-03-08"},
    {"GS3", "意见反馈", "紧急事务", "丙公司", "0213", "质量投诉", "包装破损", "2026-03-10", "等待处理", "", "2026-03-09"},
    {"GS4", "客户投拆", "私人事务", "丁公司", "0214", "产品退换", "退换", "2026-03-11", "等待处理", "", "2026-03-10"},
    {"GS5", "客户约定", "普通事务", "戊公司", "", "上门维修", "上门", "2026-03-12", "处理中", "", "2026-03-01"},
    {"GS6", "产品订购", "重要事务", "己公司", "0216", "报价咨询", "  ", "2026-03-09", "完成处理", "", "2026/03/07"},
};

// Members are built in declaration order, and each one reads from those above it: link needs
// server, ds and work need link. Moving server below them would hand them an unbuilt server.
struct Fixture {
    test::TestServer server;
    LinkClient link{server.host(), server.portText()};
    ClientDataSet ds{link};
    ScriptedPrompter prompter;
    SWGL_GSSWGL work{link};

    Fixture()
    {
        // Frozen at noon so every date filter and colour age in the tests below is computed
        // against Today, whatever the machine's own clock says.
        Clock::setFixed(QDateTime(Today, QTime(12, 0, 0)));
        // Each row is stored under operator 1002 with the last column 'False'; only the eleven Row
        // fields vary.
        for (const Row &r : Rows)
            ds.execute(QStringLiteral("INSERT INTO SWGL_GongSiShiWuXiangXi_SJB (C_SWBH, C_SWLB, C_ZYDJ, C_SWMC, C_SWFS, "
                                      "C_SY, C_ZY, T_KSSJ, C_CLQK, C_CLSM, D_CJRQ, C_CZY, C_SFTX) "
                                      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, '1002', 'False')"),
                       QVariantList{QString::fromUtf8(r.number), QString::fromUtf8(r.kind), QString::fromUtf8(r.level),
                                    QString::fromUtf8(r.name), QString::fromUtf8(r.way), QString::fromUtf8(r.cause),
                                    QString::fromUtf8(r.summary), QString::fromUtf8(r.kindDate),
                                    QString::fromUtf8(r.state), QString::fromUtf8(r.note), QString::fromUtf8(r.created)});
        // One affair whose cause is NULL, as an old row may have it.
        ds.execute(QStringLiteral("INSERT INTO SWGL_GongSiShiWuXiangXi_SJB (C_SWBH, C_SWMC, C_SY, C_CLQK, D_CJRQ) "
                                  "VALUES ('GS7', '庚公司', NULL, '完成处理', '2026-03-05')"));
        // The list object runs as the super-admin; rightsOfAnOperator overwrites this to test a
        // limited operator.
        work.Var_CaoZuoYuanID = QString::fromUtf8(settings::SuperAdminId);
        work.Port = server.portText();
        work.IP = server.host();
    }
    // Resets the clock so a later test or fixture does not inherit the frozen time.
    ~Fixture() { Clock::reset(); }

    // The window as operator 1002 opens it from the main window.
    void logIn(TSWGL_GSSWGL &window) const
    {
        // Builds the login the window takes from the main window: this fixture's server address
        // and port, under operator 1002.
        LoginContext login;
        login.IP = server.host();
        login.Port = server.portText();
        login.CaoZuoYuanID = QStringLiteral("1002");
        window.takeLogin(login);
    }

    // Prints go to the server folder's staging file and start a stand-in of `program` that
    // touches printStarted; the list is open.
    void printThrough(const QString &program)
    {
        // QVERIFY inside this void helper returns only from the helper, so callers must check
        // QTest::currentTestFailed before going on.
        QVERIFY(test::writeShellScript(printPrograms.filePath(program), "touch '" + printStarted.toUtf8() + "'\n"));
        // Both printers are pointed at this fixture's folders: staged rows go to the server's
        // LSsjdb.db file, and programs are started from printPrograms, where the script above
        // waits.
        work.setPrinting(PrintStaging(staging), PrintLauncher(printPrograms.path()));
        // Opens the default waiting list (GS1, GS3, GS4) so the print tests can select and tick
        // rows at once.
        work.CL_DaKaiSQL();
    }
    QTemporaryDir printPrograms;
    // Relies on printPrograms being declared just above. Members are initialised in declaration
    // order, so the temporary folder already exists here.
    const QString printStarted = printPrograms.filePath(QStringLiteral("started"));
    const QString staging = server.dir() + QStringLiteral("/Data/LSsjdb.db");

    // Numbers of the listed affairs, top to bottom. Most assertions below compare against this.
    QStringList listed()
    {
        QStringList out;
        for (int r = 0; r < work.list().count(); ++r)
            out << work.list().text(r, MasterListModel::FirstFieldColumn);
        return out;
    }
    // Returns the first list row holding that number, or -1 when none does.
    int rowOf(const QString &number)
    {
        for (int r = 0; r < work.list().count(); ++r)
            if (work.list().text(r, MasterListModel::FirstFieldColumn) == number)
                return r;
        return -1;
    }
    // One '|'-joined string per operator log row, oldest first by ID. This lets a test compare the
    // whole log at once or check that it is empty.
    QStringList logRows()
    {
        ds.open(QStringLiteral("SELECT C_YuanGongID, C_CaoZuoLeiBie, C_CaoZuoQingKuang, C_ChuLiJieGuo, C_BeiZhu "
                               "FROM CZYGGL_CaoZuoYuanGongCaoZuoJiLu_SJB ORDER BY ID"));
        QStringList out;
        for (ds.first(); !ds.eof(); ds.next())
            out << QStringList{ds.fieldByName("C_YuanGongID").asString(), ds.fieldByName("C_CaoZuoLeiBie").asString(),
                               ds.fieldByName("C_CaoZuoQingKuang").asString(), ds.fieldByName("C_ChuLiJieGuo").asString(),
                               ds.fieldByName("C_BeiZhu").asString()}
                       .join(QLatin1Char('|'));
        return out;
    }
};

} // namespace

class TestAffairsWindow : public QObject {
    Q_OBJECT

private slots:
    // Opening shows only the waiting affairs. Once the table is emptied, the record commands and
    // handling turn off and the count reads 0.
    void opening()
    {
        Fixture fx;
        fx.work.CL_DaKaiSQL();
        // GS5 is absent: its state is neither waiting nor done, so the opening list keeps only the
        // three waiting rows.
        QCOMPARE(fx.listed(), (QStringList{"GS1", "GS3", "GS4"}));
        QCOMPARE(fx.work.status(), QStringLiteral("系统提示：公司共有 3 条事务等待处理。"));
        QVERIFY(fx.work.list().recordCommandsEnabled());
        QVERIFY(fx.work.handlingEnabled());
        fx.ds.execute(QStringLiteral("DELETE FROM SWGL_GongSiShiWuXiangXi_SJB"));
        fx.work.CL_DaKaiSQL();
        QCOMPARE(fx.work.status(), QStringLiteral("系统提示：公司共有 0 条事务等待处理。"));
        QVERIFY(!fx.work.list().recordCommandsEnabled());
        QVERIFY(!fx.work.handlingEnabled());
    }

    void filterTree_data()
    {
        QTest::addColumn<QString>("node");
        QTest::addColumn<QStringList>("numbers");
        QTest::addColumn<QString>("status");
        // Each case names a tree node, the numbers it must list in that order, and the exact
        // status sentence. The wording differs from the opening's.
        QTest::newRow("等待处理") << "等待处理" << QStringList{"GS1", "GS3", "GS4"} << "系统提示： 公司还有3 条事务等待处理。";
        QTest::newRow("完成处理") << "完成处理" << QStringList{"GS2", "GS6", "GS7"} << "系统提示： 公司已处理完成3 条事务。";
        // Yesterday, today and tomorrow filter on kindDate against Today: 03-09 gives GS1 and GS6,
        // 03-10 gives GS2 and GS3, 03-11 gives GS4. GS5's 03-12 falls in none.
        QTest::newRow("昨日事务") << "昨日事务" << QStringList{"GS1", "GS6"} << "系统提示： 公司昨天共有2 条公司事务。";
        QTest::newRow("今日事务") << "今日事务" << QStringList{"GS2", "GS3"} << "系统提示： 公司今天共有2 条公司事务。";
        QTest::newRow("明日事务") << "明日事务" << QStringList{"GS4"} << "系统提示： 公司明天共有1 条公司事务。";
        QTest::newRow("产品订购") << "产品订购" << QStringList{"GS1", "GS6"} << "系统提示： 公司共有2 条产品订购。";
        QTest::newRow("公司通知") << "公司通知" << QStringList{"GS2"} << "系统提示： 公司共有1 条公司通知。";
        QTest::newRow("意见反馈") << "意见反馈" << QStringList{"GS3"} << "系统提示： 公司共有1 条意见反馈信息。";
        QTest::newRow("客户投拆") << "客户投拆" << QStringList{"GS4"} << "系统提示： 公司共有1 条客户投拆信息。";
        QTest::newRow("客户约定") << "客户约定" << QStringList{"GS5"} << "系统提示： 公司共有1 条客户约定信息。";
        QTest::newRow("普通事务") << "普通事务" << QStringList{"GS1", "GS5"} << "系统提示： 公司共有2 条普通事务。";
        QTest::newRow("重要事务") << "重要事务" << QStringList{"GS2", "GS6"} << "系统提示： 公司共有2 条重要事务。";
        QTest::newRow("紧急事务") << "紧急事务" << QStringList{"GS3"} << "系统提示： 公司共有1 条紧急事务。";
        QTest::newRow("私人事务") << "私人事务" << QStringList{"GS4"} << "系统提示： 公司共有1 条私人事务。";
    }

    // A fresh fixture per case, so the filters never build on one another.
    void filterTree()
    {
        QFETCH(QString, node);
        QFETCH(QStringList, numbers);
        QFETCH(QString, status);
        Fixture fx;
        fx.work.CL_DaKaiSQL();
        fx.work.filterNode(node);
        QCOMPARE(fx.listed(), numbers);
        QCOMPARE(fx.work.status(), status);
        // A group node lists the same rows again, once each, and keeps the sentence.
        fx.work.filterNode(QStringLiteral("事务类别"));
        QCOMPARE(fx.listed(), numbers);
        QCOMPARE(fx.work.status(), status);
    }

    // The demo affairs are dated from the day of set-up, so that day each of the three date
    // nodes lists affairs whose category date is that day, and nothing else.
    void demoRowsFillEachDateNode()
    {
        // A demo server carries its own affairs. The fixed Rows are not used here.
        test::TestServer server({.demo = true});
        LinkClient link(server.host(), server.portText());
        ClientDataSet ds(link);
        // The creation date of one known demo affair stands for the day the demo data was set up.
        ds.open(QStringLiteral("SELECT D_CJRQ FROM SWGL_GongSiShiWuXiangXi_SJB WHERE C_ZY = ?"),
                QVariantList{QStringLiteral("约定今天下午上门检修设备。")});
        const QDate setUpDay = DateTimeText::parseDate(ds.fieldByName(QStringLiteral("D_CJRQ")).asString());
        QVERIFY(setUpDay.isValid());
        // Freezing the clock on that day makes yesterday, today and tomorrow line up with the
        // offsets the demo rows were written with.
        Clock::setFixed(QDateTime(setUpDay, QTime(12, 0, 0)));
        ScriptedPrompter prompter;
        SWGL_GSSWGL work(link);
        // Expected per node: the day offset from set-up, how many affairs, and the word placed in
        // the sentence.
        const struct { const char *node; int offset; int count; const char *word; } nodes[] = {
            {"昨日事务", -1, 3, "昨天"}, {"今日事务", 0, 3, "今天"}, {"明日事务", 1, 2, "明天"}};
        for (const auto &n : nodes) {
            work.filterNode(QString::fromUtf8(n.node));
            QCOMPARE(work.list().count(), n.count);
            QCOMPARE(work.status(), QStringLiteral("系统提示： 公司%1共有%2 条公司事务。").arg(QString::fromUtf8(n.word)).arg(n.count));
            // Only the first listed row's kindDate is checked against set-up day plus the offset,
            // looked up by its record id.
            ds.open(QStringLiteral("SELECT T_KSSJ FROM SWGL_GongSiShiWuXiangXi_SJB WHERE ID = ?"),
                    QVariantList{work.list().recordId(0)});
            QCOMPARE(ds.fieldByName(QStringLiteral("T_KSSJ")).asString(), DateTimeText::date(setUpDay.addDays(n.offset)));
        }
        // Reset by hand, since no Fixture is here to do it.
        Clock::reset();
    }

    void search_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("exact");
        // The marker {"!"} means the search must be refused: the prompt asks for input, and the
        // list stays unchanged.
        QTest::addColumn<QStringList>("numbers"); // {"!"}: refused
        QTest::newRow("fuzzy name part") << "公司" << false << QStringList{"GS1", "GS2", "GS3", "GS4", "GS5", "GS6", "GS7"};
        // '%' and '_' are matched as typed, not as wildcards. Otherwise "100%" and "乙_" would
        // match more rows than GS1 and GS2.
        QTest::newRow("fuzzy percent is literal") << "100%" << false << QStringList{"GS1"};
        QTest::newRow("fuzzy underscore is literal") << "乙_" << false << QStringList{"GS2"};
        // The expected results show how fields are joined for fuzzy search. Level followed by
        // number ("紧急事务GS3") matches, but number followed by kind ("GS3意见") does not.
        QTest::newRow("fuzzy across fields") << "GS3意见" << false << QStringList{};
        QTest::newRow("fuzzy joined fields") << "紧急事务GS3" << false << QStringList{"GS3"};
        // GS7 has a NULL cause and is still found, so one NULL field does not drop the row from
        // the fuzzy match.
        QTest::newRow("fuzzy finds a row with a NULL field") << "庚公司" << false << QStringList{"GS7"};
        // The handling note is searched only in exact mode: GS2's note "已处理好" is missed by fuzzy
        // search and found by exact search.
        QTest::newRow("fuzzy skips the handling note") << "已处理好" << false << QStringList{};
        QTest::newRow("exact reads the handling note") << "已处理好" << true << QStringList{"GS2"};
        // Exact search trims the text, so " 0213 " finds GS3 by its way. A part such as "021"
        // finds nothing.
        QTest::newRow("exact is trimmed") << " 0213 " << true << QStringList{"GS3"};
        QTest::newRow("exact whole field only") << "021" << true << QStringList{};
        // Fuzzy search does not trim: two blanks find GS6, whose summary is exactly two blanks. In
        // exact mode the same text trims to empty and is refused.
        QTest::newRow("fuzzy blanks are looked for") << "  " << false << QStringList{"GS6"};
        QTest::newRow("empty") << "" << false << QStringList{"!"};
        QTest::newRow("exact blanks") << "  " << true << QStringList{"!"};
    }

    void search()
    {
        QFETCH(QString, typed);
        QFETCH(bool, exact);
        QFETCH(QStringList, numbers);
        Fixture fx;
        // The waiting list is opened first, so a refused search can be shown to leave GS1, GS3 and
        // GS4 in place.
        fx.work.CL_DaKaiSQL();
        const bool ran = fx.work.search(typed, exact);
        if (numbers == QStringList{"!"}) {
            QVERIFY(!ran);
            QCOMPARE(fx.prompter.texts(), QStringList{"请输入要查询的信息"});
            QCOMPARE(fx.listed(), (QStringList{"GS1", "GS3", "GS4"}));
            return;
        }
        QVERIFY(ran);
        QCOMPARE(fx.listed(), numbers);
        // On success, the sentence counts the rows found, e.g. 7 for "公司".
        QCOMPARE(fx.work.status(), QStringLiteral("系统提示：系统共查询到 %1 条公司事务。").arg(numbers.size()));
    }

    void dates_data()
    {
        QTest::addColumn<QDate>("start");
        QTest::addColumn<QDate>("end");
        QTest::addColumn<QStringList>("numbers");
        QTest::addColumn<QString>("status");
        // Ranges filter on the created date, both ends included: 03-07 to 03-09 gives GS1, GS2 and
        // GS3. GS6's "2026/03/07" is written with slashes and is not matched.
        QTest::newRow("one day") << QDate(2026, 3, 8) << QDate(2026, 3, 8) << QStringList{"GS2"}
                                 << "系统提示：从2026-03-08到2026-03-08日共登记 1 条事务。";
        QTest::newRow("both ends included") << QDate(2026, 3, 7) << QDate(2026, 3, 9) << QStringList{"GS1", "GS2", "GS3"}
                                            << "系统提示：从2026-03-07到2026-03-09日共登记 3 条事务。";
        // A start after the end is refused with a critical prompt; the status is not checked then.
        QTest::newRow("start after end") << QDate(2026, 3, 9) << QDate(2026, 3, 8) << QStringList{"!"} << "";
    }

    void dates()
    {
        QFETCH(QDate, start);
        QFETCH(QDate, end);
        QFETCH(QStringList, numbers);
        QFETCH(QString, status);
        Fixture fx;
        fx.work.CL_DaKaiSQL();
        if (numbers == QStringList{"!"}) {
            QVERIFY(!fx.work.dateRange(start, end));
            QCOMPARE(fx.prompter.last().text, QStringLiteral("您输入的开始日期大于结束日期"));
            QCOMPARE(fx.prompter.last().icon, Prompter::Critical);
            QCOMPARE(fx.listed(), (QStringList{"GS1", "GS3", "GS4"}));
            return;
        }
        QVERIFY(fx.work.dateRange(start, end));
        QCOMPARE(fx.listed(), numbers);
        QCOMPARE(fx.work.status(), status);
        // A calendar day then replaces the range: only GS4 was created on 03-10, so it alone is
        // listed.
        fx.work.calendarDay(QDate(2026, 3, 10));
        QCOMPARE(fx.listed(), QStringList{"GS4"});
        QCOMPARE(fx.work.status(), QStringLiteral("系统提示：2026-03-10日共登记 1 条事务。"));
    }

    void colours_data()
    {
        QTest::addColumn<int>("days");
        QTest::addColumn<bool>("orMore");
        // The background mark goes only to the waiting rows GS1, GS3 and GS4, created 3, 1 and 0
        // days before Today. "Ticked" widens an exact age to that age or more: 1 ticked gives GS1
        // and GS3, and 10 ticked gives none.
        QTest::addColumn<QStringList>("marked"); // rows with the third colour, all affairs listed
        QTest::newRow("3, not ticked") << 3 << false << QStringList{"GS1"};
        QTest::newRow("1, not ticked") << 1 << false << QStringList{"GS3"};
        QTest::newRow("1, ticked") << 1 << true << QStringList{"GS1", "GS3"};
        QTest::newRow("0, ticked") << 0 << true << QStringList{"GS1", "GS3", "GS4"};
        QTest::newRow("10, ticked") << 10 << true << QStringList{};
    }

    void colours()
    {
        QFETCH(int, days);
        QFETCH(bool, orMore);
        QFETCH(QStringList, marked);
        Fixture fx;
        // The fuzzy search "GS" lists all seven affairs, done ones included, so both text colours
        // get checked.
        fx.work.search(QStringLiteral("GS"), false);
        AffairColourBar bar;
        bar.days = days;
        bar.orMore = orMore;
        // The bar is set after the list is filled; rowColour must reflect the new bar.
        fx.work.setColourBar(bar);
        QStringList got;
        for (int r = 0; r < fx.work.list().count(); ++r) {
            const AffairRowColour c = fx.work.rowColour(r);
            const QString state = fx.work.list().text(r, MasterListModel::FirstFieldColumn + 9);
            // The text colour depends only on the state: done rows take the bar's done colour, all
            // others its waiting colour.
            QCOMPARE(c.text, state == Affair::Done ? bar.done : bar.waiting);
            // What a repaint asks for is what the fill computed.
            QCOMPARE(fx.work.list().data(fx.work.list().index(r, 4), Qt::ForegroundRole).value<QColor>(), c.text);
            if (c.background)
                got << fx.work.list().text(r, MasterListModel::FirstFieldColumn);
        }
        QCOMPARE(got, marked);
    }

    void handlingChangesOnlyTheSelectedId()
    {
        Fixture fx;
        // A database from before numbers were unique may hold two affairs of one number. The
        // server runs no schema change for a peer: the index goes through the file itself.
        Database::open(fx.server.databasePath(), QString::fromUtf8(settings::AdataPassword))
            .exec(QStringLiteral("DROP INDEX SWGL_GongSiShiWu_BianHao"));
        fx.ds.execute(QStringLiteral("INSERT INTO SWGL_GongSiShiWuXiangXi_SJB (C_SWBH, C_SWMC, C_CLQK, C_SY, C_ZY) "
                                     "VALUES ('GS3', '同号', '等待处理', '同号事由', '同号摘要')"));
        fx.work.CL_DaKaiSQL();
        // The duplicate GS3 is listed last; only its record id tells it apart from the first.
        QCOMPARE(fx.listed(), (QStringList{"GS1", "GS3", "GS4", "GS3"}));
        fx.work.select(3);
        // ShuJuIDSQL holds the affair number, shared by both GS3 rows. LinShiSQL holds the record
        // id the update must use.
        QCOMPARE(fx.work.ShuJuIDSQL, QStringLiteral("GS3"));
        QCOMPARE(fx.work.shownCause(), QStringLiteral("同号事由"));
        const QString id = fx.work.LinShiSQL;
        fx.prompter.answer(QMessageBox::Yes);
        // The note is stored trimmed: " 已回访 " becomes "已回访".
        QVERIFY(fx.work.handle(true, QStringLiteral(" 已回访 ")));
        QCOMPARE(fx.prompter.texts(), (QStringList{"是否处理当前事务", "公司事务处理成功"}));
        fx.ds.open(QStringLiteral("SELECT ID, C_CLQK, C_CLSM FROM SWGL_GongSiShiWuXiangXi_SJB WHERE C_SWBH = 'GS3' ORDER BY ID"));
        // The first GS3, with the lower ID, stays waiting. Only the row whose ID was selected
        // changed.
        QCOMPARE(fx.ds.field(0, "C_CLQK").asString(), QStringLiteral("等待处理"));
        QCOMPARE(fx.ds.field(1, "ID").asString(), id);
        QCOMPARE(fx.ds.field(1, "C_CLQK").asString(), QStringLiteral("完成处理"));
        QCOMPARE(fx.ds.field(1, "C_CLSM").asString(), QStringLiteral("已回访"));
        // After handling, the list re-runs: the handled GS3 leaves the waiting list and the
        // selection is cleared to -1.
        QCOMPARE(fx.listed(), (QStringList{"GS1", "GS3", "GS4"}));
        QCOMPARE(fx.work.selectedRow(), -1);
        // One log row records the handling, with the affair number in the last field.
        QCOMPARE(fx.logRows(), QStringList{"0001|公司事务管理|处理公司事务|处理成功|编号：GS3"});

        // Back to waiting, from either state.
        fx.work.select(0);
        QVERIFY(fx.work.handle(false, QString()));
        fx.ds.open(QStringLiteral("SELECT C_CLQK FROM SWGL_GongSiShiWuXiangXi_SJB WHERE C_SWBH = 'GS1'"));
        QCOMPARE(fx.ds.fieldByName("C_CLQK").asString(), QStringLiteral("等待处理"));
    }

    // The database refuses the change (here a trigger does): the apply answers one error, and
    // the window says the handling failed, keeps the affair listed and writes no log row.
    void handlingRefusedByTheDatabase()
    {
        Fixture fx;
        // Every update to the affairs table is refused while this object lives.
        const test::RefusedWrites refused(fx.server.databasePath(), QStringLiteral("SWGL_GongSiShiWuXiangXi_SJB"),
                                          test::RefusedWrites::Update);
        fx.work.CL_DaKaiSQL();
        const QStringList listed = fx.listed();
        // Row 1 is GS3 in the waiting list.
        fx.work.select(1);
        fx.prompter.answer(QMessageBox::Yes);
        // handle answers false. The prompts show that the confirmation came first and the failure
        // second.
        QVERIFY(!fx.work.handle(true, QStringLiteral("已回访")));
        QCOMPARE(fx.prompter.texts(), (QStringList{"是否处理当前事务", "公司事务处理失败"}));
        QCOMPARE(fx.listed(), listed);
        fx.ds.open(QStringLiteral("SELECT C_CLQK FROM SWGL_GongSiShiWuXiangXi_SJB WHERE C_SWBH = ?"), QVariantList{listed.at(1)});
        QCOMPARE(fx.ds.fieldByName("C_CLQK").asString(), QStringLiteral("等待处理"));
        // A refused change writes no log row.
        QVERIFY(fx.logRows().isEmpty());
    }

    void handlingARowDeletedMeanwhile()
    {
        Fixture fx;
        fx.work.CL_DaKaiSQL();
        fx.work.select(1);
        // The affair is deleted behind the window's back after it was selected.
        fx.ds.execute(QStringLiteral("DELETE FROM SWGL_GongSiShiWuXiangXi_SJB WHERE C_SWBH = 'GS3'"));
        QVERIFY(!fx.work.handle(true, QStringLiteral("x")));
        QCOMPARE(fx.prompter.last().text, QStringLiteral("当前信息不存在或已删除"));
        // On finding the record gone, the window reports it and re-runs the list, which also
        // clears the selection.
        QCOMPARE(fx.listed(), (QStringList{"GS1", "GS4"})); // refreshed
        QVERIFY(fx.logRows().isEmpty());

        fx.prompter.clear();
        // With the selection cleared by that refresh, a second handle asks for an affair to be
        // selected instead.
        QVERIFY(!fx.work.handle(true, QStringLiteral("x")));
        QCOMPARE(fx.prompter.texts(), QStringList{"请选择处理的事务"});
    }

    void deleteTicked()
    {
        Fixture fx;
        fx.work.CL_DaKaiSQL();
        // With nothing ticked, the delete still asks to confirm and then reports 0 rows deleted.
        fx.work.remove();
        QCOMPARE(fx.prompter.texts(), (QStringList{"是否删除当前选择事务", "事务删除完成，共删除 0 条"}));
        // Rows 0 and 2 are GS1 and GS4. They go, and GS3 alone stays listed.
        fx.work.list().setTicked(0, true);
        fx.work.list().setTicked(2, true);
        fx.prompter.clear();
        fx.work.remove();
        QCOMPARE(fx.prompter.texts(), (QStringList{"是否删除当前选择事务", "事务删除完成，共删除 2 条"}));
        QCOMPARE(fx.listed(), QStringList{"GS3"});
        QCOMPARE(fx.work.status(), QStringLiteral("系统提示：公司共有 1 条事务等待处理。"));
        fx.ds.open(QStringLiteral("SELECT C_SWBH FROM SWGL_GongSiShiWuXiangXi_SJB ORDER BY ID"));
        QStringList left;
        for (fx.ds.first(); !fx.ds.eof(); fx.ds.next())
            left << fx.ds.fieldByName("C_SWBH").asString();
        // The table still holds every affair that was not ticked, including done and other-state
        // rows that were never listed.
        QCOMPARE(left, (QStringList{"GS2", "GS3", "GS5", "GS6", "GS7"}));
    }

    // A batch that fails stops the delete there: the rows of the batches before it leave the
    // list and the database and are counted; the others stay, still ticked.
    void deleteStopsPartWay()
    {
        Fixture fx;
        // 1,200 extra waiting affairs make the delete run in several 500-row batches.
        fx.ds.execute(QStringLiteral("INSERT INTO SWGL_GongSiShiWuXiangXi_SJB (C_SWBH, C_SWMC, C_CLQK, D_CJRQ) "
                                     "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1200) "
                                     "SELECT 'GSX' || i, '批量公司' || i, '等待处理', '2026-03-10' FROM n"));
        fx.work.CL_DaKaiSQL();
        const int total = fx.work.list().count(); // 1,204 waiting affairs
        fx.work.list().setAllTicked(true);
        // The first batch takes the last 500 list rows, the second the 500 before them.
        const QString refused = fx.work.list().recordId(total - 600);
        Database db = Database::open(fx.server.databasePath(), QString::fromUtf8(settings::AdataPassword));
        // The trigger aborts only the delete of that one record. Everything else in its batch is
        // kept along with it.
        db.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE DELETE ON SWGL_GongSiShiWuXiangXi_SJB "
                               "WHEN OLD.ID = %1 BEGIN SELECT RAISE(ABORT, 'refused by a trigger'); END").arg(refused));
        fx.work.remove();
        QCOMPARE(fx.prompter.last().icon, Prompter::Warning);
        // The first line of the warning gives the counts. The database's own error text follows
        // it.
        QCOMPARE(fx.prompter.last().text.section(QLatin1Char('\n'), 0, 0),
                 QStringLiteral("事务删除没有全部完成：已删除 500 条，其余 %1 条没有删除。").arg(total - 500));
        QVERIFY(fx.prompter.last().text.contains(QStringLiteral("refused by a trigger")));
        QCOMPARE(fx.work.list().count(), total - 500);
        // Rows left behind stay ticked, so a second delete would retry all of them.
        QCOMPARE(fx.work.list().tickedCount(), total - 500);
        QCOMPARE(fx.work.status(), QStringLiteral("系统提示：公司共有 %1 条事务等待处理。").arg(total - 500));
        QCOMPARE(db.query(QStringLiteral("SELECT count(*) FROM SWGL_GongSiShiWuXiangXi_SJB WHERE C_CLQK = '等待处理'"))
                     .rows.first().value(0).toInt(),
                 total - 500);
        // Every list row left is still in the database, in the order it had.
        const ResultSet left = db.query(QStringLiteral(
            "SELECT ID FROM SWGL_GongSiShiWuXiangXi_SJB WHERE C_CLQK = '等待处理' ORDER BY ID"));
        QStringList listed, stored;
        for (int r = 0; r < fx.work.list().count(); ++r)
            listed << fx.work.list().recordId(r);
        for (const qv::Row &row : left.rows)
            stored << row.value(0).toString();
        QCOMPARE(listed, stored);
    }

    void rightsOfAnOperator_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("refused");
        // 1003 holds "111001001" for 公司事务管理.
        QTest::newRow("delete 4") << "delete" << true;
        // The row names carry the right's position in the string: "111001001" has 0 at positions
        // 4, 5, 7 and 8, which are refused. Positions 2, 6 and 9 hold 1 and are allowed.
        QTest::newRow("dial 5") << "dial" << true;
        QTest::newRow("sms 6") << "sms" << false;
        QTest::newRow("export 7") << "export" << true;
        QTest::newRow("triplicate 8") << "triple" << true;
        QTest::newRow("handling 9") << "handle" << false;
        QTest::newRow("list sheet 9") << "list" << false;
        QTest::newRow("modify 2") << "modify" << false;
    }

    void rightsOfAnOperator()
    {
        QFETCH(QString, action);
        QFETCH(bool, refused);
        Fixture fx;
        fx.work.Var_CaoZuoYuanID = QStringLiteral("1003");
        fx.work.CL_DaKaiSQL();
        // Allowed actions then stop at their confirmation, so nothing is changed or started.
        fx.prompter.answer(QMessageBox::No); // any question that comes: stop there
        if (action == "delete") fx.work.remove();
        else if (action == "dial") fx.work.dial();
        else if (action == "sms") fx.work.sms(QString());
        else if (action == "export") fx.work.exportRows();
        else if (action == "triple") fx.work.printAffair();
        else if (action == "handle") fx.work.handle(true, QString());
        else if (action == "list") fx.work.printList();
        else if (action == "modify") fx.work.callCard(SWGL_GSSWGL::CardMode::Modify);
        // value(0) gives an empty string when nothing was shown, so an action that asks nothing
        // counts as not refused.
        QCOMPARE(fx.prompter.texts().value(0) == QuanXian::RefusalText, refused);
    }

    void listSheetStagesTickedRowsLastFirst()
    {
        Fixture fx;
        // The launcher finds a program of this name in printPrograms, and the fake program only
        // touches printStarted.
        fx.printThrough(QStringLiteral("plainprint"));
        if (QTest::currentTestFailed())
            return;
        // A row highlighted but none ticked: said so, nothing asked, staged or started.
        fx.work.select(1);
        QVERIFY(!fx.work.printList());
        QCOMPARE(fx.prompter.texts(), QStringList{"请勾选要打印的事务"});
        QVERIFY(!QFile::exists(fx.printStarted));
        fx.prompter.clear();
        fx.work.list().setTicked(0, true);
        fx.work.list().setTicked(2, true);
        QVERIFY(fx.work.printList());
        QCOMPARE(fx.prompter.texts(), QStringList{"是否打印当前选择事务"});
        // The program starts apart from the test, so its file is awaited rather than checked at
        // once.
        QTRY_VERIFY(QFile::exists(fx.printStarted));
        Database db = Database::open(fx.staging, QString::fromUtf8(settings::PrintDbPassword));
        const ResultSet rs = db.query(QStringLiteral("SELECT 字段1, 字段2, 字段4, 字段8, 字段12 FROM 普通单详细打印临时数据表"));
        QCOMPARE(rs.rows.size(), 2);
        // Ticked rows 0 and 2 (GS1, GS4) are staged last first: GS4 comes first, GS1 second.
        QCOMPARE(rs.rows[0][0].toString() + rs.rows[1][0].toString(), QStringLiteral("GS4GS1"));
        // The second staged row is GS1, whose created date is 2026-03-07.
        QCOMPARE(rs.rows[1][4].toString(), QStringLiteral("2026-03-07"));
        QCOMPARE(rs.rows[1][3].toString(), QString());
        const ResultSet head = db.query(QStringLiteral("SELECT 打印模板名称 FROM 标题打印临时数据表"));
        QCOMPARE(head.rows.value(0).value(0).toString(), QStringLiteral("公司事务详细打印模块"));
    }

    void triplicateSheetOfTheSelectedRow()
    {
        Fixture fx;
        fx.printThrough(QStringLiteral("tripleprint"));
        if (QTest::currentTestFailed())
            return;
        // Without a selection nothing is asked, staged or started.
        QVERIFY(!fx.work.printAffair());
        QVERIFY(fx.prompter.shown().isEmpty());
        fx.work.select(1);
        QVERIFY(fx.work.printAffair());
        QCOMPARE(fx.prompter.texts(), QStringList{"是否打印当前公司事务单"});
        QTRY_VERIFY(QFile::exists(fx.printStarted));
        Database db = Database::open(fx.staging, QString::fromUtf8(settings::PrintDbPassword));
        const ResultSet rs = db.query(QStringLiteral("SELECT 模块名称, 单号, 操作员, 标题1, 标题3, 内容2, 内容3, 备注1, 备注2 "
                                                     "FROM 三联单打印临时数据表"));
        QCOMPARE(rs.rows.size(), 1);
        QStringList got;
        for (const QVariant &v : rs.rows[0])
            got << v.toString();
        // Every staged value carries its label text, and an empty value such as the reminder date
        // keeps only the label.
        QCOMPARE(got, (QStringList{"公司事务管理打印模板", "事务编号：GS3", "操作员：0001", "事务类别：意见反馈",
                                   "客户名称：丙公司", "提醒日期：", "处理情况：等待处理", "事由：质量投诉",
                                   "摘要：包装破损"}));
    }

    // The filter tree follows the arrow keys as it follows clicks: each node made current
    // filters, a group node lists the current result again and leaves the status.
    void filterTreeByKeyboard()
    {
        Fixture fx;
        TSWGL_GSSWGL window(fx.link);
        fx.logIn(window);
        window.resize(1366, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *tree = window.findChild<QTreeWidget *>(QStringLiteral("TreeView1"));
        // The done node is clicked first, so the first Down key moves from a filter with a
        // different sentence.
        QTreeWidgetItem *done = tree->findItems(QStringLiteral("完成处理"), Qt::MatchExactly | Qt::MatchRecursive).first();
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(done).center());
        QCOMPARE(window.statusText(), QStringLiteral("系统提示： 公司已处理完成3 条事务。"));

        const struct {
            Qt::Key key;
            const char *node;
            const char *status;
            QStringList listed;
        } steps[] = {
            {Qt::Key_Down, "等待处理", "系统提示： 公司还有3 条事务等待处理。", {"GS1", "GS3", "GS4"}},
            {Qt::Key_Down, "近日事务", "系统提示： 公司还有3 条事务等待处理。", {"GS1", "GS3", "GS4"}},
            {Qt::Key_Down, "昨日事务", "系统提示： 公司昨天共有2 条公司事务。", {"GS1", "GS6"}},
            {Qt::Key_Up, "近日事务", "系统提示： 公司昨天共有2 条公司事务。", {"GS1", "GS6"}},
            {Qt::Key_Up, "等待处理", "系统提示： 公司还有3 条事务等待处理。", {"GS1", "GS3", "GS4"}},
        };
        const auto listed = [&window] {
            QStringList out;
            for (int r = 0; r < window.work().list().count(); ++r)
                out << window.work().list().text(r, MasterListModel::FirstFieldColumn);
            return out;
        };
        for (const auto &step : steps) {
            QTest::keyClick(tree, step.key);
            // Each key must make the next node current and run its filter at once, with no click.
            QCOMPARE(tree->currentItem()->text(0), QString::fromUtf8(step.node));
            QCOMPARE(window.statusText(), QString::fromUtf8(step.status));
            QCOMPARE(listed(), step.listed);
        }
        // Moving through the tree shows no prompt at all.
        QVERIFY(fx.prompter.texts().isEmpty());
    }

    // The real card through the window: a modify shows at once and the affair stays selected.
    void cardModifyRerunsAndKeepsTheSelection()
    {
        Fixture fx;
        QTemporaryDir folder;
        const QString previous = QDir::currentPath();
        // The window reads QVRJ_xtpz.ini from the current folder, so the test works in a temporary
        // one and restores the old folder afterwards.
        QVERIFY(QDir::setCurrent(folder.path()));
        {
            QFile ini(QStringLiteral("QVRJ_xtpz.ini"));
            QVERIFY(ini.open(QIODevice::WriteOnly));
            ini.write("[QVKJ_xtgsbl]\r\nDLLFanHui=0\r\n");
        }
        // The real card plugin is loaded from the build's Win32 folder.
        setPluginFolder(test::distDir() + QStringLiteral("/Win32"));
        TSWGL_GSSWGL window(fx.link);
        fx.logIn(window);
        window.show();
        QCOMPARE(window.statusText(), QStringLiteral("系统提示：公司共有 3 条事务等待处理。"));
        // Selecting list row 1 in the view must select GS3 in the work object and enable handling.
        window.listView()->selectRow(1);
        QCOMPARE(window.work().ShuJuIDSQL, QStringLiteral("GS3"));
        QVERIFY(window.handleButton()->isEnabled());
        plugin::setWindowObserver([](PluginWindow *w) {
            // The edit waits for the next event-loop turn, when the card is shown, then changes
            // the name and confirms as a user would.
            QTimer::singleShot(0, w, [w] {
                w->findChild<QLineEdit *>(QStringLiteral("Edit_SWMC"))->setText(QStringLiteral("丙公司改名"));
                w->findChild<QPushButton *>(QStringLiteral("Btn_QD"))->click();
            });
        });
        // trigger runs the whole modify, card included, before it returns.
        window.action(QStringLiteral("修改"))->trigger();
        // The observer, plugin folder and current folder are restored before the assertions, so a
        // failure does not leave them set.
        plugin::setWindowObserver({});
        setPluginFolder(QString());
        QDir::setCurrent(previous);
        QCOMPARE(fx.prompter.texts(), (QStringList{"是否修改当前事务", "公司事务修改成功"}));
        QCOMPARE(window.work().selectedRow(), 1);
        QCOMPARE(window.listView()->selectedRow(), 1);
        // Column +3 holds the name, and the re-run list already shows the new one on the same row.
        QCOMPARE(window.work().list().text(1, MasterListModel::FirstFieldColumn + 3), QStringLiteral("丙公司改名"));
    }
};

QTEST_MAIN(TestAffairsWindow)
#include "tst_affairswindow.moc"
