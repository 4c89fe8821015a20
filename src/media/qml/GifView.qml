import QtQuick

// An animated image, running, fitted into its frame; the placeholder if it fails to load.
Item {
    id: root
    property url source
    property url placeholder

    AnimatedImage {
        id: image
        anchors.fill: parent
        source: root.source
        fillMode: Image.PreserveAspectFit
        playing: true
        cache: false
        onStatusChanged: if (status === Image.Error) source = root.placeholder
    }
}
