// The real plainprint and tripleprint, run on a staged sheet with QV_PRINT_PDF: every text of
// the PDF stands where the sheet library's layout puts it, the paper is the template's, and a
// long sheet paginates with headings on the first page and the footer on every page. Ordinary
// values print whole and copy out of the PDF exactly; long ones stay in their own boxes on the
// paper; short triplicate paper prints what it holds.

#include "client/comms/CallRecordsController.h"
#include "common/rules/PrintStaging.h"
#include "common/widgets/Prompter.h"
#include "print/sheet/PrintJob.h"
#include "print/sheet/SheetNotice.h"
#include "qvsettings.h"
#include "tests/print/PrintFixture.h"

#include <QDir>
#include <QHash>
#include <QFile>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <functional>

using namespace qv::sheet;
using qv::test::PdfWord;

namespace {

constexpr double ToleranceMm = 0.5;

// Cell markers: the column as a capital, then the row in letters.
QString letters(int n)
{
    QString text;
    for (int i = 0; i < 3; ++i, n /= 26)
        text.prepend(QChar(u'a' + n % 26));
    return text;
}
// Short enough for the narrowest shipped column.
QString cellMarker(int row, int column) { return QChar(u'A' + column) + letters(row); }

QString firstToken(const PlacedItem &item)
{
    return item.lines.value(0).section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
}

// The word of the page that stands at the item's top-left corner, or nullptr.
const PdfWord *wordAt(const QVector<PdfWord> &words, int page, const PlacedItem &item)
{
    const QString token = firstToken(item);
    for (const PdfWord &word : words)
        if (word.page == page && word.text == token && std::abs(word.box.left() - item.rect.left()) <= ToleranceMm
            && std::abs(word.box.top() - item.rect.top()) <= ToleranceMm)
            return &word;
    return nullptr;
}

// Every text the layout prints is found in the PDF at its place.
QStringList misplaced(const SheetLayout &layout, const QVector<PdfWord> &words, int pages = -1)
{
    QStringList missing;
    const int last = pages < 0 ? int(layout.pages.size()) : std::min(pages, int(layout.pages.size()));
    for (int p = 0; p < last; ++p)
        for (const PlacedItem &item : layout.pages[p].items)
            if (item.type == PlacedItem::Text && !item.offPage && !item.covered && !wordAt(words, p + 1, item)) {
                QString near;
                for (const PdfWord &word : words)
                    if (word.page == p + 1 && word.text == firstToken(item))
                        near = QStringLiteral(" (found at %1,%2)").arg(word.box.left()).arg(word.box.top());
                missing << QStringLiteral("page %1: \"%2\" at %3,%4%5")
                               .arg(p + 1)
                               .arg(firstToken(item))
                               .arg(item.rect.left())
                               .arg(item.rect.top())
                               .arg(near);
            }
    return missing;
}

// Ordinary values of each column heading: numbers of 16 and 20 characters, mail addresses,
// telephone and mobile numbers, dates, and short Chinese texts.
QString typicalValue(const QString &heading)
{
    static const QHash<QString, QString> values{
        {"客户编号", "KH20260202100713"}, {"客户名称", "北京凯旋服饰有限公司"}, {"联系人", "林秀英先生"},
        {"电话", "021-12345678"}, {"传真", "0256533819"}, {"手机", "18617784483"}, {"QQ", "2405304190"},
        {"电子信箱", "contact16@mail.example"}, {"邮政编码", "139317"}, {"详细地址", "上海市徐汇区解放路445号"},
        {"关系", "同事"}, {"姓名", "徐静"}, {"姓别", "女"}, {"地址", "苏州市中山路297号"}, {"登记日期", "2026-02-02"},
        {"事务编号", "GS2026120621100512345"}, {"事务类别", "产品订购"}, {"重要等级", "紧急事务"},
        {"事务名称", "新客户"}, {"联系方式", "13800138000"}, {"事由", "报价咨询"}, {"摘要", "原样"},
        {"创建日期", "2026-12-06"}, {"短信类别", "营销短信"}, {"短信内容", "新品上市，欢迎选购"},
        {"发送号码", "13900139000"}, {"发生时间", "2026-12-06 21:10:05"}, {"操作员", "超级管理员"},
        {"电话号码", "02565338100"}, {"记录时间", "2026年12月06日 21点10分"}, {"业务事项", "订货"},
        {"电话类型", "拨入"}, {"处理方式", "处理完成"}, {"录音说明", "√"}};
    return values.value(heading);
}

// Boxes of the page that overlap (beyond a hair) or leave the paper.
QStringList overlapsAndOutside(const QVector<PdfWord> &words, int page, const QSizeF &paper)
{
    QStringList wrong;
    QVector<PdfWord> onPage;
    for (const PdfWord &word : words)
        if (word.page == page)
            onPage << word;
    const QRectF inside = QRectF(QPointF(0, 0), paper).adjusted(-0.05, -0.05, 0.05, 0.05);
    for (int i = 0; i < onPage.size(); ++i) {
        if (!inside.contains(onPage[i].box))
            wrong << QStringLiteral("outside: %1").arg(onPage[i].text);
        for (int j = i + 1; j < onPage.size(); ++j)
            if (onPage[i].box.adjusted(0.05, 0.05, -0.05, -0.05).intersects(onPage[j].box.adjusted(0.05, 0.05, -0.05, -0.05)))
                wrong << QStringLiteral("overlap: %1 / %2").arg(onPage[i].text, onPage[j].text);
    }
    return wrong;
}

QStringList overlapsAndOutside(const SheetLayout &layout)
{
    QStringList wrong;
    const QRectF paper = QRectF(QPointF(0, 0), layout.pageMm).adjusted(-1e-6, -1e-6, 1e-6, 1e-6);
    for (const SheetPage &page : layout.pages) {
        QVector<PlacedItem> texts;
        for (const PlacedItem &item : page.items)
            if (item.type == PlacedItem::Text && !item.offPage)
                texts << item;
        for (int i = 0; i < texts.size(); ++i) {
            if (!paper.contains(texts[i].rect))
                wrong << QStringLiteral("outside: %1").arg(texts[i].lines.join(QString()));
            for (int j = i + 1; j < texts.size(); ++j)
                if (texts[i].rect.adjusted(1e-6, 1e-6, -1e-6, -1e-6).intersects(texts[j].rect))
                    wrong << QStringLiteral("overlap: %1 / %2").arg(texts[i].lines.value(0), texts[j].lines.value(0));
        }
    }
    return wrong;
}

// The triplicate sheet of an ordinary affair, as the affairs window stages it.
qv::TripleSheet affairSheet()
{
    qv::TripleSheet sheet;
    sheet.templateName = qv::PrintTemplate::AffairTriple;
    sheet.number = QStringLiteral("事务编号：GS20261206211005");
    sheet.operatorText = QStringLiteral("操作员：1001");
    sheet.date = QStringLiteral("日期：2026-12-06");
    sheet.headerLines = {QStringLiteral("事务类别：产品订购"), QStringLiteral("事务类型：普通事务"),
                         QStringLiteral("订购客户：北京凯旋服饰有限公司"), QStringLiteral("联系电话：18617784483")};
    sheet.contents = {QStringLiteral("发生时间：2026-12-06")};
    sheet.remarks = {QStringLiteral("事由：报价咨询"), QStringLiteral("摘要：原样")};
    return sheet;
}

int countOnPage(const QVector<PdfWord> &words, int page, const QString &text)
{
    int n = 0;
    for (const PdfWord &word : words)
        n += word.page == page && word.text == text;
    return n;
}

} // namespace

class TstPrintPrograms : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup() { QVERIFY(resetFolder()); }

    void plainSheetStandsWhereTheLayoutSays_data();
    void plainSheetStandsWhereTheLayoutSays();
    void thousandRowsPaginate();
    void tripleSheetStandsWhereTheLayoutSays();
    void badTemplateNumberPrintsNothing();
    void typicalValuesPrintWholeAndCopyOutExactly_data();
    void typicalValuesPrintWholeAndCopyOutExactly();
    void longValuesStayInTheirBoxesOnThePaper_data();
    void longValuesStayInTheirBoxesOnThePaper();
    void shortTriplicatePaperPrints();
    void tripleNoticesNameWhatTheUserSees_data();
    void tripleNoticesNameWhatTheUserSees();
    void emptyTriplicateStagingPrintsNothing();
    void callRecordValuesStandUnderTheirHeadings();
    void demoDataPrintsWithoutOverlaps_data();
    void demoDataPrintsWithoutOverlaps();
    void columnsAtOneXDoNotOverprint();
    void stagedLineBreaksStartNewLines();
    void narrowPaperLeavesOutWhatIsBeyondIt();
    void itemPartlyOffThePaperIsCutAtTheEdge();
    void movedTemplatesPrintByOneRule_data();
    void movedTemplatesPrintByOneRule();
    void rowsNearAPageBodyPrintWholeOrMove_data();
    void rowsNearAPageBodyPrintWholeOrMove();
    void directPrintNamesWhatIsLeftOut();
    void previewNamesWhatIsLeftOut();

