// The program's first-frame report, which the start-up benchmark reads: it comes on standard
// output once "My Displays" is on screen, although the log has taken standard error by then.
// With it, a start on X11 after a Wayland display that cannot be used.
#include "shell/CommandLine.h"

#include "AppProcess.h"

#include <QLocalServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using Orvane::CommandLine;

TEST(StartUpWindow, TheFirstFrameOfMyDisplaysIsReportedOnStandardOutput)
{
    const AppTest::FirstFrame start = AppTest::runToFirstFrame(AppTest::environment(true));
    EXPECT_TRUE(start.shown) << start.err.toStdString();
    EXPECT_TRUE(start.out.contains("first frame swapped\n")) << start.out.toStdString();
}

// With a Wayland display that cannot be used, Qt goes on to X11: where an X server answers,
// the program starts there.
TEST(StartUpWindow, OnX11WhenTheWaylandDisplayCannotBeUsed)
{
    const QString display = qEnvironmentVariable("DISPLAY");
    ASSERT_FALSE(display.isEmpty()) << "runs under an X server";
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    QProcessEnvironment env = AppTest::environment(false);
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-9"));
    const AppTest::FirstFrame start = AppTest::runToFirstFrame(env);
    EXPECT_TRUE(start.shown) << start.err.toStdString();

    // A socket that answers, without Qt's Wayland plugin: the X server decides again.
    const QStringList folders = CommandLine::parse({AppTest::programPath()}).platformPluginFolders(env);
    if (CommandLine::platformPluginInstalled(QStringLiteral("wayland"), folders))
        GTEST_SKIP() << "Qt's Wayland plugin is installed: this socket would be taken for a compositor";
    QLocalServer compositor;
    ASSERT_TRUE(compositor.listen(runtime.filePath(QStringLiteral("wayland-9"))));
    const AppTest::FirstFrame onX11 = AppTest::runToFirstFrame(env);
    EXPECT_TRUE(onX11.shown) << onX11.err.toStdString();
    env.insert(QStringLiteral("DISPLAY"), AppTest::deadDisplay());
    const AppTest::Finished noX11 = AppTest::run({}, env);
    EXPECT_EQ(noX11.exitCode, 1) << noX11.err.toStdString();
    EXPECT_TRUE(noX11.err.contains(QStringLiteral("Qt's platform plugin \"wayland\" is not installed")))
        << noX11.err.toStdString();
}
