import QtQuick
import QtQuick.Window

Window {
    id: root
    title: "My Displays"
    width: 480
    height: 360
    visible: true
    color: "black"
}