private:
    bool resetFolder(); // the databases as qvsetup made them, templates set to print
    void setPaper(Kind kind, int widthMm, int heightMm) const
    {
        m_folder->setTemplateColumn(kind, QStringLiteral("模板纸宽"), QString::number(widthMm));
        m_folder->setTemplateColumn(kind, QStringLiteral("模板纸高"), QString::number(heightMm));
    }
    QString pdfPath(const QString &name) const { return QDir(m_out.path()).filePath(name); }
    void stagePlain(const QString &templateName, int rows);
    // Stages the template with one value for every text it prints (a plain sheet: two rows).
    void stageAll(const QString &templateName, const std::function<QString(const QString &heading)> &value,
                  int rows = 2);
    QString runToPdf(const QString &templateName, const QString &stem, QString *output = nullptr);
    // A PDF that a print program started on its own writes: waits until it is whole.
    bool waitForPdf(const QString &pdf);
    qv::test::PrintFolder *m_folder = nullptr;
    qv::test::PrintFolder *m_demo = nullptr; // with qvsetup's demo rows
    QTemporaryDir m_out;
    qv::ScriptedPrompter *m_prompter = nullptr;
};

void TstPrintPrograms::initTestCase()
{
    m_folder = new qv::test::PrintFolder;
    QVERIFY(m_folder->ok());
    QVERIFY(resetFolder());
    m_demo = new qv::test::PrintFolder(true);
    QVERIFY(m_demo->ok());
    m_demo->setTemplateColumn(Kind::Plain, QStringLiteral("打印方式"), QStringLiteral("1"));
    m_demo->setTemplateColumn(Kind::Triple, QStringLiteral("打印方式"), QStringLiteral("1"));
}

bool TstPrintPrograms::resetFolder()
{
    if (!m_folder->reset())
        return false;
    // The programs print (not preview) in these tests.
    m_folder->setTemplateColumn(Kind::Plain, QStringLiteral("打印方式"), QStringLiteral("1"));
    m_folder->setTemplateColumn(Kind::Triple, QStringLiteral("打印方式"), QStringLiteral("1"));
    return true;
}

void TstPrintPrograms::init()
{
    delete m_prompter;
    m_prompter = new qv::ScriptedPrompter;
}

void TstPrintPrograms::stagePlain(const QString &templateName, int rows)
{
    const std::optional<SheetTemplate> tpl = TemplateStore(m_folder->dypzdb()).find(Kind::Plain, templateName);
    QVERIFY(tpl);
    qv::PlainSheet sheet;
    sheet.templateName = templateName;
    sheet.number = QStringLiteral("NO-0001");
    sheet.date = QStringLiteral("DATEX");
    sheet.headerLines = {QStringLiteral("HEADA"), QStringLiteral("HEADB"), QStringLiteral("HEADC"),
                         QStringLiteral("HEADD"), QStringLiteral("HEADE")};
    for (int r = 0; r < rows; ++r) {
        qv::PrintListRow row{true, {}};
        for (int c = 0; c < 16; ++c) {
            const QString heading = tpl->captions.value(3 + 5 + c); // title, number, date, 5 header lines
            row.fields << (heading.isEmpty() ? QString() : cellMarker(r, c));
        }
        sheet.rows << row;
    }
    qv::PrintStaging(m_folder->lssjdb()).stagePlain(sheet);
}

void TstPrintPrograms::plainSheetStandsWhereTheLayoutSays_data()
{
    QTest::addColumn<QString>("templateName");
    QTest::newRow("customers") << qv::PrintTemplate::Customers;
    QTest::newRow("contacts") << qv::PrintTemplate::Contacts;
    QTest::newRow("affairs") << qv::PrintTemplate::Affairs;
    QTest::newRow("sms") << qv::PrintTemplate::SmsLog;
    QTest::newRow("calls") << qv::PrintTemplate::CallRecords;
}

void TstPrintPrograms::plainSheetStandsWhereTheLayoutSays()
{
    QFETCH(QString, templateName);
    stagePlain(templateName, 5);
    const PreparedSheet expected = prepareSheet(Kind::Plain, m_folder->dypzdb(), m_folder->lssjdb());
    QCOMPARE(expected.tpl.name, templateName);
    QCOMPARE(expected.layout.pages.size(), 1);

    const QString pdf = pdfPath(QStringLiteral("plain-%1.pdf").arg(QTest::currentDataTag()));
    QString output;
    QCOMPARE(m_folder->run(QStringLiteral("plainprint"), pdf, &output), 0);
    QVERIFY2(output.contains(QDir::toNativeSeparators(pdf)), qPrintable(output)); // it says where
    const QVector<PdfWord> words = qv::test::pdfWords(pdf);
    const QStringList wrong = misplaced(expected.layout, words);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));
    // Every staged marker and header made it, with the title, the headings and the footer.
    for (const QString &text : {QStringLiteral("NO-0001"), QStringLiteral("DATEX"), cellMarker(4, 0),
                                expected.tpl.title, QString::fromUtf8(qv::settings::CompanyPhone), QStringLiteral("1")})
        QVERIFY2(countOnPage(words, 1, text) >= 1, qPrintable(text));
    const QSizeF page = qv::test::pdfPageSizeMm(pdf);
    QVERIFY(std::abs(page.width() - expected.tpl.pageWidthMm) < 0.5);
    QVERIFY(std::abs(page.height() - expected.tpl.pageHeightMm) < 0.5);
}

void TstPrintPrograms::thousandRowsPaginate()
{
    stagePlain(qv::PrintTemplate::Customers, 1000);
    const PreparedSheet expected = prepareSheet(Kind::Plain, m_folder->dypzdb(), m_folder->lssjdb());
    const int pages = int(expected.layout.pages.size());
    QVERIFY(pages > 20);
    const QString pdf = pdfPath(QStringLiteral("plain-1000.pdf"));
    QCOMPARE(m_folder->run(QStringLiteral("plainprint"), pdf), 0);
    QCOMPARE(qv::test::pdfPages(pdf), pages);
    const QVector<PdfWord> words = qv::test::pdfWords(pdf);
    // Positions of the first two pages (the last one below).
    QStringList wrong = misplaced(expected.layout, words, 2);
    SheetLayout tail = expected.layout;
    tail.pages = {expected.layout.pages.last()};
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));

    QStringList rowsSeen;
    for (int p = 1; p <= pages; ++p) {
        QCOMPARE(countOnPage(words, p, QStringLiteral("客户编号")), p == 1 ? 1 : 0); // headings: first page only
        QCOMPARE(countOnPage(words, p, QStringLiteral("HEADA")), p == 1 ? 1 : 0);
        QCOMPARE(countOnPage(words, p, expected.tpl.title), 1);                    // title on every page
        QCOMPARE(countOnPage(words, p, QStringLiteral("NO-0001")), 1); // digits after letters copy out too
        QCOMPARE(countOnPage(words, p, QString::fromUtf8(qv::settings::CompanyPhone)), 1);        // footer on every page
        QCOMPARE(countOnPage(words, p, QString::number(p)), 1);                     // page number
    }
    for (const PdfWord &word : words)
        if (word.text.size() == 4 && word.text.startsWith(QLatin1Char('A')) && word.text.at(1).isLower())
            rowsSeen << word.text;
    QCOMPARE(rowsSeen.size(), 1000);
    rowsSeen.removeDuplicates();
    QCOMPARE(rowsSeen.size(), 1000);
    // The last page's texts stand where the layout puts them too.
    QVector<PdfWord> lastWords;
    for (PdfWord w : words)
        if (w.page == pages) {
            w.page = 1;
            lastWords << w;
        }
    const QStringList wrongLast = misplaced(tail, lastWords);
    QVERIFY2(wrongLast.isEmpty(), qPrintable(wrongLast.join(QLatin1Char('\n'))));
}

void TstPrintPrograms::tripleSheetStandsWhereTheLayoutSays()
{
    qv::TripleSheet sheet;
    sheet.templateName = QStringLiteral("  ") + qv::PrintTemplate::AffairTriple + QStringLiteral(" ");
    sheet.number = QStringLiteral("NO-0001");
    sheet.operatorText = QStringLiteral("OPERATORX");
    sheet.date = QStringLiteral("DATEX");
    sheet.headerLines = {QStringLiteral("HEADA"), QStringLiteral("HEADB"), QStringLiteral("HEADC"), QStringLiteral("HEADD")};
    for (int i = 1; i <= 9; ++i)
        sheet.contents << QStringLiteral("CONTENT") + letters(i);
    sheet.remarks = {QStringLiteral("REMARKA"), QStringLiteral("REMARKB")};
    qv::PrintStaging(m_folder->lssjdb()).stageTriple(sheet);

    const PreparedSheet expected = prepareSheet(Kind::Triple, m_folder->dypzdb(), m_folder->lssjdb());
    QVERIFY(m_prompter->shown().isEmpty()); // the name with blanks found its template
    const QString pdf = pdfPath(QStringLiteral("triple.pdf"));
    QCOMPARE(m_folder->run(QStringLiteral("tripleprint"), pdf), 0);
    QCOMPARE(qv::test::pdfPages(pdf), 1);
    const QSizeF page = qv::test::pdfPageSizeMm(pdf);
    QVERIFY(std::abs(page.width() - 210) < 0.5 && std::abs(page.height() - 297) < 0.5);
    const QVector<PdfWord> words = qv::test::pdfWords(pdf);
    const QStringList wrong = misplaced(expected.layout, words);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));
    for (int i = 1; i <= 9; ++i)
        QCOMPARE(countOnPage(words, 1, QStringLiteral("CONTENT") + letters(i)), 1);

    // The two rules are dark where the layout puts them, on a 10 pixels per mm rendering.
    const QString stem = pdfPath(QStringLiteral("triple-page"));
    QProcess::execute(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("254"), QStringLiteral("-gray"),
                                                   QStringLiteral("-png"), QStringLiteral("-singlefile"), pdf, stem});
    const QImage image(stem + QStringLiteral(".png"));
    QVERIFY(!image.isNull());
    int rules = 0;
    for (const PlacedItem &item : expected.layout.pages.first().items) {
        if (item.type != PlacedItem::Line)
            continue;
        ++rules;
        const QPointF mid = item.rect.center() * 10;
        QVERIFY(qGray(image.pixel(mid.toPoint())) < 128);
        QVERIFY(qGray(image.pixel(QPoint(int(mid.x()), int((item.rect.top() - 1) * 10)))) > 200);
        QVERIFY(qGray(image.pixel(QPoint(int((item.rect.right() - 0.3) * 10), int(mid.y())))) < 128);
        QVERIFY(qGray(image.pixel(QPoint(int((item.rect.right() + 0.5) * 10), int(mid.y())))) > 200);
    }
    QCOMPARE(rules, 2);
}

