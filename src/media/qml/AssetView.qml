import QtQuick
import Quillon.Media 1.0

// The media view of one asset, as its AssetViewModel chose it. Each new choice builds a
// new view and destroys the one before (one page renderer, one player per screen).
Item {
    id: root
    required property AssetViewModel model
    // The caller's light-mode flag, handed to the web page and the video when they are made.
    property bool lightMode: model.lightMode
    // A cached or live web page has loaded (the web view is the argument). SVG pages,
    // videos, GIFs and still images never report.
    signal pageLoaded(var webView)

    function viewFile(kind) {
        switch (kind) {
        case "player": return "PlayerView.qml"
        case "web": return "WebView.qml"
        case "gif": return "GifView.qml"
        case "svg": return "SVGView.qml"
        case "still": return "StillImageView.qml"
        case "extendedBackground": return "ExtendedBackgroundImage.qml"
        }
        return ""
    }

    function viewProperties(kind) {
        const m = root.model
        switch (kind) {
        case "player": return { source: m.source, fill: m.fill, placeholder: m.placeholderSource,
                                lightMode: root.lightMode }
        case "web": return { url: m.source, lightMode: root.lightMode, liveLoad: m.liveLoad,
                             reportDelay: m.pageReportDelay, loadTimeout: m.liveLoadTimeout,
                             placeholder: m.placeholderSource }
        case "svg": return { url: m.source, reportDelay: m.drawingReportDelay, placeholder: m.placeholderSource }
        case "gif": return { source: m.source, placeholder: m.placeholderSource }
        case "still": return { source: m.source, fill: m.fill, placeholder: m.placeholderSource }
        case "extendedBackground": return { source: m.source, placeholder: m.placeholderSource,
                                            topColor: m.topColor, bottomColor: m.bottomColor }
        }
        return {}
    }

    function rebuild() {
        loader.source = ""
        const file = viewFile(root.model.kind)
        if (file !== "")
            loader.setSource(Qt.resolvedUrl(file), viewProperties(root.model.kind))
    }

    Loader {
        id: loader
        anchors.fill: parent
    }

    Binding {
        target: loader.item
        property: "split"
        value: root.model.splitBackground
        when: loader.item !== null && root.model.kind === "extendedBackground"
    }

    Connections {
        target: root.model
        function onChoiceChanged() { root.rebuild() }
    }

    Connections {
        target: loader.item
        ignoreUnknownSignals: true
        function onPageLoaded(webView) {
            if (root.model.kind === "web")
                root.pageLoaded(webView)
        }
    }

    Component.onCompleted: rebuild()
}
