// The call records window: its plain controller over a Bdata.db made by qvsetup (rows inserted
// directly, NULL cells and LIKE wildcards among them), deleting with recordings in a real
// recording folder, the hand-overs to the plug-ins, the dialer, the export and the staging,
// and the thin widget on the offscreen platform.

#include "client/comms/CallRecordsController.h"
#include "client/comms/TDHPT_DHJL.h"
#include "client/comms/TDHPT_LYBFQ.h"
#include "client/shell/ClientShell.h"
#include "client/shell/TQV.h"
#include "client/shell/TXTMK_XTDL.h"
#include "client/shell/LoginController.h"
#include "tests/shell/ClientLogin.h"
#include "tests/shell/ShellFixture.h"
#include "common/rules/CallRecords.h"
#include "common/data/DateTimeText.h"
#include "common/desktop/DialRequest.h"
#include "common/widgets/MasterListSearchBox.h"
#include "common/widgets/MasterListView.h"
#include "common/widgets/Prompter.h"
#include "common/desktop/PluginCaller.h"
#include "qvsettings.h"
#include "tests/support/SoundFile.h"
#include "tests/support/TestServer.h"

#include <QAction>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

using namespace qv;
using qv::test::TestServer;

namespace {

// Checks the call-records controller and its window against the Bdata.db of a demo TestServer.
// Helpers insert rows straight into the call table with SQL, and each slot drives the controller
// through listing, selecting, processing, deleting, playback, the plug-in hand-overs, dial-back,
// export and print staging, then compares the list, the status line, the prompts and the stored
// cells. init fixes the clock at 2026-03-01 10:00, drops any trigger named refuse, empties the
// table and recreates the recording and outside folders, so every slot starts from the same state.
// ScriptedPrompter records each message and supplies the answers. The last two slots show the real
// widget and the main shell window on the offscreen platform.
const QString Table = CallRecordStore::Table;

// Inserts one row whose columns are the map's keys and returns its rowid. keys() and the const
// iterator both walk a QVariantMap in sorted key order, so the column list and the bound values
// line up one to one. last_insert_rowid is read on the same Database connection right after the
// INSERT, so it names this row.
qint64 addCall(Database &db, const QVariantMap &fields)
{
    QStringList marks;
    QVariantList values;
    for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
        // One positional placeholder per field; the value is appended in the same order, so NULL
        // QVariants are bound as SQL NULL instead of being spliced into the text.
        marks << QStringLiteral("?");
        values << it.value();
    }
    db.exec(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(Table, fields.keys().join(','), marks.join(',')),
            values);
    // The SELECT always yields one row, so rows.first() is not taken on an empty result.
    return db.query(QStringLiteral("SELECT last_insert_rowid()")).rows.first().value(0).toLongLong();
}

// A complete row with a fixed time text, a business item padded with spaces (the window is
// expected to show it trimmed) and all processing flags at "0". Passing QVariant() for number,
// kind, level, day or recording stores NULL. The default recording is an empty string, which is
// not NULL.
QVariantMap call(const QVariant &number, const QVariant &kind, const QVariant &level, const QVariant &day,
                 const QVariant &recording = QString())
{
    return {{"I_LDHM", number}, {"C_CLQK", kind},   {"C_ZYDJ", level}, {"D_FSRQ", day},
            {"C_LYDZ", recording}, {"T_LDSJ", QStringLiteral("2026年03月01日 09点00分")},
            {"C_YWSX", QStringLiteral(" 产品订购 ")}, {"C_ZY", QStringLiteral("询价")},
            {"C_CLFS", "0"}, {"C_HFQK", "0"}, {"C_HXQK", "0"}, {"C_CLSM", ""}};
}

// The record IDs in list order, so a test can compare both which rows are listed and in what
// order.
QStringList listedIds(const MasterListModel &list)
{
    QStringList ids;
    for (int r = 0; r < list.count(); ++r)
        ids << list.recordId(r);
    return ids;
}

// Reads one cell of the row with this ID and returns "<gone>" when no row matches. This lets a
// test tell a deleted row from an empty cell. The column name is spliced into the SQL, so it must
// be a real column.
QString cell(Database &db, const QString &id, const QString &column)
{
    const ResultSet r = db.query(QStringLiteral("SELECT %1 FROM %2 WHERE ID = ?").arg(column, Table), QVariantList{id});
    return r.rows.isEmpty() ? QStringLiteral("<gone>") : r.rows.first().value(0).toString();
}

// Writes a sound file of the given frame count in which every sample is 100.
bool writeWav(const QString &path, int frames = 8000)
{
    return test::writeSoundFile(path, QVector<short>(frames, 100));
}

// QVERIFY inside a void helper returns only from the helper: a failed open marks the test failed,
// but the calling slot goes on.
void touch(const QString &path, const QByteArray &content = "x")
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// A dialer that always reports it can dial and records each requested number and call code in
// order, so dialBack can check what reached the telephone.
class RecordingDialer : public TelephoneDialer {
public:
    bool canDial() const override { return true; }
    void dialRequested(const QString &number, const QString &callCode) override
    {
        numbers << number;
        codes << callCode;
    }
    QStringList numbers, codes;
};

} // namespace

// Shared across slots: the demo server and its Bdata connection, and a working directory that
// becomes the current directory so relative files such as plugin-call.txt land there. There is
// also a folder holding both the recording folder and a sibling outside it.
class tst_CallRecordsWindow : public QObject {
    Q_OBJECT

private:
    // Owns the server; its directory holds Data/Bdata.db and the print staging database, so it
    // must outlive m_bdata's use.
    std::unique_ptr<TestServer> m_server;
    Database m_bdata;
    QTemporaryDir m_work; // working directory: plug-in stand-ins write their calls here
    // Parent of both recordings() and outside(); init removes it recursively and recreates both
    // children before every slot.
    QTemporaryDir m_folders;
    // The current directory before initTestCase changed it; cleanupTestCase restores it.
    QString m_previousDir;

    // The folder the controller is told holds recordings. The deleting tests expect only .wav
    // files that really lie under it to be removed.
    QString recordings() const { return QDir(m_folders.path()).filePath(QStringLiteral("录音文件")); }
    // A sibling of the recording folder; files here must survive every delete, even when a row
    // names them.
    QString outside() const { return QDir(m_folders.path()).filePath(QStringLiteral("outside")); }

    // The six rows of the listing table; today is 2026-03-01, so yesterday lies in February.
    QStringList addListingRows()
    {
        // IDs are returned as text in insertion order; list order follows ID, so index i of this
        // list is the row at 1-based position i + 1 in listings_data.
        QStringList ids;
        ids << QString::number(addCall(m_bdata, call("02158880001", "拨入", "普通事务", "2026-03-01")));
        ids << QString::number(addCall(m_bdata, call("13800000021", "拨出", "重要事务", "2026-02-28",
                                                     QStringLiteral("/somewhere/a.wav"))));
        // Contains both LIKE wildcards, so the fuzzy and exact searches for "%" or "_" can only be
        // satisfied by treating them as plain characters.
        ids << QString::number(addCall(m_bdata, call("100%_good", "未接", "紧急事务", "2026-02-27")));
        // Would match "%0_g%" or "100%_good" if "_" were a wildcard ("0xg" sits in "1000xgood"),
        // which is why the "_" cases expect no hit on it.
        ids << QString::number(addCall(m_bdata, call("1000xgood", "拨入", "私人事务", "2026-01-31")));
        // Every listed column NULL except the day, which is 2026-03-02, one day after the fixed
        // clock; the recording is NULL rather than empty.
        ids << QString::number(addCall(m_bdata, call(QVariant(), QVariant(), QVariant(), "2026-03-02", QVariant())));
        // The same digits as row 1 padded with spaces, dated 2026-02-01 (not yesterday); exact and
        // fuzzy searches for 02158880001 or 0215 are expected to find both rows.
        ids << QString::number(addCall(m_bdata, call(" 02158880001 ", "拨出", "普通事务", "2026-02-01")));
        return ids;
    }

