/*
 * Builds and runs the client's main window: a blue banner of ten tool buttons, the MDI work area,
 * the status panels, and a bottom bar of tool buttons and option boxes. The first show queues
 * FormShow, which fills the identity texts and the registry's context, runs the login dialog and
 * then loads the stored options. takeLogin takes over the databases and operator from a successful
 * login and puts them into the context and the status panels. Working windows open through the
 * MdiChildRegistry, plugins receive the string fields as arguments, and closing goes through the
 * exit dialog before closed is emitted.
 */
#include "client/shell/TQV.h"

#include "client/shell/LoginController.h"
#include "client/shell/ProgramEnd.h"
#include "client/shell/StatusPanels.h"
#include "client/shell/TBZZX_GY.h"
#include "client/shell/TFXTMK_XTTC.h"
#include "client/shell/TXTMK_XTDL.h"
#include "common/data/IniFile.h"
#include "common/desktop/Launcher.h"
#include "common/widgets/Prompter.h"
#include "common/widgets/StandardError.h"
#include "common/desktop/PluginCaller.h"
#include "qvsettings.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMdiArea>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace qv {

namespace {

const QString Caption = QStringLiteral("您好");
const QString ProductName = QStringLiteral("祁蔚客户信息管理系统");

// A strip with a painted background, standing in for the banner and bottom-bar pictures.
class Strip : public QWidget {
public:
    Strip(QColor top, QColor bottom, QWidget *parent) : QWidget(parent), m_top(top), m_bottom(bottom) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // The gradient runs from m_top at the top edge to m_bottom at the bottom, whatever the
        // strip's height.
        QLinearGradient gradient(0, 0, 0, height());
        gradient.setColorAt(0, m_top);
        gradient.setColorAt(1, m_bottom);
        painter.fillRect(rect(), gradient);
    }

private:
    QColor m_top;
    QColor m_bottom;
};

using Panel = StatusPanels::Panel;

// Index of the last entry in statusPanels, the 998-pixel welcome text.
const int SystemHintPanel = 12;

QString welcomeText()
{
    return QStringLiteral("欢迎使用祁蔚系列产品，服务热线：") + QString::fromUtf8(settings::ServicePhone);
}

// The panel order is fixed: m_panels takes the labels in this order, and takeLogin writes indexes
// 0, 2 and 4. Panel 0 has width 0, so it stays hidden but still holds the CTQX text. Panels 2 and
// 4 start with SuperAdminName and an empty number.
QVector<Panel> statusPanels()
{
    return {
        {QStringLiteral("权限"), 0},
        {QStringLiteral("操作员工："), 68},
        {QString::fromUtf8(settings::SuperAdminName), 98},
        {QStringLiteral("编号："), 38},
        {QString(), 118},
        {QStringLiteral("公司名称："), 68},
        {QString::fromUtf8(settings::CompanyName), 158},
        {QStringLiteral("公司电话："), 68},
        {QString::fromUtf8(settings::CompanyPhone), 118},
        {QStringLiteral("公司地址："), 68},
        {QString::fromUtf8(settings::CompanyAddress), 298},
        {QStringLiteral("系统提示："), 68},
        {welcomeText(), 998},
    };
}

} // namespace

TQV::TQV(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("QV"));
    setWindowTitle(ProductName);

    m_mdi = new QMdiArea(this);
    m_mdi->setObjectName(QStringLiteral("MdiArea"));
    // The registry works on the MDI area; FormShow and takeLogin hand it the login context.
    m_registry = new MdiChildRegistry(m_mdi, this);

    // The reminder poll belongs to the affair reminder; the timer only runs or rests here.
    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("Timer1"));
    m_timer->setInterval(1);

    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(makeBanner());
    layout->addWidget(m_mdi, 1);
    layout->addWidget(makeStatusBar());
    layout->addWidget(makeBottomBar());
    setCentralWidget(central);
}

TQV::~TQV() = default;

