#include "print/sheet/PrintJob.h"

#include "common/widgets/Prompter.h"
#include "print/sheet/SheetNotice.h"

#include <QChildEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QDoubleSpinBox>
#include <QPageLayout>
#include <QPageSetupDialog>
#include <QPaintEngine>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>

namespace qv::sheet {

namespace {
const QString Caption = QStringLiteral("您好");

// Qt's print dialog, its page pane (属性) and the preview's page set-up build themselves on the
// paper of their first printer and on standard sizes; this puts the sheet's paper back before
// each shows, so a user sees the paper that prints. Printing sets it once more in any case.
class SheetPaperKeeper : public QObject {
public:
    SheetPaperKeeper(QWidget *preview, QPrinter &printer, const PreparedSheet &sheet)
        : m_preview(preview), m_printer(printer), m_sheet(sheet)
    {
        preview->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Watches the preview's children, the print dialog among them, and the dialog's children.
        if (event->type() == QEvent::ChildAdded && (watched == m_preview || isOurDialog(watched)))
            static_cast<QChildEvent *>(event)->child()->installEventFilter(this);
        if (event->type() != QEvent::Show)
            return false;
        if (isOurDialog(watched))
            setUpPrinter(m_printer, m_sheet);
        else if ((watched->inherits("QPrintPropertiesDialog") && isOurDialog(watched->parent())) || isOurPageSetup(watched))
            showPaper(static_cast<QWidget *>(watched));
        return false;
    }

private:
    bool isOurDialog(const QObject *object) const
    {
        const auto *dialog = qobject_cast<const QPrintDialog *>(object);
        return dialog && dialog->printer() == &m_printer;
    }

    bool isOurPageSetup(QObject *object) const
    {
        auto *setup = qobject_cast<QPageSetupDialog *>(object);
        return setup && setup->printer() == &m_printer;
    }

    // The pane lists standard papers and starts on one of them; a paper of the sheet's own size
    // is its "Custom" entry with the width and height in the pane's unit.
    void showPaper(QWidget *pane) const
    {
        auto *sizes = pane->findChild<QComboBox *>(QStringLiteral("pageSizeCombo"));
        auto *units = pane->findChild<QComboBox *>(QStringLiteral("unitCombo"));
        auto *width = pane->findChild<QDoubleSpinBox *>(QStringLiteral("pageWidth"));
        auto *height = pane->findChild<QDoubleSpinBox *>(QStringLiteral("pageHeight"));
        if (!sizes || !units || !width || !height || !units->currentData().canConvert<QPageLayout::Unit>())
            return;
        const QPageLayout paper = m_printer.pageLayout();
        const int standard = sizes->findData(QVariant::fromValue(paper.pageSize()));
        int custom = -1;
        for (int i = 0; i < sizes->count() && custom < 0; ++i)
            if (!sizes->itemData(i).isValid())
                custom = i;
        if (standard >= 0 || custom < 0) {
            if (standard >= 0)
                sizes->setCurrentIndex(standard);
            return;
        }
        sizes->setCurrentIndex(custom);
        const QSizeF size = paper.fullRect(units->currentData().value<QPageLayout::Unit>()).size();
        width->setValue(size.width());
        height->setValue(size.height());
    }

