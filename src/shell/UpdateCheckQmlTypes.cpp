/*
 * Registers the shell's QML types in Quillon.Shell 1.0, once per process and after the design
 * kit's views.
 */
#include "shell/UpdateCheckQmlTypes.h"

#include "shell/LoginItem.h"
#include "shell/UpdateCheck.h"
#include "ui/KitViews.h"

#include <QQmlEngine>

namespace Orvane {

void registerUpdateCheckQmlTypes()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    UI::registerKitViewTypes();
    const char *uri = "Quillon.Shell";
    // QML reports this reason when a script tries to create an UpdateChecker or LoginItem itself.
    const QString fromCpp = QStringLiteral("made by the application");
    qmlRegisterUncreatableType<UpdateChecker>(uri, 1, 0, "UpdateChecker", fromCpp);
    qmlRegisterUncreatableType<LoginItem>(uri, 1, 0, "LoginItem", fromCpp);
    qmlRegisterType<CheckForUpdatesViewModel>(uri, 1, 0, "CheckForUpdatesViewModel");
}

} // namespace Orvane
