#pragma once

// The work of the recording player TDHPT_LYBFQ, without a screen: one recording, play, pause,
// stop, close and the position bar that a one-second tick moves along.
//
//   RecordingPlayer player;
//   player.LuYinDiZhi = path;
//   player.showPlayer();          // opens the file and plays it
//   ... every second: player.tick(); bar->setRange(0, player.barMaximum());
//                                   bar->setValue(player.barPosition());
//
// Only "播放" looks at the file: pausing, stopping and closing always silence the output, so a
// recording deleted during playback can still be stopped.

#include "common/desktop/SoundPlayer.h"

#include <QObject>
#include <QString>

namespace qv {

class RecordingPlayer : public QObject {
    Q_OBJECT
public:
    static inline const QString Caption = QStringLiteral("您好");
    static inline const QString NoRecordingText = QStringLiteral("当前没有录音文件");

    explicit RecordingPlayer(QObject *parent = nullptr, SoundPlayer::Output output = SoundPlayer::Output::Automatic);

    // Full path of the recording, set before the player is shown; never changed here.
    QString LuYinDiZhi;

    void showPlayer(); // show: open the file when it exists, then as "播放"
    void play();       // 播放
    void pause();      // 暂停
    void stop();       // 停止
    void close();      // closing: the output stops

    // The timer's tick: the bar follows the position; at the end it rests at its maximum.
    void tick();

    int barMaximum() const { return m_barMaximum; }
    int barPosition() const { return m_barPosition; }
    // The bar moved by hand: shown until the next tick.
    void setBarPosition(int position) { m_barPosition = position; }

    const SoundPlayer &sound() const { return m_sound; }
    SoundPlayer &sound() { return m_sound; }

signals:
    void barChanged();

private:
    bool fileExists() const;
    bool openFile();
    void setBar(int maximum, int position);

    SoundPlayer m_sound;
    bool m_open = false;
    bool m_playing = false; // play was the last command
    bool m_ended = false;
    int m_barMaximum = 0;
    int m_barPosition = 0;
};

} // namespace qv
