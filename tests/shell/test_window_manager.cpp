// Screen windows: numbering, placement, finding a channel's window, titles, close.
#include "shell/WindowManager.h"

#include "ShellTestSupport.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

using namespace Orvane;
using ShellTest::waitUntil;

namespace {

// Fixture built on ShellTest::StreamServerTest, which supplies the server used by the channel
// tests.
class WindowManagerTest : public ShellTest::StreamServerTest
{
protected:
    // The root content view of the hosting view that a window shows.
    ContentView *rootView(QWindow *window) const { return manager.hostingView(window)->rootView(); }

    WindowManager manager;
};

} // namespace

TEST(WindowPlacement, CascadesFromTheKeyWindowOrCentres)
{
    const QRect available(0, 0, 1920, 1080);
    // With a key window at (100, 200), the new window goes 50 down and 50 right: (150, 250).
    EXPECT_EQ(WindowManager::placement(QRect(100, 200, 640, 480), available, QSize(960, 540)), QPoint(150, 250));
    // The same offset applies when the key window lies partly left of the area: (-30, 0) gives
    // (20, 50).
    EXPECT_EQ(WindowManager::placement(QRect(-30, 0, 10, 10), available, QSize(960, 540)), QPoint(20, 50));
    // Without a key window it is centred: ((1920 − 960) / 2, (1080 − 540) / 2) = (480, 270).
    EXPECT_EQ(WindowManager::placement(std::nullopt, available, QSize(960, 540)), QPoint(480, 270));
    // Centring is relative to the area's origin: 1920 + (1280 − 960) / 2 = 2080, and (1024 − 540)
    // / 2 = 242.
    EXPECT_EQ(WindowManager::placement(std::nullopt, QRect(1920, 0, 1280, 1024), QSize(960, 540)),
              QPoint(2080, 242));
}

TEST_F(WindowManagerTest, NumbersWindowsInOpeningOrderAndNeverReusesAnIndex)
{
    manager.openNewScreenWindow();
    ASSERT_EQ(manager.windowCount(), 1);
    QPointer<QWindow> first = manager.windows().constFirst();
    EXPECT_EQ(manager.hostingView(first)->screenIndex(), 0);
    EXPECT_EQ(rootView(first)->displaySettings()->screenIndex(), 0);
    // The log line begins with the window's index, 0.
    EXPECT_TRUE(ShellTest::shellLog().contains(QStringLiteral("0 | \U0001FAB5 | Screen hosting view created!")));

    first->close();
    EXPECT_EQ(manager.windowCount(), 0);
    // The QPointer becomes null once the window is deleted.
    ASSERT_TRUE(waitUntil([&] { return first.isNull(); })); // a closed window is freed, paired or not

    manager.openNewScreenWindow(QStringLiteral("demo"));
    QWindow *second = manager.windows().constFirst();
    // Index 1 although no window is open: the closed window's 0 is not handed out again.
    EXPECT_EQ(manager.hostingView(second)->screenIndex(), 1);
    // Two windows have been opened, and 2 comes next.
    EXPECT_EQ(manager.screenIndex(), 2);
}

TEST_F(WindowManagerTest, PlacesNewWindowsBelowRightOfTheKeyWindowOrCentred)
{
    manager.openNewScreenWindow();
    QWindow *first = manager.windows().constFirst();
    EXPECT_EQ(first->size(), WindowManager::kContentSize);
    EXPECT_TRUE(first->flags().testFlag(Qt::WindowStaysOnTopHint));
    // Waits until the first window is focused, so it is the key window for the next placement.
    ASSERT_TRUE(waitUntil([&] { return QGuiApplication::focusWindow() == first; }));

    manager.openNewScreenWindow();
    QWindow *second = manager.windows().constLast();
    // Frame positions are compared, so the 50-by-50 offset is measured between the outer frames.
    EXPECT_EQ(second->framePosition(), first->framePosition() + QPoint(50, 50));

    manager.closeAllWindows();
    // With no focused window left, the next one is centred on the primary screen.
    ASSERT_TRUE(waitUntil([] { return QGuiApplication::focusWindow() == nullptr; }));
    manager.openNewScreenWindow();
    QRect expected(QPoint(0, 0), WindowManager::kContentSize);
    expected.moveCenter(QGuiApplication::primaryScreen()->availableGeometry().center());
    EXPECT_EQ(manager.windows().constFirst()->framePosition(), expected.topLeft());
}

