// The sheet library on real print databases made by qvsetup: company flags, template lookup and
// its fallback, bad stored numbers, wrapping of long texts, and the rule-length rule.

#include "common/rules/PrintStaging.h"
#include "common/widgets/Prompter.h"
#include "print/sheet/PrintJob.h"
#include "qvsettings.h"
#include "tests/print/PrintFixture.h"

#include <QtTest>

#include <memory>

using namespace qv::sheet;

namespace {

// The texts of a page, in layout order.
QStringList texts(const SheetPage &page)
{
    // Only text items count, so rules and other non-text items never show up in the list.
    QStringList all;
    // The lines of a wrapped item are joined with no separator, so a value that wrapped still
    // compares equal to the whole staged text.
    for (const PlacedItem &item : page.items)
        if (item.type == PlacedItem::Text)
            all << item.lines.join(QString());
    return all;
}

} // namespace

// Every test works on the one print folder made in initTestCase, which init resets before each
// test, so template edits and staged rows from one test never reach the next.
class TstSheetLayout : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void wholeNumbers_data();
    void wholeNumbers();
    void companyFlags_data();
    void companyFlags();
    void templateLookup_data();
    void templateLookup();
    void noDetailRowsStillPrintsTheSheet();
    void badStoredData_data();
    void badStoredData();
    void longTextsWrapInsideTheirColumn();
    void lineBreaksStartNewLines_data();
    void lineBreaksStartNewLines();
    void itemsOnOneSpotPrintOnce_data();
    void itemsOnOneSpotPrintOnce();
    void textTooLowInItsBandTakesOneLine();
    void ruleLength_data();
    void ruleLength();
    void printModePreviewsOnExactlyZero_data();
    void printModePreviewsOnExactlyZero();

private:
    // Opens the folder's template and company database; companyFlags uses this connection to
    // rewrite the display flags between layouts.
    qv::Database dypzdb() const { return m_folder->open(m_folder->dypzdb()); }
    // Lays out the sheet staged in the staging database with the template chosen from the template
    // database, giving both the layout and the template that was used.
    PreparedSheet prepare(Kind kind) const { return prepareSheet(kind, m_folder->dypzdb(), m_folder->lssjdb()); }
    // Stages a plain sheet under the given template name with fixed number and date texts and no
    // header lines; the tests look for "编号：1" among the printed texts.
    void stagePlain(const QString &name, const QVector<qv::PrintListRow> &rows = {}) const
    {
        qv::PrintStaging(m_folder->lssjdb()).stagePlain({name, QStringLiteral("编号：1"), QStringLiteral("日期：1"), {}, rows});
    }
    std::unique_ptr<qv::test::PrintFolder> m_folder;
    // Made fresh in init and dropped in cleanup, so shown() holds only the prompts raised during
    // the current test.
    std::unique_ptr<qv::ScriptedPrompter> m_prompter;
};

void TstSheetLayout::initTestCase()
{
    // A failure here stops the run, since QtTest skips every test once initTestCase fails.
    m_folder = std::make_unique<qv::test::PrintFolder>();
    QVERIFY(m_folder->ok());
}

void TstSheetLayout::init()
{
    // Puts the shipped databases back before each test so that earlier setTemplateColumn edits and
    // staged rows are gone.
    QVERIFY(m_folder->reset());
    m_prompter = std::make_unique<qv::ScriptedPrompter>();
}

void TstSheetLayout::cleanup()
{
    m_prompter.reset();
}

void TstSheetLayout::wholeNumbers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expected"); // -999 for "not a whole number"
    QTest::newRow("plain") << "88" << 88;
    QTest::newRow("negative") << "-12" << -12;
    QTest::newRow("blanks") << " 7 " << 7;
    QTest::newRow("zero") << "0" << 0;
    // The fraction, unit, empty, sign-only and inner-sign rows all fail, while blanks around the
    // digits are trimmed, as the blanks row shows.
    QTest::newRow("fraction") << "12.5" << -999;
    QTest::newRow("unit") << "12px" << -999;
    QTest::newRow("empty") << "" << -999;
    QTest::newRow("sign only") << "-" << -999;
    QTest::newRow("inner sign") << "1-2" << -999;
    // Eleven digits lie beyond the int range, so the parse must fail rather than wrap around.
    QTest::newRow("too large") << "99999999999" << -999;
}

