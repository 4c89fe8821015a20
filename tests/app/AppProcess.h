#pragma once

// Runs the built `quillon` program as a separate process in the test's own home.

#include "support/TestEnvironment.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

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

} // namespace AppTest
