#pragma once

// The data server's one window: "服务管理" and "关于" tabs, the tray icon that stands in for
// the window while the program is minimised, and the question that guards closing.

#include <QWidget>

class QMenu;
class QSystemTrayIcon;

namespace qv::server {

class TQV : public QWidget {
    Q_OBJECT
public:
    explicit TQV(QWidget *parent = nullptr);
    ~TQV() override;

    // Minimise: into the tray when the desktop has one, otherwise an ordinary minimised window
    // (which stays reachable from the task bar).
    void OnMin();
    // Double-click on the tray icon: the window returns and the icon goes.
    void restoreFromTray();
    bool isInTray() const;
    QMenu *trayMenu() const { return m_menu; }

    // The window sits in the middle of its screen (done at the first show).
    void centreOnScreen();

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    QSystemTrayIcon *m_tray;
    QMenu *m_menu;
    bool m_centred = false;
};

// "Sapphire Kamri": the server's own look; answers false (and leaves the default) when it
// cannot be applied.
bool applySapphireKamri(QString *error);

} // namespace qv::server
