#pragma once

#include "pairing/PairedDevicePayload.h"
#include "playback/RequestConfiguration.h"

#include <QByteArray>
#include <QUrl>
#include <optional>
#include <utility>

namespace Authentication {

// How a request proves itself to the service's authenticated endpoints.
class AuthenticationScheme
{
public:
    enum class Kind { token, none, builtInKey };

    // "x-api-key" with a paired device's token (its address is not sent).
    static AuthenticationScheme token(PairedDevicePayload payload) { return {Kind::token, std::move(payload)}; }
    // No header.
    static AuthenticationScheme none() { return {Kind::none, {}}; }
    // "x-api-key" with the built-in request key (build setting "pairingRequestKey").
    static AuthenticationScheme builtInKey() { return {Kind::builtInKey, {}}; }

    Kind kind() const { return m_kind; }

    // The header the scheme adds: none for `none`; for `builtInKey` also none while the
    // key setting is empty (see isUsable()).
    std::optional<std::pair<QByteArray, QByteArray>> headerField() const;
    // False when the scheme needs the built-in key and the setting is empty.
    bool isUsable() const;

private:
    AuthenticationScheme(Kind kind, PairedDevicePayload payload) : m_kind(kind), m_payload(std::move(payload)) {}

    Kind m_kind;
    PairedDevicePayload m_payload;
};

// One request to an authenticated endpoint: GET, or POST with an optional body.
class AuthenticatedConfiguration
{
public:
    static AuthenticatedConfiguration get(QUrl url, AuthenticationScheme scheme);
    static AuthenticatedConfiguration post(QUrl url, std::optional<QByteArray> body, AuthenticationScheme scheme);

    const QUrl &url() const { return m_plain.url(); }
    const AuthenticationScheme &scheme() const { return m_scheme; }

    // The ready request: the scheme's header, the JSON "Content-Type" and "Accept", the fixed
    // "User-Agent", a 60 s time-out, the method and body. Redirects are followed only within
    // the same origin, so the key never travels to another host.
    CorePlaylist::URLRequest makeRequest() const;

private:
    AuthenticatedConfiguration(CorePlaylist::URLRequestConfiguration plain, AuthenticationScheme scheme)
        : m_plain(std::move(plain)), m_scheme(std::move(scheme))
    {
    }

    CorePlaylist::URLRequestConfiguration m_plain;
    AuthenticationScheme m_scheme;
};

} // namespace Authentication
