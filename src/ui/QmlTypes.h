#pragma once

namespace UI {

// Makes the design kit reachable from QML: the singleton "UIFont" (families, text styles and
// the user's text scale) in the module "Quillon.UI" 1.0. The kit's components are files under
// qrc:/quillon/ui/qml (KitText, ConditionalOverlay, Banner, EmptyButton). Call once, after the
// application object exists and before QML is loaded; later calls do nothing.
void registerQmlTypes();

} // namespace UI