void TstSheetLayout::wholeNumbers()
{
    QFETCH(QString, text);
    QFETCH(int, expected);
    // value_or turns an empty result into -999, so one int column covers both outcomes; none of
    // the valid rows expects -999.
    QCOMPARE(parseWholeNumber(text).value_or(-999), expected);
}

void TstSheetLayout::companyFlags_data()
{
    QTest::addColumn<QString>("flag");
    QTest::addColumn<bool>("shown");
    QTest::newRow("True") << "True" << true;
    QTest::newRow("true") << "true" << true;
    QTest::newRow("1") << "1" << true;
    // Like True, the values 1 and -3 show the item, while 0, false in either letter case, other
    // words and an empty value hide it.
    QTest::newRow("-3") << "-3" << true;
    QTest::newRow("false") << "false" << false;
    QTest::newRow("FALSE") << "FALSE" << false;
    QTest::newRow("0") << "0" << false;
    QTest::newRow("other word") << "yes" << false;
    QTest::newRow("empty") << "" << false;
}

void TstSheetLayout::companyFlags()
{
    QFETCH(QString, flag);
    QFETCH(bool, shown);
    // Each flag governs its own item only; the others stay "True".
    const QStringList flags{"名称显示", "电话显示", "传真显示", "地址显示", "QQ显示", "信箱显示"};
    // values[v] is the printed text that flags[v] governs, in the same order, so index f picks
    // both the column that gets changed and the item that may vanish.
    const QStringList values{QString::fromUtf8(qv::settings::CompanyName), QString::fromUtf8(qv::settings::CompanyPhone),
                             "021-00000002", QString::fromUtf8(qv::settings::CompanyAddress), "800000000",
                             "service@qiwei.example"};
    qv::Database db = dypzdb();
    const TemplateStore store(m_folder->dypzdb()); // one connection for all reads
    // Dereferenced without a check, because both shipped templates are present after reset.
    const SheetTemplate plain = *store.find(Kind::Plain, qv::PrintTemplate::Customers);
    const SheetTemplate triple = *store.find(Kind::Triple, qv::PrintTemplate::AffairTriple);
    for (int f = 0; f < flags.size(); ++f) {
        // All six flags are reset to True before each pass, so only flags[f] carries the row's
        // value; a flag left over from the previous pass would hide a second item.
        db.exec(QStringLiteral("UPDATE 公司信息打印配置数据表 SET 名称显示 = 'True', 电话显示 = 'True', 传真显示 = 'True', "
                               "地址显示 = 'True', QQ显示 = 'True', 信箱显示 = 'True'"));
        // The column name comes from this test's own list and is pasted into the SQL; only the
        // value is bound.
        db.exec(QStringLiteral("UPDATE 公司信息打印配置数据表 SET %1 = ?").arg(flags[f]), QVariantList{flag});
        // Read after the update, so both layouts below see this pass's flags.
        const CompanyInfo company = store.company();
        // The plain layout and the triple layout are both built with no staged content, so each
        // kind must honour the same company flags.
        for (const SheetLayout &layout : {layoutPlain(plain, company, {}), layoutTriple(triple, company, {})}) {
            const QStringList printed = texts(layout.pages.first());
            for (int v = 0; v < values.size(); ++v)
                QVERIFY2(printed.contains(values[v]) == (v == f ? shown : true),
                         qPrintable(QStringLiteral("%1 = %2, item %3").arg(flags[f], flag, values[v])));
        }
    }
}

