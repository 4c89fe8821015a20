import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A menu item that shows its keyboard shortcut at its trailing edge. The shortcut itself is
// an application-wide Shortcut of the "My Displays" window, so it works from every window.
MenuItem {
    id: item

    property string shortcutText: ""

    leftPadding: 12
    rightPadding: 12
    implicitWidth: row.implicitWidth + leftPadding + rightPadding
    height: visible ? implicitHeight : 0

    contentItem: RowLayout {
        id: row
        spacing: 24
        opacity: item.enabled ? 1.0 : 0.4

        Label {
            text: item.text
            textFormat: Text.PlainText
            color: item.highlighted ? item.palette.highlightedText : item.palette.windowText
            Layout.fillWidth: true
        }
        Label {
            text: item.shortcutText
            visible: text.length > 0
            textFormat: Text.PlainText
            color: item.highlighted ? item.palette.highlightedText : item.palette.windowText
            opacity: 0.6
        }
    }
}
