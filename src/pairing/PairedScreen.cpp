/*
 * Reads and writes a paired screen's JSON object, and hashes it over the same fields operator==
 * compares.
 */
#include "pairing/PairedScreen.h"

#include <QHashFunctions>

namespace Authentication {

std::optional<PairedScreen> PairedScreen::fromJson(const QJsonObject &object)
{
    const QJsonValue connectionId = object.value(QLatin1String("connectionId"));
    const QJsonValue createdBy = object.value(QLatin1String("createdBy"));
    const QJsonValue phrase = object.value(QLatin1String("phrase"));
    const QJsonValue name = object.value(QLatin1String("name"));
    if (!connectionId.isString() || !createdBy.isString() || !phrase.isString())
        return std::nullopt;
    PairedScreen screen;
    screen.connectionId = connectionId.toString();
    screen.createdBy = createdBy.toString();
    screen.phrase = phrase.toString();
    // A text name is kept and an absent or null name gives none, while any other type, e.g.
    // {"name": 5}, rejects the whole object.
    if (name.isString())
        screen.name = name.toString();
    else if (!name.isUndefined() && !name.isNull())
        return std::nullopt;
    return screen;
}

QJsonObject PairedScreen::toJson() const
{
    QJsonObject object{{QLatin1String("connectionId"), connectionId},
                       {QLatin1String("createdBy"), createdBy},
                       {QLatin1String("phrase"), phrase}};
    // Leaving out a missing name means fromJson reads the object back with no name again.
    if (name)
        object.insert(QLatin1String("name"), *name);
    return object;
}

size_t qHash(const PairedScreen &screen, size_t seed)
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, screen.connectionId);
    seed = combine(seed, screen.createdBy);
    // Hashing whether a name exists keeps "no name" and "empty name" apart, as operator== does.
    seed = combine(seed, screen.name.has_value());
    seed = combine(seed, screen.name.value_or(QString()));
    seed = combine(seed, screen.phrase);
    return seed;
}

} // namespace Authentication
