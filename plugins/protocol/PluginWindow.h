#pragma once

// The callee side of a plug-in call: the base of every plug-in window and the export helper.
//
//   class TKHZL_KHZSXX : public qv::PluginWindow { ... };
//   QV_PLUGIN_ENTRY(ShowQVKHZSXX0D05, TKHZL_KHZSXX)
//
// The export creates the window without owner, copies the nine texts into its Var_ fields,
// shows it modally, sets Input only when it closed with OK, frees it and returns.
//
// The caller unloads the library right after the call, so nothing of the plug-in may outlive
// it: no connection from the caller's objects to the plug-in's code, no metatype of its own,
// and no QStringLiteral text handed to anything that keeps it (its characters live in the
// library's memory). Objects it left for deferred deletion are deleted before the unload.

#include "plugins/protocol/qvplugin.h"

#include <QDialog>
#include <QString>

#include <functional>

namespace qv {

class PluginWindow : public QDialog {
    Q_OBJECT

public:
    explicit PluginWindow(QWidget *parent = nullptr);

    // The call's texts, in the order every plug-in window declares them. No window assigns
    // Var_FanHui, so Input stays unchanged unless a window closes with OK.
    QString Var_BanBen;
    QString Var_Port;
    QString Var_IP;
    QString Var_MoKuaiID;
    QString Var_GongNeng;
    QString Var_YinYong;
    QString Var_FanHui;
    QString Var_ShuJuID;
    QString Var_CaoZuoYuanID;
    QString Var_LinShi;

    // Every way of closing (buttons, Escape, the title bar) ends here; closing() runs first.
    void done(int result) final;
    // A plain hide() ends the modal loop too: it is taken as a cancel through done().
    void setVisible(bool visible) override;

protected:
    // The show handler: the window sets up its mode from the Var_ fields. Runs once. It may
    // close the window; the close then takes effect as soon as the modal loop runs.
    virtual void prepare() {}
    // Runs once, before the modal loop ends, whatever closed the window.
    virtual void closing(int result) { Q_UNUSED(result) }

    void showEvent(QShowEvent *event) override;

private:
    bool m_prepared = false;
    bool m_preparing = false;
    bool m_closed = false;
};

namespace plugin {

// Runs one plug-in window for an export: see the header comment. Returns 0 without a window
// when the process has no QApplication or the call is not on its thread.
std::uint8_t showWindow(const char *exportName, const std::function<PluginWindow *()> &make,
                        const char16_t *const texts[9], char16_t **Input);

// The texts of a call as the callee reads them (a null pointer is empty text).
QString argumentText(const char16_t *text);

// With QV_PLUGIN_TRACE naming a file, each call appends one JSON line with the export name and
// the ten arguments as received (a null pointer as null), so caller tests can check them.
void traceCall(const char *exportName, const char16_t *const texts[9], char16_t *const *Input);

// Called with each plug-in window right before it runs modally; tests drive windows with it.
// An empty function removes the observer.
void setWindowObserver(std::function<void(PluginWindow *)> observer);

} // namespace plugin
} // namespace qv

#define QV_PLUGIN_ENTRY(ExportName, WindowClass)                                                       \
    QV_PLUGIN_EXPORT std::uint8_t ExportName(QV_PLUGIN_PARAMETERS)                                     \
    {                                                                                                  \
        const char16_t *const texts[9] = {Text, Port, IP, CaoZuoYuanID, MoKuaiID,                      \
                                          GongNeng, YinYong, ShuJuID, LinShi};                         \
        return ::qv::plugin::showWindow(#ExportName, [] { return new WindowClass; }, texts, Input);   \
    }
