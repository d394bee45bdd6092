// Print staging into a real Data/LSsjdb.db made by qvsetup: header row edited in place, lines
// replaced last-ticked first, the triplicate row, and whole rollback when the database refuses
// part of a staging.

#include "common/data/Database.h"
#include "common/data/DateTimeText.h"
#include "common/rules/PrintStaging.h"
#include "qvsettings.h"
#include "tests/support/TestServer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using qv::Database;
using qv::PlainSheet;
using qv::PrintListRow;
using qv::PrintStaging;
using qv::TripleSheet;

namespace {

// The key every test opens the staged database with; unusableFile also checks that no error
// message carries it.
const QString PrintKey = QString::fromUtf8(qv::settings::PrintDbPassword);

// A list of rows "<tag>-1" ... "<tag>-n", ticked where `ticks` has a 1 (top to bottom).
QVector<PrintListRow> listRows(const QString &tag, const QString &ticks)
{
    // Row i gets the tag and its 1-based position as first field and a numbered name as second, so
    // tag "r" with "101" gives r-1 ticked, r-2 unticked and r-3 ticked; any character other than
    // '1' counts as unticked.
    QVector<PrintListRow> rows;
    for (int i = 0; i < ticks.size(); ++i)
        rows.append({ticks.at(i) == QLatin1Char('1'),
                     {QStringLiteral("%1-%2").arg(tag).arg(i + 1), QStringLiteral("名称%1").arg(i + 1)}});
    return rows;
}

// Returns the first column of every result row as text, in the order the database yields them, so
// tests can compare columns without caring about stored types.
QStringList column(const Database &db, const QString &sql)
{
    QStringList values;
    for (const qv::Row &row : db.query(sql).rows)
        values << row.at(0).toString();
    return values;
}

} // namespace

// Each test stages into its own copy of a database made once by qvsetup, so writes from one test
// never reach the next.
class TstPrintStaging : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void stagedOrder_data();
    void stagedOrder();
    void secondStagingReplacesTheFirst();
    void linesHoldTheirTextsVerbatim();
    void noTickedRowLeavesNoLines();
    void headerOnlyKeepsTheLines();
    void onlyTheFirstHeaderRowIsEdited();
    void refusedRowRollsBackTheWholeStaging();
    void missingLineTableRollsBackTheHeader();
    void tooManyColumnsWritesNothing();
    void unusableFile_data();
    void unusableFile();
    void tripleInsertedThenEdited();
    void commonTexts();

private:
    // Opens the per-test copy with the print key; tests call this after staging to read back what
    // PrintStaging wrote.
    Database open() const { return Database::open(m_path, PrintKey); }
    QTemporaryDir m_setup; // one qvsetup run; each test gets a fresh copy of its LSsjdb.db
    // Holds the per-test copy at m_path, which init rebuilds before every test.
    QTemporaryDir m_work;
    QString m_path;
};

// Runs qvsetup once into m_setup; a nonzero exit fails the whole case, since no database could
// then be copied.
void TstPrintStaging::initTestCase()
{
    QString output;
    QCOMPARE(qv::test::runTool(QStringLiteral("qvsetup"),
                               {m_setup.path(), QStringLiteral("--password"), qv::test::OperatorPassword}, &output),
             0);
}

void TstPrintStaging::init()
{
    m_path = QDir(m_work.path()).filePath(QStringLiteral("LSsjdb.db"));
    // QFile::copy does not overwrite, so the previous test's file must be gone before the fresh
    // copy is made.
    QFile::remove(m_path);
    QVERIFY(QFile::copy(QDir(m_setup.path()).filePath(QStringLiteral("Data/LSsjdb.db")), m_path));
    // Gives the owner read and write access, so stagings can write to the copy whatever
    // permissions it came over with.
    QFile(m_path).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
}

// Undoes the fixed clock commonTexts sets, so later tests see real time again.
void TstPrintStaging::cleanup() { qv::Clock::reset(); }

