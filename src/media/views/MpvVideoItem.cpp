#include "media/views/MpvVideoItem.h"

#include "foundation/CoreLog/Log.h"
#include "media/views/GraphicsPath.h"
#include "media/views/MpvLibrary.h"

#include <QCoreApplication>
#include <QFile>
#include <QFutureWatcher>
#include <QtConcurrent>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGRendererInterface>
#include <QSGTexture>
#include <QThread>
#include <QThreadPool>

#include <mpv/render_gl.h>

#include <cstdio>
#include <cstdlib>
#include <utility>
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace CoreAsset {

namespace {

// Every use but the creation of a core follows a core made through the loaded library.
const MpvLibrary &mpv()
{
    return *MpvLibrary::load();
}

void logLine(const QString &message, const CoreLog::Log::Level &level)
{
    CoreLog::Log::writeLog(message, level);
}

QString shortName(const QUrl &url)
{
    return url.fileName().left(120);
}

// A player's decoder threads allocate its frames in malloc arenas of their own; glibc keeps
// those pages mapped after the player is gone, and each new player's threads touch more of
// them, so the process holds more and more memory it no longer uses until every arena has
// been filled once. Once a player is gone its freed pages are handed back, off the main
// thread (one trim covers every player freed before it starts).
void returnFreedMemory()
{
#ifdef __GLIBC__
    static std::atomic<bool> queued{false};
    if (queued.exchange(true))
        return;
    QThreadPool::globalInstance()->start([] {
        queued = false;
        malloc_trim(0);
    });
#endif
}

// The core is freed on the main thread, after the render context that used it.
void releaseCore(MpvCore *core)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        delete core;
    else
        QMetaObject::invokeMethod(app, [core] { delete core; }, Qt::QueuedConnection);
}

void *openGLProcAddress(void *, const char *name)
{
    QOpenGLContext *context = QOpenGLContext::currentContext();
    return context ? reinterpret_cast<void *>(context->getProcAddress(name)) : nullptr;
}

void onRenderUpdate(void *core)
{
    // OpenGL path. Called on an mpv thread: only queues an update of the item (no mpv call
    // here); the item's sync asks mpv whether the frame is new.
    Q_EMIT static_cast<MpvCore *>(core)->frameReady();
}

// Software path: two frame buffers of one size, 64-byte aligned with a 64-byte-multiple
// stride; mpv draws into the one that is not shown.
struct FrameBuffers
{
    explicit FrameBuffers(const QSize &pixels)
        : stride((size_t(pixels.width()) * 4 + 63) / 64 * 64)
    {
        for (uchar *&buffer : pixels_)
            buffer = static_cast<uchar *>(std::aligned_alloc(64, stride * size_t(pixels.height())));
        size = pixels_[0] && pixels_[1] ? pixels : QSize();
    }
    ~FrameBuffers()
    {
        for (uchar *buffer : pixels_)
            std::free(buffer);
    }
    FrameBuffers(const FrameBuffers &) = delete;
    FrameBuffers &operator=(const FrameBuffers &) = delete;

    // Shown as opaque (a plain copy, nothing drawn below it): the video is opaque, the bands
    // beside a fitted picture are black.
    QImage image(int index) const
    {
        return QImage(pixels_[index], size.width(), size.height(), qsizetype(stride), QImage::Format_RGB32);
    }

    size_t stride;
    QSize size;                     // empty when the buffers could not be allocated
    uchar *pixels_[2] = {nullptr, nullptr};
};

// Set while this thread runs mpv's update callback, where the render context must not be freed.
thread_local bool inUpdateCallback = false;

// Software path: the render context of one core and the hand-over of its frames. mpv draws
// each new frame on a pool thread as soon as it has one: its update callback starts the
// drawing, and the item syncs only to show a frame that is drawn. So the GUI thread, which
// paints every window of the software scene graph, never waits for mpv's conversion, each
// window renders once per video frame, and the videos of several windows are converted side
// by side. One frame is drawn at a time: whoever takes `busy` owns `frames` and `redraw` until
// it lets go, and whoever makes a frame drawable (mpv with a new frame, the sync that shows
// the frame drawn, new buffers, the end of a drawing) calls `drawWhenReady`. Freed by
// whichever of the node and the drawing job lets go last (never inside the update callback),
// so it is never freed while it draws.
class SoftwareContext : public std::enable_shared_from_this<SoftwareContext>
{
public:
    static std::shared_ptr<SoftwareContext> make(mpv_render_context *made, std::shared_ptr<MpvCore> core)
    {
        std::shared_ptr<SoftwareContext> software(new SoftwareContext(made, std::move(core)), [](SoftwareContext *gone) {
            if (!inUpdateCallback) {
                delete gone;
                return;
            }
            // Freeing the render context waits for the callback to return. (Without a pool,
            // the process is ending.)
            if (QThreadPool *pool = QThreadPool::globalInstance())
                pool->start([gone] { delete gone; });
        });
        mpv().render_context_set_update_callback(made, &SoftwareContext::onUpdate, software.get());
        return software;
    }

    ~SoftwareContext()
    {
        // After this no update callback runs or starts.
        mpv().render_context_set_update_callback(m_context, nullptr, nullptr);
        mpv().render_context_free(m_context);
        // the core is released after its render context is gone
    }
    SoftwareContext(const SoftwareContext &) = delete;
    SoftwareContext &operator=(const SoftwareContext &) = delete;

    const std::shared_ptr<MpvCore> &core() const { return m_core; }

    // Sync (render thread): the buffers that hold a frame drawn and not shown yet, with that
    // frame's index, and frees the other buffer for the next frame; none when no frame is new.
    std::shared_ptr<FrameBuffers> takeDrawn(int *index)
    {
        const int drawn = m_drawn.load(std::memory_order_acquire);
        if (drawn < 0)
            return {};
        // No drawing runs while a frame waits: `frames` stays, and the sync alone writes it.
        m_shown.store(drawn, std::memory_order_relaxed);
        m_drawn.store(-1, std::memory_order_release);
        *index = drawn;
        drawWhenReady();
        return m_frames;
    }

    // Sync (render thread): the size of the buffers mpv draws into now, empty before the first.
    QSize size() const { return m_frames ? m_frames->size : QSize(); }

    // Sync (render thread): mpv draws into `frames` from now on, starting with the current
    // frame. False while a drawing runs; the item syncs again once it ends.
    bool use(const std::shared_ptr<FrameBuffers> &frames)
    {
        m_syncWanted = true;
        if (m_busy.exchange(true, std::memory_order_acquire))
            return false;
        m_syncWanted = false;
        m_frames = frames;
        m_drawn.store(-1, std::memory_order_relaxed);
        m_shown.store(-1, std::memory_order_relaxed);
        m_redraw.store(true, std::memory_order_relaxed);
        m_hasFrames.store(true, std::memory_order_relaxed);
        letGo();
        drawWhenReady();
        return true;
    }

private:
    SoftwareContext(mpv_render_context *made, std::shared_ptr<MpvCore> core)
        : m_core(std::move(core))
        , m_context(made)
    {
    }

    // On an mpv thread, with mpv's update lock held: no mpv call here.
    static void onUpdate(void *context)
    {
        inUpdateCallback = true;
        auto *software = static_cast<SoftwareContext *>(context);
        software->m_wanted.store(true, std::memory_order_release);
        software->drawWhenReady();
        inUpdateCallback = false;
    }

    // There is something to draw (a new frame from mpv, or the current one into new buffers)
    // and a buffer to draw it into (none while a frame waits to be shown).
    bool drawable() const
    {
        return m_drawn.load(std::memory_order_acquire) < 0
               && (m_redraw.load(std::memory_order_acquire) || m_wanted.load(std::memory_order_acquire))
               && m_hasFrames.load(std::memory_order_acquire);
    }

    // Starts drawing on a pool thread when a frame is drawable and no drawing runs.
    void drawWhenReady()
    {
        while (drawable()) {
            if (m_busy.exchange(true, std::memory_order_acquire))
                return;   // the holder looks again when it lets go
            if (drawable()) {
                std::shared_ptr<SoftwareContext> self = weak_from_this().lock();
                QThreadPool *pool = QThreadPool::globalInstance();
                if (self && pool) {
                    pool->start([self = std::move(self)]() mutable { draw(std::move(self)); });
                    return;
                }
                letGo();
                return;   // going away
            }
            letGo();
        }
    }

    // Releases `busy`; a sync that found it taken is made again.
    void letGo()
    {
        m_busy.store(false, std::memory_order_release);
        if (m_syncWanted.exchange(false))
            Q_EMIT m_core->frameReady();
    }

    // On a pool thread, holding `busy`: draws mpv's new frame (or, for new buffers, its
    // current one) into the buffer not shown, then has the item sync to show it.
    static void draw(std::shared_ptr<SoftwareContext> self)
    {
        const bool redraw = self->m_redraw.exchange(false, std::memory_order_relaxed);
        // A frame that mpv announces from here on is drawn by the next job.
        self->m_wanted.store(false, std::memory_order_relaxed);
        const bool newFrame = mpv().render_context_update(self->m_context) & MPV_RENDER_UPDATE_FRAME;
        const int target = self->m_shown.load(std::memory_order_relaxed) == 0 ? 1 : 0;
        bool drawn = false;
        if (newFrame || redraw) {
            FrameBuffers &frames = *self->m_frames;
            // BGRA rather than bgr0: bgr0 may leave the fourth byte 0, which Qt reads as alpha
            // wherever it blends or grabs the picture, so the video would turn black there;
            // BGRA writes 255 wherever the video is.
            int size[2] = {frames.size.width(), frames.size.height()};
            char format[] = "bgra";
            int block = 0;
            mpv_render_param params[] = {{MPV_RENDER_PARAM_SW_SIZE, size},
                                         {MPV_RENDER_PARAM_SW_FORMAT, format},
                                         {MPV_RENDER_PARAM_SW_STRIDE, &frames.stride},
                                         {MPV_RENDER_PARAM_SW_POINTER, frames.pixels_[target]},
                                         {MPV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &block},
                                         {MPV_RENDER_PARAM_INVALID, nullptr}};
            drawn = mpv().render_context_render(self->m_context, params) >= 0;
        }
        if (drawn) {
            self->m_drawn.store(target, std::memory_order_release);
            ++self->m_core->framesDrawn;
            // The item syncs and shows the frame.
            Q_EMIT self->m_core->frameReady();
        }
        self->letGo();
        self->drawWhenReady();
    }

    std::shared_ptr<MpvCore> m_core;
    mpv_render_context *m_context;
    std::atomic<bool> m_busy{false};       // a drawing is under way, or its start is decided
    std::atomic<bool> m_wanted{false};     // mpv has a frame that is not drawn yet
    std::atomic<bool> m_redraw{false};     // new buffers want the current frame
    std::atomic<bool> m_hasFrames{false};  // there are buffers to draw into
    std::atomic<int> m_drawn{-1};          // the buffer of `m_frames` with a frame not shown yet
    std::atomic<int> m_shown{-1};          // the buffer of `m_frames` on screen
    std::atomic<bool> m_syncWanted{false}; // a sync found `busy` taken
    std::shared_ptr<FrameBuffers> m_frames; // written by the sync while it holds `busy`
};

void onWakeup(void *core)
{
    Q_EMIT static_cast<MpvCore *>(core)->eventsWaiting();
}

// The scene-graph node of a video item: owns the render context of one core and draws its
// frames. Made, used and deleted on the render thread (with Qt's OpenGL context current on
// the OpenGL path); it calls no mpv function but those of the render context. On the
// software path mpv draws on a pool thread (see SoftwareContext). A transform node (with no
// transform of its own): the software scene graph places a child added later (the picture,
// from its first frame on) by the state of its parent, which it keeps for transform nodes.
class VideoNode : public QObject, public QSGTransformNode
{
public:
    VideoNode(QQuickWindow *window, std::shared_ptr<MpvCore> core, bool openGL)
        : m_window(window)
        , m_core(std::move(core))
        , m_openGL(openGL)
        , m_image(window->createImageNode())
    {
        m_image->setFiltering(QSGTexture::Linear);
        m_image->setFlag(QSGNode::OwnedByParent, true);
        if (m_openGL)
            connect(window, &QQuickWindow::beforeRendering, this, &VideoNode::renderOpenGL, Qt::DirectConnection);
        makeContext();
    }

    ~VideoNode() override
    {
        if (m_context) {
            mpv().render_context_set_update_callback(m_context, nullptr, nullptr);
            mpv().render_context_free(m_context);
        }
        if (!m_image->parent())
            delete m_image;
        delete m_texture;
        m_fbo.reset();
        // m_core is released after the render context is gone; on the software path the
        // context and its buffers go with the last drawing job.
    }

    const MpvCore *core() const { return m_core.get(); }

    // From updatePaintNode: takes a new frame when mpv has one, or when the size changed.
    void sync(const QSize &pixels, const QRectF &rect)
    {
        if (m_software) {
            if (!pixels.isEmpty())
                syncSoftware(pixels);
        } else {
            if (!m_context)
                return;
            const bool newFrame = mpv().render_context_update(m_context) & MPV_RENDER_UPDATE_FRAME;
            if (pixels.isEmpty())
                return;
            syncOpenGL(pixels, newFrame);
        }
        if (m_image->rect() != rect)
            m_image->setRect(rect);
    }

private:
    void makeContext()
    {
        mpv_opengl_init_params glInit{&openGLProcAddress, nullptr};
        mpv_render_param params[3] = {};
        if (m_openGL) {
            if (!QOpenGLContext::currentContext())
                return;
            params[0] = {MPV_RENDER_PARAM_API_TYPE, const_cast<char *>(MPV_RENDER_API_TYPE_OPENGL)};
            params[1] = {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &glInit};
        } else {
            params[0] = {MPV_RENDER_PARAM_API_TYPE, const_cast<char *>(MPV_RENDER_API_TYPE_SW)};
        }
        if (mpv().render_context_create(&m_context, m_core->handle(), params) < 0) {
            m_context = nullptr;
            return;
        }
        if (m_openGL) {
            mpv().render_context_set_update_callback(m_context, &onRenderUpdate, m_core.get());
        } else {
            m_software = SoftwareContext::make(m_context, m_core);
            m_context = nullptr;
        }
        Q_EMIT m_core->renderContextMade();
    }

    void setTexture(QSGTexture *texture)
    {
        m_image->setTexture(texture);
        m_image->setSourceRect(QRectF(QPointF(0, 0), texture->textureSize()));
        delete m_texture;
        m_texture = texture;
        // Shown from its first texture on.
        if (!m_image->parent())
            appendChildNode(m_image);
    }

    // Software path: shows the buffer mpv has drawn a new frame into (as it is: no copy on the
    // software scene graph); mpv draws the next frame into the other one as soon as it has it.
    // New buffers at a new size get a frame at once; the picture of the old ones stays until then.
    void syncSoftware(const QSize &pixels)
    {
        // New buffers first: a frame of the old size that waits is dropped, and no drawing
        // into the old ones starts before they are taken.
        if (m_software->size() != pixels) {
            if (!m_nextFrames || m_nextFrames->size != pixels)
                m_nextFrames = std::make_shared<FrameBuffers>(pixels);
            if (m_nextFrames->size.isEmpty())
                m_nextFrames.reset();
            else if (m_software->use(m_nextFrames))
                m_nextFrames.reset();
        }
        int index = -1;
        if (std::shared_ptr<FrameBuffers> frames = m_software->takeDrawn(&index)) {
            setTexture(m_window->createTextureFromImage(frames->image(index)));
            m_shownFrames = std::move(frames);   // the texture shows these buffers
        }
    }

    // OpenGL path: a framebuffer object of the item's size; mpv draws into it before Qt
    // renders the frame.
    void syncOpenGL(const QSize &pixels, bool newFrame)
    {
        if (!m_fbo || m_fbo->size() != pixels) {
            m_fbo = std::make_unique<QOpenGLFramebufferObject>(pixels);
            setTexture(QNativeInterface::QSGOpenGLTexture::fromNative(m_fbo->texture(), m_window, pixels));
            newFrame = true;
        }
        if (newFrame) {
            m_renderPending = true;
            m_image->markDirty(QSGNode::DirtyMaterial);
        }
    }

    void renderOpenGL()
    {
        if (!m_renderPending || !m_fbo || !m_context)
            return;
        m_renderPending = false;
        m_window->beginExternalCommands();
        mpv_opengl_fbo target{int(m_fbo->handle()), m_fbo->width(), m_fbo->height(), 0};
        int flipY = 0;
        int block = 0;
        mpv_render_param params[] = {{MPV_RENDER_PARAM_OPENGL_FBO, &target},
                                     {MPV_RENDER_PARAM_FLIP_Y, &flipY},
                                     {MPV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &block},
                                     {MPV_RENDER_PARAM_INVALID, nullptr}};
        const bool drawn = mpv().render_context_render(m_context, params) >= 0;
        m_window->endExternalCommands();
        if (drawn)
            ++m_core->framesDrawn;
    }

    QQuickWindow *m_window;
    std::shared_ptr<MpvCore> m_core;
    bool m_openGL;
    QSGImageNode *m_image;
    QSGTexture *m_texture = nullptr;
    mpv_render_context *m_context = nullptr;   // OpenGL path
    // software path
    std::shared_ptr<SoftwareContext> m_software;
    std::shared_ptr<FrameBuffers> m_shownFrames;  // the buffers the texture shows
    std::shared_ptr<FrameBuffers> m_nextFrames;   // buffers of a new size, until mpv takes them
    // OpenGL path
    std::unique_ptr<QOpenGLFramebufferObject> m_fbo;
    bool m_renderPending = false;
};

// The demuxer of the file's container (videoDemuxerFor), read on a worker thread. Empty
// when the file cannot be read.
struct FileCheck
{
    bool readable = false;
    QByteArray demuxer;
};

FileCheck checkFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return {true, videoDemuxerFor(file)};
}

} // namespace

