// What a paired screen shows (idle, black, item), its background and border, its cover's
// fades, and the per-screen notifications it acts on.
#include "shell/ScreenContentView.h"

#include "media/Asset.h"
#include "platform/NotificationBus.h"
#include "platform/UserDefaults.h"
#include "playback/AppDisplaySettings.h"
#include "playback/Notification.h"
#include "playback/PlaylistViewModel.h"

#include "ShellTestSupport.h"

#include <QSignalSpy>
#include <QtConcurrent>

using namespace Orvane;
using CorePlaylist::Notification;
using ShellTest::waitUntil;

namespace {

CorePlaylist::OrvanePlaylist playlist(const QString &background, bool border)
{
    // Item index 0 and a timestamp of now start the list at its single item. The 600 s item
    // duration means the item does not change while a test runs.
    CorePlaylist::OrvanePlaylist list;
    list.status.itemIndex = 0;
    list.status.timestamp = QDateTime::currentDateTimeUtc();
    list.display.itemDuration = 600;
    list.display.backgroundColor = background;
    list.display.showBorder = border;
    CorePlaylist::PlaylistNftViewData item;
    item.playlistId = QStringLiteral("p");
    item.contractAddress = QStringLiteral("0xabc");
    item.tokenId = QStringLiteral("1");
    item.title = QStringLiteral("First work");
    // Never fetched over the network, because SetUp replaces the fetch function.
    item.assetUrl = Platform::UrlText(QStringLiteral("http://127.0.0.1:1/a.png"));
    list.nfts = {item};
    return list;
}

// Members are initialised in declaration order, so the model and settings exist before the view
// takes their addresses. Everything uses screen 7.
class ScreenContentViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Starts from empty defaults, so keys such as rotationAngle7 are absent until written.
        ShellTest::resetSettings();
        // A 1 ms fade keeps playlist transitions short.
        model.setFadeDuration(std::chrono::milliseconds(1));
        // Returns an already finished asset built from the item's own URL.
        model.setFetchFunction([](const CorePlaylist::PlaylistNftViewData &item, qint64) {
            return QtFuture::makeReadyFuture(CoreAsset::Asset(CoreAsset::FileType(), item.assetUrl,
                                                              Platform::UrlText(QStringLiteral("a.png"))));
        });
    }

    // The notification name combines the action with the screen number, on the default bus.
    void post(Notification::Action action, qint64 screen)
    {
        Platform::NotificationBus::defaultCenter().post(Notification::name(action, screen));
    }

    CorePlaylist::PlaylistViewModel model{7};
    CorePlaylist::AppDisplaySettings settings{7};
    ScreenContentView view{QStringLiteral("demo"), 7, &model, &settings};
};

} // namespace

TEST_F(ScreenContentViewTest, GoesFromIdleToBlackToTheItemWithThePlaylistsLook)
{
    EXPECT_EQ(view.content(), ScreenContentView::Content::Idle);
    EXPECT_EQ(view.coverOpacity(), 1.0);
    EXPECT_EQ(view.backgroundColor(), QColor(Qt::black));
    EXPECT_EQ(view.borderInset(), 0);

    QSignalSpy cover(&view, &ScreenContentView::coverChanged);
    // The cover signal carries opacity, duration and easing. Here the opacity drops to 0 with a
    // duration of 0.
    view.idleScreenDidAppear();
    ASSERT_EQ(cover.size(), 1);
    EXPECT_EQ(cover.at(0).at(0).toDouble(), 0.0);
    EXPECT_EQ(cover.at(0).at(1).toInt(), 0); // at once, no animation

    // A new playlist shows Blank first and takes its look at once: the "#112233" background and,
    // because the border flag is on, a 60 inset.
    model.receive(playlist(QStringLiteral("#112233"), true));
    EXPECT_EQ(view.content(), ScreenContentView::Content::Blank);
    EXPECT_EQ(view.backgroundColor(), QColor(0x11, 0x22, 0x33));
    EXPECT_EQ(view.borderInset(), 60);

    // The item appears after the asynchronous fetch completes.
    ASSERT_TRUE(waitUntil([&] { return view.content() == ScreenContentView::Content::Item; }));
    EXPECT_EQ(view.command().value<CorePlaylist::PlaylistNftViewData>().title, QStringLiteral("First work"));

    // A later playlist replaces the look, so the border goes off and the background turns white.
    model.receive(playlist(QStringLiteral("#FFFFFF"), false));
    EXPECT_EQ(view.borderInset(), 0);
    EXPECT_EQ(view.backgroundColor(), QColor(Qt::white));
}

