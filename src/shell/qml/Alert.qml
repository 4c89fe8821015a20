import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A modal alert: a title, a message and two buttons; the destructive one is drawn in red.
Dialog {
    id: alert

    property string message: ""
    property string primaryText: ""
    property bool primaryDestructive: false
    property string secondaryText: ""
    property bool secondaryDestructive: false

    signal primaryClicked()
    signal secondaryClicked()

    modal: true
    closePolicy: Popup.CloseOnEscape
    anchors.centerIn: Overlay.overlay
    width: 420

    contentItem: Label {
        text: alert.message
        wrapMode: Text.WordWrap
        textFormat: Text.PlainText
    }

    footer: DialogButtonBox {
        alignment: Qt.AlignRight
        Button {
            objectName: "alertPrimaryButton"
            text: alert.primaryText
            palette.buttonText: alert.primaryDestructive ? "#ff453a" : alert.palette.buttonText
            onClicked: { alert.primaryClicked(); alert.close() }
        }
        Button {
            objectName: "alertSecondaryButton"
            text: alert.secondaryText
            palette.buttonText: alert.secondaryDestructive ? "#ff453a" : alert.palette.buttonText
            onClicked: { alert.secondaryClicked(); alert.close() }
        }
    }
}
