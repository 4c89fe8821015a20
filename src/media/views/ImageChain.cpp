#include "media/views/ImageChain.h"

#include "media/FileManager.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>

namespace CoreAsset {
namespace {

const QString placeholderResource = QStringLiteral(":/quillon/media/resources/placeholder.png");

bool isResourcePath(const QString &path)
{
    return path.startsWith(QLatin1String(":/"));
}

QImage decode(const QString &path)
{
    QImageReader reader(path);
    // Applies the orientation stored in the file, so rotated photos come out upright.
    reader.setAutoTransform(true);
    return reader.read();
}

} // namespace

QString placeholderPath()
{
    return placeholderResource;
}

QUrl placeholderUrl()
{
    // "qrc" followed by ":/quillon/…" gives "qrc:/quillon/…", the form that resolvedMediaPath
    // recognises by its scheme.
    return QUrl(QStringLiteral("qrc") + placeholderResource);
}

const Asset &placeholderAsset()
{
    // Built on the first call only; C++ makes concurrent first calls wait for that one
    // initialisation.
    static const Asset placeholder = [] {
        // The picture is compiled into the application; without it the build is broken.
        if (!QFile::exists(placeholderResource))
            qFatal("unable to find bundle named CoreAsset_CoreAsset");
        const Platform::UrlText url(placeholderUrl().toString());
        return Asset(FileType(QStringLiteral("png"), FileType::Identifier::image), url, url);
    }();
    return placeholder;
}

std::optional<QString> cachedFilePath(const QString &fileName)
{
    // Names that isPlainFileName rejects give none without the cache being consulted.
    if (!FileManager::isPlainFileName(fileName))
        return std::nullopt;
    return FileManager::defaultManager().resolvedFileURL(fileName);
}

std::optional<QString> resolvedMediaPath(const Asset &asset)
{
    const QString local = asset.localUrl().text();
    const QUrl url(local);
    if (url.scheme() == QLatin1String("qrc")) {
        // Example: "qrc:/quillon/media/resources/placeholder.png" has the path
        // "/quillon/media/resources/placeholder.png", and the leading ':' turns it into the
        // resource path that QFile reads.
        const QString path = QLatin1Char(':') + url.path();
        return QFile::exists(path) ? std::optional<QString>(path) : std::nullopt;
    }
    return FileManager::defaultManager().fileUrl(asset);
}

QUrl mediaUrl(const QString &resolvedPath)
{
    if (isResourcePath(resolvedPath))
        return QUrl(QStringLiteral("qrc") + resolvedPath);
    return QUrl::fromLocalFile(resolvedPath);
}

bool decodesAsImage(const QString &path)
{
    return !decode(path).isNull();
}

ChainImage chainImage(const Asset &asset)
{
    if (const auto path = resolvedMediaPath(asset)) {
        QImage image = decode(*path);
        if (!image.isNull())
            return {image, mediaUrl(*path)};
    }
    // The recursion below ends here: once the placeholder itself fails to decode, the result is a
    // null image with the placeholder's URL.
    if (asset == placeholderAsset())
        return {QImage(), placeholderUrl()};
    return chainImage(placeholderAsset());
}

QImage assetImage(const Asset &asset)
{
    return chainImage(asset).image;
}

QUrl assetImageUrl(const Asset &asset)
{
    return chainImage(asset).url;
}

} // namespace CoreAsset
