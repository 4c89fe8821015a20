import QtQuick
import Quillon.Media 1.0

// A video that plays at once, without controls, in an endless loop, fitted into (fill:
// covering) its frame. A player that stalls or fails is built anew by the video item; one
// that keeps failing gives way to the placeholder, so the view never stays black.
Item {
    id: root
    property url source
    property url placeholder
    property bool fill: false
    // Written to standard output once, when the view is made with it.
    property bool lightMode: false
    readonly property alias video: video
    clip: true

    MpvVideoItem {
        id: video
        anchors.fill: parent
        source: root.source
        fill: root.fill
        lightMode: root.lightMode
        visible: !failed
    }

    StillImageView {
        anchors.fill: parent
        visible: video.failed
        source: video.failed ? root.placeholder : ""
        placeholder: root.placeholder
    }
}
