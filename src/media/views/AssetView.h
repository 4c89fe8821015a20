#pragma once

#include "media/Asset.h"
#include "media/views/EdgeColour.h"

#include <QColor>
#include <QImage>
#include <QString>
#include <QUrl>
#include <optional>

namespace CoreAsset {

// fit shows the whole media inside its frame, fill covers the frame.
enum class ContentMode { fit, fill };

// The kinds of media view. `none` shows nothing (an item without a media record).
enum class ViewKind { none, player, web, gif, svg, still, extendedBackground };

// What a media view shows: the view kind and what it needs. Built by the functions
// below (on any thread: they read and decode files), laid out by the QML views of
// qrc:/quillon/media/qml.
struct AssetViewChoice
{
    ViewKind kind = ViewKind::none;
    QUrl source;                   // file, page (our scheme or a live http(s) address) or image
    ContentMode contentMode = ContentMode::fit;
    bool lightMode = false;
    bool liveLoad = false;         // web: a live page from the network
    // extendedBackground: the colours of the top and bottom pixels (edgeBackgroundIsSplit
    // decides whether the bottom one is shown).
    QColor topColor;
    QColor bottomColor;

    bool operator==(const AssetViewChoice &other) const;
};

// The view for an asset, the first that applies of: a looping video (kind video, file
// present), a cached web page (kind html, file present; served through our scheme with
// the remote URL's query), an animated GIF (kind image, extension of the GIF type, bytes
// that decode), an SVG page (kind image, extension of the SVG type, UTF-8 text that
// wraps into a page), else the still image through the image chain (ending at the
// placeholder). Never fails; reads the files it needs.
AssetViewChoice assetView(const Asset &asset, ContentMode contentMode, bool lightMode);

// The four kind builders that assetView tries in turn.
std::optional<AssetViewChoice> playerView(const Asset &asset, ContentMode contentMode, bool lightMode);
std::optional<AssetViewChoice> webView(const Asset &asset, bool lightMode);
std::optional<AssetViewChoice> gifView(const Asset &asset);
std::optional<AssetViewChoice> svgView(const Asset &asset);
// The still image of the asset (or of the placeholder).
AssetViewChoice stillImageView(const Asset &asset, ContentMode contentMode);

// A live page loaded from its address. Only http(s) addresses that pass
// Platform::isAllowedRemoteUrl load; any other address shows the placeholder instead.
AssetViewChoice liveWebView(const QUrl &url, bool lightMode);

// The still image (through the image chain) over a background coloured from its own
// edge pixels.
AssetViewChoice extendedBackgroundImage(const Asset &asset, Corner topPixel, Corner bottomPixel);

// Whether a web view may load or navigate to an address: http(s) by the transport
// rule of Platform::isAllowedRemoteUrl, our media scheme, and the empty about: pages.
bool isAllowedPageUrl(const QUrl &url);

} // namespace CoreAsset
