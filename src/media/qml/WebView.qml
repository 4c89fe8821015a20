import QtQuick
import QtWebEngine
import Quillon.Media 1.0

// One page in a web view: a cached page through our scheme or a live page. Loads and
// navigations go only to http(s) addresses, our scheme and empty pages.
Item {
    id: root
    property url url
    property bool lightMode: false
    property alias reportDelay: controller.reportDelay
    property alias reportsFailures: controller.reportsFailures
    readonly property alias webView: view
    signal pageLoaded(var webView)

    WebEngineView {
        id: view
        anchors.fill: parent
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
            onLoadReported: function(webView) { root.pageLoaded(webView) }
        }
    }
}
