// qvsetup and the shipped local databases: Bdata.db, DYpzdb.db and LSsjdb.db beside Adata.db,
// their tables and columns, the company row and the templates with a layout that fits the
// print programs' bands and the designers' mock-up regions.

#include "common/data/Database.h"
#include "qvsettings.h"
#include "tests/support/TestServer.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using qv::Database;

namespace {

const QString PrintKey = QString::fromUtf8(qv::settings::PrintDbPassword);
const QString BdataKey = QString::fromUtf8(qv::settings::BdataPassword);

// Runs qvsetup on dir with the operator password and any extra arguments, returns its exit code
// and fills output when one is given.
int runSetup(const QString &dir, const QStringList &extra = {}, QString *output = nullptr)
{
    return qv::test::runTool(QStringLiteral("qvsetup"),
                             QStringList{dir, QStringLiteral("--password"), qv::test::OperatorPassword} + extra, output);
}

QString dataFile(const QTemporaryDir &dir, const QString &name)
{
    return QDir(dir.path()).filePath(QStringLiteral("Data/") + name);
}

// For example, numbered("字段", 3, "名称") gives 字段1名称, 字段2名称 and 字段3名称; a count of 0 gives an empty
// list.
QStringList numbered(const QString &stem, int count, const QString &suffix = QString())
{
    QStringList names;
    for (int i = 1; i <= count; ++i)
        names << stem + QString::number(i) + suffix;
    return names;
}

// Expected plain template columns in table order: seven settings, sixteen field names, then an x
// and a y column (spelled 坐标) for each of 31 items, 85 columns in all.
QStringList plainTemplateColumns()
{
    QStringList columns{QStringLiteral("模块名称"), QStringLiteral("打印方式"), QStringLiteral("模板纸高"),
                        QStringLiteral("模板纸宽"), QStringLiteral("分割线长"), QStringLiteral("备注"),
                        QStringLiteral("总标题名称")};
    columns << numbered(QStringLiteral("字段"), 16, QStringLiteral("名称"));
    QStringList items{QStringLiteral("总标题"), QStringLiteral("编号"), QStringLiteral("日期")};
    items << numbered(QStringLiteral("标题"), 5) << numbered(QStringLiteral("字段"), 16);
    items << QStringLiteral("公司名称") << QStringLiteral("公司电话") << QStringLiteral("公司传真")
          << QStringLiteral("公司地址") << QStringLiteral("页码") << QStringLiteral("业务QQ") << QStringLiteral("电子信箱");
    for (const QString &item : items)
        columns << item + QStringLiteral("横坐标") << item + QStringLiteral("纵坐标");
    return columns;
}

// Triple template columns spell coordinates 座标; numbered items put the number after the word, as
// in 标题横座标1, while single items carry no number.
QStringList tripleTemplateColumns()
{
    QStringList columns{QStringLiteral("模板名称"), QStringLiteral("打印方式"), QStringLiteral("模板纸宽"),
                        QStringLiteral("模板纸高"), QStringLiteral("分割线长"), QStringLiteral("一线高度"),
                        QStringLiteral("二线高度"), QStringLiteral("备注"), QStringLiteral("总标题名称"),
                        QStringLiteral("单号"), QStringLiteral("操作员"), QStringLiteral("标题1"),
                        QStringLiteral("标题2"), QStringLiteral("日期"), QStringLiteral("标题3"), QStringLiteral("标题4")};
    columns << numbered(QStringLiteral("内容"), 9) << numbered(QStringLiteral("备注"), 2);
    const auto pair = [&](const QString &item) {
        columns << item + QStringLiteral("横座标") << item + QStringLiteral("纵座标");
    };
    pair(QStringLiteral("总标题"));
    pair(QStringLiteral("单号"));
    pair(QStringLiteral("操作员"));
    pair(QStringLiteral("日期"));
    // Titles, contents and notes come after the four single items, each numbered from 1, giving 15
    // pairs.
    for (const auto &[stem, count] : {std::pair{QStringLiteral("标题"), 4}, std::pair{QStringLiteral("内容"), 9},
                                      std::pair{QStringLiteral("备注"), 2}})
        for (int i = 1; i <= count; ++i)
            columns << stem + QStringLiteral("横座标") + QString::number(i) << stem + QStringLiteral("纵座标") + QString::number(i);
    // The six company pairs come last, in exactly this order.
    for (const char *item : {"公司", "电话", "传真", "QQ", "信箱", "地址"})
        pair(QString::fromUtf8(item));
    return columns;
}

// Names and declared types of a table's columns, in order.
QVector<QPair<QString, QString>> columnTypes(const Database &db, const QString &table)
{
    QVector<QPair<QString, QString>> result;
    // The table names are this test's own constants.
    const qv::ResultSet rs = db.query(QStringLiteral("PRAGMA table_info(\"%1\")").arg(table));
    const int name = rs.columnIndex(QStringLiteral("name"));
    const int type = rs.columnIndex(QStringLiteral("type"));
    for (const qv::Row &row : rs.rows)
        result.append({row.at(name).toString(), row.at(type).toString()});
    return result;
}

// One template row as name -> text.
QHash<QString, QString> rowOf(const qv::ResultSet &rs, int index)
{
    // Every value is read as text; a NULL cell becomes an empty string.
    QHash<QString, QString> row;
    for (int i = 0; i < rs.columns.size(); ++i)
        row.insert(rs.columns.at(i), rs.rows.at(index).at(i).toString());
    return row;
}

// Template geometry is whole numbers stored as text: pixels (possibly negative) and millimetres.
int whole(const QHash<QString, QString> &row, const QString &column)
{
    // Accepts digits with at most one leading minus; blanks, fractions and units fail, and qFatal
    // ends the whole run instead of a single test.
    static const QRegularExpression number(QStringLiteral("^-?[0-9]+$"));
    const QString text = row.value(column);
    if (!number.match(text).hasMatch())
        qFatal("%s is not a whole number: '%s'", qPrintable(column), qPrintable(text));
    return text.toInt();
}

// 1 px of a template = 25.4/96 mm on paper.
int mmToPx(double mm) { return int(mm * 96.0 / 25.4 + 0.5); }

// Line heights of the printed texts (10 pt and the 18 pt title at 96 px per inch, CJK leading).
constexpr int TextHeight = 20;
constexpr int TitleHeight = 35;

} // namespace

