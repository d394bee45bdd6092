#include "common/desktop/PluginCaller.h"

#include "common/widgets/Prompter.h"
#include "common/rules/ReturnFlag.h"
#include "plugins/protocol/qvplugin.h"
#include "qvsettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

#include <cstdlib>
#include <string>

namespace qv {

namespace {

QString &folderOverride()
{
    static QString folder;
    return folder;
}

const QString Caption = QStringLiteral("您好");

// A null pointer stands for empty text; the buffers live until the call returns.
struct ArgumentBuffers {
    explicit ArgumentBuffers(const PluginArgs &args)
        : texts{args.Text, args.Port, args.IP, args.CaoZuoYuanID, args.MoKuaiID,
                args.GongNeng, args.YinYong, args.ShuJuID, args.LinShi}
    {
    }
    const char16_t *at(int i) const
    {
        return texts[i].isEmpty() ? nullptr : reinterpret_cast<const char16_t *>(texts[i].utf16());
    }
    QString texts[9];
};

class Library {
public:
    explicit Library(const QString &path)
        : m_handle(::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL))
    {
    }
    ~Library()
    {
        if (m_handle)
            ::dlclose(m_handle);
    }
    Library(const Library &) = delete;
    Library &operator=(const Library &) = delete;

    bool loaded() const { return m_handle != nullptr; }
    void *symbol(const QByteArray &name) const { return ::dlsym(m_handle, name.constData()); }

private:
    void *m_handle;
};

} // namespace

QString pluginFolder()
{
    if (!folderOverride().isEmpty())
        return folderOverride();
    return QCoreApplication::applicationDirPath() + QStringLiteral("/Win32");
}

QString pluginPath(const QString &library)
{
    return pluginFolder() + QLatin1Char('/') + library + QStringLiteral(".so");
}

void setPluginFolder(const QString &absoluteFolder)
{
    if (absoluteFolder.isEmpty() || QDir::isAbsolutePath(absoluteFolder))
        folderOverride() = QDir::cleanPath(absoluteFolder);
}

bool resetReturnFlag(FlagReset reset)
{
    if (reset == FlagReset::None)
        return true;
    if (ReturnFlag::reset())
        return true;
    if (reset == FlagReset::Warn) {
        const QString text = QStringLiteral("系统错误#002，请与我们联系:") + QLatin1Char('\n')
                             + QString::fromUtf8(settings::SupplierLine1) + QLatin1Char('\n')
                             + QString::fromUtf8(settings::SupplierLine2) + QLatin1Char('\n')
                             + QString::fromUtf8(settings::SupplierLine3);
        Prompter::show(text, QStringLiteral("您好，请谅解"), Prompter::Warning);
    }
    return false;
}

PluginResult callPlugin(const PluginTarget &target, const PluginArgs &args, FlagReset reset)
{
    PluginResult result;
    // A flag that could not be cleared still holds an earlier answer: it must not pass for this one.
    const bool flagCleared = resetReturnFlag(reset);

    // By absolute path only: no search path can put another library in its place. A name
    // that would leave the folder is no plug-in of ours.
    const bool plainName = !target.library.isEmpty() && !target.library.contains(QLatin1Char('/'));
    const QString path = pluginPath(target.library);
    if (!plainName || !QDir::isAbsolutePath(path) || !QFileInfo(path).isFile()) {
        Prompter::show(QStringLiteral("系统文件不存在，问题#004"), Caption, Prompter::Warning);
        return result;
    }
    Library library(path);
    if (!library.loaded()) {
        const char *why = ::dlerror();
        qWarning("plug-in %s: %s", qPrintable(path), why ? why : "not loadable");
        Prompter::show(QStringLiteral("系统文件不存在，问题#004"), Caption, Prompter::Warning);
        return result;
    }
    auto entry = reinterpret_cast<QvPluginEntry>(library.symbol(target.exportName));
    if (!entry) {
        result.status = PluginResult::ExportMissing;
        Prompter::show(QStringLiteral("函数不正确，问题#003"), Caption, Prompter::Warning);
        return result; // unloaded on the way out
    }

    const ArgumentBuffers buffers(args);
    char16_t *input = nullptr; // no window reads it; set only on OK
    result.returned = entry(buffers.at(0), buffers.at(1), buffers.at(2), buffers.at(3), buffers.at(4),
                            buffers.at(5), buffers.at(6), buffers.at(7), buffers.at(8), &input) != 0;
    result.status = PluginResult::Called;
    if (input) {
        result.input = QString(reinterpret_cast<const QChar *>(input),
                               qsizetype(std::char_traits<char16_t>::length(input)));
        std::free(input);
    }
    // Objects the plug-in left for deferred deletion must go while their code is still mapped.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    if (flagCleared) {
        result.word = ReturnFlag::word();
        result.id = ReturnFlag::id();
    }
    return result;
}

} // namespace qv
