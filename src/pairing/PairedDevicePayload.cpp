/*
 * Converts a pairing to and from its JSON object, shortens the address for display, and hashes
 * both fields that operator== compares.
 */
#include "pairing/PairedDevicePayload.h"

namespace Authentication {

std::optional<PairedDevicePayload> PairedDevicePayload::fromJson(const QJsonObject &object)
{
    const QJsonValue address = object.value(QLatin1String("address"));
    const QJsonValue token = object.value(QLatin1String("token"));
    if (!address.isString() || !token.isString())
        return std::nullopt;
    return PairedDevicePayload{address.toString(), token.toString()};
}

QJsonObject PairedDevicePayload::toJson() const
{
    return QJsonObject{{QLatin1String("address"), address}, {QLatin1String("token"), token}};
}

QString PairedDevicePayload::truncatedAddress() const
{
    // For example, a 42-character address keeps 6 + 3 + 4 = 13 characters; shorter, longer or
    // empty addresses come back whole.
    if (address.size() != 42)
        return address;
    return address.left(6) + QStringLiteral("...") + address.right(4);
}

size_t qHash(const PairedDevicePayload &payload, size_t seed)
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, payload.address);
    return combine(seed, payload.token);
}

} // namespace Authentication