class TstPrintSetup : public QObject {
    Q_OBJECT

private slots:
    void createsFourKeyedFiles();
    void tablesAndColumns_data();
    void tablesAndColumns();
    void shippedRows();
    void plainTemplateLayout_data();
    void plainTemplateLayout();
    void tripleTemplateLayout();
    void refusesToOverwrite();
    void missingOnlyRecreatesTheMissingFile();
};

void TstPrintSetup::createsFourKeyedFiles()
{
    QTemporaryDir dir;
    QString output;
    // Exit code 0, and the output names the path of every file it made.
    QCOMPARE(runSetup(dir.path(), {}, &output), 0);
    const QVector<QPair<QString, QString>> files{{QStringLiteral("Adata.db"), QString::fromUtf8(qv::settings::AdataPassword)},
                                                 {QStringLiteral("Bdata.db"), BdataKey},
                                                 {QStringLiteral("DYpzdb.db"), PrintKey},
                                                 {QStringLiteral("LSsjdb.db"), PrintKey}};
    for (const auto &[name, key] : files) {
        QVERIFY2(output.contains(dataFile(dir, name)), qPrintable(output));
        QVERIFY(Database::open(dataFile(dir, name), key).isOpen());
        // Each file is keyed: another password does not open it.
        QVERIFY_THROWS_EXCEPTION(qv::DatabaseError, Database::open(dataFile(dir, name), QStringLiteral("wrong")));
    }
    // entryList sorts by name by default, so this fixes the exact set of files in Data with
    // nothing extra.
    QCOMPARE(QDir(dir.path() + QStringLiteral("/Data")).entryList(QDir::Files),
             (QStringList{QStringLiteral("Adata.db"), QStringLiteral("Bdata.db"), QStringLiteral("DYpzdb.db"),
                          QStringLiteral("LSsjdb.db")}));
}

