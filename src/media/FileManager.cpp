#include "media/FileManager.h"

#include "foundation/CoreLog/Log.h"
#include "platform/JsonDecoding.h"
#include "platform/WholeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QSet>
#include <QScopeGuard>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QtConcurrent/QtConcurrentRun>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <utility>

namespace CoreAsset {

namespace {

const QString cacheFolderName = QStringLiteral("sable_wick");
// Media without an extension still need a name apart from the record's.
const QString extensionlessSuffix = QStringLiteral(".media");
// Downloads in progress; item names always hold "_", these never do.
const QString temporaryTemplate = QStringLiteral(".download-XXXXXX.part");
// QSaveFile writes beside the final name, under that name and ".XXXXXX".
constexpr qsizetype saveFileSuffixBytes = 7;
// The most a record file may hold: its item's addresses, an inline drawing's data among them,
// are far shorter. Nothing longer is read as a record.
constexpr qint64 maxRecordBytes = 16 * 1024 * 1024;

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

int flockRetrying(int fd, int operation)
{
    int result;
    do {
        result = ::flock(fd, operation);
    } while (result != 0 && errno == EINTR);
    return result;
}

// A lock on the cache folder itself: download files are made under a shared one, sweeps
// run under an exclusive one, so a sweep never sees a new download file before its writer
// holds it. Where the folder cannot be locked, nothing is held.
class FolderLock
{
public:
    FolderLock(const QString &folder, int operation)
        : m_fd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        if (m_fd >= 0 && flockRetrying(m_fd, operation) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~FolderLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;

private:
    int m_fd;
};

// What identifies one write of an item's media: the file's size and the modification time
// the store gave it, to the nanosecond.
struct MediaWrite
{
    qint64 size = 0;
    qint64 modified = 0; // nanoseconds since the epoch

    bool operator==(const MediaWrite &) const = default;

