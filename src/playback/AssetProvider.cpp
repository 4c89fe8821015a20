#include "playback/AssetProvider.h"

#include "catalogue/Project.h"
#include "foundation/CoreLog/Log.h"
#include "media/Asset.h"
#include "media/FileManager.h"
#include "playback/HtmlScriptInliner.h"
#include "playback/OrvanePlaylist.h"
#include "playback/RequestConfiguration.h"
#include "platform/Base64.h"
#include "platform/BoundedReply.h"
#include "platform/Redirects.h"

#include <QCoreApplication>
#include <QFile>
#include <QMimeDatabase>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPromise>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>
#include <vector>

namespace CorePlaylist {

using CoreAsset::Asset;
using CoreAsset::FileManager;
using CoreAsset::FileType;
using Level = LogDesign::Level;

namespace {

const QString kSvgDataPrefix = QStringLiteral("data:image/svg+xml;base64,");
const QString kFetchMarker = QStringLiteral("🦴");

void writeLog(const QString &message, const Level &level, std::optional<qint64> screenIndex)
{
    CoreLog::Log::writeLog(message, level, screenIndex);
}

QString itemName(const AssetProvider::FetchKey &key)
{
    return key.contractAddress + QLatin1Char('_') + key.tokenId;
}

AssetProviderError fetchFailure()
{
    // The line names no screen: the download does not know which fetch it serves.
    const AssetProviderError error(AssetProviderError::Kind::failedToFetchAssetData);
    writeLog(error.message(), Level::error(), std::nullopt);
    return error;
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

template<class T>
QFuture<T> failedFuture(const Platform::Error &error)
{
    return QtFuture::makeExceptionalFuture<T>(error);
}

std::optional<QString> decodeStrictUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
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

void removeFileLater(const QString &path)
{
    if (!path.isEmpty())
        (void)QtConcurrent::run([path] { QFile::remove(path); });
}

// The name a response suggests for its file: the Content-Disposition file name, else the
// last path component of the answering URL, else "Unknown"; a name whose extension names no
// known type gets the one of the response's media type.
QString suggestedFileName(const QNetworkReply &reply)
{
    QString name;
    const QString disposition = QString::fromLatin1(reply.rawHeader("Content-Disposition"));
    if (!disposition.isEmpty()) {
        static const QRegularExpression extended(QStringLiteral(R"(filename\*\s*=\s*[^']*'[^']*'([^;\s]+))"),
                                                 QRegularExpression::CaseInsensitiveOption);
        static const QRegularExpression quoted(QStringLiteral(R"(filename\s*=\s*"([^"]*)\")"),
                                               QRegularExpression::CaseInsensitiveOption);
        static const QRegularExpression bare(QStringLiteral(R"(filename\s*=\s*([^;\s"]+))"),
                                             QRegularExpression::CaseInsensitiveOption);
        if (const auto match = extended.match(disposition); match.hasMatch())
            name = QUrl::fromPercentEncoding(match.captured(1).toLatin1());
        else if (const auto match = quoted.match(disposition); match.hasMatch())
            name = match.captured(1);
        else if (const auto match = bare.match(disposition); match.hasMatch())
            name = match.captured(1);
        name = name.section(QLatin1Char('/'), -1).section(QLatin1Char('\\'), -1);
    }
    if (name.isEmpty())
        name = reply.url().fileName();
    if (name.isEmpty())
        name = QStringLiteral("Unknown");

    static const QMimeDatabase database; // safe to use from any thread
    if (database.mimeTypesForFileName(name).isEmpty()) {
        const QString contentType = reply.header(QNetworkRequest::ContentTypeHeader).toString();
        const QString mimeName = contentType.section(QLatin1Char(';'), 0, 0).trimmed();
        const QMimeType type = mimeName.isEmpty() ? QMimeType() : database.mimeTypeForName(mimeName);
        if (type.isValid() && !type.preferredSuffix().isEmpty())
            name += QLatin1Char('.') + type.preferredSuffix();
    }
    return name;
}

bool isSuccessStatus(int status)
{
    return status >= 200 && status < 300;
}

QNetworkReply *sendGet(QNetworkAccessManager &manager, const QUrl &url)
{
    URLRequest request = URLRequest::make(URLRequestConfiguration::get(url));
    Platform::userVerifiedRedirects(request.request);
    QNetworkReply *reply = request.send(manager);
    Platform::guardRedirects(reply);
    return reply;
}

// Fetches a page's external scripts one after another on the provider's thread, then embeds
// them and writes the page on the thread pool. Dies with the provider.
class ScriptFetchJob : public QObject
{
public:
    ScriptFetchJob(QObject *owner, QNetworkAccessManager &manager, std::shared_ptr<HtmlScriptInliner> page,
                   QString original, QUrl baseUrl, std::optional<qint64> screenIndex)
        : QObject(owner),
          m_manager(manager),
          m_page(std::move(page)),
          m_original(std::move(original)),
          m_baseUrl(std::move(baseUrl)),
          m_screenIndex(screenIndex),
          m_sources(m_page->scriptSources()),
          m_bodies(size_t(m_sources.size()))
    {
    }

    QFuture<QString> start()
    {
        m_promise.start();
        QFuture<QString> future = m_promise.future();
        fetchNext();
        return future;
    }

private:
    void fetchNext()
    {
        while (m_next < m_sources.size()) {
            const qsizetype index = m_next++;
            writeLog(QStringLiteral("Fetching embedded script %1/%2.").arg(index + 1).arg(m_sources.size()),
                     Level::info(), m_screenIndex);
            const QString source = m_sources.at(index).trimmed();
            const QUrl reference(source, QUrl::TolerantMode);
            if (source.isEmpty() || !reference.isValid())
                continue;
            const QUrl target = m_baseUrl.resolved(reference);
            if (!Platform::isAllowedRemoteUrl(target))
                continue;
            // Each script, and all of them together, within their limits; past a limit the
            // reply is cut and the element keeps its "src".
            const qint64 limit = std::min(AssetProvider::kMaxScriptBytes, AssetProvider::kMaxEmbeddedBytes - m_held);
            QNetworkReply *reply = sendGet(m_manager, target);
            Platform::readBounded(reply, limit, this, [this, reply, index, limit](Platform::BoundedBody read) {
                reply->deleteLater();
                if (read.outcome == Platform::BoundedBody::Outcome::tooLarge) {
                    writeLog(QStringLiteral("Embedded script %1/%2 is larger than %3 bytes; its element keeps its source.")
                                 .arg(index + 1)
                                 .arg(m_sources.size())
                                 .arg(limit),
                             Level::error(), m_screenIndex);
                } else if (read.outcome == Platform::BoundedBody::Outcome::answer && read.error == QNetworkReply::NoError
                           && isSuccessStatus(read.httpStatus)) {
                    m_held += read.body.size();
                    m_bodies[size_t(index)] = std::move(read.body);
                }
                fetchNext();
            });
            return;
        }
        finish();
    }

    void finish()
    {
        auto written = QtConcurrent::run([page = m_page, bodies = std::move(m_bodies)]() mutable {
            for (size_t i = 0; i < bodies.size(); ++i) {
                if (!bodies[i])
                    continue;
                if (const auto text = decodeStrictUtf8(*bodies[i]))
                    page->embedScript(int(i), *text);
                bodies[i].reset();
            }
            return page->outerHtml();
        });
        written.then(this, [this](QFuture<QString> done) {
            try {
                m_promise.addResult(takeResult(done));
            } catch (...) {
                m_promise.addResult(m_original);
            }
            m_promise.finish();
            deleteLater();
        });
    }

    QNetworkAccessManager &m_manager;
    std::shared_ptr<HtmlScriptInliner> m_page;
    QString m_original;
    QUrl m_baseUrl;
    std::optional<qint64> m_screenIndex;
    QStringList m_sources;
    std::vector<std::optional<QByteArray>> m_bodies;
    qint64 m_held = 0; // bytes of m_bodies
    qsizetype m_next = 0;
    QPromise<QString> m_promise;
};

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
    QNetworkAccessManager *network = nullptr;
    // Remote downloads in progress; read and written on the provider's thread only.
    QHash<FetchKey, Running> running;
    quint64 nextId = 0;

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
            start().then(q, [promise](QFuture<T> done) {
                try {
                    promise->addResult(takeResult(done));
                } catch (...) {
                    promise->setException(std::current_exception());
                }
                promise->finish();
            });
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
    QFuture<Download> download(const QUrl &url, std::optional<qint64> screenIndex);
    QFuture<Download> transfer(const QUrl &url, const QString &temporaryFilePath);
    QFuture<Download> finishDownload(const Download &download, std::optional<qint64> screenIndex);
    QFuture<QString> inlineExternalScripts(const QString &page, const QUrl &baseUrl, std::optional<qint64> screenIndex);
};

AssetProvider &AssetProvider::shared()
{
    static AssetProvider *instance = [] {
        auto *provider = new AssetProvider;
        if (QCoreApplication *application = QCoreApplication::instance())
            provider->moveToThread(application->thread());
        return provider;
    }();
    return *instance;
}

AssetProvider::AssetProvider(QObject *parent) : QObject(parent), d(std::make_unique<Private>())
{
    d->q = this;
    d->network = new QNetworkAccessManager(this);
}

AssetProvider::~AssetProvider() = default;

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
            writeLog(QStringLiteral("Skipping duplicate fetch for ") + itemName(key) + QLatin1Char('.'), Level::info(),
                     screenIndex);
            return *running;
        }
        // The catalogue decides the rendition; the lookup runs beside the main thread.
        auto chosen = QtConcurrent::run([item] {
            const Contracts::ProjectPtr project = item.project();
            if (project && project->preferredAsset() == Contracts::PreferredAsset::static_ && item.imageUrl)
                return *item.imageUrl;
            return item.assetUrl;
        });
        return chosen
            .then(this, [this, key, localServerUrl, forceCache = item.forceCache, screenIndex](Platform::UrlText url) {
                return d->fetchAsset(key, url, localServerUrl, forceCache, screenIndex);
            })
            .unwrap();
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
        return QtConcurrent::run([key, url, screenIndex] { return saveInlineSvg(key, url, screenIndex); });

