/*
 * Builds the error with a default message when none is given, and gives it a fresh upper-case UUID
 * without braces as its id.
 */
#include "foundation/legacy/GenericError.h"

#include <QUuid>

namespace Core {

GenericError::GenericError(const std::optional<QString> &message)
    : Platform::Error(message.value_or(QStringLiteral("No error message provided")))
    , m_id(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper())
{
}

} // namespace Core
