// The real plainprint and tripleprint, run on a staged sheet with QV_PRINT_PDF: every text of
// the PDF stands where the sheet library's layout puts it, the paper is the template's, and a
// long sheet paginates with headings on the first page and the footer on every page.

#include "common/PrintStaging.h"
#include "common/Prompter.h"
#include "print/sheet/PrintJob.h"
#include "qvsettings.h"
#include "tests/print/PrintFixture.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QtTest>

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

// Every text of the layout is found in the PDF at its place.
QStringList misplaced(const SheetLayout &layout, const QVector<PdfWord> &words, int pages = -1)
{
    QStringList missing;
    const int last = pages < 0 ? int(layout.pages.size()) : std::min(pages, int(layout.pages.size()));
    for (int p = 0; p < last; ++p)
        for (const PlacedItem &item : layout.pages[p].items)
            if (item.type == PlacedItem::Text && !wordAt(words, p + 1, item)) {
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

    void plainSheetStandsWhereTheLayoutSays_data();
    void plainSheetStandsWhereTheLayoutSays();
    void thousandRowsPaginate();
    void tripleSheetStandsWhereTheLayoutSays();
    void badTemplateNumberPrintsNothing();

private:
    QString pdfPath(const QString &name) const { return QDir(m_out.path()).filePath(name); }
    void stagePlain(const QString &templateName, int rows);
    qv::test::PrintFolder *m_folder = nullptr;
    QTemporaryDir m_out;
    qv::ScriptedPrompter *m_prompter = nullptr;
};

void TstPrintPrograms::initTestCase()
{
    m_folder = new qv::test::PrintFolder;
    QVERIFY(m_folder->ok());
    // The programs print (not preview) in these tests.
    m_folder->setTemplateColumn(Kind::Plain, QStringLiteral("打印方式"), QStringLiteral("1"));
    m_folder->setTemplateColumn(Kind::Triple, QStringLiteral("打印方式"), QStringLiteral("1"));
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

QTEST_MAIN(TstPrintPrograms)
#include "tst_printprograms.moc"