    QWidget *m_preview;
    QPrinter &m_printer;
    const PreparedSheet &m_sheet;
};
} // namespace

PreparedSheet prepareSheet(Kind kind, const QString &dypzdbPath, const QString &lssjdbPath)
{
    const TemplateStore store(dypzdbPath);
    const StagingReader reader(lssjdbPath);
    const CompanyInfo company = store.company();
    StagedPlain plain;
    StagedTriple triple;
    QString name;
    if (kind == Kind::Plain) {
        plain = reader.plain();
        name = plain.templateName.trimmed();
    } else {
        triple = reader.triple();
        name = triple.templateName.trimmed();
        // A triplicate sheet is one record: without any staged text there is nothing to print,
        // and a blank form must not come out of the printer as if it were the record.
        const QStringList staged = QStringList{triple.templateName, triple.number, triple.operatorText, triple.date}
                                   + triple.headers + triple.contents + triple.remarks;
        if (std::all_of(staged.cbegin(), staged.cend(), [](const QString &t) { return t.trimmed().isEmpty(); }))
            throw TemplateError(QStringLiteral("没有待打印的三联单数据，请重新打印"));
    }
    std::optional<SheetTemplate> tpl = store.find(kind, name);
    if (!tpl) {
        Prompter::warn(QStringLiteral("当前打印模块数据不存在"), Caption);
        tpl = store.first(kind);
        if (!tpl)
            throw TemplateError(QStringLiteral("打印模板数据有误：表“%1”中没有任何打印模板").arg(templateTable(kind)));
    }
    PreparedSheet prepared;
    prepared.tpl = *tpl;
    prepared.layout = kind == Kind::Plain ? layoutPlain(*tpl, company, plain) : layoutTriple(*tpl, company, triple);
    return prepared;
}

QString sheetTitle(const SheetTemplate &tpl) { return tpl.title.trimmed().isEmpty() ? tpl.name : tpl.title; }

void setUpPrinter(QPrinter &printer, const PreparedSheet &sheet)
{
    preparePrinter(printer, sheet.layout);
    printer.setDocName(sheetTitle(sheet.tpl));
}

QString proposedPdfFile(const SheetTemplate &tpl)
{
    const QString chosen = qEnvironmentVariable("QV_PRINT_PDF");
    if (!chosen.isEmpty())
        return QDir().absoluteFilePath(chosen);
    // A title is the user's text: no folder may come out of it.
    QString name = sheetTitle(tpl).trimmed();
    static const QRegularExpression unsafe(QStringLiteral("[\\\\/:*?\"<>|\\x00-\\x1f]"));
    name.replace(unsafe, QStringLiteral("_"));
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')))
        name.prepend(QStringLiteral("打印单"));
    return QDir(QDir::homePath()).absoluteFilePath(name + QStringLiteral(".pdf"));
}

void previewSheet(const PreparedSheet &sheet)
{
    QPrinter printer(QPrinter::HighResolution);
    setUpPrinter(printer, sheet);
    // As the direct path: a named PDF, or a PDF when there is no printer to print on. With a
    // printer the dialog starts on it and Qt proposes the sheet's title as the file.
    if (!qEnvironmentVariable("QV_PRINT_PDF").isEmpty() || QPrinterInfo::availablePrinterNames().isEmpty())
        printer.setOutputFileName(proposedPdfFile(sheet.tpl));
    QPrintPreviewDialog preview(&printer);
    preview.setWindowTitle(sheetTitle(sheet.tpl));
    SheetPaperKeeper keeper(&preview, printer, sheet);
    QString writtenPdf;
    QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview, [&](QPrinter *target) {
        // The sheet was laid out for its template's paper, whatever the dialogs put on the printer.
        setUpPrinter(*target, sheet);
        if (!renderSheet(*target, sheet.layout))
            Prompter::warn(target->outputFileName().isEmpty()
                               ? QStringLiteral("打印失败：打印机无法使用")
                               : QStringLiteral("打印失败：无法写入PDF文件%1").arg(QDir::toNativeSeparators(target->outputFileName())),
                           Caption);
        else if (target->paintEngine()->type() != QPaintEngine::Picture) // not the preview's own pages
            writtenPdf = target->outputFileName();
    });
    addNoticeBar(preview, sheet.layout);
    preview.resize(1200, 720);
    preview.exec();
    if (!writtenPdf.isEmpty()) {
        std::printf("PDF: %s\n", qPrintable(QDir::toNativeSeparators(writtenPdf)));
        std::fflush(stdout);
    }
}

QString pdfTarget(Kind kind)
{
    const QString chosen = qEnvironmentVariable("QV_PRINT_PDF");
    if (!chosen.isEmpty())
        return QDir().absoluteFilePath(chosen);
    if (!QPrinterInfo::availablePrinterNames().isEmpty())
        return {};
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty())
        folder = QDir::homePath();
    QDir().mkpath(folder);
    const QString stem = kind == Kind::Plain ? QStringLiteral("plainprint") : QStringLiteral("tripleprint");
    return QDir(folder).absoluteFilePath(
        QStringLiteral("%1-%2.pdf").arg(stem, QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"))));
}

int runPrintProgram(Kind kind) { return runPrintProgram(kind, TemplateStore::defaultPath(), StagingReader::defaultPath()); }

int runPrintProgram(Kind kind, const QString &dypzdbPath, const QString &lssjdbPath)
{
    PreparedSheet sheet;
    try {
        sheet = prepareSheet(kind, dypzdbPath, lssjdbPath);
    } catch (const TemplateError &e) {
        Prompter::warn(e.message(), Caption);
        return 1;
    }
    for (const QString &warning : sheet.layout.warnings)
        std::fprintf(stderr, "%s\n", qPrintable(warning));

    if (sheet.tpl.previews()) {
        previewSheet(sheet);
        return 0;
    }

    // A PDF asked for by name is read by its caller, who also gets the list on standard error.
    if (qEnvironmentVariable("QV_PRINT_PDF").isEmpty() && !confirmPrintAsLaidOut(sheet.layout))
        return 0;

    QPrinter printer(QPrinter::HighResolution);
    setUpPrinter(printer, sheet);
    const QString pdf = pdfTarget(kind);
    if (!pdf.isEmpty()) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
    }
    if (!renderSheet(printer, sheet.layout)) {
        Prompter::warn(pdf.isEmpty() ? QStringLiteral("打印失败：打印机无法使用")
                                     : QStringLiteral("打印失败：无法写入PDF文件%1").arg(QDir::toNativeSeparators(pdf)),
                       Caption);
        return 1;
    }
    if (!pdf.isEmpty()) {
        std::printf("PDF: %s\n", qPrintable(QDir::toNativeSeparators(pdf)));
        std::fflush(stdout);
        // A PDF asked for by name is where the caller looks; otherwise the user is told.
        if (qEnvironmentVariable("QV_PRINT_PDF").isEmpty())
            Prompter::inform(QStringLiteral("没有可用的打印机，打印单已保存为PDF文件：\n%1").arg(QDir::toNativeSeparators(pdf)),
                             Caption);
    }
    return 0;
}

} // namespace qv::sheet