MpvCore::MpvCore(mpv_handle *handle)
    : m_handle(handle)
{
}

void MpvCore::listen()
{
    mpv().set_wakeup_callback(m_handle, &onWakeup, this);
}

MpvCore::~MpvCore()
{
    mpv().set_wakeup_callback(m_handle, nullptr, nullptr);
    mpv().terminate_destroy(m_handle);
    returnFreedMemory();
}

std::shared_ptr<MpvCore> MpvCore::create(bool fill, bool hardwareDecoding)
{
    const MpvLibrary *library = MpvLibrary::load();
    mpv_handle *handle = library ? library->create() : nullptr;
    if (!handle) {
        logLine(QStringLiteral("The video player could not be created"), CoreLog::Log::Level::error());
        return {};
    }
    const std::pair<const char *, const char *> options[] = {
        {"vo", "libmpv"},
        {"loop-file", "inf"},
        {"idle", "yes"},
        {"hwdec", hardwareDecoding ? "auto-safe" : "no"},
        // Software path: libswscale's unscaled conversion (SIMD) rather than zimg, which
        // converts a frame shown at its own size several times slower at the same colours;
        // bilinear where the picture is scaled.
        {"sws-allow-zimg", "no"},
        {"sws-fast", "yes"},
        {"sws-scaler", "bilinear"},
        {"panscan", fill ? "1.0" : "0.0"},
        {"config", "no"},
        // No script runs in a player: neither the user's nor mpv's built-in ones (each of
        // those is a thread of its own with a Lua state).
        {"load-scripts", "no"},
        {"load-stats-overlay", "no"},
        {"load-osd-console", "no"},
        {"load-auto-profiles", "no"},
        {"ytdl", "no"},
        {"osc", "no"},
        {"osd-level", "0"},
        {"input-default-bindings", "no"},
        {"input-vo-keyboard", "no"},
        // A cached file is outside data: it is read by the one demuxer of its container
        // (chosen per file), which opens no other file and no network address, and
        // references in it to other files are not followed.
        {"demuxer", "lavf"},
        {"demuxer-lavf-o", "protocol_whitelist=file"},
        {"access-references", "no"},
        {"ordered-chapters", "no"},
        {"sub-auto", "no"},
        {"audio-file-auto", "no"},
        {"cover-art-auto", "no"},
        {"resume-playback", "no"},
        {"audio-client-name", "Quillon"},
    };
    for (const auto &[name, value] : options)
        mpv().set_option_string(handle, name, value);
    if (const int error = mpv().initialize(handle); error < 0) {
        logLine(QStringLiteral("The video player could not start: %1").arg(QString::fromUtf8(mpv().error_string(error))),
                CoreLog::Log::Level::error());
        mpv().terminate_destroy(handle);
        return {};
    }
    return std::shared_ptr<MpvCore>(new MpvCore(handle), &releaseCore);
}

