import QtQuick
import QtQuick.Controls

// A menu as wide as its widest item.
Menu {
    id: menu

    width: {
        let widest = 200
        for (let i = 0; i < count; ++i) {
            const item = itemAt(i)
            if (item && item.visible)
                widest = Math.max(widest, item.implicitWidth)
        }
        return widest + leftPadding + rightPadding
    }
}
