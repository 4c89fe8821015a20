#pragma once

#include "platform/Error.h"

namespace Core {

// A failure of the legacy object store: a store that is not loaded, a name the model does
// not know, a bad predicate, an object of another context, or the database's own error.
class PersistenceError : public Platform::Error
{
public:
    enum class Code { storeNotLoaded, storeOpenFailed, unknownEntity, unknownKey, invalidValue, invalidPredicate,
                      invalidObject, database };

    PersistenceError(Code code, const QString &message) : Platform::Error(message), m_code(code) {}

    Code code() const { return m_code; }
    QString localizedDescription() const { return message(); }

    QUILLON_ERROR_BOILERPLATE(PersistenceError)

private:
    Code m_code;
};

} // namespace Core
