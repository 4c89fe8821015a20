// A second start of the program while one runs: it says so on standard error and ends at
// once, without touching the user's settings; the running copy brings "My Displays" back.
#include "shell/AppIdentity.h"
#include "shell/Scene.h"
#include "shell/SingleInstance.h"

#include "AppProcess.h"
#include "shell/ShellTestSupport.h"
#include "support/TestFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

using namespace Orvane;

namespace {

// Polls the condition while processing events, for at most 60 seconds; false means it never held
// in that time.
bool waitUntil(const std::function<bool()> &condition)
{
    return QTest::qWaitFor(condition, 60000);
}

} // namespace

TEST(SingleInstanceWindow, ASecondStartEndsWithAMessageAndLeavesTheSettingsAlone)
{
    const QString settingsFolder = SingleInstance::defaultFolder();
    const QString settingsFile = settingsFolder + QStringLiteral("/Quillon.conf");
    // The settings file is written before the first copy starts, so its bytes and modification
    // time are known for the comparison after the second start.
    ASSERT_TRUE(QDir().mkpath(settingsFolder));
    QuillonTest::writeFile(settingsFile, "[General]\npairedChannels=@ByteArray([{\"name\":\"first\"}])\n");

    QProcess first;
    first.setProcessEnvironment(AppTest::environment(true));
    first.start(AppTest::programPath(), {});
    ASSERT_TRUE(first.waitForStarted(60000));
    // Running: it has read its settings and holds the lock.
    QByteArray firstOutput;
    // Each read drains what has arrived so far, so the output is gathered across polls. The wait
    // fails early if the first copy ends before printing the marker.
    ASSERT_TRUE(waitUntil([&] {
        firstOutput += first.readAllStandardOutput();
        return first.state() == QProcess::Running && firstOutput.contains("Including sparkle");
    })) << first.readAllStandardError().toStdString();
    ASSERT_TRUE(QFileInfo::exists(settingsFolder + QStringLiteral("/quillon.lock")));
    // The bytes and the modification time are both kept: a rewrite with the same bytes would still
    // change the time.
    const QByteArray settingsBefore = QuillonTest::readFile(settingsFile);
    const QDateTime modifiedBefore = QFileInfo(settingsFile).lastModified();

    // The second start runs to its end while the first copy still holds the lock.
    const AppTest::Finished second = AppTest::run({}, true);
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_TRUE(second.err.contains(QStringLiteral("Quillon is already running."))) << second.err.toStdString();
    EXPECT_EQ(QuillonTest::readFile(settingsFile), settingsBefore);
    EXPECT_EQ(QFileInfo(settingsFile).lastModified(), modifiedBefore);
    // The second start must leave the first copy running.
    EXPECT_EQ(first.state(), QProcess::Running);

    // SIGTERM first, SIGKILL only if it has not ended within 60 seconds, so that the lock is
    // released before the next try.
    first.terminate();
    if (!first.waitForFinished(60000)) {
        first.kill();
        first.waitForFinished(60000);
    }
    // Once the first copy has ended, the program starts again.
    SingleInstance next;
    EXPECT_TRUE(next.tryLock());
}

TEST(SingleInstanceWindow, TheRunningCopyShowsMyDisplaysAgainWithTheApplicationIcon)
{
    // The identity is applied before the scene loads, since the icon and desktop file name are
    // checked on the window it makes.
    applyApplicationIdentity();
    ShellTest::resetSettings();
    WindowManager manager;
    Scene scene(manager, Authentication::ChannelAuthenticationCoordinator::shared());
    ASSERT_TRUE(scene.load());
    QQuickWindow *displays = scene.displaysWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(displays, 60000));
    EXPECT_FALSE(displays->icon().isNull());
    EXPECT_FALSE(displays->icon().pixmap(64, 64).isNull());
    EXPECT_EQ(QGuiApplication::desktopFileName(), QStringLiteral("org.quillon.Quillon"));

    // Closing first means the raise below has something to undo: the window must become visible
    // and exposed again.
    displays->close();
    ASSERT_TRUE(waitUntil([&] { return !displays->isVisible(); }));
    scene.raiseDisplaysWindow();
    EXPECT_TRUE(waitUntil([&] { return displays->isVisible() && displays->isExposed(); }));
}

// A start whose lock cannot be opened (a folder in its place) and whose build-settings file
// is missing: it runs all the same and reports both, naming the files, on standard error at
// once and in the log, which a start at login has in place of a terminal.
TEST(SingleInstanceWindow, AStartWithoutItsLockOrItsSettingsFileRunsAndSaysWhy)
{
    const QString lock = SingleInstance::defaultFolder() + QStringLiteral("/quillon.lock");
    // A folder at the lock's path makes opening the lock fail with "Is a directory".
    ASSERT_TRUE(QDir().mkpath(lock + QStringLiteral("/inside")));
    const QString missing = QuillonTest::homePath() + QStringLiteral("/no-such-build-settings.json");
    QProcessEnvironment env = AppTest::environment(true);
    env.insert(QStringLiteral("QUILLON_CONFIG"), missing);
    const QString logs = QuillonTest::homePath() + QStringLiteral("/Documents/logs");

    QProcess app;
    app.setProcessEnvironment(env);
    app.start(AppTest::programPath(), {});
    ASSERT_TRUE(app.waitForStarted(60000));
    const QString lockProblem =
        QStringLiteral("Quillon cannot open its lock file %1 (Is a directory), so it starts without the lock").arg(lock);
    const QString settingsProblem =
        QStringLiteral("Ignoring the build-settings file %1: there is no such file.").arg(missing);
    // Rereads every log file on each call, so lines written after an earlier call are seen.
    const auto logText = [&] {
        QString text;
        for (const QFileInfo &file : QDir(logs).entryInfoList({QStringLiteral("*.log")}, QDir::Files))
            text += QuillonTest::readText(file.filePath());
        return text;
    };
    QByteArray out;
    // The wait needs both the start-up marker and the log line, because the log may be written
    // later than standard output. If the program exits early, the wait stops and the check below
    // fails.
    const bool running = waitUntil([&] {
        out += app.readAllStandardOutput();
        return app.state() != QProcess::Running
            || (out.contains("Including sparkle") && logText().contains(QStringLiteral("G | ⚠️ | ") + settingsProblem));
    });
    const QString err = QString::fromLocal8Bit(app.readAllStandardError());
    // The state is taken before terminating, so the check reflects whether the program stayed up
    // through the wait.
    const bool stillRunning = app.state() == QProcess::Running;
    app.terminate();
    if (!app.waitForFinished(60000)) {
        app.kill();
        app.waitForFinished(60000);
    }
    // The lock folder is removed once the program has ended, so the default lock path is free for
    // later starts.
    QDir(lock).removeRecursively();
    EXPECT_TRUE(running && stillRunning) << err.toStdString();
    // A lock that cannot be opened must not be reported as a running copy.
    EXPECT_FALSE(err.contains(SingleInstance::alreadyRunningMessage())) << err.toStdString();
    EXPECT_TRUE(err.contains(lockProblem)) << err.toStdString();
    EXPECT_TRUE(err.contains(settingsProblem)) << err.toStdString();
    // Each problem must also reach the log as a warning line.
    EXPECT_TRUE(logText().contains(QStringLiteral("G | ⚠️ | ") + lockProblem)) << logText().toStdString();
    EXPECT_TRUE(logText().contains(QStringLiteral("G | ⚠️ | ") + settingsProblem)) << logText().toStdString();
}
