/*
 * Builds the borderless login dialog and drives a LoginController, which does the work. The
 * constructor fills the fields, lets the controller's FormCreate choose the starting host and
 * port, and wires Enter, Tab and the three buttons. "登陆" passes the four field texts to attempt()
 * and reacts to its outcome. On success it hands the result to the targets given by setTargets, if
 * set, and accepts. "退出" requests the program end and rejects. The test button lets the controller
 * check and save the server.
 */
#include "client/shell/TXTMK_XTDL.h"

#include "client/shell/ProgramEnd.h"
#include "client/shell/TQV.h"
#include "client/shell/TTdata.h"
#include "common/widgets/EnterMovesFocus.h"
#include "common/widgets/SuiteIcon.h"
#include "common/widgets/WindowDrag.h"
#include "qvsettings.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace qv {

namespace {

// Builds the red text lines stacked at the bottom of the dialog.
QLabel *redLine(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("color: #d00000;"));
    return label;
}

// Builds a text-only tool button at least 88×30.
QToolButton *textButton(const QString &text, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setText(text);
    button->setMinimumSize(88, 30);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return button;
}

} // namespace

TXTMK_XTDL::TXTMK_XTDL(QWidget *parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    dragWindowBy(this);
    setObjectName(QStringLiteral("XTMK_XTDL"));
    setWindowTitle(QStringLiteral("系统登陆"));
    setFixedSize(617, 346);
    setModal(true);

    // The port and host fields are read-only. They start from defaults that are replaced after
    // FormCreate at the end of the constructor.
    m_port = new QLineEdit(LoginController::DefaultPortText, this);
    m_port->setObjectName(QStringLiteral("FuWuDuanKou"));
    m_port->setReadOnly(true);
    m_host = new QLineEdit(QString::fromUtf8(settings::DefaultServer), this);
    m_host->setObjectName(QStringLiteral("FuWuDiZhi"));
    m_host->setReadOnly(true);
    m_test = new QToolButton(this);
    m_test->setObjectName(QStringLiteral("CeShiLianJie"));
    m_test->setToolTip(QStringLiteral("测试服务器连接"));
    m_test->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    m_name = new QLineEdit(QString::fromUtf8(settings::SuperAdminName), this);
    m_name->setObjectName(QStringLiteral("GuanLiYuanGong"));
    m_password = new QLineEdit(QString::fromUtf8(settings::LoginPassword), this);
    m_password->setObjectName(QStringLiteral("GuanLiMiMa"));
    m_password->setEchoMode(QLineEdit::Password);
    // Typed characters show as "*", not as the style's own dot.
    m_password->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
    m_login = textButton(QStringLiteral("登陆"), this);
    m_quit = textButton(QStringLiteral("退出"), this);

    auto *fields = new QGridLayout;
    fields->addWidget(new QLabel(QStringLiteral("服务端口："), this), 0, 0);
    fields->addWidget(m_port, 0, 1);
    fields->addWidget(new QLabel(QStringLiteral("服务地址："), this), 1, 0);
    fields->addWidget(m_host, 1, 1);
    fields->addWidget(m_test, 1, 2);
    fields->addWidget(new QLabel(QStringLiteral("管理员工："), this), 2, 0);
    fields->addWidget(m_name, 2, 1);
    fields->addWidget(new QLabel(QStringLiteral("管理密码："), this), 3, 0);
    fields->addWidget(m_password, 3, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_login);
    buttons->addWidget(m_quit);
    buttons->addStretch();
    fields->addLayout(buttons, 4, 1);

    auto *layout = new QVBoxLayout(this);
    // The 300-px left margin leaves room for the picture area painted at x 24–275. The 90-px top
    // margin clears the title band painted at y 16–72.
    layout->setContentsMargins(300, 90, 24, 12);
    layout->addLayout(fields);
    layout->addStretch();
    layout->addWidget(redLine(QStringLiteral("欢迎使用祁蔚系统软件。。。。。。"), this));
    layout->addWidget(redLine(QString::fromUtf8(settings::SupplierLine1), this));
    layout->addWidget(redLine(QString::fromUtf8(settings::SupplierLine2), this));
    layout->addWidget(redLine(QString::fromUtf8(settings::SupplierLine3), this));

    // The tab order follows the visual order, which is also the order Enter moves through.
    setTabOrder(m_port, m_host);
    setTabOrder(m_host, m_test);
    setTabOrder(m_test, m_name);
    setTabOrder(m_name, m_password);
    setTabOrder(m_password, m_login);
    setTabOrder(m_login, m_quit);
    m_enter = new qv::EnterMovesFocus(this);
    for (QWidget *w : {static_cast<QWidget *>(m_port), static_cast<QWidget *>(m_host),
                       static_cast<QWidget *>(m_test), static_cast<QWidget *>(m_name),
                       static_cast<QWidget *>(m_password), static_cast<QWidget *>(m_login),
                       static_cast<QWidget *>(m_quit)}) {
        // StrongFocus lets every one of these, the tool buttons included, take focus by both Tab
        // and click.
        w->setFocusPolicy(Qt::StrongFocus);
        // Enter works as Tab everywhere; in the password field it also logs in.
        if (w == m_password)
            m_enter->watch(w, [this] { SpeedButton1Click(); }, qv::EnterMovesFocus::MoveThenRun);
        else
            m_enter->watch(w);
    }

    connect(m_login, &QToolButton::clicked, this, &TXTMK_XTDL::SpeedButton1Click);
    connect(m_quit, &QToolButton::clicked, this, &TXTMK_XTDL::SpeedButton2Click);
    connect(m_test, &QToolButton::clicked, this, &TXTMK_XTDL::SpeedButton3Click);

    // FormCreate: the server the fields start from.
    m_work.FormCreate(this);
    // These overwrite the defaults given when the fields were made.
    m_port->setText(m_work.initialPort());
    m_host->setText(m_work.initialHost());
}

