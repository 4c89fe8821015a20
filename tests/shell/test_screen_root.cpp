// The root of a screen window and its pairing form: paired and unpaired start, wiring once,
// pairing by typed name, failures shown under the field.
#include "shell/ContentView.h"

#include "ShellTestSupport.h"

#include <QPromise>

using namespace Orvane;
using Authentication::AuthenticationError;
using Authentication::Channel;
using Authentication::ChannelAuthenticationCoordinator;
using ShellTest::waitUntil;

namespace {

class ScreenRootTest : public ShellTest::StreamServerTest
{
protected:
    ContentView::ScreenAuthenticated recorder()
    {
        return [this](const Channel &channel) { authenticated.append(channel.name); };
    }

    QStringList authenticated;
};

} // namespace

TEST_F(ScreenRootTest, WindowOpenedForAChannelIsPairedAndWiresOnceWhenItsViewAppears)
{
    const auto storedBefore = Platform::UserDefaults::standard().data(ChannelAuthenticationCoordinator::kStorageKey);
    // Opened for a named channel (screen index 3), the window is paired from the start, but
    // nothing is wired or connected until its view appears, and the recorder has not been called
    // yet.
    ContentView root(QStringLiteral("demo"), 3, recorder());
    EXPECT_TRUE(root.authentication()->isAuthenticated());
    ASSERT_NE(root.screenContentView(), nullptr);
    EXPECT_EQ(root.screenContentView()->screenName(), QStringLiteral("demo"));
    EXPECT_FALSE(root.serverSideEventService()->isConnected());
    EXPECT_TRUE(authenticated.isEmpty());

    // Appearing twice must still wire once: the recorder gets the name a single time and the
    // server sees a single stream request.
    root.screenDidAppear();
    root.screenDidAppear(); // un-minimised, full screen: the view appears again
    EXPECT_EQ(authenticated, QStringList{QStringLiteral("demo")});
    EXPECT_TRUE(root.serverSideEventService()->isConnected());
    EXPECT_TRUE(root.isWired());
    EXPECT_EQ(root.coordinator()->path().size(), 2);
    ASSERT_TRUE(server->waitForRequests(1, 5000, QStringLiteral("/v1/channel/demo")));
    // The short wait gives a second, duplicate stream request time to reach the server before the
    // count is checked.
    QTest::qWait(50);
    EXPECT_EQ(server->requestCount(QStringLiteral("/v1/channel/demo")), 1);
    EXPECT_EQ(server->requests().constFirst().header("Accept"), QByteArray("text/event-stream"));

    // Opening it touched no stored list.
    EXPECT_TRUE(ChannelAuthenticationCoordinator::shared().pairedChannels().isEmpty());
    EXPECT_EQ(Platform::UserDefaults::standard().data(ChannelAuthenticationCoordinator::kStorageKey), storedBefore);

    // Closing drops the event stream connection and stops the playlist ticking.
    root.close();
    EXPECT_FALSE(root.serverSideEventService()->isConnected());
    EXPECT_FALSE(root.playlistViewModel()->isTicking());
}

TEST_F(ScreenRootTest, UnpairedWindowPairsByTypedNameAndWiresWhenItsViewAppears)
{
    // With no channel the window starts unpaired and has no screen content view until a name is
    // registered.
    ContentView root(std::nullopt, 4, recorder());
    EXPECT_FALSE(root.authentication()->isAuthenticated());
    EXPECT_EQ(root.screenContentView(), nullptr);

    ChannelAuthenticationView *form = root.authenticationView();
    // Leading and trailing blanks and a slash check that the typed name is kept as it is and later
    // escaped as one path segment, " a/b " becoming "%20a%2Fb%20".
    const QString name = QStringLiteral(" a/b ");
    form->setChannelName(name);
    form->registerChannel();
    // Registration finishes asynchronously, so the test waits for the form to leave its
    // registering state before checking the result.
    ASSERT_TRUE(waitUntil([&] { return !form->isRegistering(); }));
    EXPECT_TRUE(form->errorMessage().isEmpty());
    EXPECT_TRUE(root.authentication()->isAuthenticated());
    EXPECT_EQ(root.authentication()->channelName(), name); // blanks kept
    // Unlike a window opened for a channel, pairing through the form adds the name to the shared
    // coordinator's stored list.
    EXPECT_EQ(ChannelAuthenticationCoordinator::shared().channelNames(), QStringList{name});
    ASSERT_NE(root.screenContentView(), nullptr);
    // No view has appeared yet: nothing is wired.
    EXPECT_TRUE(authenticated.isEmpty());
    EXPECT_FALSE(root.serverSideEventService()->isConnected());

    root.screenDidAppear();
    EXPECT_EQ(authenticated, QStringList{name});
    // The name is one path segment of the stream address.
    ASSERT_TRUE(server->waitForRequests(1));
    EXPECT_EQ(server->requests().constFirst().pathWithoutQuery(), QStringLiteral("/v1/channel/%20a%2Fb%20"));
}