MpvVideoItem::MpvVideoItem(QQuickItem *parent)
    : QQuickItem(parent)
    , m_watch(defaultStallTimeout, defaultMaxRebuilds)
{
    setFlag(ItemHasContents, true);
    m_clock.start();
    m_watchTimer.setInterval(1000);
    connect(&m_watchTimer, &QTimer::timeout, this, &MpvVideoItem::checkProgress);
}

MpvVideoItem::~MpvVideoItem()
{
    dropPlayer();
}

void MpvVideoItem::componentComplete()
{
    QQuickItem::componentComplete();
    if (m_lightMode) {
        std::fputs("lightMode\n", stdout);
        std::fflush(stdout);
    }
    if (window())
        buildPlayer();
}

void MpvVideoItem::itemChange(ItemChange change, const ItemChangeData &data)
{
    QQuickItem::itemChange(change, data);
    if (change != ItemSceneChange || !isComponentComplete())
        return;
    // A player runs only while the item is in a window: its render context belongs to the
    // window's scene graph.
    if (!data.window)
        dropPlayer();
    else if (!m_core && !m_failed)
        buildPlayer();
}

void MpvVideoItem::setSource(const QUrl &source)
{
    if (source == m_source)
        return;
    m_source = source;
    Q_EMIT sourceChanged();
    loadFile();
}

