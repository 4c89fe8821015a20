import QtQuick
import QtWebEngine
import Quillon.Media 1.0

// One page in a web view: a cached page through our scheme or a live page. Loads and
// navigations go only to http(s) addresses, our scheme and empty pages.
Item {
    id: root
    property url url
    property bool lightMode: false
    property bool liveLoad: false
    property alias reportDelay: controller.reportDelay
    property alias reportsFailures: controller.reportsFailures
    property alias loadTimeout: controller.loadTimeout
    readonly property alias webView: view
    signal pageLoaded(var webView)

    WebEngineView {
        id: view
        anchors.fill: parent
        // The first web view brings up the web profile, with our page scheme on it.
        profile: controller.profile
        // Without light mode only the page paints.
        backgroundColor: root.lightMode ? "white" : "transparent"
        settings.showScrollBars: false
        settings.playbackRequiresUserGesture: false
        settings.localContentCanAccessFileUrls: false
        settings.javascriptCanOpenWindows: false
        settings.focusOnNavigationEnabled: false
        url: controller.allowsNavigation(root.url) ? root.url : "about:blank"

        onLoadingChanged: function(info) { controller.loadingChanged(info.status, info.errorDomain, view) }
        onNavigationRequested: function(request) {
            if (!controller.allowsNavigation(request.url))
                request.action = WebEngineNavigationRequest.IgnoreRequest
        }

        WebPageController {
            id: controller
            lightMode: root.lightMode
            liveLoad: root.liveLoad
            onLoadReported: function(webView) { root.pageLoaded(webView) }
            onStopRequested: view.stop()
            onLightModeScriptRequested: function(script) {
                view.runJavaScript(script, function(result) { controller.lightModeScriptFinished(result) })
            }
        }
    }
}