void TstPrintPrograms::badTemplateNumberPrintsNothing()
{
    // A broken copy of the ready folder's databases: the real program must neither print nor
    // loop. Its message would wait for a click, so the job runs here with the scripted prompter.
    QTemporaryDir broken;
    const QString dypzdb = QDir(broken.path()).filePath(QStringLiteral("DYpzdb.db"));
    QVERIFY(QFile::copy(m_folder->dypzdb(), dypzdb));
    QFile(dypzdb).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    {
        qv::Database db = m_folder->open(dypzdb);
        db.exec(QStringLiteral("UPDATE 三联单打印模板数据表 SET 内容横座标3 = '12.5'"));
    }
    qv::PrintStaging(m_folder->lssjdb()).stageTriple({qv::PrintTemplate::AffairTriple, std::nullopt, QStringLiteral("NO-0001"),
                                                      {}, {}, {}, {}, {}});
    const QString pdf = pdfPath(QStringLiteral("broken.pdf"));
    qputenv("QV_PRINT_PDF", pdf.toUtf8());
    const int rc = runPrintProgram(Kind::Triple, dypzdb, m_folder->lssjdb());
    qunsetenv("QV_PRINT_PDF");
    QCOMPARE(rc, 1);
    QVERIFY(!QFile::exists(pdf));
    QCOMPARE(m_prompter->shown().size(), 1);
    QVERIFY(m_prompter->shown().first().text.contains(QStringLiteral("内容横座标3")));
    QVERIFY(m_prompter->shown().first().text.contains(QStringLiteral("三联单打印模板数据表")));
}

void TstPrintPrograms::stageAll(const QString &templateName,
                                const std::function<QString(const QString &heading)> &value, int rows)
{
    if (templateName == qv::PrintTemplate::AffairTriple) {
        qv::TripleSheet sheet;
        sheet.templateName = templateName;
        sheet.number = value(QStringLiteral("单号"));
        sheet.operatorText = value(QStringLiteral("操作员"));
        sheet.date = value(QStringLiteral("日期"));
        for (const char *h : {"标题1", "标题2", "标题3", "标题4"})
            sheet.headerLines << value(QString::fromUtf8(h));
        for (int i = 1; i <= 9; ++i)
            sheet.contents << value(QStringLiteral("内容%1").arg(i));
        sheet.remarks = {value(QStringLiteral("备注1")), value(QStringLiteral("备注2"))};
        qv::PrintStaging(m_folder->lssjdb()).stageTriple(sheet);
        return;
    }
    const std::optional<SheetTemplate> tpl = TemplateStore(m_folder->dypzdb()).find(Kind::Plain, templateName);
    QVERIFY(tpl);
    qv::PlainSheet sheet;
    sheet.templateName = templateName;
    sheet.number = value(QStringLiteral("编号"));
    sheet.date = value(QStringLiteral("日期"));
    for (int i = 1; i <= 5; ++i)
        sheet.headerLines << value(QStringLiteral("标题%1").arg(i));
    for (int r = 0; r < rows; ++r) {
        qv::PrintListRow row{true, {}};
        for (int c = 0; c < 16; ++c) {
            const QString heading = tpl->captions.value(3 + 5 + c);
            row.fields << (heading.isEmpty() ? QString() : value(heading));
        }
        sheet.rows << row;
    }
    qv::PrintStaging(m_folder->lssjdb()).stagePlain(sheet);
}

QString TstPrintPrograms::runToPdf(const QString &templateName, const QString &stem, QString *output)
{
    const QString pdf = pdfPath(stem + QStringLiteral(".pdf"));
    const bool triple = templateName == qv::PrintTemplate::AffairTriple;
    const int rc = m_folder->run(triple ? QStringLiteral("tripleprint") : QStringLiteral("plainprint"), pdf, output);
    return rc == 0 ? pdf : QString();
}

namespace {
void addTemplateRows()
{
    QTest::addColumn<QString>("templateName");
    for (const QString &name : {qv::PrintTemplate::Customers, qv::PrintTemplate::Contacts, qv::PrintTemplate::Affairs,
                                qv::PrintTemplate::SmsLog, qv::PrintTemplate::CallRecords, qv::PrintTemplate::AffairTriple})
        QTest::newRow(qPrintable(name)) << name;
}
} // namespace

void TstPrintPrograms::typicalValuesPrintWholeAndCopyOutExactly_data() { addTemplateRows(); }

void TstPrintPrograms::typicalValuesPrintWholeAndCopyOutExactly()
{
    // Every value of a column is printed on one line, and the PDF's text gives back exactly what
    // was printed: Chinese (户, 人 among them), digits after letters, mail addresses.
    QFETCH(QString, templateName);
    const QHash<QString, QString> triple{
        {"单号", "事务编号：GS20261206211005"}, {"操作员", "操作员：1001"}, {"日期", "日期：2026-12-06"},
        {"标题1", "事务类别：产品订购"}, {"标题2", "事务类型：普通事务"}, {"标题3", "订购客户：北京凯旋服饰有限公司"},
        {"标题4", "联系电话：18617784483"}, {"内容1", "发生时间：2026-12-06"}, {"内容2", "提醒日期：2026-12-07"},
        {"内容3", "处理情况：无"}, {"备注1", "事由：客户来电订购"}, {"备注2", "摘要：contact6@mail.example"}};
    const QHash<QString, QString> plain{{"编号", "编号：20261206211005"}, {"日期", "日期：2026-12-06"},
                                        {"标题1", "客户名称：北京凯旋服饰有限公司"}, {"标题2", "主要联系人：徐静"}};
    auto value = [&](const QString &heading) {
        if (templateName == qv::PrintTemplate::AffairTriple)
            return triple.value(heading);
        return plain.contains(heading) ? plain.value(heading) : typicalValue(heading);
    };
    stageAll(templateName, value);
    const PreparedSheet expected = prepareSheet(templateName == qv::PrintTemplate::AffairTriple ? Kind::Triple : Kind::Plain,
                                                m_folder->dypzdb(), m_folder->lssjdb());
    QVERIFY2(expected.layout.warnings.isEmpty(), qPrintable(expected.layout.warnings.join(QLatin1Char('\n'))));
    // Numbers, mail addresses, dates and headings take one line; only names and texts may wrap.
    for (const PlacedItem &item : expected.layout.pages.first().items)
        if (item.type == PlacedItem::Text && item.column >= 0) {
            const QString heading = expected.tpl.captions.value(3 + 5 + item.column);
            if (!QStringList{"客户名称", "详细地址", "地址", "短信内容"}.contains(heading))
                QVERIFY2(item.lines.size() == 1, qPrintable(heading + QLatin1Char(' ') + item.lines.join(QLatin1Char('|'))));
        }

    const QString pdf = runToPdf(templateName, QStringLiteral("typical-%1").arg(QTest::currentDataTag()));
    QVERIFY(!pdf.isEmpty());
    const QVector<PdfWord> words = qv::test::pdfWords(pdf);
    QStringList printed;
    for (const PlacedItem &item : expected.layout.pages.first().items)
        if (item.type == PlacedItem::Text)
            printed << item.lines;
    QVERIFY(printed.contains(expected.tpl.title));
    for (const QString &line : printed)
        for (const QString &word : line.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            QVERIFY2(countOnPage(words, 1, word) >= 1, qPrintable(word));
}

void TstPrintPrograms::longValuesStayInTheirBoxesOnThePaper_data() { addTemplateRows(); }

void TstPrintPrograms::longValuesStayInTheirBoxesOnThePaper()
{
    // Every text of the sheet, the company's too, far too long for its place: each wraps and
    // grows down within its own box, ends in "…" where it still does not fit, and no box meets
    // another or leaves the paper.
    QFETCH(QString, templateName);
    const QString longText = QStringLiteral("上海浦东示例国际贸易发展有限责任公司客户联系人AB12第一分公司 contact6@mail.example ")
                                 .repeated(4);
    {
        qv::Database db = m_folder->open(m_folder->dypzdb());
        db.exec(QStringLiteral("UPDATE 公司信息打印配置数据表 SET 公司名称 = ?, 公司电话 = ?, 公司传真 = ?, 详细地址 = ?, "
                               "业务QQ = ?, 电子信箱 = ?"),
                QVariantList{longText, longText, longText, longText, longText, longText});
    }
    stageAll(templateName, [&](const QString &heading) { return heading + QStringLiteral("：") + longText; });
    const PreparedSheet expected = prepareSheet(templateName == qv::PrintTemplate::AffairTriple ? Kind::Triple : Kind::Plain,
                                                m_folder->dypzdb(), m_folder->lssjdb());
    const QStringList wrongLayout = overlapsAndOutside(expected.layout);
    QVERIFY2(wrongLayout.isEmpty(), qPrintable(wrongLayout.join(QLatin1Char('\n'))));
    bool elided = false;
    for (const PlacedItem &item : expected.layout.pages.first().items)
        elided = elided || (!item.lines.isEmpty() && item.lines.last().endsWith(QStringLiteral("…")));
    QVERIFY(elided);

    const QString pdf = runToPdf(templateName, QStringLiteral("long-%1").arg(QTest::currentDataTag()));
    QVERIFY(!pdf.isEmpty());
    const QVector<PdfWord> words = qv::test::pdfWords(pdf);
    QVERIFY(words.size() > 20);
    const QSizeF paper = qv::test::pdfPageSizeMm(pdf);
    for (int p = 1; p <= qv::test::pdfPages(pdf); ++p) {
        const QStringList wrong = overlapsAndOutside(words, p, paper);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));
    }
}

