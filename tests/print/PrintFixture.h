#pragma once

// A ready folder for the print programs: plainprint, tripleprint and the libraries of common/ they load, copied from
// this build, Data/ made by the real qvsetup. Staging goes through the real PrintStaging, and
// PDFs are read back with poppler's pdftotext and pdfinfo.

#include "common/data/Database.h"
#include "print/sheet/Sheet.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVector>

namespace qv::test {

struct PdfWord {
    int page = 0;      // 1-based
    QString text;
    QRectF box;        // millimetres from the page's top-left corner
};

class PrintFolder {
public:
    // demo: qvsetup's demo rows too (customers, affairs, SMS log, calls).
    explicit PrintFolder(bool demo = false);
    bool ok() const { return m_ok; }
    QString dir() const { return m_dir.path(); }
    QString dypzdb() const;
    QString lssjdb() const;
    QString adata() const;
    QString bdata() const;
    Database open(const QString &path) const;
    // Puts both print databases back as qvsetup made them.
    bool reset() const;
    // Sets a column of every template row of the kind.
    void setTemplateColumn(sheet::Kind kind, const QString &column, const QString &value) const;
    // Runs the program with QV_PRINT_PDF=<pdf>; answers its exit code.
    int run(const QString &program, const QString &pdf, QString *output = nullptr) const;

private:
    QTemporaryDir m_dir;
    bool m_ok = false;
};

QVector<PdfWord> pdfWords(const QString &pdf);
QStringList pdfText(const QString &pdf); // the words of every page, in reading order; none while the file is unfinished
int pdfPages(const QString &pdf);
QSizeF pdfPageSizeMm(const QString &pdf); // of the first page

} // namespace qv::test
