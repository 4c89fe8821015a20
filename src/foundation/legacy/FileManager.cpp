/*
 * Finds and manages the media cache folder, a fixed-name folder inside a caches folder. That
 * caches folder is either the one given to the constructor or, for the default manager, the
 * system's generic cache location looked up on each call. cacheDirectory creates the folder on
 * demand and is the base that cachedFileURL checks names against; clearCache removes the folder. A
 * failure to find or make the folder is logged and then thrown, while a removal failure is thrown
 * without logging.
 */
#include "foundation/legacy/FileManager.h"

#include "foundation/legacy/GenericError.h"
#include "foundation/legacy/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace Core {

namespace {

const QString kCacheFolderName = QStringLiteral("sable_wick");

// Writes the message to the legacy log before throwing, so the failure is recorded even when a
// caller catches the error.
[[noreturn]] void logAndThrow(const QString &message)
{
    const GenericError error(message);
    Log::writeLog(error.localizedDescription());
    throw error;
}

} // namespace

const FileManager &FileManager::defaultManager()
{
    // Built once, on the first call. The flag makes cachesFolder ignore the stored none and ask
    // the system each time instead.
    static const FileManager manager = [] {
        FileManager system(std::nullopt);
        system.m_useSystemFolder = true;
        return system;
    }();
    return manager;
}

FileManager::FileManager(std::optional<QString> cachesFolder)
    : m_cachesFolder(std::move(cachesFolder))
{
}

std::optional<QString> FileManager::cachesFolder() const
{
    if (!m_useSystemFolder)
        return m_cachesFolder;
    // An empty location means the platform offers no cache folder, and that is reported as none.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (folder.isEmpty())
        return std::nullopt;
    return folder;
}

bool FileManager::isPlainFileName(const QString &name)
{
    // Rejecting "." and ".." stops a name from meaning the cache folder itself or its parent.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

QUrl FileManager::cacheDirectory() const
{
    const std::optional<QString> caches = cachesFolder();
    if (!caches)
        logAndThrow(QStringLiteral("🪵 Failed to generate cache url."));
    const QString folder = QDir(*caches).filePath(kCacheFolderName);
    const QFileInfo info(folder);
    // A symbolic link at the path counts as present even when it is broken, so nothing is created
    // over it.
    if (!info.exists() && !info.isSymLink() && !QDir().mkpath(folder))
        logAndThrow(QStringLiteral("🪵 Failed to create cache directory."));
    return QUrl::fromLocalFile(folder + QLatin1Char('/'));
}

void FileManager::clearCache() const
{
    const std::optional<QString> caches = cachesFolder();
    if (!caches)
        logAndThrow(QStringLiteral("🪵 Failed to generate cache url."));
    const QString folder = QDir(*caches).filePath(kCacheFolderName);
    const QFileInfo info(folder);
    if (!info.exists() && !info.isSymLink())
        throw FileSystemError(QStringLiteral("“%1” couldn’t be removed because it doesn’t exist.").arg(kCacheFolderName));
    bool removed = false;
    // A link or a plain file is removed as a single entry, so removeRecursively never follows a
    // link into its target.
    if (info.isSymLink() || !info.isDir())
        removed = QFile::remove(folder);
    else
        removed = QDir(folder).removeRecursively();
    if (!removed)
        throw FileSystemError(QStringLiteral("“%1” couldn’t be removed.").arg(kCacheFolderName));
}

std::optional<QUrl> FileManager::cachedFileURL(const QString &name) const
{
    QUrl directory;
    try {
        // Called before the name check, so a lookup can create the cache folder even for a name
        // that is then rejected.
        directory = cacheDirectory();
    } catch (const GenericError &) {
        return std::nullopt;
    }
    if (!isPlainFileName(name))
        return std::nullopt;
    const QString folder = directory.toLocalFile();
    const QString path = QDir(folder).filePath(name);
    const QFileInfo info(path);
    if (!info.exists())
        return std::nullopt;
    // A link inside the folder must not lead out of it.
    const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
    const QString canonicalPath = info.canonicalFilePath();
    // Canonical paths resolve links, and the trailing slash stops a sibling such as sable_wick2
    // from passing as inside. If the folder's canonical path is empty, it could not be resolved
    // and the name is refused.
    if (canonicalFolder.isEmpty() || !canonicalPath.startsWith(canonicalFolder + QLatin1Char('/')))
        return std::nullopt;
    return QUrl::fromLocalFile(path);
}

std::optional<QImage> FileManager::imageAtPath(const QString &path) const
{
    if (path.isEmpty() || !QFileInfo::exists(path))
        return std::nullopt;
    // A null image covers both a file that cannot be read and a format Qt cannot decode.
    QImage image(path);
    if (image.isNull())
        return std::nullopt;
    return image;
}

} // namespace Core