void TstPrintStaging::stagedOrder_data()
{
    QTest::addColumn<QString>("ticks");
    QTest::addColumn<QStringList>("expected");
    // Ticks are read top to bottom and the expected list is the ticked rows last to first, so
    // "10101" stages r-5, r-3, r-1.
    QTest::newRow("1, 3 and 5 of 5") << "10101" << QStringList{"r-5", "r-3", "r-1"};
    QTest::newRow("all of 3") << "111" << QStringList{"r-3", "r-2", "r-1"};
    QTest::newRow("only the first") << "1000" << QStringList{"r-1"};
    // Neither a list with no ticked row nor an empty list stages anything.
    QTest::newRow("none") << "0000" << QStringList{};
    QTest::newRow("empty list") << "" << QStringList{};
}

void TstPrintStaging::stagedOrder()
{
    QFETCH(QString, ticks);
    QFETCH(QStringList, expected);
    QStringList first;
    // Only the first field of each staged row is compared, which is the "<tag>-n" text listRows
    // made.
    for (const QStringList &fields : PrintStaging::stagedOrder(listRows(QStringLiteral("r"), ticks)))
        first << fields.value(0);
    QCOMPARE(first, expected);
}

void TstPrintStaging::secondStagingReplacesTheFirst()
{
    // One PrintStaging serves both calls; the second must replace both the header and the lines of
    // the first.
    const PrintStaging staging(m_path);
    PlainSheet first{qv::PrintTemplate::Affairs, QStringLiteral("编号：1"), QStringLiteral("日期：2026-01-01"), {},
                     listRows(QStringLiteral("a"), QStringLiteral("11111"))};
    staging.stagePlain(first);
    PlainSheet second{qv::PrintTemplate::CallRecords,
                      QStringLiteral("编号：2"),
                      QStringLiteral("日期：2026-01-02"),
                      {QStringLiteral("客户名称：甲"), QStringLiteral("主要联系人：乙")},
                      listRows(QStringLiteral("b"), QStringLiteral("10101"))};
    staging.stagePlain(second);

    const Database db = open();
    const qv::ResultSet header = db.query(QStringLiteral("SELECT * FROM 标题打印临时数据表"));
    QCOMPARE(header.rows.size(), 1);
    // Three fixed columns, then five header-line columns: two filled here and the other three
    // stored as empty texts.
    const QStringList expected{qv::PrintTemplate::CallRecords, "编号：2", "日期：2026-01-02", "客户名称：甲", "主要联系人：乙",
                               "", "", ""};
    QStringList actual;
    for (const QVariant &value : header.rows.at(0))
        actual << value.toString();
    QCOMPARE(actual, expected);
    // Read back as the print program does, without asking for an order.
    QCOMPARE(column(db, QStringLiteral("SELECT 字段1 FROM 普通单详细打印临时数据表")), (QStringList{"b-5", "b-3", "b-1"}));
    // The second column follows the same reversed order, so each line's two fields stay paired.
    QCOMPARE(column(db, QStringLiteral("SELECT 字段2 FROM 普通单详细打印临时数据表")),
             (QStringList{"名称5", "名称3", "名称1"}));
}

void TstPrintStaging::linesHoldTheirTextsVerbatim()
{
    // Columns a window does not stage stay '' (never NULL); quotes and SQL-looking texts are
    // values, not statement text.
    QStringList fields;
    // Sixteen null QStrings, one per line column; the loop below expects every one stored as ''
    // rather than NULL.
    for (int i = 1; i <= 16; ++i)
        fields << QString();
    // A quote and a statement separator must arrive as a single value and leave the header table
    // untouched.
    fields[0] = QStringLiteral("O'Brien'); DELETE FROM 标题打印临时数据表; --");
    fields[7] = QStringLiteral("√");
    // Surrounding spaces are kept here, unlike labelled(), which trims them.
    fields[15] = QStringLiteral("  前后空格  ");
    PrintStaging(m_path).stagePlain({qv::PrintTemplate::CallRecords, QString(), QString(), {}, {{true, fields}}});

    const Database db = open();
    const qv::ResultSet rs = db.query(QStringLiteral("SELECT * FROM 普通单详细打印临时数据表"));
    QCOMPARE(rs.rows.size(), 1);
    for (int i = 0; i < 16; ++i) {
        QVERIFY2(!rs.rows.at(0).at(i).isNull(), qPrintable(rs.columns.at(i)));
        // Null inputs are compared with an empty QString, since '' reads back as empty text.
        QCOMPARE(rs.rows.at(0).at(i).toString(), fields.at(i).isNull() ? QString() : fields.at(i));
    }
    // The sheet's empty number and date are also written as '', so this count finds exactly the
    // one header row.
    QCOMPARE(db.query(QStringLiteral("SELECT count(*) FROM 标题打印临时数据表 WHERE 编号 = '' AND 日期 = ''")).rows.at(0).at(0).toInt(), 1);
}

