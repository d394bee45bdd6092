/*
 * Sets up a temporary folder that holds the two print programs and reads back the PDFs they write.
 * PrintFolder's constructor copies the programs and three shared libraries from distDir(), links
 * the fonts folder, and runs qvsetup in the folder. It then keeps a ".made" copy of the two print
 * databases. m_ok becomes true only if every step succeeds, because a failed copy or link returns
 * early. reset() rebuilds both databases from those copies, and run() starts a program from the
 * folder with its PDF path in the environment. The free functions run poppler's pdftotext and
 * pdfinfo and parse their output, turning points into millimetres.
 */
#include "tests/print/PrintFixture.h"

#include "qvsettings.h"
#include "tests/support/TestServer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

namespace qv::test {

namespace {
// There are 25.4 mm per inch and 72 points per inch, so an A4 width of 595.28 pt becomes about
// 210.0 mm.
constexpr double MmPerPt = 25.4 / 72.0;

// Returns only standard output, read once the process ends or after two minutes. The exit code and
// stderr are not looked at.
QString runPoppler(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(120000);
    return QString::fromUtf8(process.readAllStandardOutput());
}
} // namespace

PrintFolder::PrintFolder(bool demo)
{
    const QDir dist(distDir());
    // The programs load these libraries from beside themselves, so all five files must be present.
    // The first copy that fails leaves m_ok false.
    for (const QString &file : {QStringLiteral("plainprint"), QStringLiteral("tripleprint"), QStringLiteral("libqvdata.so"), QStringLiteral("libqvrules.so"), QStringLiteral("libqvwidgets.so")})
        if (!QFile::copy(dist.filePath(file), QDir(dir()).filePath(file)))
            return;
    // The sheet font, as beside the programs of the ready folder.
    if (!QFile::link(dist.filePath(QStringLiteral("fonts")), QDir(dir()).filePath(QStringLiteral("fonts"))))
        return;
    // One key opens both the databases qvsetup writes and their .made copies, so copying in either
    // direction uses it.
    const QString key = QString::fromUtf8(settings::PrintDbPassword);
    QStringList setup{dir(), QStringLiteral("--password"), OperatorPassword};
    if (demo)
        setup << QStringLiteral("--demo");
    // The .made copies are taken right after qvsetup, before any test changes a template. reset()
    // restores from them.
    m_ok = runTool(QStringLiteral("qvsetup"), setup) == 0
           && copyDatabase(dypzdb(), dypzdb() + QStringLiteral(".made"), key)
           && copyDatabase(lssjdb(), lssjdb() + QStringLiteral(".made"), key);
}

bool PrintFolder::reset() const
{
    // New files in place of the old ones, with the -wal and -shm of the old ones gone too.
    const QString key = QString::fromUtf8(settings::PrintDbPassword);
    // The old -wal and -shm files are removed before the new file arrives. SQLite would otherwise
    // read a leftover write-ahead log as part of the new database.
    for (const QString &path : {dypzdb(), lssjdb()}) {
        for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
            QFile::remove(path + suffix);
        // Stops at the first copy that fails, and the second database is then left as it was. An
        // empty suffix removes the database file itself.
        if (!copyDatabase(path + QStringLiteral(".made"), path, key))
            return false;
    }
    return true;
}

QString PrintFolder::dypzdb() const { return QDir(dir()).filePath(QStringLiteral("Data/DYpzdb.db")); }
QString PrintFolder::lssjdb() const { return QDir(dir()).filePath(QStringLiteral("Data/LSsjdb.db")); }
QString PrintFolder::adata() const { return QDir(dir()).filePath(QStringLiteral("Data/Adata.db")); }
QString PrintFolder::bdata() const { return QDir(dir()).filePath(QStringLiteral("Data/Bdata.db")); }

Database PrintFolder::open(const QString &path) const
{
    return Database::open(path, QString::fromUtf8(settings::PrintDbPassword));
}

void PrintFolder::setTemplateColumn(sheet::Kind kind, const QString &column, const QString &value) const
{
    Database db = open(dypzdb());
    // The table and column names are spliced in with arg(), and only the value is bound. There is
    // no WHERE clause, so every template row of the kind gets the value.
    db.exec(QStringLiteral("UPDATE %1 SET %2 = ?").arg(sheet::templateTable(kind), column), QVariantList{value});
}

int PrintFolder::run(const QString &program, const QString &pdf, QString *output) const
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QV_PRINT_PDF"), pdf);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(env);
    // Merged channels put stderr and stdout, interleaved, into *output.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QDir(dir()).filePath(program), {});
    // After two minutes the process is killed and -1 is returned. A crash also returns -1, so
    // neither case can look like exit code 0.
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    if (output)
        *output = QString::fromUtf8(process.readAll());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

QVector<PdfWord> pdfWords(const QString &pdf)
{
    // -bbox writes an HTML page of <word> elements with xMin/yMin/xMax/yMax in points. The "-"
    // sends it to stdout.
    const QString html = runPoppler(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    static const QRegularExpression pageStart(QStringLiteral("<page "));
    static const QRegularExpression word(
        QStringLiteral("<word xMin=\"([-0-9.]+)\" yMin=\"([-0-9.]+)\" xMax=\"([-0-9.]+)\" yMax=\"([-0-9.]+)\">([^<]*)</word>"));
    QVector<PdfWord> words;
    // Splitting on "<page " leaves the document head at index 0. p therefore starts at 1 and
    // equals the 1-based page number.
    const QStringList pages = html.split(pageStart);
    for (int p = 1; p < pages.size(); ++p) {
        for (auto it = word.globalMatch(pages[p]); it.hasNext();) {
            const auto m = it.next();
            const double x0 = m.captured(1).toDouble(), y0 = m.captured(2).toDouble();
            const double x1 = m.captured(3).toDouble(), y1 = m.captured(4).toDouble();
            QString text = m.captured(5);
            // Undoes the four XML escapes pdftotext can put in a word's text.
            text.replace(QStringLiteral("&amp;"), QStringLiteral("&")).replace(QStringLiteral("&lt;"), QStringLiteral("<"))
                .replace(QStringLiteral("&gt;"), QStringLiteral(">")).replace(QStringLiteral("&quot;"), QStringLiteral("\""));
            // Coordinates are scaled to millimetres. For example, xMin 72 and xMax 144 become a
            // box from 25.4 mm to 50.8 mm.
            words.append({p, text, QRectF(QPointF(x0 * MmPerPt, y0 * MmPerPt), QPointF(x1 * MmPerPt, y1 * MmPerPt))});
        }
    }
    return words;
}

QStringList pdfText(const QString &pdf)
{
    QStringList words;
    for (const PdfWord &word : pdfWords(pdf))
        words << word.text;
    return words;
}

int pdfPages(const QString &pdf)
{
    const QString info = runPoppler(QStringLiteral("pdfinfo"), {pdf});
    static const QRegularExpression pages(QStringLiteral("Pages:\\s+(\\d+)"));
    // Without a match, captured(1) is empty and toInt() gives 0, for example when pdfinfo cannot
    // read the file.
    return pages.match(info).captured(1).toInt();
}

QSizeF pdfPageSizeMm(const QString &pdf)
{
    const QString info = runPoppler(QStringLiteral("pdfinfo"), {pdf});
    // Only the first "Page size:" line is read. "595.28 x 841.89 pts" gives about 210 x 297 mm,
    // and no match gives 0 x 0.
    static const QRegularExpression size(QStringLiteral("Page size:\\s+([0-9.]+) x ([0-9.]+) pts"));
    const auto m = size.match(info);
    return QSizeF(m.captured(1).toDouble() * MmPerPt, m.captured(2).toDouble() * MmPerPt);
}

} // namespace qv::test
