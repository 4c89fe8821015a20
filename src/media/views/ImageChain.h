#pragma once

#include "media/Asset.h"

#include <QImage>
#include <QString>
#include <QUrl>
#include <optional>

namespace CoreAsset {

// The placeholder picture that ships with the application, shown whenever an asset's
// image cannot be found or decoded.
// Its asset: ("png", image) with the resource's URL as both remote and local URL.
const Asset &placeholderAsset();
// Resource path (":/...") and URL ("qrc:/...") of the placeholder picture.
QString placeholderPath();
QUrl placeholderUrl();

// The absolute path of an asset's media file: the placeholder's resource for the
// placeholder, else the file named by localUrl inside the media cache folder. None when
// there is no such file.
std::optional<QString> resolvedMediaPath(const Asset &asset);
// The absolute path of the file with this plain name (one path component) in the media
// cache folder, when it exists there.
std::optional<QString> cachedFilePath(const QString &fileName);
// The same as a URL for the views: file:// for cached media, qrc: for the resource.
QUrl mediaUrl(const QString &resolvedPath);

// The image chain: the asset's own file when it decodes, else the placeholder's image,
// else (placeholder undecodable) a null image. Decodes on every call.
struct ChainImage
{
    QImage image;
    QUrl url;   // the file the image came from (the placeholder's URL when it fell back)
};
ChainImage chainImage(const Asset &asset);
QImage assetImage(const Asset &asset);
QUrl assetImageUrl(const Asset &asset);

// Whether the file at the path decodes as an image (the first frame of an animation).
bool decodesAsImage(const QString &path);

} // namespace CoreAsset
