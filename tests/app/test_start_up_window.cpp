// The program's first-frame report, which the start-up benchmark reads: it comes on standard
// output once "My Displays" is on screen, although the log has taken standard error by then.
#include "AppProcess.h"

#include <QTest>
#include <gtest/gtest.h>

TEST(StartUpWindow, TheFirstFrameOfMyDisplaysIsReportedOnStandardOutput)
{
    QProcessEnvironment env = AppTest::environment(true);
    env.insert(QStringLiteral("QUILLON_REPORT_FIRST_FRAME"), QStringLiteral("1"));
    QProcess app;
    app.setProcessEnvironment(env);
    app.start(AppTest::programPath(), {});
    ASSERT_TRUE(app.waitForStarted(60000));
    QByteArray out;
    const bool reported = QTest::qWaitFor(
        [&] {
            out += app.readAllStandardOutput();
            return out.contains("first frame swapped\n") || app.state() != QProcess::Running;
        },
        60000);
    const bool running = app.state() == QProcess::Running;
    app.terminate();
    if (!app.waitForFinished(60000)) {
        app.kill();
        app.waitForFinished(60000);
    }
    EXPECT_TRUE(reported && running);
    EXPECT_TRUE(out.contains("first frame swapped\n")) << out.toStdString();
}
