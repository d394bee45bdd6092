/*
 * Builds the server's fixed-size main window with a service tab and an about tab, and ties it to a
 * tray icon. Minimising shows the icon and hides the window, double-clicking the icon brings the
 * window back, and closing asks first and then quits the whole application. The service picture is
 * painted in code. applySapphireKamri sets an application-wide Fusion style and blue palette.
 */
#include "server/TQV.h"

#include "common/widgets/Prompter.h"
#include "common/widgets/SuiteIcon.h"
#include "qvsettings.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace qv::server {

namespace {

// The picture of the "服务管理" tab.
QPixmap servicePicture()
{
    // Matches the label's fixed 311 by 211 size. Three rounded boxes are stacked 44 px apart (tops
    // at 40, 84 and 128), each with a green dot 14 px inside its right edge, and the caption sits
    // in the strip from 178 to 206.
    QPixmap picture(311, 211);
    QPainter p(&picture);
    QLinearGradient sky(0, 0, 0, 211);
    sky.setColorAt(0, QColor(0x0f, 0x3b, 0x82));
    sky.setColorAt(1, QColor(0x5b, 0x8d, 0xd6));
    p.fillRect(picture.rect(), sky);
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 3; ++i) {
        const QRect unit(110, 40 + i * 44, 90, 36);
        p.setBrush(QColor(0xe8, 0xee, 0xf6));
        p.setPen(QPen(QColor(0x1c, 0x2e, 0x4a), 2));
        p.drawRoundedRect(unit, 5, 5);
        p.setBrush(QColor(0x3c, 0xc8, 0x5a));
        p.drawEllipse(QPoint(unit.right() - 14, unit.center().y()), 5, 5);
    }
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setBold(true);
    f.setPointSize(12);
    p.setFont(f);
    p.drawText(QRect(0, 178, 311, 28), Qt::AlignCenter, QStringLiteral("QVServer"));
    return picture;
}

} // namespace

// The flag set leaves out the maximise button, and the fixed-size hint matches setFixedSize below.
TQV::TQV(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      m_tray(new QSystemTrayIcon(this)), m_menu(new QMenu(this))
{
    setWindowTitle(QStringLiteral("QVServer"));
    setFixedSize(351, 293);
    const QIcon icon = suiteIcon();
    setWindowIcon(icon);

    auto *tabs = new QTabWidget(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tabs);

    // Created without a parent; the layout and the tab widget give them one.
    auto *service = new QWidget;
    auto *serviceLayout = new QVBoxLayout(service);
    auto *picture = new QLabel;
    picture->setPixmap(servicePicture());
    picture->setFixedSize(311, 211);
    picture->setScaledContents(true);
    serviceLayout->addWidget(picture, 0, Qt::AlignHCenter);
    serviceLayout->addWidget(new QLabel(QStringLiteral("服务器正在运行中。。。。。。")));
    tabs->addTab(service, QStringLiteral("服务管理"));

    auto *about = new QWidget;
    auto *aboutLayout = new QVBoxLayout(about);
    auto *title = new QLabel(QStringLiteral("祁蔚系列软件服务器"));
    QFont big = title->font();
    big.setPointSize(18);
    big.setBold(true);
    title->setFont(big);
    title->setStyleSheet(QStringLiteral("color: red"));
    aboutLayout->addWidget(title);
    QString version = QString::fromUtf8(settings::VersionText);
    // The prefix is added only when it is absent, so a text that already starts with 版本： is shown
    // unchanged.
    if (!version.startsWith(QStringLiteral("版本：")))
        version.prepend(QStringLiteral("版本："));
    aboutLayout->addWidget(new QLabel(version));
    for (const char *line : {settings::SupplierLine1, settings::SupplierLine2, settings::SupplierLine3})
        aboutLayout->addWidget(new QLabel(QString::fromUtf8(line)));
    aboutLayout->addStretch();
    tabs->addTab(about, QStringLiteral("关于"));

    // Exit goes through close(), so it meets the same question as the window's close button.
    m_menu->addAction(QStringLiteral("退出"), this, &QWidget::close);
    m_tray->setIcon(icon);
    m_tray->setContextMenu(m_menu);
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Only a double-click restores the window; other activations are left to the tray and its
        // menu.
        if (reason == QSystemTrayIcon::DoubleClick)
            restoreFromTray();
    });
}

// Hides the icon so none stays behind once the window is gone.
TQV::~TQV() { m_tray->hide(); }

// The window counts as in the tray exactly while the icon is visible.
bool TQV::isInTray() const { return m_tray->isVisible(); }

void TQV::OnMin()
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return; // no tray: the minimised window keeps its task-bar button
    m_tray->show();
    // Hidden from the next turn of the event loop, after the window manager finished minimising.
    QTimer::singleShot(0, this, &QWidget::hide);
}

void TQV::restoreFromTray()
{
    m_tray->hide();
    // showNormal also clears the minimised state set before hiding.
    showNormal();
    raise();
    activateWindow();
}

void TQV::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Centred only at the first show, so restoring from the tray keeps wherever the window was
    // moved.
    if (!m_centred) {
        m_centred = true;
        centreOnScreen();
    }
}

void TQV::centreOnScreen()
{
    const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // frameGeometry includes the window decorations, so the whole frame is centred on the
    // available area.
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
}

void TQV::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Reacts only to a state change that ends minimised, not to restoring.
    if (event->type() == QEvent::WindowStateChange && isMinimized())
        OnMin();
}

void TQV::closeEvent(QCloseEvent *event)
{
    if (Prompter::askYesNo(QStringLiteral("是否关闭当前服务器，注意：关闭后系统将不能正常运行"),
                           QStringLiteral("您好"), Prompter::Question, this)) {
        m_tray->hide();
        event->accept();
        QApplication::quit(); // also when the window was hidden in the tray
    } else {
        event->ignore();
    }
}

bool applySapphireKamri(QString *error)
{
    // The palette is built on Fusion. Without it, the error text is set when a pointer was given
    // and the current style stays.
    QStyle *style = QStyleFactory::create(QStringLiteral("Fusion"));
    if (!style) {
        if (error)
            *error = QStringLiteral("无法应用界面风格“Sapphire Kamri”，使用默认外观");
        return false;
    }
    // QApplication takes ownership of the style object.
    QApplication::setStyle(style);
    QPalette sapphire;
    sapphire.setColor(QPalette::Window, QColor(0xdc, 0xe6, 0xf4));
    sapphire.setColor(QPalette::Button, QColor(0xc4, 0xd6, 0xee));
    sapphire.setColor(QPalette::Highlight, QColor(0x0f, 0x52, 0xba));
    sapphire.setColor(QPalette::HighlightedText, Qt::white);
    sapphire.setColor(QPalette::Base, Qt::white);
    QApplication::setPalette(sapphire);
    return true;
}

} // namespace qv::server