QWidget *TQV::makeBanner()
{
    auto *banner = new Strip(QColor(0x17, 0x4e, 0x96), QColor(0x3f, 0x86, 0xd0), this);
    banner->setObjectName(QStringLiteral("Banner"));
    banner->setFixedHeight(105);
    auto *row = new QHBoxLayout(banner);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(6);

    struct Entry {
        QString caption;
        QStyle::StandardPixmap icon;
        std::function<void()> action;
    };
    // The "系统配置" action uses m_systemMenu, which is made only after this list. The lambda runs on
    // a click, after makeBanner has returned, so the menu exists by then.
    const QVector<Entry> entries{
        {QStringLiteral("客户中心"), QStyle::SP_DirHomeIcon, [this] { openWorkingWindow(KHZL_KHZLGL); }},
        {QStringLiteral("事务管理"), QStyle::SP_FileDialogDetailedView, [this] { openWorkingWindow(SWGL_GSSWGL); }},
        {QStringLiteral("短信平台"), QStyle::SP_MessageBoxInformation, [this] { openWorkingWindow(DXPT_KHQFPT); }},
        {QStringLiteral("短信记录"), QStyle::SP_FileDialogListView, [this] { openWorkingWindow(DXPT_DXFSGL); }},
        {QStringLiteral("通话记录"), QStyle::SP_FileDialogContentsView, [this] { openWorkingWindow(DHPT_DHJL); }},
        {QStringLiteral("事务速记"), QStyle::SP_FileDialogNewFolder, [this] { ShiWuSuJiClick(); }},
        {QStringLiteral("在线短信"), QStyle::SP_DriveNetIcon, [this] { ZaiXianDuanXinClick(); }},
        {QStringLiteral("最新来电"), QStyle::SP_MediaVolume, [this] { showLongLived(TXPT_LDDP); }},
        {QStringLiteral("系统配置"), QStyle::SP_ComputerIcon, [this] { m_systemMenu->popup(QCursor::pos()); }},
        {QStringLiteral("关闭系统"), QStyle::SP_DialogCloseButton, [this] { showExitDialog(); }},
    };
    // White captions on the blue banner in every state: hovered and pressed buttons darken or
    // lighten the banner a little instead of taking the style's light button face.
    banner->setStyleSheet(QStringLiteral(
        "QToolButton { color: white; background: transparent; border: 1px solid transparent;"
        " border-radius: 4px; padding: 2px 4px; }"
        "QToolButton:hover { background: rgba(255, 255, 255, 48); border-color: rgba(255, 255, 255, 120); }"
        "QToolButton:pressed { background: rgba(0, 0, 0, 64); border-color: rgba(255, 255, 255, 120); }"));
    for (const Entry &entry : entries) {
        auto *button = new QToolButton(banner);
        button->setText(entry.caption);
        // Every picture on the same square canvas, so all captions sit on one line whatever
        // size the theme gives a picture.
        const QSize size(48, 48);
        QPixmap picture = style()->standardIcon(entry.icon).pixmap(size);
        // A picture is scaled when it is larger on either side or smaller on both, keeping its
        // aspect ratio: 32 x 32 becomes 48 x 48, 64 x 48 becomes 48 x 36, and a 48 x 40 picture
        // stays as it is.
        if (picture.width() > size.width() || picture.height() > size.height()
            || (picture.width() < size.width() && picture.height() < size.height()))
            picture = picture.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QPixmap canvas(size);
        canvas.fill(Qt::transparent);
        {
            QPainter painter(&canvas);
            // Centred on the canvas: a 48 x 36 picture starts at y = 6, and a 48 x 40 one at y =
            // 4.
            painter.drawPixmap((size.width() - picture.width()) / 2, (size.height() - picture.height()) / 2, picture);
        }
        button->setIcon(QIcon(canvas));
        button->setIconSize(size);
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setAutoRaise(true);
        connect(button, &QToolButton::clicked, this, entry.action);
        row->addWidget(button, 0, Qt::AlignVCenter);
        // Banner captions and bottom-bar hints share one map for button(). The texts are all
        // different; a repeated one would replace the earlier entry.
        m_buttons.insert(entry.caption, button);
    }
    row->addStretch();

    m_systemMenu = new QMenu(this);
    QMenu *templates = m_systemMenu->addMenu(QStringLiteral("打印模板配置"));
    templates->addAction(QStringLiteral("普通单打印模板设置"), this, [this] { openWorkingWindow(DYPZ_PTDDYSZ); });
    templates->addAction(QStringLiteral("三联单打印模板配置"), this, [this] { openWorkingWindow(DYPZ_SLDDYSZ); });
    return banner;
}

