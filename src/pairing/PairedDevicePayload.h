#pragma once

#include <QHash>
#include <QJsonObject>
#include <QMetaType>
#include <QString>
#include <optional>

namespace Authentication {

// The pairing of this computer with an account of the service: the account's wallet address
// and its access token. The token is a secret: it is kept in the Secret Service and never
// written to logs or the plain settings file.
struct PairedDevicePayload
{
    QString address;
    QString token;

    // Both keys required as texts; other keys are ignored.
    static std::optional<PairedDevicePayload> fromJson(const QJsonObject &object);
    // Exactly {"address", "token"}.
    QJsonObject toJson() const;

    // A 42-character address as its first 6 characters, "..." and its last 4; any other
    // address unchanged.
    QString truncatedAddress() const;

    friend bool operator==(const PairedDevicePayload &a, const PairedDevicePayload &b)
    {
        return a.address == b.address && a.token == b.token;
    }
    friend bool operator!=(const PairedDevicePayload &a, const PairedDevicePayload &b) { return !(a == b); }
};

size_t qHash(const PairedDevicePayload &payload, size_t seed = 0);

} // namespace Authentication

Q_DECLARE_METATYPE(Authentication::PairedDevicePayload)