void TstPrintStaging::noTickedRowLeavesNoLines()
{
    const PrintStaging staging(m_path);
    staging.stagePlain({qv::PrintTemplate::Customers, QStringLiteral("编号：1"), QString(), {},
                        listRows(QStringLiteral("a"), QStringLiteral("111"))});
    // This staging has no ticked row: its header replaces the first, and the first staging's three
    // lines are removed rather than kept.
    staging.stagePlain({qv::PrintTemplate::Customers, QStringLiteral("编号：2"), QString(), {},
                        listRows(QStringLiteral("b"), QStringLiteral("000"))});
    const Database db = open();
    QCOMPARE(column(db, QStringLiteral("SELECT 编号 FROM 标题打印临时数据表")), QStringList{"编号：2"});
    QCOMPARE(column(db, QStringLiteral("SELECT 字段1 FROM 普通单详细打印临时数据表")), QStringList{});
}

void TstPrintStaging::headerOnlyKeepsTheLines()
{
    // The ordinary designer's preview: the header changes, the last staging's lines stay.
    const PrintStaging staging(m_path);
    staging.stagePlain({qv::PrintTemplate::SmsLog, QStringLiteral("编号：1"), QString(), {},
                        listRows(QStringLiteral("a"), QStringLiteral("011"))});
    PlainSheet preview{qv::PrintTemplate::Contacts, QStringLiteral("编号：2"), QString(), {},
                       listRows(QStringLiteral("x"), QStringLiteral("1"))};
    // With replaceLines false only the header is written; the "x" list is ignored and the earlier
    // a-3, a-2 lines remain.
    preview.replaceLines = false;
    staging.stagePlain(preview);
    const Database db = open();
    QCOMPARE(column(db, QStringLiteral("SELECT 打印模板名称 FROM 标题打印临时数据表")), QStringList{qv::PrintTemplate::Contacts});
    QCOMPARE(column(db, QStringLiteral("SELECT 字段1 FROM 普通单详细打印临时数据表")), (QStringList{"a-3", "a-2"}));
}

void TstPrintStaging::onlyTheFirstHeaderRowIsEdited()
{
    {
        Database db = open();
        // Two header rows exist before staging, to show which one the staging touches.
        db.exec(QStringLiteral("INSERT INTO 标题打印临时数据表 (编号) VALUES ('first'), ('second')"));
    }
    PrintStaging(m_path).stagePlain({qv::PrintTemplate::Affairs, QStringLiteral("编号：new"), QString(), {}, {}});
    // Only the lowest-rowid row is overwritten and the second stays, so staging edits the first
    // row rather than clearing the table.
    QCOMPARE(column(open(), QStringLiteral("SELECT 编号 FROM 标题打印临时数据表 ORDER BY rowid")),
             (QStringList{"编号：new", "second"}));
}

void TstPrintStaging::refusedRowRollsBackTheWholeStaging()
{
    const PrintStaging staging(m_path);
    // This first staging succeeds, leaving header "编号：1" with lines a-2, a-1 to compare against
    // after the failure.
    staging.stagePlain({qv::PrintTemplate::Affairs, QStringLiteral("编号：1"), QString(), {},
                        listRows(QStringLiteral("a"), QStringLiteral("11"))});
    {
        // The table refuses one value, as a constraint of the database would.
        Database db = open();
        // The trigger aborts only the insert of b-2; a line with any other first field goes
        // through.
        db.exec(QStringLiteral("CREATE TRIGGER refuse_line BEFORE INSERT ON 普通单详细打印临时数据表 "
                               "WHEN NEW.字段1 = 'b-2' BEGIN SELECT RAISE(ABORT, 'line refused'); END"));
    }
    // b-3 is written first, then b-2 fails.
    bool thrown = false;
    try {
        staging.stagePlain({qv::PrintTemplate::CallRecords, QStringLiteral("编号：2"), QString(), {},
                            listRows(QStringLiteral("b"), QStringLiteral("111"))});
    } catch (const qv::DatabaseError &e) {
        thrown = true;
        // The trigger's own message must reach the caller inside the DatabaseError.
        QVERIFY2(e.message().contains(QLatin1String("line refused")), qPrintable(e.message()));
    }
    QVERIFY(thrown);

    const Database db = open();
    // Header and lines are exactly those of the first staging, so the header edit and the b-3
    // insert were undone together.
    QCOMPARE(column(db, QStringLiteral("SELECT 编号 FROM 标题打印临时数据表")), QStringList{"编号：1"});
    QCOMPARE(column(db, QStringLiteral("SELECT 字段1 FROM 普通单详细打印临时数据表")), (QStringList{"a-2", "a-1"}));
}