QStatusBar *TQV::makeStatusBar()
{
    auto *bar = new QStatusBar(this);
    bar->setObjectName(QStringLiteral("StatusBar1"));
    bar->setSizeGripEnabled(false);
    // The panels share the window's width: nothing pushes the window wider than the screen.
    auto *panels = new StatusPanels(statusPanels(), bar);
    bar->addWidget(panels, 1);
    for (int i = 0; i < panels->count(); ++i)
        m_panels << panels->panel(i);
    return bar;
}

QWidget *TQV::makeBottomBar()
{
    auto *bottom = new Strip(QColor(0xdc, 0xe8, 0xf5), QColor(0xb4, 0xcc, 0xe8), this);
    bottom->setObjectName(QStringLiteral("BottomBar"));
    bottom->setFixedHeight(31);
    auto *row = new QHBoxLayout(bottom);
    row->setContentsMargins(8, 2, 8, 2);
    row->setSpacing(4);

    struct Entry {
        QString hint;
        QStyle::StandardPixmap icon;
        std::function<void()> action;
    };
    const QVector<Entry> entries{
        {QStringLiteral("注销锁定"), QStyle::SP_DialogResetButton, [this] { lock(); }},
        {QStringLiteral("开启电话监视"), QStyle::SP_MediaPlay, [this] { showLongLived(Form1); }},
        {QStringLiteral("开启计算器"), QStyle::SP_DesktopIcon, [this] { Launcher::calculator(this); }},
        {QStringLiteral("公司网站"), QStyle::SP_DirLinkIcon,
         [this] { Launcher::openLink(QString::fromUtf8(settings::SupplierWebsite), this); }},
        {QStringLiteral("写信给我们"), QStyle::SP_FileDialogStart,
         [this] { Launcher::openLink(QString::fromUtf8(settings::SupplierMail), this); }},
        {QStringLiteral("在线联系"), QStyle::SP_DriveNetIcon,
         [this] { Launcher::openLink(QString::fromUtf8(settings::SupplierChat), this); }},
        {QStringLiteral("关于"), QStyle::SP_MessageBoxQuestion, [this] { GuanYuClick(); }},
        {QStringLiteral("系统帮助"), QStyle::SP_DialogHelpButton, [this] { Launcher::openHelp(this); }},
    };
    for (const Entry &entry : entries) {
        auto *button = new QToolButton(bottom);
        button->setToolTip(entry.hint);
        button->setIcon(style()->standardIcon(entry.icon));
        button->setIconSize(QSize(18, 18));
        button->setAutoRaise(true);
        connect(button, &QToolButton::clicked, this, entry.action);
        row->addWidget(button);
        m_buttons.insert(entry.hint, button);
    }
    row->addStretch();

    // m_options[i] is both the i-th box and the option numbered i, which is why
    // XTPeiZhi::LDDanPing picks the fourth box below.
    const QString captions[XTPeiZhi::OptionCount] = {QStringLiteral("系统信息提示"), QStringLiteral("公司事务提醒"),
                                                     QStringLiteral("开启来电监视"), QStringLiteral("客户来电弹屏")};
    for (int i = 0; i < XTPeiZhi::OptionCount; ++i) {
        auto *box = new QCheckBox(captions[i], bottom);
        box->setObjectName(QStringLiteral("CheckBox%1").arg(i + 1));
        // The initial states are set before the toggled connections below, so building the bar
        // writes nothing to the settings file.
        box->setChecked(XTPeiZhi::Initial[i]);
        row->addWidget(box);
        m_options[i] = box;
    }
    // The fourth box starts disabled; FormShow and CheckBox3Click enable it only while the third
    // box is ticked.
    m_options[XTPeiZhi::LDDanPing]->setEnabled(false);
    // A state set by the program runs the handler too, as a click would.
    connect(CheckBox1(), &QCheckBox::toggled, this, &TQV::CheckBox1Click);
    connect(CheckBox2(), &QCheckBox::toggled, this, &TQV::CheckBox2Click);
    connect(CheckBox3(), &QCheckBox::toggled, this, &TQV::CheckBox3Click);
    connect(CheckBox4(), &QCheckBox::toggled, this, &TQV::CheckBox4Click);
    return bottom;
}