void TstSheetLayout::templateLookup_data()
{
    QTest::addColumn<QString>("staged");
    QTest::addColumn<QString>("used");
    QTest::addColumn<bool>("message");
    QTest::newRow("exact") << qv::PrintTemplate::SmsLog << qv::PrintTemplate::SmsLog << false;
    QTest::newRow("blanks around") << QStringLiteral("  %1 ").arg(qv::PrintTemplate::SmsLog) << qv::PrintTemplate::SmsLog << false;
    // An unknown name and an empty name both fall back to the customers template and raise one
    // warning; an exact name or one with blanks around it raises none.
    QTest::newRow("unknown") << "没有这个模块" << qv::PrintTemplate::Customers << true;
    QTest::newRow("empty") << "" << qv::PrintTemplate::Customers << true;
}

void TstSheetLayout::templateLookup()
{
    QFETCH(QString, staged);
    QFETCH(QString, used);
    QFETCH(bool, message);
    stagePlain(staged);
    // tpl.name is the template that prepare actually chose for the staged name.
    QCOMPARE(prepare(Kind::Plain).tpl.name, used);
    // Exactly one prompt when prepare falls back, and none when the name matches.
    QCOMPARE(m_prompter->shown().size(), message ? 1 : 0);
    if (message) {
        QCOMPARE(m_prompter->shown().first().text, QStringLiteral("当前打印模块数据不存在"));
        QCOMPARE(m_prompter->shown().first().caption, QStringLiteral("您好"));
        QCOMPARE(m_prompter->shown().first().icon, qv::Prompter::Warning);
    }
}

void TstSheetLayout::noDetailRowsStillPrintsTheSheet()
{
    // Staged with no detail rows at all.
    stagePlain(qv::PrintTemplate::Customers);
    const PreparedSheet sheet = prepare(Kind::Plain);
    QCOMPARE(sheet.layout.pages.size(), 1);
    const QStringList printed = texts(sheet.layout.pages.first());
    // The title, the staged number, column headings, the company name and "1" must still print, so
    // an empty sheet still yields a page.
    for (const QString &text : {QStringLiteral("客户资料详细清单"), QStringLiteral("编号：1"), QStringLiteral("客户编号"),
                                QStringLiteral("详细地址"), QString::fromUtf8(qv::settings::CompanyName), QStringLiteral("1")})
        QVERIFY2(printed.contains(text), qPrintable(text));
    // Having no detail rows raises no warning either.
    QVERIFY(sheet.layout.warnings.isEmpty());
}

void TstSheetLayout::badStoredData_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("message");
    QTest::newRow("fraction page height") << int(Kind::Plain) << "模板纸高" << "210.5" << "不是整数";
    QTest::newRow("text coordinate") << int(Kind::Plain) << "字段7横坐标" << "abc" << "不是整数";
    QTest::newRow("empty line length") << int(Kind::Plain) << "分割线长" << "" << "不是整数";
    QTest::newRow("page too small") << int(Kind::Plain) << "模板纸高" << "75" << "放不下一行明细";
    QTest::newRow("page out of range") << int(Kind::Plain) << "模板纸宽" << "5" << "不在50到2000毫米之间";
    QTest::newRow("triple rule") << int(Kind::Triple) << "二线高度" << "3.4" << "不是整数";
    // Triple columns are spelled with 座标 where plain ones use 坐标; a number in exponent form is not
    // accepted as a whole number.
    QTest::newRow("triple coordinate") << int(Kind::Triple) << "QQ纵座标" << "1e3" << "不是整数";
}

void TstSheetLayout::badStoredData()
{
    QFETCH(int, kind);
    QFETCH(QString, column);
    QFETCH(QString, value);
    QFETCH(QString, message);
    const Kind k = Kind(kind);
    // Writes the bad value into the template row that kind k uses.
    m_folder->setTemplateColumn(k, column, value);
    stagePlain(qv::PrintTemplate::Customers);
    // Both kinds are staged, so prepare(k) gets as far as reading the template whichever kind is
    // tested, and the error comes from the bad cell.
    qv::PrintStaging(m_folder->lssjdb()).stageTriple({qv::PrintTemplate::AffairTriple, std::nullopt, {}, {}, {}, {}, {}, {}});
    try {
        prepare(k);
        // Reached only if prepare returned instead of throwing.
        QFAIL("a bad template was laid out");
    } catch (const TemplateError &e) {
        // The message must name the template table, the column and the reason, so the bad cell can
        // be found from it.
        QVERIFY2(e.message().contains(templateTable(k)), qPrintable(e.message()));
        QVERIFY2(e.message().contains(column), qPrintable(e.message()));
        QVERIFY2(e.message().contains(message), qPrintable(e.message()));
    }
}

