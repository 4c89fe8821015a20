// The application object: order of the displays list, removal with confirmation, menu
// command routing, cursor, logs, reset.
#include "shell/QuillonApp.h"

#include "ShellTestSupport.h"
#include "support/TestFiles.h"

#include <QCursor>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPointer>
#include <QPromise>
#include <QSignalSpy>
#include <algorithm>

using namespace Orvane;
using Authentication::Channel;
using Authentication::ChannelAuthenticationCoordinator;
using ShellTest::waitUntil;

namespace {

// Keeps the channels' order, so a comparison with the expected list also checks the sorting.
QStringList names(const QList<Channel> &channels)
{
    QStringList result;
    for (const Channel &channel : channels)
        result.append(channel.name);
    return result;
}

// Each Channel gets only its name, through aggregate initialisation.
QList<Channel> channels(const QStringList &names)
{
    QList<Channel> result;
    for (const QString &name : names)
        result.append(Channel{name});
    return result;
}

// Each test gets a new QuillonApp over this fixture's window manager and the shared coordinator.
// Opening URLs, ending the process and removing secrets are replaced with recorders, so tests can
// count these effects without leaving the process or touching the keyring.
class QuillonAppTest : public ShellTest::StreamServerTest
{
protected:
    void SetUp() override
    {
        StreamServerTest::SetUp();
        // Made after the base SetUp has run. Because `app` is declared after `manager`, it is
        // destroyed first.
        app = std::make_unique<QuillonApp>(manager, coordinator());
        // Records each URL and reports success, so a caller never sees a failed open.
        app->setUrlOpener([this](const QUrl &url) {
            opened.append(url);
            return true;
        });
        app->setTerminator([this] { ++terminated; });
        // Returns a future that has already finished, so a reset need not wait for the keyring.
        app->setSecretsRemover([this] {
            ++secretsRemoved;
            return QtFuture::makeReadyFuture(QString());
        });
    }
    // Undoes a hidden cursor that a test left behind, so the next test starts with no override
    // cursor.
    void TearDown() override
    {
        if (QGuiApplication::overrideCursor())
            QGuiApplication::restoreOverrideCursor();
    }

    // The same shared instance the app was built with, so pairing changes made here are the ones
    // the app sees.
    static ChannelAuthenticationCoordinator &coordinator() { return ChannelAuthenticationCoordinator::shared(); }

    // Runs a deferred "Display" command to its end.
    void run(void (QuillonApp::*command)())
    {
        // The spy exists before the command is issued, so the deferred signal cannot be missed. A
        // failed ASSERT only returns from this helper.
        QSignalSpy finished(app.get(), &QuillonApp::displayCommandFinished);
        (app.get()->*command)();
        ASSERT_TRUE(finished.wait(30000));
    }

    // Dereferences without checks, so the window must be one the manager hosts.
    CorePlaylist::AppDisplaySettings *settingsOf(QWindow *window)
    {
        return manager.hostingView(window)->rootView()->displaySettings();
    }

    WindowManager manager;
    std::unique_ptr<QuillonApp> app;
    QList<QUrl> opened;
    int terminated = 0;
    int secretsRemoved = 0;
};

} // namespace

