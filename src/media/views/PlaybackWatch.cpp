/*
 * Judges from periodic samples whether a looping player still progresses, and counts failures in a
 * row across the players built one after another. started resets what belongs to one player but
 * keeps m_failures, so consecutive rebuilds add up. sample first updates the known file length,
 * then compares position and frame count with the last sample; any change counts as progress. A
 * silence longer than allowedPause goes through failed, which turns the failure count into rebuild
 * or giveUp.
 */
#include "media/views/PlaybackWatch.h"

#include <cmath>

namespace CoreAsset {

PlaybackWatch::PlaybackWatch(qint64 stallTimeout, int maxRebuilds)
    : m_stallTimeout(stallTimeout)
    , m_maxRebuilds(maxRebuilds)
{
}

void PlaybackWatch::started(qint64 now)
{
    m_lastProgress = now;
    m_playingSince = -1;
    m_position.reset();
    m_frames = 0;
    m_fileDuration = 0;
}

qint64 PlaybackWatch::allowedPause() const
{
    // With a 6000 ms timeout and a 2.5 s file this is 8500 ms; before any duration is known it is
    // 6000 ms.
    return m_stallTimeout + m_fileDuration;
}

void PlaybackWatch::progressed(qint64 now)
{
    m_lastProgress = now;
    if (m_playingSince < 0)
        m_playingSince = now;
    // Played a whole stall timeout: earlier failures are forgotten.
    if (now - m_playingSince >= m_stallTimeout)
        m_failures = 0;
}

PlaybackWatch::Verdict PlaybackWatch::sample(qint64 now, std::optional<double> position, quint64 framesDrawn,
                                             bool onScreen, std::optional<double> duration)
{
    // A day bounds what a file's own length may excuse.
    constexpr double longestExcuse = 24 * 3600 * 1000.0;
    // A missing, infinite, zero or negative duration keeps the last known length instead of
    // clearing it.
    if (duration && std::isfinite(*duration) && *duration > 0)
        m_fileDuration = qint64(std::min(*duration * 1000.0, longestExcuse));
    // A position that is absent never counts as progress by itself, but a changed frame count
    // always does.
    const bool progress = (position && position != m_position) || framesDrawn != m_frames;
    m_position = position;
    m_frames = framesDrawn;
    // Off screen only moves the last-progress time, so hidden time never adds to a pause;
    // m_playingSince is left as it is.
    if (!onScreen) {
        m_lastProgress = now;
        return Verdict::fine;
    }
    if (progress) {
        progressed(now);
        return Verdict::fine;
    }
    if (now - m_lastProgress < allowedPause())
        return Verdict::fine;
    return failed();
}

PlaybackWatch::Verdict PlaybackWatch::failed()
{
    // With maxRebuilds 3, the first three failures in a row ask for rebuilds and the fourth gives
    // up.
    if (m_failures >= m_maxRebuilds)
        return Verdict::giveUp;
    ++m_failures;
    return Verdict::rebuild;
}

} // namespace CoreAsset