    static MediaWrite of(const struct stat &info)
    {
        return {qint64(info.st_size), qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
    }

    QJsonObject toJson() const
    {
        return QJsonObject{{QStringLiteral("size"), size}, {QStringLiteral("modified"), QString::number(modified)}};
    }

    static std::optional<MediaWrite> fromJson(const QJsonValue &value)
    {
        const QJsonValue size = value.toObject().value(QStringLiteral("size"));
        const QJsonValue modified = value.toObject().value(QStringLiteral("modified"));
        bool read = false;
        const MediaWrite write{size.toInteger(-1), modified.toString().toLongLong(&read)};
        if (write.size < 0 || !read)
            return std::nullopt;
        return write;
    }
};

const QString mediaWriteKey = QStringLiteral("mediaWrite");

// Marks a write of media into the open file: its modification time becomes now, finer than
// the file system's own clock, so that two writes of one item differ even at equal size.
MediaWrite markMediaWrite(int fd, const QString &path)
{
    timespec times[2] = {{0, UTIME_OMIT}, {}};
    ::clock_gettime(CLOCK_REALTIME, &times[1]);
    ::futimens(fd, times); // without it the file's own time still tells most writes apart
    struct stat info;
    if (::fstat(fd, &info) != 0)
        throwFileSystemError(QStringLiteral("Could not read"), path, QString::fromLocal8Bit(std::strerror(errno)));
    return MediaWrite::of(info);
}

// A finished download: marked as written and on disk before anything refers to it.
MediaWrite sealDownload(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        throwFileSystemError(QStringLiteral("Could not read"), path, QString::fromLocal8Bit(std::strerror(errno)));
    const auto closeFile = qScopeGuard([fd] { ::close(fd); });
    const MediaWrite write = markMediaWrite(fd, path);
    if (::fsync(fd) != 0)
        throwFileSystemError(QStringLiteral("Could not write"), path, QString::fromLocal8Bit(std::strerror(errno)));
    return write;
}

std::optional<MediaWrite> mediaWriteOf(const QString &path)
{
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return MediaWrite::of(info);
}

QByteArray recordBytes(const Asset &asset, const MediaWrite &media)
{
    QJsonObject record = asset.toJson();
    record.insert(mediaWriteKey, media.toJson());
    return QJsonDocument(record).toJson(QJsonDocument::Compact);
}

// Starts writing a file that replaces path atomically once committed.
void openSaveFile(QSaveFile &file)
{
    if (!file.open(QIODevice::WriteOnly))
        throwFileSystemError(QStringLiteral("Could not write"), file.fileName(), file.errorString());
}

// A write that does not fit fails here, with its reason.
void writeSaveFile(QSaveFile &file, const QByteArray &bytes)
{
    if (const QString reason = Platform::writeAll(file, bytes); !reason.isEmpty())
        throwFileSystemError(QStringLiteral("Could not write"), file.fileName(), reason);
}

// Writes out what the file still buffers and syncs it: what it holds is then known to be on
// the disk whole, before anything is moved into place beside it. Committed later.
void syncSaveFile(QSaveFile &file)
{
    if (const QString reason = Platform::writeOut(file); !reason.isEmpty())
        throwFileSystemError(QStringLiteral("Could not write"), file.fileName(), reason);
}

void commitSaveFile(QSaveFile &file)
{
    const QString reason = Platform::commitWhole(file);
    if (!reason.isEmpty())
        throwFileSystemError(QStringLiteral("Could not write"), file.fileName(), reason);
}

// Puts the item's record in place once its new media are; media that then stand without the
// record of their write are taken away again.
void commitRecord(QSaveFile &record, const QString &mediaPath)
{
    try {
        commitSaveFile(record);
    } catch (...) {
        QFile::remove(mediaPath);
        throw;
    }
}

// The JSON of a record file; none for a file that cannot be one: not a regular file, longer
// than any record, or not beginning as a JSON object. Only such a beginning is read of other
// files. Throws when the text is no JSON.
std::optional<QJsonValue> readRecordJson(const QString &path)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly) || file.size() > maxRecordBytes
        || !file.peek(64).trimmed().startsWith('{')) {
        return std::nullopt;
    }
    return Platform::Json::parse(file.read(maxRecordBytes));
}

// The file that a record's local URL names in the folder (whether or not it is there): a plain
// file name in it, or a full path or file URL into it; none for anything else.
std::optional<QString> mediaPathIn(const QString &folder, const QString &localUrl)
{
    if (FileManager::isPlainFileName(localUrl))
        return QDir(folder).filePath(localUrl);
    const QUrl url(localUrl, QUrl::TolerantMode);
    const QString path = url.isLocalFile() ? url.toLocalFile() : localUrl;
    if (!QDir::isAbsolutePath(path) || canonicalFolderOf(path) != QFileInfo(folder).canonicalFilePath())
        return std::nullopt;
    return path;
}

// Whether a file name, and QSaveFile's temporary name beside it, fit the folder's file system.
bool fitsFolder(const QString &folder, const QString &name)
{
    long longest = ::pathconf(QFile::encodeName(folder).constData(), _PC_NAME_MAX);
    if (longest <= 0)
        longest = 255;
    return QFile::encodeName(name).size() + saveFileSuffixBytes <= longest;
}

// A name that an item's media file may have: the item's name (which holds "_"), a dot and more.
bool couldBeMediaName(const QString &name)
{
    const qsizetype underscore = name.indexOf(QLatin1Char('_'));
    return underscore >= 0 && name.indexOf(QLatin1Char('.'), underscore) > underscore;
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
        sweepIfDue(folder, Sweep::first);
        return folder;
    }
    logAndThrow(Errors::Kind::failedToCreateCacheUrl);
}

void FileManager::setDownloadSweepInterval(std::chrono::milliseconds interval)
{
    QMutexLocker locker(&m_downloadsMutex);
    m_sweepInterval = interval;
}