TEST(DisplaysList, SortsByNameIgnoringCaseAndKeepsPairingOrderForEqualNames)
{
    struct Case {
        QStringList paired;
        QStringList shown;
    };
    // Example: "alpha" and "ALPHA" compare equal when case is ignored, so they keep their pairing
    // order ahead of "Beta". "Screen 10" comes before "Screen 2" because the character '1' sorts
    // before '2'. An empty list stays empty.
    const Case cases[] = {
        {{"alpha", "Beta", "ALPHA"}, {"alpha", "ALPHA", "Beta"}},
        {{"Screen 2", "Screen 10"}, {"Screen 10", "Screen 2"}}, // by characters, not numbers
        {{"b", "a", "b"}, {"a", "b", "b"}},
        {{}, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(names(QuillonApp::sortedChannels(channels(c.paired))), c.shown) << c.paired.join(u',').toStdString();
}

TEST_F(QuillonAppTest, RemovesTheFirstPairedChannelOfTheConfirmedName)
{
    coordinator().setPairedChannels(channels({"alpha", "Beta", "alpha"}));
    // The app shows the sorted order, while the coordinator keeps the pairing order (checked
    // below).
    EXPECT_EQ(app->sortedChannelNames(), (QStringList{"alpha", "alpha", "Beta"}));

    app->requestRemoval(QStringLiteral("Beta"));
    EXPECT_TRUE(app->isAlertShowing());
    app->cancelRemoval();
    EXPECT_FALSE(app->isAlertShowing());
    EXPECT_EQ(coordinator().channelNames(), (QStringList{"alpha", "Beta", "alpha"}));

    QSignalSpy published(app.get(), &QuillonApp::pairedChannelsChanged);
    app->requestRemoval(QStringLiteral("alpha"));
    // Two channels are named "alpha", and the pending removal holds the Channel with that name.
    EXPECT_EQ(app->channelToDelete(), std::optional<Channel>(Channel{"alpha"}));
    app->removeDisplay();
    EXPECT_FALSE(app->isAlertShowing());
    EXPECT_EQ(published.size(), 1);
    // Only the first "alpha", at index 0, goes; the rest keep their pairing order.
    EXPECT_EQ(coordinator().channelNames(), (QStringList{"Beta", "alpha"}));
    // Stored at once: a fresh load sees the shorter list.
    ChannelAuthenticationCoordinator reloaded(Platform::UserDefaults::standard());
    EXPECT_EQ(reloaded.channelNames(), (QStringList{"Beta", "alpha"}));

    // Confirming a name that is no longer paired changes nothing.
    app->requestRemoval(QStringLiteral("gone"));
    // With no match the confirmation is a no-op rather than a failure.
    app->removeDisplay();
    EXPECT_EQ(coordinator().channelNames(), (QStringList{"Beta", "alpha"}));
}

TEST_F(QuillonAppTest, RemovingAPlayingChannelLeavesItsWindowPlaying)
{
    coordinator().setPairedChannels(channels({"demo"}));
    app->openChannel(QStringLiteral("demo"));
    ASSERT_EQ(manager.windowCount(), 1);
    app->requestRemoval(QStringLiteral("demo"));
    app->removeDisplay();
    EXPECT_TRUE(coordinator().pairedChannels().isEmpty());
    EXPECT_EQ(manager.windowCount(), 1);
    // The open window keeps its own authenticated state, independent of the paired list.
    EXPECT_TRUE(manager.hostingView(manager.windows().constFirst())->rootView()->authentication()->isAuthenticated());
}

TEST_F(QuillonAppTest, DisplayCommandsRunAfterTheCurrentEventOnTheLastActivatedScreen)
{
    // The log builds up across tests, so counts are compared against a snapshot taken before the
    // command.
    const QString before = ShellTest::shellLog();
    // `run` still returns, so displayCommandFinished is emitted even when there is no target
    // window.
    run(&QuillonApp::toggleTitleCards); // no screen window: nothing, not even a log line
    EXPECT_EQ(ShellTest::shellLog().count(QStringLiteral("Toggling title cards.")),
              before.count(QStringLiteral("Toggling title cards.")));

    app->createNewWindow();
    // The window opened last becomes the target of display commands.
    app->addDisplay();
    ASSERT_EQ(manager.windowCount(), 2);
    QWindow *first = manager.windows().constFirst();
    QWindow *second = manager.windows().constLast();

    // Called without `run` so the state can be checked before the deferred step runs.
    app->rotateContentClockwise();
    EXPECT_EQ(settingsOf(second)->rotationAngle(), 0.0); // not yet: deferred
    QSignalSpy finished(app.get(), &QuillonApp::displayCommandFinished);
    ASSERT_TRUE(finished.wait(30000));
    EXPECT_EQ(settingsOf(second)->rotationAngle(), 90.0);
    EXPECT_EQ(settingsOf(first)->rotationAngle(), 0.0);
    // The leading number is 1 for the second window here and 0 for the first below.
    EXPECT_TRUE(ShellTest::shellLog().contains(QStringLiteral("1 | \U0001FAB5 | Rotating screen clockwise.")));

    first->requestActivate();
    // Activation is asynchronous, so the test waits until the manager reports the new target.
    ASSERT_TRUE(waitUntil([&] { return manager.targetScreenWindow() == first; }));
    run(&QuillonApp::rotateTitleCardsClockwise);
    run(&QuillonApp::toggleTitleCards);
    run(&QuillonApp::toggleTitleCardQRCode);
    // Each toggle flips its default once: title cards from off to on, and the QR code, stored as
    // the external-URL flag, from on to off.
    EXPECT_EQ(settingsOf(first)->titleCardRotationAngle(), 90.0);
    EXPECT_TRUE(settingsOf(first)->isTitleCardsEnabled());
    EXPECT_FALSE(settingsOf(first)->isTitleCardExternalUrlEnabled());
    EXPECT_EQ(settingsOf(second)->titleCardRotationAngle(), 0.0);
    EXPECT_TRUE(ShellTest::shellLog().contains(QStringLiteral("0 | \U0001FAB5 | Toggling title card QR codes.")));

    run(&QuillonApp::toggleFullScreen);
    // The full-screen change arrives through the platform, so the test polls for it.
    EXPECT_TRUE(waitUntil([&] { return first->visibility() == QWindow::FullScreen; }));
    EXPECT_NE(second->visibility(), QWindow::FullScreen);

    // "Create New Window" writes its line, then the window manager writes it again.
    const QString log = ShellTest::shellLog();
    // Two lines come from "Create New Window" and at least one from the window that addDisplay
    // opens, giving at least 3.
    EXPECT_GE(log.count(QStringLiteral("Making new screen window...")), 3);
}

TEST_F(QuillonAppTest, TogglesTheCursorAndOpensTheLogs)
{
    // Hiding pushes a BlankCursor override; showing again pops it, leaving no override.
    app->toggleCursorVisibility();
    EXPECT_TRUE(app->isCursorHidden());
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BlankCursor);
    app->toggleCursorVisibility();
    EXPECT_FALSE(app->isCursorHidden());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    // Checked first because the URLs below are dereferenced.
    ASSERT_TRUE(app->hasLogsDirectory());
    ASSERT_TRUE(app->hasLogFile());
    app->openLog();
    app->revealAllLogs();
    // The file URL is opened first, then the directory, each once.
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened.at(0), *Logs::Log::logFileURL());
    EXPECT_EQ(opened.at(1), *Logs::Log::logsDirectory());
}

