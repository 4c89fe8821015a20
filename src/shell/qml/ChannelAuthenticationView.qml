import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "qrc:/quillon/ui/qml"
import Quillon.UI

// The pairing form of an unpaired screen window: the user types a channel name and submits
// it with the return key or the button.
Item {
    id: root

    required property var form

    ColumnLayout {
        anchors.centerIn: parent
        width: parent.width - 100

        ColumnLayout {
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 40
            Layout.bottomMargin: 150
            spacing: 20

            KitText {
                Layout.alignment: Qt.AlignHCenter
                topPadding: 20
                text: "Add new channel"
                textStyle: UIFont.LargeTitle
            }
            KitText {
                Layout.alignment: Qt.AlignHCenter
                text: "Enter a Orvane channel to add a new screen."
                textStyle: UIFont.Body
            }
            KitText {
                id: helpLink
                objectName: "helpLink"
                Layout.alignment: Qt.AlignHCenter
                text: "Need help finding your channels?"
                textStyle: UIFont.Caption2
                color: palette.link
                font.underline: helpHover.hovered
                HoverHandler { id: helpHover; cursorShape: Qt.PointingHandCursor }
                TapHandler { onTapped: root.form.openHelp() }
            }
        }

        ConditionalOverlay {
            Layout.fillWidth: true
            Layout.bottomMargin: 25
            condition: root.form.isRegistering
            overlay: Component { BusyIndicator { running: true } }

            RowLayout {
                anchors.fill: parent
                spacing: 24
                enabled: !root.form.isRegistering

                KitText {
                    text: root.form.domainLabel
                    textStyle: UIFont.LargeTitle
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 0

                    TextField {
                        id: channelField
                        objectName: "channelField"
                        Layout.fillWidth: true
                        text: root.form.channelName
                        onTextEdited: root.form.channelName = text
                        onAccepted: root.form.registerChannel()
                        font.pixelSize: 30
                        horizontalAlignment: TextInput.AlignLeft
                        color: palette.text
                        background: null
                        leftPadding: 0
                        rightPadding: 0
                    }
                    Rectangle {
                        Layout.fillWidth: true
                        height: 1
                        color: "white"
                    }
                }
            }
        }

        Label {
            objectName: "errorLine"
            Layout.fillWidth: true
            Layout.preferredHeight: 50
            Layout.bottomMargin: 25
            text: root.form.errorMessage
            textFormat: Text.PlainText
            color: "red"
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
        }

        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            Layout.bottomMargin: 75

            Button {
                id: submitButton
                objectName: "submitButton"
                text: "Submit \u23CE"
                topPadding: 20
                bottomPadding: 20
                leftPadding: 40
                rightPadding: 40
                contentItem: Text {
                    text: submitButton.text
                    font: submitButton.font
                    color: "white"
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle {
                    radius: 6
                    color: submitButton.down ? Qt.darker(palette.highlight, 1.2) : palette.highlight
                }
                onClicked: root.form.registerChannel()
            }
        }
    }

    Component.onCompleted: channelField.forceActiveFocus()
}
