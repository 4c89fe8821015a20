#pragma once

// Runs the built `quillon` program as a separate process in the test's own home.

#include "support/TestEnvironment.h"

#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTest>

namespace AppTest {

inline QString programPath()
{
    return QuillonTest::binaryPath(QStringLiteral("quillon"));
}

// The test's environment (its private home included), without any display when asked.
inline QProcessEnvironment environment(bool withDisplay)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!withDisplay) {
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
    }
    return env;
}

// A local X display that nothing serves.
inline QString deadDisplay()
{
    for (int n = 4000;; ++n) {
        if (!QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)))
            return QStringLiteral(":%1").arg(n);
    }
}

struct Finished
{
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the program to its end in the environment (at most two minutes; a run that does not
// end fails with -1).
inline Finished run(const QStringList &arguments, const QProcessEnvironment &env)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(programPath(), arguments);
    Finished result;
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    result.err = QString::fromLocal8Bit(process.readAllStandardError());
    return result;
}

inline Finished run(const QStringList &arguments, bool withDisplay)
{
    return run(arguments, environment(withDisplay));
}

struct FirstFrame
{
    // The first frame of "My Displays" was reported while the program ran.
    bool shown = false;
    QByteArray out;
    QByteArray err;
};

// Starts the program in the environment, waits (at most a minute) until it reports the first
// frame of "My Displays" on standard output or ends, then ends it.
inline FirstFrame runToFirstFrame(QProcessEnvironment env)
{
    env.insert(QStringLiteral("QUILLON_REPORT_FIRST_FRAME"), QStringLiteral("1"));
    QProcess app;
    app.setProcessEnvironment(env);
    app.start(programPath(), {});
    FirstFrame result;
    if (!app.waitForStarted(60000))
        return result;
    const bool reported = QTest::qWaitFor(
        [&] {
            result.out += app.readAllStandardOutput();
            return result.out.contains("first frame swapped\n") || app.state() != QProcess::Running;
        },
        60000);
    result.shown = reported && app.state() == QProcess::Running && result.out.contains("first frame swapped\n");
    app.terminate();
    if (!app.waitForFinished(60000)) {
        app.kill();
        app.waitForFinished(60000);
    }
    result.out += app.readAllStandardOutput();
    result.err = app.readAllStandardError();
    return result;
}

} // namespace AppTest
