#pragma once

#include "playback/OrvanePlaylist.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QVariant>
#include <chrono>
#include <functional>
#include <optional>

class QTimer;

namespace CoreAsset {
class Asset;
}

namespace Platform {
class Clock;
}

namespace CorePlaylist {

class ServerSideEventService;

// Where play of a record stands at one moment.
struct PlayPosition
{
    qint64 index = 0;       // the item that must show, 0 <= index < item count
    double remaining = 0;   // seconds left on that item
    bool canSwitch = false; // whether time alone will move play to another item
    bool held = false;      // the record gives no usable position (see position())
};

// The playback engine of one screen. Bound to the screen's event-stream client, it works
// out four times a second which item of the latest record must show, and whenever that
// changes it fades out, waits 2 s, fetches the item's media, publishes the item as
// `command`, fetches the next two items ahead and fades back in. About 2 s before an item's
// time runs out it announces the fade-out once; when a later record keeps that item on (a
// pause, a longer duration, a restart), it fades back in, so that a screen is never left
// covered without a switch to come. Lives on the main thread.
class PlaylistViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariant playlist READ playlistVariant NOTIFY playlistChanged)
    // The item on screen as a PlaylistNftViewData gadget (invalid until the first item).
    Q_PROPERTY(QVariant command READ commandVariant NOTIFY commandChanged)
    Q_PROPERTY(bool hasCommand READ hasCommand NOTIFY commandChanged)
    Q_PROPERTY(qint64 playIndex READ playIndex NOTIFY playIndexChanged)
    Q_PROPERTY(qint64 screenIndex READ screenIndex CONSTANT)
public:
    using FetchFunction =
        std::function<QFuture<CoreAsset::Asset>(const PlaylistNftViewData &item, qint64 screenIndex)>;

    static constexpr qint64 lookaheadCount = 2;

    explicit PlaylistViewModel(qint64 screenIndex, QObject *parent = nullptr);
    ~PlaylistViewModel() override;

    // Follows the client's records (its current one at once, if it has one). Binding the
    // same client again changes nothing; binding another one replaces the first.
    void setup(ServerSideEventService *service);
    // Ends the subscription and the clock. The last record and item stay readable;
    // a transition already under way still completes.
    void cleanup();

    // Takes a new record as if the bound client had published it.
    void receive(const OrvanePlaylist &playlist);

    const std::optional<OrvanePlaylist> &playlist() const { return m_playlist; }
    const std::optional<PlaylistNftViewData> &command() const { return m_command; }
    QVariant playlistVariant() const;
    QVariant commandVariant() const;
    bool hasCommand() const { return m_command.has_value(); }
    qint64 playIndex() const { return m_playIndex; }
    qint64 screenIndex() const { return m_screenIndex; }
    bool isTicking() const;

    // Injection points (tests and benchmarks). The fetch defaults to the shared asset
    // provider; the waits to 0.25 s between ticks and 2 s of fade; the clock to the system's.
    void setFetchFunction(FetchFunction fetch);
    void setTickInterval(std::chrono::milliseconds interval);
    void setFadeDuration(std::chrono::milliseconds duration);
    void setClock(const Platform::Clock *clock);

    // The position of a record at a time. While playing: the status item plus the whole
    // item durations elapsed since the status time (truncated toward zero); while paused:
    // the status item; then reduced into the list with a modulo that is never negative.
    // A playing record whose item duration is not positive, or whose arithmetic overflows,
    // is `held`: it gives the status item and can never switch. None for an empty list.
    static std::optional<PlayPosition> position(const OrvanePlaylist &playlist, const QDateTime &now);

    // One clock step (public so that tests can step without the timer).
    void tick();

Q_SIGNALS:
    void playlistChanged();
    // Emitted on every publication, also when the item equals the previous one.
    void commandChanged();
    void playIndexChanged();

private:
    void onServicePlaylist(const CorePlaylist::OrvanePlaylist &playlist);
    void startTimer();
    void startTransition(qint64 index);
    void render(qint64 index, quint64 generation);
    void publish(const PlaylistNftViewData &item, qint64 index, quint64 generation);
    void prefetch(qint64 index);
    void postFade(bool fadeIn);
    QFuture<CoreAsset::Asset> fetch(const PlaylistNftViewData &item);
    const Platform::Clock &clock() const;

    const qint64 m_screenIndex;
    std::optional<OrvanePlaylist> m_playlist;
    std::optional<PlaylistNftViewData> m_command;
    qint64 m_playIndex = 0;
    bool m_didFadeOutThisIndex = false;
    // Whether the last fade notice posted was a fade-out: the screen is covered.
    bool m_covered = false;
    // Whether the latest transition has yet to publish its item (and then fade in).
    bool m_transitionPending = false;
    bool m_hasStartedTransition = false;
    // The item the latest transition went for (none when its index was out of range).
    std::optional<PlaylistNftViewData> m_transitionItem;
    // Counts transitions; a transition that is no longer the latest publishes nothing.
    quint64 m_generation = 0;
    QSet<qint64> m_prefetchedIndices;

    QPointer<ServerSideEventService> m_service;
    QMetaObject::Connection m_serviceConnection;
    QTimer *m_timer = nullptr;

    FetchFunction m_fetch;
    std::chrono::milliseconds m_fadeDuration{2000};
    const Platform::Clock *m_clock = nullptr;
};

} // namespace CorePlaylist
