#pragma once

namespace Orvane {

// Registers the shell's types with QML (module "Quillon.Shell" 1.0, uncreatable: they come
// from C++) together with the design kit's and the item view's. Call once after the
// application object exists.
void registerQmlTypes();

} // namespace Orvane