void MpvVideoItem::setFill(bool fill)
{
    if (fill == m_fill)
        return;
    m_fill = fill;
    Q_EMIT fillChanged();
    if (m_core) {
        double panscan = fill ? 1.0 : 0.0;
        mpv().set_property_async(m_core->handle(), 0, "panscan", MPV_FORMAT_DOUBLE, &panscan);
    }
}

void MpvVideoItem::setLightMode(bool lightMode)
{
    if (lightMode == m_lightMode)
        return;
    m_lightMode = lightMode;
    Q_EMIT lightModeChanged();
}

void MpvVideoItem::setStallTimeout(int milliseconds)
{
    if (milliseconds == stallTimeout())
        return;
    m_watch.setStallTimeout(milliseconds);
    m_watchTimer.setInterval(qBound(10, milliseconds / 4, 1000));
    Q_EMIT watchChanged();
}

void MpvVideoItem::setMaxRebuilds(int rebuilds)
{
    if (rebuilds == maxRebuilds())
        return;
    m_watch.setMaxRebuilds(rebuilds);
    Q_EMIT watchChanged();
}

quint64 MpvVideoItem::framesDrawn() const
{
    return m_framesBefore + (m_core ? m_core->framesDrawn.load() : 0);
}

double MpvVideoItem::position() const
{
    double seconds = -1;
    if (m_core && mpv().get_property(m_core->handle(), "time-pos", MPV_FORMAT_DOUBLE, &seconds) < 0)
        seconds = -1;
    return seconds;
}

