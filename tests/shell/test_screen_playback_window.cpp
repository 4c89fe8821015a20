// A screen window playing a channel of the local channel service on a hand-set clock, as a
// person sees it: an artwork uncovered again after a pause late in its time, and the
// placeholder (not the channel's background) for works whose media cannot be fetched.
#include "ChannelServer.h"
#include "shell/ContentView.h"
#include "shell/HostingView.h"
#include "shell/Scene.h"
#include "shell/WindowManager.h"
#include "ui/Color.h"

#include "ScreenWindowSetup.h"
#include "ShellWindowSupport.h"
#include "ui/ViewsWindowSupport.h"
#include "support/ImageBytes.h"
#include "support/TestFiles.h"

#include "pairing/ChannelAuthenticationCoordinator.h"
#include "platform/BuildSettings.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "playback/PlaylistViewModel.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QQuickStyle>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Orvane;
using namespace ShellWindowTest;
using Authentication::ChannelAuthenticationCoordinator;

namespace {

constexpr int kLongWaitMs = 60000;
constexpr qint64 kItemSeconds = 20;
const QColor kBackground(0x20, 0x50, 0xa0);

QJsonObject streamItem(const QUrl &origin, int token, const QString &file)
{
    return QJsonObject{
        {QStringLiteral("id"), QStringLiteral("eip155:1/erc721:0xscreenplayback/%1").arg(token)},
        {QStringLiteral("title"), QStringLiteral("Work %1").arg(token)},
        {QStringLiteral("url"), origin.toString() + QStringLiteral("/media/") + file},
    };
}

bool near(QColor c, QColor expected, int tolerance = 12)
{
    return std::abs(c.red() - expected.red()) <= tolerance && std::abs(c.green() - expected.green()) <= tolerance
        && std::abs(c.blue() - expected.blue()) <= tolerance;
}

// The placeholder's field colour (it also holds a faint frame mark in the middle).
bool isPlaceholderField(QColor c)
{
    return near(c, QColor(0x1c, 0x1c, 0x1e), 6);
}

class ScreenPlaybackWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        startWithoutSettings();
        ASSERT_TRUE(media.isValid());
        QuillonTest::writeFile(media.filePath(QStringLiteral("red.png")), QuillonTest::solidPng(Qt::red, 64, 36));
        QuillonTest::writeFile(media.filePath(QStringLiteral("green.png")), QuillonTest::solidPng(Qt::green, 64, 36));
        server.setClock(&clock);
        ASSERT_NO_FATAL_FAILURE(serveChannels(server, media.path()));

        scene = std::make_unique<Scene>(manager, ChannelAuthenticationCoordinator::shared());
        ASSERT_TRUE(scene->load());
    }

    void TearDown() override
    {
        scene.reset();
        stopServingChannels();
    }

    // Plays a channel of works with these media files of the served folder (tokens from
    // `firstToken` on), with its own background colour, in a new screen window.
    void playChannel(const QString &channel, int firstToken, const QStringList &files)
    {
        ChannelTool::ChannelState state;
        for (const QString &file : files)
            state.items.append(streamItem(server.origin(), firstToken++, file));
        state.itemDuration = kItemSeconds;
        state.backgroundColor = kBackground.name();
        server.setChannel(channel, state);
        openScreen(channel);
    }

    // Opens the channel's screen window with the screen's model on the test's clock.
    void openScreen(const QString &channel)
    {
        manager.openScreenWindow(channel);
        ASSERT_EQ(manager.windowCount(), 1);
        window = qobject_cast<QQuickWindow *>(manager.windows().constFirst());
        ASSERT_NE(window, nullptr);
        root = manager.hostingView(window)->rootView();
        root->playlistViewModel()->setClock(&clock);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        ASSERT_TRUE(waitUntil([&] { return (cover = itemNamed(window, QStringLiteral("cover"))) != nullptr; },
                              kLongWaitMs));
    }

    QString tokenOnScreen() const
    {
        const auto &command = root->playlistViewModel()->command();
        return command ? command->tokenId : QString();
    }

    // Waits until the work is on screen and its cover has faded away.
    bool waitForUncovered(const QString &token)
    {
        return waitUntil([&] { return tokenOnScreen() == token && cover->opacity() < 0.02; }, kLongWaitMs);
    }

    Platform::ManualClock clock{QDateTime::currentDateTimeUtc()};
    QTemporaryDir media;
    ChannelTool::ChannelServer server;
    WindowManager manager;
    std::unique_ptr<Scene> scene;
    QQuickWindow *window = nullptr;
    ContentView *root = nullptr;
    QQuickItem *cover = nullptr;
};

} // namespace

TEST_F(ScreenPlaybackWindow, ALatePauseUncoversTheArtworkAgain)
{
    ASSERT_NO_FATAL_FAILURE(playChannel(QStringLiteral("gallery"), 1, {QStringLiteral("red.png"), QStringLiteral("green.png")}));
    ASSERT_TRUE(waitForUncovered(QStringLiteral("1")));

    // One second before the work's time is up the screen darkens for the switch...
    clock.advance((kItemSeconds - 1) * 1000);
    ASSERT_TRUE(waitUntil([&] { return cover->opacity() > 0.98; }, kLongWaitMs));

    // ...but the channel is paused on it: the same work comes back from under the cover.
    server.pause(QStringLiteral("gallery"));
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto &playlist = root->playlistViewModel()->playlist();
            return playlist && playlist->status.action == CorePlaylist::OrvanePlaylist::Status::Action::paused;
        },
        kLongWaitMs));
    ASSERT_TRUE(waitForUncovered(QStringLiteral("1")));
    const QImage paused = screenshot(window, QStringLiteral("late-pause"));
    EXPECT_GT(share(paused, paused.rect(), [](QColor c) { return near(c, Qt::red); }), 0.5)
        << "the paused artwork shows again";
    EXPECT_LT(share(paused, paused.rect(), isBlack), 0.2);
}

TEST_F(ScreenPlaybackWindow, WorksWhoseMediaCannotBeFetchedShowThePlaceholder)
{
    ASSERT_NO_FATAL_FAILURE(
        playChannel(QStringLiteral("missing"), 11, {QStringLiteral("missing.png"), QStringLiteral("missing.mp4")}));

    for (const auto &[token, name] : {std::pair{"11", "placeholder-missing-image"},
                                      std::pair{"12", "placeholder-missing-video"}}) {
        SCOPED_TRACE(token);
        ASSERT_TRUE(waitForUncovered(QString::fromLatin1(token)));
        // The still image decodes asynchronously: wait for the picture itself.
        ASSERT_TRUE(ViewsTest::waitForScreen(
            window,
            [](const QImage &shown) {
                return share(shown, shown.rect(), isPlaceholderField) > 0.5 ? QString()
                                                                           : QStringLiteral("no placeholder");
            },
            kLongWaitMs));
        const QImage shot = screenshot(window, QString::fromLatin1(name));
        EXPECT_GT(share(shot, shot.rect(), isPlaceholderField), 0.5);
        EXPECT_LT(share(shot, shot.rect(), [](QColor c) { return near(c, kBackground); }), 0.02)
            << "the channel's background must not be all there is";
        clock.advance(kItemSeconds * 1000);
    }
}