TEST_F(ScreenRootTest, ABlankNameIsRefusedAndDisplaySettingsBelongToTheScreenIndex)
{
    ContentView root(std::nullopt, 2, recorder());
    ChannelAuthenticationView *form = root.authenticationView();
    const auto storedBefore = Platform::UserDefaults::standard().data(ChannelAuthenticationCoordinator::kStorageKey);
    // Empty text, plain spaces, and a tab with no-break and ideographic spaces must all count as
    // blank. Each is refused at once, before any request, so no wait is needed and the stored list
    // stays as it was.
    for (const QString &blank : {QString(), QStringLiteral("   "), QStringLiteral("\t \u00a0\u3000")}) {
        form->setChannelName(blank);
        form->registerChannel();
        EXPECT_EQ(form->errorMessage(), QStringLiteral("Enter the name of a channel."));
        EXPECT_FALSE(form->isRegistering());
        EXPECT_FALSE(root.authentication()->isAuthenticated());
        EXPECT_TRUE(ChannelAuthenticationCoordinator::shared().pairedChannels().isEmpty());
        EXPECT_EQ(Platform::UserDefaults::standard().data(ChannelAuthenticationCoordinator::kStorageKey), storedBefore);
    }
    // A name clears the message and pairs.
    form->setChannelName(QStringLiteral("lobby"));
    form->registerChannel();
    ASSERT_TRUE(waitUntil([&] { return root.authentication()->isAuthenticated(); }));
    EXPECT_TRUE(form->errorMessage().isEmpty());
    EXPECT_EQ(ChannelAuthenticationCoordinator::shared().channelNames(), QStringList{QStringLiteral("lobby")});

    // The display settings write under the key for this window's screen index (2 here), so the
    // rotation is stored as "rotationAngle2" and never under index 0.
    root.displaySettings()->rotateClockwise();
    EXPECT_EQ(Platform::UserDefaults::standard().doubleValue(QStringLiteral("rotationAngle2")), 90.0);
    EXPECT_FALSE(Platform::UserDefaults::standard().contains(QStringLiteral("rotationAngle0")));
}

TEST_F(ScreenRootTest, PairingFailureIsShownUnderTheFieldAndTheWindowStaysUnpaired)
{
    ContentView root(std::nullopt, 5, recorder());
    ChannelAuthenticationView *form = root.authenticationView();
    using Result = ChannelAuthenticationView::AuthenticationResult;

    struct Case {
        AuthenticationError error;
        QString shown;
    };
    const Case cases[] = {
        {AuthenticationError::requestFailureResponse(QStringLiteral("Channel is private")),
         QStringLiteral("Pairing failed: Channel is private")},
        {AuthenticationError::failedToMakeRequest(), QStringLiteral("Pairing failed: Failed to make registration request")},
        {AuthenticationError::malformedSuccessResponse(),
         QStringLiteral("Pairing failed: Received an unexpected result from the registration service")},
    };
    for (const Case &c : cases) {
        // A fresh promise for each case; the authenticator hands back its future, so the test
        // decides when and how registration ends.
        QPromise<Result> promise;
        form->setAuthenticator([&](const QString &) { return promise.future(); });
        form->setChannelName(QStringLiteral("x"));
        form->registerChannel();
        EXPECT_TRUE(form->isRegistering());
        EXPECT_TRUE(form->errorMessage().isEmpty()); // a new submission clears the old text
        // The promise is started, given a failure result and finished only after the form has
        // shown it is registering, so the in-between state can be checked first.
        promise.start();
        promise.addResult(Result::failure(c.error));
        promise.finish();
        ASSERT_TRUE(waitUntil([&] { return !form->isRegistering(); }));
        EXPECT_EQ(form->errorMessage(), c.shown);
        // A failed pairing leaves the typed name in the field so it can be corrected and sent
        // again.
        EXPECT_EQ(form->channelName(), QStringLiteral("x"));
    }
    EXPECT_FALSE(root.authentication()->isAuthenticated());
    EXPECT_TRUE(authenticated.isEmpty());
}
