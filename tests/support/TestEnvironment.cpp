#include "support/TestEnvironment.h"

#include <QDir>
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
