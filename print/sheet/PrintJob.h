#pragma once

// The job of both print programs: read the staged sheet and its template, lay it out, then
// preview or print it.
//
//   int main(int argc, char **argv) { QApplication app(argc, argv); ...;
//       return qv::sheet::runPrintProgram(qv::sheet::Kind::Plain); }
//
// Printing goes to the default printer; with QV_PRINT_PDF=<file> set, or when the machine has
// no printer at all, it writes a PDF instead and says where.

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

// Where "print" writes its PDF: QV_PRINT_PDF, else (no printer) a file in the documents
// folder; empty when a printer prints.
QString pdfTarget(Kind kind);

// The whole program: databases beside the program, messages through the Prompter. Answers
// the exit code.
int runPrintProgram(Kind kind);
int runPrintProgram(Kind kind, const QString &dypzdbPath, const QString &lssjdbPath);

} // namespace qv::sheet
