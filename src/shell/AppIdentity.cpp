/*
 * Applies the desktop entry id and window icon to the whole GUI application.
 */
#include "shell/AppIdentity.h"

#include <QGuiApplication>
#include <QIcon>

namespace Orvane {

void applyApplicationIdentity()
{
    QGuiApplication::setDesktopFileName(kDesktopFileName);
    QGuiApplication::setWindowIcon(QIcon(kWindowIconPath));
}

} // namespace Orvane