    // A fresh controller per slot, bound to m_bdata, logged in with the server's port, host and
    // user "1001". The plug-in hand-over later echoes those three values back.
    std::unique_ptr<CallRecordsController> controller()
    {
        auto c = std::make_unique<CallRecordsController>(m_bdata);
        c->takeLogin(m_server->portText(), m_server->host(), QStringLiteral("1001"));
        c->recordingFolder = recordings();
        return c;
    }

private slots:
    // The demo server fills its databases; Bdata is opened with the settings password. Changing
    // the current directory to m_work makes relative output files from the plug-in folder land in
    // a temporary place.
    void initTestCase()
    {
        m_server = std::make_unique<TestServer>(TestServer::Options{.demo = true});
        m_bdata = Database::open(QDir(m_server->dir()).filePath(QStringLiteral("Data/Bdata.db")),
                                 QString::fromUtf8(settings::BdataPassword));
        m_previousDir = QDir::currentPath();
        QDir::setCurrent(m_work.path());
        setPluginFolder(QStringLiteral(QV_CALLS_TEST_PLUGIN_DIR));
    }

    // Undoes initTestCase in reverse and returns the Clock to real time.
    void cleanupTestCase()
    {
        setPluginFolder(QString());
        QDir::setCurrent(m_previousDir);
        Clock::reset();
    }

    // The clock is fixed again for every slot. Dropping refuse keeps a trigger left by a failed
    // slot from refusing later updates and deletes. removeRecursively deletes m_folders' own
    // directory, which mkpath then recreates along with both children.
    void init()
    {
        Clock::setFixed(QDateTime(QDate(2026, 3, 1), QTime(10, 0, 0)));
        m_bdata.exec(QStringLiteral("DROP TRIGGER IF EXISTS refuse"));
        m_bdata.exec(QStringLiteral("DELETE FROM %1").arg(Table));
        QDir(m_folders.path()).removeRecursively();
        QDir().mkpath(recordings());
        QDir().mkpath(outside());
    }

    // Builds a second, separate installation with qvsetup so its demo rows can be inspected
    // untouched by init.
    void demoCallsAreThere()
    {
        // qvsetup --demo filled the table (the rows were cleared after, in init, for the other
        // tests; a fresh set-up shows them).
        QTemporaryDir dir;
        QString output;
        // runTool returns the tool's exit code; 0 means the set-up succeeded, and its output text
        // goes to output.
        QCOMPARE(qv::test::runTool(QStringLiteral("qvsetup"),
                                   {dir.path(), QStringLiteral("--password"), QStringLiteral("x"), QStringLiteral("--demo")},
                                   &output),
                 0);
        Database demo = Database::open(QDir(dir.path()).filePath(QStringLiteral("Data/Bdata.db")),
                                       QString::fromUtf8(settings::BdataPassword));
        const ResultSet kinds = demo.query(
            QStringLiteral("SELECT C_CLQK, COUNT(*) FROM %1 GROUP BY C_CLQK ORDER BY C_CLQK").arg(Table));
        QCOMPARE(kinds.rows.size(), 3);
        // Expects at least five demo rows with a recording path, each an absolute path under that
        // installation's recording folder that names a real file.
        const ResultSet withFiles = demo.query(QStringLiteral("SELECT C_LYDZ FROM %1 WHERE C_LYDZ <> ''").arg(Table));
        QVERIFY(withFiles.rows.size() >= 5);
        for (const Row &row : withFiles.rows) {
            const QString path = row.value(0).toString();
            QVERIFY2(path.startsWith(QDir(dir.path()).absoluteFilePath(QStringLiteral("录音文件/"))), qPrintable(path));
            QVERIFY2(QFileInfo(path).isFile(), qPrintable(path));
        }
        // SQLite's date('now','localtime') reads the real system date, not the fixed Clock, so the
        // demo must date some calls on the day qvsetup ran.
        const ResultSet today = demo.query(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE D_FSRQ = date('now','localtime')").arg(Table));
        QVERIFY(today.rows.first().value(0).toInt() > 0);
    }

    // action picks the call: "all", "node:<name>", "day:<iso date>", "range:<from>:<to>", or
    // "fuzzy:"/"exact:" with the search text. Take "range:2026-02-27:2026-03-01": rows 1 (03-01),
    // 2 (02-28) and 3 (02-27) fall inside, while row 6 (02-01) and row 4 (01-31) do not, giving
    // {1, 2, 3}. 昨日电话 with today 2026-03-01 is 2026-02-28, in the previous month, so only row 2.
    void listings_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QList<int>>("rows"); // 1-based positions in addListingRows()
        QTest::addColumn<QString>("status");
        QTest::newRow("all, NULL row too") << "all" << QList<int>{1, 2, 3, 4, 5, 6} << "系统提示：系统共有 6 条电话记录";
        QTest::newRow("拨出电话") << "node:拨出电话" << QList<int>{2, 6} << "系统提示：系统共查询到 2 条拨出电话记录。";
        QTest::newRow("拨入电话") << "node:拨入电话" << QList<int>{1, 4} << "系统提示：系统共查询到 2 条拨入电话记录。";
        QTest::newRow("未接电话") << "node:未接电话" << QList<int>{3} << "系统提示：系统共查询到 1 条未接电话记录。";
        QTest::newRow("昨日电话 across the month") << "node:昨日电话" << QList<int>{2} << "系统提示：昨天共有 1 条电话记录。";
        QTest::newRow("今日电话") << "node:今日电话" << QList<int>{1} << "系统提示：今天共有 1 条电话记录。";
        QTest::newRow("普通事务") << "node:普通事务" << QList<int>{1, 6} << "系统提示：系统共查询到 2 条普通事务电话记录。";
        QTest::newRow("重要事务") << "node:重要事务" << QList<int>{2} << "系统提示：系统共查询到 1 条重要事务电话记录。";
        QTest::newRow("紧急事务") << "node:紧急事务" << QList<int>{3} << "系统提示：系统共查询到 1 条紧急事务电话记录。";
        QTest::newRow("私人事务") << "node:私人事务" << QList<int>{4} << "系统提示：系统共查询到 1 条私人事务电话记录。";
        QTest::newRow("calendar day") << "day:2026-02-27" << QList<int>{3} << "系统提示：2026-02-27日共有 1 条电话记录";
        QTest::newRow("range across a month") << "range:2026-02-27:2026-03-01" << QList<int>{1, 2, 3}
                                             << "系统提示：从2026-02-27到2026-03-01日共登记 3 条电话记录。";
        // The NULL row's day is 2026-03-02, so a range reaching it lists that row although all its
        // other columns are NULL.
        QTest::newRow("range with the NULL row") << "range:2026-03-01:2026-03-02" << QList<int>{1, 5}
                                                 << "系统提示：从2026-03-01到2026-03-02日共登记 2 条电话记录。";
        QTest::newRow("range of one day") << "range:2026-01-31:2026-01-31" << QList<int>{4}
                                          << "系统提示：从2026-01-31到2026-01-31日共登记 1 条电话记录。";
        // Rows 1 and 6 both contain 0215; the spaces around row 6 do not stop a substring match.
        QTest::newRow("fuzzy digits") << "fuzzy:0215" << QList<int>{1, 6} << "系统提示：系统共查询到 2 条电话记录。";
        QTest::newRow("fuzzy % literal") << "fuzzy:%" << QList<int>{3} << "系统提示：系统共查询到 1 条电话记录。";
        // The literal text 0_g occurs in no number; row 4 would be found if "_" matched any
        // character.
        QTest::newRow("fuzzy _ literal") << "fuzzy:0_g" << QList<int>{} << "系统提示：系统共查询到 0 条电话记录。";
        // The literal %_g occurs only inside row 3's 100%_good.
        QTest::newRow("fuzzy %_ literal") << "fuzzy:%_g" << QList<int>{3} << "系统提示：系统共查询到 1 条电话记录。";
        // The search text keeps its surrounding spaces here, yet both the plain and the padded
        // number are expected.
        QTest::newRow("exact, trimmed") << "exact: 02158880001 " << QList<int>{1, 6} << "系统提示：系统共查询到 2 条电话记录。";
        QTest::newRow("exact wildcard text") << "exact:100%_good" << QList<int>{3} << "系统提示：系统共查询到 1 条电话记录。";
        // An exact search does not match part of a number, unlike the fuzzy search with the same
        // digits.
        QTest::newRow("exact, part of a number") << "exact:0215" << QList<int>{} << "系统提示：系统共查询到 0 条电话记录。";
    }
    // Runs one listing and expects the IDs in list order, the status sentence, record commands
    // enabled exactly when rows are listed, and no prompt at all.
    void listings()
    {
        QFETCH(QString, action);
        QFETCH(QList<int>, rows);
        QFETCH(QString, status);
        const QStringList ids = addListingRows();
        auto calls = controller();
        ScriptedPrompter prompter;
        // For fuzzy and exact the search text is taken with mid() rather than from parts, so
        // spaces and any further colons in it survive.
        const QStringList parts = action.split(':');
        const QString kind = parts.first();
        if (kind == "all")
            calls->CL_DaKaiSQL();
        else if (kind == "node")
            QVERIFY(calls->showNode(parts[1]));
        else if (kind == "day")
            calls->showDay(QDate::fromString(parts[1], Qt::ISODate));
        else if (kind == "range")
            QVERIFY(calls->showRange(QDate::fromString(parts[1], Qt::ISODate), QDate::fromString(parts[2], Qt::ISODate)));
        else
            QVERIFY(calls->searchNumber(action.mid(kind.size() + 1), kind == "exact"));
        QStringList expected;
        for (int r : rows)
            expected << ids[r - 1];
        QCOMPARE(listedIds(*calls->list()), expected);
        QCOMPARE(calls->status(), status);
        // An empty result must turn the record commands off; any listed row turns them on.
        QCOMPARE(calls->list()->recordCommandsEnabled(), !rows.isEmpty());
        QVERIFY(prompter.shown().isEmpty());
    }

