import QtQuick

// A grid of `cells` by `cells` frosted panes over `source`, drawn in the source's place:
// each pane shows the source blurred within the pane's own bounds under a thin tint, and
// is multiplied with the source beneath it. Where shader effects cannot run (the software
// scene graph, or a shader that fails), each pane is a thin darkening veil with a faint
// edge over the source instead.
Item {
    id: root

    // The item to frost; it should cover this item's bounds.
    property Item source: null
    property int cells: 10
    // Whether the panes are frosted (false: the darkening veils are shown). A shader that a
    // window has loaded before stays "uncompiled" in its status, so only an error counts.
    readonly property bool frosted: effect.item !== null && effect.item.status !== ShaderEffect.Error

    Loader {
        id: effect
        anchors.fill: parent
        active: root.source !== null && root.GraphicsInfo.api !== GraphicsInfo.Unknown
                && root.GraphicsInfo.api !== GraphicsInfo.Software && root.GraphicsInfo.api !== GraphicsInfo.OpenVG
        sourceComponent: ShaderEffect {
            readonly property real cells: Math.max(1, root.cells)
            // Taps 0.15 of a pane apart: the blur's sigma is 0.3 of a pane.
            readonly property size spread: Qt.size(0.15 / cells, 0.15 / cells)
            readonly property size inset: Qt.size(0.5 / Math.max(1, width), 0.5 / Math.max(1, height))
            readonly property color tint: Qt.rgba(0, 0, 0, 0.15)
            readonly property var source: ShaderEffectSource {
                sourceItem: root.source
                hideSource: root.frosted && root.visible
                live: true
            }
            fragmentShader: "qrc:/quillon/ui/shaders/frostedgrid.frag.qsb"
            visible: root.frosted
        }
    }

    Column {
        objectName: "darkeningGrid"
        anchors.fill: parent
        spacing: 0
        visible: !root.frosted
        Repeater {
            model: Math.max(1, root.cells)
            Row {
                spacing: 0
                Repeater {
                    model: Math.max(1, root.cells)
                    Rectangle {
                        width: root.width / Math.max(1, root.cells)
                        height: root.height / Math.max(1, root.cells)
                        color: Qt.rgba(0, 0, 0, 0.1)
                        border.width: 1
                        border.color: Qt.rgba(0, 0, 0, 0.18)
                    }
                }
            }
        }
    }
}
