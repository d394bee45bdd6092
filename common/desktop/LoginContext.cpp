/*
 * Copies login values into windows and keeps the main window's MDI children by name. Working
 * windows are built from registered factories by open() and tracked through guarded pointers that
 * turn null when a frame is destroyed. setContext sends the context to them again. Long-lived
 * windows are adopted once and get the context on every show(). Only windows that derive
 * LoginFields receive values; hand() skips the rest.
 */
#include "common/desktop/LoginContext.h"

#include <QMdiArea>
#include <QMdiSubWindow>

namespace qv {

void LoginFields::takeLogin(const LoginContext &context)
{
    Var_BanBen = context.Var_BanBen;
    Port = context.Port;
    IP = context.IP;
    Var_CaoZuoYuanID = context.CaoZuoYuanID;
    // Called after all four fields are set, so an override sees the whole new set.
    loginChanged();
}

MdiChildRegistry::MdiChildRegistry(QMdiArea *area, QObject *parent) : QObject(parent), m_area(area) {}

void MdiChildRegistry::hand(QWidget *window, const LoginContext &context)
{
    // A window that is not a LoginFields is still opened and shown, only without values.
    if (auto *fields = dynamic_cast<LoginFields *>(window))
        fields->takeLogin(context);
}

void MdiChildRegistry::setContext(const LoginContext &context)
{
    m_context = context;
    // Entries whose frame is gone are skipped; they stay in the hash until their destroyed handler
    // runs.
    for (const QPointer<QMdiSubWindow> &sub : std::as_const(m_open))
        if (sub && sub->widget())
            hand(sub->widget(), m_context);
    for (const QPointer<QWidget> &window : std::as_const(m_longLived))
        if (window)
            hand(window, m_context);
}

void MdiChildRegistry::registerWindow(const QString &name, Factory factory)
{
    m_factories.insert(name, std::move(factory));
}

QWidget *MdiChildRegistry::window(const QString &name) const
{
    const QPointer<QMdiSubWindow> sub = m_open.value(name);
    return sub ? sub->widget() : nullptr;
}

QStringList MdiChildRegistry::openWindows() const
{
    QStringList names;
    for (auto it = m_open.cbegin(); it != m_open.cend(); ++it)
        if (it.value())
            names << it.key();
    // Sorted so the answer does not depend on hash order.
    names.sort();
    return names;
}

QWidget *MdiChildRegistry::open(const QString &name)
{
    if (QWidget *existing = window(name)) {
        // It may lie behind another maximised window, or be minimised: the button that opens
        // it brings it to the front, as it opened.
        QMdiSubWindow *sub = m_open.value(name);
        // A minimised window comes back maximised, as every working window opens.
        if (sub->isMinimized())
            sub->showMaximized();
        m_area->setActiveSubWindow(sub);
        return existing;
    }
    const auto factory = m_factories.constFind(name);
    if (factory == m_factories.cend())
        return nullptr;

    // A factory that answers nullptr makes open() answer nullptr as for an unregistered name, and
    // nothing is recorded.
    QWidget *child = (*factory)();
    if (!child)
        return nullptr;
    // With WA_DeleteOnClose on both the child and its frame, closing either frees both.
    child->setAttribute(Qt::WA_DeleteOnClose);
    hand(child, m_context);
    QMdiSubWindow *sub = m_area->addSubWindow(child);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    m_open.insert(name, sub);
    // A window that is closed is gone: the next use makes a new one.
    connect(sub, &QObject::destroyed, this, [this, name] {
        // The old frame's pointer is already null here; the check keeps a newer frame opened under
        // the same name from being removed.
        if (!m_open.value(name))
            m_open.remove(name);
    });
    // A child that closes itself takes its frame along.
    connect(child, &QObject::destroyed, this, [frame = QPointer<QMdiSubWindow>(sub)] {
        if (frame)
            frame->deleteLater();
    });
    // Every working window of the suite opens maximised.
    child->show();
    sub->showMaximized();
    // Emitted only for a newly made window, not when open() brings an existing one forward.
    emit windowOpened(name, child);
    return child;
}

void MdiChildRegistry::adopt(const QString &name, QWidget *window)
{
    // Not owned; adopting again under a name replaces the entry, and a destroyed window leaves a
    // null pointer that show() answers with nullptr.
    m_longLived.insert(name, window);
}

QWidget *MdiChildRegistry::show(const QString &name)
{
    QWidget *window = m_longLived.value(name);
    if (!window)
        return nullptr;
    // The values go in before the window shows, so it can use them as it opens.
    hand(window, m_context);
    window->show();
    return window;
}

} // namespace qv
