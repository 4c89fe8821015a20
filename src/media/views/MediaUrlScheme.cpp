#include "media/views/MediaUrlScheme.h"

#include "media/views/ImageChain.h"
#include "media/views/SvgDocument.h"

#include <QBuffer>
#include <QFile>
#include <QMimeDatabase>
#include <QPointer>
#include <QQuickWebEngineProfile>
#include <QUrlQuery>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QtConcurrent/QtConcurrentRun>

namespace CoreAsset::MediaScheme {

void registerScheme()
{
    if (!QWebEngineUrlScheme::schemeByName(name).name().isEmpty())
        return;
    QWebEngineUrlScheme scheme(name);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    // A secure context, so that a page may load its https resources; not a local scheme
    // and no local access, so that it cannot read other local files.
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme);
    QWebEngineUrlScheme::registerScheme(scheme);
}

void installHandler()
{
    QQuickWebEngineProfile *profile = QQuickWebEngineProfile::defaultProfile();
    if (profile->urlSchemeHandler(name))
        return;
    profile->installUrlSchemeHandler(name, new Handler(profile));
}

namespace {

QUrl pageUrl(const char *host, const QString &fileName)
{
    QUrl url;
    url.setScheme(QString::fromLatin1(name));
    url.setHost(QString::fromLatin1(host));
    url.setPath(QLatin1Char('/') + fileName);
    return url;
}

} // namespace

QUrl cachedPageUrl(const QString &fileName, const QUrl &remoteUrl)
{
    QUrl url = pageUrl(cacheHost, fileName);
    if (remoteUrl.hasQuery())
        url.setQuery(remoteUrl.query(QUrl::FullyEncoded), QUrl::StrictMode);
    return url;
}

QUrl svgPageUrl(const QString &fileName)
{
    return pageUrl(svgHost, fileName);
}

std::optional<Resource> resolve(const QUrl &url, const QByteArray &method, const QUrl &initiator)
{
    if (method != "GET" || url.scheme() != QLatin1String(name) || !url.userInfo().isEmpty() || url.port() != -1)
        return std::nullopt;
    if (!initiator.isEmpty() && initiator.scheme() != QLatin1String(name))
        return std::nullopt;
    const QString host = url.host();
    const bool wrapSvg = host == QLatin1String(svgHost);
    if (!wrapSvg && host != QLatin1String(cacheHost))
        return std::nullopt;
    const QString path = url.path(QUrl::FullyDecoded);
    if (!path.startsWith(QLatin1Char('/')))
        return std::nullopt;
    const QString fileName = path.mid(1);
    const auto filePath = cachedFilePath(fileName);
    if (!filePath)
        return std::nullopt;

    static const QMimeDatabase mimeDatabase;
    const QMimeType mime = mimeDatabase.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    if (wrapSvg) {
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
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    if (!resource->wrapSvg) {
        auto *file = new QFile(resource->filePath, job);
        if (!file->open(QIODevice::ReadOnly)) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        job->reply(resource->mimeType, file);
        return;
    }

    // Reading and wrapping the drawing happens off the main thread; the job may be gone
    // (the page closed) by the time the page is ready.
    QPointer<QWebEngineUrlRequestJob> guard(job);
    const QString filePath = resource->filePath;
    const QByteArray mimeType = resource->mimeType;
    QtConcurrent::run([filePath]() -> std::optional<QString> {
        QFile file(filePath);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return svgDocumentFromData(file.readAll());
    }).then(this, [guard, mimeType](const std::optional<QString> &page) {
        if (!guard)
            return;
        if (!page) {
            guard->fail(QWebEngineUrlRequestJob::RequestFailed);
            return;
        }
        auto *buffer = new QBuffer(guard);
        buffer->setData(page->toUtf8());
        buffer->open(QIODevice::ReadOnly);
        guard->reply(mimeType, buffer);
    });
}

} // namespace CoreAsset::MediaScheme