void TstPrintSetup::tablesAndColumns_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QStringList>("columns");

    QTest::newRow("company") << "DYpzdb.db" << "公司信息打印配置数据表"
                             << QStringList{"公司名称", "公司电话", "公司传真", "电子信箱", "业务QQ", "详细地址",
                                            "名称显示", "电话显示", "传真显示", "地址显示", "QQ显示", "信箱显示"};
    QTest::newRow("plain templates") << "DYpzdb.db" << "普通单打印模块数据表" << plainTemplateColumns();
    QTest::newRow("triple templates") << "DYpzdb.db" << "三联单打印模板数据表" << tripleTemplateColumns();
    QTest::newRow("header staging") << "LSsjdb.db" << "标题打印临时数据表"
                                    << QStringList{"打印模板名称", "编号", "日期"} + numbered("标题", 5);
    QTest::newRow("line staging") << "LSsjdb.db" << "普通单详细打印临时数据表" << numbered("字段", 16);
    QTest::newRow("triple staging") << "LSsjdb.db" << "三联单打印临时数据表"
                                    << QStringList{"模块名称", "总标题名称", "单号", "操作员", "日期"} + numbered("标题", 4)
                                           + numbered("内容", 9) + numbered("备注", 2);
    QTest::newRow("call records") << "Bdata.db" << "DHPT_KehuLaiDianXiangXi_SJB"
                                  << QStringList{"ID",     "C_LDBM", "I_LDHM", "T_LDSJ", "D_FSRQ", "C_CLQK",
                                                 "C_YWSX", "C_ZY",   "C_ZYDJ", "C_CLFS", "T_KSRQ", "T_TXSJ",
                                                 "C_SFTX", "C_LYDZ", "C_CLSM", "C_HFQK", "C_HXQK"};
}

void TstPrintSetup::tablesAndColumns()
{
    QFETCH(QString, file);
    QFETCH(QString, table);
    QFETCH(QStringList, columns);
    // Static, so qvsetup runs once on the first data row and every row reads the same folder; rc
    // is compared on each row so a failed setup fails them all.
    static QTemporaryDir dir;
    static const int rc = runSetup(dir.path());
    QCOMPARE(rc, 0);

    // Bdata.db has its own key; every other file here uses the print key.
    const Database db = Database::open(dataFile(dir, file), file == QLatin1String("Bdata.db") ? BdataKey : PrintKey);
    const auto types = columnTypes(db, table);
    QStringList names;
    for (const auto &[name, type] : types) {
        names << name;
        // Every column is declared TEXT, except ID, which must be INTEGER.
        QCOMPARE(type, name == QLatin1String("ID") ? QStringLiteral("INTEGER") : QStringLiteral("TEXT"));
    }
    // Order matters: the names must match the expected list column by column.
    QCOMPARE(names, columns);
    if (columns.contains(QLatin1String("ID"))) {
        // ids are never handed out twice
        const qv::ResultSet rs = db.query(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = ?"), QVariantList{table});
        // The table's CREATE statement is read from sqlite_master and must declare the ID as
        // PRIMARY KEY AUTOINCREMENT.
        QVERIFY(rs.rows.value(0).value(0).toString().contains(QLatin1String("PRIMARY KEY AUTOINCREMENT")));
    }
}

void TstPrintSetup::shippedRows()
{
    QTemporaryDir dir;
    QCOMPARE(runSetup(dir.path()), 0);
    const Database print = Database::open(dataFile(dir, QStringLiteral("DYpzdb.db")), PrintKey);

    const qv::ResultSet company = print.query(QStringLiteral("SELECT * FROM 公司信息打印配置数据表"));
    // Exactly one company row, with every field filled in and every display flag set to True.
    QCOMPARE(company.rows.size(), 1);
    const auto companyRow = rowOf(company, 0);
    for (const char *column : {"公司名称", "公司电话", "公司传真", "电子信箱", "业务QQ", "详细地址"})
        QVERIFY2(!companyRow.value(QString::fromUtf8(column)).trimmed().isEmpty(), column);
    for (const char *flag : {"名称显示", "电话显示", "传真显示", "地址显示", "QQ显示", "信箱显示"})
        QCOMPARE(companyRow.value(QString::fromUtf8(flag)), QStringLiteral("True"));

    QStringList plainNames;
    for (const qv::Row &row : print.query(QStringLiteral("SELECT 模块名称, 打印方式 FROM 普通单打印模块数据表")).rows) {
        plainNames << row.at(0).toString();
        QCOMPARE(row.at(1).toString(), QStringLiteral("0")); // preview
    }
    // The five plain templates, in the order the rows come back.
    QCOMPARE(plainNames, (QStringList{"客户资料详细打印模块", "客户联系人详细打印模块", "公司事务详细打印模块",
                                      "短信发送详细打印模块", "电话记录详细打印模块"}));
    const qv::ResultSet triple = print.query(QStringLiteral("SELECT 模板名称, 打印方式 FROM 三联单打印模板数据表"));
    // A single triple template, set to preview like the plain ones.
    QCOMPARE(triple.rows.size(), 1);
    QCOMPARE(triple.rows.at(0).at(0).toString(), QStringLiteral("公司事务管理打印模板"));
    QCOMPARE(triple.rows.at(0).at(1).toString(), QStringLiteral("0"));

    // The staging tables and the call records ship empty.
    const Database staging = Database::open(dataFile(dir, QStringLiteral("LSsjdb.db")), PrintKey);
    for (const char *table : {"标题打印临时数据表", "普通单详细打印临时数据表", "三联单打印临时数据表"})
        QCOMPARE(staging.query(QStringLiteral("SELECT count(*) FROM ") + QString::fromUtf8(table)).rows.at(0).at(0).toInt(), 0);
    const Database calls = Database::open(dataFile(dir, QStringLiteral("Bdata.db")), BdataKey);
    QCOMPARE(calls.query(QStringLiteral("SELECT count(*) FROM DHPT_KehuLaiDianXiangXi_SJB")).rows.at(0).at(0).toInt(), 0);
}

void TstPrintSetup::plainTemplateLayout_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("headings"); // 字段1名称 to 字段16名称, as the designer captions them
    // Headings list the used fields only; pad fills the rest up to 16 with empty names, to match
    // empty 字段N名称 cells.
    const auto pad = [](QStringList list) {
        while (list.size() < 16)
            list << QString();
        return list;
    };
    QTest::newRow("customers") << "客户资料详细打印模块"
                               << pad({"客户编号", "客户名称", "联系人", "电话", "传真", "手机", "QQ", "", "电子信箱",
                                       "邮政编码", "详细地址"});
    QTest::newRow("contacts") << "客户联系人详细打印模块"
                              << pad({"关系", "姓名", "姓别", "电话", "传真", "手机", "QQ", "", "电子信箱", "地址", "登记日期"});
    QTest::newRow("affairs") << "公司事务详细打印模块"
                             << pad({"事务编号", "事务类别", "重要等级", "事务名称", "联系方式", "事由", "摘要", "", "", "",
                                     "", "创建日期"});
    QTest::newRow("sms") << "短信发送详细打印模块" << pad({"短信类别", "短信内容", "发送号码", "", "发生时间", "操作员"});
    QTest::newRow("calls") << "电话记录详细打印模块"
                           << pad({"电话号码", "记录时间", "重要等级", "业务事项", "摘要", "电话类型", "处理方式",
                                   "录音说明", "登记日期"});
}

