/*
 * Implements the recording player window and keeps to one instance through the file-level QPointer
 * DHPT_LYBFQ. open() either raises the live instance or builds a new one, sets its path and shows
 * it; closeEvent() clears the pointer again. Each button calls one RecordingPlayer member and then
 * refreshes the bar. A one-second timer drives RecordingPlayer::tick(), and the player's
 * barChanged signal also refreshes the bar. The first showEvent centres the window and queues
 * showPlayer() for the next turn of the event loop.
 */
#include "client/comms/TDHPT_LYBFQ.h"

#include "common/widgets/WindowDrag.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QSlider>
#include <QStyle>
#include <QTimer>
#include <QToolButton>

namespace qv {

namespace {

// Null while no player exists. As a QPointer it also goes null when WA_DeleteOnClose deletes the
// window.
QPointer<TDHPT_LYBFQ> DHPT_LYBFQ;

constexpr int PlayerWidth = 517;
constexpr int PlayerHeight = 54;

} // namespace

// The window has no parent even when centreOver is given: the player is its own top-level
// frameless window, and centreOver is kept only for placement.
TDHPT_LYBFQ::TDHPT_LYBFQ(QWidget *centreOver, SoundPlayer::Output output)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint),
      m_player(this, output),
      m_centreOver(centreOver),
      m_bar(new QSlider(Qt::Horizontal, this)),
      m_timer(new QTimer(this))
{
    dragWindowBy(this);
    setWindowTitle(Caption);
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(PlayerWidth, PlayerHeight);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 8, 14, 8);
    layout->setSpacing(6);
    // A nullptr action marks the close button, which is wired to QWidget::close instead of to a
    // player member.
    const struct {
        QString tip;
        QStyle::StandardPixmap icon;
        void (RecordingPlayer::*action)();
    } buttons[] = {
        {QStringLiteral("关闭"), QStyle::SP_DialogCloseButton, nullptr},
        {QStringLiteral("播放"), QStyle::SP_MediaPlay, &RecordingPlayer::play},
        {QStringLiteral("暂停"), QStyle::SP_MediaPause, &RecordingPlayer::pause},
        {QStringLiteral("停止"), QStyle::SP_MediaStop, &RecordingPlayer::stop},
    };
    for (const auto &b : buttons) {
        auto *button = new QToolButton(this);
        button->setToolTip(b.tip);
        button->setIcon(style()->standardIcon(b.icon));
        button->setIconSize(QSize(22, 22));
        button->setFixedSize(36, 36);
        button->setAutoRaise(true);
        if (b.action)
            connect(button, &QToolButton::clicked, this, [this, action = b.action] {
                (m_player.*action)();
                // Refreshes the bar at once, so a play, pause or stop shows without waiting up to
                // a second for the next tick.
                showBar();
            });
        else
            connect(button, &QToolButton::clicked, this, &QWidget::close);
        layout->addWidget(button);
        m_buttons << button;
    }
    // The bar only shows the position: moving it by hand does not seek, the next tick moves
    // it back.
    m_bar->setRange(0, 0);
    layout->addSpacing(8);
    layout->addWidget(m_bar, 1);
    // Reached only by changes made by hand, because showBar() blocks this slider's signals while
    // it sets the value. The equality check skips writing back a position the player already has.
    connect(m_bar, &QSlider::valueChanged, this, [this](int value) {
        if (value != m_player.barPosition())
            m_player.setBarPosition(value);
    });

    connect(&m_player, &RecordingPlayer::barChanged, this, &TDHPT_LYBFQ::showBar);
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, [this] { m_player.tick(); });
    m_timer->start();
}

TDHPT_LYBFQ::~TDHPT_LYBFQ()
{
    // Runs on destruction as well as in closeEvent(), so the player is closed however the window
    // goes away.
    m_player.close();
}

TDHPT_LYBFQ *TDHPT_LYBFQ::current() { return DHPT_LYBFQ.data(); }