void TstPrintPrograms::shortTriplicatePaperPrints()
{
    // Continuous triplicate forms of 241 x 93 mm: the sheet prints on that paper with what
    // fits; the items below the paper are named on standard error.
    m_folder->setTemplateColumn(Kind::Triple, QStringLiteral("模板纸宽"), QStringLiteral("241"));
    m_folder->setTemplateColumn(Kind::Triple, QStringLiteral("模板纸高"), QStringLiteral("93"));
    qv::PrintStaging(m_folder->lssjdb()).stageTriple(affairSheet());

    QString output;
    const QString pdf = runToPdf(qv::PrintTemplate::AffairTriple, QStringLiteral("short-triple"), &output);
    QVERIFY2(!pdf.isEmpty(), qPrintable(output));
    const QSizeF page = qv::test::pdfPageSizeMm(pdf);
    QVERIFY2(std::abs(page.width() - 241) < 0.5 && std::abs(page.height() - 93) < 0.5,
             qPrintable(QStringLiteral("%1 x %2").arg(page.width()).arg(page.height())));
    const QVector<PdfWord> words = qv::test::pdfWords(pdf);
    for (const QString &text : {QStringLiteral("事务编号：GS20261206211005"), QStringLiteral("订购客户：北京凯旋服饰有限公司"),
                                QStringLiteral("联系电话：18617784483"), QStringLiteral("事由：报价咨询")})
        QVERIFY2(countOnPage(words, 1, text) == 1, qPrintable(text));
    // The company's items stand below 93 mm: listed, not printed.
    QVERIFY2(output.contains(QStringLiteral("“公司名称”位于纸张之外，没有打印")), qPrintable(output));
    QCOMPARE(countOnPage(words, 1, QString::fromUtf8(qv::settings::CompanyName)), 0);
    const QStringList wrong = overlapsAndOutside(words, 1, page);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));
}

void TstPrintPrograms::tripleNoticesNameWhatTheUserSees_data()
{
    QTest::addColumn<QSize>("paper");         // millimetres
    QTest::addColumn<QStringList>("moves");   // column, value, ...
    QTest::addColumn<QStringList>("said");    // lines of the notice
    QTest::addColumn<QStringList>("whole");   // words printed whole on the page
    QTest::newRow("A4 as shipped") << QSize(210, 297) << QStringList{} << QStringList{}
                                   << QStringList{"联系电话：18617784483", "订购客户：北京凯旋服饰有限公司"};
    // The telephone line runs past the band's edge into the right margin, where the paper still
    // has room for it: it prints whole there.
    QTest::newRow("A5 landscape") << QSize(148, 105) << QStringList{}
                                  << QStringList{"“日期”位于纸张之外，没有打印", "“公司名称”位于纸张之外，没有打印",
                                                 "“公司电话”位于纸张之外，没有打印", "“公司传真”位于纸张之外，没有打印",
                                                 "“业务QQ”位于纸张之外，没有打印", "“电子信箱”位于纸张之外，没有打印",
                                                 "“公司地址”位于纸张之外，没有打印"}
                                  << QStringList{"联系电话：18617784483", "事务类型：普通事务"};
    // The date dropped on the telephone's line: the number goes whole onto a second line.
    const QStringList dateOnItsLine{"日期横座标", "450", "日期纵座标", "98"};
    QTest::newRow("next item on its line") << QSize(210, 297) << dateOnItsLine << QStringList{}
                                           << QStringList{"联系电话：", "18617784483", "日期：2026-12-06"};
    // And a text right below it leaves no room for that line either.
    QTest::newRow("next items beside and below it")
        << QSize(210, 297) << (dateOnItsLine + QStringList{"内容横座标1", "360"}) << QStringList{"“联系电话”放不下，已截短"}
        << QStringList{"联系电话：…", "日期：2026-12-06", "发生时间：2026-12-06"};
}

void TstPrintPrograms::tripleNoticesNameWhatTheUserSees()
{
    // The real tripleprint names an item in its notice by the label the user reads on the sheet,
    // never by its slot ("标题4"), and prints a value whole wherever its slot has room for it.
    QFETCH(QSize, paper);
    QFETCH(QStringList, moves);
    QFETCH(QStringList, said);
    QFETCH(QStringList, whole);
    setPaper(Kind::Triple, paper.width(), paper.height());
    for (int i = 0; i + 1 < moves.size(); i += 2)
        m_folder->setTemplateColumn(Kind::Triple, moves[i], moves[i + 1]);
    qv::PrintStaging(m_folder->lssjdb()).stageTriple(affairSheet());
    const PreparedSheet expected = prepareSheet(Kind::Triple, m_folder->dypzdb(), m_folder->lssjdb());

    QString output;
    const QString pdf = runToPdf(qv::PrintTemplate::AffairTriple, QStringLiteral("names-%1").arg(QString::fromUtf8(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'))), &output);
    QVERIFY2(!pdf.isEmpty(), qPrintable(output));
    const QStringList notice = output.split(QLatin1Char('\n'));
    for (const QString &line : said)
        QVERIFY2(notice.contains(line), qPrintable(line + QStringLiteral(" not in:\n") + output));
    for (const QString &line : expected.layout.warnings)
        for (const char *slot : {"“标题", "“内容", "“备注", "“单号", "“总标题", "“公司”", "“电话”", "“地址”"})
            QVERIFY2(!line.contains(QString::fromUtf8(slot)), qPrintable(line));
    QCOMPARE(expected.layout.warnings.size(), said.size());
    const QVector<PdfWord> words = qv::test::pdfWords(pdf);
    for (const QString &text : whole)
        QVERIFY2(countOnPage(words, 1, text) == 1, qPrintable(text + QStringLiteral(" in ") + qv::test::pdfText(pdf).join(QLatin1Char(' '))));
    const QSizeF size = qv::test::pdfPageSizeMm(pdf);
    const QStringList wrong = overlapsAndOutside(words, 1, size) + misplaced(expected.layout, words);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));
}

void TstPrintPrograms::emptyTriplicateStagingPrintsNothing()
{
    // No staged triplicate sheet (a staging that never reached the file): a blank form is never
    // printed as if it were the record; the user is told instead.
    QTemporaryDir fresh;
    const QString lssjdb = QDir(fresh.path()).filePath(QStringLiteral("LSsjdb.db"));
    QVERIFY(QFile::copy(m_folder->lssjdb() + QStringLiteral(".made"), lssjdb));
    QFile(lssjdb).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    const QString pdf = pdfPath(QStringLiteral("empty-triple.pdf"));
    qputenv("QV_PRINT_PDF", pdf.toUtf8());
    const int rc = runPrintProgram(Kind::Triple, m_folder->dypzdb(), lssjdb);
    qunsetenv("QV_PRINT_PDF");
    QCOMPARE(rc, 1);
    QVERIFY(!QFile::exists(pdf));
    QCOMPARE(m_prompter->shown().size(), 1);
    QCOMPARE(m_prompter->shown().first().text, QStringLiteral("没有待打印的三联单数据，请重新打印"));
}

bool TstPrintPrograms::waitForPdf(const QString &pdf)
{
    // Whole when its size has stood still for a moment and poppler can read it.
    QElapsedTimer timer;
    timer.start();
    qint64 lastSize = -1;
    int still = 0;
    while (timer.elapsed() < 90000) {
        QTest::qWait(250);
        const qint64 size = QFileInfo(pdf).size();
        still = size > 0 && size == lastSize ? still + 1 : 0;
        lastSize = size;
        if (still >= 3 && qv::test::pdfPages(pdf) > 0)
            return true;
    }
    return false;
}

namespace {

const PdfWord *firstWord(const QVector<PdfWord> &words, int page, const QString &text)
{
    for (const PdfWord &word : words)
        if (word.page == page && word.text == text)
            return &word;
    return nullptr;
}

QString firstToken(const QString &text) { return text.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty); }

// Pixels darker than paper inside a rectangle of the page (millimetres) of a PDF rendered by
// poppler at 150 dpi.
int inkIn(const QString &pdf, const QRectF &mm)
{
    QTemporaryDir dir;
    const QString stem = dir.filePath(QStringLiteral("page"));
    QProcess::execute(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("150"), QStringLiteral("-png"),
                                                   QStringLiteral("-singlefile"), pdf, stem});
    const QImage image(stem + QStringLiteral(".png"));
    if (image.isNull())
        return -1;
    const double k = 150 / 25.4;
    const QRect px = QRect(QPoint(int(mm.left() * k), int(mm.top() * k)), QPoint(int(mm.right() * k), int(mm.bottom() * k)))
                         .intersected(image.rect());
    int ink = 0;
    for (int y = px.top(); y <= px.bottom(); ++y)
        for (int x = px.left(); x <= px.right(); ++x)
            ink += qGray(image.pixel(x, y)) < 160;
    return ink;
}

} // namespace

