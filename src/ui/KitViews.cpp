/*
 * Implements the plural and fallback texts behind the KitViews QML singleton and registers that
 * singleton together with OneTimeCode. The QML-facing methods turn undefined or null values into
 * an empty optional and hand over to the free functions.
 */
#include "ui/KitViews.h"

#include "ui/OneTimeCode.h"

#include <QCoreApplication>
#include <QQmlEngine>

namespace UI {

namespace {

std::optional<QString> optionalText(const QVariant &value)
{
    // Undefined gives an invalid variant and null gives a null one; any other value, an empty
    // string included, becomes text.
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    return value.toString();
}

} // namespace

QString pluralText(const std::optional<QString> &action, qint64 count, const QString &singularCounter,
                   const QString &pluralCounter)
{
    const QString counter = count == 1 ? singularCounter : pluralCounter;
    const QString number = QString::number(count);
    // One pass of arg() with several texts: a "%1" inside the action or a counter word
    // stays as written.
    if (action)
        return QCoreApplication::translate("PluralText", "%1 %2 %3").arg(*action, number, counter);
    return QCoreApplication::translate("PluralText", "%1 %2").arg(number, counter);
}

QString textOrFallback(const std::optional<QString> &text, const QString &fallback)
{
    return text && !text->isEmpty() ? *text : fallback;
}

QString KitViews::pluralText(const QVariant &action, qint64 count, const QString &singularCounter,
                             const QString &pluralCounter) const
{
    return UI::pluralText(optionalText(action), count, singularCounter, pluralCounter);
}

QString KitViews::text(const QVariant &text, const QString &ifEmpty) const
{
    return textOrFallback(optionalText(text), ifEmpty);
}

void registerKitViewTypes()
{
    static bool registered = false;
    // The flag keeps a second call from registering both types again.
    if (registered)
        return;
    registered = true;
    qmlRegisterSingletonType<OneTimeCodeRules>("Quillon.UI", 1, 0, "OneTimeCode",
                                               [](QQmlEngine *, QJSEngine *) -> QObject * { return new OneTimeCodeRules(); });
    qmlRegisterSingletonType<KitViews>("Quillon.UI", 1, 0, "KitViews",
                                       [](QQmlEngine *, QJSEngine *) -> QObject * { return new KitViews(); });
}

} // namespace UI
