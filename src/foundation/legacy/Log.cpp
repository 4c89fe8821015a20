/*
 * Formats legacy log lines and writes each one to standard output and the system log while holding
 * the shared output mutex. The first call that manages it redirects standard error to a time-named
 * file in the documents logs folder. A process-wide atomic flag records whether that redirect has
 * happened.
 */
#include "foundation/legacy/Log.h"

#include "foundation/LogDesign.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QStandardPaths>

#include <atomic>

namespace Core {

namespace {

// Atomic so that isFirstWrite can read it without taking the output mutex that guards its change.
std::atomic<bool> g_isFirstWrite{true};

} // namespace

QString Log::line(const QString &message, std::optional<qint64> screenIndex)
{
    // Without an index the "G" prefix is used: ("ready", none) gives "G | ready", and ("ready", 3)
    // gives "3 | ready".
    if (!screenIndex)
        return QStringLiteral("G | ") + message;
    return QString::number(*screenIndex) + QStringLiteral(" | ") + message;
}

std::optional<QUrl> Log::logsDirectory()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty())
        return std::nullopt;
    const QString logs = QDir(documents).filePath(QStringLiteral("logs"));
    const QFileInfo info(logs);
    // A symbolic link counts as present even when it is broken, so mkpath is tried only when
    // nothing is at the path.
    if (info.exists() || info.isSymLink() || QDir().mkpath(logs))
        return QUrl::fromLocalFile(logs + QLatin1Char('/'));
    return std::nullopt;
}

std::optional<QUrl> Log::logFileURL()
{
    const std::optional<QUrl> directory = logsDirectory();
    if (!directory)
        return std::nullopt;
    // The file name is taken from the current time, so calls at different times can give different
    // files.
    return QUrl::fromLocalFile(QDir(directory->toLocalFile()).filePath(LogDesign::logFileName(QDateTime::currentDateTime())));
}

bool Log::isFirstWrite()
{
    return g_isFirstWrite.load();
}

void Log::writeLog(const QString &message, std::optional<qint64> screenIndex)
{
    const QString text = line(message, screenIndex);
    // The line is built before the lock is taken, so only the redirect check and the writes are
    // serialised.
    QMutexLocker lock(&LogDesign::outputMutex());
    if (g_isFirstWrite.load()) {
        // Cleared only once standard error really points at the file; a failed open is
        // tried again by the next call.
        if (const std::optional<QUrl> file = logFileURL(); file && LogDesign::redirectStandardError(file->toLocalFile()))
            g_isFirstWrite.store(false);
    }
    LogDesign::writeStandardOutput(text);
    LogDesign::writeSystemLog(text);
}

} // namespace Core