void TstPrintSetup::plainTemplateLayout()
{
    QFETCH(QString, name);
    QFETCH(QStringList, headings);
    // Static like in tablesAndColumns: one setup serves every template row.
    static QTemporaryDir dir;
    static const int rc = runSetup(dir.path());
    QCOMPARE(rc, 0);
    const Database db = Database::open(dataFile(dir, QStringLiteral("DYpzdb.db")), PrintKey);
    const qv::ResultSet rs = db.query(QStringLiteral("SELECT * FROM 普通单打印模块数据表 WHERE 模块名称 = ?"), QVariantList{name});
    QCOMPARE(rs.rows.size(), 1);
    const auto row = rowOf(rs, 0);

    QVERIFY(!row.value(QStringLiteral("总标题名称")).isEmpty());
    for (int i = 0; i < 16; ++i)
        QCOMPARE(row.value(QStringLiteral("字段%1名称").arg(i + 1)), headings.at(i));

    // A4, whole millimetres; the lines span the band between the 10 mm margins.
    const int pageWidth = whole(row, QStringLiteral("模板纸宽"));
    const int pageHeight = whole(row, QStringLiteral("模板纸高"));
    // Either orientation of A4 is accepted.
    QCOMPARE(QSet<int>({pageWidth, pageHeight}), QSet<int>({210, 297}));
    // The band in px, e.g. 297 mm leaves 277 mm, which is 1047 px, and 210 mm leaves 190 mm, which
    // is 718 px.
    const int bandWidth = mmToPx(pageWidth - 20);
    QCOMPARE(whole(row, QStringLiteral("分割线长")), bandWidth);

    // Band heights: the print program's bands and the designer's mock-up regions; an item
    // must fit the smaller of the two.
    const int headerBand = qMin(mmToPx(10.85), 44);
    // 31.22 mm is 118 px, so the mock-up's 110 is the limit for the title band.
    const int titleBand = qMin(mmToPx(31.22), 110);
    // 17.46 mm is 66 px, smaller than the mock-up's 98.
    const int footerBand = qMin(mmToPx(17.46), 98);
    // pair is the stem of an item's coordinate columns, bandHeight the height of the band it sits
    // in, and height the line height its text needs.
    struct Item {
        QString pair;
        int bandHeight;
        int height;
    };
    QVector<Item> items{{QStringLiteral("总标题"), headerBand, TitleHeight},
                        {QStringLiteral("编号"), headerBand, TextHeight},
                        {QStringLiteral("日期"), headerBand, TextHeight}};
    for (int i = 1; i <= 5; ++i)
        items.append({QStringLiteral("标题%1").arg(i), titleBand, TextHeight});
    for (int i = 1; i <= 16; ++i)
        items.append({QStringLiteral("字段%1").arg(i), titleBand, TextHeight});
    for (const char *item : {"公司名称", "公司电话", "公司传真", "公司地址", "页码", "业务QQ", "电子信箱"})
        items.append({QString::fromUtf8(item), footerBand, TextHeight});
    for (const Item &item : items) {
        const int x = whole(row, item.pair + QStringLiteral("横坐标"));
        const int y = whole(row, item.pair + QStringLiteral("纵坐标"));
        // Each item needs 60 px of width inside the band and its whole line height inside its own
        // band.
        QVERIFY2(x >= 0 && x + 60 <= bandWidth, qPrintable(item.pair));
        QVERIFY2(y >= 0 && y + item.height <= item.bandHeight, qPrintable(item.pair));
    }

    // The headed columns stand left to right with room for their heading, all on one row.
    int previousRight = 0;
    int headingRow = -1;
    for (int i = 0; i < 16; ++i) {
        // Columns without a heading may stand anywhere.
        if (headings.at(i).isEmpty())
            continue;
        const int x = whole(row, QStringLiteral("字段%1横坐标").arg(i + 1));
        const int y = whole(row, QStringLiteral("字段%1纵坐标").arg(i + 1));
        QVERIFY2(x >= previousRight, qPrintable(headings.at(i)));
        // A heading takes 14 px per character, so the next headed column must start past it.
        previousRight = x + int(headings.at(i).size()) * 14;
        if (headingRow < 0)
            headingRow = y;
        // Every headed column shares the first one's y.
        QCOMPARE(y, headingRow);
    }
    // The last heading ends inside the band.
    QVERIFY(previousRight <= bandWidth);
    // The heading row lies below the five header lines.
    QVERIFY(headingRow >= whole(row, QStringLiteral("标题5纵坐标")) + TextHeight);
}