void TstPrintStaging::missingLineTableRollsBackTheHeader()
{
    const PrintStaging staging(m_path);
    staging.stagePlain({qv::PrintTemplate::Affairs, QStringLiteral("编号：1"), QString(), {}, {}});
    {
        Database db = open();
        // Without the line table the line step fails after the header step has run.
        db.exec(QStringLiteral("DROP TABLE 普通单详细打印临时数据表"));
    }
    QVERIFY_THROWS_EXCEPTION(qv::DatabaseError,
                             staging.stagePlain({qv::PrintTemplate::CallRecords, QStringLiteral("编号：2"), QString(), {},
                                                 listRows(QStringLiteral("b"), QStringLiteral("1"))}));
    // The header still reads "编号：1": the header edit was rolled back along with the failed line
    // step.
    QCOMPARE(column(open(), QStringLiteral("SELECT 编号 FROM 标题打印临时数据表")), QStringList{"编号：1"});
}

void TstPrintStaging::tooManyColumnsWritesNothing()
{
    const PrintStaging staging(m_path);
    // Seventeen fields, one more than the sixteen line columns.
    QStringList seventeen;
    for (int i = 0; i < 17; ++i)
        seventeen << QString::number(i);
    QVERIFY_THROWS_EXCEPTION(qv::DatabaseError,
                             staging.stagePlain({qv::PrintTemplate::Affairs, QStringLiteral("编号：1"), QString(), {},
                                                 {{true, seventeen}}}));
    QVERIFY_THROWS_EXCEPTION(qv::DatabaseError,
                             staging.stagePlain({qv::PrintTemplate::Affairs, QStringLiteral("编号：1"), QString(),
                                                 QStringList(6, QStringLiteral("x")), {}}));
    TripleSheet triple;
    // Ten contents, one more than the nine content columns of the triple row shown in
    // tripleInsertedThenEdited.
    triple.contents = QStringList(10, QStringLiteral("x"));
    QVERIFY_THROWS_EXCEPTION(qv::DatabaseError, staging.stageTriple(triple));
    const Database db = open();
    // Both tables count zero, so none of the three refused stagings left a header or triple row
    // behind.
    QCOMPARE(column(db, QStringLiteral("SELECT count(*) FROM 标题打印临时数据表")), QStringList{"0"});
    QCOMPARE(column(db, QStringLiteral("SELECT count(*) FROM 三联单打印临时数据表")), QStringList{"0"});
}

void TstPrintStaging::unusableFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("missing file") << "missing";
    QTest::newRow("wrong password") << "password";
}

void TstPrintStaging::unusableFile()
{
    QFETCH(QString, kind);
    QString path = m_path;
    if (kind == QLatin1String("missing")) {
        // A path under a Data folder that does not exist in m_work.
        path = QDir(m_work.path()).filePath(QStringLiteral("Data/LSsjdb.db"));
    } else {
        // A file keyed with another password.
        QFile::remove(path);
        // Replaces the copy with an empty database keyed with another password, so opening it with
        // PrintKey must fail.
        Database::create(path, QStringLiteral("another-password")).close();
    }
    bool thrown = false;
    try {
        // An empty triple sheet is enough here; the failure must come from opening the file.
        PrintStaging(path).stageTriple({});
    } catch (const qv::DatabaseError &e) {
        thrown = true;
        QVERIFY(!e.message().contains(PrintKey)); // no secret in the message
    }
    QVERIFY(thrown);
    // Besides throwing, the missing case must not create a database file at the path it was given.
    if (kind == QLatin1String("missing"))
        QVERIFY(!QFile::exists(path)); // never made as a new empty database
}