void FileManager::sweepIfDue(const QString &folder, Sweep occasion) const
{
    {
        QMutexLocker locker(&m_downloadsMutex);
        const auto now = std::chrono::steady_clock::now();
        const auto last = m_sweeps.constFind(folder);
        if (last != m_sweeps.constEnd() && (occasion == Sweep::first || now - *last < m_sweepInterval))
            return;
        m_sweeps.insert(folder, now);
    }
    const QDateTime cutoff = QDateTime::currentDateTimeUtc().addSecs(-std::chrono::seconds(kStaleDownloadAge).count());
    const bool atStart = occasion == Sweep::first;
    (void)QtConcurrent::run([folder, cutoff, atStart] {
        removeStaleDownloads(folder, cutoff);
        if (atStart)
            removeMediaWithoutRecords(folder);
    });
}

QStringList FileManager::removeStaleDownloads(const QString &folder, const QDateTime &modifiedBefore)
{
    QStringList removed;
    const FolderLock sweeping(folder, LOCK_EX);
    const QFileInfoList downloads = QDir(folder).entryInfoList({QStringLiteral(".download-*.part")},
                                                               QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo &download : downloads) {
        const QByteArray path = QFile::encodeName(download.absoluteFilePath());
        const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        const auto closeFile = qScopeGuard([fd] { ::close(fd); });
        struct stat opened;
        if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode))
            continue;
        // Taking the lock succeeds only when no writer, in any process, still holds it.
        bool abandoned = flockRetrying(fd, LOCK_EX | LOCK_NB) == 0;
        if (!abandoned && errno != EWOULDBLOCK)
            abandoned = download.lastModified() < modifiedBefore; // no locks on this file system
        // Removed only while the name still stands for the file that was looked at.
        struct stat named;
        if (abandoned && ::lstat(path.constData(), &named) == 0 && named.st_dev == opened.st_dev
            && named.st_ino == opened.st_ino && ::unlink(path.constData()) == 0) {
            removed.append(download.fileName());
        }
    }
    return removed;
}

QStringList FileManager::removeMediaWithoutRecords(const QString &folder)
{
    QStringList removed;
    // Saves hold the folder shared: none is under way while this runs.
    const FolderLock sweeping(folder, LOCK_EX);
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::NoSymLinks);
    // The records that read, and the media files that they name: those of the record's own
    // item ("<record>.<extension>").
    QSet<QString> records;
    QSet<QString> named;
    for (const QFileInfo &file : files) {
        try {
            const std::optional<QJsonValue> json = readRecordJson(file.absoluteFilePath());
            if (!json)
                continue;
            const Asset asset = Asset::fromJson(*json);
            records.insert(file.fileName());
            if (const std::optional<QString> media = mediaPathIn(folder, asset.localUrl().text())) {
                const QString name = QFileInfo(*media).fileName();
                if (name.startsWith(file.fileName() + QLatin1Char('.')))
                    named.insert(name);
            }
        } catch (...) {
            // No record: an empty or cut one stands for nothing.
        }
    }
    for (const QFileInfo &file : files) {
        const QString name = file.fileName();
        if (couldBeMediaName(name) && !records.contains(name) && !named.contains(name)
            && ::unlink(QFile::encodeName(file.absoluteFilePath()).constData()) == 0) {
            removed.append(name);
        }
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
    // The media file's name is the longer one.
    if (!isPlainFileName(itemName) || !isPlainFileName(mediaName) || !fitsFolder(folder, mediaName))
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
    // No sweep runs while the files are written: the files beside their places would look
    // like leftovers, and the new media like media without a record.
    const FolderLock saving(folder, LOCK_SH);

    // Both files are written beside their places first; nothing replaces the item's
    // current files until both are on the disk whole.
    QSaveFile media(files.mediaPath);
    openSaveFile(media);
    writeSaveFile(media, bytes);
    if (!media.flush())
        throwFileSystemError(QStringLiteral("Could not write"), media.fileName(), media.errorString());
    const MediaWrite written = markMediaWrite(media.handle(), media.fileName());
    runBeforeCommitHook();
    QSaveFile record(files.recordPath);
    openSaveFile(record);
    writeSaveFile(record, recordBytes(asset, written));
    syncSaveFile(record);

    commitSaveFile(media);
    commitRecord(record, files.mediaPath);
    return asset;
}