void MpvVideoItem::buildPlayer()
{
    m_core = MpvCore::create(m_fill, currentGraphicsPath() == GraphicsPath::openGL);
    if (!m_core) {
        handle(PlaybackWatch::Verdict::giveUp, QStringLiteral("no player"));
        return;
    }
    m_contextReady = false;
    m_loaded.clear();
    connect(m_core.get(), &MpvCore::frameReady, this, &QQuickItem::update, Qt::QueuedConnection);
    connect(m_core.get(), &MpvCore::eventsWaiting, this, &MpvVideoItem::onEventsWaiting, Qt::QueuedConnection);
    connect(m_core.get(), &MpvCore::renderContextMade, this, &MpvVideoItem::onRenderContextMade, Qt::QueuedConnection);
    // Only now that the item hears it: a wakeup before would be lost, and with it every event
    // after it.
    m_core->listen();
    m_watch.started(m_clock.elapsed());
    m_watchTimer.start();
    update();
}

void MpvVideoItem::dropPlayer()
{
    m_watchTimer.stop();
    if (!m_core)
        return;
    m_core->disconnect(this);
    // The core lives on until the scene graph has freed its render context; it stops now.
    const char *stop[] = {"stop", nullptr};
    mpv().command_async(m_core->handle(), 0, stop);
    m_framesBefore += m_core->framesDrawn.load();
    m_core.reset();
    m_contextReady = false;
    m_loaded.clear();
}

