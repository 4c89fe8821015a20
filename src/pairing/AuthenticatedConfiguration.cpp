/*
 * Turns an endpoint configuration into a network request. A scheme decides which "x-api-key"
 * value, if any, is sent. A configuration pairs a plain GET or POST configuration with a scheme,
 * and makeRequest() combines both.
 */
#include "pairing/AuthenticatedConfiguration.h"

#include "platform/BuildSettings.h"

namespace Authentication {

namespace {
const QByteArray kKeyHeader = QByteArrayLiteral("x-api-key");

// The setting is read on every call, so headerField() and isUsable() see its current value, not
// one taken when the scheme was made.
QString requestKeySetting()
{
    return Platform::BuildSettings::shared().value(QStringLiteral("pairingRequestKey"));
}
} // namespace

std::optional<std::pair<QByteArray, QByteArray>> AuthenticationScheme::headerField() const
{
    switch (m_kind) {
    case Kind::token:
        return std::pair{kKeyHeader, m_payload.token.toUtf8()};
    case Kind::none:
        return std::nullopt;
    case Kind::builtInKey: {
        const QString key = requestKeySetting();
        if (key.isEmpty())
            return std::nullopt;
        return std::pair{kKeyHeader, key.toUtf8()};
    }
    }
    // Reached only for a Kind value outside the three enumerators.
    return std::nullopt;
}

bool AuthenticationScheme::isUsable() const
{
    // Only builtInKey can be unusable; a token scheme counts as usable whatever its token holds.
    return m_kind != Kind::builtInKey || !requestKeySetting().isEmpty();
}

AuthenticatedConfiguration AuthenticatedConfiguration::get(QUrl url, AuthenticationScheme scheme)
{
    return {CorePlaylist::URLRequestConfiguration::get(url), std::move(scheme)};
}

AuthenticatedConfiguration AuthenticatedConfiguration::post(QUrl url, std::optional<QByteArray> body,
                                                            AuthenticationScheme scheme)
{
    return {CorePlaylist::URLRequestConfiguration::post(url, std::move(body)), std::move(scheme)};
}

CorePlaylist::URLRequest AuthenticatedConfiguration::makeRequest() const
{
    CorePlaylist::URLRequest made = CorePlaylist::URLRequest::make(m_plain);
    if (const auto header = m_scheme.headerField())
        made.request.setRawHeader(header->first, header->second);
    // Set after the plain request is made, so it replaces any redirect policy that request
    // carried.
    made.request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    return made;
}

} // namespace Authentication