void TstPrintPrograms::callRecordValuesStandUnderTheirHeadings()
{
    // The call records window stages the demo calls for the real plainprint: every value stands
    // under the heading that names it, the stored flags as the words the windows show.
    qv::Database bdata = qv::Database::open(m_demo->bdata(), QString::fromUtf8(qv::settings::BdataPassword));
    qv::CallRecordsController calls(bdata);
    calls.CL_DaKaiSQL();
    QVERIFY(calls.list()->count() > 10);
    for (int r = 0; r < calls.list()->count(); ++r)
        calls.list()->setTicked(r, true);
    calls.printStagingPath = m_demo->lssjdb();
    calls.printProgramDir = m_demo->dir();
    const QString pdf = pdfPath(QStringLiteral("calls-window.pdf"));
    qputenv("QV_PRINT_PDF", pdf.toUtf8());
    m_prompter->answer(QMessageBox::Yes);
    calls.printTicked();
    qunsetenv("QV_PRINT_PDF");
    QCOMPARE(m_prompter->texts(), QStringList{"是否打印当前选择电话记录"});
    QVERIFY(waitForPdf(pdf));

    const PreparedSheet sheet = prepareSheet(Kind::Plain, m_demo->dypzdb(), m_demo->lssjdb());
    QCOMPARE(sheet.tpl.name, qv::PrintTemplate::CallRecords);
    const QStringList headings{"电话号码", "记录时间", "重要等级", "业务事项", "摘要", "电话类型", "处理方式", "录音说明", "登记日期"};
    const QVector<PdfWord> words = qv::test::pdfWords(pdf);
    QVector<QRectF> headingBox;
    for (int c = 0; c < headings.size(); ++c) {
        QCOMPARE(sheet.tpl.captions.value(3 + 5 + c), headings[c]);
        const PdfWord *word = firstWord(words, 1, headings[c]);
        QVERIFY2(word, qPrintable(headings[c]));
        headingBox << word->box;
    }
    const QVector<QStringList> rows = StagingReader(m_demo->lssjdb()).plain().rows;
    QCOMPARE(rows.size(), calls.list()->count());
    static const QRegularExpression date(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    // What each heading says of its column's values.
    const QVector<std::function<bool(const QString &)>> means{
        nullptr, nullptr, nullptr, nullptr, nullptr,
        [](const QString &v) { return QStringList{"拨入", "拨出", "未接"}.contains(v); },
        [](const QString &v) { return QStringList{"处理完成", "等待处理"}.contains(v); },
        [](const QString &v) { return v.isEmpty() || v == QStringLiteral("√"); },
        [](const QString &v) { return date.match(v).hasMatch(); }};
    for (const QStringList &row : rows)
        for (int c = 5; c < headings.size(); ++c)
            QVERIFY2(means[c](row.value(c)), qPrintable(headings[c] + QStringLiteral(": ") + row.value(c)));
    // On the paper: each value's first word starts where its heading starts, below it.
    for (int c = 0; c < headings.size(); ++c) {
        QHash<QString, int> expected;
        for (const QStringList &row : rows)
            if (!row.value(c).isEmpty())
                ++expected[firstToken(row.value(c))];
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            int found = 0;
            for (const PdfWord &word : words)
                if (word.text == it.key() && std::abs(word.box.left() - headingBox[c].left()) <= ToleranceMm
                    && (word.page > 1 || word.box.top() >= headingBox[c].bottom() - 0.05))
                    ++found;
            QVERIFY2(found >= it.value(), qPrintable(QStringLiteral("%1 under %2: %3 of %4")
                                                         .arg(it.key(), headings[c]).arg(found).arg(it.value())));
        }
    }
    for (int p = 1; p <= qv::test::pdfPages(pdf); ++p) {
        const QStringList wrong = overlapsAndOutside(words, p, qv::test::pdfPageSizeMm(pdf));
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));
    }
}

void TstPrintPrograms::demoDataPrintsWithoutOverlaps_data()
{
    // The demo rows of each list, as its stager maps them (Part of the staging contract).
    QTest::addColumn<QString>("templateName");
    QTest::addColumn<bool>("calls"); // rows from Bdata.db, else Adata.db
    QTest::addColumn<QString>("select");
    QTest::newRow("customers") << qv::PrintTemplate::Customers << false
                               << "SELECT C_BianHaoID, C_KeHuMingCheng, C_ZhulianXiRen, I_DianHua, I_ChuanZhen, I_ShouJi, "
                                  "I_QQ, '', C_Email, C_YouZhengBianMa, C_XiangXiDiZhi FROM KHZL_KeHuZiLiaoXiangXi_SJB";
    QTest::newRow("contacts") << qv::PrintTemplate::Contacts << false
                              << "SELECT C_GuanXi, C_XingMing, C_Xingbie, I_DianHua, I_ChuanZhen, I_ShouJi, I_QQ, '', "
                                 "C_Email, C_DiZhi, D_ChuangJianRiQi FROM KHZL_KehuLianXiRenXiangXi_SJB";
    QTest::newRow("affairs") << qv::PrintTemplate::Affairs << false
                             << "SELECT C_SWBH, C_SWLB, C_ZYDJ, C_SWMC, C_SWFS, C_SY, C_ZY, '', '', '', '', D_CJRQ "
                                "FROM SWGL_GongSiShiWuXiangXi_SJB";
    QTest::newRow("sms") << qv::PrintTemplate::SmsLog << false
                         << "SELECT C_DXLB, C_DXNR, I_FSHM, '', T_FSSJ, C_CZYG FROM DXPT_DuanXinFaSongQingKugng_SJB";
    QTest::newRow("incoming calls") << qv::PrintTemplate::CallRecords << true
                                    << "SELECT I_LDHM, T_LDSJ, '', '', C_ZY, C_CLQK, CASE C_CLFS WHEN '1' THEN '处理完成' "
                                       "WHEN '0' THEN '等待处理' ELSE C_CLFS END FROM DHPT_KehuLaiDianXiangXi_SJB";
    QTest::newRow("triplicate") << qv::PrintTemplate::AffairTriple << false
                                << "SELECT C_SWBH, C_SWLB, C_ZYDJ, C_SWMC, C_SWFS, T_FSSJ, T_TXSJ, C_CLQK, C_SY, C_ZY "
                                   "FROM SWGL_GongSiShiWuXiangXi_SJB ORDER BY length(C_ZY) DESC LIMIT 1";
}

void TstPrintPrograms::demoDataPrintsWithoutOverlaps()
{
    // The shipped templates with the demo data: no word of the printed sheet meets another or
    // leaves the paper, and nothing is left out.
    QFETCH(QString, templateName);
    QFETCH(bool, calls);
    QFETCH(QString, select);
    const qv::Database source = calls ? qv::Database::open(m_demo->bdata(), QString::fromUtf8(qv::settings::BdataPassword))
                                      : qv::Database::open(m_demo->adata(), QString::fromUtf8(qv::settings::AdataPassword));
    const qv::ResultSet set = source.query(select);
    QVERIFY(!set.rows.isEmpty());
    auto cell = [](const qv::Row &row, int i) { return row.value(i).toString(); };
    const bool triple = templateName == qv::PrintTemplate::AffairTriple;
    if (triple) {
        const qv::Row &r = set.rows.first();
        qv::TripleSheet sheet;
        sheet.templateName = templateName;
        sheet.number = qv::PrintStaging::labelled(QStringLiteral("事务编号："), cell(r, 0));
        sheet.operatorText = QStringLiteral("操作员：0001");
        sheet.date = qv::PrintStaging::dateText();
        sheet.headerLines = {qv::PrintStaging::labelled(QStringLiteral("事务类别："), cell(r, 1)),
                             qv::PrintStaging::labelled(QStringLiteral("事务类型："), cell(r, 2)),
                             qv::PrintStaging::labelled(QStringLiteral("客户名称："), cell(r, 3)),
                             qv::PrintStaging::labelled(QStringLiteral("联系电话："), cell(r, 4))};
        sheet.contents = {qv::PrintStaging::labelled(QStringLiteral("发生时间："), cell(r, 5)),
                          qv::PrintStaging::labelled(QStringLiteral("提醒日期："), cell(r, 6)),
                          qv::PrintStaging::labelled(QStringLiteral("处理情况："), cell(r, 7))};
        sheet.remarks = {qv::PrintStaging::labelled(QStringLiteral("事由："), cell(r, 8)),
                         qv::PrintStaging::labelled(QStringLiteral("摘要："), cell(r, 9))};
        qv::PrintStaging(m_demo->lssjdb()).stageTriple(sheet);
    } else {
        qv::PlainSheet sheet;
        sheet.templateName = templateName;
        sheet.number = qv::PrintStaging::stampNumber();
        sheet.date = qv::PrintStaging::dateText();
        if (templateName == qv::PrintTemplate::Contacts) {
            const qv::Row customer = qv::Database::open(m_demo->adata(), QString::fromUtf8(qv::settings::AdataPassword))
                                         .query(QStringLiteral("SELECT C_KeHuMingCheng, C_ZhulianXiRen, I_DianHua, "
                                                               "I_ChuanZhen, C_XiangXiDiZhi FROM KHZL_KeHuZiLiaoXiangXi_SJB"))
                                         .rows.first();
            const QStringList labels{"客户名称：", "主要联系人：", "电话：", "传真：", "详细地址："};
            for (int i = 0; i < labels.size(); ++i)
                sheet.headerLines << labels[i] + cell(customer, i);
        }
        for (const qv::Row &r : set.rows) {
            qv::PrintListRow row{true, {}};
            for (int i = 0; i < r.size(); ++i)
                row.fields << cell(r, i);
            sheet.rows << row;
        }
        qv::PrintStaging(m_demo->lssjdb()).stagePlain(sheet);
    }
    const QString pdf = pdfPath(QStringLiteral("demo-%1.pdf").arg(QTest::currentDataTag()));
    QString output;
    QCOMPARE(m_demo->run(triple ? QStringLiteral("tripleprint") : QStringLiteral("plainprint"), pdf, &output), 0);
    QVERIFY2(!output.contains(QStringLiteral("没有打印")) && !output.contains(QStringLiteral("截")), qPrintable(output));
    const QVector<PdfWord> words = qv::test::pdfWords(pdf);
    QVERIFY(words.size() > 10);
    const QSizeF paper = qv::test::pdfPageSizeMm(pdf);
    for (int p = 1; p <= qv::test::pdfPages(pdf); ++p) {
        const QStringList wrong = overlapsAndOutside(words, p, paper);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));
    }
}

