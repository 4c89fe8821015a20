/*
 * Keeps the screen windows, each mapped to a HostingView it owns, and opens, places, activates,
 * closes and frees them. A new window is placed and wired for activation and destruction, then
 * given a hosting view and a screen number. A Close event stops the window's views at once and
 * queues its freeing. Its destroyed handler then deletes the hosting view.
 */
#include "shell/WindowManager.h"

#include "pairing/ChannelAuthentication.h"
#include "shell/ShellLog.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <cstdio>
#include <utility>

namespace Orvane {

using Authentication::Channel;

WindowManager &WindowManager::shared()
{
    // The manager is made once and never deleted directly. It is parented to the application
    // object, so that object must exist by the first call, and the manager goes with it.
    static WindowManager *instance = new WindowManager(QCoreApplication::instance());
    return *instance;
}

WindowManager::WindowManager(QObject *parent)
    : QObject(parent)
{
}

WindowManager::~WindowManager()
{
    closeAllWindows();
}

QList<QWindow *> WindowManager::windows() const
{
    return m_windows;
}

HostingView *WindowManager::hostingView(const QWindow *window) const
{
    return m_hostingViews.value(window, nullptr);
}

QWindow *WindowManager::existingWindow(const QString &channelName) const
{
    for (QWindow *window : m_windows) {
        const HostingView *hosting = hostingView(window);
        if (!hosting)
            continue;
        const auto &channel = hosting->rootView()->authentication()->channel();
        if (channel && Authentication::sameChannelName(channel->name, channelName))
            return window;
    }
    return nullptr;
}

// With a key frame at (100, 80) the result is (150, 130). With no key frame, a 960×540 frame
// centred in a 1920×1080 area at the origin gets (480, 270).
QPoint WindowManager::placement(const std::optional<QRect> &keyWindowFrame, const QRect &available, QSize frameSize)
{
    if (keyWindowFrame)
        return keyWindowFrame->topLeft() + QPoint(kCascadeOffset, kCascadeOffset);
    QRect frame(QPoint(0, 0), frameSize);
    frame.moveCenter(available.center());
    return frame.topLeft();
}

void WindowManager::openNewScreenWindow(std::optional<QString> channelName)
{
    // After shutDown nothing opens, not even the existing window for a named channel.
    if (m_shuttingDown)
        return;
    if (channelName) {
        if (QWindow *existing = existingWindow(*channelName)) {
            trace(QStringLiteral("Found existing window, bringing to front..."));
            bringToFront(existing);
            return;
        }
    }

    trace(QStringLiteral("Making new screen window..."));
    trace(QStringLiteral("Making window for hosting view..."));

    // The focus window is read before the new window exists, so it is the window the user was in.
    QWindow *keyWindow = QGuiApplication::focusWindow();
    QWindow *window = m_windowFactory ? m_windowFactory() : new QWindow();
    window->setFlag(Qt::WindowStaysOnTopHint, true);
    window->resize(kContentSize);

    QScreen *screen = keyWindow ? keyWindow->screen() : QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), kContentSize);
    // The new window will carry the same decorations as the key window, if there is one.
    const QMargins margins = keyWindow ? keyWindow->frameMargins() : QMargins();
    // The new window is hidden and has no margins yet, so its frame is taken as the content size
    // plus the key window's margins. For example, a 28-pixel title bar gives 960×568.
    const QSize frameSize = kContentSize.grownBy(margins);
    std::optional<QRect> keyFrame;
    if (keyWindow)
        keyFrame = keyWindow->frameGeometry();
    window->setFramePosition(placement(keyFrame, available, frameSize));

    window->installEventFilter(this);
    // Each activation moves the window to the front of the order that targetScreenWindow reads.
    connect(window, &QWindow::activeChanged, this, [this, window] {
        if (window->isActive())
            noteActivated(window);
    });
    // This handler runs however the window is freed. The pointer serves only as a key here, and
    // the hosting view this map owns is closed and deleted.
    connect(window, &QObject::destroyed, this, [this, window] {
        m_windows.removeOne(window);
        if (HostingView *hosting = m_hostingViews.take(window)) {
            hosting->rootView()->close();
            delete hosting;
        }
        Q_EMIT windowsChanged();
    });

    trace(QStringLiteral("Window created. Opening window..."));
    attachScreenWindow(window, std::move(channelName));
}