// Either target may stay null, and SpeedButton1Click then skips it.
void TXTMK_XTDL::setTargets(TQV *mainWindow, TTdata *dataModule)
{
    m_main = mainWindow;
    m_data = dataModule;
}

void TXTMK_XTDL::SpeedButton1Click()
{
    // result is filled by attempt() and moved into the main window only on LoggedIn.
    LoginResult result;
    switch (m_work.attempt(m_host->text(), m_port->text(), m_name->text(), m_password->text(), &result, this)) {
    case LoginController::Outcome::LoggedIn:
        if (m_data)
            m_data->setServer(m_host->text(), m_port->text());
        if (m_main)
            m_main->takeLogin(std::move(result));
        // The password is cleared on success, so a later showing of the dialog starts with an
        // empty field.
        m_password->clear();
        accept();
        break;
    case LoginController::Outcome::Refused:
        // On a refusal, the password field is emptied and focused so the user can type again at
        // once; the name and server fields keep their text.
        m_password->clear();
        m_password->setFocus();
        break;
    case LoginController::Outcome::ForcedEnd:
        ProgramEnd::request();
        // A forced end first requests the program end and then rejects, just as "退出" does.
        reject();
        break;
    case LoginController::Outcome::NotConnected:
    case LoginController::Outcome::Failed:
        // On these outcomes the dialog stays open with the fields as typed.
        break;
    }
}

void TXTMK_XTDL::SpeedButton2Click()
{
    // The end is requested before reject(), so whoever waits on the dialog sees Rejected with the
    // end already pending.
    ProgramEnd::request();
    reject();
}

void TXTMK_XTDL::showEvent(QShowEvent *event)
{
    // This runs on every showing, so focus goes back to the password field each time.
    QDialog::showEvent(event);
    // The server fields are read-only and the name is filled in: the password is what to type.
    m_password->setFocus();
}

void TXTMK_XTDL::SpeedButton3Click()
{
    // Focus moves to the password field only when the controller reports Saved; any other outcome
    // leaves focus where it was.
    if (m_work.testConnection(m_host->text(), m_port->text(), this) == LoginController::TestOutcome::Saved)
        m_password->setFocus();
}

void TXTMK_XTDL::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QLinearGradient background(0, 0, 0, height());
    // At the fixed height of 346, the 0.3 stop puts the change from dark to pale blue at about y
    // 104. That dark top is behind the white title.
    background.setColorAt(0, QColor(0x1f, 0x5f, 0xa8));
    background.setColorAt(0.3, QColor(0xd8, 0xe8, 0xf8));
    background.setColorAt(1, QColor(0xf4, 0xf8, 0xfc));
    painter.fillRect(rect(), background);
    painter.setPen(Qt::white);
    QFont title = font();
    title.setPointSize(20);
    title.setBold(true);
    painter.setFont(title);
    painter.drawText(QRect(24, 16, width() - 48, 56), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("祁蔚客户信息管理系统"));

    // The picture area left of the fields: the suite's picture over what the suite keeps.
    const QRect pictureArea(24, 84, 252, 196);
    const int side = 112;
    // The 112-px picture is centred in the area. QRect centre x is 149, so its left edge is at 93
    // and its top at 84+8=92.
    painter.drawPixmap(pictureArea.center().x() - side / 2, pictureArea.top() + 8,
                       suiteIcon().pixmap(side, side));
    QFont words = font();
    words.setPointSize(11);
    painter.setFont(words);
    painter.setPen(QColor(0x1f, 0x5f, 0xa8));
    // The text starts 20 px below the picture, at y 216, and runs 56 px to y 272. That keeps it
    // inside the area, which ends at y 279.
    painter.drawText(QRect(pictureArea.left(), pictureArea.top() + side + 20, pictureArea.width(), 56),
                     Qt::AlignHCenter | Qt::AlignTop,
                     QStringLiteral("客户资料　公司事务\n来电弹屏　短信平台"));

    painter.setPen(QColor(0x1f, 0x5f, 0xa8));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

} // namespace qv
