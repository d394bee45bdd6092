// A stand-in plug-in for the main window's tests: it writes the nine texts it was called with,
// one per line, to plugin-call.txt in the working directory, and shows no window.

#include "plugins/protocol/qvplugin.h"

#include <QFile>
#include <QString>

namespace {
QString text(const char16_t *value) { return value ? QString::fromUtf16(value) : QString(); }
} // namespace

QV_PLUGIN_EXPORT uint8_t QV_RECORDER_EXPORT(QV_PLUGIN_PARAMETERS)
{
    (void)Input;
    QFile file(QStringLiteral("plugin-call.txt"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        const QStringList values{text(Text),     text(Port),     text(IP),      text(CaoZuoYuanID), text(MoKuaiID),
                                 text(GongNeng), text(YinYong),  text(ShuJuID), text(LinShi)};
        file.write(values.join(QLatin1Char('\n')).toUtf8());
    }
    return 0;
}
