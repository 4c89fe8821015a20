#include "playback/MediaDownload.h"

#include "foundation/CoreLog/Log.h"
#include "playback/RequestConfiguration.h"
#include "platform/HttpTransfer.h"
#include "platform/LogQuote.h"
#include "platform/WorkerResults.h"

#include <QFile>
#include <QMimeDatabase>
#include <QPromise>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <memory>
#include <utility>

namespace CorePlaylist {

using CoreAsset::FileManager;
using Level = LogDesign::Level;
using Platform::whenFinished;

namespace ProviderTransfer {

AssetProviderError fetchFailure()
{
    // The line names no screen: the download does not know which fetch it serves.
    const AssetProviderError error(AssetProviderError::Kind::failedToFetchAssetData);
    CoreLog::Log::writeLog(error.message(), Level::error(), std::nullopt);
    return error;
}

Platform::HttpTransfer *startGet(const QUrl &url, QObject *parent)
{
    const URLRequest request = URLRequest::make(URLRequestConfiguration::get(url));
    Platform::HttpHeaders fields;
    for (const QByteArray &name : request.request.rawHeaderList())
        fields.append(qMakePair(name, request.request.rawHeader(name)));
    return new Platform::HttpTransfer(url, fields, URLRequest::timeoutMilliseconds, parent);
}

bool carriesTheWholeWork(int status)
{
    // 200 and 203 (a transforming proxy's copy) are the representation asked for. A 206 is part
    // of it (no range is asked for), a 204 or 205 has none, a 201, 202 or 226 is about something
    // else.
    return status == 200 || status == 203;
}

FileManager::FileSystemError downloadWriteError(const QFile &file)
{
    return FileManager::FileSystemError(
        QStringLiteral("Cannot write the download file %1: %2").arg(file.fileName(), file.errorString()));
}

bool flushAndClose(QFile &file)
{
    // QFile::close() reports no error of its own: the flush before it and the file's state
    // after it do.
    const bool flushed = file.flush();
    file.close();
    return flushed && file.error() == QFileDevice::NoError;
}

std::optional<QString> decodeStrictUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace ProviderTransfer

namespace {

using namespace ProviderTransfer;

// The file of an answer must leave the free-space margin on its disk: at its announced length,
// else once it holds `size` bytes, in the whole blocks that the disk gives them. The free space
// is counted as if the file took none of it (what the file takes is added back): its own writes
// only move space from free to taken and never count twice, so an answer let in on its head is
// not refused later for how its blocks round up, only when others take the space. An announced
// length is held in bytes, as on the head: the rounding of its last block may reach into the
// margin by less than a block.
// Reads the file system: runs on the pool.
void requireFreeSpace(const QFile &file, std::optional<qint64> announced, qint64 size, qint64 margin)
{
    const std::optional<FileManager::DiskSpace> space = FileManager::defaultManager().diskSpace(file.fileName());
    if (!space)
        return;
    const qint64 room = space->free + space->taken;
    const qint64 blocks = (size + space->blockSize - 1) / space->blockSize * space->blockSize;
    const qint64 needed = announced ? *announced : qMax(space->taken, blocks);
    if (room - needed < margin) {
        // Told as the disk stands: what is free now, and what the file has still to take.
        const qint64 held = qMin(space->taken, needed);
        throw FileManager::FileSystemError(
            QStringLiteral("it would leave less than the free-space margin of %1 bytes in the media cache "
                           "(%2 bytes free, %3 more to come); nothing is saved.")
                .arg(margin)
                .arg(room - held)
                .arg(needed - held));
    }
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
    QString what() const { return Platform::quoteForLog(m_url.toString(QUrl::FullyEncoded)); }

    void headReceived()
    {
        const int status = m_transfer->status();
        if (!carriesTheWholeWork(status)) {
            const QString reason = m_transfer->reasonPhrase();
            return fail(QStringLiteral("The download of %1 failed: the answer has the HTTP status %2%3.")
                            .arg(what(), QString::number(status),
                                 reason.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(Platform::quoteForLog(reason))));
        }
        const std::optional<qint64> announced = m_transfer->contentLength();
        if (announced && *announced > m_limit) {
            return fail(QStringLiteral("The download of %1 is larger than the media download limit of %2 bytes "
                                       "(it announces %3 bytes); nothing is saved.")
                            .arg(what(), QString::number(m_limit), QString::number(*announced)));
        }
        m_done.suggestedFileName = suggestedFileName(*m_transfer);
        m_done.url = m_transfer->url();
        m_done.httpStatus = status;
        m_done.temporaryFilePath = m_path;
        // An announced length is held against the free space before any of the body is written.
        if (announced) {
            m_spaceToCheck = *announced;
            writeQueued();
        }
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
                                .arg(what(), QString::number(m_limit)));
            }
            m_pending += bytes.size();
            m_queue.append(std::move(bytes));
        }
        writeQueued();
        if (!m_writing && !m_spaceToCheck && m_queue.isEmpty() && m_transfer->isFinished()
            && m_transfer->bytesAvailable() == 0)
            close();
    }

    // Starts the next piece of disk work, one at a time: the check of the announced length
    // first, then the writes.
    void writeQueued()
    {
        if (m_writing)
            return;
        if (m_spaceToCheck) {
            m_writing = true;
            m_lastWrite = QtConcurrent::run(&m_pool, [file = m_file, announced = std::exchange(m_spaceToCheck, std::nullopt),
                                                      margin = m_margin] { requireFreeSpace(*file, announced, 0, margin); });
            whenFinished(this, m_lastWrite, [this](QFuture<void> done) { written(done, 0); });
            return;
        }
        if (m_queue.isEmpty())
            return;
        m_writing = true;
        qint64 size = 0;
        for (const QByteArray &piece : std::as_const(m_queue))
            size += piece.size();
        const std::optional<qint64> expected = m_transfer->contentLength();
        m_lastWrite = QtConcurrent::run(
            &m_pool, [file = m_file, pieces = std::exchange(m_queue, {}), fileSize = m_written + size, expected,
                      margin = m_margin] {
                // The file, with these bytes or at its length, must leave the margin free: told
                // before any of them is written.
                requireFreeSpace(*file, expected, fileSize, margin);
                for (const QByteArray &piece : pieces) {
                    const char *data = piece.constData();
                    qint64 left = piece.size();
                    while (left > 0) {
                        const qint64 n = file->write(data, left);
                        if (n <= 0)
                            throw downloadWriteError(*file);
                        data += n;
                        left -= n;
                    }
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
                            .arg(what(), QString::number(m_written), QString::number(*expected)));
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
        CoreLog::Log::writeLog(reason, Level::error(), m_screenIndex);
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
    std::optional<qint64> m_spaceToCheck; // an announced length not held against the free space yet
    qint64 m_pending = 0;  // bytes taken from the transfer and not written yet
    qint64 m_received = 0; // body bytes taken from the transfer
    qint64 m_written = 0;
    bool m_writing = false;
    bool m_ended = false;
    bool m_handedOver = false;
    bool m_discarded = false;
};

} // namespace

QFuture<AssetProvider::Download> startMediaDownload(QObject *owner, QThreadPool &pool, const QUrl &url,
                                                    const QString &path, std::optional<qint64> screenIndex)
{
    return (new MediaDownload(owner, pool, url, path, screenIndex))->start();
}

} // namespace CorePlaylist
