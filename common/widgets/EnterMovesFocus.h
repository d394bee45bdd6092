#pragma once

// Enter moves the focus to the next field, as Tab does, in the windows that ask for it. A
// field may instead (or also) run an action on Enter, e.g. the remark box pressing OK:
//
//   auto *enter = new qv::EnterMovesFocus(this);
//   enter->watch({ui->number, ui->name, ui->phone});
//   enter->watch(ui->remark, [this] { okPressed(); }, qv::EnterMovesFocus::RunOnly);
//   enter->watch(ui->password, [this] { login(); }, qv::EnterMovesFocus::MoveThenRun);

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

namespace qv {

class EnterMovesFocus : public QObject {
    Q_OBJECT

public:
    enum Mode { MoveOnly, MoveThenRun, RunOnly };

    explicit EnterMovesFocus(QObject *parent = nullptr);

    void watch(QWidget *field);
    void watch(const QList<QWidget *> &fields);
    void watch(QWidget *field, std::function<void()> action, Mode mode);

    // The next field after `from` in the tab chain of its window that takes the focus by Tab,
    // is visible and enabled; nullptr when there is none.
    static QWidget *nextField(QWidget *from);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Rule {
        std::function<void()> action;
        Mode mode = MoveOnly;
    };
    QHash<QObject *, Rule> m_rules;
};

} // namespace qv
