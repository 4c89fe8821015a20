import QtQuick
import QtQuick.Shapes

// The maker's mark in black and white: a black leaf from the bottom-left to the top-right
// corner with a white square window over its middle. It is drawn as the largest square
// that fits the space it is given, centred in it.
Item {
    id: root

    implicitWidth: 64
    implicitHeight: 64

    Item {
        id: square
        objectName: "logoSquare"
        readonly property real s: Math.max(0, Math.min(root.width, root.height))
        width: s
        height: s
        anchors.centerIn: parent
        visible: s > 0
        layer.enabled: true
        layer.samples: 4
        layer.smooth: true

        Shape {
            anchors.fill: parent
            ShapePath {
                fillColor: "black"
                strokeColor: "transparent"
                strokeWidth: 0
                fillRule: ShapePath.WindingFill
                startX: 0
                startY: square.s
                PathCubic {
                    x: square.s; y: 0
                    control1X: 0.55228 * square.s; control1Y: square.s
                    control2X: square.s; control2Y: 0.55228 * square.s
                }
                PathCubic {
                    x: 0; y: square.s
                    control1X: 0.44772 * square.s; control1Y: 0
                    control2X: 0; control2Y: 0.44772 * square.s
                }
                PathLine { x: 0; y: square.s }
            }
        }

        Shape {
            anchors.fill: parent
            ShapePath {
                fillColor: "white"
                strokeColor: "transparent"
                strokeWidth: 0
                fillRule: ShapePath.WindingFill
                startX: 0.2929 * square.s
                startY: 0.2929 * square.s
                PathLine { x: 0.7071 * square.s; y: 0.2929 * square.s }
                PathLine { x: 0.7071 * square.s; y: 0.7071 * square.s }
                PathLine { x: 0.2929 * square.s; y: 0.7071 * square.s }
                PathLine { x: 0.2929 * square.s; y: 0.2929 * square.s }
            }
        }
    }
}
