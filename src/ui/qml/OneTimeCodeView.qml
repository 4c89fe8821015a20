import QtQuick
import QtQuick.Layouts
import Quillon.UI

// The entry field of a one-time code of six digits: a row of six boxes, each showing its
// digit or, while empty, a short bar, drawn over a hidden text field that takes the typing.
// Whatever `code` is handed (typed, pasted or set by the caller) keeps only its digits, the
// first six of them; the caller reads the code from `code`. The hidden field takes the
// keyboard focus `focusDelay` milliseconds after the view comes on screen; a click on the
// boxes gives it back when it was lost.
Item {
    id: root

    property string code: ""
    property int focusDelay: 500
    readonly property bool fieldHasFocus: field.activeFocus

    implicitWidth: boxes.implicitWidth
    implicitHeight: boxes.implicitHeight

    onCodeChanged: {
        const kept = OneTimeCode.sanitized(code)
        if (kept !== code) {
            code = kept
            return
        }
        if (field.text !== code)
            field.text = code
    }

    onVisibleChanged: if (visible) focusTimer.restart()
    Component.onCompleted: if (visible) focusTimer.restart()

    Timer {
        id: focusTimer
        interval: Math.max(0, root.focusDelay)
        onTriggered: field.forceActiveFocus()
    }

    // Zero size, clear text and caret: only the boxes show.
    TextInput {
        id: field
        objectName: "oneTimeCodeField"
        anchors.centerIn: parent
        width: 0
        height: 0
        clip: true
        font.pixelSize: 1
        color: "transparent"
        selectionColor: "transparent"
        selectedTextColor: "transparent"
        cursorDelegate: Item {}
        horizontalAlignment: TextInput.AlignHCenter
        inputMethodHints: Qt.ImhDigitsOnly | Qt.ImhNoPredictiveText
        onTextChanged: if (text !== root.code) root.code = text
    }

    RowLayout {
        id: boxes
        objectName: "oneTimeCodeBoxes"
        anchors.fill: parent
        spacing: 8

        Repeater {
            model: OneTimeCode.length

            Item {
                id: box
                required property int index
                objectName: "digitBox" + index
                Layout.fillWidth: true
                Layout.preferredWidth: digit.implicitHeight
                implicitWidth: digit.implicitHeight
                implicitHeight: digit.implicitHeight

                KitText {
                    id: digit
                    objectName: "digitText" + box.index
                    anchors.centerIn: parent
                    textStyle: UIFont.LargeTitle
                    font.weight: Font.DemiBold
                    text: OneTimeCode.character(root.code, box.index)
                }

                Rectangle {
                    objectName: "digitBar" + box.index
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.leftMargin: 5
                    anchors.rightMargin: 5
                    height: 2
                    color: digit.color
                    opacity: OneTimeCode.barOpacity(root.code, box.index)
                }
            }
        }

        TapHandler {
            onTapped: field.forceActiveFocus()
        }
    }
}
