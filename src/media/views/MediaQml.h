#pragma once

namespace CoreAsset {

// Registers our URL scheme for pages with the web engine. Must run before the
// QGuiApplication exists; the media views' own static initializer does it as well, so an
// explicit call is only needed where that initializer may not be linked in.
void registerUrlSchemes();

// Registers the media view types for QML (module "Quillon.Media" 1.0: AssetViewModel,
// WebPageController, MpvVideoItem, WebEngineStart). It leaves the web engine alone: the
// engine, with the page scheme's handler, comes with the first web view (WebEngineStart).
// Call once on the main thread after the application object exists and before QML that uses
// the views is loaded. The views themselves are QML files in qrc:/quillon/media/qml
// (AssetView, PlayerView, WebView, SVGView, GifView, StillImageView, ExtendedBackgroundImage).
void registerQmlTypes();

} // namespace CoreAsset
