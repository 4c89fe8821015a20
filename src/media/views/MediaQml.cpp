#include "media/views/MediaQml.h"

#include "media/views/AssetViewModel.h"
#include "media/views/MediaUrlScheme.h"
#include "media/views/MpvVideoItem.h"
#include "media/views/WebEngineStart.h"

#include <QQmlEngine>

namespace CoreAsset {
namespace {

// Runs before main() in every binary that links this file (it is linked whenever the
// views are registered), so the scheme is known before the application object exists.
const bool schemeRegisteredAtStart = (MediaScheme::registerScheme(), true);

} // namespace

void registerUrlSchemes()
{
    Q_UNUSED(schemeRegisteredAtStart);
    MediaScheme::registerScheme();
}

void registerQmlTypes()
{
    static bool registered = false;
    if (!registered) {
        registered = true;
        qmlRegisterType<AssetViewModel>("Quillon.Media", 1, 0, "AssetViewModel");
        qmlRegisterType<WebPageController>("Quillon.Media", 1, 0, "WebPageController");
        qmlRegisterType<MpvVideoItem>("Quillon.Media", 1, 0, "MpvVideoItem");
        qmlRegisterType<WebEngineStarter>("Quillon.Media", 1, 0, "WebEngineStart");
    }
}

} // namespace CoreAsset
