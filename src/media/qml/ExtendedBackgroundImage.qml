import QtQuick

// A still image fitted into its frame over a background coloured from its own edge
// pixels: one colour, or (split) the top pixel's colour above the bottom pixel's.
Item {
    id: root
    property url source
    property url placeholder
    property color topColor: "white"
    property color bottomColor: "white"
    property bool split: false

    Column {
        anchors.fill: parent
        Rectangle {
            width: parent.width
            height: root.split ? parent.height / 2 : parent.height
            color: root.topColor
        }
        Rectangle {
            width: parent.width
            height: parent.height / 2
            visible: root.split
            color: root.bottomColor
        }
    }

    StillImageView {
        anchors.fill: parent
        source: root.source
        placeholder: root.placeholder
        fill: false
    }
}
