/*
 * Registers FontKit as the QML singleton UIFont; the factory makes a new instance each time it is
 * called.
 */
#include "ui/QmlTypes.h"

#include "ui/Font.h"

#include <QQmlEngine>

namespace UI {

void registerQmlTypes()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    qmlRegisterSingletonType<FontKit>("Quillon.UI", 1, 0, "UIFont",
                                      [](QQmlEngine *, QJSEngine *) -> QObject * { return new FontKit(); });
}

} // namespace UI