    // Row 0 has processing flags set and a recording path; row 1 stores NULL in every column of
    // listColumns() after the first, so the list's handling of NULL can be seen cell by cell.
    void listColumnsAndMarks()
    {
        QVariantMap processed = call("0755", "拨出", "普通事务", "2026-03-01", QStringLiteral("/rec/x.wav"));
        processed.insert("C_HFQK", "1");
        processed.insert("C_HXQK", "0");
        processed.insert("C_CLFS", "1");
        processed.insert("C_CLSM", "已回电");
        addCall(m_bdata, processed);
        QVariantMap nulls;
        // mid(1) leaves out the first entry of listColumns(); without it the map would also name
        // that column.
        for (const QString &column : CallRecordStore::listColumns().mid(1))
            nulls.insert(column, QVariant());
        addCall(m_bdata, nulls);
        auto calls = controller();
        calls->CL_DaKaiSQL();
        const MasterListModel &list = *calls->list();
        QCOMPARE(list.headerData(CallRecordsController::LaiDianHaoMaColumn, Qt::Horizontal).toString(), "来电号码");
        QCOMPARE(list.headerData(CallRecordsController::DengJiRiQiColumn, Qt::Horizontal).toString(), "登记日期");
        const QStringList first{list.text(0, CallRecordsController::LuYinDiZhiColumn), list.text(0, CallRecordsController::LaiDianHaoMaColumn),
                                list.text(0, CallRecordsController::TongHuaChuLiColumn), list.text(0, CallRecordsController::LeiXingColumn),
                                list.text(0, CallRecordsController::HuiFangColumn), list.text(0, CallRecordsController::HuiXinColumn),
                                list.text(0, CallRecordsController::ChuLiColumn), list.text(0, CallRecordsController::LuYinColumn),
                                list.text(0, CallRecordsController::DengJiRiQiColumn)};
        // Flag columns show √ for "1" and nothing for "0"; the recording column shows √ because
        // C_LYDZ is non-empty; the date keeps its ISO form.
        QCOMPARE(first, (QStringList{"/rec/x.wav", "0755", "已回电", "拨出", "√", "", "√", "√", "2026-03-01"}));
        // Every cell of the NULL row is empty text, neither "0" nor √ nor a placeholder.
        for (int c = CallRecordsController::LuYinDiZhiColumn; c <= CallRecordsController::DengJiRiQiColumn; ++c)
            QCOMPARE(list.text(1, c), QString());
        // Text colours follow the call kind; a row without a kind keeps the list's colour.
        QCOMPARE(list.data(list.index(0, 4), Qt::ForegroundRole).value<QColor>(), calls->boChuColor);
        QVERIFY(!list.data(list.index(1, 4), Qt::ForegroundRole).isValid());
        // The first colour passed to setColours is the one used for 拨出 rows, as the next
        // comparison shows.
        calls->setColours(Qt::blue, Qt::green, Qt::black);
        QCOMPARE(list.data(list.index(0, 4), Qt::ForegroundRole).value<QColor>(), QColor(Qt::blue));
    }

    // Each refused request returns false and leaves the six-row listing and its status line as
    // CL_DaKaiSQL left them. A reversed range gets a critical message, and an empty search text
    // gets its own message.
    void refusedListings()
    {
        addListingRows();
        auto calls = controller();
        calls->CL_DaKaiSQL();
        ScriptedPrompter prompter;
        QVERIFY(!calls->showNode(QStringLiteral("电话类型")));
        QVERIFY(!calls->showRange(QDate(2026, 3, 2), QDate(2026, 3, 1)));
        QCOMPARE(prompter.last().text, QStringLiteral("您输入的开始日期大于结束日期"));
        QCOMPARE(prompter.last().icon, Prompter::Critical);
        QVERIFY(!calls->searchNumber(QString(), false));
        QCOMPARE(prompter.last().text, QStringLiteral("请输入要查询的信息"));
        QCOMPARE(calls->list()->count(), 6); // the list stays as it was
        QCOMPARE(calls->status(), QStringLiteral("系统提示：系统共有 6 条电话记录"));
    }

