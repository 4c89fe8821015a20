/*
 * Serves cached page files and SVG drawings to web views under a custom scheme whose host carries
 * a hash of the file name. registerScheme must run before the application object exists, and
 * installHandler attaches one Handler to the default profile. Each request goes through resolve,
 * which checks the method, the origin and the host key, and checks that the file exists, before it
 * maps the request to a cache file and a MIME type. Plain files are streamed straight to the job;
 * SVG files are read and wrapped on a pool thread, and the page is then handed to the job.
 */
#include "media/views/MediaUrlScheme.h"

#include "media/views/ImageChain.h"
#include "media/views/SvgDocument.h"
#include "platform/WorkerResults.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QMimeDatabase>
#include <QQuickWebEngineProfile>
#include <QThreadPool>
#include <QUrlQuery>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <cstring>

namespace CoreAsset::MediaScheme {

void registerScheme()
{
    // A scheme that is not registered comes back with an empty name, so a second call returns
    // here.
    if (!QWebEngineUrlScheme::schemeByName(name).name().isEmpty())
        return;
    QWebEngineUrlScheme scheme(name);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    // A secure context, so that a page may load its https resources; not a local scheme
    // and no local access, so that it cannot read other local files.
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme);
    QWebEngineUrlScheme::registerScheme(scheme);
}

namespace {

// Set on the first call even when the profile already had a handler, because that call has touched
// the profile.
bool installed = false;

QUrl pageUrl(const char *hostPrefix, const QString &fileName)
{
    QUrl url;
    url.setScheme(QString::fromLatin1(name));
    // Example: the file "a.html" gives the host "page-" followed by 32 hex digits, and the path
    // "/a.html".
    url.setHost(QString::fromLatin1(hostPrefix) + hostKey(fileName));
    url.setPath(QLatin1Char('/') + fileName);
    return url;
}

} // namespace

void installHandler()
{
    if (installed)
        return;
    installed = true;
    QQuickWebEngineProfile *profile = QQuickWebEngineProfile::defaultProfile();
    // The Handler has the profile as its QObject parent, so it lives as long as the profile does.
    if (!profile->urlSchemeHandler(name))
        profile->installUrlSchemeHandler(name, new Handler(profile));
}

bool handlerInstalled()
{
    return installed;
}

QString hostKey(const QString &fileName)
{
    const QByteArray digest = QCryptographicHash::hash(fileName.toUtf8(), QCryptographicHash::Sha256);
    // The first 16 of SHA-256's 32 bytes, as lower-case hex: 32 characters, well inside the
    // 63-character limit of a host label.
    return QString::fromLatin1(digest.left(16).toHex());
}

QUrl cachedPageUrl(const QString &fileName, const QUrl &remoteUrl)
{
    QUrl url = pageUrl(pageHostPrefix, fileName);
    // The query is copied in its encoded form with StrictMode, so its escapes stay as they are: a
    // remote "…?a=1&b=%20" gives "…?a=1&b=%20".
    if (remoteUrl.hasQuery())
        url.setQuery(remoteUrl.query(QUrl::FullyEncoded), QUrl::StrictMode);
    return url;
}

QUrl svgPageUrl(const QString &fileName)
{
    return pageUrl(svgHostPrefix, fileName);
}

std::optional<Resource> resolve(const QUrl &url, const QByteArray &method, const QUrl &initiator)
{
    // A port of -1 means the URL names none; any explicit port, any user info or any method other
    // than GET is refused.
    if (method != "GET" || url.scheme() != QLatin1String(name) || !url.userInfo().isEmpty() || url.port() != -1)
        return std::nullopt;
    // Lower-cased because hosts compare without regard to case, and hostKey yields lower-case
    // digits.
    const QString host = url.host().toLower();
    // A page may ask only for what its own origin serves; the app's own loads carry no initiator.
    if (!initiator.isEmpty()
        && (initiator.scheme() != QLatin1String(name) || initiator.host().toLower() != host
            || initiator.port() != -1 || !initiator.userInfo().isEmpty()))
        return std::nullopt;
    const bool wrapSvg = host.startsWith(QLatin1String(svgHostPrefix));
    if (!wrapSvg && !host.startsWith(QLatin1String(pageHostPrefix)))
        return std::nullopt;
    // Decoded, so that "a%20b.svg" is hashed and looked up as the name "a b.svg".
    const QString path = url.path(QUrl::FullyDecoded);
    if (!path.startsWith(QLatin1Char('/')))
        return std::nullopt;
    const QString fileName = path.mid(1);
    // Example: for "svg-<32 digits>" the prefix is 4 characters long, so key is the 32 digits.
    const QString key = host.mid(int(std::strlen(wrapSvg ? svgHostPrefix : pageHostPrefix)));
    if (key != hostKey(fileName))
        return std::nullopt;
    // A path with more than one component, such as "/dir/x", fails here even when its key matches.
    const auto filePath = cachedFilePath(fileName);
    if (!filePath)
        return std::nullopt;

    static const QMimeDatabase mimeDatabase;
    // MatchExtension takes the type from the name's extension alone, without reading the file.
    const QMimeType mime = mimeDatabase.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    if (wrapSvg) {
        // The SVG host serves only names whose type is image/svg+xml or inherits from it, and
        // answers with an HTML page instead of the drawing.
        if (!mime.inherits(QStringLiteral("image/svg+xml")))
            return std::nullopt;
        return Resource{*filePath, QByteArrayLiteral("text/html;charset=utf-8"), true};
    }
    return Resource{*filePath, mime.name().toLatin1(), false};
}

void Handler::requestStarted(QWebEngineUrlRequestJob *job)
{
    const auto resource = resolve(job->requestUrl(), job->requestMethod(), job->initiator());
    if (!resource) {
        // Every refusal from resolve looks to the page like a missing URL.
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    if (!resource->wrapSvg) {
        // The job is the parent, so the file is freed together with the job.
        auto *file = new QFile(resource->filePath, job);
        if (!file->open(QIODevice::ReadOnly)) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        job->reply(resource->mimeType, file);
        return;
    }

    // Reading and wrapping the drawing happens off the main thread; the page goes to the job
    // only while it is there (the page may close first, and the job with it).
    const QString filePath = resource->filePath;
    // Copied by value because the lambdas run after `resource` has gone out of scope.
    const QByteArray mimeType = resource->mimeType;
    Platform::runAndDeliver(
        job, QThreadPool::globalInstance(),
        [filePath]() -> std::optional<QString> {
            QFile file(filePath);
            if (!file.open(QIODevice::ReadOnly))
                return std::nullopt;
            // An unreadable file gives none, which the delivery answers with RequestFailed.
            return svgDocumentFromData(file.readAll());
        },
        [job, mimeType](const std::optional<QString> &page) {
            if (!page) {
                job->fail(QWebEngineUrlRequestJob::RequestFailed);
                return;
            }
            // Owned by the job and opened before reply, so the job can read the page from it.
            auto *buffer = new QBuffer(job);
            buffer->setData(page->toUtf8());
            buffer->open(QIODevice::ReadOnly);
            job->reply(mimeType, buffer);
        });
}

} // namespace CoreAsset::MediaScheme
