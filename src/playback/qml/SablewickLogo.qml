import QtQuick
import QtQuick.Shapes

// The maker's mark: a white leaf from the bottom-left to the top-right corner of the
// top-left square of the item, with a square window cut out of its middle.
Item {
    id: root
    readonly property real s: Math.min(width, height)

    Shape {
        width: root.s
        height: root.s
        visible: root.s > 0
        layer.enabled: true
        layer.samples: 4
        layer.smooth: true

        ShapePath {
            fillColor: "white"
            strokeColor: "transparent"
            strokeWidth: 0
            fillRule: ShapePath.OddEvenFill
            startX: 0
            startY: root.s
            PathCubic {
                x: root.s; y: 0
                control1X: 0.55228 * root.s; control1Y: root.s
                control2X: root.s; control2Y: 0.55228 * root.s
            }
            PathCubic {
                x: 0; y: root.s
                control1X: 0.44772 * root.s; control1Y: 0
                control2X: 0; control2Y: 0.4471 * root.s
            }
            PathMove { x: 0.7071 * root.s; y: 0.7071 * root.s }
            PathLine { x: 0.2929 * root.s; y: 0.7071 * root.s }
            PathLine { x: 0.2929 * root.s; y: 0.2929 * root.s }
            PathLine { x: 0.7071 * root.s; y: 0.2929 * root.s }
            PathLine { x: 0.7071 * root.s; y: 0.7071 * root.s }
        }
    }
}
