/*
 * Plays one screen's channel records. setup subscribes to the bound client's playlistChanged
 * signal, and receive stores each record and ticks at once. tick maps the clock onto an item
 * through position and starts a transition when the item or its work changes. Each transition runs
 * fade-out, then a wait, then render, which fetches the media, then publish, which sets the
 * command, prefetches the items ahead and fades back in. A generation counter makes the latest
 * transition win over slower ones. m_covered and m_transitionPending decide when tick must fade in
 * without a switch.
 */
#include "playback/PlaylistViewModel.h"

#include "foundation/CoreLog/Log.h"
#include "media/Asset.h"
#include "platform/Clock.h"
#include "playback/AssetProvider.h"
#include "playback/Notification.h"
#include "playback/ServerSideEventService.h"
#include "platform/LogQuote.h"

#include <QFutureWatcher>
#include <QTimer>
#include <cmath>

namespace CorePlaylist {

namespace {

// The same work: an item whose media or play length differ is another work even at the
// same position.
bool isSameWork(const PlaylistNftViewData &a, const PlaylistNftViewData &b)
{
    // Title, creator, thumbnail, external link, cache flags and playlist id are not compared, so a
    // record that changes only those leaves the current item on screen without a new transition.
    return a.contractAddress == b.contractAddress && a.tokenId == b.tokenId && a.assetUrl == b.assetUrl
        && a.playStyle == b.playStyle;
}

// Callers pass count > 0. C++ % truncates toward zero, so -1 % 3 is -1; adding count turns it into
// 2, the item one step back from the start.
qint64 euclideanModulo(qint64 value, qint64 count)
{
    const qint64 remainder = value % count;
    return remainder < 0 ? remainder + count : remainder;
}

} // namespace

PlaylistViewModel::PlaylistViewModel(qint64 screenIndex, QObject *parent)
    : QObject(parent)
    , m_screenIndex(screenIndex)
    , m_timer(new QTimer(this))
{
    // The timer is only configured here; it first starts in receive.
    m_timer->setInterval(std::chrono::milliseconds(250));
    m_timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(m_timer, &QTimer::timeout, this, &PlaylistViewModel::tick);
}

PlaylistViewModel::~PlaylistViewModel()
{
    // Pending waits and fetch watchers are children and die with the model.
    cleanup();
}

void PlaylistViewModel::setFetchFunction(FetchFunction fetch)
{
    m_fetch = std::move(fetch);
}

void PlaylistViewModel::setTickInterval(std::chrono::milliseconds interval)
{
    m_timer->setInterval(interval);
}

void PlaylistViewModel::setFadeDuration(std::chrono::milliseconds duration)
{
    m_fadeDuration = duration;
}

void PlaylistViewModel::setClock(const Platform::Clock *clock)
{
    m_clock = clock;
}

const Platform::Clock &PlaylistViewModel::clock() const
{
    // An injected clock is not owned and must outlive the model.
    return m_clock ? *m_clock : Platform::Clock::system();
}

bool PlaylistViewModel::isTicking() const
{
    return m_timer->isActive();
}

QVariant PlaylistViewModel::playlistVariant() const
{
    return m_playlist ? QVariant::fromValue(*m_playlist) : QVariant();
}

QVariant PlaylistViewModel::commandVariant() const
{
    return m_command ? QVariant::fromValue(*m_command) : QVariant();
}

void PlaylistViewModel::setup(ServerSideEventService *service)
{
    // Binding the same live client again returns early, so its current record is not delivered a
    // second time. After cleanup the connection is empty, and the same client binds anew.
    if (!service || (m_service == service && m_serviceConnection))
        return;
    QObject::disconnect(m_serviceConnection);
    m_service = service;
    // Queued, so records arrive through the event loop and never inside the client's own emit.
    m_serviceConnection = QObject::connect(service, &ServerSideEventService::playlistChanged, this,
                                           &PlaylistViewModel::onServicePlaylist, Qt::QueuedConnection);
    // A new subscriber gets the client's current record first.
    if (service->playlist()) {
        // The record is copied now but delivered later. The guard drops it if the client died, or
        // if cleanup or another setup ran in between.
        const OrvanePlaylist current = *service->playlist();
        QMetaObject::invokeMethod(
            this,
            [this, current, service = QPointer<ServerSideEventService>(service)] {
                if (service && m_service == service && m_serviceConnection)
                    receive(current);
            },
            Qt::QueuedConnection);
    }
}

void PlaylistViewModel::cleanup()
{
    // m_playlist, m_command and m_generation stay. Pending single-shot waits and fetch watchers
    // are bound to this object, so a transition under way still reaches publish.
    QObject::disconnect(m_serviceConnection);
    m_serviceConnection = {};
    m_service = nullptr;
    m_prefetchedIndices.clear();
    m_timer->stop();
}

void PlaylistViewModel::onServicePlaylist(const OrvanePlaylist &playlist)
{
    receive(playlist);
}

void PlaylistViewModel::receive(const OrvanePlaylist &playlist)
{
    // The record is taken and announced even when it equals the previous one.
    m_playlist = playlist;
    Q_EMIT playlistChanged();
    m_didFadeOutThisIndex = false;
    // The fade-out flag and the prefetch set refer to the old record, so they are cleared. The
    // clock then starts and an immediate tick applies the record without waiting for the next
    // interval.
    m_prefetchedIndices.clear();
    startTimer();
    tick();
}

void PlaylistViewModel::startTimer()
{
    m_timer->start();
}

std::optional<PlayPosition> PlaylistViewModel::position(const OrvanePlaylist &playlist, const QDateTime &now)
{
    const qint64 count = playlist.nfts.size();
    if (count == 0)
        return std::nullopt;

    const OrvanePlaylist::Status &status = playlist.status;
    const double duration = double(playlist.display.itemDuration);
    PlayPosition result;
    qint64 base = status.itemIndex;

    // Pause is tested first, so a paused record with a non-positive duration is not held; it shows
    // its status item with canSwitch false.
    if (status.action == OrvanePlaylist::Status::Action::paused) {
        result.remaining = duration;
    } else if (playlist.display.itemDuration <= 0) {
        result.held = true;
        result.remaining = std::numeric_limits<double>::infinity();
    } else {
        // Example: item 3, 60 s per item, status 150 s ago, 4 items. That gives elapsedItems 2,
        // sum 5, remaining 60 - 30 = 30 and index 5 mod 4 = 1. A status time 30 s ahead gives 0
        // items and remaining 90, since fmod keeps the sign of elapsed.
        const double elapsed = double(status.timestamp.msecsTo(now)) / 1000.0;
        const double elapsedItems = std::trunc(elapsed / duration);
        qint64 sum = 0;
        // 2^63 is the first double that no longer fits.
        if (!std::isfinite(elapsedItems) || elapsedItems >= 9223372036854775808.0
            || elapsedItems < -9223372036854775808.0
            || __builtin_add_overflow(status.itemIndex, qint64(elapsedItems), &sum)) {
            result.held = true;
            result.remaining = std::numeric_limits<double>::infinity();
        } else {
            base = sum;
            result.remaining = duration - std::fmod(elapsed, duration);
            // With one item, every step wraps back to the same item, so time alone never switches.
            result.canSwitch = count > 1;
        }
    }
    result.index = euclideanModulo(base, count);
    return result;
}

void PlaylistViewModel::tick()
{
    if (!m_playlist) {
        // Without a record there is nothing to schedule; receive restarts the clock.
        m_timer->stop();
        return;
    }
    const std::optional<PlayPosition> position = PlaylistViewModel::position(*m_playlist, clock().now());
    if (!position)
        return;

    // A record without a usable position keeps what is on screen, while that is still in it.
    const bool hold = position->held && m_hasStartedTransition && m_playIndex < m_playlist->nfts.size();
    const qint64 current = hold ? m_playIndex : position->index;
    const bool inRange = current >= 0 && current < m_playlist->nfts.size();
    // Same position, but the list now holds another work there, or the last transition had no
    // item: this forces a fresh transition.
    const bool workChanged = m_hasStartedTransition && current == m_playIndex && inRange
        && (!m_transitionItem || !isSameWork(*m_transitionItem, m_playlist->nfts.at(current)));

    // A transition fades out and re-arms the fade-out notice for the new index. It returns so that
    // this tick posts no second notice.
    if (!m_hasStartedTransition || current != m_playIndex || workChanged) {
        m_hasStartedTransition = true;
        if (m_playIndex != current) {
            m_playIndex = current;
            Q_EMIT playIndexChanged();
        }
        m_didFadeOutThisIndex = false;
        startTransition(current);
        return;
    }

    // Announce the end of the item once, but only when another item will follow it:
    // a screen that cannot switch must not be left covered.
    const double fadeSeconds = double(m_fadeDuration.count()) / 1000.0;
    // Example: a fade of 2 s, 1.8 s remaining and another item to come. The first tick in that
    // window posts one fade-out, and the switch that follows fades back in.
    const bool switchFollows = position->canSwitch && position->remaining <= fadeSeconds;
    if (!m_didFadeOutThisIndex && switchFollows) {
        m_didFadeOutThisIndex = true;
        postFade(false);
    } else if (m_covered && !switchFollows && !m_transitionPending) {
        // Covered by an early notice, but a newer record keeps the item for longer (a pause,
        // a longer duration, a restart): no switch will uncover the screen, so this does.
        postFade(true);
    }
}

void PlaylistViewModel::startTransition(qint64 index)
{
    // Bumping the generation makes every earlier render or publish still in flight stale.
    const quint64 generation = ++m_generation;
    if (m_playlist && index >= 0 && index < m_playlist->nfts.size())
        m_transitionItem = m_playlist->nfts.at(index);
    else
        m_transitionItem.reset();
    m_transitionPending = true;
    postFade(false);
    // Rendering waits for the fade-out to finish so the media changes while the screen is covered.
    QTimer::singleShot(m_fadeDuration, this, [this, index, generation] { render(index, generation); });
}

void PlaylistViewModel::render(qint64 index, quint64 generation)
{
    // Overtaken by a newer transition: that one decides what shows (unless nothing shows yet).
    if (generation != m_generation && m_command)
        return;
    if (!m_playlist || index < 0 || index >= m_playlist->nfts.size()) {
        // Only the latest transition may end the pending state and uncover a screen whose index no
        // longer fits the record.
        if (generation == m_generation) {
            m_transitionPending = false;
            postFade(true);
        }
        return;
    }
    const PlaylistNftViewData item = m_playlist->nfts.at(index);
    if (generation == m_generation)
        m_transitionItem = item;
    // The title is the channel's text.
    CoreLog::Log::writeLog(
        QStringLiteral("Rendering index %1: %2").arg(QString::number(index), Platform::quoteForLog(item.title)),
        CoreLog::Log::Level::custom(QStringLiteral("▶️")), m_screenIndex);

    // A failed fetch still shows the record's item: the view falls back to what it can show.
    auto *watcher = new QFutureWatcher<CoreAsset::Asset>(this);
    // finished fires for a failed future too, so the item is published whether or not its media
    // arrived.
    QObject::connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, item, index, generation] {
        watcher->deleteLater();
        publish(item, index, generation);
    });
    watcher->setFuture(fetch(item));
}

