/*
 * Runs plug-in windows for the C exports. PluginWindow sends every close through done(), which
 * calls closing() once and defers a close asked for during prepare(). showWindow checks the thread
 * and traces the call. runWindow fills the Var_ fields, lets the observer act, runs the window
 * modally and, on OK, copies Var_FanHui into a malloc'd Input. No exception passes showWindow.
 */
#include "plugins/protocol/PluginWindow.h"

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace qv {

PluginWindow::PluginWindow(QWidget *parent)
    : QDialog(parent)
{
    setModal(true);
    setWindowFlag(Qt::WindowStaysOnTopHint);
}

void PluginWindow::done(int result)
{
    if (m_preparing) {
        // The show handler runs before the modal loop starts: a window hidden now would leave
        // that loop waiting for ever. Close from inside the loop instead.
        QMetaObject::invokeMethod(this, [this, result] { done(result); }, Qt::QueuedConnection);
        return;
    }
    // m_closed keeps closing() to one run even when done is reached again.
    if (!m_closed) {
        m_closed = true;
        closing(result);
    }
    QDialog::done(result);
}

void PluginWindow::setVisible(bool visible)
{
    // Once done has set m_closed, the hide done itself performs passes straight to QDialog, so
    // this does not recurse.
    if (!visible && isVisible() && !m_closed) {
        done(QDialog::Rejected);
        return;
    }
    QDialog::setVisible(visible);
}

void PluginWindow::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Showing the window again does not run prepare a second time.
    if (!m_prepared) {
        m_prepared = true;
        m_preparing = true;
        prepare();
        m_preparing = false;
    }
}

namespace plugin {

namespace {

// Ten names for the JSON trace: the nine texts in export order, then Input.
const char *const ArgumentNames[10] = {"Text", "Port", "IP", "CaoZuoYuanID", "MoKuaiID",
                                       "GongNeng", "YinYong", "ShuJuID", "LinShi", "Input"};

std::function<void(PluginWindow *)> &observer()
{
    static std::function<void(PluginWindow *)> instance;
    return instance;
}

char16_t *mallocCopy(const QString &text)
{
    // The size includes the terminator: "ab" gives 3 × 2 = 6 bytes, 4 copied and then a zero unit.
    const size_t size = (size_t(text.size()) + 1) * sizeof(char16_t);
    auto *copy = static_cast<char16_t *>(std::malloc(size));
    if (copy) {
        std::memcpy(copy, text.utf16(), size - sizeof(char16_t));
        copy[text.size()] = u'\0';
    }
    return copy;
}

std::uint8_t runWindow(const std::function<PluginWindow *()> &make, const char16_t *const texts[9], char16_t **Input)
{
    // The window belongs to this call and is deleted when it returns, after the modal loop.
    std::unique_ptr<PluginWindow> window(make());
    // texts[0] is the Text argument, and it is stored in Var_BanBen.
    window->Var_BanBen = argumentText(texts[0]);
    window->Var_Port = argumentText(texts[1]);
    window->Var_IP = argumentText(texts[2]);
    window->Var_CaoZuoYuanID = argumentText(texts[3]);
    window->Var_MoKuaiID = argumentText(texts[4]);
    window->Var_GongNeng = argumentText(texts[5]);
    window->Var_YinYong = argumentText(texts[6]);
    window->Var_ShuJuID = argumentText(texts[7]);
    window->Var_LinShi = argumentText(texts[8]);

    // An observer may close the window at once; the modal loop would then wait for ever.
    bool closedEarly = false;
    // The window is the connection's context, so the connection ends with the window, before
    // closedEarly goes out of scope.
    QObject::connect(window.get(), &QDialog::finished, window.get(), [&closedEarly] { closedEarly = true; });
    if (observer())
        observer()(window.get());
    // If the observer already closed the window, exec is skipped and the stored result is used.
    const int result = closedEarly ? window->result() : window->exec();

    if (result != QDialog::Accepted)
        return 0;
    // A null Input means the caller wants no answer; an OK close still returns 1.
    if (Input) {
        char16_t *copy = mallocCopy(window->Var_FanHui);
        if (!copy)
            return 0; // no answer rather than a broken one
        *Input = copy;
    }
    return 1;
}

} // namespace

QString argumentText(const char16_t *text)
{
    if (!text)
        return QString();
    // Taken as it is: no byte-order mark is interpreted or dropped.
    return QString(reinterpret_cast<const QChar *>(text), qsizetype(std::char_traits<char16_t>::length(text)));
}

void traceCall(const char *exportName, const char16_t *const texts[9], char16_t *const *Input)
{
    const QString path = qEnvironmentVariable("QV_PLUGIN_TRACE");
    if (path.isEmpty())
        return;
    QJsonObject line;
    line.insert(QStringLiteral("export"), QString::fromLatin1(exportName));
    for (int i = 0; i < 9; ++i) {
        line.insert(QString::fromLatin1(ArgumentNames[i]),
                    texts[i] ? QJsonValue(argumentText(texts[i])) : QJsonValue(QJsonValue::Null));
    }
    line.insert(QStringLiteral("Input"), Input && *Input ? QJsonValue(argumentText(*Input))
                                                         : QJsonValue(QJsonValue::Null));
    QFile file(path);
    // A trace file that cannot be opened drops the line without any message.
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
}

void setWindowObserver(std::function<void(PluginWindow *)> callback)
{
    observer() = std::move(callback);
}

std::uint8_t showWindow(const char *exportName, const std::function<PluginWindow *()> &make,
                        const char16_t *const texts[9], char16_t **Input)
{
    traceCall(exportName, texts, Input);

    // The plug-in never makes an application of its own: it lives in its caller's.
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app || QThread::currentThread() != app->thread()) {
        qWarning("%s: called without a QApplication on its thread", exportName);
        return 0;
    }

    // Nothing may unwind through the C boundary into the caller.
    try {
        return runWindow(make, texts, Input);
    } catch (const std::exception &e) {
        qWarning("%s: %s", exportName, e.what());
    } catch (...) {
        qWarning("%s: unexpected failure", exportName);
    }
    return 0;
}

} // namespace plugin
} // namespace qv
