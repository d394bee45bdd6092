// The preview's printer button of the print programs' job, pressed as a user presses it, through
// Qt's own print dialog to a PDF: the sheet comes out on its template's paper (241×93 mm here,
// where the contacts sheet drops a column and the call-record sheet cuts one at the edge over
// several pages), with the pages and the exact words at the exact places of the direct PDF of
// the same staging, titled after the sheet. The dialog proposes QV_PRINT_PDF, else the
// sheet's title in the user's home.

#include "common/rules/PrintStaging.h"
#include "common/widgets/Prompter.h"
#include "print/sheet/PrintJob.h"
#include "tests/print/PrintFixture.h"

#include <QAction>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinterInfo>
#include <QPushButton>
#include <QProcess>
#include <QRawFont>
#include <QRegularExpression>
#include <QtTest>

using namespace qv::sheet;

namespace {

constexpr double ToleranceMm = 0.5;

// Characters whose glyphs the face shares with radicals or rarer code points.
const QString Exact = QStringLiteral("户人日手胶／～");

QString pdfTitle(const QString &pdf)
{
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {pdf});
    info.waitForFinished(60000);
    static const QRegularExpression title(QStringLiteral("^Title:\\s+(.*)$"), QRegularExpression::MultilineOption);
    return title.match(QString::fromUtf8(info.readAllStandardOutput())).captured(1).trimmed();
}

bool hasRadical(const QString &text)
{
    for (char32_t c : text.toUcs4())
        if (c >= 0x2E80 && c <= 0x2FDF)
            return true;
    return false;
}

// Presses the preview's printer button and accepts Qt's print dialog, as a user does; whatever
// else comes up modal is closed, so the test never waits on a window.
class PreviewDriver : public QObject {
public:
    PreviewDriver()
    {
        m_timer.setInterval(50);
        connect(&m_timer, &QTimer::timeout, this, &PreviewDriver::step);
        m_timer.start();
    }
    QString fileShown; // what the dialog proposed
    bool paperLooked = false;
    QSizeF paperShown; // the paper of the dialog's page settings, millimetres
    bool pressed = false;
    bool accepted = false;
    QStringList unexpected;

private:
    void step()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (++m_ticks > 600) { // half a minute: whatever is open goes, and the test fails
            unexpected << QStringLiteral("no way through the preview");
            if (auto *stuck = qobject_cast<QDialog *>(modal))
                stuck->reject();
            return;
        }
        if (auto *dialog = qobject_cast<QPrintDialog *>(modal)) {
            if (auto *file = dialog->findChild<QLineEdit *>(QStringLiteral("filename")))
                fileShown = file->text();
            auto *properties = dialog->findChild<QPushButton *>(QStringLiteral("properties"));
            if (properties && properties->isVisible() && !paperLooked) {
                // A look at the page settings first, as a careful user does.
                paperLooked = true;
                QMetaObject::invokeMethod(properties, &QPushButton::click, Qt::QueuedConnection);
                return;
            }
            accepted = true;
            dialog->accept();
        } else if (modal && modal->inherits("QPrintPropertiesDialog")) {
            auto *width = modal->findChild<QDoubleSpinBox *>(QStringLiteral("pageWidth"));
            auto *height = modal->findChild<QDoubleSpinBox *>(QStringLiteral("pageHeight"));
            auto *units = modal->findChild<QComboBox *>(QStringLiteral("unitCombo"));
            if (width && height && units && units->currentData().value<QPageLayout::Unit>() == QPageLayout::Millimeter)
                paperShown = QSizeF(width->value(), height->value());
            static_cast<QDialog *>(modal)->accept();
        } else if (auto *preview = qobject_cast<QPrintPreviewDialog *>(modal)) {
            if (pressed)
                return;
            const QString print = QCoreApplication::translate("QPrintPreviewDialog", "Print");
            for (QAction *action : preview->findChildren<QAction *>())
                if (action->text() == print) {
                    pressed = true;
                    // Queued: the dialog's own loop must run outside this timer's slot.
                    QMetaObject::invokeMethod(action, &QAction::trigger, Qt::QueuedConnection);
                }
        } else if (auto *other = qobject_cast<QDialog *>(modal)) {
            unexpected << other->metaObject()->className() + QStringLiteral(" ") + other->windowTitle();
            other->reject();
        }
    }
    QTimer m_timer;
    int m_ticks = 0;
};

} // namespace

