#pragma once

namespace Orvane {

// Registers the update check and the login item with QML, in the module "Quillon.Shell"
// 1.0: UpdateChecker and LoginItem (uncreatable: the application makes one of each) and
// CheckForUpdatesViewModel (made by the "Check for Updates…" menu item). Their views are
// qrc:/quillon/shell/qml/CheckForUpdatesView.qml, LoginItemButton.qml and
// UpdateCheckAlert.qml. Also registers the design kit's further views. Call once after
// the application object exists; later calls do nothing.
void registerUpdateCheckQmlTypes();

} // namespace Orvane
