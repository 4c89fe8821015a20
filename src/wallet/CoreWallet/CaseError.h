#pragma once

#include "platform/Error.h"

#include <QString>

namespace CoreWallet {

// An error that is one case of an enumeration. Each enumeration gives its own error type;
// its text comes from the caseMessage() overload of that enumeration.
template <typename CaseEnum>
class CaseError : public Platform::Error
{
public:
    using Case = CaseEnum;

    explicit CaseError(Case which) : Platform::Error(caseMessage(which)), m_case(which) {}
    // The case with a more precise text.
    CaseError(Case which, const QString &message) : Platform::Error(message), m_case(which) {}
    Case which() const { return m_case; }
    bool operator==(const CaseError &other) const { return m_case == other.m_case; }

    QUILLON_ERROR_BOILERPLATE(CaseError)

private:
    Case m_case;
};

} // namespace CoreWallet