class TstPreviewPrint : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void sheetFontNamesOnlyThePrintedCharacter();
    void previewPrintsTheDirectSheet_data();
    void previewPrintsTheDirectSheet();
    void dialogProposesTheSheetInTheHomeFolder();
    void proposedFileStaysInTheHomeFolder_data();
    void proposedFileStaysInTheHomeFolder();
    void cleanupTestCase() { delete m_folder; }

private:
    void stage(Kind kind, const QString &templateName);
    void stage(Kind kind) { stage(kind, templateName(kind)); }
    // Through the preview's printer button, in this process (the job of the real programs).
    bool printThroughPreview(Kind kind, PreviewDriver &driver);
    QString program(Kind kind) const { return kind == Kind::Plain ? QStringLiteral("plainprint") : QStringLiteral("tripleprint"); }
    QString templateName(Kind kind) const
    {
        return kind == Kind::Plain ? qv::PrintTemplate::Contacts : qv::PrintTemplate::AffairTriple;
    }
    QString out(const QString &name) const { return QDir(m_out.path()).filePath(name); }

    qv::test::PrintFolder *m_folder = nullptr;
    QTemporaryDir m_out;
    qv::ScriptedPrompter *m_prompter = nullptr;
};

void TstPreviewPrint::initTestCase()
{
    m_folder = new qv::test::PrintFolder;
    QVERIFY(m_folder->ok());
}

void TstPreviewPrint::init()
{
    QVERIFY(m_folder->reset());
    for (Kind kind : {Kind::Plain, Kind::Triple}) {
        m_folder->setTemplateColumn(kind, QStringLiteral("模板纸宽"), QStringLiteral("241"));
        m_folder->setTemplateColumn(kind, QStringLiteral("模板纸高"), QStringLiteral("93"));
    }
    m_prompter = new qv::ScriptedPrompter;
}

void TstPreviewPrint::cleanup()
{
    delete m_prompter;
    m_prompter = nullptr;
    qunsetenv("QV_PRINT_PDF");
}

void TstPreviewPrint::stage(Kind kind, const QString &name)
{
    if (kind == Kind::Triple) {
        qv::TripleSheet sheet;
        sheet.templateName = name;
        sheet.number = QStringLiteral("单号：GS20261206211005");
        sheet.operatorText = QStringLiteral("操作员：1001");
        sheet.date = QStringLiteral("日期：2026-12-06");
        sheet.headerLines = {QStringLiteral("客户：") + Exact, QStringLiteral("部首⼈"), QStringLiteral("联系电话：18617784483"),
                             QStringLiteral("事务类型：普通事务")};
        for (int i = 1; i <= 9; ++i)
            sheet.contents << QStringLiteral("内容%1：%2").arg(i).arg(Exact);
        sheet.remarks = {QStringLiteral("事由：客户来电订购"), QStringLiteral("摘要：contact6@mail.example")};
        qv::PrintStaging(m_folder->lssjdb()).stageTriple(sheet);
        return;
    }
    qv::PlainSheet sheet;
    sheet.templateName = name;
    sheet.number = QStringLiteral("编号：20261206211005");
    sheet.date = QStringLiteral("日期：2026-12-06");
    sheet.headerLines = {QStringLiteral("客户名称：") + Exact, QStringLiteral("部首⼈")};
    if (name == qv::PrintTemplate::CallRecords) {
        // 23 calls as the call records window stages them; 处理方式 starts in the right margin.
        for (int r = 0; r < 23; ++r)
            sheet.rows << qv::PrintListRow{true, {QStringLiteral("021588800%1").arg(r, 2, 10, QLatin1Char('0')),
                                                  QStringLiteral("2026年12月06日 21点%1分").arg(r, 2, 10, QLatin1Char('0')),
                                                  QStringLiteral("重要事务"), QStringLiteral("产品订购"),
                                                  QStringLiteral("户人询问十二月订单的发货时间"), QStringLiteral("拨入"),
                                                  r % 2 ? QStringLiteral("处理完成") : QStringLiteral("等待处理"),
                                                  QStringLiteral("√"), QStringLiteral("2026-12-06")}};
        qv::PrintStaging(m_folder->lssjdb()).stagePlain(sheet);
        return;
    }
    for (int r = 0; r < 3; ++r) {
        qv::PrintListRow row{true, {}};
        for (int c = 0; c < 16; ++c)
            row.fields << (c < 6 ? QStringLiteral("户人%1").arg(r * 16 + c) : QStringLiteral("2026-12-0%1").arg(r + 1));
        sheet.rows << row;
    }
    qv::PrintStaging(m_folder->lssjdb()).stagePlain(sheet);
}