void TstPrintPrograms::columnsAtOneXDoNotOverprint()
{
    // The affairs template keeps its unused columns 8 to 11 at the heading row's start. A sheet
    // whose rows fill them (the designer's preview over a call-record staging) leaves them out
    // instead of printing "√" over the first column, and says so.
    qv::PlainSheet sheet;
    sheet.templateName = qv::PrintTemplate::Affairs;
    sheet.number = QStringLiteral("NO-0001");
    sheet.date = QStringLiteral("DATEX");
    sheet.rows << qv::PrintListRow{true, {"02158880001", "2026年12月06日 21点10分", "重要事务", "产品订购", "询问发货",
                                          "拨入", "处理完成", "√", "√"}};
    qv::PrintStaging(m_folder->lssjdb()).stagePlain(sheet);
    QString output;
    const QString pdf = runToPdf(qv::PrintTemplate::Affairs, QStringLiteral("one-x"), &output);
    QVERIFY2(!pdf.isEmpty(), qPrintable(output));
    QVERIFY2(output.contains(QStringLiteral("“第8列”与“事务编号”重叠，没有打印")), qPrintable(output));
    QVERIFY2(output.contains(QStringLiteral("“第9列”与“事务编号”重叠，没有打印")), qPrintable(output));
    const QVector<PdfWord> words = qv::test::pdfWords(pdf);
    QCOMPARE(countOnPage(words, 1, QStringLiteral("√")), 0);
    const PdfWord *number = firstWord(words, 1, QStringLiteral("02158880001"));
    const PdfWord *heading = firstWord(words, 1, QStringLiteral("事务编号"));
    QVERIFY(number && heading);
    QVERIFY(std::abs(number->box.left() - heading->box.left()) <= ToleranceMm);
    const QStringList wrong = overlapsAndOutside(words, 1, qv::test::pdfPageSizeMm(pdf));
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));
}

void TstPrintPrograms::stagedLineBreaksStartNewLines()
{
    // Line breaks typed into a summary, a remark or an SMS start new lines inside the item's
    // box, one under the other; no break prints as a space.
    qv::TripleSheet triple;
    triple.templateName = qv::PrintTemplate::AffairTriple;
    triple.number = QStringLiteral("事务编号：GS20261206211005");
    triple.remarks = {QStringLiteral("事由：客户来电"), QStringLiteral("摘要：第一行\n第二行\r\n第三行")};
    qv::PrintStaging(m_folder->lssjdb()).stageTriple(triple);
    qv::PlainSheet plain;
    plain.templateName = qv::PrintTemplate::SmsLog;
    plain.number = QStringLiteral("NO-0001");
    plain.date = QStringLiteral("DATEX");
    plain.rows << qv::PrintListRow{true, {"业务通知", "尊敬的客户：\r您好！\n新品已到。", "13900139000", "", "2026-12-06 21:10:05", "0001"}};
    qv::PrintStaging(m_folder->lssjdb()).stagePlain(plain);

    struct Case {
        QString program;
        QStringList lines;
    };
    for (const Case &c : {Case{QStringLiteral("tripleprint"), {"摘要：第一行", "第二行", "第三行"}},
                          Case{QStringLiteral("plainprint"), {"尊敬的客户：", "您好！", "新品已到。"}}}) {
        const QString pdf = pdfPath(c.program + QStringLiteral("-breaks.pdf"));
        QString output;
        QCOMPARE(m_folder->run(c.program, pdf, &output), 0);
        const QVector<PdfWord> words = qv::test::pdfWords(pdf);
        const PdfWord *previous = nullptr;
        for (const QString &line : c.lines) {
            const PdfWord *word = firstWord(words, 1, line);
            QVERIFY2(word, qPrintable(line + QStringLiteral(" in ") + qv::test::pdfText(pdf).join(QLatin1Char(' '))));
            if (previous) {
                QVERIFY2(std::abs(word->box.left() - previous->box.left()) <= ToleranceMm, qPrintable(line));
                QVERIFY2(word->box.top() >= previous->box.bottom() - 0.05, qPrintable(line));
                QVERIFY2(word->box.top() - previous->box.top() < 8, qPrintable(line)); // the next line, not further
            }
            previous = word;
        }
        QVERIFY2(!output.contains(QStringLiteral("截")), qPrintable(output));
    }
}

void TstPrintPrograms::narrowPaperLeavesOutWhatIsBeyondIt()
{
    // The affairs template on A5 width (148 mm): the columns from 事由 on stand beyond the paper
    // and print nothing at all (no slivers at the edge); they are named.
    m_folder->setTemplateColumn(Kind::Plain, QStringLiteral("模板纸宽"), QStringLiteral("148"));
    stageAll(qv::PrintTemplate::Affairs, typicalValue);
    QString output;
    const QString pdf = runToPdf(qv::PrintTemplate::Affairs, QStringLiteral("a5-affairs"), &output);
    QVERIFY2(!pdf.isEmpty(), qPrintable(output));
    for (const char *left : {"事由", "摘要", "创建日期"})
        QVERIFY2(output.contains(QStringLiteral("“%1”位于纸张之外，没有打印").arg(QString::fromUtf8(left))), qPrintable(output));
    const QVector<PdfWord> words = qv::test::pdfWords(pdf);
    for (const char *gone : {"报价咨询", "原样", "2026-12-06"})
        QCOMPARE(countOnPage(words, 1, QString::fromUtf8(gone)), 0);
    QVERIFY(countOnPage(words, 1, QStringLiteral("新客户")) >= 1); // 事务名称 stays
    const QSizeF paper = qv::test::pdfPageSizeMm(pdf);
    QVERIFY(std::abs(paper.width() - 148) < 0.5);
    const QStringList wrong = overlapsAndOutside(words, 1, paper);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));
    // No sliver at the edge: nothing is drawn in the last millimetre on the heading's line or
    // the rows' text lines (only the rule lines, longer than this paper, run up to the edge).
    const PreparedSheet expected = prepareSheet(Kind::Plain, m_folder->dypzdb(), m_folder->lssjdb());
    QVector<QRectF> textLines;
    for (const PlacedItem &item : expected.layout.pages.first().items)
        if (item.type == PlacedItem::Text && (item.column == 0 || (item.item >= 0 && item.offPage)))
            textLines << item.rect;
    QVERIFY(textLines.size() >= 3);
    for (const QRectF &line : textLines)
        QCOMPARE(inkIn(pdf, QRectF(paper.width() - 1.0, line.top() + 0.3, 0.9, line.height() - 0.6)), 0);
}

void TstPrintPrograms::itemPartlyOffThePaperIsCutAtTheEdge()
{
    // Header line 1 of the contacts sheet moved 60 px left of its band, past the paper's left
    // edge: its characters on the paper print, from the edge on; the rest is cut there and
    // named, and no character reaches past the edge, in ink or in the PDF's text.
    m_folder->setTemplateColumn(Kind::Plain, QStringLiteral("标题1横坐标"), QStringLiteral("-60"));
    const QString staged = QStringLiteral("客户名称：北京凯旋服饰有限公司");
    qv::PlainSheet sheet;
    sheet.templateName = qv::PrintTemplate::Contacts;
    sheet.number = QStringLiteral("NO-0001");
    sheet.date = QStringLiteral("DATEX");
    sheet.headerLines = {staged};
    qv::PrintStaging(m_folder->lssjdb()).stagePlain(sheet);
    const PreparedSheet expected = prepareSheet(Kind::Plain, m_folder->dypzdb(), m_folder->lssjdb());
    PlacedItem line;
    for (const PlacedItem &item : expected.layout.pages.first().items)
        if (item.item >= 0 && itemDefs(Kind::Plain)[item.item].label == QLatin1String("Label4"))
            line = item;
    QVERIFY(std::abs(line.rect.left()) < 1e-6 && line.rect.right() > 20);
    QCOMPARE(line.lines.size(), 1);
    QVERIFY2(staged.endsWith(line.lines.first()) && line.lines.first().size() < staged.size(), qPrintable(line.lines.first()));
    QString output;
    const QString pdf = runToPdf(qv::PrintTemplate::Contacts, QStringLiteral("cut-left"), &output);
    QVERIFY2(!pdf.isEmpty(), qPrintable(output));
    QVERIFY2(output.contains(QStringLiteral("“客户名称”超出纸张，已截去纸外部分")), qPrintable(output));
    QVERIFY(inkIn(pdf, QRectF(0, line.rect.top(), 1.5, line.rect.height())) > 0); // up to the edge
    QVERIFY(inkIn(pdf, QRectF(10, line.rect.top(), line.rect.right() - 10, line.rect.height())) > 20);
    const QVector<PdfWord> words = qv::test::pdfWords(pdf);
    const PdfWord *word = firstWord(words, 1, line.lines.first());
    QVERIFY2(word, qPrintable(qv::test::pdfText(pdf).join(QLatin1Char(' '))));
    QVERIFY(word->box.left() >= -0.05 && word->box.left() < ToleranceMm);
    const QStringList wrong = overlapsAndOutside(words, 1, qv::test::pdfPageSizeMm(pdf));
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));
}