TDHPT_LYBFQ *TDHPT_LYBFQ::open(const QString &path, QWidget *centreOver, SoundPlayer::Output output)
{
    // In this branch path, centreOver and output are all dropped, and the caller gets the existing
    // window.
    if (DHPT_LYBFQ) {
        DHPT_LYBFQ->raise();
        DHPT_LYBFQ->activateWindow();
        return DHPT_LYBFQ;
    }
    auto *player = new TDHPT_LYBFQ(centreOver, output);
    // Registered before show(), so current() already answers this player during the first
    // showEvent.
    DHPT_LYBFQ = player;
    // Set before show(): the first showEvent defers showPlayer() to the event loop, so the path is
    // in place when playback starts.
    player->LuYinDiZhi() = path;
    player->show();
    return player;
}

QToolButton *TDHPT_LYBFQ::button(const QString &tip) const
{
    // Matches on the tooltip text, e.g. button("暂停"). The first match wins, and an unknown tip
    // gives nullptr.
    for (QToolButton *b : m_buttons)
        if (b->toolTip() == tip)
            return b;
    return nullptr;
}

void TDHPT_LYBFQ::showBar()
{
    // Blocks valueChanged while range and value are set from the player, so this refresh does not
    // loop back into setBarPosition().
    const QSignalBlocker quiet(m_bar);
    m_bar->setRange(0, m_player.barMaximum());
    m_bar->setValue(m_player.barPosition());
    // The window has no room for words: the recording's name and length show over the bar and
    // the picture.
    const int seconds = (m_player.barMaximum() + 500) / 1000;
    setToolTip(QStringLiteral("%1\n时长 %2:%3")
                   .arg(QFileInfo(m_player.LuYinDiZhi).fileName())
                   .arg(seconds / 60)
                   .arg(seconds % 60, 2, 10, QLatin1Char('0')));
}

void TDHPT_LYBFQ::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only the first show centres the window and starts the automatic play. Showing it again later
    // leaves both position and playback alone.
    if (m_shown)
        return;
    m_shown = true;
    if (m_centreOver) {
        const QRect over = m_centreOver->frameGeometry();
        // Lines up the two centres. For a frame at (100, 100) sized 1000x800, over.center() is
        // (599, 499); the 517x54 rect's centre is (258, 26), so the window moves to (341, 473).
        move(over.center() - rect().center());
    }
    // The automatic play (and its message) follows the first paint of the window.
    QTimer::singleShot(0, this, [this] {
        m_player.showPlayer();
        showBar();
    });
}

void TDHPT_LYBFQ::closeEvent(QCloseEvent *event)
{
    // Stops the ticks first, so no tick() reaches the player after it is closed.
    m_timer->stop();
    m_player.close();
    // The check keeps a closing window that is no longer the registered one from clearing a newer
    // player's pointer.
    if (DHPT_LYBFQ == this)
        DHPT_LYBFQ = nullptr;
    QWidget::closeEvent(event);
}

void TDHPT_LYBFQ::paintEvent(QPaintEvent *)
{
    // The background picture: a light steel-blue panel with a thin frame.
    QPainter painter(this);
    QLinearGradient fill(0, 0, 0, height());
    fill.setColorAt(0, QColor(0xe4, 0xec, 0xf6));
    fill.setColorAt(1, QColor(0xa9, 0xbd, 0xd8));
    painter.fillRect(rect(), fill);
    painter.setPen(QColor(0x3a, 0x5a, 0x84));
    // Shrunk by one pixel so the right and bottom edges of the 1-pixel frame fall inside the
    // widget.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    // A half-transparent white line (alpha 160 of 255), one pixel inside the top edge, gives the
    // panel a highlight.
    painter.setPen(QColor(255, 255, 255, 160));
    painter.drawLine(1, 1, width() - 2, 1);
}

} // namespace qv