// QVector::value gives nullptr for an index outside the panels, so an unknown panel reads as an
// empty text here and as -1 in panelWidth.
QString TQV::panelText(int panel) const { return m_panels.value(panel) ? m_panels.value(panel)->text() : QString(); }

void TQV::showSystemHint(const QString &text)
{
    // An empty text puts the welcome line back.
    if (QLabel *hint = m_panels.value(SystemHintPanel))
        hint->setText(text.isEmpty() ? welcomeText() : text);
}

int TQV::panelWidth(int panel) const { return m_panels.value(panel) ? m_panels.value(panel)->width() : -1; }

QToolButton *TQV::button(const QString &captionOrHint) const { return m_buttons.value(captionOrHint); }

void TQV::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Only the first show runs FormShow, so later shows, such as after a restore, do not repeat
    // the login.
    if (!m_firstShowDone) {
        m_firstShowDone = true;
        // After the window is on screen, so the login appears over it.
        QMetaObject::invokeMethod(this, &TQV::FormShow, Qt::QueuedConnection);
    }
}

void TQV::closeEvent(QCloseEvent *event)
{
    QMainWindow::closeEvent(event);
    // closed is emitted only when the close went ahead.
    if (event->isAccepted())
        emit closed();
}

void TQV::FormShow()
{
    // a is "Acc" throughout: here it becomes the context's Var_BanBen, and it is the first
    // argument of each plugin call below.
    a = QStringLiteral("Acc");
    MingCheng = ProductName;
    BanBen = QString::fromUtf8(settings::VersionText);
    BianHao = QString::fromUtf8(settings::ProductNumber);
    LoginContext context = loginContext();
    context.Var_BanBen = a;
    // This context has no operator yet; takeLogin later copies it again and adds the operator's
    // IDs and the server.
    m_registry->setContext(context);

    IniFile workId(QStringLiteral("QVWORKSID.ini"));
    // An existing QVWORKSID.ini gets an empty BianHao under DianHuaJianShi. A missing one only
    // brings a warning, and the start goes on.
    if (workId.exists())
        workId.writeString(QStringLiteral("DianHuaJianShi"), QStringLiteral("BianHao"), QString());
    else
        Prompter::warn(QStringLiteral("配置文件不全或不存在"), Caption, this);

    // With no login dialog, or one closed without a login, the program ends.
    if (!m_loginDialog || m_loginDialog->exec() != QDialog::Accepted) {
        ProgramEnd::request();
        return;
    }

    const std::optional<XTPeiZhi::Values> stored = XTPeiZhi::read();
    // Without stored options the boxes keep their initial states and the timer is not started.
    if (!stored) {
        Prompter::warn(QStringLiteral("配置文件不全或不存在"), Caption, this);
        return;
    }
    for (int i = 0; i < XTPeiZhi::OptionCount; ++i)
        m_options[i]->setChecked((*stored)[i]);
    CheckBox4()->setEnabled(CheckBox3()->isChecked());
    if (CheckBox2()->isChecked())
        m_timer->start();
    else
        m_timer->stop();

    // The telephone-box window, once it is part of the client, opens with the option.
    if (CheckBox3()->isChecked() && m_registry->isAdopted(Form1))
        showLongLived(Form1);
}

void TQV::optionChanged(XTPeiZhi::Option option, bool on)
{
    // The running client follows the box in any case; the file only when it exists.
    XTPeiZhi::write(option, on);
}

void TQV::CheckBox1Click(bool on) { optionChanged(XTPeiZhi::XTTiShi, on); }

void TQV::CheckBox2Click(bool on)
{
    optionChanged(XTPeiZhi::SWTiXing, on);
    if (on)
        m_timer->start();
    else
        m_timer->stop();
}

void TQV::CheckBox3Click(bool on)
{
    optionChanged(XTPeiZhi::LDJianShi, on);
    CheckBox4()->setEnabled(on);
    // Ticked by the logged-in operator: the telephone-box window comes back to the front, as
    // "开启电话监视" brings it (there may be no task bar to find it by).
    if (on && Bdata.isOpen() && m_registry->isAdopted(Form1))
        showLongLived(Form1);
}