namespace {

// The body of a page below its headings (the first page) or its page header (the others), mm.
double firstBodyMm(int pageHeightMm)
{
    return pageHeightMm - MarginMm - FooterMm - (MarginMm + PageHeaderMm + TitleBandMm);
}
double laterBodyMm(int pageHeightMm) { return pageHeightMm - MarginMm - FooterMm - (MarginMm + PageHeaderMm); }
// The room of a row above and below its text lines.
double rowTextRoomMm() { return pxToMm(DetailTextTopPx) + pxToMm(2); }

// The pages of a sheet whose rows each print on one line.
int pagesOfOneLineRows(int pageHeightMm, int rows)
{
    const double row = std::max(DetailMm, rowTextRoomMm() + lineHeightMm(FontRole::Normal));
    const int first = int(firstBodyMm(pageHeightMm) / row + 1e-6);
    const int later = int(laterBodyMm(pageHeightMm) / row + 1e-6);
    return rows <= first ? 1 : 1 + (rows - first + later - 1) / later;
}

} // namespace

void TstPrintPrograms::movedTemplatesPrintByOneRule_data()
{
    // Templates as users leave them in the designers: shipped positions on small papers, columns
    // starting in a margin, columns and header lines dropped onto each other.
    QTest::addColumn<QString>("templateName");
    QTest::addColumn<QSize>("paper");          // millimetres
    QTest::addColumn<QStringList>("moves");    // column, value, ...
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("pages");            // -1: as many as rows of one line need
    QTest::addColumn<QString>("perRow");       // a word each row prints once, or ""
    QTest::addColumn<QStringList>("said");     // lines of the notice
    QTest::addColumn<QStringList>("unsaid");   // what no line of the notice holds
    QTest::addColumn<QStringList>("gone");     // words on no page
    QTest::addColumn<QStringList>("shown");    // words on the first page
    const QString calls = qv::PrintTemplate::CallRecords;
    const QString customers = qv::PrintTemplate::Customers;
    const QString contacts = qv::PrintTemplate::Contacts;
    QTest::newRow("calls on 241x93")
        << calls << QSize(241, 93) << QStringList{} << 23 << -1 << "02565338100"
        << QStringList{"“处理方式”超出纸张，已截去纸外部分", "“录音说明”位于纸张之外，没有打印", "“登记日期”位于纸张之外，没有打印"}
        << QStringList{"有明细行高于一页", "“电话类型”", "“处理方式”放不下"} << QStringList{"处理完成", "√"}
        << QStringList{"电话类型", "拨入", "处"};
    QTest::newRow("calls on A5")
        << calls << QSize(148, 210) << QStringList{} << 23 << -1 << "02565338100"
        << QStringList{"“电话类型”位于纸张之外，没有打印", "“处理方式”位于纸张之外，没有打印"}
        << QStringList{"有明细行高于一页", "超出纸张", "重叠"} << QStringList{"拨入", "处理完成"} << QStringList{"摘要", "原样"};
    QTest::newRow("customers on A5")
        << customers << QSize(148, 210) << QStringList{} << 3 << 1 << "KH20260202100713"
        << QStringList{"“手机”位于纸张之外，没有打印"} << QStringList{"超出纸张", "重叠", "有明细行"}
        << QStringList{"18617784483"} << QStringList{"传真", "客户编号"};
    QTest::newRow("contacts with overlapping pairs")
        << contacts << QSize(297, 210)
        << QStringList{"字段2横坐标", "14", "字段3横坐标", "165", "字段4横坐标", "175"} << 3 << 1 << "同事"
        << QStringList{"“姓名”与“关系”重叠，没有打印", "“电话”与“姓别”重叠，没有打印"}
        << QStringList{"超出纸张", "放不下"} << QStringList{"姓名", "徐静", "电话", "021-12345678"}
        << QStringList{"关系", "同事", "姓别", "女", "传真"};
    QTest::newRow("a column starting in the left margin")
        << customers << QSize(297, 210) << QStringList{"字段1横坐标", "-20"} << 3 << 1 << "KH20260202100713"
        << QStringList{} << QStringList{"“"} << QStringList{} << QStringList{"客户编号"};
    QTest::newRow("a column reaching left of the paper")
        << customers << QSize(297, 210) << QStringList{"字段1横坐标", "-60"} << 3 << 1 << "林秀英先生"
        << QStringList{"“客户编号”超出纸张，已截去纸外部分"} << QStringList{"重叠", "位于纸张之外", "有明细行"}
        << QStringList{"客户编号", "KH20260202100713"} << QStringList{"客户名称"};
    // Left of the paper but for a sliver narrower than a character: nothing of it prints.
    const QString headerLine = QStringLiteral("客户名称：北京凯旋服饰有限公司");
    const int sliverX = int(std::lround(mmToPx(-MarginMm - textSizeMm(headerLine, FontRole::Normal).width() + 1.0)));
    QTest::newRow("a header line all but a sliver left of the paper")
        << contacts << QSize(297, 210) << QStringList{"标题1横坐标", QString::number(sliverX)} << 1 << 1 << "同事"
        << QStringList{"“客户名称”位于纸张之外，没有打印"} << QStringList{"超出纸张", "重叠"} << QStringList{"司"}
        << QStringList{"主要联系人：徐静"};
    QTest::newRow("a column in the right margin")
        << customers << QSize(297, 210) << QStringList{"字段11横坐标", "1060"} << 3 << 1 << "KH20260202100713"
        << QStringList{"“详细地址”超出纸张，已截去纸外部分"} << QStringList{"重叠", "放不下", "位于纸张之外"}
        << QStringList{"详细地址", "上海市徐汇区解放路445号"} << QStringList{"详", "邮政编码"};
    QTest::newRow("a column with no room in the right margin")
        << customers << QSize(297, 210) << QStringList{"字段11横坐标", "1075"} << 3 << 1 << "KH20260202100713"
        << QStringList{"“详细地址”位于纸张之外，没有打印"} << QStringList{"重叠", "超出纸张"}
        << QStringList{"详细地址", "详"} << QStringList{"邮政编码"};
    QTest::newRow("header lines on one spot")
        << contacts << QSize(297, 210) << QStringList{"标题2横坐标", "10"} << 1 << 1 << "同事"
        << QStringList{"“主要联系人”与“客户名称”重叠，没有打印"} << QStringList{"放不下", "超出纸张"}
        << QStringList{"主要联系人：徐静"} << QStringList{"客户名称：北京凯旋服饰有限公司"};
    QTest::newRow("a heading on a header line takes its column")
        << contacts << QSize(297, 210) << QStringList{"字段2纵坐标", "8", "标题1横坐标", "64"} << 1 << 1 << "同事"
        << QStringList{"“姓名”与“客户名称”重叠，没有打印"} << QStringList{"放不下", "超出纸张"}
        << QStringList{"姓名", "徐静"} << QStringList{"客户名称：北京凯旋服饰有限公司", "关系"};
}

void TstPrintPrograms::movedTemplatesPrintByOneRule()
{
    // Of two texts that meet one is left out and named; a column's heading and values stand or
    // go together; what has room for less than a character on the paper is left out, what
    // reaches past the paper's edge is cut there; a row keeps its height and prints whole. The
    // real plainprint's PDF: no two words meet, none leaves the paper, the pages are as many
    // as the rows need, and every text stands where the layout puts it.
    QFETCH(QString, templateName);
    QFETCH(QSize, paper);
    QFETCH(QStringList, moves);
    QFETCH(int, rows);
    QFETCH(int, pages);
    QFETCH(QString, perRow);
    QFETCH(QStringList, said);
    QFETCH(QStringList, unsaid);
    QFETCH(QStringList, gone);
    QFETCH(QStringList, shown);
    setPaper(Kind::Plain, paper.width(), paper.height());
    {
        qv::Database db = m_folder->open(m_folder->dypzdb());
        for (int i = 0; i + 1 < moves.size(); i += 2)
            db.exec(QStringLiteral("UPDATE 普通单打印模块数据表 SET %1 = ? WHERE 模块名称 = ?").arg(moves[i]),
                    QVariantList{moves[i + 1], templateName});
    }
    const QHash<QString, QString> header{{"标题1", "客户名称：北京凯旋服饰有限公司"}, {"标题2", "主要联系人：徐静"}};
    stageAll(templateName, [&](const QString &heading) { return header.value(heading, typicalValue(heading)); }, rows);
    const PreparedSheet expected = prepareSheet(Kind::Plain, m_folder->dypzdb(), m_folder->lssjdb());
    if (pages < 0)
        pages = pagesOfOneLineRows(paper.height(), rows);
    QCOMPARE(int(expected.layout.pages.size()), pages);

    QString output;
    const QString pdf = runToPdf(templateName, QStringLiteral("moved-%1").arg(QString::fromUtf8(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'))), &output);
    QVERIFY2(!pdf.isEmpty(), qPrintable(output));
    QCOMPARE(qv::test::pdfPages(pdf), pages);
    const QStringList notice = output.split(QLatin1Char('\n'));
    for (const QString &line : said)
        QVERIFY2(notice.contains(line), qPrintable(line + QStringLiteral(" not in:\n") + output));
    for (const QString &part : unsaid)
        for (const QString &line : expected.layout.warnings)
            QVERIFY2(!line.contains(part), qPrintable(line));
    const QVector<PdfWord> words = qv::test::pdfWords(pdf);
    const QSizeF size = qv::test::pdfPageSizeMm(pdf);
    QVERIFY(std::abs(size.width() - paper.width()) < ToleranceMm && std::abs(size.height() - paper.height()) < ToleranceMm);
    for (int p = 1; p <= pages; ++p) {
        const QStringList wrong = overlapsAndOutside(words, p, size);
        QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("page %1: ").arg(p) + wrong.join(QLatin1Char('\n'))));
    }
    const QStringList wrong = misplaced(expected.layout, words);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));
    for (const QString &word : gone)
        for (int p = 1; p <= pages; ++p)
            QVERIFY2(countOnPage(words, p, word) == 0, qPrintable(QStringLiteral("page %1: %2").arg(p).arg(word)));
    for (const QString &word : shown)
        QVERIFY2(countOnPage(words, 1, word) >= 1, qPrintable(word + QStringLiteral(" in ") + qv::test::pdfText(pdf).join(QLatin1Char(' '))));
    if (!perRow.isEmpty()) {
        int printed = 0;
        for (int p = 1; p <= pages; ++p)
            printed += countOnPage(words, p, perRow);
        QCOMPARE(printed, rows);
    }
}