void TstPrintSetup::tripleTemplateLayout()
{
    QTemporaryDir dir;
    QCOMPARE(runSetup(dir.path()), 0);
    const Database db = Database::open(dataFile(dir, QStringLiteral("DYpzdb.db")), PrintKey);
    // Only the first row is read; shippedRows shows that there is exactly one.
    const auto row = rowOf(db.query(QStringLiteral("SELECT * FROM 三联单打印模板数据表")), 0);

    QCOMPARE(whole(row, QStringLiteral("模板纸宽")), 210);
    QCOMPARE(whole(row, QStringLiteral("模板纸高")), 297);
    QVERIFY(!row.value(QStringLiteral("总标题名称")).isEmpty());
    // One band, 115.09 mm high, between the 10 mm side margins; the rules start 2 px in.
    const int bandWidth = mmToPx(210 - 20);
    // 115.09 mm is 435 px, so with a 718 px band the expected rule length is 716.
    const int bandHeight = mmToPx(115.09);
    QCOMPARE(whole(row, QStringLiteral("分割线长")), bandWidth - 2);
    const int rule1 = whole(row, QStringLiteral("一线高度"));
    const int rule2 = whole(row, QStringLiteral("二线高度"));
    // Both rules lie inside the band, the first above the second, each taken as 2 px thick.
    QVERIFY(rule1 > 0 && rule1 < rule2 && rule2 + 2 <= bandHeight);

    const QStringList columns = tripleTemplateColumns();
    int texts = 0;
    // Walks every x column and finds its y column by swapping the word, so each pair is checked
    // exactly once.
    for (const QString &column : columns) {
        if (!column.contains(QStringLiteral("横座标")))
            continue;
        QString yColumn = column;
        yColumn.replace(QStringLiteral("横座标"), QStringLiteral("纵座标"));
        const int x = whole(row, column);
        const int y = whole(row, yColumn);
        // Only the sheet title needs the taller title line.
        const int height = column.startsWith(QStringLiteral("总标题")) ? TitleHeight : TextHeight;
        // Each text needs 100 px of width inside the band.
        QVERIFY2(x >= 0 && x + 100 <= bandWidth, qPrintable(column));
        QVERIFY2(y >= 0 && y + height <= bandHeight, qPrintable(column));
        // Nothing sits on a rule.
        QVERIFY2(y + height <= rule1 || y >= rule1 + 2, qPrintable(column));
        QVERIFY2(y + height <= rule2 || y >= rule2 + 2, qPrintable(column));
        ++texts;
    }
    // 25 pairs: four single items, fifteen numbered ones and six company items.
    QCOMPARE(texts, 25);
}