TEST_F(WindowManagerTest, BringsTheWindowOfAPlayingChannelForwardInsteadOfOpeningAnother)
{
    manager.openNewScreenWindow(QStringLiteral("Caf\u00e9"));
    QWindow *cafe = manager.windows().constFirst();
    manager.openNewScreenWindow(); // an unpaired window never matches a channel
    ASSERT_EQ(manager.windowCount(), 2);
    // The newest window becomes the target.
    EXPECT_EQ(manager.targetScreenWindow(), manager.windows().constLast());

    // The same name in decomposed form is the same channel.
    manager.openNewScreenWindow(QStringLiteral("Cafe\u0301"));
    EXPECT_EQ(manager.windowCount(), 2);
    EXPECT_EQ(manager.screenIndex(), 2);
    EXPECT_EQ(manager.targetScreenWindow(), cafe);
    EXPECT_TRUE(ShellTest::shellLog().contains(QStringLiteral("Found existing window, bringing to front...")));

    // Names are otherwise compared exactly.
    manager.openNewScreenWindow(QStringLiteral("caf\u00e9"));
    // Lowercase "café" differs from "Café", so a third window opens.
    EXPECT_EQ(manager.windowCount(), 3);
    EXPECT_EQ(manager.existingWindow(QStringLiteral("nothing")), nullptr);
}

TEST_F(WindowManagerTest, TitlesAPairedWindowAndStopsItsScreenOnClose)
{
    manager.openNewScreenWindow(QStringLiteral("demo"));
    QPointer<QWindow> window = manager.windows().constFirst();
    ContentView *root = rootView(window);
    // No title before the screen appears.
    EXPECT_NE(window->title(), QStringLiteral("ORVANE: demo"));

    server->clearRequests();
    // The title and the channel's stream follow from the screen appearing.
    root->screenDidAppear();
    EXPECT_EQ(window->title(), QStringLiteral("ORVANE: demo"));
    ASSERT_TRUE(server->waitForOpenStreams(QStringLiteral("/v1/channel/demo"), 1));
    EXPECT_TRUE(root->serverSideEventService()->isConnected());

    window->close();
    EXPECT_EQ(manager.windowCount(), 0);
    // Closing the window ends its stream on the server.
    EXPECT_TRUE(waitUntil([&] { return server->openStreamCount(QStringLiteral("/v1/channel/demo")) == 0; }));
    EXPECT_TRUE(waitUntil([&] { return window.isNull(); }));
}

TEST_F(WindowManagerTest, TogglesFullScreenAndTracksTheLastActivatedScreen)
{
    manager.openNewScreenWindow();
    manager.openNewScreenWindow();
    QWindow *first = manager.windows().constFirst();
    QWindow *second = manager.windows().constLast();
    EXPECT_EQ(manager.targetScreenWindow(), second);

    first->requestActivate();
    ASSERT_TRUE(waitUntil([&] { return manager.targetScreenWindow() == first; }));

    // Activating a window that is not a screen (like "My Displays") keeps the target.
    QWindow other;
    other.show();
    other.requestActivate();
    ASSERT_TRUE(waitUntil([&] { return QGuiApplication::focusWindow() == &other; }));
    // The target stays the last activated screen window.
    EXPECT_EQ(manager.targetScreenWindow(), first);

    manager.toggleFullScreen(first);
    EXPECT_TRUE(waitUntil([&] { return first->visibility() == QWindow::FullScreen; }));
    manager.toggleFullScreen(first);
    EXPECT_TRUE(waitUntil([&] { return first->visibility() == QWindow::Windowed; }));

    first->close();
    // Closing the target hands the role to the remaining screen window.
    EXPECT_EQ(manager.targetScreenWindow(), second);
}