bool TstPreviewPrint::printThroughPreview(Kind kind, PreviewDriver &driver)
{
    m_folder->setTemplateColumn(kind, QStringLiteral("打印方式"), QStringLiteral("0"));
    const int rc = runPrintProgram(kind, m_folder->dypzdb(), m_folder->lssjdb());
    return rc == 0 && driver.pressed && driver.accepted && driver.unexpected.isEmpty();
}

void TstPreviewPrint::sheetFontNamesOnlyThePrintedCharacter()
{
    // The face the sheet prints with has no entry for a radical, so a PDF writer can name only
    // the ideograph; it is the build's copy, not the system's face.
    for (FontRole role : {FontRole::Normal, FontRole::Title}) {
        const QRawFont face = QRawFont::fromFont(sheetFont(role));
        QCOMPARE(face.familyName(), QStringLiteral("QV Sheet Sans"));
        for (char32_t radical : {U'\u2F08', U'\u2F47', U'\u2F3F', U'\u2F3E', U'\u2E85'})
            QVERIFY2(!face.supportsCharacter(radical), qPrintable(QString::number(uint(radical), 16)));
        for (QChar ideograph : Exact)
            QVERIFY(face.supportsCharacter(ideograph));
    }
}

void TstPreviewPrint::previewPrintsTheDirectSheet_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("templateName");
    QTest::newRow("plainprint") << Kind::Plain << qv::PrintTemplate::Contacts;
    QTest::newRow("plainprint, calls over pages") << Kind::Plain << qv::PrintTemplate::CallRecords;
    QTest::newRow("tripleprint") << Kind::Triple << qv::PrintTemplate::AffairTriple;
}

void TstPreviewPrint::previewPrintsTheDirectSheet()
{
    QFETCH(Kind, kind);
    QFETCH(QString, templateName);
    stage(kind, templateName);
    const PreparedSheet sheet = prepareSheet(kind, m_folder->dypzdb(), m_folder->lssjdb());

    // The real program, printing directly.
    m_folder->setTemplateColumn(kind, QStringLiteral("打印方式"), QStringLiteral("1"));
    const QString direct = out(program(kind) + QStringLiteral("-direct.pdf"));
    QString output;
    QCOMPARE(m_folder->run(program(kind), direct, &output), 0);

    // The same staging through the preview's printer button.
    const QString viaPreview = out(program(kind) + QStringLiteral("-preview.pdf"));
    qputenv("QV_PRINT_PDF", viaPreview.toUtf8());
    PreviewDriver driver;
    QVERIFY2(printThroughPreview(kind, driver), qPrintable(driver.unexpected.join(QLatin1Char('\n'))));
    QCOMPARE(driver.fileShown, viaPreview);
    // The dialog's page settings show the sheet's paper.
    QVERIFY2(qAbs(driver.paperShown.width() - 241) < ToleranceMm && qAbs(driver.paperShown.height() - 93) < ToleranceMm,
             qPrintable(QStringLiteral("%1×%2 mm").arg(driver.paperShown.width()).arg(driver.paperShown.height())));
    QVERIFY(m_prompter->shown().isEmpty());

    for (const QString &pdf : {direct, viaPreview}) {
        const QSizeF page = qv::test::pdfPageSizeMm(pdf);
        QVERIFY2(qAbs(page.width() - 241) < ToleranceMm && qAbs(page.height() - 93) < ToleranceMm,
                 qPrintable(QStringLiteral("%1: %2×%3 mm").arg(pdf).arg(page.width()).arg(page.height())));
        QCOMPARE(pdfTitle(pdf), sheetTitle(sheet.tpl));
        QString text = qv::test::pdfText(pdf).join(QLatin1Char(' '));
        QVERIFY2(!hasRadical(text.remove(QStringLiteral("⼈"))), qPrintable(text));
    }
    QCOMPARE(qv::test::pdfPages(direct), int(sheet.layout.pages.size()));
    QCOMPARE(qv::test::pdfPages(viaPreview), qv::test::pdfPages(direct));
    const QStringList words = qv::test::pdfText(direct);
    QCOMPARE(qv::test::pdfText(viaPreview), words);
    // Both the same words at the same places, none over another or past the paper's edge.
    const QVector<qv::test::PdfWord> directWords = qv::test::pdfWords(direct);
    const QVector<qv::test::PdfWord> previewWords = qv::test::pdfWords(viaPreview);
    QCOMPARE(previewWords.size(), directWords.size());
    const QRectF paper = QRectF(0, 0, 241, 93).adjusted(-0.05, -0.05, 0.05, 0.05);
    for (int i = 0; i < directWords.size(); ++i) {
        const qv::test::PdfWord &a = directWords[i];
        QCOMPARE(previewWords[i].page, a.page);
        QVERIFY2(qAbs(previewWords[i].box.left() - a.box.left()) < 0.05 && qAbs(previewWords[i].box.top() - a.box.top()) < 0.05,
                 qPrintable(a.text));
        QVERIFY2(paper.contains(a.box), qPrintable(a.text));
        for (int j = i + 1; j < directWords.size(); ++j)
            QVERIFY2(directWords[j].page != a.page
                         || !a.box.adjusted(0.05, 0.05, -0.05, -0.05).intersects(directWords[j].box.adjusted(0.05, 0.05, -0.05, -0.05)),
                     qPrintable(a.text + QStringLiteral(" / ") + directWords[j].text));
    }
    // The staged characters copy out as staged, a radical that was typed as itself.
    QVERIFY2(words.join(QString()).contains(Exact), qPrintable(words.join(QLatin1Char(' '))));
    QVERIFY2(words.contains(QStringLiteral("部首⼈")), qPrintable(words.join(QLatin1Char(' '))));
    // What the paper cannot hold is dropped on both ways alike.
    QVERIFY(!sheet.layout.warnings.isEmpty());
}

