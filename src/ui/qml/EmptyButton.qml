import QtQuick
import QtQuick.Templates as T

// A button drawn as its label alone: no bezel, no highlight, no pressed state.
T.AbstractButton {
    id: control

    implicitWidth: contentItem ? contentItem.implicitWidth : 0
    implicitHeight: contentItem ? contentItem.implicitHeight : 0
    background: null
}