void TQV::CheckBox4Click(bool on) { optionChanged(XTPeiZhi::LDDanPing, on); }

void TQV::takeLogin(LoginResult &&result)
{
    Bdata = std::move(result.Bdata);
    DYpzdb = std::move(result.DYpzdb);
    LSsjdb = std::move(result.LSsjdb);
    // The print databases stay released: every staging and every template edit connects for
    // itself and lets go before a print program starts, so the print programs and the
    // designers find the files free in any order. Only their places are kept.
    DYpzdb.close();
    LSsjdb.close();

    // A copy of the current context, extended with the operator and the server, then handed to the
    // registry.
    LoginContext context = loginContext();
    context.CZY_ID = result.CZY_ID;
    context.CaoZuoYuanID = result.C_YuanGongID;
    context.IP = result.IP;
    context.Port = result.Port;
    m_registry->setContext(context);

    // The hidden CTQX panel, the operator's name as typed, and the employee number that
    // ZaiXianDuanXinClick reads back.
    m_panels[0]->setText(result.CTQX);
    m_panels[2]->setText(result.typedName);
    m_panels[4]->setText(result.C_YuanGongID);
}

void TQV::openWorkingWindow(const QString &name)
{
    runShowingErrors([&] { m_registry->open(name); }, this);
}

void TQV::showLongLived(const QString &name)
{
    runShowingErrors([&] {
        // Asked for by the operator: in front of the maximised main window, even when it was
        // already open behind it.
        if (QWidget *window = m_registry->show(name)) {
            // Only the minimised bit is cleared, so a maximised or full-screen window stays that
            // way.
            window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
            window->raise();
            window->activateWindow();
        }
    }, this);
}

void TQV::GuanYuClick()
{
    // The fields are copied before exec, because the dialog reads them in its showEvent.
    TBZZX_GY about(this);
    about.MingCheng = MingCheng;
    about.BanBen = BanBen;
    about.BianHao = BianHao;
    about.exec();
}

void TQV::ShiWuSuJiClick()
{
    // These fields stay set as members after the call. FanHui holds the plugin's returned input,
    // or an empty string when it returns none.
    MoKuaiID = QString::fromUtf8(settings::TokenAffairInfo);
    GongNeng = QStringLiteral("1");
    YinYong = QStringLiteral("公司事务");
    ShuJuID = LDDP_XuanZeShiWu;
    LinShi = DHJL_XuanZeJiLu;
    const LoginContext &login = loginContext();
    const PluginResult result = callPlugin(
        Plugins::AffairInfo,
        PluginArgs{a, login.Port, login.IP, login.CaoZuoYuanID, MoKuaiID, GongNeng, YinYong, ShuJuID, LinShi},
        FlagReset::Warn);
    FanHui = result.input.value_or(QString());
}

void TQV::ZaiXianDuanXinClick()
{
    // The operator as the status bar shows him; the return flag is left alone.
    MoKuaiID.clear();
    // Unlike ShiWuSuJiClick, this clears the module ID, data ID and scratch fields and sets
    // GongNeng to "0".
    GongNeng = QStringLiteral("0");
    YinYong = QStringLiteral("在线短信发送");
    ShuJuID.clear();
    LinShi.clear();
    const LoginContext &login = loginContext();
    const PluginResult result = callPlugin(
        Plugins::WebSms,
        PluginArgs{a, login.Port, login.IP, panelText(4), MoKuaiID, GongNeng, YinYong, ShuJuID, LinShi},
        FlagReset::None);
    FanHui = result.input.value_or(QString());
}

void TQV::lock()
{
    // Locking reuses the login dialog. Anything other than a new login ends the program; after a
    // new login this method changes nothing else.
    if (!m_loginDialog || m_loginDialog->exec() != QDialog::Accepted)
        ProgramEnd::request();
}

void TQV::showExitDialog()
{
    TFXTMK_XTTC dialog(this);
    dialog.setQuestion(QStringLiteral("是否退出") + MingCheng);
    // m_backup is passed on as it is; when it is empty, "备份退出" does nothing.
    dialog.setBackup(m_backup);
    // Leave goes through close(), so closeEvent and the closed signal follow; Stay changes
    // nothing.
    if (dialog.exec() == TFXTMK_XTTC::Leave)
        close();
}

} // namespace qv
