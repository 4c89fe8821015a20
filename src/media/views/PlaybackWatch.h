#pragma once

#include <QtGlobal>

#include <optional>

namespace CoreAsset {

// Decides when a looping video player has stopped making progress and must be built anew,
// and when it has failed so often in a row that the view gives up on it. Pure logic over
// the samples the video item takes (times in milliseconds of one monotonic clock).
//
// A player draws and moves its position only when a frame is due, so a clip may hold one
// frame for as long as it lasts. A player that knows the duration of its file is stalled
// only when it makes no progress for that duration plus the stall timeout; before the
// duration is known, the stall timeout alone.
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
    // A sample: the playback position (none before the file is open), the count of frames
    // drawn and the duration of the file in seconds (none while unknown). Time while the
    // player is not on screen never counts as a stall.
    Verdict sample(qint64 now, std::optional<double> position, quint64 framesDrawn, bool onScreen,
                   std::optional<double> duration = std::nullopt);
    // The player showed progress of its own (it went back to the start of its loop).
    void progressed(qint64 now);
    // How long the player may go without progress before it counts as stalled.
    qint64 allowedPause() const;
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
    qint64 m_fileDuration = 0;
};

} // namespace CoreAsset
