#pragma once

#include <QObject>
#include <QTimer>

namespace CoreAsset {

// Keeps a looping video on screen (QML type PlayerSupervisor, a child of the player view,
// so its timers die with it). The media pipeline can fail to start or break off ("Internal
// data stream error") or stall before its first frame; each such failure asks the view to
// build its player anew, and after `maxRestarts` failures in a row the view shows the
// placeholder instead: a video view never stays black.
class PlayerSupervisor : public QObject
{
    Q_OBJECT
    // How long a player may take to have its media buffered, and how long it must then play
    // before earlier failures are forgotten (milliseconds).
    Q_PROPERTY(int startTimeout READ startTimeout WRITE setStartTimeout NOTIFY settingsChanged)
    Q_PROPERTY(int maxRestarts READ maxRestarts WRITE setMaxRestarts NOTIFY settingsChanged)
    Q_PROPERTY(int restarts READ restarts NOTIFY restartsChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY failedChanged)
public:
    static constexpr int defaultStartTimeout = 8000;
    static constexpr int defaultMaxRestarts = 3;

    explicit PlayerSupervisor(QObject *parent = nullptr);

    int startTimeout() const { return m_startTimeout; }
    void setStartTimeout(int milliseconds);
    int maxRestarts() const { return m_maxRestarts; }
    void setMaxRestarts(int restarts);
    int restarts() const { return m_restarts; }
    bool failed() const { return m_failed; }

    // A new player was made and asked to play.
    Q_INVOKABLE void started();
    // The player's media status changed (QMediaPlayer::MediaStatus).
    Q_INVOKABLE void mediaStatusChanged(int status);
    // The player reported an error.
    Q_INVOKABLE void errorOccurred();

Q_SIGNALS:
    void settingsChanged();
    void restartsChanged();
    void failedChanged();
    // The view should build a new player for the same video.
    void restartRequested();

private:
    void fail();

    int m_startTimeout = defaultStartTimeout;
    int m_maxRestarts = defaultMaxRestarts;
    int m_restarts = 0;
    bool m_failed = false;
    QTimer m_startTimer;    // armed until the media are buffered
    QTimer m_healthyTimer;  // runs while playing; when it fires, failures are forgotten
};

} // namespace CoreAsset
