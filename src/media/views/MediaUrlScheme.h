#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>
#include <optional>

namespace CoreAsset::MediaScheme {

// Our URL scheme for pages that web views show from local data: cached pages
// ("quillon-media://cache/<file name>") and SVG drawings wrapped into a page
// ("quillon-media://svg/<file name>"). Pages loaded through it have no access to
// local files (it is neither a local scheme nor allowed local access); only files of
// the media cache folder are served, by their plain file name.
inline constexpr char name[] = "quillon-media";
inline constexpr char cacheHost[] = "cache";
inline constexpr char svgHost[] = "svg";

// Registers the scheme with the web engine. Must run before the QGuiApplication exists;
// safe to call more than once. Every binary that links the media views runs it from a
// static initializer too.
void registerScheme();

// Installs the scheme's handler on the default web profile (once; main thread, after
// the application object exists).
void installHandler();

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

// The resource for a request URL, or none: only GET, only the two hosts, only one plain
// file name that exists in the media cache folder, and only for requests that the app
// itself starts or that pages of this scheme make (never pages of other origins).
std::optional<Resource> resolve(const QUrl &url, const QByteArray &method = "GET", const QUrl &initiator = {});

class Handler : public QWebEngineUrlSchemeHandler
{
    Q_OBJECT
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob *job) override;
};

} // namespace CoreAsset::MediaScheme
