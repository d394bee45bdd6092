/*
 * Plays one recording without a screen: a SoundPlayer holds the sound, m_open says the file is
 * loaded, m_playing says play was the last command and m_ended says playback reached its end. play
 * loads the file on demand and, after an end, rewinds before playing again. tick, called once a
 * second, moves the bar along the position or pins it at its maximum once ended; setBar emits
 * barChanged only when range or position really change.
 */
#include "client/comms/RecordingPlayer.h"

#include "common/widgets/Prompter.h"

#include <QFileInfo>

namespace qv {

RecordingPlayer::RecordingPlayer(QObject *parent, SoundPlayer::Output output)
    : QObject(parent), m_sound(this, output)
{
    // The end is recorded only while play was the last command; after pause, stop or close the
    // signal leaves m_ended as it is.
    connect(&m_sound, &SoundPlayer::finished, this, [this] {
        if (m_playing)
            m_ended = true;
    });
}

bool RecordingPlayer::fileExists() const
{
    const QString path = LuYinDiZhi.trimmed();
    return !path.isEmpty() && QFileInfo(path).isFile();
}

bool RecordingPlayer::openFile()
{
    m_open = m_sound.load(LuYinDiZhi.trimmed());
    m_playing = false;
    m_ended = false;
    return m_open;
}

void RecordingPlayer::setBar(int maximum, int position)
{
    if (maximum == m_barMaximum && position == m_barPosition)
        return;
    m_barMaximum = maximum;
    m_barPosition = position;
    emit barChanged();
}

void RecordingPlayer::showPlayer()
{
    if (fileExists() && openFile())
        setBar(int(m_sound.duration()), 0);
    play();
}

void RecordingPlayer::play()
{
    // A file that is gone, or that cannot be decoded, is no recording to play.
    if (!fileExists() || (!m_open && !openFile())) {
        Prompter::warn(NoRecordingText, Caption);
        return;
    }
    // Stopping rewinds to the start; the bar keeps its last position until the next tick moves it.
    if (m_ended) {
        m_ended = false;
        m_sound.stop(); // from the start again
    }
    setBar(int(m_sound.duration()), m_barPosition);
    m_sound.play();
    m_playing = true;
}

void RecordingPlayer::pause()
{
    m_sound.pause();
    m_playing = false;
}

void RecordingPlayer::stop()
{
    m_sound.stop();
    m_playing = false;
    m_ended = false;
}

void RecordingPlayer::close()
{
    m_sound.stop();
    m_playing = false;
}

void RecordingPlayer::tick()
{
    // A player that was told to play but now reports Stopped has run out, which also covers an end
    // whose finished signal was missed.
    if (m_playing && m_sound.state() == SoundPlayer::State::Stopped)
        m_ended = true; // played to its end since the last tick
    if (m_ended) {
        setBar(m_barMaximum, m_barMaximum);
        return;
    }
    const int position = int(m_sound.position());
    if (position != m_barMaximum)
        setBar(m_barMaximum, position);
}

} // namespace qv