Asset FileManager::saveAssetFromFile(const QString &contractAddress, const QString &tokenId,
                                     const QString &temporaryFilePath, const FileType &fileType,
                                     const Platform::UrlText &remoteUrl)
{
    // The download is ours to remove whatever happens below, unless it was moved into place;
    // either way its writer is done with it.
    struct RemoveUnlessMoved
    {
        const FileManager &files;
        QString path;
        bool moved = false;
        ~RemoveUnlessMoved()
        {
            if (!moved)
                QFile::remove(path);
            files.releaseDownload(path);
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
    RemoveUnlessMoved guard{*this, temporaryFilePath};
    const ItemFiles files = itemFiles(folder, contractAddress, tokenId, fileType.pathExtension());
    const Asset asset(fileType, remoteUrl, Platform::UrlText(files.mediaName));
    // As in saveAsset(); let go before the download is removed.
    const FolderLock saving(folder, LOCK_SH);

    const MediaWrite written = sealDownload(temporaryFilePath);
    runBeforeCommitHook();
    QSaveFile record(files.recordPath);
    openSaveFile(record);
    writeSaveFile(record, recordBytes(asset, written));
    // The record is known whole before the download takes the place of the item's media.
    syncSaveFile(record);

    if (std::rename(QFile::encodeName(temporaryFilePath).constData(), QFile::encodeName(files.mediaPath).constData()) != 0)
        throwFileSystemError(QStringLiteral("Could not move"), temporaryFilePath, QString::fromLocal8Bit(std::strerror(errno)));
    guard.moved = true;
    commitRecord(record, files.mediaPath);
    return asset;
}

QString FileManager::temporaryFilePath() const
{
    const QString folder = requireCacheDirectory();
    releaseRemovedDownloads();
    QString path;
    {
        const FolderLock making(folder, LOCK_SH);
        QTemporaryFile file(QDir(folder).filePath(temporaryTemplate));
        file.setAutoRemove(false);
        if (!file.open())
            throwFileSystemError(QStringLiteral("Could not create a file in"), folder, file.errorString());
        path = QFileInfo(file.fileName()).absoluteFilePath();
        // A descriptor of our own keeps the lock after this one closes.
        const int fd = ::fcntl(file.handle(), F_DUPFD_CLOEXEC, 0);
        if (fd < 0) {
            const QString reason = QString::fromLocal8Bit(std::strerror(errno));
            file.remove();
            throwFileSystemError(QStringLiteral("Could not hold"), path, reason);
        }
        // Fails only where the file system keeps no locks; sweeps go by age there.
        flockRetrying(fd, LOCK_EX | LOCK_NB);
        QMutexLocker locker(&m_downloadsMutex);
        m_downloads.insert(path, fd);
    }
    sweepIfDue(folder, Sweep::downloadStart);
    return path;
}

void FileManager::discardDownload(const QString &temporaryFilePath) const
{
    // Only a download file of the cache folder, as temporaryFilePath() made it.
    const QFileInfo download(temporaryFilePath);
    const std::optional<QString> folder = cacheDirectory();
    const QString prefix = temporaryTemplate.left(temporaryTemplate.indexOf(QLatin1Char('X')));
    if (folder && download.isAbsolute() && !download.isSymLink() && download.fileName().startsWith(prefix)
        && canonicalFolderOf(temporaryFilePath) == QFileInfo(*folder).canonicalFilePath()) {
        QFile::remove(temporaryFilePath);
    }
    releaseDownload(temporaryFilePath);
}

void FileManager::setDiskSpaceHook(std::function<std::optional<DiskSpace>(const QString &)> hook)
{
    QMutexLocker locker(&m_mutex);
    m_diskSpaceHook = std::move(hook);
}

std::optional<FileManager::DiskSpace> FileManager::diskSpace(const QString &path) const
{
    std::function<std::optional<DiskSpace>(const QString &)> hook;
    {
        QMutexLocker locker(&m_mutex);
        hook = m_diskSpaceHook;
    }
    if (hook)
        return hook(path);
    const QByteArray name = QFile::encodeName(path);
    struct statvfs disk;
    struct stat file;
    if (::statvfs(name.constData(), &disk) != 0 || ::stat(name.constData(), &file) != 0)
        return std::nullopt;
    // st_blocks counts every block the file system gave the file (those of its index too, and
    // those held for writes not yet on the disk), in units of 512 bytes.
    return DiskSpace{qint64(disk.f_bavail) * qint64(disk.f_frsize), qint64(file.st_blocks) * 512,
                     qMax<qint64>(1, qint64(disk.f_frsize))};
}

void FileManager::releaseDownload(const QString &path) const
{
    QMutexLocker locker(&m_downloadsMutex);
    const auto held = m_downloads.constFind(path);
    if (held == m_downloads.constEnd())
        return;
    ::close(held.value());
    m_downloads.erase(held);
}

// Downloads that were removed without discardDownload(): the descriptors are let go, and
// with them the space of the removed files.
void FileManager::releaseRemovedDownloads() const
{
    QMutexLocker locker(&m_downloadsMutex);
    for (auto it = m_downloads.begin(); it != m_downloads.end();) {
        struct stat held;
        struct stat named;
        const bool present = ::fstat(it.value(), &held) == 0
                             && ::stat(QFile::encodeName(it.key()).constData(), &named) == 0
                             && held.st_dev == named.st_dev && held.st_ino == named.st_ino;
        if (present) {
            ++it;
        } else {
            ::close(it.value());
            it = m_downloads.erase(it);
        }
    }
}

FileManager::~FileManager()
{
    for (const int fd : std::as_const(m_downloads))
        ::close(fd);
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
        const std::optional<QJsonValue> json = readRecordJson(QDir(*folder).filePath(itemName));
        if (!json)
            return std::nullopt;
        Asset asset = Asset::fromJson(*json);
        // A record that names the size of its media must stand beside media of that size: a
        // record left beside later media of another size is torn from them. A record that
        // does not say (an older store's), or whose media are gone (the views then show the
        // placeholder), stands as it is.
        const std::optional<MediaWrite> recorded = MediaWrite::fromJson(json->toObject().value(mediaWriteKey));
        if (recorded) {
            if (const std::optional<QString> media = fileUrl(asset)) {
                const std::optional<MediaWrite> present = mediaWriteOf(*media);
                if (!present || present->size != recorded->size)
                    return std::nullopt;
            }
        }
        return asset;
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<QString> FileManager::fileUrl(const Asset &asset) const
{
    const std::optional<QString> folder = cacheDirectory();
    if (!folder)
        return std::nullopt;
    const std::optional<QString> candidate = mediaPathIn(*folder, asset.localUrl().text());
    if (!candidate)
        return std::nullopt;
    const QFileInfo info(*candidate);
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
    // Not in the middle of a save or a sweep, which would remove files from under it.
    const FolderLock clearing(folder, LOCK_EX);
    const bool removed = info.isDir() && !info.isSymLink() ? QDir(folder).removeRecursively() : QFile::remove(folder);
    if (!removed)
        throwFileSystemError(QStringLiteral("Could not remove"), folder, QStringLiteral("removal failed"));
}

} // namespace CoreAsset
