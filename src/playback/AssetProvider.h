#pragma once

#include "platform/Error.h"
#include "platform/UrlText.h"

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>

namespace CoreAsset {
class Asset;
}

namespace CorePlaylist {

class PlaylistNftViewData;

// Errors of the asset provider. The message is the error's raw value.
class AssetProviderError : public Platform::Error
{
public:
    enum class Kind {
        missingContractAddress,
        missingTokenId,
        missingAssetUrl,
        failedToFetchAssetData,
    };

    explicit AssetProviderError(Kind kind);

    Kind kind() const noexcept { return m_kind; }

    // "Missing contractAddress.", "Missing tokenId.", "Missing assetUrl.",
    // "Failed to fetch asset data from remote URL."
    static QString rawValue(Kind kind);
    // Exact match of one of the four texts, else nothing.
    static std::optional<Kind> fromRawValue(const QString &rawValue);

    bool operator==(const AssetProviderError &other) const { return m_kind == other.m_kind; }

    QUILLON_ERROR_BOILERPLATE(AssetProviderError)

private:
    Kind m_kind;
};

// Brings an item's media into the media cache, so that the item view can show them from
// local storage. Sources, first that applies: an inline SVG data URL, a local media server
// (when one is given), the media cache (unless the item forces a fresh fetch), a remote
// download. Downloaded pages get their external scripts fetched and embedded.
//
// Threading: every public call may be made from any thread. Network requests run on the
// provider's own thread (the main thread for shared()), each on a connection of its own;
// decoding, parsing and file work run on the provider's own thread pool. A future may finish
// on either, so receive results through a QFutureWatcher on the receiving thread (with Qt 6.4,
// a QFuture::then continuation attached while another thread finishes the future can run twice).
//
// Going away: a provider ends what it started before it goes. Waits on its work end and their
// futures end cancelled, requests are aborted, work on files is let finish, and download files
// that nobody takes any more are removed; nothing calls back into it afterwards. shared() goes
// with the application object, before the global thread pool and the event loop's thread data.
//
// Errors reach the futures as exceptions derived from Platform::Error: AssetProviderError
// for failed downloads, the media store's errors for failed saves.
class AssetProvider : public QObject
{
    Q_OBJECT
public:
    // Items are told apart by contract address and token id.
    struct FetchKey
    {
        QString contractAddress;
        QString tokenId;
        bool operator==(const FetchKey &other) const = default;
    };

    // A finished download: the body streamed into a temporary file inside the media cache
    // folder (the caller renames it into place or removes it), the name the response
    // suggests for the file, the address it was fetched from, and the HTTP status.
    struct Download
    {
        QString temporaryFilePath;
        QString suggestedFileName;
        QUrl url;
        int httpStatus = 0;
    };

    // Limits of what is read into memory to embed a page's scripts: the downloaded page, each
    // script, and all scripts of one page together. A larger page is saved as it came; a
    // script past a limit is not embedded and its element keeps its "src".
    static constexpr qint64 kMaxPageBytes = 16 * 1024 * 1024;
    static constexpr qint64 kMaxScriptBytes = 16 * 1024 * 1024;
    static constexpr qint64 kMaxEmbeddedBytes = 48 * 1024 * 1024;

    // Media downloads, settings of the build: the largest answer that is saved (setting
    // "mediaDownloadLimitBytes") and the space that a download must leave free on the disk of
    // the media cache ("mediaFreeSpaceMarginBytes"), in bytes. A download past either fails,
    // saving nothing, with a line in the log. Read at the start of each download; a value
    // that is no whole number of bytes counts as the default.
    static constexpr qint64 kDefaultMediaDownloadLimit = 8LL * 1024 * 1024 * 1024;
    static constexpr qint64 kDefaultMediaFreeSpaceMargin = 1LL * 1024 * 1024 * 1024;
    static qint64 mediaDownloadLimit();
    static qint64 mediaFreeSpaceMargin();

    // The process-wide provider, created on first use, living on the main thread.
    static AssetProvider &shared();

    // A provider of its own (tests). Lives on the thread that creates it.
    explicit AssetProvider(QObject *parent = nullptr);
    ~AssetProvider() override;

    // Makes sure the item's media are in the media cache and gives their record. The
    // rendition is the item's image URL when its catalogue project prefers the still asset
    // (and it has one), else its asset URL. A fetch of an item whose remote download is
    // already running waits for that download and gives its result. The screen index goes
    // into every log line that this fetch writes.
    QFuture<CoreAsset::Asset> fetch(const PlaylistNftViewData &item,
                                    std::optional<qint64> screenIndex,
                                    const std::optional<QUrl> &localServerUrl = std::nullopt);

    // The source chain for one item and one address.
    QFuture<CoreAsset::Asset> fetchAsset(const QString &contractAddress, const QString &tokenId,
                                         const Platform::UrlText &url,
                                         const std::optional<QUrl> &localServerUrl, bool forceCache,
                                         std::optional<qint64> screenIndex = std::nullopt);

    // The item at <localServerUrl>/<contractAddress>/<tokenId>.
    QFuture<CoreAsset::Asset> fetchFromLocalServer(const QString &contractAddress, const QString &tokenId,
                                                   const QUrl &localServerUrl,
                                                   std::optional<qint64> screenIndex = std::nullopt);

    // The item at the given address (also the record's remote URL, with its text kept).
    QFuture<CoreAsset::Asset> fetchFromRemote(const QString &contractAddress, const QString &tokenId,
                                              const Platform::UrlText &url,
                                              std::optional<qint64> screenIndex = std::nullopt);

    // Downloads one address into a temporary file of the media cache folder (over HTTP/1.1).
    // Only https, and plain http to loopback hosts, are fetched (redirects included, never from
    // https to plain http). A transport failure, an answer that ends before its Content-Length,
    // its last chunk or the orderly close of its connection, a body in a content coding, a
    // status other than 200 or 203 (the ones that carry the whole work), a refused address, an
    // answer past the media limits, a failed write or a response without a usable file name
    // fail with failedToFetchAssetData, and the temporary file is discarded. Pages (by their
    // suggested file name) that are UTF-8 text get their external scripts inlined. The caller
    // takes the file over: it saves it with FileManager::saveAssetFromFile() or ends it with
    // FileManager::discardDownload().
    QFuture<Download> download(const QUrl &url, std::optional<qint64> screenIndex = std::nullopt);

    // Fetches each external script of the page, one after another, and embeds it in its
    // element; a script that cannot be fetched whole (a failure, a status other than 200 or
    // 203, an answer that ends before its Content-Length or its last chunk) keeps its "src".
    // Never fails: a page that cannot be parsed comes back unchanged.
    QFuture<QString> inlineExternalScripts(const QString &page, const QUrl &baseUrl,
                                           std::optional<qint64> screenIndex = std::nullopt);

    // True while a remote download of the item runs. Call on the provider's thread.
    bool isFetching(const QString &contractAddress, const QString &tokenId) const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

inline size_t qHash(const AssetProvider::FetchKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.contractAddress, key.tokenId);
}

} // namespace CorePlaylist
