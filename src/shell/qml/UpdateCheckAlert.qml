import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillon.Shell

// The update check's alert: open while a check runs (with "Cancel") and until its result
// is dismissed. A newer release offers "Open Release Page" when the feed names a page.
Dialog {
    id: alert

    property UpdateChecker updater: null
    readonly property int updateState: updater ? updater.state : UpdateChecker.Idle
    readonly property bool offersPage: updateState === UpdateChecker.UpdateAvailable && updater.hasReleasePage

    objectName: "updateCheckAlert"
    title: updater ? updater.alertTitle : ""
    modal: true
    closePolicy: Popup.CloseOnEscape
    anchors.centerIn: Overlay.overlay
    width: Math.min(440, parent ? parent.width - 40 : 440)

    contentItem: ColumnLayout {
        spacing: 12
        Label {
            objectName: "updateCheckMessage"
            Layout.fillWidth: true
            text: alert.updater ? alert.updater.alertMessage : ""
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
        }
        BusyIndicator {
            Layout.alignment: Qt.AlignHCenter
            visible: alert.updateState === UpdateChecker.Checking
            running: visible
        }
    }

    footer: Item {
        implicitHeight: buttons.implicitHeight + 24

        RowLayout {
            id: buttons
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            Button {
                objectName: "updateCheckCancelButton"
                text: "Cancel"
                visible: alert.updateState === UpdateChecker.Checking
                onClicked: alert.updater.cancel()
            }
            Button {
                objectName: "updateCheckLaterButton"
                text: "Later"
                visible: alert.offersPage
                onClicked: alert.updater.dismiss()
            }
            Button {
                objectName: "updateCheckOpenButton"
                text: "Open Release Page"
                visible: alert.offersPage
                onClicked: alert.updater.openReleasePage()
            }
            Button {
                objectName: "updateCheckOkButton"
                text: "OK"
                visible: alert.updateState !== UpdateChecker.Checking && !alert.offersPage
                onClicked: alert.updater.dismiss()
            }
        }
    }

    // Escape: stops a running check, or dismisses the result.
    onClosed: {
        if (!updater)
            return
        if (updater.state === UpdateChecker.Checking)
            updater.cancel()
        else if (updater.state !== UpdateChecker.Idle)
            updater.dismiss()
    }

    Component.onCompleted: if (updateState !== UpdateChecker.Idle) open()

    onUpdateStateChanged: {
        if (updateState === UpdateChecker.Idle)
            close()
        else if (!visible)
            open()
    }
}
