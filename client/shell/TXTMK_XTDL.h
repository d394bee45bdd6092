#pragma once

// The login dialog: shown modally at start-up and by the lock button. Borderless; dragged by
// its background; Enter moves to the next field, and in the password field also logs in.
// On success it hands the operator, the server and the local databases to the main window
// and the data module, and closes with Accepted.

#include "client/shell/LoginController.h"

#include <QDialog>

class QLineEdit;
namespace qv { class EnterMovesFocus; }
class QToolButton;

namespace qv {

class TQV;
class TTdata;

class TXTMK_XTDL : public QDialog {
    Q_OBJECT
public:
    explicit TXTMK_XTDL(QWidget *parent = nullptr);

    void setTargets(TQV *mainWindow, TTdata *dataModule);
    LoginController &work() { return m_work; }

    QLineEdit *portEdit() const { return m_port; }
    QLineEdit *hostEdit() const { return m_host; }
    QLineEdit *nameEdit() const { return m_name; }
    QLineEdit *passwordEdit() const { return m_password; }
    QToolButton *loginButton() const { return m_login; }
    QToolButton *quitButton() const { return m_quit; }
    QToolButton *testButton() const { return m_test; }

public slots:
    void SpeedButton1Click(); // 登陆
    void SpeedButton2Click(); // 退出
    void SpeedButton3Click(); // 测试服务器连接

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    LoginController m_work;
    TQV *m_main = nullptr;
    TTdata *m_data = nullptr;

    QLineEdit *m_port;
    QLineEdit *m_host;
    QLineEdit *m_name;
    QLineEdit *m_password;
    qv::EnterMovesFocus *m_enter = nullptr;
    QToolButton *m_test;
    QToolButton *m_login;
    QToolButton *m_quit;

};

} // namespace qv
