#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>
#include <optional>

namespace CoreAsset::MediaScheme {

// Our URL scheme for pages that web views show from local data: cached pages
// ("quillon-media://page-<key>/<file name>") and SVG drawings wrapped into a page
// ("quillon-media://svg-<key>/<file name>"), where <key> is hostKey(file name). The host
// makes each file an origin of its own, and a URL is served only when its host is the
// key of its own file and the request comes from the app or from a page of that same
// origin: a page reads its own file and nothing else of the cache (not another item's
// page, media or record). Pages loaded through it have no access to local files (it is
// neither a local scheme nor allowed local access).
inline constexpr char name[] = "quillon-media";
inline constexpr char pageHostPrefix[] = "page-";
inline constexpr char svgHostPrefix[] = "svg-";

// Registers the scheme with the web engine. Must run before the QGuiApplication exists;
// safe to call more than once. Every binary that links the media views runs it from a
// static initializer too.
void registerScheme();

// Installs the scheme's handler on the default web profile (once; main thread, after
// the application object exists). Touching the profile starts the web engine's processes,
// so only the first web view calls it (WebEngineStart::start), never the start-up code.
void installHandler();
// Whether installHandler has run in this process (the web profile has been touched by us).
bool handlerInstalled();

// The host key of a cache file name: 32 lower-case hex digits of its SHA-256 (host names
// are case-insensitive and short, file names are neither).
QString hostKey(const QString &fileName);

// The page URL of a cached page file, with the query of the page's remote address
// (a fragment is not carried).
QUrl cachedPageUrl(const QString &fileName, const QUrl &remoteUrl = {});
// The page URL of a cached SVG drawing, wrapped into a page when it is served.
QUrl svgPageUrl(const QString &fileName);

// What a request of the scheme is answered with.
struct Resource
{
    QString filePath;        // the media file inside the cache folder
    QByteArray mimeType;
    bool wrapSvg = false;    // serve the svgDocument page of the file's text
};

// The resource for a request URL, or none: only GET, only a page or SVG host whose key is
// that of the one plain file name in the path, a file that exists in the media cache
// folder, and only for requests that the app itself starts (no initiator) or that the
// page of that same origin makes (never other pages of this scheme, never other schemes).
std::optional<Resource> resolve(const QUrl &url, const QByteArray &method = "GET", const QUrl &initiator = {});

class Handler : public QWebEngineUrlSchemeHandler
{
    Q_OBJECT
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob *job) override;
};

} // namespace CoreAsset::MediaScheme
