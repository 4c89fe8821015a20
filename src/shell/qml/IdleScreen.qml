import QtQuick
import QtQuick.Layouts
import "qrc:/quillon/ui/qml"
import Quillon.UI

// What a paired screen shows while its channel has sent nothing to play.
Item {
    id: idle

    required property string screenName

    ColumnLayout {
        anchors.fill: parent

        KitText {
            objectName: "idleScreenName"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 20
            // A long name is cut short with an ellipsis rather than widening the layout
            // beyond the window, which would push the other texts off screen.
            Layout.maximumWidth: idle.width - 40
            elide: Text.ElideRight
            text: idle.screenName
            textStyle: UIFont.LargeTitle
        }
        Item { Layout.fillHeight: true }
        ColumnLayout {
            Layout.alignment: Qt.AlignHCenter
            KitText {
                Layout.alignment: Qt.AlignHCenter
                text: "Nothing currently playing"
                textStyle: UIFont.LargeTitle
            }
            KitText {
                Layout.alignment: Qt.AlignHCenter
                text: "To get started, cast to this screen from your Control app"
                textStyle: UIFont.Body
            }
        }
        Item { Layout.fillHeight: true }
        ColumnLayout {
            Layout.alignment: Qt.AlignHCenter
            Layout.bottomMargin: 20
            KitText {
                Layout.alignment: Qt.AlignHCenter
                text: "Press Ctrl + F to toggle full screen"
                textStyle: UIFont.Callout
            }
            KitText {
                Layout.alignment: Qt.AlignHCenter
                text: "Press Ctrl + C to toggle mouse cursor visibility"
                textStyle: UIFont.Callout
            }
        }
    }
}
