#pragma once

#include <QString>

namespace Authentication {

// The failure of a pairing step against the registration service. Channel pairing and
// screen pairing share the cases and texts; the pairing views show localizedDescription().
class AuthenticationError
{
public:
    enum class Kind {
        RequestFailureResponse,   // the service answered with a failure and a message
        FailedToMakeRequest,      // transport failure
        MalformedResponse,        // the answer was not an HTTP response
        MalformedFailureResponse, // failure status, unreadable body
        MalformedSuccessResponse, // success status, unreadable body
    };

    static AuthenticationError requestFailureResponse(QString message)
    {
        return AuthenticationError(Kind::RequestFailureResponse, std::move(message));
    }
    static AuthenticationError failedToMakeRequest() { return AuthenticationError(Kind::FailedToMakeRequest); }
    static AuthenticationError malformedResponse() { return AuthenticationError(Kind::MalformedResponse); }
    static AuthenticationError malformedFailureResponse() { return AuthenticationError(Kind::MalformedFailureResponse); }
    static AuthenticationError malformedSuccessResponse() { return AuthenticationError(Kind::MalformedSuccessResponse); }

    Kind kind() const { return m_kind; }
    // The service's message for RequestFailureResponse, else empty.
    const QString &message() const { return m_message; }

    QString localizedDescription() const
    {
        switch (m_kind) {
        case Kind::RequestFailureResponse:
            return m_message;
        case Kind::FailedToMakeRequest:
            return QStringLiteral("Failed to make registration request");
        case Kind::MalformedResponse:
            return QStringLiteral("Received an unexpected response from the registration service");
        case Kind::MalformedFailureResponse:
            return QStringLiteral("Received an unknown failure response from the registration service");
        case Kind::MalformedSuccessResponse:
            return QStringLiteral("Received an unexpected result from the registration service");
        }
        return {};
    }

    friend bool operator==(const AuthenticationError &a, const AuthenticationError &b)
    {
        return a.m_kind == b.m_kind && a.m_message == b.m_message;
    }

private:
    explicit AuthenticationError(Kind kind, QString message = {}) : m_kind(kind), m_message(std::move(message)) {}

    Kind m_kind;
    QString m_message;
};

} // namespace Authentication