TEST_F(QuillonAppTest, ResetRemovesEveryUserSettingAndEndsTheApplication)
{
    coordinator().setPairedChannels(channels({"demo"}));
    Platform::UserDefaults &defaults = Platform::UserDefaults::standard();
    // A stored display setting plus a paired channel give the reset keys to remove.
    defaults.setValue(QStringLiteral("rotationAngle0"), 90.0);
    defaults.sync();

    app->requestReset();
    EXPECT_TRUE(app->showResetAlert());
    // Clearing the alert flag stands for "Cancel": nothing is removed and nothing ends.
    app->setShowResetAlert(false); // "Cancel"
    EXPECT_EQ(terminated, 0);
    EXPECT_TRUE(defaults.contains(QStringLiteral("pairedChannels")));

    app->resetAllSettings();
    // Keys are cleared at once, while the ending comes later and is awaited.
    EXPECT_TRUE(defaults.allKeys().isEmpty());
    EXPECT_EQ(secretsRemoved, 1); // the device token in the keyring goes too
    ASSERT_TRUE(waitUntil([&] { return terminated == 1; }));
    // The settings of the build are not user settings.
    EXPECT_FALSE(Platform::BuildSettings::shared().value(QStringLiteral("orvaneApiBase")).isEmpty());

    // The next start finds no paired channel and default display settings.
    ChannelAuthenticationCoordinator nextRun(defaults);
    EXPECT_TRUE(nextRun.pairedChannels().isEmpty());
    // Screen 0 falls back to 0 degrees because rotationAngle0 is gone.
    CorePlaylist::AppDisplaySettings settings(0);
    EXPECT_EQ(settings.rotationAngle(), 0.0);
}

TEST_F(QuillonAppTest, ResetEndsTheApplicationEvenWhenTheKeyringDoesNotAnswer)
{
    // This promise is never fulfilled, so only the app's own timeout can end the wait.
    QPromise<QString> never;
    app->setSecretsRemover([&] { return never.future(); });
    app->resetAllSettings();
    EXPECT_EQ(terminated, 0);
    // The wait allows the removal timeout plus a 30 s margin.
    EXPECT_TRUE(waitUntil([&] { return terminated == 1; }, QuillonApp::kSecretRemovalTimeoutMs + 30000));
    // The extra 50 ms catches a second termination, for example if a late answer arrived after the
    // timeout.
    QTest::qWait(50);
    EXPECT_EQ(terminated, 1);
}

