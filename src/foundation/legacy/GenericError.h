#pragma once

#include "platform/Error.h"

#include <QHash>
#include <QString>
#include <optional>

namespace Core {

// The error of the older cache routines: a message and an id that is new for every error,
// so two errors made separately never compare equal, even with the same message.
class GenericError : public Platform::Error
{
public:
    explicit GenericError(const std::optional<QString> &message = std::nullopt);

    // A new random UUID in its 36-character upper-case form.
    const QString &id() const { return m_id; }
    // The error's description; the same text as message().
    QString localizedDescription() const { return message(); }

    bool operator==(const GenericError &other) const { return m_id == other.m_id && message() == other.message(); }
    bool operator!=(const GenericError &other) const { return !(*this == other); }

    QUILLON_ERROR_BOILERPLATE(GenericError)

private:
    QString m_id;
};

// Hashes by the message alone.
inline size_t qHash(const GenericError &error, size_t seed = 0) { return qHash(error.message(), seed); }

// Room for switches of the older module; it has none in use.
namespace FeatureFlags {
}

} // namespace Core
