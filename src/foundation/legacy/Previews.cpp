/*
 * Builds sample assets and images from files in the legacy bundle, each kept in a function-local
 * static made on first use. resource turns a bundle file name into fully encoded URL text. When
 * the file is missing, it stops the process and reports the caller's line. The image accessors
 * decode the placeholder asset's local file and derive a premultiplied copy from it.
 */
#include "foundation/legacy/Previews.h"

#include "foundation/legacy/Bundle.h"

#include <QtGlobal>

namespace Core {

// where carries the caller's source location, so the fatal message names the line that asked for
// the file.
Platform::UrlText Previews::resource(const QString &name, const QString &extension, const std::source_location &where)
{
    const std::optional<QUrl> url = Bundle::module().urlForResource(name, extension);
    if (!url)
        qFatal("Core/Previews:%u: Fatal error", unsigned(where.line()));
    return Platform::UrlText(url->toString(QUrl::FullyEncoded));
}

Asset_New Previews::videoAsset(const QString &name, std::source_location where)
{
    const Platform::UrlText url = resource(name, QStringLiteral("mp4"), where);
    // The same URL serves as both the remote and the local address.
    return Asset_New(FileType(QStringLiteral("mp4"), FileType::Identifier::video), url, url);
}

const Asset_New &Previews::videoSample1()
{
    static const Asset_New sample = videoAsset(QStringLiteral("sample-dawn"));
    return sample;
}

const Asset_New &Previews::videoSample2()
{
    static const Asset_New sample = videoAsset(QStringLiteral("sample-tide"));
    return sample;
}

const Asset_New &Previews::videoSample3()
{
    static const Asset_New sample = videoAsset(QStringLiteral("sample-ember"));
    return sample;
}

const Asset &Previews::placeholder()
{
    static const Asset sample = placeholderAsset<Asset>();
    return sample;
}

const Asset_New &Previews::placeholder_New()
{
    static const Asset_New sample = placeholderAsset<Asset_New>();
    return sample;
}

const QImage &Previews::placeholderNSImage()
{
    static const QImage image = [] {
        // Decodes from the placeholder asset's local address, so that asset is built first.
        QImage decoded(Bundle::filePath(placeholder().localUrl().toUrl()));
        if (decoded.isNull())
            qFatal("Core/Previews:%d: Fatal error", __LINE__);
        return decoded;
    }();
    return image;
}

const QImage &Previews::placeholderImage()
{
    // Converted once from the decoded image, which also stays cached.
    static const QImage image = placeholderNSImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return image;
}

} // namespace Core
