// The SMS log window's work against the real server, the real staging file and the real
// outside plug-in stand-ins.

#include "client/comms/SmsLogController.h"
#include "client/comms/TDXPT_DXFSGL.h"
#include "common/data/ClientDataSet.h"
#include "common/data/Database.h"
#include "common/data/DateTimeText.h"
#include "common/desktop/DialRequest.h"
#include "common/data/LinkClient.h"
#include "common/widgets/MasterListView.h"
#include "common/widgets/Prompter.h"
#include "common/desktop/PluginCaller.h"
#include "plugins/protocol/PluginWindow.h"
#include "tests/shell/ShellFixture.h"
#include "tests/support/TestServer.h"

#include "qvsettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTableView>
#include <QDeadlineTimer>
#include <QScopeGuard>
#include <QTest>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using qv::Prompter;
using qv::ScriptedPrompter;
using qv::SmsLogController;

namespace {

// Rows of the log: kind, content, number, state, time, operator, date.
const QVector<QStringList> LogRows{
    {"业务通知", "  月末对账提醒  ", "13900000001", "发送成功", "2026-01-29 09:00:00", "0001", "2026-01-29"},
    {"业务通知", "本月最后一天", "13900000002", "发送成功", "2026-01-31 09:00:00", "0001", "2026-01-31"},
    {"节日问候", "新年好", "13900000003", "发送失败", "2026-02-01 09:00:00", "1002", "2026-02-01"},
    {"节日问候", "折扣100%优惠", " 13900000004 ", "发送成功", "2026-02-02 09:00:00", "1002", "2026-02-02"},
    {"会议邀请", "ab", "13900000005", "发送成功", "2026-02-03 09:00:00", "0001", "2026-02-03"},
    {"会议邀请", "1000优惠", "", "发送成功", "2026-02-03 10:00:00", "0001", "2026-02-03"},
};

} // namespace

// Qt Test case for the SMS log controller and window. One test server and one link are shared by
// every test function, while init reseeds the log table before each function and each data row, so
// each test starts from the same seven rows.
class TestSmsLog : public QObject {
    Q_OBJECT

private:
    // The server every test talks to. It is built before the link and released after it.
    std::unique_ptr<qv::test::TestServer> m_server;
    // The connection each controller and each helper query uses. cleanupTestCase drops it before
    // the server so it never outlives what it points at.
    std::unique_ptr<qv::LinkClient> m_link;

    // Builds a controller on the shared link for operator op, aimed at the test server's host and
    // port. Its staging file sits under the server's Data folder. The print program folder is
    // "no-programs", which the print test relies on to find no print program after staging.
    std::unique_ptr<SmsLogController> make(const QString &op = QStringLiteral("0001"))
    {
        auto work = std::make_unique<SmsLogController>(*m_link);
        work->Var_CaoZuoYuanID = op;
        work->Port = m_server->portText();
        work->IP = m_server->host();
        work->stagingPath = QDir(m_server->dir()).filePath(QStringLiteral("Data/LSsjdb.db"));
        work->printProgramDir = QDir(m_server->dir()).filePath(QStringLiteral("no-programs"));
        return work;
    }

    // Collects the displayed text of one field for every list row, in list order. Field indexes
    // start at FirstFieldColumn, so with this log's layout field 2 is the phone number. An empty
    // list gives an empty result.
    QStringList column(SmsLogController &work, int field)
    {
        QStringList texts;
        for (int r = 0; r < work.list().count(); ++r)
            texts << work.list().text(r, qv::MasterListModel::FirstFieldColumn + field);
        return texts;
    }

    // Adds `count` log rows of one day in one statement.
    void addRows(int count)
    {
        // The recursive CTE counts i from 1 up to the bound count, so a single statement adds
        // every row. For example, count 1200 adds numbers 13900001 through 139000001200, all dated
        // 2026-04-01, with state, time and operator left unset. The next init's DELETE removes
        // them again.
        qv::ClientDataSet(*m_link).execute(
            QStringLiteral("INSERT INTO DXPT_DuanXinFaSongQingKugng_SJB (C_DXLB, C_DXNR, I_FSHM, D_CJRQ) "
                           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                           "SELECT '群发', '第' || i || '条', '1390000' || i, '2026-04-01' FROM n"),
            QVariantList{count});
    }

    // Counts the rows of the operation log table. Tests compare it before and after an action to
    // see whether that action wrote exactly one log row or none.
    int logRowCount()
    {
        qv::ClientDataSet ds(*m_link);
        ds.open(QStringLiteral("select count(*) as n from CZYGGL_CaoZuoYuanGongCaoZuoJiLu_SJB"));
        return int(ds.fieldByName(QStringLiteral("n")).asInteger());
    }

