#include "playback/AssetProvider.h"

#include "catalogue/Project.h"
#include "foundation/CoreLog/Log.h"
#include "media/Asset.h"
#include "media/FileManager.h"
#include "playback/HtmlScriptInliner.h"
#include "playback/MediaDownload.h"
#include "playback/OrvanePlaylist.h"
#include "playback/RequestConfiguration.h"
#include "playback/ScriptFetchJob.h"
#include "platform/Base64.h"
#include "platform/BuildSettings.h"
#include "platform/LogQuote.h"
#include "platform/UrlText.h"
#include "platform/WorkerResults.h"

#include <QCoreApplication>
#include <QFile>
#include <QPromise>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <type_traits>
#include <vector>

namespace CorePlaylist {

using CoreAsset::Asset;
using CoreAsset::FileManager;
using CoreAsset::FileType;
using Level = LogDesign::Level;
using Platform::whenFinished;
using namespace ProviderTransfer;

namespace {

const QString kSvgDataPrefix = QStringLiteral("data:image/svg+xml;base64,");
const QString kFetchMarker = QStringLiteral("🦴");

void writeLog(const QString &message, const Level &level, std::optional<qint64> screenIndex)
{
    CoreLog::Log::writeLog(message, level, screenIndex);
}

// The item's name as the log quotes it: both parts come from the channel.
QString quotedItemName(const AssetProvider::FetchKey &key)
{
    return Platform::quoteForLog(key.contractAddress + QLatin1Char('_') + key.tokenId);
}

// The value of a finished future; its error is thrown again. A future that ended without a
// value (cancelled when its producer went away) counts as a failed fetch.
template<class T>
T takeResult(QFuture<T> &future)
{
    future.waitForFinished();
    if (future.resultCount() == 0)
        throw AssetProviderError(AssetProviderError::Kind::failedToFetchAssetData);
    return future.result();
}

// Settles a promise with the outcome of a finished future: its value, else its error.
template<class V>
void passOn(QPromise<V> &promise, QFuture<V> done)
{
    try {
        if constexpr (std::is_void_v<V>) {
            done.waitForFinished();
            if (done.isCanceled())
                throw AssetProviderError(AssetProviderError::Kind::failedToFetchAssetData);
        } else {
            promise.addResult(takeResult(done));
        }
    } catch (...) {
        promise.setException(std::current_exception());
    }
    promise.finish();
}

template<class T>
QFuture<T> failedFuture(const Platform::Error &error)
{
    return QtFuture::makeExceptionalFuture<T>(error);
}

// The inline SVG: the Base64 drawing after the last ",". A drawing that does not decode is
// media that cannot be shown: nothing is saved and the fetch fails, as a failed download does.
Asset saveInlineSvg(const AssetProvider::FetchKey &key, const Platform::UrlText &url, std::optional<qint64> screenIndex)
{
    const FileType svg(QStringLiteral("svg"), FileType::Identifier::image);
    const QStringList pieces = url.text().split(QLatin1Char(','), Qt::SkipEmptyParts);
    std::optional<QByteArray> bytes;
    if (!pieces.isEmpty()) {
        if (const auto decoded = Platform::Base64::decode(pieces.constLast())) {
            if (const auto text = decodeStrictUtf8(*decoded))
                bytes = text->toUtf8();
        }
    }
    if (!bytes) {
        writeLog(QStringLiteral("Unable to decode base64 encoded SVG."), Level::error(), screenIndex);
        throw AssetProviderError(AssetProviderError::Kind::failedToFetchAssetData);
    }
    return FileManager::defaultManager().saveAsset(key.contractAddress, key.tokenId, *bytes, svg, url);
}

// A cached record counts only while its media file is there too.
std::optional<Asset> cachedAssetWithMedia(const AssetProvider::FetchKey &key)
{
    FileManager &files = FileManager::defaultManager();
    std::optional<Asset> cached = files.cachedAsset(key.contractAddress, key.tokenId);
    if (cached && !files.fileUrl(*cached))
        return std::nullopt;
    return cached;
}

// Removes a download that is not to be kept and lets the store let go of it, off this thread.
void discardLater(QThreadPool &pool, const QString &path)
{
    if (!path.isEmpty())
        (void)QtConcurrent::run(&pool, [path] { FileManager::defaultManager().discardDownload(path); });
}

// A byte count of a setting of the build: a whole number of bytes, 0 or more; else the default.
qint64 byteCountSetting(const QString &key, qint64 fallback)
{
    return Platform::BuildSettings::byteCount(Platform::BuildSettings::shared().value(key)).value_or(fallback);
}

} // namespace

AssetProviderError::AssetProviderError(Kind kind) : Platform::Error(rawValue(kind)), m_kind(kind) {}

QString AssetProviderError::rawValue(Kind kind)
{
    switch (kind) {
    case Kind::missingContractAddress:
        return QStringLiteral("Missing contractAddress.");
    case Kind::missingTokenId:
        return QStringLiteral("Missing tokenId.");
    case Kind::missingAssetUrl:
        return QStringLiteral("Missing assetUrl.");
    case Kind::failedToFetchAssetData:
        break;
    }
    return QStringLiteral("Failed to fetch asset data from remote URL.");
}

std::optional<AssetProviderError::Kind> AssetProviderError::fromRawValue(const QString &rawValue)
{
    for (Kind kind : {Kind::missingContractAddress, Kind::missingTokenId, Kind::missingAssetUrl,
                      Kind::failedToFetchAssetData}) {
        if (AssetProviderError::rawValue(kind) == rawValue)
            return kind;
    }
    return std::nullopt;
}

struct AssetProvider::Private
{
    // A download in progress and the later fetches of the same item that wait for it. A
    // future takes one continuation only, so each waiter gets a future of its own.
    struct Running
    {
        quint64 id = 0;
        std::vector<std::shared_ptr<QPromise<Asset>>> waiters;
    };