TEST_F(ScreenContentViewTest, FadesFollowOnlyThisScreensNotifications)
{
    view.idleScreenDidAppear();
    QSignalSpy cover(&view, &ScreenContentView::coverChanged);

    // Screen 8's notification is ignored, so only one cover change follows.
    post(Notification::Action::fadeOutItem, 8); // another screen
    post(Notification::Action::fadeOutItem, 7);
    ASSERT_TRUE(cover.wait(30000));
    // The extra 20 ms gives a stray signal time to arrive before the count is checked.
    QTest::qWait(20);
    ASSERT_EQ(cover.size(), 1);
    EXPECT_EQ(view.coverOpacity(), 1.0);
    // Fading out uses the default duration and InOutQuad easing.
    EXPECT_EQ(cover.at(0).at(1).toInt(), ScreenContentView::kDefaultFadeDurationMs);
    EXPECT_EQ(cover.at(0).at(2).toInt(), int(QEasingCurve::InOutQuad));

    post(Notification::Action::fadeOutItem, 7); // twice in a row: still opaque
    post(Notification::Action::fadeInItem, 7);
    // A repeated fade-out still emits, which makes three signals. The fade-in then goes to 0 with
    // InQuad easing.
    ASSERT_TRUE(waitUntil([&] { return cover.size() == 3; }));
    EXPECT_EQ(view.coverOpacity(), 0.0);
    EXPECT_EQ(cover.at(2).at(2).toInt(), int(QEasingCurve::InQuad));
}

TEST_F(ScreenContentViewTest, DisplaySettingNotificationsChangeThisScreenOnly)
{
    Platform::UserDefaults &defaults = Platform::UserDefaults::standard();
    post(Notification::Action::rotateClockwise, 7);
    post(Notification::Action::rotateTitleCardClockwise, 7);
    post(Notification::Action::toggleTitleCards, 7);
    post(Notification::Action::toggleTitleCardExternalUrl, 7);
    post(Notification::Action::rotateClockwise, 9);
    // Notifications are handled asynchronously, so the test waits for the last screen-7 change.
    ASSERT_TRUE(waitUntil([&] { return !settings.isTitleCardExternalUrlEnabled(); }));
    EXPECT_EQ(settings.rotationAngle(), 90.0);
    EXPECT_EQ(settings.titleCardRotationAngle(), 90.0);
    EXPECT_TRUE(settings.isTitleCardsEnabled());
    EXPECT_EQ(defaults.doubleValue(QStringLiteral("rotationAngle7")), 90.0);
    // Screen 7's rotation is stored under its own key; screen 9's notification writes nothing.
    EXPECT_FALSE(defaults.contains(QStringLiteral("rotationAngle9")));
}

TEST_F(ScreenContentViewTest, AWebItemsLoadReportPostsTheAssetLoadedNotification)
{
    int posted = 0;
    // The observer's lifetime is tied to `context`, which ends with the test.
    QObject context;
    Platform::NotificationBus::defaultCenter().observe(QStringLiteral("assetLoaded_7"), &context,
                                                       [&] { ++posted; });
    // Each report posts once under the screen-7 name, so two calls give two posts.
    view.commandWebAssetLoaded();
    view.commandWebAssetLoaded();
    EXPECT_TRUE(waitUntil([&] { return posted == 2; }));
}
