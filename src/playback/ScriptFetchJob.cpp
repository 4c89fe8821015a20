/*
 * Inlines a page's external scripts. The job fetches the script sources one at a time on the
 * owner's thread and streams each body under a per-script byte limit and a total byte limit. Whole
 * bodies are stored by element index. When no source is left, the bodies and the page go to the
 * pool, where each strictly-UTF-8 body is embedded and the page is written. The written page, or
 * the original text on failure, finishes the promise, and the job then deletes itself. Only one
 * transfer is open at a time: settle() closes it and moves on to the next source.
 */
#include "playback/ScriptFetchJob.h"

#include "foundation/CoreLog/Log.h"
#include "playback/AssetProvider.h"
#include "playback/HtmlScriptInliner.h"
#include "playback/MediaDownload.h"
#include "platform/HttpTransfer.h"
#include "platform/UrlText.h"
#include "platform/WorkerResults.h"

#include <QPromise>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <vector>

namespace CorePlaylist {

using Level = LogDesign::Level;
using Platform::whenFinished;
using namespace ProviderTransfer;

namespace {

void writeLog(const QString &message, const Level &level, std::optional<qint64> screenIndex)
{
    CoreLog::Log::writeLog(message, level, screenIndex);
}

class ScriptFetchJob : public QObject
{
public:
    // The initialisers read m_page and m_sources, which are declared before m_bodies, so both are
    // set when m_bodies is sized: one empty slot per source.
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
        // The future is taken before fetchNext, which can reach finish() at once when no source is
        // usable.
        QFuture<QString> future = m_promise.future();
        fetchNext();
        return future;
    }

private:
    void fetchNext()
    {
        // Unusable sources are skipped inside the loop; the method returns as soon as one transfer
        // has started.
        while (m_next < m_sources.size()) {
            const qsizetype index = m_next++;
            writeLog(QStringLiteral("Fetching embedded script %1/%2.").arg(index + 1).arg(m_sources.size()),
                     Level::info(), m_screenIndex);
            const QString source = m_sources.at(index).trimmed();
            const QUrl reference(source, QUrl::TolerantMode);
            // Empty or unparsable sources keep their "src".
            if (source.isEmpty() || !reference.isValid())
                continue;
            const QUrl target = m_baseUrl.resolved(reference);
            if (!Platform::isAllowedRemoteUrl(target))
                continue;
            // Each script, and all of them together, within their limits; past a limit the
            // transfer is cut and the element keeps its "src".
            m_index = index;
            // The smaller of the two limits wins. For example, when less room is left in the total
            // than a single script may use, that remainder becomes this script's limit.
            m_limit = std::min(AssetProvider::kMaxScriptBytes, AssetProvider::kMaxEmbeddedBytes - m_held);
            m_body.clear();
            m_transfer = startGet(target, this);
            QObject::connect(m_transfer, &Platform::HttpTransfer::headReceived, this, [this] {
                // A status that does not carry the whole work ends the script without keeping it.
                if (!carriesTheWholeWork(m_transfer->status()))
                    return settle(false);
                // A declared length over the limit cuts the transfer before any body arrives; a
                // missing length counts as 0, so only the reads check the size.
                if (m_transfer->contentLength().value_or(0) > m_limit)
                    tooLarge();
            });
            QObject::connect(m_transfer, &Platform::HttpTransfer::readyRead, this, [this] { take(); });
            QObject::connect(m_transfer, &Platform::HttpTransfer::finished, this, [this] {
                // The bytes still held are taken first; if they pass the limit, take() has already
                // settled the script.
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
        // A body exactly at the limit is still accepted.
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
        // Cleared and disconnected before abort, so the aborted transfer's signals cannot reach
        // this job again; its deletion is deferred because settle can run inside one of its own
        // signals.
        Platform::HttpTransfer *transfer = std::exchange(m_transfer, nullptr);
        QObject::disconnect(transfer, nullptr, this, nullptr);
        transfer->abort();
        transfer->deleteLater();
        if (whole) {
            m_held += m_body.size();
            // m_held counts only kept bodies, so cut or failed scripts use none of the total.
            m_bodies[size_t(m_index)] = std::exchange(m_body, {});
        }
        m_body.clear();
        fetchNext();
    }

    void finish()
    {
        // The bodies move into the task, and the task's copy of the page pointer keeps the page
        // alive there.
        auto written = QtConcurrent::run(&m_pool, [page = m_page, bodies = std::move(m_bodies)]() mutable {
            for (size_t i = 0; i < bodies.size(); ++i) {
                if (!bodies[i])
                    continue;
                // Bodies that are not valid UTF-8 are skipped, and their elements keep "src"; each
                // body is released once handled.
                if (const auto text = decodeStrictUtf8(*bodies[i]))
                    page->embedScript(int(i), *text);
                bodies[i].reset();
            }
            return page->outerHtml();
        });
        whenFinished(this, written, [this](QFuture<QString> done) {
            try {
                // Rethrows an exception thrown by the task, which the handler below answers with
                // the original text.
                done.waitForFinished();
                m_promise.addResult(done.resultCount() > 0 ? done.result() : m_original);
            } catch (...) {
                m_promise.addResult(m_original);
            }
            m_promise.finish();
            // Deferred, since this runs inside a handler of this object.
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
    // Index of the next source to try.
    qsizetype m_next = 0;
    // The script being fetched: its element, its limit and the body read so far.
    Platform::HttpTransfer *m_transfer = nullptr;
    qsizetype m_index = 0;
    qint64 m_limit = 0;
    QByteArray m_body;
    QPromise<QString> m_promise;
};

} // namespace

QFuture<QString> startScriptFetchJob(QObject *owner, QThreadPool &pool, std::shared_ptr<HtmlScriptInliner> page,
                                     QString original, QUrl baseUrl, std::optional<qint64> screenIndex)
{
    // The job lives as a child of owner; the returned future is the caller's only handle on it.
    return (new ScriptFetchJob(owner, pool, std::move(page), std::move(original), std::move(baseUrl), screenIndex))
        ->start();
}

} // namespace CorePlaylist