    // Reads the trace file as JSON lines and keeps the last object whose "export" matches, so a
    // later call replaces an earlier one. A line that does not parse gives an empty object, which
    // does not match. No match at all returns an empty object, whose values read back as empty
    // strings.
    static QJsonObject lastTrace(const QString &path, const QString &exportName)
    {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        QJsonObject found;
        for (const QByteArray &line : file.readAll().split('\n')) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            if (o.value(QStringLiteral("export")).toString() == exportName)
                found = o;
        }
        return found;
    }

private slots:
    // The server must exist first because the link is built from its host and port.
    void initTestCase()
    {
        m_server = std::make_unique<qv::test::TestServer>();
        m_link = std::make_unique<qv::LinkClient>(m_server->host(), m_server->portText());
    }

    // Runs before every test function and every data row. It empties the log and inserts the six
    // LogRows plus one row with NULL kind and number, which gives seven rows. That is why
    // LogRows.size() + 1 and 7 recur below.
    void init()
    {
        qv::ClientDataSet ds(*m_link);
        ds.execute(QStringLiteral("DELETE FROM DXPT_DuanXinFaSongQingKugng_SJB"));
        // Each row's seven strings are bound in the column order of the INSERT. The number "
        // 13900000004 " keeps its spaces and one number is empty; the selection and filter cases
        // depend on both.
        for (const QStringList &row : LogRows) {
            QVariantList values;
            for (const QString &v : row)
                values << v;
            ds.execute(QStringLiteral("INSERT INTO DXPT_DuanXinFaSongQingKugng_SJB "
                                      "(C_DXLB, C_DXNR, I_FSHM, C_FSQK, T_FSSJ, C_CZYG, D_CJRQ) VALUES (?,?,?,?,?,?,?)"),
                       values);
        }
        // A row with NULL fields is still found by a search of its other fields.
        ds.execute(QStringLiteral("INSERT INTO DXPT_DuanXinFaSongQingKugng_SJB (C_DXLB, C_DXNR, I_FSHM, D_CJRQ) "
                                  "VALUES (NULL, '空值行', NULL, '2026-03-01')"));
    }

    // Sets the plugin folder back to an empty path after each test, so a folder set by a plugin
    // test does not carry into the next test.
    void cleanup() { qv::setPluginFolder(QString()); }

    // Reverse order of creation: the link goes before the server it connects to.
    void cleanupTestCase()
    {
        m_link.reset();
        m_server.reset();
    }

    // A full load fills the list with all seven rows and counts them in the status line. The first
    // row is the earliest one, 13900000001.
    void loadsEveryRow()
    {
        auto work = make();
        work->CL_DaKaiSQL();
        QCOMPARE(work->list().count(), LogRows.size() + 1);
        QCOMPARE(work->statusText(), QStringLiteral("系统提示：公司共发送 7 条短信。"));
        QVERIFY(work->list().recordCommandsEnabled());
        QCOMPARE(column(*work, 2).first(), QStringLiteral("13900000001"));
        work->selectRow(0);
        // The stored content has two spaces on each side, but the selected content comes back
        // trimmed.
        QCOMPARE(work->contentText, QStringLiteral("月末对账提醒"));
        work->selectRow(3);
        // The stored number " 13900000004 " is trimmed in DianHua, while column() still shows it
        // with spaces.
        QCOMPARE(work->DianHua, QStringLiteral("13900000004"));
        // Row -1 means no selection, and it clears both the number and the content.
        work->selectRow(-1);
        QVERIFY(work->DianHua.isEmpty());
        QVERIFY(work->contentText.isEmpty());
    }

    // Each case names a filter kind (day, range, fuzzy or exact), its text or start date a, its
    // end date b for ranges, the expected number column in list order, and the expected status
    // line. The day status is worded differently from the range and search statuses.
    void filters_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<QStringList>("numbers");
        QTest::addColumn<QString>("status");
        // Two rows fall on 2026-02-03, at 09:00 and 10:00. The 10:00 row has an empty number.
        QTest::newRow("day") << "day" << "2026-02-03" << ""
                             << QStringList{"13900000005", ""} << "系统提示：2026-02-03日共发送 2 位条短信";
        // Both bounds are inclusive and the range crosses a month end: 01-31, 02-01 and 02-02
        // match, and 01-29 does not. The failed row 13900000003 still counts.
        QTest::newRow("range across a month") << "range" << "2026-01-30" << "2026-02-02"
                                              << QStringList{"13900000002", "13900000003", " 13900000004 "}
                                              << "系统提示：从2026-01-30到2026-02-02日共发送 3 条短信。";
        // A range whose start equals its end is accepted and returns that single day.
        QTest::newRow("one-day range") << "range" << "2026-01-29" << "2026-01-29" << QStringList{"13900000001"}
                                       << "系统提示：从2026-01-29到2026-01-29日共发送 1 条短信。";
        // "0%" matches only the content "折扣100%优惠". The content "1000优惠" does not match, so % is
        // taken as a literal character and not as a wildcard.
        QTest::newRow("percent is literal") << "fuzzy" << "0%" << "" << QStringList{" 13900000004 "}
                                            << "系统提示：系统共查询到 1 条短信。";
        // No field contains "_". As an SQL LIKE wildcard it would match any single character, so
        // the empty result shows it is matched literally.
        QTest::newRow("underscore is literal") << "fuzzy" << "_" << "" << QStringList{}
                                               << "系统提示：系统共查询到 0 条短信。";
        // The content "ab" is directly followed by the number 13900000005. The search therefore
        // runs over the fields joined together, so a text that spans two fields is still found.
        QTest::newRow("across two fields") << "fuzzy" << "ab13900000005" << "" << QStringList{"13900000005"}
                                           << "系统提示：系统共查询到 1 条短信。";
        // The row whose kind and number are NULL is still found by its content. Its NULL number
        // shows as an empty string.
        QTest::newRow("null fields found") << "fuzzy" << "空值" << "" << QStringList{""}
                                           << "系统提示：系统共查询到 1 条短信。";
        // The spaces around " 1002 " are trimmed before matching, and both rows of operator 1002
        // are returned.
        QTest::newRow("exact, trimmed") << "exact" << " 1002 " << "" << QStringList{"13900000003", " 13900000004 "}
                                        << "系统提示：系统共查询到 2 条短信。";
        // "1000" is contained in the content "1000优惠", yet exact mode finds nothing because it
        // compares whole field values.
        QTest::newRow("exact is whole") << "exact" << "1000" << "" << QStringList{}
                                        << "系统提示：系统共查询到 0 条短信。";
    }

    // Each case starts from a fresh controller with no full load, so the list holds only what the
    // filter returned. Every accepted filter must leave the prompter unused.
    void filters()
    {
        QFETCH(QString, kind);
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(QStringList, numbers);
        QFETCH(QString, status);
        ScriptedPrompter prompter;
        auto work = make();
        // The date is parsed for every kind, but only the day and range branches use it.
        const QDate da = qv::DateTimeText::parseDate(a);
        if (kind == QLatin1String("day"))
            work->dayClicked(da);
        else if (kind == QLatin1String("range"))
            QCOMPARE(work->rangeQuery(da, qv::DateTimeText::parseDate(b)), SmsLogController::Focus::None);
        else
            QCOMPARE(work->textSearch(a, kind == QLatin1String("fuzzy")), SmsLogController::Focus::None);
        QCOMPARE(column(*work, 2), numbers);
        QCOMPARE(work->statusText(), status);
        QVERIFY(prompter.shown().isEmpty());
    }

    // Focus is stored as an int so it can sit in a data column and be compared as a number.
    void refusedFilters_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("focus");
        // Only the range case fixes the order of the dates: start 2026-02-01 comes after end
        // 2026-01-31.
        QTest::newRow("start after end") << "range" << "您输入的开始日期大于结束日期"
                                         << int(SmsLogController::Focus::StartPicker);
        QTest::newRow("empty fuzzy") << "fuzzy" << "请输入要查询的信息" << int(SmsLogController::Focus::SearchBox);
        QTest::newRow("empty exact") << "exact" << "请输入要查询的信息" << int(SmsLogController::Focus::SearchBox);
    }

    // After a full load, a refused filter gives a single critical prompt with the caption "您好". It
    // returns where focus should go and leaves the seven-row list and the status line as they
    // were.
    void refusedFilters()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        QFETCH(int, focus);
        ScriptedPrompter prompter;
        auto work = make();
        work->CL_DaKaiSQL();
        const QString before = work->statusText();
        SmsLogController::Focus f;
        if (kind == QLatin1String("range"))
            f = work->rangeQuery(QDate(2026, 2, 1), QDate(2026, 1, 31));
        else
            f = work->textSearch(QString(), kind == QLatin1String("fuzzy"));
        QCOMPARE(int(f), focus);
        QCOMPARE(prompter.texts(), QStringList{message});
        QCOMPARE(prompter.last().caption, QStringLiteral("您好"));
        QCOMPARE(prompter.last().icon, Prompter::Critical);
        QCOMPARE(work->list().count(), LogRows.size() + 1);
        QCOMPARE(work->statusText(), before);
    }

    // With nothing ticked, delete gives only a warning. No confirmation question is asked, and the
    // list and the log stay unchanged.
    void deleteWithNothingTicked()
    {
        ScriptedPrompter prompter;
        auto work = make();
        work->CL_DaKaiSQL();
        const int logRows = logRowCount();
        work->deleteTicked();
        QCOMPARE(prompter.texts(), QStringList{QStringLiteral("请选择要删除的短信")});
        QCOMPARE(prompter.last().icon, Prompter::Warning);
        QCOMPARE(work->list().count(), LogRows.size() + 1);
        QCOMPARE(logRowCount(), logRows);
    }

    void deleteTickedRows()
    {
        ScriptedPrompter prompter;
        auto work = make();
        work->CL_DaKaiSQL();
        const int logRows = logRowCount();
        // The ticked rows 0, 2 and 4 hold the numbers 13900000001, 13900000003 and 13900000005.
        work->list().setTicked(0, true);
        work->list().setTicked(2, true);
        work->list().setTicked(4, true);

        // "No" leaves everything.
        prompter.answer(QMessageBox::No);
        // The No answer deletes nothing: the list still has 7 rows and no log row is written.
        work->deleteTicked();
        QCOMPARE(work->list().count(), 7);
        QCOMPARE(logRowCount(), logRows);

        // The prompter is cleared so the texts check below sees only this second attempt: the
        // question, then the done message.
        prompter.clear();
        prompter.answer(QMessageBox::Yes);
        work->deleteTicked();
        QCOMPARE(prompter.texts(), (QStringList{QStringLiteral("是否删除当前选择短信"), QStringLiteral("短信删除完成，共删除 3 条")}));
        // The deleted rows leave the list: what is left is renumbered and counted, as a fresh
        // fill numbers and counts it.
        QCOMPARE(work->list().count(), 4);
        // What remains is list rows 1, 3 and 5 (the empty number) plus the NULL-number row: 7 − 3
        // = 4.
        QCOMPARE(column(*work, 2),
                 (QStringList{"13900000002", " 13900000004 ", "", ""}));
        // The last row is numbered 4, so the numbers run from 1 again with no gaps.
        QCOMPARE(work->list().text(3, qv::MasterListModel::NumberColumn), QStringLiteral("4"));
        QCOMPARE(work->list().tickedCount(), 0);
        QCOMPARE(work->statusText(), QStringLiteral("系统提示：公司共发送 4 条短信。"));
        // The whole delete writes one log row, not one per message.
        QCOMPARE(logRowCount(), logRows + 1);
        const QVector<QStringList> log = qv::test::logRows(*m_server);
        // The first four fields of the newest log row are checked, and its seventh field carries
        // the count 3.
        QCOMPARE(log.last().mid(0, 4), (QStringList{"0001", "短信发送管理", "删除短信", "删除成功"}));
        QCOMPARE(log.last().value(6), QStringLiteral("共删除3条短信"));
    }

    // Rows another operator deleted first: no log row and no "done".
    void deleteRowsAlreadyGone()
    {
        // The whole table is emptied through the link after the tick, so by the time Yes is
        // answered the ticked row no longer exists on the server.
        ScriptedPrompter prompter;
        auto work = make();
        work->CL_DaKaiSQL();
        const int logRows = logRowCount();
        work->list().setTicked(0, true);
        qv::ClientDataSet(*m_link).execute(QStringLiteral("DELETE FROM DXPT_DuanXinFaSongQingKugng_SJB"));
        prompter.answer(QMessageBox::Yes);
        work->deleteTicked();
        QCOMPARE(prompter.texts(), (QStringList{QStringLiteral("是否删除当前选择短信"), QStringLiteral("当前短信不存在或已删除")}));
        QCOMPARE(logRowCount(), logRows);
        // The list ends empty, matching the emptied table, and not just short of the ticked row.
        QCOMPARE(work->list().count(), 0);
    }

    // More ticked rows than SQLite takes bound parameters go in batches, and all are counted.
    void deleteManyTickedRows()
    {
        // 1,200 added rows plus the seven seeded ones give 1,207 rows, of which 1,206 are ticked.
        // One statement for all of them would need 1,206 bound parameters.
        addRows(1200);
        ScriptedPrompter prompter;
        auto work = make();
        work->CL_DaKaiSQL();
        const int total = work->list().count();
        for (int row = 0; row < total; ++row)
            work->list().setTicked(row, row != 1); // all but one
        prompter.answer(QMessageBox::Yes);
        work->deleteTicked();
        QCOMPARE(prompter.last().text, QStringLiteral("短信删除完成，共删除 %1 条").arg(total - 1));
        QCOMPARE(work->list().count(), 1);
        QCOMPARE(work->statusText(), QStringLiteral("系统提示：公司共发送 1 条短信。"));
    }

    // A batch that fails stops the work there: the batches before it stay deleted and are counted
    // in the message and the log row; the rows of the failed batch and after stay, counted.
    void deleteStopsPartWay()
    {
        // The 1,200 added rows give the 1,207 in total and make three batches of at most 500.
        addRows(1200);
        ScriptedPrompter prompter;
        auto work = make();
        work->CL_DaKaiSQL();
        const int total = work->list().count(); // 1,207
        work->list().setAllTicked(true);
        // The batches go from the last list row: the first batch takes the last 500 rows, the
        // second the 500 before them, in which this row lies.
        const QString refused = work->list().recordId(total - 700);
        // Opens the server's database file directly, apart from the link, to install a trigger the
        // controller knows nothing about.
        qv::Database db = qv::Database::open(m_server->databasePath(), QString::fromUtf8(qv::settings::AdataPassword));
        // Refusing one id aborts the whole second batch statement, while the first batch has
        // already been written.
        db.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE DELETE ON DXPT_DuanXinFaSongQingKugng_SJB "
                               "WHEN OLD.ID = %1 BEGIN SELECT RAISE(ABORT, 'refused by a trigger'); END").arg(refused));
        // The scope guard drops the trigger even when a check fails early. Otherwise the next
        // init's DELETE of every row would also be refused.
        const auto dropTrigger = qScopeGuard([&] { db.exec(QStringLiteral("DROP TRIGGER refuse")); });
        const int logRows = logRowCount();
        prompter.answer(QMessageBox::Yes);
        work->deleteTicked();
        QCOMPARE(prompter.last().icon, Prompter::Warning);
        // The message's first line gives 500 deleted and 707 not deleted. The database's error
        // text follows on later lines.
        QCOMPARE(prompter.last().text.section(QLatin1Char('\n'), 0, 0),
                 QStringLiteral("短信删除没有全部完成：已删除 500 条，其余 %1 条没有删除。").arg(total - 500));
        QVERIFY2(prompter.last().text.contains(QStringLiteral("refused by a trigger")), qPrintable(prompter.last().text));
        QCOMPARE(work->statusText(), QStringLiteral("系统提示：公司共发送 %1 条短信。").arg(total - 500));
        // What is left in the list is what the server holds.
        QCOMPARE(work->list().count(), total - 500);
        // Reads the count straight from the file, so the list count is compared against what the
        // server really holds.
        QCOMPARE(db.query(QStringLiteral("SELECT count(*) FROM DXPT_DuanXinFaSongQingKugng_SJB")).rows.first().value(0).toInt(),
                 total - 500);
        QCOMPARE(logRowCount(), logRows + 1);
        const QVector<QStringList> log = qv::test::logRows(*m_server);
        // A partial delete records a different result in the fourth field than a full delete, and
        // the count text names both numbers.
        QCOMPARE(log.last().mid(0, 4), (QStringList{"0001", "短信发送管理", "删除短信", "部分删除"}));
        QCOMPARE(log.last().value(6), QStringLiteral("共删除500条短信，%1条没有删除").arg(total - 500));
    }

    // 200,000 ticked rows go in batches, each a write of its own: another operator's one-row
    // saves go through while the delete runs instead of waiting for its end. (How long they
    // wait at most is measured by bench_deletes.)
    void largeDeleteLetsOtherSavesThrough()
    {
        // 200,000 added rows plus the seven seeded ones are all ticked.
        addRows(200000);
        ScriptedPrompter prompter;
        auto work = make();
        work->CL_DaKaiSQL();
        const int total = work->list().count();
        work->list().setAllTicked(true);

        using Clock = std::chrono::steady_clock;
        // The stop flag is read at the top of each loop in the other thread, so setting it ends
        // the loop after the current save.
        std::atomic<bool> stop{false};
        // The mutex guards saves and saveFailure, which both threads touch.
        std::mutex mutex;
        std::vector<std::pair<Clock::time_point, Clock::time_point>> saves;
        QString saveFailure;
        // The other operator runs on its own thread with its own LinkClient, so its saves reach
        // the server as a separate connection.
        std::thread otherOperator([&] {
            qv::LinkClient other(m_server->host(), m_server->portText());
            try {
                for (int i = 0; !stop; ++i) {
                    qv::ClientDataSet ds(other, QStringLiteral("SQL"));
                    ds.open(QStringLiteral("SELECT * FROM KHZL_KeHuZiLiaoXiangXi_SJB WHERE ID = -1"));
                    ds.append();
                    // A distinct code per pass, so each save adds a new record.
                    ds.setValue(QStringLiteral("C_BianHaoID"), QStringLiteral("KH-OTHER-%1").arg(i));
                    ds.post();
                    // The clock starts just before applyUpdates, so only the save's round trip is
                    // timed, not building the record.
                    const Clock::time_point start = Clock::now();
                    // A nonzero return counts as a failure. Its messages are joined into a
                    // LinkError, which ends the loop.
                    if (ds.applyUpdates(0) != 0)
                        throw qv::LinkError(ds.lastApplyMessages().join(QLatin1Char(' ')));
                    const std::lock_guard<std::mutex> lock(mutex);
                    saves.emplace_back(start, Clock::now());
                }
            } catch (const qv::LinkError &e) {
                const std::lock_guard<std::mutex> lock(mutex);
                saveFailure = e.message();
            }
        });
        // If a check leaves early, the guard stops and joins the thread. Destroying a std::thread
        // that is still joinable calls std::terminate.
        const auto joinOther = qScopeGuard([&] {
            stop = true;
            if (otherOperator.joinable())
                otherOperator.join();
        });
        // The other operator is saving before the delete starts.
        for (QDeadlineTimer deadline(10000); !deadline.hasExpired();) {
            {
                const std::lock_guard<std::mutex> lock(mutex);
                if (!saves.empty() || !saveFailure.isEmpty())
                    break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        prompter.answer(QMessageBox::Yes);
        const Clock::time_point from = Clock::now();
        work->deleteTicked();
        const Clock::time_point to = Clock::now();
        // The thread is joined before saves is read below without the lock.
        stop = true;
        otherOperator.join();
        QVERIFY2(saveFailure.isEmpty(), qPrintable(saveFailure));
        QCOMPARE(prompter.last().text, QStringLiteral("短信删除完成，共删除 %1 条").arg(total));
        QCOMPARE(work->list().count(), 0);
        // Saves that began after the delete had begun and were answered before it ended.
        int between = 0;
        double longest = 0;
        for (const auto &[start, end] : saves) {
            if (start > from && end < to)
                ++between;
            if (end > from && start < to)
                longest = std::max(longest, std::chrono::duration<double, std::milli>(end - start).count());
        }
        qInfo("delete of %d rows: %.2f s; other operator's saves in between: %d, the longest %.0f ms", total,
              std::chrono::duration<double>(to - from).count(), between, longest);
        // At least 10 saves must fit wholly inside the delete for the test to pass.
        QVERIFY2(between >= 10, qPrintable(QStringLiteral("only %1 saves went through during the delete").arg(between)));
    }

    void rightsAreChecked_data()
    {
        // The index selects which of the four commands the switch below runs.
        QTest::addColumn<int>("command");
        QTest::newRow("通信") << 0;
        QTest::newRow("删除") << 1;
        QTest::newRow("导出") << 2;
        QTest::newRow("打印") << 3;
    }

    void rightsAreChecked()
    {
        QFETCH(int, command);
        ScriptedPrompter prompter;
        // Everything is set up so that only the rights check can stop each command: all rows
        // ticked and row 0 selected. Each command must give the one rights message, change neither
        // the list nor the log, and ask for no file.
        auto work = make(QStringLiteral("1003")); // may send only
        work->CL_DaKaiSQL();
        work->list().setAllTicked(true);
        work->selectRow(0);
        const int logRows = logRowCount();
        switch (command) {
        case 0: work->dial(); break;
        case 1: work->deleteTicked(); break;
        case 2: work->exportTicked(); break;
        case 3: work->printTicked(); break;
        }
        QCOMPARE(prompter.texts(), QStringList{QStringLiteral("您没有当前权限，请与超级管理员联系")});
        QCOMPARE(work->list().count(), 7);
        QCOMPARE(logRowCount(), logRows);
        QVERIFY(prompter.fileRequests().isEmpty());
    }

    // Only list row 1 is ticked. The file dialog is answered with a path in a temporary folder,
    // which is removed when the test ends.
    void exportWritesTheTickedRows()
    {
        ScriptedPrompter prompter;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("短信.xlsx"));
        prompter.answerFile(path);
        auto work = make();
        work->CL_DaKaiSQL();
        work->list().setTicked(1, true);
        work->exportTicked();
        QCOMPARE(prompter.fileRequests().size(), 1);
        QCOMPARE(prompter.texts(), QStringList{QStringLiteral("数据导出完成")});
        QVERIFY(QFileInfo(path).size() > 0);
    }

    void printStagesTickedRowsLastFirst()
    {
        ScriptedPrompter prompter;
        auto work = make();
        work->CL_DaKaiSQL();
        // The texts check below expects exactly one message: no confirmation question is asked.
        work->printTicked(); // none ticked: said so, nothing asked or staged
        QCOMPARE(prompter.texts(), QStringList{QStringLiteral("请勾选要打印的短信")});
        prompter.clear();
        work->list().setTicked(0, true);
        work->list().setTicked(2, true);
        work->list().setTicked(4, true);
        // Rows 0, 2 and 4 are ticked and the question is answered Yes.
        prompter.answer(QMessageBox::Yes);
        work->printTicked();
        QCOMPARE(prompter.texts().value(0), QStringLiteral("是否打印当前选择短信"));
        // No print program here: said so, after staging.
        QCOMPARE(prompter.texts().size(), 2);

        // The staging file is opened with the print password, at the path make gave the
        // controller.
        const qv::Database db = qv::Database::open(work->stagingPath, QString::fromUtf8(qv::settings::PrintDbPassword));
        const qv::ResultSet header = db.query(QStringLiteral("SELECT 打印模板名称, 编号, 日期 FROM 标题打印临时数据表"));
        QCOMPARE(header.rows.at(0).at(0).toString(), QStringLiteral("短信发送详细打印模块"));
        QVERIFY(header.rows.at(0).at(1).toString().startsWith(QStringLiteral("编号：")));
        // Ordering by rowid gives insertion order. The expected numbers run 13900000005,
        // 13900000003, 13900000001, so the last ticked row is staged first.
        const qv::ResultSet lines = db.query(
            QStringLiteral("SELECT 字段1, 字段2, 字段3, 字段4, 字段5, 字段6 FROM 普通单详细打印临时数据表 ORDER BY rowid"));
        QCOMPARE(lines.rows.size(), 3);
        const QStringList first{lines.rows.at(0).at(0).toString(), lines.rows.at(0).at(1).toString(),
                                lines.rows.at(0).at(2).toString(), lines.rows.at(0).at(3).toString(),
                                lines.rows.at(0).at(4).toString(), lines.rows.at(0).at(5).toString()};
        QCOMPARE(first, (QStringList{"会议邀请", "ab", "13900000005", "", "2026-02-03 09:00:00", "0001"}));
        QCOMPARE(lines.rows.at(1).at(2).toString(), QStringLiteral("13900000003"));
        QCOMPARE(lines.rows.at(2).at(2).toString(), QStringLiteral("13900000001"));
    }

    void smsAndDialThroughTheOutsidePlugins()
    {
        // Points the plugin folder at the dist Win32 folder and sends the plugin trace to
        // trace.jsonl. Every plugin window is rejected by the observer, so each call returns
        // without waiting for a person. Row 3 gives the trimmed number 13900000004.
        qv::test::ClientFolder folder(*m_server);
        qv::setPluginFolder(QDir(qv::test::distDir()).filePath(QStringLiteral("Win32")));
        const QString trace = folder.path(QStringLiteral("trace.jsonl"));
        qputenv("QV_PLUGIN_TRACE", QFile::encodeName(trace));
        qv::plugin::setWindowObserver([](qv::PluginWindow *w) { w->reject(); });
        ScriptedPrompter prompter;
        auto work = make();
        work->CL_DaKaiSQL();
        work->selectRow(3);

        // The SMS plugin's trace carries the selected number, the caller's name and operator 0001.
        // The ini value DLLFanHui reads "0" afterwards.
        work->sendSms();
        QJsonObject sms = lastTrace(trace, QStringLiteral("ShowQVdsoSIEF02"));
        QCOMPARE(sms.value("ShuJuID").toString(), QStringLiteral("13900000004"));
        QCOMPARE(sms.value("YinYong").toString(), QStringLiteral("在线短信发送"));
        QCOMPARE(sms.value("CaoZuoYuanID").toString(), QStringLiteral("0001"));
        QCOMPARE(folder.iniValue(QStringLiteral("QVRJ_xtpz.ini"), QStringLiteral("QVKJ_xtgsbl"), QStringLiteral("DLLFanHui")),
                 QStringLiteral("0"));

        // Dial asks the off-hook question. After Yes, it writes the number and KaiQi into
        // DH/QVWORKSID.ini before calling the dial export.
        prompter.answer(QMessageBox::Yes);
        work->dial();
        QCOMPARE(prompter.texts(), QStringList{qv::OffHookQuestion});
        QCOMPARE(folder.iniValue(QStringLiteral("DH/QVWORKSID.ini"), QStringLiteral("QiWeiJK"), QStringLiteral("HaoMa")),
                 QStringLiteral("13900000004"));
        QCOMPARE(folder.iniValue(QStringLiteral("DH/QVWORKSID.ini"), QStringLiteral("QiWeiJK"), QStringLiteral("KaiQi")),
                 QStringLiteral("Yes"));
        const QJsonObject dial = lastTrace(trace, QStringLiteral("ShowQVdNBHXXDUei01"));
        QCOMPARE(dial.value("ShuJuID").toString(), QStringLiteral("13900000004"));
        QCOMPARE(dial.value("CaoZuoYuanID").toString(), QStringLiteral("0001"));
        QCOMPARE(dial.value("GongNeng").toString(), QStringLiteral("0"));
        QCOMPARE(dial.value("YinYong").toString(), QStringLiteral("在线短信发送"));
        // The observer and the trace variable are cleared so later tests see neither.
        qv::plugin::setWindowObserver({});
        qunsetenv("QV_PLUGIN_TRACE");
    }

    void dialRefusals_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("libraryThere");
        QTest::addColumn<QStringList>("texts");
        // Row 5 is the row with an empty number, and row -1 is no selection. Both are refused
        // before the off-hook question is asked.
        QTest::newRow("no number") << 5 << true << QStringList{"电话不能为空"};
        QTest::newRow("no selection") << -1 << true << QStringList{"电话不能为空"};
        // With the library absent, the question is still asked first; the missing-file message
        // comes only after Yes.
        QTest::newRow("library missing")
            << 0 << false << QStringList{QString(qv::OffHookQuestion), QStringLiteral("系统文件不存在，问题#004")};
    }

    // Each refusal must leave DH/QVWORKSID.ini byte for byte as it was, so nothing is handed over
    // on any refused path.
    void dialRefusals()
    {
        QFETCH(int, row);
        QFETCH(bool, libraryThere);
        QFETCH(QStringList, texts);
        qv::test::ClientFolder folder(*m_server);
        const QByteArray before = folder.read(QStringLiteral("DH/QVWORKSID.ini"));
        // A "nothing" path inside the client folder serves as a plugin folder that holds no
        // library.
        qv::setPluginFolder(libraryThere ? QDir(qv::test::distDir()).filePath(QStringLiteral("Win32"))
                                         : folder.path(QStringLiteral("nothing")));
        ScriptedPrompter prompter;
        prompter.answer(QMessageBox::Yes);
        auto work = make();
        work->CL_DaKaiSQL();
        work->selectRow(row);
        work->dial();
        QCOMPARE(prompter.texts(), texts);
        // Nothing handed over.
        QCOMPARE(folder.read(QStringLiteral("DH/QVWORKSID.ini")), before);
    }

    // Builds the real window and gives it operator 0001's login. Once it is shown, the list
    // already holds all seven rows with no explicit load call. Delete is enabled for this
    // operator, and selecting row 1 puts that row's content in Memo1.
    void windowShowsTheLog()
    {
        ScriptedPrompter prompter;
        qv::TDXPT_DXFSGL window(*m_link);
        qv::LoginContext login;
        login.CaoZuoYuanID = QStringLiteral("0001");
        window.takeLogin(login);
        window.resize(1366, 700);
        window.show();
        QCOMPARE(window.ListView1->model()->count(), 7);
        QCOMPARE(window.ListView1->countLine()->text(), QStringLiteral("系统提示：公司共发送 7 条短信。"));
        QVERIFY(window.actShanChu->isEnabled());
        window.ListView1->selectRow(1);
        QCOMPARE(window.Memo1->toPlainText(), QStringLiteral("本月最后一天"));
        QVERIFY(prompter.shown().isEmpty());
    }
};

// Generates main, which creates the application and runs every private slot. The moc include is
// needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestSmsLog)
#include "tst_smslog.moc"
