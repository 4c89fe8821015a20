#pragma once

#include "media/Asset.h"
#include "platform/Error.h"
#include "platform/UrlText.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <optional>

namespace CoreAsset {

// The media cache: a flat folder "sable_wick" in the user's cache folder with, per item
// (contract address C, token id T), the media file "C_T.<extension>" and its Asset record
// "C_T" as compact JSON. Item names come from the network, so each name must be one plain
// file name (no separators, no control characters, not "." or "..") short enough for the
// folder's file system; files are replaced atomically, media first and the record only after
// the media are in place, so a record never stands in front of a torn media file. Both are
// written out whole and synced before either is put in place: a save whose record cannot be
// written leaves no media of its own behind.
//
// A record also names the write of its media: beside the Asset's members it holds
// "mediaWrite": {"size": <bytes>, "modified": "<nanoseconds since the epoch>"}, the size and
// the modification time that the store gave the media file when it wrote them. A process
// killed between moving new media into place and writing their record can leave the previous
// record beside the new media: a record whose size differs from its media file's reads as no
// record at all, so the item is fetched again. The time alone decides nothing (a copied or
// restored cache has new times), and a record without "mediaWrite" (as older versions wrote
// them) reads as it stands.
//
// Download files are held locked (flock) by their writer for as long as they exist, so a
// file that nobody holds belongs to a writer that is gone. Saves hold the cache folder itself
// locked shared from before their files are opened until both are in place, and sweeps hold
// it exclusively, so a sweep never sees a save half done, in any process.
//
// Safe to call from any thread; it keeps no state apart from where the cache folder lies,
// the downloads it has handed out and when it last looked for abandoned ones.
class FileManager
{
public:
    class FileManagerErrors : public Platform::Error
    {
    public:
        enum class Kind { missingCacheDirectory, missingCacheUrl, failedToCreateCacheUrl, failedToCreateFileUrl };

        explicit FileManagerErrors(Kind kind) : Platform::Error(rawValue(kind)), m_kind(kind) {}
        Kind kind() const { return m_kind; }

        // "Missing cache directory.", "Missing cache URL.", "Failed to create cache URL.",
        // "Failed to create file URL."
        static QString rawValue(Kind kind);
        static std::optional<Kind> fromRawValue(const QString &rawValue);

        bool operator==(const FileManagerErrors &other) const { return m_kind == other.m_kind; }

        QUILLON_ERROR_BOILERPLATE(FileManagerErrors)

    private:
        Kind m_kind;
    };

    // A file that could not be written, moved or removed; the message names the file and
    // the reason.
    class FileSystemError : public Platform::Error
    {
    public:
        using Platform::Error::Error;
        QUILLON_ERROR_BOILERPLATE(FileSystemError)
    };

    // The process-wide store over the user's generic cache folder.
    static FileManager &defaultManager();

    FileManager() = default;
    ~FileManager();
    FileManager(const FileManager &) = delete;
    FileManager &operator=(const FileManager &) = delete;

    // Where the cache folder is made: the first of these folders; none gives "Missing cache
    // URL.". Without a provider, the user's generic cache folder ($XDG_CACHE_HOME).
    void setCachesLocations(std::function<QStringList()> provider);

    // The cache folder (absolute path), created when missing. Its failures are logged;
    // requireCacheDirectory() throws them (FileManagerErrors), cacheDirectory() gives none.
    QString requireCacheDirectory() const;
    std::optional<QString> cacheDirectory() const;

    // Writes the media bytes and the item's record and gives the record. Throws
    // FileManagerErrors (logged) for a missing cache folder or an unusable item or file name
    // (failedToCreateFileUrl, also for a name too long for the folder's file system),
    // FileSystemError (not logged) when a file cannot be written whole. On any failure the
    // item's previous files stay as they were (but for a record that cannot be put in place
    // once the media are: those media are removed).
    Asset saveAsset(const QString &contractAddress, const QString &tokenId, const QByteArray &bytes,
                    const FileType &fileType, const Platform::UrlText &remoteUrl);

    // As saveAsset, for media already streamed into a file from temporaryFilePath(): that
    // file is moved into place, and is gone afterwards on success and on failure alike. Any
    // other path (not a download file of the cache folder) is refused with
    // failedToCreateFileUrl and left alone.
    Asset saveAssetFromFile(const QString &contractAddress, const QString &tokenId,
                            const QString &temporaryFilePath, const FileType &fileType,
                            const Platform::UrlText &remoteUrl);

    // A new, empty file inside the cache folder for a download in progress. It stays locked
    // by this store until saveAssetFromFile() has moved it in or discardDownload() has
    // removed it, so that no sweep takes it for abandoned. Throws as requireCacheDirectory(),
    // or FileSystemError when no file can be made.
    QString temporaryFilePath() const;