void TstPrintStaging::tripleInsertedThenEdited()
{
    const PrintStaging staging(m_path);
    TripleSheet preview;
    preview.templateName = qv::PrintTemplate::AffairTriple;
    // Only the preview sets sheetTitle; the second sheet leaves it unset.
    preview.sheetTitle = QStringLiteral("预览总标题");
    preview.number = QStringLiteral("编号：20260101120000");
    preview.operatorText = QStringLiteral("操作员：超级管理员");
    preview.date = QStringLiteral("日期：2026-01-01");
    preview.headerLines = {QStringLiteral("事务类别：产品订购"), QStringLiteral("事务类型：普通事务"),
                           QStringLiteral("订购客户：甲"), QStringLiteral("联系电话：021")};
    preview.contents = {QStringLiteral("发生时间："), QStringLiteral("提醒日期："), QStringLiteral("处理情况："),
                        QStringLiteral("内容四")};
    preview.remarks = {QStringLiteral("事由："), QStringLiteral("摘要")};
    staging.stageTriple(preview);

    TripleSheet affair;
    affair.templateName = qv::PrintTemplate::AffairTriple;
    affair.number = QStringLiteral("事务编号：SW1");
    affair.operatorText = QStringLiteral("操作员：1002");
    affair.date = QStringLiteral("日期：2026-01-02");
    affair.headerLines = {QStringLiteral("事务类别：投诉")};
    affair.contents = {QStringLiteral("发生时间：2026-01-02 09:00:00"), QStringLiteral("提醒日期："),
                       QStringLiteral("处理情况：无")};
    affair.remarks = {QStringLiteral("事由：退货")};
    // This second staging must edit the row the preview inserted, not add one beside it.
    staging.stageTriple(affair);

    const Database db = open();
    const qv::ResultSet rs = db.query(QStringLiteral("SELECT * FROM 三联单打印临时数据表"));
    // Still a single row after two stagings of the triple sheet.
    QCOMPARE(rs.rows.size(), 1);
    QStringList actual;
    for (const QVariant &value : rs.rows.at(0))
        actual << value.toString();
    // The title only the preview writes stays; every other column is the affair's, unset ones empty.
    QCOMPARE(actual, (QStringList{qv::PrintTemplate::AffairTriple, "预览总标题", "事务编号：SW1", "操作员：1002",
                                  "日期：2026-01-02", "事务类别：投诉", "", "", "", "发生时间：2026-01-02 09:00:00",
                                  "提醒日期：", "处理情况：无", "", "", "", "", "", "", "事由：退货", ""}));
}

void TstPrintStaging::commonTexts()
{
    // Fixes the clock so stamps and dates are predictable; cleanup resets it.
    qv::Clock::setFixed(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)));
    // The stamp is the label followed by year, month, day, hour, minute and second, two digits
    // each for the time, so 5:06:07 ends in 050607.
    QCOMPARE(PrintStaging::stampNumber(), QStringLiteral("编号：20260304050607"));
    // A given label replaces the default one in front of the same stamp.
    QCOMPARE(PrintStaging::stampNumber(QStringLiteral("单号：")), QStringLiteral("单号：20260304050607"));
    QCOMPARE(PrintStaging::dateText(), QStringLiteral("日期：2026-03-04"));
    // labelled trims whitespace at both ends of the value, keeps inner spaces, then puts the label
    // in front.
    QCOMPARE(PrintStaging::labelled(QStringLiteral("事务编号："), QStringLiteral("  SW 1 \t")), QStringLiteral("事务编号：SW 1"));
    // The default is Data/LSsjdb.db beside the running executable.
    QCOMPARE(PrintStaging::defaultDatabasePath(),
             QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Data/LSsjdb.db")));
    // A PrintStaging built without a path uses that default.
    QCOMPARE(PrintStaging().databasePath(), PrintStaging::defaultDatabasePath());
}

QTEST_GUILESS_MAIN(TstPrintStaging)
#include "tst_printstaging.moc"