    AssetProvider *q = nullptr;
    // The provider's work on files and documents, waited for when the provider goes.
    QThreadPool pool;
    // Remote downloads in progress; read and written on the provider's thread only.
    QHash<FetchKey, Running> running;
    quint64 nextId = 0;
    // Download files that the provider holds (from their making until they are handed on or
    // removed), and the makings of download files under way: removed if the provider goes.
    QSet<QString> heldFiles;
    QHash<quint64, QFuture<QString>> makingFiles;
    quint64 nextMakingId = 0;

    // Runs start() on the provider's thread and hands its result to the caller's future.
    template<class T>
    QFuture<T> onOwnThread(std::function<QFuture<T>()> start)
    {
        if (QThread::currentThread() == q->thread())
            return start();
        auto promise = std::make_shared<QPromise<T>>();
        promise->start();
        QFuture<T> future = promise->future();
        QMetaObject::invokeMethod(q, [this, promise, start = std::move(start)] {
            whenFinished(q, start(), [promise](QFuture<T> done) { passOn(*promise, done); });
        }, Qt::QueuedConnection);
        return future;
    }

    // A future of the running download of the item, if there is one.
    std::optional<QFuture<Asset>> join(const FetchKey &key)
    {
        const auto entry = running.find(key);
        if (entry == running.end())
            return std::nullopt;
        auto waiter = std::make_shared<QPromise<Asset>>();
        waiter->start();
        entry->waiters.push_back(waiter);
        return waiter->future();
    }

