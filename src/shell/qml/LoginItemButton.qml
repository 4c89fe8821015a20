import QtQuick
import Quillon.Shell

// The login-item command of the application menu: "Remove from login items..." when the
// application was a login item at launch, else "Add to login items...".
CommandMenuItem {
    id: item

    property LoginItem loginItem: null

    objectName: "loginItemButton"
    text: loginItem ? loginItem.commandTitle : ""
    enabled: loginItem !== null
    onTriggered: if (loginItem) loginItem.toggle()
}
