#pragma once

#include <QString>

namespace Orvane {

// The application's desktop entry id (the installed "<id>.desktop", the Wayland app id)
// and its icon, named after that id in the icon theme.
inline const QString kDesktopFileName = QStringLiteral("org.quillon.Quillon");
inline const QString kWindowIconPath = QStringLiteral(":/quillon/shell/resources/icons/org.quillon.Quillon.svg");

// Gives every window the application's icon and ties the windows to the desktop entry.
// Call once the GUI application exists, before the first window.
void applyApplicationIdentity();

} // namespace Orvane
