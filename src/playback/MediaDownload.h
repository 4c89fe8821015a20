#pragma once

#include "media/FileManager.h"
#include "playback/AssetProvider.h"

#include <QFuture>
#include <QString>
#include <QUrl>
#include <optional>

class QFile;
class QObject;
class QThreadPool;

namespace Platform {
class HttpTransfer;
}

namespace CorePlaylist {

// Streams one media answer into the download file at `path`, made by the caller: the body is
// taken from the network only as fast as the disk takes it, and the download fails, keeping
// nothing, when the answer is not whole or its status is not one that carries the whole work,
// passes the media download limit, would leave less than the free-space margin on the disk (told
// from its announced length before any of its body is written, and again before each write;
// without a length, before each write, from the whole blocks that the file will take), or when
// any write, flush or close fails.
// A failed download's file is discarded (removed, and let go by the store) once no write uses
// it any more; so is the file of a download whose owner goes before it has ended. The download
// lives as a child of `owner` on its thread; its writes run on `pool`.
QFuture<AssetProvider::Download> startMediaDownload(QObject *owner, QThreadPool &pool, const QUrl &url,
                                                    const QString &path, std::optional<qint64> screenIndex);

// What the provider's transfers share.
namespace ProviderTransfer {

// The failure of a download, as the provider reports it, with its line in the log.
AssetProviderError fetchFailure();

// One GET of the provider, as the request configuration makes it, on a connection of its own
// that reads the answer whole or fails. Bytes come as they are stored, so that their count can
// be held against the length.
Platform::HttpTransfer *startGet(const QUrl &url, QObject *parent);

// Whether an answer of this status carries the whole work asked for: 200 and 203 do. Any other
// (a partial or empty answer, a redirect that was not followed, an error) is no work to keep.
bool carriesTheWholeWork(int status);

// The failure of a write to a download file, with the file's own reason.
CoreAsset::FileManager::FileSystemError downloadWriteError(const QFile &file);

// Writes out what the file still holds and closes it; false when either failed (the file's
// errorString() says why).
bool flushAndClose(QFile &file);

// The text of UTF-8 bytes; none when they are not UTF-8.
std::optional<QString> decodeStrictUtf8(const QByteArray &bytes);

} // namespace ProviderTransfer

} // namespace CorePlaylist