void PlaylistViewModel::publish(const PlaylistNftViewData &item, qint64 index, quint64 generation)
{
    // Checked again because a newer transition may have started while the media was being fetched.
    if (generation != m_generation && m_command)
        return;
    if (generation == m_generation)
        m_transitionPending = false;
    // The command is set before the fade-in notice, so the screen uncovers onto the new item.
    m_command = item;
    Q_EMIT commandChanged();
    prefetch(index);
    postFade(true);
}

void PlaylistViewModel::prefetch(qint64 index)
{
    if (!m_playlist || m_playlist->nfts.isEmpty())
        return;
    const qint64 count = m_playlist->nfts.size();
    for (qint64 k = 1; k <= lookaheadCount; ++k) {
        // The items after the published one, wrapping. With 3 items and index 2 they are 0 and 1.
        // With one item both steps give 0, and the second is skipped unless forceCache is set.
        const qint64 next = euclideanModulo(euclideanModulo(index, count) + k, count);
        const PlaylistNftViewData &item = m_playlist->nfts.at(next);
        // Items marked forceCache are fetched again on every publication; others once per record.
        if (m_prefetchedIndices.contains(next) && !item.forceCache)
            continue;
        m_prefetchedIndices.insert(next);
        // The result only warms the media cache; failures are dropped.
        fetch(item);
    }
}

QFuture<CoreAsset::Asset> PlaylistViewModel::fetch(const PlaylistNftViewData &item)
{
    // A synchronous throw from the fetch becomes a failed future, so render's watcher still
    // finishes and publishes. Only std::exception types are caught.
    try {
        if (m_fetch)
            return m_fetch(item, m_screenIndex);
        return AssetProvider::shared().fetch(item, m_screenIndex);
    } catch (const std::exception &) {
        return QtFuture::makeExceptionalFuture<CoreAsset::Asset>(std::current_exception());
    }
}

void PlaylistViewModel::postFade(bool fadeIn)
{
    // The notice is posted even when it repeats the last one; m_covered only records which came
    // last.
    m_covered = !fadeIn;
    Notification::post(fadeIn ? Notification::Action::fadeInItem : Notification::Action::fadeOutItem, m_screenIndex);
}

} // namespace CorePlaylist