void TstSheetLayout::lineBreaksStartNewLines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("widthMm");
    QTest::addColumn<int>("heightLines");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("shortened");
    const QStringList three{"第一行", "第二行", "第三行"};
    QTest::newRow("LF") << QStringLiteral("第一行\n第二行\n第三行") << 80.0 << 5 << three << false;
    QTest::newRow("CR LF") << QStringLiteral("第一行\r\n第二行\r\n第三行") << 80.0 << 5 << three << false;
    QTest::newRow("CR") << QStringLiteral("第一行\r第二行\r第三行") << 80.0 << 5 << three << false;
    // U+2028 and U+2029 break lines just as LF does.
    QTest::newRow("separators") << QStringLiteral("第一行\u2028第二行\u2029第三行") << 80.0 << 5 << three << false;
    // With a width of 0 the text is not wrapped, yet the line breaks still split it into three
    // lines.
    QTest::newRow("unwrapped") << QStringLiteral("第一行\n第二行\n第三行") << 0.0 << 5 << three << false;
    // An empty paragraph keeps its own empty line.
    QTest::newRow("empty line kept") << QStringLiteral("甲\n\n乙") << 80.0 << 5 << QStringList{"甲", "", "乙"} << false;
    // There is room for two lines but three paragraphs, so the second line ends in "…" and cut is
    // set.
    QTest::newRow("fewer lines than paragraphs")
        << QStringLiteral("第一行\n第二行\n第三行") << 80.0 << 2 << QStringList{"第一行", "第二行…"} << true;
    QTest::newRow("a paragraph wraps on its own")
        << QStringLiteral("甲\n上海浦东示例国际贸易发展有限责任公司") << 30.0 << 5
        << QStringList{"甲", "上海浦东示例国际贸易发展", "有限责任公司"} << false;
}

void TstSheetLayout::lineBreaksStartNewLines()
{
    // Each paragraph of a staged text starts a new line, wrapped and shortened by the one rule.
    QFETCH(QString, text);
    QFETCH(double, widthMm);
    QFETCH(int, heightLines);
    QFETCH(QStringList, lines);
    QFETCH(bool, shortened);
    bool cut = false;
    // The height is a whole number of normal lines, so exactly heightLines lines fit.
    const QStringList fitted = fitText(text, FontRole::Normal, widthMm, heightLines * lineHeightMm(FontRole::Normal), &cut);
    if (QTest::currentDataTag() == QByteArray("a paragraph wraps on its own")) {
        // Where the line breaks depends on the font's widths: the paragraphs stay apart.
        QCOMPARE(fitted.first(), lines.first());
        // At least three lines: the first paragraph on its own line and the long one split over
        // two or more.
        QVERIFY(fitted.size() >= 3);
        QCOMPARE(fitted.mid(1).join(QString()), lines.mid(1).join(QString()));
    } else {
        QCOMPARE(fitted, lines);
    }
    QCOMPARE(cut, shortened);
}

void TstSheetLayout::itemsOnOneSpotPrintOnce_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QStringList>("moves");  // column, value, ...
    QTest::addColumn<QString>("coveredLabel");
    QTest::addColumn<QString>("warning");
    // The second content is moved to x 0, y 124, onto the first content's spot.
    QTest::newRow("two contents on one spot")
        << int(Kind::Triple) << QStringList{"内容横座标2", "0", "内容纵座标2", "124"} << "Label10"
        << "“提醒日期”与“发生时间”重叠，没有打印";
    // The number of the page header dropped into the title band, onto header line 1.
    QTest::newRow("across bands") << int(Kind::Plain) << QStringList{"编号横坐标", "0", "编号纵坐标", "49"} << "Label4"
                                  << "“客户名称”与“编号”重叠，没有打印";
}

