import QtQuick
import Quillon.Shell

// "Check for Updates…" of the application menu: asks the update checker to check, and is
// enabled only while a check may start.
CommandMenuItem {
    id: item

    property UpdateChecker updater: null

    objectName: "checkForUpdatesItem"
    text: "Check for Updates…"
    enabled: viewModel.canCheckForUpdates
    onTriggered: viewModel.checkForUpdates()

    CheckForUpdatesViewModel {
        id: viewModel
        updater: item.updater
    }
}