void MpvVideoItem::onRenderContextMade()
{
    if (sender() != m_core.get())
        return;
    m_contextReady = true;
    loadFile();
}

void MpvVideoItem::loadFile()
{
    if (!m_core || !m_contextReady || m_source == m_loaded)
        return;
    m_loaded = m_source;
    m_watch.started(m_clock.elapsed());
    if (m_source.isEmpty()) {
        const char *stop[] = {"stop", nullptr};
        mpv().command_async(m_core->handle(), 0, stop);
        return;
    }
    const QUrl source = m_source;
    const quint64 load = ++m_loads;
    if (!source.isLocalFile()) {
        handle(PlaybackWatch::Verdict::giveUp, QStringLiteral("it is not a local file"));
        return;
    }
    // The watcher is the item's child: a check that ends after the item is gone calls nothing.
    auto *watcher = new QFutureWatcher<FileCheck>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, source, load] {
        watcher->deleteLater();
        const FileCheck check = watcher->result();
        if (load == m_loads)
            loadChecked(source, check.demuxer, check.readable);
    });
    watcher->setFuture(QtConcurrent::run(&checkFile, source.toLocalFile()));
}

void MpvVideoItem::loadChecked(const QUrl &source, const QByteArray &demuxer, bool readable)
{
    if (!m_core || source != m_loaded)
        return;
    if (!readable) {
        handle(m_watch.failed(), QStringLiteral("its file cannot be read"));
        return;
    }
    if (demuxer.isEmpty()) {
        handle(PlaybackWatch::Verdict::giveUp, QStringLiteral("it is not a video file"));
        return;
    }
    const char *format = demuxer.constData();
    mpv().set_property_async(m_core->handle(), 0, "demuxer-lavf-format", MPV_FORMAT_STRING, &format);
    const QByteArray path = source.toLocalFile().toUtf8();
    const char *load[] = {"loadfile", path.constData(), nullptr};
    mpv().command_async(m_core->handle(), 0, load);
}

