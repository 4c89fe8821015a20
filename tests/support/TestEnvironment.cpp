#include "support/TestEnvironment.h"

#include <QDir>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

namespace QuillonTest {

namespace {
QTemporaryDir *homeDir = nullptr;
}

void isolateHome()
{
    if (homeDir)
        return;
    homeDir = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/quillon-test-XXXXXX"));
    const QByteArray home = homeDir->path().toUtf8();
    QDir(homeDir->path()).mkpath(QStringLiteral("Documents"));
    QDir(homeDir->path()).mkpath(QStringLiteral(".config"));
    QDir(homeDir->path()).mkpath(QStringLiteral(".cache"));
    qputenv("HOME", home);
    qputenv("XDG_CONFIG_HOME", home + "/.config");
    qputenv("XDG_CACHE_HOME", home + "/.cache");
    qputenv("XDG_DATA_HOME", home + "/.local/share");
    qputenv("XDG_DOCUMENTS_DIR", home + "/Documents");
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // The caller's QUILLON_* variables (settings of the build, the scripts' own) never steer
    // a test. Kept: the graphics path that the test's registration chooses, and where
    // screenshots are saved for a person to look at.
    const QStringList kept = {QStringLiteral("QUILLON_GRAPHICS"), QStringLiteral("QUILLON_SCREENSHOT_DIR")};
    const QStringList environment = QProcessEnvironment::systemEnvironment().keys();
    for (const QString &name : environment) {
        if (name.startsWith(QLatin1String("QUILLON_")) && !kept.contains(name))
            qunsetenv(name.toLocal8Bit().constData());
    }
}

QString homePath()
{
    return homeDir ? homeDir->path() : QDir::homePath();
}

QString sourcePath(const QString &relative)
{
    return relative.isEmpty() ? QStringLiteral(QUILLON_SOURCE_DIR)
                              : QStringLiteral(QUILLON_SOURCE_DIR) + QLatin1Char('/') + relative;
}

QString binaryPath(const QString &relative)
{
    return relative.isEmpty() ? QStringLiteral(QUILLON_BINARY_DIR)
                              : QStringLiteral(QUILLON_BINARY_DIR) + QLatin1Char('/') + relative;
}

} // namespace QuillonTest
