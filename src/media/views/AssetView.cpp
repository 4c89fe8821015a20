/*
 * Decides what a media view shows for an asset or an address. assetView tries the player, web, GIF
 * and SVG builders in that order and falls back to the still image, so the first builder whose
 * kind test, file lookup and content check all pass wins; every builder returns nothing rather
 * than failing. The GIF and SVG builders share imageFileOfType, which reads the whole file before
 * its content is checked. liveWebView and isAllowedPageUrl both rely on
 * Platform::isAllowedRemoteUrl for remote addresses.
 */
#include "media/views/AssetView.h"

#include "media/views/ImageChain.h"
#include "media/views/MediaUrlScheme.h"
#include "media/views/SvgDocument.h"
#include "platform/UrlText.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>

namespace CoreAsset {
namespace {

// The registered type of a file name extension, by exact identity.
bool extensionIsType(const QString &path, const char *mimeName)
{
    static const QMimeDatabase database;
    // suffix() is the text after the last dot, so "clip.tar.gif" gives "gif"; a name with no dot
    // gives an empty suffix and is rejected without a lookup.
    const QString suffix = QFileInfo(path).suffix();
    if (suffix.isEmpty())
        return false;
    // Only the extension is matched, through the made-up name "file.<suffix>", so the file's
    // contents never sway the result; the canonical type name must equal mimeName exactly.
    return database.mimeTypeForFile(QStringLiteral("file.") + suffix, QMimeDatabase::MatchExtension).name()
        == QLatin1String(mimeName);
}

// The resolved path together with the file's entire contents, so a caller can check the bytes and
// build its URL from the path.
struct MediaFile
{
    QString path;
    QByteArray bytes;
};

// The file and bytes of an image asset whose file extension stands exactly for the type.
std::optional<MediaFile> imageFileOfType(const Asset &asset, const char *mimeName)
{
    if (asset.fileType().identifier() != FileType::Identifier::image)
        return std::nullopt;
    const auto path = resolvedMediaPath(asset);
    if (!path || !extensionIsType(*path, mimeName))
        return std::nullopt;
    QFile file(*path);
    // An unreadable file counts as not of this type, so assetView moves on and ends at the still
    // image.
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return MediaFile{*path, file.readAll()};
}

} // namespace

// Compares every field, so AssetViewModel::setChoice can skip an identical choice without emitting
// choiceChanged.
bool AssetViewChoice::operator==(const AssetViewChoice &other) const
{
    return kind == other.kind && source == other.source && contentMode == other.contentMode
        && lightMode == other.lightMode && liveLoad == other.liveLoad && topColor == other.topColor
        && bottomColor == other.bottomColor;
}

std::optional<AssetViewChoice> playerView(const Asset &asset, ContentMode contentMode, bool lightMode)
{
    // Only a resolved path is needed; the video file is not opened, so its contents are never
    // checked here.
    if (asset.fileType().identifier() != FileType::Identifier::video)
        return std::nullopt;
    const auto path = resolvedMediaPath(asset);
    if (!path)
        return std::nullopt;
    AssetViewChoice choice;
    choice.kind = ViewKind::player;
    choice.source = mediaUrl(*path);
    choice.contentMode = contentMode;
    choice.lightMode = lightMode;
    return choice;
}

std::optional<AssetViewChoice> webView(const Asset &asset, bool lightMode)
{
    if (asset.fileType().identifier() != FileType::Identifier::html)
        return std::nullopt;
    const auto path = resolvedMediaPath(asset);
    if (!path)
        return std::nullopt;
    AssetViewChoice choice;
    choice.kind = ViewKind::web;
    // Only the cached page's file name goes into the URL, not its directory.
    choice.source = MediaScheme::cachedPageUrl(QFileInfo(*path).fileName(), asset.remoteUrl().toUrl());
    choice.lightMode = lightMode;
    return choice;
}

std::optional<AssetViewChoice> gifView(const Asset &asset)
{
    const auto file = imageFileOfType(asset, "image/gif");
    // QImage::fromData gives a null image for bytes it cannot decode; a file named .gif that fails
    // here is not of the SVG type either, so it ends as a still image.
    if (!file || QImage::fromData(file->bytes).isNull())
        return std::nullopt;
    AssetViewChoice choice;
    choice.kind = ViewKind::gif;
    choice.source = mediaUrl(file->path);
    return choice;
}

std::optional<AssetViewChoice> svgView(const Asset &asset)
{
    const auto file = imageFileOfType(asset, "image/svg+xml");
    if (!file || !svgDocumentFromData(file->bytes))
        return std::nullopt;
    AssetViewChoice choice;
    choice.kind = ViewKind::svg;
    // The page is addressed by file name through the media scheme, not by the file's own path.
    choice.source = MediaScheme::svgPageUrl(QFileInfo(file->path).fileName());
    return choice;
}

AssetViewChoice stillImageView(const Asset &asset, ContentMode contentMode)
{
    AssetViewChoice choice;
    choice.kind = ViewKind::still;
    choice.source = assetImageUrl(asset);
    choice.contentMode = contentMode;
    return choice;
}

AssetViewChoice assetView(const Asset &asset, ContentMode contentMode, bool lightMode)
{
    if (auto choice = playerView(asset, contentMode, lightMode))
        return *choice;
    if (auto choice = webView(asset, lightMode))
        return *choice;
    if (auto choice = gifView(asset))
        return *choice;
    if (auto choice = svgView(asset))
        return *choice;
    return stillImageView(asset, contentMode);
}

AssetViewChoice liveWebView(const QUrl &url, bool lightMode)
{
    // A rejected address gets the placeholder asset's still image, fitted, so the caller always
    // has something to show.
    if (!Platform::isAllowedRemoteUrl(url))
        return stillImageView(placeholderAsset(), ContentMode::fit);
    AssetViewChoice choice;
    choice.kind = ViewKind::web;
    choice.source = url;
    choice.lightMode = lightMode;
    choice.liveLoad = true;
    return choice;
}

AssetViewChoice extendedBackgroundImage(const Asset &asset, Corner topPixel, Corner bottomPixel)
{
    // Both colours are sampled from the same decoded image whose URL is shown, so the background
    // matches the picture.
    const ChainImage picture = chainImage(asset);
    AssetViewChoice choice;
    choice.kind = ViewKind::extendedBackground;
    choice.source = picture.url;
    choice.topColor = pixelColor(picture.image, topPixel);
    choice.bottomColor = pixelColor(picture.image, bottomPixel);
    return choice;
}

bool isAllowedPageUrl(const QUrl &url)
{
    // Lower-cased first, since schemes are case-insensitive: "ABOUT:blank" passes like
    // "about:blank".
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String(MediaScheme::name))
        return true;
    if (scheme == QLatin1String("about")) {
        // An about: address carries its page name in the path; only "blank" and "srcdoc" pass, so
        // any other about: page is refused.
        const QString path = url.path();
        return path == QLatin1String("blank") || path == QLatin1String("srcdoc");
    }
    // Any other scheme is judged by the remote-address rule.
    return Platform::isAllowedRemoteUrl(url);
}

} // namespace CoreAsset
