import QtQuick
import QtQuick.Shapes

// A square loading animation: a black-white-black gradient from the top-left to the
// bottom-right corner, twice the square's size, turning about the centre from `offset`
// to 360 degrees every `period` milliseconds, for as long as it is shown, under a frosted
// grid of 10 by 10 cells (FrostedGrid). Drawn as the largest square that fits, clipped to it.
Item {
    id: root

    // The angle in degrees from which each turn starts.
    property real offset: 0
    // Length of one turn in milliseconds (0: the gradient stands still at `offset`).
    property int period: 10000

    implicitWidth: 200
    implicitHeight: 200

    Item {
        id: square
        objectName: "loadingSquare"
        readonly property real s: Math.max(0, Math.min(root.width, root.height))
        width: s
        height: s
        anchors.centerIn: parent
        clip: true

        // What the grid frosts: black under the turning gradient.
        Item {
            id: backdrop
            anchors.fill: parent

            Rectangle {
                anchors.fill: parent
                color: "black"
            }

            Shape {
                id: gradientLayer
                objectName: "loadingGradient"
                anchors.fill: parent
                scale: 2
                rotation: root.offset

                ShapePath {
                    strokeColor: "transparent"
                    strokeWidth: 0
                    fillGradient: LinearGradient {
                        x1: 0; y1: 0
                        x2: square.s; y2: square.s
                        GradientStop { position: 0.15; color: "black" }
                        GradientStop { position: 0.5; color: "white" }
                        GradientStop { position: 0.85; color: "black" }
                    }
                    startX: 0; startY: 0
                    PathLine { x: square.s; y: 0 }
                    PathLine { x: square.s; y: square.s }
                    PathLine { x: 0; y: square.s }
                    PathLine { x: 0; y: 0 }
                }

                NumberAnimation on rotation {
                    from: root.offset
                    to: 360
                    duration: Math.max(1, root.period)
                    loops: Animation.Infinite
                    running: root.visible && root.period > 0
                }
            }
        }

        FrostedGrid {
            objectName: "loadingGrid"
            anchors.fill: parent
            source: backdrop
            cells: 10
        }
    }
}
