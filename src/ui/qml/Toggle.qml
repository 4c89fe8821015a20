import QtQuick

// A capsule switch: a track 40 by 22 points, green while on and in the text colour while
// off, and a round knob of 20 points in the inverted text colour, 9 points right of the
// centre while on and 9 points left while off. A tap flips `isOn` and then emits `toggle`
// with the new value. `isOn` belongs to the caller, who may also set it.
Item {
    id: root

    property bool isOn: false
    // Whether changes of `isOn` move the knob and fade the track (false: they jump).
    property bool animated: true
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
            enabled: root.animated
            ColorAnimation { duration: 350; easing.type: Easing.InOutQuad }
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
        // A critically damped spring (damping fraction 1) of response 0.5 s: the knob
        // settles on its end without passing it. SpringAnimation steps its velocity every
        // 16 ms as v += spring * distance - damping * v (mass 1), which is the spring
        // x'' = w^2 * distance - 2 * zeta * w * x' with spring = w^2 * 0.016 and
        // damping = 2 * zeta * w * 0.016, where w = 2 pi / response and zeta = 1.
        Behavior on x {
            enabled: root.animated
            SpringAnimation {
                readonly property real response: 0.5
                readonly property real dampingFraction: 1
                readonly property real angularFrequency: 2 * Math.PI / response
                spring: angularFrequency * angularFrequency * 0.016
                damping: 2 * dampingFraction * angularFrequency * 0.016
                mass: 1
                epsilon: 0.01
            }
        }
    }

    TapHandler {
        onTapped: {
            root.isOn = !root.isOn
            root.toggle(root.isOn)
        }
    }
}
