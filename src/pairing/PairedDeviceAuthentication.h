#pragma once

#include "pairing/PairedDevicePayload.h"
#include "pairing/Result.h"
#include "pairing/SecretStore.h"

#include <QFuture>
#include <QObject>
#include <optional>

namespace Platform {
class UserDefaults;
}

namespace Authentication {

// Pairs this computer with an account of the service from an authentication string (the
// JSON text of a QR code: {"address": ..., "token": ...}), keeps the pairing across restarts
// and signs out. The settings keep the address under "authenticationPayload"; the token is
// kept in the Secret Service. Use on the owner's thread (the main thread).
class PairedDeviceAuthentication : public QObject
{
    Q_OBJECT
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(bool isAuthenticated READ isAuthenticated NOTIFY stateChanged)
    Q_PROPERTY(QString truncatedAddress READ truncatedAddress NOTIFY stateChanged)
    // True while the stored pairing is being read at start.
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY loadingChanged)

public:
    using Payload = PairedDevicePayload;

    enum class State { NotAuthenticated, Authenticated };
    Q_ENUM(State)

    class AuthenticationError
    {
    public:
        enum class Kind { NotAuthenticated, FailedToMakeDataFromAuthenticationString, FailedToDecodeAuthenticationPayload };

        explicit AuthenticationError(Kind kind) : m_kind(kind) {}
        // Exactly the three raw values; none for any other text.
        static std::optional<AuthenticationError> fromRawValue(const QString &rawValue);

        Kind kind() const { return m_kind; }
        // "notAuthenticated", "Invalid authentication token", "Invalid QR code".
        QString rawValue() const;
        QString localizedDescription() const { return rawValue(); }

        friend bool operator==(const AuthenticationError &a, const AuthenticationError &b) { return a.m_kind == b.m_kind; }

    private:
        Kind m_kind;
    };
    using AuthenticationResult = Result<Payload, AuthenticationError>;

    static inline const QString kStorageKey = QStringLiteral("authenticationPayload");

    // The standard settings and the application's keyring entry.
    explicit PairedDeviceAuthentication(QObject *parent = nullptr);
    // Given settings and keyring service (tests).
    PairedDeviceAuthentication(Platform::UserDefaults &defaults, SecretStore secrets, QObject *parent = nullptr);

    // The application's keyring service name.
    static SecretStore defaultSecretStore();

    State state() const { return m_payload ? State::Authenticated : State::NotAuthenticated; }
    bool isAuthenticated() const { return m_payload.has_value(); }
    const std::optional<Payload> &payload() const { return m_payload; }
    QString truncatedAddress() const { return m_payload ? m_payload->truncatedAddress() : QString(); }
    bool isLoading() const { return m_loading; }

    // Pairs from an authentication string (not trimmed, fields not validated beyond being
    // texts). On success the payload is stored and the state becomes authenticated; on failure
    // nothing changes.
    QFuture<AuthenticationResult> authenticate(const QString &authenticationString);
    // Pairs from a decoded payload; the future finishes once it is stored.
    QFuture<void> authenticate(const Payload &payload);
    // Signs out: the stored pairing is removed (the keyring entry too) and the state becomes
    // not authenticated at once. The future finishes when the keyring entry is gone.
    QFuture<void> deauthenticate();

    // The stored pairing: none when absent, when the settings value does not decode, or when
    // the token is not in the keyring. Changes nothing.
    static QFuture<std::optional<Payload>> loadPayload(Platform::UserDefaults &defaults, const SecretStore &secrets);
    // Stores a pairing (token in the keyring, then the address in the settings), or removes it
    // when none. The future gives false when the keyring refused; the settings then hold no
    // pairing either. A later save or sign-out wins over an earlier one still in progress.
    QFuture<bool> savePayload(const std::optional<Payload> &payload);

signals:
    void stateChanged();
    void loadingChanged();

private:
    void setPayload(std::optional<Payload> payload);

    Platform::UserDefaults &m_defaults;
    SecretStore m_secrets;
    std::optional<Payload> m_payload;
    bool m_loading = true;
    // Raised by every change, so a slower earlier step never overrides a later one.
    quint64 m_generation = 0;
};

// Navigation through device pairing: payloads pushed onto a path and popped off it.
class AuthenticationCoordinator : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int depth READ depth NOTIFY pathChanged)

public:
    explicit AuthenticationCoordinator(QObject *parent = nullptr) : QObject(parent) {}

    const QList<PairedDevicePayload> &path() const { return m_path; }
    int depth() const { return int(m_path.size()); }

    void authenticate(const PairedDevicePayload &payload);
    // Removes the last value; does nothing on an empty path.
    Q_INVOKABLE void deauthenticate();

signals:
    void pathChanged();

private:
    QList<PairedDevicePayload> m_path;
};

} // namespace Authentication
