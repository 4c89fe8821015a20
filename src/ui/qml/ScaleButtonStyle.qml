import QtQuick
import QtQuick.Templates as T

// A button drawn as its label alone, grown by 5 per cent about its centre while it is
// pressed. The change itself is not animated; it follows the surrounding animation, if any.
T.AbstractButton {
    id: control

    implicitWidth: contentItem ? contentItem.implicitWidth : 0
    implicitHeight: contentItem ? contentItem.implicitHeight : 0
    padding: 0
    background: null

    Binding {
        target: control.contentItem
        property: "scale"
        value: control.pressed ? 1.05 : 1
        when: control.contentItem !== null
    }
}
