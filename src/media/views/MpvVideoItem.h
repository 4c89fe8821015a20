#pragma once

#include "media/views/ContainerSignature.h"
#include "media/views/PlaybackWatch.h"

#include <QElapsedTimer>
#include <QQuickItem>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <memory>

struct mpv_handle;

namespace CoreAsset {

// One mpv core (player) of a video item. Lives on the main thread, is created and freed
// there; its render context belongs to the item's scene-graph node on the render thread.
// Its signals are emitted from mpv's threads, the render thread and pool threads and reach
// the item queued.
class MpvCore : public QObject
{
    Q_OBJECT
public:
    // A new initialised core, or none (logged) when mpv refuses.
    static std::shared_ptr<MpvCore> create(bool fill, bool hardwareDecoding);
    ~MpvCore() override;

    mpv_handle *handle() const { return m_handle; }
    // Starts handing on mpv's wakeups as eventsWaiting, once whoever reads the events is
    // connected to it. mpv calls back only once until its events are read, and at once when
    // the callback is set, so events queued before (mpv going idle, a file that ended) are
    // announced too and no later one goes unseen.
    void listen();
    // Frames drawn from this core's render context (counted on the thread that draws).
    std::atomic<quint64> framesDrawn{0};

Q_SIGNALS:
    // The item has something new to sync: on the OpenGL path mpv has a new frame (or needs a
    // redraw), on the software path a frame is drawn and waits to be shown.
    void frameReady();
    void eventsWaiting();       // mpv has events to read
    void renderContextMade();   // the render context exists: the file may be loaded

private:
    explicit MpvCore(mpv_handle *handle);
    mpv_handle *m_handle;
};

// A looping video drawn through libmpv's render API (QML type MpvVideoItem): it starts at
// once, never pauses, plays at the player's default volume and loops without end, fitted
// into (fill: covering) the item. On the OpenGL scene graph it draws with mpv's OpenGL
// render API into a framebuffer object, on the software scene graph with mpv's software
// render API into an image. The player reads only the one local file, and only when it holds
// a container played as video (see videoDemuxerFor), never another file or a network
// address; anything else fails at once (the view then shows the placeholder). A file with
// sound alone plays its sound (nothing is drawn; an attached picture is shown), and fails at
// once where no sound output can be opened; a video plays on without one. A player that
// makes no progress for longer than its file explains (PlaybackWatch: its duration plus
// `stallTimeout` ms), or that cannot play its file, is built anew (and logged);
// after `maxRebuilds` such failures in a row the item gives up and reports `failed`.
class MpvVideoItem : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(bool fill READ fill WRITE setFill NOTIFY fillChanged)
    Q_PROPERTY(bool lightMode READ lightMode WRITE setLightMode NOTIFY lightModeChanged)
    Q_PROPERTY(int stallTimeout READ stallTimeout WRITE setStallTimeout NOTIFY watchChanged)
    Q_PROPERTY(int maxRebuilds READ maxRebuilds WRITE setMaxRebuilds NOTIFY watchChanged)
    Q_PROPERTY(int rebuilds READ rebuilds NOTIFY rebuildsChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY failedChanged)
public:
    static constexpr int defaultStallTimeout = 6000;
    static constexpr int defaultMaxRebuilds = 3;

    explicit MpvVideoItem(QQuickItem *parent = nullptr);
    ~MpvVideoItem() override;

    QUrl source() const { return m_source; }
    // The same file keeps playing undisturbed; another file replaces the one playing.
    void setSource(const QUrl &source);
    bool fill() const { return m_fill; }
    void setFill(bool fill);
    bool lightMode() const { return m_lightMode; }
    // Only written to standard output ("lightMode") when the item is created with it.
    void setLightMode(bool lightMode);
    int stallTimeout() const { return int(m_watch.stallTimeout()); }
    void setStallTimeout(int milliseconds);
    int maxRebuilds() const { return m_watch.maxRebuilds(); }
    void setMaxRebuilds(int rebuilds);
    int rebuilds() const { return m_rebuilds; }
    bool failed() const { return m_failed; }

    // Frames drawn by this item's players so far.
    Q_INVOKABLE quint64 framesDrawn() const;
    // The playback position of the current player in seconds, or -1 before it has one.
    Q_INVOKABLE double position() const;

Q_SIGNALS:
    void sourceChanged();
    void fillChanged();
    void lightModeChanged();
    void watchChanged();
    void rebuildsChanged();
    void failedChanged();

protected:
    void componentComplete() override;
    void itemChange(ItemChange change, const ItemChangeData &data) override;
    QSGNode *updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *data) override;

private:
    void buildPlayer();
    void dropPlayer();
    void loadFile();
    void loadChecked(const QUrl &source, const QByteArray &demuxer, bool readable);
    void onRenderContextMade();
    void onEventsWaiting();
    void checkProgress();
    void handle(PlaybackWatch::Verdict verdict, const QString &why);

    QUrl m_source;
    bool m_fill = false;
    bool m_lightMode = false;
    bool m_failed = false;
    int m_rebuilds = 0;
    quint64 m_framesBefore = 0;   // frames of earlier players
    std::shared_ptr<MpvCore> m_core;
    bool m_contextReady = false;
    QUrl m_loaded;
    quint64 m_loads = 0;   // files handed to a player, so that a late check of an older one is dropped
    PlaybackWatch m_watch;
    QElapsedTimer m_clock;
    QTimer m_watchTimer;
};

} // namespace CoreAsset