void MpvVideoItem::onEventsWaiting()
{
    if (!m_core || sender() != m_core.get())
        return;
    QString failure;
    bool soundOnly = false;
    for (;;) {
        mpv_event *event = mpv().wait_event(m_core->handle(), 0);
        if (event->event_id == MPV_EVENT_NONE)
            break;
        if (event->event_id == MPV_EVENT_END_FILE) {
            const auto *end = static_cast<mpv_event_end_file *>(event->data);
            if (end->reason == MPV_END_FILE_REASON_ERROR)
                failure = QStringLiteral("it cannot be played (%1)").arg(QString::fromUtf8(mpv().error_string(end->error)));
            // mpv ends a file for want of a sound output only when it has nothing else to
            // play (a video goes on without its sound); no new player would find one.
            soundOnly = soundOnly || (end->reason == MPV_END_FILE_REASON_ERROR && end->error == MPV_ERROR_AO_INIT_FAILED);
        }
    }
    if (soundOnly)
        handle(PlaybackWatch::Verdict::giveUp, QStringLiteral("it has only sound and no sound output could be opened"));
    else if (!failure.isEmpty())
        handle(m_watch.failed(), failure);
}

void MpvVideoItem::checkProgress()
{
    if (!m_core)
        return;
    const double seconds = position();
    double duration = -1;
    if (mpv().get_property(m_core->handle(), "duration", MPV_FORMAT_DOUBLE, &duration) < 0)
        duration = -1;
    const bool onScreen = isVisible() && window() && window()->isExposed() && width() > 0 && height() > 0
                          && !m_source.isEmpty();
    const auto verdict = m_watch.sample(m_clock.elapsed(), seconds >= 0 ? std::optional<double>(seconds) : std::nullopt,
                                        m_core->framesDrawn.load(), onScreen,
                                        duration > 0 ? std::optional<double>(duration) : std::nullopt);
    handle(verdict, QStringLiteral("it made no progress for %1 ms").arg(m_watch.allowedPause()));
}

