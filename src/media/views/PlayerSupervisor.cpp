/*
 * Supervises a media player from outside: callers report started, media status changes and errors.
 * started arms a single-shot start timer, which buffered or end-of-media status must stop in time,
 * or fail runs. Once playback is under way, the healthy timer runs for the same interval and then
 * forgets earlier restarts. fail asks for a restart until maxRestarts is reached, then marks the
 * supervisor failed for good.
 */
#include "media/views/PlayerSupervisor.h"

#include <QMediaPlayer>

namespace CoreAsset {

PlayerSupervisor::PlayerSupervisor(QObject *parent)
    : QObject(parent)
{
    m_startTimer.setSingleShot(true);
    m_healthyTimer.setSingleShot(true);
    connect(&m_startTimer, &QTimer::timeout, this, &PlayerSupervisor::fail);
    // Reached only if no new start or failure stopped the timer during the interval after playback
    // began.
    connect(&m_healthyTimer, &QTimer::timeout, this, [this] {
        if (m_restarts != 0) {
            m_restarts = 0;
            Q_EMIT restartsChanged();
        }
    });
}

void PlayerSupervisor::setStartTimeout(int milliseconds)
{
    if (milliseconds == m_startTimeout)
        return;
    m_startTimeout = milliseconds;
    Q_EMIT settingsChanged();
}

void PlayerSupervisor::setMaxRestarts(int restarts)
{
    if (restarts == m_maxRestarts)
        return;
    m_maxRestarts = restarts;
    Q_EMIT settingsChanged();
}

void PlayerSupervisor::started()
{
    // Once failed, starts are ignored; nothing here clears m_failed.
    if (m_failed)
        return;
    m_healthyTimer.stop();
    m_startTimer.start(m_startTimeout);
}

void PlayerSupervisor::mediaStatusChanged(int status)
{
    switch (status) {
    case QMediaPlayer::BufferedMedia:
    case QMediaPlayer::EndOfMedia:
        // Only the first such status after started counts; later ones, with the start timer idle,
        // change nothing.
        if (m_startTimer.isActive()) {
            m_startTimer.stop();
            m_healthyTimer.start(m_startTimeout);
        }
        break;
    case QMediaPlayer::InvalidMedia:
        fail();
        break;
    default:
        break;
    }
}

void PlayerSupervisor::errorOccurred()
{
    fail();
}

void PlayerSupervisor::fail()
{
    // Stopping both timers keeps a pending timeout from calling fail again or resetting the count.
    m_startTimer.stop();
    m_healthyTimer.stop();
    if (m_failed)
        return;
    // With maxRestarts 2, two restarts are requested and the third failure sets failed.
    if (m_restarts >= m_maxRestarts) {
        m_failed = true;
        Q_EMIT failedChanged();
        return;
    }
    ++m_restarts;
    // The count is announced before restartRequested, so a handler of that signal already reads
    // the new value.
    Q_EMIT restartsChanged();
    Q_EMIT restartRequested();
}

} // namespace CoreAsset
