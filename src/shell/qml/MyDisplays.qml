import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "qrc:/quillon/ui/qml"
import Quillon.UI

// The "My Displays" window: the paired channels sorted by name, a button for a new screen,
// and the application's menu bar. The menu commands are application-wide shortcuts, so they
// also work from a screen window, in full screen too.
ApplicationWindow {
    id: root

    required property var app

    title: "My Displays"
    width: 640
    height: 480
    minimumWidth: 480
    minimumHeight: 280
    visible: true
    color: "black"

    menuBar: MenuBar {
        objectName: "menuBar"

        CommandMenu {
            title: "Quillon"
            CheckForUpdatesView { updater: root.app.updater }
            MenuSeparator {}
            LoginItemButton { loginItem: root.app.loginItem }
            MenuSeparator {}
            CommandMenuItem { text: "Quit"; shortcutText: "Ctrl+Q"; onTriggered: root.app.quit() }
        }
        CommandMenu {
            title: "Windows"
            CommandMenuItem { text: "Create New Window"; shortcutText: "Ctrl+N"; onTriggered: root.app.createNewWindow() }
        }
        CommandMenu {
            title: "Display"
            CommandMenuItem { text: "Toggle Full Screen"; shortcutText: "Ctrl+F"; onTriggered: root.app.toggleFullScreen() }
            CommandMenuItem { text: "Rotate Content Clockwise"; shortcutText: "Ctrl+R"; onTriggered: root.app.rotateContentClockwise() }
            CommandMenuItem { text: "Rotate Title Cards Clockwise"; shortcutText: "Ctrl+Shift+R"; onTriggered: root.app.rotateTitleCardsClockwise() }
            CommandMenuItem { text: "Toggle Title Cards"; shortcutText: "Ctrl+T"; onTriggered: root.app.toggleTitleCards() }
            CommandMenuItem { text: "Toggle Title Card QR Code"; shortcutText: "Ctrl+Shift+T"; onTriggered: root.app.toggleTitleCardQRCode() }
            MenuSeparator {}
            CommandMenuItem { text: "Toggle Cursor Visibility"; shortcutText: "Ctrl+C"; onTriggered: root.app.toggleCursorVisibility() }
        }
        CommandMenu {
            title: "Debug"
            onAboutToShow: root.app.refreshDebugMenu()
            CommandMenuItem {
                text: "Open Log"; shortcutText: "Ctrl+L"
                visible: root.app.hasLogsDirectory && root.app.hasLogFile
                onTriggered: root.app.openLog()
            }
            CommandMenuItem {
                text: "Reveal All Logs"; shortcutText: "Ctrl+Shift+L"
                visible: root.app.hasLogsDirectory
                onTriggered: root.app.revealAllLogs()
            }
            MenuSeparator { visible: root.app.hasLogsDirectory; height: visible ? implicitHeight : 0 }
            CommandMenuItem {
                text: "Reset All Settings"
                visible: root.app.hasLogsDirectory
                onTriggered: root.app.requestReset()
            }
        }
    }

    Shortcut { sequence: "Ctrl+Q"; context: Qt.ApplicationShortcut; onActivated: root.app.quit() }
    Shortcut { sequence: "Ctrl+N"; context: Qt.ApplicationShortcut; onActivated: root.app.createNewWindow() }
    Shortcut { sequence: "Ctrl+F"; context: Qt.ApplicationShortcut; onActivated: root.app.toggleFullScreen() }
    Shortcut { sequence: "Ctrl+R"; context: Qt.ApplicationShortcut; onActivated: root.app.rotateContentClockwise() }
    Shortcut { sequence: "Ctrl+Shift+R"; context: Qt.ApplicationShortcut; onActivated: root.app.rotateTitleCardsClockwise() }
    Shortcut { sequence: "Ctrl+T"; context: Qt.ApplicationShortcut; onActivated: root.app.toggleTitleCards() }
    Shortcut { sequence: "Ctrl+Shift+T"; context: Qt.ApplicationShortcut; onActivated: root.app.toggleTitleCardQRCode() }
    Shortcut { sequence: "Ctrl+C"; context: Qt.ApplicationShortcut; onActivated: root.app.toggleCursorVisibility() }
    Shortcut {
        sequence: "Ctrl+L"; context: Qt.ApplicationShortcut
        enabled: root.app.hasLogsDirectory && root.app.hasLogFile
        onActivated: root.app.openLog()
    }
    Shortcut {
        sequence: "Ctrl+Shift+L"; context: Qt.ApplicationShortcut
        enabled: root.app.hasLogsDirectory
        onActivated: root.app.revealAllLogs()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.margins: 20
            spacing: 8

            RowLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 45
                Layout.rightMargin: 20
                Layout.bottomMargin: 20

                KitText {
                    text: "My Displays"
                    textStyle: UIFont.LargeTitle
                    bottomPadding: 10
                }
                Item { Layout.fillWidth: true }
                Button {
                    id: addDisplayButton
                    objectName: "addDisplayButton"
                    padding: 0
                    contentItem: KitText {
                        text: "Add Display (Ctrl+N)"
                        textStyle: UIFont.Title3
                        color: "black"
                        leftPadding: 5
                        rightPadding: 5
                        topPadding: 10
                        bottomPadding: 10
                    }
                    background: Rectangle {
                        color: addDisplayButton.down ? "#d0d0d0" : "white"
                        radius: 4
                    }
                    onClicked: root.app.addDisplay()
                }
            }

            ListView {
                id: channelList
                objectName: "channelList"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                spacing: 0
                model: root.app.sortedChannels
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                delegate: ChannelRow {
                    required property string modelData
                    name: modelData
                    width: ListView.view.width
                    onTapped: (channelName) => root.app.openChannel(channelName)
                    onTrash: (channelName) => root.app.requestRemoval(channelName)
                }
            }
        }

        KitText {
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 20
            Layout.bottomMargin: 20
            textStyle: UIFont.Footnote
            opacity: 0.7
            text: "Click a display to open its screen window. Ctrl+F toggles full screen."
        }
    }

    Alert {
        id: removeDisplayAlert
        objectName: "removeDisplayAlert"
        title: "Remove display?"
        message: "You can always add it back later if you change your mind."
        primaryText: "Remove"
        primaryDestructive: true
        secondaryText: "Cancel"
        onPrimaryClicked: root.app.removeDisplay()
        onSecondaryClicked: root.app.cancelRemoval()
        onClosed: if (root.app.isAlertShowing) root.app.cancelRemoval()
    }

    Alert {
        id: resetAlert
        objectName: "resetAlert"
        title: "Reset All Settings"
        message: "Are you sure you want to reset your settings? This will require you to re-pair your device. The application will be closed."
        primaryText: "Cancel"
        secondaryText: "Reset"
        secondaryDestructive: true
        onPrimaryClicked: root.app.showResetAlert = false
        onSecondaryClicked: root.app.resetAllSettings()
        onClosed: if (root.app.showResetAlert) root.app.showResetAlert = false
    }

    Connections {
        target: root.app
        function onIsAlertShowingChanged() {
            if (root.app.isAlertShowing) removeDisplayAlert.open(); else removeDisplayAlert.close()
        }
        function onShowResetAlertChanged() {
            if (root.app.showResetAlert) resetAlert.open(); else resetAlert.close()
        }
    }

    UpdateCheckAlert { updater: root.app.updater }
}
