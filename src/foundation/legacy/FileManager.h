#pragma once

#include "platform/Error.h"

#include <QImage>
#include <QString>
#include <QUrl>
#include <optional>

namespace Core {

// A failure of the file system, with its own description.
class FileSystemError : public Platform::Error
{
public:
    using Platform::Error::Error;
    QUILLON_ERROR_BOILERPLATE(FileSystemError)
};

// The older routines of the media cache folder ("sable_wick" in the user's caches folder,
// the same folder as the live media store). Failures to find or make the folder are written
// through the legacy logger and thrown as GenericError.
class FileManager
{
public:
    // Over the user's caches folder.
    static const FileManager &defaultManager();

    // Over the given caches folder; none stands for a system without one.
    explicit FileManager(std::optional<QString> cachesFolder);

    // The cache folder, created when missing; anything already at its path counts.
    // Throws GenericError "🪵 Failed to generate cache url." without a caches folder and
    // "🪵 Failed to create cache directory." when the folder cannot be made.
    QUrl cacheDirectory() const;

    // Removes the cache folder with everything in it. A symbolic link in its place is
    // removed as a link; its target is never touched. Throws GenericError without a caches
    // folder, FileSystemError when the removal fails (nothing there to remove included).
    void clearCache() const;

    // The file of that name inside the cache folder when it exists. None for a name that is
    // not one plain file name, for a file that resolves outside the cache folder, and when the
    // cache folder cannot be had (that failure is logged by cacheDirectory()).
    std::optional<QUrl> cachedFileURL(const QString &name) const;

    // The image in the file at `path`, none when there is no file or it is no image.
    std::optional<QImage> imageAtPath(const QString &path) const;

    // True for one plain file name: not empty, not "." or "..", no "/" or "\", no control
    // characters.
    static bool isPlainFileName(const QString &name);

private:
    std::optional<QString> cachesFolder() const;

    std::optional<QString> m_cachesFolder;
    bool m_useSystemFolder = false;
};

} // namespace Core
