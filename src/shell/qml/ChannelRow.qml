import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "qrc:/quillon/ui/qml"
import Quillon.UI

// One paired channel in "My Displays": a click opens its screen, "Remove" asks to remove it.
Item {
    id: row

    required property string name
    property bool canRemove: true
    readonly property bool hovered: rowHover.hovered

    signal tapped(string name)
    signal trash(string name)

    implicitHeight: content.implicitHeight + divider.height
    implicitWidth: content.implicitWidth

    Rectangle {
        id: content
        objectName: "channelRowContent"
        anchors.left: parent.left
        anchors.right: parent.right
        implicitHeight: layout.implicitHeight + 14
        implicitWidth: layout.implicitWidth + 40
        radius: 2
        color: row.hovered ? Qt.hsva(0, 0, 0.2, 1) : "black"
        scale: row.hovered ? 1.01 : 1.0
        Behavior on color { ColorAnimation { duration: 50; easing.type: Easing.InOutQuad } }
        Behavior on scale { NumberAnimation { duration: 50; easing.type: Easing.InOutQuad } }

        HoverHandler { id: rowHover }
        TapHandler { onTapped: row.tapped(row.name) }

        RowLayout {
            id: layout
            anchors.fill: parent
            anchors.leftMargin: 20
            anchors.rightMargin: 20
            anchors.topMargin: 7
            anchors.bottomMargin: 7
            spacing: 0

            Text {
                text: "\u25B6"
                color: palette.windowText
                font.pixelSize: 12
                opacity: row.hovered ? 1.0 : 0.0
                Behavior on opacity { NumberAnimation { duration: 50; easing.type: Easing.InOutQuad } }
                Layout.rightMargin: 10
            }
            KitText {
                objectName: "channelName"
                text: row.name
                textStyle: UIFont.Title3
                opacity: 0.9
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            Button {
                id: removeLink
                objectName: "removeLink"
                visible: row.canRemove
                flat: true
                padding: 4
                background: null
                contentItem: Text {
                    text: "Remove"
                    color: "red"
                    font.underline: removeLink.hovered
                    textFormat: Text.PlainText
                }
                HoverHandler { cursorShape: Qt.PointingHandCursor }
                onClicked: row.trash(row.name)
            }
        }
    }

    Rectangle {
        id: divider
        anchors.top: content.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        height: 1
        color: palette.mid
        opacity: row.hovered ? 0.0 : 1.0
        Behavior on opacity { NumberAnimation { duration: 50; easing.type: Easing.InOutQuad } }
    }
}
