#include "print/sheet/Sheet.h"

#include <QCoreApplication>
#include <QDir>
#include <QFontDatabase>

#include <cstdio>

namespace qv::sheet {

QStringList sheetFontFamilies()
{
    // The build's copy of the face (fonts/ beside the program) keeps a PDF's text layer exact on
    // every way out; the face it was made from has the same glyphs and metrics, so a program
    // without the copy still prints the same sheet.
    static const QStringList families = [] {
        const QDir folder(QCoreApplication::applicationDirPath() + QStringLiteral("/fonts"));
        QStringList found;
        for (const QString &file : folder.entryList({QStringLiteral("QVSheetSans-*.otf")}, QDir::Files, QDir::Name)) {
            const int id = QFontDatabase::addApplicationFont(folder.filePath(file));
            for (const QString &family : QFontDatabase::applicationFontFamilies(id))
                if (!found.contains(family))
                    found << family;
        }
        if (found.isEmpty())
            std::fprintf(stderr, "%s\n",
                         qPrintable(QStringLiteral("找不到打印字体（%1），改用系统字体；PDF中个别汉字可能复制为部首")
                                        .arg(QDir::toNativeSeparators(folder.filePath(QStringLiteral("QVSheetSans-*.otf"))))));
        return found << QStringLiteral("Noto Sans CJK SC");
    }();
    return families;
}

} // namespace qv::sheet
