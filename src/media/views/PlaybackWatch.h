#pragma once

#include <QtGlobal>

#include <optional>

namespace CoreAsset {

// Decides when a looping video player has stopped making progress and must be built anew,
// and when it has failed so often in a row that the view gives up on it. Pure logic over
// the samples the video item takes (times in milliseconds of one monotonic clock).
class PlaybackWatch
{
public:
    enum class Verdict { fine, rebuild, giveUp };

    PlaybackWatch(qint64 stallTimeout, int maxRebuilds);

    qint64 stallTimeout() const { return m_stallTimeout; }
    void setStallTimeout(qint64 milliseconds) { m_stallTimeout = milliseconds; }
    int maxRebuilds() const { return m_maxRebuilds; }
    void setMaxRebuilds(int rebuilds) { m_maxRebuilds = rebuilds; }
    // Rebuilds since the player last played a whole stall timeout without a break.
    int failures() const { return m_failures; }

    // A new player starts at `now`.
    void started(qint64 now);
    // A sample: the playback position (none before the file is open) and the count of frames
    // drawn. Time while the player is not on screen never counts as a stall.
    Verdict sample(qint64 now, std::optional<double> position, quint64 framesDrawn, bool onScreen);
    // The player reported that it cannot play its file.
    Verdict failed();

private:
    qint64 m_stallTimeout;
    int m_maxRebuilds;
    int m_failures = 0;
    qint64 m_lastProgress = 0;
    qint64 m_playingSince = -1;
    std::optional<double> m_position;
    quint64 m_frames = 0;
};

} // namespace CoreAsset
