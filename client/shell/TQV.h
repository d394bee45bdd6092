#pragma once

// The client's main window: an MDI frame that holds the login values and the local database
// connections, opens every working window as a single MDI child, and carries the four
// options, the lock button and the commands of the banner, the system menu and the bottom bar.

#include "client/shell/XTPeiZhi.h"
#include "common/data/Database.h"
#include "common/desktop/LoginContext.h"

#include <QHash>
#include <QMainWindow>
#include <QVector>

#include <functional>

class QCheckBox;
class QLabel;
class QMdiArea;
class QMenu;
class QStatusBar;
class QTimer;
class QToolButton;

namespace qv {

struct LoginResult;
class TXTMK_XTDL;

class TQV : public QMainWindow {
    Q_OBJECT
public:
    // Working windows (one global each) and the long-lived windows made at start-up.
    static inline const QString KHZL_KHZLGL = QStringLiteral("KHZL_KHZLGL");   // 客户中心
    static inline const QString SWGL_GSSWGL = QStringLiteral("SWGL_GSSWGL");   // 事务管理
    static inline const QString DXPT_KHQFPT = QStringLiteral("DXPT_KHQFPT");   // 短信平台
    static inline const QString DXPT_DXFSGL = QStringLiteral("DXPT_DXFSGL");   // 短信记录
    static inline const QString DHPT_DHJL = QStringLiteral("DHPT_DHJL");       // 通话记录
    static inline const QString DYPZ_PTDDYSZ = QStringLiteral("DYPZ_PTDDYSZ"); // 普通单打印模板设置
    static inline const QString DYPZ_SLDDYSZ = QStringLiteral("DYPZ_SLDDYSZ"); // 三联单打印模板配置
    static inline const QString TXPT_LDDP = QStringLiteral("TXPT_LDDP");       // incoming-call screen
    static inline const QString Form1 = QStringLiteral("Form1");               // telephone-box window

    explicit TQV(QWidget *parent = nullptr);
    ~TQV() override;

    void setLoginDialog(TXTMK_XTDL *dialog) { m_loginDialog = dialog; }

    // Login values and the program-wide texts.
    const LoginContext &loginContext() const { return m_registry->context(); }
    QString a;         // "Acc"
    QString MingCheng; // product name
    QString BanBen;    // version text
    QString BianHao;   // product number

    // Plug-in call fields.
    QString MoKuaiID, GongNeng, YinYong, ShuJuID, LinShi, FanHui;
    // What "事务速记" hands on: the affair number last chosen on the incoming-call screen and
    // the record ID last chosen in the call records window, set by those windows.
    QString LDDP_XuanZeShiWu;
    QString DHJL_XuanZeJiLu;

    // Local databases, opened by the login; the two print databases are closed again at once
    // and name their files only (path()).
    Database Bdata;
    Database DYpzdb;
    Database LSsjdb;

    MdiChildRegistry &windows() { return *m_registry; }
    QMdiArea *mdiArea() const { return m_mdi; }
    QTimer *Timer1() const { return m_timer; }
    QCheckBox *CheckBox1() const { return m_options[XTPeiZhi::XTTiShi]; } // 系统信息提示
    QCheckBox *CheckBox2() const { return m_options[XTPeiZhi::SWTiXing]; } // 公司事务提醒
    QCheckBox *CheckBox3() const { return m_options[XTPeiZhi::LDJianShi]; } // 开启来电监视
    QCheckBox *CheckBox4() const { return m_options[XTPeiZhi::LDDanPing]; } // 客户来电弹屏
    QString panelText(int panel) const;
    // A passing message of the client ("无法连接数据服务器…") in the "系统提示：" panel, so the
    // operator panels stay in view; empty brings the welcome line back.
    void showSystemHint(const QString &text);
    int panelWidth(int panel) const;
    // A banner or bottom-bar button by its caption or hint.
    QToolButton *button(const QString &captionOrHint) const;
    QMenu *systemMenu() const { return m_systemMenu; }

    // The success of a login: new operator, server and databases; open windows follow.
    void takeLogin(LoginResult &&result);
    // The exit dialog's "备份退出": true when the copy was made and the client may end.
    void setBackup(std::function<bool()> backup) { m_backup = std::move(backup); }

public slots:
    // First show: identity texts, login, options.
    void FormShow();
    void CheckBox1Click(bool on);
    void CheckBox2Click(bool on);
    void CheckBox3Click(bool on);
    void CheckBox4Click(bool on);

    // Working windows: open once; a second use while open does nothing.
    void openWorkingWindow(const QString &name);
    // Long-lived windows: values copied in and shown, every time.
    void showLongLived(const QString &name);
    void ShiWuSuJiClick();      // 事务速记: the affair card, to add an affair
    void ZaiXianDuanXinClick(); // 在线短信: the outside plug-in websms
    void GuanYuClick();         // 关于
    void lock();                // 注销锁定
    void showExitDialog();      // 关闭系统

signals:
    void closed();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    QWidget *makeBanner();
    QWidget *makeBottomBar();
    QStatusBar *makeStatusBar();
    void optionChanged(XTPeiZhi::Option option, bool on);

    QMdiArea *m_mdi;
    MdiChildRegistry *m_registry;
    TXTMK_XTDL *m_loginDialog = nullptr;
    QTimer *m_timer;
    QCheckBox *m_options[XTPeiZhi::OptionCount] = {};
    QVector<QLabel *> m_panels;
    QHash<QString, QToolButton *> m_buttons;
    std::function<bool()> m_backup;
    QMenu *m_systemMenu = nullptr;
    bool m_firstShowDone = false;
};

} // namespace qv
