import QtQuick

// A capsule switch: a track 40 by 22 points, green while on and in the text colour while
// off, and a round knob of 20 points in the inverted text colour, 9 points right of the
// centre while on and 9 points left while off. A tap flips `isOn` and then emits `toggle`
// with the new value. `isOn` belongs to the caller, who may also set it.
Item {
    id: root

    property bool isOn: false
    // Length of the knob's move in milliseconds (0: no animation).
    property int animationDuration: 500
    readonly property color primaryColor: palette.windowText
    readonly property color onColor: "#30d158"

    signal toggle(bool isOn)

    implicitWidth: 40
    implicitHeight: 22

    Rectangle {
        id: track
        objectName: "toggleTrack"
        anchors.centerIn: parent
        width: 40
        height: 22
        radius: height / 2
        color: root.isOn ? root.onColor : root.primaryColor
        Behavior on color {
            ColorAnimation { duration: Math.round(root.animationDuration * 0.7); easing.type: Easing.InOutQuad }
        }
    }

    Rectangle {
        id: knob
        objectName: "toggleKnob"
        readonly property real offset: root.isOn ? 9 : -9
        width: 20
        height: 20
        radius: 10
        x: (root.width - width) / 2 + offset
        y: (root.height - height) / 2
        color: Qt.rgba(1 - root.primaryColor.r, 1 - root.primaryColor.g, 1 - root.primaryColor.b, root.primaryColor.a)
        Behavior on x {
            NumberAnimation { duration: root.animationDuration; easing.type: Easing.OutCubic }
        }
    }

    TapHandler {
        onTapped: {
            root.isOn = !root.isOn
            root.toggle(root.isOn)
        }
    }
}
