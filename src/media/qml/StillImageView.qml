import QtQuick

// A still image scaled as a whole, keeping its proportions: fitted into its frame, or
// covering it (fill). Falls back to the placeholder if the file fails to load.
Item {
    id: root
    property url source
    property url placeholder
    property bool fill: false
    clip: true

    Image {
        anchors.fill: parent
        source: root.source
        fillMode: root.fill ? Image.PreserveAspectCrop : Image.PreserveAspectFit
        asynchronous: true
        cache: false
        smooth: true
        mipmap: true
        onStatusChanged: if (status === Image.Error && source !== root.placeholder) source = root.placeholder
    }
}
