#pragma once

#include <QFuture>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>

class QObject;
class QThreadPool;

namespace CorePlaylist {

class HtmlScriptInliner;

// Fetches a page's external scripts one after another on the provider's thread, then embeds
// them and writes the page on the thread pool. A script is embedded only from a whole answer
// whose status carries the whole work (200, 203): one that fails, has another status, is cut
// off or goes past its limit keeps its element's "src". The job lives as a child of `owner` on
// its thread and dies with it; the page is embedded and written on `pool`.
// The future gives the page with its scripts embedded, or `original` when writing it failed.
QFuture<QString> startScriptFetchJob(QObject *owner, QThreadPool &pool, std::shared_ptr<HtmlScriptInliner> page,
                                     QString original, QUrl baseUrl, std::optional<qint64> screenIndex);

} // namespace CorePlaylist
