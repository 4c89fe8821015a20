#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <optional>

namespace UI {

// The text of PluralText: "<action> <count> <counter>" or "<count> <counter>", where the
// counter is the singular word for a count of exactly 1 and the plural word otherwise
// (0 and negative counts too). The count is written in plain decimal digits. The pattern is
// passed through the translator (context "PluralText"), so a translation can reorder it;
// without one the parts show as built.
QString pluralText(const std::optional<QString> &action, qint64 count, const QString &singularCounter,
                   const QString &pluralCounter);

// The text when there is one and it is not empty (a single blank counts as text), else
// the fallback. Shown verbatim, never looked up for translation.
QString textOrFallback(const std::optional<QString> &text, const QString &fallback);

// The design kit's functions as seen from QML: the singleton "KitViews" of "Quillon.UI".
class KitViews : public QObject
{
    Q_OBJECT
public:
    explicit KitViews(QObject *parent = nullptr) : QObject(parent) {}

    // `action` undefined or null stands for no action (an empty text is an action).
    Q_INVOKABLE QString pluralText(const QVariant &action, qint64 count, const QString &singularCounter,
                                   const QString &pluralCounter) const;
    // `text` undefined or null counts as no text.
    Q_INVOKABLE QString text(const QVariant &text, const QString &ifEmpty) const;
};

// Registers the kit's further views with QML: the singletons "OneTimeCode" and "KitViews"
// in the module "Quillon.UI" 1.0, beside the kit's typography. The views themselves are
// files under qrc:/quillon/ui/qml (OneTimeCodeView, SablewickLogo, GradientLoadingAnimation,
// PluralText, ScaleButtonStyle, Toggle). Call once after the application object exists
// and before QML is loaded; later calls do nothing.
void registerKitViewTypes();

} // namespace UI