void WindowManager::attachScreenWindow(QWindow *window, std::optional<QString> channelName)
{
    const QPointer<QWindow> guarded(window);
    // The guard makes the pairing callback do nothing once the window has been freed.
    auto *hosting = new HostingView(std::move(channelName), m_screenIndex, [this, guarded](const Channel &channel) {
        if (guarded)
            windowAuthenticated(guarded, channel);
    });
    m_windows.append(window);
    m_hostingViews.insert(window, hosting);
    ++m_screenIndex;
    // Puts the hosting view on the window as a dynamic property, readable by name.
    window->setProperty("hostingView", QVariant::fromValue<QObject *>(hosting));
    trace(QStringLiteral("Window opened!"));
    bringToFront(window);
    Q_EMIT windowsChanged();
    Q_EMIT windowOpened(window);
}

void WindowManager::showInFront(QWindow *window)
{
    if (window->visibility() == QWindow::Minimized)
        window->showNormal();
    else
        window->show();
    window->raise();
    window->requestActivate();
}

void WindowManager::bringToFront(QWindow *window)
{
    showInFront(window);
    noteActivated(window);
}

void WindowManager::noteActivated(QWindow *window)
{
    // Removing first keeps each window listed once, and removing null drops entries whose window
    // was freed.
    m_activationOrder.removeAll(window);
    m_activationOrder.removeAll(nullptr);
    m_activationOrder.prepend(window);
}

QWindow *WindowManager::targetScreenWindow() const
{
    for (const QPointer<QWindow> &window : m_activationOrder) {
        // Skips windows that are no longer in the screen list.
        if (window && m_windows.contains(window.data()))
            return window.data();
    }
    return nullptr;
}

void WindowManager::toggleFullScreen(QWindow *window)
{
    if (!window)
        return;
    if (window->visibility() == QWindow::FullScreen)
        window->showNormal();
    else
        window->showFullScreen();
}

void WindowManager::windowAuthenticated(QWindow *window, const Channel &channel)
{
    window->setTitle(QStringLiteral("ORVANE: ") + channel.name);
}

void WindowManager::closeScreenWindow(QWindow *window)
{
    // Returns early for a window not in the list, so a window is closed only once. Its hosting
    // view stays in the map until the window is destroyed.
    if (!m_windows.removeOne(window))
        return;
    m_activationOrder.removeAll(window);
    if (HostingView *hosting = hostingView(window))
        hosting->rootView()->close();
    Q_EMIT windowsChanged();
}

void WindowManager::removeClosedWindow(QWindow *window)
{
    std::fputs("removing window\n", stdout);
    std::fflush(stdout);
    m_windows.removeOne(window);
    window->deleteLater();
}

void WindowManager::closeAllWindows()
{
    // The list is copied because closeScreenWindow removes each window from m_windows during the
    // loop.
    const QList<QWindow *> open = m_windows;
    for (QWindow *window : open) {
        closeScreenWindow(window);
        delete window;
    }
    // Windows closed by their Close event (the application's quit closes every window
    // that way) whose queued freeing has not run: it will not run once the event loop
    // has ended.
    const QList<QPointer<QWindow>> closed = std::exchange(m_closedWindows, {});
    for (const QPointer<QWindow> &window : closed)
        delete window.data();
}

void WindowManager::shutDown()
{
    m_shuttingDown = true;
    closeAllWindows();
}

bool WindowManager::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Close) {
        auto *window = qobject_cast<QWindow *>(watched);
        if (window && m_windows.contains(window)) {
            // The views stop at once, but freeing is queued so the window is not deleted while it
            // is still handling its own Close event.
            closeScreenWindow(window);
            const QPointer<QWindow> guarded(window);
            // Drops entries already freed, so the list does not grow with every close.
            m_closedWindows.removeAll(nullptr);
            m_closedWindows.append(guarded);
            QMetaObject::invokeMethod(
                this, [this, guarded] {
                    if (guarded)
                        removeClosedWindow(guarded);
                },
                Qt::QueuedConnection);
        }
    }
    // The event is not consumed, so the window still closes.
    return QObject::eventFilter(watched, event);
}

} // namespace Orvane