void TstPrintPrograms::rowsNearAPageBodyPrintWholeOrMove_data()
{
    // The SMS log on 241x93 mm continuous paper, rows of so many lines (an SMS with line
    // breaks) that they just fit a page's body, or just do not.
    QTest::addColumn<QList<int>>("lines");    // of each row
    QTest::addColumn<QList<int>>("pageOf");   // where each row prints
    QTest::addColumn<bool>("tooTall");        // the last row is taller than a page's body
    const double lineHeight = lineHeightMm(FontRole::Normal);
    const int first = int((firstBodyMm(93) - rowTextRoomMm()) / lineHeight + 1e-6);
    const int later = int((laterBodyMm(93) - rowTextRoomMm()) / lineHeight + 1e-6);
    QVERIFY(first >= 1 && later > first);
    QTest::newRow("just under the first page's body") << QList<int>{first} << QList<int>{1} << false;
    QTest::newRow("a line more than the first page holds") << QList<int>{first + 1} << QList<int>{2} << false;
    QTest::newRow("the first page full") << QList<int>{first, 1} << QList<int>{1, 2} << false;
    QTest::newRow("just under a later page's body") << QList<int>{1, later, 1} << QList<int>{1, 2, 3} << false;
    QTest::newRow("taller than a page's body") << QList<int>{later + 1} << QList<int>{2} << true;
}

void TstPrintPrograms::rowsNearAPageBodyPrintWholeOrMove()
{
    // A row that fits a page's body is never cut: on the first page as on the others it prints
    // whole, or moves to the next page; only a row taller than a body is shortened, and only
    // then does the notice say so.
    QFETCH(QList<int>, lines);
    QFETCH(QList<int>, pageOf);
    QFETCH(bool, tooTall);
    setPaper(Kind::Plain, 241, 93);
    qv::PlainSheet sheet;
    sheet.templateName = qv::PrintTemplate::SmsLog;
    sheet.number = QStringLiteral("NO-0001");
    sheet.date = QStringLiteral("DATEX");
    for (int r = 0; r < lines.size(); ++r) {
        QStringList text;
        for (int l = 1; l <= lines[r]; ++l)
            text << QStringLiteral("R%1L%2").arg(r + 1).arg(l);
        // The stager walks the list from its last row up.
        sheet.rows.prepend(qv::PrintListRow{true, {"营销短信", text.join(QLatin1Char('\n')), "13900139000"}});
    }
    qv::PrintStaging(m_folder->lssjdb()).stagePlain(sheet);
    QString output;
    const QString pdf = runToPdf(qv::PrintTemplate::SmsLog, QStringLiteral("rows-%1").arg(QString::fromUtf8(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'))), &output);
    QVERIFY2(!pdf.isEmpty(), qPrintable(output));
    QCOMPARE(qv::test::pdfPages(pdf), pageOf.last());
    QCOMPARE(output.contains(QStringLiteral("有明细行高于一页，已截短")), tooTall);
    // The notice says which row, as the user finds it on the sheet: its place and first text.
    if (tooTall)
        QVERIFY2(output.contains(QStringLiteral("有明细行高于一页，已截短：第%1行（营销短信）").arg(lines.size())), qPrintable(output));
    const QVector<PdfWord> words = qv::test::pdfWords(pdf);
    const int later = int((laterBodyMm(93) - rowTextRoomMm()) / lineHeightMm(FontRole::Normal) + 1e-6);
    for (int r = 0; r < lines.size(); ++r) {
        const bool cut = tooTall && r == lines.size() - 1;
        const int printed = cut ? later : lines[r];
        const PdfWord *previous = nullptr;
        for (int l = 1; l <= lines[r]; ++l) {
            QString text = QStringLiteral("R%1L%2").arg(r + 1).arg(l);
            if (cut && l == printed)
                text += QStringLiteral("…");
            const PdfWord *word = nullptr;
            for (const PdfWord &w : words)
                if (w.text == text)
                    word = &w;
            if (l > printed) {
                QVERIFY2(!word, qPrintable(text));
                continue;
            }
            QVERIFY2(word, qPrintable(text + QStringLiteral(" in ") + qv::test::pdfText(pdf).join(QLatin1Char(' '))));
            QCOMPARE(word->page, pageOf[r]);
            if (previous) {
                QVERIFY(std::abs(word->box.left() - previous->box.left()) <= ToleranceMm);
                QVERIFY(word->box.top() > previous->box.top());
            }
            previous = word;
        }
    }
    for (int p = 1; p <= pageOf.last(); ++p) {
        const QStringList wrong = overlapsAndOutside(words, p, qv::test::pdfPageSizeMm(pdf));
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));
    }
}

void TstPrintPrograms::directPrintNamesWhatIsLeftOut()
{
    // Printing directly on paper that leaves items out: a box names them first, and No prints
    // nothing.
    m_folder->setTemplateColumn(Kind::Triple, QStringLiteral("模板纸宽"), QStringLiteral("241"));
    m_folder->setTemplateColumn(Kind::Triple, QStringLiteral("模板纸高"), QStringLiteral("93"));
    qv::TripleSheet sheet;
    sheet.templateName = qv::PrintTemplate::AffairTriple;
    sheet.number = QStringLiteral("事务编号：GS20261206211005");
    sheet.headerLines = {QString(), QString(), QStringLiteral("订购客户：上海浦东示例国际贸易发展有限责任公司第一分公司")};
    qv::PrintStaging(m_folder->lssjdb()).stageTriple(sheet);
    qunsetenv("QV_PRINT_PDF");
    m_prompter->answer(QMessageBox::No);
    QCOMPARE(runPrintProgram(Kind::Triple, m_folder->dypzdb(), m_folder->lssjdb()), 0);
    QCOMPARE(m_prompter->shown().size(), 1);
    const QString text = m_prompter->shown().first().text;
    QVERIFY2(text.contains(QStringLiteral("“公司名称”位于纸张之外，没有打印")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("是否仍然打印")), qPrintable(text));
    QCOMPARE(m_prompter->shown().first().buttons, QMessageBox::Yes | QMessageBox::No);
}

void TstPrintPrograms::previewNamesWhatIsLeftOut()
{
    // The preview window carries a bar naming what the sheet leaves out or shortens; a sheet
    // that prints whole gets none.
    m_folder->setTemplateColumn(Kind::Triple, QStringLiteral("模板纸宽"), QStringLiteral("241"));
    m_folder->setTemplateColumn(Kind::Triple, QStringLiteral("模板纸高"), QStringLiteral("93"));
    qv::TripleSheet sheet;
    sheet.templateName = qv::PrintTemplate::AffairTriple;
    sheet.number = QStringLiteral("事务编号：GS20261206211005");
    qv::PrintStaging(m_folder->lssjdb()).stageTriple(sheet);
    const PreparedSheet cut = prepareSheet(Kind::Triple, m_folder->dypzdb(), m_folder->lssjdb());
    QVERIFY(!cut.layout.warnings.isEmpty());
    QPrinter printer;
    {
        QPrintPreviewDialog preview(&printer);
        addNoticeBar(preview, cut.layout);
        auto *bar = preview.findChild<QLabel *>(QStringLiteral("noticeBar"));
        QVERIFY(bar);
        QVERIFY2(bar->text().contains(QStringLiteral("“公司名称”位于纸张之外，没有打印")), qPrintable(bar->text()));
    }
    QVERIFY(resetFolder());
    qv::PrintStaging(m_folder->lssjdb()).stageTriple(sheet);
    const PreparedSheet whole = prepareSheet(Kind::Triple, m_folder->dypzdb(), m_folder->lssjdb());
    QVERIFY2(whole.layout.warnings.isEmpty(), qPrintable(whole.layout.warnings.join(QLatin1Char('\n'))));
    QPrintPreviewDialog preview(&printer);
    addNoticeBar(preview, whole.layout);
    QVERIFY(!preview.findChild<QLabel *>(QStringLiteral("noticeBar")));
}

QTEST_MAIN(TstPrintPrograms)
#include "tst_printprograms.moc"