void TstPrintSetup::refusesToOverwrite()
{
    QTemporaryDir dir;
    QCOMPARE(runSetup(dir.path()), 0);
    {
        Database staging = Database::open(dataFile(dir, QStringLiteral("LSsjdb.db")), PrintKey);
        // A staged row marks the file, so an overwrite would show.
        staging.exec(QStringLiteral("INSERT INTO 标题打印临时数据表 (编号) VALUES (?)"), QVariantList{QStringLiteral("编号：1")});
    }
    QString output;
    // A second plain run must fail, report "not overwritten" and leave the staged row in place.
    QVERIFY(runSetup(dir.path(), {}, &output) != 0);
    QVERIFY2(output.contains(QLatin1String("not overwritten")), qPrintable(output));
    const Database staging = Database::open(dataFile(dir, QStringLiteral("LSsjdb.db")), PrintKey);
    QCOMPARE(staging.query(QStringLiteral("SELECT 编号 FROM 标题打印临时数据表")).rows.value(0).value(0).toString(),
             QStringLiteral("编号：1"));
}

void TstPrintSetup::missingOnlyRecreatesTheMissingFile()
{
    QTemporaryDir dir;
    QCOMPARE(runSetup(dir.path()), 0);
    {
        Database staging = Database::open(dataFile(dir, QStringLiteral("LSsjdb.db")), PrintKey);
        staging.exec(QStringLiteral("INSERT INTO 标题打印临时数据表 (编号) VALUES ('kept')"));
    }
    // Only the template database is removed; the staging file keeps its row.
    QVERIFY(QFile::remove(dataFile(dir, QStringLiteral("DYpzdb.db"))));
    QString output;
    // With --missing-only the run succeeds, reports the recreated file as created and the staging
    // file as kept.
    QCOMPARE(runSetup(dir.path(), {QStringLiteral("--missing-only")}, &output), 0);
    QVERIFY2(output.contains(QStringLiteral("created ") + dataFile(dir, QStringLiteral("DYpzdb.db"))), qPrintable(output));
    QVERIFY2(output.contains(QStringLiteral("kept ") + dataFile(dir, QStringLiteral("LSsjdb.db"))), qPrintable(output));
    const Database print = Database::open(dataFile(dir, QStringLiteral("DYpzdb.db")), PrintKey);
    // The recreated file holds the five shipped plain templates again.
    QCOMPARE(print.query(QStringLiteral("SELECT count(*) FROM 普通单打印模块数据表")).rows.at(0).at(0).toInt(), 5);
    const Database staging = Database::open(dataFile(dir, QStringLiteral("LSsjdb.db")), PrintKey);
    QCOMPARE(staging.query(QStringLiteral("SELECT 编号 FROM 标题打印临时数据表")).rows.value(0).value(0).toString(),
             QStringLiteral("kept"));
}

QTEST_GUILESS_MAIN(TstPrintSetup)
#include "tst_printsetup.moc"