    // Ends a download that is not to be kept: its file is removed and the store lets go of
    // it at once, and with it of its disk space. Only download files of the cache folder are
    // removed; any other path is left alone. Never throws.
    void discardDownload(const QString &temporaryFilePath) const;

    // The space of the file system that holds a file, for an unprivileged writer. The file
    // system hands it out in whole blocks, so a file takes more of it than its bytes; free and
    // taken are counted alike, and the file's own writes move space from one to the other.
    struct DiskSpace
    {
        qint64 free = 0;      // the bytes that may still be written
        qint64 taken = 0;     // the bytes that the file at the path takes: its blocks, whole
        qint64 blockSize = 1; // the unit in which the free space is counted
    };
    // None when that cannot be told.
    std::optional<DiskSpace> diskSpace(const QString &path) const;
    // Tests: answers diskSpace() in place of the file system.
    void setDiskSpaceHook(std::function<std::optional<DiskSpace>(const QString &path)> hook);

    // Download files of a killed process stay behind. The first time a store resolves a
    // cache folder, and when a download starts at least this long after the last look,
    // the abandoned download files of the folder are removed on the thread pool.
    static constexpr std::chrono::minutes kDownloadSweepInterval{10};
    void setDownloadSweepInterval(std::chrono::milliseconds interval);
    // Where the file system keeps no locks, a download file counts as abandoned once nothing
    // has written to it for this long (a running transfer times out after a minute without data).
    static constexpr std::chrono::hours kStaleDownloadAge{1};
    // Removes the download files of the folder that no writer holds locked, in any process
    // (where locks are unsupported: those last modified before the time); gives their names.
    static QStringList removeStaleDownloads(const QString &folder, const QDateTime &modifiedBefore);
    // The first sweep of a folder also removes media files that no record names (left by a
    // save that was cut off, or by an older version whose record could not be written): the
    // files of the folder, hidden ones apart, whose names could be an item's media ("_", then
    // a "."), that are no record themselves and that no record names as its media. Records
    // are the files that decode as one (a cut or empty one is none); a record "C_T" names
    // the media "C_T.<...>" of its local URL. Gives their names.
    static QStringList removeMediaWithoutRecords(const QString &folder);

    // The item's record, when one is stored and decodes; never throws, logs nothing of its own.
    std::optional<Asset> cachedAsset(const QString &contractAddress, const QString &tokenId) const;

    // The absolute path of an asset's media file, when it exists inside the cache folder:
    // the local URL is a plain file name in the cache folder (or a full path into it).
    std::optional<QString> fileUrl(const Asset &asset) const;

    // An existing file for a path: an absolute path as it is; a relative one only as a plain
    // file name inside the cache folder (never against the working folder).
    std::optional<QString> resolvedFileURL(const QString &path) const;

    // The image in a file found as resolvedFileURL() finds it; none when it does not decode.
    std::optional<QImage> imageAtPath(const QString &path) const;

    // Removes the cache folder with everything in it. Throws FileManagerErrors
    // (missingCacheUrl, logged) or FileSystemError (also when there is no cache folder to
    // remove).
    void clearCache() const;

    // True for one plain file name: not empty, not "." or "..", no "/" or "\", no NUL or
    // other control characters, and readable as a relative URL reference.
    static bool isPlainFileName(const QString &name);

    // Tests: runs after the new media bytes are written and before anything is moved into
    // place; throwing from it stands for a failure at that point.
    void setBeforeCommitHook(std::function<void()> hook);

private:
    struct ItemFiles
    {
        QString recordPath;
        QString mediaPath;
        QString mediaName;
    };

    enum class Sweep { first, downloadStart };

    std::optional<QString> cachesFolder() const;
    void sweepIfDue(const QString &folder, Sweep occasion) const;
    void releaseDownload(const QString &path) const;
    void releaseRemovedDownloads() const;
    ItemFiles itemFiles(const QString &folder, const QString &contractAddress, const QString &tokenId,
                        const QString &pathExtension) const;
    void runBeforeCommitHook() const;

    mutable QMutex m_mutex;
    std::function<QStringList()> m_cachesLocations;
    std::function<void()> m_beforeCommitHook;
    std::function<std::optional<DiskSpace>(const QString &)> m_diskSpaceHook;

    mutable QMutex m_downloadsMutex;
    // The downloads handed out and not yet moved in or removed: path, and the descriptor
    // that holds the file's lock.
    mutable QHash<QString, int> m_downloads;
    // When each cache folder was last swept.
    mutable QHash<QString, std::chrono::steady_clock::time_point> m_sweeps;
    std::chrono::milliseconds m_sweepInterval = kDownloadSweepInterval;
};

} // namespace CoreAsset
