#include "common/widgets/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace qv {

namespace {

// Qt 6 renamed the file dialog's type texts to the context QAbstractFileIconProvider, which
// qtbase_zh_CN does not translate yet: without these the dialog shows "Folder".
class FileTypeWords : public QTranslator {
public:
    using QTranslator::QTranslator;

    bool isEmpty() const override { return false; }

    QString translate(const char *context, const char *sourceText, const char *, int) const override
    {
        if (qstrcmp(context, "QAbstractFileIconProvider") != 0 && qstrcmp(context, "QFileIconProvider") != 0)
            return QString();
        static const struct {
            const char *english;
            const char *chinese;
        } words[] = {{"Folder", "文件夹"}, {"File Folder", "文件夹"}, {"Drive", "驱动器"},
                     {"Shortcut", "快捷方式"}, {"Alias", "快捷方式"}, {"Unknown", "未知"},
                     {"File", "文件"}, {"%1 File", "%1 文件"}};
        for (const auto &word : words)
            if (qstrcmp(sourceText, word.english) == 0)
                return QString::fromUtf8(word.chinese);
        return QString();
    }
};

} // namespace

bool loadQtTranslations(QCoreApplication &app)
{
    // Month and day names of calendars and date pickers too. Stored and compared texts never
    // depend on it: DateTimeText always formats with the C locale.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    QCoreApplication::installTranslator(new FileTypeWords(&app));
    auto *translator = new QTranslator(&app);
    if (!translator->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

} // namespace qv
