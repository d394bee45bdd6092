#pragma once

// The login values that the main window holds and hands to every window it opens, and the
// registry of those windows: each working window is one MDI child, created on first use with
// the values copied in and freed when it closes; the long-lived windows (made at start-up)
// get the values copied in every time they are shown.

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QMdiArea;
class QMdiSubWindow;

namespace qv {

struct LoginContext {
    QString IP;           // data server host
    QString Port;         // data server port, as text
    QString CaoZuoYuanID; // operator's employee number (children get it as Var_CaoZuoYuanID)
    QString CZY_ID;       // the operator row's ID
    QString Var_BanBen = QStringLiteral("Acc"); // handed on, read by nobody
};

// The four public fields of every window the main window opens.
class LoginFields {
public:
    virtual ~LoginFields() = default;

    QString Var_BanBen;
    QString Port;
    QString IP;
    QString Var_CaoZuoYuanID;

    void takeLogin(const LoginContext &context);

protected:
    // After the fields changed; a window with a connection of its own re-points it here.
    virtual void loginChanged() {}
};

class MdiChildRegistry : public QObject {
    Q_OBJECT
public:
    // Makes the window (parentless); it must derive LoginFields to receive the values.
    using Factory = std::function<QWidget *()>;

    explicit MdiChildRegistry(QMdiArea *area, QObject *parent = nullptr);

    const LoginContext &context() const { return m_context; }
    // New login values; windows that are open take them at once.
    void setContext(const LoginContext &context);

    // Working windows: single instance, MDI child opened maximised, freed on close.
    void registerWindow(const QString &name, Factory factory);
    bool isRegistered(const QString &name) const { return m_factories.contains(name); }
    // Opens the window on first use; while it is open, shows it and brings it to the front.
    // Answers the window, or nullptr when no such window is registered.
    QWidget *open(const QString &name);
    // The open window, or nullptr.
    QWidget *window(const QString &name) const;
    QStringList openWindows() const;

    // Long-lived windows, created at start-up and kept for the whole run (not owned).
    void adopt(const QString &name, QWidget *window);
    bool isAdopted(const QString &name) const { return m_longLived.contains(name) && m_longLived.value(name); }
    // Copies the values in and shows the window, every time; nullptr when not adopted.
    QWidget *show(const QString &name);

signals:
    void windowOpened(const QString &name, QWidget *window);

private:
    static void hand(QWidget *window, const LoginContext &context);

    QMdiArea *m_area;
    LoginContext m_context;
    QHash<QString, Factory> m_factories;
    QHash<QString, QPointer<QMdiSubWindow>> m_open;
    QHash<QString, QPointer<QWidget>> m_longLived;
};

} // namespace qv
