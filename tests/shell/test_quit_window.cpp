// Ending the application while its screens show web pages, with the real web engine: the
// quit command frees every screen window and its pages at once, before the event loop ends;
// windows that the platform's quit has closed (but not freed) still go before the QML engine;
// and a screen window closed while its page loads goes on its own, the other screens playing on.
#include "ChannelServer.h"
#include "shell/ContentView.h"
#include "shell/HostingView.h"
#include "shell/Scene.h"
#include "shell/WindowManager.h"
#include "ui/Color.h"

#include "ScreenWindowSetup.h"
#include "ShellWindowSupport.h"
#include "support/TestFiles.h"

#include "pairing/ChannelAuthenticationCoordinator.h"
#include "platform/BuildSettings.h"
#include "platform/UserDefaults.h"
#include "playback/PlaylistViewModel.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QQuickStyle>
#include <QTemporaryDir>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

using namespace Orvane;
using namespace ShellWindowTest;
using Authentication::ChannelAuthenticationCoordinator;

namespace {

constexpr int kLongWaitMs = 90000;
constexpr qint64 kItemSeconds = 3;

// Pages that are loading, reloading themselves, or loaded, and a drawing.
const QList<std::pair<QString, QByteArray>> kMedia = {
    {QStringLiteral("page.html"),
     "<!doctype html><html><body style='background:#2a6'><h1 id=t>page</h1><script>let n=0;"
     "setInterval(()=>{document.getElementById('t').textContent='tick '+(n++)},50)</script>"
     "<img src='drawing.svg' width=200></body></html>"},
    {QStringLiteral("reload.html"),
     "<!doctype html><html><body style='background:#a62'><h1>reload</h1>"
     "<script>setTimeout(()=>location.reload(),150)</script></body></html>"},
    {QStringLiteral("drawing.svg"),
     "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 100 100'><circle cx='50' cy='50' r='40' fill='#c33'/></svg>"},
};

void collectWebViews(QQuickItem *item, QList<QPointer<QQuickItem>> &found)
{
    if (!item)
        return;
    // The view's own inner items are the engine's business (and their types are not known here).
    if (item->inherits("QQuickWebEngineView")) {
        found.append(item);
        return;
    }
    for (QQuickItem *child : item->childItems())
        collectWebViews(child, found);
}

QList<QPointer<QQuickItem>> webViews(QWindow *window)
{
    QList<QPointer<QQuickItem>> found;
    if (auto *quick = qobject_cast<QQuickWindow *>(window))
        collectWebViews(quick->contentItem(), found);
    return found;
}

template <typename T>
bool allGone(const QList<QPointer<T>> &pointers)
{
    return std::all_of(pointers.cbegin(), pointers.cend(), [](const QPointer<T> &p) { return p.isNull(); });
}

class QuitWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        startWithoutSettings();
        ASSERT_TRUE(media.isValid());
        for (const auto &[name, bytes] : kMedia)
            QuillonTest::writeFile(media.filePath(name), bytes);
        ASSERT_NO_FATAL_FAILURE(serveChannels(server, media.path()));
        makeScene();
    }

    void TearDown() override
    {
        scene.reset();
        manager.reset();
        stopServingChannels();
    }

    void makeScene()
    {
        scene.reset();
        manager = std::make_unique<WindowManager>();
        scene = std::make_unique<Scene>(*manager, ChannelAuthenticationCoordinator::shared());
        ASSERT_TRUE(scene->load());
    }

    // Opens a screen window for each channel; every channel plays the pages and the drawing,
    // each channel starting on another of them.
    void openScreens(int count)
    {
        for (int i = 0; i < count; ++i) {
            const QString channel = QStringLiteral("web%1").arg(i + 1);
            ChannelTool::ChannelState state;
            for (int k = 0; k < kMedia.size(); ++k) {
                const QString &file = kMedia.at((i + k) % kMedia.size()).first;
                state.items.append(QJsonObject{
                    {QStringLiteral("id"), QStringLiteral("eip155:1/erc721:0xquitwindow/%1").arg(k + 1)},
                    {QStringLiteral("title"), file},
                    {QStringLiteral("url"), server.origin().toString() + QStringLiteral("/media/") + file},
                });
            }
            state.itemDuration = kItemSeconds;
            server.setChannel(channel, state);
            manager->openScreenWindow(channel);
        }
        ASSERT_EQ(manager->windowCount(), count);
        for (QWindow *window : manager->windows())
            ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }

    CorePlaylist::PlaylistViewModel *model(QWindow *window) const
    {
        return manager->hostingView(window)->rootView()->playlistViewModel();
    }

    // Waits until every screen shows a web view (its page loading or loaded).
    bool waitForPages()
    {
        return waitUntil(
            [&] {
                const QList<QWindow *> windows = manager->windows();
                return std::all_of(windows.cbegin(), windows.cend(), [](QWindow *w) { return !webViews(w).isEmpty(); });
            },
            kLongWaitMs);
    }

    // Waits until some screen puts a new item on screen.
    bool waitForRender()
    {
        int renders = 0;
        QList<QMetaObject::Connection> connections;
        for (QWindow *window : manager->windows())
            connections.append(QObject::connect(model(window), &CorePlaylist::PlaylistViewModel::commandChanged,
                                                [&renders] { ++renders; }));
        const bool rendered = waitUntil([&] { return renders > 0; }, kLongWaitMs);
        for (const auto &connection : connections)
            QObject::disconnect(connection);
        return rendered;
    }

    QTemporaryDir media;
    ChannelTool::ChannelServer server;
    std::unique_ptr<WindowManager> manager;
    std::unique_ptr<Scene> scene;
};

} // namespace