    // 2. A local media server, when one is given: no cache and no remote fallback.
    if (localServerUrl) {
        return q->fetchFromLocalServer(key.contractAddress, key.tokenId, *localServerUrl, screenIndex)
            .then(q, [screenIndex](Asset asset) {
                writeLog(QStringLiteral("Fetched asset for from local server."), Level::custom(kFetchMarker),
                         screenIndex);
                return asset;
            });
    }

    // 3. The media cache, unless the item wants its media fresh; 4. the remote download.
    if (forceCache)
        return fetchRemote(key, url, screenIndex);
    return QtConcurrent::run([key] { return cachedAssetWithMedia(key); })
        .then(q, [this, key, url, screenIndex](std::optional<Asset> cached) -> QFuture<Asset> {
            if (cached) {
                writeLog(QStringLiteral("Fetched asset for from local cache."), Level::custom(kFetchMarker),
                         screenIndex);
                return QtFuture::makeReadyFuture(*cached);
            }
            return fetchRemote(key, url, screenIndex);
        })
        .unwrap();
}

QFuture<Asset> AssetProvider::Private::fetchRemote(const FetchKey &key, const Platform::UrlText &url,
                                                   std::optional<qint64> screenIndex)
{
    // One download per item at a time: a later fetch waits for the running one's result.
    if (std::optional<QFuture<Asset>> joined = join(key))
        return *joined;

    writeLog(QStringLiteral("Fetching asset for ") + itemName(key) + QLatin1Char('.'), Level::info(), screenIndex);
    const quint64 id = ++nextId;
    running.insert(key, Running{id, {}});
    return q->fetchFromRemote(key.contractAddress, key.tokenId, url, screenIndex)
        .then(q, [this, key, id, screenIndex](QFuture<Asset> done) {
            std::vector<std::shared_ptr<QPromise<Asset>>> waiters;
            const auto entry = running.find(key);
            if (entry != running.end() && entry->id == id) {
                waiters = std::move(entry->waiters);
                running.erase(entry);
            }
            try {
                Asset asset = takeResult(done);
                writeLog(QStringLiteral("Fetched asset for ") + itemName(key) + QLatin1Char('.'),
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
        return d->saveDownload(FetchKey{contractAddress, tokenId}, d->download(itemUrl, screenIndex), remoteUrl);
    });
}

QFuture<Asset> AssetProvider::fetchFromRemote(const QString &contractAddress, const QString &tokenId,
                                              const Platform::UrlText &url, std::optional<qint64> screenIndex)
{
    return d->onOwnThread<Asset>([=, this] {
        return d->saveDownload(FetchKey{contractAddress, tokenId}, d->download(url.toUrl(), screenIndex), url);
    });
}

QFuture<Asset> AssetProvider::Private::saveDownload(const FetchKey &key, QFuture<Download> download,
                                                    const Platform::UrlText &remoteUrl)
{
    return download.then(QtFuture::Launch::Async, [key, remoteUrl](Download done) {
        FileType type;
        try {
            type = FileType::fromFilename(done.suggestedFileName);
        } catch (...) {
            QFile::remove(done.temporaryFilePath);
            throw;
        }
        return FileManager::defaultManager().saveAssetFromFile(key.contractAddress, key.tokenId,
                                                               done.temporaryFilePath, type, remoteUrl);
    });
}

QFuture<AssetProvider::Download> AssetProvider::download(const QUrl &url, std::optional<qint64> screenIndex)
{
    return d->onOwnThread<Download>([=, this] { return d->download(url, screenIndex); });
}

QFuture<AssetProvider::Download> AssetProvider::Private::download(const QUrl &url, std::optional<qint64> screenIndex)
{
    if (!Platform::isAllowedRemoteUrl(url))
        return failedFuture<Download>(fetchFailure());
    return QtConcurrent::run([] { return FileManager::defaultManager().temporaryFilePath(); })
        .then(q, [this, url](QString path) { return transfer(url, path); })
        .unwrap()
        .then(q, [this, screenIndex](Download done) { return finishDownload(done, screenIndex); })
        .unwrap();
}

QFuture<AssetProvider::Download> AssetProvider::Private::transfer(const QUrl &url, const QString &temporaryFilePath)
{
    // The body streams into the temporary file: each piece is written on the thread pool,
    // one after another, while the reply lives on this thread.
    auto promise = std::make_shared<QPromise<Download>>();
    promise->start();
    auto file = std::make_shared<QFile>(temporaryFilePath);
    auto writes = std::make_shared<QFuture<void>>(QtConcurrent::run([file] {
        if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw FileManager::FileSystemError(QStringLiteral("Cannot write the download file %1: %2")
                                                   .arg(file->fileName(), file->errorString()));
    }));
    const auto append = [file, writes](const QByteArray &bytes) {
        if (bytes.isEmpty())
            return;
        *writes = writes->then(QtFuture::Launch::Async, [file, bytes] {
            if (file->write(bytes) != bytes.size())
                throw FileManager::FileSystemError(QStringLiteral("Cannot write the download file %1: %2")
                                                       .arg(file->fileName(), file->errorString()));
        });
    };

    QNetworkReply *reply = sendGet(*network, url);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, append] {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray bytes = reply->readAll();
        if (status == 0 || isSuccessStatus(status))
            append(bytes); // an error answer's body is never kept
    });
    QObject::connect(reply, &QNetworkReply::finished, q, [this, reply, promise, file, writes, append, temporaryFilePath] {
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const bool succeeded = reply->error() == QNetworkReply::NoError && isSuccessStatus(status);
        if (succeeded)
            append(reply->readAll());
        Download done;
        done.temporaryFilePath = temporaryFilePath;
        done.suggestedFileName = suggestedFileName(*reply);
        done.url = reply->url();
        done.httpStatus = status;
        writes
            ->then(QtFuture::Launch::Async, [file](QFuture<void> written) {
                file->close();
                written.waitForFinished();
            })
            .then(q, [promise, succeeded, done](QFuture<void> written) {
                try {
                    written.waitForFinished();
                    if (!succeeded)
                        throw fetchFailure();
                    promise->addResult(done);
                } catch (...) {
                    removeFileLater(done.temporaryFilePath);
                    promise->setException(std::current_exception());
                }
                promise->finish();
            });
    });
    return promise->future();
}

