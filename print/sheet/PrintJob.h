#pragma once

// The job of both print programs: read the staged sheet and its template, lay it out, then
// preview or print it.
//
//   int main(int argc, char **argv) { QApplication app(argc, argv); ...;
//       return qv::sheet::runPrintProgram(qv::sheet::Kind::Plain); }
//
// Printing goes to the default printer; with QV_PRINT_PDF=<file> set, or when the machine has
// no printer at all, it writes a PDF instead and says where. The preview's printer button prints
// the same pages on the same paper through Qt's print dialog.

#include "print/sheet/Sheet.h"

namespace qv::sheet {

struct PreparedSheet {
    SheetTemplate tpl;
    SheetLayout layout;
};

// A staged name without a template shows "当前打印模块数据不存在" and takes the table's first
// template. Throws TemplateError on data that cannot print and on a triplicate sheet with no
// staged text at all (nothing is printed then).
PreparedSheet prepareSheet(Kind kind, const QString &dypzdbPath, const QString &lssjdbPath);

// The sheet's name: the preview's window title, the document name of the print job (a PDF's
// title) and the name of the PDF the print dialog proposes.
QString sheetTitle(const SheetTemplate &tpl);

// Sets a printer up for the sheet: the template's paper without margins and the sheet's title.
// Every way out uses it, the preview's printer button too (again as its dialog closes, since the
// dialog puts a paper of its own on the printer).
void setUpPrinter(QPrinter &printer, const PreparedSheet &sheet);

// The PDF the preview's print dialog proposes: QV_PRINT_PDF, else the sheet's title in the
// user's home folder.
QString proposedPdfFile(const SheetTemplate &tpl);

// Shows the preview; its printer button prints through Qt's print dialog, which starts on the
// proposed PDF file when QV_PRINT_PDF is set or the machine has no printer.
void previewSheet(const PreparedSheet &sheet);

// Where "print" writes its PDF: QV_PRINT_PDF, else (no printer) a file in the documents
// folder; empty when a printer prints.
QString pdfTarget(Kind kind);

// The whole program: databases beside the program, messages through the Prompter. Answers
// the exit code.
int runPrintProgram(Kind kind);
int runPrintProgram(Kind kind, const QString &dypzdbPath, const QString &lssjdbPath);

} // namespace qv::sheet
