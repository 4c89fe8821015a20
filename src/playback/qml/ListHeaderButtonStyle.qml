import QtQuick
import QtQuick.Controls.impl
import QtQuick.Templates as T

// Header button of a list: the theme symbol named systemName followed by the button's
// text, padded on a rounded white plate. Pressed, the plate darkens a little, the button
// fades to 0.8 and shrinks to 0.99 of its size about its centre; disabled, the plate is
// half-transparent black and the button at half opacity (it still shrinks while pressed).
// Nothing is animated.
T.Button {
    id: control

    property string systemName: ""

    icon.name: systemName
    topPadding: 10
    bottomPadding: 10
    leftPadding: 20
    rightPadding: 20
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)

    opacity: !enabled ? 0.5 : (down ? 0.8 : 1.0)
    scale: down ? 0.99 : 1.0
    transformOrigin: Item.Center

    contentItem: IconLabel {
        spacing: control.spacing
        display: T.AbstractButton.TextBesideIcon
        icon: control.icon
        text: control.text
        font: control.font
    }

    background: Rectangle {
        objectName: "plate"
        radius: 8
        antialiasing: true
        color: !control.enabled ? Qt.rgba(0, 0, 0, 0.5)
                                : (control.down ? Qt.rgba(0, 0, 0, 0.1) : "white")
    }
}
