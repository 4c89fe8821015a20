#include "playback/AssetProvider.h"

#include "catalogue/Project.h"
#include "foundation/CoreLog/Log.h"
#include "media/Asset.h"
#include "media/FileManager.h"
#include "playback/HtmlScriptInliner.h"
#include "playback/OrvanePlaylist.h"
#include "playback/RequestConfiguration.h"
#include "platform/Base64.h"
#include "platform/BuildSettings.h"
#include "platform/HttpTransfer.h"
#include "platform/WorkerResults.h"

#include <QCoreApplication>
#include <QFile>
#include <QMimeDatabase>
#include <QPromise>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>
#include <type_traits>
#include <vector>

namespace CorePlaylist {

using CoreAsset::Asset;
using CoreAsset::FileManager;
using CoreAsset::FileType;
using Level = LogDesign::Level;
using Platform::whenFinished;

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

// Removes a download that is not to be kept and lets the store let go of it, off this thread.
void discardLater(QThreadPool &pool, const QString &path)
{
    if (!path.isEmpty())
        (void)QtConcurrent::run(&pool, [path] { FileManager::defaultManager().discardDownload(path); });
}

// The failure of a write to a download file, with the file's own reason.
FileManager::FileSystemError downloadWriteError(const QFile &file)
{
    return FileManager::FileSystemError(
        QStringLiteral("Cannot write the download file %1: %2").arg(file.fileName(), file.errorString()));
}

// Writes out what the file still holds and closes it; false when either failed (the file's
// errorString() says why). QFile::close() reports no error of its own: the flush before it
// and the file's state after it do.
bool flushAndClose(QFile &file)
{
    const bool flushed = file.flush();
    file.close();
    return flushed && file.error() == QFileDevice::NoError;
}

// The name a response suggests for its file: the Content-Disposition file name, else the
// last path component of the answering URL, else "Unknown"; a name whose extension names no
// known type gets the one of the response's media type.
QString suggestedFileName(const Platform::HttpTransfer &answer)
{
    QString name;
    const QString disposition = QString::fromLatin1(answer.header("Content-Disposition"));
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
        name = answer.url().fileName();
    if (name.isEmpty())
        name = QStringLiteral("Unknown");

    static const QMimeDatabase database; // safe to use from any thread
    if (database.mimeTypesForFileName(name).isEmpty()) {
        const QString contentType = QString::fromLatin1(answer.header("Content-Type"));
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

// One GET of the provider, as the request configuration makes it, on a connection of its own
// that reads the answer whole or fails. Bytes come as they are stored, so that their count can
// be held against the length.
Platform::HttpTransfer *startGet(const QUrl &url, QObject *parent)
{
    const URLRequest request = URLRequest::make(URLRequestConfiguration::get(url));
    Platform::HttpHeaders fields;
    for (const QByteArray &name : request.request.rawHeaderList())
        fields.append(qMakePair(name, request.request.rawHeader(name)));
    fields.append(qMakePair(QByteArray("Accept-Encoding"), QByteArray("identity")));
    return new Platform::HttpTransfer(url, fields, URLRequest::timeoutMilliseconds, parent);
}

// A byte count of a setting of the build: a whole number of bytes, 0 or more; else the default.
qint64 byteCountSetting(const QString &key, qint64 fallback)
{
    const QString text = Platform::BuildSettings::shared().value(key).trimmed();
    bool read = false;
    const qint64 whole = text.toLongLong(&read);
    if (read)
        return whole >= 0 ? whole : fallback;
    // A number may also be written with a fraction or an exponent ("8e9").
    const double number = text.toDouble(&read);
    if (read && std::isfinite(number) && number >= 0 && number < 9.0e18 && number == std::floor(number))
        return qint64(number);
    return fallback;
}

// Streams one media answer into its download file: the body is taken from the transfer only
// while less than kMaxPendingBytes wait for the disk, and written on the thread pool one piece
// after another, so neither the reply nor the queue grows with the answer. The download fails,
// keeping nothing, when the answer is not a whole 2xx answer, passes the size limit, would
// leave less than the free-space margin on the disk, or when any write, flush or close fails.
// A failed download's file is discarded (removed, and let go by the store) once no write
// uses it any more; so is the file of a download that goes before it has ended.
class MediaDownload : public QObject
{
public:
    static constexpr qint64 kMaxPendingBytes = 8 * 1024 * 1024;

    MediaDownload(QObject *owner, QThreadPool &pool, const QUrl &url, QString path, std::optional<qint64> screenIndex)
        : QObject(owner),
          m_pool(pool),
          m_url(url),
          m_file(std::make_shared<QFile>(path)),
          m_path(std::move(path)),
          m_screenIndex(screenIndex),
          m_limit(AssetProvider::mediaDownloadLimit()),
          m_margin(AssetProvider::mediaFreeSpaceMargin())
    {
    }

    ~MediaDownload() override
    {
        if (!m_handedOver && !m_discarded)
            discardWhenWritten();
    }

    QFuture<AssetProvider::Download> start()
    {
        m_promise->start();
        QFuture<AssetProvider::Download> future = m_promise->future();

        // The file opens on the pool, as the first of its writes.
        m_writing = true;
        m_lastWrite = QtConcurrent::run(&m_pool, [file = m_file] {
            if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
                throw downloadWriteError(*file);
        });
        whenFinished(this, m_lastWrite, [this](QFuture<void> done) { written(done, 0); });

        m_transfer = startGet(m_url, this);
        QObject::connect(m_transfer, &Platform::HttpTransfer::headReceived, this, [this] { headReceived(); });
        QObject::connect(m_transfer, &Platform::HttpTransfer::readyRead, this, [this] { pull(); });
        QObject::connect(m_transfer, &Platform::HttpTransfer::finished, this, [this] { transferFinished(); });
        m_transfer->start();
        return future;
    }

private:
    QString what() const { return m_url.toString(QUrl::FullyEncoded); }

    void headReceived()
    {
        const int status = m_transfer->status();
        if (!isSuccessStatus(status))
            return fail(QStringLiteral("The download of %1 failed: the answer has the HTTP status %2.").arg(what()).arg(status));
        const std::optional<qint64> announced = m_transfer->contentLength();
        if (announced && *announced > m_limit) {
            return fail(QStringLiteral("The download of %1 is larger than the media download limit of %2 bytes "
                                       "(it announces %3 bytes); nothing is saved.")
                            .arg(what())
                            .arg(m_limit)
                            .arg(*announced));
        }
        m_done.suggestedFileName = suggestedFileName(*m_transfer);
        m_done.url = m_transfer->url();
        m_done.httpStatus = status;
        m_done.temporaryFilePath = m_path;
    }

    // Takes what the transfer holds, as far as the disk keeps up.
    void pull()
    {
        if (m_ended)
            return;
        while (m_pending < kMaxPendingBytes && m_transfer->bytesAvailable() > 0) {
            QByteArray bytes = m_transfer->read(kMaxPendingBytes - m_pending);
            m_received += bytes.size();
            if (m_received > m_limit) {
                return fail(QStringLiteral("The download of %1 passed the media download limit of %2 bytes; "
                                           "nothing is saved.")
                                .arg(what())
                                .arg(m_limit));
            }
            m_pending += bytes.size();
            m_queue.append(std::move(bytes));
        }
        writeQueued();
        if (!m_writing && m_queue.isEmpty() && m_transfer->isFinished() && m_transfer->bytesAvailable() == 0)
            close();
    }

    void writeQueued()
    {
        if (m_writing || m_queue.isEmpty())
            return;
        m_writing = true;
        qint64 size = 0;
        for (const QByteArray &piece : std::as_const(m_queue))
            size += piece.size();
        const std::optional<qint64> expected = m_transfer->contentLength();
        m_lastWrite = QtConcurrent::run(
            &m_pool, [file = m_file, pieces = std::exchange(m_queue, {}), writtenBefore = m_written, expected,
                      margin = m_margin] {
                qint64 written = writtenBefore;
                for (const QByteArray &piece : pieces) {
                    const char *data = piece.constData();
                    qint64 left = piece.size();
                    while (left > 0) {
                        const qint64 n = file->write(data, left);
                        if (n <= 0)
                            throw downloadWriteError(*file);
                        data += n;
                        left -= n;
                        written += n;
                    }
                }
                // What the rest of the answer will take must leave the margin free.
                const std::optional<qint64> free = FileManager::defaultManager().freeSpace(file->fileName());
                const qint64 toCome = expected ? qMax<qint64>(0, *expected - written) : 0;
                if (free && *free - toCome < margin) {
                    throw FileManager::FileSystemError(
                        QStringLiteral("it would leave less than the free-space margin of %1 bytes in the media cache "
                                       "(%2 bytes free, %3 more to come); nothing is saved.")
                            .arg(margin)
                            .arg(*free)
                            .arg(toCome));
                }
            });
        whenFinished(this, m_lastWrite, [this, size](QFuture<void> done) { written(done, size); });
    }

    void written(QFuture<void> done, qint64 size)
    {
        m_writing = false;
        m_pending -= size;
        m_written += size;
        if (m_ended) {
            discardWhenWritten();
            deleteLater();
            return;
        }
        try {
            done.waitForFinished();
        } catch (const Platform::Error &error) {
            return fail(QStringLiteral("The download of %1 failed: %2").arg(what(), error.message()));
        } catch (...) {
            return fail(QStringLiteral("The download of %1 failed: its file could not be written.").arg(what()));
        }
        pull();
    }

    void transferFinished()
    {
        if (m_ended)
            return;
        if (m_transfer->failure() != Platform::HttpTransfer::Failure::none)
            return fail(QStringLiteral("The download of %1 failed: %2").arg(what(), m_transfer->errorString()));
        pull();
    }

    // Everything is written: the file is flushed and closed, and handed on.
    void close()
    {
        if (m_ended)
            return;
        const std::optional<qint64> expected = m_transfer->contentLength();
        if (expected && *expected != m_written) {
            return fail(QStringLiteral("The download of %1 failed: %2 of its %3 bytes were written.")
                            .arg(what())
                            .arg(m_written)
                            .arg(*expected));
        }
        m_writing = true;
        m_lastWrite = QtConcurrent::run(&m_pool, [file = m_file] {
            if (!flushAndClose(*file))
                throw downloadWriteError(*file);
        });
        whenFinished(this, m_lastWrite, [this](QFuture<void> done) {
            m_writing = false;
            try {
                done.waitForFinished();
            } catch (const Platform::Error &error) {
                return fail(QStringLiteral("The download of %1 failed: %2").arg(what(), error.message()));
            }
            m_ended = true;
            m_handedOver = true;
            m_promise->addResult(m_done);
            m_promise->finish();
            deleteLater();
        });
    }

    // Ends the download as failed: nothing of it is kept. The reason goes to the log.
    void fail(const QString &reason)
    {
        if (std::exchange(m_ended, true))
            return;
        writeLog(reason, Level::error(), m_screenIndex);
        m_queue.clear();
        if (m_transfer)
            m_transfer->abort();
        m_promise->setException(std::make_exception_ptr(fetchFailure()));
        m_promise->finish();
        if (!m_writing) {
            discardWhenWritten();
            deleteLater();
        }
    }

    // Once the last write has ended: the file is closed, removed and let go by the store.
    void discardWhenWritten()
    {
        if (std::exchange(m_discarded, true))
            return;
        (void)QtConcurrent::run(&m_pool, [file = m_file, last = m_lastWrite, path = m_path]() mutable {
            try {
                last.waitForFinished();
            } catch (...) {
            }
            file->close();
            FileManager::defaultManager().discardDownload(path);
        });
    }

    QThreadPool &m_pool;
    QUrl m_url;
    std::shared_ptr<QFile> m_file;
    QString m_path;
    std::optional<qint64> m_screenIndex;
    qint64 m_limit;
    qint64 m_margin;
    std::shared_ptr<QPromise<AssetProvider::Download>> m_promise = std::make_shared<QPromise<AssetProvider::Download>>();
    Platform::HttpTransfer *m_transfer = nullptr;
    AssetProvider::Download m_done;
    QList<QByteArray> m_queue;
    QFuture<void> m_lastWrite;
    qint64 m_pending = 0;  // bytes taken from the transfer and not written yet
    qint64 m_received = 0; // body bytes taken from the transfer
    qint64 m_written = 0;
    bool m_writing = false;
    bool m_ended = false;
    bool m_handedOver = false;
    bool m_discarded = false;
};

// Fetches a page's external scripts one after another on the provider's thread, then embeds
// them and writes the page on the thread pool. A script is embedded only from a whole 2xx
// answer: one that fails, is cut off or goes past its limit keeps its element's "src". Dies
// with the provider.
class ScriptFetchJob : public QObject
{
public:
    ScriptFetchJob(QObject *owner, QThreadPool &pool, std::shared_ptr<HtmlScriptInliner> page, QString original,
                   QUrl baseUrl, std::optional<qint64> screenIndex)
        : QObject(owner),
          m_pool(pool),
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
            // transfer is cut and the element keeps its "src".
            m_index = index;
            m_limit = std::min(AssetProvider::kMaxScriptBytes, AssetProvider::kMaxEmbeddedBytes - m_held);
            m_body.clear();
            m_transfer = startGet(target, this);
            QObject::connect(m_transfer, &Platform::HttpTransfer::headReceived, this, [this] {
                if (!isSuccessStatus(m_transfer->status()))
                    return settle(false);
                if (m_transfer->contentLength().value_or(0) > m_limit)
                    tooLarge();
            });
            QObject::connect(m_transfer, &Platform::HttpTransfer::readyRead, this, [this] { take(); });
            QObject::connect(m_transfer, &Platform::HttpTransfer::finished, this, [this] {
                if (take())
                    settle(m_transfer->failure() == Platform::HttpTransfer::Failure::none);
            });
            m_transfer->start();
            return;
        }
        finish();
    }

    // Takes the body bytes that the transfer holds; false when that ended the script.
    bool take()
    {
        m_body += m_transfer->read(m_transfer->bytesAvailable());
        if (m_body.size() <= m_limit)
            return true;
        tooLarge();
        return false;
    }

    void tooLarge()
    {
        writeLog(QStringLiteral("Embedded script %1/%2 is larger than %3 bytes; its element keeps its source.")
                     .arg(m_index + 1)
                     .arg(m_sources.size())
                     .arg(m_limit),
                 Level::error(), m_screenIndex);
        settle(false);
    }

    // The current script's transfer has ended (or is cut here): its body is kept when whole.
    void settle(bool whole)
    {
        Platform::HttpTransfer *transfer = std::exchange(m_transfer, nullptr);
        QObject::disconnect(transfer, nullptr, this, nullptr);
        transfer->abort();
        transfer->deleteLater();
        if (whole) {
            m_held += m_body.size();
            m_bodies[size_t(m_index)] = std::exchange(m_body, {});
        }
        m_body.clear();
        fetchNext();
    }

    void finish()
    {
        auto written = QtConcurrent::run(&m_pool, [page = m_page, bodies = std::move(m_bodies)]() mutable {
            for (size_t i = 0; i < bodies.size(); ++i) {
                if (!bodies[i])
                    continue;
                if (const auto text = decodeStrictUtf8(*bodies[i]))
                    page->embedScript(int(i), *text);
                bodies[i].reset();
            }
            return page->outerHtml();
        });
        whenFinished(this, written, [this](QFuture<QString> done) {
            try {
                m_promise.addResult(takeResult(done));
            } catch (...) {
                m_promise.addResult(m_original);
            }
            m_promise.finish();
            deleteLater();
        });
    }

    QThreadPool &m_pool;
    std::shared_ptr<HtmlScriptInliner> m_page;
    QString m_original;
    QUrl m_baseUrl;
    std::optional<qint64> m_screenIndex;
    QStringList m_sources;
    std::vector<std::optional<QByteArray>> m_bodies;
    qint64 m_held = 0; // bytes of m_bodies
    qsizetype m_next = 0;
    // The script being fetched: its element, its limit and the body read so far.
    Platform::HttpTransfer *m_transfer = nullptr;
    qsizetype m_index = 0;
    qint64 m_limit = 0;
    QByteArray m_body;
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
    QFuture<Download> download(const QUrl &url, std::optional<qint64> screenIndex);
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
            writeLog(QStringLiteral("Skipping duplicate fetch for ") + itemName(key) + QLatin1Char('.'), Level::info(),
                     screenIndex);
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

    writeLog(QStringLiteral("Fetching asset for ") + itemName(key) + QLatin1Char('.'), Level::info(), screenIndex);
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
        return whenFinished(this, d->download(url, screenIndex), [this](QFuture<Download> downloaded) {
            // The caller takes the file over.
            const Download done = takeResult(downloaded);
            d->heldFiles.remove(done.temporaryFilePath);
            return done;
        });
    });
}

QFuture<AssetProvider::Download> AssetProvider::Private::download(const QUrl &url, std::optional<qint64> screenIndex)
{
    if (!Platform::isAllowedRemoteUrl(url))
        return failedFuture<Download>(fetchFailure());
    const quint64 making = ++nextMakingId;
    const QFuture<QString> file = QtConcurrent::run(&pool, [] { return FileManager::defaultManager().temporaryFilePath(); });
    makingFiles.insert(making, file);
    const QFuture<Download> transferred = whenFinished(q, file, [this, url, making, screenIndex](QFuture<QString> made) {
        makingFiles.remove(making);
        const QString path = takeResult(made);
        heldFiles.insert(path);
        auto *transfer = new MediaDownload(q, pool, url, path, screenIndex);
        return whenFinished(q, transfer->start(), [this, path](QFuture<Download> done) {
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
        auto *job = new ScriptFetchJob(q, pool, std::move(document), page, baseUrl, screenIndex);
        return job->start();
    });
}

} // namespace CorePlaylist