TEST_F(QuitWindow, QuitFreesEveryScreenWindowAndItsPagesBeforeTheEventLoopEnds)
{
    // The end comes at several moments after a render: the new page is being made, loading,
    // reloading, or has just loaded.
    for (const int delayMs : {0, 150, 300, 500}) {
        SCOPED_TRACE(delayMs);
        ASSERT_NO_FATAL_FAILURE(makeScene());
        ASSERT_NO_FATAL_FAILURE(openScreens(3));
        ASSERT_TRUE(waitForPages());
        ASSERT_TRUE(waitForRender());
        QTest::qWait(delayMs);

        QList<QPointer<QWindow>> windows;
        QList<QPointer<QQuickItem>> views;
        for (QWindow *window : manager->windows()) {
            windows.append(window);
            views.append(webViews(window));
        }
        ASSERT_FALSE(views.isEmpty());
        int terminations = 0;
        bool freedFirst = false;
        scene->app().setTerminator([&] {
            ++terminations;
            freedFirst = allGone(windows) && allGone(views) && manager->windowCount() == 0;
        });
        scene->app().quit();
        EXPECT_EQ(terminations, 1);
        EXPECT_TRUE(freedFirst) << "the screen windows and their pages must be gone before the event loop ends";

        // Once quitting has begun, no screen window opens again.
        manager->openScreenWindow(QStringLiteral("web1"));
        manager->openUnpairedScreenWindow();
        EXPECT_EQ(manager->windowCount(), 0);
        EXPECT_TRUE(allGone(windows));
        EXPECT_TRUE(scene->displaysWindow() != nullptr) << "the QML engine and its window outlive the screens";
    }
}

TEST_F(QuitWindow, WindowsClosedButNotYetFreedGoBeforeTheQmlEngine)
{
    // The platform's quit closes every window (a Close event each) and then ends the event
    // loop, so the freeing that a close queues never runs. What follows the event loop, the
    // window manager's closing of all windows and the scene's end, must free them.
    const std::vector<std::pair<const char *, std::function<void()>>> ends = {
        {"all windows closed", [this] { manager->closeAllWindows(); }},
        {"scene ended", [this] { scene.reset(); }},
    };
    for (const auto &[what, end] : ends) {
        SCOPED_TRACE(what);
        ASSERT_NO_FATAL_FAILURE(makeScene());
        ASSERT_NO_FATAL_FAILURE(openScreens(2));
        ASSERT_TRUE(waitForPages());
        ASSERT_TRUE(waitForRender());

        QList<QPointer<QWindow>> windows;
        QList<QPointer<QQuickItem>> views;
        for (QWindow *window : manager->windows()) {
            windows.append(window);
            views.append(webViews(window));
        }
        for (const QPointer<QWindow> &window : windows)
            window->close();
        EXPECT_EQ(manager->windowCount(), 0);
        ASSERT_FALSE(allGone(windows)) << "a closed window is freed later, from the event loop";

        end();
        EXPECT_TRUE(allGone(windows));
        EXPECT_TRUE(allGone(views));
    }
}

TEST_F(QuitWindow, AWindowClosedWhileItsPageLoadsGoesAloneAndTheOthersPlayOn)
{
    ASSERT_NO_FATAL_FAILURE(openScreens(2));
    QWindow *first = manager->windows().constFirst();
    QWindow *second = manager->windows().constLast();
    // The first screen starts on the page that loads itself again and again.
    ASSERT_TRUE(waitUntil(
        [&] {
            const QList<QPointer<QQuickItem>> views = webViews(first);
            return !views.isEmpty() && views.constFirst()->property("loading").toBool();
        },
        kLongWaitMs));

    const QPointer<QWindow> closed(first);
    const QList<QPointer<QQuickItem>> closedViews = webViews(first);
    first->close();
    EXPECT_EQ(manager->windowCount(), 1);
    ASSERT_TRUE(waitUntil([&] { return closed.isNull() && allGone(closedViews); }));

    // The other screen goes on to its next items and shows their pages.
    const QString before = model(second)->command() ? model(second)->command()->title : QString();
    ASSERT_TRUE(waitUntil(
        [&] { return model(second)->command() && model(second)->command()->title != before; }, kLongWaitMs));
    EXPECT_TRUE(waitForPages());
    EXPECT_EQ(manager->windows(), QList<QWindow *>{second});
}
