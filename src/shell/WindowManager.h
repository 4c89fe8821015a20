#pragma once

#include "pairing/Channel.h"
#include "shell/HostingView.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWindow>
#include <functional>
#include <optional>

namespace Orvane {

// Makes one window per screen: numbers the screens, places each new window, gives it its
// hosting view, finds the window that already plays a channel, titles a window once its
// channel is paired, and on close stops the screen's stream and playback and frees the
// window. Remembers the order in which screen windows were last activated: the "Display"
// commands act on the most recent one. Main thread only.
class WindowManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(qint64 screenIndex READ screenIndex NOTIFY windowsChanged)
    Q_PROPERTY(int windowCount READ windowCount NOTIFY windowsChanged)

public:
    static constexpr QSize kContentSize{960, 540};
    static constexpr int kCascadeOffset = 50;

    // Makes a new, hidden top-level window for a screen (the application makes a QML screen
    // window; without a factory a plain window is made).
    using WindowFactory = std::function<QWindow *()>;

    // The process-wide window manager, created on first use (after the application object).
    static WindowManager &shared();

    explicit WindowManager(QObject *parent = nullptr);
    ~WindowManager() override;

    void setWindowFactory(WindowFactory factory) { m_windowFactory = std::move(factory); }

    // With a name: brings the window that already plays that channel to the front, or opens
    // a new window paired to it. Without one: opens a new, unpaired window.
    void openNewScreenWindow(std::optional<QString> channelName = std::nullopt);
    Q_INVOKABLE void openScreenWindow(const QString &channelName) { openNewScreenWindow(channelName); }
    Q_INVOKABLE void openUnpairedScreenWindow() { openNewScreenWindow(std::nullopt); }

    // The screen window paired to a channel of that name (NFC-equal), or null.
    QWindow *existingWindow(const QString &channelName) const;

    qint64 screenIndex() const { return m_screenIndex; }
    int windowCount() const { return int(m_windows.size()); }
    QList<QWindow *> windows() const;
    // The hosting view of a screen window, null for any other window.
    HostingView *hostingView(const QWindow *window) const;

    // The screen window activated most recently (also when it is not active now), or null.
    QWindow *targetScreenWindow() const;

    // Full screen on and off.
    void toggleFullScreen(QWindow *window);
    // Shows a window (restoring it when minimised), raised and active.
    static void showInFront(QWindow *window);

    // The root view's callback once the screen's playback view is on screen.
    void windowAuthenticated(QWindow *window, const Authentication::Channel &channel);

    // The window is closing: removes it, disconnects its stream and stops its playback model.
    void closeScreenWindow(QWindow *window);
    // After the close: frees the window and its hosting view.
    void removeClosedWindow(QWindow *window);
    // Closes and frees every screen window at once, those closed but not yet freed too:
    // each window's views go before the QML engine that made them.
    void closeAllWindows();
    // The application is ending: every screen window is closed and freed at once, and no
    // window opens from now on.
    void shutDown();

    // Where a new window goes: its frame 50 right of and 50 below the key window's frame
    // origin, or, with no key window, centred in `available`. Returns the frame's top-left.
    static QPoint placement(const std::optional<QRect> &keyWindowFrame, const QRect &available, QSize frameSize);

Q_SIGNALS:
    void windowsChanged();
    void windowOpened(QWindow *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void attachScreenWindow(QWindow *window, std::optional<QString> channelName);
    void bringToFront(QWindow *window);
    void noteActivated(QWindow *window);

    qint64 m_screenIndex = 0;
    QList<QWindow *> m_windows;
    // Closed windows whose freeing is queued.
    QList<QPointer<QWindow>> m_closedWindows;
    bool m_shuttingDown = false;
    QHash<const QWindow *, HostingView *> m_hostingViews;
    QList<QPointer<QWindow>> m_activationOrder;
    WindowFactory m_windowFactory;
};

} // namespace Orvane