    QFuture<Asset> fetchAsset(const FetchKey &key, const Platform::UrlText &url,
                              const std::optional<QUrl> &localServerUrl, bool forceCache,
                              std::optional<qint64> screenIndex);
    QFuture<Asset> fetchRemote(const FetchKey &key, const Platform::UrlText &url, std::optional<qint64> screenIndex);
    QFuture<Asset> saveDownload(const FetchKey &key, QFuture<Download> download, const Platform::UrlText &remoteUrl);
    // The text is the address as it was given: a refused address that does not parse is
    // quoted by it (an invalid QUrl has no text).
    QFuture<Download> download(const QUrl &url, const QString &text, std::optional<qint64> screenIndex);
    QFuture<Download> finishDownload(const Download &download, std::optional<qint64> screenIndex);
    QFuture<QString> inlineExternalScripts(const QString &page, const QUrl &baseUrl, std::optional<qint64> screenIndex);
    // Ends everything in flight: see ~AssetProvider.
    void tearDown();
};

namespace {

QBasicMutex sharedMutex;
AssetProvider *sharedProvider = nullptr;

// Runs as the application object goes, after the event loop and before the thread pool.
void deleteSharedProvider()
{
    AssetProvider *provider = nullptr;
    {
        const QMutexLocker lock(&sharedMutex);
        provider = std::exchange(sharedProvider, nullptr);
    }
    delete provider;
}

} // namespace

AssetProvider &AssetProvider::shared()
{
    const QMutexLocker lock(&sharedMutex);
    if (!sharedProvider) {
        sharedProvider = new AssetProvider;
        if (QCoreApplication *application = QCoreApplication::instance()) {
            sharedProvider->moveToThread(application->thread());
            // Its work ends with the application, not in the middle of the program's exit.
            qAddPostRoutine(deleteSharedProvider);
        }
    }
    return *sharedProvider;
}

AssetProvider::AssetProvider(QObject *parent) : QObject(parent), d(std::make_unique<Private>())
{
    d->q = this;
}

AssetProvider::~AssetProvider()
{
    d->tearDown();
}

void AssetProvider::Private::tearDown()
{
    // Nothing that the provider started calls back into it once it goes. First the waits on
    // its work (their futures end cancelled), the downloads and the script jobs with their
    // transfers, which end without a word; then the work on files is let finish, and the
    // download files that nobody will take are removed.
    const QList<QObject *> children = q->children();
    qDeleteAll(children);
    pool.waitForDone();
    for (const QFuture<QString> &making : std::as_const(makingFiles)) {
        if (making.resultCount() > 0)
            heldFiles.insert(making.result());
    }
    for (const QString &path : std::as_const(heldFiles))
        FileManager::defaultManager().discardDownload(path);
}

qint64 AssetProvider::mediaDownloadLimit()
{
    return byteCountSetting(QStringLiteral("mediaDownloadLimitBytes"), kDefaultMediaDownloadLimit);
}

qint64 AssetProvider::mediaFreeSpaceMargin()
{
    return byteCountSetting(QStringLiteral("mediaFreeSpaceMarginBytes"), kDefaultMediaFreeSpaceMargin);
}

bool AssetProvider::isFetching(const QString &contractAddress, const QString &tokenId) const
{
    return d->running.contains(FetchKey{contractAddress, tokenId});
}

QFuture<Asset> AssetProvider::fetch(const PlaylistNftViewData &item, std::optional<qint64> screenIndex,
                                    const std::optional<QUrl> &localServerUrl)
{
    return d->onOwnThread<Asset>([this, item, screenIndex, localServerUrl]() -> QFuture<Asset> {
        const FetchKey key{item.contractAddress, item.tokenId};
        if (std::optional<QFuture<Asset>> running = d->join(key)) {
            writeLog(QStringLiteral("Skipping duplicate fetch for ") + quotedItemName(key) + QLatin1Char('.'),
                     Level::info(), screenIndex);
            return *running;
        }
        // The catalogue decides the rendition; the lookup runs beside the main thread.
        auto chosen = QtConcurrent::run(&d->pool, [item] {
            const Contracts::ProjectPtr project = item.project();
            if (project && project->preferredAsset() == Contracts::PreferredAsset::static_ && item.imageUrl)
                return *item.imageUrl;
            return item.assetUrl;
        });
        return whenFinished(this, chosen,
                            [this, key, localServerUrl, forceCache = item.forceCache, screenIndex](QFuture<Platform::UrlText> url) {
                                return d->fetchAsset(key, takeResult(url), localServerUrl, forceCache, screenIndex);
                            });
    });
}

QFuture<Asset> AssetProvider::fetchAsset(const QString &contractAddress, const QString &tokenId,
                                         const Platform::UrlText &url, const std::optional<QUrl> &localServerUrl,
                                         bool forceCache, std::optional<qint64> screenIndex)
{
    return d->onOwnThread<Asset>([=, this] {
        return d->fetchAsset(FetchKey{contractAddress, tokenId}, url, localServerUrl, forceCache, screenIndex);
    });
}

QFuture<Asset> AssetProvider::Private::fetchAsset(const FetchKey &key, const Platform::UrlText &url,
                                                  const std::optional<QUrl> &localServerUrl, bool forceCache,
                                                  std::optional<qint64> screenIndex)
{
    // 1. The drawing inside an inline SVG data URL, saved on every fetch.
    if (hasCharacterPrefix(url.text(), kSvgDataPrefix))
        return QtConcurrent::run(&pool, [key, url, screenIndex] { return saveInlineSvg(key, url, screenIndex); });

    // 2. A local media server, when one is given: no cache and no remote fallback.
    if (localServerUrl) {
        return whenFinished(q, q->fetchFromLocalServer(key.contractAddress, key.tokenId, *localServerUrl, screenIndex),
                            [screenIndex](QFuture<Asset> done) {
                                Asset asset = takeResult(done);
                                writeLog(QStringLiteral("Fetched asset for from local server."),
                                         Level::custom(kFetchMarker), screenIndex);
                                return asset;
                            });
    }

    // 3. The media cache, unless the item wants its media fresh; 4. the remote download.
    if (forceCache)
        return fetchRemote(key, url, screenIndex);
    return whenFinished(
        q, QtConcurrent::run(&pool, [key] { return cachedAssetWithMedia(key); }),
        [this, key, url, screenIndex](QFuture<std::optional<Asset>> lookup) -> QFuture<Asset> {
            const std::optional<Asset> cached = takeResult(lookup);
            if (cached) {
                writeLog(QStringLiteral("Fetched asset for from local cache."), Level::custom(kFetchMarker),
                         screenIndex);
                return QtFuture::makeReadyFuture(*cached);
            }
            return fetchRemote(key, url, screenIndex);
        });
}

QFuture<Asset> AssetProvider::Private::fetchRemote(const FetchKey &key, const Platform::UrlText &url,
                                                   std::optional<qint64> screenIndex)
{
    // One download per item at a time: a later fetch waits for the running one's result.
    if (std::optional<QFuture<Asset>> joined = join(key))
        return *joined;

    writeLog(QStringLiteral("Fetching asset for ") + quotedItemName(key) + QLatin1Char('.'), Level::info(), screenIndex);
    const quint64 id = ++nextId;
    running.insert(key, Running{id, {}});
    return whenFinished(
        q, q->fetchFromRemote(key.contractAddress, key.tokenId, url, screenIndex),
        [this, key, id, screenIndex](QFuture<Asset> done) {
            std::vector<std::shared_ptr<QPromise<Asset>>> waiters;
            const auto entry = running.find(key);
            if (entry != running.end() && entry->id == id) {
                waiters = std::move(entry->waiters);
                running.erase(entry);
            }
            try {
                Asset asset = takeResult(done);
                writeLog(QStringLiteral("Fetched asset for ") + quotedItemName(key) + QLatin1Char('.'),
                         Level::custom(kFetchMarker), screenIndex);
                for (const auto &waiter : waiters) {
                    waiter->addResult(asset);
                    waiter->finish();
                }
                return asset;
            } catch (...) {
                for (const auto &waiter : waiters) {
                    waiter->setException(std::current_exception());
                    waiter->finish();
                }
                throw;
            }
        });
}

QFuture<Asset> AssetProvider::fetchFromLocalServer(const QString &contractAddress, const QString &tokenId,
                                                   const QUrl &localServerUrl, std::optional<qint64> screenIndex)
{
    return d->onOwnThread<Asset>([=, this] {
        QUrl itemUrl = localServerUrl;
        QString path = itemUrl.path(QUrl::FullyEncoded);
        if (!path.endsWith(QLatin1Char('/')))
            path += QLatin1Char('/');
        path += Platform::encodePathSegment(contractAddress) + QLatin1Char('/') + Platform::encodePathSegment(tokenId);
        itemUrl.setPath(path, QUrl::TolerantMode);
        const Platform::UrlText remoteUrl(itemUrl.toString(QUrl::FullyEncoded));
        return d->saveDownload(FetchKey{contractAddress, tokenId}, d->download(itemUrl, remoteUrl.text(), screenIndex),
                               remoteUrl);
    });
}

QFuture<Asset> AssetProvider::fetchFromRemote(const QString &contractAddress, const QString &tokenId,
                                              const Platform::UrlText &url, std::optional<qint64> screenIndex)
{
    return d->onOwnThread<Asset>([=, this] {
        return d->saveDownload(FetchKey{contractAddress, tokenId}, d->download(url.toUrl(), url.text(), screenIndex), url);
    });
}

QFuture<Asset> AssetProvider::Private::saveDownload(const FetchKey &key, QFuture<Download> download,
                                                    const Platform::UrlText &remoteUrl)
{
    return whenFinished(q, download, [this, key, remoteUrl](QFuture<Download> downloaded) {
        const Download done = takeResult(downloaded);
        // The save takes the file over: it moves it into place or removes it.
        heldFiles.remove(done.temporaryFilePath);
        return QtConcurrent::run(&pool, [key, remoteUrl, done] {
            FileType type;
            try {
                type = FileType::fromFilename(done.suggestedFileName);
            } catch (...) {
                FileManager::defaultManager().discardDownload(done.temporaryFilePath);
                throw;
            }
            return FileManager::defaultManager().saveAssetFromFile(key.contractAddress, key.tokenId,
                                                                   done.temporaryFilePath, type, remoteUrl);
        });
    });
}

QFuture<AssetProvider::Download> AssetProvider::download(const QUrl &url, std::optional<qint64> screenIndex)
{
    return d->onOwnThread<Download>([=, this] {
        return whenFinished(this, d->download(url, url.toString(QUrl::FullyEncoded), screenIndex), [this](QFuture<Download> downloaded) {
            // The caller takes the file over.
            const Download done = takeResult(downloaded);
            d->heldFiles.remove(done.temporaryFilePath);
            return done;
        });
    });
}

QFuture<AssetProvider::Download> AssetProvider::Private::download(const QUrl &url, const QString &text,
                                                                  std::optional<qint64> screenIndex)
{
    if (!Platform::isAllowedRemoteUrl(url)) {
        // An address that does not parse has no text of its own: it is quoted as it was given.
        const QString refusal = url.isValid()
            ? QStringLiteral("Refusing the media address %1: only https, or http to this machine, is fetched.")
                  .arg(Platform::quoteForLog(url.toString(QUrl::FullyEncoded)))
            : QStringLiteral("Refusing the media address %1: it is not a valid address.").arg(Platform::quoteForLog(text));
        writeLog(refusal, Level::error(), screenIndex);
        return failedFuture<Download>(fetchFailure());
    }
    const quint64 making = ++nextMakingId;
    const QFuture<QString> file = QtConcurrent::run(&pool, [] { return FileManager::defaultManager().temporaryFilePath(); });
    makingFiles.insert(making, file);
    const QFuture<Download> transferred = whenFinished(q, file, [this, url, making, screenIndex](QFuture<QString> made) {
        makingFiles.remove(making);
        const QString path = takeResult(made);
        heldFiles.insert(path);
        return whenFinished(q, startMediaDownload(q, pool, url, path, screenIndex), [this, path](QFuture<Download> done) {
            if (done.resultCount() == 0)
                heldFiles.remove(path); // failed: the transfer discards its file
            return takeResult(done);
        });
    });
    return whenFinished(q, transferred, [this, screenIndex](QFuture<Download> done) {
        return finishDownload(takeResult(done), screenIndex);
    });
}

QFuture<AssetProvider::Download> AssetProvider::Private::finishDownload(const Download &done,
                                                                        std::optional<qint64> screenIndex)
{
    FileType type;
    try {
        type = FileType::fromFilename(done.suggestedFileName);
    } catch (const CoreAsset::FileType::FileTypeError &) {
        heldFiles.remove(done.temporaryFilePath);
        discardLater(pool, done.temporaryFilePath);
        return failedFuture<Download>(fetchFailure());
    }
    if (type.identifier() != FileType::Identifier::html)
        return QtFuture::makeReadyFuture(done);

    // A page gets its external scripts embedded; one that is no UTF-8 text, or larger than
    // the page limit, stays as it came. The decoder drops a leading byte order mark, which
    // is written back in front of an edited page.
    struct PageText
    {
        QString text;
        bool byteOrderMark = false;
    };
    auto page = QtConcurrent::run(&pool, [path = done.temporaryFilePath, screenIndex]() -> std::optional<PageText> {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        if (file.size() > AssetProvider::kMaxPageBytes) {
            writeLog(QStringLiteral("Page is larger than %1 bytes; its scripts are not embedded.")
                         .arg(AssetProvider::kMaxPageBytes),
                     Level::error(), screenIndex);
            return std::nullopt;
        }
        const QByteArray bytes = file.read(AssetProvider::kMaxPageBytes);
        std::optional<QString> text = decodeStrictUtf8(bytes);
        if (!text)
            return std::nullopt;
        return PageText{*text, bytes.startsWith("\xef\xbb\xbf")};
    });
    return whenFinished(q, page, [this, done, screenIndex](QFuture<std::optional<PageText>> read) -> QFuture<Download> {
        const std::optional<PageText> page = takeResult(read);
        if (!page)
            return QtFuture::makeReadyFuture(done);
        return whenFinished(q, inlineExternalScripts(page->text, done.url, screenIndex), [this, done, page](QFuture<QString> embedded) {
            const QString inlined = takeResult(embedded);
            // Nothing embedded: the download file already holds the page as it came.
            if (inlined == page->text)
                return QtFuture::makeReadyFuture(done);
            return QtConcurrent::run(&pool, [done, inlined, byteOrderMark = page->byteOrderMark] {
                    QFile file(done.temporaryFilePath);
                    const QByteArray bytes = (byteOrderMark ? QByteArray("\xef\xbb\xbf") : QByteArray()) + inlined.toUtf8();
                    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()
                        || !flushAndClose(file)) {
                        const FileManager::FileSystemError error = downloadWriteError(file);
                        file.close();
                        FileManager::defaultManager().discardDownload(done.temporaryFilePath);
                        throw error;
                    }
                    return done;
            });
        });
    });
}

QFuture<QString> AssetProvider::inlineExternalScripts(const QString &page, const QUrl &baseUrl,
                                                      std::optional<qint64> screenIndex)
{
    return d->onOwnThread<QString>([=, this] { return d->inlineExternalScripts(page, baseUrl, screenIndex); });
}

QFuture<QString> AssetProvider::Private::inlineExternalScripts(const QString &page, const QUrl &baseUrl,
                                                               std::optional<qint64> screenIndex)
{
    auto parsed = QtConcurrent::run(
        &pool, [page] { return std::shared_ptr<HtmlScriptInliner>(HtmlScriptInliner::parse(page).release()); });
    return whenFinished(q, parsed, [this, page, baseUrl, screenIndex](QFuture<std::shared_ptr<HtmlScriptInliner>> done) -> QFuture<QString> {
        std::shared_ptr<HtmlScriptInliner> document = takeResult(done);
        if (!document)
            return QtFuture::makeReadyFuture(page);
        return startScriptFetchJob(q, pool, std::move(document), page, baseUrl, screenIndex);
    });
}

} // namespace CorePlaylist