    // The search leaves rows 1 and 6, so list row 1 is ids[5]. DianHua is expected trimmed
    // although that row's cell is padded, and selectedRecordChanged hands the ID on.
    void selectionAndRefreshOne()
    {
        const QStringList ids = addListingRows();
        auto calls = controller();
        QStringList handedOn;
        connect(calls.get(), &CallRecordsController::selectedRecordChanged, this, [&](const QString &id) { handedOn << id; });
        calls->searchNumber(QStringLiteral("0215"), false); // rows 1 and 6
        calls->select(1);
        QCOMPARE(calls->LinShiSQL, ids[5]);
        QCOMPARE(calls->DianHua, QStringLiteral("02158880001"));
        QCOMPARE(handedOn.last(), ids[5]);
        // Another operator's change shows after "更新"; the other listed row stays.
        m_bdata.exec(QStringLiteral("UPDATE %1 SET C_CLSM = '改过', C_HFQK = '1' WHERE ID = ?").arg(Table), QVariantList{ids[5]});
        ScriptedPrompter prompter;
        calls->refreshSelected();
        // Refreshing one record keeps the other listed row and the row's 1-based position in the
        // number column.
        QCOMPARE(calls->list()->count(), 2);
        QCOMPARE(calls->list()->text(1, CallRecordsController::TongHuaChuLiColumn), QStringLiteral("改过"));
        QCOMPARE(calls->list()->text(1, CallRecordsController::HuiFangColumn), QStringLiteral("√"));
        QCOMPARE(calls->list()->text(1, MasterListModel::NumberColumn), QStringLiteral("2"));
        m_bdata.exec(QStringLiteral("DELETE FROM %1 WHERE ID = ?").arg(Table), QVariantList{ids[5]});
        // Once the row is gone, refreshing it only gives the message.
        calls->refreshSelected();
        QCOMPARE(prompter.last().text, QStringLiteral("当前数据不存在或已处理"));
        // Selecting -1 clears the selection: the empty ID is handed on and the selected ID, number
        // and recording path are all emptied.
        calls->select(-1);
        QCOMPARE(handedOn.last(), QString());
        QVERIFY(calls->LinShiSQL.isEmpty() && calls->DianHua.isEmpty() && calls->LuYinDiZhi.isEmpty());
        calls->refreshSelected();
        QCOMPARE(prompter.last().text, QStringLiteral("请选择更新的数据"));
    }

    // setup is empty, "gone" (the row is deleted after selecting) or "trigger" (updates are
    // aborted). stored lists the expected C_HFQK, C_HXQK, C_CLFS and C_CLSM; an empty list means
    // the row must no longer exist. The call process(false, true, false, "  回电已约  ") gives "0",
    // "1", "0" and the trimmed note.
    void processing_data()
    {
        QTest::addColumn<QString>("setup");  // "", "gone", "trigger"
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("stored"); // C_HFQK, C_HXQK, C_CLFS, C_CLSM
        const QStringList before{"1", "1", "1", "旧说明"};
        QTest::newRow("stored") << "" << true << "通话记录处理成功！" << QStringList{"0", "1", "0", "回电已约"};
        // When the answer is No the question is the only prompt, so the last message is the
        // question itself and all four cells keep their values.
        QTest::newRow("answered No") << "" << false << "是否处理当前通话记录" << before;
        QTest::newRow("record gone") << "gone" << true << "当前通话记录不存在或已删除" << QStringList{};
        // The trigger aborts the UPDATE, so the old values stay and the list row keeps showing
        // them.
        QTest::newRow("update refused, rolled back") << "trigger" << true << "通话记录处理失败" << before;
    }
    // The row starts with every flag "1" and an old note, so each case shows which cells changed.
    void processing()
    {
        QFETCH(QString, setup);
        QFETCH(bool, confirm);
        QFETCH(QString, message);
        QFETCH(QStringList, stored);
        QVariantMap fields = call("0215", "拨入", "普通事务", "2026-03-01");
        fields.insert("C_HFQK", "1");
        fields.insert("C_HXQK", "1");
        fields.insert("C_CLFS", "1");
        fields.insert("C_CLSM", "旧说明");
        const QString id = QString::number(addCall(m_bdata, fields));
        auto calls = controller();
        calls->CL_DaKaiSQL();
        // Selected before the setup, so the controller holds the ID of a row that then disappears
        // or refuses updates.
        calls->select(0);
        if (setup == "gone")
            m_bdata.exec(QStringLiteral("DELETE FROM %1").arg(Table));
        if (setup == "trigger")
            m_bdata.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON %1 BEGIN SELECT RAISE(ABORT, 'refused'); END").arg(Table));
        ScriptedPrompter prompter;
        prompter.answer(confirm ? QMessageBox::Yes : QMessageBox::No);
        calls->process(false, true, false, QStringLiteral("  回电已约  "));
        // Whatever the outcome, the first prompt is the confirmation question.
        QCOMPARE(prompter.shown().first().text, QStringLiteral("是否处理当前通话记录"));
        QCOMPARE(prompter.last().text, message);
        if (stored.isEmpty()) {
            QCOMPARE(cell(m_bdata, id, "C_CLSM"), QStringLiteral("<gone>"));
        } else {
            QCOMPARE((QStringList{cell(m_bdata, id, "C_HFQK"), cell(m_bdata, id, "C_HXQK"), cell(m_bdata, id, "C_CLFS"),
                                  cell(m_bdata, id, "C_CLSM")}),
                     stored);
            // The list row shows what is stored.
            QCOMPARE(calls->list()->text(0, CallRecordsController::TongHuaChuLiColumn), stored[3]);
            // The list row is expected to follow the stored values, whether they were updated or
            // left as they were.
            QCOMPARE(calls->list()->text(0, CallRecordsController::HuiXinColumn), stored[1] == "1" ? "√" : "");
        }
        // No transaction is left open: the telephone-box window can still store its calls.
        m_bdata.exec(QStringLiteral("DROP TRIGGER IF EXISTS refuse"));
        CallRecordStore(m_bdata).insert(CallRecord{});
    }

