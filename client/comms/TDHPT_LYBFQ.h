#pragma once

// The recording player "录音播放器": a small borderless window dragged by its background, with
// "关闭", "播放", "暂停", "停止" and a position bar that follows playback once a second. It only
// wires RecordingPlayer to the screen. One player at a time:
//
//   TDHPT_LYBFQ::open(path, mainWindow);   // a player already open comes to the front instead

#include "client/comms/RecordingPlayer.h"

#include <QPointer>
#include <QWidget>

class QSlider;
class QTimer;
class QToolButton;

namespace qv {

class TDHPT_LYBFQ : public QWidget {
    Q_OBJECT
public:
    static inline const QString Caption = QStringLiteral("录音播放器");

    explicit TDHPT_LYBFQ(QWidget *centreOver = nullptr,
                         SoundPlayer::Output output = SoundPlayer::Output::Automatic);
    ~TDHPT_LYBFQ() override;

    // The open player, or nullptr.
    static TDHPT_LYBFQ *current();
    // Makes, shows and answers a player for the path; while one is open it is raised and keeps
    // its own recording.
    static TDHPT_LYBFQ *open(const QString &path, QWidget *centreOver = nullptr,
                             SoundPlayer::Output output = SoundPlayer::Output::Automatic);

    RecordingPlayer &player() { return m_player; }
    QString &LuYinDiZhi() { return m_player.LuYinDiZhi; }
    QToolButton *button(const QString &tip) const;
    QSlider *TrackBar1() const { return m_bar; }
    QTimer *Timer1() const { return m_timer; }

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void showBar();

    RecordingPlayer m_player;
    QPointer<QWidget> m_centreOver;
    QSlider *m_bar;
    QTimer *m_timer;
    QList<QToolButton *> m_buttons;
    bool m_shown = false;
};

} // namespace qv
