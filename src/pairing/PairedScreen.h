#pragma once

#include <QHash>
#include <QJsonObject>
#include <QMetaType>
#include <QString>
#include <optional>

namespace Authentication {

// A display paired on the service, as the display-resolve endpoint returns it.
// `connectionId` tells paired screens apart; `phrase` is the pass phrase that pairs it.
struct PairedScreen
{
    QString connectionId;
    QString createdBy;
    std::optional<QString> name;
    QString phrase;

    // Requires "connectionId", "createdBy" and "phrase" as texts; "name" is read when it is
    // a text (absent or null gives no name). None when the object does not fit.
    static std::optional<PairedScreen> fromJson(const QJsonObject &object);
    // Writes "name" only when there is one.
    QJsonObject toJson() const;

    // The name when there is one, else the phrase.
    QString displayName() const { return name.value_or(phrase); }

    friend bool operator==(const PairedScreen &a, const PairedScreen &b)
    {
        return a.connectionId == b.connectionId && a.createdBy == b.createdBy && a.name == b.name
            && a.phrase == b.phrase;
    }
    friend bool operator!=(const PairedScreen &a, const PairedScreen &b) { return !(a == b); }
};

size_t qHash(const PairedScreen &screen, size_t seed = 0);

} // namespace Authentication

Q_DECLARE_METATYPE(Authentication::PairedScreen)
