import QtQuick
import QtWebEngine
import Quillon.Media 1.0

// One page in a web view: a cached page through our scheme or a live page. Loads and
// navigations go only to http(s) addresses, our scheme and empty pages. When the page's
// renderer has ended twice, the placeholder stands in for the page.
Item {
    id: root
    property url url
    property url placeholder
    property bool lightMode: false
    property bool liveLoad: false
    property alias reportDelay: controller.reportDelay
    property alias reportsFailures: controller.reportsFailures
    property alias loadTimeout: controller.loadTimeout
    readonly property alias webView: view
    signal pageLoaded(var webView)

    // The first web view brings up the web engine through it, before the view is made.
    WebEngineStart {}

    WebEngineView {
        id: view
        anchors.fill: parent
        visible: !controller.showsPlaceholder
        // The web profile, with our page scheme on it (brought up by WebEngineStart above).
        profile: controller.profile
        // Without light mode only the page paints.
        backgroundColor: root.lightMode ? "white" : "transparent"
        settings.showScrollBars: false
        settings.playbackRequiresUserGesture: false
        settings.localContentCanAccessFileUrls: false
        settings.javascriptCanOpenWindows: false
        settings.focusOnNavigationEnabled: false
        Component.onCompleted: {
            // Tells the controller when each main-frame document has begun to arrive; in
            // place before the first load starts.
            userScripts.collection = [{
                name: "document-mark",
                sourceCode: controller.documentMarkScript,
                injectionPoint: WebEngineScript.DocumentCreation,
                worldId: WebEngineScript.ApplicationWorld,
                runsOnSubFrames: false
            }]
            url = Qt.binding(function() { return controller.allowsNavigation(root.url) ? root.url : "about:blank" })
        }

        onLoadingChanged: function(info) { controller.loadingChanged(info.status, info.errorDomain, view) }
        onJavaScriptConsoleMessage: function(level, message, lineNumber, sourceID) {
            controller.consoleMessage(level, message, lineNumber, sourceID)
        }
        onRenderProcessTerminated: function(terminationStatus, exitCode) {
            controller.renderProcessTerminated(terminationStatus, exitCode, root.url)
        }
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
            onReloadRequested: view.reload()
            onLightModeScriptRequested: function(script) {
                view.runJavaScript(script, function(result) { controller.lightModeScriptFinished(result) })
            }
        }
    }

    Image {
        anchors.fill: parent
        visible: controller.showsPlaceholder
        source: visible ? root.placeholder : ""
        fillMode: Image.PreserveAspectFit
        asynchronous: true
        smooth: true
    }
}
