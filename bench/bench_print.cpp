// Layout and PDF output of a long ordinary sheet: the time of each for 100 and 1,000 staged
// rows, the PDF's size, and the ratio 1,000/100 (10 means the cost grows linearly).
//   build/bench/bench_print

#include "common/rules/PrintStaging.h"
#include "print/sheet/PrintJob.h"
#include "tests/print/PrintFixture.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPrinter>

#include <algorithm>
#include <cstdio>

using namespace qv::sheet;

namespace {

struct Result {
    double layoutMs = 0;
    double pdfMs = 0;
    qint64 bytes = 0;
    int pages = 0;
};

Result measure(const qv::test::PrintFolder &folder, int rows, const QString &pdf)
{
    // Each row differs only in its code, company name, e-mail and address, all built from i. The
    // code pads i to eight digits, so i = 42 gives "KH202600000042".
    qv::PlainSheet sheet{qv::PrintTemplate::Customers, QStringLiteral("编号：20261214120000"), QStringLiteral("日期：2026-12-14"), {}, {}};
    for (int i = 0; i < rows; ++i)
        sheet.rows.append({true,
                           {QStringLiteral("KH2026%1").arg(i, 8, 10, QLatin1Char('0')), QStringLiteral("示例客户%1有限公司").arg(i),
                            QStringLiteral("张三"), QStringLiteral("021-55550000"), QStringLiteral("021-66660000"),
                            QStringLiteral("13800001111"), QStringLiteral("12345678"), QString(),
                            QStringLiteral("user%1@example.com").arg(i), QStringLiteral("200120"),
                            QStringLiteral("上海市浦东新区示例路%1号示例大厦").arg(i)}});
    qv::PrintStaging(folder.lssjdb()).stagePlain(sheet);

    const TemplateStore store(folder.dypzdb());
    const SheetTemplate tpl = *store.find(Kind::Plain, qv::PrintTemplate::Customers);
    const CompanyInfo company = store.company();
    const StagedPlain staged = StagingReader(folder.lssjdb()).plain();
    // Both times start at 1e18, so the first round's time always wins the std::min and later
    // rounds can only lower it.
    Result best{1e18, 1e18, 0, 0};
    // Staged rows, template and company are read once before the loop. Only layoutPlain and the
    // printer setup plus rendering fall inside the timers.
    for (int round = 0; round < 3; ++round) {
        QElapsedTimer timer;
        timer.start();
        const SheetLayout layout = layoutPlain(tpl, company, staged);
        // nsecsElapsed() / 1e6 keeps fractions of a millisecond: 2,345,000 ns gives 2.345 ms.
        best.layoutMs = std::min(best.layoutMs, timer.nsecsElapsed() / 1e6);
        timer.restart();
        // Each round makes a new printer on the same file name, so the PDF is written anew. The
        // size read after the loop is the third round's file.
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        preparePrinter(printer, layout);
        renderSheet(printer, layout);
        best.pdfMs = std::min(best.pdfMs, timer.nsecsElapsed() / 1e6);
        // The layout's input is the same each round, so the page count is the same every time.
        best.pages = int(layout.pages.size());
    }
    best.bytes = QFileInfo(pdf).size();
    return best;
}

} // namespace

int main(int argc, char *argv[])
{
    // The application object is created before any printer is made.
    QApplication app(argc, argv);
    qv::test::PrintFolder folder;
    // Without a working fixture folder nothing can be staged, so the program exits with 1 before
    // measuring.
    if (!folder.ok()) {
        std::fprintf(stderr, "qvsetup failed\n");
        return 1;
    }
    // Both runs write into the fixture folder under different names, so both PDFs stay for
    // inspection.
    const Result small = measure(folder, 100, QDir(folder.dir()).filePath(QStringLiteral("100.pdf")));
    const Result large = measure(folder, 1000, QDir(folder.dir()).filePath(QStringLiteral("1000.pdf")));
    for (const auto &[rows, r] : {std::pair{100, small}, std::pair{1000, large}})
        std::printf("%5d rows: layout %8.1f ms, PDF %8.1f ms, %3d pages, %8lld bytes\n", rows, r.layoutMs, r.pdfMs, r.pages,
                    static_cast<long long>(r.bytes));
    // Each ratio divides the 1,000-row figure by the 100-row one. A layout of 12.0 ms against 1.2
    // ms prints 10.0, which is linear; about 100 would mean the cost grows with the square of the
    // rows.
    std::printf("ratio 1000/100 rows: layout %.1f, PDF %.1f, size %.1f (10 = linear)\n", large.layoutMs / small.layoutMs,
                large.pdfMs / small.pdfMs, double(large.bytes) / small.bytes);
    return 0;
}
