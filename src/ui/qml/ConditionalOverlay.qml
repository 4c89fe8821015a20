import QtQuick

// The content, and laid over it, centred on it, the `overlay` component, which is made
// only while `condition` holds.
Item {
    id: root

    property bool condition: false
    property Component overlay: null
    default property alias content: holder.data

    implicitWidth: holder.children.length > 0 ? holder.children[0].implicitWidth : 0
    implicitHeight: holder.children.length > 0 ? holder.children[0].implicitHeight : 0

    Item {
        id: holder
        anchors.fill: parent
    }

    Loader {
        anchors.centerIn: parent
        active: root.condition
        sourceComponent: root.overlay
    }
}