void TstSheetLayout::itemsOnOneSpotPrintOnce()
{
    // Two texts that meet never print over each other: the later is left out and named.
    QFETCH(int, kind);
    QFETCH(QStringList, moves);
    QFETCH(QString, coveredLabel);
    QFETCH(QString, warning);
    const Kind k = Kind(kind);
    // The list is read in column and value pairs; a trailing entry without a value is ignored.
    for (int i = 0; i + 1 < moves.size(); i += 2)
        m_folder->setTemplateColumn(k, moves[i], moves[i + 1]);
    if (k == Kind::Triple) {
        qv::TripleSheet sheet;
        sheet.templateName = qv::PrintTemplate::AffairTriple;
        // Both moved items get text, so each has something to print.
        sheet.contents = {QStringLiteral("发生时间：2026-12-06"), QStringLiteral("提醒日期：2026-12-07")};
        qv::PrintStaging(m_folder->lssjdb()).stageTriple(sheet);
    } else {
        qv::PrintStaging(m_folder->lssjdb())
            .stagePlain({qv::PrintTemplate::Contacts, QStringLiteral("编号：1"), QStringLiteral("日期：1"),
                         {QStringLiteral("客户名称：示例贸易有限公司")}, {}});
    }
    const PreparedSheet sheet = prepare(k);
    QStringList covered;
    QVector<QRectF> printed;
    for (const PlacedItem &item : sheet.layout.pages.first().items) {
        // Off-page items are in neither list.
        if (item.type != PlacedItem::Text || item.offPage)
            continue;
        // Covered items are gathered by their label; every other item goes into the list that must
        // not overlap.
        if (item.covered)
            covered << itemDefs(k)[item.item].label;
        else
            printed << item.rect;
    }
    // Exactly one item, the later one, is left out.
    QCOMPARE(covered, QStringList{coveredLabel});
    // The left-out item must also be named in a warning.
    QVERIFY2(sheet.layout.warnings.contains(warning), qPrintable(sheet.layout.warnings.join(QLatin1Char('\n'))));
    for (int i = 0; i < printed.size(); ++i)
        for (int j = i + 1; j < printed.size(); ++j)
            QVERIFY(!printed[i].adjusted(1e-6, 1e-6, -1e-6, -1e-6).intersects(printed[j]));
}

void TstSheetLayout::longTextsWrapInsideTheirColumn()
{
    // Column 2 (客户名称, X 162) wraps before column 3 (X 280); the last used column before the
    // band's edge. The row grows to hold the tallest cell and the next row starts below it.
    const QString longName = QStringLiteral("上海浦东示例国际贸易发展有限责任公司第一分公司");
    const QString longAddress = QStringLiteral("上海市浦东新区示例路一百号示例大厦二十八层二八零一室");
    // Eleven fields of "x"; index 1 holds the long name in column 2 and index 10 holds the long
    // address in the last column.
    QStringList fields(11, QStringLiteral("x"));
    fields[1] = longName;
    fields[10] = longAddress;
    // Two identical rows, so the top of the second row shows how tall the first one grew.
    stagePlain(qv::PrintTemplate::Customers, {{true, fields}, {true, fields}});
    const PreparedSheet sheet = prepare(Kind::Plain);
    // The band's right edge is the left margin plus the band width for this page width.
    const double bandRight = MarginMm + bandWidthMm(sheet.tpl.pageWidthMm);
    QVector<PlacedItem> names, addresses, firsts;
    for (const PlacedItem &item : sheet.layout.pages.first().items) {
        if (item.column == 1)
            names << item;
        if (item.column == 10)
            addresses << item;
        if (item.column == 0)
            firsts << item;
    }
    QCOMPARE(names.size(), 2);
    QVERIFY(names[0].lines.size() > 1);
    QCOMPARE(names[0].lines.join(QString()), longName);
    // Column 3 starts at 280 px, so the name's box must end there once the pixels are turned into
    // mm from the margin.
    QVERIFY(names[0].rect.right() <= MarginMm + pxToMm(280));
    QVERIFY(addresses[0].lines.size() > 1);
    QVERIFY(addresses[0].rect.right() <= bandRight + 1e-6);
    // The distance between the tops of the first cells of the two rows is the height of the first
    // row.
    const double rowHeight = firsts[1].rect.top() - firsts[0].rect.top();
    // Taller than one ordinary detail row because its cells wrapped.
    QVERIFY(rowHeight > DetailMm);
    // The first row reaches at least as far down as the bottom of its tallest wrapped cell.
    QVERIFY(firsts[0].rect.top() + rowHeight >= std::max(names[0].rect.bottom(), addresses[0].rect.bottom()));
}