    void deleting_data()
    {
        // Each case: the files to make, the rows (their recording paths), the rows to tick, and
        // what must be left afterwards.
        QTest::addColumn<QStringList>("rowPaths");  // "@" = the recording folder, "#" = outside
        // ticked holds 0-based list rows, unlike listings' 1-based positions. filesLeft uses the
        // same @ and # markers, and filesDeleted is the file count the summary reports.
        QTest::addColumn<QList<int>>("ticked");
        QTest::addColumn<QStringList>("filesLeft");
        QTest::addColumn<int>("filesDeleted");
        QTest::newRow("inside the folder") << QStringList{"@/a.wav"} << QList<int>{0} << QStringList{} << 1;
        QTest::newRow("in a subfolder") << QStringList{"@/sub/a.wav"} << QList<int>{0} << QStringList{} << 1;
        QTest::newRow("absolute path outside") << QStringList{"#/a.wav"} << QList<int>{0} << QStringList{"#/a.wav"} << 0;
        QTest::newRow("escaping with ../") << QStringList{"@/../outside/a.wav"} << QList<int>{0} << QStringList{"#/a.wav"} << 0;
        // The link lies in the recording folder but points outside; the test expects neither the
        // link nor its target to be removed.
        QTest::newRow("link in the folder to outside") << QStringList{"@/link.wav"} << QList<int>{0}
                                                       << QStringList{"#/a.wav", "@/link.wav"} << 0;
        QTest::newRow("not a .wav file") << QStringList{"@/notes.txt"} << QList<int>{0} << QStringList{"@/notes.txt"} << 0;
        QTest::newRow("a folder named .wav") << QStringList{"@/dir.wav"} << QList<int>{0} << QStringList{"@/dir.wav"} << 0;
        // A file still named by an unticked row is kept, even though the ticked row's record goes.
        QTest::newRow("named by another row") << QStringList{"@/a.wav", "@/a.wav"} << QList<int>{0}
                                              << QStringList{"@/a.wav"} << 0;
        // "@/sub/../a.wav" names the same file by another spelling; the file is still kept for the
        // unticked row.
        QTest::newRow("named by another row, other spelling") << QStringList{"@/a.wav", "@/sub/../a.wav"} << QList<int>{1}
                                                              << QStringList{"@/a.wav"} << 0;
        // With every naming row ticked the shared file goes and is counted once.
        QTest::newRow("both naming rows ticked") << QStringList{"@/a.wav", "@/a.wav"} << QList<int>{0, 1}
                                                 << QStringList{} << 1;
        // An empty path and a path to a file that does not exist both let the rows go with no file
        // counted.
        QTest::newRow("no recording, missing file") << QStringList{"", "@/gone.wav"} << QList<int>{0, 1}
                                                    << QStringList{} << 0;
    }
    // Lays out the same files for every case, inserts one row per path plus an unticked row,
    // ticks, deletes, then checks the messages, the counts and which files remain.
    void deleting()
    {
        QFETCH(QStringList, rowPaths);
        QFETCH(QList<int>, ticked);
        QFETCH(QStringList, filesLeft);
        QFETCH(int, filesDeleted);
        // Turns @ into the recording folder and # into the outside folder; p is taken by value so
        // the data strings stay as written.
        const auto real = [&](QString p) {
            return p.replace(QStringLiteral("@"), recordings()).replace(QStringLiteral("#"), outside());
        };
        QDir().mkpath(recordings() + "/sub");
        QDir().mkpath(recordings() + "/dir.wav");
        QVERIFY(writeWav(recordings() + "/a.wav"));
        QVERIFY(writeWav(recordings() + "/sub/a.wav"));
        QVERIFY(writeWav(outside() + "/a.wav"));
        touch(recordings() + "/notes.txt");
        // A symbolic link inside the recording folder whose target is the outside file.
        QVERIFY(QFile::link(outside() + "/a.wav", recordings() + "/link.wav"));
        for (const QString &p : rowPaths)
            addCall(m_bdata, call("0215", "拨入", "普通事务", "2026-03-01", real(p)));
        // Never ticked, so at least one row is always left in the list and the table.
        addCall(m_bdata, call("9999", "拨入", "普通事务", "2026-03-01")); // stays
        auto calls = controller();
        calls->CL_DaKaiSQL();
        for (int r : ticked)
            calls->list()->setTicked(r, true);
        ScriptedPrompter prompter;
        calls->deleteTicked();
        // Exactly two prompts: the question, then the summary with the row and file counts.
        QCOMPARE(prompter.texts(), (QStringList{"是否删除当前选择电话记录",
                                                QStringLiteral("选择电话记录删除完成，共删除 %1 条，录音文件 %2 个")
                                                    .arg(ticked.size())
                                                    .arg(filesDeleted)}));
        QCOMPARE(calls->list()->count(), rowPaths.size() + 1 - ticked.size());
        QCOMPARE(m_bdata.query(QStringLiteral("SELECT COUNT(*) FROM %1").arg(Table)).rows.first().value(0).toInt(),
                 rowPaths.size() + 1 - int(ticked.size()));
        // The status line counts what is left, as the listing's own sentence.
        QCOMPARE(calls->status(), QStringLiteral("系统提示：系统共有 %1 条电话记录").arg(rowPaths.size() + 1 - ticked.size()));
        // Every file the case names is still there unless it may go; the rest is untouched.
        for (const QString &left : filesLeft)
            QVERIFY2(QFileInfo::exists(real(left)) || QFileInfo(real(left)).isSymLink(), qPrintable(left));
        // The outside file and notes.txt are never removed, whatever the case.
        QVERIFY(QFileInfo::exists(outside() + "/a.wav"));
        QVERIFY(QFileInfo::exists(recordings() + "/notes.txt"));
        // When a case names @/a.wav and does not list it as left, the file must really be gone.
        if (!filesLeft.contains("@/a.wav") && (rowPaths.contains("@/a.wav")))
            QVERIFY(!QFileInfo::exists(recordings() + "/a.wav"));
    }

