// Prints the staged triplicate sheet of Data/LSsjdb.db on its template of Data/DYpzdb.db, or previews
// it, and ends. Started by the stagers without arguments.

#include "common/widgets/QtTranslations.h"
#include "common/widgets/SuiteIcon.h"
#include "print/sheet/PrintJob.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    qv::loadQtTranslations(app);
    qv::useSuiteIcon();
    return qv::sheet::runPrintProgram(qv::sheet::Kind::Triple);
}