void TstPreviewPrint::dialogProposesTheSheetInTheHomeFolder()
{
    if (!QPrinterInfo::availablePrinterNames().isEmpty())
        QSKIP("with a printer the dialog starts on the printer");
    stage(Kind::Plain);
    const QString title = sheetTitle(prepareSheet(Kind::Plain, m_folder->dypzdb(), m_folder->lssjdb()).tpl);
    QTemporaryDir home;
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", home.path().toUtf8());
    PreviewDriver driver;
    const bool printed = printThroughPreview(Kind::Plain, driver);
    qputenv("HOME", oldHome);
    QVERIFY2(printed, qPrintable(driver.unexpected.join(QLatin1Char('\n'))));
    const QString proposed = QDir(home.path()).filePath(title + QStringLiteral(".pdf"));
    QCOMPARE(driver.fileShown, proposed);
    QVERIFY(QFile::exists(proposed));
    QCOMPARE(pdfTitle(proposed), title);
    QVERIFY(qAbs(qv::test::pdfPageSizeMm(proposed).width() - 241) < ToleranceMm);
}

void TstPreviewPrint::proposedFileStaysInTheHomeFolder_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("file");
    QTest::newRow("title") << QStringLiteral("客户联系人详细清单") << QStringLiteral("客户联系人详细清单.pdf");
    QTest::newRow("no title: the template's name") << QStringLiteral(" ") << QStringLiteral("公司事务管理打印模板.pdf");
    QTest::newRow("folders") << QStringLiteral("../报表/清单") << QStringLiteral("打印单.._报表_清单.pdf");
    QTest::newRow("hidden") << QStringLiteral(".清单") << QStringLiteral("打印单.清单.pdf");
}

void TstPreviewPrint::proposedFileStaysInTheHomeFolder()
{
    QFETCH(QString, title);
    QFETCH(QString, file);
    SheetTemplate tpl;
    tpl.name = qv::PrintTemplate::AffairTriple;
    tpl.title = title;
    QCOMPARE(proposedPdfFile(tpl), QDir(QDir::homePath()).filePath(file));
    qputenv("QV_PRINT_PDF", "out/sheet.pdf");
    QCOMPARE(proposedPdfFile(tpl), QDir::current().absoluteFilePath(QStringLiteral("out/sheet.pdf")));
}

QTEST_MAIN(TstPreviewPrint)
#include "tst_previewprint.moc"
