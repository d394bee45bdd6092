/*
 * An event filter catches Return and Enter on registered fields. Following each field's Mode, it
 * moves the focus to the next Tab-reachable field, runs the field's action, or does both in that
 * order. Rules are kept per watched object and are dropped when that object is destroyed, and
 * other keys and objects pass through.
 */
#include "common/widgets/EnterMovesFocus.h"

#include <QEvent>
#include <QKeyEvent>
#include <QWidget>

namespace qv {

EnterMovesFocus::EnterMovesFocus(QObject *parent) : QObject(parent) {}

void EnterMovesFocus::watch(QWidget *field)
{
    watch(field, {}, MoveOnly);
}

void EnterMovesFocus::watch(const QList<QWidget *> &fields)
{
    for (QWidget *f : fields)
        watch(f);
}

void EnterMovesFocus::watch(QWidget *field, std::function<void()> action, Mode mode)
{
    if (!field)
        return;
    // Watching a field again replaces its rule instead of adding a second one.
    m_rules.insert(field, Rule{std::move(action), mode});
    field->installEventFilter(this);
    connect(field, &QObject::destroyed, this, [this](QObject *gone) { m_rules.remove(gone); });
}

QWidget *EnterMovesFocus::nextField(QWidget *from)
{
    if (!from)
        return nullptr;
    QWidget *const window = from->window();
    // Walks the focus chain at most once around, stopping on returning to from, so nothing loops
    // when no field qualifies.
    for (QWidget *w = from->nextInFocusChain(); w && w != from; w = w->nextInFocusChain()) {
        if (w->window() != window || !(w->focusPolicy() & Qt::TabFocus) || !w->isVisibleTo(window) ||
            !w->isEnabled() || w->focusProxy())
            continue;
        return w;
    }
    return nullptr;
}

bool EnterMovesFocus::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    const auto *key = static_cast<QKeyEvent *>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
        return QObject::eventFilter(watched, event);
    const auto it = m_rules.constFind(watched);
    if (it == m_rules.constEnd())
        return QObject::eventFilter(watched, event);
    const Rule rule = it.value(); // the action may end the window and this filter with it
    if (rule.mode != RunOnly) {
        if (QWidget *next = nextField(qobject_cast<QWidget *>(watched)))
            next->setFocus(Qt::TabFocusReason);
    }
    if (rule.mode != MoveOnly && rule.action)
        rule.action();
    // Enter is always consumed on a watched field, so neither the field nor a default button sees
    // it.
    return true;
}

} // namespace qv