void TstSheetLayout::textTooLowInItsBandTakesOneLine()
{
    // A long sheet title dragged low in the page header: one line ending in "…", never down
    // over the header lines and rows below its band.
    m_folder->setTemplateColumn(Kind::Plain, QStringLiteral("总标题纵坐标"), QStringLiteral("30"));
    m_folder->setTemplateColumn(Kind::Plain, QStringLiteral("总标题名称"), QStringLiteral("客户资料详细清单").repeated(8));
    stagePlain(qv::PrintTemplate::Customers);
    const PreparedSheet sheet = prepare(Kind::Plain);
    for (const PlacedItem &item : sheet.layout.pages.first().items)
        if (item.type == PlacedItem::Text && item.font == FontRole::Title) {
            QCOMPARE(item.lines.size(), 1);
            QVERIFY(item.lines.first().endsWith(QStringLiteral("…")));
            // Even cut short, the title stays inside the right margin.
            QVERIFY(item.rect.right() <= sheet.tpl.pageWidthMm - MarginMm + 1e-6);
            // Only the first title item found is checked.
            return;
        }
    QFAIL("no sheet title");
}

void TstSheetLayout::ruleLength_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("pageWidth");
    QTest::addColumn<int>("expected");
    QTest::newRow("ordinary A4 landscape") << int(Kind::Plain) << 297 << 1047; // the shipped 分割线长
    // Portrait A4 leaves 190 mm between the margins; 190 × 96 / 25.4 = 718.1, which rounds to 718
    // px, and 277 mm in landscape gives 1047.
    QTest::newRow("ordinary A4 portrait") << int(Kind::Plain) << 210 << 718;
    QTest::newRow("triplicate A4") << int(Kind::Triple) << 210 << 716;        // the shipped 分割线长
    // Triplicate rules run 2 px short of the band: 180 mm is 680 px, less 2 gives 678, just as 718
    // − 2 gives 716 for A4.
    QTest::newRow("triplicate 200") << int(Kind::Triple) << 200 << 678;
}

void TstSheetLayout::ruleLength()
{
    QFETCH(int, kind);
    QFETCH(int, pageWidth);
    QFETCH(int, expected);
    QCOMPARE(ruleLengthPx(Kind(kind), pageWidth), expected);
}

void TstSheetLayout::printModePreviewsOnExactlyZero_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("previews");
    QTest::newRow("0") << "0" << true;
    QTest::newRow("1") << "1" << false;
    QTest::newRow("empty") << "" << false;
    // Only the exact text "0" previews; "00" and " 0" are not trimmed or read as numbers here,
    // unlike parseWholeNumber.
    QTest::newRow("00") << "00" << false;
    QTest::newRow("blank 0") << " 0" << false;
}

void TstSheetLayout::printModePreviewsOnExactlyZero()
{
    QFETCH(QString, mode);
    QFETCH(bool, previews);
    m_folder->setTemplateColumn(Kind::Plain, QStringLiteral("打印方式"), mode);
    m_folder->setTemplateColumn(Kind::Triple, QStringLiteral("打印方式"), mode);
    const TemplateStore store(m_folder->dypzdb());
    // The same mode holds for both kinds: the plain template is looked up by name and the triple
    // one by its first row.
    QCOMPARE(store.find(Kind::Plain, qv::PrintTemplate::CallRecords).value().previews(), previews);
    QCOMPARE(store.first(Kind::Triple).value().previews(), previews);
}

QTEST_MAIN(TstSheetLayout)
#include "tst_sheetlayout.moc"
