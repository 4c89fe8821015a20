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
    // Called on an mpv thread: only notes the frame and queues an update of the item (no
    // mpv call here).
    static_cast<MpvCore *>(core)->frameWanted = true;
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
    int shown = -1;                 // the buffer on screen (main thread only)
    std::atomic<int> drawn{-1};     // a buffer with a new frame, not shown yet
};

// Software path: the render context of one core. mpv draws into it on a pool thread, one
// frame at a time (`busy`), so the GUI thread, which paints every window of the software
// scene graph, never waits for mpv's conversion, and the videos of several windows are
// converted side by side. Freed by whichever of the node and the drawing job lets go last,
// so it is never freed while it draws.
struct SoftwareContext
{
    SoftwareContext(mpv_render_context *made, std::shared_ptr<MpvCore> owner)
        : core(std::move(owner))
        , context(made)
    {
    }
    ~SoftwareContext()
    {
        mpv().render_context_set_update_callback(context, nullptr, nullptr);
        mpv().render_context_free(context);
        // the core is released after its render context is gone
    }
    SoftwareContext(const SoftwareContext &) = delete;
    SoftwareContext &operator=(const SoftwareContext &) = delete;

    std::shared_ptr<MpvCore> core;
    mpv_render_context *context;
    std::atomic<bool> busy{false};
};

// On a pool thread: draws mpv's current frame into buffer `target` when mpv has a new one
// (or always, for new buffers), then has the item sync to show it.
void drawSoftwareFrame(const std::shared_ptr<SoftwareContext> &software, const std::shared_ptr<FrameBuffers> &frames,
                       int target, bool always)
{
    const bool newFrame = mpv().render_context_update(software->context) & MPV_RENDER_UPDATE_FRAME;
    bool drawn = false;
    if (newFrame || always) {
        // BGRA rather than bgr0: bgr0 leaves the fourth byte 0, which Qt reads as alpha
        // wherever it blends or grabs the picture, so the video would turn black there;
        // BGRA writes 255 wherever the video is.
        int size[2] = {frames->size.width(), frames->size.height()};
        char format[] = "bgra";
        int block = 0;
        mpv_render_param params[] = {{MPV_RENDER_PARAM_SW_SIZE, size},
                                     {MPV_RENDER_PARAM_SW_FORMAT, format},
                                     {MPV_RENDER_PARAM_SW_STRIDE, &frames->stride},
                                     {MPV_RENDER_PARAM_SW_POINTER, frames->pixels_[target]},
                                     {MPV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &block},
                                     {MPV_RENDER_PARAM_INVALID, nullptr}};
        drawn = mpv().render_context_render(software->context, params) >= 0;
    }
    if (drawn) {
        frames->drawn = target;
        ++software->core->framesDrawn;
    }
    software->busy = false;
    // The item syncs: it shows the frame, and starts the next one that mpv has meanwhile.
    if (drawn || software->core->frameWanted)
        Q_EMIT software->core->frameReady();
}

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
        mpv().render_context_set_update_callback(m_context, &onRenderUpdate, m_core.get());
        if (!m_openGL) {
            m_software = std::make_shared<SoftwareContext>(m_context, m_core);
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
    // software scene graph) and starts drawing the next frame into the other one. New
    // buffers at a new size get a frame at once; the picture of the old ones stays until then.
    void syncSoftware(const QSize &pixels)
    {
        if (!m_frames || m_frames->size != pixels) {
            auto frames = std::make_shared<FrameBuffers>(pixels);
            if (frames->size.isEmpty())
                return;
            m_frames = std::move(frames);
            m_framesEmpty = true;
        }
        const int drawn = m_frames->drawn.exchange(-1);
        if (drawn >= 0) {
            m_frames->shown = drawn;
            setTexture(m_window->createTextureFromImage(m_frames->image(drawn)));
            m_shownFrames = m_frames;   // the texture shows these buffers
        }
        if (m_software->busy)
            return;   // the job ends with a sync of its own
        if (!m_software->core->frameWanted.exchange(false) && !m_framesEmpty)
            return;
        const bool always = std::exchange(m_framesEmpty, false);
        m_software->busy = true;
        const int target = m_frames->shown == 0 ? 1 : 0;
        QThreadPool::globalInstance()->start(
            [software = m_software, frames = m_frames, target, always] {
                drawSoftwareFrame(software, frames, target, always);
            });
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
    std::shared_ptr<FrameBuffers> m_frames;       // the buffers mpv draws into
    std::shared_ptr<FrameBuffers> m_shownFrames;  // the buffers the texture shows
    bool m_framesEmpty = false;                   // no frame drawn into m_frames yet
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
        {"zimg-threads", "1"},
        {"panscan", fill ? "1.0" : "0.0"},
        {"config", "no"},
        {"load-scripts", "no"},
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