void MpvVideoItem::handle(PlaybackWatch::Verdict verdict, const QString &why)
{
    if (verdict == PlaybackWatch::Verdict::fine)
        return;
    dropPlayer();
    if (verdict == PlaybackWatch::Verdict::rebuild) {
        logLine(QStringLiteral("Video %1: building its player anew, because %2").arg(shortName(m_source), why),
                CoreLog::Log::Level::warning());
        ++m_rebuilds;
        Q_EMIT rebuildsChanged();
        if (window())
            buildPlayer();
        return;
    }
    logLine(QStringLiteral("Video %1: giving up on its player, because %2").arg(shortName(m_source), why),
            CoreLog::Log::Level::error());
    update();
    if (!m_failed) {
        m_failed = true;
        Q_EMIT failedChanged();
    }
}

QSGNode *MpvVideoItem::updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *)
{
    auto *node = static_cast<VideoNode *>(oldNode);
    if (node && node->core() != m_core.get()) {
        delete node;
        node = nullptr;
    }
    if (!m_core)
        return nullptr;
    if (!node) {
        QSGRendererInterface *renderer = window()->rendererInterface();
        node = new VideoNode(window(), m_core, renderer->graphicsApi() == QSGRendererInterface::OpenGL);
    }
    const qreal ratio = window()->effectiveDevicePixelRatio();
    node->sync(QSize(qRound(width() * ratio), qRound(height() * ratio)), boundingRect());
    return node;
}

} // namespace CoreAsset
