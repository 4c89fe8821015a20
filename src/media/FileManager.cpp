#include "media/FileManager.h"

#include "foundation/CoreLog/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMutexLocker>
#include <QSet>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QtConcurrent/QtConcurrentRun>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace CoreAsset {

namespace {

const QString cacheFolderName = QStringLiteral("sable_wick");
// Media without an extension still need a name apart from the record's.
const QString extensionlessSuffix = QStringLiteral(".media");
// Downloads in progress; item names always hold "_", these never do.
const QString temporaryTemplate = QStringLiteral(".download-XXXXXX.part");

using Errors = FileManager::FileManagerErrors;

[[noreturn]] void logAndThrow(Errors::Kind kind)
{
    CoreLog::Log::writeLog(Errors::rawValue(kind), CoreLog::Log::Level::error());
    throw Errors(kind);
}

[[noreturn]] void throwFileSystemError(const QString &what, const QString &path, const QString &reason)
{
    throw FileManager::FileSystemError(QStringLiteral("%1 %2: %3").arg(what, path, reason));
}

// The folder that holds the path, resolved through links; empty when it does not exist.
QString canonicalFolderOf(const QString &path)
{
    return QFileInfo(QFileInfo(path).absolutePath()).canonicalFilePath();
}

void syncFile(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Starts writing a file that replaces path atomically once committed.
void openSaveFile(QSaveFile &file)
{
    if (!file.open(QIODevice::WriteOnly))
        throwFileSystemError(QStringLiteral("Could not write"), file.fileName(), file.errorString());
}

void writeSaveFile(QSaveFile &file, const QByteArray &bytes)
{
    if (file.write(bytes) != bytes.size())
        throwFileSystemError(QStringLiteral("Could not write"), file.fileName(), file.errorString());
}

void commitSaveFile(QSaveFile &file)
{
    if (!file.commit())
        throwFileSystemError(QStringLiteral("Could not write"), file.fileName(), file.errorString());
}

} // namespace

// ---------------------------------------------------------------------------------------
// Errors

QString FileManager::FileManagerErrors::rawValue(Kind kind)
{
    switch (kind) {
    case Kind::missingCacheDirectory: return QStringLiteral("Missing cache directory.");
    case Kind::missingCacheUrl: return QStringLiteral("Missing cache URL.");
    case Kind::failedToCreateCacheUrl: return QStringLiteral("Failed to create cache URL.");
    case Kind::failedToCreateFileUrl: return QStringLiteral("Failed to create file URL.");
    }
    return {};
}

std::optional<FileManager::FileManagerErrors::Kind> FileManager::FileManagerErrors::fromRawValue(const QString &rawValue)
{
    for (Kind kind : {Kind::missingCacheDirectory, Kind::missingCacheUrl, Kind::failedToCreateCacheUrl,
                      Kind::failedToCreateFileUrl}) {
        if (FileManagerErrors::rawValue(kind) == rawValue)
            return kind;
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------
// Folder and names

FileManager &FileManager::defaultManager()
{
    static FileManager manager;
    return manager;
}

void FileManager::setCachesLocations(std::function<QStringList()> provider)
{
    QMutexLocker locker(&m_mutex);
    m_cachesLocations = std::move(provider);
}

void FileManager::setBeforeCommitHook(std::function<void()> hook)
{
    QMutexLocker locker(&m_mutex);
    m_beforeCommitHook = std::move(hook);
}

void FileManager::runBeforeCommitHook() const
{
    std::function<void()> hook;
    {
        QMutexLocker locker(&m_mutex);
        hook = m_beforeCommitHook;
    }
    if (hook)
        hook();
}

std::optional<QString> FileManager::cachesFolder() const
{
    QStringList locations;
    {
        QMutexLocker locker(&m_mutex);
        locations = m_cachesLocations ? m_cachesLocations()
                                      : QStandardPaths::standardLocations(QStandardPaths::GenericCacheLocation);
    }
    // A relative folder would depend on the working folder: treat it as none.
    if (locations.isEmpty() || !QDir::isAbsolutePath(locations.constFirst()))
        return std::nullopt;
    return QDir::cleanPath(locations.constFirst());
}

QString FileManager::requireCacheDirectory() const
{
    const std::optional<QString> caches = cachesFolder();
    if (!caches)
        logAndThrow(Errors::Kind::missingCacheUrl);
    const QString folder = QDir(*caches).filePath(cacheFolderName);
    // Whatever stands at the path is taken as the folder.
    if (QFileInfo::exists(folder) || QDir().mkpath(folder)) {
        sweepOnce(folder);
        return folder;
    }
    logAndThrow(Errors::Kind::failedToCreateCacheUrl);
}

void FileManager::sweepOnce(const QString &folder)
{
    static QMutex mutex;
    static QSet<QString> swept;
    {
        QMutexLocker locker(&mutex);
        if (swept.contains(folder))
            return;
        swept.insert(folder);
    }
    const QDateTime cutoff = QDateTime::currentDateTimeUtc().addSecs(-std::chrono::seconds(kStaleDownloadAge).count());
    (void)QtConcurrent::run([folder, cutoff] { removeStaleDownloads(folder, cutoff); });
}

QStringList FileManager::removeStaleDownloads(const QString &folder, const QDateTime &modifiedBefore)
{
    QStringList removed;
    const QFileInfoList downloads =
        QDir(folder).entryInfoList({QStringLiteral(".download-*.part")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo &download : downloads) {
        if (download.lastModified() < modifiedBefore && QFile::remove(download.absoluteFilePath()))
            removed.append(download.fileName());
    }
    return removed;
}

std::optional<QString> FileManager::cacheDirectory() const
{
    try {
        return requireCacheDirectory();
    } catch (const FileManagerErrors &) {
        return std::nullopt;
    }
}

bool FileManager::isPlainFileName(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.isNull() || c.category() == QChar::Other_Control)
            return false;
    }
    return QUrl(name, QUrl::TolerantMode).isValid();
}

FileManager::ItemFiles FileManager::itemFiles(const QString &folder, const QString &contractAddress,
                                              const QString &tokenId, const QString &pathExtension) const
{
    const QString itemName = contractAddress + QLatin1Char('_') + tokenId;
    const QString mediaName =
        pathExtension.isEmpty() ? itemName + extensionlessSuffix : itemName + QLatin1Char('.') + pathExtension;
    if (!isPlainFileName(itemName) || !isPlainFileName(mediaName))
        logAndThrow(Errors::Kind::failedToCreateFileUrl);
    const QDir dir(folder);
    return {dir.filePath(itemName), dir.filePath(mediaName), mediaName};
}

// ---------------------------------------------------------------------------------------
// Saving

Asset FileManager::saveAsset(const QString &contractAddress, const QString &tokenId, const QByteArray &bytes,
                             const FileType &fileType, const Platform::UrlText &remoteUrl)
{
    const QString folder = requireCacheDirectory();
    const ItemFiles files = itemFiles(folder, contractAddress, tokenId, fileType.pathExtension());
    const Asset asset(fileType, remoteUrl, Platform::UrlText(files.mediaName));

    // Both files are written beside their places first; nothing replaces the item's
    // current files until both are complete.
    QSaveFile media(files.mediaPath);
    openSaveFile(media);
    writeSaveFile(media, bytes);
    runBeforeCommitHook();
    QSaveFile record(files.recordPath);
    openSaveFile(record);
    writeSaveFile(record, asset.toJsonBytes());

    commitSaveFile(media);
    commitSaveFile(record);
    return asset;
}

Asset FileManager::saveAssetFromFile(const QString &contractAddress, const QString &tokenId,
                                     const QString &temporaryFilePath, const FileType &fileType,
                                     const Platform::UrlText &remoteUrl)
{
    // The download is ours to remove whatever happens below, unless it was moved into place.
    struct RemoveUnlessMoved
    {
        QString path;
        bool moved = false;
        ~RemoveUnlessMoved()
        {
            if (!moved && !path.isEmpty())
                QFile::remove(path);
        }
    };

    const QString folder = requireCacheDirectory();
    const QFileInfo download(temporaryFilePath);
    // Only a file of our own cache folder may be moved in (never a link or a folder).
    if (!download.isAbsolute() || download.isSymLink() || !download.isFile()
        || canonicalFolderOf(temporaryFilePath) != QFileInfo(folder).canonicalFilePath()
        || !download.fileName().startsWith(temporaryTemplate.left(temporaryTemplate.indexOf(QLatin1Char('X'))))) {
        logAndThrow(Errors::Kind::failedToCreateFileUrl);
    }
    RemoveUnlessMoved guard{temporaryFilePath};
    const ItemFiles files = itemFiles(folder, contractAddress, tokenId, fileType.pathExtension());
    const Asset asset(fileType, remoteUrl, Platform::UrlText(files.mediaName));

    syncFile(temporaryFilePath);
    runBeforeCommitHook();
    QSaveFile record(files.recordPath);
    openSaveFile(record);
    writeSaveFile(record, asset.toJsonBytes());

    if (std::rename(QFile::encodeName(temporaryFilePath).constData(), QFile::encodeName(files.mediaPath).constData()) != 0)
        throwFileSystemError(QStringLiteral("Could not move"), temporaryFilePath, QString::fromLocal8Bit(std::strerror(errno)));
    guard.moved = true;
    commitSaveFile(record);
    return asset;
}

QString FileManager::temporaryFilePath() const
{
    const QString folder = requireCacheDirectory();
    QTemporaryFile file(QDir(folder).filePath(temporaryTemplate));
    file.setAutoRemove(false);
    if (!file.open())
        throwFileSystemError(QStringLiteral("Could not create a file in"), folder, file.errorString());
    return QFileInfo(file.fileName()).absoluteFilePath();
}

// ---------------------------------------------------------------------------------------
// Lookups

std::optional<Asset> FileManager::cachedAsset(const QString &contractAddress, const QString &tokenId) const
{
    try {
        const std::optional<QString> folder = cacheDirectory();
        const QString itemName = contractAddress + QLatin1Char('_') + tokenId;
        if (!folder || !isPlainFileName(itemName))
            return std::nullopt;
        QFile record(QDir(*folder).filePath(itemName));
        if (!QFileInfo(record.fileName()).isFile() || !record.open(QIODevice::ReadOnly))
            return std::nullopt;
        return Asset::fromJsonBytes(record.readAll());
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<QString> FileManager::fileUrl(const Asset &asset) const
{
    const std::optional<QString> folder = cacheDirectory();
    if (!folder)
        return std::nullopt;
    const QString text = asset.localUrl().text();
    QString candidate;
    if (isPlainFileName(text)) {
        candidate = QDir(*folder).filePath(text);
    } else {
        const QUrl url(text, QUrl::TolerantMode);
        const QString path = url.isLocalFile() ? url.toLocalFile() : text;
        if (!QDir::isAbsolutePath(path) || canonicalFolderOf(path) != QFileInfo(*folder).canonicalFilePath())
            return std::nullopt;
        candidate = path;
    }
    const QFileInfo info(candidate);
    if (!info.isFile())
        return std::nullopt;
    return QDir::cleanPath(info.absoluteFilePath());
}

std::optional<QString> FileManager::resolvedFileURL(const QString &path) const
{
    if (QDir::isAbsolutePath(path))
        return QFileInfo(path).isFile() ? std::optional<QString>(QDir::cleanPath(path)) : std::nullopt;
    if (!isPlainFileName(path))
        return std::nullopt;
    const std::optional<QString> folder = cacheDirectory();
    if (!folder)
        return std::nullopt;
    const QString candidate = QDir(*folder).filePath(path);
    return QFileInfo(candidate).isFile() ? std::optional<QString>(candidate) : std::nullopt;
}

std::optional<QImage> FileManager::imageAtPath(const QString &path) const
{
    const std::optional<QString> file = resolvedFileURL(path);
    if (!file)
        return std::nullopt;
    QImageReader reader(*file);
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    return image;
}

void FileManager::clearCache() const
{
    const std::optional<QString> caches = cachesFolder();
    if (!caches) {
        // Logged by its general description rather than its raw text.
        CoreLog::Log::writeLog(QStringLiteral("The operation couldn't be completed. (FileManager.FileManagerErrors error 1.)"),
                               CoreLog::Log::Level::error());
        throw FileManagerErrors(FileManagerErrors::Kind::missingCacheUrl);
    }
    const QString folder = QDir(*caches).filePath(cacheFolderName);
    const QFileInfo info(folder);
    if (!info.exists() && !info.isSymLink())
        throwFileSystemError(QStringLiteral("Could not remove"), folder, QString::fromLocal8Bit(std::strerror(ENOENT)));
    const bool removed = info.isDir() && !info.isSymLink() ? QDir(folder).removeRecursively() : QFile::remove(folder);
    if (!removed)
        throwFileSystemError(QStringLiteral("Could not remove"), folder, QStringLiteral("removal failed"));
}

} // namespace CoreAsset