    // The trigger aborts only the third row's DELETE. With all three rows ticked, the test expects
    // two prompts (the question and a message carrying the trigger's text) and all three rows left
    // in both the list and the table. a.wav must also stay, so no recording is removed for a batch
    // that failed.
    void failedDeleteLeavesEverything()
    {
        QVERIFY(writeWav(recordings() + "/a.wav"));
        addCall(m_bdata, call("0215", "拨入", "普通事务", "2026-03-01", recordings() + "/a.wav"));
        // b.wav is never written, so this row names a file that does not exist.
        addCall(m_bdata, call("0216", "拨入", "普通事务", "2026-03-01", recordings() + "/b.wav"));
        const QString refused = QString::number(addCall(m_bdata, call("0217", "拨入", "普通事务", "2026-03-01")));
        m_bdata.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE DELETE ON %1 WHEN OLD.ID = %2 "
                                    "BEGIN SELECT RAISE(ABORT, 'refused'); END").arg(Table, refused));
        auto calls = controller();
        calls->CL_DaKaiSQL();
        calls->list()->setAllTicked(true);
        ScriptedPrompter prompter;
        calls->deleteTicked();
        QCOMPARE(prompter.shown().size(), 2);
        QVERIFY(prompter.last().text.contains(QStringLiteral("refused")));
        QCOMPARE(calls->list()->count(), 3);
        QCOMPARE(m_bdata.query(QStringLiteral("SELECT COUNT(*) FROM %1").arg(Table)).rows.first().value(0).toInt(), 3);
        QVERIFY(QFileInfo::exists(recordings() + "/a.wav"));
    }

    // Many records go in batches, each a transaction of its own. A batch that fails stops the
    // work there: the batches before it stay deleted, with their recordings, and are counted;
    // the failed batch and the rest keep their rows, their files and their list rows.
    void deleteStopsPartWay()
    {
        // A recursive CTE inserts 518 rows numbered 02151 to 0215518 without recordings; with the
        // two rows below the list holds 520.
        m_bdata.exec(QStringLiteral("INSERT INTO %1 (I_LDHM, C_CLQK, D_FSRQ) "
                                    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 518) "
                                    "SELECT '0215' || i, '拨入', '2026-03-01' FROM n").arg(Table));
        QVERIFY(writeWav(recordings() + "/first.wav"));
        QVERIFY(writeWav(recordings() + "/last.wav"));
        const qint64 first = addCall(m_bdata, call("0211", "拨入", "普通事务", "2026-03-02", recordings() + "/first.wav"));
        const qint64 last = addCall(m_bdata, call("0219", "拨入", "普通事务", "2026-03-02", recordings() + "/last.wav"));
        // The list runs by ID; the batches go from its last row: the first batch takes the last
        // 500 rows (last.wav's among them), the second the 20 before them (first.wav's too).
        m_bdata.exec(QStringLiteral("UPDATE %1 SET ID = 0 WHERE ID = %2").arg(Table).arg(first));
        // Only the row with ID 0 refuses to be deleted, so the second batch fails and the first
        // batch of 500 has already been deleted.
        m_bdata.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE DELETE ON %1 WHEN OLD.ID = 0 "
                                    "BEGIN SELECT RAISE(ABORT, 'refused'); END").arg(Table));
        auto calls = controller();
        calls->CL_DaKaiSQL();
        QCOMPARE(calls->list()->count(), 520);
        // The last list row is last.wav's, which the first batch takes.
        QCOMPARE(calls->list()->recordId(519), QString::number(last));
        calls->list()->setAllTicked(true);
        ScriptedPrompter prompter;
        calls->deleteTicked();
        QCOMPARE(prompter.last().icon, Prompter::Warning);
        // The message's first line gives 500 deleted and 20 kept; the trigger's text follows; the
        // last line counts one recording file, last.wav.
        QCOMPARE(prompter.last().text.section(QLatin1Char('\n'), 0, 0),
                 QStringLiteral("电话记录删除没有全部完成：已删除 500 条，其余 20 条没有删除。"));
        QVERIFY(prompter.last().text.contains(QStringLiteral("refused")));
        QVERIFY2(prompter.last().text.endsWith(QStringLiteral("\n已删除录音文件 1 个。")), qPrintable(prompter.last().text));
        QCOMPARE(calls->status(), QStringLiteral("系统提示：系统共有 20 条电话记录"));
        QCOMPARE(calls->list()->count(), 20);
        // The rows left are the failed batch, starting with the row whose ID is 0.
        QCOMPARE(calls->list()->recordId(0), QStringLiteral("0"));
        QCOMPARE(m_bdata.query(QStringLiteral("SELECT COUNT(*) FROM %1").arg(Table)).rows.first().value(0).toInt(), 20);
        QVERIFY(!QFileInfo::exists(recordings() + "/last.wav"));
        QVERIFY(QFileInfo::exists(recordings() + "/first.wav"));
        // No transaction is left open: the telephone-box window can still store its calls.
        m_bdata.exec(QStringLiteral("DROP TRIGGER refuse"));
        CallRecordStore(m_bdata).insert(CallRecord{});
    }

    // deleteTicked with nothing ticked gives a single message and asks nothing. deleteSelected
    // with no selection gives its own message, and answering No keeps both rows. The next prompts
    // show the question accepted, one row and its file deleted, and the selection cleared.
    void deleteQuestionsAndSelection()
    {
        QVERIFY(writeWav(recordings() + "/a.wav"));
        addCall(m_bdata, call("0215", "拨入", "普通事务", "2026-03-01", recordings() + "/a.wav"));
        addCall(m_bdata, call("0216", "拨入", "普通事务", "2026-03-01"));
        auto calls = controller();
        calls->CL_DaKaiSQL();
        ScriptedPrompter prompter;
        calls->deleteTicked(); // nothing ticked: no question, no "done"
        QCOMPARE(prompter.texts(), QStringList{"请选择要删除的电话记录"});
        prompter.clear();
        calls->deleteSelected();
        QCOMPARE(prompter.texts(), QStringList{"请选择拨出电话"});
        prompter.clear();
        calls->select(0);
        prompter.answer(QMessageBox::No);
        calls->deleteSelected();
        QCOMPARE(prompter.texts(), QStringList{"是否删除当前电话记录"});
        QCOMPARE(calls->list()->count(), 2);
        prompter.clear();
        calls->deleteSelected();
        QCOMPARE(prompter.texts(), (QStringList{"是否删除当前电话记录", "选择电话记录删除完成，共删除 1 条，录音文件 1 个"}));
        QCOMPARE(calls->list()->count(), 1);
        QCOMPARE(calls->list()->text(0, CallRecordsController::LaiDianHaoMaColumn), QStringLiteral("0216"));
        QVERIFY(!QFileInfo::exists(recordings() + "/a.wav"));
        QVERIFY(calls->LinShiSQL.isEmpty());

        // Deleted on this workstation meanwhile: the row leaves the list, and nothing is called done.
        m_bdata.exec(QStringLiteral("DELETE FROM %1").arg(Table));
        prompter.clear();
        calls->select(0);
        calls->deleteSelected();
        // The question is still asked; the answer is that the record no longer exists, with no
        // "done" summary, and the stale row leaves the list.
        QCOMPARE(prompter.texts(), (QStringList{"是否删除当前电话记录", "当前通话记录不存在或已删除"}));
        QCOMPARE(calls->list()->count(), 0);
    }

    // The openPlayer hook receives the recording path trimmed of its spaces. A row whose recording
    // is empty only gives a message and opens nothing.
    void playHandsThePathToOnePlayer()
    {
        addCall(m_bdata, call("0215", "拨入", "普通事务", "2026-03-01"));
        addCall(m_bdata, call("0216", "拨入", "普通事务", "2026-03-01", QStringLiteral("  /rec/b.wav ")));
        auto calls = controller();
        QStringList opened;
        calls->openPlayer = [&](const QString &path) { opened << path; };
        calls->CL_DaKaiSQL();
        ScriptedPrompter prompter;
        calls->select(0);
        calls->play();
        QCOMPARE(prompter.texts(), QStringList{"当前没有录音文件"});
        calls->select(1);
        calls->play();
        QCOMPARE(opened, QStringList{"/rec/b.wav"});
    }

    // number is stored as the call's number. customerNo is what the card hand-over must carry: a
    // demo customer found by telephone, a customer number given directly, or empty when a message
    // is expected. A lone "%" must match no customer.
    void customerCardAndSms_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("message");    // "" = the card was called
        QTest::addColumn<QString>("customerNo");
        QTest::newRow("telephone of a demo customer") << " 0256533810 " << "" << "KH20260202100713";
        QTest::newRow("customer number itself") << "KH20260303111426" << "" << "KH20260303111426";
        QTest::newRow("unknown number") << "0999" << "当前客户不存在或没有登记" << "";
        QTest::newRow("a LIKE wildcard finds nothing") << "%" << "当前客户不存在或没有登记" << "";
        QTest::newRow("no number") << "" << "请选择客户电话" << "";
    }
    // The card and SMS go through the plug-in folder, whose plug-in writes its arguments one per
    // line to plugin-call.txt in the current directory. The file is removed before each call, so
    // an old file cannot satisfy the check.
    void customerCardAndSms()
    {
        QFETCH(QString, number);
        QFETCH(QString, message);
        QFETCH(QString, customerNo);
        const QString id = QString::number(addCall(m_bdata, call(number, "拨入", "普通事务", "2026-03-01")));
        auto calls = controller();
        calls->CL_DaKaiSQL();
        calls->select(0);
        QFile::remove(QStringLiteral("plugin-call.txt"));
        ScriptedPrompter prompter;
        calls->customerCard();
        const auto recorded = [] {
            QFile f(QStringLiteral("plugin-call.txt"));
            return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split('\n') : QStringList{};
        };
        if (message.isEmpty()) {
            QVERIFY(prompter.shown().isEmpty());
            // The expected lines: empty, port, host, user 1001, the card token, "0", the form
            // name, the customer number and the call record's ID.
            QCOMPARE(recorded(), (QStringList{"", m_server->portText(), m_server->host(), "1001",
                                              QString::fromUtf8(settings::TokenCustCard), "0", "客户资料详细", customerNo, id}));
        } else {
            QCOMPARE(prompter.texts(), QStringList{message});
            QVERIFY(recorded().isEmpty());
        }
        prompter.clear();
        QFile::remove(QStringLiteral("plugin-call.txt"));
        calls->sms();
        // SMS needs only a non-blank number, not a known customer; the number goes to the plug-in
        // trimmed, with an empty token and an empty last line.
        if (number.trimmed().isEmpty()) {
            QCOMPARE(prompter.texts(), QStringList{"短信号码不能为空"});
        } else {
            QCOMPARE(recorded(), (QStringList{"", m_server->portText(), m_server->host(), "1001", "", "0", "在线短信发送",
                                              number.trimmed(), ""}));
        }
    }

    // Dial-back refuses without a selection and with an empty number, does nothing when the
    // question is answered No, and dials once the question is accepted. The call code is DL, the
    // fixed clock as yyyyMMddhhmmss (2026-03-01 10:00:00 gives 20260301100000), an underscore, and
    // the call's level.
    void dialBack()
    {
        addCall(m_bdata, call(" 0215 ", "拨入", "重要事务", "2026-03-01"));
        addCall(m_bdata, call("", "拨入", "普通事务", "2026-03-01"));
        auto calls = controller();
        calls->CL_DaKaiSQL();
        RecordingDialer dialer;
        // The dialer is set globally; it is reset to nullptr at the end so later slots do not
        // reach this stack object.
        setTelephoneDialer(&dialer);
        ScriptedPrompter prompter;
        calls->dialBack();
        QCOMPARE(prompter.texts(), QStringList{"请选择拨出电话"});
        calls->select(1);
        prompter.clear();
        calls->dialBack();
        QCOMPARE(prompter.texts(), QStringList{"电话不能为空"});
        calls->select(0);
        prompter.clear();
        prompter.answer(QMessageBox::No);
        calls->dialBack();
        QVERIFY(dialer.numbers.isEmpty());
        calls->dialBack();
        QCOMPARE(prompter.last().text, OffHookQuestion);
        QCOMPARE(prompter.last().caption, QString());
        // The padded " 0215 " reaches the dialer trimmed.
        QCOMPARE(dialer.numbers, QStringList{"0215"});
        QCOMPARE(dialer.codes, QStringList{"DL20260301100000_重要事务"});
        setTelephoneDialer(nullptr);
    }

    // Printing counts only ticked rows, not the highlighted one. Export writes the ticked rows to
    // a workbook, and printing stages the rows in the print database, last list row first.
    void exportAndPrintTickedRows()
    {
        addCall(m_bdata, call("0215", "拨入", "重要事务", "2026-03-01", QStringLiteral("/r/a.wav")));
        addCall(m_bdata, call("0216", "拨出", "普通事务", "2026-03-01"));
        addCall(m_bdata, call("0217", "未接", "普通事务", "2026-03-01"));
        auto calls = controller();
        calls->CL_DaKaiSQL();
        ScriptedPrompter prompter;
        calls->select(1);
        // Row 1 is highlighted but nothing is ticked, so printing only gives its message.
        calls->printTicked(); // highlighted, none ticked: said so, nothing asked or printed
        QCOMPARE(prompter.texts(), QStringList{"请勾选要打印的电话记录"});
        prompter.clear();
        calls->list()->setTicked(0, true);
        calls->list()->setTicked(2, true);
        const QString workbook = QDir(m_work.path()).filePath(QStringLiteral("calls.xlsx"));
        // The prompter answers the save-file request with this path.
        prompter.answerFile(workbook);
        calls->exportTicked();
        QCOMPARE(prompter.last().text, QStringLiteral("数据导出完成"));
        // Read back: the headings, then each ticked row on the sheet row of its list position.
        if (!QString(QV_OPENPYXL_PYTHON).isEmpty()) {
            QProcess python;
            python.start(QStringLiteral(QV_OPENPYXL_PYTHON), {QStringLiteral(QV_READ_XLSX_SCRIPT), workbook});
            QVERIFY(python.waitForFinished(60000));
            const QJsonObject rows = QJsonDocument::fromJson(python.readAllStandardOutput()).object().value("rows").toObject();
            // Sheet row 1 holds the headings, and each ticked row sits at its list index plus 2:
            // list rows 0 and 2 give sheet rows 2 and 4, leaving row 3 empty.
            QCOMPARE(rows.keys(), (QStringList{"1", "2", "4"}));
            QCOMPARE(rows.value("1").toArray().first().toString(), QStringLiteral("来电号码"));
            QCOMPARE(rows.value("1").toArray().size(), 12);
            const QJsonArray first = rows.value("2").toArray();
            QCOMPARE(first.at(0).toString(), QStringLiteral("0215"));
            QCOMPARE(first.at(2).toString(), QStringLiteral("重要事务"));
            QCOMPARE(first.at(10).toString(), QStringLiteral("√"));
            QCOMPARE(first.at(11).toString(), QStringLiteral("2026-03-01"));
            QCOMPARE(rows.value("4").toArray().at(0).toString(), QStringLiteral("0217"));
        } else {
            // Without the Python reader the test only checks that a non-empty file was written.
            QVERIFY(QFileInfo(workbook).size() > 0);
        }

        // The staging database sits in the server's Data folder and is opened below with the print
        // password.
        const QString staging = QDir(m_server->dir()).filePath(QStringLiteral("Data/LSsjdb.db"));
        calls->printStagingPath = staging;
        calls->printProgramDir = m_work.path(); // no print program here: the window says so
        prompter.clear();
        calls->printTicked();
        QCOMPARE(prompter.shown().first().text, QStringLiteral("是否打印当前选择电话记录"));
        Database lssj = Database::open(staging, QString::fromUtf8(settings::PrintDbPassword));
        const ResultSet header = lssj.query(QStringLiteral("SELECT 打印模板名称 FROM 标题打印临时数据表"));
        QCOMPARE(header.rows.first().value(0).toString(), QStringLiteral("电话记录详细打印模块"));
        // Each column under its heading: 电话类型, 处理方式 by name, 录音说明, 登记日期.
        const ResultSet lines = lssj.query(QStringLiteral(
            "SELECT 字段1, 字段3, 字段6, 字段7, 字段8, 字段9, 字段10 FROM 普通单详细打印临时数据表 ORDER BY rowid"));
        // Two lines for the two ticked rows; 字段7 reads 等待处理 for C_CLFS "0", 字段8 gives √ only for
        // the row with a recording, and 字段10 is empty for these rows.
        QCOMPARE(lines.rows.size(), 2);
        QCOMPARE(lines.rows[0].value(0).toString(), QStringLiteral("0217")); // last list row first
        QCOMPARE(lines.rows[1].value(0).toString(), QStringLiteral("0215"));
        QCOMPARE(lines.rows[1].value(1).toString(), QStringLiteral("重要事务"));
        QCOMPARE(lines.rows[1].value(2).toString(), QStringLiteral("拨入"));
        QCOMPARE(lines.rows[0].value(2).toString(), QStringLiteral("未接"));
        QCOMPARE(lines.rows[1].value(3).toString(), QStringLiteral("等待处理"));
        QCOMPARE(lines.rows[1].value(4).toString(), QStringLiteral("√"));      // recorded
        QCOMPARE(lines.rows[0].value(4).toString(), QString());
        QCOMPARE(lines.rows[1].value(5).toString(), QStringLiteral("2026-03-01"));
        QCOMPARE(lines.rows[1].value(6).toString(), QString());
    }

    // The real widget over the six listing rows: its opening state, selecting, the filter tree,
    // the search box, folding the panes, a colour choice, and an emptied table turning the record
    // commands off.
    void windowOnScreen()
    {
        addListingRows();
        Clock::setFixed(QDateTime(QDate(2026, 3, 1), QTime(10, 0, 0)));
        ScriptedPrompter prompter;
        TDHPT_DHJL window(m_bdata);
        // Host and port are passed in this order to LoginContext, with user 1001.
        window.takeLogin(LoginContext{m_server->host(), m_server->portText(), "1001", "1"});
        window.resize(1366, 700);
        window.show();
        QCOMPARE(window.windowTitle(), QStringLiteral("客户通话记录"));
        QCOMPARE(window.statusPanel()->text(), QStringLiteral("系统提示：系统共有 6 条电话记录"));
        QCOMPARE(window.calendar()->selectedDate(), QDate(2026, 3, 1));
        QCOMPARE(window.startPicker()->date(), QDate(2026, 3, 1));
        // The third top-level item of the filter tree starts expanded, and the first page of the
        // left pane is shown.
        QVERIFY(window.filterTree()->topLevelItem(2)->isExpanded());
        QCOMPARE(window.leftPane()->currentIndex(), 0);
        // "确定" stays off until a row is selected.
        QVERIFY(!window.okButton()->isEnabled());
        QVERIFY(window.toolbarAction("删除")->isEnabled());
        QVERIFY(window.popupAction("录音放音")->isEnabled());
        // The recording path column and the ID column are hidden in the table though the model
        // holds them.
        QVERIFY(window.list()->table()->isColumnHidden(CallRecordsController::LuYinDiZhiColumn));
        QVERIFY(window.list()->table()->isColumnHidden(MasterListModel::IdColumn));

        // Selecting a row fills the notes; the three "完成" boxes keep what was set.
        window.huiFangBox()->setChecked(true);
        // List row 1 is the second listing row, whose number is 13800000021; its business item
        // shows trimmed, and the 回访 box keeps the tick set before.
        window.list()->selectRow(1);
        QVERIFY(window.okButton()->isEnabled());
        QCOMPARE(window.yeWuShiXiangBox()->text(), QStringLiteral("产品订购"));
        QCOMPARE(window.zhaiYaoBox()->toPlainText(), QStringLiteral("询价"));
        QVERIFY(window.huiFangBox()->isChecked());
        QCOMPARE(window.controller()->DianHua, QStringLiteral("13800000021"));

        // A tree child lists; a group node does nothing.
        QTreeWidgetItem *missed = window.filterTree()->topLevelItem(0)->child(2);
        window.filterTree()->setCurrentItem(missed);
        QCOMPARE(window.statusPanel()->text(), QStringLiteral("系统提示：系统共查询到 1 条未接电话记录。"));
        QVERIFY(!window.okButton()->isEnabled());
        window.filterTree()->setCurrentItem(window.filterTree()->topLevelItem(1));
        QCOMPARE(window.list()->model()->count(), 1);

        // Empty search box: the message, focus on the box; Enter runs the search.
        window.searchButton()->click();
        QCOMPARE(prompter.last().text, QStringLiteral("请输入要查询的信息"));
        window.searchBox()->setText(QStringLiteral("0215"));
        QTest::keyClick(window.searchBox(), Qt::Key_Return);
        QCOMPARE(window.list()->model()->count(), 2);

        // The panes fold and unfold.
        QCOMPARE(window.leftPane()->width(), 288);
        window.toggleLeftPane();
        QCOMPARE(window.leftPane()->width(), 1);
        window.toggleLeftPane();
        QCOMPARE(window.leftPane()->width(), 288);
        window.toggleBottomPane(); // from its starting height to full
        QCOMPARE(window.bottomPane()->height(), 288);
        window.toggleBottomPane();
        QCOMPARE(window.bottomPane()->height(), 28);
        window.toggleBottomPane();
        QCOMPARE(window.bottomPane()->height(), 288);

        // A colour picked for 拨出 shows in the list.
        QComboBox *boChu = window.colourBoxes().first();
        // The first colour box is the 拨出 one; choosing 蓝色 sets the controller's 拨出 colour to blue.
        boChu->setCurrentIndex(boChu->findText(QStringLiteral("蓝色")));
        QCOMPARE(window.controller()->boChuColor, QColor(Qt::blue));

        // An empty call table: record commands off, "确定" off.
        m_bdata.exec(QStringLiteral("DELETE FROM %1").arg(Table));
        // 更新 rereads the now empty table. Every record command on the toolbar and in the popup
        // menu turns off, while 更新 and 退出 stay on.
        window.toolbarAction("更新")->trigger();
        QCOMPARE(window.statusPanel()->text(), QStringLiteral("系统提示：系统共有 0 条电话记录"));
        for (const QString &text : {"详细", "删除", "通信", "短信", "导出", "打印"})
            QVERIFY2(!window.toolbarAction(text)->isEnabled(), qPrintable(text));
        for (const QString &text : {"更新", "录音放音", "客户详细", "记录删除", "客户联系", "短信发送", "导出记录", "打印记录"})
            QVERIFY2(!window.popupAction(text)->isEnabled(), qPrintable(text));
        QVERIFY(window.toolbarAction("更新")->isEnabled());
        QVERIFY(window.toolbarAction("退出")->isEnabled());
        QVERIFY(!window.okButton()->isEnabled());
    }

    // The shell logs in as super administrator and the 通话记录 button opens the call records window.
    // Selecting a row hands its ID to the shell, and a second click makes no second sub-window.
    void mainWindowOpensItAndTakesTheSelection()
    {
        const QStringList ids = addListingRows();
        ScriptedPrompter prompter;
        ClientShell shell;
        shell.XTMK_XTDL()->work().setProgramDir(m_server->dir());
        test::startAndLogIn(shell, *m_server, QString::fromUtf8(settings::SuperAdminName));
        // startAndLogIn reports failure through QTest macros inside the helper, so the slot checks
        // and returns itself.
        if (QTest::currentTestFailed())
            return;

        shell.QV()->button(QStringLiteral("通话记录"))->click();
        auto *window = qobject_cast<TDHPT_DHJL *>(shell.QV()->windows().window(TQV::DHPT_DHJL));
        QVERIFY(window);
        // The window's controller received the server port from the shell's login.
        QCOMPARE(window->controller()->Port, m_server->portText());
        QCOMPARE(window->controller()->list()->count(), 6);
        window->list()->selectRow(2);
        QCOMPARE(shell.QV()->DHJL_XuanZeJiLu, ids[2]);
        // Opening it again while it is open makes no second one.
        shell.QV()->button(QStringLiteral("通话记录"))->click();
        QCOMPARE(shell.QV()->mdiArea()->subWindowList().size(), 1);
        shell.QV()->mdiArea()->closeAllSubWindows();
        // QTRY_VERIFY keeps the event loop running until the closed window is no longer
        // registered.
        QTRY_VERIFY(!shell.QV()->windows().window(TQV::DHPT_DHJL));
    }
};

// QTEST_MAIN provides main and the application object the widget slots need; the moc include that
// follows is required because the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(tst_CallRecordsWindow)
#include "tst_callrecordswindow.moc"