QFuture<AssetProvider::Download> AssetProvider::Private::finishDownload(const Download &done,
                                                                        std::optional<qint64> screenIndex)
{
    FileType type;
    try {
        type = FileType::fromFilename(done.suggestedFileName);
    } catch (const CoreAsset::FileType::FileTypeError &) {
        removeFileLater(done.temporaryFilePath);
        return failedFuture<Download>(fetchFailure());
    }
    if (type.identifier() != FileType::Identifier::html)
        return QtFuture::makeReadyFuture(done);

    // A page gets its external scripts embedded; one that is no UTF-8 text, or larger than
    // the page limit, stays as it came.
    auto page = QtConcurrent::run([path = done.temporaryFilePath, screenIndex]() -> std::optional<QString> {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        if (file.size() > AssetProvider::kMaxPageBytes) {
            writeLog(QStringLiteral("Page is larger than %1 bytes; its scripts are not embedded.")
                         .arg(AssetProvider::kMaxPageBytes),
                     Level::error(), screenIndex);
            return std::nullopt;
        }
        return decodeStrictUtf8(file.read(AssetProvider::kMaxPageBytes));
    });
    return page
        .then(q, [this, done, screenIndex](std::optional<QString> text) -> QFuture<Download> {
            if (!text)
                return QtFuture::makeReadyFuture(done);
            return inlineExternalScripts(*text, done.url, screenIndex)
                .then(QtFuture::Launch::Async, [done](QString inlined) {
                    QFile file(done.temporaryFilePath);
                    const QByteArray bytes = inlined.toUtf8();
                    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
                        QFile::remove(done.temporaryFilePath);
                        throw FileManager::FileSystemError(QStringLiteral("Cannot write the download file %1: %2")
                                                               .arg(done.temporaryFilePath, file.errorString()));
                    }
                    return done;
                });
        })
        .unwrap();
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
        [page] { return std::shared_ptr<HtmlScriptInliner>(HtmlScriptInliner::parse(page).release()); });
    return parsed
        .then(q, [this, page, baseUrl, screenIndex](std::shared_ptr<HtmlScriptInliner> document) -> QFuture<QString> {
            if (!document)
                return QtFuture::makeReadyFuture(page);
            auto *job = new ScriptFetchJob(q, *network, std::move(document), page, baseUrl, screenIndex);
            return job->start();
        })
        .unwrap();
}

} // namespace CorePlaylist
