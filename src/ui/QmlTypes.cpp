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
    qmlRegisterSingletonInstance("Quillon.UI", 1, 0, "UIFont", FontKit::shared());
}

} // namespace UI
