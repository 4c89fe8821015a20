import QtQuick
import QtQuick.Layouts
import Quillon.Playback 1.0

// The caption band of an item along one edge of its area: title and creator at the
// left, the QR code of the work's page with the logo in its middle at the right. Its
// edge, turn and size follow the screen's title-card rotation.
Item {
    id: root
    property AppDisplaySettings displaySettings
    property string title
    property string creator
    property string externalUrl
    property color textColor: "white"
    readonly property alias card: card

    TitleCardModel {
        id: card
        areaWidth: root.width
        areaHeight: root.height
        displaySettings: root.displaySettings
        title: root.title
        creator: root.creator
        externalUrl: root.externalUrl
    }

    Item {
        id: band
        objectName: "titleCardBand"
        width: card.cardLength
        height: card.cardThickness
        x: card.centerX - width / 2
        y: card.centerY - height / 2
        rotation: card.cardRotation

        Rectangle {
            anchors.fill: parent
            color: "black"
            opacity: 0.5
        }

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: card.inset
            anchors.rightMargin: card.inset
            spacing: card.spacing

            ColumnLayout {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignLeft | Qt.AlignVCenter
                spacing: 0
                Text {
                    Layout.fillWidth: true
                    text: card.title
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: root.textColor
                    font.family: card.fontFamily
                    font.weight: Font.Bold
                    font.pixelSize: Math.max(1, Math.round(card.titleFontSize))
                }
                Text {
                    Layout.fillWidth: true
                    text: card.creator
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: root.textColor
                    font.family: card.fontFamily
                    font.weight: Font.Normal
                    font.pixelSize: Math.max(1, Math.round(card.creatorFontSize))
                }
            }

            Item {
                objectName: "qrBlock"
                visible: card.showsQRCode
                Layout.preferredWidth: card.qrSide
                Layout.preferredHeight: card.qrSide
                Layout.alignment: Qt.AlignRight | Qt.AlignVCenter

                QRCodeView {
                    anchors.fill: parent
                    image: card.qrImage
                }
                SablewickLogo {
                    width: card.logoSide
                    height: card.logoSide
                    anchors.centerIn: parent
                }
            }
        }
    }
}
