import QtQuick
import Quillon.Shell
import "qrc:/quillon/playback/qml"

// A paired screen: the background colour of the channel, the item on screen (or the idle
// screen, or black), and a black cover that fades in before an item changes and out after.
Item {
    id: root

    required property var view      // Orvane::ScreenContentView
    required property var rootView  // Orvane::ContentView

    Rectangle {
        objectName: "screenBackground"
        anchors.fill: parent
        color: root.view.backgroundColor
    }

    Item {
        id: content
        anchors.fill: parent
        anchors.topMargin: root.view.borderInset
        anchors.bottomMargin: root.view.borderInset

        Loader {
            id: contentLoader
            objectName: "contentLoader"
            anchors.fill: parent
            sourceComponent: root.view.content === ScreenContent.Idle ? idleScreen
                           : root.view.content === ScreenContent.Item ? itemView
                           : blank
        }
    }

    Rectangle {
        id: cover
        objectName: "cover"
        anchors.fill: parent
        color: "black"
        opacity: 1.0
    }

    NumberAnimation {
        id: fade
        target: cover
        property: "opacity"
    }

    Connections {
        target: root.view
        function onCoverChanged(opacity, durationMs, easing) {
            fade.stop()
            if (durationMs <= 0) {
                cover.opacity = opacity
                return
            }
            fade.from = cover.opacity
            fade.to = opacity
            fade.duration = durationMs
            fade.easing.type = easing
            fade.start()
        }
    }

    Component {
        id: idleScreen
        IdleScreen {
            screenName: root.view.screenName
            Component.onCompleted: root.view.idleScreenDidAppear()
        }
    }

    Component {
        id: blank
        Rectangle { color: "black" }
    }

    Component {
        id: itemView
        CommandView {
            objectName: "commandView"
            command: root.view.command
            displaySettings: root.rootView.displaySettings
            lightMode: false
            onCommandWebAssetLoaded: root.view.commandWebAssetLoaded()
        }
    }

    Component.onCompleted: {
        if (!fade.running)
            cover.opacity = root.view.coverOpacity
        root.rootView.screenDidAppear()
    }
}