// A change of the settings that could not be saved when it was made is saved by the quit command
// itself, before any screen window closes: a second SIGTERM while the windows close ends the
// process at once, and the event loop's own end comes after them.
TEST_F(QuillonAppTest, QuitSavesUnsavedSettingsBeforeAnyScreenWindowCloses)
{
    Platform::UserDefaults &defaults = Platform::UserDefaults::standard();
    const QString file = defaults.fileName();
    // Stores the key once so it exists in the file before saving is broken.
    ASSERT_TRUE(defaults.setValue(QStringLiteral("rotationAngle3"), 0.0));
    // A folder in place of the file (which stops root too) makes the change unsaved.
    ASSERT_TRUE(QFile::rename(file, file + QStringLiteral(".aside")));
    ASSERT_TRUE(QDir().mkpath(file));
    // The set returns false because the save fails.
    EXPECT_FALSE(defaults.setValue(QStringLiteral("rotationAngle3"), 270.0));
    // Restores the real file so that the save made by the quit can succeed.
    ASSERT_TRUE(QDir(file).removeRecursively());
    ASSERT_TRUE(QFile::rename(file + QStringLiteral(".aside"), file));

    manager.openNewScreenWindow(QStringLiteral("demo"));
    ASSERT_EQ(manager.windowCount(), 1);
    QString storedWhenTheWindowWent;
    // Captures the file's contents at the moment the window is destroyed, which shows whether the
    // save came earlier.
    QObject::connect(manager.windows().constFirst(), &QObject::destroyed, [&] {
        storedWhenTheWindowWent = QuillonTest::readText(file);
    });
    app->quit();
    ASSERT_TRUE(waitUntil([&] { return terminated == 1; }));
    EXPECT_TRUE(storedWhenTheWindowWent.contains(QStringLiteral("\nrotationAngle3=270\n")))
        << storedWhenTheWindowWent.toStdString();
}

TEST_F(QuillonAppTest, QuitAndResetFreeEveryScreenWindowBeforeTheApplicationEnds)
{
    // Both ending commands must satisfy the same ordering.
    const std::vector<std::pair<const char *, void (QuillonApp::*)()>> ends = {
        {"quit", &QuillonApp::quit},
        {"reset", &QuillonApp::resetAllSettings},
    };
    for (const auto &[what, end] : ends) {
        SCOPED_TRACE(what);
        // A separate manager and app for each case, destroyed at the end of each iteration, keep
        // the fixture's app out of it.
        WindowManager windows;
        QuillonApp ending(windows, coordinator());
        // A ready remover, so the reset does not have to wait for the removal timeout.
        ending.setSecretsRemover([] { return QtFuture::makeReadyFuture(QString()); });
        windows.openNewScreenWindow(QStringLiteral("demo"));
        windows.openNewScreenWindow();
        // Only the first window is made to appear and to open its stream on the server.
        windows.hostingView(windows.windows().constFirst())->rootView()->screenDidAppear();
        ASSERT_TRUE(server->waitForOpenStreams(QStringLiteral("/v1/channel/demo"), 1));

        // A QPointer turns null when its window is destroyed, so destruction can be checked after
        // the fact.
        QList<QPointer<QWindow>> open;
        for (QWindow *window : windows.windows())
            open.append(window);
        int terminations = 0;
        bool freedFirst = false;
        ending.setTerminator([&] {
            ++terminations;
            // Records the state at the moment of termination, not afterwards.
            freedFirst = windows.windowCount() == 0
                && std::all_of(open.cbegin(), open.cend(), [](const QPointer<QWindow> &w) { return w.isNull(); });
        });
        (ending.*end)();
        ASSERT_TRUE(waitUntil([&] { return terminations == 1; }));
        EXPECT_TRUE(freedFirst) << "every screen window is freed before the event loop is asked to end";
        // Streams close after the windows are freed, so this is polled rather than checked once.
        EXPECT_TRUE(waitUntil([&] { return server->openStreamCount(QStringLiteral("/v1/channel/demo")) == 0; }));

        // Nothing opens once the application is ending.
        windows.openNewScreenWindow();
        EXPECT_EQ(windows.windowCount(), 0);
    }
}
